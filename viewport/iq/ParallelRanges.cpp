#include "viewport/iq/ParallelRanges.h"

#include <algorithm>
#include <thread>

#include "client/cDecodePool.h"

namespace iqkit {

namespace {

// Below this many elements a strip is done on the calling thread: handing ranges to other
// threads costs more than it saves. Larger strips go in ranges of about kRange elements, small
// enough that every pool thread finds some when it wakes (threads that wake late find the
// ranges taken: seven helpers and ranges twice as large left half of them idle).
constexpr size_t kMinimumParallel = size_t(1) << 18;
constexpr size_t kRange = size_t(1) << 15;
constexpr size_t kMostRanges = 64;

// The processors, counted once: the C library reads them from a system file at every ask
// (three system calls, some microseconds: a view's stain processing asks several times).
int cores()
{
    static const int count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return count;
}

// The pool threads that may help with ranges: fewer than the cores, the caller taking its share.
int helperCount(const cDecodePool& pool) { return std::min(pool.threads(), cores() - 1); }

} // namespace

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
    const size_t ranges = std::clamp<size_t>(n / kRange, 1, kMostRanges);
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
