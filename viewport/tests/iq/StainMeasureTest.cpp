// Stain measurement: the dominant hue's colour, the match against the known stains, the
// fall-back to the mean of the non-background pixels and the reply of the front end.
#include <cmath>
#include <map>
#include <optional>

#include "IQTestSupport.h"
#include "pixel/PixelHsv.h"
#include "viewport/iq/dIQCommandIF.h"
#include "viewport/iq/dIQCore.h"

using iqtest::LogCapture;

namespace {

// Measures stains in small pictures built in memory and compares colour, density, match name and
// log with values worked out in the test. MeasureStain is run as a whole on views from the helper,
// while MeasStainByDomHue and MeasStainByMean are also called directly on pixels made to suit or
// defeat the hue peak. The last test goes through dIQCommandIF and looks at the text it returns.
// The argument after the picture's size gives the byte order: 1 for R, G, B and 0 for the reverse.
class StainMeasureTest : public fixture::TempEnvTest {};

using Rgb = std::array<uint8_t, 3>;

// A view of `width` x `height` R, G, B pixels: `fill` over the given share of the rows, white below.
std::vector<uint8_t> view(int width, int height, Rgb fill, double share)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 3, 255);
    // The share must lie within 0 to 1, as more would write past the end of the buffer. A share of
    // 0.6 over 40 rows fills 24 and leaves 16 white.
    const int rows = int(height * share);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            std::copy(fill.begin(), fill.end(), pixels.begin() + (size_t(y) * width + x) * 3);
    return pixels;
}

struct MeasureCase {
    const char* what;
    Rgb fill;
    double share;
    const char* match;
};

} // namespace

TEST_F(StainMeasureTest, MatchesTheClosestStainAboveCosineZeroPointNineFive)
{
    dIQCore engine;
    // Eosin's recolour colour has the densities log10(255 / 175) = 0.163, log10(255 / 5) = 1.708
    // and log10(255 / 81) = 0.498. That is almost parallel to its listed 0.1625, 1.6705, 0.4957,
    // so the cosine is close to 1.
    const MeasureCase cases[] = {
        {"eosin recolour colour on white", {175, 5, 81}, 0.7, "Eosin"},
        {"haematoxylin recolour colour on white", {19, 14, 86}, 0.6, "Hematoxylin HE"},
        {"yellow: far from every stain", {220, 220, 40}, 1.0, "No Match"},
        // Neutral colours lie within a cosine of 0.95 of EGFR's vector (0.967); white is
        // measured as (254, 254, 254).
        {"neutral grey", {128, 128, 128}, 1.0, "EGFR"},
        {"only white", {255, 255, 255}, 1.0, "EGFR"},
        {"magenta", {200, 60, 200}, 1.0, "PAS"},
    };
    for (const MeasureCase& c : cases) {
        const std::vector<uint8_t> pixels = view(50, 40, c.fill, c.share);
        int colour[3], centre[3];
        double od[3];
        std::string match;
        ASSERT_EQ(engine.MeasureStain(pixels.data(), 50, 40, 1, colour, od, match, centre), 1) << c.what;
        EXPECT_EQ(match, c.match) << c.what;
        // The measured density is scaled to length 1, unlike the listed stains with their 1.75, so
        // it carries direction but not strength.
        EXPECT_NEAR(std::sqrt(od[0] * od[0] + od[1] * od[1] + od[2] * od[2]), 1.0, 1e-9) << c.what;
        for (double v : od)
            EXPECT_TRUE(std::isfinite(v)) << c.what;
    }
}

