/*
 * Builds a condition variable from a semaphore and a count of waiters guarded by fLock. A waiter
 * registers, releases the caller's mutex, sleeps on the semaphore and takes the mutex again.
 */
#include "conference/tolvane/support/ZCondVar.h"

#include "messaging/ZThread.h"

void ZCondVar::Enter()
{
    std::lock_guard lock(fLock);
    ++fWaiting;
}

void ZCondVar::LeaveAfterFailedWait()
{
    std::lock_guard lock(fLock);
    // A signal may have counted this waiter out already.
    if (fWaiting > 0)
        --fWaiting;
}

int32_t ZCondVar::Wait(ZMutex& mutex, int64_t limit)
{
    // Registering before the release means a signal sent in between leaves a unit that the wait
    // below picks up.
    Enter();
    const int32_t holds = mutex.ReleaseAll();
    if (fSem.Wait(1, limit) != kZAcquired)
        LeaveAfterFailedWait();
    const int32_t r = mutex.Acquire();
    // Restores the nesting depth that ReleaseAll dropped.
    if (r == kZAcquired)
        mutex.fHolds = holds;
    return r;
}

int32_t ZCondVar::Wait(ZLightMutex& mutex, int64_t limit)
{
    Enter();
    mutex.Release();
    if (fSem.Wait(1, limit) != kZAcquired)
        LeaveAfterFailedWait();
    return mutex.Acquire();
}

void ZCondVar::Signal()
{
    std::lock_guard lock(fLock);
    if (fWaiting > 0) {
        fSem.Signal(1);
        --fWaiting;
    }
}

void ZCondVar::Broadcast()
{
    std::lock_guard lock(fLock);
    if (fWaiting > 0) {
        fSem.Signal(fWaiting);
        fWaiting = 0;
    }
}
