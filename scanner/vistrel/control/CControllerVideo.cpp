/*
 * Shows live camera frames from a service reached over a socket and sends it commands. Requests go
 * out on the caller's thread, while a receive thread started by Connect hands the replies to
 * handlers here. A command that needs its answer waits until a handler sets the matching event,
 * the receive thread ends or time runs out. Frames are decoded on the receive thread and swapped
 * under a lock with the image being painted. Host events are raised on the window's thread and
 * held back while a command waits. Connect comes first, since its reply brings the session id that
 * later requests carry.
 */
#include "scanner/vistrel/control/CControllerVideo.h"

#include <cinttypes>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <QDeadlineTimer>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>

#include "messaging/FloatValue.h"
#include "messaging/IntegerValue.h"
#include "messaging/LongValue.h"
#include "messaging/QvkLogFolder.h"
#include "messaging/QvkManageSemaphore.h"
#include "messaging/QvkLogger.h"
#include "messaging/QvkServerFactory.h"
#include "messaging/QvkStringTable.h"
#include "messaging/StringValue.h"
#include "messaging/iXMLNode.h"
#include "platform/ConnectAttempt.h"
#include "platform/Numbers.h"
#include "platform/ui/ServedWait.h"
#include "scanner/vistrel/control/JpegFrameSize.h"
#include "scanner/vistrel/control/VideoRecvPump.h"

