// Pyramids whose sides do not halve evenly: every level keeps the size of its stored page and
// the factor of its halving chain, so that no stored column or row of a level is lost.
#include "LocalTestSupport.h"

#include "file/cImageFile.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

// Levels up to this side are written with pixels; larger ones with their tile tables and one
// tile, so that a 60000 x 45000 pyramid stays a few megabytes.
constexpr int kWrittenSide = 1024;

// One pyramid to write and read back. `tile` is the side of its square tiles, and `name` serves
// both as the file name and as the test's suffix, so it has to be unique and made of letters and
// digits.
struct ChainCase {
    const char* name;
    int width;
    int height;
    int tile;
    bool roundUp; // halve with rounding up (most writers) rather than down (libvips)
};

struct Page {
    int width;
    int height;
};

// Halves the base until the level fits in one tile, as pyramid writers stop.
std::vector<Page> halvingChain(const ChainCase& c)
{
    // Index 0 is the base, and the index of a page is also its level number in the tests.
    std::vector<Page> pages{{c.width, c.height}};
    // Both sides have to fit. With 1041 x 800 and tiles of 64, rounding down gives 520 x 400, 260
    // x 200, 130 x 100, 65 x 50 and 32 x 25: a width of 65 still forces one more halving.
    while (pages.back().width > c.tile || pages.back().height > c.tile) {
        const Page& last = pages.back();
        // The lower bound of 1 keeps the short side of a long, thin base from reaching zero.
        const auto half = [&](int side) { return std::max(1, c.roundUp ? (side + 1) / 2 : side / 2); };
        // Both halves are computed before the vector grows. After that `last` may dangle, so it is
        // fetched anew in each round.
        pages.push_back({half(last.width), half(last.height)});
    }
    return pages;
}

// Red follows the column, green the row and blue their sum, and the level shifts red and green. A
// pixel from the wrong place or the wrong level is therefore likely to differ; values wrap at 256.
uint8_t sampleAt(int level, int x, int y, int s)
{
    const int value = s == 0 ? x * 7 + level : s == 1 ? y * 5 + level * 3 : x + y;
    return static_cast<uint8_t>(value & 0xff);
}

bool writeChain(const std::string& path, const ChainCase& c, const std::vector<Page>& pages)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    // Closes the file on every way out, so it is complete before the test opens it.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> closer(tif, TIFFClose);
    std::vector<uint8_t> tile(static_cast<size_t>(c.tile) * c.tile * 3);
    for (size_t level = 0; level < pages.size(); ++level) {
        const Page& page = pages[level];
        // All pages after the base are marked as reduced images, which is how a reader tells
        // levels from separate pictures.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, level == 0 ? 0u : static_cast<uint32_t>(FILETYPE_REDUCEDIMAGE));
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(c.tile));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<uint32_t>(c.tile));
        // One side over the limit is enough: the 1041 x 800 base gets a single tile, while its 520
        // x 400 level is written in full.
        if (page.width > kWrittenSide || page.height > kWrittenSide) {
            // The last tile only: libtiff writes the tables of a directory that has one.
            const int tx = (page.width - 1) / c.tile * c.tile;
            // Integer division rounds down to the start of the last tile: for 800 rows and tiles
            // of 64, 799 / 64 * 64 is 768.
            const int ty = (page.height - 1) / c.tile * c.tile;
            if (TIFFWriteTile(tif, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0) < 0)
                return false;
        } else {
            for (int ty = 0; ty < page.height; ty += c.tile) {
                for (int tx = 0; tx < page.width; tx += c.tile) {
                    // Tiles are filled over their whole area, so the pattern runs on past the
                    // page's edge into the padding.
                    for (int y = 0; y < c.tile; ++y)
                        for (int x = 0; x < c.tile; ++x)
                            for (int s = 0; s < 3; ++s)
                                tile[(static_cast<size_t>(y) * c.tile + x) * 3 + s] =
                                    sampleAt(static_cast<int>(level), tx + x, ty + y, s);
                    if (TIFFWriteTile(tif, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0) < 0)
                        return false;
                }
            }
        }
        // Ends this directory and starts an empty one, which is why each level sets all its tags
        // again.
        if (!TIFFWriteDirectory(tif))
            return false;
    }
    return true;
}

