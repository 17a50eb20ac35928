// Construction and destruction of the image access client, its callbacks, cache settings,
// error channel and the stop of its image-engine workers.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "color/dColorManage.h"
#include "file/cImageDir.h"
#include "file/cImageFile.h"
#include "file/cImageFileRemote.h"
#include "local/cImageFileLocal.h"
#include "platform/Processors.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerProtocol.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <thread>

namespace {

// Live clients of the process. Nothing needs starting per process on Linux; the count is kept
// for the version lines and tests.
std::atomic<int> liveClients{0};

} // namespace

// Each constructor reaches this through construct(), so the file classes are registered before a
// client can open anything. The once_flag lets later clients pass straight through, while clients
// built at the same moment on other threads wait until the first registration has finished.
void cKov::installFileClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cImageFileLocal::install();
        cImageFileRemote::install();
        // Fused sets, local and remote, open their members as clients and compose from them.
        installFusedMemberServices([](cImageFile& file) { return file.composeFused(); });
    });
}

cKov::cKov(int maxFiles, int64_t memoryBytes)
{
    construct();
    cache = new cImageFileCache(maxFiles, memoryBytes, 0);
    ownsCache = true;
    colourManager = new dColorManage(true);
    ownsColourManager = true;
    SetUserAgent("");
}

// Works on a cache that belongs to someone else, which therefore has to outlive this client. A
// null colour manager is allowed: the client then creates one and owns it.
cKov::cKov(cImageFileCache* sharedCache, dColorManage* sharedColourManager)
{
    construct();
    cache = sharedCache;
    ownsCache = false;
    if (sharedColourManager) {
        colourManager = sharedColourManager;
    } else {
        colourManager = new dColorManage(true);
        ownsColourManager = true;
    }
    SetUserAgent("");
}

// Setup common to both constructors. It runs before the cache and colour manager are assigned, so
// nothing in here may use them.
void cKov::construct()
{
    installFileClasses();
    context.cancel = &openCancel;
    // All slots of one kind share a single flag, so one store reaches each of their workers. Two
    // flags let prefetch and image-engine workers be stopped separately.
    prefetchStop = std::make_shared<std::atomic<bool>>(false);
    ieStop = std::make_shared<std::atomic<bool>>(false);
    for (auto& slot : prefetchSlots) {
        slot.owner = this;
        slot.thread.setStopFlag(prefetchStop);
    }
    for (auto& slot : ieSlots)
        slot.thread.setStopFlag(ieStop);
    for (auto& level : completedLevel)
        level = 0;
    // Layers start in their natural order, each position holding its own index.
    for (int i = 0; i < kMaxLayers; ++i)
        layerOrder[i] = i;
    // An empty target instead of null: reportProgress then finds no function and does nothing.
    progressTarget.store(std::make_shared<const ProgressTarget>());
    // Leaves one processor for the rest of the program. Four processors give 3 threads if
    // kMaxDecodeThreads allows it; a single one gives 0, which is raised to 1.
    decodeThreadCount = std::clamp(platform::processorCount() - 1, 1, kMaxDecodeThreads);
    ++liveClients;
}

cKov::~cKov()
{
    // The listing and the image are closed while the cache and colour manager still exist;
    // deleting those first would leave the closing code with dangling pointers.
    CloseDirectory();
    CloseFile();
    stopThumbnailRepair(true); // joined by CloseFile already; never left running at the end
    // A shared cache is only forgotten here, since its owner frees it.
    if (ownsCache)
        delete cache;
    cache = nullptr;
    if (ownsColourManager)
        delete colourManager;
    colourManager = nullptr;
    if (context.messenger.logging())
        logLine("cKov v%s terminated", kVersion);
    --liveClients;
}

// Takes printf-style arguments. Callers test context.messenger.logging() first, so nothing is
// formatted while logging is off.
void cKov::logLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    context.messenger.vlog(format, args);
    va_end(args);
}

void cKov::fireEvent(int code)
{
    if (eventCallback)
        eventCallback(eventData, code);
}

void cKov::reportProgress(int percent)
{
    // The local shared_ptr keeps function and data together and alive for the whole call, even if
    // SetProgressCallback swaps the target meanwhile. An old callback can thus still be running
    // just after it was replaced.
    std::shared_ptr<const ProgressTarget> target = progressTarget.load();
    if (target && target->function)
        target->function(target->data, percent);
}

