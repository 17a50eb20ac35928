/*
 * Tests the path of a line from its caller through the queue and the writer thread to the file:
 * rotation, back pressure, flushing, shutdown, files that cannot be opened, and reading marked
 * lines back. Several tests hold the writer at a gate through its start hook, which makes the
 * queue's content predictable. The hook has to be set before the first line, since a logger has no
 * writer until it writes. The test then opens the gate and flushes before it looks at the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "LoggerTestSupport.h"
#include "platform/Event.h"

using namespace logtest;
namespace fs = std::filesystem;

namespace {

class LoggerQueueTest : public fixture::TempEnvTest {
protected:
    std::string File(const std::string& name) const { return (env.stateDir() / name).string(); }
    // Sorted because a directory iterator gives its entries in no defined order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(env.stateDir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A gate the writer thread waits at when it starts, so lines pile up in the queue.
void WaitAtGate(void* gate, const char*, const char*)
{
    static_cast<platform::Event*>(gate)->wait();
}

// An end hook that counts only the writer's own area and name. The counter is atomic because the
// hook and the test may run on different threads.
void CountEnd(void* counter, const char* area, const char* name)
{
    if (std::strcmp(area, "System") == 0 && std::strcmp(name, "WriteLog") == 0)
        ++*static_cast<std::atomic<int>*>(counter);
}

// The four-digit number keeps each text at 30 characters, which the rotation arithmetic relies on:
// 32 of stamp + 30 + CR LF = 64 bytes.
std::string Numbered(int i)
{
    char text[64];
    std::snprintf(text, sizeof text, "line %04d of the rotation test", i);
    return text;
}

TEST_F(LoggerQueueTest, RotationKeepsThreeFilesNewestFirst)
{
    auto logger = MakeLogger(env.stateDir().string());
    logger->SetRotation(200, 3);
    for (int i = 0; i < 21; ++i) {
        logger->WriteLine(Numbered(i).c_str());
        // Each line is on disk before the next is queued, so the outcome does not depend on how
        // many lines the writer finds waiting.
        ASSERT_EQ(logger->Flush(), 0);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"x.log", "x1.log", "x2.log"}));
    // Lines are 64 bytes with their CR LF: a file is rotated after its fourth line, the one
    // that takes it past 200 bytes.
    auto last = [](const std::vector<std::string>& lines) { return lines.empty() ? std::string() : lines.back(); };
    EXPECT_EQ(Lines(File("x.log")), std::vector<std::string>{std::string(kStamp) + Numbered(20)});
    EXPECT_EQ(last(Lines(File("x1.log"))), std::string(kStamp) + Numbered(19));
    EXPECT_EQ(last(Lines(File("x2.log"))), std::string(kStamp) + Numbered(15));
    EXPECT_EQ(Lines(File("x1.log")).size(), 4u);
}

TEST_F(LoggerQueueTest, OneFileOnlyNeverRotates)
{
    auto logger = MakeLogger(env.stateDir().string());
    // The second line already takes the file to 128 bytes, past the limit, but with a count of one
    // there is no other file to move to and all ten lines stay.
    logger->SetRotation(100, 1);
    for (int i = 0; i < 10; ++i)
        logger->WriteLine(Numbered(i).c_str());
    ASSERT_EQ(logger->Flush(), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"x.log"});
    EXPECT_EQ(Lines(File("x.log")).size(), 10u);
}

TEST_F(LoggerQueueTest, AnotherExtensionIsWrittenButTheRotationWorksOnDotLogNames)
{
    auto logger = MakeLogger(env.stateDir().string(), "trace.txt");
    // The first line alone passes 10 bytes, so only the file's name keeps the rotation from
    // happening.
    logger->SetRotation(10, 3);
    for (int i = 0; i < 3; ++i)
        logger->WriteLine(Numbered(i).c_str());
    ASSERT_EQ(logger->Flush(), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"trace.txt"});
    EXPECT_EQ(Lines(File("trace.txt")).size(), 3u);
}

// 40 lines of 80 bytes are queued while the writer is held at its start.
std::vector<std::string> QueueWhileHeld(QvkLogger& logger)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
        // 32 bytes of stamp + 6 + 42 = 80. The changing letter makes neighbouring lines differ, so
        // a swapped pair would be noticed.
        lines.push_back(std::string(kStamp) + "first " + std::string(42, static_cast<char>('a' + i % 26)));
        // WriteLine puts the stamp on itself, so the text is passed without it while the list
        // keeps the whole line as the file should show it.
        logger.WriteLine(lines.back().c_str() + std::strlen(kStamp));
    }
    return lines;
}

// Keeps the order of the lines, so comparing the result with what a caller wrote checks order as
// well as content.
std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& part)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.find(part) != std::string::npos; });
    return found;
}

TEST_F(LoggerQueueTest, BackPressureMarksTheOverflowAndTheRecoveryBelowHalf)
{
    // Declared before the logger and therefore destroyed after it: the writer may use the gate
    // until the logger is gone.
    platform::Event gate(true, false);
    auto logger = MakeLogger(env.stateDir().string());
    logger->SetMaxQueueBytes(1000);
    logger->SetThreadHooks(WaitAtGate, &gate, nullptr, nullptr);
    // Queues 3200 bytes against a limit of 1000. The call must return although the writer is still
    // at the gate, since the gate is opened only afterwards; a caller held for room here would
    // wait forever.
    const auto queued = QueueWhileHeld(*logger);
    gate.set();
    ASSERT_EQ(logger->Flush(), 0);

    const auto lines = Lines(File("x.log"));
    // The 40 lines and the two markers. The overflow marker comes first in the file, ahead of the
    // lines that had been queued before the limit was passed.
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(lines.front(), QvkLogger::kOverflowMarker);
    EXPECT_EQ(Containing(lines, ") first "), queued);
    // The recovery marker stands where the lines still waiting first fell under 500 bytes.
    const auto recovery = std::find(lines.begin(), lines.end(), QvkLogger::kRecoveryMarker);
    ASSERT_NE(recovery, lines.end());
    size_t after = 0;
    for (auto it = recovery + 1; it != lines.end(); ++it)
        after += it->size();
    // Six lines of 80 bytes make 480, under the 500; with the line just before the marker it is
    // 560. Together the two checks pin the marker to the first place where the rest is below half.
    EXPECT_LT(after, 500u);
    EXPECT_GE(after + (recovery - 1)->size(), 500u);
}

TEST_F(LoggerQueueTest, CallersHeldBackByAFullQueueLoseNoLine)
{
    platform::Event gate(true, false);
    auto logger = MakeLogger(env.stateDir().string());
    logger->SetMaxQueueBytes(1000);
    logger->SetThreadHooks(WaitAtGate, &gate, nullptr, nullptr);
    const auto first = QueueWhileHeld(*logger);
    // A second caller writes while the writer drains; it waits while the queue is full.
    std::vector<std::string> second;
    for (int i = 0; i < 10; ++i)
        second.push_back(std::string(kStamp) + "second " + std::to_string(i));
    std::thread other([&] {
        for (const auto& line : second)
            logger->WriteLine(line.c_str() + std::strlen(kStamp));
    });
    // Has to come before the join: the other thread may be waiting for room, and only the released
    // writer can make it.
    gate.set();
    other.join();
    ASSERT_EQ(logger->Flush(), 0);

    const auto lines = Lines(File("x.log"));
    EXPECT_EQ(lines.front(), QvkLogger::kOverflowMarker);
    // The second caller's lines must not start another round of markers, whether they arrive
    // before or during the drain.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QvkLogger::kOverflowMarker), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QvkLogger::kRecoveryMarker), 1);
    // How the two callers' lines mix depends on timing, so each caller's order is checked by
    // itself. The total is 40 + 10 + 2 markers = 52.
    EXPECT_EQ(Containing(lines, ") first "), first);
    EXPECT_EQ(Containing(lines, ") second "), second);
    EXPECT_EQ(lines.size(), 52u);
}

TEST_F(LoggerQueueTest, FlushWaitsForLinesOfOtherThreads)
{
    auto logger = MakeLogger(env.stateDir().string());
    // Takes away the fixed thread id. The lines are therefore recognised below by the text after
    // the closing bracket, whatever the id is.
    logger->SetThreadIdSource({});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                logger->WriteLine(("t" + std::to_string(t) + " " + std::to_string(i)).c_str());
        });
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(logger->Flush(), 0);
    bool crlf = false;
    const auto lines = Lines(File("x.log"), &crlf);
    EXPECT_TRUE(crlf);
    ASSERT_EQ(lines.size(), 2000u);
    for (int t = 0; t < 4; ++t) {
        int expected = 0;
        const std::string tag = ") t" + std::to_string(t) + " ";
        for (const auto& line : lines) {
            const size_t at = line.find(tag);
            if (at != std::string::npos) {
                // Threads may interleave, but each one's numbers have to appear as 0, 1, 2 and so
                // on. The increment inside the macro is sound because its arguments are evaluated
                // once.
                EXPECT_EQ(line.substr(at + tag.size()), std::to_string(expected++));
            }
        }
        EXPECT_EQ(expected, 500);
    }
}

TEST_F(LoggerQueueTest, TwoLoggersOfOneFileWritingAtOnceKeepEveryLineWhole)
{
    // As two video controls do: each logger's writer appends its lines to the same file.
    ZRef<QvkLogger> loggers[] = {MakeLogger(env.stateDir().string()), MakeLogger(env.stateDir().string())};
    constexpr int kLines = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // A single file and a limit of 1 GiB keep rotation out, so every line of both writers ends
        // up in the one file that is read.
        loggers[t]->SetRotation(1 << 30, 1);
        loggers[t]->SetMaxQueueBytes(64 << 20); // no overflow marks between the lines
        threads.emplace_back([&, t] {
            const std::string padding(60, char('a' + t));
            for (int i = 0; i < kLines; ++i)
                loggers[t]->WriteLine((padding + " " + std::to_string(i)).c_str());
        });
    }
    for (auto& t : threads)
        t.join();
    for (auto& logger : loggers)
        ASSERT_EQ(logger->Flush(), 0);
    bool crlf = false;
    const auto lines = Lines(File("x.log"), &crlf);
    EXPECT_TRUE(crlf);
    ASSERT_EQ(lines.size(), size_t(2 * kLines));
    // The next number expected from each logger. A line's first letter, a or b, tells whose it is;
    // text torn or mixed by the other writer fails the stamp, letter or number check.
    int next[2] = {0, 0};
    for (const auto& line : lines) {
        ASSERT_EQ(line.rfind(kStamp, 0), 0u) << line;
        const std::string text = line.substr(std::strlen(kStamp));
        const int t = text[0] - 'a';
        ASSERT_TRUE(t == 0 || t == 1) << line;
        ASSERT_EQ(text, std::string(60, char('a' + t)) + " " + std::to_string(next[t]++));
    }
}

TEST_F(LoggerQueueTest, AFileThatCannotBeOpenedLosesOnlyTheLineTakenAndFlushSaysSo)
{
    // The folder's place is taken by a file until the test makes the folder.
    ASSERT_TRUE(fixture::writeFile(env.path("later"), "x"));
    platform::Event gate(true, false);
    auto logger = MakeLogger(env.path("later/logs").string());
    logger->SetThreadHooks(WaitAtGate, &gate, nullptr, nullptr);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        logger->WriteLine(Numbered(i).c_str());
    gate.set();
    // The loss happens on the writer thread, so the test polls for it in steps of 5 ms, for about
    // five seconds at most.
    for (int waited = 0; logger->DroppedLines() < 1 && waited < 5000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(logger->DroppedLines(), 1);
    // The flush's pass meets the file shut again: one more line is lost, and the flush fails.
    EXPECT_EQ(logger->Flush(), QvkLogger::kWaitFailed);
    EXPECT_EQ(logger->DroppedLines(), 2);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Unable to open " + env.path("later/logs/x.log").string() + "\n"), std::string::npos);

    fs::remove(env.path("later"));
    fs::create_directories(env.path("later/logs"));
    EXPECT_EQ(logger->Flush(), 0);
    EXPECT_EQ(Lines(env.path("later/logs/x.log").string()),
              (std::vector<std::string>{std::string(kStamp) + Numbered(2), std::string(kStamp) + Numbered(3),
                                        std::string(kStamp) + Numbered(4)}));
}

TEST_F(LoggerQueueTest, AFileThatCannotBeOpenedNeverHoldsCallers)
{
    ASSERT_TRUE(fixture::writeFile(env.path("not-a-folder"), "x"));
    auto logger = MakeLogger(env.path("not-a-folder/logs").string());
    logger->SetMaxQueueBytes(1000);
    // A caller held for room would stall this test far beyond its limit.
    logger->SetWaitLimit(600000);
    // The writer prints a message when it cannot open the file; the capture keeps that out of the
    // test's output, and its text is not checked here.
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
                logger->WriteLine("a line that has nowhere to go, again and again");
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(logger->Flush(), QvkLogger::kWaitFailed);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(logger->DroppedLines(), 1);
    // How many of the 900 lines are given up depends on timing, so only bounds can be tested: at
    // least one, but not all.
    EXPECT_LT(logger->DroppedLines(), 900);

    // What was not given up reaches the file once it can be opened.
    fs::remove(env.path("not-a-folder"));
    fs::create_directories(env.path("not-a-folder/logs"));
    EXPECT_EQ(logger->Flush(), 0);
    const auto lines = Lines(env.path("not-a-folder/logs/x.log").string());
    // Lines written and lines dropped have to add up to 3 * 300. Filtering by text leaves out any
    // queue markers that were written among them.
    EXPECT_EQ(int64_t(Containing(lines, "nowhere to go").size()) + logger->DroppedLines(), 900);
}

TEST_F(LoggerQueueTest, DestructionWritesWhatIsQueuedAndEndsTheWriter)
{
    platform::Event gate(true, false);
    std::atomic<int> ended{0};
    auto logger = MakeLogger(env.stateDir().string());
    logger->SetThreadHooks(WaitAtGate, &gate, CountEnd, &ended);
    for (int i = 0; i < 50; ++i)
        logger->WriteLine(Numbered(i).c_str());
    // The gate is opened from a second thread because Reset waits for the writer, which may still
    // be held there. Opening it after Reset on this thread would never be reached.
    std::thread opener([&] { gate.set(); });
    logger.Reset();
    opener.join();
    // By the time the logger is gone, its writer has run the end hook, exactly once, and has
    // written all 50 lines.
    EXPECT_EQ(ended.load(), 1);
    EXPECT_EQ(Lines(File("x.log")).size(), 50u);
}

// A timed-out flush gives up only the waiting. The line stays queued, and the next flush writes it
// once.
TEST_F(LoggerQueueTest, FlushGivesUpAfterItsTimeOut)
{
    platform::Event gate(true, false);
    auto logger = MakeLogger(env.stateDir().string());
    logger->SetThreadHooks(WaitAtGate, &gate, nullptr, nullptr);
    logger->WriteLine("held");
    EXPECT_EQ(logger->Flush(20), QvkLogger::kWaitTimeout);
    gate.set();
    EXPECT_EQ(logger->Flush(), 0);
    EXPECT_EQ(Lines(File("x.log")).size(), 1u);
}

// A line written after Shutdown is counted as dropped, yet Flush still returns 0, as nothing is
// left waiting. The line accepted earlier reaches the file.
TEST_F(LoggerQueueTest, AStoppedLoggerDropsLaterLines)
{
    auto logger = MakeLogger(env.stateDir().string());
    logger->WriteLine("before");
    logger->Shutdown();
    logger->WriteLine("after");
    EXPECT_EQ(logger->Flush(), 0);
    EXPECT_EQ(logger->DroppedLines(), 1);
    EXPECT_EQ(Lines(File("x.log")), std::vector<std::string>{std::string(kStamp) + "before"});
}

TEST_F(LoggerQueueTest, ReadErrorsAndWarningsCollectsMarkedLinesInTheWindow)
{
    auto logger = MakeLogger(env.stateDir().string());
    // The bracket of the marker stands at index 49, the last that is accepted; in the next line it
    // stands at 50 and the line is left out.
    const std::string at49 = std::string(48, 'p') + " ) E error at 49";
    const std::string at50 = std::string(49, 'p') + " ) E error at 50";
    // Has a warning marker at index 30, inside the window, and an error marker at 60, beyond it.
    // This line is not collected, while warnOnly, with the same warning marker alone, is.
    const std::string warnThenError = std::string(30, 'p') + ") W " + std::string(26, 'q') + ") E late";
    const std::string warnOnly = std::string(30, 'p') + ") W warned";
    const std::string huge = "x) E " + std::string(19995, 'h');
    const std::string text = "07/04/2026 09:05:03.007  (1) E Lost connection (Link - 88)\r\n"
                             "07/04/2026 09:05:03.007  (1) N fine (Link - 89)\r\n"
                             "07/04/2026 09:05:03.007  (1) W Slow (Link - 90)\r\n" +
                             at49 + "\r\n" + at50 + "\r\n" + warnThenError + "\r\n" + warnOnly + "\r\n" + huge + "\r\n";
    ASSERT_TRUE(fixture::writeFile(env.stateDir() / "tessaron.log", text));

    std::vector<std::string> lines{"stale"};
    // The number picks the file: 0 is the name without a number, 3 and -1 are appended to it. The
    // logger's own file name plays no part, and the vector's earlier content is discarded.
    ASSERT_EQ(logger->ReadErrorsAndWarnings(0, lines), 1);
    ASSERT_EQ(lines.size(), 5u);
    // The CR and LF each come back as a space, hence the two at the end.
    EXPECT_EQ(lines[0], "07/04/2026 09:05:03.007  (1) E Lost connection (Link - 88)  ");
    EXPECT_EQ(lines[1], "07/04/2026 09:05:03.007  (1) W Slow (Link - 90)  ");
    EXPECT_EQ(lines[2], at49 + "  ");
    EXPECT_EQ(lines[3], warnOnly + "  ");
    // A long line is judged in pieces of 8191 bytes: only its first piece holds the marker.
    EXPECT_EQ(lines[4], huge.substr(0, 8191));

    // A missing file gives 89 and still empties the list. An empty file gives 1, so 1 says that
    // the file was read, not that lines were found.
    EXPECT_EQ(logger->ReadErrorsAndWarnings(3, lines), 89);
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(fixture::writeFile(env.stateDir() / "tessaron3.log", ""));
    EXPECT_EQ(logger->ReadErrorsAndWarnings(3, lines), 1);
    EXPECT_TRUE(lines.empty());
}

TEST_F(LoggerQueueTest, ReadErrorsAndWarningsWithoutAFolderReadsTheCurrentDirectory)
{
    ZRef<QvkLogger> logger(new QvkLogger("x.log", 0));
    ASSERT_TRUE(fixture::writeFile(env.stateDir() / "tessaron-1.log", "t (1) E here\r\n"));
    const fs::path before = fs::current_path();
    fs::current_path(env.stateDir());
    std::vector<std::string> lines;
    const int32_t result = logger->ReadErrorsAndWarnings(-1, lines);
    // The current directory belongs to the whole process, so it is put back before the results are
    // checked and before the fixture ends.
    fs::current_path(before);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(lines, std::vector<std::string>{"t (1) E here  "});
}

} // namespace
