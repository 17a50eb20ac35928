#pragma once
// Splits the pixels of a large strip into ranges that a few threads work on at once. The
// results never depend on how the work was split.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace iqkit {

using RangeFunction = std::function<void(size_t, size_t)>;

// A few worker threads kept for the many strips of a view: starting threads for every pass
// of every strip cost about as much as the passes themselves. The threads are started when
// first needed and joined by the destructor. One caller at a time.
class RangeWorkers {
public:
    RangeWorkers() = default;
    ~RangeWorkers();
    RangeWorkers(const RangeWorkers&) = delete;
    RangeWorkers& operator=(const RangeWorkers&) = delete;

    // Runs fn(begin, end) over consecutive ranges covering [0, n), on the calling thread alone
    // for small n, else on up to a few threads at once; returns once every range is done.
    void forEachRange(size_t n, const RangeFunction& fn);

private:
    // Worker `index` does range index + 1 of every job after generation `seen`.
    void work(size_t index, uint64_t seen);
    // Starts workers until `count` run; fewer when the system has no more threads to give.
    size_t startWorkers(size_t count);

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const RangeFunction* job_ = nullptr;
    size_t n_ = 0;
    size_t step_ = 0;
    size_t ranges_ = 0;
    size_t pending_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

// The same with workers started and joined within the call.
void forEachRange(size_t n, const RangeFunction& fn);

} // namespace iqkit
