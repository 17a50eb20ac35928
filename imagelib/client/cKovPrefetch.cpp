// The prefetch threads of the image access client. Each thread reads the client's current view
// into the shared file cache through a connection and an image file of its own: first the view
// region, level by level from the coarsest not yet complete down to the view level, in rings of
// tiles round the prefetch anchor (this is what sharpens a progressive view); then, with
// prefetching on, the view widened ten tiles in the direction of motion.
//
// Sharing with the owner's thread: the threads see the view only through a snapshot that the
// owner publishes whenever it wakes them (every view change), and the flags, counters and
// completed levels are atomics. A thread's connection is created by the owner before the thread
// starts and freed by the thread under the slot's hand-over lock, under which the owner
// interrupts it while stopping, so a read the thread is blocked in ends at once.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "client/cKovPrefetchGeometry.h"
#include "file/cImageFile.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <cerrno>

using prefetch::LevelGeometry;
using prefetch::Rect;

namespace {

constexpr uint32_t kIdleMs = 100;
// A thread that cannot reach the server tries again this often (and at every new view or
// retry): a server that comes back is noticed without the user.
constexpr uint32_t kReconnectMs = 1000;
constexpr uint32_t kDefaultPauseMs = 250;
constexpr uint32_t kSleepStepMs = 10;
constexpr int kErrorThreadCreate = 132;

// Phase 2 lowers the thread's priority one more step and raises it again at its end. Raising
// usually needs a privilege, so a step that could not be undone is not taken a second time.
thread_local bool phaseTwoLowered = false;

} // namespace

// What a pass reads of the view, fixed for the pass.
struct cKov::PrefetchView {
    int viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    int anchorX = 0, anchorY = 0;
    int motion = 0;
    double zoomX = 1.0, zoomY = 1.0;
    int transform = 0;
    int regionWidth = 0, regionHeight = 0;
    int inputWidth = 0, inputHeight = 0;
    int viewLevel = 0;
    int layer = 0, lowerLayer = 0, upperLayer = 0;
    int layerCount = 0;
    std::array<int, kMaxLayers> layerOrder{};
    int configuredThreads = kDefaultPrefetchThreads;
};

void cKov::publishPrefetchView()
{
    if (!imageFile)
        return;
    auto view = std::make_shared<PrefetchView>();
    view->viewX = viewX;
    view->viewY = viewY;
    view->viewWidth = viewWidth;
    view->viewHeight = viewHeight;
    view->anchorX = anchorX;
    view->anchorY = anchorY;
    view->motion = motion;
    view->zoomX = zoomX;
    view->zoomY = zoomY;
    view->transform = transform;
    view->regionWidth = regionWidth;
    view->regionHeight = regionHeight;
    view->inputWidth = inputWidth;
    view->inputHeight = inputHeight;
    view->viewLevel = viewLevel;
    view->layerCount = std::clamp(imageFile->layerCount, 0, std::min(kMaxLayers, cImageFile::kMaxLayers));
    const int last = std::max(view->layerCount - 1, 0);
    view->layer = std::clamp<int>(layer, 0, last);
    view->lowerLayer = std::clamp(lowerLayer, 0, last);
    view->upperLayer = std::clamp(upperLayer, view->lowerLayer, last);
    view->layerOrder = layerOrder;
    view->configuredThreads = std::clamp(prefetchThreadCount, 1, kPrefetchSlots);
    std::lock_guard<std::mutex> guard(prefetchViewLock);
    prefetchView = std::move(view);
}

// ---- Switches ----

