// The viewport control as an object: construction and destruction, the objects all controls
// of the process share, the process log, the annotations object, stored properties and the
// mouse events.
#include "viewport/control/CViewportCtrl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include <QMouseEvent>
#include <QPainter>
#include <unistd.h>

#include "base/cLogFile.h"
#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "color/dColorManage.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ui/PropertyFrame.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationClasses.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/AnnotationsSaveAdapter.h"
#include "viewport/control/CViewportCtrlEvents.h"
#include "viewport/control/CViewportPropPage.h"
#include "viewport/control/ShutterSound.h"
#include "viewport/control/ViewportExceptionFilter.h"
#include "viewport/iq/cIQCommandIF.h"

// The objects all controls of the process share, and the routing of the shared colour
// manager's callbacks. The colour manager reports to a sink of this class rather than to a
// control, so its messages never reach a control that is gone: errors go to the oldest live
// control, log lines to the control that last turned its log on (nowhere once that control
// turned it off or was destroyed).
class ViewportSharedObjects {
public:
    static ViewportSharedObjects& instance()
    {
        static ViewportSharedObjects shared;
        return shared;
    }

    // Registers a new control; creates the cache and colour manager for the first one.
    int attach(CViewportCtrl* control)
    {
        std::lock_guard guard(lock);
        if (live.empty()) {
            cache = std::make_unique<cImageFileCache>(0, 0, false);
            colourManager = std::make_unique<dColorManage>(true);
            colourManager->setErrorCallback(this, &ViewportSharedObjects::colourError);
        }
        live.push_back(control);
        return ++instanceCounter;
    }

    // Unregisters a control; the last one deletes the shared objects and the log.
    void detach(CViewportCtrl* control)
    {
        std::lock_guard guard(lock);
        live.erase(std::remove(live.begin(), live.end(), control), live.end());
        if (logTarget == control) {
            logTarget = nullptr;
            if (colourManager)
                colourManager->setLogCallback(nullptr, nullptr);
        }
        if (!live.empty())
            return;
        colourManager.reset();
        cache.reset();
        viewport::SetViewportCrashLog(-1, 0);
        log.reset();
    }

    // The shared colour manager's log lines go to this control (null: nowhere).
    void routeColourLog(CViewportCtrl* control)
    {
        std::lock_guard guard(lock);
        logTarget = control;
        if (!colourManager)
            return;
        if (control)
            colourManager->setLogCallback(this, &ViewportSharedObjects::colourLog);
        else
            colourManager->setLogCallback(nullptr, nullptr);
    }

    // Creates the process log on the path unless it exists.
    void openLog(const std::string& path)
    {
        std::lock_guard guard(lock);
        if (log)
            return;
        log = std::make_unique<cLogFile>(path.c_str());
        // The crash filter stamps its line as the log does, in local time.
        const time_t now = std::time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        viewport::SetViewportCrashLog(log->descriptor(), local.tm_gmtoff);
    }

    void writeLog(const char* text)
    {
        std::lock_guard guard(lock);
        if (log)
            log->print("%s", text);
    }

    bool logExists()
    {
        std::lock_guard guard(lock);
        return log != nullptr;
    }

    std::recursive_mutex lock;
    std::vector<CViewportCtrl*> live;
    std::unique_ptr<cImageFileCache> cache;
    std::unique_ptr<dColorManage> colourManager;
    std::unique_ptr<cLogFile> log;
    int instanceCounter = 0;
    CViewportCtrl* logTarget = nullptr;
    CViewportCtrl::AnnotationsFactory annotationsFactory;

private:
    static int colourError(void* argument, int code, const char* format, ...)
    {
        auto* self = static_cast<ViewportSharedObjects*>(argument);
        char text[CViewportCtrl::kMessageSize];
        va_list args;
        va_start(args, format);
        platform::cVSnprintf(text, sizeof text, format, args);
        va_end(args);
        std::lock_guard guard(self->lock);
        if (!self->live.empty())
            self->live.front()->SetError(code, "%s", text);
        return 0;
    }

