/*
 * Checks what cLogFile writes by printing, closing the log and comparing the file's text. The
 * inner blocks end the log's life before the file is read, so the content is complete by then.
 * Tests that need exact stamps take the time from fixedTime through fixedNow.
 */
#include "base/cLogFile.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// At file scope because fixedNow takes no argument; a test changes it between prints to move the
// clock.
cLogFile::LocalTime fixedTime;

cLogFile::LocalTime fixedNow()
{
    return fixedTime;
}

class cLogFileTest : public fixture::TempEnvTest {};

TEST_F(cLogFileTest, DayHeaderThenTimedLines)
{
    const auto path = env.path("viewport.log");
    {
        cLogFile log(path.c_str());
        ASSERT_TRUE(log.isOpen());
        log.setTimeSource(&fixedNow);
        // Fields in order: year, month, day, hour, minute, second, millisecond.
        fixedTime = {2012, 5, 14, 16, 7, 47, 123};
        log.print("opened %s in %.1f s", "slide.tif", 0.5);
        // Milliseconds are padded to three digits: 5 is written as .005.
        fixedTime = {2012, 5, 14, 16, 7, 48, 5};
        log.print("second");
        log.setTag(7);
        log.print("tagged");
        // A new day writes a new header; only the day of the month is compared.
        fixedTime = {2012, 5, 15, 0, 0, 1, 0};
        // Tag 0 turns the tag off, so the next line carries no number before its text.
        log.setTag(0);
        log.print("next day");
        fixedTime = {2012, 6, 15, 9, 30, 0, 999};
        log.print("same day of another month");
    }
    const auto text = fixture::readFile(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "*** 05/14/2012\n"
              "160747.123: opened slide.tif in 0.5 s\n"
              "160748.005: second\n"
              "160748.005: 7> tagged\n"
              "*** 05/15/2012\n"
              "000001.000: next day\n"
              "093000.999: same day of another month\n");
}

TEST_F(cLogFileTest, LongMessageIsCut)
{
    const auto path = env.path("long.log");
    {
        cLogFile log(path.c_str());
        log.setTimeSource(&fixedNow);
        fixedTime = {2012, 5, 14, 16, 7, 47, 123};
        log.print("%s", std::string(3000, 'm').c_str());
        log.setTag(12);
        log.print("%s", std::string(3000, 'n').c_str());
    }
    const auto text = fixture::readFile(path);
    ASSERT_TRUE(text);
    const std::string header = "*** 05/14/2012\n";
    ASSERT_EQ(text->compare(0, header.size(), header), 0);
    const size_t first = header.size();
    const size_t end1 = text->find('\n', first);
    // The cut counts stamp and tag but not the newline: 12 + 2096 characters here, 12 + 4 + 2092
    // in the tagged line.
    EXPECT_EQ(end1 - first, 2108u);
    EXPECT_EQ(text->substr(first, 12), "160747.123: ");
    const size_t end2 = text->find('\n', end1 + 1);
    EXPECT_EQ(end2 - end1 - 1, 2108u);
    EXPECT_EQ(text->substr(end1 + 1, 16), "160747.123: 12> ");
    EXPECT_EQ(end2 + 1, text->size());
}

TEST_F(cLogFileTest, EmptiesAnExistingFile)
{
    const auto path = env.path("old.log");
    ASSERT_TRUE(fixture::writeFile(path, "old content\n"));
    {
        cLogFile log(path.c_str());
    }
    // Opening alone empties the file; the day header waits for the first print.
    EXPECT_EQ(fixture::readFile(path).value_or("?"), "");
}

TEST_F(cLogFileTest, UnopenableFileWritesNothing)
{
    cLogFile log(env.path("missing-folder/x.log").c_str());
    EXPECT_FALSE(log.isOpen());
    log.print("nothing %d", 1); // no crash, no file
    EXPECT_FALSE(std::filesystem::exists(env.path("missing-folder")));

    cLogFile none(nullptr);
    EXPECT_FALSE(none.isOpen());
    none.print("nothing");
}

TEST_F(cLogFileTest, RealClockStampsLines)
{
    const auto path = env.path("clock.log");
    {
        cLogFile log(path.c_str());
        log.print("x");
    }
    const auto text = fixture::readFile(path);
    ASSERT_TRUE(text);
    // "*** MM/DD/YYYY\nHHMMSS.mmm: x\n"
    ASSERT_EQ(text->size(), 15u + 14u);
    EXPECT_EQ(text->substr(0, 4), "*** ");
    // Offsets start after the 15-byte header line: 6 time digits, then the dot at 6; after 3 more
    // digits the colon stands at 10.
    EXPECT_EQ(text->substr(15 + 6, 1), ".");
    EXPECT_EQ(text->substr(15 + 10), ": x\n");
}

} // namespace