namespace vistrel {

namespace {

constexpr const char* kSource = "ControllerVideo";
constexpr uint32_t kTextEntry = 201;
const QColor kBackground(198, 198, 198);
// A wait for a reply first blocks this long: most replies come within it, and the window is
// not served for a time nobody notices.
constexpr uint32_t kBlockBeforeServingMs = 40;

// The entry adds the full stop to a logged text, so callers leave it out. The local static is
// built once, even if two threads log at the same moment.
const QvkStringTable& vistrelStrings()
{
    static const QvkStringTable table{{kTextEntry, "%s."}};
    return table;
}

std::string toText(const QString& value)
{
    return value.toStdString();
}

int32_t statOf(iMessage& message)
{
    IntegerValue stat;
    message.GetField("Stat", stat);
    return stat.ToInteger();
}

float floatField(iMessage& message, const char* name)
{
    FloatValue value;
    message.GetField(name, value);
    return value.ToFloat();
}

std::string textField(iMessage& message, const char* name)
{
    std::string text;
    message.GetFieldText(name, text);
    return text;
}

// Text of a direct child of `node`; empty when there is none.
std::string childText(const ZRef<iXMLNode>& node, const char* name)
{
    ZRef<iXMLNode> child;
    std::string text;
    if (node->FindChild(name, child) == 1 && child)
        child->GetText(text);
    return text;
}

int32_t childLong(const ZRef<iXMLNode>& node, const char* name)
{
    ZRef<iXMLNode> child;
    LongValue value;
    if (node->FindChild(name, child) == 1 && child)
        child->GetValue(value);
    return int32_t(value.ToLong());
}

bool sameText(const std::string& a, const char* b)
{
    return ::strcasecmp(a.c_str(), b) == 0;
}

} // namespace

CControllerVideo::CControllerVideo(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the area before a paint, so paintEvent has to cover each pixel itself,
    // with the frame or with the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A log of that name left in the current directory by an earlier run would be taken for
    // this run's log; the one in the log folder is rotated by the logger and stays.
    std::error_code ignored;
    std::filesystem::remove("controllervideo.log", ignored);
    // Level 0: only the control's own lines; the image's per-frame notes stay out of the log.
    ZRef<QvkLogger> logger(new QvkLogger("controllervideo.log", 0));
    const std::string folder = QvkLogFolder();
    if (!folder.empty())
        logger->SetFolder(folder.c_str());
    fLogger = logger;
    fFactory = new QvkServerFactory(fLogger.Get());
    fLogger->Log(&vistrelStrings(), 0, kTextEntry, kSource, __LINE__, "Video Interface starting");
    fFrame = fFactory->CreateImage();
    fBack = fFactory->CreateImage();
}

// The order matters: waits are told to end first, StopVideo still needs the open transport, and
// CloseConnection comes last because it joins the receive thread, which holds plain pointers to
// this control and its events and must be gone before the members are.
CControllerVideo::~CControllerVideo()
{
    // A Connect still waiting (its events ended this control) stops waiting.
    if (fConnecting)
        fConnecting->cancel();
    CancelWait();
    if (fVideoRunning)
        StopVideo();
    fStopRequest.set();
    CloseConnection();
}

void CControllerVideo::logError(int line, const std::string& text)
{
    if (fLogger)
        fLogger->LogError(&vistrelStrings(), 0, kTextEntry, kSource, line, text.c_str());
}

// ---- properties -------------------------------------------------------------------------

com::HResult CControllerVideo::setHost(const QString& value)
{
    fHost = toText(value);
    return com::S_OK;
}

com::HResult CControllerVideo::setPort(int16_t value)
{
    // Ports above 32767 arrive here as negative numbers, and Connect casts them back to 16
    // unsigned bits: -15536 stands for port 50000.
    fPort = value;
    return com::S_OK;
}

QString CControllerVideo::Userid() const
{
    return QString::fromStdString(fUserid);
}

com::HResult CControllerVideo::setUserid(const QString& value)
{
    fUserid = toText(value);
    return com::S_OK;
}

com::HResult CControllerVideo::setToken(const QString& value)
{
    fToken = toText(value);
    return com::S_OK;
}

com::HResult CControllerVideo::setUsername(const QString& value)
{
    fUsername = toText(value);
    return com::S_OK;
}

com::HResult CControllerVideo::setPassword(const QString& value)
{
    fPassword = toText(value);
    return com::S_OK;
}

std::string CControllerVideo::sessionId() const
{
    // The receive thread writes the id in OnAuthenticateMessage, so a copy is returned, made under
    // the lock.
    std::lock_guard lock(fStateLock);
    return fSessionId;
}

// ---- connection -------------------------------------------------------------------------

void CControllerVideo::CloseConnection()
{
    // Closing comes before joining: a receive thread still waiting for data on an open transport
    // would keep the join from returning. Because the join waits for that thread, this must not be
    // called from its handlers. With no transport and no thread, both steps are skipped.
    if (fTransport && fTransport->IsClosed() != 1)
        fTransport->Close();
    if (fPump.joinable())
        fPump.join();
}

com::HResult CControllerVideo::Connect(int32_t& outStatCode)
{
    outStatCode = -101;
    if (fConnecting || waiting())
        return com::S_FALSE; // made from the events served while a command waits
    // A second Connect replaces the first connection instead of leaving it running.
    CloseConnection();
    fTransport = nullptr;
    fFocusMode = false;
    if (!fFactory)
        return com::S_FALSE;

    // The attempt runs on a thread of its own; this thread serves its events meanwhile, and
    // Disconnect or the control's end calls the attempt off. When those events ended the
    // control, nothing of it is touched.
    platform::ConnectAttempt attempt(fHost, uint16_t(fPort), fTimeOutMs);
    // The attempt is a local, so its cancelled flag can be read even when an event ended the
    // control; a member could not. Through fConnecting, Disconnect and the destructor reach the
    // attempt while it runs.
    if (!attempt.started() || !ui::waitForAttempt(attempt, *this, fConnecting) || attempt.cancelled())
        return com::S_FALSE;
    if (attempt.unresolved()) {
        logError(__LINE__, platform::cFormat("Unable to resolve host name: %s", fHost.c_str()));
        return com::S_FALSE;
    }
    const int fd = attempt.takeSocket();
    if (fd < 0)
        return com::S_FALSE;
    ZRef<iSocketTransport> transport(fFactory->CreateTransport(fd));
    if (!transport) {
        ::close(fd);
        return com::S_FALSE;
    }
    fTransport = transport;

    // Signals left by an earlier connection are cleared before the new thread starts. A leftover
    // fPumpStopped, for one, would end the first wait at once as a lost connection.
    fStopRequest.reset();
    fPumpStopped.reset();
    fAuthenticateReply.reset();
    fModesReply.reset();
    fPropertyReply.reset();
    fFocusReply.reset();
    VideoPumpContext context{fLogger, fFactory, fTransport, this, &fStopRequest, &fPumpStopped};
    try {
        fPump = platform::Thread(&VideoRecvPump, std::move(context));
    } catch (const std::system_error&) {
        logError(__LINE__, "Unable to start RecvPump thread");
        fPumpStopped.set();
        return com::S_FALSE;
    }

    // Authentication has to be answered before anything else is sent, because SendRequest puts the
    // session id from that reply into its requests.
    if (!SendAuthenticate() || !WaitForReply(fAuthenticateReply, "Authenticate"))
        return com::S_FALSE;
    if (SendRequest("AreaCamModes", {}, kConnectErrors) != 0 || !WaitForReply(fModesReply, "AreaCamModes"))
        return com::S_FALSE;
    for (const char* limit : {"ZUpperLimit", "ZLowerLimit"}) {
        // Both limits share one event, so it is cleared before each request; otherwise the reply
        // for ZUpperLimit could end the wait for ZLowerLimit.
        fPropertyReply.reset();
        if (SendRequest("GetProperty", {{"PropertyName", limit}}, kConnectErrors) != 0 ||
            !WaitForReply(fPropertyReply, limit))
            return com::S_FALSE;
    }
    outStatCode = 0;
    return com::S_OK;
}

// Builds its request by hand instead of through SendRequest: the session id is only given by the
// reply, the credentials are added, and the write is not traced.
bool CControllerVideo::SendAuthenticate()
{
    ZRef<iMessage> message(fFactory->CreateMessage(kKindReceiving));
    if (!message) {
        logError(__LINE__, "Unable to create message");
        return false;
    }
    // Made once and kept, so a later Connect presents the same id. With 8-byte pointers the
    // address takes 16 digits; the tick count is cut to 32 bits and not padded, so 255 ms adds FF.
    if (fUserid.empty()) {
        const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        // The address in fixed-width upper-case hexadecimal, then the tick count.
        fUserid = platform::cFormat("Video OCX %0*" PRIXPTR "%X", int(2 * sizeof(void*)),
                                    reinterpret_cast<uintptr_t>(message.Get()), unsigned(ticks));
    }
    message->BeginElement("Request");
    message->SetKind(kKindRequest);
    message->AddField("MessageType", "Authenticate", false);
    message->AddField("ClientId", kClientId, false);
    message->AddField("Guid", fUserid.c_str(), false);
    if (!fToken.empty()) {
        message->AddField("Token", fToken.c_str(), false);
    } else {
        message->AddField("Username", fUsername.c_str(), false);
        message->AddField("Password", fPassword.c_str(), false);
    }
    message->EndElement("Request");
    // Not traced: the request carries the token or the password.
    if (!WriteMessage(*message, false)) {
        logError(__LINE__, "Unable to send message to server");
        return false;
    }
    return true;
}

bool CControllerVideo::WriteMessage(iMessage& message, bool trace)
{
    return fTransport && message.WriteTo(fTransport.Get(), trace) == kMsgOk;
}

// Waits for the reply, the end of the receive thread or the time limit. Off the application
// thread, or with a limit of 40 ms or less, it simply blocks. Otherwise it blocks for 40 ms and
// serves events for the rest: of 5000 ms, 40 are blocked and 4960 served. Served events may call
// back into this control or delete it, so callers must touch no member after ControlGone.
CControllerVideo::WaitEnd CControllerVideo::AwaitReply(platform::Event& reply)
{
    const auto waitFor = [&](uint32_t ms) {
        const int which = platform::Event::waitAny({&reply, &fPumpStopped}, ms);
        return which == 0 ? WaitEnd::Replied : which == 1 ? WaitEnd::ConnectionEnded : WaitEnd::TimedOut;
    };
    const uint32_t bound = uint32_t(fTimeOutMs);
    if (!ui::onApplicationThread() || bound <= kBlockBeforeServingMs)
        return waitFor(bound);
    const WaitEnd first = waitFor(kBlockBeforeServingMs);
    if (first != WaitEnd::TimedOut)
        return first;
    const QDeadlineTimer deadline(qint64(bound - kBlockBeforeServingMs));
    // The mark lives here and is looked at first, so that the destructor, run by an event
    // served meanwhile, ends the wait by setting it; then nothing of the control is touched.
    const QPointer<CControllerVideo> alive(this);
    bool cancelled = false;
    fWaitCancelled = &cancelled;
    ui::serveEventsUntil(
        [&] { return cancelled || reply.isSet() || fPumpStopped.isSet() || deadline.hasExpired(); });
    if (!alive)
        return WaitEnd::ControlGone;
    // The mark is a local of this call, so the pointer is cleared before returning; CancelWait
    // would otherwise write to a variable that no longer exists.
    fWaitCancelled = nullptr;
    raiseHeldLater();
    // Asks the events once more without blocking, which tells a reply from a lost connection; when
    // neither is set, the deadline ended the loop.
    return cancelled ? WaitEnd::Cancelled : waitFor(0);
}

bool CControllerVideo::WaitForReply(platform::Event& reply, const char* what)
{
    switch (AwaitReply(reply)) {
    case WaitEnd::Replied:
        return true;
    case WaitEnd::ConnectionEnded:
        logError(__LINE__, platform::cFormat("Connection ended while waiting for %s", what));
        return false;
    case WaitEnd::TimedOut:
        logError(__LINE__, platform::cFormat("No reply to %s in time", what));
        return false;
    case WaitEnd::Cancelled:
        logError(__LINE__, platform::cFormat("Wait for %s cancelled", what));
        return false;
    // Nothing is logged here, because the logger is a member of the control that is gone.
    case WaitEnd::ControlGone:
        break;
    }
    return false;
}

com::HResult CControllerVideo::CancelWait()
{
    // Sets the mark in the AwaitReply waiting further up the stack, which ends when its condition
    // is next looked at. With no mark in place the call does nothing and still reports success.
    if (fWaitCancelled)
        *fWaitCancelled = true;
    return com::S_OK;
}

com::HResult CControllerVideo::Disconnect()
{
    // The socket of an attempt still in progress is not yet in fTransport, so CloseConnection
    // alone would not reach it.
    if (fConnecting)
        fConnecting->cancel();
    CloseConnection();
    fFocusMode = false;
    return com::S_OK;
}

// ---- request pattern --------------------------------------------------------------------

int32_t CControllerVideo::SendRequest(const char* messageType, std::initializer_list<Field> fields,
                                      RequestErrors errors)
{
    // Only sends: 0 means the request was written, not that the service accepted it. The reply
    // comes later through a handler, and a caller that needs it waits on the matching event.
    ZRef<iMessage> message(fFactory ? fFactory->CreateMessage(kKindReceiving) : nullptr);
    if (!message) {
        logError(__LINE__, errors.notMade);
        return 1;
    }
    const std::string session = sessionId();
    message->BeginElement("Request");
    message->SetKind(kKindRequest);
    message->AddField("MessageType", messageType, false);
    message->AddField("SessionId", session.c_str(), false);
    message->AddField("ClientId", kClientId, false);
    for (const Field& field : fields)
        message->AddField(field.name, field.text.c_str(), false);
    message->EndElement("Request");
    if (!WriteMessage(*message, true)) {
        logError(__LINE__, errors.notSent);
        return 1;
    }
    return 0;
}

// ---- video ------------------------------------------------------------------------------

com::HResult CControllerVideo::StartVideo()
{
    if (SendRequest("StartVideoCapture", {{"Interval", "30"}}) != 0)
        return com::S_FALSE;
    fVideoRunning = true;
    return com::S_OK;
}

com::HResult CControllerVideo::StopVideo()
{
    // If the stop cannot be sent, the flag stays set and the destructor tries once more.
    if (SendRequest("StopVideoCapture", {}) != 0)
        return com::S_FALSE;
    fVideoRunning = false;
    update();
    return com::S_OK;
}

void CControllerVideo::OnNextVideoCaptureMessage(const ReplyHolder& holder)
{
    iMessage& message = *holder.message;
    // A frame the service could not take, or one without its size, is dropped without a
    // line: frames come at camera rate, and the next one may well be good.
    if (statOf(message) != 0)
        return;
    StringValue size;
    if (message.GetField("ImageSize", size) != kMsgOk)
        return;
    std::string data;
    message.GetFieldText("ImageData", data);
    DecodeFrame(data);
}

// Runs on the receive thread. The picture is loaded into fBack while paintEvent draws fFrame, so
// the slow part needs no lock, and a frame that fails to load leaves the last good one on screen.
bool CControllerVideo::DecodeFrame(const std::string& base64)
{
    int32_t length = 0;
    const uint8_t* bytes = fCoder.Base64Decode(base64.data(), base64.size(), &length);
    // The size is read from the JPEG header before the picture is decoded, so a few bytes claiming
    // a huge picture are refused before LoadFromBuffer gets them.
    JpegFrameSize claimed;
    if (!bytes || length <= 0 || !readJpegFrameSize(bytes, size_t(length), claimed)) {
        logError(__LINE__, "Video frame is not a JPEG picture");
        return false;
    }
    if (claimed.width == 0 || claimed.height == 0 || claimed.width > kMaxFrameSide || claimed.height > kMaxFrameSide) {
        logError(__LINE__, platform::cFormat("Video frame size %ux%u refused", claimed.width, claimed.height));
        return false;
    }
    if (!fBack || fBack->LoadFromBuffer(bytes, uint32_t(length), kImageJpeg) != kImageOk)
        return false; // the image has logged why
    uint32_t width = 0, height = 0, components = 0, bits = 0;
    bool sizeChanged = false;
    {
        // Held only for the swap and the size check. After the swap fFrame is the new picture and
        // fBack the old one, which the next frame replaces.
        int frameStatus = 0;
        QvkManageSemaphore lock(&fFrameLock, &frameStatus, fLogger.Get());
        std::swap(fFrame, fBack);
        fFrame->GetDimensions(width, height, components, bits);
        // Only a change is reported: after a 640x480 frame, another of that size posts nothing and
        // one of 1280x960 posts one notice.
        if (int32_t(width) != fLastWidth || int32_t(height) != fLastHeight) {
            fLastWidth = int32_t(width);
            fLastHeight = int32_t(height);
            sizeChanged = true;
        }
    }
    requestRepaint();
    if (sizeChanged) {
        QPointer<CControllerVideo> self(this);
        const int w = int(width), h = int(height);
        QMetaObject::invokeMethod(
            this, [self, w, h] {
                if (self)
                    self->OnVideoSizeChangedMessage(w, h);
            },
            Qt::QueuedConnection);
    }
    fFramesShown.fetch_add(1);
    return true;
}

void CControllerVideo::requestRepaint()
{
    // One repaint request in flight at a time: frames that come faster than the screen
    // draws are folded into the next paint.
    if (fRepaintPending.exchange(true))
        return;
    QPointer<CControllerVideo> self(this);
    QMetaObject::invokeMethod(
        this, [self] {
            if (!self)
                return;
            // Cleared before update(), so a frame that arrives from here on posts a new request.
            // Three frames decoded before this runs give one request, and paintEvent then draws
            // the newest.
            self->fRepaintPending.store(false);
            self->update();
        },
        Qt::QueuedConnection);
}

// Queued even when the caller is already on the window's thread: raiseHeldLater relies on that to
// let the current call return first.
void CControllerVideo::postToWindow(void (CControllerVideo::*handler)())
{
    QPointer<CControllerVideo> self(this);
    QMetaObject::invokeMethod(
        this, [self, handler] {
            if (self)
                (self.data()->*handler)();
        },
        Qt::QueuedConnection);
}

// Runs on the window's thread, so fHeld needs no lock. An event is also held when older ones still
// are, though no wait is running; raised at once it would overtake them.
void CControllerVideo::raiseEvent(std::function<void()> event)
{
    // The host learns nothing while its call waits, as when the wait held the thread.
    if (!waiting() && fHeld.empty()) {
        event();
        return;
    }
    fHeld.push_back(std::move(event));
}

void CControllerVideo::raiseHeldLater()
{
    if (fHeld.empty() || fRaisePosted)
        return;
    fRaisePosted = true;
    postToWindow(&CControllerVideo::raiseHeld);
}

void CControllerVideo::raiseHeld()
{
    // Cleared before any event runs, so that a handler whose waited call stops the loop below gets
    // a new run posted for the events still held.
    fRaisePosted = false;
    // A handler may end the control or make a waited call: each step looks again.
    const QPointer<CControllerVideo> alive(this);
    while (alive && !waiting() && !fHeld.empty()) {
        // Taken off the queue before it is called: a nested run then cannot raise it again, and
        // the function lives on even if its handler deletes the control.
        const std::function<void()> event = std::move(fHeld.front());
        fHeld.pop_front();
        event();
    }
}

void CControllerVideo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int drawnWidth = 0, drawnHeight = 0;
    {
        int frameStatus = 0;
        // The lock covers the drawing too, since the QImage below only wraps the pixels; a swap in
        // between would let the decoder overwrite them while they are drawn.
        QvkManageSemaphore lock(&fFrameLock, &frameStatus, fLogger.Get());
        uint32_t width = 0, height = 0, components = 0, bits = 0;
        uint8_t* pixels = fFrame ? fFrame->GetData() : nullptr;
        if (pixels)
            fFrame->GetDimensions(width, height, components, bits);
        if (pixels && width > 0 && height > 0 && bits == 8 && (components == 3 || components == 1)) {
            // The line length is given because QImage otherwise assumes lines padded to 4 bytes:
            // an RGB line of 641 pixels has 1923 bytes, not 1924.
            const QImage frame(pixels, int(width), int(height), qsizetype(width) * components,
                               components == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
            painter.drawImage(0, 0, frame);
            drawnWidth = int(width);
            drawnHeight = int(height);
        }
    }
    const QRect area = rect();
    // The right strip takes the full height, then the strip below the frame is filled. An 800x600
    // window with a 640x480 frame gets 160x600 at the right and 640x120 below. With no frame
    // drawn, the first fill covers everything and the second has no width.
    if (drawnWidth < area.width())
        painter.fillRect(QRect(drawnWidth, 0, area.width() - drawnWidth, area.height()), kBackground);
    if (drawnHeight < area.height())
        painter.fillRect(QRect(0, drawnHeight, std::min(drawnWidth, area.width()), area.height() - drawnHeight),
                         kBackground);
}

void CControllerVideo::OnVideoSizeChangedMessage(int width, int height)
{
    {
        // Released before the event is raised: the host's handler may call GetCurrentVideoMode,
        // which takes the same lock.
        std::lock_guard lock(fStateLock);
        fModes.selectByWidth(width);
    }
    raiseEvent([this, width, height] { emit VideoSizeChanged(width, height); });
}

// ---- receive-thread handlers ------------------------------------------------------------

void CControllerVideo::OnAuthenticateMessage(const ReplyHolder& holder)
{
    iMessage& message = *holder.message;
    const int32_t stat = statOf(message);
    // Status 2 does not end the wait: Connect goes on until another reply comes or its time is up.
    // The handlers for modes and GetProperty do the same.
    if (stat == 2)
        return;
    if (stat == 0) {
        std::lock_guard lock(fStateLock);
        fSessionId = textField(message, "SessionId");
        fVersion = textField(message, "Version");
    }
    // Set after the id is stored, so that Connect, once woken, sends its next request with the new
    // session.
    fAuthenticateReply.set();
}

void CControllerVideo::OnAreaCamModesMessage(const ReplyHolder& holder)
{
    iMessage& message = *holder.message;
    const int32_t stat = statOf(message);
    if (stat == 2)
        return;
    ZRef<iXMLNode> root;
    if (stat == 0 && message.GetRoot(root) == kMsgOk && root) {
        ZRef<iXMLNode> modes;
        std::vector<VideoModeEntry> entries;
        // A reply without Modes keeps the list there was, while an empty Modes element replaces it
        // with an empty one.
        const bool listed = root->FindChild("Modes", modes) == 1 && modes;
        if (listed) {
            modes->RewindChildren();
            ZRef<iXMLNode> mode;
            while (modes->NextChild(mode) == 1 && mode) {
                if (!mode->IsContainer() && !mode->IsLeaf())
                    continue;
                entries.push_back({childText(mode, "Desc"), childLong(mode, "Width"), childLong(mode, "Height")});
            }
        }
        ZRef<iXMLNode> current;
        const bool hasCurrent = root->FindChild("CurrMode", current) == 1 && current;
        std::string currentText;
        if (hasCurrent)
            current->GetText(currentText);
        // Taken only once the reply has been read into locals. List and current mode change under
        // one lock, list first, because the description is looked up in the new list.
        std::lock_guard lock(fStateLock);
        if (listed)
            fModes.replace(std::move(entries));
        if (hasCurrent)
            fModes.selectByDescription(currentText);
    }
    fModesReply.set();
}

void CControllerVideo::OnChangeVideoSizeMessage(const ReplyHolder& holder)
{
    statOf(*holder.message); // a refused switch is not reported: the frames tell the size
}

// The limits are stored atomically, because GetFocusLimits reads them from the caller's thread
// without a lock. A name that is neither limit changes nothing and clears matched.
void CControllerVideo::StoreLimit(const std::string& name, float value, bool& matched)
{
    matched = true;
    if (sameText(name, "ZUpperLimit"))
        fUpperLimit.store(value);
    else if (sameText(name, "ZLowerLimit"))
        fLowerLimit.store(value);
    else
        matched = false;
}

void CControllerVideo::OnGetPropertyMessage(const ReplyHolder& holder)
{
    iMessage& message = *holder.message;
    const int32_t stat = statOf(message);
    if (stat == 2)
        return;
    if (stat == 0) {
        bool matched = false;
        StoreLimit(textField(message, "PropertyName"), floatField(message, "Value"), matched);
    }
    fPropertyReply.set();
}

void CControllerVideo::OnSetPropertyMessage(const ReplyHolder& holder)
{
    iMessage& message = *holder.message;
    if (statOf(message) != 0)
        return;
    bool matched = false;
    StoreLimit(textField(message, "PropertyName"), floatField(message, "Value"), matched);
    if (matched)
        postToWindow(&CControllerVideo::OnFocusLimitsChangedMessage);
}

void CControllerVideo::OnMoveMessage(const ReplyHolder& holder)
{
    iMessage& message = *holder.message;
    const int32_t stat = statOf(message);
    if (stat == 0) {
        fFocusPosition.store(floatField(message, "Z"));
        postToWindow(&CControllerVideo::OnFocusChangedMessage);
    } else if (stat == -100) {
        // The stored position is left as it was and the notice reports it again, so the host hears
        // where the focus last was. Statuses other than 0 and -100 are passed over.
        logError(__LINE__, "Move - Hardware Busy");
        postToWindow(&CControllerVideo::OnFocusChangedMessage);
    }
}

void CControllerVideo::OnStartManualFocusMessage(const ReplyHolder&)
{
    fFocusReply.set();
}

void CControllerVideo::OnOtherMessage(const ReplyHolder&) {}

// ---- focus ------------------------------------------------------------------------------

com::HResult CControllerVideo::GetFocusLimits(float& outMin, float& outMax)
{
    outMin = fLowerLimit.load();
    outMax = fUpperLimit.load();
    return com::S_OK;
}

com::HResult CControllerVideo::BeginManualFocus()
{
    if (fFocusMode) {
        logError(__LINE__, "Focus mode is already on");
        return com::S_OK;
    }
    if (waiting())
        return com::S_FALSE;
    // Cleared before the request goes out: a reply can come before the wait begins, and clearing
    // later would lose it.
    fFocusReply.reset();
    if (SendRequest("StartManualFocus", {{"MacroFocus", "False"}}) != 0)
        return com::S_FALSE;
    if (!WaitForReply(fFocusReply, "StartManualFocus"))
        return com::S_FALSE;
    fFocusMode = true;
    return com::S_OK;
}

com::HResult CControllerVideo::FocusValue(float inValue)
{
    if (!fFocusMode || !fTransport)
        return com::S_FALSE;
    // In focus mode the values go as bare text lines, not as XML requests: 1.5 is sent as 1.500000
    // and a carriage return.
    const std::string line = platform::cFormat("%f\r", double(inValue));
    int32_t sent = 0;
    fTransport->Send(line.data(), int32_t(line.size()), sent);
    return com::S_OK;
}

com::HResult CControllerVideo::EndManualFocus()
{
    // Outside focus mode the service expects no end marker: nothing is written.
    if (!fFocusMode || !fTransport || waiting())
        return com::S_FALSE;
    int32_t sent = 0;
    fTransport->Send("<END>", 5, sent);
    // The marker ends focus mode on the service's side: no focus line follows it.
    fFocusMode = false;
    // When no answer comes the result is S_FALSE, yet focus mode stays off, so a second call sends
    // no second marker.
    return WaitForReply(fFocusReply, "the end of manual focus") ? com::S_OK : com::S_FALSE;
}

// The values go out as they are when the event is raised: notices held over a waited call all
// report the latest values, as when their window messages are handled after the call returns.
void CControllerVideo::OnFocusLimitsChangedMessage()
{
    raiseEvent([this] { emit FocusLimitsChanged(fLowerLimit.load(), fUpperLimit.load()); });
}

void CControllerVideo::OnFocusChangedMessage()
{
    raiseEvent([this] { emit FocusChanged(fFocusPosition.load()); });
}

// ---- camera modes -----------------------------------------------------------------------

int32_t CControllerVideo::VideoModeCount() const
{
    std::lock_guard lock(fStateLock);
    return fModes.count();
}

com::HResult CControllerVideo::GetVideoMode(int32_t inIndex, QString& outDesc, int32_t& outWidth, int32_t& outHeight)
{
    // Held to the end, because entry refers into the list that the receive thread may replace. An
    // index outside the list leaves the outputs untouched.
    std::lock_guard lock(fStateLock);
    if (!fModes.contains(inIndex))
        return com::S_FALSE;
    const VideoModeEntry& entry = fModes.at(inIndex);
    outDesc = QString::fromStdString(entry.Desc);
    outWidth = entry.Width;
    outHeight = entry.Height;
    return com::S_OK;
}

com::HResult CControllerVideo::GetCurrentVideoMode(QString& outDesc, int32_t& outWidth, int32_t& outHeight)
{
    // Read in a scope of its own, so the lock is given up before GetVideoMode takes it again. If
    // the list is replaced in between, GetVideoMode checks the index against the new one.
    int32_t current = 0;
    {
        std::lock_guard lock(fStateLock);
        current = fModes.currentIndex();
    }
    return GetVideoMode(current, outDesc, outWidth, outHeight);
}

com::HResult CControllerVideo::SetVideoMode(int32_t inIndex)
{
    std::string desc;
    {
        // The description is copied out and the lock released before sending, because SendRequest
        // takes the same lock for the session id. The selection changes at once, without waiting
        // for a reply; when the frame size changes, OnVideoSizeChangedMessage selects again by
        // width.
        std::lock_guard lock(fStateLock);
        if (!fModes.contains(inIndex))
            return com::S_FALSE;
        desc = fModes.at(inIndex).Desc;
        fModes.setCurrentIndex(inIndex);
    }
    return SendRequest("ChangeVideoSize", {{"VideoMode", desc}}) == 0 ? com::S_OK : com::S_FALSE;
}

// ---- late binding -----------------------------------------------------------------------

const com::DispatchTable& CControllerVideo::dispatchTable() const
{
    // Built once, on first use. The getter and setter of a property share one id and one name, so
    // the two entries have to be changed together.
    static const com::DispatchTable table("IControllerVideo", {
        com::propGet<&CControllerVideo::Host>(kHost, "Host"),
        com::propPut<&CControllerVideo::setHost>(kHost, "Host"),
        com::propGet<&CControllerVideo::Port>(kPort, "Port"),
        com::propPut<&CControllerVideo::setPort>(kPort, "Port"),
        com::propGet<&CControllerVideo::Userid>(kUserid, "Userid"),
        com::propPut<&CControllerVideo::setUserid>(kUserid, "Userid"),
        com::method<&CControllerVideo::Connect>(kConnect, "Connect"),
        com::method<&CControllerVideo::Disconnect>(kDisconnect, "Disconnect"),
        com::method<&CControllerVideo::StartVideo>(kStartVideo, "StartVideo"),
        com::method<&CControllerVideo::StopVideo>(kStopVideo, "StopVideo"),
        com::propGet<&CControllerVideo::VideoModeCount>(kVideoModeCount, "VideoModeCount"),
        com::method<&CControllerVideo::GetVideoMode>(kGetVideoMode, "GetVideoMode"),
        com::method<&CControllerVideo::GetCurrentVideoMode>(kGetCurrentVideoMode, "GetCurrentVideoMode"),
        com::method<&CControllerVideo::GetFocusLimits>(kGetFocusLimits, "GetFocusLimits"),
        com::method<&CControllerVideo::BeginManualFocus>(kBeginManualFocus, "BeginManualFocus"),
        com::method<&CControllerVideo::FocusValue>(kFocusValue, "FocusValue"),
        com::method<&CControllerVideo::EndManualFocus>(kEndManualFocus, "EndManualFocus"),
        com::method<&CControllerVideo::SetVideoMode>(kSetVideoMode, "SetVideoMode"),
        com::propGet<&CControllerVideo::Token>(kToken, "Token"),
        com::propPut<&CControllerVideo::setToken>(kToken, "Token"),
        com::propGet<&CControllerVideo::Username>(kUsername, "Username"),
        com::propPut<&CControllerVideo::setUsername>(kUsername, "Username"),
        com::propGet<&CControllerVideo::Password>(kPassword, "Password"),
        com::propPut<&CControllerVideo::setPassword>(kPassword, "Password"),
        com::method<&CControllerVideo::CancelWait>(kCancelWait, "CancelWait"),
    });
    return table;
}

const com::EventTable* CControllerVideo::eventTable() const
{
    // The argument names stand in the order in which the signals pass their values, width before
    // height and lower limit before upper.
    static const com::EventTable table("_IControllerVideoEvents", {
        {kEvVideoSizeChanged, "VideoSizeChanged", {"inWidth", "inHeight"}},
        {kEvFocusLimitsChanged, "FocusLimitsChanged", {"inMin", "inMax"}},
        {kEvFocusChanged, "FocusChanged", {"inFocusValue"}},
    });
    return &table;
}

} // namespace vistrel
