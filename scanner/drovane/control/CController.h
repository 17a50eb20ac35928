#pragma once
// `Controller` (interface `IController`, events `_IControllerEvents`): the client end of one
// TCP connection to the scanner-controller service. Commands send one `Request` each and,
// when asked to, block the calling (GUI) thread until the service's final reply; a receive
// thread per connection reads every message, hands replies to waiting commands and posts the
// rest to the control, which raises them as Qt signals named like the events. The receive
// thread is joined by Disconnect, by a second Connect and by the destructor, after the
// transport is closed (which wakes its read).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

#include "messaging/ZRef.h"
#include "messaging/iLogger.h"
#include "messaging/iServerFactory.h"
#include "messaging/iTransport.h"
#include "messaging/iXMLNode.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "scanner/drovane/control/ControllerStateRecord.h"
#include "scanner/drovane/control/ReplyExchange.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace platform {
class ConnectAttempt;
}

namespace drovane {

inline constexpr const char* kDrovaneTypeLib = "{771DDCF5-7C02-4621-AA68-FB2987A35154}";
inline constexpr const char* kControllerClsid = "{4A128963-3274-4D5F-97ED-44B0801633C4}";
inline constexpr const char* kControllerProgId = "Drovane.Controller";
inline constexpr const char* kControllerLogName = "controllerocx.log";
// The status of every failed exchange that writes one.
inline constexpr int32_t kStatFailed = -101;
inline constexpr int16_t VARIANT_TRUE = -1;

// What a receive thread starts with, made by Connect and owned by the thread from the moment
// it runs: references of its own, so the connection outlives nothing it reads with.
struct ControllerPumpContext {
    ZRef<iLogger> logger;
    ZRef<iServerFactory> factory;
    ZRef<iSocketTransport> transport;
    QObject* window = nullptr; // the control; it joins this thread before it goes
    uint64_t control = 0;
    uint64_t connection = 0;
    std::shared_ptr<platform::Event> stopped;
};

class CController : public QWidget, public com::UncountedDispatchable {
    Q_OBJECT

public:
    enum : com::DispId {
        kHost = 1, kPort = 2, kConnect = 3, kDisconnect = 4, kAuthenticate = 6, kGetAreaCameraModes = 7,
        kGetMacroCameraImage = 8, kCaptureZStack = 9, kGetProperty = 11, kMove = 12,
        kCaptureZStackMacroUnits = 13, kAutoscan = 14, kMCMove = 15, kGetHiResMacroImage = 17, kHome = 19,
        kMacroFocus = 21, kQuickSnap = 22, kState = 25, kAutoscanSingle = 26, kGetScanArea = 28, kTimeOut = 29,
        kQuickScan = 30, kAddToLog = 31, kFindFocusPoints = 33, kSetFocusPoint = 34,
        kSetFocusPointMacroUnits = 35, kClearFocusPoints = 36, kStop = 37, kGetState2 = 38, kGetFile = 20, kSendGenericCommand = 23,
        kSetCurrentSlide = 16, kGetCurrentSlide = 18, kSetRackStatus = 24, kSetProperty = 10,
        kSetScanareaMacroUnits = 27, kSetScanarea = 32, kSetPrescanPointMacroUnits = 47, kSetPrescanPoint = 48, kGetState3 = 40, kGetState = 5, kQuickSnap2 = 39, kGetSlideImage = 41,
        kAuthenticate2 = 42, kAuthenticate3 = 43, kGetPrescanPoint = 44, kFindTissue = 45,
        kFindPrescanPoint = 46, kCancelWait = 49,
    };
    enum : com::DispId {
        kEvGetStateReceived = 1, kEvLCDUpdateReceived, kEvGetMacroCameraImageReceived, kEvCaptureZStackReceived,
        kEvGenericMessageReceived, kEvGetHiResMacroImageReceived, kEvAutoscanReceived, kEvHomeReceived,
        kEvMacroFocusReceived, kEvQuickSnapReceived, kEvCurrentSlideChanged, kEvRackStatusChanged,
        kEvSlideStatusChanged, kEvQuickScanReceived, kEvMoveReceived, kEvDisconnectReceived,
        kEvGetSlideImageReceived,
    };

