/*
 * Implements an ownerless light mutex, a recursive mutex and a scope guard, all blocking through
 * ZSem. The semaphore carries the lock between threads, while counters and the owner id record who
 * holds it and how deeply.
 */
#include "conference/tolvane/support/ZMutex.h"

#include "messaging/ZThread.h"

void ZMutexBase::AcquireOrThrow()
{
    if (Acquire() != kZAcquired)
        throw ZThread::Disposed();
}

int32_t ZLightMutex::Acquire()
{
    // The first thread in finds 0 and skips the semaphore; later ones wait for the unit that
    // Release sends when it sees others counted.
    if (fCount.fetch_add(1) > 0)
        return fSem.Wait(1);
    return kZAcquired;
}

void ZLightMutex::Release()
{
    if (fCount.fetch_sub(1) > 1)
        fSem.Signal(1);
}

ZMutex::ZMutex(const char* name, bool createLocked) : ZMutexBase(name), fSem(createLocked ? 0 : 1, name)
{
    if (createLocked) {
        fOwner = ZThread::CurrentThreadId();
        fHolds = 1;
    }
}

int32_t ZMutex::Acquire(int64_t limit)
{
    const uint32_t self = ZThread::CurrentThreadId();
    // Only the running thread stores its own id here, so a match proves that it already holds the
    // mutex.
    if (fOwner.load() == self) {
        ++fHolds;
        return kZAcquired;
    }
    if (const int32_t r = fSem.Wait(1, limit); r != kZAcquired)
        return r;
    fOwner = self;
    ++fHolds;
    return kZAcquired;
}

void ZMutex::Release()
{
    if (--fHolds == 0) {
        fOwner = 0;
        fSem.Signal(1);
    }
}

bool ZMutex::IsLocked()
{
    return fOwner.load() == ZThread::CurrentThreadId();
}

int32_t ZMutex::AcquireHolds(int32_t n)
{
    if (n < 1)
        return kZAcquired;
    if (fOwner.load() != ZThread::CurrentThreadId()) {
        if (const int32_t r = Acquire(); r != kZAcquired)
            return r;
        // With n = 3 a new owner ends at 3 holds, and one that had 2 ends at 5.
        --fHolds; // the acquisition's own hold is one of the n
    }
    fHolds += n;
    return kZAcquired;
}

int32_t ZMutex::ReleaseAll()
{
    if (fOwner.load() != ZThread::CurrentThreadId())
        return 0;
    const int32_t holds = fHolds;
    // Holds and owner are cleared before the signal, since the next owner writes them once it has
    // the unit.
    fHolds = 0;
    fOwner = 0;
    fSem.Signal(1);
    return holds;
}

ZLockGuard::ZLockGuard(ZMutexBase& lock, bool throwIfDisposed) : fLock(lock)
{
    if (fLock.Acquire() == kZDisposed) {
        if (throwIfDisposed)
            throw ZThread::Disposed();
        return;
    }
    fOk = true;
    fHolds = 1;
}

ZLockGuard::~ZLockGuard()
{
    if (fOk)
        for (; fHolds > 0; --fHolds)
            fLock.Release();
}

int32_t ZLockGuard::Reacquire()
{
    if (fLock.Acquire() == kZDisposed) {
        // Clearing fOk also keeps the destructor from releasing a disposed lock.
        fOk = false;
        return kZDisposed;
    }
    ++fHolds;
    return kZAcquired;
}

void ZLockGuard::ReleaseOne()
{
    --fHolds;
    fLock.Release();
}

int32_t atomicSwap(std::atomic<int32_t>& word, int32_t value) { return word.exchange(value); }
int32_t atomicAdd(std::atomic<int32_t>& word, int32_t value) { return word.fetch_add(value); }
int32_t atomicAnd(std::atomic<int32_t>& word, int32_t value) { return word.fetch_and(value); }
int32_t atomicOr(std::atomic<int32_t>& word, int32_t value) { return word.fetch_or(value); }
int32_t atomicXor(std::atomic<int32_t>& word, int32_t value) { return word.fetch_xor(value); }
