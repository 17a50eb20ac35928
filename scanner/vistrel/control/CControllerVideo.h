#pragma once
// `ControllerVideo` (interface `IControllerVideo`, events `_IControllerVideoEvents`): the
// scanner's live camera picture. The control keeps its own connection to the scanner-
// controller service, authenticates, reads the camera modes and focus limits, decodes the
// "NextVideoCapture" frames on its receive thread and draws them unscaled at its top-left
// corner, and drives manual focus with raw focus lines on the same connection.
//
// Threads: properties, methods, drawing and events run on the GUI thread; every message the
// service sends is read and handled on the receive thread (VideoRecvPump), which reaches the
// GUI thread only through queued calls. The receive thread is joined once its transport is
// closed (Disconnect, a new Connect, destruction). Waits for replies are bounded by TimeOut
// and end as soon as the receive thread ends; on the GUI thread such a wait blocks a moment,
// then serves the thread's events, and CancelWait ends it at once. The events the control
// raises while a command waits are held and raised in their order after it has returned.
// Connect's attempt to reach the service, bounded by TimeOut too, runs on a thread of its own
// while the GUI thread serves its events; a Disconnect meanwhile calls it off.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <QString>
#include <QWidget>

#include "messaging/Base64Coder.h"
#include "messaging/QvkSemaphore.h"
#include "messaging/ZRef.h"
#include "messaging/iImage.h"
#include "messaging/iLogger.h"
#include "messaging/iMessage.h"
#include "messaging/iServerFactory.h"
#include "messaging/iTransport.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "scanner/vistrel/control/VideoModeTable.h"

namespace platform {
class ConnectAttempt;
}

namespace vistrel {

inline constexpr const char* kControllerVideoClsid = "{B765EC3E-804A-4702-AAB3-1918679B909D}";
inline constexpr const char* kControllerVideoProgId = "Vistrel.ControllerVideo";
inline constexpr const char* kVistrelTypeLib = "{C767412F-274D-4281-81B2-2D54BD9EA454}";

// What the receive thread hands to a handler: the message it read.
struct ReplyHolder {
    ZRef<iMessage> message;
};

// The two error lines of a request that is not made or not sent: they differ between the steps
// of Connect and the commands after it.
struct RequestErrors {
    const char* notMade = "Unable to create message object.";
    const char* notSent = "Failed to send message to server";
};
inline constexpr RequestErrors kConnectErrors{"Unable to create message", "Unable to send message to server"};

class CControllerVideo : public QWidget, public com::UncountedDispatchable {
    Q_OBJECT
    // Bound of every wait for the service (Connect, BeginManualFocus, EndManualFocus), in ms.
    Q_PROPERTY(int TimeOut READ timeOut WRITE setTimeOut)

public:
    enum : com::DispId {
        kHost = 1, kPort = 2, kUserid = 3, kConnect = 4, kDisconnect = 5, kStartVideo = 6, kStopVideo = 7,
        kVideoModeCount = 8, kGetVideoMode = 9, kGetCurrentVideoMode = 10, kGetFocusLimits = 11,
        kBeginManualFocus = 12, kFocusValue = 13, kEndManualFocus = 14, kSetVideoMode = 15, kToken = 16,
        kUsername = 17, kPassword = 18, kCancelWait = 19,
    };
    enum : com::DispId { kEvVideoSizeChanged = 1, kEvFocusLimitsChanged = 2, kEvFocusChanged = 3 };
    static constexpr int kDefaultTimeOutMs = 30000;
    // Frames claiming more pixels per side than this are refused before decoding.
    static constexpr uint32_t kMaxFrameSide = 8192;
    // The fixed ClientId of every request of this control.
    static constexpr const char* kClientId = "123";

    explicit CControllerVideo(QWidget* parent = nullptr);
    ~CControllerVideo() override;

    const com::DispatchTable& dispatchTable() const override;
    const com::EventTable* eventTable() const override;

    QString Host() const { return QString::fromStdString(fHost); }
    com::HResult setHost(const QString& value);
    int16_t Port() const { return fPort; }
    com::HResult setPort(int16_t value);
    QString Userid() const;
    com::HResult setUserid(const QString& value);
    // Readable as the host expects; never logged or shown.
    QString Token() const { return QString::fromStdString(fToken); }
    com::HResult setToken(const QString& value);
    QString Username() const { return QString::fromStdString(fUsername); }
    com::HResult setUsername(const QString& value);
    QString Password() const { return QString::fromStdString(fPassword); }
    com::HResult setPassword(const QString& value);

    com::HResult Connect(int32_t& outStatCode);
    com::HResult Disconnect();
    com::HResult StartVideo();
    com::HResult StopVideo();
    int32_t VideoModeCount() const;
    com::HResult GetVideoMode(int32_t inIndex, QString& outDesc, int32_t& outWidth, int32_t& outHeight);
    com::HResult GetCurrentVideoMode(QString& outDesc, int32_t& outWidth, int32_t& outHeight);
    com::HResult SetVideoMode(int32_t inIndex);
    com::HResult GetFocusLimits(float& outMin, float& outMax);
    com::HResult BeginManualFocus();
    com::HResult FocusValue(float inValue);
    com::HResult EndManualFocus();
    // Ends the wait of the command under way at once (it fails as one whose reply did not
    // come); the connection stays and later commands work as before. A waited command
    // (Connect, BeginManualFocus, EndManualFocus) made while another waits is refused.
    com::HResult CancelWait();
    // Whether a command waits for its reply.
    bool waiting() const { return fWaitCancelled != nullptr; }

