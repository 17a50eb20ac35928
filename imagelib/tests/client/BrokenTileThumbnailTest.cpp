// A local slide whose first tile is damaged at every level: the thumbnail that the open builds
// from the pyramid shows that piece in the error colour, as the views do, so that the
// navigator and a view at fit show it as broken and not as empty glass.
#include "client/cKov.h"

#include "testing/PictureWriter.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

using Rgb3 = std::array<int, 3>;

constexpr Rgb3 kErrorColour{192, 0, 0};

Rgb3 pixelOf(const uint8_t* pixels, int width, int x, int y)
{
    const uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

TEST(BrokenTileThumbnailTest, DamagedDataShowsInTheErrorColourInTheThumbnailAndAtFit)
{
    fixture::TempEnv env;
    fixture::SlidePlan plan; // no stored thumbnail: the open reads one from the pyramid
    plan.width = 1600;
    plan.height = 1200;
    plan.levels = 3;
    plan.compression = fixture::TiffCompression::Raw;
    plan.rawCompressionCode = 7; // JPEG
    plan.jpegYCbCr = false;
    plan.encodeTile = [](const fixture::Image& pixels, int index) {
        return index == 0 ? std::string(600, '\x5a') : fixture::encodeJpeg(pixels);
    };
    const std::string path = env.path("damaged.tif").string();
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().str();
    std::unique_ptr<uint8_t[]> thumbnail;
    int width = 0, height = 0;
    ASSERT_TRUE(client.GetThumbnail(thumbnail, width, height, false));
    ASSERT_GT(width, 500);
    EXPECT_EQ(pixelOf(thumbnail.get(), width, 4, 4), kErrorColour);
    EXPECT_NE(pixelOf(thumbnail.get(), width, width - 4, height - 4), kErrorColour);

    // Coarser than every level: the view is drawn from the thumbnail.
    client.SetViewRect(0, 0, 100, 75, 1.0 / 16, 0);
    std::unique_ptr<uint8_t[]> view;
    ASSERT_TRUE(client.GetView(view, false, true));
    EXPECT_EQ(pixelOf(view.get(), 100, 2, 2), kErrorColour);
}

} // namespace
