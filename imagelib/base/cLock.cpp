#include "base/cLock.h"

void cLock::lock()
{
    // The waiting count changes outside the lock, so it is only an approximate figure.
    waiting_.fetch_add(1, std::memory_order_relaxed);
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    depth_.fetch_add(1, std::memory_order_relaxed);
    total_.fetch_add(1, std::memory_order_relaxed);
}

bool cLock::try_lock()
{
    if (!mutex_.try_lock())
        return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_.fetch_add(1, std::memory_order_relaxed);
    total_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void cLock::unlock()
{
    depth_.fetch_sub(1, std::memory_order_relaxed);
    mutex_.unlock();
}
