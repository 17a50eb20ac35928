#include "messaging/ResampleImageRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A picture with its own stride, placed inside a larger frame of guard bytes.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;

    Picture(int w, int h, int padding = 0, uint8_t fill = 0xEE)
        : width(w), height(h), stride(w * 3 + padding), bytes(size_t(stride) * h, fill)
    {
    }
    uint8_t* px(int x, int y) { return bytes.data() + size_t(y) * stride + size_t(x) * 3; }
    const uint8_t* px(int x, int y) const { return bytes.data() + size_t(y) * stride + size_t(x) * 3; }
};

Picture randomPicture(int w, int h, int padding, uint32_t seed)
{
    Picture p(w, h, padding);
    std::mt19937 rng(seed);
    for (auto& b : p.bytes)
        b = uint8_t(rng());
    return p;
}

// A plain transcription of the rules, one output byte at a time, for comparison.
struct RefSpan {
    int first, last;
    float wFirst, wLast;
    bool useLast;
};

RefSpan refInterp(int i, int outN, int inN, float scale)
{
    float w = 1.0f / scale;
    const float h = (w - 1.0f) * 0.5f;
    if (float(i) < h)
        w = float(2 * i + 1);
    else if (float(outN - 1 - i) < h)
        w = float(2 * (outN - 1 - i) + 1);
    const float top = (float(i) - (w - 1.0f) * 0.5f) * scale;
    const float bottom = ((w - 1.0f) * 0.5f + float(i) + 1.0f) * scale;
    RefSpan s{int(top), int(bottom), 0, 0, true};
    if (s.first == s.last || bottom - float(s.last) < 0.001f || s.last >= inN) {
        s = {s.first, s.first, 1.0f, 0.0f, false};
    } else {
        s.wFirst = (1.0f - (top - float(s.first))) / (w * scale);
        s.wLast = (bottom - float(s.last)) / (w * scale);
    }
    return s;
}

RefSpan refArea(int i, int inN, float scale)
{
    const float top = float(i) * scale;
    const float bottom = scale + top;
    RefSpan s{int(top), int(bottom), 0, 0, false};
    s.wFirst = 1.0f - (top - float(s.first));
    s.wLast = bottom - float(s.last);
    s.useLast = s.wLast > 0.001f && s.last < inN;
    return s;
}

void referenceResample(Picture& dst, int dl, int dt, int dW, int dH, const Picture& src, int sl,
                       int st, int sW, int sH)
{
    const float sx = float(sW) / float(dW);
    const float sy = float(sH) / float(dH);
    const bool interp = sx < 1.0f || sy < 1.0f;
    for (int i = 0; i < dH; ++i)
        for (int j = 0; j < dW; ++j)
            for (int ch = 0; ch < 3; ++ch) {
                auto P = [&](int r, int c) { return float(src.px(sl + c, st + r)[ch]); };
                int value;
                if (interp) {
                    const RefSpan r = refInterp(i, dH, sH, sy);
                    const RefSpan c = refInterp(j, dW, sW, sx);
                    value = int(P(r.last, c.last) * r.wLast * c.wLast +
                                P(r.last, c.first) * r.wLast * c.wFirst +
                                P(r.first, c.last) * r.wFirst * c.wLast +
                                P(r.first, c.first) * r.wFirst * c.wFirst);
                } else {
                    const RefSpan r = refArea(i, sH, sy);
                    const RefSpan c = refArea(j, sW, sx);
                    long long S = 0;
                    for (int y = r.first; y <= r.last; ++y) {
                        float wy;
                        if (y == r.first)
                            wy = r.wFirst;
                        else if (y < r.last)
                            wy = 1.0f;
                        else if (r.useLast)
                            wy = r.wLast;
                        else
                            continue;
                        for (int x = c.first; x <= c.last; ++x) {
                            if (x != c.first && x == c.last && !c.useLast)
                                continue; // a last column without weight may lie past the picture
                            const float p = P(y, x);
                            const bool edgeRow = y == r.first || y == r.last;
                            if (x == c.first)
                                S += edgeRow ? int(p * c.wFirst * wy) : int(p * c.wFirst);
                            else if (x < c.last)
                                S += edgeRow ? int(p * wy) : int(p);
                            else if (c.useLast)
                                S += edgeRow ? int(p * c.wLast * wy) : int(p * c.wLast);
                        }
                    }
                    value = int(float(S) / (sx * sy));
                }
                dst.px(dl + j, dt + i)[ch] = uint8_t(value);
            }
}

