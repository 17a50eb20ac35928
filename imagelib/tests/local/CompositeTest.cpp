// Ktc composites: member placement, the crop to the covered rectangle, seam trimming, the
// thumbnail mosaic and the refusals of malformed lists.
#include "LocalTestSupport.h"

#include "testing/TempEnv.h"
#include "vendor/OpenSlideLibrary.h"

#include <gtest/gtest.h>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

// Builds composite lists from small generated scans, opens them through Slide and checks the
// resulting geometry, thumbnail, label or error. A test first writes its members with writeScan,
// then the list that names them with writeList, and then opens the list. The scans are cut from
// one common pattern, so a pixel's expected colour follows from its position in the composite.
// BadCompositeTest reuses the same helpers for a table of malformed lists. The last tests leave
// composites for unreadable single files and for the check that recognises a tile folder.
class CompositeTest : public fixture::TempEnvTest {
protected:
    // One 1000 x 1000 scan cut from the common pattern at (px, py).
    void writeScan(const char* name, int px, int py, bool withThumbnail = false)
    {
        fixture::SlidePlan plan;
        plan.width = 1000;
        plan.height = 1000;
        plan.levels = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        // For a scan that should match its neighbours, px and py have to agree with the x and y
        // given in the list.
        plan.patternX = px;
        plan.patternY = py;
        if (withThumbnail)
            plan.thumbnail = fixture::PicturePlan{100, 100};
        std::string error;
        // A failed ASSERT leaves this helper but not the calling test, which then goes on to its
        // own checks.
        ASSERT_TRUE(fixture::writeSlide(env.path(name), plan, &error)) << error;
    }
    std::filesystem::path writeList(const char* name, const std::string& text)
    {
        const auto path = env.path(name);
        // This is EXPECT and not ASSERT because the fatal form can be used only in functions that
        // return void.
        EXPECT_TRUE(fixture::writeFile(path, text));
        return path;
    }
};

TEST_F(CompositeTest, OverlappingScansAreCroppedAndTrimmedAtTheSeam)
{
    writeScan("a.kvd", 0, 0);
    writeScan("b.kvd", 900, 50);
    // The first number is y, the second x.
    const auto path = writeList("set.ktc", "# two scans\na.kvd 0 0\nb.kvd 50 900\n");

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_TRUE(slide->isComposite);
    ASSERT_EQ(slide->levelEntryCount, 2);
    // The scans cover x 0 to 1000 and 900 to 1900, and y 0 to 1000 and 50 to 1050. Both reach
    // across y 50 to 1000, so the largest fully covered rectangle is 1900 x 950 starting at y =
    // 50.
    EXPECT_EQ(slide->width, 1900);
    EXPECT_EQ(slide->height, 950);
    EXPECT_EQ(log.countLines("... cropped to 0,50 1900x950"), 1);
    // The first scan moves up by the crop and is cut back to the seam at x = 900.
    EXPECT_EQ(slide->levels[0].xoff, 0);
    EXPECT_EQ(slide->levels[0].yoff, -50);
    EXPECT_EQ(slide->levels[0].width, 900);
    EXPECT_EQ(slide->levels[0].height, 1000);
    EXPECT_EQ(slide->levels[1].xoff, 900);
    EXPECT_EQ(slide->levels[1].yoff, 0);
    EXPECT_EQ(slide->levels[1].width, 1000);
    // The second scan now starts at the top and loses its lowest 100 rows 950 to 1050 less the
    // crop's 50, ending at 950. The first spans -50 to 950, so it keeps its height of 1000.
    EXPECT_EQ(slide->levels[1].height, 950);
    ASSERT_EQ(slide->seamCount, 1);
    EXPECT_EQ(slide->seamX[0], 900);
    EXPECT_NE(slide->description.str().find("{composite image: 2 files}"), std::string::npos);

    // Blocks still come from each member's own file.
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    ASSERT_TRUE(slide->getBlock(log.context, 1, 0, 0, block, size)) << log.errorText();
    // Block (0,0) of the second member starts at pattern position (900, 50). The sample is pixel x
    // = 3, y = 4 of the block, at byte (4 * 256 + 3) * 3 = 3081. LZW is lossless, so the colours
    // must match exactly.
    const fixture::Rgb want = fixture::patternAt(900 + 3, 50 + 4);
    const uint8_t* p = block.get() + (4 * 256 + 3) * 3;
    EXPECT_EQ((fixture::Rgb{p[0], p[1], p[2]}), want);
}

