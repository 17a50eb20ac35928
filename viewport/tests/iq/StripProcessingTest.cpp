// Stain processing of strips: the renderings in every view mode, pass-through of empty slots,
// the plane adjustments, rounding, byte order and the refusals.
#include <cmath>
#include <cstring>

#include "IQTestSupport.h"
#include "viewport/iq/dIQCommandIF.h"
#include "viewport/iq/dIQCore.h"

using iqtest::LogCapture;

namespace {

// Each test builds its own dIQCommandIF or dIQCore, so no stain, boost or concentration set in one
// test reaches the next. In the calls below a last argument of 1 goes with RGB bytes and 0 with
// BGR.
class StripProcessingTest : public fixture::TempEnvTest {
protected:
    // No concentration or boost: the renderings only unmix and rebuild.
    static void plain(dIQCore& engine)
    {
        // The gain is left as it stands, so a test that computes expected values must still read
        // it from the engine.
        engine.SetConcentration(0, 0, 0);
        engine.SetBoost(0, 0, 0);
    }
};

// The three stains cover three kinds of adjustment: concentration with boost, concentration alone
// and boost alone. Both arguments go into the XML unescaped, so they must not contain markup
// characters.
std::string setXml(const std::string& name, const char* third)
{
    return "<IQSet><Name>" + name +
           "</Name><Gain>1.2</Gain>"
           "<Stain><Name>Hematoxylin HE</Name><Concen>10</Concen><Boost>20</Boost><r>30</r><g>20</g><b>90</b></Stain>"
           "<Stain><Name>Eosin</Name><Concen>5</Concen><Boost>0</Boost><r>170</r><g>10</g><b>80</b></Stain>"
           "<Stain><Name>" +
           third + "</Name><Concen>0</Concen><Boost>10</Boost><r>120</r><g>80</g><b>40</b></Stain></IQSet>";
}

std::string viewModeXml(int mode)
{
    return "<ViewModeXML><ViewMode>" + std::to_string(mode) + "</ViewMode></ViewModeXML>";
}

} // namespace

// White has an OD of 0 in each channel, so its planes are 0, below the level at which a
// concentration is added, and the rebuild gives 255 / Antilog(0) = 255 whatever the gain.
TEST_F(StripProcessingTest, WhiteStaysWhiteInEveryViewMode)
{
    dIQCommandIF iq;
    ASSERT_EQ(iq.AddIQSetXML(setXml("Three", "DAB").c_str()), "PASS");
    for (const char* set : {"Default", "Three"}) {
        ASSERT_EQ(iq.UseSetXML(("<UseSetXML><SetName>" + std::string(set) + "</SetName></UseSetXML>").c_str()), "PASS");
        for (int mode = 0; mode < 7; ++mode) {
            ASSERT_EQ(iq.ViewModeXML(viewModeXml(mode).c_str()), "PASS");
            std::vector<uint8_t> white(40 * 30 * 3, 255);
            // With no output buffer the strip is overwritten, so the white pixels are made anew
            // for each mode.
            EXPECT_NE(iq.IQ(white.data(), 40, 30, nullptr, 0), 0) << set << " mode " << mode;
            EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](uint8_t v) { return v == 255; }))
                << set << " mode " << mode;
        }
    }
}

TEST_F(StripProcessingTest, EveryViewModeChangesStainedPixelsOfItsStains)
{
    dIQCommandIF iq;
    ASSERT_EQ(iq.AddIQSetXML(setXml("Three", "DAB").c_str()), "PASS");
    ASSERT_EQ(iq.UseSetXML("<UseSetXML><SetName>Three</SetName></UseSetXML>"), "PASS");
    const std::vector<uint8_t> input = iqtest::heStrip(64, 48, true);
    std::vector<std::vector<uint8_t>> results;
    for (int mode = 0; mode < 7; ++mode) {
        ASSERT_EQ(iq.ViewModeXML(viewModeXml(mode).c_str()), "PASS");
        std::vector<uint8_t> output(input.size());
        // The separate output keeps the input intact: each mode starts from the same pixels, and
        // the comparison with the input below stays meaningful.
        ASSERT_EQ(iq.IQ(const_cast<uint8_t*>(input.data()), 64, 48, output.data(), 0), 1) << "mode " << mode;
        EXPECT_NE(output, input) << "mode " << mode;
        // Each result is compared with those of all lower modes, 21 pairs for the seven modes, so
        // two modes that render the same stains would be caught.
        for (const auto& earlier : results)
            EXPECT_NE(output, earlier) << "mode " << mode;
        results.push_back(std::move(output));
    }
}

