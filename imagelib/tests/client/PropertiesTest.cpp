// Image properties of the image access client on fixture slides: sizes, levels, tiles, seams,
// the image identifier, the thumbnail, macro and label pictures in their displayed form, the
// view state record, and the map of cached tiles.
#include "FakeImageFile.h"

#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "pixel/PixelTransform.h"
#include "pixel/Resample.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using kovtest::FakeFileTest;

namespace {

using Pixels = std::vector<uint8_t>;

// Converts a fixture picture to the byte vector that client buffers are also turned into, so the
// tests can compare whole pictures with a single ==.
Pixels toPixels(const fixture::Image& image)
{
    return Pixels(image.pixels.begin(), image.pixels.end());
}

// The raw buffer carries no length, so the byte count comes from width * height * 3. Both values
// must therefore be the ones the client call just wrote back, or this reads the wrong number of
// bytes. The cast makes the multiplication run in size_t.
Pixels fromBuffer(const std::unique_ptr<uint8_t[]>& buffer, int width, int height)
{
    return Pixels(buffer.get(), buffer.get() + static_cast<size_t>(width) * height * 3);
}

// Builds the expected picture for an orientation code. width and height go in as the size before
// the turn and hold the turned size afterwards; callers compare them with what the client reports.
// A turn keeps the number of pixels, so the output can be sized from the input.
Pixels turned(const Pixels& pixels, int& width, int& height, int code)
{
    Pixels out(pixels.size());
    EXPECT_TRUE(transformImage(out.data(), width, height, pixels.data(), code, 3));
    return out;
}

// Fixture for tests on real slide files in a temporary directory: a test takes slidePlan(),
// changes its own copy if needed, stores it with write() and opens the returned path.
class PropertiesTest : public fixture::TempEnvTest {
protected:
    // The sizes are chosen to give round numbers. The levels halve from 1000 x 800 to 500 x 400
    // and 250 x 200, and the 500 x 400 thumbnail has the size of level 1, so its zoom is 2.
    static fixture::SlidePlan slidePlan()
    {
        fixture::SlidePlan plan;
        plan.width = 1000;
        plan.height = 800;
        plan.levels = 3;
        // LZW is lossless, so level pixels read back can be compared byte for byte with what the
        // writer was given.
        plan.compression = fixture::TiffCompression::Lzw;
        plan.description = "Fixture slide|AppMag = 20|MPP = 0.5";
        // Large enough to be kept as it is by the open.
        plan.thumbnail = fixture::PicturePlan{500, 400};
        plan.label = fixture::PicturePlan{120, 60};
        plan.macro = fixture::PicturePlan{300, 100};
        return plan;
    }
    std::string write(const std::string& name, const fixture::SlidePlan& plan)
    {
        std::string path = env.path(name).string();
        std::string error;
        // EXPECT rather than ASSERT, because the ASSERT macros of GoogleTest only compile in
        // functions that return void. The path is returned even after a failed write.
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path;
    }
    // Takes a plain path or one with a region appended, such as "?0+0+500+400". A failed open is
    // recorded with the client's error text, and the client is still returned, so the test goes on
    // with it.
    static std::unique_ptr<cKov> open(const std::string& path)
    {
        auto client = std::make_unique<cKov>(0, 64LL << 20);
        EXPECT_TRUE(client->openImage(path.c_str())) << client->GetLastError().c_str();
        return client;
    }
};

TEST_F(PropertiesTest, NoneValuesWithoutAnImage)
{
    cKov client(0, 8LL << 20);
    // Null here means that no image is open. With a local file open the same call gives an empty
    // string instead, as the next test checks.
    EXPECT_EQ(client.GetQuenmarName(), nullptr);
    EXPECT_EQ(client.GetQuenmarPort(), 0);
    EXPECT_EQ(client.GetImageSize(), 0.0f);
    EXPECT_EQ(client.GetImageTitle(), nullptr);
    EXPECT_EQ(client.GetTileWidth(), 0);
    EXPECT_EQ(client.GetLayers(), 0);
    EXPECT_EQ(client.GetLevels(), 0);
    EXPECT_EQ(client.GetLevelWidth(0), 0);
    EXPECT_EQ(client.GetImageGUID(), 0.0);
    EXPECT_FALSE(client.HasThumbnail());
    EXPECT_FALSE(client.HasMacro());
    EXPECT_FALSE(client.IsFused());
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    EXPECT_FALSE(client.GetThumbnail(pixels, w, h, false));
    EXPECT_FALSE(client.GetMacroImage(pixels, w, h, 0));
    uint8_t rgb[3];
    EXPECT_FALSE(client.GetThumbData(0, 0, rgb));
}

TEST_F(PropertiesTest, PropertiesOfAFixtureSlide)
{
    const fixture::SlidePlan plan = slidePlan();
    auto client = open(write("a.tif", plan));
    EXPECT_STREQ(client->GetQuenmarName(), "");
    EXPECT_EQ(client->GetQuenmarPort(), 0);
    EXPECT_EQ(client->GetLayers(), 1);
    // GetLevels gives the index of the last level, not the count: three levels give 2, and the
    // single-level slide further down gives 0.
    EXPECT_EQ(client->GetLevels(), 2);
    // There is one layer, so index 1 is already out of range and gives 0.
    EXPECT_EQ(client->GetLayerLevels(1), 0);
    EXPECT_EQ(client->GetTileWidth(), 256);
    EXPECT_EQ(client->GetTileHeight(), 256);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(client->GetLevelWidth(k), fixture::levelWidth(plan, k)) << k;
        EXPECT_EQ(client->GetLevelHeight(k), fixture::levelHeight(plan, k)) << k;
        EXPECT_DOUBLE_EQ(client->GetLayerLevelZoom(0, k), fixture::levelDownsample(plan, k)) << k;
    }
    // The level past the last is the thumbnail.
    EXPECT_EQ(client->GetLevelWidth(3), 500);
    EXPECT_EQ(client->GetLevelHeight(3), 400);
    EXPECT_DOUBLE_EQ(client->GetLayerLevelZoom(0, 3), client->GetThumbnailZoom());
    // Index 3 was the thumbnail, so 4 is the first index with nothing behind it. Indexes out of
    // range give 0 rather than an error.
    EXPECT_EQ(client->GetLevelWidth(4), 0);
    EXPECT_EQ(client->GetLayerLevelZoom(0, -1), 0.0);
    EXPECT_EQ(client->GetLayerZ(0), 0);
    EXPECT_EQ(client->GetLayerZ(5), 0);
    // The seam count used as an index is one past the last seam, and -1 lies before the first.
    EXPECT_EQ(client->GetSeamX(client->GetSeams()), 0);
    EXPECT_EQ(client->GetSeamY(-1), 0);
    EXPECT_GT(client->GetImageSize(), 0.0f);
    EXPECT_GT(client->GetImageFileSize(), 0.0f);
    EXPECT_FLOAT_EQ(client->GetImageCompRatio(), client->GetImageSize() / client->GetImageFileSize());
    EXPECT_STREQ(client->GetImageDescription(), plan.description.c_str());
    EXPECT_TRUE(client->HasThumbnail());
    EXPECT_TRUE(client->HasMacro());
    EXPECT_TRUE(client->HasLabel());
    EXPECT_EQ(client->GetThumbWidth(), 500);
    EXPECT_EQ(client->GetMacroWidth(0), 300);
    // The argument is an orientation code. Code 1 swaps the sides, so the 300 x 100 macro is 100
    // wide; likewise code 3 makes the 120 x 60 label 120 high.
    EXPECT_EQ(client->GetMacroWidth(1), 100);
    EXPECT_EQ(client->GetLabelHeight(3), 120);
    // The thumbnail getters take no code and follow the client's transform instead: 500 x 400
    // becomes 400 x 500.
    client->SetTransform(1);
    EXPECT_EQ(client->GetThumbWidth(), 400);
    EXPECT_EQ(client->GetThumbHeight(), 500);
}

