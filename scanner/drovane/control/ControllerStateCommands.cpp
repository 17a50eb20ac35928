// The state queries, the focus-point commands and the handlers of the state messages the
// service sends (state, display lines, rack and slide status).
#include "platform/Numbers.h"
#include "scanner/drovane/control/CController.h"
#include "scanner/drovane/control/ReplyReaders.h"
#include "scanner/drovane/control/StateObjects.h"

namespace drovane {

namespace {

// Both helpers turn a number into the text of a request field. Here "%f" writes six decimals
// whatever the size, so 1.5 goes out as "1.500000" and a value below half a millionth as zero.
std::string floatText(float value)
{
    return platform::cFormat("%f", double(value));
}

std::string intText(int32_t value)
{
    return platform::cFormat("%d", value);
}

// The status messages are news only: whatever goes wrong while one is read or raised (no
// memory for a text, a sink that fails) ends its handler quietly, and the sinks not yet
// called get no event.
template <class Handle>
void quietly(Handle&& handle)
{
    // The handler runs here and now, before quietly returns, so the lambdas below can capture
    // their locals and parameters by reference.
    try {
        handle();
    } catch (...) {
    }
}

} // namespace

// Common path of the three GetState calls. A command sent without waiting gives S_OK with a null
// outState, so a caller must test the object as well as the result code.
com::HResult CController::StateCommand(const Command& command, com::DispatchPtr& outState)
{
    // Cleared before anything can fail, so no early return leaves the caller with an older object.
    outState = nullptr;
    ZRef<iXMLNode> reply;
    const Outcome outcome = RunCommand(command, reply);
    if (outcome == Outcome::NotWaited)
        return com::S_OK;
    if (outcome != Outcome::Replied)
        return com::S_FALSE;
    std::string refusal;
    // The parse writes into m_state itself, so a reply also renews what State() is bound to.
    if (auto state = ParseStateReply(m_state, m_factory.Get(), reply, &refusal))
        outState = state;
    // The refusal text, not a null object, decides between success and failure here; it is filled
    // when an autoloader claims more slides than the limit.
    if (refusal.empty())
        return com::S_OK;
    LogError(command.source, command.line, refusal);
    return com::S_FALSE;
}

// Only VARIANT_TRUE, which is -1, asks to wait; a plain 1 passed as inWait counts as not waiting.
com::HResult CController::GetState(int16_t inWait, com::DispatchPtr& outState)
{
    return StateCommand({.messageType = "GetState", .wait = inWait == VARIANT_TRUE, .source = "CIGetState",
                         .line = 84},
                        outState);
}

// Sends the same message as GetState with three width fields added; the reply takes the same way
// through StateCommand.
com::HResult CController::GetState2(int16_t inWait, int32_t inMacroWidth, int32_t inPrescanWidth,
                                    int32_t inThumbnailWidth, com::DispatchPtr& outState)
{
    return StateCommand({.messageType = "GetState",
                         .fields = {{"MacroWidth", intText(inMacroWidth)},
                                    {"PrescanWidth", intText(inPrescanWidth)},
                                    {"ThumbnailWidth", intText(inThumbnailWidth)}},
                         .wait = inWait == VARIANT_TRUE, .source = "CIGetState", .line = 153},
                        outState);
}

// SendImages travels as a word, and any inSendImages other than VARIANT_TRUE becomes "False".
com::HResult CController::GetState3(int16_t inWait, int32_t inMacroWidth, int32_t inPrescanWidth,
                                    int32_t inThumbnailWidth, int16_t inSendImages, com::DispatchPtr& outState)
{
    return StateCommand({.messageType = "GetState",
                         .fields = {{"MacroWidth", intText(inMacroWidth)},
                                    {"PrescanWidth", intText(inPrescanWidth)},
                                    {"ThumbnailWidth", intText(inThumbnailWidth)},
                                    {"SendImages", inSendImages == VARIANT_TRUE ? "True" : "False"}},
                         .wait = inWait == VARIANT_TRUE, .source = "CIGetState", .line = 228},
                        outState);
}

// Sends nothing: the new object is bound to the record that the last parsed reply and the slide
// status news have filled.
com::Result<com::DispatchPtr> CController::State() const
{
    auto object = com::make<CControllerState>();
    object->Bind(m_state);
    return {com::S_OK, com::DispatchPtr(object)};
}

com::HResult CController::FindFocusPoints(com::DispatchPtr& outFPI)
{
    outFPI = nullptr;
    if (!m_connected)
        return com::S_FALSE;
    // The result object comes first: nothing is sent for a result that could not be handed over.
    auto object = com::make<CFocusPoints>();
    ZRef<iXMLNode> reply;
    if (RunCommand({.messageType = "FindFocusPoints", .source = "CIFindFocusPoints", .line = 84}, reply)
        != Outcome::Replied)
        return com::S_FALSE;
    int32_t stat = 0;
    // Stricter than the status commands: a missing Stat and any Stat but 0 both fail, and outFPI
    // stays null.
    if (!ReadInt(reply, "Stat", stat) || stat != 0)
        return com::S_FALSE;
    ZRef<iXMLNode> array;
    // The list element must be there, but it may be empty: the caller then gets S_OK and an object
    // without points.
    if (reply->FindChild("ArrayOfFocusPoints", array) != 1 || !array)
        return com::S_FALSE;
    // The points go to the caller alone: the control's state (what GetState read) stays.
    object->m_stat = stat;
    object->m_points = ReadFocusPoints(array);
    // Handed out only once it is filled, so a caller never sees a half-read result.
    outFPI = object;
    return com::S_OK;
}

// The Z field is sent only when inSetZ is VARIANT_TRUE; otherwise inZ is ignored and the request
// holds X, Y and Move alone.
com::HResult CController::SetFocusPoint(float inX, float inY, float inZ, int16_t inSetZ, int32_t& outStatCode)
{
    Fields fields{{"X", floatText(inX)}, {"Y", floatText(inY)}};
    if (inSetZ == VARIANT_TRUE)
        fields.emplace_back("Z", floatText(inZ));
    fields.emplace_back("Move", "False");
    return StatusCommand({.messageType = "FocusOnPoint", .fields = std::move(fields), .singleReply = true,
                          .source = "CIFindFocusPoints", .line = 213, .skipConnectedTest = true},
                         outStatCode);
}

// Same FocusOnPoint message as SetFocusPoint. The field names tell the units apart: whole numbers
// in MX and MY here, decimal text in X and Y there. Z is decimal text in both.
com::HResult CController::SetFocusPointMacroUnits(int32_t inMX, int32_t inMY, float inZ, int16_t inSetZ,
                                                  int32_t& outStatCode)
{
    Fields fields{{"MX", intText(inMX)}, {"MY", intText(inMY)}};
    if (inSetZ == VARIANT_TRUE)
        fields.emplace_back("Z", floatText(inZ));
    fields.emplace_back("Move", "False");
    return StatusCommand({.messageType = "FocusOnPoint", .fields = std::move(fields), .source = "CIFindFocusPoints",
                          .line = 277, .skipConnectedTest = true},
                         outStatCode);
}

// Nothing here touches the focus points held in m_state; that list is replaced when the next state
// reply is parsed.
com::HResult CController::ClearFocusPoints(int32_t& outStatCode)
{
    return StatusCommand({.messageType = "ClearFocusPoints", .source = "CIFindFocusPoints", .line = 326,
                          .skipConnectedTest = true},
                         outStatCode);
}

void CController::OnGetStateMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat == 2)
        return;
    std::string refusal;
    // The record is already updated when the signal goes out, so a sink that asks for State() gets
    // the new values. A refused reply raises no event and is only logged.
    if (auto state = ParseStateReply(m_state, m_factory.Get(), node, &refusal))
        emit GetStateReceived(originated, com::DispatchPtr(state));
    else if (!refusal.empty())
        LogError("CIGetState", 0, refusal);
}