class LevelSizeTest : public fixture::TempEnvTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(LevelSizeTest, EveryLevelKeepsItsStoredPageAndTheFactorOfItsHalvings)
{
    const ChainCase& c = GetParam();
    const std::vector<Page> pages = halvingChain(c);
    const std::string path = env.path(std::string(c.name) + ".tif").string();
    ASSERT_TRUE(writeChain(path, c, pages));

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_EQ(slide->width, c.width);
    EXPECT_EQ(slide->height, c.height);
    // Checked as a hard condition, because the loop below looks up an entry for each page.
    ASSERT_EQ(slide->levelsPerLayer[0], static_cast<int>(pages.size()));
    for (size_t k = 0; k < pages.size(); ++k) {
        const cImageLevel& level = slide->levels[slide->levelEntry(0, static_cast<int>(k))];
        SCOPED_TRACE("level " + std::to_string(k));
        EXPECT_EQ(level.width, pages[k].width);
        EXPECT_EQ(level.height, pages[k].height);
        // The factor is an exact power of two and not the ratio of the widths: for 1041 halved
        // down to 32 the ratio would be about 32.5, but level 5 must report 32.
        EXPECT_DOUBLE_EQ(level.zoom, static_cast<double>(1 << k));
        // Rounded up, so a partly filled tile counts: (1041 + 63) / 64 gives 17.
        EXPECT_EQ(level.tilesAcross, (pages[k].width + c.tile - 1) / c.tile);
        EXPECT_EQ(level.tilesDown, (pages[k].height + c.tile - 1) / c.tile);
    }

    // The last stored pixel of the smallest level is read, where its page ends.
    const int entry = slide->levelEntry(0, static_cast<int>(pages.size()) - 1);
    const cImageLevel& smallest = slide->levels[entry];
    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    ASSERT_TRUE(slide->getBlock(log.context, entry, smallest.tilesAcross - 1, smallest.tilesDown - 1, pixels, size))
        << log.errorText();
    const int x = smallest.usedTileWidth(smallest.tilesAcross - 1) - 1;
    const int y = smallest.usedTileHeight(smallest.tilesDown - 1) - 1;
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    const int level = static_cast<int>(pages.size()) - 1;
    const int pageX = (smallest.tilesAcross - 1) * c.tile + x;
    const int pageY = (smallest.tilesDown - 1) * c.tile + y;
    // The padding continues the pattern, so the sample check alone would not notice a tile
    // reported too wide; comparing with the page's edge does.
    EXPECT_EQ(pageX, pages.back().width - 1);
    EXPECT_EQ(pageY, pages.back().height - 1);
    // For 1041 x 800 rounded down, the last pixel is (31, 24) of level 5, whose samples are 31 * 7
    // + 5 = 222, 24 * 5 + 15 = 135 and 31 + 24 = 55.
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(pixels[(static_cast<size_t>(y) * c.tile + x) * 3 + s], sampleAt(level, pageX, pageY, s)) << s;
}

// The two 1041 x 800 chains share a base and part at level 1, 520 against 521 columns, so a reader
// that assumed one way of rounding would fail the other. The largest base needs ten levels to get
// down to 117 x 87.
INSTANTIATE_TEST_SUITE_P(Chains, LevelSizeTest,
                         ::testing::Values(ChainCase{"vips60000x45000", 60000, 45000, 128, false},
                                           ChainCase{"vips1041x800", 1041, 800, 64, false},
                                           ChainCase{"up1041x800", 1041, 800, 64, true},
                                           ChainCase{"up999x777", 999, 777, 32, true},
                                           ChainCase{"down5003x3001", 5003, 3001, 128, false}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

} // namespace