TEST_F(CompositeTest, TheNumbersFollowTheCharacterThatEndsTheName)
{
    // A byte of 128 or more ends the name as a blank does; the numbers start after it.
    writeScan("a.kvd", 0, 0);
    writeScan("b.kvd", 900, 50);
    // The literal is split because a hex escape takes in every hex digit that follows, so 50 would
    // otherwise become part of it.
    const auto path = writeList("set.ktc", "a.kvd 0 0\nb.kvd\xA0" "50 900\n");
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    ASSERT_EQ(slide->levelEntryCount, 2);
    // 1900 comes out only if 900 was read as x, so this also checks that both numbers were parsed.
    EXPECT_EQ(slide->width, 1900);
}

TEST_F(CompositeTest, EdgeTrimNoKeepsTheBoundingRectangle)
{
    writeScan("a.kvd", 0, 0);
    writeScan("b.kvd", 900, 50);
    const auto path = writeList("set.ktc", "a.kvd 0 0\nb.kvd 50 900\nEdgeTrim = NO\n");

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_FALSE(slide->readerFlagA);
    EXPECT_EQ(slide->width, 1900);
    // Without the crop the height runs from 0 to 50 + 1000. Cutting the first scan back to x = 900
    // would uncover x 900 to 1000 at y 0 to 50, so it keeps its full width.
    EXPECT_EQ(slide->height, 1050);
    EXPECT_EQ(slide->levels[0].yoff, 0);
    // Nothing covers the strip right of the seam above the second scan: no trim.
    EXPECT_EQ(slide->levels[0].width, 1000);
    EXPECT_NE(slide->description.str().find("|EdgeTrim = NO"), std::string::npos);
}

TEST_F(CompositeTest, MemberNamesWrittenOnWindowsResolveBelowTheListsFolder)
{
    std::filesystem::create_directories(env.path("scans"));
    writeScan("scans/a.kvd", 0, 0);
    // Both the backslash in the name and the carriage return at the line end have to be handled
    // for this member to open.
    const auto path = writeList("win.ktc", "scans\\a.kvd 0 0\r\n");
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_EQ(slide->width, 1000);
}

TEST_F(CompositeTest, LayerLinesStackMembers)
{
    writeScan("a.kvd", 0, 0);
    writeScan("b.kvd", 0, 0);
    // Both scans lie at the same x and y, so the layer line is what separates them. The first one
    // comes before any layer line.
    const auto path = writeList("stack.ktc", "a.kvd 0 0\nlayer 2\nb.kvd 0 0\n");

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    ASSERT_EQ(slide->layerCount, 2);
    EXPECT_EQ(slide->layers[1].zoff, 2);
    EXPECT_EQ(slide->layers[1].firstLevel, 1);
    // Depth counts from 0 to the highest offset, 2, and so is 3, although just two layers have
    // members.
    EXPECT_EQ(slide->depth, 3);
}

TEST_F(CompositeTest, MosaicOfMemberThumbnailsIsGreyBetweenThem)
{
    writeScan("a.kvd", 0, 0, true);
    writeScan("c.kvd", 2000, 0, true);
    // The scans leave x 1000 to 2000 empty. Trimming is switched off so that this gap stays in the
    // composite.
    const auto path = writeList("gap.ktc", "a.kvd 0 0\nc.kvd 0 2000\nEdgeTrim = no\n");

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    ASSERT_TRUE(slide->thumbnail.pixels);
    // The composite spans 3000 x 1000 pixels, and the member thumbnails are reduced by 1000 / 100
    // = 10, which gives 300 x 100.
    ASSERT_EQ(slide->thumbnail.width, 300);
    ASSERT_EQ(slide->thumbnail.height, 100);
    EXPECT_DOUBLE_EQ(slide->thumbnail.zoom, 10.0);
    // Column 150 lies in the gap, which fills columns 100 to 199; column 50, checked below, lies
    // in the first scan's thumbnail.
    const uint8_t* middle = slide->thumbnail.pixels.get() + (50 * 300 + 150) * 3;
    EXPECT_EQ(middle[0], 128);
    EXPECT_EQ(middle[1], 128);
    EXPECT_EQ(middle[2], 128);
    const uint8_t* first = slide->thumbnail.pixels.get() + (50 * 300 + 50) * 3;
    EXPECT_NE(first[0] == 128 && first[1] == 128 && first[2] == 128, true);
}

