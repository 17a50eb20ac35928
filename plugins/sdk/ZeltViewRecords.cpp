/*
 * Reads the host's XML view texts into plain records and writes a box record back as XML. Each
 * text is parsed into a temporary tree, and small helpers copy single child elements from it into
 * fields, so nothing in a record may point into that tree. Pointers, numbers and corners keep
 * their old value when their element is missing, which means a reused record carries values over
 * from the previous read.
 */
#include "plugins/sdk/ZeltViewRecords.h"

#include <cstring>

#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

namespace {

// The address is parsed into a local first, so a missing or unreadable text leaves the field with
// its earlier pointer instead of a null or half-read one.
void readPointer(const cXmlNode& root, const char* name, uint8_t*& field)
{
    void* address = nullptr;
    if (const char* text = zelt::childText(root, name); text && zelt::pointerFromText(text, &address))
        field = static_cast<uint8_t*>(address);
}

void readInt(const cXmlNode& root, const char* name, int32_t& field)
{
    if (const char* text = zelt::childText(root, name))
        field = platform::cAtoi(text);
}

void readDouble(const cXmlNode& root, const char* name, double& field)
{
    if (const char* text = zelt::childText(root, name))
        field = platform::cAtof(text);
}

// Unlike the other readers, this one always writes the field: a missing element gives 0, so a flag
// set by an earlier read does not survive.
void readFlag(const cXmlNode& root, const char* name, int32_t& field)
{
    const char* text = zelt::childText(root, name);
    field = text && zelt::isTrueText(text) ? 1 : 0;
}

void readCorners(const cXmlNode& root, int32_t& p1x, int32_t& p1y, int32_t& p2x, int32_t& p2y)
{
    if (const char* text = zelt::childText(root, "P1"))
        zelt::readCorner(text, p1x, p1y);
    if (const char* text = zelt::childText(root, "P2"))
        zelt::readCorner(text, p2x, p2y);
}

} // namespace

// "120|45" gives x = 120 and y = 45. Without a bar, or with the bar first, neither value is
// touched, so the caller's earlier corner stays.
void zelt::readCorner(const char* text, int32_t& x, int32_t& y)
{
    const char* bar = std::strchr(text, '|');
    if (!bar || bar == text)
        return;
    x = platform::cAtoi(std::string_view(text, static_cast<size_t>(bar - text)));
    y = platform::cAtoi(bar + 1);
}

int ViewRecord::fromXml(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return -1006;
    return fromXml(root);
}

int ViewRecord::fromXml(const cXmlNode& root)
{
    readPointer(root, "ViewBufferPointer", ViewBufferPointer);
    readPointer(root, "NeighborhoodViewBufferPointer", NeighborhoodViewBufferPointer);
    readPointer(root, "MaskBufferPointer", MaskBufferPointer);
    readPointer(root, "ClassLabelBufferPointer", ClassLabelBufferPointer);
    readDouble(root, "Zoom", Zoom);
    readDouble(root, "MPP", MPP);
    readCorners(root, P1x, P1y, P2x, P2y);
    readInt(root, "ChannelCount", ChannelCount);
    readInt(root, "ClassLabelChannelCount", ClassLabelChannelCount);
    readInt(root, "NeighborhoodSizePixels", NeighborhoodSizePixels);
    readInt(root, "ImageWidth", ImageWidth);
    readInt(root, "ImageHeight", ImageHeight);
    return 0;
}

int ChannelRecord::fromXml(const cXmlNode& element)
{
    readPointer(element, "ViewBufferPointer", ViewBufferPointer);
    readPointer(element, "NeighborhoodViewBufferPointer", NeighborhoodViewBufferPointer);
    readDouble(element, "MPP", MPP);
    readInt(element, "BytesPerSample", BytesPerSample);
    readInt(element, "BitsPerSample", BitsPerSample);
    readInt(element, "ByteAlignment", ByteAlignment);
    // The metadata is written out as text and parsed again to give the record a tree of its own,
    // because the element belongs to a tree that ends with the caller's read. The text is released
    // with free, not delete. Without an ImageMetaData element an empty one is parsed, so after a
    // read metadata is not null and lookups simply find nothing.
    metadata = std::make_unique<cXmlNode>();
    if (const cXmlNode* data = element.getChild("ImageMetaData")) {
        std::unique_ptr<char, decltype(&free)> text(data->toString(), &free);
        metadata->parse(text.get());
    } else {
        metadata->parse("<ImageMetaData></ImageMetaData>");
    }
    return 0;
}

int ChannelRecord::getMetaDataValue(const char* name, std::string& value) const
{
    const cXmlNode* item = metadata && name ? metadata->getChild(name) : nullptr;
    if (!item)
        return -1007;
    value = item->getText();
    return 0;
}

int ChannelListRecord::fromXml(const char* text)
{
    // A text that does not parse leaves the record, its channels included, as it was.
    cXmlNode root;
    if (!text || !root.parse(text))
        return -1006;
    readPointer(root, "MarkupBufferPointer", MarkupBufferPointer);
    readPointer(root, "MaskBufferPointer", MaskBufferPointer);
    readPointer(root, "ClassLabelBufferPointer", ClassLabelBufferPointer);
    readDouble(root, "Zoom", Zoom);
    readCorners(root, P1x, P1y, P2x, P2y);
    readInt(root, "ClassLabelChannelCount", ClassLabelChannelCount);
    readInt(root, "NeighborhoodSizePixels", NeighborhoodSizePixels);
    // Clearing before the resize makes every channel start from its defaults; otherwise an element
    // missing in the new text would keep the value of the channel that had the same position
    // before.
    channels.clear();
    const int count = root.getChildCount("Channel");
    channels.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        channels[static_cast<size_t>(i)].fromXml(*root.getChild("Channel", i));
    return 0;
}

// RegionData is not read from the text and keeps whatever the caller put there.
int ViewPosRecord::fromXml(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return -1006;
    readFlag(root, "ReportRegionResult", ReportRegionResult);
    readFlag(root, "ReportSummaryResult", ReportSummaryResult);
    readInt(root, "RoaCount", RoaCount);
    readInt(root, "CurrentRoaIndex", CurrentRoaIndex);
    return 0;
}

std::string BoxRecord::toXml() const
{
    cXmlNode root;
    root.setName("Box");
    root.addChild("XMin", zelt::intText(XMin).c_str());
    root.addChild("XMax", zelt::intText(XMax).c_str());
    root.addChild("YMin", zelt::intText(YMin).c_str());
    root.addChild("YMax", zelt::intText(YMax).c_str());
    return zelt::compactText(root);
}
