/*
 * Runs temporary-file creation, atomic replacement, case-insensitive lookup and folder overrides
 * against real files. Before a test body runs, the fixture makes a scratch root and points the
 * temporary-folder variable below it. Assertions can therefore compare exact paths, file contents
 * and the permission bits that stat reports.
 */
#include "platform/Paths.h"
#include "testing/TempEnv.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace platform::paths;

namespace {

// A folder of the test's own temporary environment, whose temporary-file folder is not made yet.
class PathsTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        root_ = env.path("paths");
        fs::create_directory(root_);
        env.setVariable("LUCIVUE_TEMP_DIR", (root_ / "tmp").string());
    }
    fs::path root_;
};

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(PathsTest, TempFilesAreExclusiveAndPrivate)
{
    auto a = createTempFile("snap", ".tif");
    auto b = createTempFile("snap", ".tif");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->parent_path(), root_ / "tmp");
    EXPECT_EQ(a->extension(), ".tif");
    struct stat st {};
    ASSERT_EQ(stat((root_ / "tmp").c_str(), &st), 0);
    // The folder did not exist before the first createTempFile call, so these bits come from the
    // code under test, not from the fixture. The mask drops the file-type bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PathsTest, AtomicWriteReplacesTheFileWithMode0600)
{
    // "sub" does not exist yet, so the first write has to create the parent folder as well.
    const fs::path target = root_ / "sub" / "settings.ini";
    ASSERT_TRUE(writeFileAtomic(target, "one"));
    ASSERT_TRUE(writeFileAtomic(target, "two"));
    EXPECT_EQ(readAll(target), "two");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "sub"), fs::directory_iterator{}), 1)
        << "no temporary file is left behind";
}

TEST_F(PathsTest, AtomicWriteIntoAnUnwritablePlaceFailsAndKeepsTheOldFile)
{
    const fs::path target = root_ / "file";
    ASSERT_TRUE(writeFileAtomic(target, "old"));
    // A folder in place of the parent cannot be created.
    EXPECT_FALSE(writeFileAtomic(target / "child", "new"));
    EXPECT_EQ(readAll(target), "old");
}

TEST_F(PathsTest, FindsAFileByExactNameThenIgnoringCase)
{
    std::ofstream(root_ / "Slide.TIF") << "x";
    std::ofstream(root_ / "slide.tif") << "y";
    std::ofstream(root_ / "Label.JPG") << "z";
    // Both spellings are on disk, so the exact one must win whatever order the directory is listed
    // in.
    EXPECT_EQ(findFileNoCase(root_, "slide.tif"), root_ / "slide.tif");
    EXPECT_EQ(findFileNoCase(root_, "label.jpg"), root_ / "Label.JPG");
    EXPECT_FALSE(findFileNoCase(root_, "macro.jpg"));
}

TEST_F(PathsTest, FoldersFollowTheirVariables)
{
    env.setVariable("LUCIVUE_MACHINE_DIR", "/x/machine");
    env.setVariable("LUCIVUE_USER_DIR", "/x/user");
    EXPECT_EQ(machineDir(), fs::path("/x/machine"));
    EXPECT_EQ(userDir(), fs::path("/x/user"));
    EXPECT_EQ(fromWindowsPath("C:\\slides\\a.tif"), "C:/slides/a.tif");
}

} // namespace
