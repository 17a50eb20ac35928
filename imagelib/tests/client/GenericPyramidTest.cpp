// Pyramids as generic TIFF writers lay them out (levels marked as reduced-resolution images in
// the main chain, or kept as SubIFDs of the base), the choice of level for a zoom, and the
// parallel reading of a cold view's tiles.
#include "FakeImageFile.h"

#include "client/cDecodePool.h"
#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "pixel/Resample.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using kovtest::LogLines;

namespace {

using Pixels = std::vector<uint8_t>;

Pixels view(cKov& client, int x, int y, int w, int h)
{
    std::unique_ptr<uint8_t[]> pixels;
    EXPECT_TRUE(client.GetViewBitmap(pixels, x, y, w, h, false, true));
    return pixels ? Pixels(pixels.get(), pixels.get() + size_t(w) * h * 3) : Pixels{};
}

// The rectangle of a decoded picture, RGB.
Pixels crop(const fixture::Image& image, int x, int y, int w, int h)
{
    Pixels out;
    for (int i = 0; i < h; ++i)
        out.insert(out.end(), image.row(y + i) + size_t(x) * 3, image.row(y + i) + size_t(x + w) * 3);
    return out;
}

class GenericPyramidTest : public fixture::TempEnvTest {
protected:
    // 2000 x 1500 halved four times (downsamples 1 to 16), tiles of 128, stored without loss.
    static fixture::SlidePlan genericPlan(fixture::LevelLayout layout)
    {
        fixture::SlidePlan plan;
        plan.width = 2000;
        plan.height = 1500;
        plan.levels = 5;
        plan.layout = layout;
        plan.tileWidth = 128;
        plan.tileHeight = 128;
        plan.compression = fixture::TiffCompression::Lzw;
        return plan;
    }
    std::string write(const std::string& name, const fixture::SlidePlan& plan)
    {
        const std::string path = env.path(name).string();
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path;
    }
    // Level i as libtiff decodes it.
    static fixture::Image decodeLevel(const std::string& path, const fixture::SlidePlan& plan, int level)
    {
        const fixture::SlideLayout layout = fixture::slideLayout(plan);
        std::string error;
        std::optional<fixture::Image> image =
            layout.levels[size_t(level)] >= 0 ? fixture::readTiffImage(path, layout.levels[size_t(level)], &error)
                                              : fixture::readTiffImage(path, 0, &error, level - 1);
        EXPECT_TRUE(image.has_value()) << error;
        return image ? *image : fixture::Image{};
    }
    std::unique_ptr<cKov> openClient(const std::string& path)
    {
        auto client = std::make_unique<cKov>(0, 256LL << 20);
        client->Init(&log, &LogLines::collect);
        EXPECT_TRUE(client->openImage(path.c_str())) << client->GetLastError().c_str();
        return client;
    }
    LogLines log;
};

class GenericLayoutTest : public GenericPyramidTest, public ::testing::WithParamInterface<fixture::LevelLayout> {};

TEST_P(GenericLayoutTest, OpensWithEveryLevelAndViewsReadTheMatchingLevel)
{
    const fixture::SlidePlan plan = genericPlan(GetParam());
    const std::string path = write("generic.tif", plan);
    auto client = openClient(path);
    const cImageFile& file = *client->GetImageFile();

    ASSERT_EQ(file.levelsPerLayer[0], 5);
    for (int i = 0; i < 5; ++i) {
        const int entry = file.levelEntry(0, i);
        EXPECT_DOUBLE_EQ(file.levels[entry].zoom, double(1 << i)) << "level " << i;
        EXPECT_EQ(file.levels[entry].width, fixture::levelWidth(plan, i)) << "level " << i;
    }
    // No level is taken for a label; the coarsest level of at least 512 x 384 (on one side) is
    // the thumbnail, so that nothing enlarges it.
    EXPECT_FALSE(file.label.isPresent());
    ASSERT_TRUE(file.thumbnail.isPresent());
    EXPECT_EQ(file.thumbnail.width, fixture::levelWidth(plan, 1));
    EXPECT_DOUBLE_EQ(file.thumbnail.zoom, 2.0);

    // Zoom 0.5 and 0.125 read levels 1 and 3 one to one.
    for (int level : {1, 3}) {
        const double zoom = 1.0 / (1 << level);
        client->SetView(0, 0, 300, 200, zoom, zoom, 0.0, 0);
        ASSERT_EQ(client->GetLevelDownsample(), double(1 << level));
        const fixture::Image decoded = decodeLevel(path, plan, level);
        EXPECT_EQ(view(*client, 20, 10, 100, 80), crop(decoded, 20, 10, 100, 80)) << "zoom " << zoom;
    }

    // Zoom 0.1 reads the thumbnail, tried first as the coarsest level (level 1's pixels at
    // downsample 2), reduced by 0.2, each view pixel taking the pixel under its centre.
    client->SetView(0, 0, 200, 150, 0.1, 0.1, 0.0, 0);
    ASSERT_EQ(client->GetViewLevel(), 5);
    const fixture::Image level1 = decodeLevel(path, plan, 1);
    const Pixels source = crop(level1, 0, 0, 500, 375);
    Pixels want(size_t(100) * 75 * 3);
    ASSERT_TRUE(resampleNearest(want.data(), 100 * 3, 0, 0, 100, 75, source.data(), 500 * 3, 0, 0, 500, 375, 3));
    EXPECT_EQ(view(*client, 0, 0, 100, 75), want);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GenericLayoutTest,
                         ::testing::Values(fixture::LevelLayout::ReducedImage, fixture::LevelLayout::SubIfd),
                         [](const auto& info) {
                             return info.param == fixture::LevelLayout::SubIfd ? "SubIfd" : "ReducedImage";
                         });

// 1041 x 800 halved five times with rounding down, in 64-pixel tiles, as libvips writes it: the
// smallest page is 32 x 25, a downsample of 32 (not the 33 of 1041 / 32 rounded), and a view at
// zoom 1/32 is that page one to one, its last column and row included.
TEST_F(GenericPyramidTest, AViewAtTheSmallestLevelOfAnUnevenPyramidIsItsWholePage)
{
    fixture::SlidePlan plan;
    plan.width = 1041;
    plan.height = 800;
    plan.levels = 6;
    plan.layout = fixture::LevelLayout::Slide; // sides rounded down, levels in the main chain
    plan.tileWidth = 64;
    plan.tileHeight = 64;
    plan.compression = fixture::TiffCompression::Lzw;
    const std::string path = write("uneven.tif", plan);
    auto client = openClient(path);
    ASSERT_EQ(fixture::levelWidth(plan, 5), 32);
    ASSERT_EQ(fixture::levelHeight(plan, 5), 25);

    client->SetView(0, 0, 32, 25, 1.0 / 32, 1.0 / 32, 0.0, 0);
    ASSERT_EQ(client->GetLevelDownsample(), 32.0);
    const fixture::Image page = decodeLevel(path, plan, 5);
    EXPECT_EQ(view(*client, 0, 0, 32, 25), crop(page, 0, 0, 32, 25));
}

TEST_F(GenericPyramidTest, StrippedReducedImageAfterTheLevelsIsStillTheLabel)
{
    fixture::SlidePlan plan = genericPlan(fixture::LevelLayout::ReducedImage);
    plan.label = fixture::PicturePlan{200, 100}; // stripped, NewSubfileType 1
    const std::string path = write("labelled.tif", plan);
    auto client = openClient(path);
    const cImageFile& file = *client->GetImageFile();
    EXPECT_EQ(file.levelsPerLayer[0], 5);
    ASSERT_TRUE(file.label.isPresent());
    EXPECT_EQ(file.label.width, 200);
    EXPECT_EQ(file.label.height, 100);
}

TEST_F(GenericPyramidTest, ResolutionTagsGiveMicronsPerPixelAndDeflateIsNamed)
{
    fixture::SlidePlan plan = genericPlan(fixture::LevelLayout::ReducedImage);
    plan.compression = fixture::TiffCompression::Deflate;
    const std::string path = write("deflate.tif", plan);
    {
        // 40000 pixels per centimetre: 0.25 microns per pixel.
        TIFF* tif = TIFFOpen(path.c_str(), "r+");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 40000.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 40000.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        ASSERT_TRUE(TIFFRewriteDirectory(tif));
        TIFFClose(tif);
    }
    auto client = openClient(path);
    EXPECT_FLOAT_EQ(client->GetMicronsPerPixel(), 0.25f);
    EXPECT_STREQ(client->GetImageFile()->compCodec.c_str(), "Deflate");
}

TEST_F(GenericPyramidTest, ALevelMatchingTheZoomIsPreferredToAThumbnailOfAnotherDownsample)
{
    fixture::SlidePlan plan;
    plan.width = 4000;
    plan.height = 3000;
    plan.downsamples = {1, 4};
    plan.tileWidth = 128;
    plan.tileHeight = 128;
    plan.compression = fixture::TiffCompression::Lzw;
    plan.thumbnail = fixture::PicturePlan{1024, 768}; // downsample 3.906
    const std::string path = write("thumbnailed.tif", plan);
    auto client = openClient(path);
    client->SetView(0, 0, 200, 100, 0.25, 0.25, 0.0, 0);
    EXPECT_EQ(client->GetViewLevel(), 1);
    EXPECT_EQ(client->GetLevelDownsample(), 4.0);
    const fixture::Image level1 = decodeLevel(path, plan, 1);
    EXPECT_EQ(view(*client, 10, 10, 50, 40), crop(level1, 10, 10, 50, 40));
    // Else the thumbnail, tried first as the coarsest level, serves every zoom it has the
    // resolution for.
    client->SetView(0, 0, 200, 100, 0.2, 0.2, 0.0, 0);
    EXPECT_EQ(client->GetViewLevel(), 2);
    client->SetView(0, 0, 200, 100, 0.253, 0.253, 0.0, 0);
    EXPECT_EQ(client->GetViewLevel(), 2);

}

TEST_F(GenericPyramidTest, AViewPartlyLeftOfTheImageStartsAtTheFlooredLevelPixel)
{
    const fixture::SlidePlan plan = genericPlan(fixture::LevelLayout::ReducedImage);
    const std::string path = write("left.tif", plan);
    auto client = openClient(path);
    client->SetBackgroundColor(0x0000FF);
    // Zoom 0.4 on level 1 (scale 0.8): view column -3 lies over level column -3.75, outside.
    client->SetView(-3, 0, 100, 50, 0.4, 0.4, 0.0, 0);
    ASSERT_EQ(client->GetLevelDownsample(), 2.0);
    const Pixels got = view(*client, 0, 0, 20, 4); // 25 x 5 level pixels from column -4
    // View pixel j takes level column -4 + j * 25 / 20: four of background, then column 1.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(got[size_t(j) * 3], 0xFF) << "pixel " << j;
    const fixture::Image level1 = decodeLevel(path, plan, 1);
    EXPECT_EQ(Pixels(got.begin() + 12, got.begin() + 15), crop(level1, 1, 0, 1, 1));
}

// ---- Views whose level would be too large to hold ----

class LargeLevelTest : public fixture::TempEnvTest {};

TEST_F(LargeLevelTest, TooLargeALevelRectangleFallsBackToTheThumbnail)
{
    kovtest::FakePlan plan;
    plan.width = 100000;
    plan.height = 80000;
    plan.downsamples = {1, 4};
    plan.thumbnailWidth = 1563;
    plan.thumbnailHeight = 1250;
    plan.thumbnailZoom = 64.0;
    plan.thumbnailPixels = true;
    kovtest::hooks().plan = plan;
    cKov client(0, 256LL << 20);
    kovtest::useFakeFiles(client);
    ASSERT_TRUE(client.openImage(env.path("huge.fake").c_str()));
    client.SetBackgroundColor(0x0000FF);
    // Downsample 4 serves zoom 0.1, but 10000 x 8000 view pixels need 25000 x 20000 of it.
    client.SetView(0, 0, 10000, 8000, 0.1, 0.1, 0.0, 0);
    ASSERT_EQ(client.GetLevelDownsample(), 4.0);
    const Pixels got = view(client, 0, 0, 10000, 8000);
    size_t background = 0;
    for (size_t i = 0; i < got.size(); i += 3)
        background += got[i] == 0xFF && got[i + 1] == 0 && got[i + 2] == 0;
    EXPECT_LT(background, got.size() / 3 / 2) << "the view is mostly background";
}

// ---- Parallel reading of a cold view ----

TEST_F(GenericPyramidTest, ColdViewTilesAreReadOnceEachBySeveralThreads)
{
    fixture::SlidePlan plan = genericPlan(fixture::LevelLayout::ReducedImage);
    plan.compression = fixture::TiffCompression::Jpeg;
    const std::string path = write("cold.tif", plan);
    const fixture::Image level0 = decodeLevel(path, plan, 0);
    // The calling thread takes tiles at once while the decode threads start: on a busy machine
    // it may read a whole view before any of them gets a processor. Every cold view must read
    // each tile once; at least one of a few must have been shared out.
    bool shared = false;
    for (int attempt = 0; attempt < 5 && !shared; ++attempt) {
        SCOPED_TRACE(attempt);
        auto client = std::make_unique<cKov>(0, 256LL << 20);
        client->SetDecodeThreads(4);
        ASSERT_TRUE(client->openImage(path.c_str()));
        // 1024 x 768 at zoom 1 from (64, 64): 9 x 7 tiles of 128.
        client->SetView(64, 64, 1024, 768, 1.0, 1.0, 0.0, 0);
        const Pixels got = view(*client, 0, 0, 1024, 768);
        const auto counts = client->GetDecodeCounts();
        const int64_t total = std::accumulate(counts.begin(), counts.end(), int64_t(0));
        EXPECT_EQ(total, 63);
        shared = std::count_if(counts.begin(), counts.end(), [](int64_t n) { return n > 0; }) > 1;
        // Every tile came from the right place: the view is libtiff's decode.
        EXPECT_EQ(got, crop(level0, 64, 64, 1024, 768));
        // A warm view reads nothing again.
        view(*client, 0, 0, 1024, 768);
        const auto after = client->GetDecodeCounts();
        EXPECT_EQ(std::accumulate(after.begin(), after.end(), int64_t(0)), 63);
    }
    EXPECT_TRUE(shared) << "every cold view was read by one thread alone";
}

// A client closed while its view waits for tiles in the shared decode pool: the close drops
// the view's tiles not yet begun and returns with none of its work left running; the view
// ends; the tiles it left unread are read by the next view of the image, which is libtiff's
// decode. The pool is kept busy by another client's cold view meanwhile.
TEST_F(GenericPyramidTest, ClientClosedWhileItsViewIsPendingInTheDecodePool)
{
    fixture::SlidePlan plan = genericPlan(fixture::LevelLayout::ReducedImage);
    plan.compression = fixture::TiffCompression::Jpeg;
    const std::string path = write("pending.tif", plan);
    const fixture::Image level0 = decodeLevel(path, plan, 0);
    cDecodePool& pool = cDecodePool::shared();
    bool caught = false;
    // On two processors the view often ends before the test thread sees it pending: try
    // more often rather than give up.
    for (int attempt = 0; attempt < 40 && !caught; ++attempt) {
        SCOPED_TRACE(attempt);
        auto closed = std::make_unique<cKov>(0, 256LL << 20);
        auto other = std::make_unique<cKov>(0, 256LL << 20);
        ASSERT_TRUE(closed->openImage(path.c_str()));
        ASSERT_TRUE(other->openImage(path.c_str()));
        closed->SetView(0, 0, 2000, 1500, 1.0, 1.0, 0.0, 0);
        other->SetView(0, 0, 2000, 1500, 1.0, 1.0, 0.0, 0);
        std::atomic<bool> viewEnded{false};
        std::thread busy([&] { view(*other, 0, 0, 2000, 1500); });
        std::thread viewer([&] {
            std::unique_ptr<uint8_t[]> pixels;
            closed->GetViewBitmap(pixels, 0, 0, 2000, 1500, false, true);
            viewEnded = true;
        });
        while (!viewEnded && pool.pending(closed.get()) == 0)
            std::this_thread::yield();
        caught = !viewEnded;
        closed->CloseFile();
        EXPECT_EQ(pool.pending(closed.get()), 0);
        EXPECT_EQ(pool.running(closed.get()), 0);
        viewer.join();
        busy.join();
        // Nothing of the closed view is left waiting: the image opens again and shows whole.
        ASSERT_TRUE(closed->openImage(path.c_str()));
        closed->SetView(0, 0, 2000, 1500, 1.0, 1.0, 0.0, 0);
        EXPECT_EQ(view(*closed, 0, 0, 2000, 1500), crop(level0, 0, 0, 2000, 1500));
        EXPECT_EQ(view(*other, 0, 0, 2000, 1500), crop(level0, 0, 0, 2000, 1500));
    }
    EXPECT_TRUE(caught) << "every view ended before its close";
}

} // namespace
