#include "client/cDecodePool.h"
#include "platform/Processors.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// How long a thread that ran a job of a pass looks for the next pass before it sleeps. Waking
// fourteen sleeping threads costs the waker about 0.15 ms here and the last of them wakes
// 0.25 ms later, more than a pass over a view takes; and one thread the system holds up keeps
// a pass open for up to a millisecond while the others wait. Two milliseconds bridge the passes
// over a strip, a held-up thread included, and the composition of a next view handed straight in.
constexpr std::chrono::microseconds kPassSpin{2000};
// Tries for the lock before a watching thread sleeps on it: some tens of microseconds.
constexpr int kLockTries = 4096;

inline void spinPause()
{
#if defined(__x86_64__)
    _mm_pause();
#endif
}

} // namespace

cDecodePool::cDecodePool(int threads) : threadCount_(std::clamp(threads, 0, kMaxThreads)) {}

cDecodePool::~cDecodePool()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (platform::Thread& thread : threads_)
        thread.join();
}

cDecodePool& cDecodePool::shared()
{
    static cDecodePool pool(std::max(platform::processorCount() - 1, kLeastThreads));
    return pool;
}

void cDecodePool::run(const void* owner, int count, int helpers, const Work& work, std::vector<uint8_t>* ran)
{
    if (ran)
        ran->assign(static_cast<size_t>(std::max(count, 0)), 0);
    if (count <= 0)
        return;
    Batch batch;
    batch.owner = owner;
    batch.work = &work;
    batch.ran = ran;
    batch.count = count;
    batch.helpers = std::clamp(helpers, 0, threadCount_);
    submit(batch);
}

void cDecodePool::runPass(const void* owner, int count, int helpers, const Work& work)
{
    if (count <= 0)
        return;
    Batch batch;
    batch.owner = owner;
    batch.work = &work;
    batch.count = count;
    batch.helpers = std::clamp(helpers, 0, threadCount_);
    batch.pass = true;
    submit(batch);
}

void cDecodePool::submit(Batch& batch)
{
    const int count = batch.count;
    std::unique_lock<std::mutex> hold(mutex_);
    if (batch.helpers > 0 && count > 1) {
        // Started once, with the first batch that can use them.
        if (threads_.empty()) {
            threads_.reserve(static_cast<size_t>(threadCount_));
            for (int i = 1; i <= threadCount_; ++i)
                threads_.emplace_back(&cDecodePool::threadMain, this, i);
        }
        batches_.push_back(&batch);
        handedIn_.fetch_add(1, std::memory_order_relaxed);
        // The wake-ups are sent with the lock let go, so that each woken thread takes its job at
        // once rather than after the last wake-up. Only as many threads as can find a job are
        // woken (this thread takes one): on a virtual machine each costs this thread about ten
        // microseconds, whether the woken thread finds work or not.
        const int wanted = std::min(batch.helpers, count - 1);
        hold.unlock();
        if (wanted >= threadCount_) {
            wake_.notify_all();
        } else {
            for (int i = 0; i < wanted; ++i)
                wake_.notify_one();
        }
        hold.lock();
    }
    while (!batch.cancelled && batch.next < batch.count)
        runJob(batch, 0, hold);
    const auto finished = [&batch] { return batch.running.load(std::memory_order_acquire) == 0; };
    if (batch.pass && !finished())
        spinUntil(hold, finished);
    changed_.wait(hold, finished);
    batches_.erase(std::remove(batches_.begin(), batches_.end(), &batch), batches_.end());
}

void cDecodePool::cancel(const void* owner)
{
    std::unique_lock<std::mutex> hold(mutex_);
    for (Batch* batch : batches_)
        if (batch->owner == owner)
            batch->cancelled = true;
    changed_.notify_all();
    changed_.wait(hold, [this, owner] {
        for (const Batch* batch : batches_)
            if (batch->owner == owner && batch->poolRunning > 0)
                return false;
        return true;
    });
}

int cDecodePool::pending(const void* owner)
{
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (const Batch* batch : batches_)
        if (batch->owner == owner && !batch->cancelled)
            n += batch->count - batch->next;
    return n;
}

int cDecodePool::running(const void* owner)
{
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (const Batch* batch : batches_)
        if (batch->owner == owner)
            n += batch->running;
    return n;
}

cDecodePool::Batch* cDecodePool::takeable()
{
    for (Batch* batch : batches_)
        if (!batch->cancelled && batch->next < batch->count && batch->poolRunning < batch->helpers)
            return batch;
    return nullptr;
}

void cDecodePool::runJob(Batch& batch, int worker, std::unique_lock<std::mutex>& hold)
{
    const int job = batch.next++;
    ++batch.running;
    if (worker > 0)
        ++batch.poolRunning;
    if (batch.ran)
        (*batch.ran)[static_cast<size_t>(job)] = 1;
    hold.unlock();
    (*batch.work)(job, worker);
    if (batch.pass)
        lockSpinning(hold);
    else
        hold.lock();
    --batch.running;
    if (worker > 0)
        --batch.poolRunning;
    changed_.notify_all();
}

template <typename Done>
void cDecodePool::spinUntil(std::unique_lock<std::mutex>& hold, const Done& done)
{
    hold.unlock();
    const auto until = std::chrono::steady_clock::now() + kPassSpin;
    for (int round = 1; !done(); ++round) {
        spinPause();
        if (round % 64 == 0 && std::chrono::steady_clock::now() >= until)
            break;
    }
    lockSpinning(hold);
}

void cDecodePool::lockSpinning(std::unique_lock<std::mutex>& hold)
{
    for (int round = 0; !hold.try_lock(); ++round) {
        if (round == kLockTries) {
            hold.lock();
            return;
        }
        spinPause();
    }
}

void cDecodePool::threadMain(int worker)
{
    std::unique_lock<std::mutex> hold(mutex_);
    bool ranPass = false;
    for (;;) {
        Batch* batch = nullptr;
        if (ranPass && !stop_ && !takeable()) {
            const uint64_t seen = handedIn_.load(std::memory_order_relaxed);
            spinUntil(hold, [this, seen] { return stop_ || handedIn_.load(std::memory_order_relaxed) != seen; });
        }
        wake_.wait(hold, [this, &batch] { return stop_ || (batch = takeable()) != nullptr; });
        if (stop_)
            return;
        ranPass = batch->pass;
        runJob(*batch, worker, hold);
        // Another pool thread may have been held back by a batch's helper limit. This thread
        // takes the next job itself: another is woken only when there is room for both, as each
        // wake-up that finds nothing to take costs this thread a system call.
        const Batch* more = takeable();
        if (more && more->poolRunning + 1 < more->helpers && more->count - more->next > 1)
            wake_.notify_one();
    }
}