void CController::OnLCDUpdateMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat == 2)
        return;
    quietly([&] {
        // New strings for each message, so a line of an earlier display cannot show up again.
        std::string lines[4];
        getReplyString(node, "Line1", lines[0]);
        getReplyString(node, "Line2", lines[1]);
        getReplyString(node, "Line3", lines[2]);
        getReplyString(node, "Line4", lines[3]);
        emit LCDUpdateReceived(originated, StringToBstr(lines[0]), StringToBstr(lines[1]), StringToBstr(lines[2]),
                               StringToBstr(lines[3]));
    });
}

void CController::OnRackStatusChangeMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat == 2)
        return;
    quietly([&] {
        // A message without a readable RackNumber is still reported, as rack 0. The record is not
        // changed by rack news; it is only passed on.
        int32_t rack = 0;
        ReadInt(node, "RackNumber", rack);
        std::string status;
        getReplyString(node, "Status", status);
        emit RackStatusChanged(originated, rack, StringToBstr(status));
    });
}

void CController::OnSlideStatusChangeMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node)
{
    if (stat == 2)
        return;
    quietly([&] {
        int32_t rack = 0, slide = 0;
        ReadInt(node, "RackNumber", rack);
        ReadInt(node, "Number", slide);
        std::string status;
        getReplyString(node, "Status", status);
        // The current position is taken over even when the numbers name no known slot, and before
        // the event, so sinks find the record up to date.
        m_state->CurrentRack = rack;
        m_state->CurrentSlide = slide;
        // Rack 0 means the slide on the stage, whatever the slide number; an inventory entry under
        // 0 is not reached from here. Other racks go through slot, so rack 2, slide 5 is the fifth
        // entry of rack 2.
        const SlideStateRef state = rack == 0 ? m_state->slideOnStage : m_state->slot(rack, slide);
        // An unknown rack or slide gives null: there is nothing to update, but the event below is
        // raised all the same.
        if (state)
            state->ApplySlideStatusChange(node);
        emit SlideStatusChanged(originated, rack, slide, StringToBstr(status));
    });
}

} // namespace drovane