TEST_F(PropertiesTest, ImageRegionScalesSizes)
{
    const fixture::SlidePlan plan = slidePlan();
    const std::string path = write("a.tif", plan);
    auto whole = open(path);
    // The region is x+y+width+height in base pixels. 500 x 400 out of 1000 x 800 is a quarter of
    // the area, so both byte sizes are divided by 4, while level sizes follow the region's sides:
    // 500 / 2 = 250 wide at level 1 and 400 / 4 = 100 high at level 2.
    auto quarter = open(path + "?0+0+500+400");
    EXPECT_FLOAT_EQ(quarter->GetImageSize(), whole->GetImageSize() / 4);
    EXPECT_FLOAT_EQ(quarter->GetImageFileSize(), whole->GetImageFileSize() / 4);
    EXPECT_EQ(quarter->GetLevelWidth(0), 500);
    EXPECT_EQ(quarter->GetLevelWidth(1), 250);
    EXPECT_EQ(quarter->GetLevelHeight(2), 100);
}

TEST_F(PropertiesTest, StripedImageReportsItsTiles)
{
    fixture::SlidePlan plan = slidePlan();
    plan.tiled = false;
    plan.levels = 1;
    plan.thumbnail.reset();
    auto client = open(write("s.tif", plan) + "?0+0+1000+300");
    // A tile width of 0 marks an image without tiles. The height reported is 300, that of the
    // region, not the 800 of the slide.
    EXPECT_EQ(client->GetTileWidth(), 0);
    EXPECT_EQ(client->GetTileHeight(), 300);
    EXPECT_EQ(client->GetLevels(), 0);
}

