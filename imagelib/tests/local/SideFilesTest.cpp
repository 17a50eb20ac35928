// Side files beside a slide (annotations, view settings, prescan, title), stored tile bytes and
// compression tables.
#include "LocalTestSupport.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

// Test fixture that puts small generated slides into the temporary environment. The tests then
// check what the slide handle returns, what it logs and which files exist beside the slide, so a
// call that fails silently or writes to the wrong name is noticed.
class SideFilesTest : public fixture::TempEnvTest {
protected:
    // Writes a 512 x 512 slide of two levels and returns its path. ASSERT macros need a void
    // function, so a failed write is recorded with EXPECT and the path is returned regardless;
    // later failures in the same test may just follow from that one.
    std::filesystem::path writeSmallSlide(const char* name,
                                          fixture::TiffCompression compression = fixture::TiffCompression::Jpeg)
    {
        fixture::SlidePlan plan;
        plan.width = 512;
        plan.height = 512;
        plan.levels = 2;
        plan.compression = compression;
        const auto path = env.path(name);
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path;
    }
};

// Returns 0 when stat fails. That also differs from a real inode number, so an inequality alone
// does not prove that the file exists; the caller checks existence before the first use and reads
// the content back after the second.
ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(SideFilesTest, MissingAnnotationFileGivesAnEmptyDocument)
{
    const auto path = writeSmallSlide("a.kvd");
    LoggingContext log;
    Slide slide(path);
    const auto text = slide->getAnnotations(log.context);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Annotations"), std::string::npos);
    // A missing annotation file is a normal state: it leaves a log line with errno 2 (ENOENT), but
    // no error code.
    EXPECT_EQ(log.errorCode(), 0);
    EXPECT_EQ(log.countLines("Annotation file open failed: \"" + env.path("a.xml").string() + "\", errno=2"), 1);
}

TEST_F(SideFilesTest, AnnotationsAreWrittenAtomicallyAndReadBack)
{
    const auto path = writeSmallSlide("a.kvd");
    LoggingContext log;
    Slide slide(path);
    const char* first = "<Annotations><Annotation Id=\"1\" Name=\"one\"/></Annotations>";
    ASSERT_TRUE(slide->putAnnotations(log.context, first)) << log.errorText();
    const auto side = env.path("a.xml");
    ASSERT_TRUE(std::filesystem::exists(side));
    const ino_t before = inodeOf(side);
    auto text = slide->getAnnotations(log.context);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Name=\"one\""), std::string::npos);

    // A second write replaces the file by rename: a new inode, no temporary file left behind.
    ASSERT_TRUE(slide->putAnnotations(log.context, "<Annotations><Annotation Id=\"2\"/></Annotations>"));
    EXPECT_NE(inodeOf(side), before);
    int entries = 0;
    // rfind with position 0 can match at the start of the name and nowhere else, so this counts
    // names beginning with ".a.xml". The finished "a.xml" has no leading dot and is not counted.
    for (const auto& e : std::filesystem::directory_iterator(env.root()))
        entries += e.path().filename().string().rfind(".a.xml", 0) == 0 ? 1 : 0;
    EXPECT_EQ(entries, 0);
    text = slide->getAnnotations(log.context);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Id=\"2\""), std::string::npos);

    // An empty root deletes the side file.
    ASSERT_TRUE(slide->putAnnotations(log.context, "<Annotations/>"));
    EXPECT_FALSE(std::filesystem::exists(side));
    ASSERT_TRUE(slide->putAnnotations(log.context, "<Annotations/>")); // missing file: no error
}

TEST_F(SideFilesTest, AnnotationsWithAnotherRootAreRefused)
{
    const auto path = writeSmallSlide("a.kvd");
    LoggingContext log;
    Slide slide(path);
    // The root name is compared with regard to case: "annotations" is refused although
    // "Annotations" is accepted.
    EXPECT_FALSE(slide->putAnnotations(log.context, "<annotations><x/></annotations>"));
    EXPECT_EQ(log.errorCode(), 228);
    EXPECT_EQ(log.errorText(), "cKov:Invalid XML for putAnnotations: \"" + path.string() + "\"");
    // The root is right here, but the open element is not closed. Malformed XML ends in the same
    // code as a wrong root.
    EXPECT_FALSE(slide->putAnnotations(log.context, "<Annotations><open></Annotations>"));
    EXPECT_EQ(log.errorCode(), 228);

    // Written directly to disk, past putAnnotations, to show that reading checks the root too. It
    // has its own code, 223, and its message names the slide and not the XML file.
    ASSERT_TRUE(fixture::writeFile(env.path("a.xml"), "<Other/>"));
    EXPECT_FALSE(slide->getAnnotations(log.context));
    EXPECT_EQ(log.errorCode(), 223);
    EXPECT_EQ(log.errorText(), "cKov:Invalid XML from getAnnotations: \"" + path.string() + "\"");
}

