/*
 * Exercises worker threads that are started, stopped or given up, and the events used to
 * synchronise with them. Stopping is cooperative: stop() sets a flag that the work function polls
 * and then waits for a limited time; a worker that does not react is left running while the object
 * becomes idle again. A stop that comes before the work begins skips the work, so tests that need
 * it to run wait for a sign from the worker first. State that a worker may use after its thread
 * object is gone is held by shared pointers.
 */
#include "base/cThread.h"
#include "base/cWaitHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// Work waits are bounded so that a fault fails the test instead of hanging it.
constexpr uint32_t kWaitMs = 5000;

// Shared between the test and its worker. The thread pointer is plain, so it must be set before
// start(); polls is atomic because one thread counts while the other reads.
struct Poller {
    cThread* thread = nullptr;
    std::atomic<int> polls{0};
};

// This form of work function gets no stop token, so it asks the thread object for the flag. Its
// return value becomes the exit code.
int32_t pollUntilStopped(void* argument)
{
    auto* p = static_cast<Poller*>(argument);
    while (!p->thread->stopRequested()) {
        ++p->polls;
        cThread::sleep(2);
    }
    return 7;
}

TEST(cThread, CooperativeWorkerStopsWithinTheWait)
{
    cThread thread;
    Poller poller;
    poller.thread = &thread;
    ASSERT_TRUE(thread.start(&pollUntilStopped, &poller));
    EXPECT_TRUE(thread.isRunning());
    EXPECT_NE(0u, thread.threadId());
    EXPECT_FALSE(thread.isCurrent());
    // Three polls prove that the function is running. A stop sent earlier could skip it, and the
    // exit code 7 would never be returned.
    while (poller.polls < 3)
        cThread::sleep(1);
    EXPECT_TRUE(thread.stop());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(7, thread.exitCode());
    EXPECT_TRUE(thread.stop()); // nothing left to stop
}

TEST(cThread, FunctionThatReturnsAtOnceCanBeStartedAgain)
{
    cThread thread;
    std::atomic<int> runs{0};
    for (int i = 0; i < 3; ++i) {
        cWaitHandle done(cWaitHandle::kAutoReset);
        ASSERT_TRUE(thread.start([&](const cThread::StopToken&) {
            ++runs;
            done.signal();
            return 0;
        }));
        ASSERT_TRUE(done.wait(kWaitMs));
        // The lambda refers to this round's handle, so the worker must have ended before the
        // handle is destroyed at the end of the round.
        EXPECT_TRUE(thread.stop());
        EXPECT_FALSE(thread.isRunning());
    }
    EXPECT_EQ(3, runs);
}

TEST(cThread, RefusesASecondThreadWhileRunning)
{
    cThread thread;
    ASSERT_TRUE(thread.start([](const cThread::StopToken& token) {
        while (!token.stopRequested())
            cThread::sleep(1);
        return 0;
    }));
    // The refused start must leave the first worker alone; the stop below still has to reach it.
    EXPECT_FALSE(thread.start([](const cThread::StopToken&) { return 0; }));
    EXPECT_TRUE(thread.stop());
}

TEST(cThread, SharedOutsideFlagStopsBothThreads)
{
    auto group = std::make_shared<std::atomic<bool>>(false);
    cThread a, b;
    a.setStopFlag(group);
    b.setStopFlag(group);
    auto work = [](const cThread::StopToken& token) {
        while (!token.stopRequested())
            cThread::sleep(1);
        return 0;
    };
    ASSERT_TRUE(a.start(work));
    ASSERT_TRUE(b.start(work));
    EXPECT_TRUE(a.stop()); // sets the shared flag once
    EXPECT_TRUE(group->load());
    // The product of the two numbers is the longest wait, here 10 * 100 = 1000 ms. It is set after
    // the shared flag, so b has already been told to end.
    b.setStopWait(10, 100); // b must already be ending
    EXPECT_TRUE(b.stop());
    EXPECT_FALSE(b.isRunning());
}

