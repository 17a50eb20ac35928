/*
 * Checks that a Tiler cuts a window of an image file into a grid, hands the tiles out row by row
 * with padding around them, and takes that padding off again. The tests compare the current tile's
 * own window with the larger, padded one that was read. Windows list x, y, first band, width,
 * height and band count; a zero size or count stands for all that is left. The window getters and
 * unpad refer to the tile that nextTile read last.
 */
#include <memory>

#include "classifier/corrig/Tiler.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::FloatImage;
using Corrig::ImageFile;
using Corrig::Tiler;
using Corrig::Window;

class CorrigTiler : public RasterTest {
protected:
    ImageFile sparse(int width, int height)
    {
        // The name carries only the width, so two images of equal width in one test would share a
        // path.
        const std::string path = file("sparse" + std::to_string(width) + ".tif");
        EXPECT_TRUE(writeSparseTiledTiff(path, width, height, 1));
        return ImageFile(path, ImageFile::ReadOnly);
    }
};

TEST_F(CorrigTiler, GridsByBudgetAndCutLength)
{
    ImageFile big = sparse(4000, 4000);
    struct Case {
        Window window;
        int columns, rows;
    };
    // 4000 x 4000 falls into 2 x 4 tiles of 2000 x 1000. 2048 x 1024 is cut across its width but
    // 1449 x 1449 across its height, though both hold about 2.1 million pixels: the shape counts
    // as well as the area.
    const Case cases[] = {
        {Window{0, 0, 0, 4000, 4000, 0}, 2, 4},
        {Window{0, 0, 0, 1000, 1000, 0}, 1, 1},
        {Window{0, 0, 0, 2048, 1024, 0}, 2, 1},
        {Window{0, 0, 0, 1449, 1449, 0}, 1, 2},
        {Window{0, 0, 0, 3000, 1000, 0}, 2, 1},
        {Window{}, 2, 4},
    };
    for (const Case& c : cases) {
        const Tiler t(&big, 1, 96, 8, c.window);
        EXPECT_EQ(t.getNumColumns(), c.columns) << Corrig::windowText(c.window);
        EXPECT_EQ(t.getNumRows(), c.rows) << Corrig::windowText(c.window);
    }
    // 2.5e9 pixels: beyond a 32-bit product.
    ImageFile huge = sparse(50000, 50000);
    const Tiler t(&huge, 1, 0, 8, Window{});
    EXPECT_EQ(t.getNumColumns(), 30);
    EXPECT_EQ(t.getNumRows(), 40);
}

TEST_F(CorrigTiler, TilesArePaddedClippedAlignedAndUnpadded)
{
    ImageFile big = sparse(4000, 4000);
    Tiler t(&big, 1, 96, 8, Window{0, 0, 0, 4000, 4000, 0});
    FloatImage tile;
    t.nextTile(tile);
    EXPECT_EQ(t.getTileWindow(), (Window{0, 0, 0, 2000, 1000, 1}));
    EXPECT_EQ(t.getPaddedWindow(), (Window{0, 0, 0, 2096, 1096, 1}));
    EXPECT_EQ(tile.getWidth(), 2096);
    t.nextTile(tile);
    EXPECT_EQ(t.getTileWindow(), (Window{2000, 0, 0, 2000, 1000, 1}));
    // 2000 - 96 = 1904 is already a multiple of 8, and the right side stops at the file's edge:
    // 4000 - 1904 = 2096.
    EXPECT_EQ(t.getPaddedWindow(), (Window{1904, 0, 0, 2096, 1096, 1}));

    FloatImage narrower(2095, 1096, 1);
    EXPECT_EQ(thrownMessage<Corrig::TilerException>([&] { t.unpad(narrower); }),
              "Invalid request to unpad a tile that does not match padded tile dimensions.");
    int tiles = 2;
    while (t.hasNext()) {
        t.nextTile(tile);
        ++tiles;
    }
    EXPECT_EQ(tiles, 8);
    EXPECT_EQ(t.getTileWindow(), (Window{2000, 3000, 0, 2000, 1000, 1}));
}

TEST_F(CorrigTiler, UnpadKeepsTheTilesOwnPixelsOfAnyBandCount)
{
    ImageFile f(ramp, ImageFile::ReadOnly);
    // 16 x 12 in two tiles of 16 x 6 (a budget of one unit fits, so ask for one row each).
    Tiler t(&f, 1, 2, 4, Window{3, 5, 1, 10, 5, 2});
    ASSERT_EQ(t.getNumColumns(), 1);
    ASSERT_EQ(t.getNumRows(), 1);
    FloatImage tile;
    t.nextTile(tile);
    EXPECT_EQ(t.getTileWindow(), (Window{3, 5, 1, 10, 5, 2}));
    // Grown to (1, 3) .. (14, 11), then aligned to x 0, y 0.
    EXPECT_EQ(t.getPaddedWindow(), (Window{0, 0, 1, 15, 12, 2}));
    ASSERT_EQ(tile.getNumBands(), 2);
    // Three bands where the tile has two: unpad asks for the padded width and height, not for the
    // tile's band count.
    FloatImage processed(tile.getWidth(), tile.getHeight(), 3);
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < tile.getWidth() * tile.getHeight(); ++i)
            processed.getBand(b)[i] = tile.getBand(b % 2)[i];
    std::unique_ptr<FloatImage> inner(t.unpad(processed));
    ASSERT_EQ(inner->getWidth(), 10);
    ASSERT_EQ(inner->getHeight(), 5);
    ASSERT_EQ(inner->getNumBands(), 3);
    EXPECT_EQ(inner->getBand(0)[0], float(rampValue(1, 3, 5)));
    // Row 4, column 9 of the inner image is file pixel (3 + 9, 5 + 4), and its band 1 is file band
    // 1 + 1 = 2.
    EXPECT_EQ(inner->getBand(1)[4 * 10 + 9], float(rampValue(2, 12, 9)));
    EXPECT_FALSE(t.hasNext());
}

TEST_F(CorrigTiler, WindowsBeyondTheFileAreClippedOrRefused)
{
    ImageFile f(ramp, ImageFile::ReadOnly);
    // An offset with a zero width means the rest of the row, not a full width past the edge.
    Tiler rest(&f, 1, 0, 1, Window{10, 4, 0, 0, 100, 0});
    FloatImage tile;
    rest.nextTile(tile);
    // Of the 16 x 12 pixels, 16 - 10 = 6 columns and 12 - 4 = 8 rows remain, and band count 0
    // becomes all 3.
    EXPECT_EQ(rest.getTileWindow(), (Window{10, 4, 0, 6, 8, 3}));
    EXPECT_EQ(tile.getWidth(), 6);
    EXPECT_EQ(tile.getHeight(), 8);

    // Column 16 is the first one past the edge, so nothing is left to read.
    EXPECT_THROW(Tiler(&f, 1, 0, 1, Window{16, 0, 0, 4, 4, 0}), Corrig::TilerException);
    EXPECT_THROW(Tiler(&f, 0, 0, 1, Window{}), Corrig::TilerException);
    EXPECT_THROW(Tiler(&f, 1, 0, 0, Window{}), Corrig::TilerException);
    ImageFile closed;
    EXPECT_THROW(Tiler(&closed, 1, 0, 1, Window{}), Corrig::TilerException);
}
