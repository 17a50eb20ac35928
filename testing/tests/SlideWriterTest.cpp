/*
 * Writes slides, single TIFF directories and plain pictures with the fixture writers, then checks
 * the bytes on disk from two sides. Tags and block counts come straight from libtiff through
 * TiffReader, while pixels are decoded and compared with images computed from the same plan.
 * Lossless output has to match with a difference of 0, and JPEG output has to stay within a small
 * bound. Directory numbers matter throughout, because a slide's thumbnail sits between its base
 * and its reduced levels.
 */
#include "testing/SlideWriter.h"

#include <cstring>
#include <set>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "testing/PictureWriter.h"
#include "testing/TempEnv.h"

namespace {

using namespace fixture;

// Read-side view of one directory, straight from libtiff.
struct DirInfo {
    // TIFFGetField leaves its output untouched when a tag is absent, so these defaults are what a
    // test sees for a missing tag.
    uint32_t width = 0, height = 0;
    bool tiled = false;
    uint32_t tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
    uint16_t compression = 0, photometric = 0, spp = 0, bps = 0;
    bool hasSubfileType = false;
    uint32_t subfileType = 0;
    std::string description;
    bool hasDescription = false;
    std::string icc;
    uint32_t jpegTablesLength = 0;
    uint32_t imageDepth = 1;
    uint32_t blocks = 0;
};

// A failed open leaves tif null, which the destructor accepts; count() and info() need an open
// file.
struct TiffReader {
    TIFF* tif = nullptr;
    explicit TiffReader(const std::filesystem::path& p) { tif = TIFFOpen(p.c_str(), "r"); }
    ~TiffReader() {
        if (tif)
            TIFFClose(tif);
    }
    int count() { return TIFFNumberOfDirectories(tif); }
    // Makes `dir` the current directory and leaves it current. Tests that go on to call libtiff
    // through `tif` rely on that, so the order of info() calls matters.
    DirInfo info(int dir) {
        DirInfo d;
        EXPECT_TRUE(TIFFSetDirectory(tif, static_cast<tdir_t>(dir)));
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
        d.tiled = TIFFIsTiled(tif);
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &d.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &d.tileHeight);
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &d.rowsPerStrip);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &d.compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &d.photometric);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &d.spp);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &d.bps);
        // The return value tells an absent tag from one stored as 0, which the value alone can't.
        d.hasSubfileType = TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &d.subfileType);
        char* text = nullptr;
        // The text belongs to libtiff and lasts only while this directory is loaded, hence the
        // copy into a string.
        d.hasDescription = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text;
        if (d.hasDescription)
            d.description = text;
        uint32_t len = 0;
        void* data = nullptr;
        // A profile is binary and may hold NUL bytes, so it is copied by length and not as a C
        // string.
        if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &len, &data) && data)
            d.icc.assign(static_cast<const char*>(data), len);
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &len, &data) && data)
            d.jpegTablesLength = len;
        TIFFGetField(tif, TIFFTAG_IMAGEDEPTH, &d.imageDepth);
        // For a directory with an image depth above 1, the tile count covers the tiles of every
        // plane.
        d.blocks = d.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        return d;
    }
};

class SlideWriterTest : public TempEnvTest {};

