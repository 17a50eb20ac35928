/*
 * Takes a sorted list of locks in order and undoes a partial acquisition on failure, so callers
 * hold either the whole set or nothing new.
 */
#include "conference/tolvane/support/ZMutexComposite.h"

#include <algorithm>
#include <functional>

#include "messaging/ZThread.h"

void ZMutexComposite::Add(ZMutexBase& lock)
{
    // std::less gives a total order even for unrelated pointers. Duplicates are kept and acquired
    // once per entry.
    const auto at = std::lower_bound(fMembers.begin(), fMembers.end(), &lock, std::less<ZMutexBase*>());
    fMembers.insert(at, &lock);
}

int32_t ZMutexComposite::Acquire(int64_t limit)
{
    int64_t remaining = limit;
    for (size_t i = 0; i < fMembers.size(); ++i) {
        const int64_t start = ZThread::TickMicroseconds();
        const int32_t r = fMembers[i]->Acquire(remaining);
        // The members share one time budget: if the first of 1000 microseconds takes 300, the next
        // gets 700.
        if (remaining != kZNoLimit)
            remaining -= ZThread::TickMicroseconds() - start;
        if (r != kZAcquired) {
            for (size_t j = 0; j < i; ++j)
                fMembers[j]->Release();
            return r;
        }
    }
    return kZAcquired;
}

int32_t ZMutexComposite::Acquire()
{
    for (size_t i = 0; i < fMembers.size(); ++i) {
        if (const int32_t r = fMembers[i]->Acquire(); r != kZAcquired) {
            for (size_t j = 0; j < i; ++j)
                fMembers[j]->Release();
            return r;
        }
    }
    return kZAcquired;
}

void ZMutexComposite::Release()
{
    for (ZMutexBase* m : fMembers)
        m->Release();
}

bool ZMutexComposite::IsLocked()
{
    // Asks only the member taken last; an empty composite is never locked.
    return !fMembers.empty() && fMembers.back()->IsLocked();
}
