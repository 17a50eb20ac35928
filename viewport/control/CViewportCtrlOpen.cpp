// Opening images in the viewport control, its error state, and the authentication cycle that
// an image server's refusal (error 121) starts: the reporting thread pauses nothing itself but
// hands the cycle to the GUI thread, where timer 2 fires `Authenticate`.
#include "viewport/control/CViewportCtrl.h"

#include <cstdarg>
#include <atomic>
#include <cstring>
#include <functional>
#include <span>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "base/cXmlNode.h"
#include "client/cKov.h"
#include "platform/Numbers.h"
#include "platform/Thread.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrlEvents.h"

static_assert(CViewportCtrl::kErrorOpenCancelled == cKov::kErrorOpenCancelled);

int32_t CViewportCtrl::ParseDbVersion(const std::string& reply)
{
    std::unique_ptr<cXmlNode> root = cXmlNode::create(reply.c_str());
    if (!root)
        return 0;
    const cXmlNode* version = std::strcmp(root->getName(), "DbVersion") == 0 ? root.get() : root->getChild("DbVersion");
    if (!version)
        return 0;
    const cXmlNode* major = version->getChild("Major");
    const cXmlNode* minor = version->getChild("Minor");
    if (!major || !minor)
        return 0;
    const cXmlNode* revision = version->getChild("Revision");
    const long long value = platform::cAtoll(major->getText()) * 1000000LL + platform::cAtoll(minor->getText()) * 1000LL +
                            (revision ? platform::cAtoll(revision->getText()) : 0);
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

std::optional<std::string> CViewportCtrl::DbVersionRequest(const std::string& path)
{
    // The slide's path on its server, read as the image's connection reads the location: after
    // the scheme ("//" or "http://") and the host, without the query or a data location, so
    // that the call reaches the path every other command of the slide goes to.
    const size_t scheme = path.rfind("//", 0) == 0 ? 2 : path.rfind("http://", 0) == 0 ? 7 : 0;
    if (scheme == 0)
        return path + "?DODBCALL+GetDbVersion";
    const size_t slash = path.find('/', scheme);
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string requestPath = path.substr(slash, path.find_first_of("?|", slash) - slash);
    return requestPath + "?DODBCALL+GetDbVersion";
}

bool CViewportCtrl::remoteRequest(const char* server, int port, const std::string& request, std::string& reply)
{
    return mainClient_->RemoteRequest(server, port, request.c_str(), reply);
}

// ---- Opening ----

int CViewportCtrl::screenDepth() const
{
    if (screenDepthOverride_ > 0)
        return screenDepthOverride_;
    if (const QScreen* s = screen())
        return s->depth();
    if (const QScreen* s = QGuiApplication::primaryScreen())
        return s->depth();
    return 0;
}

bool CViewportCtrl::Open(const QString& path)
{
    // One open at a time: the running one owns the client and the error state.
    if (opening_)
        return false;
    {
        std::lock_guard guard(errorLock_);
        errorCode_ = 0;
    }
    viewOriginKnown_ = false;
    invalidateViewBuffer();

    if (screenDepth() < 24) {
        SetError(kErrorScreenDepth, "%s", kScreenDepthText);
        return false;
    }

    // The client closes the image it had before it reads the new one; until the new view
    // reports, it counts as a client without an image.
    mainImageOpen_ = false;
    mainProgress_ = 100;
    const std::string path8 = path.toStdString();
    const bool opened = openClientServingEvents(path8);
    mainProgress_ = 100;
    if (!opened) {
        mainImageOpen_ = false;
        SetError(mainClient_->GetLastErrorCode(), "%s", mainClient_->GetLastError().c_str());
        UpdateView();
        return false;
    }
    mainImageOpen_ = true;

    if (dataServerVersion_ == 0 && mainClient_->GetQuenmarName() && *mainClient_->GetQuenmarName())
        learnDataServerVersion(path);
    if (annotations_)
        annotations_->setDataServerVersion(dataServerVersion_);

    loadTrackMap();

    const int w = mainClient_->GetImageWidth();
    const int h = mainClient_->GetImageHeight();
    mainClient_->SetViewRect((w - clientWidth_) / 2, (h - clientHeight_) / 2, clientWidth_, clientHeight_, 1.0, 0);
    mainClient_->SetBackgroundColor(-1);
    mainClient_->SetErrorColor(0x0000C0);
    UpdateView();
    return true;
}

bool CViewportCtrl::openClientServingEvents(const std::string& path)
{
    bool opened = false;
    runClientServingEvents(*mainClient_, [this, &path, &opened] { opened = mainClient_->openImage(path.c_str()); });
    return opened;
}

void CViewportCtrl::runClientServingEvents(cKov& client, const std::function<void()>& work)
{
    if (!QCoreApplication::instance() || QThread::currentThread() != thread()) {
        work();
        return;
    }
    opening_ = true;
    std::atomic<bool> done{false};
    QEventLoop wait;
    // The thread is joined below, before `wait` and what `work` fills go.
    platform::Thread reader([&work, &done, &wait] {
        work();
        done = true;
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    wait.exec();
    // The loop also ends when the program quits: the work is not waited for then.
    if (!done)
        client.CancelOpen();
    reader.join();
    opening_ = false;
    if (sizePending_) {
        sizePending_ = false;
        clientWidth_ = width();
        clientHeight_ = height();
        mainClient_->SetViewSize(clientWidth_, clientHeight_);
    }
    emit servedReadEnded();
}

void CViewportCtrl::CancelOpen()
{
    // Either client's open may be the one running; a client not opening ignores the cancel.
    mainClient_->CancelOpen();
    overlayClient_->CancelOpen();
}

void CViewportCtrl::loadTrackMap()
{
    const cTrackMap::Geometry geometry = cTrackMap::MapGeometry(mainClient_->GetThumbWidth(),
                                                                mainClient_->GetThumbHeight(),
                                                                mainClient_->GetImageWidth());
    std::unique_ptr<uint8_t[]> thumbnail;
    int width = geometry.width, height = geometry.height;
    if (geometry.width <= 0 || !mainClient_->GetThumbnail(thumbnail, width, height, false) || !thumbnail) {
        trackMap_.LoadImage({}, 0, 0, 0, Transform());
        return;
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    trackMap_.LoadImage(std::span<const uint8_t>(thumbnail.get(), bytes), width, height, mainClient_->GetImageWidth(),
                        Transform());
}

void CViewportCtrl::learnDataServerVersion(const QString& path)
{
    const std::optional<std::string> request = DbVersionRequest(path.toStdString());
    if (!request)
        return;
    std::string reply;
    if (!remoteRequest(mainClient_->GetQuenmarName(), mainClient_->GetQuenmarPort(), *request, reply))
        return;
    dataServerVersion_ = ParseDbVersion(reply);
}

void CViewportCtrl::Close()
{
    mainClient_->CloseFile();
    mainImageOpen_ = false;
    mainProgress_ = 100;
}

// ---- Error state ----

int16_t CViewportCtrl::ErrorCode() const
{
    std::lock_guard guard(errorLock_);
    return static_cast<int16_t>(errorCode_);
}

QString CViewportCtrl::ErrorMessage() const
{
    std::lock_guard guard(errorLock_);
    return QString::fromStdString(errorMessage_);
}

std::pair<int, std::string> CViewportCtrl::errorState() const
{
    std::lock_guard guard(errorLock_);
    return {errorCode_, errorMessage_};
}

QString CViewportCtrl::UserRights() const
{
    if (std::optional<std::string> rights = mainClient_->GetUserRights())
        return QString::fromStdString(*rights);
    // A refused login or a lost connection is no answer of the server's: it grants nothing.
    if (mainClient_->LastRequestUnanswered())
        return QString();
    return QString::fromLatin1(kDefaultUserRights);
}

int32_t CViewportCtrl::GetQuenmarVersion() const
{
    return mainClient_->GetQuenmarVersion();
}

void CViewportCtrl::SetError(int code, const char* format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    platform::cVSnprintf(text, sizeof text, format, args);
    va_end(args);
    {
        std::lock_guard guard(errorLock_);
        errorCode_ = code;
        errorMessage_ = text;
    }
    LogPrintf("%s", text);

    if (code != kErrorAuthentication || !enableAuthEvent_ || !mainImageOpen_ || closing_)
        return;
    // One cycle at a time: a report while one is pending only changes the error fields.
    if (authGuard_.test_and_set())
        return;
    // The read-ahead stops at once, on the reporting thread: until the host has answered, every
    // read it made would send the refused credentials again.
    mainClient_->PausePrefetch(0);
    if (QThread::currentThread() == thread())
        startAuthentication();
    else
        QCoreApplication::postEvent(this, new QEvent(viewport_events::kStartAuthentication));
}

// ---- Authentication cycle (GUI thread) ----

void CViewportCtrl::startAuthentication()
{
    if (authTimer_.isActive()) {
        authGuard_.clear();
        return;
    }
    authTimer_.start(kAuthTimerMs, this);
}

void CViewportCtrl::authenticationTimerFired()
{
    authTimer_.stop();
    mainClient_->SetUserid("");
    mainClient_->SetPassword("");
    emit Authenticate(0);
    mainClient_->ResumePrefetch();
    const char* user = mainClient_->GetUserid();
    if (user && *user) {
        invalidateViewBuffer();
        viewOriginKnown_ = false;
        invalidateAll();
    } else {
        setProgressiveRendering(false);
        setPrefetch(false);
    }
    authGuard_.clear();
}
