#pragma once
// A recursive lock with counters kept for inspection. Lockable, so std::lock_guard<cLock> works.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class cLock {
public:
    cLock() = default;
    ~cLock() = default;
    cLock(const cLock&) = delete;
    cLock& operator=(const cLock&) = delete;

    void lock();
    // Takes the lock when it is free (or this thread holds it already); false otherwise.
    bool try_lock();
    void unlock();

    // Figures for inspection only; nothing decides on them.
    std::thread::id owner() const { return owner_.load(std::memory_order_relaxed); }
    int32_t waiting() const { return waiting_.load(std::memory_order_relaxed); }
    int32_t depth() const { return depth_.load(std::memory_order_relaxed); }
    int32_t total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::recursive_mutex mutex_;
    // The thread that entered last; not cleared on leaving.
    std::atomic<std::thread::id> owner_{};
    std::atomic<int32_t> waiting_{0};
    std::atomic<int32_t> depth_{0};
    std::atomic<int32_t> total_{0};
};