    explicit CController(QWidget* parent = nullptr);
    ~CController() override;

    const com::DispatchTable& dispatchTable() const override;
    const com::EventTable* eventTable() const override;

    // Connection (properties and the two methods).
    // Held in the 8-bit form of the control's other texts.
    QString Host() const { return StringToBstr(m_host); }
    void setHost(const QString& host) { m_host = BstrToString(host); }
    // The property is a signed 16-bit value: a port above 32767 reads back negative (65535 as
    // -1), as the host wrote it; Connect uses the low 16 bits.
    int32_t Port() const { return int16_t(m_port); }
    void setPort(int32_t port) { m_port = uint16_t(port); }
    int32_t TimeOut() const { return m_timeOut; }
    void setTimeOut(int32_t ms) { m_timeOut = ms; }
    // Opens the connection within TimeOut. While the attempt runs, the thread that owns the
    // control goes on serving its events, so its window stays responsive; a Disconnect made
    // meanwhile calls the attempt off (S_FALSE, outStatCode -101).
    com::HResult Connect(int32_t& outStatCode);
    com::HResult Disconnect();
    // Whether a Connect is waiting for its connection.
    bool connecting() const { return m_connecting != nullptr; }
    // A waited command on the thread that owns the control serves that thread's events until
    // its reply comes, so its window stays responsive; CancelWait, made meanwhile, ends every
    // such wait at once (each command fails as one whose reply did not come). The connection
    // stays open and later commands work as before.
    com::HResult CancelWait();
    // Whether a waited command is waiting for its reply.
    bool waiting() const { return !m_waits.empty(); }

    // Session and service log.
    com::HResult Authenticate(const QString& inName, QString& outVersion, int32_t& outStatCode, QString& outError);
    com::HResult Authenticate2(const QString& inName, const QString& inUsername, const QString& inPassword,
                               int32_t inRole, QString& outVersion, int32_t& outStatCode, QString& outError,
                               com::DispatchPtr& outRoles);
    com::HResult Authenticate3(const QString& inName, const QString& inToken, QString& outVersion,
                               int32_t& outStatCode, QString& outError);
    com::HResult AddToLog(const QString& inLogMessage, int32_t& outStatCode);
    com::HResult Stop(int32_t& outStatCode);

    // Slide analysis and queries.
    com::HResult FindTissue(int32_t& outMX, int32_t& outMY, int32_t& outMW, int32_t& outMH, float& outX,
                            float& outY, float& outW, float& outH, int32_t& outStatCode);
    com::HResult FindPrescanPoint(int32_t& outMX, int32_t& outMY, float& outX, float& outY, int32_t& outStatCode);
    com::HResult GetPrescanPoint(int32_t& outMX, int32_t& outMY, float& outX, float& outY, int32_t& outStatCode);
    com::HResult GetScanArea(int32_t& outMX, int32_t& outMY, int32_t& outMW, int32_t& outMH, float& outX,
                             float& outY, float& outW, float& outH, int32_t& outStatCode);
    com::HResult GetProperty(const QString& inPropertyName, int32_t& outStatCode, QString& outPropertyValue);

    // Stage motion. Booleans are VARIANT_BOOLs: only -1 is true.
    com::HResult Home(int16_t inHomeAutoloader, int16_t inWait, int32_t& outStatCode);
    com::HResult Move(float inTessaronX, float inTessaronY, int16_t inWait, int32_t& outStatCode);
    com::HResult MCMove(float inMacroX, float inMacroY, int32_t& outStatCode);

