/*
 * Exercises scoped guards over a semaphore, a mutex and a lockable base class, checking what each
 * holds during its scope and what is left after it. Guards report through a status variable, and
 * the long semaphore form also records the holder's thread id in a shared owner variable, which
 * lets the same thread nest guards without waiting. Most tests therefore open an inner block, look
 * at status, owner and count inside it, and look again once the destructors have run. Failures are
 * checked through the logger, either in its file or in its list of recent errors.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LoggerTestSupport.h"
#include "messaging/QvkLockable.h"
#include "messaging/QvkManageMutex.h"
#include "messaging/QvkManageSemaphore.h"
#include "messaging/ZThread.h"
#include "platform/Event.h"

using namespace logtest;

namespace {

// Cast to int so that it can be compared with the owner variable, which the guards fill with the
// thread id.
int Me()
{
    return static_cast<int>(ZThread::CurrentThreadId());
}

class GuardsTest : public fixture::TempEnvTest {
protected:
    // Flushes before reading, so that the file holds the lines logged so far.
    std::vector<std::string> Logged()
    {
        logger->Flush();
        return Lines((env.stateDir() / "x.log").string());
    }
    ZRef<QvkLogger> logger = MakeLogger(env.stateDir().string());
};

TEST_F(GuardsTest, ASemaphoreGuardOnANullHandleHoldsNothing)
{
    std::atomic<int> owner{0};
    int status = -1;
    {
        QvkManageSemaphore guard(nullptr, &owner, &status, "a\\Caller", 7, logger.Get());
        EXPECT_EQ(status, kGuardNullHandle);
    }
    // Neither the constructor nor the destructor touched the owner, and nothing was logged. The
    // mutex guard differs here: it logs a notice for a null handle.
    EXPECT_EQ(owner.load(), 0);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(GuardsTest, AnInnerGuardOfTheHolderNeitherWaitsNorReleases)
{
    QvkSemaphore semaphore(1, 1);
    std::atomic<int> owner{0};
    int outerStatus = -1, innerStatus = -1;
    {
        QvkManageSemaphore outer(&semaphore, &owner, &outerStatus, "Caller", 1, logger.Get());
        EXPECT_EQ(outerStatus, kGuardHeld);
        EXPECT_EQ(owner.load(), Me());
        {
            // The count is already 0, so a real second wait would block this thread for good. The
            // guard finds its own thread id in the owner and skips the wait.
            QvkManageSemaphore inner(&semaphore, &owner, &innerStatus, "Caller", 2, logger.Get());
            EXPECT_EQ(innerStatus, kGuardHeld);
        }
        // The end of the inner guard must leave the owner and the count alone, or another thread
        // could enter while the outer guard still holds.
        EXPECT_EQ(owner.load(), Me());
        EXPECT_EQ(semaphore.Count(), 0);
    }
    EXPECT_EQ(owner.load(), 0);
    EXPECT_EQ(semaphore.Count(), 1);
}

TEST_F(GuardsTest, ASecondThreadWaitsUntilTheOuterGuardEnds)
{
    QvkSemaphore semaphore(1, 1);
    std::atomic<int> owner{0};
    std::atomic<bool> acquired{false};
    // These plain ints are read only after join(), which orders the accesses. The acquired flag is
    // atomic because it is read while the other thread runs.
    int otherStatus = -1, otherId = 0, ownerSeenByOther = 0;
    platform::Event aboutToWait(true, false);
    // Held by pointer so that the test can end the guard at a chosen moment. The status pointer
    // may be null.
    auto outer = std::make_unique<QvkManageSemaphore>(&semaphore, &owner, nullptr, "Caller", 1, logger.Get());
    std::thread other([&] {
        otherId = Me();
        aboutToWait.set();
        QvkManageSemaphore guard(&semaphore, &owner, &otherStatus, "Other", 2, logger.Get());
        ownerSeenByOther = owner.load();
        acquired = true;
    });
    aboutToWait.wait();
    // The other thread may not have reached its wait yet, but it cannot have acquired the
    // semaphore while the outer guard lives, so this check does not depend on timing.
    EXPECT_FALSE(acquired.load());
    EXPECT_EQ(owner.load(), Me());
    outer.reset();
    other.join();
    EXPECT_EQ(otherStatus, kGuardHeld);
    EXPECT_EQ(ownerSeenByOther, otherId);
    EXPECT_EQ(owner.load(), 0);
    EXPECT_EQ(semaphore.Count(), 1);
}

TEST_F(GuardsTest, TheShortFormTakesAndGivesBackOneCount)
{
    QvkSemaphore semaphore(1, 1);
    int status = -1;
    {
        QvkManageSemaphore guard(&semaphore, &status, logger.Get());
        EXPECT_EQ(status, kGuardHeld);
        EXPECT_EQ(semaphore.Count(), 0);
    }
    EXPECT_EQ(semaphore.Count(), 1);
}

TEST_F(GuardsTest, AFailedWaitHoldsNothingReleasesNothingAndIsLogged)
{
    QvkSemaphore semaphore(0, 1);
    semaphore.Close();
    std::atomic<int> owner{0};
    int status = -1, shortStatus = -1;
    {
        QvkManageSemaphore guard(&semaphore, &owner, &status, "x\\Caller", 5, logger.Get());
        // Without an owner argument the short form fails in the same way, and each guard adds one
        // error to the list.
        QvkManageSemaphore shortGuard(&semaphore, &shortStatus, logger.Get());
    }
    EXPECT_EQ(status, kGuardWaitFailed);
    EXPECT_EQ(shortStatus, kGuardWaitFailed);
    EXPECT_EQ(owner.load(), 0);
    EXPECT_EQ(semaphore.Count(), 0);
    std::vector<std::string> errors;
    logger->TakeRecentErrors(errors);
    ASSERT_EQ(errors.size(), 2u);
    // The folder part of the caller's path is dropped: "x\\Caller" is logged as "Caller".
    EXPECT_NE(errors[0].find("wait failed (Caller - 5)"), std::string::npos);
}

TEST_F(GuardsTest, AFailedReleaseIsLoggedOnceAndTheHandleCleared)
{
    // The maximum is 1. The guard takes the count to 0, the extra Release brings it back to 1, and
    // the guard's own release would make 2, so it fails.
    QvkSemaphore semaphore(1, 1);
    std::atomic<int> owner{0};
    int status = -1;
    {
        QvkManageSemaphore guard(&semaphore, &owner, &status, "dir\\Caller", 42, logger.Get());
        ASSERT_TRUE(semaphore.Release(1)); // someone else gives the count back behind its back
        guard.Release();
        // The first failed release cleared the handle, so this call and the destructor log nothing
        // more.
        guard.Release();
    }
    {
        // The count is 1 again after the first block, so this guard gets it without waiting.
        QvkManageSemaphore shortGuard(&semaphore, &status, logger.Get());
        ASSERT_TRUE(semaphore.Release(1));
    }
    const auto lines = Logged();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("E QvkManageSemaphore Release() failed 0x"), std::string::npos);
    EXPECT_NE(lines[0].find("- Thread:" + std::to_string(Me()) + " (Caller - 42) GetLastError: 4B (QvkManageSemaphore - 299)"),
              std::string::npos);
    // The short form knows neither thread nor caller, so its line has "unknown", an empty name and
    // 0.
    EXPECT_NE(lines[1].find("- Thread:unknown ( - 0) GetLastError: 4B (QvkManageSemaphore - 304)"), std::string::npos);
}

TEST_F(GuardsTest, AFailedReleaseTextIsCutAt1023Bytes)
{
    QvkSemaphore semaphore(1, 1);
    std::atomic<int> owner{0};
    int status = -1;
    const std::string file = "dir\\" + std::string(2000, 'c');
    {
        QvkManageSemaphore guard(&semaphore, &owner, &status, file.c_str(), 42, logger.Get());
        ASSERT_TRUE(semaphore.Release(1));
    }
    const auto lines = Logged();
    ASSERT_EQ(lines.size(), 1u);
    const size_t start = lines[0].find("QvkManageSemaphore Release() failed");
    // The source suffix is added after the cut, so the distance between the two positions is the
    // length of the cut text.
    const size_t end = lines[0].rfind(" (QvkManageSemaphore - 299)");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - start, 1023u);
    // GetLastError would follow the 2000-character name and so falls beyond the cut.
    EXPECT_EQ(lines[0].find("GetLastError"), std::string::npos);
}

TEST_F(GuardsTest, AMutexGuardOnANullHandle)
{
    int status = -1;
    {
        QvkManageMutex guard(nullptr, &status, logger.Get());
        EXPECT_EQ(status, kGuardNullHandle);
    }
    {
        // Without a logger the notice is dropped, so the file still holds a single line.
        QvkManageMutex quiet(nullptr, &status, nullptr);
    }
    EXPECT_EQ(Logged(), std::vector<std::string>{std::string(kStamp) + "N NULL mutex value passed in (QvkManageMutex - 59)"});
}

TEST_F(GuardsTest, AMutexWhoseOwnerEndedIsTakenOverWithStatus3AndReleased)
{
    QvkMutex mutex;
    // The thread ends while it holds the lock, which leaves the mutex abandoned.
    std::thread([&] { ASSERT_EQ(mutex.Lock(), QvkMutex::LockResult::Locked); }).join();
    int status = -1;
    {
        QvkManageMutex guard(&mutex, &status, logger.Get());
        EXPECT_EQ(status, kGuardAbandoned);
        int inner = -1;
        // The abandoned state is reported once; this nested lock by the new holder is an ordinary
        // one.
        QvkManageMutex nested(&mutex, &inner, logger.Get());
        EXPECT_EQ(inner, kGuardHeld);
    }
    int later = -1;
    // Uses another thread because the holder could re-enter unnoticed. It gets the mutex only if
    // both guards above gave back their lock.
    std::thread([&] { QvkManageMutex guard(&mutex, &later, nullptr); }).join();
    EXPECT_EQ(later, kGuardHeld);
}

TEST_F(GuardsTest, AMutexGuardKeepsOtherThreadsOut)
{
    QvkMutex mutex;
    // A plain int, so increments that overlapped could be lost and the total fall below 4 x 10000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                int status = -1;
                QvkManageMutex guard(&mutex, &status, nullptr);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

struct Counted : QvkLockable {
    int value = 0;
    void Bump()
    {
        QvkLockGuard guard(this);
        QvkLockGuard again(this); // the lock is re-entrant for its holder
        ++value;
    }
};

TEST_F(GuardsTest, ALockableSerialisesItsOperations)
{
    Counted counted;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                counted.Bump();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counted.value, 40000);
}

} // namespace
