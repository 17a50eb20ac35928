// The crash filter's line from a thread of each kind the program starts, the filter installed
// on the main thread: a stack overflow is named as one, any other fault as what it is.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/cThread.h"
#include "client/cDecodePool.h"
#include "messaging/ZThread.h"
#include "platform/Thread.h"
#include "viewport/control/ViewportExceptionFilter.h"
#include "ViewportTestSupport.h"

namespace {

// How long the main thread waits for its worker to crash before the test calls the crash lost.
constexpr auto kCrashWait = std::chrono::seconds(120);

// Recurses with frames of 1 KiB until the stack is gone; the volatile frame and the use of the
// inner result keep the optimiser from folding the frames or turning the recursion into a loop.
volatile bool deeper = true;
[[gnu::noinline]] int overflowStack(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    frame[sizeof frame - 1] = frame[0];
    return deeper ? overflowStack(depth + 1) + frame[sizeof frame - 1] : depth;
}

void writeThroughNull()
{
    volatile uintptr_t unmapped = 8;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
}

// What the main thread waits for when a worker's crash did not end the process.
class Survival {
public:
    void tell()
    {
        std::lock_guard hold(lock_);
        survived_ = true;
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock hold(lock_);
        changed_.wait_for(hold, kCrashWait, [this] { return survived_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool survived_ = false;
};

// Runs `crash` on a worker of one kind and waits for that worker to end.
using OnWorker = void (*)(const std::function<void()>& crash);

void onCThread(const std::function<void()>& crash)
{
    Survival survival;
    cThread worker;
    worker.start([&](const cThread::StopToken&) {
        crash();
        survival.tell();
        return 0;
    });
    survival.wait();
}

void onDecodePool(const std::function<void()>& crash)
{
    // The caller takes one job and waits in it, so the other runs on a pool thread.
    Survival survival;
    cDecodePool pool(1);
    pool.run(nullptr, 2, 1, [&](int, int worker) {
        if (worker == 0) {
            survival.wait();
            return;
        }
        crash();
        survival.tell();
    });
}

void onPlatformThread(const std::function<void()>& crash)
{
    platform::Thread worker(crash);
    worker.join();
}

class CrashingZThread : public ZThread {
public:
    explicit CrashingZThread(std::function<void()> crash) : ZThread("crash"), crash_(std::move(crash)) {}
    ~CrashingZThread() override { Join(); }
    void Run() override { crash_(); }

private:
    std::function<void()> crash_;
};

void onZThread(const std::function<void()>& crash)
{
    CrashingZThread worker(crash);
    worker.Start();
    worker.Join();
}

struct Worker {
    const char* name;
    OnWorker run;
};

const Worker kWorkers[] = {
    {"cThread", &onCThread},
    {"DecodePool", &onDecodePool},
    {"PlatformThread", &onPlatformThread},
    {"ZThread", &onZThread},
};

struct Fault {
    const char* name;
    void (*crash)();
    const char* line; // what the log line says of it
};

const Fault kFaults[] = {
    {"StackOverflow", [] { overflowStack(0); },
     "E Unhandled Exceptiion at [0-9A-F]{16}, Code: C00000FD, Description: EXCEPTION_STACK_OVERFLOW \n"},
    {"NullWrite", &writeThroughNull,
     "E Unhandled Exceptiion at [0-9A-F]{16}, Code: C0000005, Description: EXCEPTION_ACCESS_VIOLATION \n"},
};

void PrintTo(const Worker& worker, std::ostream* out)
{
    *out << worker.name;
}

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

class CrashLineTest : public testing::TestWithParam<std::tuple<Worker, Fault>> {};

TEST_P(CrashLineTest, TheWorkerWritesItsLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& [worker, fault] = GetParam();
    EXPECT_EXIT(
        {
            // Small worker stacks, whatever the machine's limit, so the overflow comes soon.
            pthread_attr_t small;
            pthread_attr_init(&small);
            pthread_attr_setstacksize(&small, 1024 * 1024);
            pthread_setattr_default_np(&small);
            pthread_attr_destroy(&small);
            viewport::InstallViewportExceptionFilter();
            viewport::SetViewportCrashLog(STDERR_FILENO, 0);
            worker.run(fault.crash);
        },
        [](int status) { return viewporttest::endedBySignal(status, SIGSEGV); }, fault.line);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashLineTest, testing::Combine(testing::ValuesIn(kWorkers), testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

} // namespace