    static void colourLog(void* argument, const char* format, ...)
    {
        auto* self = static_cast<ViewportSharedObjects*>(argument);
        char text[CViewportCtrl::kMessageSize];
        va_list args;
        va_start(args, format);
        platform::cVSnprintf(text, sizeof text, format, args);
        va_end(args);
        std::lock_guard guard(self->lock);
        if (self->logTarget)
            self->logTarget->LogPrintf("%s", text);
    }
};

namespace {

ViewportSharedObjects& shared()
{
    return ViewportSharedObjects::instance();
}

// The annotations object made from the annotation classes of this module, found by CLSID.
com::Ptr<annotations::CAnnotations> createAnnotationsByClassId()
{
    for (const com::ClassInfo& cls : annotations::annotationClasses()) {
        if (!cls.clsid || qstricmp(cls.clsid, annotations::kAnnotationsClass.clsid) != 0 || !cls.create)
            continue;
        com::DispatchPtr object;
        if (cls.create(object) != com::S_OK || !object)
            return nullptr;
        return com::Ptr<annotations::CAnnotations>(dynamic_cast<annotations::CAnnotations*>(object.get()));
    }
    return nullptr;
}

std::string joinLogPath(const std::string& folder)
{
    return folder + "/" + CViewportCtrl::kLogFileName;
}

} // namespace

// ---- Construction and destruction ----

CViewportCtrl::CViewportCtrl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    iqCommandIF_ = std::make_unique<cIQCommandIF>();
    for (auto& table : overlayGamma_)
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<uint8_t>(i);

    // A crash of any thread writes its line into the process log, when there is one.
    viewport::InstallViewportExceptionFilter();

    instanceNumber_ = shared().attach(this);

    mainClient_ = std::make_unique<cKov>(sharedCache(), sharedColorManager());
    mainClient_->SetErrorCallback(this, &CViewportCtrl::ErrorHook);
    mainClient_->SetImageReadyCallback(this, &CViewportCtrl::OnStripReady);
    mainClient_->SetProgressCallback(this, &CViewportCtrl::OnMainProgress);

    overlayClient_ = std::make_unique<cKov>(sharedCache(), sharedColorManager());
    overlayClient_->SetErrorCallback(this, &CViewportCtrl::ErrorHook);
    overlayClient_->SetProgressCallback(this, &CViewportCtrl::OnOverlayProgress);

    createAnnotations();

    // Logs live with the user's state, not in the read-only install folder.
    const std::filesystem::path logFolder = platform::paths::stateDir() / "Logs";
    std::error_code ec;
    std::filesystem::create_directories(logFolder, ec);
    logFilePath_ = joinLogPath(logFolder.string());

    OnLogChanged();
    setProxyServerUseWindows(true);

    mainClient_->SetViewClip(1);
    mainClient_->SetGammaEnabled(false);
    mainClient_->SetProgressiveRendering(true);
    overlayClient_->SetGammaEnabled(false);
    overlayClient_->SetProgressiveRendering(true);
    mainClient_->SetPrefetch(true);
    overlayClient_->SetPrefetch(true);
}

CViewportCtrl::~CViewportCtrl()
{
    closing_ = true;
    // Stop the clients' workers while both clients still exist: a worker of one may still
    // report progress, which reads the other.
    mainClient_->stopPrefetchThreads();
    mainClient_->stopIEThreads();
    overlayClient_->stopPrefetchThreads();
    overlayClient_->stopIEThreads();
    progressTimer_.stop();
    authTimer_.stop();
    releaseAnnotations();
    // The clients stop their workers before they go, so no callback reaches the control after.
    mainClient_.reset();
    overlayClient_.reset();
    shared().detach(this);
    {
        std::lock_guard bufferGuard(viewBufferLock_);
        viewBuffer_.reset();
    }
    if (shared().logExists())
        LogPrintf("Viewport terminated");
}

ui::PropertyFrame* CViewportCtrl::OnProperties()
{
    return ui::PropertyFrame::open(QString::fromLatin1(kUserTypeName), {new CViewportPropPage}, this);
}

cImageFileCache* CViewportCtrl::sharedCache()
{
    std::lock_guard guard(shared().lock);
    return shared().cache.get();
}

dColorManage* CViewportCtrl::sharedColorManager()
{
    std::lock_guard guard(shared().lock);
    return shared().colourManager.get();
}