// No set is chosen here. IQ answers 0 for a strip it did not process, while the view mode itself
// is still accepted.
TEST_F(StripProcessingTest, NoneSetLeavesTheStripAlone)
{
    dIQCommandIF iq;
    std::vector<uint8_t> strip = iqtest::heStrip(16, 8, true);
    const std::vector<uint8_t> before = strip;
    for (int mode = 0; mode < 7; ++mode) {
        ASSERT_EQ(iq.ViewModeXML(viewModeXml(mode).c_str()), "PASS");
        EXPECT_EQ(iq.IQ(strip.data(), 16, 8, nullptr, 0), 0);
    }
    // One check after the loop is enough, because all seven modes worked in place on the same
    // buffer.
    EXPECT_EQ(strip, before);
}

TEST_F(StripProcessingTest, EmptySlotsPassTheStripThrough)
{
    dIQCore engine;
    const std::vector<uint8_t> input = iqtest::heStrip(32, 16, false);
    // The filler 7 shows that the pass-through really copies the input; an output that was never
    // written would differ from it.
    std::vector<uint8_t> output(input.size(), 7);
    // The name is matched without regard to case here: "null" is accepted and the slot then
    // reports "Null".
    ASSERT_EQ(engine.SetStainByName(1, "null"), 1);
    EXPECT_EQ(engine.slotName(1), "Null");
    EXPECT_EQ(engine.Reconstruct(const_cast<uint8_t*>(input.data()), 32, 16, output.data(), 1), 1);
    EXPECT_EQ(output, input);
    std::vector<uint8_t> inPlace = input;
    EXPECT_EQ(engine.Reconstruct(inPlace.data(), 32, 16, nullptr, 1), 1);
    EXPECT_EQ(inPlace, input);
    // The pair with an empty slot and the empty slot alone too.
    std::fill(output.begin(), output.end(), 7);
    // Slot 0 still holds a stain, so one empty slot of the pair is enough for the strip to pass
    // unchanged. The result is 1, as for a rendered strip.
    EXPECT_EQ(engine.CombinePartial(0, 1, const_cast<uint8_t*>(input.data()), 32, 16, output.data(), 1), 1);
    EXPECT_EQ(output, input);
    std::fill(output.begin(), output.end(), 7);
    // Slot 2 was not set in this test: it is empty in a new engine.
    EXPECT_EQ(engine.ExtractStain(2, const_cast<uint8_t*>(input.data()), 32, 16, output.data(), 1), 1);
    EXPECT_EQ(output, input);
}

TEST_F(StripProcessingTest, ConcentrationAddsItsOffsetToStainedPlaneValues)
{
    dIQCore engine;
    engine.SetConcentration(10, 0, 0);
    engine.SetBoost(0, 0, 0);
    const int width = 4, height = 2;
    // The work buffers are sized for the strip before StainProcessing is called directly.
    ASSERT_EQ(engine.AllocWorkBufs(width, height), 1);
    // The values sit around the threshold of 0.045, which is exclusive: 0.045 stays as it is,
    // 0.0451 gets the offset, and 0.5 becomes about 0.517374. Zero and negative values stay too.
    const std::vector<float> plane0 = {0.0f, 0.045f, 0.0451f, 0.5f, 1.25f, -0.2f, 0.046f, 3.0f};
    // The three planes lie one after another, eight values each. The filler 0.7 is above the
    // threshold, so an offset added to the wrong plane would show.
    std::vector<float> planes(3 * plane0.size(), 0.7f);
    std::copy(plane0.begin(), plane0.end(), planes.begin());
    ASSERT_EQ(engine.StainProcessing(0, planes.data(), width, height), 1);
    const float offset = engine.concentrationOD(0);
    EXPECT_NEAR(offset, 0.017374, 1e-6);
    for (size_t i = 0; i < plane0.size(); ++i)
        EXPECT_EQ(planes[i], plane0[i] > 0.045f ? plane0[i] + offset : plane0[i]) << "value " << plane0[i];
    // The other planes are not touched.
    for (size_t i = plane0.size(); i < planes.size(); ++i)
        EXPECT_EQ(planes[i], 0.7f);
}