// Runs the routine on a destination with guard bytes round the rectangle and checks both the
// rectangle against the reference and that nothing else changed.
void checkAgainstReference(int sW, int sH, int dW, int dH, uint32_t seed)
{
    SCOPED_TRACE(testing::Message() << sW << "x" << sH << " -> " << dW << "x" << dH);
    // Source rectangle at (2, 1) of a padded picture, destination at (1, 3) of another.
    const Picture src = randomPicture(sW + 4, sH + 3, 5, seed);
    Picture dst(dW + 3, dH + 5, 7);
    Picture expected = dst;
    referenceResample(expected, 1, 3, dW, dH, src, 2, 1, sW, sH);
    ResampleImageRows(dst.bytes.data(), dst.stride, 1, 3, dW, dH, src.bytes.data(), src.stride, 2,
                      1, sW, sH);
    ASSERT_EQ(dst.bytes.size(), expected.bytes.size());
    for (size_t k = 0; k < dst.bytes.size(); ++k)
        ASSERT_EQ(int(dst.bytes[k]), int(expected.bytes[k]))
            << "byte " << k << " (row " << k / dst.stride << ", offset " << k % dst.stride << ")";
}

TEST(ResampleImageRows, EqualSizeCopies)
{
    const Picture src = randomPicture(7, 5, 2, 1);
    Picture dst(7, 5, 0);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 7, 5, src.bytes.data(), src.stride, 0, 0,
                      7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(dst.px(x, y)[ch], src.px(x, y)[ch]) << x << "," << y;
}

TEST(ResampleImageRows, HalvingIsTruncatedMeanOfFour)
{
    const Picture src = randomPicture(6, 4, 1, 2);
    Picture dst(3, 2);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 3, 2, src.bytes.data(), src.stride, 0, 0,
                      6, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int sum = src.px(2 * x, 2 * y)[ch] + src.px(2 * x + 1, 2 * y)[ch] +
                                src.px(2 * x, 2 * y + 1)[ch] + src.px(2 * x + 1, 2 * y + 1)[ch];
                ASSERT_EQ(dst.px(x, y)[ch], sum / 4) << x << "," << y << " ch " << ch;
            }
}

TEST(ResampleImageRows, ReducingByThreeAveragesBlocks)
{
    const Picture src = randomPicture(9, 6, 0, 3);
    Picture dst(3, 2);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 3, 2, src.bytes.data(), src.stride, 0, 0,
                      9, 6);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                int sum = 0;
                for (int v = 0; v < 3; ++v)
                    for (int u = 0; u < 3; ++u)
                        sum += src.px(3 * x + u, 3 * y + v)[ch];
                ASSERT_EQ(dst.px(x, y)[ch], sum / 9) << x << "," << y << " ch " << ch;
            }
}