TEST_F(PropertiesTest, ThumbnailInItsDisplayedForm)
{
    const fixture::SlidePlan plan = slidePlan();
    auto client = open(write("a.tif", plan));
    const Pixels stored = toPixels(fixture::expectedThumbnail(plan));

    std::unique_ptr<uint8_t[]> pixels;
    // Width and height are both request and result. Zero for both asks for the stored size, and
    // the call writes the real size back.
    int w = 0, h = 0;
    ASSERT_TRUE(client->GetThumbnail(pixels, w, h, false));
    ASSERT_EQ(w, 500);
    ASSERT_EQ(h, 400);
    EXPECT_EQ(fromBuffer(pixels, w, h), stored);

    // Width only: the height keeps the aspect, rounded up.
    w = 100;
    h = 0;
    ASSERT_TRUE(client->GetThumbnail(pixels, w, h, false));
    ASSERT_EQ(h, 80);
    Pixels scaled(100 * 80 * 3);
    // The strides are in bytes: 100 * 3 = 300 for the result and 500 * 3 = 1500 for the source.
    // The height of 80 is 400 * 100 / 500.
    scaleRect(scaled.data(), 300, 0, 0, 100, 80, stored.data(), 1500, 0, 0, 500, 400);
    EXPECT_EQ(fromBuffer(pixels, w, h), scaled);

    // The view settings apply, then the orientation.
    client->SetInvertColors(true);
    client->SetTransform(1);
    // Needed because the variables still hold 100 and 80, which would ask for a scaled picture
    // again.
    w = h = 0;
    ASSERT_TRUE(client->GetThumbnail(pixels, w, h, false));
    int tw = 500, th = 400;
    Pixels inverted = stored;
    for (auto& b : inverted)
        b = static_cast<uint8_t>(255 - b);
    const Pixels expected = turned(inverted, tw, th, 1);
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 500);
    EXPECT_EQ(fromBuffer(pixels, w, h), expected);

    // One displayed pixel, the position limited to the picture: bottom-left.
    uint8_t rgb[3];
    ASSERT_TRUE(client->GetThumbData(-5, 100000, rgb));
    // x = -5 is limited to 0 and y = 100000 to 499, the last row of the turned 400 x 500 picture,
    // so the byte offset is 499 * 400 * 3 = 598800.
    const size_t at = (static_cast<size_t>(499) * 400 + 0) * 3;
    EXPECT_EQ(Pixels(rgb, rgb + 3), Pixels(expected.begin() + at, expected.begin() + at + 3));
}

TEST_F(PropertiesTest, FilteredThumbnailKeepsItsSize)
{
    const fixture::SlidePlan plan = slidePlan();
    auto client = open(write("a.tif", plan));
    client->SetFilterType(2);
    client->SetFilter(true);
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(client->GetThumbnail(pixels, w, h, false));
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 400);
    uint8_t rgb[3];
    EXPECT_TRUE(client->GetThumbData(499, 399, rgb));
}

