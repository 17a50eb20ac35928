// View state of the image access client: level choice for a zoom, re-centring, clipping, the
// motion anchor, focus and layer choice.
#include "FakeImageFile.h"

#include "client/cKov.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

using kovtest::FakeFileTest;

namespace {

class ViewStateTest : public FakeFileTest {
protected:
    std::unique_ptr<cKov> open()
    {
        auto client = makeClient();
        EXPECT_TRUE(client->openImage(slidePath.c_str())) << client->GetLastError().c_str();
        return client;
    }
};

struct LevelCase {
    std::vector<double> downsamples;
    double thumbnailZoom; // 0: no thumbnail
    int depth;
    double zoom;
    int level;
    double downsample;
};

void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << "downsamples";
    for (double d : c.downsamples)
        *out << " " << d;
    *out << " thumbnail " << c.thumbnailZoom << " depth " << c.depth << " zoom " << c.zoom;
}

class LevelChoiceTest : public ViewStateTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelChoiceTest, ChoosesLevelForZoom)
{
    const LevelCase& c = GetParam();
    plan().downsamples = c.downsamples;
    plan().depth = c.depth;
    if (c.thumbnailZoom > 0) {
        // Large enough to be kept as it is by the open.
        plan().thumbnailWidth = 1600;
        plan().thumbnailHeight = 1250;
        plan().thumbnailZoom = c.thumbnailZoom;
    } else {
        // Every smallest level far larger than a thumbnail: the open builds none from it.
        plan().width = 400000;
        plan().height = 320000;
    }
    auto client = open();
    ASSERT_EQ(client->HasThumbnail(), c.thumbnailZoom > 0);
    client->SetZoom(c.zoom);
    EXPECT_EQ(client->GetViewLevel(), c.level);
    EXPECT_DOUBLE_EQ(client->GetLevelDownsample(), c.downsample);
    EXPECT_DOUBLE_EQ(client->GetZoom(), c.zoom);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelChoiceTest,
    ::testing::Values(LevelCase{{1, 4, 16}, 0, 1, 0.25, 1, 4},   // 4 <= 4 + 0.00001
                      LevelCase{{1, 4, 16}, 0, 1, 0.3, 0, 1},
                      LevelCase{{1, 4, 16}, 0, 1, 0.01, 2, 16},
                      LevelCase{{1, 4, 16}, 0, 1, 1.0, 0, 1},
                      LevelCase{{1, 4, 16}, 0, 1, 4.0, 0, 1},
                      LevelCase{{1, 32}, 0, 1, 0.05, 1, 32},      // 32 stretched by 1.6
                      LevelCase{{1, 32}, 0, 1, 0.25, 0, 1},       // 32 / 0.24 > 4: level 0 reduced
                      LevelCase{{1, 4, 16}, 64, 1, 0.01, 3, 64},  // the thumbnail as coarsest level
                      LevelCase{{1, 4, 16}, 64, 2, 0.01, 2, 16},  // never with depth above 1
                      // The thumbnail is tried first even where it is finer than the coarsest level.
                      LevelCase{{1, 4, 16, 64}, 16, 1, 0.01, 4, 16},
                      LevelCase{{1, 4, 16, 64}, 16, 1, 0.1, 1, 4},
                      LevelCase{{1, 2, 4, 8}, 0, 1, 0.2, 2, 4}));

