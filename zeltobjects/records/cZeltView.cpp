/*
 * Turns the records of one view into the XML texts a plug-in is handed, reads and writes the box
 * text, and releases the raw buffers the records hold. Buffers travel as addresses written into
 * the text, so a text is usable only while the buffers it names stay allocated: set them before
 * making it and release them after its last use. The channel list owns the mask and class labels
 * while its embedded view merely aliases them, so the list's release detaches those aliases before
 * it lets the view free its own buffers.
 */
#include "zeltobjects/records/cZeltView.h"

#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <cstdlib>

namespace {

// Taking the pointer by reference lets it be nulled in place, so overlapping release paths may
// free the same field twice: the second delete[] meets null and does nothing.
void freeBuffer(uint8_t*& buffer)
{
    delete[] buffer;
    buffer = nullptr;
}

// Joins the two coordinates with a bar: x 1000 and y 20 give "1000|20".
std::string pointText(int32_t x, int32_t y) { return platform::cFormat("%d|%d", x, y); }

void addPointer(cXmlNode& root, const char* name, const void* address)
{
    root.addChild(name, zelt::pointerToText(address).c_str());
}

// A deep copy of `source` into `target` under another element name.
void copyElement(const cXmlNode& source, cXmlNode& target, const char* name)
{
    // The copy is made by serialising the source and parsing the text into the target. If either
    // step fails the target ends up empty but still receives its name below, and the caller is not
    // told.
    char* text = source.toString(-1, false);
    if (!text || !target.parse(text))
        target.clear();
    // The text comes from C allocation, so it needs free, not delete[]; free accepts the null of a
    // failed serialisation.
    std::free(text);
    target.setName(name);
}

} // namespace

// Frees the aliased pointers too. An embedded view must have its mask and class-label pointers set
// to null first, as cZeltChannelList::release does, or the list's buffers would be freed twice.
void cZeltView::freeBuffers()
{
    freeBuffer(viewBuffer);
    freeBuffer(maskBuffer);
    freeBuffer(neighborhoodViewBuffer);
    freeBuffer(classLabelBuffer);
}

// Overwrites the buffer pointers without freeing them, so call freeBuffers first on a channel that
// still holds buffers.
void cZeltChannel::setDefaults()
{
    viewBuffer = nullptr;
    neighborhoodViewBuffer = nullptr;
    mpp = 0.0;
    bytesPerSample = 0;
    bitsPerSample = 0;
    byteAlignment = 1;
}

void cZeltChannel::freeBuffers()
{
    freeBuffer(viewBuffer);
    freeBuffer(neighborhoodViewBuffer);
}

void cZeltChannelList::clear()
{
    markupBuffer = maskBuffer = classLabelBuffer = nullptr;
    zoom = 0.0;
    p1x = p1y = p2x = p2y = 0;
    classLabelChannelCount = neighborhoodSizePixels = 0;
    view.clear();
    channelCount = 0;
    channels = nullptr;
}

void cZeltChannelList::release(bool freeChannels, bool freeMarkupAndMask)
{
    for (int i = 0; channels && i < channelCount; ++i)
        channels[i].freeBuffers();
    freeBuffer(classLabelBuffer);
    // The view's mask and class-label buffers are this record's: never freed through it.
    view.classLabelBuffer = nullptr;
    view.maskBuffer = nullptr;
    view.freeBuffers();
    // The mask survives a per-view release, so the view gets its alias back.
    view.maskBuffer = maskBuffer;
    if (freeChannels) {
        // The channel destructors call freeBuffers again, which finds the pointers already nulled
        // by the loop above.
        delete[] channels;
        channels = nullptr;
        channelCount = 0;
        // This also drops the alias just restored: after release(true, false) the list still holds
        // its mask, but the view's mask pointer is null.
        view.clear();
    }
    if (freeMarkupAndMask) {
        freeBuffer(markupBuffer);
        freeBuffer(maskBuffer);
        view.maskBuffer = nullptr;
    }
}

void cZeltChannelList::allocateChannels(int count)
{
    delete[] channels;
    // A zero or negative count becomes 0 with a null array, which the loops over the channels
    // treat as empty.
    channelCount = count > 0 ? count : 0;
    channels = channelCount > 0 ? new cZeltChannel[channelCount] : nullptr;
}

