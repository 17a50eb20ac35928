// Opening TIFF pyramids and reading their blocks.
#include "LocalTestSupport.h"

#include "file/cImageFile.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <tiffio.h>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

// A Kvd-like slide: base, thumbnail as directory 1, levels of downsample 4 and 16, label, macro.
fixture::SlidePlan kvdPlan(fixture::TiffCompression compression = fixture::TiffCompression::Jpeg)
{
    fixture::SlidePlan plan;
    plan.width = 2048;
    plan.height = 1536;
    // The levels become 2048 x 1536, 512 x 384 and 128 x 96. With tiles of 128 x 128 that is 16 x
    // 12, 4 x 3 and 1 x 1 tiles, the last one only partly filled. Tile indexes and sizes in the
    // tests below depend on these numbers.
    plan.downsamples = {1, 4, 16};
    plan.tileWidth = 128;
    plan.tileHeight = 128;
    plan.compression = compression;
    // The tests read AppMag and MPP back from this text as appMag 20 and mpp 0.5, so its
    // separators and spelling matter.
    plan.description = "Velmora Image Library v11.2.1\r\n2048x1536 -> 2048x1536 JPEG/YCC Q=85 (85)|AppMag = 20|MPP = 0.5";
    plan.thumbnail = fixture::PicturePlan{256, 192};
    plan.label = fixture::PicturePlan{200, 100};
    plan.macro = fixture::PicturePlan{300, 100};
    return plan;
}

std::vector<uint8_t> pixelsOf(const fixture::Image& image)
{
    return image.pixels;
}

// The pointer carries no length: n must not exceed the buffer, and p must not be null. Callers
// pass width * height * 3 for RGB pictures.
std::vector<uint8_t> bytes(const std::unique_ptr<uint8_t[]>& p, size_t n)
{
    return std::vector<uint8_t>(p.get(), p.get() + n);
}

// Adds nothing to the base fixture but gives the tests their suite name. The unnamed namespace at
// the end of the file is the same one, so the test there can use this class too.
class TiffPyramidTest : public fixture::TempEnvTest {};