TEST_F(PropertiesTest, MacroAndLabelPictures)
{
    const fixture::SlidePlan plan = slidePlan();
    auto client = open(write("a.tif", plan));
    const Pixels macro = toPixels(fixture::expectedMacro(plan));
    const Pixels label = toPixels(fixture::expectedLabel(plan));
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(client->GetMacroImage(pixels, w, h, 0));
    ASSERT_EQ(w, 300);
    ASSERT_EQ(h, 100);
    EXPECT_EQ(fromBuffer(pixels, w, h), macro);

    for (int code = 1; code < 8; ++code) {
        // Clears the size left by the previous picture, which would otherwise count as a requested
        // size.
        w = h = 0;
        ASSERT_TRUE(client->GetLabelImage(pixels, w, h, code));
        int lw = 120, lh = 60;
        const Pixels expected = turned(label, lw, lh, code);
        ASSERT_EQ(w, lw);
        ASSERT_EQ(h, lh);
        EXPECT_EQ(fromBuffer(pixels, w, h), expected) << "orientation " << code;
    }
    w = 60;
    h = 0;
    ASSERT_TRUE(client->GetMacroImage(pixels, w, h, 0));
    // The aspect is kept: 60 * 100 / 300 = 20.
    EXPECT_EQ(h, 20);
    // The view settings do not touch macro and label.
    client->SetInvertColors(true);
    w = h = 0;
    ASSERT_TRUE(client->GetMacroImage(pixels, w, h, 0));
    EXPECT_EQ(fromBuffer(pixels, w, h), macro);
}

TEST_F(PropertiesTest, ImageIdentifier)
{
    fixture::SlidePlan plan = slidePlan();
    const std::string a = write("a.tif", plan);
    const double first = open(a)->GetImageGUID();
    EXPECT_NE(first, 0.0);
    // A second client on the same file must get exactly the same number, so the identifier cannot
    // depend on the session.
    EXPECT_EQ(open(a)->GetImageGUID(), first);

    plan.description = "Fixture slide|AppMag = 40|MPP = 0.5";
    EXPECT_NE(open(write("b.tif", plan))->GetImageGUID(), first);

    // Starts from the unchanged plan again, so that the thumbnail's pixels are the only planned
    // difference from the first slide.
    plan = slidePlan();
    plan.thumbnail->pixel = [](int x, int y) { return fixture::Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7}; };
    EXPECT_NE(open(write("c.tif", plan))->GetImageGUID(), first);

    auto client = open(a);
    client->SetImageGUID(12345.0);
    EXPECT_EQ(client->GetImageGUID(), 12345.0);
}

TEST_F(PropertiesTest, ViewStateRecord)
{
    auto client = open(write("a.tif", slidePlan()));
    client->SetView(10, 20, 300, 200, 0.5, 0.25, 0.0, 3);
    std::unique_ptr<cKov::ViewStateRecord> holder;
    // The flag selects the direction: true stores the view in the holder, false restores it from
    // there. Restoring from an empty holder fails.
    EXPECT_FALSE(client->KeepViewState(holder, false));
    ASSERT_TRUE(client->KeepViewState(holder, true));
    EXPECT_FALSE(client->KeepViewState(holder, true)); // already holds one
    // Overwrites the view with different values, so the checks below can pass only if the record
    // really brings the old ones back.
    client->SetView(0, 0, 50, 40, 1.0, 1.0, 0.0, 0);
    ASSERT_TRUE(client->KeepViewState(holder, false));
    EXPECT_EQ(client->GetViewX(), 10);
    EXPECT_EQ(client->GetViewY(), 20);
    EXPECT_EQ(client->GetViewWidth(), 300);
    EXPECT_EQ(client->GetViewHeight(), 200);
    EXPECT_DOUBLE_EQ(client->GetZoom(), 0.5);
    EXPECT_DOUBLE_EQ(client->GetZoomY(), 0.25);
    EXPECT_EQ(client->GetMotion(), 3);
    EXPECT_EQ(client->GetStoredViewX(), 10);
    client->SetTransform(1);
    // With code 1 the axes swap: the stored x is now 20, which is the y of the view that was set.
    EXPECT_EQ(client->GetStoredViewX(), 20);
}

