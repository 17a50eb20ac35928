// Thumbnails prepared when an image is opened: the part of the thumbnail an image region
// covers, the thumbnail rendered from the pyramid when the stored one is too small, and the
// false colour of one-sample thumbnails of unopened paths.
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "testing/Pattern.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

// A colour far from every pattern pixel, so that pixels taken from the stored thumbnail
// cannot pass for pyramid pixels.
fixture::Rgb foreignThumbnailPixel(int, int) { return fixture::Rgb{3, 250, 3}; }

class KovOpenRegionTest : public fixture::TempEnvTest {
protected:
    std::string writeSlide(const std::string& name, const fixture::SlidePlan& plan)
    {
        std::string path = env.path(name).string();
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path;
    }
    // Lossless, so that pyramid pixels are the pattern exactly.
    static fixture::SlidePlan slide(int width, int height, int levels)
    {
        fixture::SlidePlan plan;
        plan.width = width;
        plan.height = height;
        plan.levels = levels;
        plan.compression = fixture::TiffCompression::Lzw;
        return plan;
    }
};

// The largest difference of the thumbnail from the pattern at its zoom, starting at base pixel
// (originX, originY). The last row and column are left out: rounded up, they may reach past
// the image region by less than a pixel and show background.
int thumbnailDifference(const cAuxImage& thumbnail, int originX, int originY)
{
    int worst = 0;
    const double s = thumbnail.zoom;
    for (int y = 0; y + 1 < thumbnail.height; ++y) {
        for (int x = 0; x + 1 < thumbnail.width; ++x) {
            const uint8_t* p = thumbnail.pixels.get() + (static_cast<size_t>(y) * thumbnail.width + x) * 3;
            fixture::Rgb expected = fixture::patternAt(originX + static_cast<int64_t>(x * s),
                                                       originY + static_cast<int64_t>(y * s));
            worst = std::max({worst, std::abs(p[0] - expected.r), std::abs(p[1] - expected.g),
                              std::abs(p[2] - expected.b)});
        }
    }
    return worst;
}

struct ThumbCase {
    const char* name;
    const char* query;
    int thumbnailWidth; // 0: no stored thumbnail
    bool foreignThumbnail;
    int width, height;
    double zoom;
    int originX, originY;
    int transform = 0; // the client's orientation before the open
};

std::ostream& operator<<(std::ostream& out, const ThumbCase& c) { return out << c.name; }

class OpenThumbnailTest : public KovOpenRegionTest, public ::testing::WithParamInterface<ThumbCase> {};