TEST_F(TiffPyramidTest, KvdSlideOpensWithLevelsThumbnailLabelAndMacro)
{
    const auto path = env.path("slide.kvd");
    const fixture::SlidePlan plan = kvdPlan();
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
    // The layout tells which directory each level and picture was written to. Expected directory
    // numbers come from it, so they follow the plan when pictures are added or dropped.
    const fixture::SlideLayout layout = fixture::slideLayout(plan);

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();

    // Six directories are in the file, but the thumbnail, label and macro do not count as levels.
    EXPECT_EQ(slide->levelEntryCount, 3);
    EXPECT_EQ(slide->layerCount, 1);
    EXPECT_EQ(slide->levelsPerLayer[0], 3);
    EXPECT_DOUBLE_EQ(slide->levels[0].zoom, 1.0);
    EXPECT_DOUBLE_EQ(slide->levels[1].zoom, 4.0);
    EXPECT_DOUBLE_EQ(slide->levels[2].zoom, 16.0);
    EXPECT_EQ(slide->levels[1].width, 512);
    EXPECT_EQ(slide->levels[1].tilesAcross, 4);
    EXPECT_EQ(slide->levels[1].tilesDown, 3);
    EXPECT_EQ(slide->width, 2048);
    EXPECT_EQ(slide->height, 1536);
    EXPECT_EQ(slide->compType, 4); // JPEG stored as YCbCr
    EXPECT_EQ(slide->compQuality, 85);
    EXPECT_STREQ(slide->compCodec.c_str(), "JPEG using libjpeg");
    EXPECT_EQ(slide->appMag, 20);
    EXPECT_FLOAT_EQ(slide->mpp, 0.5f);

    // Thumbnail from directory 1, label and macro by their NewSubfileType.
    EXPECT_EQ(slide->thumbnail.fileNumber, 0);
    EXPECT_EQ(slide->thumbnail.present, 0); // the crop of open made it a picture without source
    ASSERT_TRUE(slide->thumbnail.pixels);
    EXPECT_EQ(slide->thumbnail.width, 256);
    EXPECT_EQ(slide->thumbnail.height, 192);
    // The thumbnail has a zoom like a level: 2048 / 256 = 8.
    EXPECT_DOUBLE_EQ(slide->thumbnail.zoom, 8.0);
    EXPECT_EQ(bytes(slide->thumbnail.pixels, 256 * 192 * 3), pixelsOf(fixture::expectedThumbnail(plan)));
    // For a loaded label or macro, present holds the directory number and is more than a yes or
    // no.
    EXPECT_EQ(slide->label.present, layout.label);
    EXPECT_EQ(slide->macro.present, layout.macro);
    ASSERT_TRUE(slide->label.pixels);
    ASSERT_TRUE(slide->macro.pixels);
    EXPECT_EQ(bytes(slide->label.pixels, 200 * 100 * 3), pixelsOf(fixture::expectedLabel(plan)));
    EXPECT_EQ(bytes(slide->macro.pixels, 300 * 100 * 3), pixelsOf(fixture::expectedMacro(plan)));
    EXPECT_EQ(log.countLines("label image loaded"), 1);
    EXPECT_EQ(log.countLines("macro image loaded"), 1);
    EXPECT_EQ(log.countLines("--- File opened, files=3, layers=1, levels=3 (thumb=1, label=1, macro=1)"), 1);

    // A second handle marks the pictures present and reloads them from their directories.
    Slide second(path);
    // reopen takes over the structure found by the first handle, so the first one has to be open
    // at this point.
    ASSERT_TRUE(second->reopen(log.context, *slide.file)) << log.errorText();
    EXPECT_EQ(second->thumbnail.present, 1);
    EXPECT_FALSE(second->thumbnail.pixels);
    std::unique_ptr<uint8_t[]> pixels;
    // The sizes passed in are the pictures' own, which the exact byte comparison relies on; a
    // scaled picture would not match.
    int w = 256, h = 192;
    ASSERT_TRUE(second->getThumbnail(log.context, pixels, w, h));
    EXPECT_EQ(bytes(pixels, 256 * 192 * 3), pixelsOf(fixture::expectedThumbnail(plan)));
    w = 200;
    h = 100;
    ASSERT_TRUE(second->getLabel(log.context, pixels, w, h));
    EXPECT_EQ(bytes(pixels, 200 * 100 * 3), pixelsOf(fixture::expectedLabel(plan)));
    w = 300;
    h = 100;
    ASSERT_TRUE(second->getMacro(log.context, pixels, w, h));
    EXPECT_EQ(bytes(pixels, 300 * 100 * 3), pixelsOf(fixture::expectedMacro(plan)));
}

TEST_F(TiffPyramidTest, OnlyTheFirstMacroDirectoryIsLoaded)
{
    const auto path = env.path("two-macros.tif");
    fixture::SlidePlan plan = kvdPlan(fixture::TiffCompression::Lzw);
    std::vector<fixture::TiffDirectory> dirs = fixture::slideDirectories(plan);
    fixture::TiffDirectory second;
    // The size differs from the plan's macro of 300 x 100, so the width checked below tells which
    // of the two was kept. This one is appended last: if a later macro replaced an earlier one,
    // the width would be 50.
    second.width = 50;
    second.height = 40;
    second.tiled = false;
    second.rowsPerStrip = 8;
    second.subfileType = 9;
    second.pixel = [](int, int) { return fixture::Rgb{1, 2, 3}; };
    dirs.push_back(second);
    std::string error;
    ASSERT_TRUE(fixture::writeTiff(path, dirs, false, &error)) << error;

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_EQ(slide->macro.width, 300);
    EXPECT_EQ(slide->macro.present, fixture::slideLayout(plan).macro);
    EXPECT_EQ(log.countLines("macro image loaded"), 1);
}

// One encoding of the same slide together with the compType that open must report for it. The name
// serves both as file name and as test name, so it must be unique and consist of letters, digits
// and underscores. The ycbcr flag makes a difference between the two JPEG variants; the LZW case
// sets it too and still expects its own type 1.
struct BlockCase {
    const char* name;
    fixture::TiffCompression compression;
    bool ycbcr;
    bool bigTiff;
    int compType;
};

class TiffBlockTest : public fixture::TempEnvTest, public ::testing::WithParamInterface<BlockCase> {};