    // Image, scan and snapshot commands: the result object in the last argument (null when
    // not waited; the reply then comes as the command's event).
    com::HResult GetSlideImage(int16_t inWait, int16_t inRack, int16_t inSlide, int16_t inMacro, int16_t inLabel,
                               int16_t inStripes, com::DispatchPtr& outSlideImage);
    com::HResult Autoscan(int16_t inCurrentSlideOnly, int16_t inWait, com::DispatchPtr& outAutoscan);
    com::HResult AutoscanSingle(int32_t inStartStep, int32_t inEndStep, int16_t inExtendAfterScan, int16_t inWait,
                                com::DispatchPtr& outAutoscan);
    com::HResult CaptureZStack(float inX, float inY, const QString& inCamMode, float inSweepLength,
                               int16_t inStackCount, int16_t inWait, com::DispatchPtr& outZStack);
    com::HResult CaptureZStackMacroUnits(int16_t inMX, int16_t inMY, const QString& inCamMode, float inSweepLength,
                                         int16_t inStackCount, int16_t inWait, com::DispatchPtr& outZStack);
    com::HResult GetAreaCameraModes(com::DispatchPtr& outModes);
    com::HResult GetMacroCameraImage(int16_t inCatalog, int16_t inCaptureLabel, int16_t inMacroFocus, int16_t inWait,
                                     com::DispatchPtr& outGMCI);
    com::HResult GetHiResMacroImage(int16_t inCatalog, int16_t inCaptureLabel, int16_t inWait,
                                    com::DispatchPtr& outGMCI);
    com::HResult MacroFocus(float inTessaronX, float inTessaronY, int16_t inWait, com::DispatchPtr& outMacroFocus);
    com::HResult QuickScan(int16_t inWait, com::DispatchPtr& outAutoscan);
    com::HResult QuickSnap(int16_t inWait, com::DispatchPtr& outQuickSnap);
    com::HResult QuickSnap2(int16_t inWait, int32_t inMacroWidth, int32_t inLabelWidth, com::DispatchPtr& outQuickSnap);

    // State queries: a live view of the control's state record (null when not waited; the
    // reply then comes as GetStateReceived).
    com::HResult GetState(int16_t inWait, com::DispatchPtr& outState);
    com::HResult GetState2(int16_t inWait, int32_t inMacroWidth, int32_t inPrescanWidth, int32_t inThumbnailWidth,
                           com::DispatchPtr& outState);
    com::HResult GetState3(int16_t inWait, int32_t inMacroWidth, int32_t inPrescanWidth, int32_t inThumbnailWidth,
                           int16_t inSendImages, com::DispatchPtr& outState);
    // A view of the record as it stands, without asking the service.
    com::Result<com::DispatchPtr> State() const;
    // The record itself (shared with every state object handed out).
    const std::shared_ptr<ControllerStateRecord>& stateRecord() const { return m_state; }

    // Focus points. The three setting commands do not test the connected flag.
    com::HResult FindFocusPoints(com::DispatchPtr& outFPI);
    com::HResult SetFocusPoint(float inX, float inY, float inZ, int16_t inSetZ, int32_t& outStatCode);
    com::HResult SetFocusPointMacroUnits(int32_t inMX, int32_t inMY, float inZ, int16_t inSetZ, int32_t& outStatCode);
    com::HResult ClearFocusPoints(int32_t& outStatCode);

    // A file of the service's machine, written to the local path atomically (nothing written
    // unless the whole file arrived as stated).
    com::HResult GetFile(const QString& inControllerFile, const QString& inLocalFile, int32_t& outStatCode);
    // The caller's request fields as XML; the reply as well-formed XML text when waited.
    com::HResult SendGenericCommand(const QString& inXML, int16_t inWait, int32_t& outStatCode, QString& outXML);