TEST_F(SideFilesTest, SideFilesAreFoundWithoutRegardToCaseAndOnlyInTheSlidesOwnName)
{
    std::filesystem::create_directories(env.path("case.d"));
    fixture::SlidePlan plan;
    plan.width = 256;
    plan.height = 256;
    plan.levels = 1;
    const auto path = env.path("case.d/slide");
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
    // The slide has no extension: the folder's "." must not cut its name.
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->putAnnotations(log.context, "<Annotations><A/></Annotations>"));
    EXPECT_TRUE(std::filesystem::exists(env.path("case.d/slide.xml")));
    // Cutting the whole path at its last dot would turn "case.d/slide" into "case" and put the
    // annotations here, outside the slide's folder.
    EXPECT_FALSE(std::filesystem::exists(env.path("case.xml")));

    const auto upper = writeSmallSlide("b.kvd");
    // Where file names are case-sensitive, "b.xml" does not exist, so this file is found just when
    // the lookup ignores case.
    ASSERT_TRUE(fixture::writeFile(env.path("B.XML"), "<Annotations><Upper/></Annotations>"));
    Slide other(upper);
    const auto text = other->getAnnotations(log.context);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Upper"), std::string::npos);
}

TEST_F(SideFilesTest, WritesThatCannotCreateTheirFileAreReported)
{
    // The slide's "folder" is a plain file: nothing can be created beside the slide.
    ASSERT_TRUE(fixture::writeFile(env.path("blocker"), "x"));
    const auto path = env.path("blocker/s.kvd");
    LoggingContext log;
    // No slide exists at this path and open is not called: the side file writers work from the
    // path alone.
    Slide slide(path);
    EXPECT_FALSE(slide->putAnnotations(log.context, "<Annotations><A/></Annotations>"));
    EXPECT_EQ(log.errorCode(), 225);
    // A prefix comparison, so the errno value at the end of the message stays free.
    EXPECT_EQ(log.errorText().rfind("cKov:Annotation file create failed: \"" + env.path("blocker/s.xml").string() +
                                        "\", errno=",
                                    0),
              0u);
    EXPECT_FALSE(slide->setTitle(log.context, "t"));
    EXPECT_EQ(log.errorCode(), 250);
    EXPECT_FALSE(slide->putViewSettings(log.context, "<V/>"));
}

TEST_F(SideFilesTest, ViewSettingsAreKeptBesideTheSlide)
{
    const auto path = writeSmallSlide("v.kvd");
    LoggingContext log;
    Slide slide(path);
    EXPECT_FALSE(slide->getViewSettings(log.context));
    const char* settings = "<ViewSettings><Brightness>10</Brightness></ViewSettings>";
    ASSERT_TRUE(slide->putViewSettings(log.context, settings));
    EXPECT_TRUE(std::filesystem::exists(env.path("v_ADJ.xml")));
    const auto text = slide->getViewSettings(log.context);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, settings);

    // A path without extension has nothing to read, and writes "<path>_ADJ.xml".
    Slide bare(env.path("noext"));
    EXPECT_FALSE(bare->getViewSettings(log.context));
    ASSERT_TRUE(bare->putViewSettings(log.context, settings));
    EXPECT_TRUE(std::filesystem::exists(env.path("noext_ADJ.xml")));
    // Covers the two reads without a settings file as well: they return nothing and raise no
    // error.
    EXPECT_EQ(log.errorCode(), 0);
}

TEST_F(SideFilesTest, PrescanIsReadWholeAndAMissingOneIsReported)
{
    const auto path = writeSmallSlide("p.kvd");
    LoggingContext log;
    Slide slide(path);
    std::unique_ptr<uint8_t[]> data;
    EXPECT_EQ(slide->getPrescan(log.context, data), 0);
    EXPECT_EQ(log.errorCode(), 252);
    EXPECT_EQ(log.errorText(), "cKov:Prescan file open failed: " + env.path("p.prescan").string() + ", errno=2");

    // The length must be given because the data holds a zero byte: without it the string would end
    // after "pre", 3 bytes instead of 3 + 1 + 4 = 8.
    ASSERT_TRUE(fixture::writeFile(env.path("p.prescan"), std::string("pre\0scan", 8)));
    ASSERT_EQ(slide->getPrescan(log.context, data), 8);
    EXPECT_EQ(std::memcmp(data.get(), "pre\0scan", 8), 0);
}