// Reads one full tile and one partly filled tile through the slide handle and compares both, byte
// by byte, with the tile that libtiff decodes from the same directory.
TEST_P(TiffBlockTest, BlockEqualsLibtiffsOwnDecode)
{
    const BlockCase& c = GetParam();
    const auto path = env.path(std::string(c.name) + ".tif");
    fixture::SlidePlan plan = kvdPlan(c.compression);
    plan.jpegYCbCr = c.ycbcr;
    plan.bigTiff = c.bigTiff;
    plan.description = "plain";
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
    const fixture::SlideLayout layout = fixture::slideLayout(plan);

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_EQ(slide->compType, c.compType);
    const std::string description = slide->description.str();
    const std::string bigTiffMark = "|BigTIFF = true";
    // An ends-with test compared with the flag, so it fails both when a BigTIFF lacks the mark and
    // when a classic TIFF has it. The size check must come first: for a description shorter than
    // the mark the unsigned subtraction would wrap around and compare would throw.
    EXPECT_EQ(description.size() >= bigTiffMark.size() &&
                  description.compare(description.size() - bigTiffMark.size(), bigTiffMark.size(), bigTiffMark) == 0,
              c.bigTiff);

    // Level 1, tile (2, 1).
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    ASSERT_TRUE(slide->getBlock(log.context, 1, 2, 1, block, size)) << log.errorText();
    ASSERT_EQ(size, 128 * 128 * 3);
    // Tile 6 is row 1 times 4 tiles across plus column 2. The directory comes from the layout
    // because level 1 is not directory 1; that one is the thumbnail.
    const auto expected = localtest::libtiffTile(path, layout.levels[1], 1 * 4 + 2);
    ASSERT_TRUE(expected);
    // Both sizes must be equal before memcmp, which would otherwise read past the shorter buffer.
    ASSERT_EQ(expected->size(), static_cast<size_t>(size));
    EXPECT_EQ(std::memcmp(block.get(), expected->data(), expected->size()), 0);

    // Level 2 is 128 x 96 in one tile: the image's rows as libtiff has them; below them a JPEG
    // tile, decoded only where it holds the image, is zero and the others are as stored.
    block.reset();
    ASSERT_TRUE(slide->getBlock(log.context, 2, 0, 0, block, size)) << log.errorText();
    // A partly filled tile still comes back at full size: 128 * 128 * 3 = 49152 bytes, of which
    // the 96 image rows take the first 36864.
    ASSERT_EQ(size, 128 * 128 * 3);
    auto edge = localtest::libtiffTile(path, layout.levels[2], 0);
    ASSERT_TRUE(edge);
    ASSERT_EQ(edge->size(), static_cast<size_t>(size));
    // libtiff decodes the whole JPEG tile, including what the encoder stored below the image.
    // Bytes 36864 to 49151 are cleared in the reference to match the reader. The image is exactly
    // one tile wide, so no columns need the same treatment.
    if (c.compression == fixture::TiffCompression::Jpeg)
        std::fill(edge->begin() + 96 * 128 * 3, edge->end(), uint8_t(0));
    EXPECT_EQ(std::memcmp(block.get(), edge->data(), edge->size()), 0);
}

