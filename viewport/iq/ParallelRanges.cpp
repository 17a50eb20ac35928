#include "viewport/iq/ParallelRanges.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "client/cDecodePool.h"
#include "platform/Processors.h"

namespace iqkit {

namespace {

// Below this many elements a strip is done on the calling thread: handing ranges to other
// threads costs more than it saves. Larger strips go in ranges of about kRange elements, small
// enough that every pool thread finds some when it wakes (threads that wake late find the
// ranges taken: seven helpers and ranges twice as large left half of them idle), and that the
// last range of a phase keeps the others waiting only briefly (some of the machine's cores run
// half as fast again as the others when all are busy).
constexpr size_t kMinimumParallel = size_t(1) << 18;
constexpr size_t kRange = size_t(1) << 14;
constexpr size_t kMostRanges = 128;

// The processors, counted once: each ask is a system call, and a view's stain processing asks
// several times.
int cores()
{
    static const int count = platform::processorCount();
    return count;
}

// The pool threads that may help with ranges: fewer than the cores, the caller taking its share.
int helperCount(const cDecodePool& pool) { return std::min(pool.threads(), cores() - 1); }

// Rounds of waiting for the phase before to end after which a thread lets others run: the
// range it waits for is being worked on, but its thread may have been put aside by the system.
constexpr int kSpinsBeforeYield = 2048;

inline void spinPause()
{
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// What the threads of runPhases() share: which ranges of each phase are taken and done, and
// which phase may start.
class PhaseBoard {
public:
    PhaseBoard(size_t n, size_t ranges, const std::vector<RangeWorkers::Phase>& phases, int workers)
        : workers_(std::max(1, workers)), n_(n), ranges_(ranges), step_((n + ranges - 1) / ranges), phases_(phases),
          taken_(new std::atomic<uint8_t>[ranges * phases.size()]), done_(new std::atomic<size_t>[phases.size()])
    {
        for (size_t i = 0; i < ranges * phases.size(); ++i)
            taken_[i].store(0, std::memory_order_relaxed);
        for (size_t p = 0; p < phases.size(); ++p)
            done_[p].store(0, std::memory_order_relaxed);
    }

    // One thread's part (worker 0 is the caller, 1 and up the pool's threads): every phase in turn.
    // In the first it takes its own share of the ranges, then any left; in the later ones the
    // ranges it did in the first, the most recent first (still in its nearest cache), then any
    // left.
    void takePart(int worker)
    {
        std::vector<size_t> mine;
        for (size_t p = 0; p < phases_.size(); ++p) {
            if (!waitForPhase(p))
                continue;
            if (p == 0) {
                // Its own share first: a thread works on the same pixels pass after pass, whose
                // planes its caches may hold still; taken from another core's cache, they cost
                // the first phase about a third of its time.
                const size_t first = ranges_ * size_t(worker) / size_t(workers_);
                const size_t last = ranges_ * size_t(worker + 1) / size_t(workers_);
                for (size_t r = first; r < last; ++r)
                    if (take(p, r)) {
                        mine.push_back(r);
                        run(p, r);
                    }
                for (size_t r = 0; r < ranges_; ++r)
                    if (take(p, r)) {
                        mine.push_back(r);
                        run(p, r);
                    }
                continue;
            }
            for (auto r = mine.rbegin(); r != mine.rend(); ++r)
                if (take(p, *r))
                    run(p, *r);
            for (size_t r = 0; r < ranges_; ++r)
                if (take(p, r))
                    run(p, r);
        }
    }

private:
    // Waits until phase p may start; false when it has ended already (nothing left to take).
    bool waitForPhase(size_t p)
    {
        for (int round = 1; ready_.load(std::memory_order_acquire) < p; ++round) {
            spinPause();
            if (round % kSpinsBeforeYield == 0)
                std::this_thread::yield();
        }
        return ready_.load(std::memory_order_acquire) == p;
    }

    bool take(size_t p, size_t r)
    {
        std::atomic<uint8_t>& flag = taken_[p * ranges_ + r];
        return flag.load(std::memory_order_relaxed) == 0 && flag.exchange(1, std::memory_order_relaxed) == 0;
    }

    void run(size_t p, size_t r)
    {
        const size_t begin = std::min(n_, r * step_);
        const size_t end = std::min(n_, begin + step_);
        if (begin < end)
            phases_[p].work(r, begin, end);
        // The thread that ends a phase's last range ends the phase.
        if (done_[p].fetch_add(1, std::memory_order_acq_rel) + 1 == ranges_) {
            if (phases_[p].after)
                phases_[p].after();
            ready_.store(p + 1, std::memory_order_release);
        }
    }

    const int workers_; // the caller and the pool threads that may take part
    const size_t n_;
    const size_t ranges_;
    const size_t step_;
    const std::vector<RangeWorkers::Phase>& phases_;
    std::unique_ptr<std::atomic<uint8_t>[]> taken_;
    std::unique_ptr<std::atomic<size_t>[]> done_;
    std::atomic<size_t> ready_{0}; // the phase that may run (phases before it have ended)
};

} // namespace

size_t RangeWorkers::rangeCount(size_t n)
{
    return n < kMinimumParallel ? 1 : std::clamp<size_t>(n / kRange, 1, kMostRanges);
}

void RangeWorkers::runPhases(size_t n, const std::vector<Phase>& phases)
{
    if (n == 0 || phases.empty())
        return;
    cDecodePool& pool = cDecodePool::shared();
    const int helpers = helperCount(pool);
    const size_t ranges = rangeCount(n);
    if (ranges == 1 || helpers <= 0) {
        // On this thread alone, over the same ranges: each range's results have their place.
        const size_t step = (n + ranges - 1) / ranges;
        for (const Phase& phase : phases) {
            for (size_t r = 0; r < ranges; ++r)
                if (r * step < n)
                    phase.work(r, r * step, std::min(n, (r + 1) * step));
            if (phase.after)
                phase.after();
        }
        return;
    }
    PhaseBoard board(n, ranges, phases, helpers + 1);
    // One job per thread, each taking part in every phase; a thread that comes late takes
    // part from the phase then running, or finds the pass ended.
    pool.runPass(this, helpers + 1, helpers, [&board, helpers](int, int worker) { board.takePart(std::min(worker, helpers)); });
}

bool RangeWorkers::spreads(size_t n)
{
    return n >= kMinimumParallel && helperCount(cDecodePool::shared()) > 0;
}

void RangeWorkers::forEachRange(size_t n, const RangeFunction& fn)
{
    cDecodePool& pool = cDecodePool::shared();
    const int helpers = helperCount(pool);
    if (n < kMinimumParallel || helpers <= 0) {
        fn(0, n);
        return;
    }
    const size_t ranges = rangeCount(n);
    const size_t step = (n + ranges - 1) / ranges;
    pool.runPass(this, static_cast<int>(ranges), helpers, [&](int range, int) {
        const size_t begin = std::min(n, size_t(range) * step);
        const size_t end = std::min(n, begin + step);
        if (begin < end)
            fn(begin, end);
    });
}

void forEachRange(size_t n, const RangeFunction& fn)
{
    RangeWorkers workers;
    workers.forEachRange(n, fn);
}

} // namespace iqkit
