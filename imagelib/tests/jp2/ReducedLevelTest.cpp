// Tiled JPEG 2000 images read at a reduced resolution level: the level's tile grid, every tile
// equal to OpenJPEG's own decode of the whole file at that level, the decode statistics, and
// the levels that cannot be read that way.
#include "jp2/JP2.h"

#include "Jp2TestSupport.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

using jp2test::Bytes;

namespace {

class ReducedLevelTest : public fixture::TempEnvTest {
protected:
    std::filesystem::path writeTiled(const char* name, int width, int height, int tile)
    {
        const std::filesystem::path path = env.path(name);
        jp2test::FileOptions options;
        options.reversible = false;
        options.ratio = 12;
        options.tileWidth = tile;
        options.tileHeight = tile;
        EXPECT_TRUE(jp2test::writeJpeg2000(path, jp2test::textured(width, height), width, height, 3, options));
        return path;
    }
};

struct LevelCase {
    int reduction;
    int width, height; // of the level
    int tile;          // side of the level's tiles
    int across, down;
};

// 1100 x 900 in tiles of 256: the last column and row are partial at every level, and at
// level 3 the level (137 x 112) ends inside the code stream's last tiles.
TEST_F(ReducedLevelTest, TilesOfEveryLevelEqualOpenJpegsDecodeOfThatLevel)
{
    const auto path = writeTiled("tiled.jp2", 1100, 900, 256);
    const LevelCase cases[] = {
        {0, 1100, 900, 256, 5, 4},
        {1, 550, 450, 128, 5, 4},
        {2, 275, 225, 64, 5, 4},
        {3, 137, 112, 32, 5, 4},
    };
    for (const LevelCase& c : cases) {
        JP2Ptr jp2(JP2::open(path.c_str()));
        ASSERT_TRUE(jp2);
        ASSERT_FALSE(jp2->isROIMode());
        ASSERT_TRUE(jp2->setLevelReduction(c.reduction)) << jp2->lastError();
        EXPECT_EQ(jp2->getLevelReduction(), c.reduction);
        EXPECT_EQ(jp2->getWidth(), c.width);
        EXPECT_EQ(jp2->getHeight(), c.height);
        EXPECT_EQ(jp2->getTileWidth(), c.tile);
        EXPECT_EQ(jp2->getTileHeight(), c.tile);
        ASSERT_EQ(jp2->getTilesAcross(), c.across);
        ASSERT_EQ(jp2->getTilesDown(), c.down);
        const jp2test::Decoded reference = jp2test::decodeFile(path, c.reduction);
        ASSERT_TRUE(reference.ok());
        uint64_t pixels = 0;
        for (int row = 0; row < c.down; ++row)
            for (int col = 0; col < c.across; ++col) {
                const int w = std::min(c.tile, c.width - col * c.tile);
                const int h = std::min(c.tile, c.height - row * c.tile);
                Bytes tile(size_t(w) * h * 3, 0xEE);
                ASSERT_EQ(jp2->decompressTile(col, row, tile.data(), int(tile.size())), w * h * 3)
                    << "level " << c.reduction << " tile " << col << "," << row << ": " << jp2->lastError();
                EXPECT_EQ(jp2test::regionDifference(tile, w, h, 3, reference, col * c.tile, row * c.tile), 0)
                    << "level " << c.reduction << " tile " << col << "," << row;
                pixels += uint64_t(w) * h;
            }
        // Only the level's own pixels were decoded (at most one more column and row at the
        // right and bottom, where the level's size is rounded down).
        const JP2::DecodeStatistics& statistics = jp2->decodeStatistics();
        EXPECT_EQ(statistics.tiles, uint64_t(c.across) * c.down);
        EXPECT_GE(statistics.pixels, pixels);
        EXPECT_LE(statistics.pixels, uint64_t(c.width + 1) * (c.height + 1)) << "level " << c.reduction;
    }
}

TEST_F(ReducedLevelTest, LevelsWithoutARegularTileGridAreRefused)
{
    // Tiles of 300: level 2 has tiles of 75, level 3 would need tiles of 37.5, which the
    // reference grid rounds to tiles of 37 and 38 pixels.
    const auto path = writeTiled("odd.jp2", 700, 500, 300);
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    EXPECT_TRUE(jp2->levelReductionPossible(2));
    EXPECT_FALSE(jp2->levelReductionPossible(3));
    EXPECT_FALSE(jp2->setLevelReduction(3));
    EXPECT_NE(std::string(jp2->lastError()).find("resolution level 3 not readable"), std::string::npos)
        << jp2->lastError();
    EXPECT_EQ(jp2->getLevelReduction(), 0);
    EXPECT_EQ(jp2->getTileWidth(), 300);
    // Beyond the code stream's decomposition levels (5).
    EXPECT_FALSE(jp2->levelReductionPossible(6));
    EXPECT_FALSE(jp2->setLevelReduction(-1));

    // At a reduced level the stored code stream of a tile is not the level's.
    ASSERT_TRUE(jp2->setLevelReduction(1));
    EXPECT_EQ(jp2->getTileWidth(), 150);
    EXPECT_EQ(jp2->getTileStreamLength(0, 0), -1);
    Bytes stream(1 << 20);
    EXPECT_EQ(jp2->readTile(0, 0, stream.data(), int(stream.size())), -1);
    EXPECT_NE(std::string(jp2->lastError()).find("raw tile not accessible at resolution level 1"), std::string::npos)
        << jp2->lastError();
    // A tile outside the level is refused.
    Bytes tile(150 * 150 * 3);
    EXPECT_EQ(jp2->decompressTile(3, 0, tile.data(), int(tile.size())), -1);
    // Back at full resolution the raw tile reads again.
    ASSERT_TRUE(jp2->setLevelReduction(0));
    EXPECT_GT(jp2->readTile(0, 0, stream.data(), int(stream.size())), 0);
}

} // namespace
