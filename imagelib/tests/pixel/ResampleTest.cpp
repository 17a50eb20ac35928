#include "imagelib/pixel/Resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> noise(size_t bytes, unsigned seed)
{
    std::vector<uint8_t> v(bytes);
    uint32_t x = seed * 2654435761u + 11;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

// ---- A literal reference of the smooth resampler, one destination sample at a time ----

struct Image {
    const std::vector<uint8_t>* bytes;
    ptrdiff_t stride;
    int x, y, pix, sampleBytes;

    float at(int col, int row, int ch) const
    {
        const size_t p = size_t(y + row) * stride + size_t(x + col) * pix + ch * sampleBytes;
        unsigned v = (*bytes)[p];
        if (sampleBytes == 2)
            v |= unsigned((*bytes)[p + 1]) << 8;
        return float(v);
    }
};

long long referenceBox(const Image& s, int i, int j, int ch, float fx, float fy)
{
    const float a = float(i) * fy, b = a + fy;
    const int y0 = int(a), y1 = int(b);
    const float wTop = 1.0f - (a - float(y0)), wBottom = b - float(y1);
    const float ax = float(j) * fx, bx = ax + fx;
    const int x0 = int(ax), x1 = int(bx);
    const float wLeft = 1.0f - (ax - float(x0)), wRight = bx - float(x1);
    const bool lastRow = wBottom > 0.001f, lastColumn = wRight > 0.001f;
    long long sum = 0;
    for (int y = y0; y <= (lastRow ? y1 : y1 - 1); ++y) {
        const bool edgeRow = y == y0 || y == y1;
        const float wy = y == y0 ? wTop : wBottom;
        for (int x = x0; x <= (lastColumn ? x1 : x1 - 1); ++x) {
            const bool edgeColumn = x == x0 || x == x1;
            const float wx = x == x0 ? wLeft : wRight;
            const float v = s.at(x, y, ch);
            if (edgeRow && edgeColumn)
                sum += (long long)(v * wx * wy);
            else if (edgeRow)
                sum += (long long)(v * wy);
            else if (edgeColumn)
                sum += (long long)(v * wx);
            else
                sum += (long long)v;
        }
    }
    return (long long)(float(sum) / (fx * fy));
}

void referenceWindow(int i, int length, float f, int& p0, int& p1, float& w0, float& w1)
{
    float n = 1.0f / f;
    if (float(i) < (n - 1) * 0.5f)
        n = float(2 * i + 1);
    else if (float(length - 1 - i) < (n - 1) * 0.5f)
        n = float(2 * (length - 1 - i) + 1);
    const float a = (float(i) - (n - 1) * 0.5f) * f, b = ((n - 1) * 0.5f + float(i) + 1) * f;
    p0 = int(a);
    p1 = int(b);
    if (p0 == p1 || b - float(p1) < 0.001f) {
        p1 = p0;
        w0 = 1;
        w1 = 0;
    } else {
        w0 = (1 - (a - float(p0))) / (n * f);
        w1 = (b - float(p1)) / (n * f);
    }
}

long long referenceInterpolate(const Image& s, int i, int j, int ch, float fx, float fy, int dw, int dh)
{
    int y0, y1, x0, x1;
    float w0y, w1y, w0x, w1x;
    referenceWindow(i, dh, fy, y0, y1, w0y, w1y);
    referenceWindow(j, dw, fx, x0, x1, w0x, w1x);
    return (long long)(s.at(x1, y1, ch) * w1y * w1x + s.at(x1, y0, ch) * w0y * w1x + s.at(x0, y0, ch) * w0y * w0x +
                       s.at(x0, y1, ch) * w1y * w0x);
}

struct ScaleCase {
    const char* name;
    int pix; // 1, 2 or 3
    int sw, sh, dw, dh;
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScaleRect : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleRect, MatchesReferenceInsideItsRectangle)
{
    const ScaleCase& c = GetParam();
    const int channels = c.pix == 3 ? 3 : 1, sampleBytes = c.pix == 2 ? 2 : 1;
    // Origins and padded strides on both sides; the source holds nothing beyond its rectangle
    // below and to the right.
    const int sx = 2, sy = 1, dx = 1, dy = 3;
    const ptrdiff_t srcStride = ptrdiff_t(sx + c.sw) * c.pix + 3, dstStride = ptrdiff_t(dx + c.dw + 1) * c.pix + 1;
    const auto src = noise(size_t(srcStride) * (sy + c.sh - 1) + size_t(sx + c.sw) * c.pix, 5);
    std::vector<uint8_t> dst(size_t(dstStride) * (dy + c.dh + 1), 0xC3);
    std::vector<uint8_t> expected = dst;

    const Image s{&src, srcStride, sx, sy, c.pix, sampleBytes};
    const float fx = float(c.sw) / float(c.dw), fy = float(c.sh) / float(c.dh);
    const long long maxValue = sampleBytes == 2 ? 65535 : 255;
    for (int i = 0; i < c.dh; ++i)
        for (int j = 0; j < c.dw; ++j)
            for (int ch = 0; ch < channels; ++ch) {
                long long v = fx >= 1 && fy >= 1 ? referenceBox(s, i, j, ch, fx, fy)
                                                 : referenceInterpolate(s, i, j, ch, fx, fy, c.dw, c.dh);
                ASSERT_LE(v, maxValue);
                const size_t at = size_t(dy + i) * dstStride + size_t(dx + j) * c.pix + ch * sampleBytes;
                expected[at] = uint8_t(v);
                if (sampleBytes == 2)
                    expected[at + 1] = uint8_t(v >> 8);
            }

    if (c.pix == 3 && c.sw % 2 == 0)
        scaleRectRGB(dst.data(), dstStride, dx, dy, c.dw, c.dh, src.data(), srcStride, sx, sy, c.sw, c.sh);
    else
        scaleRect(dst.data(), dstStride, dx, dy, c.dw, c.dh, src.data(), srcStride, sx, sy, c.sw, c.sh, c.pix);
    EXPECT_EQ(dst, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleRect,
    ::testing::Values(
        ScaleCase{"HalveGray", 1, 8, 6, 4, 3}, ScaleCase{"HalveRgb", 3, 8, 6, 4, 3},
        ScaleCase{"HalveWide", 2, 8, 6, 4, 3},
        // Fractional box spans.
        ScaleCase{"ShrinkFractionGray", 1, 7, 5, 3, 2}, ScaleCase{"ShrinkFractionRgb", 3, 10, 10, 3, 3},
        ScaleCase{"ShrinkFractionWide", 2, 5, 5, 4, 4}, ScaleCase{"ShrinkOneDirection", 3, 9, 4, 2, 4},
        ScaleCase{"ToOnePixelRgb", 3, 5, 5, 1, 1}, ScaleCase{"ToOnePixelWide", 2, 7, 3, 1, 1},
        // Enlarging: edge windows and interpolation.
        ScaleCase{"EnlargeGray", 1, 3, 2, 7, 5}, ScaleCase{"EnlargeRgb", 3, 4, 3, 9, 8},
        ScaleCase{"EnlargeWide", 2, 3, 3, 10, 4}, ScaleCase{"FromOnePixel", 3, 1, 1, 5, 4},
        // One direction shrinks, the other enlarges: the shrinking one is interpolated.
        ScaleCase{"MixedRgb", 3, 8, 2, 3, 5}, ScaleCase{"MixedGray", 1, 2, 9, 5, 4},
        ScaleCase{"SameSize", 3, 4, 3, 4, 3},
        // Wider than one chunk of column weights.
        ScaleCase{"WideEnlarge", 3, 300, 2, 611, 3}, ScaleCase{"WideShrink", 1, 700, 3, 259, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScaleRectKnown, FourByFourToTwoByTwoIsBlockMean)
{
    const uint8_t src[16] = {0, 1, 10, 20, 3, 7, 30, 41, 100, 100, 255, 255, 101, 100, 254, 255};
    uint8_t dst[4] = {};
    scaleRect(dst, 2, 0, 0, 2, 2, src, 4, 0, 0, 4, 4, 1);
    EXPECT_EQ(dst[0], 2);   // 11 / 4
    EXPECT_EQ(dst[1], 25);  // 101 / 4
    EXPECT_EQ(dst[2], 100); // 401 / 4
    EXPECT_EQ(dst[3], 254); // 1019 / 4
}

TEST(ScaleRectKnown, TwoToFourPixelsInterpolates)
{
    const uint8_t src[2] = {0, 100};
    uint8_t dst[4] = {};
    scaleRect(dst, 4, 0, 0, 4, 1, src, 2, 0, 0, 2, 1, 1);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 25);
    EXPECT_EQ(dst[2], 75);
    EXPECT_EQ(dst[3], 100);
    // The colour form does the same to each byte.
    const uint8_t rgb[6] = {0, 100, 8, 100, 0, 8};
    uint8_t out[12] = {};
    scaleRectRGB(out, 12, 0, 0, 4, 1, rgb, 6, 0, 0, 2, 1);
    const uint8_t expected[12] = {0, 100, 8, 25, 75, 8, 75, 25, 8, 100, 0, 8};
    EXPECT_EQ(0, std::memcmp(out, expected, 12));
}

TEST(ScaleRectKnown, EmptyRectanglesWriteNothing)
{
    const uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t dst[12] = {};
    scaleRect(dst, 6, 0, 0, 0, 2, src, 6, 0, 0, 2, 2, 3);
    scaleRect(dst, 6, 0, 0, 2, 2, src, 6, 0, 0, 0, 2, 3);
    scaleRectRGB(dst, 6, 0, 0, 2, -1, src, 6, 0, 0, 2, 2);
    for (uint8_t v : dst)
        EXPECT_EQ(v, 0);
}

TEST(ScaleRectKnown, LargerPixelsTakeTheNearestPixel)
{
    // 4-byte pixels have no sample layout to average: the whole pixels of the nearest-neighbour
    // rule, (0, 0) and (2, 0), are picked.
    const auto src = noise(4 * 4 * 2, 3); // 4 x 2 pixels
    uint8_t dst[4 * 2] = {};              // 2 x 1
    scaleRect(dst, 8, 0, 0, 2, 1, src.data(), 16, 0, 0, 4, 2, 4);
    EXPECT_EQ(0, std::memcmp(dst, &src[0], 4));
    EXPECT_EQ(0, std::memcmp(dst + 4, &src[2 * 4], 4));
}

// ---- Nearest neighbour ----

struct NearestCase {
    const char* name;
    int pix;
    int sw, sh, dw, dh;
};

void PrintTo(const NearestCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResampleNearest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(ResampleNearest, CopiesTheNearestSourcePixel)
{
    const NearestCase& c = GetParam();
    const int sx = 1, sy = 2, dx = 2, dy = 1;
    const ptrdiff_t srcStride = ptrdiff_t(sx + c.sw) * c.pix + 2, dstStride = ptrdiff_t(dx + c.dw) * c.pix + 1;
    const auto src = noise(size_t(srcStride) * (sy + c.sh), 8);
    std::vector<uint8_t> dst(size_t(dstStride) * (dy + c.dh), 0x77);
    std::vector<uint8_t> expected = dst;
    for (int i = 0; i < c.dh; ++i)
        for (int j = 0; j < c.dw; ++j) {
            const long long col = (long long)j * c.sw / c.dw, row = (long long)i * c.sh / c.dh;
            std::memcpy(&expected[size_t(dy + i) * dstStride + size_t(dx + j) * c.pix],
                        &src[size_t(sy + row) * srcStride + size_t(sx + col) * c.pix], size_t(c.pix));
        }
    EXPECT_TRUE(resampleNearest(dst.data(), dstStride, dx, dy, c.dw, c.dh, src.data(), srcStride, sx, sy, c.sw, c.sh,
                                c.pix));
    EXPECT_EQ(dst, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResampleNearest,
                         ::testing::Values(NearestCase{"ShrinkGray", 1, 9, 7, 4, 3}, NearestCase{"EnlargeRgb", 3, 3, 2, 8, 5},
                                           NearestCase{"WideMixed", 2, 5, 2, 3, 7}, NearestCase{"BigStep", 3, 100, 3, 3, 2},
                                           NearestCase{"OnePixel", 3, 1, 1, 1, 1}, NearestCase{"FromOnePixel", 2, 1, 1, 4, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResampleNearestKnown, TakesTheTruncatedSourcePosition)
{
    // Column j * 3 / 2 and row i * 3 / 2: 3 -> 2 takes columns and rows 0 and 1.
    const uint8_t src[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    uint8_t dst[4] = {};
    EXPECT_TRUE(resampleNearest(dst, 2, 0, 0, 2, 2, src, 3, 0, 0, 3, 3, 1));
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{10, 20, 40, 50}));
}

TEST(ResampleNearestKnown, RefusesOtherPixelSizesWithoutWriting)
{
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[8] = {};
    EXPECT_FALSE(resampleNearest(dst, 8, 0, 0, 2, 1, src, 8, 0, 0, 2, 1, 4));
    EXPECT_FALSE(resampleNearest(dst, 8, 0, 0, 2, 1, src, 8, 0, 0, 2, 1, 0));
    for (uint8_t v : dst)
        EXPECT_EQ(v, 0);
    // An empty destination is done at once; an empty source has nothing to copy.
    EXPECT_TRUE(resampleNearest(dst, 8, 0, 0, 0, 1, src, 8, 0, 0, 2, 1, 1));
    EXPECT_FALSE(resampleNearest(dst, 8, 0, 0, 2, 1, src, 8, 0, 0, 0, 1, 1));
    for (uint8_t v : dst)
        EXPECT_EQ(v, 0);
}

} // namespace
