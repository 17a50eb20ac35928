#include "messaging/QvkSemaphore.h"

#include <cerrno>
#include <chrono>

QvkSemaphore::QvkSemaphore(int32_t initialCount, int32_t maximumCount)
    : fCount(initialCount), fMaximum(maximumCount)
{
}

QvkSemaphore::WaitResult QvkSemaphore::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(fMutex);
    auto ready = [this] { return fClosed || fCount > 0; };
    if (timeoutMs == kInfinite)
        fCond.wait(lock, ready);
    else if (!fCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return WaitResult::Timeout;
    if (fClosed)
        return WaitResult::Failed;
    --fCount;
    return WaitResult::Signalled;
}

bool QvkSemaphore::Release(int32_t count)
{
    {
        std::lock_guard lock(fMutex);
        if (fClosed || count <= 0 || count > fMaximum - fCount) {
            errno = EOVERFLOW;
            return false;
        }
        fCount += count;
    }
    fCond.notify_all();
    return true;
}

void QvkSemaphore::Close()
{
    {
        std::lock_guard lock(fMutex);
        fClosed = true;
    }
    fCond.notify_all();
}

int32_t QvkSemaphore::Count() const
{
    std::lock_guard lock(fMutex);
    return fCount;
}
