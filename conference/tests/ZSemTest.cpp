// The semaphore and the locks built on it, driven from real threads. Orderings are forced
// with the locks' own counters (wait until a thread is queued), never with sleeps.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conference/tolvane/support/ZCondVar.h"
#include "conference/tolvane/support/ZMutexComposite.h"
#include "conference/tolvane/support/ZRWLock.h"
#include "conference/tolvane/support/ZSem.h"

namespace {

// There is no time limit: a condition that never becomes true hangs the test. Conditions are
// polled while other threads run, so they must read atomics, lock counters or data under a mutex.
void waitFor(const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::yield();
}

TEST(ZSem, ZeroUnitsAndZeroLimitReturnAtOnce)
{
    ZSem sem(1, "s");
    EXPECT_EQ(sem.Wait(0), kZAcquired);
    // One unit is free and three are asked for. The failed wait must not keep the one it could
    // have had, hence the count of 1 on the next line.
    EXPECT_EQ(sem.Wait(3, 0), kZTimedOut);
    EXPECT_EQ(sem.Available(), 1);
    EXPECT_EQ(sem.Wait(1, 0), kZAcquired);
    EXPECT_EQ(sem.Available(), 0);
}

TEST(ZSem, WaitersAreServedInTheOrderTheyCame)
{
    ZSem sem(0, "s");
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value, because the loop changes it while the thread runs.
        threads.emplace_back([&, i] {
            EXPECT_EQ(sem.Wait(1), kZAcquired);
            std::lock_guard lock(m);
            order.push_back(i);
        });
        // The next thread starts only when this one is queued, which fixes the order of arrival.
        waitFor([&] { return sem.WaiterCount() == i + 1; });
    }
    for (int i = 0; i < 4; ++i) {
        sem.Signal(1);
        // Each served thread records itself before the next unit is given; otherwise two woken
        // threads could reach the vector in either order.
        waitFor([&] { std::lock_guard lock(m); return int(order.size()) == i + 1; });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ZSem, SignalFillsTheFirstWaiterFirst)
{
    ZSem sem(0, "s");
    std::atomic<int> done{0};
    std::thread a([&] { EXPECT_EQ(sem.Wait(2), kZAcquired); ++done; });
    waitFor([&] { return sem.WaiterCount() == 1; });
    std::thread b([&] { EXPECT_EQ(sem.Wait(4, 200000), kZTimedOut); ++done; });
    waitFor([&] { return sem.WaiterCount() == 2; });
    sem.Signal(5); // a gets 2, b gets 3 and still needs 1
    a.join();
    // Read while b still waits: of the 5 units a took 2, and the 3 set aside for b do not count as
    // available.
    EXPECT_EQ(sem.Available(), 0);
    b.join(); // b's deadline passes: its 3 units go back
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(sem.Available(), 3);
}

TEST(ZSem, PartialUnitsOfATimedOutWaitGoToTheNextWaiter)
{
    // The single unit goes to the first waiter, which then lacks two. The signal brings it to 2 of
    // 3, and its time-out frees exactly the 2 that the second thread needs, leaving 0.
    ZSem sem(1, "s");
    std::thread first([&] { EXPECT_EQ(sem.Wait(3, 100000), kZTimedOut); });
    waitFor([&] { return sem.WaiterCount() == 1; });
    std::thread second([&] { EXPECT_EQ(sem.Wait(2), kZAcquired); });
    waitFor([&] { return sem.WaiterCount() == 2; });
    sem.Signal(1); // first now holds 2 of 3
    first.join();
    second.join(); // served by the units the first gave back
    EXPECT_EQ(sem.Available(), 0);
}

TEST(ZSem, DestructionWakesEveryWaiterAsDisposed)
{
    auto sem = std::make_unique<ZSem>(0, "s");
    std::atomic<int> disposed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] { if (sem->Wait(1) == kZDisposed) ++disposed; });
        // Every thread must be queued before the semaphore is destroyed, as each one calls through
        // the pointer that reset() clears.
        waitFor([&] { return sem->WaiterCount() == i + 1; });
    }
    sem.reset();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(disposed.load(), 3);
}

TEST(ZMutex, RecursiveHoldsAndReleaseAll)
{
    ZMutex m("m");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.Acquire(), kZAcquired);
    EXPECT_TRUE(m.IsLocked());
    // Tried from another thread, because the owner would simply gain a fourth hold.
    std::thread other([&] { EXPECT_EQ(m.Acquire(1000), kZTimedOut); });
    other.join();
    EXPECT_EQ(m.ReleaseAll(), 3);
    EXPECT_FALSE(m.IsLocked());
    ZMutex locked("l", true);
    EXPECT_TRUE(locked.IsLocked());
    EXPECT_EQ(locked.Holds(), 1);
}

// A lock whose every acquisition finds it destroyed.
class DisposedLock : public ZMutexBase {
public:
    int32_t Acquire(int64_t) override { return kZDisposed; }
    int32_t Acquire() override { return kZDisposed; }
    void Release() override { ++releases; }
    bool IsLocked() override { return false; }
    int releases = 0;
};

