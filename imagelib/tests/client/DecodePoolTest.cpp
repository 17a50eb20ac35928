// The process's decode pool: batches of several owners share its threads, and an owner's
// cancel drops its jobs not yet started and returns once none of them runs.
#include "client/cDecodePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Blocks the jobs that reach it until opened.
class Gate {
public:
    void pass()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return open_; });
    }
    void waitFor(int waiters)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return waiting_ >= waiters; });
    }
    void open()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST(DecodePool, CancelDropsPendingJobsWaitsForRunningOnesAndSparesOtherOwners)
{
    cDecodePool pool(2);
    const int ownerA = 0, ownerB = 0;
    Gate gate;
    std::atomic<int> laterJobs{0};
    std::vector<uint8_t> ranA, ranB;
    // A's first three jobs (its caller's and two pool threads') hold at the gate; the rest wait.
    std::thread a([&] {
        pool.run(&ownerA, 1000, 2, [&](int job, int) {
            if (job < 3)
                gate.pass();
            else
                ++laterJobs;
        }, &ranA);
    });
    gate.waitFor(3);
    EXPECT_EQ(pool.pending(&ownerA), 997);
    EXPECT_EQ(pool.running(&ownerA), 3);
    // B's caller works through its own batch while the pool threads are held by A's jobs.
    std::atomic<int> jobsB{0};
    pool.run(&ownerB, 50, 2, [&](int, int) { ++jobsB; }, &ranB);
    EXPECT_EQ(jobsB, 50);
    EXPECT_EQ(std::accumulate(ranB.begin(), ranB.end(), 0), 50);

    std::atomic<bool> cancelled{false};
    std::thread closer([&] {
        pool.cancel(&ownerA);
        cancelled = true;
    });
    // The cancel takes A's waiting jobs at once; it returns only after the running ones end.
    while (pool.pending(&ownerA) != 0)
        std::this_thread::yield();
    EXPECT_FALSE(cancelled);
    gate.open();
    closer.join();
    a.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(laterJobs, 0);
    EXPECT_EQ(std::accumulate(ranA.begin(), ranA.end(), 0), 3);
    EXPECT_EQ(pool.running(&ownerA), 0);
    // The pool serves the owner again afterwards.
    std::atomic<int> again{0};
    pool.run(&ownerA, 20, 2, [&](int, int) { ++again; });
    EXPECT_EQ(again, 20);
}

TEST(DecodePool, WithoutHelpersTheCallerRunsEveryJob)
{
    cDecodePool pool(3);
    const int owner = 0;
    std::vector<int> workers;
    pool.run(&owner, 10, 0, [&](int, int worker) { workers.push_back(worker); });
    EXPECT_EQ(workers, std::vector<int>(10, 0));
}

// Passes handed in one after another: each returns only once every one of its jobs has ended,
// also a pool thread's job that outlasts the caller's moment of watching for the end, so that the
// next pass sees all of the last one's results.
TEST(DecodePool, EachPassEndsOnlyWhenAllItsJobsHave)
{
    cDecodePool pool(3);
    const int owner = 0;
    std::atomic<int> done{0};
    for (int pass = 0; pass < 20; ++pass) {
        std::atomic<bool> slowTaken{false};
        pool.runPass(&owner, 16, 3, [&](int, int worker) {
            // Jobs long enough for the pool threads to take some; the first of theirs far longer.
            const bool slow = worker > 0 && !slowTaken.exchange(true);
            std::this_thread::sleep_for(std::chrono::microseconds(slow ? 3000 : 200));
            ++done;
        });
        ASSERT_EQ(done, 16 * (pass + 1)) << "pass " << pass;
        EXPECT_EQ(pool.running(&owner), 0);
    }
    // A pass without helpers, or of one job, is the caller's alone.
    std::vector<int> workers;
    pool.runPass(&owner, 3, 0, [&](int, int worker) { workers.push_back(worker); });
    pool.runPass(&owner, 1, 3, [&](int, int worker) { workers.push_back(worker); });
    EXPECT_EQ(workers, std::vector<int>(4, 0));
}

} // namespace
