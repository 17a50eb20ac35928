#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "messaging/CreateDirectoryPath.h"
#include "messaging/FormatString.h"
#include "messaging/QvkLogFolder.h"
#include "messaging/WinsockErrorText.h"
#include "testing/TempEnv.h"

namespace fs = std::filesystem;

namespace {

TEST(WinsockErrorTextTest, NamesAndTheFallback)
{
    const std::pair<int, const char*> rows[] = {
        {10054, "(10054) WSAECONNRESET"},   {10004, "(10004) WSAEINTR"},
        {10035, "(10035) WSAEWOULDBLOCK"},  {10071, "(10071) WSAEREMOTE"},
        {10093, "(10093) WSANOTINITIALISED"}, {10106, "(10106) WSAEPROVIDERFAILEDINIT"},
        {10112, "(10112) WSAEREFUSED"},     {10094, "(10094) See winsock2.h"},
        {10095, "(10095) See winsock2.h"},  {11001, "(11001) See winsock2.h"},
        {0, "(0) See winsock2.h"},          {-1, "(-1) See winsock2.h"},
    };
    for (const auto& [number, text] : rows) {
        char buffer[256];
        WinsockErrorText(number, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, text);
    }
    char small[8];
    WinsockErrorText(10054, small, sizeof small);
    EXPECT_STREQ(small, "(10054)");
}

TEST(FormatTest, BoundedCutsAt1023AndAtTheGivenSize)
{
    const std::string long2000(2000, 'x');
    char buffer[2048];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    FormatBounded(buffer, sizeof buffer, "%s", long2000.c_str());
    EXPECT_EQ(std::string(buffer), std::string(1023, 'x'));
    EXPECT_EQ(buffer[1024], '#');
    FormatBounded(buffer, 16, "%s", long2000.c_str());
    EXPECT_EQ(std::string(buffer), std::string(15, 'x'));
}

TEST(FormatTest, FormatStringOfAnyLength)
{
    for (size_t n : {size_t(0), size_t(2047), size_t(2048), size_t(100000)}) {
        const std::string text(n, 'y');
        EXPECT_EQ(FormatString("%s", text.c_str()), text);
    }
    EXPECT_EQ(FormatString(" (%s - %d)", "Link", 88), " (Link - 88)");
}

TEST(FormatTest, NumbersIgnoreTheProcessLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char buffer[64];
    FormatBounded(buffer, sizeof buffer, "%f", 1.5);
    EXPECT_STREQ(buffer, "1.500000");
    EXPECT_EQ(FormatString("%.2f", 2.25), "2.25");
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(FormatTest, FileNameOfPathSplitsAtTheLastBackslashOnly)
{
    EXPECT_EQ(FileNameOfPath(".\\net\\Link"), "Link");
    EXPECT_EQ(FileNameOfPath("src/io/Save"), "src/io/Save");
    EXPECT_EQ(FileNameOfPath("dir\\"), "");
    EXPECT_EQ(FileNameOfPath("Save"), "Save");
}

class CreateDirectoryPathTest : public fixture::TempEnvTest {};

TEST_F(CreateDirectoryPathTest, MakesEveryMissingLevelPrivateAndKeepsTheCurrentDirectory)
{
    const fs::path before = fs::current_path();
    const fs::path deep = env.path("a/b/c");
    {
        // Under a umask that takes more than the group's and others' bits, as a user may set
        // one: the mode of a new level does not depend on it.
        const mode_t kept = ::umask(0277);
        createDirectoryPath(deep.string().c_str());
        ::umask(kept);
    }
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(fs::current_path(), before);
    struct stat st {};
    ASSERT_EQ(::stat(env.path("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Existing folders are left as they are.
    createDirectoryPath(deep.string().c_str());
    EXPECT_TRUE(fs::is_directory(deep));
}

TEST_F(CreateDirectoryPathTest, BackslashesSeparateAndLongPathsAreNotCut)
{
    const std::string windowsStyle = env.root().string() + "\\x\\y";
    createDirectoryPath(windowsStyle.c_str());
    EXPECT_TRUE(fs::is_directory(env.path("x/y")));

    std::string longPath = env.root().string();
    while (longPath.size() < 300)
        longPath += "/level_of_thirty_characters__";
    createDirectoryPath(longPath.c_str());
    EXPECT_GT(longPath.size(), 259u);
    EXPECT_TRUE(fs::is_directory(longPath));
}

TEST_F(CreateDirectoryPathTest, TheFirstNameOfARelativePathIsNotMade)
{
    // A relative path starts at its first name: a missing one (or a bare name) makes nothing,
    // an existing one gets the levels below it.
    const fs::path before = fs::current_path();
    fs::current_path(env.root());
    createDirectoryPath("loose");
    createDirectoryPath("top\\sub");
    fs::create_directory("here");
    createDirectoryPath("here/sub");
    const bool looseMade = fs::exists(env.path("loose")), topMade = fs::exists(env.path("top"));
    const bool subMade = fs::is_directory(env.path("here/sub"));
    fs::current_path(before);
    EXPECT_FALSE(looseMade);
    EXPECT_FALSE(topMade);
    EXPECT_TRUE(subMade);
}

TEST_F(CreateDirectoryPathTest, AFileInTheWayLeavesTheLevelsBelowUnmade)
{
    ASSERT_TRUE(fixture::writeFile(env.path("file"), "x"));
    const fs::path below = env.path("file/sub");
    createDirectoryPath(below.string().c_str());
    EXPECT_FALSE(fs::exists(below));
}

TEST_F(CreateDirectoryPathTest, TheLogFolderIsTheStateFolderMadePrivate)
{
    const fs::path folder = env.path("fresh/state");
    env.setVariable("LUCIVUE_STATE_DIR", folder.string());
    EXPECT_EQ(QvkLogFolder(), folder.string());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
