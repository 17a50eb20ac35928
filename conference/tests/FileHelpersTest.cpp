// The helpers for files, names, dates and disk space.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#include "conference/tolvane/support/DebugHelpers.h"
#include "conference/tolvane/support/FileHelpers.h"
#include "testing/TempEnv.h"

namespace {

// The distance has no sign: the first two pairs run forward, the others backward, and all give
// positive counts. The February pairs fix the leap rule: 2012 and 2000 have a 29th and give 2,
// while 2013 and 1900 do not and give 1.
TEST(OrlHelpers, DaysBetweenCountsCalendarDaysEitherWay)
{
    struct Case {
        CalendarDate a, b;
        int32_t days;
    } cases[] = {
        {{2011, 1, 31}, {2011, 2, 1}, 1},
        {{2011, 12, 31}, {2012, 1, 1}, 1},
        {{2012, 3, 1}, {2012, 2, 28}, 2},
        {{2013, 3, 1}, {2013, 2, 28}, 1},
        {{2000, 3, 1}, {2000, 2, 28}, 2},
        {{1900, 3, 1}, {1900, 2, 28}, 1},
    };
    for (const auto& c : cases) {
        // No case expects -1, so a call that leaves days untouched fails the second check.
        int32_t days = -1;
        EXPECT_EQ(daysBetween(c.a, c.b, days), kHelperOk);
        EXPECT_EQ(days, c.days) << c.a.year << "-" << c.a.month << "-" << c.a.day;
    }
    int32_t days = 0;
    EXPECT_EQ(daysBetween({2011, 13, 1}, {2011, 1, 1}, days), kHelperFailed);
    // day starts at 5 so that the later check for 0 shows that a failed call clears it.
    int32_t year = 0, day = 5;
    EXPECT_EQ(yearAndDay({2012, 0, 1}, year, day), kHelperFailed);
    EXPECT_EQ(day, 0);
    EXPECT_EQ(yearAndDay({2012, 12, 31}, year, day), kHelperOk);
    // Days of the year count from 1, so the last day of a leap year is 366.
    EXPECT_EQ(day, 366);
}

TEST(OrlHelpers, FileNameCharacters)
{
    for (int c : {9, 63, 200, 34, 42, 47, 58, 60, 62, 92, 124})
        EXPECT_FALSE(isValidFileNameChar(char(c))) << c;
    for (int c : {32, 33, 125, 126, 127, int('a')})
        EXPECT_TRUE(isValidFileNameChar(char(c))) << c;
    std::string text = "a:b?c";
    replaceInvalidFileNameChars(text, '_');
    EXPECT_EQ(text, "a_b_c");
    text = "a:b?c";
    removeInvalidFileNameChars(text);
    EXPECT_EQ(text, "abc");
    // The extension is whatever follows the last dot of the whole path, even a dot in a folder
    // name; without a dot it is empty.
    EXPECT_EQ(fileExtension("/x.y/name"), "y/name");
    EXPECT_EQ(fileExtension("name"), "");
    EXPECT_EQ(fileExtension("a.tar.gz"), "gz");
    std::string n = "a.tar.gz";
    removeExtension(n);
    EXPECT_EQ(n, "a.tar");
}

TEST(OrlHelpers, ReportLineNamesTheFileAlone)
{
    // Only the forward slash parts folder from name here, so the path with backslashes stays
    // whole. A null condition or message drops out together with its punctuation.
    EXPECT_EQ(debugReportText("src/dir/file.cpp", 7, "x > 0", nullptr), "Assertion failed: x > 0, file.cpp:7\n");
    EXPECT_EQ(debugReportText("c:\\a\\b.cpp", 3, nullptr, "m"), "m, c:\\a\\b.cpp:3\n");
    EXPECT_EQ(debugReportText("f", 1, "c", "m"), "Assertion failed: c. m, f:1\n");
    EXPECT_EQ(debugReportText("f", 2, nullptr, nullptr), "f:2\n");
}

TEST(OrlHelpersDeath, FatalReportAbortsInsteadOfExitingCleanly)
{
    // EXPECT_DEATH runs the call in a child process, which must end by a signal or a nonzero exit
    // code with this text on standard error.
    EXPECT_DEATH(debugReport(1, "a/b.cpp", 9, "priorValue == 1", nullptr), "Assertion failed: priorValue == 1, b.cpp:9");
}

class OrlHelperFiles : public fixture::TempEnvTest {};

TEST_F(OrlHelperFiles, ReadLinesSkipsEmptyLinesAndAnUnterminatedLast)
{
    const std::string path = (env.tempDir() / "lines.txt").string();
    // The temporary stream closes at the end of the statement, so the whole text is in the file
    // before readLines opens it.
    std::ofstream(path) << "one\n\ntwo\nthree";
    std::vector<std::string> lines;
    EXPECT_EQ(readLines(path.c_str(), lines), kHelperOk);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(readLines((env.tempDir() / "missing").c_str(), lines), kHelperFailed);
    // A folder is no file to read lines from.
    EXPECT_EQ(readLines(env.tempDir().c_str(), lines), kHelperFailed);
    // The last argument decides what a missing file means: with false the deletion still succeeds,
    // with true it fails.
    EXPECT_TRUE(deleteFile((env.tempDir() / "missing").c_str(), false));
    EXPECT_FALSE(deleteFile((env.tempDir() / "missing").c_str(), true));
    EXPECT_TRUE(deleteFile(path.c_str(), true));
    std::ifstream gone(path);
    EXPECT_FALSE(gone.good());
}

TEST_F(OrlHelperFiles, DiskSpaceDivisorsAndTheGuardForNonPositiveFactors)
{
    EXPECT_FLOAT_EQ(diskSpaceFactor(2, 70), 10.0f);
    EXPECT_FLOAT_EQ(diskSpaceFactor(99, 70), 1.0f);
    EXPECT_FLOAT_EQ(diskSpaceFactor(1, 0), 2.5f);
    // With 150 and 200 as the second argument the factor must be 1, which leaves a size divided by
    // it unchanged.
    EXPECT_FLOAT_EQ(diskSpaceFactor(2, 150), 1.0f);
    EXPECT_FLOAT_EQ(diskSpaceFactor(3, 200), 1.0f);
    uint64_t freeBytes = 0, total = 0, required = 0;
    EXPECT_EQ(checkDiskSpace(env.tempDir().c_str(), 1000, 2, 70, freeBytes, total, required), kHelperOk);
    // The size 1000 divided by 10, the factor for 2 and 70, gives 100.
    EXPECT_EQ(required, 100u);
    EXPECT_GT(freeBytes, 0u);
    EXPECT_EQ(checkDiskSpace("/no/such/folder", 1000, 2, 70, freeBytes, total, required), kHelperFailed);
}

TEST_F(OrlHelperFiles, DeleteFileRemovesOnlyThePathItNames)
{
    const auto dir = env.tempDir();
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "b";
    // A pattern finds entries, but only a file of that very name is deleted.
    EXPECT_FALSE(deleteFile((dir / "*.txt").c_str(), false));
    // The false result above differs from that for a missing name, which succeeds with the same
    // flag; both files must still be there.
    EXPECT_TRUE(std::ifstream(dir / "a.txt").good());
    EXPECT_TRUE(std::ifstream(dir / "b.txt").good());
    EXPECT_TRUE(deleteFile((dir / "a.txt").c_str(), false));
    EXPECT_FALSE(std::ifstream(dir / "a.txt").good());
}

TEST_F(OrlHelperFiles, FailedCopyReportsTheSystemText)
{
    const auto dir = env.tempDir();
    std::ofstream(dir / "src") << "s";
    std::ofstream(dir / "dst") << "d";
    std::string error;
    // The third argument allows overwriting: with false an existing target stops the copy, and the
    // last call repeats it with true and succeeds.
    EXPECT_FALSE(copyFile((dir / "src").c_str(), (dir / "dst").c_str(), false, error));
    EXPECT_EQ(error, systemErrorText(EEXIST));
    error.clear();
    // Overwriting is allowed here, so the missing source is what makes the copy fail.
    EXPECT_FALSE(copyFile((dir / "none").c_str(), (dir / "x").c_str(), true, error));
    EXPECT_EQ(error, systemErrorText(ENOENT));
    EXPECT_TRUE(copyFile((dir / "src").c_str(), (dir / "dst").c_str(), true, error));
}

TEST(OrlHelpers, SystemErrorTextIsEmptyForACodeWithoutText)
{
    // A known code gives the system's text with a line break added; an unknown one gives an empty
    // string, without even the break.
    EXPECT_EQ(systemErrorText(ENOENT), std::string(strerror(ENOENT)) + "\n");
    EXPECT_EQ(systemErrorText(987654u), "");
}

} // namespace
