// The image, scan and snapshot commands of the control and the handlers of their replies.
#include "platform/Numbers.h"
#include "scanner/drovane/control/CController.h"
#include "scanner/drovane/control/ReplyParsers.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

namespace {

std::string boolText(int16_t value)
{
    return value == VARIANT_TRUE ? "True" : "False";
}

std::string floatText(double value)
{
    return platform::cFormat("%f", value);
}

template <class T>
com::DispatchPtr dispatchOf(const com::Ptr<T>& object)
{
    return com::DispatchPtr(object.get());
}

} // namespace

template <class Parse>
com::HResult CController::ResultCommand(const Command& command, com::DispatchPtr& out, Parse parse)
{
    out = nullptr;
    ZRef<iXMLNode> reply;
    const auto outcome = RunCommand(command, reply);
    if (outcome == Outcome::NotWaited)
        return com::S_OK;
    if (outcome != Outcome::Replied)
        return com::S_FALSE;
    out = dispatchOf(parse(reply));
    return com::S_OK;
}

com::HResult CController::GetSlideImage(int16_t inWait, int16_t inRack, int16_t inSlide, int16_t inMacro,
                                        int16_t inLabel, int16_t inStripes, com::DispatchPtr& outSlideImage)
{
    Command command{.messageType = "GetSlideImage", .fields = {}, .wait = inWait == VARIANT_TRUE,
                    .source = "CIGetSlideImage", .line = 101};
    command.fragment = platform::cFormat(
        "<Racks><Rack><Number>%d</Number><Slide><Number>%d</Number><MacroImage>%s</MacroImage>"
        "<LabelImage>%s</LabelImage><Stripes>%s</Stripes></Slide></Rack></Racks>",
        int(inRack), int(inSlide), boolText(inMacro).c_str(), boolText(inLabel).c_str(),
        boolText(inStripes).c_str());
    return ResultCommand(command, outSlideImage,
                         [this](const ZRef<iXMLNode>& reply) { return ParseSlideImageReply(m_factory.Get(), reply); });
}

com::HResult CController::Autoscan(int16_t inCurrentSlideOnly, int16_t inWait, com::DispatchPtr& outAutoscan)
{
    const Command command{.messageType = "Autoscan",
                          .fields = {{"StartingStep", "1"}, {"EndingStep", "7"}, {"CurrentOnly", boolText(inCurrentSlideOnly)}},
                          .wait = inWait == VARIANT_TRUE, .source = "CIAutoscan", .line = 85};
    return ResultCommand(command, outAutoscan, ParseAutoscanReply);
}

com::HResult CController::AutoscanSingle(int32_t inStartStep, int32_t inEndStep, int16_t inExtendAfterScan,
                                         int16_t inWait, com::DispatchPtr& outAutoscan)
{
    Command command{.messageType = "Autoscan",
                    .fields = {{"StartingStep", platform::cFormat("%d", inStartStep)},
                               {"EndingStep", platform::cFormat("%d", inEndStep)},
                               {"CurrentOnly", "True"}},
                    .wait = inWait == VARIANT_TRUE, .source = "CIAutoscan", .line = 153};
    if (inExtendAfterScan != VARIANT_TRUE)
        command.fields.push_back({"ExtendAfterScan", "False"});
    return ResultCommand(command, outAutoscan, ParseAutoscanReply);
}

com::HResult CController::CaptureZStack(float inX, float inY, const QString& inCamMode, float inSweepLength,
                                        int16_t inStackCount, int16_t inWait, com::DispatchPtr& outZStack)
{
    const Command command{.messageType = "CaptureZStack",
                          .fields = {{"X", floatText(inX)},
                                     {"Y", floatText(inY)},
                                     {"CamMode", BstrToString(inCamMode)},
                                     {"SweepLength", floatText(inSweepLength)},
                                     {"NumberOfImages", floatText(float(inStackCount))}},
                          .wait = inWait == VARIANT_TRUE, .source = "CICaptureZStack", .line = 90};
    return ResultCommand(command, outZStack, ParseCaptureZStackReply);
}

com::HResult CController::CaptureZStackMacroUnits(int16_t inMX, int16_t inMY, const QString& inCamMode,
                                                  float inSweepLength, int16_t inStackCount, int16_t inWait,
                                                  com::DispatchPtr& outZStack)
{
    const Command command{.messageType = "CaptureZStack",
                          .fields = {{"MX", floatText(float(inMX))},
                                     {"MY", floatText(float(inMY))},
                                     {"CamMode", BstrToString(inCamMode)},
                                     {"SweepLength", floatText(inSweepLength)},
                                     {"NumberOfImages", floatText(float(inStackCount))}},
                          .wait = inWait == VARIANT_TRUE, .source = "CICaptureZStack", .line = 165};
    return ResultCommand(command, outZStack, ParseCaptureZStackReply);
}

com::HResult CController::GetAreaCameraModes(com::DispatchPtr& outModes)
{
    const Command command{.messageType = "AreaCamModes", .fields = {}, .source = "CIGetAreaCamModes", .line = 90};
    return ResultCommand(command, outModes, ParseAreaCameraModesReply);
}