TEST(cThread, IsCurrentOnlyOnTheWorker)
{
    cThread thread;
    // Starts at -1 so that a worker that never stored an answer is not taken for one that answered
    // false.
    std::atomic<int> seen{-1};
    cWaitHandle done(cWaitHandle::kAutoReset);
    ASSERT_TRUE(thread.start([&](const cThread::StopToken&) {
        seen = thread.isCurrent() ? 1 : 0;
        done.signal();
        return 0;
    }));
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_EQ(1, seen.load());
    EXPECT_FALSE(thread.isCurrent());
    thread.stop();
}

TEST(cThread, DefaultStackIsOneMegabyte)
{
    cThread thread;
    std::atomic<size_t> stack{0};
    cWaitHandle measured(cWaitHandle::kAutoReset);
    ASSERT_TRUE(thread.start([&](const cThread::StopToken&) {
        pthread_attr_t attr;
        // pthread_getattr_np() is a GNU extension that reads the attributes of a running thread.
        // If it fails, the size stays 0 and the lower bound below fails the test.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            size_t size = 0;
            pthread_attr_getstacksize(&attr, &size);
            stack = size;
            pthread_attr_destroy(&attr);
        }
        measured.signal();
        return 0;
    }));
    // A stop asked before the worker reaches its function skips the function, so the stop
    // waits until the size has been read.
    ASSERT_TRUE(measured.wait(kWaitMs));
    thread.stop();
    EXPECT_GE(stack.load(), size_t(0x100000));
    // The upper bound of 2 MiB leaves room for rounding but catches a thread that got the usual 8
    // MiB Linux default.
    EXPECT_LT(stack.load(), size_t(0x200000));
}

TEST(cThread, LoweringThePriorityWorks)
{
    cThread thread;
    ASSERT_TRUE(thread.start([](const cThread::StopToken& token) {
        while (!token.stopRequested())
            cThread::sleep(1);
        return 0;
    }));
    // Only lowering is tried, because raising a thread's priority on Linux normally needs extra
    // rights.
    EXPECT_TRUE(thread.adjustPriority(-1));
    thread.stop();
    EXPECT_FALSE(thread.adjustPriority(-1)); // no thread
}

// A worker that ignores the stop flag: stop() gives up after its wait, logs, and neither kills
// the thread nor frees what it uses. The test then lets it finish.
TEST(cThread, WorkerIgnoringTheFlagIsLeftToFinish)
{
    // The worker outlives both the thread object and the block around it, so it holds its own
    // reference to these flags and handles. The handles are manual-reset, so a signal stays set
    // for a wait that comes later.
    struct Shared {
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
        cWaitHandle started{cWaitHandle::kManualReset};
        cWaitHandle done{cWaitHandle::kManualReset};
    };
    auto shared = std::make_shared<Shared>();
    std::vector<std::string> lines;
    {
        cThread thread;
        // 10 * 5 gives the 50 ms that the log line must name.
        thread.setStopWait(10, 5);
        thread.setLogFunction([&lines](const std::string& line) { lines.push_back(line); });
        ASSERT_TRUE(thread.start([shared](const cThread::StopToken& token) {
            shared->started.signal();
            while (!shared->release)
                cThread::sleep(1);
            // The body is still alive although its owner gave up on it.
            const bool stopSeen = token.stopRequested();
            shared->finished = true;
            shared->done.signal();
            return stopSeen ? 1 : 0;
        }));
        // A stop asked before the work begins skips the work; this one comes while it runs.
        ASSERT_TRUE(shared->started.wait(kWaitMs));
        EXPECT_FALSE(thread.stop());
        // This tells whether the object still has a thread, not whether the worker has ended: the
        // worker is still in its loop, as the finished flag shows.
        EXPECT_FALSE(thread.isRunning());
        ASSERT_EQ(1u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find("did not stop within 50 ms")) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find("left to finish")) << lines[0];
        EXPECT_FALSE(shared->finished);

        // The object is idle again and can run new work.
        cWaitHandle second(cWaitHandle::kAutoReset);
        ASSERT_TRUE(thread.start([&second](const cThread::StopToken& token) {
            const bool stopSeen = token.stopRequested(); // a fresh flag: not set
            second.signal();
            return stopSeen ? 1 : 0;
        }));
        ASSERT_TRUE(second.wait(kWaitMs));
        EXPECT_TRUE(thread.stop());
        EXPECT_EQ(0, thread.exitCode());
    } // the cThread is gone while the first worker still runs
    // Released only now, so that the worker reads its stop token after the thread object is
    // destroyed. The token must therefore not depend on that object.
    shared->release = true;
    ASSERT_TRUE(shared->done.wait(kWaitMs));
    EXPECT_TRUE(shared->finished);
}