TEST_P(OpenThumbnailTest, ThumbnailShowsTheImageRegion)
{
    const ThumbCase& c = GetParam();
    fixture::SlidePlan plan = slide(2048, 1536, 3);
    if (c.thumbnailWidth > 0) {
        fixture::PicturePlan picture{c.thumbnailWidth, c.thumbnailWidth * 3 / 4};
        if (c.foreignThumbnail)
            picture.pixel = foreignThumbnailPixel;
        plan.thumbnail = picture;
    }
    std::string path = writeSlide("t.tif", plan);
    cKov client(0, 64LL << 20);
    client.SetTransform(c.transform);
    ASSERT_TRUE(client.openImage((path + c.query).c_str())) << client.GetLastError().c_str();
    EXPECT_EQ(client.GetTransform(), c.transform);
    ASSERT_TRUE(client.HasThumbnail());
    const cAuxImage& thumbnail = client.GetImageFile()->thumbnail;
    EXPECT_EQ(thumbnail.width, c.width);
    EXPECT_EQ(thumbnail.height, c.height);
    EXPECT_DOUBLE_EQ(thumbnail.zoom, c.zoom);
    ASSERT_TRUE(thumbnail.pixels);
    EXPECT_LE(thumbnailDifference(thumbnail, c.originX, c.originY), 3);

    // The picture handed out is the prepared thumbnail.
    std::unique_ptr<uint8_t[]> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(client.GetThumbnail(shown, width, height, false));
    const bool turned = c.transform % 2 == 1;
    EXPECT_EQ(width, turned ? c.height : c.width);
    EXPECT_EQ(height, turned ? c.width : c.height);

    // The view is put at the region's centre afterwards, whatever the rendering did.
    EXPECT_EQ(client.GetViewX(), client.GetRegionWidth() / 2);
    EXPECT_DOUBLE_EQ(client.GetZoom(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenThumbnailTest,
    ::testing::Values(
        // A large stored thumbnail is cut to the region at its own zoom and then kept.
        ThumbCase{"RegionOfLargeThumbnail", "?512+256+1024+800", 1024, false, 512, 400, 2.0, 512, 256},
        // A region starting at the origin.
        ThumbCase{"RegionAtOrigin", "?0+0+1200+900", 1024, false, 600, 450, 2.0, 0, 0},
        // A small stored thumbnail of a region: rendered from level 0 of the region, not from
        // the stored pixels.
        ThumbCase{"SmallThumbnailOfRegion", "?512+256+1024+768", 256, true, 1024, 768, 1.0, 512, 256},
        // No stored thumbnail: rendered from the pyramid at most 1024 x 768.
        ThumbCase{"NoThumbnail", "", 0, false, 1024, 768, 2.0, 0, 0},
        ThumbCase{"NoThumbnailRegion", "?1000+700+600+400", 0, false, 600, 400, 1.0, 1000, 700},
        // Thumbnails are kept in stored orientation whatever the client's orientation.
        ThumbCase{"TurnedRegionOfLargeThumbnail", "?512+256+1024+800", 1024, false, 512, 400, 2.0, 512, 256, 1},
        ThumbCase{"TurnedSmallThumbnailOfRegion", "?512+256+1024+768", 256, true, 1024, 768, 1.0, 512, 256, 3}));

TEST_F(KovOpenRegionTest, SmallImageGetsItsZoomOneThumbnailFromThePyramid)
{
    fixture::SlidePlan plan = slide(800, 600, 1);
    fixture::PicturePlan picture{200, 150};
    picture.pixel = foreignThumbnailPixel;
    plan.thumbnail = picture;
    std::string path = writeSlide("small.tif", plan);
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    const cAuxImage& thumbnail = client.GetImageFile()->thumbnail;
    EXPECT_EQ(thumbnail.width, 800);
    EXPECT_EQ(thumbnail.height, 600);
    EXPECT_DOUBLE_EQ(thumbnail.zoom, 1.0);
    ASSERT_TRUE(thumbnail.pixels);
    EXPECT_LE(thumbnailDifference(thumbnail, 0, 0), 3) << "the stored picture was blown up";
}

TEST_F(KovOpenRegionTest, BuildIsSkippedByTheSmallestLevelWithinTheRegion)
{
    // One level 9000 pixels wide: too large to build a thumbnail from, unless the region
    // takes a small enough part of it.
    fixture::SlidePlan plan = slide(9000, 1200, 1);
    plan.thumbnail = fixture::PicturePlan{900, 120};
    std::string path = writeSlide("s.tif", plan);
    cKov client(0, 64LL << 20);

    // 1024 / 8600 < 0.12: the region's cut of the stored thumbnail stays.
    ASSERT_TRUE(client.openImage((path + "?300+0+8600+1200").c_str())) << client.GetLastError().c_str();
    EXPECT_TRUE(client.SkipsThumbnailBuild());
    {
        const cAuxImage& thumbnail = client.GetImageFile()->thumbnail;
        EXPECT_EQ(thumbnail.width, 860);
        EXPECT_EQ(thumbnail.height, 120);
        EXPECT_DOUBLE_EQ(thumbnail.zoom, 10.0);
        ASSERT_TRUE(thumbnail.pixels);
        EXPECT_LE(thumbnailDifference(thumbnail, 300, 0), 8);
    }

    // 1024 / 2000: the thumbnail is rendered from the region's pyramid.
    ASSERT_TRUE(client.openImage((path + "?1000+0+2000+1200").c_str())) << client.GetLastError().c_str();
    EXPECT_FALSE(client.SkipsThumbnailBuild());
    const cAuxImage& thumbnail = client.GetImageFile()->thumbnail;
    EXPECT_EQ(thumbnail.width, 1024);
    EXPECT_EQ(thumbnail.height, 615);
    EXPECT_DOUBLE_EQ(thumbnail.zoom, 2000.0 / 1024.0);
    ASSERT_TRUE(thumbnail.pixels);
    EXPECT_LE(thumbnailDifference(thumbnail, 1000, 0), 8);
}

TEST_F(KovOpenRegionTest, ImageThumbnailOfOneSampleImageGetsFalseColour)
{
    fixture::SlidePlan grey = slide(1024, 768, 2);
    grey.samplesPerPixel = 1;
    grey.thumbnail = fixture::PicturePlan{256, 192};
    std::string greyPath = writeSlide("g.tif", grey);
    fixture::SlidePlan colour = slide(1024, 768, 2);
    colour.thumbnail = fixture::PicturePlan{256, 192};
    std::string colourPath = writeSlide("c.tif", colour);

    cKov client(0, 64LL << 20);
    std::unique_ptr<uint8_t[]> plain;
    int plainWidth = 128, plainHeight = 96;
    ASSERT_TRUE(client.ImageThumbnail(greyPath.c_str(), plain, plainWidth, plainHeight));

    client.SetFalseHue(170);
    uint8_t table[768];
    ASSERT_TRUE(client.GetFalseColorTable(table));
    // A hue alone does not colour the thumbnail.
    std::unique_ptr<uint8_t[]> hueOnly;
    int width = 128, height = 96;
    ASSERT_TRUE(client.ImageThumbnail(greyPath.c_str(), hueOnly, width, height));
    ASSERT_EQ(width, plainWidth);
    ASSERT_EQ(height, plainHeight);
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    EXPECT_EQ(std::memcmp(hueOnly.get(), plain.get(), bytes), 0);

    client.SetFalseColor(true);
    std::unique_ptr<uint8_t[]> coloured;
    width = 128;
    height = 96;
    ASSERT_TRUE(client.ImageThumbnail(greyPath.c_str(), coloured, width, height));
    ASSERT_EQ(width, plainWidth);
    ASSERT_EQ(height, plainHeight);
    int changed = 0;
    for (size_t i = 0; i < bytes; i += 3) {
        const uint8_t level = plain[i];
        ASSERT_EQ(coloured[i], table[level * 3]) << i;
        ASSERT_EQ(coloured[i + 1], table[level * 3 + 1]) << i;
        ASSERT_EQ(coloured[i + 2], table[level * 3 + 2]) << i;
        changed += coloured[i] != plain[i] || coloured[i + 2] != plain[i + 2];
    }
    EXPECT_GT(changed, 0);

    // Three-sample images keep their colours.
    std::unique_ptr<uint8_t[]> first, second;
    int w1 = 128, h1 = 96, w2 = 128, h2 = 96;
    ASSERT_TRUE(client.ImageThumbnail(colourPath.c_str(), first, w1, h1));
    client.SetFalseColor(false);
    ASSERT_TRUE(client.ImageThumbnail(colourPath.c_str(), second, w2, h2));
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    EXPECT_EQ(std::memcmp(first.get(), second.get(), static_cast<size_t>(w1) * h1 * 3), 0);
    EXPECT_FALSE(client.IsOpen());
}

} // namespace
