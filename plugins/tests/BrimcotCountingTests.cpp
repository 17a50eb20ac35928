// The brightfield counter's pixel classification, its per-view counting with zoom, the markup
// colours, and the significant-digit number text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "plugins/brimcot/BrimcotNumberText.h"
#include "plugins/brimcot/BrimcotPixels.h"
#include "plugins/brimcot/CAlgorithm.h"

namespace {

struct PixelCase {
    std::array<uint8_t, 3> rgb;
    uint8_t marks;
    int intensity;
};

TEST(BrimcotPixels, ClassifiesWithDefaultParameters)
{
    const BrimcotThresholds defaults;
    const PixelCase cases[] = {
        {{160, 100, 60}, kMarkMedium, 107},    // brown, mid intensity
        {{120, 60, 40}, kMarkStrong, 73},      // dark brown
        {{200, 170, 140}, kMarkMedium, 170},   // light brown, still at most Iwp(Low) = 175
        {{60, 80, 160}, kMarkNegative, 100},   // blue counterstain
        {{255, 10, 10}, 0, 0},                 // background: a 255 channel skips it
        {{221, 221, 221}, 0, 221},             // grey brighter than Iwp(High): nowhere
        {{100, 100, 100}, kMarkNegative, 100}, // grey (S = 0), dark enough: negative
        {{0, 0, 1}, kMarkNegative, 0},         // I = 0, blue hue out of band: negative
    };
    for (const auto& c : cases) {
        int intensity = -1;
        const uint8_t marks = brimcotClassify(c.rgb[0], c.rgb[1], c.rgb[2], defaults, &intensity);
        SCOPED_TRACE(testing::Message() << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]));
        EXPECT_EQ(marks, c.marks);
        EXPECT_EQ(intensity, c.intensity);
    }
}

TEST(BrimcotPixels, WeakBinAndCandidateInNoBin)
{
    BrimcotThresholds t;
    int intensity = 0;
    // (230, 200, 170): I = 200, brown hue, saturated enough -> weak.
    EXPECT_EQ(brimcotClassify(230, 200, 170, t, &intensity), kMarkWeak);
    EXPECT_EQ(intensity, 200);
    // (240, 220, 204): I = 221: a positive candidate above Iwp(High) is counted nowhere and is
    // not negative.
    EXPECT_EQ(brimcotClassify(240, 220, 204, t, &intensity), 0);
    EXPECT_EQ(intensity, 221);
    // An explicit Inp(High) replaces Iwp(High) as the negative limit.
    t.inpHigh = 50;
    EXPECT_EQ(brimcotClassify(60, 80, 160, t, &intensity), 0);
}

TEST(BrimcotPixels, OverlappingBinsCountTwiceAndPaintWeak)
{
    BrimcotThresholds t;
    t.ipHigh = 220; // medium now overlaps weak
    std::vector<uint8_t> px = {230, 200, 170};
    regionAccumulator sums;
    brimcotCountAndPaint(px.data(), 1, t, sums);
    EXPECT_EQ(sums.Nwp, 1);
    EXPECT_EQ(sums.Np, 1);
    EXPECT_EQ(sums.Iwp, 200);
    EXPECT_EQ(sums.Ip, 200);
    EXPECT_EQ(px, (std::vector<uint8_t>{255, 240, 100}));
}

TEST(BrimcotPixels, PaintsTheClassColours)
{
    std::vector<uint8_t> px = {
        120, 60, 40,   // strong
        160, 100, 60,  // medium
        230, 200, 170, // weak
        60, 80, 160,   // negative
        255, 10, 10,   // skipped
        221, 221, 221, // counted nowhere
    };
    regionAccumulator sums;
    brimcotCountAndPaint(px.data(), 6, BrimcotThresholds(), sums);
    const std::vector<uint8_t> expected = {
        155, 0, 0, 255, 128, 0, 255, 240, 100, 0, 0, 150, 255, 255, 255, 255, 255, 255,
    };
    EXPECT_EQ(px, expected);
    EXPECT_EQ(sums.Nsp, 1);
    EXPECT_EQ(sums.Isp, 73);
    EXPECT_EQ(sums.Np, 1);
    EXPECT_EQ(sums.Nwp, 1);
    EXPECT_EQ(sums.Nn, 1);
    EXPECT_EQ(sums.In, 100);
}

