/*
 * Lets either one writer or a group of readers hold the single unit of fSem_Access.
 * fMutex_Structure guards the counters and thread ids and is released before a thread sleeps on a
 * semaphore, so that holders can get in to release.
 */
#include "conference/tolvane/support/ZRWLock.h"

#include <algorithm>

#include "messaging/ZThread.h"

ZRWLock::ZRWLock(const char* name)
{
    SetName(name);
}

void ZRWLock::SetName(const char* name)
{
    fRead.fName = name;
    fWrite.fName = name;
}

int32_t ZRWLock::AcquireRead()
{
    const uint32_t t = ZThread::CurrentThreadId();
    std::unique_lock lock(fMutex_Structure);
    if (t == fWriterThread) {
        ++fWriterHolds;
        return kZAcquired;
    }
    // A nested read must not queue behind a waiting writer, which itself waits for this thread's
    // first read to end.
    const bool nested = fReaderHolds > 0 && std::find(fReaderThreads.begin(), fReaderThreads.end(), t) != fReaderThreads.end();
    if (nested || (fWaitingWriters == 0 && fReaderHolds > 0)) {
        ++fReaderHolds;
        fReaderThreads.push_back(t);
        return kZAcquired;
    }
    // The first waiting reader queues for the whole group, and later ones only add to the count.
    // With three waiting, it signals 2 and adds 3 holds.
    if (++fWaitingReaders == 1) {
        lock.unlock();
        fSem_Access.Wait(1);
        lock.lock();
        fSem_SubsequentReaders.Signal(fWaitingReaders - 1);
        fReaderHolds += fWaitingReaders;
        fWaitingReaders = 0;
    } else {
        lock.unlock();
        fSem_SubsequentReaders.Wait(1);
        lock.lock();
    }
    // The group's leader has already counted the hold; each thread records only its own id.
    fReaderThreads.push_back(t);
    return kZAcquired;
}

int32_t ZRWLock::AcquireWrite(int64_t limit)
{
    const uint32_t t = ZThread::CurrentThreadId();
    std::unique_lock lock(fMutex_Structure);
    if (t == fWriterThread) {
        ++fWriterHolds;
        return kZAcquired;
    }
    ++fWaitingWriters;
    lock.unlock();
    const int32_t r = fSem_Access.Wait(1, limit);
    lock.lock();
    // Dropped on a timeout too, so that a writer that gave up no longer holds back new readers.
    --fWaitingWriters;
    if (r != kZAcquired)
        return r;
    fWriterThread = t;
    fWriterHolds = 1;
    return kZAcquired;
}

void ZRWLock::ReleaseAny()
{
    const uint32_t t = ZThread::CurrentThreadId();
    std::lock_guard lock(fMutex_Structure);
    if (t == fWriterThread) {
        // Reads taken by the writer were counted here as well, so they must be released before the
        // unit is.
        if (--fWriterHolds == 0) {
            fWriterThread = 0;
            fSem_Access.Signal(1);
        }
        return;
    }
    if (auto it = std::find(fReaderThreads.begin(), fReaderThreads.end(), t); it != fReaderThreads.end())
        fReaderThreads.erase(it);
    // The last read hold returns the unit taken for the group.
    if (--fReaderHolds == 0)
        fSem_Access.Signal(1);
}

bool ZRWLock::HoldsRead()
{
    const uint32_t t = ZThread::CurrentThreadId();
    std::lock_guard lock(fMutex_Structure);
    return std::find(fReaderThreads.begin(), fReaderThreads.end(), t) != fReaderThreads.end() ||
           (fWriterHolds != 0 && fWriterThread == t);
}

bool ZRWLock::HoldsWrite()
{
    const uint32_t t = ZThread::CurrentThreadId();
    std::lock_guard lock(fMutex_Structure);
    return fWriterHolds != 0 && fWriterThread == t;
}

int32_t ZRWLock::WaitingWriters()
{
    std::lock_guard lock(fMutex_Structure);
    return fWaitingWriters;
}

int32_t ZRWLock::ReaderHolds()
{
    std::lock_guard lock(fMutex_Structure);
    return fReaderHolds;
}