// Deflate and uncompressed files share compType 0, and BigTIFF does not change the type. The
// lambda turns the case name into the last part of the test name, which makes a failing encoding
// visible in the report.
INSTANTIATE_TEST_SUITE_P(Compressions, TiffBlockTest,
                         ::testing::Values(BlockCase{"jpeg_ycbcr", fixture::TiffCompression::Jpeg, true, false, 4},
                                           BlockCase{"jpeg_rgb", fixture::TiffCompression::Jpeg, false, false, 2},
                                           BlockCase{"lzw", fixture::TiffCompression::Lzw, true, false, 1},
                                           BlockCase{"deflate", fixture::TiffCompression::Deflate, true, false, 0},
                                           BlockCase{"none", fixture::TiffCompression::None, true, false, 0},
                                           BlockCase{"bigtiff", fixture::TiffCompression::Jpeg, true, true, 4}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(TiffPyramidTest, GreyTileBecomesRgbUnlessRgb24IsOff)
{
    const auto path = env.path("grey.tif");
    fixture::SlidePlan plan;
    plan.width = 256;
    plan.height = 256;
    plan.levels = 1;
    plan.samplesPerPixel = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_EQ(slide->captureType, 1); // one sample per pixel
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    ASSERT_TRUE(slide->getBlock(log.context, 0, 0, 0, block, size));
    ASSERT_EQ(size, 256 * 256 * 3);
    const uint8_t grey = fixture::greyOf(fixture::expectedPixel(plan, 0, 5, 7));
    // Pixel (5, 7) is sample 7 * 256 + 5 = 1797, so its RGB triple starts at byte 5391. Without
    // the expansion the same pixel is byte 1797.
    const uint8_t* p = block.get() + (7 * 256 + 5) * 3;
    EXPECT_EQ(p[0], grey);
    EXPECT_EQ(p[1], grey);
    EXPECT_EQ(p[2], grey);

    // The flag is changed while the slide is open and takes effect with the next getBlock; no
    // second open is needed.
    slide->rgb24 = false;
    block.reset();
    ASSERT_TRUE(slide->getBlock(log.context, 0, 0, 0, block, size));
    EXPECT_EQ(size, 256 * 256);
    EXPECT_EQ(block[7 * 256 + 5], grey);
}

TEST_F(TiffPyramidTest, AOneByteImageWithAColourTableShowsInItsColours)
{
    const auto path = env.path("classes.tif");
    std::string error;
    // The file stores one class ID per pixel and a colour table: the first colour belongs to ID 0,
    // the second to ID 1.
    ASSERT_TRUE(fixture::writeClassMap(path, 256, 256, {230, 230, 230}, {90, 30, 110}, &error)) << error;
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    ASSERT_TRUE(slide->getBlock(log.context, 0, 0, 0, block, size)) << log.errorText();
    ASSERT_EQ(size, 256 * 256 * 3);
    // Columns 3 and 200 lie in different classes, so a reader that ignored the table, or used one
    // entry throughout, fails on at least one of them.
    const uint8_t* left = block.get() + (9 * 256 + 3) * 3;
    const uint8_t* right = block.get() + (9 * 256 + 200) * 3;
    EXPECT_EQ((std::vector<int>{left[0], left[1], left[2]}), (std::vector<int>{230, 230, 230}));
    EXPECT_EQ((std::vector<int>{right[0], right[1], right[2]}), (std::vector<int>{90, 30, 110}));
    // Analyses that ask for the samples themselves get the IDs.
    slide->rgb24 = false;
    block.reset();
    ASSERT_TRUE(slide->getBlock(log.context, 0, 0, 0, block, size));
    // The right side is ID 1, the index into the colour table, and not a grey value made from its
    // colour.
    EXPECT_EQ(block[9 * 256 + 200], 1);
}

// The first two fields describe the stripped image, the last two are the tile size that open must
// derive from them.
struct StripCase {
    int width;
    int rowsPerStrip;
    int tileWidth;
    int tileHeight;
};

class StripTilingTest : public fixture::TempEnvTest, public ::testing::WithParamInterface<StripCase> {};

// A directory without tiles is given virtual ones. The cases fit this rule: the height is the
// largest multiple of the strip height up to 64, or the strip height itself if that is larger, and
// the width is the image's, cut to 2048. Strips of 3 rows give 21 * 3 = 63, since 64 would split a
// strip between two tiles.
TEST_P(StripTilingTest, StrippedDirectoryGetsTileSizes)
{
    const StripCase& c = GetParam();
    const auto path = env.path("stripped.tif");
    fixture::TiffDirectory d;
    d.width = c.width;
    d.height = 200;
    d.tiled = false;
    d.rowsPerStrip = c.rowsPerStrip;
    d.compression = fixture::TiffCompression::None;
    d.pixel = [](int x, int y) { return fixture::patternAt(x, y); };
    std::string error;
    ASSERT_TRUE(fixture::writeTiff(path, {d}, false, &error)) << error;

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    // untiled keeps the strip height, so a value other than 0 also marks the level as stripped.
    EXPECT_EQ(slide->levels[0].untiled, c.rowsPerStrip);
    EXPECT_EQ(slide->levels[0].tileWidth, c.tileWidth);
    EXPECT_EQ(slide->levels[0].tileHeight, c.tileHeight);
}

INSTANTIATE_TEST_SUITE_P(Strips, StripTilingTest,
                         ::testing::Values(StripCase{600, 3, 600, 63}, StripCase{600, 8, 600, 64},
                                           StripCase{600, 100, 600, 100}, StripCase{5000, 16, 2048, 64}));

// Collects the blocks the reader hands out beyond the requested one, in order of arrival.
struct CallbackRecord {
    struct Block {
        int entry, column, row, size;
        std::vector<uint8_t> pixels;
    };
    std::vector<Block> blocks;

    // Static because the slide takes a plain function pointer; the record comes back through the
    // first argument, as it was given to setBlockCallback. The callback owns the pixels: it copies
    // them into the vector and must then release them with delete[], or each block would leak.
    static bool take(void* object, void*, int entry, int column, int row, uint8_t* pixels, int size)
    {
        auto* self = static_cast<CallbackRecord*>(object);
        self->blocks.push_back({entry, column, row, size, std::vector<uint8_t>(pixels, pixels + size)});
        delete[] pixels;
        return true;
    }
};

// Decoding a strip yields full image rows, so reading one tile produces its neighbours in the same
// band as well. The requested tile is returned and the others go to the callback, which spares
// decoding the band again for them.
TEST_F(TiffPyramidTest, StrippedLevelIsCutIntoBandsAndHandsTheOtherTilesToTheCallback)
{
    const auto path = env.path("band.tif");
    fixture::TiffDirectory d;
    d.width = 5000;
    d.height = 150;
    d.tiled = false;
    d.rowsPerStrip = 16;
    d.compression = fixture::TiffCompression::Deflate;
    d.pixel = [](int x, int y) { return fixture::patternAt(x, y); };
    std::string error;
    ASSERT_TRUE(fixture::writeTiff(path, {d}, false, &error)) << error;
    const auto expected = localtest::libtiffScanlines(path, 0);
    ASSERT_TRUE(expected);

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    const cImageLevel& level = slide->levels[0];
    ASSERT_EQ(level.tileWidth, 2048);
    ASSERT_EQ(level.tileHeight, 64);
    // 5000 / 2048 and 150 / 64 both round up to 3. The last column is 5000 - 4096 = 904 pixels
    // wide and the last row 150 - 128 = 22 rows high.
    ASSERT_EQ(level.tilesAcross, 3);
    ASSERT_EQ(level.tilesDown, 3);

    CallbackRecord record;
    // Must be set before getBlock, as the neighbours are delivered during that call.
    slide->setBlockCallback(&record, nullptr, &CallbackRecord::take);
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    ASSERT_TRUE(slide->getBlock(log.context, 0, 1, 1, block, size)) << log.errorText();
    ASSERT_EQ(size, 2048 * 64 * 3);
    // Compares the part of a tile that lies inside the image and leaves the padding unchecked.
    // Rows are 2048 pixels apart in the tile but 5000 in the reference. For tile (2, 2) the
    // reference starts at (128 * 5000 + 4096) * 3 = 1932288. A failed ASSERT in here leaves the
    // lambda, not the test.
    auto checkTile = [&](const uint8_t* tile, int column, int row) {
        const int rows = std::min(64, 150 - row * 64);
        const int columns = std::min(2048, 5000 - column * 2048);
        for (int y = 0; y < rows; ++y) {
            const uint8_t* want = expected->data() + (static_cast<size_t>(row * 64 + y) * 5000 + column * 2048) * 3;
            ASSERT_EQ(std::memcmp(tile + static_cast<size_t>(y) * 2048 * 3, want, static_cast<size_t>(columns) * 3), 0)
                << "tile " << column << "," << row << " row " << y;
        }
    };
    checkTile(block.get(), 1, 1);
    // Two and not three: the requested tile is not delivered a second time through the callback.
    ASSERT_EQ(record.blocks.size(), 2u);
    EXPECT_EQ(record.blocks[0].column, 0);
    EXPECT_EQ(record.blocks[1].column, 2);
    for (const auto& b : record.blocks) {
        EXPECT_EQ(b.row, 1);
        EXPECT_EQ(b.size, 2048 * 64 * 3);
        checkTile(b.pixels.data(), b.column, b.row);
    }

    // The last band is shorter than a tile.
    block.reset();
    ASSERT_TRUE(slide->getBlock(log.context, 0, 2, 2, block, size)) << log.errorText();
    // Compares 22 rows of 904 pixels, the corner where both the width and the height are cut.
    checkTile(block.get(), 2, 2);
}

TEST_F(TiffPyramidTest, FourSamplesOfEightBitsAreRefused)
{
    const auto path = env.path("rgba.tif");
    fixture::SlidePlan plan;
    plan.width = 256;
    plan.height = 256;
    plan.levels = 1;
    plan.samplesPerPixel = 4;
    plan.compression = fixture::TiffCompression::Lzw;
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

    LoggingContext log;
    Slide slide(path);
    EXPECT_FALSE(slide->open(log.context, false));
    // Four samples of 8 bits make 32 bits per pixel. The file is refused at open, so no caller
    // meets such blocks later.
    EXPECT_EQ(log.errorCode(), 189);
    EXPECT_EQ(log.errorText(), "cKov:File " + path.string() + "(0) 32 bits per pixel images are not supported");
}

TEST_F(TiffPyramidTest, SamplesWiderThanSixteenBitsAreRefusedBeforeAnyBlockIsRead)
{
    // As scientific writers store float or 32-bit grey: one strip of 32-bit samples.
    const auto path = env.path("grey32.tif");
    {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        // TIFFSetField is variadic and cannot convert its arguments, so each value must already
        // have the type that libtiff expects for the tag.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{32});
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
        std::vector<uint32_t> samples(16 * 16, 123456);
        // The size is in bytes: 256 samples * 4 = 1024, which is the single strip in full.
        ASSERT_GT(TIFFWriteEncodedStrip(tif, 0, samples.data(), static_cast<tmsize_t>(samples.size() * 4)), 0);
        // Closing writes the directory; before that the file cannot be opened as an image.
        TIFFClose(tif);
    }
    LoggingContext log;
    Slide slide(path);
    EXPECT_FALSE(slide->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 189);
    // The check works on bits per pixel, so one 32-bit sample gives the same message as four 8-bit
    // ones.
    EXPECT_EQ(log.errorText(), "cKov:File " + path.string() + "(0) 32 bits per pixel images are not supported");
    EXPECT_EQ(slide->levelEntryCount, 0);
}

TEST_F(TiffPyramidTest, ZoomIsTheWidthRatioRoundedToTheNearestWholeNumber)
{
    const auto path = env.path("odd.tif");
    std::vector<fixture::TiffDirectory> dirs(3);
    // The heights below are all 64, so the zoom can come from the widths alone. Cutting off the
    // fraction of 4001 / 501 would give 7 instead of 8.
    const int widths[] = {4001, 1000, 501};
    for (int i = 0; i < 3; ++i) {
        dirs[i].width = widths[i];
        dirs[i].height = 64;
        dirs[i].tiled = false;
        dirs[i].rowsPerStrip = 64;
        dirs[i].pixel = [](int, int) { return fixture::Rgb{10, 20, 30}; };
    }
    std::string error;
    ASSERT_TRUE(fixture::writeTiff(path, dirs, false, &error)) << error;
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    // Directory 1 is the thumbnail; directory 2 (501 wide) is the only further level.
    ASSERT_EQ(slide->levelEntryCount, 2);
    EXPECT_DOUBLE_EQ(slide->levels[1].zoom, 8.0); // 4001 / 501 = 7.99
}

TEST_F(TiffPyramidTest, GetInfoOpensWithoutPicturesAndClosesAgain)
{
    const auto path = env.path("info.kvd");
    const fixture::SlidePlan plan = kvdPlan(fixture::TiffCompression::Lzw);
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
    ASSERT_TRUE(fixture::writeFile(env.path("info.kvd.txt"), "Case 12\nsecond line\n"));

    LoggingContext log;
    Slide slide(path);
    // type starts at -1 because 0 is a valid compression type and would hide an output that was
    // not written.
    int w = 0, h = 0, d = 0, tw = 0, th = 0, type = -1, quality = 0;
    float size = 0;
    bool hasThumb = false, hasMacro = false, hasLabel = false;
    cString codec, title, description;
    // Called on a handle that is not open: getInfo opens the file, fills the outputs and closes it
    // again.
    ASSERT_TRUE(slide->getInfo(log.context, &w, &h, &d, &tw, &th, &size, &type, &quality, &codec, &hasThumb,
                               &hasMacro, &hasLabel, &title, &description))
        << log.errorText();
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 1536);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(tw, 128);
    EXPECT_EQ(th, 128);
    EXPECT_EQ(type, 1);
    // The description still says Q=85, but for LZW the quality is reported as 100.
    EXPECT_EQ(quality, 100);
    EXPECT_STREQ(codec.c_str(), "LZW");
    EXPECT_TRUE(hasThumb && hasMacro && hasLabel);
    // Just the first line of the title file is taken, and its line break stays in the title.
    EXPECT_STREQ(title.c_str(), "Case 12\n");
    EXPECT_GT(size, 0.0f);
    EXPECT_FALSE(slide->isOpen());
    EXPECT_EQ(log.countLines("Thumbnail image loaded"), 0); // marked present only
}

TEST_F(TiffPyramidTest, UntiledFirstLevelReportsNoTileWidthAndTheImageWidthAsTileHeight)
{
    const auto path = env.path("strips.tif");
    fixture::TiffDirectory d;
    d.width = 700;
    d.height = 300;
    d.tiled = false;
    d.rowsPerStrip = 10;
    d.pixel = [](int x, int y) { return fixture::patternAt(x, y); };
    std::string error;
    ASSERT_TRUE(fixture::writeTiff(path, {d}, false, &error)) << error;
    LoggingContext log;
    Slide slide(path);
    int tw = -1, th = -1;
    // Outputs that the caller does not need may be null. The two requested ones start at -1, so
    // the expected 0 must really have been written.
    ASSERT_TRUE(slide->getInfo(log.context, nullptr, nullptr, nullptr, &tw, &th, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(tw, 0);
    EXPECT_EQ(th, 700);
}

TEST_F(TiffPyramidTest, ReopenSharesTheStructureAndFailsWhenTheFileGainedALevel)
{
    const auto path = env.path("re.tif");
    fixture::SlidePlan plan = kvdPlan(fixture::TiffCompression::Lzw);
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
    LoggingContext log;
    Slide first(path);
    ASSERT_TRUE(first->open(log.context, false));

    Slide second(path);
    ASSERT_TRUE(second->reopen(log.context, *first.file)) << log.errorText();
    EXPECT_EQ(second->levelEntryCount, 3);
    EXPECT_EQ(second->width, first->width);
    EXPECT_DOUBLE_EQ(second->levels[2].zoom, 16.0);
    EXPECT_EQ(second->thumbnail.width, 1); // marked present, not loaded
    std::unique_ptr<uint8_t[]> a, b;
    int sa = 0, sb = 0;
    // Both handles read the same tile while both are open, which shows that the reopened one can
    // read by itself.
    ASSERT_TRUE(first->getBlock(log.context, 1, 1, 1, a, sa));
    ASSERT_TRUE(second->getBlock(log.context, 1, 1, 1, b, sb));
    ASSERT_EQ(sa, sb);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), static_cast<size_t>(sa)), 0);

    // The file on disk gains a level: a third handle no longer matches the first.
    plan.downsamples = {1, 2, 4, 16};
    // The file is replaced on disk while the first handle still describes three levels. Sharing
    // that structure would attach level data to the wrong directories, so reopen compares the
    // counts and gives up.
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
    Slide third(path);
    EXPECT_FALSE(third->reopen(log.context, *first.file));
    EXPECT_EQ(log.countLines("!!! reopen failed, files mismatch: new=4 old=3"), 1);
    EXPECT_FALSE(third->isOpen());
}

