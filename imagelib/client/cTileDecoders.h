#pragma once
// A small crew of decode threads that work through one batch of jobs together with the thread
// that hands the batch in. A view needs all of its tiles before it can be drawn, so the caller
// does not wait idly: it takes jobs from the same batch and returns once every job has ended.
//
// Threads are started on the first batch and joined by the destructor. One batch runs at a
// time; run() is called by the owner's thread only.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class cTileDecoders {
public:
    // job index, worker number (0: the calling thread, 1..threads: the crew)
    using Work = std::function<void(int job, int worker)>;

    explicit cTileDecoders(int threads);
    ~cTileDecoders();
    cTileDecoders(const cTileDecoders&) = delete;
    cTileDecoders& operator=(const cTileDecoders&) = delete;

    int threads() const { return threadCount_; }
    // Runs work(0 .. count-1) across the crew and the calling thread; returns when all ended.
    void run(int count, const Work& work);

private:
    void crewMain(int worker);
    // Takes and runs jobs of the current batch until none is left.
    void drain(int worker, std::unique_lock<std::mutex>& hold);

    const int threadCount_;
    std::vector<std::thread> crew_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a batch was handed in, or the crew is to stop
    std::condition_variable ended_; // a job of the batch ended
    const Work* work_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int running_ = 0;
    uint64_t batch_ = 0;
    bool stop_ = false;
};
