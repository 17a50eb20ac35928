#include "imagelib/pixel/PixelHsv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct HsvCase {
    int r, g, b, offset;
    int h, s, v;
};

class RgbToHsvTest : public ::testing::TestWithParam<HsvCase> {};

TEST_P(RgbToHsvTest, KnownValues)
{
    const HsvCase& c = GetParam();
    uint8_t h = 1, s = 1, v = 1;
    ASSERT_TRUE(rgbToHsv(c.r, c.g, c.b, h, s, v, c.offset));
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(v, c.v);
}

// Hues by hand: h = sector position x 256/6 + offset, wrapped once into 0..255, truncated.
INSTANTIATE_TEST_SUITE_P(
    Table, RgbToHsvTest,
    ::testing::Values(HsvCase{255, 0, 0, 0, 0, 255, 255},    // red
                      HsvCase{255, 0, 0, 17, 17, 255, 255},  // red, offset added
                      HsvCase{0, 0, 0, 30, 0, 0, 0},         // black: all zero
                      HsvCase{128, 128, 128, 30, 0, 0, 128}, // grey: hue 0 whatever the offset
                      HsvCase{0, 255, 0, 0, 85, 255, 255},   // green: 2 x 42.67 = 85.33
                      HsvCase{0, 0, 255, 0, 170, 255, 255},  // blue: 170.67
                      HsvCase{255, 255, 0, 0, 42, 255, 255}, // yellow: red wins the tie
                      HsvCase{255, 0, 255, 0, 213, 255, 255}, // magenta: -1 -> -42.67 + 256
                      HsvCase{255, 0, 1, 0, 0, 255, 255},    // -0.17 -> 255.83 -> -0.17 -> 0
                      HsvCase{200, 100, 50, 0, 14, 191, 200}, // (50/150) x 42.67 = 14.2
                      HsvCase{0, 0, 255, 100, 14, 255, 255}, // 270.67 wraps to 14.67
                      HsvCase{255, 0, 0, -10, 246, 255, 255})); // -10 wraps to 246

TEST(RgbToHsv, OutOfRangeComponentIsRefused)
{
    uint8_t h = 9, s = 9, v = 9;
    EXPECT_FALSE(rgbToHsv(256, 0, 0, h, s, v, 0));
    EXPECT_EQ(h + s + v, 0);
    EXPECT_FALSE(rgbToHsv(0, -1, 0, h, s, v, 0));
}

TEST(Rgb2hsv, BufferMatchesPixelConversionAndWhiteShortcut)
{
    const std::vector<uint8_t> rgb{255, 255, 255, 255, 0, 0, 10, 200, 30, 0, 0, 0, 90, 90, 91};
    std::vector<uint8_t> hsv(rgb.size(), 0xEE);
    rgb2hsv(rgb.data(), hsv.data(), 5, 1, 7);
    EXPECT_EQ(hsv[0], 0);
    EXPECT_EQ(hsv[1], 0);
    EXPECT_EQ(hsv[2], 255);
    for (size_t k = 3; k < rgb.size(); k += 3) {
        uint8_t h, s, v;
        rgbToHsv(rgb[k], rgb[k + 1], rgb[k + 2], h, s, v, 7);
        EXPECT_EQ(hsv[k], h) << k / 3;
        EXPECT_EQ(hsv[k + 1], s) << k / 3;
        EXPECT_EQ(hsv[k + 2], v) << k / 3;
    }
    // In place gives the same.
    std::vector<uint8_t> inPlace = rgb;
    rgb2hsv(inPlace.data(), inPlace.data(), 5, 1, 7);
    EXPECT_EQ(inPlace, hsv);
}

TEST(HsvToRgb, GreyWhateverTheHue)
{
    for (int hue : {0, 77, 200, 255}) {
        uint8_t r, g, b;
        ASSERT_TRUE(hsvToRgb(hue, 0, 77, r, g, b, 13));
        EXPECT_EQ(r, 77);
        EXPECT_EQ(g, 77);
        EXPECT_EQ(b, 77);
    }
}

struct RgbCase {
    int h, s, v, offset;
    int r, g, b;
};

class HsvToRgbTest : public ::testing::TestWithParam<RgbCase> {};

TEST_P(HsvToRgbTest, KnownValues)
{
    const RgbCase& c = GetParam();
    uint8_t r, g, b;
    ASSERT_TRUE(hsvToRgb(c.h, c.s, c.v, r, g, b, c.offset));
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
}

// Worked by hand from the integer formulas (t is the truncated position within the sector
// times 256).
INSTANTIATE_TEST_SUITE_P(
    Table, HsvToRgbTest,
    ::testing::Values(RgbCase{0, 255, 255, 0, 255, 0, 0},     // sector 0, t 0
                      RgbCase{17, 255, 255, 17, 255, 0, 0},   // the offset is taken off
                      RgbCase{32, 128, 200, 0, 200, 175, 100}, // sector 0, t 192: rising 175
                      RgbCase{85, 255, 255, 0, 2, 255, 0},     // sector 1, t 254: falling 2
                      RgbCase{64, 128, 200, 0, 150, 200, 100}, // sector 1, t 128: p 100
                      RgbCase{128, 255, 255, 0, 0, 255, 255},  // sector 3, t 0: falling 255
                      RgbCase{234, 255, 255, 0, 255, 0, 131},  // sector 5, t 124: falling 131
                      RgbCase{10, 128, 200, 20, 200, 100, 123})); // -10 wraps to 246: sector 5

TEST(HsvToRgb, RoundTripStaysClose)
{
    // The integer conversions lose a little; a round trip of saturated colours stays within a
    // few steps per channel.
    const int colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50},
                              {12, 180, 90}, {250, 250, 10}, {90, 40, 160}};
    for (const auto& c : colours) {
        uint8_t h, s, v, r, g, b;
        ASSERT_TRUE(rgbToHsv(c[0], c[1], c[2], h, s, v, 40));
        ASSERT_TRUE(hsvToRgb(h, s, v, r, g, b, 40));
        EXPECT_LE(std::abs(r - c[0]), 6) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_LE(std::abs(g - c[1]), 6) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_LE(std::abs(b - c[2]), 6) << c[0] << "," << c[1] << "," << c[2];
    }
}

TEST(HsvToRgb, OutOfRangeIsRefusedAsBlack)
{
    uint8_t r = 9, g = 9, b = 9;
    EXPECT_FALSE(hsvToRgb(0, 300, 10, r, g, b, 0));
    EXPECT_EQ(r + g + b, 0);
    // A hue more than one turn off lands in no sector: black, as the wrap is done once.
    EXPECT_TRUE(hsvToRgb(600, 255, 255, r, g, b, 0));
    EXPECT_EQ(r + g + b, 0);
}

} // namespace