TEST_F(SlideWriterTest, WritesSlideDirectoriesInFormatOrderWithTheirTags) {
    SlidePlan plan;
    plan.description = "Test slide 1024x768 [0,0 1024x768] (256x256) JPEG/RGB Q=90|AppMag = 20|MPP = 0.5";
    plan.levelDescriptions = {"level one"};
    // The explicit length keeps the leading NUL, where a plain C string would end. It counts 2 + 7
    // + 1 bytes plus the literal's own terminator, 11 in all.
    plan.iccProfile = std::string("\0\1profile\xff", 11);
    plan.thumbnail = PicturePlan{.width = 256, .height = 192};
    plan.label = PicturePlan{.width = 120, .height = 100, .description = "label"};
    plan.macro = PicturePlan{.width = 300, .height = 100, .compression = TiffCompression::Jpeg, .description = "macro"};
    const auto path = env.path("slide.kvd");
    std::string error;
    ASSERT_TRUE(writeSlide(path, plan, &error)) << error;

    const SlideLayout layout = slideLayout(plan);
    // The thumbnail takes directory 1, so the reduced levels start at 2 and a level's number is
    // not its directory number.
    EXPECT_EQ(layout.levels, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(layout.thumbnail, 1);
    EXPECT_EQ(layout.label, 4);
    EXPECT_EQ(layout.macro, 5);

    TiffReader r(path);
    ASSERT_TRUE(r.tif);
    ASSERT_EQ(r.count(), 6);

    DirInfo base = r.info(0);
    EXPECT_EQ(base.width, 1024u);
    EXPECT_EQ(base.height, 768u);
    EXPECT_TRUE(base.tiled);
    EXPECT_EQ(base.tileWidth, 256u);
    EXPECT_EQ(base.compression, COMPRESSION_JPEG);
    EXPECT_EQ(base.photometric, PHOTOMETRIC_YCBCR);
    EXPECT_GT(base.jpegTablesLength, 0u) << "tables are shared in JPEGTables";
    EXPECT_EQ(base.description, plan.description);
    EXPECT_EQ(base.icc, plan.iccProfile);
    EXPECT_FALSE(base.hasSubfileType);
    // 1024 / 256 = 4 columns by 768 / 256 = 3 rows.
    EXPECT_EQ(base.blocks, 4u * 3u);

    DirInfo thumb = r.info(1);
    EXPECT_EQ(thumb.width, 256u);
    EXPECT_EQ(thumb.height, 192u);
    EXPECT_FALSE(thumb.tiled) << "thumbnails are stripped";
    EXPECT_EQ(thumb.compression, COMPRESSION_LZW);
    EXPECT_TRUE(!thumb.hasSubfileType || thumb.subfileType == 0);

    // Each level halves the one before. The last is 256x192, the same size as the thumbnail, so
    // size alone can't tell those two directories apart.
    const uint32_t sizes[][2] = {{512, 384}, {256, 192}};
    for (int i = 0; i < 2; ++i) {
        DirInfo level = r.info(2 + i);
        EXPECT_EQ(level.width, sizes[i][0]);
        EXPECT_EQ(level.height, sizes[i][1]);
        EXPECT_TRUE(level.hasSubfileType);
        // Reduced levels store the tag with the value 0, while the base has no such tag at all.
        EXPECT_EQ(level.subfileType, 0u);
        EXPECT_TRUE(level.icc.empty()) << "the profile belongs to the base";
    }
    // levelDescriptions starts at the first reduced level. It has one entry here, so the next
    // level gets no description tag.
    EXPECT_EQ(r.info(2).description, "level one");
    EXPECT_FALSE(r.info(3).hasDescription);

    DirInfo label = r.info(4);
    EXPECT_EQ(label.subfileType, 1u);
    EXPECT_EQ(label.description, "label");
    EXPECT_EQ(label.width, 120u);
    DirInfo macro = r.info(5);
    EXPECT_EQ(macro.subfileType, 9u);
    EXPECT_EQ(macro.compression, COMPRESSION_JPEG);
    EXPECT_EQ(macro.description, "macro");

    // Pixels: JPEG levels close to the pattern, lossless pictures exact.
    for (int level = 0; level < 3; ++level) {
        auto image = readTiffImage(path, layout.levels[static_cast<size_t>(level)], &error);
        ASSERT_TRUE(image) << error;
        int diff = maxDifference(*image, expectedLevel(plan, level));
        // The lower bound is needed because a negative result would pass the upper one unnoticed.
        EXPECT_GE(diff, 0);
        EXPECT_LE(diff, 12) << "level " << level;
    }
    EXPECT_EQ(maxDifference(*readTiffImage(path, 1), expectedThumbnail(plan)), 0);
    EXPECT_EQ(maxDifference(*readTiffImage(path, 4), expectedLabel(plan)), 0);
    int macroDiff = maxDifference(*readTiffImage(path, 5), expectedMacro(plan));
    EXPECT_GE(macroDiff, 0);
    EXPECT_LE(macroDiff, 12);
    // The comparisons above only tie the file to the expected images; these two tie the expected
    // images to the pixel functions. The thumbnail is the base reduced by 4, so its (64, 48) is
    // base pixel (256, 192).
    EXPECT_EQ(expectedLabel(plan).at(10, 20), labelPixel(10, 20));
    EXPECT_EQ(expectedThumbnail(plan).at(64, 48), patternAt(256, 192));
}

TEST_F(SlideWriterTest, PatternTellsTilesAndLevelsApart) {
    // Readers that return the wrong tile or level must not go unnoticed.
    SlidePlan plan;
    // Both sizes divide evenly into 256-pixel tiles, so the loops below skip no partial tile: 16 x
    // 12 tiles at level 0 and 8 x 6 at level 1, 240 in all.
    plan.width = 4096;
    plan.height = 3072;
    // Equal tiles collapse into one entry, so the set is as large as the count only if no two
    // tiles match, within a level or across levels.
    std::set<std::vector<uint8_t>> tiles;
    int count = 0;
    for (int level = 0; level < 2; ++level) {
        const int ds = levelDownsample(plan, level);
        for (int ty = 0; ty < levelHeight(plan, level) / 256; ++ty)
            for (int tx = 0; tx < levelWidth(plan, level) / 256; ++tx) {
                Image tile = Image::generate(256, 256, [&](int x, int y) {
                    // Coordinates are those of the level, not of the tile, so the tile's origin is
                    // added before the pattern is evaluated.
                    return patternPixelAt(ds, tx * 256 + x, ty * 256 + y);
                });
                tiles.insert(tile.pixels);
                ++count;
            }
    }
    EXPECT_EQ(tiles.size(), static_cast<size_t>(count));
    // Neighbours differ by little, so JPEG can keep the pattern close.
    for (int x = 0; x < 3000; x += 7) {
        // Samples every seventh column along a slanted line. The limit of 4 is for the three
        // channel differences added together, not for each one.
        Rgb a = patternAt(x, x / 2), b = patternAt(x + 1, x / 2);
        EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 4);
    }
    // patternPixel takes a level number, so 2 means a factor of 4 and (10, 20) becomes (40, 80).
    // patternPixelAt, used above, takes the factor itself.
    EXPECT_EQ(patternPixel(2, 10, 20), patternAt(40, 80));
}

