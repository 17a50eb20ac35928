#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "messaging/ZThread.h"

// Declared in the second unit of this test, which includes the thread header as well.
ZThread* MainThreadSeenFromSecondUnit();

TEST(ZThreadTest, OneMainThreadObjectForTheWholeProgram)
{
    // This unit, the second unit and the library's own sources each hold a guard.
    EXPECT_GE(ZThreadIncludeCount(), 3);
    EXPECT_EQ(MainThread__::CreatedCount(), 1);
    ASSERT_NE(ZThread::sMainThread, nullptr);
    EXPECT_EQ(ZThread::sMainThread, MainThreadSeenFromSecondUnit());
    EXPECT_NE(dynamic_cast<MainThread__*>(ZThread::sMainThread), nullptr);
    EXPECT_STREQ(ZThread::sMainThread->fName, "ZThread::sMainThread");
    EXPECT_TRUE(ZThread::sMainThread->fStarted);
}

TEST(ZThreadTest, TheMainThreadIsTheInitialisingThreadAndSitsInItsSlot)
{
    // Static initialisation ran on the process's first thread, whose id is the process id.
    EXPECT_EQ(ZThread::sMainThread->fThreadId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(ZThread::Current(), ZThread::sMainThread);
    ZThread* seenElsewhere = ZThread::sMainThread;
    uint32_t otherId = 0;
    std::thread([&] {
        seenElsewhere = ZThread::Current();
        otherId = ZThread::CurrentThreadId();
    }).join();
    EXPECT_EQ(seenElsewhere, nullptr);
    EXPECT_NE(otherId, ZThread::sMainThread->fThreadId);
}
