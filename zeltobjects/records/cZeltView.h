#pragma once
// The host's description of one view of a run and of its place in the run, handed to a
// plug-in as the two texts of AnalyzeImageBuffer: a View (one colour view) or Channel_List
// (one buffer per image channel) text, and a ViewPos text. The texts carry the addresses of
// buffers in the host process; plug-ins run in the same process and read and write them
// directly. A plug-in describes an object's box back to the host as a Box text.
//
// The records hold plain buffer addresses because the addresses are what crosses the plug-in
// boundary; ownership follows the release rules below (the embedded view's mask and
// class-label buffers are aliases of the channel list's and are never freed through it).
#include <cstdint>
#include <string>

#include "base/cXmlNode.h"

// The single colour view: width x height pixels of 3 bytes, rows without gaps.
struct cZeltView {
    uint8_t* viewBuffer = nullptr;             // owned
    uint8_t* neighborhoodViewBuffer = nullptr; // owned; null without a neighbourhood
    uint8_t* maskBuffer = nullptr;             // alias of the channel list's
    uint8_t* classLabelBuffer = nullptr;       // alias of the channel list's
    double zoom = 0.0;
    double mpp = 0.0;
    int32_t p1x = 0, p1y = 0;
    int32_t p2x = 0, p2y = 0;
    int32_t channelCount = 0;
    int32_t classLabelChannelCount = 0;
    int32_t neighborhoodSizePixels = 0;
    int32_t bitsPerSample = 0;
    int32_t byteAlignment = 0;
    // The image's size at the view's zoom, in the grid of p1 and p2 (0: not told): a plug-in
    // then knows which of the neighbourhood's pixels lie beyond the image.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;

    int width() const { return p2x - p1x; }
    int height() const { return p2y - p1y; }
    // Every field zero; frees nothing.
    void clear() { *this = cZeltView(); }
    // Frees view, mask, neighbourhood and class-label buffers, in this order.
    void freeBuffers();
};

// One channel of a multi-channel view.
class cZeltChannel {
public:
    cZeltChannel() { metadata.setName("ImageMetaData"); }
    ~cZeltChannel() { freeBuffers(); }
    cZeltChannel(const cZeltChannel&) = delete;
    cZeltChannel& operator=(const cZeltChannel&) = delete;

    // Buffers null, mpp 0, sizes 0, byteAlignment 1; index and metadata stay.
    void setDefaults();
    void freeBuffers();

    int32_t index = 0;
    uint8_t* viewBuffer = nullptr;             // owned
    uint8_t* neighborhoodViewBuffer = nullptr; // owned
    double mpp = 0.0;
    int32_t bytesPerSample = 0;
    int32_t bitsPerSample = 0;
    int32_t byteAlignment = 1;
    cXmlNode metadata; // an ImageMetaData element
};

// The multi-channel view record, with the single view of the same view embedded.
class cZeltChannelList {
public:
    cZeltChannelList() = default;
    ~cZeltChannelList() { release(true, true); }
    cZeltChannelList(const cZeltChannelList&) = delete;
    cZeltChannelList& operator=(const cZeltChannelList&) = delete;

    // Every field zero, the embedded view and the channel array pointer included; frees
    // nothing (call it only on a released record).
    void clear();
    // Frees the per-view buffers; with freeChannels also the channel array (and clears the
    // embedded view); with freeMarkupAndMask also the markup and mask buffers.
    void release(bool freeChannels, bool freeMarkupAndMask);
    // A new channel array of `count` channels (the old one must be released).
    void allocateChannels(int count);

    uint8_t* markupBuffer = nullptr;     // owned
    uint8_t* maskBuffer = nullptr;       // owned
    uint8_t* classLabelBuffer = nullptr; // owned
    double zoom = 0.0;
    int32_t p1x = 0, p1y = 0;
    int32_t p2x = 0, p2y = 0;
    int32_t classLabelChannelCount = 0;
    int32_t neighborhoodSizePixels = 0;
    cZeltView view;
    int32_t channelCount = 0;
    cZeltChannel* channels = nullptr; // owned array of channelCount
};

struct cZeltViewPos {
    int32_t reportRegionResult = 0;
    int32_t reportSummaryResult = 0;
    int32_t roaCount = 0;
    int32_t currentRoaIndex = 0;
};

// The order is minimum x, maximum x, minimum y, maximum y.
struct cZeltBox {
    int32_t xMin = 0;
    int32_t xMax = 0;
    int32_t yMin = 0;
    int32_t yMax = 0;
};

// The record texts, compact, in the element order the plug-in base reads.
std::string makeViewXml(const cZeltView& view);
std::string makeChannelListXml(const cZeltChannelList& list);
// Resets `element` to a Channel element of the channel; 0.
int makeChannelXml(const cZeltChannel& channel, cXmlNode& element);
std::string makeViewPosXml(const cZeltViewPos& position);
// 0, or -1006 (box unchanged) when the text does not parse. A missing child reads as 0.
int readBoxXml(cZeltBox& box, const char* text);
std::string makeBoxXml(const cZeltBox& box);
// `metadata` becomes a deep copy of a channel's metadata element named ImageMetaData.
void copyMetadataElement(const cXmlNode& image, cXmlNode& metadata);