TEST(ResampleImageRows, DoublingWeighsQuarters)
{
    // A 1-pixel-wide column of two pixels doubled to 2 x 4: rows 0 and 3 copy the edges,
    // row 1 is 0.75 a + 0.25 b, row 2 0.25 a + 0.75 b (and both columns equal).
    Picture src(1, 2);
    const uint8_t a[3] = {0, 100, 200}, b[3] = {200, 20, 0};
    for (int ch = 0; ch < 3; ++ch) {
        src.px(0, 0)[ch] = a[ch];
        src.px(0, 1)[ch] = b[ch];
    }
    Picture dst(2, 4);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 2, 4, src.bytes.data(), src.stride, 0, 0,
                      1, 2);
    for (int x = 0; x < 2; ++x)
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(dst.px(x, 0)[ch], a[ch]);
            EXPECT_EQ(dst.px(x, 1)[ch], int(0.75 * a[ch] + 0.25 * b[ch]));
            EXPECT_EQ(dst.px(x, 2)[ch], int(0.25 * a[ch] + 0.75 * b[ch]));
            EXPECT_EQ(dst.px(x, 3)[ch], b[ch]);
        }
}

TEST(ResampleImageRows, DoublingCopiesEdgePixels)
{
    const Picture src = randomPicture(5, 4, 3, 4);
    Picture dst(10, 8);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 10, 8, src.bytes.data(), src.stride, 0, 0,
                      5, 4);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(dst.px(0, 0)[ch], src.px(0, 0)[ch]);
        EXPECT_EQ(dst.px(9, 0)[ch], src.px(4, 0)[ch]);
        EXPECT_EQ(dst.px(0, 7)[ch], src.px(0, 3)[ch]);
        EXPECT_EQ(dst.px(9, 7)[ch], src.px(4, 3)[ch]);
    }
}

TEST(ResampleImageRows, UniformPictureStaysUniform)
{
    // Whatever the path, a flat colour comes out within one step of itself (truncation may
    // take one off) and never above.
    const int sizes[][4] = {{7, 5, 3, 2}, {3, 2, 7, 5}, {10, 3, 4, 9}, {13, 11, 13, 4}};
    for (const auto& s : sizes) {
        Picture src(s[0], s[1]);
        for (int y = 0; y < s[1]; ++y)
            for (int x = 0; x < s[0]; ++x) {
                src.px(x, y)[0] = 255;
                src.px(x, y)[1] = 128;
                src.px(x, y)[2] = 1;
            }
        Picture dst(s[2], s[3]);
        ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, s[2], s[3], src.bytes.data(),
                          src.stride, 0, 0, s[0], s[1]);
        for (int y = 0; y < s[3]; ++y)
            for (int x = 0; x < s[2]; ++x) {
                EXPECT_GE(dst.px(x, y)[0], 254);
                EXPECT_LE(dst.px(x, y)[0], 255);
                EXPECT_GE(dst.px(x, y)[1], 127);
                EXPECT_LE(dst.px(x, y)[1], 128);
                EXPECT_LE(dst.px(x, y)[2], 1);
            }
    }
}

TEST(ResampleImageRows, EmptyDestinationWritesNothing)
{
    const Picture src = randomPicture(4, 4, 0, 5);
    Picture dst(4, 4);
    const auto before = dst.bytes;
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 0, 4, src.bytes.data(), src.stride, 0, 0,
                      4, 4);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 4, -1, src.bytes.data(), src.stride, 0, 0,
                      4, 4);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 4, 4, src.bytes.data(), src.stride, 0, 0,
                      0, 4);
    EXPECT_EQ(dst.bytes, before);
}

struct SizeCase {
    int sW, sH, dW, dH;
};