std::string makeViewXml(const cZeltView& view)
{
    cXmlNode root;
    root.setName("View");
    addPointer(root, "ViewBufferPointer", view.viewBuffer);
    addPointer(root, "MaskBufferPointer", view.maskBuffer);
    addPointer(root, "NeighborhoodViewBufferPointer", view.neighborhoodViewBuffer);
    addPointer(root, "ClassLabelBufferPointer", view.classLabelBuffer);
    root.addChild("P1", pointText(view.p1x, view.p1y).c_str());
    root.addChild("P2", pointText(view.p2x, view.p2y).c_str());
    root.addChildInt("NeighborhoodSizePixels", view.neighborhoodSizePixels);
    root.addChild("Zoom", zelt::doubleText(view.zoom).c_str());
    root.addChild("MPP", zelt::doubleText(view.mpp).c_str());
    root.addChildInt("ChannelCount", view.channelCount);
    root.addChildInt("ClassLabelChannelCount", view.classLabelChannelCount);
    // The size is written as a pair or not at all: a width of 500 with a height of 0 adds neither
    // element.
    if (view.imageWidth > 0 && view.imageHeight > 0) {
        root.addChildInt("ImageWidth", view.imageWidth);
        root.addChildInt("ImageHeight", view.imageHeight);
    }
    return zelt::compactText(root);
}

int makeChannelXml(const cZeltChannel& channel, cXmlNode& element)
{
    element.clear();
    element.setName("Channel");
    addPointer(element, "ViewBufferPointer", channel.viewBuffer);
    addPointer(element, "NeighborhoodViewBufferPointer", channel.neighborhoodViewBuffer);
    element.addChild("MPP", zelt::doubleText(channel.mpp).c_str());
    element.addChildInt("BytesPerSample", channel.bytesPerSample);
    element.addChildInt("BitsPerSample", channel.bitsPerSample);
    element.addChildInt("ByteAlignment", channel.byteAlignment);
    element.addChild(channel.metadata);
    return 0;
}

std::string makeChannelListXml(const cZeltChannelList& list)
{
    cXmlNode root;
    root.setName("Channel_List");
    addPointer(root, "MarkupBufferPointer", list.markupBuffer);
    addPointer(root, "MaskBufferPointer", list.maskBuffer);
    addPointer(root, "ClassLabelBufferPointer", list.classLabelBuffer);
    root.addChild("P1", pointText(list.p1x, list.p1y).c_str());
    root.addChild("P2", pointText(list.p2x, list.p2y).c_str());
    root.addChild("Zoom", zelt::doubleText(list.zoom).c_str());
    root.addChildInt("NeighborhoodSizePixels", list.neighborhoodSizePixels);
    root.addChildInt("ClassLabelChannelCount", list.classLabelChannelCount);
    cXmlNode channel;
    // The list's channelCount is not written as an element of its own; the text shows it only by
    // how many Channel elements follow.
    for (int i = 0; list.channels && i < list.channelCount; ++i) {
        makeChannelXml(list.channels[i], channel);
        root.addChild(channel);
    }
    return zelt::compactText(root);
}

std::string makeViewPosXml(const cZeltViewPos& position)
{
    cXmlNode root;
    root.setName("ViewPos");
    root.addChild("ReportRegionResult", zelt::flagText(position.reportRegionResult != 0));
    root.addChild("ReportSummaryResult", zelt::flagText(position.reportSummaryResult != 0));
    root.addChildInt("RoaCount", position.roaCount);
    root.addChildInt("CurrentRoaIndex", position.currentRoaIndex);
    return zelt::compactText(root);
}

// The root's name is not checked, so any text that parses is accepted, and the box is first
// written after the parse has succeeded.
int readBoxXml(cZeltBox& box, const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return -1006;
    auto value = [&root](const char* name) {
        const char* child = zelt::childText(root, name);
        return child ? platform::cAtoi(child) : 0;
    };
    box.xMin = value("XMin");
    box.xMax = value("XMax");
    box.yMin = value("YMin");
    box.yMax = value("YMax");
    return 0;
}

std::string makeBoxXml(const cZeltBox& box)
{
    cXmlNode root;
    root.setName("Box");
    root.addChildInt("XMin", box.xMin);
    root.addChildInt("XMax", box.xMax);
    root.addChildInt("YMin", box.yMin);
    root.addChildInt("YMax", box.yMax);
    return zelt::compactText(root);
}

void copyMetadataElement(const cXmlNode& image, cXmlNode& metadata) { copyElement(image, metadata, "ImageMetaData"); }