// The run's colour table decides whole cubes of colours at once; its answers, and so the
// counts and the painted view, must be those of the classification itself for every colour,
// at cube edges, next to 255 and with a hue band that wraps round 0.
TEST(BrimcotPixels, ColourTableCountsAndPaintsAsTheClassification)
{
    BrimcotThresholds wrapping;
    wrapping.hueValue = 0.9;
    wrapping.hueWidth = 0.4;
    wrapping.saturationThreshold = 0.0;
    BrimcotThresholds strict;
    strict.saturationThreshold = 0.2;
    strict.inpHigh = 50;
    const uint8_t reds[] = {0, 1, 7, 8, 60, 127, 128, 150, 200, 247, 248, 254, 255};
    std::vector<uint8_t> colours;
    for (uint8_t r : reds)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                colours.insert(colours.end(), {r, static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    const int64_t pixels = static_cast<int64_t>(colours.size() / 3);
    for (const BrimcotThresholds& t : {BrimcotThresholds(), wrapping, strict}) {
        SCOPED_TRACE(testing::Message() << "hue " << t.hueValue << " width " << t.hueWidth << " saturation "
                                        << t.saturationThreshold);
        regionAccumulator expected;
        for (int64_t i = 0; i < pixels; ++i) {
            int I = 0;
            const uint8_t m = brimcotClassify(colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], t, &I);
            expected.Nwp += (m & kMarkWeak) ? 1 : 0;
            expected.Iwp += (m & kMarkWeak) ? I : 0;
            expected.Np += (m & kMarkMedium) ? 1 : 0;
            expected.Ip += (m & kMarkMedium) ? I : 0;
            expected.Nsp += (m & kMarkStrong) ? 1 : 0;
            expected.Isp += (m & kMarkStrong) ? I : 0;
            expected.Nn += (m & kMarkNegative) ? 1 : 0;
            expected.In += (m & kMarkNegative) ? I : 0;
        }
        std::vector<uint8_t> direct = colours;
        regionAccumulator directSums;
        brimcotCountAndPaint(direct.data(), pixels, t, directSums);
        BrimcotClassTable table;
        for (int pass = 0; pass < 2; ++pass) { // a fresh table, then one that knows every cube
            std::vector<uint8_t> viaTable = colours;
            regionAccumulator sums;
            brimcotCountAndPaint(viaTable.data(), pixels, t, sums, &table);
            EXPECT_TRUE(viaTable == direct);
            for (const regionAccumulator* s : {&sums, &directSums}) {
                EXPECT_EQ(s->Nwp, expected.Nwp);
                EXPECT_EQ(s->Iwp, expected.Iwp);
                EXPECT_EQ(s->Np, expected.Np);
                EXPECT_EQ(s->Ip, expected.Ip);
                EXPECT_EQ(s->Nsp, expected.Nsp);
                EXPECT_EQ(s->Isp, expected.Isp);
                EXPECT_EQ(s->Nn, expected.Nn);
                EXPECT_EQ(s->In, expected.In);
            }
        }
    }
}

// Every colour's row in the table is its stain test: the bins below cover every intensity, so
// a colour's marks say whether it passed (a bin) or not (negative). Hue windows inside [0, 1],
// wrapping past 1 and holding the grey hue 0, and saturation thresholds of 0 and above.
TEST(BrimcotPixels, EveryCubeDecidesEachColourAsItsStainTest)
{
    auto covering = [](double hue, double width, double saturation) {
        BrimcotThresholds t;
        t.hueValue = hue;
        t.hueWidth = width;
        t.saturationThreshold = saturation;
        t.iwpHigh = 255;
        t.inpHigh = 255;
        return t;
    };
    const BrimcotThresholds sets[] = {covering(0.1, 0.5, 0.04), covering(0.9, 0.4, 0.0), covering(0.5, 0.3, 0.2),
                                      covering(0.02, 0.1, 0.0)};
    for (const BrimcotThresholds& t : sets) {
        SCOPED_TRACE(testing::Message() << "hue " << t.hueValue << " width " << t.hueWidth << " saturation "
                                        << t.saturationThreshold);
        BrimcotClassTable table;
        int64_t wrong = 0;
        for (uint32_t r = 0; r < 256; ++r) {
            for (uint32_t g = 0; g < 256; ++g) {
                for (uint32_t b = 0; b < 256; ++b) {
                    const uint32_t cube = BrimcotClassTable::cubeOf(r, g, b);
                    uint32_t block = table.cubes()[cube];
                    if (block == BrimcotClassTable::kUndecided)
                        block = table.decideCube(cube, t);
                    const uint32_t row =
                        table.blocks()[block + BrimcotClassTable::placeOf(r, g, b)] >> BrimcotClassTable::kRowShift;
                    int I = 0;
                    const uint8_t marks = brimcotClassify(uint8_t(r), uint8_t(g), uint8_t(b), t, &I);
                    const uint32_t expected = r == 255 || g == 255 || b == 255 ? 2 : (marks & kMarkNegative) ? 0 : 1;
                    if (row != expected && ++wrong <= 5)
                        ADD_FAILURE() << "colour " << r << "," << g << "," << b << ": row " << row << ", test " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The table pass reads and paints pixels in groups: runs of every length up to a few groups,
// starting anywhere, give the classification's counts and paint and leave the bytes after
// the run as they were.
TEST(BrimcotPixels, ColourTableRunsOfAnyLengthStayInsideTheirPixels)
{
    std::vector<uint8_t> colours;
    for (int i = 0; i < 64; ++i)
        colours.insert(colours.end(), {static_cast<uint8_t>(37 * i + 11), static_cast<uint8_t>(91 * i + 3),
                                       static_cast<uint8_t>(53 * i + 200)});
    const BrimcotThresholds t;
    BrimcotClassTable table;
    for (int64_t start = 0; start < 3; ++start) {
        for (int64_t length = 1; length + start <= 40; ++length) {
            SCOPED_TRACE(testing::Message() << "start " << start << " length " << length);
            std::vector<uint8_t> direct = colours;
            std::vector<uint8_t> viaTable = colours;
            regionAccumulator directSums, sums;
            brimcotCountAndPaint(direct.data() + 3 * start, length, t, directSums);
            brimcotCountAndPaint(viaTable.data() + 3 * start, length, t, sums, &table);
            EXPECT_TRUE(viaTable == direct);
            EXPECT_TRUE(std::equal(viaTable.begin() + 3 * (start + length), viaTable.end(),
                                   colours.begin() + 3 * (start + length)));
            EXPECT_EQ(sums.Nwp + sums.Np + sums.Nsp + sums.Nn, directSums.Nwp + directSums.Np + directSums.Nsp + directSums.Nn);
            EXPECT_EQ(sums.Iwp + sums.Ip + sums.Isp + sums.In, directSums.Iwp + directSums.Ip + directSums.Isp + directSums.In);
        }
    }
}

// A view shared out in chunks among threads, looking colours up in the table they decided
// together, gives the counts and the paint of one pass over the whole view, for views of every
// size around the chunk size (the small ones counted first, deciding part of the table as they
// go) and for views after the first, whose colours the table already knows.
TEST(BrimcotPixels, ViewsCountedInPartsAtOnceGiveTheCountsAndPaintOfOnePass)
{
    const BrimcotThresholds t;
    auto colourOf = [](int64_t i, int seed) {
        uint32_t h = static_cast<uint32_t>(i) * 2654435761u ^ static_cast<uint32_t>(seed) * 40503u;
        h ^= h >> 15;
        // Mostly stained-looking browns and pale background, with some saturated noise.
        return std::array<uint8_t, 3>{static_cast<uint8_t>(90 + (h & 127)), static_cast<uint8_t>(40 + ((h >> 8) & 127)),
                                      static_cast<uint8_t>((h >> 16) & 255)};
    };
    const int64_t m = BrimcotParallelCounter::kChunk;
    for (const int parts : {1, 2, 3, 4}) {
        BrimcotParallelCounter counter(parts);
        EXPECT_EQ(counter.parts(), parts);
        int seed = 0;
        for (const int64_t pixels : {int64_t{1}, int64_t{5}, m - 1, m, 2 * m + 1, 3 * m + 7, 4 * m, int64_t{1000 * 1000}}) {
            for (int view = 0; view < 2; ++view, ++seed) {
                SCOPED_TRACE(testing::Message() << parts << " parts, " << pixels << " pixels, view " << view);
                std::vector<uint8_t> colours(static_cast<size_t>(pixels) * 3 + 3, 77);
                for (int64_t i = 0; i < pixels; ++i) {
                    const auto c = colourOf(i, seed);
                    std::copy(c.begin(), c.end(), colours.begin() + 3 * i);
                }
                std::vector<uint8_t> whole = colours, cut = colours;
                regionAccumulator wholeSums, cutSums;
                brimcotCountAndPaint(whole.data(), pixels, t, wholeSums);
                counter.countAndPaint(cut.data(), pixels, t, cutSums);
                ASSERT_TRUE(cut == whole);
                EXPECT_EQ(cutSums.Nwp, wholeSums.Nwp);
                EXPECT_EQ(cutSums.Iwp, wholeSums.Iwp);
                EXPECT_EQ(cutSums.Np, wholeSums.Np);
                EXPECT_EQ(cutSums.Ip, wholeSums.Ip);
                EXPECT_EQ(cutSums.Nsp, wholeSums.Nsp);
                EXPECT_EQ(cutSums.Isp, wholeSums.Isp);
                EXPECT_EQ(cutSums.Nn, wholeSums.Nn);
                EXPECT_EQ(cutSums.In, wholeSums.In);
                EXPECT_GT(wholeSums.Nwp + wholeSums.Np + wholeSums.Nsp + wholeSums.Nn, 0.0);
            }
        }
    }
}

TEST(BrimcotNumberText, SignificantDigitsTable)
{
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {12, 24, "12."},
        {0, 24, "0."},
        {0.5, 6, "0.5"},
        {0.04, 6, "4.e-002"},
        {0.05, 6, "5.e-002"},
        {123456, 6, "123456"},
        {1234567, 6, "1.23457e+006"},
        {0.999999949, 6, "1."},
        {-2.5, 6, "-2.5"},
        {1.0 / 3.0, 6, "0.333333"},
        {73, 24, "73."},
        {0.1, 24, "0.10000000000000001"},
        // The form is the value's, chosen before the rounding carries into another digit.
        {0.0999999999, 6, "1.e-001"},
        {-0.0999999999, 6, "-1.e-001"},
        {0.0000999999, 3, "1.e-004"},
        {999999.5, 6, "1000000"},
        {9.96, 2, "10."},
        {99.96, 3, "100."},
        {999999999.9, 6, "1.e+009"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brimcotNumberText(c.value, c.digits), c.text) << c.value << " with " << c.digits;
}

TEST(BrimcotAlgorithm, ZoomScalesCountsToFullResolution)
{
    CAlgorithm algorithm;
    std::vector<uint8_t> px;
    for (int i = 0; i < 10; ++i)
        px.insert(px.end(), {230, 200, 170}); // weak
    ViewRecord view;
    view.ViewBufferPointer = px.data();
    view.Zoom = 0.5;
    view.MPP = 0.25;
    view.P1x = 0;
    view.P2x = 10;
    view.P1y = 0;
    view.P2y = 1;
    ViewPosRecord position;
    ASSERT_EQ(algorithm.AnalyzeView(&view, &position), 0);
    auto* region = static_cast<regionAccumulator*>(position.RegionData);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->Nwp, 40);
    EXPECT_EQ(region->Iwp, 200 * 40);
    EXPECT_DOUBLE_EQ(algorithm.pixelArea(), 0.25 * 0.25 / 1000 / 1000);
    // The algorithm owns the region's sums until the region reports or the run is cleaned up.
    EXPECT_EQ(algorithm.AnalyzeView(nullptr, &position), -1);
}

TEST(BrimcotAlgorithm, ParameterDefinitionsAndTitle)
{
    CAlgorithm algorithm;
    struct Expect {
        const char* name;
        int type;
        double value, min, max;
    };
    const Expect table[] = {
        {"Hue Value", eDouble, 0.1, 0, 1},
        {"Hue Width", eDouble, 0.5, 0, 1},
        {"Color Saturation Threshold", eDouble, 0.04, 0, 1},
        {"Iwp(High)", eInteger, 220, 0, 255},
        {"Iwp(Low) = Ip (High)", eInteger, 175, 0, 255},
        {"Ip(Low) = Isp(High)", eInteger, 100, 0, 255},
        {"Isp (Low)", eInteger, 0, 0, 255},
        {"Inp(High)", eInteger, -1, -1, 255},
    };
    for (int i = 0; i < 8; ++i) {
        cZeltParameter p;
        ASSERT_EQ(algorithm.GetAlgorithmParameterInfo(&p, i), 0);
        EXPECT_STREQ(p.getName(), table[i].name);
        EXPECT_EQ(p.getType(), table[i].type);
        EXPECT_EQ(p.getRequired(), 1);
        if (table[i].type == eDouble) {
            double v = 0, lo = 0, hi = 0;
            p.getValue(&v);
            p.getMin(&lo);
            p.getMax(&hi);
            EXPECT_EQ(v, table[i].value);
            EXPECT_EQ(lo, table[i].min);
            EXPECT_EQ(hi, table[i].max);
        } else {
            int32_t v = 0, lo = 0, hi = 0;
            p.getValue(&v);
            p.getMin(&lo);
            p.getMax(&hi);
            EXPECT_EQ(v, table[i].value);
            EXPECT_EQ(lo, table[i].min);
            EXPECT_EQ(hi, table[i].max);
        }
    }
    cZeltParameter extra;
    EXPECT_EQ(algorithm.GetAlgorithmParameterInfo(&extra, 8), -1);

    const cZeltInfo* info = algorithm.GetTitleInfo();
    EXPECT_STREQ(info->getTitle(), "Halmet 2004-08-11");
    EXPECT_EQ(info->getParameterCount(), 8);
    EXPECT_EQ(info->getZeltVersion(), 20001);
    ASSERT_EQ(info->getResultTitleCount(), 13);
    const char* last = nullptr;
    info->getResultTitle(13, &last);
    EXPECT_STREQ(last, "Positivity = NPositive/NTotal");
    algorithm.GetTitleInfo();
    EXPECT_EQ(info->getResultTitleCount(), 13);
}

} // namespace