TEST_F(SideFilesTest, TitleFileIsWrittenAndRemoved)
{
    const auto path = writeSmallSlide("t.kvd");
    LoggingContext log;
    Slide slide(path);
    EXPECT_TRUE(slide->setTitle(log.context, nullptr)); // no title: nothing to do
    EXPECT_FALSE(std::filesystem::exists(env.path("t.kvd.txt")));
    ASSERT_TRUE(slide->setTitle(log.context, "Biopsy 7"));
    // The title file appends ".txt" to the full slide name, while annotations replace the
    // extension: "t.kvd" gives "t.kvd.txt" but would give "t.xml".
    EXPECT_EQ(fixture::readFile(env.path("t.kvd.txt")), std::optional<std::string>("Biopsy 7"));
    ASSERT_TRUE(slide->open(log.context, false));
    EXPECT_STREQ(slide->title.c_str(), "Biopsy 7");
    ASSERT_TRUE(slide->setTitle(log.context, nullptr));
    EXPECT_FALSE(std::filesystem::exists(env.path("t.kvd.txt")));
    EXPECT_TRUE(slide->title.isEmpty());
}

TEST_F(SideFilesTest, ClearingATitleThatNoTitleFileHoldsIsReportedAndKeepsIt)
{
    const auto path = writeSmallSlide("n.kvd");
    LoggingContext log;
    Slide slide(path);
    slide->title = "From the scanner";
    // Unlike a slide without a title, where null does nothing, this one holds a title, so the call
    // tries to remove the file. The removal fails with ENOENT, and the title in memory must
    // survive, or the handle would claim a change that did not happen.
    EXPECT_FALSE(slide->setTitle(log.context, nullptr));
    EXPECT_EQ(log.errorCode(), 251);
    EXPECT_EQ(log.errorText(), "cKov:Title file remove failed: " + env.path("n.kvd.txt").string() + ", errno=2");
    EXPECT_STREQ(slide->title.c_str(), "From the scanner");
}

TEST_F(SideFilesTest, CompressionTablesAndStoredTilesOfAJpegLevel)
{
    const auto path = writeSmallSlide("j.kvd");
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false));

    std::unique_ptr<uint8_t[]> tables;
    const int length = slide->getCompInfo(log.context, tables, 0, 0);
    ASSERT_GT(length, 0);
    // FF D8 is the JPEG start-of-image marker, which opens the tables stream.
    EXPECT_EQ(tables[0], 0xFF);
    EXPECT_EQ(tables[1], 0xD8);
    EXPECT_EQ(slide->getCompInfo(log.context, tables, 0, 5), 0);
    EXPECT_EQ(slide->getCompInfo(log.context, tables, 3, 0), 0);

    std::unique_ptr<uint8_t[]> raw;
    const int rawLength = slide->getRawBlock(log.context, raw, 0, 0, 1, 1);
    // Tile 3 is row 1 times 2 tiles across plus column 1. The stored bytes are compared, so
    // decoding and encoding again would fail here.
    const auto expected = fixture::readRawTile(path, 0, 3);
    ASSERT_TRUE(expected);
    ASSERT_EQ(rawLength, static_cast<int>(expected->size()));
    EXPECT_EQ(std::memcmp(raw.get(), expected->data(), expected->size()), 0);
    EXPECT_EQ(slide->getRawBlock(log.context, raw, 0, 0, 2, 0), 0); // column = tiles across
    // Requests outside the slide return length 0 and leave the error code untouched, so callers
    // have to look at the length.
    EXPECT_EQ(log.errorCode(), 0);
}

TEST_F(SideFilesTest, StoredTileOfAnLzwLevelIsTheDecodedTile)
{
    const auto path = writeSmallSlide("l.kvd", fixture::TiffCompression::Lzw);
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false));
    std::unique_ptr<uint8_t[]> raw;
    const int length = slide->getRawBlock(log.context, raw, 0, 0, 1, 0);
    // For LZW the call hands out pixels and not the compressed bytes, so the reference is
    // libtiff's decoded tile 1 (row 0, column 1).
    const auto expected = localtest::libtiffTile(path, 0, 1);
    ASSERT_TRUE(expected);
    ASSERT_EQ(length, static_cast<int>(expected->size()));
    EXPECT_EQ(std::memcmp(raw.get(), expected->data(), expected->size()), 0);
}

} // namespace