// The two renderings differ only in the boost of slot 0, so any pixel that differs between them
// was changed by the boost.
TEST_F(StripProcessingTest, BoostReachesOnlyTexturedPixels)
{
    dIQCore engine;
    // A stained square on white: its rim is the only texture.
    const int w = 40, h = 40;
    std::vector<uint8_t> input(size_t(w) * h * 3, 255);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) {
            uint8_t* p = &input[(size_t(y) * w + x) * 3];
            p[0] = 120; p[1] = 60; p[2] = 170;
        }
    plain(engine);
    std::vector<uint8_t> unadjusted(input.size());
    ASSERT_EQ(engine.Reconstruct(input.data(), w, h, unadjusted.data(), 1), 1);
    engine.SetBoost(50, 0, 0);
    std::vector<uint8_t> boosted(input.size());
    ASSERT_EQ(engine.Reconstruct(input.data(), w, h, boosted.data(), 1), 1);
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * w + x) * 3;
            if (std::memcmp(&boosted[i], &unadjusted[i], 3) == 0)
                continue;
            ++changed;
            // The rim is the outermost ring inside the square, 76 pixels. The range tests are
            // needed because x == 10 alone would also admit white pixels such as 10,5. White
            // pixels next to the square must not change either.
            const bool rim = (x == 10 || x == 29 || y == 10 || y == 29) && x >= 10 && x < 30 && y >= 10 && y < 30;
            EXPECT_TRUE(rim) << "pixel " << x << "," << y;
        }
    // Without this the test would also pass if the boost did nothing.
    EXPECT_GT(changed, 0);
}

// A plane of one value has no range to scale for the texture. The boost must then be skipped
// without losing the concentration of the same slot.
TEST_F(StripProcessingTest, UniformPlaneWithBoostStillTakesTheConcentration)
{
    dIQCore engine;
    LogCapture log;
    engine.SetLogCallback(&log, &LogCapture::hook);
    std::vector<uint8_t> input(30 * 20 * 3);
    for (size_t i = 0; i < input.size(); i += 3) {
        input[i] = 140; input[i + 1] = 90; input[i + 2] = 170;
    }
    plain(engine);
    std::vector<uint8_t> unadjusted(input.size());
    ASSERT_EQ(engine.Reconstruct(input.data(), 30, 20, unadjusted.data(), 1), 1);
    engine.SetConcentration(40, 0, 0);
    engine.SetBoost(50, 50, 50);
    std::vector<uint8_t> output(input.size());
    ASSERT_EQ(engine.Reconstruct(input.data(), 30, 20, output.data(), 1), 1);
    EXPECT_NE(output, unadjusted);
    // Every pixel alike: the plane has no texture, so no band is left unrecoloured.
    for (size_t i = 3; i < output.size(); ++i)
        EXPECT_EQ(output[i], output[i % 3]);
    // Checked before LinearScale is called directly below, since the log keeps all lines and that
    // call adds its own refusal.
    EXPECT_FALSE(log.contains("LinearScale failed"));
    // The scaling itself still refuses an empty range.
    std::vector<float> flat(600, 0.3f);
    std::vector<uint8_t> scaled(600);
    EXPECT_EQ(engine.LinearScale(flat.data(), scaled.data(), 30, 20), 0);
    EXPECT_TRUE(log.contains("LinearScale:  ippiScale_32f8u_C1R() return errcode -13"));
}

