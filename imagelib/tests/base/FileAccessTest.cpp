/*
 * Checks file reading, shortcut resolution and the Latin-1/UTF-8 conversions against real files in
 * a temporary folder. The file tests share the env of their fixture: each builds its own files,
 * folders and symbolic links there, then compares return values, output texts and error codes.
 * Symbolic links with the suffix .lnk stand for Windows shortcuts. The conversion test touches no
 * files and does without the fixture.
 */
#include "base/ShortcutResolver.h"
#include "base/TextConversion.h"
#include "base/cFile.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileAccessTest : public fixture::TempEnvTest {};

TEST_F(FileAccessTest, ReadsAndReportsSize)
{
    const auto path = env.path("data.bin");
    ASSERT_TRUE(fixture::writeFile(path, "0123456789"));
    cFile file;
    // Without an open file, size and read answer -1; 0 from read is kept for the end of the file,
    // as the last read below shows.
    EXPECT_EQ(file.size(), -1.0);
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, 4), -1);
    EXPECT_EQ(file.lastError(), 0); // closed-file calls keep the error code

    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_TRUE(file.isOpen());
    EXPECT_STREQ(file.path().c_str(), path.c_str());
    EXPECT_EQ(file.size(), 10.0);
    EXPECT_EQ(file.read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Asks for 16 bytes with 10 - 4 = 6 left: a short count is a normal result, so callers must
    // use the returned number and not the one they asked for.
    EXPECT_EQ(file.read(buffer, 16), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(file.read(buffer, 16), 0);

    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_STREQ(file.path().c_str(), "");
    EXPECT_EQ(file.size(), -1.0);
}

TEST_F(FileAccessTest, SizeAboveFourGigabytes)
{
    const auto path = env.path("big.bin");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // 5368709120 is 5 * 2^30 and lies above 2^32; a size cut to 32 bits would come out as
    // 1073741824. A double holds it exactly, so the comparison below needs no tolerance.
    const bool sized = ftruncate(fd, 5368709120LL) == 0; // sparse: no disk used
    ::close(fd);
    if (!sized)
        GTEST_SKIP() << "file system refuses a 5 GB sparse file";
    cFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_EQ(file.size(), 5368709120.0);
}

TEST_F(FileAccessTest, MissingFileAndFolderFail)
{
    cFile file;
    EXPECT_FALSE(file.open(env.path("nope.tif").c_str()));
    EXPECT_EQ(file.lastError(), 2); // ENOENT, as the Windows code for a missing file
    EXPECT_FALSE(file.isOpen());

    // POSIX lets a folder be opened read-only, so a successful system call alone would not tell it
    // from a file; the refusal is expected with EISDIR.
    EXPECT_FALSE(file.open(env.root().c_str()));
    EXPECT_EQ(file.lastError(), EISDIR);

    // Opening never creates a file, even for writing.
    EXPECT_FALSE(file.open(env.path("new.bin").c_str(), false));
    EXPECT_FALSE(fs::exists(env.path("new.bin")));
}

TEST_F(FileAccessTest, ShortcutsResolveToTheirTargets)
{
    const fs::path data = env.path("Data");
    const fs::path slides = env.path("Slides");
    fs::create_directories(data);
    fs::create_directories(slides);
    ASSERT_TRUE(fixture::writeFile(data / "case1.tif", "x"));
    // The link is Link.lnk on disk, but cases may name it with or without the suffix:
    // Slides/Link/case1.tif must find Link.lnk and end at Data/case1.tif.
    fs::create_directory_symlink(data, slides / "Link.lnk");
    // A relative shortcut is taken relative to its folder.
    fs::create_symlink("../Data/case1.tif", slides / "Rel.lnk");

    struct Case {
        std::string in;
        std::string expected;
    };
    // The last rows fix the separator rules: backslashes become slashes, a leading pair stays
    // because it marks a server share, an inner pair shrinks to one, and a trailing slash is kept.
    // Empty input succeeds with an empty result.
    const Case cases[] = {
        {(slides / "Link" / "case1.tif").string(), (data / "case1.tif").string()},
        {(slides / "Link.lnk").string(), data.string()},
        {(slides / "Link.lnk" / "case1.tif").string(), (data / "case1.tif").string()},
        {(slides / "Rel").string(), (data / "case1.tif").string()},
        // No shortcut: unchanged apart from the separators.
        {(slides / "plain" / "x.tif").string(), (slides / "plain" / "x.tif").string()},
        {"Slides\\sub\\x.tif", "Slides/sub/x.tif"},
        {"//srv/share/x", "//srv/share/x"},
        {"\\\\srv\\share\\x", "//srv/share/x"},
        {"a//b/", "a/b/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        cString resolved;
        ASSERT_TRUE(resolveShortcuts(c.in.c_str(), resolved)) << c.in;
        EXPECT_STREQ(resolved.c_str(), c.expected.c_str()) << c.in;
    }

    // The fixed-buffer form and the in-place form.
    char out[kMaxShortcutPath];
    ASSERT_TRUE(resolveShortcuts((slides / "Link" / "case1.tif").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), (data / "case1.tif").string());
    // The target ends in Data/case1.tif, 14 characters by itself, so it cannot fit in 8 bytes; the
    // call must fail rather than deliver a cut path.
    char small[8];
    EXPECT_FALSE(resolveShortcuts((slides / "Link" / "case1.tif").c_str(), small, sizeof small));

    cString inPlace((slides / "Link" / "case1.tif").c_str());
    EXPECT_TRUE(resolveShortcuts(inPlace));
    EXPECT_STREQ(inPlace.c_str(), (data / "case1.tif").c_str());
}

TEST_F(FileAccessTest, UnresolvableShortcutsFail)
{
    const fs::path slides = env.path("Slides");
    fs::create_directories(slides);
    fs::create_symlink(env.path("Gone"), slides / "Dangling.lnk");
    // An ordinary file that merely bears the suffix: finding the .lnk name is not enough, it must
    // also be readable as a link.
    ASSERT_TRUE(fixture::writeFile(slides / "Broken.lnk", "not a link"));

    cString path((slides / "Dangling" / "x.tif").c_str());
    const cString before = path;
    EXPECT_FALSE(resolveShortcuts(path));
    EXPECT_TRUE(path == before); // left unchanged on failure

    cString resolved;
    EXPECT_FALSE(resolveShortcuts((slides / "Broken").c_str(), resolved));
    // kMaxShortcutPath characters leave no room for the terminator in a buffer of that size, so
    // the text is refused although it names no shortcut.
    EXPECT_FALSE(resolveShortcuts(std::string(kMaxShortcutPath, 'a').c_str(), resolved));
}

TEST(TextConversion, Latin1AndUtf8)
{
    // 0xE9 becomes the two bytes C3 A9. Both directions return memory that the caller releases
    // with std::free.
    char* utf8 = toUtf8("caf\xE9");
    EXPECT_STREQ(utf8, "caf\xC3\xA9");
    char* back = fromUtf8(utf8);
    EXPECT_STREQ(back, "caf\xE9");
    std::free(utf8);
    std::free(back);

    // The edges of the ranges: 7F is the last one-byte character, 80 the first that needs two
    // bytes, and FF the last of Latin-1.
    char* all = toUtf8("\x7F\x80\xFF");
    EXPECT_STREQ(all, "\x7F\xC2\x80\xC3\xBF");
    std::free(all);

    // The output ends before the first character without a one-byte form.
    char* cut = fromUtf8("a\xE2\x82\xAC" "b");
    EXPECT_STREQ(cut, "a");
    std::free(cut);
    // The literal is split because a hex escape swallows every hex digit after it, here c and d.
    // 0x80 is a continuation byte without a lead byte, so the output stops after "ab".
    char* stray = fromUtf8("ab\x80" "cd");
    EXPECT_STREQ(stray, "ab");
    std::free(stray);

    // Null converts to an allocated empty string, which has to be freed like any other result.
    char* empty = toUtf8(nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);

    EXPECT_STREQ(toUtf8Text("\xE9t\xE9").c_str(), "\xC3\xA9t\xC3\xA9");
    EXPECT_STREQ(fromUtf8Text("\xC3\xA9t\xC3\xA9").c_str(), "\xE9t\xE9");
}

} // namespace
