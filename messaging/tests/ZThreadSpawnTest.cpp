/*
 * Checks that a ZThread subclass runs its body on a thread of its own, that an exception leaving
 * the body is printed and contained, and that ProcessTimes agrees with the system clock. The
 * spawning tests hand a lambda to FunctionThread that writes to locals of the test by reference.
 * Those locals are read back only after Join or the destructor has returned, so they need no lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>

#include "messaging/ZThread.h"

namespace {

// A spawned thread whose body is a function; joined before its members go.
class FunctionThread : public ZThread {
public:
    explicit FunctionThread(std::function<void()> body, const char* name = "test thread")
        : ZThread(name), fBody(std::move(body)) {}
    // The wait has to happen here: once the base destructor runs, Run no longer resolves to this
    // override. It is also reached after an explicit Join and without any Start, so Join must
    // accept both.
    ~FunctionThread() override { Join(); }
    void Run() override { fBody(); }

private:
    std::function<void()> fBody;
};

} // namespace

TEST(ZThreadSpawnTest, StartRunsTheBodyOnItsOwnThreadAndJoinWaitsForIt)
{
    ZThread* seen = nullptr;
    uint32_t bodyId = 0;
    bool ran = false;
    FunctionThread thread([&] {
        seen = ZThread::Current();
        bodyId = ZThread::CurrentThreadId();
        ran = true;
    }, "worker");
    // Known before Start: the id of a thread other than this one.
    EXPECT_NE(thread.fThreadId, 0u);
    EXPECT_NE(thread.fThreadId, ZThread::CurrentThreadId());
    EXPECT_FALSE(thread.fStarted);
    EXPECT_STREQ(thread.fName, "worker");

    thread.Start();
    EXPECT_TRUE(thread.fStarted);
    thread.Start(); // a second start changes nothing
    thread.Join();
    EXPECT_TRUE(ran);
    // Current() already gave this object inside the body, so the slot is filled before Run is
    // entered.
    EXPECT_EQ(seen, &thread);
    EXPECT_EQ(bodyId, thread.fThreadId);
    // The owner's own slot is untouched.
    EXPECT_EQ(ZThread::Current(), ZThread::sMainThread);
}

TEST(ZThreadSpawnTest, AThreadNeverStartedEndsWithoutRunningItsBody)
{
    bool ran = false;
    {
        // The inner scope ends the object's life before the check, so its destructor's Join has to
        // return although no thread ever ran.
        FunctionThread thread([&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

TEST(ZThreadSpawnTest, AnExceptionLeavingTheBodyIsReportedOnceAndGoesNoFurther)
{
    struct Case {
        std::function<void()> body;
        std::string line;
    };
    // One type derived from std::exception, whose what() text ends the message, and a plain int,
    // which has no text to give.
    const Case cases[] = {
        {[] { throw std::runtime_error("disk gone"); }, "Uncaught exception: disk gone"},
        {[] { throw 7; }, "Uncaught exception, unknown type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bool after = false;
        // Capturing spans Start to Join, because the message is written from the spawned thread.
        testing::internal::CaptureStderr();
        {
            FunctionThread thread(c.body);
            thread.Start();
            thread.Join();
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        // regex_match must consume the whole output, so a second report or a stray line fails. The
        // expected line serves as a pattern itself; a new case with characters special to regex
        // would need escaping.
        EXPECT_TRUE(std::regex_match(printed, std::regex(c.line + ", ZThread\\.cpp:[0-9]+\n"))) << printed;
        // The process goes on and spawns again.
        FunctionThread next([&] { after = true; });
        next.Start();
        next.Join();
        EXPECT_TRUE(after);
    }
}

TEST(ZThreadSpawnTest, ProcessTimesGiveTheWallClockSince1601AndAGrowingProcessorTime)
{
    using namespace std::chrono;
    // Microseconds from 1601 to 1970: 134774 days x 86400 s = 11644473600 s.
    constexpr int64_t kOffset = 11644473600LL * 1000000;
    const int64_t before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() + kOffset;
    int64_t wall = 0, cpu = 0;
    ZThread::ProcessTimes(wall, cpu);
    const int64_t after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() + kOffset;
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, after);
    EXPECT_GT(cpu, 0);

    // Work on this thread shows up in the processor time; it never runs backwards.
    int64_t wall2 = 0, cpu2 = cpu;
    // volatile keeps the additions from being optimised away.
    volatile uint64_t sink = 0;
    // Loops until the reading changes, however coarse its step; a reading that went backwards
    // would also end the loop and then fail the check below.
    while (cpu2 == cpu) {
        for (int i = 0; i < 100000; ++i)
            sink = sink + i;
        ZThread::ProcessTimes(wall2, cpu2);
    }
    EXPECT_GT(cpu2, cpu);
    EXPECT_GE(wall2, wall);
}