bool cKov::StartPrefetchThreads()
{
    if (isFused()) {
        const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
        for (int i = 0; i < members; ++i)
            if (cKov* member = imageFile->fusedMembers[static_cast<size_t>(i)].client)
                member->SetPrefetch(true);
        return true;
    }
    if (!IsOpen() || !imageFile || !connection)
        return true; // nothing to read ahead
    *prefetchStop = false;
    publishPrefetchView();
    const uint32_t generation = prefetchGeneration;
    const int count = std::clamp(prefetchThreadCount, 1, kPrefetchSlots);
    for (int i = 0; i < count; ++i) {
        PrefetchSlot& slot = prefetchSlots[static_cast<size_t>(i)];
        // A slot whose thread still runs keeps it: no slot ever gets a second thread.
        if (slot.active)
            continue;
        // A thread that ended on its own may still be leaving its routine.
        for (int n = 0; n < 1000 && slot.thread.isRunning(); ++n)
            cThread::sleep(1);
        slot.owner = this;
        slot.restart = true;
        slot.pause = false;
        slot.pauseInterval = kDefaultPauseMs;
        slot.imageFile.reset();
        for (auto& level : slot.levels)
            level = 0;
        {
            std::lock_guard<std::mutex> guard(slot.handOver);
            // The copy starts with a closed socket of its own; the thread connects it.
            slot.connection = std::make_unique<cRemoteConnection>(*connection);
        }
        slot.thread.setLogFunction([this](const std::string& line) {
            if (context.messenger.logging())
                logLine("PF: %s", line.c_str());
        });
        slot.active = true;
        ++runningPrefetchThreads;
        errno = 0;
        const bool started = slot.thread.start(
            [this, &slot, generation](const cThread::StopToken&) { return PrefetchThreadMain(slot, generation); });
        if (!started) {
            const int error = errno;
            --runningPrefetchThreads;
            slot.active = false;
            {
                std::lock_guard<std::mutex> guard(slot.handOver);
                slot.connection.reset();
            }
            context.messenger.reportError(kErrorThreadCreate, "Prefetch thread %d create failed, error=%d", i, error);
            return false;
        }
        slot.thread.adjustPriority(-1); // advisory
    }
    *ieStop = false;
    return true;
}

void cKov::stopPrefetchThreads()
{
    *prefetchStop = true;
    ++prefetchGeneration;
    // Every slot, not only the configured ones: a count changed since the start must not
    // leave a thread behind.
    for (PrefetchSlot& slot : prefetchSlots) {
        slot.restart = true;
        std::lock_guard<std::mutex> guard(slot.handOver);
        if (slot.connection)
            slot.connection->interrupt();
    }
    for (size_t i = 0; i < prefetchSlots.size(); ++i) {
        PrefetchSlot& slot = prefetchSlots[i];
        if (!slot.thread.stop() && context.messenger.logging())
            logLine("PF: thread %d did not stop in time", static_cast<int>(i));
    }
}

void cKov::WakePrefetchThreads()
{
    if (isFused())
        return;
    // The snapshot first: a pass that sees its restart flag sees the new view.
    if (runningPrefetchThreads > 0)
        publishPrefetchView();
    const int count = std::clamp(prefetchThreadCount, 0, kPrefetchSlots);
    for (int i = 0; i < count; ++i)
        prefetchSlots[static_cast<size_t>(i)].restart = true;
}

void cKov::SetPrefetch(bool on)
{
    if (isFused()) {
        prefetchEnabled = false;
        const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
        for (int i = 0; i < members; ++i)
            if (cKov* member = imageFile->fusedMembers[static_cast<size_t>(i)].client)
                member->SetPrefetch(on);
        return;
    }
    prefetchEnabled = on;
    if (on && IsOpen())
        StartPrefetchThreads();
    else if (!on && !progressiveRendering)
        stopPrefetchThreads();
    WakePrefetchThreads();
    if (context.messenger.logging())
        logLine("Prefetching %s", on ? "enabled" : "disabled");
}

void cKov::PausePrefetch(int ms)
{
    if (isFused())
        return;
    const int count = std::clamp(prefetchThreadCount, 0, kPrefetchSlots);
    for (int i = 0; i < count; ++i) {
        PrefetchSlot& slot = prefetchSlots[static_cast<size_t>(i)];
        if (ms > 0 && ms < 100000)
            slot.pauseInterval = static_cast<uint32_t>(ms);
        slot.pause = true;
    }
}

