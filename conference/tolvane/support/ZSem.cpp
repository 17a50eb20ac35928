/*
 * Implements a counting semaphore with timed waits and a queue of waiters living on their own
 * stacks. Signalled units go to waiters in arrival order, and only what is left becomes available,
 * so a newcomer cannot overtake a waiter still in need.
 */
#include "conference/tolvane/support/ZSem.h"

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;
}

ZSem::ZSem(int32_t initialUnits, const char* name) : fName(name), fAvailable(initialUnits) {}

ZSem::~ZSem()
{
    // Every waiter returns "disposed"; the memory stays valid until the last has left.
    std::unique_lock lock(fMutex);
    fDisposing = true;
    for (Waiter* w = fFirst; w; w = w->next) {
        w->disposed = true;
        w->wake.notify_one();
    }
    fDrained.wait(lock, [this] { return fWaiters == 0; });
}

int32_t ZSem::Wait(int32_t units, int64_t limit)
{
    if (units == 0)
        return kZAcquired;
    std::unique_lock lock(fMutex);
    if (fDisposing)
        return kZDisposed;
    if (fAvailable >= units) {
        fAvailable -= units;
        return kZAcquired;
    }
    // A limit of 0 or less makes this a mere attempt.
    if (limit <= 0)
        return kZTimedOut;
    const auto now = Clock::now();
    // Limits that would overflow the clock count as unlimited.
    const bool unlimited = limit == kZNoLimit ||
                           limit > std::chrono::duration_cast<std::chrono::microseconds>(Clock::time_point::max() - now).count();
    const auto deadline = unlimited ? Clock::time_point::max() : now + std::chrono::microseconds(limit);

    Waiter w;
    // Takes what is there as a part payment: wanting 5 with 2 available leaves 3 needed.
    w.needed = units - fAvailable;
    fAvailable = 0;
    w.prev = fLast;
    (fLast ? fLast->next : fFirst) = &w;
    fLast = &w;
    ++fWaiters;

    while (w.needed > 0 && !w.disposed) {
        if (unlimited)
            w.wake.wait(lock);
        else if (w.wake.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    // Must leave the list before its units are handed back, or Distribute could give them to this
    // waiter again.
    Unlink(w);
    int32_t result = kZAcquired;
    if (w.disposed) {
        result = kZDisposed;
    } else if (w.needed > 0) {
        // Returns the part collected: 5 wanted and 2 still needed gives back 3.
        Distribute(units - w.needed);
        result = kZTimedOut;
    }
    if (--fWaiters == 0 && fDisposing)
        fDrained.notify_all();
    return result;
}

void ZSem::Signal(int32_t units)
{
    if (units == 0)
        return;
    std::lock_guard lock(fMutex);
    Distribute(units);
}

void ZSem::Distribute(int32_t units)
{
    for (Waiter* w = fFirst; w && units > 0; w = w->next) {
        // Already served but not yet awake to unlink itself.
        if (w->needed == 0)
            continue;
        const int32_t given = w->needed <= units ? w->needed : units;
        w->needed -= given;
        units -= given;
        if (w->needed == 0)
            w->wake.notify_one();
    }
    fAvailable += units;
}

void ZSem::Unlink(Waiter& w)
{
    (w.prev ? w.prev->next : fFirst) = w.next;
    (w.next ? w.next->prev : fLast) = w.prev;
    w.prev = w.next = nullptr;
}

int32_t ZSem::Available() const
{
    std::lock_guard lock(fMutex);
    return fAvailable;
}

int32_t ZSem::WaiterCount() const
{
    std::lock_guard lock(fMutex);
    return fWaiters;
}