TEST_F(ViewStateTest, ViewReadsTheThumbnailWhereItServesAheadOfACoarserLevel)
{
    plan().downsamples = {1, 4, 16, 64};
    plan().thumbnailWidth = 1600;
    plan().thumbnailHeight = 1250;
    plan().thumbnailZoom = 16;
    plan().thumbnailPixels = true; // every sample 90; a block of level 3 holds another value
    auto client = open();
    client->SetView(0, 0, 40, 30, 0.01, 0.01, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(client->GetViewBitmap(pixels, 0, 0, 40, 30, false, true));
    EXPECT_EQ(pixels[0], 90);
    EXPECT_EQ(pixels[(30 * 40 - 1) * 3], 90);
}

TEST_F(ViewStateTest, ZoomBelowOnePixelIsRaised)
{
    plan().width = 2000;
    plan().height = 1000;
    auto client = open();
    client->SetZoomXY(1e-9, 1e-9);
    EXPECT_DOUBLE_EQ(client->GetZoom(), 1.0 / 2000);
    EXPECT_DOUBLE_EQ(client->GetZoomY(), 1.0 / 1000);
}

TEST_F(ViewStateTest, OneAxisZoomKeepsTheOther)
{
    auto client = open();
    client->SetZoomXY(0.5, 0.25);
    client->SetZoomX(0.125);
    EXPECT_DOUBLE_EQ(client->GetZoom(), 0.125);
    EXPECT_DOUBLE_EQ(client->GetZoomY(), 0.25);
    client->SetZoomY(0.5);
    EXPECT_DOUBLE_EQ(client->GetZoom(), 0.125);
    EXPECT_DOUBLE_EQ(client->GetZoomY(), 0.5);
}

TEST_F(ViewStateTest, ZoomKeepsViewCentre)
{
    auto client = open();
    client->SetViewSize(400, 300);
    client->SetViewXY(1000, 1000);
    client->SetZoom(0.5);
    EXPECT_EQ(client->GetViewX(), 400);
    EXPECT_EQ(client->GetViewY(), 425);
    EXPECT_EQ(client->GetMotion(), 0);
}

TEST_F(ViewStateTest, FullClipShrinksViewAndZoomRestoresRequestedSize)
{
    plan().width = 1000;
    plan().height = 800;
    auto client = open();
    client->SetViewClip(1);
    client->SetZoom(0.5); // zoomed image 500 x 400
    client->SetViewSize(700, 300);
    client->SetViewXY(50, 200);
    EXPECT_EQ(client->GetViewWidth(), 500);
    EXPECT_EQ(client->GetViewX(), 0);
    EXPECT_EQ(client->GetViewHeight(), 300);
    EXPECT_EQ(client->GetViewY(), 100);

    client->SetZoom(1.0);
    EXPECT_EQ(client->GetViewWidth(), 700);
}

TEST_F(ViewStateTest, HalfClipLetsViewHangHalfOver)
{
    plan().width = 1000;
    plan().height = 800;
    auto client = open();
    client->SetViewClip(2);
    client->SetViewSize(400, 300);
    client->SetViewXY(-1000, 5000);
    EXPECT_EQ(client->GetViewX(), -200);
    EXPECT_EQ(client->GetViewY(), 800 - 150);
    EXPECT_EQ(client->GetViewWidth(), 400);
}

TEST_F(ViewStateTest, NoClipLeavesOriginAlone)
{
    auto client = open();
    client->SetViewSize(400, 300);
    client->SetViewXY(-5000, -7000);
    EXPECT_EQ(client->GetViewX(), -5000);
    EXPECT_EQ(client->GetViewY(), -7000);
}

TEST_F(ViewStateTest, MotionAnchorTable)
{
    // Column and row choice for each code: 0 left/top, 1 middle, 2 right/bottom.
    const int column[13] = {1, 1, 2, 2, 2, 1, 0, 0, 0, 2, 1, 0, 1};
    const int row[13] = {1, 0, 0, 1, 2, 2, 2, 1, 0, 1, 2, 1, 0};
    auto client = open();
    client->SetViewSize(400, 300);
    client->SetViewXY(1000, 2000);
    for (int code = 0; code <= 12; ++code) {
        client->SetMotionHint(code);
        int x = 0, y = 0;
        client->GetPrefetchAnchor(&x, &y);
        EXPECT_EQ(x, 1000 + column[code] * 200) << "code " << code;
        EXPECT_EQ(y, 2000 + row[code] * 150) << "code " << code;
    }
    // Codes outside the table are ignored; the anchor stays.
    client->SetMotionHint(13);
    EXPECT_EQ(client->GetMotion(), 12);
    client->SetMotionHint(-1);
    EXPECT_EQ(client->GetMotion(), 12);
}

TEST_F(ViewStateTest, AnchorFollowsOrientation)
{
    plan().width = 1000;
    plan().height = 800;
    auto client = open();
    client->SetViewSize(100, 50);
    client->SetViewXY(10, 20);
    client->SetMotionHint(4); // bottom-right corner: (110, 70)
    int x = 0, y = 0;
    client->GetPrefetchAnchor(&x, &y);
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 70);

    client->SetTransform(2); // turned 180 degrees: measured from the far corner
    client->SetMotionHint(4);
    client->GetPrefetchAnchor(&x, &y);
    EXPECT_EQ(x, 1000 - 110);
    EXPECT_EQ(y, 800 - 70);

    client->SetTransform(1); // turned 90 degrees right: (ay, FH - ax), FH from the swapped zoom
    client->SetMotionHint(4);
    client->GetPrefetchAnchor(&x, &y);
    EXPECT_EQ(x, 70);
    EXPECT_EQ(y, 800 - 110);
    EXPECT_EQ(client->GetStoredViewY(), client->GetViewX());
    EXPECT_EQ(client->GetStoredViewWidth(), client->GetViewHeight());
}

