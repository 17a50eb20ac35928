#include "viewport/iq/ParallelRanges.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace iqkit {

namespace {

// Below this many elements per range the start of a thread costs more than it saves.
constexpr size_t kMinimumRange = size_t(1) << 18;
constexpr size_t kMostThreads = 8;

size_t rangeCount(size_t n)
{
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    return std::clamp<size_t>(n / kMinimumRange, 1, std::min(cores, kMostThreads));
}

} // namespace

void forEachRange(size_t n, const std::function<void(size_t, size_t)>& fn)
{
    const size_t ranges = rangeCount(n);
    if (ranges <= 1) {
        fn(0, n);
        return;
    }
    const size_t step = (n + ranges - 1) / ranges;
    std::vector<std::thread> helpers;
    helpers.reserve(ranges - 1);
    for (size_t begin = step; begin < n; begin += step) {
        const size_t end = std::min(n, begin + step);
        try {
            helpers.emplace_back(fn, begin, end);
        } catch (const std::system_error&) {
            fn(begin, end); // no thread to be had: this one does the range
        }
    }
    fn(0, std::min(n, step));
    for (std::thread& t : helpers)
        t.join();
}

} // namespace iqkit