void cKov::Init(void* logData, cMessenger::LogCallback log)
{
    context.messenger.setLogCallback(logData, log);
    // A shared colour manager keeps its own log target, because other clients may be using it.
    if (ownsColourManager && colourManager)
        colourManager->setLogCallback(logData, log);
    // Passed on to the member clients of a fused image, each of which does the same for its own
    // members.
    if (isFused()) {
        for (auto& member : imageFile->fusedMembers)
            if (member.client)
                member.client->Init(logData, log);
    }
    if (context.messenger.logging())
        logLine("cKov v%s %s %s initialized", kVersion, __DATE__, __TIME__);
}

const char* cKov::GetVersion()
{
    if (context.messenger.logging())
        logLine("cKov v%s %s %s", kVersion, __DATE__, __TIME__);
    return kVersion;
}

void cKov::SetEventCallback(void* data, EventCallback callback)
{
    eventData = callback ? data : nullptr;
    eventCallback = callback;
}

void cKov::SetProgressCallback(void* data, ProgressCallback callback)
{
    // A fresh target is filled in completely before it is published, so a reporting thread never
    // pairs a new function with old data.
    auto target = std::make_shared<ProgressTarget>();
    target->function = callback;
    target->data = callback ? data : nullptr;
    progressTarget.store(std::move(target));
}

void cKov::SetErrorCallback(void* data, cMessenger::ErrorCallback callback)
{
    context.messenger.setErrorCallback(data, callback);
    if (ownsColourManager && colourManager)
        colourManager->setErrorCallback(data, callback);
    if (isFused()) {
        for (auto& member : imageFile->fusedMembers)
            if (member.client)
                member.client->SetErrorCallback(data, callback);
    }
}

int cKov::GetLastErrorCode() const { return context.messenger.getLastErrorCode(); }

cString cKov::GetLastError() const { return context.messenger.getLastErrorText(); }

std::optional<std::string> cKov::GetUserRights()
{
    if (!imageFile)
        return std::nullopt;
    return imageFile->getUserRights(context);
}

// False without an image, without a connection, or when the connection is not remote; only then is
// the protocol asked.
bool cKov::LastRequestUnanswered() const
{
    const cRemoteConnection* server = imageFile ? imageFile->connection() : nullptr;
    return server && server->remote && cServerProtocol::refusedOrUnanswered(*server);
}

// The lowest byte is logged first: 0x00102030 is written as 48/32/16. The top byte is stored but
// not logged.
void cKov::SetErrorColor(uint32_t colour)
{
    errorColor = colour;
    if (context.messenger.logging())
        logLine("Error color set: %d/%d/%d", static_cast<int>(colour & 0xFF),
                static_cast<int>((colour >> 8) & 0xFF), static_cast<int>((colour >> 16) & 0xFF));
}

// For a fused image with a member cache only that cache's limit changes. Otherwise maxFiles counts
// only when the cache is rebuilt; an existing cache just gets the new memory limit.
int cKov::SetCacheMemory(int maxFiles, int64_t memoryBytes)
{
    if (isFused() && imageFile->memberCache) {
        imageFile->memberCache->setMemoryLimit(memoryBytes);
        return 1;
    }
    // Rebuilding is limited to an owned cache with no image open, because fileIndex of an open
    // image refers to an entry in the present cache.
    if (ownsCache && !IsOpen()) {
        delete cache;
        cache = new cImageFileCache(maxFiles, memoryBytes, 0);
    } else if (cache) {
        cache->setMemoryLimit(memoryBytes);
    }
    WakePrefetchThreads();
    return 1;
}

// The choice is remembered even with no image open. For an open one it applies at once: true
// removes the priority function, false installs tilePriority with this client as its data.
void cKov::SetCacheMRU(bool mru)
{
    cacheMru = mru;
    if (IsOpen() && cache && fileIndex >= 0)
        cache->setPriorityFunction(fileIndex, mru ? nullptr : this, mru ? nullptr : &cKov::tilePriority);
}

cImageFileCacheStats cKov::GetCacheStats() const
{
    return cache ? cache->getStats() : cImageFileCacheStats{};
}

// WakePrefetchThreads and stopPrefetchThreads are with the prefetch (cKovPrefetch.cpp).

void cKov::stopIEThreads()
{
    *ieStop = true;
    for (auto& slot : ieSlots) {
        if (!slot.pixels)
            continue;
        if (context.messenger.logging())
            logLine("Stopping IE Thread %s", slot.name.c_str());
        // The slot's own cancel is raised before stop(), so a worker in the middle of a request
        // can already see it.
        slot.cancel = true;
        slot.thread.stop();
    }
}