TEST_F(TiffPyramidTest, FactoryCreatesLocalFilesForLocalLocations)
{
    // install runs before create, which is then expected to return the local class.
    cImageFileLocal::install();
    cRemoteConnection connection;
    // No such file exists: create chooses the class from the location and does not open anything.
    connection.path = "/nowhere/slide.tif";
    auto file = cImageFile::create(&connection);
    ASSERT_TRUE(file);
    EXPECT_NE(dynamic_cast<cImageFileLocal*>(file.get()), nullptr);
    cClientContext context;
    EXPECT_EQ(file->getQuorvelPlus(context), 0);
    EXPECT_EQ(context.messenger.getLastErrorCode(), 0);
}

} // namespace

namespace {

// Strips of 1, 2 and 4-bit grey whose rows do not end on a byte: libtiff pads every row to a
// whole byte, and the reader must too, or each row starts where the last one's padding is.
TEST_F(TiffPyramidTest, PackedGreyStripsKeepTheRowPaddingLibtiffUses)
{
    // A width of 37 leaves padding at every depth: 37 bits take 5 bytes, 74 bits take 10 and 148
    // bits take 19. 21 rows in strips of 4 make six strips, the last with a single row, so a short
    // final strip is covered too.
    constexpr uint32_t kWidth = 37, kHeight = 21, kRowsPerStrip = 4;
    for (const uint16_t bits : {uint16_t{1}, uint16_t{2}, uint16_t{4}}) {
        for (const uint16_t compression : {uint16_t{COMPRESSION_NONE}, uint16_t{COMPRESSION_LZW}}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, compression " << compression);
            const auto path = env.path("packed" + std::to_string(bits) + "_" + std::to_string(compression) + ".tif");
            // The y term shifts the pattern from row to row, so a row read from the wrong bit
            // position shows up as wrong values. For 2 bits, pixel (1, 1) is 10 % 4 = 2.
            const auto value = [bits](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % (1u << bits); };
            {
                TIFF* tif = TIFFOpen(path.c_str(), "w");
                ASSERT_NE(tif, nullptr);
                TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
                TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
                TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
                TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
                TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
                TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
                // The scanline size includes the padding and depends on width, depth and samples,
                // so those fields have to be set before it is asked for.
                std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
                for (uint32_t y = 0; y < kHeight; ++y) {
                    // Samples are merged with |=, so bits left from the previous row would corrupt
                    // this one.
                    std::fill(row.begin(), row.end(), 0);
                    // The first sample goes to the highest bits of a byte. With 2 bits, x = 5
                    // starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4.
                    for (uint32_t x = 0; x < kWidth; ++x)
                        row[x * bits / 8] |= uint8_t(value(x, y) << (8 - bits - (x * bits) % 8));
                    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
                }
                TIFFClose(tif);
            }
            // libtiff's own decode of the rows, each sample taken to the top bits of a byte.
            std::vector<uint8_t> expected;
            {
                TIFF* tif = TIFFOpen(path.c_str(), "r");
                ASSERT_NE(tif, nullptr);
                std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
                for (uint32_t y = 0; y < kHeight; ++y) {
                    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
                    for (uint32_t x = 0; x < kWidth; ++x) {
                        const uint32_t bit = x * bits;
                        const uint8_t sample = uint8_t((row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
                        // Proves the written file first, so that a later mismatch points to the
                        // reader and not to the packing above.
                        ASSERT_EQ(sample, value(x, y));
                        // Samples are shifted, not stretched to the full range: the highest value
                        // becomes 128 for 1 bit, 192 for 2 bits and 240 for 4 bits.
                        expected.push_back(uint8_t(sample << (8 - bits)));
                    }
                }
                TIFFClose(tif);
            }

            LoggingContext log;
            Slide slide(path);
            ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
            const cImageLevel& level = slide->levels[0];
            // With one tile across and a tile at least as high as the image, block (0, 0) holds
            // the whole picture and tile coordinates equal image coordinates.
            ASSERT_EQ(level.tilesAcross, 1);
            ASSERT_GE(level.tileHeight, int(kHeight));
            std::unique_ptr<uint8_t[]> block;
            int size = 0;
            ASSERT_TRUE(slide->getBlock(log.context, 0, 0, 0, block, size)) << log.errorText();
            ASSERT_EQ(size, level.tileWidth * level.tileHeight * 3);
            int wrong = 0;
            // The block's rows are tileWidth pixels apart and the reference's kWidth. The first
            // byte of each RGB triple is compared, and mismatches are counted so that a shifted
            // image gives one failure instead of up to 37 * 21 = 777.
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x)
                    wrong += block[(size_t(y) * size_t(level.tileWidth) + x) * 3] != expected[y * kWidth + x];
            EXPECT_EQ(wrong, 0);
        }
    }
}

} // namespace
