/*
 * Spreads a batch of jobs over a crew of threads and the caller. run() publishes the batch under
 * the mutex and drains it as worker 0 beside the crew; indices are handed out under the lock,
 * while the jobs themselves run outside it.
 */
#include "client/cTileDecoders.h"

#include <algorithm>

cTileDecoders::cTileDecoders(int threads) : threadCount_(std::max(0, threads)) {}

cTileDecoders::~cTileDecoders()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : crew_)
        thread.join();
}

void cTileDecoders::run(int count, const Work& work)
{
    if (count <= 0)
        return;
    std::unique_lock<std::mutex> hold(mutex_);
    if (crew_.empty() && count > 1) {
        crew_.reserve(static_cast<size_t>(threadCount_));
        for (int i = 1; i <= threadCount_; ++i)
            crew_.emplace_back(&cTileDecoders::crewMain, this, i);
    }
    work_ = &work;
    count_ = count;
    next_ = 0;
    ++batch_;
    wake_.notify_all();
    drain(0, hold);
    // Handed out is not finished: with 3 jobs and next_ at 3, a crew thread may still be inside
    // job 2. Returning then would end the life of `work`, of which only the address is kept.
    ended_.wait(hold, [this] { return next_ >= count_ && running_ == 0; });
    work_ = nullptr;
    count_ = 0;
}

void cTileDecoders::drain(int worker, std::unique_lock<std::mutex>& hold)
{
    while (work_ && next_ < count_) {
        const int job = next_++;
        const Work* work = work_;
        ++running_;
        hold.unlock();
        (*work)(job, worker);
        hold.lock();
        --running_;
    }
    ended_.notify_all();
}

void cTileDecoders::crewMain(int worker)
{
    std::unique_lock<std::mutex> hold(mutex_);
    uint64_t seen = 0;
    for (;;) {
        wake_.wait(hold, [&] { return stop_ || (batch_ != seen && work_ && next_ < count_); });
        if (stop_)
            return;
        seen = batch_;
        drain(worker, hold);
    }
}