// The stored-orientation rectangle (x, y, w, h) of level `level`, cut from what the writer stored.
Pixels levelRect(const fixture::SlidePlan& plan, int level, int x, int y, int w, int h)
{
    // The rectangle is not limited here, so callers must keep it inside the level. Pixels are
    // appended row by row, in the order of the client's buffers.
    const fixture::Image image = fixture::expectedLevel(plan, level);
    Pixels out;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) {
            const fixture::Rgb p = image.at(column, row);
            out.insert(out.end(), {p.r, p.g, p.b});
        }
    return out;
}

TEST_F(PropertiesTest, ThumbnailRegionRendersThePyramid)
{
    const fixture::SlidePlan plan = slidePlan(); // thumbnail zoom 2 = level 1
    auto client = open(write("a.tif", plan));
    // An unusual view, set only so that the checks after the call can tell whether rendering the
    // region left it alone.
    client->SetView(33, 44, 120, 90, 0.75, 0.75, 0.0, 2);
    std::unique_ptr<uint8_t[]> pixels;
    int w = 100, h = 50;
    // The rectangle is in thumbnail pixels. At zoom 2 these match level 1 one to one, so the
    // result must equal the level's own pixels at the same position, without any scaling.
    ASSERT_TRUE(client->GetThumbRegion(10, 20, w, h, pixels, false));
    ASSERT_EQ(w, 100);
    ASSERT_EQ(h, 50);
    EXPECT_EQ(fromBuffer(pixels, w, h), levelRect(plan, 1, 10, 20, 100, 50));
    // The view is as it was.
    EXPECT_EQ(client->GetViewX(), 33);
    EXPECT_EQ(client->GetViewY(), 44);
    EXPECT_EQ(client->GetViewWidth(), 120);
    EXPECT_DOUBLE_EQ(client->GetZoom(), 0.75);
    EXPECT_EQ(client->GetMotion(), 2);

    // Sizes beyond the thumbnail are cut; below 1 they take the thumbnail's (uncut).
    w = 1000;
    h = 0;
    // The width is cut to 500 - 450 = 50. The height of 0 becomes the full 400, although only 10
    // rows remain below y = 390.
    ASSERT_TRUE(client->GetThumbRegion(450, 390, w, h, pixels, false));
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 400);

    // Turned images: the rectangle stays in stored pixels; `orient` turns the picture.
    for (int code = 1; code < 8; ++code) {
        client->SetTransform(code);
        w = 60;
        h = 40;
        ASSERT_TRUE(client->GetThumbRegion(30, 70, w, h, pixels, false));
        ASSERT_EQ(w, 60);
        ASSERT_EQ(h, 40);
        const Pixels stored = levelRect(plan, 1, 30, 70, 60, 40);
        EXPECT_EQ(fromBuffer(pixels, w, h), stored) << "orientation " << code;
        // Set again before the second call because these are in-out values; the oriented call
        // below may return them swapped.
        w = 60;
        h = 40;
        ASSERT_TRUE(client->GetThumbRegion(30, 70, w, h, pixels, true));
        int tw = 60, th = 40;
        const Pixels oriented = turned(stored, tw, th, code);
        ASSERT_EQ(w, tw);
        ASSERT_EQ(h, th);
        EXPECT_EQ(fromBuffer(pixels, w, h), oriented) << "orientation " << code;
    }
}

// ---- Cached-tile map (fake slide, tiles put in the cache by reading them) ----

class TileMapTest : public FakeFileTest {
protected:
    // Opens the fake slide with a 1024 x 512 base and a second level at downsample 4, 256 x 128,
    // which fits in one tile. Plan fields not set here keep what the test gave them, so a test
    // must set its own before calling this.
    std::unique_ptr<cKov> open()
    {
        plan().width = 1024;
        plan().height = 512;
        plan().downsamples = {1, 4};
        // Large enough to be kept by the open, which then puts no tiles in the cache.
        plan().thumbnailWidth = 512;
        plan().thumbnailHeight = 256;
        plan().thumbnailZoom = 2;
        auto client = makeClient();
        EXPECT_TRUE(client->openImage(slidePath.c_str()));
        return client;
    }
    // Puts one tile in the cache as a side effect of reading it; the pixels themselves are not
    // used. A successful GetTile is followed by unlock() so that the cache does not stay locked
    // for the calls that come after.
    static void readTile(cKov& client, int entry, int column, int row)
    {
        uint8_t* pixels = nullptr;
        int size = 0;
        uint8_t fresh = 0;
        ASSERT_TRUE(cKov::GetTile(&client, entry, column, row, &pixels, &size, &fresh));
        client.GetCache()->unlock();
    }
};

