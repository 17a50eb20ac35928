#pragma once
// The plug-in's reading of the host's view texts: the colour view (View), the multi-channel
// view (Channel_List with its Channel elements), the view's place in the run (ViewPos), and
// the Box text sent back with the overlap callback. Buffer addresses are host memory in this
// process; the records never own them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/cXmlNode.h"

struct ViewRecord {
    uint8_t* ViewBufferPointer = nullptr;
    uint8_t* NeighborhoodViewBufferPointer = nullptr;
    uint8_t* MaskBufferPointer = nullptr;
    uint8_t* ClassLabelBufferPointer = nullptr;
    double Zoom = 0.0;
    double MPP = 0.0;
    int32_t P1x = 0, P1y = 0;
    int32_t P2x = 0, P2y = 0;
    int32_t ChannelCount = 0;
    int32_t ClassLabelChannelCount = 0;
    int32_t NeighborhoodSizePixels = 0;
    // The image's size at the view's zoom, in the grid of P1 and P2; 0 when the host does not
    // say.
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;

    // Missing elements leave their fields as they are; 0, or -1006 with the record unchanged
    // when the text does not parse.
    int fromXml(const char* text);
    int fromXml(const cXmlNode& root);
};

struct ChannelRecord {
    int32_t index = 0;
    uint8_t* ViewBufferPointer = nullptr;
    uint8_t* NeighborhoodViewBufferPointer = nullptr;
    double MPP = 0.0;
    int32_t BytesPerSample = 0;
    int32_t BitsPerSample = 0;
    int32_t ByteAlignment = 0;
    std::unique_ptr<cXmlNode> metadata;

    int fromXml(const cXmlNode& element);
    // The text of the first metadata element of exactly that name: 0, or -1007 with `value`
    // left as it was.
    int getMetaDataValue(const char* name, std::string& value) const;
};

struct ChannelListRecord {
    uint8_t* MarkupBufferPointer = nullptr;
    uint8_t* MaskBufferPointer = nullptr;
    uint8_t* ClassLabelBufferPointer = nullptr;
    double Zoom = 0.0;
    int32_t P1x = 0, P1y = 0;
    int32_t P2x = 0, P2y = 0;
    int32_t ClassLabelChannelCount = 0;
    int32_t NeighborhoodSizePixels = 0;
    std::vector<ChannelRecord> channels;

    int channelCount() const { return static_cast<int>(channels.size()); }
    // The channels of an earlier read are replaced; 0, or -1006 with the record unchanged when
    // the text does not parse.
    int fromXml(const char* text);
};

struct ViewPosRecord {
    int32_t ReportRegionResult = 0;
    int32_t ReportSummaryResult = 0;
    void* RegionData = nullptr;
    int32_t RoaCount = 0;
    int32_t CurrentRoaIndex = 0;

    // 0, or -1006 when the text does not parse.
    int fromXml(const char* text);
};

struct BoxRecord {
    int32_t XMin = 0;
    int32_t XMax = 0;
    int32_t YMin = 0;
    int32_t YMax = 0;

    // "<Box>" with XMin, XMax, YMin, YMax in this order, one line.
    std::string toXml() const;
};

namespace zelt {
// "x|y": both stay 0 without a bar or with the bar first.
void readCorner(const char* text, int32_t& x, int32_t& y);
} // namespace zelt
