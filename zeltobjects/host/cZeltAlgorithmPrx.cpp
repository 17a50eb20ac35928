#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "client/cKov.h"
#include "messaging/QvkDebugOutput.h"
#include "output/cPem.h"
#include "platform/Numbers.h"
#include "zeltobjects/host/ZeltHostCallbacks.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

// Every live proxy: plug-ins hand host addresses back as text, and a stale or forged address
// must never be used as an object.
std::mutex liveMutex;
std::set<const void*>& liveProxies()
{
    static std::set<const void*> proxies;
    return proxies;
}

int32_t truncateToInt(double value)
{
    if (!(value > std::numeric_limits<int32_t>::min() - 1.0 && value < std::numeric_limits<int32_t>::max() + 1.0))
        return value > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(value));
}

} // namespace

cZeltAlgorithmPrx::cZeltAlgorithmPrx()
{
    {
        std::lock_guard lock(liveMutex);
        liveProxies().insert(this);
    }
    // No message sink is set yet, so this is dropped like every message of the selection.
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Zelt : cZeltAlgorithmPrx Constructor");
    // The developer's trace sees every proxy come and go, sink or not.
    QvkOutputDebugString("cZeltAlgorithmPrx Constructor");
}

cZeltAlgorithmPrx::~cZeltAlgorithmPrx()
{
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Zelt : Terminating cZeltAlgorithmProxy");
    if (getState() == Zelt_Active || isRunning())
        terminateProcessThread();
    // A run that would not stop still uses this object and its plug-ins: it is waited for
    // before either goes away. Owners that must not wait hand the proxy to its run instead
    // (releaseWhenRunEnds); the run then ends here on its own thread, with nothing to wait for.
    waitForRunEnd(std::chrono::milliseconds::max());
    if (thread_.joinable())
        thread_.join();
    releasePlugins();
    releaseMarkupOutput();
    clearRegions();
    closeImage();
    QvkOutputDebugString("cZeltAlgorithmProxy Destructor");
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Zelt : cZeltAlgorithmProxy terminated");
    std::lock_guard lock(liveMutex);
    liveProxies().erase(this);
}

cZeltAlgorithmPrx* cZeltAlgorithmPrx::fromCallbackObject(const void* address)
{
    if (!address)
        return nullptr;
    std::lock_guard lock(liveMutex);
    if (!liveProxies().count(address))
        return nullptr;
    return static_cast<cZeltAlgorithmPrx*>(const_cast<void*>(address));
}

int cZeltAlgorithmPrx::setProgressCallback(ZeltProgressHandler callback, void* userData)
{
    progressCallback_ = callback;
    progressUserData_ = userData;
    return 0;
}

int cZeltAlgorithmPrx::setResultCallback(ZeltResultHandler callback, void* userData)
{
    resultCallback_ = callback;
    resultUserData_ = userData;
    return 0;
}

int cZeltAlgorithmPrx::setMarkupCallback(ZeltMarkupHandler callback, void* userData)
{
    markupCallback_ = callback;
    markupUserData_ = userData;
    return 0;
}

void cZeltAlgorithmPrx::setMessageCallback(void* userData, ZeltMessageCallback callback)
{
    {
        std::lock_guard lock(messageMutex_);
        messageUserData_ = userData;
        messageCallback_ = callback;
    }
    algorithm_.setMessageCallback(this, &zelt::Log);
    if (preProcessor_.isLoaded())
        preProcessor_.setMessageCallback(this, &zelt::Log);
}

int cZeltAlgorithmPrx::callMessageCallback(int severity, int logLevel, const char* text)
{
    if (ownerDetached_)
        return 0;
    std::lock_guard lock(messageMutex_);
    if (!messageCallback_)
        return 0;
    return messageCallback_(messageUserData_, severity, logLevel, text ? text : "");
}

cZeltInfo* cZeltAlgorithmPrx::getTitleInfo(bool refresh)
{
    // During a run the plug-in belongs to the run's thread, which reads this record: another
    // thread gets the record as it stands, never a fresh one that would replace it.
    if (isRunning() && !isRunThread())
        return algorithm_.getTitleInfo(false);
    if (cZeltInfo* info = algorithm_.getTitleInfo(refresh))
        return info;
    if (initializeAlgorithms() != ZELT_OK)
        return nullptr;
    return algorithm_.getTitleInfo(false);
}

int cZeltAlgorithmPrx::releasePlugins()
{
    if (!algorithm_.isLoaded())
        return 0;
    terminateProcessThread();
    // Code of a run that did not stop may still be executing: the plug-ins stay loaded.
    if (isRunning())
        return 0;
    releaseMarkupOutput();
    preProcessor_.unloadAlgorithm();
    algorithm_.unloadAlgorithm();
    clearParameters();
    clearRegions();
    closeImage();
    return 0;
}

