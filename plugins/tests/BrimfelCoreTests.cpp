// The counting core of the fluorescence counter: the dye class numbering, the statistics and
// their totals, dye names and class colours, the value text and the pixel pass.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "base/cString.h"
#include "plugins/brimfel/BrimfelValueText.h"
#include "plugins/brimfel/DyeColours.h"
#include "plugins/brimfel/cDyeCombinationTable.h"
#include "plugins/brimfel/cDyeStatistics.h"
#include "plugins/brimfel/classifyDyePixels.h"

namespace {

using Sets = std::vector<std::vector<int32_t>>;

// Checks the counting core against exact values, from the numbering of the dye classes to the
// pixel pass. The class index ties the parts together: class k of the combination table is also
// entry k of cDyeStatistics::classes and of the colours from BuildClassColours, so a change in the
// numbering affects them all. Statistics must be given their shape by Init before anything is
// counted into them. PassRun does this and then classifies a view one row high, whose counts,
// threshold levels and markup the later tests read.
Sets setsOf(const cDyeCombinationTable& table)
{
    Sets sets;
    for (int32_t k = 0; k < table.classCount(); ++k) {
        std::vector<int32_t> dyes;
        // GetCombination fills the caller's list and leaves it alone for an index outside the
        // table. A new list for each class keeps an earlier answer from showing up as this one's.
        table.GetCombination(k, dyes);
        sets.push_back(dyes);
    }
    return sets;
}

TEST(DyeCombination, ClassesBySizeThenLexicographically)
{
    EXPECT_EQ(setsOf(cDyeCombinationTable(1)), (Sets{{0}}));
    // Each non-empty set of dyes is a class, so n dyes give 2^n - 1 of them: 7 for three dyes, 15
    // for four and 31 for five.
    EXPECT_EQ(setsOf(cDyeCombinationTable(3)), (Sets{{0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}}));
    EXPECT_EQ(setsOf(cDyeCombinationTable(4)), (Sets{{0}, {1}, {2}, {3}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3},
                                                     {0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}, {0, 1, 2, 3}}));
    const cDyeCombinationTable five(5);
    const Sets sets = setsOf(five);
    ASSERT_EQ(sets.size(), 31u);
    // With five dyes the single ones take 0 to 4 and the ten pairs 5 to 14, so these two checks
    // pin the first and the last pair. Index 30 is the class of all five.
    EXPECT_EQ(sets[5], (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(sets[14], (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(sets[30], (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // A dye count of zero or less gives an empty table rather than an error.
    EXPECT_TRUE(setsOf(cDyeCombinationTable(0)).empty());
    EXPECT_TRUE(setsOf(cDyeCombinationTable(-2)).empty());
}

TEST(DyeCombination, LookupOutsideTheTableLeavesTheListAlone)
{
    const cDyeCombinationTable three(3);
    // Filled with a dye number that a table of three dyes cannot return, so an unwanted write
    // would show. Valid indexes run from 0 to 6, which makes 7 the first one past the end.
    std::vector<int32_t> dyes = {4, 4, 4};
    three.GetCombination(7, dyes);
    EXPECT_EQ(dyes, (std::vector<int32_t>{4, 4, 4}));
    three.GetCombination(-1, dyes);
    EXPECT_EQ(dyes, (std::vector<int32_t>{4, 4, 4}));
    three.GetCombination(4, dyes);
    // The answer replaces the list and is not appended: three entries go in and two come out.
    EXPECT_EQ(dyes, (std::vector<int32_t>{0, 2}));
    const cDyeCombinationTable unbuilt;
    // A table built without a dye count has no classes, so even index 0 leaves the list as it was.
    unbuilt.GetCombination(0, dyes);
    EXPECT_EQ(dyes, (std::vector<int32_t>{0, 2}));
}

// Fills statistics with values that depend on the seed and the dye, so that a mix-up of slots
// changes a number. With seed 3 the view has 30 analysed and 12 positive pixels, dye 1 has 4
// positive ones, and its records hold an intensity of 301 over 6 pixels. Init has to come first
// because it creates the records that the loop fills.
void count(cDyeStatistics& s, int32_t dyes, int32_t bins, double seed)
{
    s.Init(dyes, bins);
    s.analysedPixels = 10 * seed;
    s.positivePixels = 4 * seed;
    for (int i = 0; i < dyes; ++i)
        s.dyePositivePixels[i] = seed + i;
    for (auto& records : s.classes)
        for (DyeRecord& r : records) {
            r.intensitySum = 100 * seed + r.dye;
            r.pixelCount = 2 * seed;
        }
}

TEST(DyeStatsAndTitles, InitShapesClassesAndTotalsAddViews)
{
    cDyeStatistics three;
    three.Init(3, 256);
    ASSERT_EQ(three.classes.size(), 7u);
    std::vector<size_t> sizes;
    for (const auto& records : three.classes)
        sizes.push_back(records.size());
    // A class keeps one record for each of its dyes: three classes of one dye, three pairs and one
    // class of all three.
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 1, 1, 2, 2, 2, 3}));
    // Class 5 is the pair {1, 2}, so its second record belongs to dye 2.
    EXPECT_EQ(three.classes[5][1].dye, 2);
    EXPECT_EQ(three.binCount, 256);

    cDyeStatistics view;
    count(view, 2, 4096, 3);
    // A null total asks AccumulateInto to create the object, with the view's own shape and bin
    // count. The caller owns it from then on, which is why a unique_ptr takes it over below.
    cDyeStatistics* total = nullptr;
    AccumulateInto(view, total);
    ASSERT_NE(total, nullptr);
    std::unique_ptr<cDyeStatistics> owner(total);
    EXPECT_EQ(total->binCount, 4096);
    EXPECT_EQ(total->analysedPixels, 30);
    EXPECT_EQ(total->classes[2][1].intensitySum, 301);
    EXPECT_EQ(total->dyePositivePixels[1], 4);
    AccumulateInto(view, total);
    // The second view is added to the existing object. A new allocation here would leave owner
    // with the old one and lose the first view's counts.
    EXPECT_EQ(total, owner.get());
    // Both views are the same, so each sum doubles: 30 to 60 analysed, 12 to 24 positive and 301
    // to 602 for the intensity.
    EXPECT_EQ(total->analysedPixels, 60);
    EXPECT_EQ(total->positivePixels, 24);
    EXPECT_EQ(total->classes[2][1].intensitySum, 602);
    EXPECT_EQ(total->classes[0][0].pixelCount, 12);
    EXPECT_EQ(total->dyePositivePixels[0], 6);

    // Another dye count merges nothing, but its positive slots still add up.
    cDyeStatistics other;
    count(other, 1, 256, 1);
    AccumulateInto(other, total);
    // The 10 analysed pixels of the one-dye view are not added, while its one positive pixel takes
    // slot 0 from 6 to 7.
    EXPECT_EQ(total->analysedPixels, 60);
    EXPECT_EQ(total->dyePositivePixels[0], 7);
    // Merging an object into itself is ignored; otherwise the 60 would become 120.
    total->Merge(*total);
    EXPECT_EQ(total->analysedPixels, 60);
}

TEST(DyeColours, NamesMatchWithoutBlanksAndCase)
{
    cString name(" d a\tp\ri\n ");
    // The blanks are removed in place, from the middle of the name as well as its ends, and the
    // stored length follows.
    EXPECT_EQ(name.stripWhitespace(), "dapi");
    EXPECT_EQ(name, "dapi");
    EXPECT_EQ(name.length(), 4);
    cString blanks("   ");
    EXPECT_EQ(blanks.stripWhitespace(), "");
    EXPECT_EQ(blanks.length(), 0);
    EXPECT_TRUE(dyeNamesMatch("fitc ", "FITC"));
    EXPECT_TRUE(dyeNamesMatch(" d a p i", "DAPI"));
    // The whole name has to match, so a common beginning is not enough. A list joined with a comma
    // counts as one name, and a caller must split it before comparing.
    EXPECT_FALSE(dyeNamesMatch("DAPI", "DAPI2"));
    EXPECT_FALSE(dyeNamesMatch("DAPI,FITC", "DAPI"));
}

TEST(DyeColours, SaturationBrightnessAndClassColours)
{
    // Red sits in the high byte of the packed number, green in the middle and blue in the low one.
    EXPECT_EQ(PackColour({200, 100, 50}), 200 * 65536 + 100 * 256 + 50);
    const ColourTriple unpacked = UnpackColour(200 * 65536 + 100 * 256 + 50);
    EXPECT_EQ(unpacked.red, 200);
    EXPECT_EQ(unpacked.green, 100);
    EXPECT_EQ(unpacked.blue, 50);
    struct Case {
        // The second colour is expected after SaturateColour, the third after BrightenColour has
        // worked on that result.
        ColourTriple in, saturated, brightened;
    };
    // Saturation takes the lowest channel to 0, keeps the highest and stretches the one between:
    // for {200, 100, 50} green becomes (100 - 50) x 200 / 150, about 67. Brightening then scales
    // the highest to 255, so 67 x 255 / 200 gives 85. Equal channels have no spread to stretch and
    // stay as they are, and black, with no highest channel to scale by, becomes white.
    const Case cases[] = {
        {{200, 100, 50}, {200, 67, 0}, {255, 85, 0}},
        {{16, 32, 48}, {0, 24, 48}, {0, 127, 255}},
        {{100, 100, 100}, {100, 100, 100}, {255, 255, 255}},
        {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        ColourTriple t = c.in;
        SaturateColour(t);
        EXPECT_EQ(PackColour(t), PackColour(c.saturated)) << c.in.red << "," << c.in.green << "," << c.in.blue;
        BrightenColour(t);
        EXPECT_EQ(PackColour(t), PackColour(c.brightened));
    }
    // The colours come in class order, the dyes first and then their mixtures. A mixture has the
    // channels of all its dyes, so red and green give 0xFFFF00.
    EXPECT_EQ(BuildClassColours({0xFF0000, 0x00FF00}), (std::vector<int32_t>{0xFF0000, 0x00FF00, 0xFFFF00}));
    EXPECT_EQ(BuildClassColours({0x0000FF, 0x00FF00, 0xFF0000}),
              (std::vector<int32_t>{0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFFFFFF}));
    EXPECT_TRUE(BuildClassColours({}).empty());
    // The outer bytes change places and green stays. The decimal values below are the same pure
    // red and blue, and show that a second swap undoes the first.
    EXPECT_EQ(SwapRedBlue(0x123456), 0x563412);
    EXPECT_EQ(SwapRedBlue(0x0000FF), 0xFF0000);
    EXPECT_EQ(SwapRedBlue(255), 16711680);
    EXPECT_EQ(SwapRedBlue(16711680), 255);
}

TEST(BrimfelValueText, FourSignificantDigits)
{
    // Trailing zeros go but the decimal point stays, as in "2.". The form is chosen before
    // rounding: 9999.7 has four digits before the point, so it gets no decimals and becomes
    // "10000", while 999.96 is rounded to 1000.0 and loses just the zero. An exponent, with three
    // digits, appears from 12345 upwards and at 0.05 and below in these cases. The exact half in
    // 12345 goes up, to 1.235.
    const std::pair<double, const char*> cases[] = {
        {2, "2."},          {0, "0."},          {0.5, "0.5"},         {12.5, "12.5"},
        {1234, "1234"},     {0.0123, "1.23e-002"}, {0.05, "5.e-002"}, {12345, "1.235e+004"},
        {128.0 / 65536, "1.953e-003"}, {128.0 / 256, "0.5"}, {1, "1."}, {-1, "-1."},
        {2.5e-7, "2.5e-007"}, {0.12345678, "0.1235"}, {9999.7, "10000"}, {0.99996, "1."},
        {999.96, "1000."},  {1e20, "1.e+020"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(brimfelValueText(value), text) << value;
}

// One view of samples with its mask, classified with one or two dyes.
struct PassRun {
    // The view passed to the classifier holds bare pointers into these vectors, so they are
    // members and are filled before the pointers are taken.
    std::vector<std::vector<uint16_t>> planes;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> markup;
    DyeSettings settings;
    cDyeStatistics stats;

    PassRun(int bits, std::vector<std::vector<uint16_t>> samples, std::vector<uint8_t> masks, double low, double high,
            int dyes = 1)
        : planes(std::move(samples)), mask(std::move(masks))
    {
        // The width comes from the mask, so each sample plane must have at least as many entries.
        const int width = static_cast<int>(mask.size());
        // Filled with a value the pass is not expected to produce, so a pixel it fails to write
        // shows up in the colour checks.
        markup.assign(static_cast<size_t>(width) * 3, 0xAB);
        settings.dyeCount = dyes;
        for (int d = 0; d < dyes; ++d) {
            settings.dyeChannels[d] = d;
            settings.thresholds[d].minFraction = low;
            settings.thresholds[d].maxFraction = high;
        }
        // One bin for each possible sample value: 256 for 8 bits and 65536 for 16.
        stats.Init(dyes, 1 << bits);
        DyeViewPlanes view;
        view.width = width;
        view.height = 1;
        view.bitsPerSample = bits;
        for (const auto& p : planes)
            view.channelPlanes.push_back(p.data());
        view.markup = markup.data();
        view.mask = mask.data();
        view.classColours = BuildClassColours(std::vector<int32_t>(static_cast<size_t>(dyes), 0x0000FF));
        // Two dyes need three class colours that can be told apart: green for dye 0, red for dye 1
        // and yellow for both.
        if (dyes == 2)
            view.classColours = {0x00FF00, 0xFF0000, 0xFFFF00};
        classifyDyePixels(view, settings, stats);
    }
    std::vector<uint8_t> pixel(int p) const { return {markup[3 * p], markup[3 * p + 1], markup[3 * p + 2]}; }
};

TEST(ClassifyDyePixels, LevelsMasksCountsAndMarkup)
{
    // Samples 0, 50, 51, 243, 255 unmasked, then 200 under masks 1, 2 and 3.
    const std::vector<uint8_t> masks = {0, 0, 0, 0, 0, 1, 2, 3};
    struct Row {
        int bits;
        // 257 is 65535 / 255, so it stretches 8-bit samples over the full 16-bit range and the
        // same pixels pass the thresholds in both depths.
        uint16_t scale; // 8-bit samples times this
        double high;
        uint16_t minLevel, maxLevel;
        double analysed, positive, sum, count;
    };
    // Masks 1 and 2 take a pixel out of the analysis and mask 3 does not, which leaves 6 of the 8
    // samples. Of these 0 and 50 lie below the minimum of 0.2 x 255 = 51. The limits themselves
    // are inside the window: 51 and 255 both count.
    const Row rows[] = {
        // 51 + 243 + 255 + 200 present (maxLevel 255).
        {8, 1, 1.0, 51, 255, 6, 4, 51 + 243 + 255 + 200, 4},
        // maxFraction 0.95: maxLevel 242, so 243 and 255 fall out.
        {8, 1, 0.95, 51, 242, 6, 2, 51 + 200, 2},
        {16, 257, 1.0, 13107, 65535, 6, 4, 257.0 * (51 + 243 + 255 + 200), 4},
    };
    for (const Row& row : rows) {
        // The number tells which row failed: 810, 809.5 or 1610.
        SCOPED_TRACE(row.bits * 100 + row.high * 10);
        std::vector<uint16_t> plane;
        for (uint16_t v : {0, 50, 51, 243, 255, 200, 200, 200})
            plane.push_back(static_cast<uint16_t>(v * row.scale));
        PassRun run(row.bits, {plane}, masks, 0.2, row.high);
        // The fractions are turned into sample levels with the remainder dropped: 0.95 x 255 =
        // 242.25 gives 242, and 0.2 x 65535 gives 13107.
        EXPECT_EQ(run.settings.thresholds[0].minLevel, row.minLevel);
        EXPECT_EQ(run.settings.thresholds[0].maxLevel, row.maxLevel);
        EXPECT_EQ(run.stats.analysedPixels, row.analysed);
        EXPECT_EQ(run.stats.positivePixels, row.positive);
        EXPECT_EQ(run.stats.dyePositivePixels[0], row.positive);
        EXPECT_EQ(run.stats.classes[0][0].intensitySum, row.sum);
        EXPECT_EQ(run.stats.classes[0][0].pixelCount, row.count);
        // Absent samples are grey (a 16-bit one divided by 257), present ones blue, masked black.
        EXPECT_EQ(run.pixel(0), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(run.pixel(1), (std::vector<uint8_t>{50, 50, 50}));
        EXPECT_EQ(run.pixel(2), (std::vector<uint8_t>{0, 0, 255}));
        // With the maximum at 242 this sample lies just above the window, so it is shown in grey
        // like one that is too dark.
        EXPECT_EQ(run.pixel(3), row.high < 1 ? (std::vector<uint8_t>{243, 243, 243}) : (std::vector<uint8_t>{0, 0, 255}));
        EXPECT_EQ(run.pixel(5), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(run.pixel(6), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(run.pixel(7), (std::vector<uint8_t>{0, 0, 255}));
    }
}

TEST(ClassifyDyePixels, ZeroMinimumEmptyWindowAndTwoDyes)
{
    // A minimum of 0: every analysed pixel is in the class, out-of-window ones with intensity 0.
    PassRun open(8, {{0, 100, 255}}, {0, 0, 0}, 0.0, 0.5);
    // The window is 0 to 127. All three pixels count for the class, but 100 is the one sample that
    // adds intensity and the one counted for the dye, because 0 adds nothing and 255 lies outside.
    EXPECT_EQ(open.stats.positivePixels, 3);
    EXPECT_EQ(open.stats.classes[0][0].pixelCount, 3);
    EXPECT_EQ(open.stats.classes[0][0].intensitySum, 100);
    EXPECT_EQ(open.stats.dyePositivePixels[0], 1);
    // This pixel is counted in the class and yet drawn in the grey of its sample, since the colour
    // depends on the sample being inside the window.
    EXPECT_EQ(open.pixel(2), (std::vector<uint8_t>{255, 255, 255}));
    // A minimum above the maximum: nothing is present.
    PassRun empty(8, {{0, 100, 255}}, {0, 0, 0}, 0.8, 0.2);
    // Pixels are analysed whatever the window is, so the empty one changes the positive count
    // alone.
    EXPECT_EQ(empty.stats.analysedPixels, 3);
    EXPECT_EQ(empty.stats.positivePixels, 0);
    // Two dyes: a pixel with both goes to class 2 and counts for both dyes; painted by dye 0.
    PassRun two(8, {{200, 200, 10}, {150, 10, 150}}, {0, 0, 0}, 0.2, 1.0, 2);
    // Pixel 0 has both dyes (200 and 150), pixel 1 just dye 0 and pixel 2 just dye 1, so each of
    // the three classes gets one pixel. Each dye is still counted twice, once alone and once in
    // the pair.
    EXPECT_EQ(two.stats.classes[2][0].intensitySum, 200);
    EXPECT_EQ(two.stats.classes[2][1].intensitySum, 150);
    EXPECT_EQ(two.stats.classes[2][0].pixelCount, 1);
    EXPECT_EQ(two.stats.classes[0][0].pixelCount, 1);
    EXPECT_EQ(two.stats.classes[1][0].pixelCount, 1);
    EXPECT_EQ(two.stats.dyePositivePixels[0], 2);
    EXPECT_EQ(two.stats.dyePositivePixels[1], 2);
    EXPECT_EQ(two.pixel(0), (std::vector<uint8_t>{0, 255, 0}));
    // Dye 1 is present here with 150, but the markup follows the samples of dye 0, whose 10 is
    // below the window and is drawn in grey.
    EXPECT_EQ(two.pixel(2), (std::vector<uint8_t>{10, 10, 10}));
}

// Long views go through the pass in blocks of pixels: every pixel of a view of odd length,
// with random masks and samples (some above a 12-bit full scale), gives the counts and the
// markup of the per-pixel rule: masks 1 and 2 black and not analysed; the window's samples
// present and painted in the class colour; others grey of their raw sample (white above
// full scale); a minimum of 0 makes every analysed pixel present.
TEST(ClassifyDyePixels, LongViewsFollowThePerPixelRule)
{
    struct Case {
        int bits;
        uint32_t sampleLimit;
        double low, high;
    };
    const Case cases[] = {{16, 65536, 0.2, 1.0}, {12, 65536, 0.1, 0.6}, {12, 4096, 0.0, 0.5}, {8, 256, 0.3, 0.9}};
    uint32_t seed = 7;
    auto next = [&seed] {
        // A fixed seed gives the same samples in each run, so a failure can be repeated. The
        // unsigned arithmetic wraps by definition, and the shift drops the low bits, which repeat
        // after short periods in a generator of this kind.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, window " << c.low << "-" << c.high);
        // 1013 is a prime number, so a pass in blocks of any size from 2 up to 1012 has some
        // pixels left over at the end.
        const int width = 1000 + 13;
        std::vector<uint16_t> plane(width);
        std::vector<uint8_t> mask(width);
        for (int p = 0; p < width; ++p) {
            plane[p] = static_cast<uint16_t>(next() % c.sampleLimit);
            // About a quarter of the pixels draw a mask from 0 to 3, so roughly one in sixteen
            // gets each of 1, 2 and 3 and the rest stay unmasked.
            mask[p] = static_cast<uint8_t>(next() % 8 < 2 ? next() % 4 : 0);
        }
        plane[5] = 0;
        PassRun run(c.bits, {plane}, mask, c.low, c.high);
        const uint16_t full = static_cast<uint16_t>((1u << c.bits) - 1);
        // The levels are taken from the pass itself. This test checks how they are applied, and
        // the row test above checks how they are worked out.
        const uint16_t low = run.settings.thresholds[0].minLevel, high = run.settings.thresholds[0].maxLevel;
        double analysed = 0, positive = 0, dyePositive = 0, sum = 0;
        for (int p = 0; p < width; ++p) {
            SCOPED_TRACE(p);
            if (mask[p] == 1 || mask[p] == 2) {
                EXPECT_EQ(run.pixel(p), (std::vector<uint8_t>{0, 0, 0}));
                continue;
            }
            ++analysed;
            const uint16_t s = plane[p];
            // A sample outside the window becomes 0, so from here on presence is simply a value
            // other than 0.
            const uint16_t v = s >= low && s <= high ? s : 0;
            // With a minimum of 0 a pixel is positive even when its value is 0, while the dye's
            // own count in the next line still needs a real value.
            positive += v != 0 || low == 0;
            dyePositive += v != 0;
            sum += v;
            if (v != 0) {
                EXPECT_EQ(run.pixel(p), (std::vector<uint8_t>{0, 0, 255}));
            } else {
                // Samples above full scale are white before any scaling. The others are multiplied
                // first and then divided, in float, and the cast drops the fraction: in 12 bits
                // 2048 gives 2048 x 255 / 4095 = 127.5 and so 127. Another order or rounding could
                // differ from the pass by one grey level.
                const uint8_t g = s > full ? 255
                                           : static_cast<uint8_t>(std::min(static_cast<float>(s) * 255.0f /
                                                                               static_cast<float>(full),
                                                                           255.0f));
                EXPECT_EQ(run.pixel(p), (std::vector<uint8_t>{g, g, g}));
            }
        }
        EXPECT_EQ(run.stats.analysedPixels, analysed);
        EXPECT_EQ(run.stats.positivePixels, positive);
        EXPECT_EQ(run.stats.dyePositivePixels[0], dyePositive);
        // The sums can be compared exactly: 1013 samples of at most 65535 stay far below the point
        // where a double loses whole numbers.
        EXPECT_EQ(run.stats.classes[0][0].intensitySum, sum);
        // One dye makes a single class, so its pixel count must equal the number of positive
        // pixels.
        EXPECT_EQ(run.stats.classes[0][0].pixelCount, positive);
    }
}

} // namespace
