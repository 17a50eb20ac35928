// The base part of every solution: its stored object "Solution" and the mapping of score images
// to result pixels, discrete and real-valued.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ClassifierTestSupport.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/Solution.h"

namespace {

using classifier_test::recorded;
using classifier_test::restoreFrom;

// Only isTrained is overridden, so whatever else the tests call on a solution runs the base
// class's own code.
struct PlainSolution : Tamsk::Solution {
    bool isTrained() const override { return false; }
};

Corrig::Image<float> scoreImage(const std::vector<std::vector<float>>& bands)
{
    // The image is one row high and takes its width from the first band, so the list must not be
    // empty and no later band may be longer than the first, or the copy below would run past its
    // row.
    Corrig::Image<float> image(int32_t(bands[0].size()), 1, int32_t(bands.size()));
    for (size_t b = 0; b < bands.size(); ++b)
        std::copy(bands[b].begin(), bands[b].end(), image.getBand(int32_t(b)));
    return image;
}

std::vector<uint8_t> pixels(const Corrig::Image<uint8_t>& image, int32_t band = 0)
{
    const uint8_t* p = image.getBand(band);
    // The range covers width times height values, so comparing the result with a literal checks
    // the image's size as well as its pixels.
    return std::vector<uint8_t>(p, p + image.getWidth() * image.getHeight());
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SolutionMappingTest, DiscreteMappingOfTwoClassesAndOfMore)
{
    PlainSolution s; // "Background" 0 and "Feature 1" 1
    // The output starts as 9 x 9 with three bands, so the checks below pass only if the mapping
    // gives it a new shape.
    Corrig::Image<uint8_t> out(9, 9, 3);
    // One band decides between two classes by its sign: 0.0001 gives class 1, while exactly 0.0
    // and NaN give class 0.
    s.mapDiscreteResult(scoreImage({{-0.5f, 0.0f, 0.0001f, kNaN}}), out);
    EXPECT_EQ(out.getNumBands(), 1);
    EXPECT_EQ(pixels(out), std::vector<uint8_t>({0, 0, 1, 0}));

    s.classInfo.setClass("Tumor", 3, Fenwar::Color());
    // With a band per class the highest score wins and a tie goes to the lower band: 2, 5, 5 gives
    // class 1 and 0, 0, 0 gives class 0. NaN in band 0 yields class 0 even against a 9, as no
    // comparison with NaN holds.
    s.mapDiscreteResult(scoreImage({{2.0f, kNaN, 0.0f}, {5.0f, 9.0f, 0.0f}, {5.0f, 1.0f, 0.0f}}), out);
    EXPECT_EQ(pixels(out), std::vector<uint8_t>({1, 0, 0}));

    PlainSolution one;
    one.classInfo.clear();
    one.classInfo.setClass("Only", 7, Fenwar::Color());
    // A single class takes both pixels whatever the sign of the score, and the value written is
    // its ID 7, not its index 0.
    one.mapDiscreteResult(scoreImage({{-3.0f, 4.0f}}), out);
    EXPECT_EQ(pixels(out), std::vector<uint8_t>({7, 7}));
}

TEST(SolutionMappingTest, MoreScoreBandsThanClassesAreRefusedBeforeTheOutputChanges)
{
    PlainSolution one;
    one.classInfo.clear();
    one.classInfo.setClass("Only", 7, Fenwar::Color());
    Corrig::Image<uint8_t> out(2, 1, 1);
    // No class here has the ID 42, so pixels still at 42 after a throw show that nothing was
    // written first.
    out.fill(42);
    EXPECT_THROW(one.mapDiscreteResult(scoreImage({{1.0f, 2.0f}, {3.0f, 4.0f}}), out), Fenwar::Exception);
    EXPECT_EQ(pixels(out), std::vector<uint8_t>({42, 42}));
    Corrig::Image<float> noBands(2, 1, 0);
    EXPECT_THROW(one.mapDiscreteResult(noBands, out), Fenwar::Exception);
    PlainSolution two;
    EXPECT_THROW(two.mapDiscreteResult(scoreImage({{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}}), out), Fenwar::Exception);
    PlainSolution none;
    none.classInfo.clear();
    EXPECT_THROW(none.mapDiscreteResult(scoreImage({{1.0f, 2.0f}}), out), Fenwar::Exception);
    EXPECT_EQ(pixels(out), std::vector<uint8_t>({42, 42}));
}

TEST(SolutionMappingTest, RealMappingStaysWithinZeroTo254AndKeepsBandOrder)
{
    PlainSolution s;
    Corrig::Image<uint8_t> out;
    // With the range 2.0, a score of 0 lands on 128, 1.999 and above on 254, and -2.0 and below on
    // 0, as does NaN. -1.999 still gives 1, so 0 marks the bottom of the range.
    s.mapRealResult(scoreImage({{2.0f, 1.999f, 0.0f, -1.999f, -2.0f, kNaN, 100.0f}, {0.0f, 0, 0, 0, 0, 0, -100.0f}}),
                    out, 2.0);
    ASSERT_EQ(out.getNumBands(), 2);
    EXPECT_EQ(pixels(out, 0), std::vector<uint8_t>({254, 254, 128, 1, 0, 0, 254}));
    EXPECT_EQ(pixels(out, 1), std::vector<uint8_t>({128, 128, 128, 128, 128, 128, 0}));
    // A range of 0 leaves nothing to scale by, and the mapping turns into a threshold: 0 and above
    // give 254, below 0 gives 0.
    s.mapRealResult(scoreImage({{0.0f, 0.5f, -0.5f}}), out, 0.0);
    EXPECT_EQ(pixels(out), std::vector<uint8_t>({254, 254, 0}));
}

TEST(SolutionTest, TheBaseHasNoSettingsAndNeedsNoPadding)
{
    PlainSolution s;
    Tamsk::Options o;
    o.set("padding", int32_t(8));
    s.setOptions(o);
    s.reset();
    // The padding option set above is not kept: after setOptions and reset there are no entries,
    // and the required padding is still 0.
    EXPECT_TRUE(s.getOptions().entries().empty());
    EXPECT_FALSE(s.usesFeatureProcessing());
    EXPECT_FALSE(s.showsBestSoFar());
    EXPECT_EQ(s.requiredPadding(), 0);
    EXPECT_EQ(s.bandCount, 0u);
    EXPECT_TRUE(s.bias.empty());
    EXPECT_EQ(s.channelInfo.bandCount, 1u);
    EXPECT_EQ(s.classInfo.getNumClasses(), 2);
}

TEST(SolutionStorageTest, AnUntrainedSolutionStoresAnEmptyBiasAndBandCountZero)
{
    PlainSolution s;
    const std::string text = recorded(s);
    EXPECT_EQ(text.find("<obj id=\"Solution\">"), text.find("<obj")) << text;
    EXPECT_NE(text.find("<obj id=\"Bias\"><v sz=\"0\"></v>"), std::string::npos) << text;
    EXPECT_NE(text.find("</obj>0 "), std::string::npos) << text; // band count after the channels

    PlainSolution back;
    // A value other than 0 beforehand shows that the 0 checked below really came from the text.
    back.bandCount = 9;
    restoreFrom(back, text);
    EXPECT_EQ(back.bandCount, 0u);
    // The text holds no bias entries, yet the restored solution has one zero for each of its two
    // classes.
    EXPECT_EQ(back.bias, std::vector<double>({0.0, 0.0}));
    EXPECT_EQ(recorded(back), recorded(back)); // stable
}

TEST(SolutionStorageTest, RestoredBiasIsMadeOneEntryPerClass)
{
    PlainSolution s;
    s.classInfo.addClass("Third");
    s.bandCount = 3;
    s.channelInfo.setDefaults(3);
    s.bias = {0.5};
    PlainSolution padded;
    restoreFrom(padded, recorded(s));
    EXPECT_EQ(padded.bias, std::vector<double>({0.5, 0.0, 0.0}));
    EXPECT_EQ(padded.bandCount, 3u);
    EXPECT_EQ(padded.classInfo, s.classInfo);
    EXPECT_EQ(recorded(padded.channelInfo), recorded(s.channelInfo));

    // Five entries for three classes: the text keeps all five, at six significant digits, and only
    // restoring cuts them to three. Hence 0.1234567 comes back as 0.123457.
    s.bias = {0.1234567, 1234567.0, 0.00001, 250.0, 7.0};
    const std::string text = recorded(s);
    EXPECT_NE(text.find("<v sz=\"5\">0.123457 1.23457e+06 1e-05 250 7</v>"), std::string::npos) << text;
    PlainSolution cut;
    restoreFrom(cut, text);
    ASSERT_EQ(cut.bias.size(), 3u);
    EXPECT_DOUBLE_EQ(cut.bias[0], 0.123457);
    EXPECT_DOUBLE_EQ(cut.bias[2], 0.00001);
    EXPECT_EQ(recorded(cut), recorded(cut));
}

TEST(SolutionStorageTest, DamagedTextsChangeNothing)
{
    PlainSolution s;
    s.bandCount = 3;
    s.bias = {1.0, 2.0};
    const std::string good = recorded(s);
    PlainSolution target;
    target.bandCount = 5;
    target.bias = {9.0};
    try {
        // A stored class list is a well-formed object of another kind, so it is the object's name
        // that must be refused.
        restoreFrom(target, recorded(target.classInfo));
        FAIL() << "another object was taken for a solution";
    } catch (const Fenwar::IOException& e) {
        EXPECT_STREQ(e.what(), "Corrupted DataStream while restoring Solution");
    }
    std::string negative = good;
    negative.replace(negative.find("<v sz=\"2\">"), 10, "<v sz=\"-2\">");
    EXPECT_THROW(restoreFrom(target, negative), Fenwar::IOException);
    std::string badBands = good;
    badBands.replace(badBands.find("</obj>3 "), 8, "</obj>-3 ");
    EXPECT_THROW(restoreFrom(target, badBands), Fenwar::IOException);
    // The cut is at the very end, when the earlier fields have already been read, so the target
    // may only be changed once the whole text has been accepted.
    EXPECT_THROW(restoreFrom(target, good.substr(0, good.size() - 10)), Fenwar::IOException);
    EXPECT_EQ(target.bandCount, 5u);
    EXPECT_EQ(target.bias, std::vector<double>({9.0}));
}

} // namespace