TEST_F(StainMeasureTest, WhiteIsClampedSoTheVectorIsNeverZero)
{
    dIQCore engine;
    const std::vector<uint8_t> pixels = view(20, 20, {255, 255, 255}, 1.0);
    int colour[3], centre[3];
    double od[3];
    std::string match;
    ASSERT_EQ(engine.MeasureStain(pixels.data(), 20, 20, 1, colour, od, match, centre), 1);
    for (int c = 0; c < 3; ++c) {
        // A channel of 255 has density 0, and three zeros cannot be scaled to length 1. Taken as
        // 254, the channels have equal small densities, each 1 / sqrt(3) = 0.577 after scaling.
        EXPECT_NEAR(od[c], 1.0 / std::sqrt(3.0), 1e-9);
        // The centre colour is reported as it stands in the picture, without that clamp.
        EXPECT_EQ(centre[c], 255);
    }
}

TEST_F(StainMeasureTest, CentreColourIsTheMiddlePixelInEitherByteOrder)
{
    dIQCore engine;
    std::vector<uint8_t> pixels(5 * 3 * 3, 200);
    // Column 2 of 5 in row 1 of 3 is pixel 7, which starts at byte 21.
    uint8_t* middle = &pixels[(1 * 5 + 2) * 3];
    middle[0] = 10; middle[1] = 20; middle[2] = 30;
    int colour[3], centre[3];
    double od[3];
    std::string match;
    ASSERT_EQ(engine.MeasureStain(pixels.data(), 5, 3, 1, colour, od, match, centre), 1);
    EXPECT_EQ((std::array<int, 3>{centre[0], centre[1], centre[2]}), (std::array<int, 3>{10, 20, 30}));
    // The bytes are unchanged and just read as B, G, R, so the result must still be in R, G, B
    // order: 30, 20, 10.
    ASSERT_EQ(engine.MeasureStain(pixels.data(), 5, 3, 0, colour, od, match, centre), 1);
    EXPECT_EQ((std::array<int, 3>{centre[0], centre[1], centre[2]}), (std::array<int, 3>{30, 20, 10}));
}

TEST_F(StainMeasureTest, DominantHueWindowWrapsPastTheTopOfTheCircle)
{
    // One colour for each hue the test needs, found through the same conversion.
    std::map<int, Rgb> colourOfHue;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                uint8_t h, s, v;
                rgbToHsv(r, g, b, h, s, v, -45);
                // The first sufficiently saturated colour found for a hue is kept and later ones
                // are passed over.
                if (s > 100 && !colourOfHue.count(h))
                    colourOfHue[h] = {uint8_t(r), uint8_t(g), uint8_t(b)};
            }
    // Stop here if a hue is missing, because the [] lookups below would quietly insert black for
    // it.
    for (int hue : {2, 255, 5, 6, 254})
        ASSERT_TRUE(colourOfHue.count(hue)) << hue;

    // 60 pixels at the peak 2; 10 each at 255 and 5 (inside the window 255, 0..5) and at 6 and
    // 254 (outside it).
    std::vector<Rgb> pixels;
    // The counts add up to 100, the 10 x 10 pixels passed to the engine.
    auto add = [&](int hue, int count) { pixels.insert(pixels.end(), size_t(count), colourOfHue[hue]); };
    add(2, 60);
    add(255, 10);
    add(5, 10);
    add(6, 10);
    add(254, 10);
    std::vector<uint8_t> bytes;
    for (const Rgb& p : pixels)
        bytes.insert(bytes.end(), p.begin(), p.end());

    int64_t sum[3] = {0, 0, 0};
    // The window reaches three hues to either side of the peak: 2 + 3 = 5, and 2 - 3 = -1 wraps to
    // 255. That makes 60 + 10 + 10 = 80 pixels; letting in 6 or 254 would change the mean.
    for (int hue : {2, 255, 5})
        for (int c = 0; c < 3; ++c)
            sum[c] += int64_t(colourOfHue[hue][size_t(c)]) * (hue == 2 ? 60 : 10);
    dIQCore engine;
    LogCapture log;
    engine.SetLogCallback(&log, &LogCapture::hook);
    int colour[3] = {0, 0, 0};
    ASSERT_EQ(engine.MeasStainByDomHue(bytes.data(), 10, 10, 1, colour), 1);
    EXPECT_TRUE(log.contains("Dominant Hue = 2"));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(colour[c], int(sum[c] / 80)) << c;
}

