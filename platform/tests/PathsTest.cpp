#include "platform/Paths.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace platform::paths;

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/paths-test-XXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("LUCIVUE_TEMP_DIR", (root_ / "tmp").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("LUCIVUE_TEMP_DIR");
        fs::remove_all(root_);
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
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PathsTest, AtomicWriteReplacesTheFileWithMode0600)
{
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
    EXPECT_EQ(findFileNoCase(root_, "slide.tif"), root_ / "slide.tif");
    EXPECT_EQ(findFileNoCase(root_, "label.jpg"), root_ / "Label.JPG");
    EXPECT_FALSE(findFileNoCase(root_, "macro.jpg"));
}

TEST_F(PathsTest, FoldersFollowTheirVariables)
{
    setenv("LUCIVUE_MACHINE_DIR", "/x/machine", 1);
    setenv("LUCIVUE_USER_DIR", "/x/user", 1);
    EXPECT_EQ(machineDir(), fs::path("/x/machine"));
    EXPECT_EQ(userDir(), fs::path("/x/user"));
    unsetenv("LUCIVUE_MACHINE_DIR");
    unsetenv("LUCIVUE_USER_DIR");
    EXPECT_EQ(fromWindowsPath("C:\\slides\\a.tif"), "C:/slides/a.tif");
}

} // namespace
