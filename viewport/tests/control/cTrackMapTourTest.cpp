#include "viewport/control/cTrackMap.h"

#include "viewport/tests/control/TrackMapPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Maps of 200 x 100 pixels for an image 1600 pixels wide: one map pixel is 8 x 8 base pixels.
constexpr int64_t kImageWidth = 1600;
// A view of 408 x 248 base pixels (51 x 31 map pixels) at zoom 1.
constexpr int32_t kViewW = 408;
constexpr int32_t kViewH = 248;

RgbPicture glass() { return RgbPicture(200, 100, 240, 240, 240); }

// A long strip of tissue (map rows 20..59, columns 10..189) and a blob below it
// (rows 70..89, columns 30..69).
RgbPicture stripAndBlob()
{
    RgbPicture p = glass();
    p.fill(10, 20, 180, 40, 180, 90, 140);
    p.fill(30, 70, 40, 20, 180, 90, 140);
    return p;
}

struct Proposal {
    bool found = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
    double zoom = 0, focus = 0;
};

Proposal next(cTrackMap& map, const cTrackMap::ClientView& view)
{
    Proposal p;
    p.found = map.NextView(view, p.x, p.y, p.width, p.height, p.zoom, p.focus);
    return p;
}

cTrackMap::ClientView atZoomOne(int32_t x, int32_t y) { return {x, y, kViewW, kViewH, 1.0, 2.5}; }

// Unseen tissue pixels of the whole map, and of the map rectangle under a view.
int unseenTissue(cTrackMap& map)
{
    int n = 0;
    for (float f : map.FinalWeights(false))
        n += f == 0.0f;
    return n;
}

int unseenUnder(cTrackMap& map, const Proposal& p)
{
    const auto f = map.FinalWeights(false);
    const double s = map.GetScale();
    int n = 0;
    for (int y = std::max(0, int(s * p.y)); y < std::min(map.GetHeight(), int(s * (p.y + p.height))); ++y)
        for (int x = std::max(0, int(s * p.x)); x < std::min(map.GetWidth(), int(s * (p.x + p.width))); ++x)
            n += f[static_cast<size_t>(y) * map.GetWidth() + x] == 0.0f;
    return n;
}

TEST(cTrackMapTour, StepsRightAlongTheStrip)
{
    const RgbPicture p = stripAndBlob();
    cTrackMap map;
    ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, kImageWidth));
    // The view covers map columns 10..60 and rows 20..50 of the strip's left end.
    map.AddView(80, 160, kViewW, kViewH, 1.0, 0.0);
    const Proposal n = next(map, atZoomOne(80, 160));
    ASSERT_TRUE(n.found);
    // Unseen tissue right of the view: the next view starts where this one ends and is lifted
    // so that the strip's top row lies 15 % inside it.
    EXPECT_EQ(n.x, 490);
    EXPECT_EQ(n.y, 130);
    EXPECT_EQ(n.width, kViewW);
    EXPECT_EQ(n.height, kViewH);
    EXPECT_DOUBLE_EQ(n.zoom, 1.0);
    EXPECT_DOUBLE_EQ(n.focus, 2.5);
}

TEST(cTrackMapTour, FromAViewOverGlassRestartsAtTheTopLeftTissueAndEnds)
{
    RgbPicture p = glass();
    p.fill(100, 60, 30, 20, 180, 90, 140);
    cTrackMap map;
    ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, kImageWidth));

    const Proposal n = next(map, atZoomOne(1200, 720));
    ASSERT_TRUE(n.found);
    // The blob's top-left pixel (map 100, 60) lies 15 % of a view inside the new view's corner.
    EXPECT_EQ(n.x, 738);
    EXPECT_EQ(n.y, 434);
    EXPECT_EQ(map.GetSeedColumn(), 20);
    EXPECT_EQ(map.GetSeedRow(), 12);

    // Viewing it leaves nothing to see.
    map.AddView(n.x, n.y, n.width, n.height, n.zoom, n.focus);
    const Proposal done = next(map, atZoomOne(n.x, n.y));
    EXPECT_FALSE(done.found);
    EXPECT_EQ(done.x, 0);
    EXPECT_EQ(done.y, 0);
}

TEST(cTrackMapTour, ViewsBelowTheMinimumZoomAreProposedAtIt)
{
    const RgbPicture p = stripAndBlob();
    cTrackMap map;
    ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, kImageWidth));
    // At zoom 0.125 the screen view of 51 x 31 covers 408 x 248 base pixels; at the minimum
    // zoom of 0.25 the same screen covers half of that.
    const Proposal n = next(map, {10, 20, 51, 31, 0.125, 4.0});
    ASSERT_TRUE(n.found);
    EXPECT_DOUBLE_EQ(n.zoom, 0.25);
    EXPECT_EQ(n.width, 204);
    EXPECT_EQ(n.height, 124);
    EXPECT_DOUBLE_EQ(n.focus, 4.0);
}

TEST(cTrackMapTour, NothingIsProposedWhenAllTissueIsSeen)
{
    const RgbPicture p = stripAndBlob();
    cTrackMap map;
    ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, kImageWidth));
    map.AddView(0, 0, 1600, 800, 0.25, 0.0);
    EXPECT_FALSE(next(map, atZoomOne(80, 160)).found);
    EXPECT_FALSE(next(map, atZoomOne(1200, 720)).found);

    // Views below the minimum zoom count for nothing.
    map.ResetCoverage();
    map.AddView(0, 0, 1600, 800, 0.2, 0.0);
    EXPECT_TRUE(next(map, atZoomOne(80, 160)).found);
}

TEST(cTrackMapTour, BadZoomProposesNothing)
{
    const RgbPicture p = stripAndBlob();
    cTrackMap map;
    ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, kImageWidth));
    for (double zoom : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(zoom);
        EXPECT_FALSE(next(map, {80, 160, kViewW, kViewH, zoom, 0.0}).found);
    }
}

TEST(cTrackMapTour, CoversAllTissueStripByStripAndEnds)
{
    const RgbPicture p = stripAndBlob();
    cTrackMap map;
    ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, kImageWidth));

    cTrackMap::ClientView view = atZoomOne(80, 160);
    std::vector<Proposal> steps;
    int unseen = unseenTissue(map);
    for (int i = 0; i < 100; ++i) {
        map.AddView(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.zoom, view.focus);
        const int left = unseenTissue(map);
        ASSERT_LT(left, unseen) << "step " << i << " saw nothing new";
        unseen = left;
        const Proposal n = next(map, view);
        if (!n.found)
            break;
        // Every proposal lands on tissue still unseen.
        ASSERT_GT(unseenUnder(map, n), 0) << "step " << i;
        steps.push_back(n);
        view = {n.x, n.y, n.width, n.height, n.zoom, n.focus};
    }
    EXPECT_EQ(unseenTissue(map), 0);
    ASSERT_LT(steps.size(), 100u) << "the tour did not end";
    ASSERT_GE(steps.size(), 3u);

    // The first steps go right along the strip; later the tour goes back left to start
    // another strip lower down.
    EXPECT_GT(steps[0].x, 80);
    EXPECT_GT(steps[1].x, steps[0].x);
    bool restarted = false;
    for (size_t i = 1; i < steps.size(); ++i)
        restarted = restarted || (steps[i].x < steps[i - 1].x && steps[i].y > steps[i - 1].y);
    EXPECT_TRUE(restarted);
}

} // namespace