    int timeOut() const { return fTimeOutMs; }
    void setTimeOut(int ms) { fTimeOutMs = ms < 0 ? 0 : ms; }
    // Frames decoded and handed to the display since construction.
    uint64_t framesShown() const { return fFramesShown.load(); }
    bool videoRunning() const { return fVideoRunning; }
    bool focusMode() const { return fFocusMode; }
    std::string sessionId() const;

    // Handlers of the receive thread, one per MessageType of VideoHandlerTable.
    void OnAuthenticateMessage(const ReplyHolder& holder);
    void OnAreaCamModesMessage(const ReplyHolder& holder);
    void OnNextVideoCaptureMessage(const ReplyHolder& holder);
    void OnChangeVideoSizeMessage(const ReplyHolder& holder);
    void OnGetPropertyMessage(const ReplyHolder& holder);
    void OnSetPropertyMessage(const ReplyHolder& holder);
    void OnMoveMessage(const ReplyHolder& holder);
    void OnStartManualFocusMessage(const ReplyHolder& holder);
    void OnOtherMessage(const ReplyHolder& holder);
    // An error line of the control's log (message 201, source `ControllerVideo`).
    void logError(int line, const std::string& text);

signals:
    void VideoSizeChanged(int inWidth, int inHeight);
    void FocusLimitsChanged(float inMin, float inMax);
    void FocusChanged(float inFocusValue);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // GUI side of the notices the receive thread posts.
    void OnVideoSizeChangedMessage(int width, int height);
    void OnFocusLimitsChangedMessage();
    void OnFocusChangedMessage();
    void postToWindow(void (CControllerVideo::*handler)());
    // Raises an event now, or after the waiting command has returned (in order with the
    // events held before it).
    void raiseEvent(std::function<void()> event);
    void raiseHeldLater();
    void raiseHeld();
    void requestRepaint();

    struct Field {
        const char* name;
        std::string text;
    };
    // The request pattern: MessageType, SessionId, ClientId, then `fields`; 0 sent, 1 not.
    int32_t SendRequest(const char* messageType, std::initializer_list<Field> fields, RequestErrors errors = {});
    bool WriteMessage(iMessage& message, bool trace);
    // Connect's requests (Authenticate has no SessionId, ClientId before Guid).
    bool SendAuthenticate();
    enum class WaitEnd { Replied, ConnectionEnded, TimedOut, Cancelled, ControlGone };
    // One wait for `reply` or the end of the receive thread within TimeOut; on the GUI thread
    // it serves the thread's events after a moment. ControlGone: the events served ended the
    // control, and nothing of it may be touched.
    WaitEnd AwaitReply(platform::Event& reply);
    // AwaitReply, its failures logged; true when the reply came.
    bool WaitForReply(platform::Event& reply, const char* what);
    // Closes the transport (when open) and joins the receive thread.
    void CloseConnection();
    void StoreLimit(const std::string& name, float value, bool& matched);
    bool DecodeFrame(const std::string& base64);

    int fTimeOutMs = kDefaultTimeOutMs;
    std::string fHost;
    int16_t fPort = 0;
    std::string fUserid, fToken, fUsername, fPassword;

    ZRef<iLogger> fLogger;
    ZRef<iServerFactory> fFactory;
    ZRef<iSocketTransport> fTransport;
    platform::Thread fPump;

    // Written by the receive thread, read by the GUI thread.
    mutable std::mutex fStateLock;
    std::string fSessionId, fVersion;
    VideoModeTable fModes;
    std::atomic<float> fUpperLimit{0.0f}, fLowerLimit{0.0f}, fFocusPosition{0.0f};

    platform::Event fStopRequest{false, false};
    platform::Event fPumpStopped{true, true};
    platform::Event fAuthenticateReply{false, false};
    platform::Event fModesReply{false, false};
    platform::Event fPropertyReply{false, false};
    platform::Event fFocusReply{false, false};

    // The frame drawn and the one the next frame is decoded into; they change places under
    // the frame lock, so a frame is drawn whole and a bad frame leaves the last one shown.
    // Held while a received frame is handled or handed out.
    QvkSemaphore fFrameLock{1, 1};
    ZRef<iImage> fFrame, fBack;
    int32_t fLastWidth = 0, fLastHeight = 0;
    Base64Coder fCoder;
    std::atomic<bool> fRepaintPending{false};
    std::atomic<uint64_t> fFramesShown{0};

    bool fVideoRunning = false;
    bool fFocusMode = false;
    platform::ConnectAttempt* fConnecting = nullptr; // the attempt of a Connect that waits
    // The cancel mark of the wait under way (waited commands do not nest), null when none.
    bool* fWaitCancelled = nullptr;
    std::deque<std::function<void()>> fHeld;
    bool fRaisePosted = false;
};

} // namespace vistrel