TEST_F(ViewStateTest, FocusBetweenTwoLayerSpans)
{
    plan().layers = {{0, 10}, {20, 10}};
    plan().depth = 31; // focus centre 15
    auto client = open();
    client->SetFocus(0.0);
    EXPECT_EQ(client->GetLowerLayer(), 0);
    EXPECT_EQ(client->GetUpperLayer(), 1);
    EXPECT_DOUBLE_EQ(client->GetLayerWeight(), 0.75);
    EXPECT_EQ(client->GetLayer(), 1);
    // Depth 15 lies 5 past layer 0's span and 5 before layer 1's: equal, number order kept.
    EXPECT_EQ(client->GetLayerOrder(0), 0);
    EXPECT_EQ(client->GetLayerOrder(1), 1);

    client->SetFocus(2.0);
    EXPECT_DOUBLE_EQ(client->GetFocus(), 1.0);
    EXPECT_EQ(client->GetLayer(), 1);
    EXPECT_EQ(client->GetLowerLayer(), 1);
    EXPECT_DOUBLE_EQ(client->GetLayerWeight(), 1.0);
    EXPECT_EQ(client->GetLayerOrder(0), 1);

    client->SetFocus(-1.0);
    EXPECT_EQ(client->GetLayer(), 0);
    EXPECT_EQ(client->GetLayerDepthOffset(), 0);
}

TEST_F(ViewStateTest, FocusInsideTouchingLayers)
{
    plan().layers = {{0, 1}, {1, 1}, {2, 1}};
    plan().depth = 3;
    auto client = open();
    client->SetFocus(0.0);
    EXPECT_EQ(client->GetLayer(), 1);
    EXPECT_EQ(client->GetLowerLayer(), 1);
    EXPECT_EQ(client->GetUpperLayer(), 1);
    // Depth 1 is at distance 0 from layer 1's span and from the end of layer 0's.
    EXPECT_EQ(client->GetLayerOrder(0), 0);
    EXPECT_EQ(client->GetLayerOrder(1), 1);
    EXPECT_EQ(client->GetLayerOrder(2), 2);
    EXPECT_TRUE(client->HasDepth());
    EXPECT_TRUE(client->Is3D());
}

TEST_F(ViewStateTest, SetViewAppliesFocusZoomAndRectangle)
{
    auto client = open();
    client->SetView(100, 200, 640, 480, 0.25, 0.25, 0.0, 99);
    int x = 0, y = 0, w = 0, h = 0, motion = -1;
    double zx = 0, zy = 0, focus = -5;
    client->GetViewRegion(&x, &y, &w, &h, &zx, &zy, &focus, &motion);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_DOUBLE_EQ(zx, 0.25);
    EXPECT_DOUBLE_EQ(focus, 0.0);
    EXPECT_EQ(motion, 0); // a code outside 0..12 means no motion
    EXPECT_EQ(client->GetViewLevel(), 1);
}

TEST_F(ViewStateTest, WithoutImageOriginIsKeptAndSizeIsZero)
{
    cKov client(0, 64LL << 20);
    client.SetViewSize(400, 300);
    client.SetViewXY(12, 34);
    EXPECT_EQ(client.GetViewX(), 12);
    EXPECT_EQ(client.GetViewY(), 34);
    EXPECT_EQ(client.GetViewWidth(), 0);
    EXPECT_EQ(client.GetViewHeight(), 0);
    client.SetZoom(0.5);
    EXPECT_DOUBLE_EQ(client.GetZoom(), 1.0);
    client.SetFocus(0.5);
    EXPECT_DOUBLE_EQ(client.GetFocus(), 0.0);
    EXPECT_DOUBLE_EQ(client.GetLayerWeight(), 0.0); // as constructed: no focus chosen yet
    EXPECT_EQ(client.GetViewProgress(), 100);
    EXPECT_FALSE(client.HasThumbnail());
}

TEST_F(ViewStateTest, ZoomResetsCompletedLevelsAndTellsProgress)
{
    plan().thumbnailWidth = 1600;
    plan().thumbnailHeight = 1250;
    auto client = open();
    std::vector<int> reported;
    client->SetProgressCallback(&reported, [](void* data, int percent) {
        static_cast<std::vector<int>*>(data)->push_back(percent);
    });
    client->SetZoom(0.5);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], 100); // progressive rendering is off
    EXPECT_EQ(client->GetCompletedLevel(0), 3 + 1);
}

} // namespace