void cKov::ResumePrefetch()
{
    if (isFused())
        return;
    const int count = std::clamp(prefetchThreadCount, 0, kPrefetchSlots);
    for (int i = 0; i < count; ++i)
        prefetchSlots[static_cast<size_t>(i)].pause = false;
}

bool cKov::PrefetchPaused() const
{
    const int count = std::clamp(prefetchThreadCount, 0, kPrefetchSlots);
    for (int i = 0; i < count; ++i)
        if (prefetchSlots[static_cast<size_t>(i)].pause)
            return true;
    return false;
}

// ---- The thread ----

bool cKov::prefetchEnded(uint32_t generation) const
{
    return prefetchStop->load() || prefetchGeneration.load() != generation;
}

bool cKov::prefetchSleep(PrefetchSlot& slot, uint32_t milliseconds, uint32_t generation)
{
    for (uint32_t slept = 0; slept < milliseconds; slept += kSleepStepMs) {
        if (slot.restart || prefetchEnded(generation))
            return false;
        cThread::sleep(std::min(kSleepStepMs, milliseconds - slept));
    }
    return !slot.restart && !prefetchEnded(generation);
}

int32_t cKov::PrefetchThreadMain(PrefetchSlot& slot, uint32_t generation)
{
    if (!prefetchEnded(generation)) {
        // Requests of this thread carry a copy of the owner's credentials, never the owner's
        // texts themselves, which the owner may replace at any time.
        slot.context = makeWorkerContext();
        cRemoteConnection* own = slot.connection.get();
        // After an interrupt the connect fails at once.
        bool ready = own && own->connect(*slot.context) && !prefetchEnded(generation);
        if (!ready && own && own->remote && !prefetchEnded(generation)) {
            // The server is away (it may have gone during the open): the views read only what
            // this thread reads, so it waits for the server rather than ending.
            serverAway = true;
            while (!ready && !prefetchEnded(generation)) {
                slot.restart = false;
                prefetchSleep(slot, kReconnectMs, generation);
                ready = !prefetchEnded(generation) && own->connect(*slot.context) && !prefetchEnded(generation);
            }
            if (ready)
                noteServerAnswers();
        }
        if (ready) {
            slot.imageFile = cImageFile::create(own);
            // Takes the open image's description instead of asking the server again.
            ready = slot.imageFile && slot.imageFile->reopen(*slot.context, *imageFile);
        }
        if (ready) {
            slot.imageFile->rgb24 = imageFile->rgb24;
            slot.imageFile->setBlockCallback(this, nullptr, &cKov::storeBlockCallback);
            bool last = true;
            while (!prefetchEnded(generation)) {
                if (slot.restart || last)
                    last = PrefetchPass(last, slot);
                else
                    prefetchSleep(slot, kIdleMs, generation);
            }
        }
        // The image file refers to the connection: it goes first.
        slot.imageFile.reset();
        std::unique_ptr<cRemoteConnection> leaving;
        {
            std::lock_guard<std::mutex> guard(slot.handOver);
            leaving = std::move(slot.connection);
        }
        leaving.reset();
        slot.context.reset();
    }
    // An ended thread holds back no other thread's completion.
    for (auto& level : slot.levels)
        level = 0;
    --runningPrefetchThreads;
    slot.active = false;
    return 0;
}

// ---- One pass ----

namespace {

// Refused: the rings were walked but the server refused the credentials for some tile; the
// level stays unfinished, so that the pass after a new login reads it again. (A tile that
// cannot be read for another reason, a damaged one, does not hold the level back.) Held: a
// tile was still being read by another reader when the walk gave up waiting for it.
enum class RingEnd { Covered, Restart, Paused, Refused, Held };

} // namespace