TEST_F(CompositeTest, CropWithANegativeLeftEdgeLeavesAWhiteBandInTheThumbnail)
{
    writeScan("a.kvd", 0, 0, true);
    // The second number is x, so the scan begins 100 pixels left of the origin.
    const auto path = writeList("neg.ktc", "a.kvd 0 -100\n");

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    ASSERT_TRUE(slide->thumbnail.pixels);
    EXPECT_EQ(slide->width, 1000);
    // The row stride comes from the thumbnail itself, as its width is not asserted here. Column 0
    // must be white, unlike the grey 128 between members.
    const uint8_t* left = slide->thumbnail.pixels.get() + (50 * slide->thumbnail.width + 0) * 3;
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[1], 255);
    EXPECT_EQ(left[2], 255);
}

TEST_F(CompositeTest, LabelComesFromASideFileOfTheComposite)
{
    writeScan("a.kvd", 0, 0);
    fixture::TiffDirectory label;
    label.width = 60;
    label.height = 30;
    label.tiled = false;
    // 30 rows in strips of 8 make four strips, the last with 6 rows, so the label reader also
    // meets a short strip.
    label.rowsPerStrip = 8;
    label.pixel = [](int x, int y) { return fixture::labelPixel(x, y); };
    std::string error;
    // The label is found by name: set.ktc goes with setL.tif in the same folder.
    ASSERT_TRUE(fixture::writeTiff(env.path("setL.tif"), {label}, false, &error)) << error;
    const auto path = writeList("set.ktc", "a.kvd 0 0\n");

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_EQ(slide->label.present, cImageFileLocal::kSideTiff);
    EXPECT_EQ(slide->label.width, 60);
    ASSERT_TRUE(slide->label.pixels);
    EXPECT_EQ(slide->label.pixels[0], fixture::labelPixel(0, 0).r);
}

// One malformed list and the error it must give. The message is used as a printf format, so it
// must hold exactly one %s and no other conversion.
struct BadList {
    const char* name;
    const char* text;
    int code;
    const char* message; // with %s for the list's path
};

class BadCompositeTest : public CompositeTest, public ::testing::WithParamInterface<BadList> {};

