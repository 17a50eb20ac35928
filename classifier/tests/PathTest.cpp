/*
 * Checks path helpers that split a path into folder and file name, test for existence, and decide
 * whether two paths name the same file. Splitting works on the text alone, whereas the other tests
 * create real files in a temporary folder. The comparison goes by name, size and modification
 * time, so the test sets the times itself.
 */
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "classifier/fenwar/Path.h"
#include "testing/TempEnv.h"

using namespace Fenwar;

TEST(PathTest, FolderAndFilePartsSplitAtEitherSeparator)
{
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
    };
    // The last separator of either kind is the split point and belongs to neither part. Without
    // one the folder is ".", whereas "/file" gives an empty folder, not "/". A trailing separator
    // leaves the file name empty.
    const Case cases[] = {
        {"a/b/c/file.tif", "a/b/c", "file.tif"},
        {"C:\\data\\train\\file.tif", "C:\\data\\train", "file.tif"},
        {"mixed\\dir/file", "mixed\\dir", "file"},
        {"file.tif", ".", "file.tif"},
        {"/file", "", "file"},
        {"dir/", "dir", ""},
        {"", ".", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dirName(c.path), c.dir) << c.path;
        EXPECT_EQ(baseName(c.path), c.base) << c.path;
    }
    EXPECT_EQ(pathSeparator(), "/");
}

class PathFilesTest : public fixture::TempEnvTest {};

TEST_F(PathFilesTest, FileExistsForFilesAndFolders)
{
    const std::string file = env.path("one.txt").string();
    ASSERT_TRUE(fixture::writeFile(file, "x"));
    EXPECT_TRUE(fileExists(file));
    // Folders count as existing too, so a true result doesn't mean that the path can be read as a
    // file.
    EXPECT_TRUE(fileExists(env.root().string()));
    EXPECT_FALSE(fileExists(env.path("missing").string()));
    EXPECT_FALSE(fileExists(""));
}

TEST_F(PathFilesTest, SameFileByNameSizeAndTime)
{
    const std::string a = env.path("a/base.tif").string();
    const std::string b = env.path("b/base.tif").string();
    const std::string c = env.path("c/base.tif").string();
    ASSERT_TRUE(fixture::writeFile(a, "12345"));
    // Same length as the first file but different content: the expected match below shows that the
    // content isn't compared.
    ASSERT_TRUE(fixture::writeFile(b, "54321"));
    ASSERT_TRUE(fixture::writeFile(c, "123456"));
    // Files written one after another could get different times, so all three are given the same
    // one. That leaves size as the only difference between a and c.
    struct utimbuf times = {1000000000, 1000000000};
    ASSERT_EQ(utime(a.c_str(), &times), 0);
    ASSERT_EQ(utime(b.c_str(), &times), 0);
    ASSERT_EQ(utime(c.c_str(), &times), 0);

    EXPECT_TRUE(sameFile(a, b));   // copies: same name, size and time
    EXPECT_FALSE(sameFile(a, c));  // other size
    // Equal paths match even though nothing exists there, so a true result is no proof of
    // existence.
    EXPECT_TRUE(sameFile("nowhere/x", "nowhere/x"));
    EXPECT_FALSE(sameFile(a, env.path("a/BASE.tif").string()));
    EXPECT_FALSE(sameFile(a, env.path("d/base.tif").string()));
    // One second of difference is enough to turn the match found above into a mismatch.
    times.modtime += 1;
    ASSERT_EQ(utime(b.c_str(), &times), 0);
    EXPECT_FALSE(sameFile(a, b));
}