class ResampleAgainstReference : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResampleAgainstReference, MatchesByteForByte)
{
    const SizeCase& c = GetParam();
    checkAgainstReference(c.sW, c.sH, c.dW, c.dH, uint32_t(c.sW * 131 + c.dH));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResampleAgainstReference,
    ::testing::Values(SizeCase{5, 4, 5, 4},       // identity
                      SizeCase{8, 6, 4, 3},       // exact 2:1
                      SizeCase{9, 9, 3, 3},       // exact 3:1
                      SizeCase{7, 5, 3, 2},       // uneven reduction
                      SizeCase{10, 7, 4, 7},      // reduce one way, equal the other
                      SizeCase{3, 2, 6, 4},       // doubling
                      SizeCase{3, 2, 7, 5},       // uneven enlargement
                      SizeCase{2, 2, 9, 9},
                      SizeCase{9, 3, 4, 8},       // reduce across, enlarge down
                      SizeCase{1, 1, 1, 1},       // one pixel
                      SizeCase{1, 1, 5, 3},       // one pixel enlarged
                      SizeCase{6, 5, 1, 1},       // to one pixel
                      SizeCase{1, 9, 1, 4},       // 1 x N
                      SizeCase{1, 4, 1, 9},
                      SizeCase{9, 1, 4, 1},
                      SizeCase{1, 7, 3, 7},
                      SizeCase{300, 20, 257, 9},  // more columns than one chunk
                      SizeCase{100, 3, 700, 5},
                      SizeCase{1000, 10, 3, 2}),  // large reduction factors
    [](const auto& info) {
        const SizeCase& c = info.param;
        return std::to_string(c.sW) + "x" + std::to_string(c.sH) + "_to_" + std::to_string(c.dW) +
               "x" + std::to_string(c.dH);
    });

TEST(ResampleImageRows, WeightedTermsTruncateInFormulaOrder)
{
    // In a 4 x 5 to 3 x 4 reduction the corner term of output (1, 1) is 14 x wL x wT: taken
    // as (14 x wL) x wT in single precision it is exactly 7, as 14 x (wL x wT) it is just
    // below 7 and truncates to 6. The flat picture shows which order was used.
    Picture src(4, 5);
    std::fill(src.bytes.begin(), src.bytes.end(), uint8_t(14));
    Picture dst(3, 4), expected(3, 4);
    referenceResample(expected, 0, 0, 3, 4, src, 0, 0, 4, 5);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 3, 4, src.bytes.data(), src.stride, 0, 0,
                      4, 5);
    EXPECT_EQ(dst.bytes, expected.bytes);
}

TEST(ResampleImageRows, InterpolationProductsInFormulaOrder)
{
    // Enlarging a flat 2 x 2 picture of 7 to 4 x 5: output (1, 1) sums to exactly 7 with each
    // product taken as (P x row weight) x column weight, to just below 7 with the two weights
    // multiplied first.
    Picture src(2, 2);
    std::fill(src.bytes.begin(), src.bytes.end(), uint8_t(7));
    Picture dst(4, 5), expected(4, 5);
    referenceResample(expected, 0, 0, 4, 5, src, 0, 0, 2, 2);
    ResampleImageRows(dst.bytes.data(), dst.stride, 0, 0, 4, 5, src.bytes.data(), src.stride, 0, 0,
                      2, 2);
    EXPECT_EQ(dst.bytes, expected.bytes);
    EXPECT_EQ(dst.px(1, 1)[0], 7);
}

TEST(ResampleImageRows, ChannelOrderDoesNotMatter)
{
    // Swapping the first and last byte of every source pixel swaps them in the result.
    const Picture rgb = randomPicture(11, 7, 0, 9);
    Picture bgr = rgb;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x)
            std::swap(bgr.px(x, y)[0], bgr.px(x, y)[2]);
    for (const auto& d : {std::pair{5, 3}, std::pair{23, 15}}) {
        Picture a(d.first, d.second), b(d.first, d.second);
        ResampleImageRows(a.bytes.data(), a.stride, 0, 0, d.first, d.second, rgb.bytes.data(),
                          rgb.stride, 0, 0, 11, 7);
        ResampleImageRows(b.bytes.data(), b.stride, 0, 0, d.first, d.second, bgr.bytes.data(),
                          bgr.stride, 0, 0, 11, 7);
        for (int y = 0; y < d.second; ++y)
            for (int x = 0; x < d.first; ++x) {
                ASSERT_EQ(a.px(x, y)[0], b.px(x, y)[2]);
                ASSERT_EQ(a.px(x, y)[1], b.px(x, y)[1]);
                ASSERT_EQ(a.px(x, y)[2], b.px(x, y)[0]);
            }
    }
}

} // namespace