    // Settings that always wait and hand back the reply's Stat.
    com::HResult SetCurrentSlide(int32_t inRack, int32_t inSlide, int32_t& outStatCode);
    com::HResult GetCurrentSlide(int16_t& outRack, int16_t& outSlide, int32_t& outStatCode);
    com::HResult SetRackStatus(int32_t inRack, const QString& inStatus, int32_t& outStatCode);
    com::HResult SetProperty(const QString& inPropertyName, const QString& inPropertyValue, int32_t& outStatCode);
    com::HResult SetScanareaMacroUnits(int32_t inMX, int32_t inMY, int32_t inMW, int32_t inMH, int32_t& outStatCode);
    com::HResult SetScanarea(float inX, float inY, float inW, float inH, int32_t& outStatCode);
    com::HResult SetPrescanPointMacroUnits(int32_t inMX, int32_t inMY, int32_t& outStatCode);
    com::HResult SetPrescanPoint(float inX, float inY, int32_t& outStatCode);

    // The control's log and message factory (shared with its receive thread).
    iLogger* logger() const { return m_logger.Get(); }
    iServerFactory* factory() const { return m_factory.Get(); }
    // Whether a receive thread is running (for checks of the connection's life).
    bool receiving() const { return m_pump.joinable(); }
    // The key under which this control's requests are registered.
    uint64_t controlId() const { return m_id; }
    // Next ClientId of this control (0 to 32767); seedable for tests.
    int32_t nextClientId();
    void seedClientIds(uint32_t seed) { m_randState = seed; }

signals:
    void GetStateReceived(bool inOriginated, com::DispatchPtr inState);
    void LCDUpdateReceived(bool inOriginated, QString inLine1, QString inLine2, QString inLine3, QString inLine4);
    void GetMacroCameraImageReceived(bool inOriginated, com::DispatchPtr inInterface);
    void CaptureZStackReceived(bool inOriginated, com::DispatchPtr inDisp);
    void GenericMessageReceived(bool inOriginated, QString inMsgType, int inStatCode, QString inXML);
    void GetHiResMacroImageReceived(bool inOriginated, com::DispatchPtr inInterface);
    void AutoscanReceived(bool inOriginated, com::DispatchPtr inAutoscan);
    void HomeReceived(bool inOriginated, int inStatCode);
    void MacroFocusReceived(bool inOriginated, com::DispatchPtr inMacroFocus);
    void QuickSnapReceived(bool inOriginated, com::DispatchPtr inQuickSnap);
    void CurrentSlideChanged(bool inOriginated, int rack, int slide);
    void RackStatusChanged(bool inOriginated, int rack, QString Status);
    void SlideStatusChanged(bool inOriginated, int rack, int slide, QString Status);
    void QuickScanReceived(bool inOriginated, com::DispatchPtr inAutoscan);
    void MoveReceived(bool inOriginated, int inStatCode);
    void DisconnectReceived();
    void GetSlideImageReceived(bool inOriginated, com::DispatchPtr inSlideImage);

protected:
    void paintEvent(QPaintEvent* event) override;
    void customEvent(QEvent* event) override;

public:
    // One request field: name and text.
    using Fields = std::vector<std::pair<std::string, std::string>>;
    enum class Outcome { NotConnected, NoMessage, SendFailed, NotWaited, WaitFailed, Replied };
    struct Command {
        const char* messageType = "";
        Fields fields;
        bool wait = true;
        bool authentication = false; // "Guid" in place of "SessionId"
        bool trace = true;           // false: the request text never reaches the log
        bool singleReply = false;
        std::string fragment; // XML added after the fields
        const char* source = "Controller";
        int line = 0;
        bool skipConnectedTest = false; // still needs a transport
        int missingTransportLine = 0;   // not 0: a missing transport is logged from this line
    };
    // The command steps shared by every command: connected test, message, ClientId,
    // registration, request, send, wait. `reply` is the final reply when Replied.
    Outcome RunCommand(const Command& command, ZRef<iXMLNode>& reply);
    // An Authenticate reply: Stat, Error, Version (optional for the name-and-password form) and the
    // session id kept for later commands; false when a needed field is missing.
    bool ReadAuthenticateReply(const ZRef<iXMLNode>& reply, bool versionRequired, QString& outVersion,
                               int32_t& outStatCode, QString& outError);

