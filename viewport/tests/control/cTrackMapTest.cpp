/*
 * Checks cTrackMap on small painted pictures whose classes, weights and colours can be worked out
 * by hand. The data passes through stages: LoadImage makes the map's thumbnail, granules are
 * classed as tissue or background, a component grows from a seed under a view, AddView marks pixel
 * weights, and FinalWeights joins these for MakeImage. Later stages are built on use and freed
 * when something they rest on changes, so the order of calls within a test matters. Most tests
 * share the two-blob picture, loaded at half the base scale, so base coordinates are twice the
 * map's.
 */
#include "viewport/control/cTrackMap.h"

#include "imagelib/pixel/PixelTransform.h"
#include "viewport/tests/control/TrackMapPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using Buffer = cTrackMap::Buffer;

// Above the default white threshold of 230, so a full 5 x 5 granule of glass reads as background:
// (765 + 25 * 3 * 240) / 78 is about 240.6.
constexpr uint8_t kGlass = 240;

// A 40 x 20 map (granule 5: 8 x 4 granules) at half the base scale, with tissue blob A over
// granules (1..2, 1..2), blob B over granules (5..6, 1..2), and blob C on granule (3, 3) that
// touches A only at a corner.
RgbPicture twoBlobs()
{
    // The fills are x, y, width, height in map pixels. All edges lie on multiples of 5, so at
    // granule 5 no granule mixes tissue and glass; moving a blob would change the class maps and
    // weights expected below.
    RgbPicture p(40, 20, kGlass, kGlass, kGlass);
    p.fill(5, 5, 10, 10, 200, 100, 150);
    p.fill(25, 5, 10, 10, 200, 100, 150);
    p.fill(15, 15, 5, 5, 200, 100, 150);
    return p;
}

// The image width of 80 against 40 map pixels gives the scale of 0.5. A failed ASSERT here leaves
// only this helper, so the calling test would run on with an empty map.
void loadTwoBlobs(cTrackMap& map)
{
    const RgbPicture p = twoBlobs();
    ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, 80));
}

