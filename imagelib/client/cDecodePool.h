#pragma once
// The decode threads of the process: one pool, sized to the processors the process may run on
// and started with the first batch that needs it, serves the views of every client and cache.
// A view hands in one batch of tile jobs and takes jobs from it itself: it never waits idly
// while its own jobs are pending, and returns once every job of its batch has ended. Pool
// threads take jobs of the oldest batch that still has some, up to the number of helpers that
// batch allows.
//
// An owner (a client) that closes cancels its work: jobs of its batches not yet started are
// dropped (the batches' callers learn which ran), and cancel() returns once none of its jobs
// runs. The pool's threads are joined by its destructor; the shared pool is destroyed at exit.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Thread.h"

class cDecodePool {
public:
    // job index, worker number (0: the batch's own caller, 1 .. threads(): a pool thread)
    using Work = std::function<void(int job, int worker)>;

    explicit cDecodePool(int threads);
    ~cDecodePool();
    cDecodePool(const cDecodePool&) = delete;
    cDecodePool& operator=(const cDecodePool&) = delete;

    // The pool of the process: one thread fewer than its processors, at least kLeastThreads and
    // at most kMaxThreads.
    static cDecodePool& shared();
    static constexpr int kMaxThreads = 15;
    // Even on one processor: the tiles of a view are read as well as decoded on the pool, and a
    // read that the disk or an image server holds up must not hold back every other tile.
    static constexpr int kLeastThreads = 1;

    int threads() const { return threadCount_; }
    // Runs work(0 .. count-1), in order of job number, on the calling thread and on at most
    // `helpers` pool threads; returns when every job has ended or was dropped by
    // cancel(owner). ran (if given) gets count flags: which jobs ran.
    void run(const void* owner, int count, int helpers, const Work& work, std::vector<uint8_t>* ran = nullptr);
    // As run(), for one of several passes handed in one right after another (the passes over a
    // strip): the threads that ran its jobs, and the caller waiting for its last ones, look for
    // the next pass (or the end) for a moment before they sleep, since waking a sleeping thread
    // here costs more than the slowest thread of a pass takes to finish.
    void runPass(const void* owner, int count, int helpers, const Work& work);
    // Drops the owner's jobs not yet started and waits until none of its jobs runs.
    void cancel(const void* owner);
    // The owner's jobs handed in and not yet started, and those running on pool threads.
    int pending(const void* owner);
    int running(const void* owner);

private:
    struct Batch {
        const void* owner = nullptr;
        const Work* work = nullptr;
        std::vector<uint8_t>* ran = nullptr;
        int count = 0;
        int next = 0;
        std::atomic<int> running{0}; // jobs running, on any thread (read unlocked while spinning)
        int poolRunning = 0; // of them on pool threads
        int helpers = 0;
        bool cancelled = false;
        bool pass = false; // runPass(): its threads stay awake a moment when it ends
    };
    void submit(Batch& batch);
    void threadMain(int worker);
    // A batch a pool thread may take a job of, or null.
    Batch* takeable();
    // Runs one job of the batch, unlocking while it runs.
    void runJob(Batch& batch, int worker, std::unique_lock<std::mutex>& hold);
    // Unlocks and watches `done` (atomics only) for a moment, then locks again.
    template <typename Done>
    void spinUntil(std::unique_lock<std::mutex>& hold, const Done& done);
    // Locks, trying again for a while before sleeping on the lock. The threads of a pass want
    // it all at once (when the pass comes, and as their jobs end), and sleepers are woken one by
    // one, each when the one before lets go: fourteen threads took 0.05 ms to start on a pass.
    static void lockSpinning(std::unique_lock<std::mutex>& hold);

    const int threadCount_;
    std::vector<platform::Thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;    // a batch was handed in, or the pool stops
    std::condition_variable changed_; // a job ended, or a batch was cancelled
    std::deque<Batch*> batches_;
    std::atomic<uint64_t> handedIn_{0}; // batches handed in so far
    std::atomic<bool> stop_{false};
};