TEST_F(TileMapTest, ShadesCachedTilesByLevel)
{
    auto client = open();
    // Level 0 is 4 x 2 tiles of 256; level 1 (entry 1) one tile of the whole image.
    readTile(*client, 0, 1, 0);
    const int w = 64, h = 32; // 16 base pixels per picture pixel
    // A uniform grey of 100 makes any byte that the map changes stand out.
    Pixels picture(w * h * 3, 100);
    client->MarkCachedTiles(picture.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 3];
            // Tile (1, 0) covers base x 256 to 511 and y 0 to 255. Divided by 16 that is x 16 to
            // 31 and y 0 to 15 in the picture.
            const bool inTile = x >= 16 && x < 32 && y < 16;
            ASSERT_EQ(p[0], 100);
            // Only the green byte takes the shade; red and blue keep the picture's value.
            ASSERT_EQ(p[1], inTile ? 0 : 100) << x << "," << y; // level 0: shade 0
            ASSERT_EQ(p[2], 100);
        }
    readTile(*client, 1, 0, 0);
    // The map is drawn into the picture in place, so the marks of the first call have to be
    // cleared first.
    std::fill(picture.begin(), picture.end(), 100);
    client->MarkCachedTiles(picture.data(), w, h);
    // Level 1 covers the picture with shade 1 * 240 / 2; level 0 is drawn over it.
    EXPECT_EQ(picture[1], 120);
    // The green byte of pixel (16, 0), the first one inside the cached base tile, where level 0
    // replaces the 120 with 0.
    EXPECT_EQ(picture[(16 * 3) + 1], 0);
}

TEST_F(TileMapTest, FluorescenceInvertsCachedBaseTiles)
{
    // Set before open(), which creates the client and opens the image from this plan.
    plan().captureType = 1;
    auto client = open();
    readTile(*client, 0, 0, 1);
    readTile(*client, 1, 0, 0); // not drawn: only the base level for fluorescence
    const int w = 64, h = 32;
    Pixels picture(w * h * 3, 10);
    client->MarkCachedTiles(picture.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Tile (0, 1) covers base x 0 to 255 and y 256 to 511, which is x 0 to 15 and y 16 to
            // 31 here.
            const bool inTile = x < 16 && y >= 16;
            // Inside the tile the byte is 255 - 10 = 245. The 10 elsewhere also shows that the
            // cached level 1 tile, which spans the whole picture, was left out.
            ASSERT_EQ(picture[(static_cast<size_t>(y) * w + x) * 3 + 2], inTile ? 245 : 10) << x << "," << y;
        }
}

TEST_F(TileMapTest, ThumbnailWithTheMap)
{
    plan().thumbnailPixels = true; // the 512 x 256 thumbnail every map test has
    auto client = open();
    // Tile (3, 1) covers base x 768 to 1023 and y 256 to 511. At thumbnail zoom 2 that is x 384 to
    // 511 and y 128 to 255.
    readTile(*client, 0, 3, 1);
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(client->GetThumbnail(pixels, w, h, true));
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 256);
    // Column 500, row 200 lies inside the tile, so its green byte is 0. The next two points lie
    // above the tile and to its left, and keep the thumbnail's 90.
    EXPECT_EQ(pixels[(static_cast<size_t>(200) * 512 + 500) * 3 + 1], 0);
    EXPECT_EQ(pixels[(static_cast<size_t>(100) * 512 + 500) * 3 + 1], 90);
    EXPECT_EQ(pixels[(static_cast<size_t>(200) * 512 + 300) * 3 + 1], 90);
}

} // namespace
