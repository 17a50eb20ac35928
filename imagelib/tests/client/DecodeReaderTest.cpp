// The decode pool's readers of a client: opened with a local tiled slide, so that the first view
// opens no file, shared by the pool threads from view to view, and released when the image
// closes or is deleted.
#include "client/cDecodePool.h"
#include "client/cKov.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr int kViewWidth = 700, kViewHeight = 500;

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::string writeTiledSlide(fixture::TempEnv& env, const char* name)
{
    fixture::SlidePlan plan;
    plan.width = 1800;
    plan.height = 1400;
    plan.levels = 3;
    plan.tileWidth = 128;
    plan.tileHeight = 128;
    plan.compression = fixture::TiffCompression::Jpeg;
    plan.thumbnail = fixture::PicturePlan{600, 466};
    const std::string path = env.path(name).string();
    std::string error;
    EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
    return path;
}

std::unique_ptr<uint8_t[]> view(cKov& client)
{
    client.SetView(900, 700, kViewWidth, kViewHeight, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixels;
    EXPECT_TRUE(client.GetViewBitmap(pixels, 0, 0, kViewWidth, kViewHeight, false, true));
    return pixels;
}

} // namespace

TEST(DecodeReaderTest, FirstViewReadsFromReadersOpenedWithTheSlide)
{
    const int readers = std::min(3, cDecodePool::shared().threads());
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    const std::string path = writeTiledSlide(env, "slide.tif");
    const int before = openDescriptors();

    // The same slide without decode threads: the owner's own files only.
    std::unique_ptr<uint8_t[]> expected;
    int ownFiles = 0;
    {
        cKov plain(0, 64LL << 20);
        plain.SetDecodeThreads(0);
        ASSERT_TRUE(plain.openImage(path.c_str())) << plain.GetLastError().c_str();
        ownFiles = openDescriptors() - before;
        expected = view(plain);
        ASSERT_TRUE(expected);
    }
    EXPECT_EQ(openDescriptors(), before);

    cKov client(0, 64LL << 20);
    client.SetDecodeThreads(readers);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    const int opened = openDescriptors();
    EXPECT_GE(opened - before, ownFiles + readers);
    std::unique_ptr<uint8_t[]> first = view(client);
    ASSERT_TRUE(first);
    // However many of its tiles the pool threads took (a busy machine may leave them all to
    // the view's own thread), none of them opened a file.
    EXPECT_EQ(openDescriptors(), opened) << "the first view opened files";
    EXPECT_EQ(std::memcmp(first.get(), expected.get(), size_t(kViewWidth) * kViewHeight * 3), 0);

    client.CloseFile();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(DecodeReaderTest, DeletingTheSlideReleasesItsReaders)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    const std::string path = writeTiledSlide(env, "doomed.tif");
    const int before = openDescriptors();
    cKov client(0, 64LL << 20);
    client.SetDecodeThreads(2);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    ASSERT_TRUE(view(client));
    EXPECT_TRUE(client.DeleteFile());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(openDescriptors(), before);
}

// A zoomed-out view whose image is a small part of it: its margins are painted in parts
// beside its tiles, by whichever threads take them, and the view is the one a client without
// decode threads composes.
TEST(DecodeReaderTest, AZoomedOutViewPaintsItsMarginsBesideItsTiles)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    fixture::SlidePlan plan;
    plan.width = 4000;
    plan.height = 3000;
    plan.levels = 3;
    plan.tileWidth = 128;
    plan.tileHeight = 128;
    plan.compression = fixture::TiffCompression::Jpeg;
    const std::string path = env.path("wide.tif").string();
    ASSERT_TRUE(fixture::writeSlide(path, plan));
    constexpr int w = 800, h = 600;
    auto farView = [&](int threads) {
        cKov client(0, 64LL << 20);
        client.SetDecodeThreads(threads);
        EXPECT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
        client.SetBackgroundColor(0x3366CC);
        // The image (400 x 300 at this zoom) in the middle of the view.
        client.SetView(-200, -150, w, h, 0.1, 0.1, 0.0, 0);
        std::unique_ptr<uint8_t[]> pixels;
        EXPECT_TRUE(client.GetViewBitmap(pixels, 0, 0, w, h, false, true));
        return pixels;
    };
    const std::unique_ptr<uint8_t[]> alone = farView(0), shared = farView(4);
    ASSERT_TRUE(alone && shared);
    EXPECT_EQ(std::memcmp(alone.get(), shared.get(), size_t(w) * h * 3), 0);
    // Margins and image both there: a corner shows the background, the middle the slide.
    const uint8_t* corner = shared.get();
    EXPECT_EQ(corner[2] << 16 | corner[1] << 8 | corner[0], 0x3366CC); // red in the low byte
    const uint8_t* middle = shared.get() + (size_t(h / 2) * w + w / 2) * 3;
    EXPECT_NE(middle[2] << 16 | middle[1] << 8 | middle[0], 0x3366CC);
}