bool cKov::PrefetchPass(bool detail, PrefetchSlot& slot)
{
    slot.restart = false;
    slot.readAgain = false;
    // A stop may have set the restart flag just before it was cleared; the stop flag was set
    // before that, so it is seen here.
    if (prefetchStop->load())
        return false;
    std::shared_ptr<const PrefetchView> view;
    {
        std::lock_guard<std::mutex> guard(prefetchViewLock);
        view = prefetchView;
    }
    const cImageFile* file = imageFile;
    if (!view || !file)
        return false;
    const bool logging = context.messenger.logging();
    const int layers = std::min(view->layerCount, std::clamp(file->layerCount, 0, kMaxLayers));
    for (int k = 0; k < layers; ++k)
        slot.levels[static_cast<size_t>(k)] = completedLevel[static_cast<size_t>(k)].load();

    // The view region in image orientation.
    const bool odd = (view->transform & 1) != 0;
    const double zA = odd ? view->zoomY : view->zoomX;
    const double zB = odd ? view->zoomX : view->zoomY;
    const int sw = prefetch::truncate(view->regionWidth * zA + 0.99999);
    const int sh = prefetch::truncate(view->regionHeight * zB + 0.99999);
    const Rect viewRect{view->viewX, view->viewY, view->viewWidth, view->viewHeight};
    const Rect region = prefetch::viewToImage(viewRect, view->transform, sw, sh);
    if (detail && logging)
        logLine("PF:=== View region %d,%d %dx%d -> %d,%d %dx%d (%d)", viewRect.x, viewRect.y, viewRect.w, viewRect.h,
                region.x, region.y, region.w, region.h, view->transform);

    // The rings step by the tile size of the base level at every level.
    const int baseEntry = file->levelEntry(0, 0);
    if (baseEntry < 0 || baseEntry >= cImageFile::kMaxLevelEntries)
        return false;
    const int tw = file->levels[static_cast<size_t>(baseEntry)].tileWidth;
    const int th = file->levels[static_cast<size_t>(baseEntry)].tileHeight;
    if (tw <= 0 || th <= 0)
        return false;

    bool result = false;
    // Waits while paused; false when the pass is to end.
    auto waitWhilePaused = [&]() {
        while (slot.pause) {
            if (slot.restart)
                return false;
            const uint32_t interval = std::max<uint32_t>(slot.pauseInterval, 1);
            for (uint32_t slept = 0; slept < interval && slot.pause && !slot.restart; slept += kSleepStepMs)
                cThread::sleep(std::min(kSleepStepMs, interval - slept));
        }
        return !slot.restart;
    };
    // Reads the rings of one level until they cover its rectangle. A level of the view region
    // is to be finished: tiles that other readers had are waited for in a second walk.
    auto readRings = [&](int k, int L, const LevelGeometry& g, bool viewRegion) {
        if (g.w0 <= 0 || g.h0 <= 0)
            return RingEnd::Covered; // an empty region: nothing to read
        const int limit = prefetch::ringLimit(g, tw, th);
        slot.readRefused = false;
        slot.heldElsewhere = false;
        slot.settling = false;
        for (int m = 1;; ++m) {
            const Rect r = prefetch::ring(g, m, tw, th);
            if (viewRegion && logging)
                logLine("PF:--- Layer %d level %d rect %d: rect region %d,%d %dx%d", k, L, m, r.x, r.y, r.w, r.h);
            if (fetchRegion(nullptr, k, L, r.x, r.y, r.w, r.h, &slot.restart, &cKov::prefetchReadTile))
                result = true;
            // A tile that failed but is not given up yet is read in the pass that follows.
            if (slot.readAgain)
                result = true;
            if (slot.restart)
                return RingEnd::Restart;
            if (slot.pause)
                return RingEnd::Paused;
            if (!prefetch::ringCovers(g, r) && m < limit)
                continue;
            if (slot.readRefused)
                return RingEnd::Refused;
            if (!slot.heldElsewhere || !viewRegion)
                return RingEnd::Covered;
            if (slot.settling)
                return RingEnd::Held;
            slot.settling = true;
            slot.heldElsewhere = false;
            m = 0;
        }
    };
    // The level's rectangle of a region, or false when the level cannot be read.
    auto levelOf = [&](int k, int L, const Rect& area, LevelGeometry& g) {
        const int f = file->levelEntry(k, L);
        if (f < 0 || f >= cImageFile::kMaxLevelEntries)
            return false;
        const double z = file->levels[static_cast<size_t>(f)].zoom;
        if (!(z > 0.0))
            return false;
        g = prefetch::levelGeometry(area, zA * z, zB * z, view->anchorX, view->anchorY);
        return true;
    };

    // Phase 1: the view region, layer by layer from the focus outwards.
    for (int i = 0; i < layers; ++i) {
        const int k = view->layerOrder[static_cast<size_t>(i)];
        if (k < 0 || k >= layers)
            continue;
        const auto K = static_cast<size_t>(k);
        if (detail && logging) {
            const int c = completedLevel[K];
            logLine("PF: === Layer %d, file %d (plevel=%d)", k, file->levelEntry(k, c), c);
        }
        for (int L = slot.levels[K] - 1; L >= view->viewLevel; --L) {
            if (!waitWhilePaused())
                return result;
            // The level past the layer's own (the thumbnail) is never read; nor is an entry
            // outside the image's ring of levels.
            const int f = file->levelEntry(k, L);
            if (L >= file->levelsPerLayer[K] || !file->isLevelEntryInUse(f))
                continue;
            LevelGeometry g;
            if (!levelOf(k, L, region, g))
                continue;
            if (logging)
                logLine("PF:--- Layer %d level %d: view region %d,%d %dx%d -> %d,%d %dx%d", k, L, viewRect.x,
                        viewRect.y, viewRect.w, viewRect.h, g.x0, g.y0, g.w0, g.h0);
            const RingEnd end = readRings(k, L, g, true);
            if (end == RingEnd::Restart)
                return result;
            if (end == RingEnd::Paused || end == RingEnd::Refused || end == RingEnd::Held)
                continue; // the level stays unfinished
            // The level is complete once every configured thread has finished it.
            slot.levels[K] = L;
            bool everyThread = true;
            for (int s = 0; s < view->configuredThreads && everyThread; ++s)
                everyThread = prefetchSlots[static_cast<size_t>(s)].levels[K] <= L;
            if (!everyThread)
                continue;
            // Only lowered here: a thread that finished a coarser level later does not undo it.
            int current = completedLevel[K].load();
            while (current > L && !completedLevel[K].compare_exchange_weak(current, L)) {
            }
            if (k == layer)
                reportProgress(ComputeViewProgress());
        }
        if (slot.restart)
            return result;
    }

    if (!prefetchEnabled)
        return result;

    // Phase 2: the prefetch region of the motion, for the layers that bracket the focus.
    if (!phaseTwoLowered)
        phaseTwoLowered = slot.thread.adjustPriority(-1);
    const Rect area = prefetch::prefetchRegion(region, view->motion, tw, th, view->inputWidth * zA,
                                               view->inputHeight * zB);
    if (logging)
        logLine("PF:--- Prefetch region %d,%d %dx%d (%d) -> %d,%d %dx%d", viewRect.x, viewRect.y, viewRect.w,
                viewRect.h, view->motion, area.x, area.y, area.w, area.h);
    bool restart = false;
    for (int k = view->lowerLayer; k <= view->upperLayer && k < layers && !restart; ++k) {
        for (int L = file->levelsPerLayer[static_cast<size_t>(k)] - 1; L >= view->viewLevel; --L) {
            if (!waitWhilePaused()) {
                restart = true;
                break;
            }
            LevelGeometry g;
            if (!levelOf(k, L, area, g))
                continue;
            if (logging)
                logLine("PF:--- Layer %d level %d: prefetch region %d,%d %dx%d -> %d,%d %dx%d", k, L, area.x, area.y,
                        area.w, area.h, g.x0, g.y0, g.w0, g.h0);
            const RingEnd end = readRings(k, L, g, false);
            if (end == RingEnd::Restart) {
                restart = true;
                break;
            }
        }
    }
    if (phaseTwoLowered && slot.thread.adjustPriority(1))
        phaseTwoLowered = false;
    return result;
}