int CViewportCtrl::liveControlCount()
{
    std::lock_guard guard(shared().lock);
    return static_cast<int>(shared().live.size());
}

bool CViewportCtrl::processLogExists()
{
    return shared().logExists();
}

// ---- Annotations ----

void CViewportCtrl::setAnnotationsFactory(AnnotationsFactory factory)
{
    std::lock_guard guard(shared().lock);
    shared().annotationsFactory = std::move(factory);
}

void CViewportCtrl::createAnnotations()
{
    AnnotationsFactory factory;
    {
        std::lock_guard guard(shared().lock);
        factory = shared().annotationsFactory;
    }
    com::Ptr<annotations::CAnnotations> created = factory ? factory() : createAnnotationsByClassId();
    if (!created) {
        // The control works on without annotations; the log says why there are none.
        LogPrintf("Annotations object %s could not be created", annotations::kAnnotationsClass.clsid);
        return;
    }
    if (com::Ptr<annotations::CAnnotationLinks> links = created->AnnotationLinks())
        links->setAnnotationsObj(created.get());
    created->setOwner(this);
    setAnnotationSaveModel(std::make_shared<AnnotationsSaveAdapter>(created.get()));
    annotations_ = created.detach();
}

void CViewportCtrl::releaseAnnotations()
{
    if (!annotations_)
        return;
    annotations_->setOwner(nullptr);
    com::Ptr<annotations::CAnnotations>::adopt(std::exchange(annotations_, nullptr));
}

com::Ptr<annotations::CAnnotations> CViewportCtrl::Annotations() const
{
    return com::Ptr<annotations::CAnnotations>(annotations_);
}

void CViewportCtrl::FireAnnotationAdded(annotations::CAnnotation* layer)
{
    emit AnnotationAdded(com::DispatchPtr(layer));
}

void CViewportCtrl::FireAnnotationsChanged()
{
    emit AnnotationsChanged(0);
}

// ---- Log ----

void CViewportCtrl::setLog(bool on)
{
    log_ = on;
    OnLogChanged();
}

void CViewportCtrl::OnLogChanged()
{
    if (log_ == logHooked_)
        return;
    logHooked_ = log_;
    if (log_) {
        shared().openLog(logFilePath_);
        if (shared().logExists())
            LogPrintf("viewport OCX v%s %s %s initialized", kVersion, kBuildDate, kBuildTime);
        installLogHooks(true);
        return;
    }
    if (shared().logExists())
        installLogHooks(false);
}

void CViewportCtrl::installLogHooks(bool on)
{
    mainClient_->Init(on ? this : nullptr, on ? &CViewportCtrl::LogHook : nullptr);
    overlayClient_->Init(on ? this : nullptr, on ? &CViewportCtrl::LogHook : nullptr);
    shared().routeColourLog(on ? this : nullptr);
    std::lock_guard guard(iqLock_);
    (*iqCommandIF_)->SetLogCallback(on ? this : nullptr, on ? &CViewportCtrl::LogHook : nullptr);
}

QString CViewportCtrl::LogPath() const
{
    return QString::fromStdString(logFilePath_);
}

void CViewportCtrl::setLogPath(const QString& folder)
{
    logFilePath_ = joinLogPath(folder.toStdString());
}

void CViewportCtrl::LogPrintf(const char* format, ...)
{
    if (!logHooked_)
        return;
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    platform::cVSnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[kMessageSize + 64];
    platform::cSnprintf(line, sizeof line, "%d(%d): %s", instanceNumber_, static_cast<int>(gettid()), text);
    shared().writeLog(line);
}

void CViewportCtrl::LogHook(void* context, const char* format, ...)
{
    auto* self = static_cast<CViewportCtrl*>(context);
    if (!self)
        return;
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    platform::cVSnprintf(text, sizeof text, format, args);
    va_end(args);
    self->LogPrintf("%s", text);
}

int CViewportCtrl::ErrorHook(void* context, int code, const char* format, ...)
{
    auto* self = static_cast<CViewportCtrl*>(context);
    if (!self)
        return 0;
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    platform::cVSnprintf(text, sizeof text, format, args);
    va_end(args);
    self->SetError(code, "%s", text);
    return 0;
}

// ---- Stored properties ----