TEST(cThread, TerminateGivesUpAtOnce)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<cWaitHandle>(cWaitHandle::kManualReset);
    auto done = std::make_shared<cWaitHandle>(cWaitHandle::kManualReset);
    cThread thread;
    std::vector<std::string> lines;
    thread.setLogFunction([&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(thread.start([release, started, done](const cThread::StopToken&) {
        started->signal();
        while (!*release)
            cThread::sleep(1);
        done->signal();
        return 0;
    }));
    // Given up before it began, the work would be skipped; this one is given up while it runs.
    ASSERT_TRUE(started->wait(kWaitMs));
    // Unlike stop(), this does not give the worker time to react. The object is idle at once and
    // one line is logged, while the thread itself runs on until it is released.
    thread.terminate();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(1u, lines.size());
    *release = true;
    EXPECT_TRUE(done->wait(kWaitMs));
}

TEST(cThread, DestroyedFromItsOwnWorkFunction)
{
    auto done = std::make_shared<cWaitHandle>(cWaitHandle::kManualReset);
    auto* thread = new cThread;
    std::atomic<bool> started{false};
    ASSERT_TRUE(thread->start([thread, done, &started](const cThread::StopToken& token) {
        // Holds the worker back until start() has returned; otherwise it could delete the object
        // while start() is still working on it.
        while (!started)
            cThread::sleep(1);
        delete thread; // the body stays alive until this function returns
        const bool stopSeen = token.stopRequested();
        done->signal();
        return stopSeen ? 0 : 1;
    }));
    started = true;
    ASSERT_TRUE(done->wait(kWaitMs));
}

TEST(cThread, StopFromTheWorkerOnlyRequestsIt)
{
    cThread thread;
    std::atomic<int> result{-1};
    cWaitHandle done(cWaitHandle::kAutoReset);
    ASSERT_TRUE(thread.start([&](const cThread::StopToken& token) {
        // A thread cannot wait for its own end, so here stop() sets the flag and returns false.
        // The call from the test thread below does the waiting.
        const bool stopped = thread.stop();
        result = (!stopped && token.stopRequested()) ? 1 : 0;
        done.signal();
        return 0;
    }));
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_EQ(1, result.load());
    EXPECT_TRUE(thread.stop());
}

// ---- cWaitHandle -----------------------------------------------------------------------------

TEST(cWaitHandle, AutoResetSignalThenWaitReturnsAtOnceAndResets)
{
    cWaitHandle handle(cWaitHandle::kAutoReset);
    EXPECT_TRUE(handle.signal());
    EXPECT_EQ(1u, handle.signalCount());
    // A successful wait uses up the signal of an auto-reset event, so the next one runs into its
    // 10 ms limit.
    EXPECT_TRUE(handle.wait());
    EXPECT_FALSE(handle.event()->isSet());
    EXPECT_FALSE(handle.wait(10));
}

TEST(cWaitHandle, ManualResetStaysSignalled)
{
    // This constructor takes over a ready-made event. Two signals leave it in the same signalled
    // state as one, but both are counted, and waiting does not clear it.
    cWaitHandle handle(std::make_unique<platform::Event>(true, false));
    handle.signal();
    handle.signal();
    EXPECT_EQ(2u, handle.signalCount());
    EXPECT_TRUE(handle.wait());
    EXPECT_TRUE(handle.wait(0));
}

TEST(cWaitHandle, WakesAWaitingWorker)
{
    cWaitHandle go(cWaitHandle::kAutoReset);
    cWaitHandle back(cWaitHandle::kAutoReset);
    cThread thread;
    ASSERT_TRUE(thread.start([&](const cThread::StopToken&) {
        const bool woke = go.wait(kWaitMs);
        back.signal();
        return woke ? 1 : 0;
    }));
    // It does not matter whether the worker is already waiting: the event keeps the signal until
    // one wait takes it. The exit code of 1 shows that the wait succeeded and did not time out.
    go.signal();
    ASSERT_TRUE(back.wait(kWaitMs));
    EXPECT_TRUE(thread.stop());
    EXPECT_EQ(1, thread.exitCode());
}

TEST(cWaitHandle, WithoutAnEventNothingWaits)
{
    // An empty pointer gives a handle with no event. Its calls return false without blocking, and
    // a failed signal is not counted.
    cWaitHandle handle(std::unique_ptr<platform::Event>{});
    EXPECT_FALSE(handle.wait());
    EXPECT_FALSE(handle.signal());
    EXPECT_EQ(0u, handle.signalCount());
}

TEST(cThread, ASuspendedThreadRunsItsFunctionOnlyOnceResumed)
{
    cThread thread;
    std::atomic<int> calls{0};
    cWaitHandle done(cWaitHandle::kAutoReset);
    ASSERT_TRUE(thread.start([&](const cThread::StopToken&) {
        ++calls;
        done.signal();
        return 3;
    }, 0, true));
    // A suspended thread already counts as running, although its function has not been called.
    EXPECT_TRUE(thread.isRunning());
    EXPECT_TRUE(thread.isSuspended());
    // Gives the worker 100 ms to start by mistake. As no signal comes, the handle is still unset
    // for the real wait after resume().
    EXPECT_FALSE(done.wait(100));
    EXPECT_EQ(0, calls.load());
    thread.resume();
    EXPECT_FALSE(thread.isSuspended());
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_TRUE(thread.stop());
    EXPECT_EQ(1, calls.load());
    EXPECT_EQ(3, thread.exitCode());
    thread.resume(); // nothing to resume
    EXPECT_FALSE(thread.isSuspended());
}

TEST(cThread, StoppingASuspendedThreadEndsItWithoutItsFunction)
{
    // Declared outside both blocks because the lambdas refer to it and it must outlive both
    // threads.
    std::atomic<int> calls{0};
    {
        cThread thread;
        ASSERT_TRUE(thread.start([&](const cThread::StopToken&) { return ++calls; }, 0, true));
        // The suspended worker has to wake to end, but it must see the stop before it reaches its
        // function, so the count stays 0.
        EXPECT_TRUE(thread.stop());
        EXPECT_FALSE(thread.isRunning());
    }
    {
        // Destroyed while suspended: stopped the same way, within the wait.
        cThread thread;
        thread.setStopWait(50, 20);
        // No stop follows: the destructor must end the suspended worker, with up to 50 * 20 = 1000
        // ms to do so.
        ASSERT_TRUE(thread.start([&](const cThread::StopToken&) { return ++calls; }, 0, true));
    }
    EXPECT_EQ(0, calls.load());
}

TEST(cWaitHandle, TheFlagZeroMakesAManualResetEvent)
{
    // Only 0 and kManualReset give an event that stays signalled; 1, kAutoReset and even -1 give
    // one that resets itself. The second wait after the signal tells the two kinds apart, since
    // the first succeeds for both.
    struct Case {
        int32_t flag;
        bool staysSignalled;
    } cases[] = {{0, true}, {cWaitHandle::kManualReset, true}, {1, false}, {cWaitHandle::kAutoReset, false}, {-1, false}};
    for (const Case& c : cases) {
        cWaitHandle handle(c.flag);
        EXPECT_FALSE(handle.wait(0)) << c.flag; // made unsignalled
        EXPECT_TRUE(handle.signal());
        EXPECT_TRUE(handle.wait(0)) << c.flag;
        EXPECT_EQ(handle.wait(0), c.staysSignalled) << c.flag;
        EXPECT_EQ(1u, handle.signalCount());
    }
}

TEST(cWaitHandle, ResetClearsASignalledEvent)
{
    cWaitHandle handle(cWaitHandle::kManualReset);
    EXPECT_EQ(0u, handle.waitCount());
    handle.signal();
    EXPECT_TRUE(handle.wait(0));
    EXPECT_EQ(1u, handle.waitCount());
    EXPECT_TRUE(handle.reset());
    EXPECT_FALSE(handle.event()->isSet());
    EXPECT_FALSE(handle.wait(10));
    // Only successful waits are counted, so the one that timed out after the reset leaves the
    // count at 1.
    EXPECT_EQ(1u, handle.waitCount());
    cWaitHandle none(std::unique_ptr<platform::Event>{});
    EXPECT_FALSE(none.reset());
}

} // namespace