TEST_P(BadCompositeTest, IsRefusedWithItsCodeAndText)
{
    const BadList& c = GetParam();
    writeScan("a.kvd", 0, 0);
    // The name bad.ktc is fixed because the "self" case refers to it in its own text.
    const auto path = writeList("bad.ktc", c.text);

    LoggingContext log;
    Slide slide(path);
    EXPECT_FALSE(slide->open(log.context, false));
    EXPECT_EQ(log.errorCode(), c.code);
    char expected[1024];
    std::snprintf(expected, sizeof expected, c.message, path.string().c_str());
    EXPECT_EQ(log.errorText(), std::string("cKov:") + expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BadCompositeTest,
    ::testing::Values(BadList{"wrong_case", "a.Tif 0 0\n", 132, "Invalid composite file (line 1): %s"},
                      BadList{"metadata_first", "ScanRes = 0.25\na.kvd 0 0\n", 132, "Invalid composite file (line 1): %s"},
                      BadList{"empty", "", 132, "Invalid composite file (line 0): %s"},
                      BadList{"one_number", "# c\na.kvd 0\n", 132, "Invalid composite file (line 2): %s"},
                      BadList{"self", "bad.ktc 0 0\n", 132, "Invalid composite file (line 0): %s"}),
    [](const ::testing::TestParamInfo<BadList>& info) { return std::string(info.param.name); });

TEST_F(CompositeTest, MemberOfUnknownKindIsNotFound)
{
    writeScan("a.kvd", 0, 0);
    const auto path = writeList("odd.ktc", "a.kvd 0 0\nx.tif.bak 0 0\n");
    LoggingContext log;
    Slide slide(path);
    EXPECT_FALSE(slide->open(log.context, false));
    // An unknown ending gives 170 and the member's full path, not the 132 of a malformed list.
    EXPECT_EQ(log.errorCode(), 170);
    EXPECT_EQ(log.errorText(), "cKov:File not found: " + env.path("x.tif.bak").string());
}

TEST_F(CompositeTest, MissingListFileIsReported)
{
    LoggingContext log;
    Slide slide(env.path("none.ktc"));
    EXPECT_FALSE(slide->open(log.context, false));
    // A missing list has its own code, 104; errno 2 is "No such file or directory".
    EXPECT_EQ(log.errorCode(), 104);
    EXPECT_EQ(log.errorText(), "cKov:Composite file " + env.path("none.ktc").string() + " open failed, errno=2");
}

TEST_F(CompositeTest, UnreadableFilesOfEveryKindAreRefusedWithTheirReadersCodes)
{
    // The files all hold the same single byte, so the differing codes come from the reader chosen
    // by the name. The text is a std::string because some messages contain the temporary path.
    const struct {
        const char* name;
        int code;
        std::string text;
    } cases[] = {
        {"a.jpg", 129, "JPEG decompression initialization failed"},
        {"a.ppm", 128, "PPM: header read failed, errno=0"},
        {"a.kzq", 186, "Invalid KZQ file : " + env.path("a.kzq").string()},
        // The NanoZoomer and Mirax readers render through OpenSlide; without it they refuse
        // the kinds as not supported.
        {"a.ndpi", 128,
         OpenSlideLibrary::api() ? "OpenSlide cannot read " + env.path("a.ndpi").string()
                                 : std::string("dNDP::open - NanoZoomer image type not supported")},
        {"a.mrxs", 128,
         OpenSlideLibrary::api() ? "dMRX::open - error opening file - hr = 0x80004005"
                                 : "dMRX::open - Mirax file type not supported - hr = 0x80040154"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(fixture::writeFile(env.path(c.name), "x"));
        LoggingContext log;
        Slide slide(env.path(c.name));
        EXPECT_FALSE(slide->open(log.context, false)) << c.name;
        EXPECT_EQ(log.errorCode(), c.code) << c.name;
        EXPECT_EQ(log.errorText(), "cKov:" + c.text);
    }
    // A folder without "FinalScan.ini" is no tile folder.
    std::filesystem::create_directories(env.path("folder"));
    LoggingContext log;
    Slide slide(env.path("folder"));
    // The same folder is opened twice with a different second argument: true gives 172 and false
    // gives 170.
    EXPECT_FALSE(slide->open(log.context, true));
    EXPECT_EQ(log.errorCode(), 172);
    Slide closed(env.path("folder"));
    EXPECT_FALSE(closed->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 170);
}

TEST(PtmFolderTest, FolderTestCutsThePathToTheFolder)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    const auto folder = env.path("s1");
    ASSERT_TRUE(fixture::writeFile(folder / "FinalScan.ini", "[Header]\n"));
    // SlideScan.ini is not created; the folder is accepted because FinalScan.ini is there. The
    // path argument is also the result and is cut back to the folder.
    cString path = (folder.string() + "/SlideScan.ini").c_str();
    EXPECT_TRUE(cImageFileLocal::checkPtmFolder(path, nullptr));
    EXPECT_EQ(path.str(), folder.string());
    // A trailing slash must go too, so that both spellings end as the same path.
    cString trailing = (folder.string() + "/").c_str();
    EXPECT_TRUE(cImageFileLocal::checkPtmFolder(trailing, nullptr));
    EXPECT_EQ(trailing.str(), folder.string());

    ASSERT_TRUE(fixture::writeFile(env.path("plain.tif"), "x"));
    cString file = env.path("plain.tif").string().c_str();
    cClientContext context;
    // For a plain file the check returns false and puts 171 into the context; the calls above show
    // that null is accepted when the check succeeds.
    EXPECT_FALSE(cImageFileLocal::checkPtmFolder(file, &context));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 171);
}

} // namespace
