/*
 * Checks that blending two image rectangles into a third gives exact sample values and leaves
 * other bytes alone. One group of tests blends a single pixel and compares it with a value worked
 * out by hand, which pins rounding, copy weights and NaN. A second group runs small rectangles
 * inside larger byte buffers, builds the expected buffer with a simple loop, and compares whole
 * buffers so that stray writes show up. A last test covers rectangles with no area.
 */
#include "imagelib/pixel/BlendRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// ---- Known values ----

struct KnownCase {
    const char* name;
    int bytesPerSample; // 3 = RGB
    unsigned a;
    unsigned b;
    float weight;
    unsigned expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KnownCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const KnownCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlendKnownValues : public ::testing::TestWithParam<KnownCase> {};

TEST_P(BlendKnownValues, OnePixel)
{
    const KnownCase& c = GetParam();
    if (c.bytesPerSample == 2) {
        const uint16_t a = uint16_t(c.a), b = uint16_t(c.b);
        // The preset 0xBEEF (48879) equals none of the expected 16-bit results, so a call that
        // writes nothing fails. The 0xEE presets below serve the same purpose.
        uint16_t d = 0xBEEF;
        blendRegions(reinterpret_cast<uint8_t*>(&d), 2, 0, 0, 1, 1, reinterpret_cast<const uint8_t*>(&a), 2, 0, 0,
                     reinterpret_cast<const uint8_t*>(&b), 2, 0, 0, c.weight, 2);
        EXPECT_EQ(d, c.expected);
    } else if (c.bytesPerSample == 1) {
        const uint8_t a = uint8_t(c.a), b = uint8_t(c.b);
        uint8_t d = 0xEE;
        blendRegions(&d, 1, 0, 0, 1, 1, &a, 1, 0, 0, &b, 1, 0, 0, c.weight, 1);
        EXPECT_EQ(d, c.expected);
    } else {
        const uint8_t a[3] = {uint8_t(c.a), uint8_t(c.a), uint8_t(c.a)};
        const uint8_t b[3] = {uint8_t(c.b), uint8_t(c.b), uint8_t(c.b)};
        uint8_t d[3] = {0xEE, 0xEE, 0xEE};
        blendRegionsRgb(d, 3, 0, 0, 1, 1, a, 3, 0, 0, b, 3, 0, 0, c.weight);
        for (uint8_t v : d)
            EXPECT_EQ(v, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlendKnownValues,
    ::testing::Values(KnownCase{"Rgb075", 3, 200, 100, 0.75f, 175}, KnownCase{"Rgb05CutsDown", 3, 255, 0, 0.5f, 127},
                      KnownCase{"Rgb1CopiesA", 3, 201, 17, 1.0f, 201},
                      KnownCase{"Rgb15CopiesA", 3, 201, 17, 1.5f, 201},
                      KnownCase{"RgbNegativeCopiesB", 3, 201, 17, -0.2f, 17},
                      KnownCase{"Rgb0CopiesB", 3, 201, 17, 0.0f, 17},
                      KnownCase{"RgbNaNCopiesB", 3, 201, 17, std::numeric_limits<float>::quiet_NaN(), 17},
                      KnownCase{"Gray075", 1, 200, 100, 0.75f, 175}, KnownCase{"Gray05", 1, 255, 0, 0.5f, 127},
                      KnownCase{"Gray025", 1, 0, 255, 0.25f, 191},
                      KnownCase{"Wide05", 2, 60000, 0, 0.5f, 30000},
                      KnownCase{"Wide1CopiesA", 2, 65535, 3, 1.0f, 65535},
                      KnownCase{"WideNegativeCopiesB", 2, 65535, 3, -1.0f, 3},
                      // Any size other than 1 means 16-bit samples.
                      KnownCase{"WideTiny", 2, 1, 65535, 0.999f, 66}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Rectangles in padded buffers against a plain reference ----

struct RectCase {
    const char* name;
    int n; // 3 RGB, 1 or 2 samples
    int width, height;
    // Strides count bytes, while the x origins count pixels and are scaled by the pixel size; the
    // y origins count rows.
    int dStride, dx, dy;
    int aStride, ax, ay;
    int bStride, bx, by;
    // Must not be NaN: the reference loop would convert it to int, which is undefined. The known
    // values cover NaN instead.
    float weight;
};

void PrintTo(const RectCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<uint8_t> pattern(size_t bytes, unsigned seed)
{
    std::vector<uint8_t> v(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on every run.
        // The top byte is taken because the low bits of such a generator repeat quickly.
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

uint16_t get16(const uint8_t* p)
{
    // Copying avoids a misaligned uint16_t read, since odd strides place samples at odd addresses.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

class BlendRects : public ::testing::TestWithParam<RectCase> {};

TEST_P(BlendRects, MatchesReferenceAndTouchesOnlyTheRectangle)
{
    const RectCase& c = GetParam();
    // The destination gets one more row than the rectangle needs, so a write running past the last
    // row lands in compared bytes.
    const int rowsA = c.ay + c.height, rowsB = c.by + c.height, rowsD = c.dy + c.height + 1;
    const auto a = pattern(size_t(c.aStride) * rowsA, 1);
    const auto b = pattern(size_t(c.bStride) * rowsB, 2);
    std::vector<uint8_t> d(size_t(c.dStride) * rowsD, 0xA5);
    // Starts as a copy of the 0xA5 fill, so every byte outside the rectangle must still be 0xA5 at
    // the end.
    std::vector<uint8_t> expected = d;

    const int pix = c.n == 3 ? 3 : c.n;
    const float w = c.weight;
    for (int i = 0; i < c.height; ++i) {
        for (int k = 0; k < c.width * (c.n == 3 ? 3 : 1); ++k) {
            const size_t step = c.n == 2 ? 2 : 1;
            // For RgbPadded the first sample is written at 1 * 20 + 1 * 3 = 23, read from a at 2 *
            // 3 = 6 and from b at 3 * 13 = 39.
            const size_t at = size_t(c.dy + i) * c.dStride + size_t(c.dx) * pix + k * step;
            const size_t pa = size_t(c.ay + i) * c.aStride + size_t(c.ax) * pix + k * step;
            const size_t pb = size_t(c.by + i) * c.bStride + size_t(c.bx) * pix + k * step;
            if (c.n == 2) {
                // The copy cases are tested first, so a weight of 2 gives a itself and not 2a - b.
                // Otherwise both products are summed as floats and the sum is truncated once.
                const uint16_t v = w >= 1 ? get16(&a[pa]) : w <= 0 ? get16(&b[pb])
                                          : uint16_t(int(w * float(get16(&a[pa])) + (1 - w) * float(get16(&b[pb]))));
                std::memcpy(&expected[at], &v, 2);
            } else {
                expected[at] = w >= 1 ? a[pa] : w <= 0 ? b[pb] : uint8_t(int(w * float(a[pa]) + (1 - w) * float(b[pb])));
            }
        }
    }
    if (c.n == 3)
        blendRegionsRgb(d.data(), c.dStride, c.dx, c.dy, c.width, c.height, a.data(), c.aStride, c.ax, c.ay,
                        b.data(), c.bStride, c.bx, c.by, c.weight);
    else
        blendRegions(d.data(), c.dStride, c.dx, c.dy, c.width, c.height, a.data(), c.aStride, c.ax, c.ay, b.data(),
                     c.bStride, c.bx, c.by, c.weight, c.n);
    EXPECT_EQ(d, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlendRects,
    ::testing::Values(
        // Packed rows, everything at the origin.
        RectCase{"RgbPacked", 3, 5, 4, 15, 0, 0, 15, 0, 0, 15, 0, 0, 0.3f},
        // Three buffers with their own padded strides and origins.
        RectCase{"RgbPadded", 3, 3, 2, 20, 1, 1, 16, 2, 0, 13, 0, 3, 0.61f},
        RectCase{"RgbOnePixel", 3, 1, 1, 4, 1, 0, 3, 0, 0, 6, 1, 0, 0.5f},
        RectCase{"RgbCopyAPadded", 3, 3, 2, 20, 1, 1, 16, 2, 0, 13, 0, 3, 1.0f},
        RectCase{"RgbCopyBPadded", 3, 3, 2, 20, 1, 1, 16, 2, 0, 13, 0, 3, -0.5f},
        RectCase{"GrayOdd", 1, 7, 3, 9, 2, 0, 7, 0, 0, 11, 3, 1, 0.9f},
        RectCase{"GrayOnePixel", 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0.1f},
        // Odd strides put 16-bit samples at odd addresses.
        RectCase{"WideOddStride", 2, 3, 3, 9, 1, 1, 7, 0, 0, 11, 2, 0, 0.37f},
        RectCase{"WideCopyA", 2, 3, 3, 9, 1, 1, 7, 0, 0, 11, 2, 0, 2.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlendRegions, EmptyRectangleWritesNothing)
{
    const uint8_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    uint8_t d[3] = {9, 9, 9};
    blendRegionsRgb(d, 3, 0, 0, 0, 1, a, 3, 0, 0, b, 3, 0, 0, 0.5f);
    blendRegionsRgb(d, 3, 0, 0, 1, 0, a, 3, 0, 0, b, 3, 0, 0, 1.0f);
    // A negative width counts as empty too. The calls above pair zero width with a blending weight
    // and zero height with a copying one.
    blendRegions(d, 3, 0, 0, -1, 1, a, 3, 0, 0, b, 3, 0, 0, 0.5f, 1);
    EXPECT_EQ(d[0], 9);
    EXPECT_EQ(d[1], 9);
    EXPECT_EQ(d[2], 9);
}

} // namespace