TEST(ZLockGuard, ADisposedLockThrowsTheThreadsDisposedWhenAskedTo)
{
    DisposedLock lock;
    // Turns the outcome into text, so a missing exception shows up as a mismatch; an exception of
    // another type is not caught here.
    const auto message = [](auto&& acquire) {
        try {
            acquire();
        } catch (const ZThread::Disposed& disposed) {
            return std::string(disposed.what());
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(message([&] { ZLockGuard guard(lock, true); }), "ZThread::Disposed");
    EXPECT_EQ(message([&] { lock.AcquireOrThrow(); }), "ZThread::Disposed");
    {
        ZLockGuard quiet(lock);
        EXPECT_FALSE(quiet.IsOk());
        EXPECT_EQ(quiet.Reacquire(), kZDisposed);
    }
    // Read after the quiet guard's scope has ended: a guard that never got the lock must not
    // release it.
    EXPECT_EQ(lock.releases, 0);
}

TEST(ZRWLock, AWaitingWriterHoldsBackNewReadersButNotNestedReads)
{
    ZRWLock lock("rw");
    ASSERT_EQ(lock.fRead.Acquire(), kZAcquired);
    std::atomic<bool> writerIn{false}, readerIn{false};
    std::thread writer([&] {
        EXPECT_EQ(lock.fWrite.Acquire(), kZAcquired);
        writerIn = true;
        EXPECT_FALSE(readerIn.load());
        lock.fWrite.Release();
    });
    // The writer has to be queued before the next read, or that read would not show that nested
    // reads pass a waiting writer.
    waitFor([&] { return lock.WaitingWriters() == 1; });
    // The reading thread reads again while the writer waits.
    EXPECT_EQ(lock.fRead.Acquire(), kZAcquired);
    EXPECT_EQ(lock.ReaderHolds(), 2);
    std::thread reader([&] {
        EXPECT_EQ(lock.fRead.Acquire(), kZAcquired);
        readerIn = true;
        EXPECT_TRUE(writerIn.load());
        lock.fRead.Release();
    });
    // A timed write from a third thread times out and leaves the count as it was.
    std::thread timed([&] { EXPECT_EQ(lock.fWrite.Acquire(1000), kZTimedOut); });
    // Joined while both read holds are still in place, so the timed write cannot succeed.
    timed.join();
    EXPECT_FALSE(readerIn.load());
    // Two releases match the two reads. Only the second lets the writer in, and the reader follows
    // once the writer has released.
    lock.fRead.Release();
    lock.fRead.Release();
    writer.join();
    reader.join();
    EXPECT_TRUE(readerIn.load());
    EXPECT_EQ(lock.ReaderHolds(), 0);
}

TEST(ZRWLock, TheWriterMayReadAsADeeperWriteHold)
{
    ZRWLock lock("rw");
    ASSERT_EQ(lock.fWrite.Acquire(), kZAcquired);
    EXPECT_EQ(lock.fRead.Acquire(), kZAcquired);
    EXPECT_TRUE(lock.fRead.IsLocked());
    // Undoes only the deeper hold; the write lock taken first remains until its own release.
    lock.fRead.Release();
    EXPECT_TRUE(lock.fWrite.IsLocked());
    lock.fWrite.Release();
    EXPECT_FALSE(lock.fWrite.IsLocked());
}

TEST(ZMutexComposite, AcquiresByAddressAndRollsBackOnATimeOut)
{
    ZMutex pair[2] = {ZMutex("A"), ZMutex("B")};
    ZMutex& a = pair[0]; // lower address
    ZMutex& b = pair[1];
    ZMutexComposite composite;
    // With no members there is nothing to wait for, so acquiring succeeds, yet the composite does
    // not count as locked.
    EXPECT_EQ(composite.Acquire(), kZAcquired);
    EXPECT_FALSE(composite.IsLocked());
    composite.Add(b);
    composite.Add(a);
    // Added as b, a but kept by address. One common order stops two composites that share locks
    // from each holding what the other needs.
    ASSERT_EQ(composite.Members().front(), &a);
    std::atomic<bool> held{false}, release{false};
    std::thread owner([&] {
        b.Acquire();
        held = true;
        waitFor([&] { return release.load(); });
        b.Release();
    });
    waitFor([&] { return held.load(); });
    // Takes a first, then waits for b, which the owner thread holds until the limit has passed.
    EXPECT_EQ(composite.Acquire(20000), kZTimedOut);
    EXPECT_FALSE(a.IsLocked()); // rolled back
    // Another thread has to try, since a recursive mutex would let this thread in even if it still
    // held a.
    std::thread probe([&] { EXPECT_EQ(a.Acquire(0), kZAcquired); a.Release(); });
    probe.join();
    release = true;
    owner.join();
    EXPECT_EQ(composite.Acquire(), kZAcquired);
    EXPECT_TRUE(composite.IsLocked());
    composite.Release();
}

TEST(ZCondVar, SignalWakesAWaiterThatKeepsItsHolds)
{
    ZMutex m("m");
    ZCondVar cv("cv");
    bool ready = false;
    std::thread waiter([&] {
        m.Acquire();
        // Two holds: the wait has to give up both, or the main thread could never acquire the
        // mutex, and has to restore both before returning.
        m.Acquire();
        // The flag is read under the mutex and tested in a loop, so a waiter that starts after the
        // signal does not wait at all.
        while (!ready)
            cv.Wait(m);
        EXPECT_EQ(m.Holds(), 2);
        m.ReleaseAll();
    });
    m.Acquire();
    // Changed under the mutex, so the signal cannot fall between the waiter's test of the flag and
    // its wait.
    ready = true;
    cv.Signal();
    m.Release();
    waiter.join();
}

} // namespace