// Copies the granules into a vector, which has the comparison and the printing that EXPECT_EQ
// needs and that std::span lacks.
std::vector<uint8_t> granulesOf(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

TEST(cTrackMap, StartsWithDefaultsAndNothingBuilt)
{
    cTrackMap map;
    EXPECT_EQ(map.GetGranule(), 5);
    EXPECT_EQ(map.GetWhiteThreshold(), 230);
    EXPECT_DOUBLE_EQ(map.GetMinimumZoom(), 0.25);
    EXPECT_EQ(map.GetWidth(), 0);
    EXPECT_EQ(map.GetHeight(), 0);
    for (Buffer b : {Buffer::Thumbnail, Buffer::ClassMap, Buffer::ComponentMap, Buffer::ViewedWeights,
                     Buffer::FinalWeights})
        EXPECT_FALSE(map.Has(b));
    EXPECT_EQ(map.GetSeedColumn(), -1);
    EXPECT_EQ(map.GetSeedRow(), -1);

    // Without an image there is no picture and no tour, and nothing breaks.
    EXPECT_TRUE(map.MakeImage({0, 0, 100, 100, 1.0, 0.0}).empty());
    // With no map to mark, this call has to be harmless; NextView below then answers false but
    // still hands back the focus of the view it was given.
    map.AddView(0, 0, 10, 10, 1.0, 0.0);
    int32_t x = 7, y = 7, w = 0, h = 0;
    double zoom = 0, focus = 0;
    EXPECT_FALSE(map.NextView({0, 0, 100, 100, 1.0, 3.0}, x, y, w, h, zoom, focus));
    EXPECT_DOUBLE_EQ(focus, 3.0);
}

// Each value goes to both setters, which accept different ranges: 1 to 49 for the granule and 1 to
// 255 for the threshold. So 50 leaves the granule at 5 but becomes the threshold. A refused value
// keeps the old setting instead of being clamped.
TEST(cTrackMap, OutOfRangeGranuleAndThresholdAreIgnored)
{
    struct Case {
        int value;
        int granuleAfter;
        int thresholdAfter;
    };
    const Case cases[] = {
        {0, 5, 230}, {50, 5, 50}, {-1, 5, 230}, {256, 5, 230}, {32767, 5, 230},
        {1, 1, 1},   {49, 49, 49}, {255, 5, 255}, {230, 5, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        cTrackMap map;
        map.SetGranule(c.value);
        map.SetWhiteThreshold(c.value);
        EXPECT_EQ(map.GetGranule(), c.granuleAfter);
        EXPECT_EQ(map.GetWhiteThreshold(), c.thresholdAfter);
    }
}

// Both sides are halved together until neither exceeds 512, with fractions dropped: 2000 x 1000
// becomes 1000 x 500, then 500 x 250. The scale is thumbnail width over image width, halved as
// often, and not taken from the rounded width: 513 over 513 gives 0.5, although 256 / 513 is
// slightly less. A zero size or image width gives an all-zero geometry.
TEST(cTrackMap, MapGeometryHalvesLargeThumbnails)
{
    struct Case {
        int32_t thumbW, thumbH;
        int64_t imageW;
        int32_t w, h;
        double scale;
    };
    const Case cases[] = {
        {2000, 1000, 40000, 500, 250, 0.0125},
        {512, 512, 1024, 512, 512, 0.5},
        {513, 100, 513, 256, 50, 0.5},
        {100, 2000, 1000, 25, 500, 0.025},
        {0, 10, 100, 0, 0, 0.0},
        {10, 10, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.thumbW) + "x" + std::to_string(c.thumbH));
        const cTrackMap::Geometry g = cTrackMap::MapGeometry(c.thumbW, c.thumbH, c.imageW);
        EXPECT_EQ(g.width, c.w);
        EXPECT_EQ(g.height, c.h);
        EXPECT_DOUBLE_EQ(g.scale, c.scale);
    }
}

TEST(cTrackMap, LoadImageResamplesALargeThumbnailToTheMap)
{
    RgbPicture p(2000, 1000, 10, 20, 30);
    // The colour edge at column 1000 falls on map column 250. The pixels compared below lie far
    // from it, so they hold pure colours whatever the resampling does at the edge.
    p.fill(1000, 0, 1000, 1000, 200, 210, 220);
    cTrackMap map;
    ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, 40000));
    EXPECT_EQ(map.GetWidth(), 500);
    EXPECT_EQ(map.GetHeight(), 250);
    EXPECT_DOUBLE_EQ(map.GetScale(), 0.0125);
    const auto t = map.Thumbnail();
    ASSERT_EQ(t.size(), 500u * 250u * 3u);
    const auto px = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 500 + x) * 3;
        return std::vector<int>{t[i], t[i + 1], t[i + 2]};
    };
    EXPECT_EQ(px(10, 10), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(px(490, 240), (std::vector<int>{200, 210, 220}));
}

TEST(cTrackMap, LoadImageTurnsAnOrientedThumbnailBack)
{
    RgbPicture upright(4, 2, 0, 0, 0);
    // The red value 10 * x + y differs for each of the eight pixels, so a wrong turn or mirroring
    // cannot pass unnoticed.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            upright.fill(x, y, 1, 1, static_cast<uint8_t>(10 * x + y), 7, 9);

    // Odd orientations swap the axes, so the width that belongs to the turned thumbnail is then
    // the base height of 20. Whatever the orientation, the map must come back as 4 x 2 with scale
    // 4 / 40 = 0.1.
    for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        std::vector<uint8_t> turned(upright.pixels.size());
        int32_t w = 4, h = 2;
        ASSERT_TRUE(transformImage(turned.data(), w, h, upright.pixels.data(), o, 3));
        // The image is 40 x 20 base pixels; its width in the given orientation goes with it.
        const int64_t imageWidth = (o % 2) ? 20 : 40;
        cTrackMap map;
        ASSERT_TRUE(map.LoadImage(turned, w, h, imageWidth, o));
        EXPECT_EQ(map.GetWidth(), 4);
        EXPECT_EQ(map.GetHeight(), 2);
        EXPECT_DOUBLE_EQ(map.GetScale(), 0.1);
        const auto t = map.Thumbnail();
        EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.end()), upright.pixels);
    }
}

