// Thumbnail, label and macro: handing out at a requested size, the mosaic limits and the side
// files of each kind.
#include "LocalTestSupport.h"

#include "testing/PictureWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstring>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

// Checks the sizes, zoom and pixels that a slide object holds for its thumbnail, label and macro.
// The pictures arrive in three ways: from a written slide through getThumbnail, from pixels handed
// to placeThumbnail, and from picture files beside the slide path through readSideImages. The last
// two run on slide paths where no slide was written. Those tests read the picture members
// directly, and set the slide's width and height themselves where side files need a scale.
class PicturesTest : public fixture::TempEnvTest {};

// Three bytes per pixel in R, G, B order and no padding between rows. The caller owns the buffer
// and passes it on to placeThumbnail.
std::unique_ptr<uint8_t[]> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::unique_ptr<uint8_t[]> p(new uint8_t[static_cast<size_t>(w) * h * 3]);
    for (int i = 0; i < w * h; ++i) {
        p[i * 3] = r;
        p[i * 3 + 1] = g;
        p[i * 3 + 2] = b;
    }
    return p;
}

TEST_F(PicturesTest, ThumbnailIsHandedOutAtTheRequestedSize)
{
    fixture::SlidePlan plan;
    plan.width = 2048;
    plan.height = 1536;
    plan.levels = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    plan.thumbnail = fixture::PicturePlan{1024, 768};
    const auto path = env.path("t.kvd");
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

    LoggingContext log;
    Slide slide(path);
    std::unique_ptr<uint8_t[]> pixels;
    // w and h go in as the request and come back as the size delivered. The tiny request of 5 x 0
    // is answered with 250 x 187: the stored picture is 1024 x 768, and 250 * 768 / 1024 = 187.5
    // is cut to 187.
    int w = 5, h = 0;
    // On a closed slide: opened, answered and closed again.
    ASSERT_TRUE(slide->getThumbnail(log.context, pixels, w, h)) << log.errorText();
    EXPECT_EQ(w, 250);
    EXPECT_EQ(h, 187);
    EXPECT_FALSE(slide->isOpen());

    // The stored size is requested, so no scaling comes in between and the bytes can be compared
    // exactly.
    w = 1024;
    h = 768;
    ASSERT_TRUE(slide->getThumbnail(log.context, pixels, w, h));
    const fixture::Image expected = fixture::expectedThumbnail(plan);
    EXPECT_EQ(std::memcmp(pixels.get(), expected.pixels.data(), expected.pixels.size()), 0);

    // No macro in this slide.
    w = 100;
    h = 100;
    // A picture that is absent gives false without an error: the code stays 0.
    EXPECT_FALSE(slide->getMacro(log.context, pixels, w, h));
    EXPECT_EQ(log.errorCode(), 0);
}

TEST_F(PicturesTest, MosaicIsHalvedUntilItFitsItsLimits)
{
    Slide wide(env.path("w.kvd"));
    // One halving turns 4000 x 1000 into 2000 x 500. Each pixel then covers twice the distance on
    // the slide, so zoom doubles from 2.0 to 4.0.
    wide->placeThumbnail(solid(4000, 1000, 1, 2, 3), 4000, 1000, 2.0, 0, 0);
    EXPECT_EQ(wide->thumbnail.width, 2000);
    EXPECT_EQ(wide->thumbnail.height, 500);
    EXPECT_DOUBLE_EQ(wide->thumbnail.zoom, 4.0);

    Slide tall(env.path("t.kvd"));
    // A width of 1000 is below the 2000 kept above, so here the height forces the halving: 3000 is
    // too much and 1500 fits.
    tall->placeThumbnail(solid(1000, 3000, 1, 2, 3), 1000, 3000, 1.0, 0, 0);
    EXPECT_EQ(tall->thumbnail.width, 500);
    EXPECT_EQ(tall->thumbnail.height, 1500);
    EXPECT_DOUBLE_EQ(tall->thumbnail.zoom, 2.0);
}

TEST_F(PicturesTest, MembersPlacedSideBySideLeaveGreyWhereNoneLies)
{
    Slide slide(env.path("m.ktc"));
    slide->placeThumbnail(solid(100, 50, 200, 0, 0), 100, 50, 10.0, 0, 0);
    // The position is in slide pixels: 1000 at zoom 10 is column 100, right beside the first
    // member. The mosaic grows to 200 x 100, the taller member setting the height.
    slide->placeThumbnail(solid(100, 100, 0, 200, 0), 100, 100, 10.0, 1000, 0);
    ASSERT_EQ(slide->thumbnail.width, 200);
    ASSERT_EQ(slide->thumbnail.height, 100);
    const uint8_t* p = slide->thumbnail.pixels.get();
    // The row length of 200 is fixed here, which is why the size is asserted before any pixel is
    // read.
    auto at = [&](int x, int y) { return p + (y * 200 + x) * 3; };
    EXPECT_EQ(at(10, 10)[0], 200);
    EXPECT_EQ(at(150, 10)[1], 200);
    EXPECT_EQ(at(10, 80)[0], 128); // below the first member
    EXPECT_EQ(at(10, 80)[1], 128);
}

