#include "viewport/iq/ParallelRanges.h"

#include <algorithm>
#include <system_error>

namespace iqkit {

namespace {

// Below this many elements per range handing a range to another thread costs more than it saves.
constexpr size_t kMinimumRange = size_t(1) << 18;
constexpr size_t kMostThreads = 8;

size_t rangeCount(size_t n)
{
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    return std::clamp<size_t>(n / kMinimumRange, 1, std::min(cores, kMostThreads));
}

} // namespace

RangeWorkers::~RangeWorkers()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

size_t RangeWorkers::startWorkers(size_t count)
{
    while (threads_.size() < count) {
        try {
            // A new worker waits for the next job, not one that ran before it started.
            threads_.emplace_back(&RangeWorkers::work, this, threads_.size(), generation_);
        } catch (const std::system_error&) {
            break; // no thread to be had: the caller does the ranges left over
        }
    }
    return threads_.size();
}

void RangeWorkers::forEachRange(size_t n, const RangeFunction& fn)
{
    size_t ranges = rangeCount(n);
    if (ranges > 1)
        ranges = std::min(ranges, startWorkers(ranges - 1) + 1);
    if (ranges <= 1) {
        fn(0, n);
        return;
    }
    const size_t step = (n + ranges - 1) / ranges;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        job_ = &fn;
        n_ = n;
        step_ = step;
        ranges_ = ranges;
        pending_ = ranges - 1;
        ++generation_;
    }
    wake_.notify_all();
    fn(0, std::min(n, step));
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return pending_ == 0; });
    job_ = nullptr;
}

void RangeWorkers::work(size_t index, uint64_t seen)
{
    const size_t range = index + 1; // range 0 is the caller's
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return stop_ || generation_ != seen; });
        if (stop_)
            return;
        seen = generation_;
        if (range >= ranges_)
            continue;
        const RangeFunction* job = job_;
        const size_t begin = std::min(n_, range * step_);
        const size_t end = std::min(n_, begin + step_);
        hold.unlock();
        if (begin < end)
            (*job)(begin, end);
        hold.lock();
        if (--pending_ == 0)
            done_.notify_one();
    }
}

void forEachRange(size_t n, const RangeFunction& fn)
{
    RangeWorkers workers;
    workers.forEachRange(n, fn);
}

} // namespace iqkit
