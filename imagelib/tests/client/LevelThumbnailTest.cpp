// A slide without a thumbnail of its own, whose level of 512 x 375 stands in for it: the open
// leaves that level's tiles undecoded, and every reader of the thumbnail gets them all the same
// (the picture handed out, a view drawn from the thumbnail, a second client of the same file).
// A thumbnail that cannot be read leaves the views working.
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Pixels = std::vector<uint8_t>;

constexpr int kThumbLevel = 2; // downsample 4
constexpr int kThumbWidth = 512;
constexpr int kThumbHeight = 375;

struct LevelCase {
    const char* name;
    // Rows the picture level lacks below the image's last one at its downsample: the open's
    // crop then makes the thumbnail a row taller, that row white.
    int rowsShort;
};

std::ostream& operator<<(std::ostream& out, const LevelCase& c) { return out << c.name; }

// 2048 x 1500 halved three times in 128-pixel tiles stored without loss, levels as
// reduced-resolution images of the main chain (as libvips writes them), no thumbnail.
fixture::SlidePlan pyramidPlan()
{
    fixture::SlidePlan plan;
    plan.width = 2048;
    plan.height = 1500;
    plan.levels = 4;
    plan.layout = fixture::LevelLayout::ReducedImage;
    plan.tileWidth = 128;
    plan.tileHeight = 128;
    plan.compression = fixture::TiffCompression::Lzw;
    return plan;
}

// The thumbnail the slide must show: the picture level as written, white below it.
Pixels expectedThumbnail(const fixture::SlidePlan& plan, int rowsShort)
{
    const fixture::Image level = fixture::expectedLevel(plan, kThumbLevel);
    Pixels out(size_t(kThumbWidth) * kThumbHeight * 3, 255);
    for (int y = 0; y < kThumbHeight - rowsShort; ++y)
        std::copy(level.row(y), level.row(y) + size_t(kThumbWidth) * 3, out.begin() + size_t(y) * kThumbWidth * 3);
    return out;
}

Pixels thumbnailOf(cKov& client)
{
    std::unique_ptr<uint8_t[]> pixels;
    int width = kThumbWidth, height = kThumbHeight;
    if (!client.GetThumbnail(pixels, width, height, false) || !pixels || width != kThumbWidth ||
        height != kThumbHeight)
        return {};
    return Pixels(pixels.get(), pixels.get() + size_t(width) * height * 3);
}

Pixels viewOf(cKov& client, int x, int y, int w, int h)
{
    std::unique_ptr<uint8_t[]> pixels;
    EXPECT_TRUE(client.GetViewBitmap(pixels, x, y, w, h, false, true));
    return pixels ? Pixels(pixels.get(), pixels.get() + size_t(w) * h * 3) : Pixels{};
}

Pixels rows(const Pixels& picture, int width, int x, int y, int w, int h)
{
    Pixels out;
    for (int row = y; row < y + h; ++row)
        out.insert(out.end(), picture.begin() + (size_t(row) * width + x) * 3,
                   picture.begin() + (size_t(row) * width + x + w) * 3);
    return out;
}

class LevelSlideTest : public fixture::TempEnvTest {
protected:
    // The slide with its picture level `rowsShort` rows short.
    std::string write(const fixture::SlidePlan& plan, int rowsShort)
    {
        std::vector<fixture::TiffDirectory> directories = fixture::slideDirectories(plan);
        const int index = fixture::slideLayout(plan).levels[kThumbLevel];
        EXPECT_GE(index, 0);
        if (index >= 0)
            directories[size_t(index)].height -= rowsShort;
        const std::string path = env.path("pyramid.tif").string();
        std::string error;
        EXPECT_TRUE(fixture::writeTiff(path, directories, false, &error)) << error;
        return path;
    }
};

class LevelThumbnailTest : public LevelSlideTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelThumbnailTest, EveryReaderOfTheThumbnailGetsThePictureLevel)
{
    const LevelCase& c = GetParam();
    const fixture::SlidePlan plan = pyramidPlan();
    const std::string path = write(plan, c.rowsShort);
    const Pixels expected = expectedThumbnail(plan, c.rowsShort);

    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    ASSERT_TRUE(client.HasThumbnail());
    EXPECT_EQ(client.GetThumbWidth(), kThumbWidth);
    EXPECT_EQ(client.GetThumbHeight(), kThumbHeight);
    EXPECT_DOUBLE_EQ(client.GetThumbnailZoom(), 4.0);

    // A view at the thumbnail's zoom is drawn from it, before anything else asked for it.
    client.SetView(0, 0, 400, 300, 0.25, 0.25, 0.0, 0);
    EXPECT_EQ(viewOf(client, 30, 20, 300, 200), rows(expected, kThumbWidth, 30, 20, 300, 200));
    EXPECT_EQ(thumbnailOf(client), expected);
    // Asked for again: the same picture.
    EXPECT_EQ(thumbnailOf(client), expected);
}

TEST_P(LevelThumbnailTest, ClientsSharingTheFileShowOneThumbnail)
{
    const LevelCase& c = GetParam();
    const fixture::SlidePlan plan = pyramidPlan();
    const std::string path = write(plan, c.rowsShort);
    const Pixels expected = expectedThumbnail(plan, c.rowsShort);

    cKov first(0, 64LL << 20);
    cKov second(first.GetCache(), first.GetColourManager());
    ASSERT_TRUE(first.openImage(path.c_str())) << first.GetLastError().c_str();
    ASSERT_TRUE(second.openImage(path.c_str())) << second.GetLastError().c_str();
    ASSERT_EQ(first.GetImageFile(), second.GetImageFile());
    EXPECT_EQ(second.GetThumbWidth(), kThumbWidth);
    EXPECT_EQ(second.GetThumbHeight(), kThumbHeight);
    EXPECT_EQ(thumbnailOf(second), expected);
    EXPECT_EQ(thumbnailOf(first), expected);
    // The client that opened the file goes; the other keeps its picture.
    first.CloseFile();
    EXPECT_EQ(thumbnailOf(second), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LevelThumbnailTest,
                         ::testing::Values(LevelCase{"AsWritten", 0}, LevelCase{"LevelOneRowShort", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelSlideTest, AnUnreadableThumbnailLeavesTheViewsWorking)
{
    const fixture::SlidePlan plan = pyramidPlan();
    const std::string path = write(plan, 0);
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    client.SetView(0, 0, 400, 300, 1.0, 1.0, 0.0, 0);
    const Pixels before = viewOf(client, 0, 0, 400, 300);
    ASSERT_FALSE(before.empty());

    // The file loses everything past its first bytes: the picture level's tiles are gone.
    std::filesystem::resize_file(path, 4096);
    std::unique_ptr<uint8_t[]> pixels;
    int width = kThumbWidth, height = kThumbHeight;
    if (client.GetThumbnail(pixels, width, height, false)) {
        EXPECT_EQ(width, kThumbWidth);
        EXPECT_EQ(height, kThumbHeight);
    }
    // A view at the thumbnail's zoom returns, and the view read before is drawn as it was.
    client.SetView(0, 0, 400, 300, 0.25, 0.25, 0.0, 0);
    EXPECT_FALSE(viewOf(client, 0, 0, 400, 300).empty());
    client.SetView(0, 0, 400, 300, 1.0, 1.0, 0.0, 0);
    EXPECT_EQ(viewOf(client, 0, 0, 400, 300), before);
}

} // namespace
