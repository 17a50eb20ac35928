#include "zeltobjects/records/cZeltRoa.h"
#include "zeltobjects/records/cZeltView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A view record with one 3-byte channel and the colour view, every sample 7, mask zero.
struct ViewFixture {
    ViewFixture(int w, int h) : width(w), height(h)
    {
        list.allocateChannels(1);
        list.channels[0].bytesPerSample = 3;
        list.channels[0].viewBuffer = filled(w * h * 3, 7);
        list.maskBuffer = filled(w * h, 0);
        list.view.maskBuffer = list.maskBuffer;
        list.view.viewBuffer = filled(w * h * 3, 7);
        list.view.channelCount = 3;
    }
    static uint8_t* filled(int bytes, uint8_t value)
    {
        auto* buffer = new uint8_t[bytes];
        std::memset(buffer, value, bytes);
        return buffer;
    }
    void resetBuffers()
    {
        std::memset(list.maskBuffer, 0, width * height);
        std::memset(list.view.viewBuffer, 7, width * height * 3);
        std::memset(list.channels[0].viewBuffer, 7, width * height * 3);
    }
    int mask(int x, int y) const { return list.maskBuffer[y * width + x]; }
    int sample(int x, int y) const { return list.view.viewBuffer[(y * width + x) * 3]; }
    int width, height;
    cZeltChannelList list;
};

cZeltRoa& polygon(cZeltRoa& region, std::initializer_list<std::pair<int, int>> points)
{
    for (auto [x, y] : points)
        region.addPoint(x, y);
    return region;
}

// The rows of the region's view mask as text, '#' inside and '.' outside.
std::string maskRow(const cZeltRoa& region, int width, int y)
{
    std::string row;
    for (int x = 0; x < width; ++x)
        row += region.getViewMask()[y * width + x] ? '#' : '.';
    return row;
}

std::string span(int width, int from, int to)
{
    std::string row(width, '.');
    for (int x = from; x <= to; ++x)
        row[x] = '#';
    return row;
}

TEST(RegionMask, RectangleInsideOneViewIsMaskedExactlyWithItsOutline)
{
    for (bool negative : {false, true}) {
        ViewFixture view(50, 50);
        cZeltRoa region;
        polygon(region, {{10, 10}, {30, 10}, {30, 20}, {10, 20}});
        region.setNegative(negative);
        ASSERT_EQ(region.generateAndApplyMask(view.list, 50, 50, 0, 0, 0, 1.0), cZeltRoa::kPartly);
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 50; ++x) {
                const bool inside = x >= 10 && x <= 30 && y >= 10 && y <= 20;
                ASSERT_EQ(region.getViewMask()[y * 50 + x], inside ? 1 : 0) << x << "," << y;
                const bool excluded = negative ? inside : !inside;
                ASSERT_EQ(view.mask(x, y), excluded ? 1 : 0) << x << "," << y;
                ASSERT_EQ(view.sample(x, y), excluded ? 255 : 7) << x << "," << y;
                ASSERT_EQ(view.list.channels[0].viewBuffer[(y * 50 + x) * 3 + 2], excluded ? 255 : 7);
            }
        }
    }
}

TEST(RegionMask, ViewOutsideTheRegionIsExcludedOnlyForAPositiveRegion)
{
    for (bool negative : {false, true}) {
        ViewFixture view(50, 50);
        cZeltRoa region;
        polygon(region, {{10, 10}, {30, 10}, {30, 20}, {10, 20}});
        region.setNegative(negative);
        region.setMaskValue(9);
        EXPECT_EQ(region.generateAndApplyMask(view.list, 50, 50, 100, 100, 0, 1.0), cZeltRoa::kOutside);
        EXPECT_EQ(view.mask(0, 0), negative ? 0 : 1);
        EXPECT_EQ(view.mask(49, 49), negative ? 0 : 1);
        EXPECT_EQ(view.sample(25, 25), negative ? 7 : 9);
    }
}

TEST(RegionMask, ViewInsideAfterAnOddCarryIsWhollyInside)
{
    ViewFixture view(100, 100);
    cZeltRoa region;
    polygon(region, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
    // The left view holds the region's left edge: every row leaves it with an odd count.
    ASSERT_EQ(region.generateAndApplyMask(view.list, 100, 100, 0, 100, 0, 1.0), cZeltRoa::kPartly);
    region.carryRowState();
    view.resetBuffers();
    EXPECT_EQ(region.generateAndApplyMask(view.list, 100, 100, 100, 100, 0, 1.0), cZeltRoa::kInside);
    for (int p = 0; p < 100 * 100; ++p)
        ASSERT_EQ(region.getViewMask()[p], 0);
    EXPECT_EQ(view.mask(50, 50), 0);
    EXPECT_EQ(view.sample(50, 50), 7);
    // A new row of views starts from zero counts again.
    region.releaseRowState();
    EXPECT_EQ(region.generateAndApplyMask(view.list, 100, 100, 100, 100, 0, 1.0), cZeltRoa::kOutside);
}

TEST(RegionMask, OutlineCrossingsTable)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> points;
        int row;
        std::string expected;
    };
    const int w = 50;
    const std::vector<Case> cases = {
        // The apex is a local minimum in y: its row stays outside left and right of it.
        {"triangle apex", {{20, 10}, {40, 30}, {0, 30}}, 10, span(w, 20, 20)},
        {"triangle middle", {{20, 10}, {40, 30}, {0, 30}}, 20, span(w, 10, 30)},
        // A local maximum in y likewise.
        {"inverted apex", {{0, 10}, {40, 10}, {20, 30}}, 30, span(w, 20, 20)},
        // A horizontal stretch between two edges that both go down is one crossing.
        {"staircase step row", {{10, 10}, {20, 10}, {20, 20}, {30, 20}, {30, 40}, {10, 40}}, 20, span(w, 10, 30)},
        {"staircase below step", {{10, 10}, {20, 10}, {20, 20}, {30, 20}, {30, 40}, {10, 40}}, 25, span(w, 10, 30)},
        {"staircase above step", {{10, 10}, {20, 10}, {20, 20}, {30, 20}, {30, 40}, {10, 40}}, 15, span(w, 10, 20)},
        // A stretch where the outline turns back (a notch) is no crossing.
        {"notch row", {{10, 10}, {40, 10}, {40, 30}, {30, 30}, {30, 20}, {20, 20}, {20, 30}, {10, 30}}, 25,
         span(w, 10, 20).substr(0, 21) + std::string(9, '.') + span(w, 30, 40).substr(30)},
    };
    for (const Case& c : cases) {
        ViewFixture view(w, w);
        cZeltRoa region;
        for (auto [x, y] : c.points)
            region.addPoint(x, y);
        ASSERT_EQ(region.generateAndApplyMask(view.list, w, w, 0, 0, 0, 1.0), cZeltRoa::kPartly) << c.name;
        EXPECT_EQ(maskRow(region, w, c.row), c.expected) << c.name;
    }
}

