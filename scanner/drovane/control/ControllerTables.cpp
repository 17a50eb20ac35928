// The control's late-bound members, its events and the handlers of posted messages.
#include "scanner/drovane/control/CController.h"

namespace drovane {

// Pairs a message type with the member that handles it, for messages posted to the control rather
// than taken by a waiting command. Two handlers serve two types each: OnGetMacroCameraImageMessage
// also takes "LoadSlideAndMacroImage", and OnQuickSnapMessage also takes "QuickSnap2", so a change
// to either must suit both messages. The names are message types, not event names: "HiResMacro"
// stands here, while the event table has GetHiResMacroImageReceived. The closing row of nulls
// carries no handler and marks the end, so a new row goes above it.
const CController::HandlerRow CController::kMessageHandlerTable[] = {
    {"Autoscan", &CController::OnAutoscanMessage},
    {"CaptureZStack", &CController::OnCaptureZStackMessage},
    {"CurrentSlideChanged", &CController::OnCurrentSlideChangedMessage},
    {"GetMacroCameraImage", &CController::OnGetMacroCameraImageMessage},
    {"GetSlideImage", &CController::OnGetSlideImageMessage},
    {"GetState", &CController::OnGetStateMessage},
    {"HiResMacro", &CController::OnHiResMacroMessage},
    {"Home", &CController::OnHomeMessage},
    {"LCDUpdate", &CController::OnLCDUpdateMessage},
    {"LoadSlideAndMacroImage", &CController::OnGetMacroCameraImageMessage},
    {"Move", &CController::OnMoveMessage},
    {"QuickScan", &CController::OnQuickScanMessage},
    {"QuickSnap", &CController::OnQuickSnapMessage},
    {"QuickSnap2", &CController::OnQuickSnapMessage},
    {"RackStatusChange", &CController::OnRackStatusChangeMessage},
    {"SlideStatusChange", &CController::OnSlideStatusChangeMessage},
    {nullptr, nullptr},
};

// Gives the table through which late-bound callers reach the members by name or id. It holds
// nothing of a particular control: the entries are built from member addresses alone, and the
// object to act on comes in with the call, as the `self` of the Stop entry shows. One table
// therefore serves all instances.
const com::DispatchTable& CController::dispatchTable() const
{
    // Built on the first call and only once, even if two threads arrive together. A getter and its
    // setter share one id, as with kHost, so the id alone does not tell a read from a write. State
    // has a getter only and cannot be assigned by late-bound callers. A member named here must not
    // be overloaded, since its address would then be ambiguous; variants such as GetState2 and
    // GetState3 have names of their own.
    static const com::DispatchTable table("IController", {
        com::propGet<&CController::Host>(kHost, "Host"),
        com::propPut<&CController::setHost>(kHost, "Host"),
        com::propGet<&CController::Port>(kPort, "Port"),
        com::propPut<&CController::setPort>(kPort, "Port"),
        com::method<&CController::Connect>(kConnect, "Connect"),
        com::method<&CController::Disconnect>(kDisconnect, "Disconnect"),
        com::method<&CController::CancelWait>(kCancelWait, "CancelWait"),
        com::method<&CController::Authenticate>(kAuthenticate, "Authenticate"),
        com::method<&CController::GetProperty>(kGetProperty, "GetProperty"),
        com::method<&CController::Move>(kMove, "Move"),
        com::method<&CController::MCMove>(kMCMove, "MCMove"),
        com::method<&CController::Home>(kHome, "Home"),
        com::method<&CController::GetScanArea>(kGetScanArea, "GetScanArea"),
        com::propGet<&CController::TimeOut>(kTimeOut, "TimeOut"),
        com::propPut<&CController::setTimeOut>(kTimeOut, "TimeOut"),
        com::method<&CController::AddToLog>(kAddToLog, "AddToLog"),
        // The status is the call's result: late-bound callers get it as the return value.
        com::method<[](CController& self) -> com::Result<int32_t> {
            // Starts at 0 so that the result is defined even when Stop returns without writing a
            // status.
            int32_t stat = 0;
            // Stop reports twice: the HResult tells how the call itself went, and `stat` receives
            // the status.
            const com::HResult hr = self.Stop(stat);
            // Both travel back together, and the status is passed on whatever `hr` says. With a
            // status of 1, for example, the caller gets 1 as the value of the call instead of
            // having to supply an out argument.
            return {hr, stat};
        }>(kStop, "Stop"),
        com::method<&CController::Authenticate2>(kAuthenticate2, "Authenticate2"),
        com::method<&CController::Authenticate3>(kAuthenticate3, "Authenticate3"),
        com::method<&CController::GetPrescanPoint>(kGetPrescanPoint, "GetPrescanPoint"),
        com::method<&CController::FindTissue>(kFindTissue, "FindTissue"),
        com::method<&CController::FindPrescanPoint>(kFindPrescanPoint, "FindPrescanPoint"),
        com::method<&CController::GetAreaCameraModes>(kGetAreaCameraModes, "GetAreaCameraModes"),
        com::method<&CController::GetMacroCameraImage>(kGetMacroCameraImage, "GetMacroCameraImage"),
        com::method<&CController::CaptureZStack>(kCaptureZStack, "CaptureZStack"),
        com::method<&CController::CaptureZStackMacroUnits>(kCaptureZStackMacroUnits, "CaptureZStackMacroUnits"),
        com::method<&CController::Autoscan>(kAutoscan, "Autoscan"),
        com::method<&CController::GetHiResMacroImage>(kGetHiResMacroImage, "GetHiResMacroImage"),
        com::method<&CController::MacroFocus>(kMacroFocus, "MacroFocus"),
        com::method<&CController::QuickSnap>(kQuickSnap, "QuickSnap"),
        com::method<&CController::AutoscanSingle>(kAutoscanSingle, "AutoscanSingle"),
        com::method<&CController::QuickScan>(kQuickScan, "QuickScan"),
        com::method<&CController::QuickSnap2>(kQuickSnap2, "QuickSnap2"),
        com::method<&CController::GetSlideImage>(kGetSlideImage, "GetSlideImage"),
        com::method<&CController::GetState>(kGetState, "GetState"),
        com::method<&CController::GetState2>(kGetState2, "GetState2"),
        com::method<&CController::GetState3>(kGetState3, "GetState3"),
        com::propGet<&CController::State>(kState, "State"),
        com::method<&CController::FindFocusPoints>(kFindFocusPoints, "FindFocusPoints"),
        com::method<&CController::SetFocusPoint>(kSetFocusPoint, "SetFocusPoint"),
        com::method<&CController::SetFocusPointMacroUnits>(kSetFocusPointMacroUnits, "SetFocusPointMacroUnits"),
        com::method<&CController::ClearFocusPoints>(kClearFocusPoints, "ClearFocusPoints"),
        com::method<&CController::GetFile>(kGetFile, "GetFile"),
        com::method<&CController::SendGenericCommand>(kSendGenericCommand, "SendGenericCommand"),
        com::method<&CController::SetCurrentSlide>(kSetCurrentSlide, "SetCurrentSlide"),
        com::method<&CController::GetCurrentSlide>(kGetCurrentSlide, "GetCurrentSlide"),
        com::method<&CController::SetRackStatus>(kSetRackStatus, "SetRackStatus"),
        com::method<&CController::SetProperty>(kSetProperty, "SetProperty"),
        com::method<&CController::SetScanareaMacroUnits>(kSetScanareaMacroUnits, "SetScanareaMacroUnits"),
        com::method<&CController::SetScanarea>(kSetScanarea, "SetScanarea"),
        com::method<&CController::SetPrescanPointMacroUnits>(kSetPrescanPointMacroUnits, "SetPrescanPointMacroUnits"),
        com::method<&CController::SetPrescanPoint>(kSetPrescanPoint, "SetPrescanPoint"),
    });
    // The reference stays valid after the return because the table is static; it belongs to no
    // control.
    return table;
}

// Describes the events the control can raise, shared by all instances like the dispatch table.
const com::EventTable* CController::eventTable() const
{
    // A row holds the event's id, its name and the names of its arguments in order, so their
    // number is the event's argument count: five for LCDUpdateReceived, none for
    // DisconnectReceived. Every event except DisconnectReceived starts with inOriginated, the
    // distinction that ReplyExchange::MatchReply draws between Originated and Unsolicited. A
    // change to a row's arguments has to be matched where that event is raised.
    static const com::EventTable table("_IControllerEvents", {
        {kEvGetStateReceived, "GetStateReceived", {"inOriginated", "inState"}},
        {kEvLCDUpdateReceived, "LCDUpdateReceived", {"inOriginated", "inLine1", "inLine2", "inLine3", "inLine4"}},
        {kEvGetMacroCameraImageReceived, "GetMacroCameraImageReceived", {"inOriginated", "inInterface"}},
        {kEvCaptureZStackReceived, "CaptureZStackReceived", {"inOriginated", "inDisp"}},
        {kEvGenericMessageReceived, "GenericMessageReceived", {"inOriginated", "inMsgType", "inStatCode", "inXML"}},
        {kEvGetHiResMacroImageReceived, "GetHiResMacroImageReceived", {"inOriginated", "inInterface"}},
        {kEvAutoscanReceived, "AutoscanReceived", {"inOriginated", "inAutoscan"}},
        {kEvHomeReceived, "HomeReceived", {"inOriginated", "inStatCode"}},
        {kEvMacroFocusReceived, "MacroFocusReceived", {"inOriginated", "inMacroFocus"}},
        {kEvQuickSnapReceived, "QuickSnapReceived", {"inOriginated", "inQuickSnap"}},
        {kEvCurrentSlideChanged, "CurrentSlideChanged", {"inOriginated", "rack", "slide"}},
        {kEvRackStatusChanged, "RackStatusChanged", {"inOriginated", "rack", "Status"}},
        {kEvSlideStatusChanged, "SlideStatusChanged", {"inOriginated", "rack", "slide", "Status"}},
        {kEvQuickScanReceived, "QuickScanReceived", {"inOriginated", "inAutoscan"}},
        {kEvMoveReceived, "MoveReceived", {"inOriginated", "inStatCode"}},
        {kEvDisconnectReceived, "DisconnectReceived", {}},
        {kEvGetSlideImageReceived, "GetSlideImageReceived", {"inOriginated", "inSlideImage"}},
    });
    // Never null here, and not the caller's to delete: it points to the static table.
    return &table;
}

} // namespace drovane
