// Input region and view options of the image access client: clamping of the input region with
// its event and log lines, the automatic background colour, the filter kernel and its presets,
// and the switches' ranges.
#include "FakeImageFile.h"

#include "client/cKov.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using kovtest::FakeFileTest;
using kovtest::LogLines;

namespace {

// The callback's `data` comes back as an untyped pointer, so it must be the address of exactly a
// `std::vector<int>`, as `&events` is wherever SetEventCallback is called here; another type would
// make the cast undefined.
void recordEvent(void* data, int code) { static_cast<std::vector<int>*>(data)->push_back(code); }

// Gives each test a 1000 x 800 image, on which the expected regions depend. The log and the event
// list are fixture members, so they outlive the clients, which are locals of the test bodies and
// hold pointers to both.
class InputRegionTest : public FakeFileTest {
protected:
    void SetUp() override
    {
        FakeFileTest::SetUp();
        plan().width = 1000;
        plan().height = 800;
    }
    std::unique_ptr<cKov> open()
    {
        // The order matters: the log is attached before the open, the event callback only after
        // it, so `events` holds just what the test's own calls raise and can be compared whole.
        // The open is checked with EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        auto client = makeClient();
        client->Init(&log, &LogLines::collect);
        EXPECT_TRUE(client->openImage(slidePath.c_str())) << client->GetLastError().c_str();
        client->SetEventCallback(&events, &recordEvent);
        return client;
    }
    std::vector<int> events;
    LogLines log;
};

// One setter call and the whole region after it. All four values are checked each time, since
// moving an edge can also change the size.
struct RegionStep {
    char what; // 'L'eft, 'T'op, 'W'idth, 'H'eight
    int value;
    std::array<int, 4> expected; // left, top, width, height afterwards
};

struct RegionCase {
    // Also becomes the test's name suffix, so it must stay unique within the table once its spaces
    // are replaced.
    const char* name;
    std::vector<RegionStep> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type.
void PrintTo(const RegionCase& c, std::ostream* out) { *out << c.name; }

class RegionClampTest : public InputRegionTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionClampTest, ClampsToTheImageRegion)
{
    // One client serves all steps of a case: each step starts from the region the previous one
    // left.
    auto client = open();
    for (const RegionStep& step : GetParam().steps) {
        SCOPED_TRACE(std::string(1, step.what) + " " + std::to_string(step.value));
        switch (step.what) {
        case 'L': client->InputLeft(step.value); break;
        case 'T': client->InputTop(step.value); break;
        case 'W': client->InputWidth(step.value); break;
        // Every letter but L, T and W lands here, so a new kind of step needs its own case.
        default: client->InputHeight(step.value); break;
        }
        EXPECT_EQ(client->GetInputLeft(), step.expected[0]);
        EXPECT_EQ(client->GetInputTop(), step.expected[1]);
        EXPECT_EQ(client->GetInputWidth(), step.expected[2]);
        EXPECT_EQ(client->GetInputHeight(), step.expected[3]);
    }
}

// An edge is clamped so that at least one pixel remains: left 1010 becomes 999 with width 1. A
// size is cut to what is left, 1000 - 300 = 700, and does not grow back when the edge returns:
// after width 400, left 100 still gives 400. A size below one is ignored, not raised to one, so
// width 0 leaves 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionClampTest,
    ::testing::Values(
        RegionCase{"negative left", {{'L', -5, {0, 0, 1000, 800}}}},
        RegionCase{"left beyond the region", {{'L', 1010, {999, 0, 1, 800}}}},
        RegionCase{"left cuts the width", {{'L', 300, {300, 0, 700, 800}}, {'W', 2000, {300, 0, 700, 800}},
                                           {'W', 400, {300, 0, 400, 800}}, {'L', 100, {100, 0, 400, 800}}}},
        RegionCase{"top and height", {{'T', -1, {0, 0, 1000, 800}}, {'T', 900, {0, 799, 1000, 1}},
                                      {'T', 200, {0, 200, 1000, 1}}, {'H', 1000, {0, 200, 1000, 600}}}},
        RegionCase{"sizes below one refused", {{'W', 0, {0, 0, 1000, 800}}, {'H', -3, {0, 0, 1000, 800}},
                                               {'W', 1, {0, 0, 1, 800}}}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) {
        // GoogleTest allows only letters, digits and underscores in a parameter's name, so
        // "negative left" becomes "negative_left".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

// A clamped value still counts as a change: left -5 raises its event like the others. The log has
// both the value asked for and the one stored, and top 20 leaves a height of 800 - 20 = 780.
TEST_F(InputRegionTest, EachSetterReportsCodeThreeAndLogs)
{
    auto client = open();
    client->InputLeft(-5);
    client->InputTop(20);
    client->InputWidth(300);
    client->InputHeight(200);
    EXPECT_EQ(events, (std::vector<int>{3, 3, 3, 3}));
    EXPECT_TRUE(log.contains("InputLeft: -5"));
    EXPECT_TRUE(log.contains("InputLeft: 0, InputWidth: 1000"));
    EXPECT_TRUE(log.contains("InputTop = 20, InputHeight: 780"));
    EXPECT_TRUE(log.contains("InputWidth = 300"));
    EXPECT_TRUE(log.contains("InputHeight = 200"));
}

TEST_F(InputRegionTest, ViewFollowsTheInputRegion)
{
    auto client = open();
    client->InputWidth(100);
    client->InputHeight(50);
    // The floor comes from the longer side of the region, 100 pixels, hence 1/100 and not 1/50.
    client->SetZoom(0.0001);
    EXPECT_DOUBLE_EQ(client->GetZoom(), 1.0 / 100); // the whole input region stays one pixel
    client->SetViewClip(1);
    // 500 x 500 view pixels are asked for, but the 100 x 50 region at zoom 2 fills only 200 x 100,
    // and the clipped view is cut to that.
    client->SetView(0, 0, 500, 500, 2.0, 2.0, 0.0, 0);
    EXPECT_EQ(client->GetViewWidth(), 200);
    EXPECT_EQ(client->GetViewHeight(), 100);
}

// The setters are ignored before an open: the region stays zero and no event is raised.
TEST_F(InputRegionTest, WithoutImageNothingChanges)
{
    cKov client(0, 64LL << 20);
    client.SetEventCallback(&events, &recordEvent);
    client.InputLeft(10);
    client.InputWidth(10);
    EXPECT_EQ(client.GetInputLeft(), 0);
    EXPECT_EQ(client.GetInputWidth(), 0);
    EXPECT_TRUE(events.empty());
}

// ---- Background colour ----

struct BackgroundCase {
    int captureType;
    // -1 asks for the automatic choice, which follows the capture type; other values are stored as
    // given.
    int asked;
    uint32_t stored;
    const char* line;
};

void PrintTo(const BackgroundCase& c, std::ostream* out)
{
    *out << "capture type " << c.captureType << ", colour " << c.asked;
}

class BackgroundTest : public InputRegionTest, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundTest, ChoosesOrStores)
{
    const BackgroundCase& c = GetParam();
    // Has to be set before open(), as the client learns the capture type from the image it opens.
    plan().captureType = c.captureType;
    auto client = open();
    client->SetBackgroundColor(c.asked);
    EXPECT_EQ(client->GetBackgroundColor(), c.stored);
    EXPECT_TRUE(log.contains(c.line)) << c.line;
}

// Automatic gives black for capture type 1 and white for 0. The log line names the lowest byte
// first: 0x123456 is 0x56/0x34/0x12, so 86/52/18.
INSTANTIATE_TEST_SUITE_P(Table, BackgroundTest,
                         ::testing::Values(BackgroundCase{1, -1, 0x000000, "Background color set: 0/0/0"},
                                           BackgroundCase{0, -1, 0xFFFFFF, "Background color set: 255/255/255"},
                                           BackgroundCase{0, 0x123456, 0x123456, "Background color set: 86/52/18"}));

// With no image there is no capture type to choose by, so -1 is kept as it is and reads back
// unsigned as 0xFFFFFFFF.
TEST_F(InputRegionTest, AutomaticBackgroundWithoutImageStoresMinusOne)
{
    cKov client(0, 64LL << 20);
    client.SetBackgroundColor(-1);
    EXPECT_EQ(client.GetBackgroundColor(), 0xFFFFFFFFu);
}

// ---- Filter kernel ----

struct PresetCase {
    // A preset is a symmetric 5 x 5 kernel, so six values describe all 25 weights: the centre
    // once, the knight weight eight times, each of the others four times. The divisor is their
    // sum; for type 2 that is 299 - 4 x 1 - 4 x 8 - 4 x 21 = 179.
    int type;
    int centre;
    int corner;    // (-2, -2): -a
    int knight;    // (-2, -1): -b
    int farEdge;   // (0, -2): -c
    int diagonal;  // (-1, -1): -d
    int neighbour; // (0, -1): -e
    int divisor;
};

void PrintTo(const PresetCase& c, std::ostream* out) { *out << "type " << c.type; }

class FilterPresetTest : public InputRegionTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(FilterPresetTest, BuildsKernelAndDivisor)
{
    const PresetCase& c = GetParam();
    auto client = open();
    // A non-zero offset beforehand shows that choosing a preset resets it to 0.
    client->SetFilterOffset(7);
    client->SetFilterType(c.type);
    EXPECT_EQ(client->GetFilterType(), c.type);
    EXPECT_EQ(client->GetFilterMatrix(0, 0), c.centre);
    EXPECT_EQ(client->GetFilterMatrix(-2, -2), c.corner);
    EXPECT_EQ(client->GetFilterMatrix(2, 2), c.corner);
    EXPECT_EQ(client->GetFilterMatrix(-2, -1), c.knight);
    EXPECT_EQ(client->GetFilterMatrix(1, 2), c.knight);
    EXPECT_EQ(client->GetFilterMatrix(0, -2), c.farEdge);
    EXPECT_EQ(client->GetFilterMatrix(2, 0), c.farEdge);
    EXPECT_EQ(client->GetFilterMatrix(-1, -1), c.diagonal);
    EXPECT_EQ(client->GetFilterMatrix(0, -1), c.neighbour);
    EXPECT_EQ(client->GetFilterMatrix(1, 0), c.neighbour);
    EXPECT_EQ(client->GetFilterScale(), c.divisor);
    EXPECT_EQ(client->GetFilterOffset(), 0);
    // The prepared kernel is the one the view pass runs.
    std::shared_ptr<const filterKernel> kernel = client->GetFilterKernel();
    ASSERT_TRUE(kernel);
    // Weights are stored row by row with both positions shifted by 2: (0, 0) is at 2 x 5 + 2 = 12
    // and (-2, -2) at 0.
    EXPECT_EQ(kernel->weights[12], c.centre);
    EXPECT_EQ(kernel->weights[0], c.corner);
    EXPECT_EQ(kernel->divisor, c.divisor);
    EXPECT_EQ(kernel->offset, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FilterPresetTest,
                         ::testing::Values(PresetCase{1, 12, 0, 0, 0, 0, -1, 8},
                                           PresetCase{2, 299, 0, 0, -1, -8, -21, 179},
                                           PresetCase{3, 151, 0, 0, -1, -5, -10, 87},
                                           PresetCase{4, 108, 0, -1, -1, -3, -6, 60},
                                           PresetCase{5, 1030, -2, -7, -12, -33, -55, 566},
                                           PresetCase{6, 1000, -3, -10, -15, -50, -100, 248},
                                           PresetCase{7, 700, -2, -8, -12, -40, -75, 120}));

// An unknown type only resets the reported type to 0; weights and divisor of the preset before it
// stay in force.
TEST_F(InputRegionTest, UnknownFilterTypeKeepsTheKernel)
{
    auto client = open();
    client->SetFilterType(1);
    client->SetFilterType(8);
    EXPECT_EQ(client->GetFilterType(), 0);
    EXPECT_EQ(client->GetFilterMatrix(0, 0), 12);
    EXPECT_EQ(client->GetFilterScale(), 8);
}

TEST_F(InputRegionTest, FilterMatrixAcceptsOnlyItsRange)
{
    auto client = open();
    client->SetFilterType(1);
    client->SetFilterMatrix(0, 0, 10000);  // weight out of range
    client->SetFilterMatrix(3, 0, 5);      // position out of range
    // The value is cut to 16 bits before the range check: 75536 - 65536 = 10000, which is refused
    // like the plain 10000 above.
    client->SetFilterMatrix(0, 0, 75536);  // 10000 in 16 bits
    EXPECT_EQ(client->GetFilterMatrix(0, 0), 12);
    EXPECT_EQ(client->GetFilterType(), 1);
    // Reading a position outside the kernel gives 0 instead of touching a neighbouring weight.
    EXPECT_EQ(client->GetFilterMatrix(-3, 0), 0);
    EXPECT_EQ(client->GetFilterMatrix(0, 3), 0);

    // An accepted weight makes the kernel a custom one, type 0, and recomputes the divisor: type 1
    // had 0 here, so 8 - 2 = 6.
    client->SetFilterMatrix(1, -1, -2);
    EXPECT_EQ(client->GetFilterMatrix(1, -1), -2);
    EXPECT_EQ(client->GetFilterScale(), 6); // the sum of the weights again
    EXPECT_EQ(client->GetFilterType(), 0);
    EXPECT_EQ(client->GetFilterKernel()->weights[3 * 5 + 1], -2);

    // Must follow the weight changes, since an accepted weight sets the divisor anew and would
    // overwrite the 3.
    client->SetFilterScale(3);
    client->SetFilterOffset(-4);
    EXPECT_EQ(client->GetFilterKernel()->divisor, 3);
    EXPECT_EQ(client->GetFilterKernel()->offset, -4);
}

TEST_F(InputRegionTest, FilterWeightsSumIn16Bits)
{
    auto client = open();
    // 9999 is the largest weight accepted, so no call is refused. The sum 249975 less 4 x 65536 is
    // -12169: the divisor can turn negative although every weight is positive.
    for (int r = -2; r <= 2; ++r)
        for (int c = -2; c <= 2; ++c)
            client->SetFilterMatrix(r, c, 9999);
    EXPECT_EQ(client->GetFilterScale(), -12169); // 25 x 9999 wraps
}

// ---- Switches ----

TEST_F(InputRegionTest, FlagsAreStoredAndLogged)
{
    auto client = open();
    client->SetSeamHighlight(true);
    client->SetPixelSmooth(true);
    client->SetInterpolate(true);
    client->SetFilter(true);
    client->SetIQActive(true);
    EXPECT_TRUE(client->GetSeamHighlight());
    EXPECT_TRUE(client->GetPixelSmooth());
    EXPECT_TRUE(client->GetInterpolate());
    EXPECT_TRUE(client->GetFilter());
    EXPECT_TRUE(client->GetIQActive());
    client->SetFilter(false);
    EXPECT_FALSE(client->GetFilter());
    EXPECT_TRUE(log.contains("Seam highlighting enabled"));
    EXPECT_TRUE(log.contains("Pixel smoothing enabled"));
    EXPECT_TRUE(log.contains("Layer interpolation enabled"));
    EXPECT_TRUE(log.contains("Filtering enabled"));
    EXPECT_TRUE(log.contains("Filtering disabled"));
}

// Refused counts leave the last accepted one in place. The cut to 16 bits comes first, so 65536 +
// 12 is refused as 12 while 65536 + 4 is taken as 4.
TEST_F(InputRegionTest, PrefetchThreadCountKeepsItsRange)
{
    auto client = open();
    EXPECT_EQ(client->GetPrefetchThreads(), 2);
    client->SetPrefetchThreads(0);
    client->SetPrefetchThreads(11);
    client->SetPrefetchThreads(65536 + 12); // 12 in 16 bits
    EXPECT_EQ(client->GetPrefetchThreads(), 2);
    client->SetPrefetchThreads(3);
    EXPECT_EQ(client->GetPrefetchThreads(), 3);
    client->SetPrefetchThreads(65536 + 4);
    EXPECT_EQ(client->GetPrefetchThreads(), 4);
}

TEST_F(InputRegionTest, ProgressiveRenderingSwitchesAndLogs)
{
    auto client = open();
    client->SetProgressiveRendering(true);
    EXPECT_TRUE(client->GetProgressiveRendering());
    EXPECT_TRUE(log.contains("Progressive rendering enabled"));
    client->SetProgressiveRendering(false);
    EXPECT_FALSE(client->GetProgressiveRendering());
    EXPECT_TRUE(log.contains("Progressive rendering disabled"));
    // No view was requested, and the progress reads as complete, not as 0.
    EXPECT_EQ(client->GetViewProgress(), 100);
}

} // namespace