TEST(RegionMask, ParityIsCarriedIntoTheNextViewOfTheRow)
{
    // A long rectangle walked in views of 50 columns that are 52 wide (overlap 2).
    cZeltRoa region;
    polygon(region, {{5, 5}, {200, 5}, {200, 45}, {5, 45}});
    ViewFixture first(52, 50);
    ASSERT_EQ(region.generateAndApplyMask(first.list, 52, 50, 0, 0, 2, 1.0), cZeltRoa::kPartly);
    region.carryRowState();
    ViewFixture second(52, 50);
    ASSERT_EQ(region.generateAndApplyMask(second.list, 52, 50, 50, 0, 2, 1.0), cZeltRoa::kPartly);
    for (int y = 0; y < 50; ++y)
        EXPECT_EQ(maskRow(region, 52, y), (y >= 5 && y <= 45) ? std::string(52, '#') : std::string(52, '.')) << y;
}

TEST(RegionMask, ScaledRegionPartlyOutsideTheImage)
{
    // Vertices left of and above the image are drawn at its edge.
    ViewFixture view(40, 40);
    cZeltRoa region;
    polygon(region, {{-20, -20}, {40, -20}, {40, 40}, {-20, 40}});
    ASSERT_EQ(region.generateAndApplyMask(view.list, 40, 40, 0, 0, 0, 0.5), cZeltRoa::kPartly);
    for (int y = 0; y < 40; ++y)
        ASSERT_EQ(maskRow(region, 40, y), y <= 20 ? span(40, 0, 20) : std::string(40, '.')) << y;
}

TEST(RegionMask, EdgeCases)
{
    ViewFixture view(20, 20);
    cZeltRoa empty;
    // No vertices: the whole view is excluded for a region that is not negative.
    EXPECT_EQ(empty.generateAndApplyMask(view.list, 20, 20, 0, 0, 0, 1.0), cZeltRoa::kNoVertices);
    EXPECT_EQ(view.mask(3, 3), 1);
    EXPECT_FALSE(empty.isLastView(0, 0, 100, 100, 1.0));

    // Without channels the code comes back and no buffer changes.
    cZeltChannelList bare;
    uint8_t mask[400] = {};
    bare.maskBuffer = mask;
    cZeltRoa region;
    polygon(region, {{10, 10}, {30, 10}, {30, 20}, {10, 20}});
    EXPECT_EQ(region.generateAndApplyMask(bare, 20, 20, 100, 100, 0, 1.0), cZeltRoa::kOutside);
    EXPECT_EQ(mask[0], 0);
    bare.maskBuffer = nullptr;

    // The scaled bottom-right corner exactly on the view's far bounds is its last view.
    EXPECT_TRUE(region.isLastView(0, 0, 30, 20, 1.0));
    EXPECT_FALSE(region.isLastView(0, 0, 29, 20, 1.0));
    EXPECT_TRUE(region.isLastView(10, 5, 15, 10, 0.5));

    // An outline on a single row has no area and never loops.
    cZeltRoa flat;
    polygon(flat, {{0, 5}, {10, 5}, {20, 5}});
    EXPECT_EQ(flat.generateAndApplyMask(view.list, 20, 20, 0, 0, 0, 1.0), cZeltRoa::kOutside);
}

TEST(RegionGeometry, IntersectsAndScaledBox)
{
    cZeltRoa a;
    polygon(a, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    cZeltRoa crossing;
    polygon(crossing, {{50, -10}, {150, -10}, {150, 50}});
    cZeltRoa far;
    polygon(far, {{200, 200}, {300, 200}, {300, 300}});
    cZeltRoa around;
    polygon(around, {{-50, -50}, {500, -50}, {500, 500}, {-50, 500}});
    EXPECT_TRUE(a.intersects(&crossing));
    EXPECT_FALSE(a.intersects(&far));
    EXPECT_TRUE(a.intersects(&around)); // no edge touches, but the box lies inside
    EXPECT_FALSE(a.intersects(nullptr));
    const cZeltRoa::Box box = crossing.getScaledBox(0.25);
    EXPECT_EQ(box.xMin, 12);
    EXPECT_EQ(box.yMin, -2);
    EXPECT_EQ(box.xMax, 37);
    EXPECT_EQ(box.yMax, 12);
}

} // namespace