void CViewportCtrl::setRotated(bool value)
{
    rotated_ = value;
    if (processLogExists())
        LogPrintf("OnRotatedChanged (ignored) - %d", value ? 1 : 0);
}

void CViewportCtrl::setProxyServerUseWindows(bool value)
{
    proxyServerUseWindows_ = value;
    if (!value)
        return;
    // The system proxy of this platform is the environment's; without one the proxy is cleared.
    if (!mainClient_->SetProxyFromEnvironment()) {
        mainClient_->SetProxyServer("");
        overlayClient_->SetProxyServer("");
        return;
    }
    overlayClient_->SetProxyFromEnvironment();
}

void CViewportCtrl::setAxesVisible(bool value)
{
    axesVisible_ = value;
    invalidateViewBuffer();
    invalidateAll();
}

void CViewportCtrl::setAxesType(int16_t value)
{
    axesType_ = value;
    invalidateViewBuffer();
    invalidateAll();
}

void CViewportCtrl::setGridVisible(bool value)
{
    gridVisible_ = value;
    invalidateViewBuffer();
    invalidateAll();
}

double CViewportCtrl::MicronsPerPixel() const
{
    if (micronsPerPixelOverride_ != 0.0)
        return micronsPerPixelOverride_;
    return static_cast<float>(mainClient_->GetMicronsPerPixel());
}

double CViewportCtrl::micronsPerPixel()
{
    return static_cast<float>(mainClient_->GetMicronsPerPixel());
}

void CViewportCtrl::setMicronsPerPixel(double value)
{
    micronsPerPixelOverride_ = value;
    if (axesVisible_)
        update();
}

// ---- Stock mouse events ----

namespace {

short buttonCode(Qt::MouseButtons buttons)
{
    short code = 0;
    if (buttons & Qt::LeftButton)
        code |= 1;
    if (buttons & Qt::RightButton)
        code |= 2;
    if (buttons & Qt::MiddleButton)
        code |= 4;
    return code;
}

short shiftCode(Qt::KeyboardModifiers modifiers)
{
    short code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::ControlModifier)
        code |= 2;
    if (modifiers & Qt::AltModifier)
        code |= 4;
    return code;
}

} // namespace

void CViewportCtrl::mousePressEvent(QMouseEvent* e)
{
    if (opening_)
        return;
    const QPoint p = e->position().toPoint();
    emit MouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), p.x(), p.y());
}

void CViewportCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (opening_)
        return;
    const QPoint p = e->position().toPoint();
    emit MouseUp(buttonCode(e->button()), shiftCode(e->modifiers()), p.x(), p.y());
    if (rect().contains(p))
        emit Click();
}

void CViewportCtrl::mouseMoveEvent(QMouseEvent* e)
{
    if (opening_)
        return;
    const QPoint p = e->position().toPoint();
    emit MouseMove(buttonCode(e->buttons()), shiftCode(e->modifiers()), p.x(), p.y());
}

void CViewportCtrl::mouseDoubleClickEvent(QMouseEvent*)
{
    if (opening_)
        return;
    emit DblClick();
}

// ---- Posted messages and timers ----

bool CViewportCtrl::event(QEvent* e)
{
    const QEvent::Type type = e->type();
    // Progress of the open's own reads: the view is drawn once the open has ended.
    if (opening_ && (type == kViewUpdateEvent || type == viewport_events::kRepaint))
        return true;
    if (type == kViewUpdateEvent) {
        const auto* update = static_cast<viewport_events::ViewUpdateEvent*>(e);
        update->take();
        const int progress = update->progress;
        progressChanged(progress);
        OnViewUpdateMessage(progress);
        return true;
    }
    if (type == viewport_events::kRepaint) {
        update();
        return true;
    }
    if (type == viewport_events::kStartAuthentication) {
        startAuthentication();
        return true;
    }
    return QWidget::event(e);
}

void CViewportCtrl::timerEvent(QTimerEvent* e)
{
    if (opening_)
        return; // the client belongs to the open until it ends
    if (e->timerId() == progressTimer_.timerId()) {
        OnTimerMessage(kProgressTimer);
        return;
    }
    if (e->timerId() == authTimer_.timerId()) {
        OnTimerMessage(kAuthTimer);
        return;
    }
    QWidget::timerEvent(e);
}
