// Replies of the scanner service as the scanner controller reads them: the message text parsed
// by the framework's message reader, then every reply parse of the controller over it (the
// result objects of the image, scan and camera commands with their pictures, the state record
// with its capabilities, inventory and focus points), the field readers and the XML text of a
// reply nobody waited for, and the pictures the result objects hand out. An input with
// repeated parts (see FuzzSupport.h) is read as the deep reply it stands for, on a small stack.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "fuzz/FuzzSupport.h"
#include "messaging/QvkMessage.h"
#include "messaging/QvkServerFactory.h"
#include "messaging/StringValue.h"
#include "scanner/drovane/control/ControllerStateRecord.h"
#include "scanner/drovane/control/ReplyImages.h"
#include "scanner/drovane/control/ReplyParsers.h"
#include "scanner/drovane/control/ReplyReaders.h"
#include "scanner/drovane/control/StateObjects.h"

namespace {

void picture(const ZRef<iImage>& image)
{
    QImage out;
    drovane::PictureOf(image, true, out);
    drovane::PictureOf(image, false, out);
}

void readFields(const ZRef<iXMLNode>& reply)
{
    std::string text;
    int32_t number = 0;
    for (const char* path : {"MessageType", "Stat", "ScanArea.X", "Capabilities.Magnifications", "Inventory.Rack.Slide",
                             ".", "a..b", "Stat."}) {
        drovane::getReplyString(reply, path, text);
        drovane::ReadInt(reply, path, number);
        StringValue value;
        drovane::ReadPathValue(reply, path, value);
        drovane::ReadChildValue(reply, path, value);
    }
    std::string xml;
    drovane::NodeToXmlText(reply, xml);
    (void)drovane::ReadErrorLines(reply);
}

void parseAll(iServerFactory* factory, const ZRef<iXMLNode>& reply)
{
    using namespace drovane;
    (void)ParseAutoscanReply(reply);
    (void)ParseQuickScanReply(reply);
    (void)ParseCaptureZStackReply(reply);
    (void)ParseAreaCameraModesReply(reply);
    (void)ParseMacroFocusReply(reply);
    for (const bool hiRes : {false, true}) {
        if (auto object = ParseMacroCameraImageReply(factory, reply, hiRes)) {
            picture(object->m_macroImage);
            picture(object->m_labelImage);
        }
    }
    if (auto object = ParseQuickSnapReply(factory, reply)) {
        for (const auto& entry : object->m_macroImageTable)
            picture(entry.second);
        for (const auto& entry : object->m_labelImageTable)
            picture(entry.second);
    }
    if (auto object = ParseSlideImageReply(factory, reply)) {
        picture(object->m_macroImage);
        picture(object->m_labelImage);
        for (const auto& stripe : object->m_stripes)
            picture(stripe);
    }
    // Two state replies in turn into one record, as a control keeps it.
    auto record = std::make_shared<ControllerStateRecord>();
    for (int pass = 0; pass < 2; ++pass) {
        auto state = ParseStateReply(record, factory, reply);
        if (!state)
            continue;
        (void)state->CurrentActivity();
        (void)state->SlideOnStageStatus();
        (void)state->SlideStatus(int16_t(record->CurrentRack), int16_t(record->CurrentSlide));
        (void)state->Capabilities();
        (void)state->FocusPoints();
        QString line;
        state->GetErrorLine(0, line);
        picture(record->prescanImage);
    }
}

void readReply(const char* text, size_t size)
{
    static ZRef<QvkServerFactory> factory(new QvkServerFactory(nullptr));
    ZRef<QvkMessage> message(new QvkMessage(nullptr));
    if (message->ParseText(text, int32_t(std::min<size_t>(size, INT32_MAX))) != kMsgOk)
        return;
    ZRef<iXMLNode> root;
    if (message->GetRoot(root) != kMsgOk || !root)
        return;
    readFields(root);
    parseAll(factory.Get(), root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readReply(reinterpret_cast<const char*>(data), size);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::string> deep = fuzzing::repeatedParts(input))
        fuzzing::onSmallStack([&] { readReply(deep->data(), deep->size()); });
    return 0;
}