// The cases cover a buffer one byte short, missing or negative sizes, an image width of 0, and
// orientation 8, just past the valid 0 to 7.
TEST(cTrackMap, BadThumbnailsLeaveAnEmptyMap)
{
    const RgbPicture p = twoBlobs();
    struct Case {
        const char* name;
        std::function<bool(cTrackMap&)> load;
    };
    const std::vector<Case> cases = {
        {"short buffer",
         [&](cTrackMap& m) { return m.LoadImage(std::span(p.pixels).first(p.pixels.size() - 1), 40, 20, 80); }},
        {"no thumbnail", [&](cTrackMap& m) { return m.LoadImage({}, 0, 0, 80); }},
        {"negative size", [&](cTrackMap& m) { return m.LoadImage(p.pixels, -40, 20, 80); }},
        {"no image width", [&](cTrackMap& m) { return m.LoadImage(p.pixels, 40, 20, 0); }},
        {"unknown orientation", [&](cTrackMap& m) { return m.LoadImage(p.pixels, 40, 20, 80, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cTrackMap map;
        // The map starts with a picture and a marked view, so that the empty state checked
        // afterwards can only come from the failed load.
        loadTwoBlobs(map);
        map.AddView(0, 0, 80, 40, 1.0, 0.0);
        // A new slide without a usable thumbnail must not keep showing the previous one.
        EXPECT_FALSE(c.load(map));
        EXPECT_EQ(map.GetWidth(), 0);
        EXPECT_EQ(map.GetHeight(), 0);
        EXPECT_FALSE(map.Has(Buffer::Thumbnail));
        EXPECT_FALSE(map.Has(Buffer::ViewedWeights));
        EXPECT_TRUE(map.MakeImage({0, 0, 80, 40, 1.0, 0.0}).empty());
    }
}

// Each case starts with all five buffers built, makes one change, and compares what is left with
// the listed buffers, so one freed needlessly fails as well as one kept by mistake. Viewed weights
// are held per pixel and survive a new granule or threshold. Setting the minimum zoom drops the
// coverage even when the value is the same, unlike the other two setters.
TEST(cTrackMap, ChangesFreeTheBuffersThatDependOnThem)
{
    struct Case {
        const char* name;
        std::function<void(cTrackMap&)> change;
        std::vector<Buffer> freed;
        bool seedReset;
    };
    const std::vector<Buffer> granuleMaps = {Buffer::ClassMap, Buffer::ComponentMap, Buffer::FinalWeights};
    const std::vector<Buffer> coverage = {Buffer::ViewedWeights, Buffer::FinalWeights};
    const std::vector<Case> cases = {
        {"granule changed", [](cTrackMap& m) { m.SetGranule(4); }, granuleMaps, true},
        {"granule set to the same value", [](cTrackMap& m) { m.SetGranule(5); }, {}, false},
        {"granule 0", [](cTrackMap& m) { m.SetGranule(0); }, {}, false},
        {"granule 50", [](cTrackMap& m) { m.SetGranule(50); }, {}, false},
        {"threshold changed", [](cTrackMap& m) { m.SetWhiteThreshold(200); }, granuleMaps, true},
        {"threshold set to the same value", [](cTrackMap& m) { m.SetWhiteThreshold(230); }, {}, false},
        {"threshold 0", [](cTrackMap& m) { m.SetWhiteThreshold(0); }, {}, false},
        {"threshold 256", [](cTrackMap& m) { m.SetWhiteThreshold(256); }, {}, false},
        {"minimum zoom changed", [](cTrackMap& m) { m.SetMinimumZoom(0.5); }, coverage, false},
        {"minimum zoom set to the same value", [](cTrackMap& m) { m.SetMinimumZoom(0.25); }, coverage, false},
        {"coverage reset", [](cTrackMap& m) { m.ResetCoverage(); }, coverage, false},
        {"view marked", [](cTrackMap& m) { m.AddView(0, 0, 10, 10, 1.0, 0.0); }, {Buffer::FinalWeights}, false},
        {"view below the minimum zoom marked",
         [](cTrackMap& m) { m.AddView(0, 0, 10, 10, 0.1, 0.0); }, {}, false},
        {"new image loaded",
         [](cTrackMap& m) {
             const RgbPicture other(30, 30, 100, 100, 100);
             ASSERT_TRUE(m.LoadImage(other.pixels, other.width, other.height, 30));
         },
         {Buffer::ClassMap, Buffer::ComponentMap, Buffer::ViewedWeights, Buffer::FinalWeights}, true},
    };
    const Buffer all[] = {Buffer::Thumbnail, Buffer::ClassMap, Buffer::ComponentMap, Buffer::ViewedWeights,
                          Buffer::FinalWeights};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cTrackMap map;
        loadTwoBlobs(map);
        // The order counts: marking a view frees the final weights, so it comes first.
        // FindComponent then sets the seed and builds the granule maps, and FinalWeights(true)
        // builds the last buffer.
        map.AddView(10, 10, 20, 20, 1.0, 0.0);
        ASSERT_TRUE(map.FindComponent(10, 10, 20, 20));
        map.FinalWeights(true);
        for (Buffer b : all)
            ASSERT_TRUE(map.Has(b));

        c.change(map);
        for (Buffer b : all) {
            const bool freed = std::find(c.freed.begin(), c.freed.end(), b) != c.freed.end();
            EXPECT_EQ(map.Has(b), !freed) << "buffer " << static_cast<int>(b);
        }
        // The seed was set by FindComponent above, so -1 in both places can only come from the
        // change.
        EXPECT_EQ(map.GetSeedColumn() == -1 && map.GetSeedRow() == -1, c.seedReset);

        // Whatever was freed is built again on use.
        map.FindComponent(10, 10, 20, 20);
        // The size is taken from the current map: 40 x 20 gives 800 weights, and after the new
        // image 30 x 30 gives 900.
        EXPECT_EQ(map.FinalWeights(true).size(), static_cast<size_t>(map.GetWidth()) * map.GetHeight());
    }
}

// The mean runs over all channels of the granule plus one white pixel, which adds 765 to the sum
// and 3 to the count. For the 6 x 1 picture at threshold 220, the first granule gives (765 + 5 *
// 600) / 18, about 209, and stays tissue; the second has one pixel, gives (765 + 600) / 6 = 227.5,
// and is background. Class 0 is tissue and 1 is background.
TEST(cTrackMap, GranulesAreBackgroundWhenTheirMeanWithOneWhitePixelExceedsTheThreshold)
{
    struct Case {
        const char* name;
        int32_t w, h;
        uint8_t value;
        int threshold;
        std::vector<uint8_t> classes;
    };
    const Case cases[] = {
        {"dark tissue", 10, 5, 100, 230, {0, 0}},
        {"white glass", 10, 5, 240, 230, {1, 1}},
        // Five pixels of 200 stay tissue; a lone one at the edge is outweighed by the white pixel.
        {"lone edge pixel", 6, 1, 200, 220, {0, 1}},
        // (765 + 25 * 3 * 229) / 78 is exactly 230: not above the threshold.
        {"mean equal to the threshold", 5, 5, 229, 230, {0}},
        {"mean above the threshold", 5, 5, 231, 230, {1}},
        {"threshold 255 keeps white as tissue", 5, 5, 255, 255, {0}},
        {"threshold 1 makes black background", 5, 5, 0, 1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbPicture p(c.w, c.h, c.value, c.value, c.value);
        cTrackMap map;
        // Set before the load on purpose: loading an image keeps the threshold. With the default
        // of 230, the lone edge pixel at 227.5 would read as tissue.
        map.SetWhiteThreshold(c.threshold);
        ASSERT_TRUE(map.LoadImage(p.pixels, p.width, p.height, c.w));
        EXPECT_EQ(granulesOf(map.ClassMap()), c.classes);
        EXPECT_EQ(map.GranuleColumns(), static_cast<int32_t>(c.classes.size()));
        EXPECT_EQ(map.GranuleRows(), 1);
    }
}

TEST(cTrackMap, ClassMapFollowsTheGranuleSize)
{
    cTrackMap map;
    loadTwoBlobs(map);
    // clang-format off
    const std::vector<uint8_t> byFive = {
        1, 1, 1, 1, 1, 1, 1, 1,
        1, 0, 0, 1, 1, 0, 0, 1,
        1, 0, 0, 1, 1, 0, 0, 1,
        1, 1, 1, 0, 1, 1, 1, 1,
    };
    // clang-format on
    EXPECT_EQ(granulesOf(map.ClassMap()), byFive);
    // Columns and rows are the map size over the granule size, 40 / 5 and 20 / 5; a remainder gets
    // a granule of its own, as the 6 x 1 picture above shows.
    EXPECT_EQ(map.GranuleColumns(), 8);
    EXPECT_EQ(map.GranuleRows(), 4);

    // Coarser granules each hold a quarter of a blob or more, and all read as tissue.
    map.SetGranule(10);
    // The first granule holds 25 tissue pixels and 75 of glass: (765 + 25 * 450 + 75 * 720) / 303
    // is about 218, below 230.
    const std::vector<uint8_t> byTen = {0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(granulesOf(map.ClassMap()), byTen);
    EXPECT_EQ(map.GranuleColumns(), 4);
    EXPECT_EQ(map.GranuleRows(), 2);
}

// In the component map 0 is the component around the seed, 1 background and 2 other tissue. Growth
// goes over granule sides only, so blob C, which meets A at a corner, stays 2.
TEST(cTrackMap, ComponentGrowsFromTheSeedNearestTheViewCentre)
{
    cTrackMap map;
    loadTwoBlobs(map);
    // Base (10..30, 10..30) is map (5..15, 5..15): granules 1..3 on both axes, centre (2, 2).
    ASSERT_TRUE(map.FindComponent(10, 10, 20, 20));
    EXPECT_EQ(map.GetSeedColumn(), 2);
    EXPECT_EQ(map.GetSeedRow(), 2);
    // clang-format off
    const std::vector<uint8_t> aroundA = {
        1, 1, 1, 1, 1, 1, 1, 1,
        1, 0, 0, 1, 1, 2, 2, 1,
        1, 0, 0, 1, 1, 2, 2, 1,
        1, 1, 1, 2, 1, 1, 1, 1,
    };
    // clang-format on
    EXPECT_EQ(granulesOf(map.ComponentMap()), aroundA);

    // A view that still holds the seed keeps it and the map it grew.
    const uint8_t* before = map.ComponentMap().data();
    // This view covers granules 2..6 by 2..3. Its own centre would lie on glass, but the old seed
    // (2, 2) is still inside and is kept.
    ASSERT_TRUE(map.FindComponent(20, 20, 40, 10));
    EXPECT_EQ(map.GetSeedColumn(), 2);
    EXPECT_EQ(map.GetSeedRow(), 2);
    // The same data pointer shows that the map was not built again.
    EXPECT_EQ(map.ComponentMap().data(), before);

    // Over blob B the seed moves and the map is grown again.
    ASSERT_TRUE(map.FindComponent(50, 10, 20, 20));
    // The view covers granules 5..7 by 1..3, which no longer holds column 2, so the search starts
    // afresh at the centre (6, 2).
    EXPECT_EQ(map.GetSeedColumn(), 6);
    EXPECT_EQ(map.GetSeedRow(), 2);
    // clang-format off
    const std::vector<uint8_t> aroundB = {
        1, 1, 1, 1, 1, 1, 1, 1,
        1, 2, 2, 1, 1, 0, 0, 1,
        1, 2, 2, 1, 1, 0, 0, 1,
        1, 1, 1, 2, 1, 1, 1, 1,
    };
    // clang-format on
    EXPECT_EQ(granulesOf(map.ComponentMap()), aroundB);
}

TEST(cTrackMap, ViewsOverBackgroundOrOffTheMapHaveNoComponent)
{
    cTrackMap map;
    loadTwoBlobs(map);
    EXPECT_FALSE(map.FindComponent(62, 30, 16, 8)); // granules (6..7, 3): glass only
    // The seed stays at the centre of the view, (6, 3), although nothing could be grown from it.
    EXPECT_EQ(map.GetSeedColumn(), 6);
    EXPECT_EQ(map.GetSeedRow(), 3);
    EXPECT_FALSE(map.Has(Buffer::ComponentMap));

    // Views past either end of the map must be refused without reading outside it. In the last
    // one, left plus width is 4000000000, more than a 32-bit signed integer holds.
    EXPECT_FALSE(map.FindComponent(100000, 100000, 50, 50));
    EXPECT_FALSE(map.FindComponent(-500, -500, 10, 10));
    EXPECT_FALSE(map.FindComponent(2000000000, 0, 2000000000, 10));
}

TEST(cTrackMap, MarkedViewsWeighByZoom)
{
    struct Case {
        double minimumZoom;
        double zoom;
        float weight;
    };
    const Case cases[] = {
        {0.25, 0.2, 0.0f}, {0.25, 0.25, 0.59f}, {0.25, 0.5, 0.86f}, {0.25, 1.0, 1.4f},
        {0.5, 0.5, 0.59f}, {0.5, 0.4, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << c.minimumZoom << " zoom " << c.zoom);
        cTrackMap map;
        loadTwoBlobs(map);
        // Must come before AddView, since setting the minimum zoom throws away the views marked so
        // far.
        map.SetMinimumZoom(c.minimumZoom);
        // Base (4, 2) + (10 x 6) is map columns 2..6 and rows 1..3.
        map.AddView(4, 2, 10, 6, c.zoom, 0.0);
        const auto v = map.ViewedWeights();
        ASSERT_EQ(v.size(), 40u * 20u); // allocated even when nothing counts
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 40; ++x) {
                // The right and bottom ends are exclusive: (4 + 10) / 2 = 7 and (2 + 6) / 2 = 4
                // are the first column and row outside.
                const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
                EXPECT_NEAR(v[y * 40 + x], inside ? c.weight : 0.0f, 1e-4) << x << "," << y;
            }
        }
    }
}

TEST(cTrackMap, MarkingKeepsTheHighestWeightAndCoversAtLeastOnePixel)
{
    cTrackMap map;
    loadTwoBlobs(map);
    map.AddView(0, 0, 20, 20, 1.0, 0.0);
    // Covers the first view again at a lower weight. Pixel 0 lies in both and keeps 1.4; pixel 15
    // lies only in this larger one and gets 0.59.
    map.AddView(0, 0, 40, 40, 0.25, 0.0);
    auto v = map.ViewedWeights();
    EXPECT_NEAR(v[0], 1.4f, 1e-4);
    EXPECT_NEAR(v[15], 0.59f, 1e-4);

    // A view of no size still marks one pixel: (61, 31) at scale 0.5 is (30.5, 15.5), cut down to
    // (30, 15). Its neighbours to the right and below stay 0.
    map.AddView(61, 31, 0, 0, 1.0, 0.0);
    v = map.ViewedWeights();
    EXPECT_NEAR(v[15 * 40 + 30], 1.4f, 1e-4);
    EXPECT_EQ(v[15 * 40 + 31], 0.0f);
    EXPECT_EQ(v[16 * 40 + 30], 0.0f);
}

// Glass is raised to at least 0.55 and tissue outside the component to 0.01, while unseen tissue
// of the component stays at 0. A higher weight from a view is kept.
TEST(cTrackMap, FinalWeightsLiftBackgroundAndOtherTissue)
{
    cTrackMap map;
    loadTwoBlobs(map);
    map.AddView(10, 10, 4, 4, 1.0, 0.0); // map (5..6, 5..6), inside blob A
    map.AddView(0, 0, 4, 4, 1.0, 0.0);   // map (0..1, 0..1), glass
    ASSERT_TRUE(map.FindComponent(10, 10, 20, 20));

    const auto at = [](std::span<const float> f, int x, int y) { return f[y * 40 + x]; };
    auto f = map.FinalWeights(true);
    EXPECT_NEAR(at(f, 5, 5), 1.4f, 1e-4);  // seen tissue
    EXPECT_EQ(at(f, 9, 9), 0.0f);          // unseen tissue of the component
    EXPECT_NEAR(at(f, 30, 8), 0.01f, 1e-6); // blob B: other tissue
    EXPECT_NEAR(at(f, 17, 17), 0.01f, 1e-6); // blob C: only a corner touches A
    EXPECT_NEAR(at(f, 20, 2), 0.55f, 1e-6); // glass
    EXPECT_NEAR(at(f, 0, 0), 1.4f, 1e-4);   // seen glass keeps its weight

    // Asked without the component, the final weights are made from the class map again.
    f = map.FinalWeights(false);
    // The class map knows only tissue and background, so blobs B and C lose their 0.01 and count
    // as plain unseen tissue.
    EXPECT_EQ(at(f, 30, 8), 0.0f);
    EXPECT_EQ(at(f, 17, 17), 0.0f);
    EXPECT_NEAR(at(f, 20, 2), 0.55f, 1e-6);
}

// All expected colours follow one blend of a pixel's colour c and its grey, the mean of its
// channels: w * c + 0.7 * (1 - w) * grey, with w the final weight. For red 200 at weight 1.4 this
// is 280 - 42 = 238; at weight 0 only 0.7 * 150 = 105 is left.
TEST(cTrackMap, PictureShowsSeenTissueInColourAndFadesTheRest)
{
    cTrackMap map;
    loadTwoBlobs(map);
    map.AddView(10, 10, 20, 10, 1.0, 0.0); // upper half of blob A, map rows 5..9
    // The view passed to MakeImage picks the component but is not marked as seen: pixel (6, 12)
    // lies inside it and is still expected to be faded.
    const cTrackMap::ClientView overA{10, 10, 20, 20, 1.0, 0.0};
    const std::vector<uint8_t> img = map.MakeImage(overA);
    ASSERT_EQ(img.size(), 40u * 20u * 3u);
    const auto px = [&](const std::vector<uint8_t>& i, int x, int y) {
        const size_t k = (static_cast<size_t>(y) * 40 + x) * 3;
        return std::vector<int>{i[k], i[k + 1], i[k + 2]};
    };
    // One step of tolerance per channel allows for rounding: glass works out at 0.865 * 240 =
    // 207.6, and 207 is expected.
    const auto near = [](std::vector<int> got, std::vector<int> want) {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1) << "channel " << i;
    };
    // Tissue (200, 100, 150) has grey 150. Seen at zoom 1 (weight 1.4): 1.4 c - 0.28 grey.
    near(px(img, 6, 6), {238, 98, 168});
    // Unseen tissue of the component: 70 % of its grey.
    near(px(img, 6, 12), {105, 105, 105});
    // Blob B, other tissue (weight 0.01), is nearly as faded.
    near(px(img, 28, 8), {105, 104, 105});
    // Glass (weight 0.55): 0.315 grey + 0.55 c.
    near(px(img, 20, 2), {207, 207, 207});

    // From a view over glass every unseen tissue fades alike.
    const std::vector<uint8_t> fromGlass = map.MakeImage({62, 30, 16, 8, 1.0, 0.0});
    near(px(fromGlass, 28, 8), {105, 105, 105});
    // What was seen does not depend on the view asked for, so the upper half of blob A keeps its
    // colour.
    near(px(fromGlass, 6, 6), {238, 98, 168});

    // A zoom of 0 places no view; the picture is still drawn.
    EXPECT_EQ(map.MakeImage({10, 10, 20, 20, 0.0, 0.0}).size(), img.size());
}

} // namespace