TEST_F(StripProcessingTest, ExtractStainTruncatesWhileReconstructRounds)
{
    dIQCore engine;
    plain(engine);
    // The third slot needs a stain, because Reconstruct passes the strip through while a slot is
    // empty.
    ASSERT_EQ(engine.SetStainByName(2, "DAB"), 1);
    ASSERT_EQ(engine.ResetRecStainRGB(), 1);
    // The matrices are read before anything is rendered, so they are built explicitly first.
    ASSERT_EQ(engine.ConstructStainMatrix(), 1);
    const dIQCore::Matrix inverse = engine.inverseMatrix();
    const dIQCore::Matrix recolour = engine.recolourMatrix();
    const double gain = engine.GetGain();

    int truncations = 0, roundings = 0;
    // The steps give 10 x 8 x 7 = 560 colours, enough for many fractions to fall inside the
    // windows tested below.
    for (int r = 40; r < 256; r += 23)
        for (int g = 30; g < 256; g += 29)
            for (int b = 50; b < 256; b += 31) {
                uint8_t px[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                double c[3];
                // Row s of the inverse matrix turns the three channel ODs into the concentration
                // of slot s, the same unmixing the engine does for a pixel.
                for (size_t s = 0; s < 3; ++s)
                    c[s] = engine.odTable(r) * inverse[s][0] + engine.odTable(g) * inverse[s][1] +
                           engine.odTable(b) * inverse[s][2];
                uint8_t extracted[3], rebuilt[3];
                ASSERT_EQ(engine.ExtractStain(0, px, 1, 1, extracted, 1), 1);
                ASSERT_EQ(engine.Reconstruct(px, 1, 1, rebuilt, 1), 1);
                for (size_t k = 0; k < 3; ++k) {
                    // Only values well inside a unit step say which way they went.
                    const double one = 255.0 / engine.Antilog(c[0] * recolour[0][k] * gain);
                    const double all = 255.0 / engine.Antilog((c[0] * recolour[0][k] + c[1] * recolour[1][k] +
                                                               c[2] * recolour[2][k]) * gain);
                    // Below one half, truncating and rounding give the same byte, so only larger
                    // fractions tell them apart: 100.7 must be extracted as 100 but rebuilt as
                    // 101. Stopping at 0.95 keeps small float differences from carrying a value
                    // over the next integer.
                    const double f1 = one - std::floor(one), f3 = all - std::floor(all);
                    if (f1 > 0.55 && f1 < 0.95) {
                        EXPECT_EQ(extracted[k], int(std::floor(one))) << r << "," << g << "," << b;
                        ++truncations;
                    }
                    // Values of 255 and more are left out because the rebuilt byte is capped
                    // there: 255.7 would have a ceiling of 256, which no byte holds.
                    if (f3 > 0.55 && f3 < 0.95 && all < 255.0) {
                        EXPECT_EQ(rebuilt[k], int(std::ceil(all))) << r << "," << g << "," << b;
                        ++roundings;
                    }
                }
            }
    // These counts make sure the windows above were met often enough for the comparisons to mean
    // something.
    EXPECT_GT(truncations, 20);
    EXPECT_GT(roundings, 20);
}

TEST_F(StripProcessingTest, ByteOrderFollowsTheChannelOrderArgument)
{
    dIQCore engine;
    // The same seed gives the same picture in both byte orders, so pixel i of one strip is pixel i
    // of the other with red and blue swapped.
    const std::vector<uint8_t> rgb = iqtest::heStrip(50, 40, false, 3);
    const std::vector<uint8_t> bgr = iqtest::heStrip(50, 40, true, 3);
    std::vector<uint8_t> fromRgb(rgb.size()), fromBgr(bgr.size());
    ASSERT_EQ(engine.Reconstruct(const_cast<uint8_t*>(rgb.data()), 50, 40, fromRgb.data(), 1), 1);
    ASSERT_EQ(engine.Reconstruct(const_cast<uint8_t*>(bgr.data()), 50, 40, fromBgr.data(), 0), 1);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        // The decompositions of the swapped matrix may differ in the last float bits.
        EXPECT_NEAR(fromRgb[i], fromBgr[i + 2], 1) << i / 3;
        EXPECT_NEAR(fromRgb[i + 1], fromBgr[i + 1], 1) << i / 3;
        EXPECT_NEAR(fromRgb[i + 2], fromBgr[i], 1) << i / 3;
    }
}

TEST_F(StripProcessingTest, RefusedRequestsLeaveTheOutputAlone)
{
    dIQCore engine;
    LogCapture log;
    engine.SetLogCallback(&log, &LogCapture::hook);
    std::vector<uint8_t> input = iqtest::heStrip(8, 8, true);
    std::vector<uint8_t> output(input.size(), 9);
    const std::vector<uint8_t> untouched = output;

    struct Case {
        int result;
        const char* message;
    };
    // The calls run while the array is initialised. A braced list is evaluated from left to right,
    // so the log lines come in the order of the cases.
    const Case cases[] = {
        {engine.CombinePartial(1, 1, input.data(), 8, 8, output.data(), 0),
         " dIQCore: CombinePartial:  Illegal stain channel request: 1 & 1"},
        {engine.CombinePartial(0, 3, input.data(), 8, 8, output.data(), 0),
         " dIQCore: CombinePartial:  Illegal stain channel request: 0 & 3"},
        {engine.ExtractStain(3, input.data(), 8, 8, output.data(), 0), " dIQCore: ExtractStain:  Illegal stain number"},
        {engine.Reconstruct(nullptr, 8, 8, output.data(), 0), " dIQCore: Reconstruct:  Null input pointer"},
        {engine.Reconstruct(input.data(), 0, 8, output.data(), 0), " dIQCore: Reconstruct:  Illegal width or height"},
        {engine.ExtractStain(0, input.data(), 8, -1, output.data(), 0),
         " dIQCore: ExtractStain:  Illegal width or height"},
    };
    // Each refusal logs exactly one line. This must be an assertion that stops the test, as the
    // loop below indexes the log by case.
    ASSERT_EQ(log.lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result, 0) << cases[i].message;
        EXPECT_EQ(log.lines[i], cases[i].message);
    }
    // All six calls were given the same output buffer, so this one comparison covers them all.
    EXPECT_EQ(output, untouched);
}