// The cases are filled in by position, so a new or moved field changes the meaning of every row in
// the table. `name` serves as both file name and test name suffix, so it must be unique and
// limited to letters, digits and underscores. `tag` is the value libtiff should report for
// `compression`.
struct LosslessCase {
    const char* name;
    TiffCompression compression;
    bool tiled;
    int rowsPerStrip;
    int samplesPerPixel;
    int predictor;
    uint16_t tag;
};

class LosslessSlide : public SlideWriterTest, public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(LosslessSlide, ReadsBackExactly) {
    const LosslessCase& c = GetParam();
    SlidePlan plan;
    plan.width = 700; // not a multiple of the tile size: edge tiles are padded
    plan.height = 300;
    plan.levels = 2;
    plan.compression = c.compression;
    plan.tiled = c.tiled;
    plan.rowsPerStrip = c.rowsPerStrip;
    plan.samplesPerPixel = c.samplesPerPixel;
    plan.predictor = c.predictor;
    const auto path = env.path(std::string(c.name) + ".tif");
    std::string error;
    ASSERT_TRUE(writeSlide(path, plan, &error)) << error;
    TiffReader r(path);
    ASSERT_EQ(r.count(), 2);
    for (int level = 0; level < 2; ++level) {
        DirInfo d = r.info(level);
        EXPECT_EQ(d.compression, c.tag);
        EXPECT_EQ(d.tiled, c.tiled);
        // Tiled cases carry 0 here as a filler, so the value is compared only for strips.
        if (!c.tiled) {
            EXPECT_EQ(d.rowsPerStrip, static_cast<uint32_t>(c.rowsPerStrip));
        }
        EXPECT_EQ(d.spp, c.samplesPerPixel);
        EXPECT_EQ(d.photometric, c.samplesPerPixel == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        auto image = readTiffImage(path, level, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(maxDifference(*image, expectedLevel(plan, level)), 0) << "level " << level;
    }
}

// The strip cases cover both many strips and few: 300 rows in strips of 3 make 100 strips. With
// 100 rows per strip the base has three full strips, while the half-size level of 150 rows ends in
// a short strip of 50.
INSTANTIATE_TEST_SUITE_P(
    Variants, LosslessSlide,
    ::testing::Values(LosslessCase{"lzw", TiffCompression::Lzw, true, 0, 3, 0, COMPRESSION_LZW},
                      LosslessCase{"deflate", TiffCompression::Deflate, true, 0, 3, 2, COMPRESSION_ADOBE_DEFLATE},
                      LosslessCase{"none", TiffCompression::None, true, 0, 3, 0, COMPRESSION_NONE},
                      LosslessCase{"strips3", TiffCompression::Lzw, false, 3, 3, 2, COMPRESSION_LZW},
                      LosslessCase{"strips100", TiffCompression::None, false, 100, 3, 0, COMPRESSION_NONE},
                      LosslessCase{"grey", TiffCompression::Lzw, true, 0, 1, 0, COMPRESSION_LZW}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SlideWriterTest, JpegRgbStorageWithSelfContainedTiles) {
    SlidePlan plan;
    plan.width = 512;
    plan.height = 256;
    plan.levels = 1;
    // With this off the samples are stored as RGB, which the photometric check below sees; the
    // first test gets YCbCr from the default. Table mode 0 puts the tables into each tile instead
    // of a shared JPEGTables tag.
    plan.jpegYCbCr = false;
    plan.jpegTablesMode = 0;
    plan.jpegQuality = 95;
    const auto path = env.path("rgb.tif");
    ASSERT_TRUE(writeSlide(path, plan));
    TiffReader r(path);
    DirInfo d = r.info(0);
    EXPECT_EQ(d.compression, COMPRESSION_JPEG);
    EXPECT_EQ(d.photometric, PHOTOMETRIC_RGB);

    // Each tile is a complete JPEG that decodes on its own to the tile's pixels.
    auto raw = readRawTile(path, 0, 1);
    ASSERT_TRUE(raw);
    ASSERT_GT(raw->size(), 4u);
    // FF D8 is the JPEG start-of-image marker. The casts are needed because a plain char may be
    // signed and would then compare as a negative number.
    EXPECT_EQ(static_cast<uint8_t>((*raw)[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>((*raw)[1]), 0xD8);
    EXPECT_NE(raw->find("\xFF\xDB"), std::string::npos) << "quantisation tables in the tile";
    std::string error;
    auto tile = decodeJpeg(*raw, &error);
    ASSERT_TRUE(tile) << error;
    // Tile 1 is the second tile of the top row, so its pixels start at x = 256 of the level.
    Image expected = Image::generate(256, 256, [](int x, int y) { return patternPixel(0, 256 + x, y); });
    int tileDiff = maxDifference(*tile, expected);
    EXPECT_GE(tileDiff, 0);
    EXPECT_LE(tileDiff, 10);
    auto whole = readTiffImage(path, 0, &error);
    ASSERT_TRUE(whole) << error;
    int diff = maxDifference(*whole, expectedLevel(plan, 0));
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 10);
}

TEST_F(SlideWriterTest, BigTiffWithDownsampleList) {
    SlidePlan plan;
    plan.width = 1001;
    plan.height = 700;
    // The list alone sets the number of levels and may skip factors: here two levels, with nothing
    // at half size.
    plan.downsamples = {1, 4};
    plan.compression = TiffCompression::Lzw;
    plan.bigTiff = true;
    const auto path = env.path("big.tif");
    ASSERT_TRUE(writeSlide(path, plan));
    auto head = readFile(path);
    ASSERT_TRUE(head && head->size() > 4);
    // "II" marks little-endian order and 0x2B (43) is the BigTIFF version, where classic TIFF has
    // 42. The length of 4 keeps the trailing NUL in the comparison.
    EXPECT_EQ(head->substr(0, 4), std::string("II\x2B\0", 4));
    TiffReader r(path);
    EXPECT_TRUE(TIFFIsBigTIFF(r.tif));
    ASSERT_EQ(r.count(), 2);
    // 1001 / 4 = 250.25 becomes 250, and 700 / 4 = 175 is exact.
    EXPECT_EQ(r.info(1).width, 250u); // rounded down
    EXPECT_EQ(r.info(1).height, 175u);
    EXPECT_EQ(maxDifference(*readTiffImage(path, 1), expectedLevel(plan, 1)), 0);
    // Level 1 uses its factor from the list, 4, so (3, 5) maps to (12, 20). Taking each level as
    // half the previous one would give (6, 10).
    EXPECT_EQ(expectedPixel(plan, 1, 3, 5), patternAt(12, 20));
}

TEST_F(SlideWriterTest, ImageDepthStoresOnePlaneOfTilesPerZ) {
    TiffDirectory d;
    d.width = 300;
    d.height = 200;
    d.imageDepth = 3;
    // Each plane is shifted 1000 pixels along the pattern, so reading the wrong plane gives
    // different colours.
    d.planePixel = [](int x, int y, int z) { return patternAt(x + 1000 * z, y); };
    d.description = "OffsetZ = 2";
    const auto path = env.path("z.tif");
    std::string error;
    ASSERT_TRUE(writeTiff(path, {d}, false, &error)) << error;
    TiffReader r(path);
    DirInfo info = r.info(0);
    EXPECT_EQ(info.imageDepth, 3u);
    // 300 pixels need 2 tiles across, 200 need 1 down, and there are 3 planes.
    EXPECT_EQ(info.blocks, 2u * 1u * 3u);
    // Tile 0 of plane 2 holds plane 2's pixels.
    std::vector<uint8_t> tile(256 * 256 * 3);
    // TIFFComputeTile takes x, y, z and sample, so this asks for the tile at the origin of plane
    // 2. It works on the directory that info(0) made current.
    ASSERT_GT(TIFFReadEncodedTile(r.tif, TIFFComputeTile(r.tif, 0, 0, 2, 0), tile.data(), tile.size()), 0);
    // Pixel (7, 5) of the tile: row 5 of 256 pixels plus column 7 is pixel 1287, at three
    // interleaved bytes each. The plane shift makes its expected colour patternAt(2007, 5).
    Rgb c{tile[(5 * 256 + 7) * 3], tile[(5 * 256 + 7) * 3 + 1], tile[(5 * 256 + 7) * 3 + 2]};
    EXPECT_EQ(c, patternAt(7 + 2000, 5));
    // Without a plane argument, readTiffImage returns plane 0.
    EXPECT_EQ(maxDifference(*readTiffImage(path, 0), Image::generate(300, 200, [](int x, int y) { return patternAt(x, y); })), 0);
}

TEST_F(SlideWriterTest, RawTilesCarryAPrivateCompression) {
    SlidePlan plan;
    plan.width = 512;
    plan.height = 300;
    plan.levels = 2;
    plan.compression = TiffCompression::Raw;
    plan.rawCompressionCode = 33005;
    // The returned text is stored as the tile's bytes unchanged, so it shows which index and
    // pixels the callback was given.
    plan.encodeTile = [](const Image& pixels, int index) {
        return "tile " + std::to_string(index) + " " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height)
               + " " + std::to_string(pixels.at(0, 0).r);
    };
    const auto path = env.path("private.kvd");
    ASSERT_TRUE(writeSlide(path, plan));
    TiffReader r(path);
    EXPECT_EQ(r.info(0).compression, 33005);
    // The 512x300 base has 2 x 2 tiles, so tile 3 starts at (256, 256). Only 44 image rows are
    // left there, yet the callback gets a full 256x256 tile.
    EXPECT_EQ(readRawTile(path, 0, 3), "tile 3 256x256 " + std::to_string(patternAt(256, 256).r));
    // Tile numbers start again at 0 in each directory.
    EXPECT_EQ(readRawTile(path, 1, 0), "tile 0 256x256 0");
    EXPECT_EQ(readRawTile(path, 1, 1), std::nullopt) << "level 1 has one tile";
}

TEST_F(SlideWriterTest, WideSamplesAndAlpha) {
    TiffDirectory wide;
    wide.width = 40;
    wide.height = 30;
    wide.tiled = false;
    wide.rowsPerStrip = 30;
    wide.compression = TiffCompression::None;
    wide.bitsPerSample = 16;
    wide.pixel = [](int x, int y) { return patternAt(x, y); };
    // Copies the 16-bit directory, so the sample size has to be set back to 8 before the fourth
    // sample is added.
    TiffDirectory rgba = wide;
    rgba.bitsPerSample = 8;
    rgba.samplesPerPixel = 4;
    const auto path = env.path("wide.tif");
    ASSERT_TRUE(writeTiff(path, {wide, rgba}));
    TiffReader r(path);
    DirInfo d = r.info(0);
    EXPECT_EQ(d.bps, 16);
    std::vector<uint16_t> strip(40 * 30 * 3);
    ASSERT_GT(TIFFReadEncodedStrip(r.tif, 0, strip.data(), strip.size() * 2), 0);
    // An 8-bit value v is widened to v * 257, which takes 255 to 65535 and so fills the 16-bit
    // range. The index is row 3, column 5, first of three samples: (3 * 40 + 5) * 3 = 375.
    EXPECT_EQ(strip[(3 * 40 + 5) * 3], patternAt(5, 3).r * 257);
    DirInfo a = r.info(1);
    EXPECT_EQ(a.spp, 4);
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    // Reads from directory 1, which info(1) has just made current. `kinds` points into libtiff's
    // memory and is not freed here.
    ASSERT_TRUE(TIFFGetField(r.tif, TIFFTAG_EXTRASAMPLES, &count, &kinds));
    EXPECT_EQ(count, 1);
    auto image = readTiffImage(path, 1);
    ASSERT_TRUE(image);
    // Four samples are stored, but the reader drops the extra one and returns colour only.
    EXPECT_EQ(image->channels, 3);
    EXPECT_EQ(image->at(5, 3), patternAt(5, 3));
}

TEST_F(SlideWriterTest, RefusesImpossibleDirectories) {
    std::string error;
    SlidePlan plan;
    plan.tileWidth = 100; // not a multiple of 16
    EXPECT_FALSE(writeSlide(env.path("bad.tif"), plan, &error));
    EXPECT_NE(error.find("multiples of 16"), std::string::npos) << error;
    // The tile width goes back to a valid value first, so the next refusal can come only from the
    // sample size.
    plan.tileWidth = 256;
    plan.bitsPerSample = 16; // JPEG is 8-bit only
    EXPECT_FALSE(writeSlide(env.path("bad16.tif"), plan, &error));
    EXPECT_FALSE(writeSlide(env.path("no/such/folder/x.tif"), SlidePlan{}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readTiffImage(env.path("missing.tif"), 0), std::nullopt);
}

TEST_F(SlideWriterTest, PlainPictures) {
    // An odd width makes BMP rows need padding: 97 * 3 = 291 bytes, stored as 292.
    Image rgb = Image::generate(97, 61, macroPixel);
    const auto jpg = env.path("aM.jpg");
    std::string error;
    ASSERT_TRUE(writeJpeg(jpg, rgb, 95, &error)) << error;
    auto decoded = decodeJpeg(*readFile(jpg), &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->channels, 3);
    int diff = maxDifference(*decoded, rgb);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 10);

    // The last argument is the channel count; the single channel has to survive encoding and
    // decoding.
    Image grey = Image::generate(33, 20, labelPixel, 1);
    auto greyJpeg = decodeJpeg(encodeJpeg(grey));
    ASSERT_TRUE(greyJpeg);
    EXPECT_EQ(greyJpeg->channels, 1);
    EXPECT_EQ(decodeJpeg("not a jpeg"), std::nullopt);

    // BMP: bottom-up BGR rows padded to 4 bytes.
    std::string bmp = encodeBmp(rgb);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 291 + 3 = 294 becomes
    // 292.
    const size_t rowBytes = (97 * 3 + 3) & ~size_t(3);
    // 54 is the 14-byte file header plus the 40-byte info header, with no palette for 24-bit
    // pixels.
    EXPECT_EQ(bmp.size(), 54 + rowBytes * 61);
    const size_t topRow = 54 + rowBytes * 60; // image row 0 is stored last
    EXPECT_EQ(static_cast<uint8_t>(bmp[topRow + 5 * 3 + 0]), rgb.at(5, 0).b);
    EXPECT_EQ(static_cast<uint8_t>(bmp[topRow + 5 * 3 + 2]), rgb.at(5, 0).r);
    std::string greyBmp = encodeBmp(grey);
    EXPECT_EQ(static_cast<uint8_t>(greyBmp[28]), 8); // bits per pixel
    // An 8-bit BMP has a palette of 256 four-byte entries, 1024 bytes, before the pixels. Rows of
    // 33 bytes are padded to 36.
    EXPECT_EQ(greyBmp.size(), 54 + 1024 + 36 * 20u);

    std::string ppm = encodePpm(rgb);
    EXPECT_EQ(ppm.substr(0, 13), "P6\n97 61\n255\n");
    // The header is 3 + 6 + 4 = 13 bytes, and PPM rows have no padding.
    EXPECT_EQ(ppm.size(), 13 + 97 * 61 * 3u);
    ASSERT_TRUE(writePpm(env.path("a.ppm"), grey));
    EXPECT_EQ(readFile(env.path("a.ppm"))->substr(0, 3), "P5\n");
}

} // namespace
