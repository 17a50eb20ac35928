/*
 * Checks what a logger's calls put into its file, its list of recent errors and the console echo.
 * Calls are made on a logger from MakeLogger, then Flush is awaited before the file is read,
 * because a separate writer thread does the writing. The error list needs no flush: the calls fill
 * it themselves, and the loggers of a module share it. Expected lines are spelled out in full, so
 * a change to the stamp, kind letter or source suffix shows up here.
 */
#include <thread>

#include <gtest/gtest.h>

#include "LoggerTestSupport.h"

using namespace logtest;

namespace {

// Both tables define id 201 but format it differently. The full stop in kVideo shows which table a
// call used: "Disk full" comes out as "Disk full.".
const QvkStringTable kControl{{201, "%s"}};
const QvkStringTable kVideo{{201, "%s."}};

class LoggerCallsTest : public fixture::TempEnvTest {
protected:
    std::string File(const char* name = "x.log") const { return (env.stateDir() / name).string(); }
};

// Reads the raw bytes, since the line ending is part of what is checked. The source loses
// everything up to its last backslash, so ".\net\Link" is shown as "Link".
TEST_F(LoggerCallsTest, AnErrorLineIsStampedFramedAndEndsInCrLf)
{
    auto logger = MakeLogger(env.stateDir().string());
    logger->LogError(&kControl, 0, 201, ".\\net\\Link", 88, "Lost connection");
    ASSERT_EQ(logger->Flush(), 0);
    EXPECT_EQ(fixture::readFile(File()).value_or(""),
              "07/04/2026 09:05:03.007  (2216) E Lost connection (Link - 88)\r\n");
}

// Replaces the clock and the thread id source, so every field has a known value, a negative id
// included. WriteLine adds the stamp but no kind letter and no source suffix.
TEST_F(LoggerCallsTest, TheStampPadsEveryField)
{
    auto logger = MakeLogger(env.stateDir().string());
    logger->SetClock([] {
        QvkLogTime t;
        t.year = 2031, t.month = 12, t.day = 31, t.hour = 23, t.minute = 59, t.second = 58, t.millisecond = 999;
        return t;
    });
    logger->SetThreadIdSource([] { return -3; });
    logger->WriteLine("text");
    ASSERT_EQ(logger->Flush(), 0);
    EXPECT_EQ(Lines(File()), std::vector<std::string>{"12/31/2031 23:59:58.999  (-3) text"});
}

// A call passes when its level is not above the logger's, here 0: levels 0 and -1 are written,
// both calls at level 1 are dropped.
TEST_F(LoggerCallsTest, LevelsKindsSourcesAndUnknownIds)
{
    auto logger = MakeLogger(env.stateDir().string());
    logger->Log(&kControl, 0, 201, "a\\Save", 12, "level 0");
    logger->Log(&kControl, -1, 201, "a\\Save", 12, "level -1");
    logger->Log(&kControl, 1, 201, "a\\Save", 12, "level 1");
    logger->LogError(&kControl, 1, 201, "a\\Save", 12, "dropped error");
    // An id the table lacks gives "Unknown message", and the argument is left out altogether.
    logger->Log(&kControl, 0, 999, "a\\Save", 12, "ignored %s");
    // Only backslashes count as separators, so this source keeps its slashes. The one ending in a
    // backslash below is left with an empty name: "( - 12)".
    logger->LogWarning(&kControl, 0, 201, "src/io/Save", 12, "careful");
    logger->LogError(&kVideo, 0, 201, ".\\dir\\Save", 12, "Disk full");
    logger->LogError(&kControl, 0, 201, "dir\\", 12, "no name");
    // The forms without a table use the executable's, which this test program has not set.
    logger->Log(0, 201, "a\\Save", 12, "x");
    ASSERT_EQ(logger->Flush(), 0);

    const std::vector<std::string> expected = {
        std::string(kStamp) + "N level 0 (Save - 12)",
        std::string(kStamp) + "N level -1 (Save - 12)",
        std::string(kStamp) + "N Unknown message (Save - 12)",
        std::string(kStamp) + "W careful (src/io/Save - 12)",
        std::string(kStamp) + "E Disk full. (Save - 12)",
        std::string(kStamp) + "E no name ( - 12)",
        std::string(kStamp) + "N Unknown message (Save - 12)",
    };
    EXPECT_EQ(Lines(File()), expected);

    // The list takes the bare message of LogError calls, without stamp or source. The warning is
    // not in it, nor is the error dropped for its level.
    std::vector<std::string> errors;
    logger->CopyRecentErrors(errors);
    EXPECT_EQ(errors, (std::vector<std::string>{"Disk full.", "no name"}));
}

TEST_F(LoggerCallsTest, TheExecutableTableServesTheFormsWithoutATable)
{
    QvkStringTable::SetExecutable(&kControl);
    auto logger = MakeLogger(env.stateDir().string());
    logger->LogError(0, 201, "Save", 1, "from the program");
    // The table is state of the whole process, so it is unset for the tests that count on there
    // being none. Doing so before the flush also requires the text to be formatted during the
    // call, not later by the writer.
    QvkStringTable::SetExecutable(nullptr);
    ASSERT_EQ(logger->Flush(), 0);
    EXPECT_EQ(Lines(File()), std::vector<std::string>{std::string(kStamp) + "E from the program (Save - 1)"});
}

// Both calls replace what the caller's vector held: "old entry" goes, and a second copy does not
// double the list. Only the take empties the logger's list, so the second take returns nothing.
TEST_F(LoggerCallsTest, TakeHandsTheErrorsOutOnceCopyLeavesThem)
{
    auto logger = MakeLogger(env.stateDir().string());
    logger->LogError(&kControl, 0, 201, "Save", 1, "first");
    logger->LogError(&kControl, 0, 201, "Save", 2, "second");
    logger->Log(&kControl, 0, 201, "Save", 3, "note");
    std::vector<std::string> list{"old entry"};
    logger->CopyRecentErrors(list);
    logger->CopyRecentErrors(list);
    EXPECT_EQ(list, (std::vector<std::string>{"first", "second"}));
    logger->TakeRecentErrors(list);
    EXPECT_EQ(list, (std::vector<std::string>{"first", "second"}));
    logger->TakeRecentErrors(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(LoggerCallsTest, TheLoggersOfOneModuleShareOneErrorList)
{
    auto first = MakeLogger(env.stateDir().string(), "a.log");
    auto second = MakeLogger(env.stateDir().string(), "b.log");
    first->LogError(&kControl, 0, 201, "Save", 1, "from the first");
    second->LogError(&kControl, 0, 201, "Save", 2, "from the second");
    std::vector<std::string> list;
    second->CopyRecentErrors(list);
    EXPECT_EQ(list, (std::vector<std::string>{"from the first", "from the second"}));
    first->TakeRecentErrors(list);
    EXPECT_EQ(list.size(), 2u);
    second->CopyRecentErrors(list);
    EXPECT_TRUE(list.empty());

    // Loggers on several threads append to it at once, none lost.
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    // Each logger serves two threads, so appends compete within one logger as well as between the
    // two. The lambda holds its own reference to the logger.
    for (const auto& logger : {first, second, first, second})
        threads.emplace_back([logger] {
            for (int i = 0; i < kPerThread; ++i)
                logger->LogError(&kControl, 0, 201, "Save", 3, "busy");
        });
    for (std::thread& t : threads)
        t.join();
    second->TakeRecentErrors(list);
    // 4 * 200 = 800 messages stay below the thousand the list keeps, so a smaller count means a
    // lost append and not trimming.
    EXPECT_EQ(list.size(), 4u * kPerThread);
}

TEST_F(LoggerCallsTest, TheErrorListKeepsTheNewestThousand)
{
    auto logger = MakeLogger(env.stateDir().string());
    // Raises the limit far above what 1005 short lines need, so a full queue does not hold the
    // loop back.
    logger->SetMaxQueueBytes(100000000);
    for (int i = 0; i < 1005; ++i)
        logger->LogError(&kControl, 0, 201, "Save", 1, std::to_string(i).c_str());
    std::vector<std::string> list;
    logger->TakeRecentErrors(list);
    ASSERT_EQ(list.size(), 1000u);
    // Messages "0" to "1004" were logged; the five oldest, "0" to "4", made room for the newest.
    EXPECT_EQ(list.front(), "5");
    EXPECT_EQ(list.back(), "1004");
}

// Built without MakeLogger, so no folder is set. Changing the caller's variable after SetLevel
// must not reach the logger, and a negative queue limit is stored as given.
TEST_F(LoggerCallsTest, SettersKeepTheValueOfTheCall)
{
    ZRef<QvkLogger> logger(new QvkLogger("x.log", 4));
    EXPECT_STREQ(logger->GetFolder(), "");
    EXPECT_EQ(logger->GetLevel(), 4);
    int32_t level = 2;
    logger->SetLevel(level);
    level = 9;
    EXPECT_EQ(logger->GetLevel(), 2);
    logger->SetMaxQueueBytes(-5);
    EXPECT_EQ(logger->GetMaxQueueBytes(), -5);
    EXPECT_STREQ(logger->GetFileName(), "x.log");
    // A logger that never wrote has no writer: Flush returns at once and no file is made.
    EXPECT_EQ(logger->Flush(), 0);
    logger.Reset();
    EXPECT_TRUE(std::filesystem::is_empty(env.stateDir()));
}

// The echo leaves out date and time, starting at the thread id, and ends in a bare LF where the
// file has CR LF.
TEST_F(LoggerCallsTest, TheEchoShowsTheLineFromItsThreadId)
{
    auto logger = MakeLogger(env.stateDir().string());
    logger->SetConsoleEcho(true);
    testing::internal::CaptureStdout();
    logger->Log(&kControl, 0, 201, "Save", 5, "shown");
    ASSERT_EQ(logger->Flush(), 0);
    // Text still in the stdio buffer has to reach the captured stream before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(2216) N shown (Save - 5)\n");
}

// Of 20000 characters 8191 are kept. The cut applies to the message alone: the source suffix still
// follows it whole.
TEST_F(LoggerCallsTest, ALongMessageIsCutToTheMessageBuffer)
{
    auto logger = MakeLogger(env.stateDir().string());
    const std::string huge(20000, 'm');
    logger->Log(&kControl, 0, 201, "Save", 5, huge.c_str());
    ASSERT_EQ(logger->Flush(), 0);
    const auto lines = Lines(File());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(kStamp) + "N " + std::string(8191, 'm') + " (Save - 5)");
}

} // namespace

namespace {

// With the logger at level 2, a call at 2 is written and one at 3 is not, which also keeps the
// level 3 error out of the recent errors.
TEST_F(LoggerCallsTest, TheFrameworkTableAndTheEqualLevel)
{
    auto logger = MakeLogger(env.stateDir().string(), "x.log", 2);
    logger->LogWarning(&QvkMessagingStrings(), 2, kQvkMsgOutOfMemory, "a\\QvkImage", 7);
    logger->LogError(&QvkMessagingStrings(), 3, kQvkMsgOutOfMemory, "a\\QvkImage", 8);
    logger->LogError(&QvkMessagingStrings(), 2, kQvkMsgUnexpectedException, "QvkXMLParser", 808);
    logger->Log(&QvkMessagingStrings(), 0, kQvkMsgWriteStopped, "QvkImage", 9);
    // The form without a table finds only the program's entries, not the library's.
    logger->LogWarning(0, kQvkMsgOutOfMemory, "QvkImage", 10);
    ASSERT_EQ(logger->Flush(), 0);
    EXPECT_EQ(Lines(File()), (std::vector<std::string>{
                                 std::string(kStamp) + "W Out of memory (QvkImage - 7)",
                                 std::string(kStamp) + "E Unexpected exception (QvkXMLParser - 808)",
                                 std::string(kStamp) + "N Write stopped (QvkImage - 9)",
                                 std::string(kStamp) + "W Unknown message (QvkImage - 10)",
                             }));
    std::vector<std::string> errors;
    logger->CopyRecentErrors(errors);
    EXPECT_EQ(errors, std::vector<std::string>{"Unexpected exception"});
}

} // namespace