TEST_F(PicturesTest, SideFilesOfEachKindFillThePictures)
{
    const auto slidePath = env.path("s.jpg");
    const fixture::Image label = fixture::Image::generate(64, 32, fixture::labelPixel);
    // The trailing 1 asks for one byte per pixel, so this image is indexed without the factor of
    // three.
    const fixture::Image macro = fixture::Image::generate(48, 40, fixture::macroPixel, 1);
    const fixture::Image thumb = fixture::Image::generate(80, 60, [](int x, int y) { return fixture::patternAt(x, y); });
    ASSERT_TRUE(fixture::writeBmp(env.path("sL.bmp"), label));
    ASSERT_TRUE(fixture::writeBmp(env.path("sM.bmp"), macro)); // grey
    ASSERT_TRUE(fixture::writeJpeg(env.path("s_thumb.jpg"), thumb, 95));

    LoggingContext log;
    Slide slide(slidePath);
    // Needed before the side files are read, because the thumbnail's zoom follows from them: 800 /
    // 80 = 10.
    slide->width = 800;
    slide->height = 600;
    slide->readSideImages(log.context, slidePath.c_str(), 0, 0, 0, true, true, false, true, true);

    EXPECT_EQ(slide->thumbnail.present, cImageFileLocal::kSideJpeg);
    ASSERT_TRUE(slide->thumbnail.pixels);
    EXPECT_EQ(slide->thumbnail.width, 80);
    EXPECT_DOUBLE_EQ(slide->thumbnail.zoom, 10.0);
    // JPEG loses detail, so the thumbnail is compared with a decode of the same file and not with
    // the image it was made from. The BMP label below can be compared with its source directly.
    const auto decoded = fixture::decodeJpeg(*fixture::readFile(env.path("s_thumb.jpg")));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::memcmp(slide->thumbnail.pixels.get(), decoded->pixels.data(), decoded->pixels.size()), 0);

    EXPECT_EQ(slide->label.present, cImageFileLocal::kSideBmp);
    ASSERT_EQ(slide->label.width, 64);
    EXPECT_EQ(std::memcmp(slide->label.pixels.get(), label.pixels.data(), label.pixels.size()), 0);

    EXPECT_EQ(slide->macro.present, cImageFileLocal::kSideBmp);
    ASSERT_EQ(slide->macro.width, 48);
    // Row 5, column 7 is sample 5 * 48 + 7 = 247 in the grey source and starts at byte 741 in the
    // loaded picture, where the grey value is repeated in all three channels.
    const uint8_t g = macro.pixels[5 * 48 + 7];
    const uint8_t* px = slide->macro.pixels.get() + (5 * 48 + 7) * 3;
    EXPECT_EQ(px[0], g);
    EXPECT_EQ(px[1], g);
    EXPECT_EQ(px[2], g);
}

TEST_F(PicturesTest, DisallowedKindsAndNotLoadingOnlyMarkPresence)
{
    const auto slidePath = env.path("q.kvd");
    ASSERT_TRUE(fixture::writeBmp(env.path("qL.bmp"), fixture::Image::generate(32, 32, fixture::labelPixel)));
    ASSERT_TRUE(fixture::writeJpeg(env.path("qM.jpg"), fixture::Image::generate(32, 32, fixture::macroPixel)));

    LoggingContext log;
    Slide slide(slidePath);
    // BMP not allowed: no label.
    slide->readSideImages(log.context, slidePath.c_str(), 0, 0, 0, true, true, true, false, false);
    EXPECT_FALSE(slide->label.isPresent());
    // A width of 1 stands for a picture that was found but not read, so width alone does not prove
    // that there are pixels.
    EXPECT_EQ(slide->macro.width, 1); // present, not loaded
    EXPECT_FALSE(slide->macro.pixels);
    EXPECT_EQ(slide->macro.present, cImageFileLocal::kSideJpeg);
}

TEST_F(PicturesTest, BrokenJpegSideFileLeavesThePictureOut)
{
    const auto slidePath = env.path("b.kvd");
    std::string jpeg = fixture::encodeJpeg(fixture::Image::generate(64, 64, fixture::labelPixel));
    // Half a JPEG starts with a valid header and breaks off later, while "bT.jpg" fails from its
    // first byte.
    jpeg.resize(jpeg.size() / 2);
    ASSERT_TRUE(fixture::writeFile(env.path("bL.jpg"), jpeg));
    ASSERT_TRUE(fixture::writeFile(env.path("bT.jpg"), "not a jpeg at all"));

    LoggingContext log;
    Slide slide(slidePath);
    slide->width = 640;
    slide->height = 640;
    slide->readSideImages(log.context, slidePath.c_str(), 0, 0, 0, false, true, false, false, true);
    EXPECT_FALSE(slide->label.pixels);
    // The two failures end differently: the label is no longer marked present, but the thumbnail
    // keeps its mark. Code that wants the thumbnail has to test its pixels, not the mark.
    EXPECT_FALSE(slide->label.isPresent());
    EXPECT_FALSE(slide->thumbnail.pixels);
    EXPECT_EQ(slide->thumbnail.present, cImageFileLocal::kSideJpeg); // recorded though it failed
    EXPECT_GE(log.countLines("JPEG error"), 1);
}

} // namespace