com::HResult CController::GetMacroCameraImage(int16_t inCatalog, int16_t inCaptureLabel, int16_t inMacroFocus,
                                              int16_t inWait, com::DispatchPtr& outGMCI)
{
    const Command command{.messageType = "GetMacroCameraImage",
                          .fields = {{"Catalog", boolText(inCatalog)},
                                     {"CaptureLabel", boolText(inCaptureLabel)},
                                     {"MacroFocus", boolText(inMacroFocus)}},
                          .wait = inWait == VARIANT_TRUE, .source = "CIGetMacroCameraImage", .line = 87};
    return ResultCommand(command, outGMCI, [this](const ZRef<iXMLNode>& reply) {
        return ParseMacroCameraImageReply(m_factory.Get(), reply, false);
    });
}

com::HResult CController::GetHiResMacroImage(int16_t inCatalog, int16_t inCaptureLabel, int16_t inWait,
                                             com::DispatchPtr& outGMCI)
{
    const Command command{.messageType = "HiResMacro",
                          .fields = {{"Catalog", boolText(inCatalog)}, {"CaptureLabel", boolText(inCaptureLabel)}},
                          .wait = inWait == VARIANT_TRUE, .source = "CIGetHiResMacroImage", .line = 82};
    return ResultCommand(command, outGMCI, [this](const ZRef<iXMLNode>& reply) {
        return ParseMacroCameraImageReply(m_factory.Get(), reply, true);
    });
}

com::HResult CController::MacroFocus(float inTessaronX, float inTessaronY, int16_t inWait,
                                     com::DispatchPtr& outMacroFocus)
{
    const Command command{.messageType = "MacroFocus",
                          .fields = {{"X", floatText(inTessaronX)}, {"Y", floatText(inTessaronY)},
                                     {"IgnoreFocusError", "True"}},
                          .wait = inWait == VARIANT_TRUE, .source = "CIMacroFocus", .line = 89};
    return ResultCommand(command, outMacroFocus, ParseMacroFocusReply);
}

com::HResult CController::QuickScan(int16_t inWait, com::DispatchPtr& outAutoscan)
{
    const Command command{.messageType = "QuickScan", .fields = {}, .wait = inWait == VARIANT_TRUE,
                          .source = "CIQuickScan", .line = 76};
    return ResultCommand(command, outAutoscan, ParseQuickScanReply);
}

com::HResult CController::QuickSnap(int16_t inWait, com::DispatchPtr& outQuickSnap)
{
    const Command command{.messageType = "QuickSnap", .fields = {}, .wait = inWait == VARIANT_TRUE,
                          .source = "CIQuickSnap", .line = 79};
    return ResultCommand(command, outQuickSnap,
                         [this](const ZRef<iXMLNode>& reply) { return ParseQuickSnapReply(m_factory.Get(), reply); });
}

com::HResult CController::QuickSnap2(int16_t inWait, int32_t inMacroWidth, int32_t inLabelWidth,
                                     com::DispatchPtr& outQuickSnap)
{
    const Command command{.messageType = "QuickSnap2",
                          .fields = {{"MacroWidth", platform::cFormat("%d", inMacroWidth)},
                                     {"LabelWidth", platform::cFormat("%d", inLabelWidth)}},
                          .wait = inWait == VARIANT_TRUE, .source = "CIQuickSnap", .line = 145};
    return ResultCommand(command, outQuickSnap,
                         [this](const ZRef<iXMLNode>& reply) { return ParseQuickSnapReply(m_factory.Get(), reply); });
}

// Handlers of replies nobody waited for; interim replies raise nothing.

void CController::OnAutoscanMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat != 2)
        emit AutoscanReceived(originated, dispatchOf(ParseAutoscanReply(node)));
}

void CController::OnCaptureZStackMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat != 2)
        emit CaptureZStackReceived(originated, dispatchOf(ParseCaptureZStackReply(node)));
}

void CController::OnCurrentSlideChangedMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat == 2)
        return;
    int32_t rack = 0, slide = 0;
    ReadInt(node, "Rack", rack);
    ReadInt(node, "Slide", slide);
    emit CurrentSlideChanged(originated, rack, slide);
}

void CController::OnGetMacroCameraImageMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat != 2)
        emit GetMacroCameraImageReceived(originated,
                                         dispatchOf(ParseMacroCameraImageReply(m_factory.Get(), node, false)));
}

void CController::OnHiResMacroMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat != 2)
        emit GetHiResMacroImageReceived(originated,
                                        dispatchOf(ParseMacroCameraImageReply(m_factory.Get(), node, true)));
}

void CController::OnGetSlideImageMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat == 2)
        return;
    if (auto object = ParseSlideImageReply(m_factory.Get(), node))
        emit GetSlideImageReceived(originated, dispatchOf(object));
}

void CController::OnQuickScanMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat != 2)
        emit QuickScanReceived(originated, dispatchOf(ParseQuickScanReply(node)));
}

void CController::OnQuickSnapMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat == 2)
        return;
    if (auto object = ParseQuickSnapReply(m_factory.Get(), node))
        emit QuickSnapReceived(originated, dispatchOf(object));
}

} // namespace drovane