TEST_F(StainMeasureTest, WithoutADominantHueTheMeanOfTheStainedPixelsIsTaken)
{
    // 200 pixels of scattered hues, half of them background (every channel 215 or more).
    std::vector<uint8_t> bytes;
    int64_t sum[3] = {0, 0, 0};
    int counted = 0;
    // A fixed start value makes the picture the same on every run. The unsigned arithmetic wraps
    // by design, and the shift drops the low bits, which vary least in such a generator.
    uint32_t state = 11;
    auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % uint32_t(range));
    };
    for (int i = 0; i < 200; ++i) {
        // Odd pixels have channels of 0..199 and even ones 215..255, so none falls near the limit
        // of 210 and exactly 100 are counted. Braces evaluate from left to right, which fixes the
        // channel each number goes to.
        const Rgb p = i % 2 ? Rgb{uint8_t(next(200)), uint8_t(next(200)), uint8_t(next(200))}
                            : Rgb{uint8_t(215 + next(41)), uint8_t(215 + next(41)), uint8_t(215 + next(41))};
        bytes.insert(bytes.end(), p.begin(), p.end());
        // One channel below the limit is enough to count as stained; the same 210 is handed to
        // MeasStainByMean below.
        if (p[0] < 210 || p[1] < 210 || p[2] < 210) {
            for (int c = 0; c < 3; ++c)
                sum[c] += p[size_t(c)];
            ++counted;
        }
    }
    std::vector<uint8_t> hsv(bytes.size());
    rgb2hsv(bytes.data(), hsv.data(), 20, 10, -45);
    int bins[256];
    Histogram(hsv.data(), 20, 10, 0, 0, 20, 10, bins, 0, false);
    // Makes sure of the premise before the engine is asked: no hue holds more than 10 of the 200
    // pixels, so there is no real peak to find.
    ASSERT_LE(*std::max_element(bins, bins + 256), 10);

    dIQCore engine;
    LogCapture log;
    engine.SetLogCallback(&log, &LogCapture::hook);
    int colour[3] = {255, 255, 255};
    // Failing to find a peak is reported by 0 and a message; the caller then has to turn to the
    // mean.
    EXPECT_EQ(engine.MeasStainByDomHue(bytes.data(), 20, 10, 1, colour), 0);
    EXPECT_TRUE(log.contains("MeasStainByDomHue:  PeakBin failed"));
    ASSERT_EQ(engine.MeasStainByMean(bytes.data(), 20, 10, 1, 210, colour), 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(colour[c], int(sum[c] / counted));
}

TEST_F(StainMeasureTest, FrontEndReply)
{
    dIQCommandIF iq;
    const std::vector<uint8_t> pixels = view(50, 40, {175, 5, 81}, 0.7);
    const std::string reply = iq.MeasureStain(pixels.data(), 50, 40, 1);
    // Searching backwards from position 0 can match at the very start alone, so this checks the
    // prefix.
    EXPECT_EQ(reply.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?> <MeasureStain> <R>", 0), 0u) << reply;
    // The middle pixel is in row 20, within the coloured upper part, so the centre colour equals
    // the fill.
    EXPECT_NE(reply.find("<MatchName>Eosin</MatchName> <cR>175</cR><cG>5</cG><cB>81</cB> </MeasureStain>"),
              std::string::npos)
        << reply;
    // A null picture or an empty width gives the bare word instead of XML, so a caller must test
    // for it before parsing.
    EXPECT_EQ(iq.MeasureStain(nullptr, 50, 40, 1), "FAIL");
    EXPECT_EQ(iq.MeasureStain(pixels.data(), 0, 40, 1), "FAIL");
}