    // The handlers of posted messages.
    int32_t OnControllerMessage(bool originated, const ZRef<iXMLNode>& node);
    void OnControllerDisconnected();
    // Whether the receive thread of the current connection has ended (or none was started).
    bool connectionEnded() const { return m_pumpStopped->isSet(); }

private:
    using Handler = void (CController::*)(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    struct HandlerRow {
        const char* messageType;
        Handler handler;
    };
    static const HandlerRow kMessageHandlerTable[];

    void CreateLoggerAndFactory(const char* fileName);
    void StopPump();
    // The final reply of a registered request within TimeOut: the exchange's result.
    int32_t AwaitReply(const ReplyExchange::Key& key, platform::Event& event, bool singleReply, ZRef<iXMLNode>& reply);
    // One wait for `event` or `ended` within `timeoutMs`, serving the thread's events when it
    // owns the control; false when the time ran out, CancelWait came or the control ended.
    bool WaitServingEvents(platform::Event& event, platform::Event* ended, int32_t timeoutMs);
    void LogError(const char* source, int line, const std::string& text);
    static void ControllerRecvPump(std::unique_ptr<ControllerPumpContext> pump);
    // A message or an end of connection posted by a receive thread.
    struct HeldMessage {
        bool disconnected = false;
        bool originated = false;
        ZRef<iXMLNode> node;
        uint64_t connection = 0; // of an end of connection
    };
    void Raise(const HeldMessage& message);
    // Raises what came while a command waited, once none does.
    void RaiseHeldLater();
    void RaiseHeld();

    void OnHomeMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnMoveMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnAutoscanMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnCaptureZStackMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnCurrentSlideChangedMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnGetMacroCameraImageMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnGetSlideImageMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnHiResMacroMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnQuickScanMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnQuickSnapMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnGetStateMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnLCDUpdateMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnRackStatusChangeMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    void OnSlideStatusChangeMessage(bool originated, int32_t stat, const ZRef<iXMLNode>& node);
    com::HResult StateCommand(const Command& command, com::DispatchPtr& outState);
    // Waited result-object commands: S_OK with the parse of the final reply (null when the
    // parse gives none) or, not waited, S_OK and null.
    template <class Parse>
    com::HResult ResultCommand(const Command& command, com::DispatchPtr& out, Parse parse);

    // Status-only waited commands: S_OK with the reply's Stat, S_FALSE otherwise.
    com::HResult StatusCommand(const Command& command, int32_t& outStatCode);
    // As StatusCommand, but a failure once the request exists (send, wait, a reply without Stat)
    // reports -101; `readFields` reads the reply's values when its Stat is 0.
    com::HResult StatusCommandOr101(const Command& command, int32_t& outStatCode,
                                    const std::function<void(const ZRef<iXMLNode>&)>& readFields = {});

    const uint64_t m_id;
    uint32_t m_randState = 1;
    bool m_connected = false;
    std::string m_sessionId;
    ZRef<iLogger> m_logger;
    ZRef<iServerFactory> m_factory;
    ZRef<iSocketTransport> m_transport;
    int32_t m_timeOut = 600000;
    std::string m_host;
    uint16_t m_port = 0;
    platform::Thread m_pump;
    // Set by the receive thread as it ends; each connection gets its own, so the end of an
    // earlier connection's thread is never taken for the end of the current one.
    std::shared_ptr<platform::Event> m_pumpStopped = std::make_shared<platform::Event>(true, true);
    // Numbers the connections; a posted end of connection names the one it belongs to.
    uint64_t m_connection = 0;
    platform::ConnectAttempt* m_connecting = nullptr;
    // The cancel marks of the waits under way, innermost last.
    std::vector<bool*> m_waits;
    // Posted while a wait served the thread's events: raised in order once it has returned.
    std::deque<HeldMessage> m_held;
    bool m_raisePosted = false;
    // Shared with the state objects, which may outlive the control.
    std::shared_ptr<ControllerStateRecord> m_state = std::make_shared<ControllerStateRecord>();
};

} // namespace drovane