// ---- the last error -----------------------------------------------------------------------

int cZeltAlgorithmPrx::setLastError(int code, const char* text)
{
    lastErrorCode_ = code;
    lastErrorText_ = text ? text : "";
    return code;
}

void cZeltAlgorithmPrx::clearLastError()
{
    lastErrorCode_ = 0;
    lastErrorText_.clear();
}

// ---- markup buffers -----------------------------------------------------------------------

int cZeltAlgorithmPrx::incrementBufferCount()
{
    int count;
    {
        std::lock_guard lock(bufferMutex_);
        count = ++markupBuffersInUse_;
    }
    callMessageCallback(ZELT_SEVERITY_INFO, 2, platform::cFormat("Incrementing buffer count. Count = %d", count).c_str());
    return 1;
}

int cZeltAlgorithmPrx::decrementBufferCount()
{
    int count;
    {
        std::lock_guard lock(bufferMutex_);
        count = --markupBuffersInUse_;
    }
    bufferReleased_.notify_all();
    callMessageCallback(ZELT_SEVERITY_INFO, 2, platform::cFormat("Decrementing buffer count. Count = %d", count).c_str());
    return 1;
}

int cZeltAlgorithmPrx::getMarkupBuffersInUse()
{
    std::lock_guard lock(bufferMutex_);
    return markupBuffersInUse_;
}

// ---- views, results and progress ------------------------------------------------------------

void cZeltAlgorithmPrx::setCurrentView(int left, int top, int right, int bottom, bool firstColumn, bool firstRow)
{
    viewLeft_ = left;
    viewTop_ = top;
    viewRight_ = right;
    viewBottom_ = bottom;
    viewInFirstColumn_ = firstColumn ? 1 : 0;
    viewInFirstRow_ = firstRow ? 1 : 0;
}

int cZeltAlgorithmPrx::isObjectInView(int xMin, int yMin) const
{
    if (overlap_ == 0)
        return 1;
    const int width = std::abs(viewRight_ - viewLeft_);
    const int height = std::abs(viewBottom_ - viewTop_);
    // An object that starts in the overlap strip belongs to the next view right or below.
    if (xMin > width || yMin > height)
        return 0;
    if (viewInFirstColumn_ && viewInFirstRow_)
        return 1;
    if (viewInFirstColumn_)
        return yMin > 0 ? 1 : 0;
    if (viewInFirstRow_)
        return xMin > 0 ? 1 : 0;
    return xMin > 0 && yMin > 0 ? 1 : 0;
}

void cZeltAlgorithmPrx::addRegionOutline(cZeltResult& record) const
{
    if (currentRegion_) {
        int32_t x = 0, y = 0;
        for (int i = 1; currentRegion_->getPoint(i, &x, &y); ++i)
            record.addVertex(x, y);
        if (currentRegion_->getPoint(1, &x, &y))
            record.addVertex(x, y);
        return;
    }
    // Without a region object the outline is the processed box, scaled back to full
    // resolution and closed by repeating its first corner.
    const double zoom = zoom_ != 0.0 ? zoom_ : 1.0;
    const int32_t left = truncateToInt(processedBox_.xmin / zoom);
    const int32_t right = truncateToInt(processedBox_.xmax / zoom);
    const int32_t top = truncateToInt(processedBox_.ymin / zoom);
    const int32_t bottom = truncateToInt(processedBox_.ymax / zoom);
    record.addVertex(left, top);
    record.addVertex(right, top);
    record.addVertex(right, bottom);
    record.addVertex(left, bottom);
    record.addVertex(left, top);
}

void cZeltAlgorithmPrx::forwardResult(cZeltResult& record, int flag)
{
    if (record.getAddCurrentROA())
        addRegionOutline(record);
    if (currentRegion_)
        record.setInputRegionId(currentRegion_->getRegionId());
    if (!record.isSummaryOrHasRegionId())
        record.setRegionId(++resultCounter_);
    record.setCallBackObject(resultUserData_);
    if (resultCallback_ && !ownerDetached_)
        resultCallback_(&record, flag);
}

int cZeltAlgorithmPrx::forwardProgress(cZeltProgress& record)
{
    record.setCallBackObject(progressUserData_);
    if (record.getProgressStatus() < 0)
        record.setStatusDescription(lastErrorText_.c_str());
    if (progressCallback_ && !ownerDetached_)
        progressCallback_(&record);
    return stopRequested_ ? ZELT_STOP_REQUESTED : ZELT_OK;
}
