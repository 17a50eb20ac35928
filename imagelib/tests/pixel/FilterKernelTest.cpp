/*
 * Checks the set-up of 5 x 5 integer filter kernels and their application to 8-bit, 16-bit and RGB
 * images. Set-up tests look at the trimmed window of non-zero weights, the default kernel and the
 * 16-bit weight sum. The main test pairs each listed kernel with each listed buffer layout and
 * compares the whole output buffer with a slow reference that visits every weight. Small tests
 * with hand-computed results then pin clamping, truncation, unfiltered copying and empty
 * rectangles. Source origins must leave a 2-pixel margin, because the filter reads two pixels
 * beyond the rectangle on each side.
 */
#include "imagelib/pixel/FilterKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <cstring>
#include <vector>

namespace {

using Weights = std::array<int16_t, 25>;

Weights centreOnly(int16_t centre)
{
    Weights w{};
    // Weights are stored row by row, so the centre at row 2, column 2 is index 2 * 5 + 2 = 12.
    w[12] = centre;
    return w;
}

// The sharpening preset: centre 12, the four edge neighbours -1.
Weights sharpen()
{
    // The braces zero the corners and the outer ring. The weights add up to 12 - 4 = 8, so a
    // divisor of 8 keeps flat areas unchanged.
    Weights w{};
    w[12] = 12;
    w[7] = w[11] = w[13] = w[17] = -1;
    return w;
}

filterKernel makeKernel(const Weights& w, int16_t divisor, int16_t offset)
{
    filterKernel k;
    initFilterKernel(k, w.data(), divisor, offset);
    return k;
}

// ---- Set-up ----

struct WindowCase {
    const char* name;
    std::vector<std::pair<int, int>> nonZero; // (row, column)
    // The expected window always takes in the centre, row 2 and column 2, even if its weight is
    // zero. A lone weight at (0, 4) thus gives rows 0 to 2 and columns 2 to 4, and an all-zero
    // kernel gives just the centre.
    int firstRow, lastRow, firstColumn, lastColumn;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

class InitFilterKernelWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(InitFilterKernelWindow, TrimsToTheNonZeroWeights)
{
    const WindowCase& c = GetParam();
    Weights w{};
    for (auto [r, col] : c.nonZero)
        w[r * 5 + col] = -3;
    // Negative inputs expose a lost sign: -7 widened without it would read 65529.
    const filterKernel k = makeKernel(w, -7, -300);
    EXPECT_EQ(k.firstRow, c.firstRow);
    EXPECT_EQ(k.lastRow, c.lastRow);
    EXPECT_EQ(k.firstColumn, c.firstColumn);
    EXPECT_EQ(k.lastColumn, c.lastColumn);
    // Weights, divisor and offset are kept, sign-extended.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(k.weights[i], w[i]) << i;
    EXPECT_EQ(k.divisor, -7);
    EXPECT_EQ(k.offset, -300);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitFilterKernelWindow,
    ::testing::Values(WindowCase{"CentreOnly", {{2, 2}}, 2, 2, 2, 2}, WindowCase{"AllZero", {}, 2, 2, 2, 2},
                      WindowCase{"TopRowRightColumn", {{0, 4}}, 0, 2, 2, 4},
                      WindowCase{"BottomLeftCorner", {{4, 0}}, 2, 4, 0, 2},
                      WindowCase{"ThreeByThree", {{1, 2}, {2, 1}, {2, 3}, {3, 2}}, 1, 3, 1, 3},
                      WindowCase{"Full", {{0, 0}, {4, 4}}, 0, 4, 0, 4},
                      WindowCase{"HorizontalLine", {{2, 0}, {2, 4}}, 2, 2, 0, 4},
                      WindowCase{"VerticalLine", {{0, 2}, {4, 2}}, 0, 4, 2, 2},
                      WindowCase{"OffCentreOnly", {{1, 3}}, 1, 2, 2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterKernel, DefaultIsIdentity)
{
    const filterKernel k;
    const filterKernel init = makeKernel(centreOnly(1), 1, 0);
    // Compares raw bytes, so the derived window must match as well as the weights, divisor and
    // offset. Any padding in the struct would be compared too.
    EXPECT_EQ(std::memcmp(&k, &init, sizeof k), 0);
}

TEST(SumFilterKernel, KeepsSixteenBits)
{
    Weights w;
    w.fill(9999);
    int16_t sum = 0;
    // 25 * 9999 = 249975, and 249975 - 4 * 65536 = -12169. The same value is returned and stored
    // through the first argument.
    EXPECT_EQ(sumFilterKernel(sum, w.data()), -12169); // 249975 wrapped
    EXPECT_EQ(sum, -12169);
    // The old -12169 is still in sum here, so a result of 8 shows that each call starts again from
    // zero.
    EXPECT_EQ(sumFilterKernel(sum, sharpen().data()), 8);
    w.fill(-9999);
    EXPECT_EQ(sumFilterKernel(sum, w.data()), 12169);
}

// ---- Application against a plain reference ----

// Visits all 25 weights, sums in 64 bits, treats a divisor of 0 as 1.
void referenceFilter(const filterKernel& k, std::vector<uint8_t>& dst, ptrdiff_t dstStride, int dx, int dy, int width,
                     int height, const std::vector<uint8_t>& src, ptrdiff_t srcStride, int sx, int sy, int channels,
                     int sampleBytes)
{
    const int pix = channels * sampleBytes;
    const long long maxValue = sampleBytes == 1 ? 255 : 65535;
    const long long divisor = k.divisor ? k.divisor : 1;
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            for (int ch = 0; ch < channels; ++ch) {
                // The Huge weights total 24 * 32767 - 32768 = 753640; times a sample of 65535 that
                // is about 49 billion, far beyond 32 bits.
                long long sum = 0;
                for (int r = 0; r < 5; ++r)
                    for (int c = 0; c < 5; ++c) {
                        // The inner sums are signed and must not go below zero before the cast to
                        // size_t, hence source origins of at least 2. At r = 0 and c = 0 the read
                        // is two rows up and two pixels left.
                        const size_t at = size_t(sy + i + r - 2) * srcStride + size_t(sx + j + c - 2) * pix + ch * sampleBytes;
                        long long s = src[at];
                        // Samples are put together from bytes, low byte first, which works at odd
                        // addresses and fixes the byte order the results are held to.
                        if (sampleBytes == 2)
                            s |= (long long)(src[at + 1]) << 8;
                        sum += (long long)k.weights[r * 5 + c] * s;
                    }
                // The division comes first and truncates toward zero; offset and clamping follow.
                // With divisor -3 and offset 128, a sum of 301 gives -100 + 128 = 28.
                const long long v = std::clamp<long long>(k.offset + sum / divisor, 0, maxValue);
                const size_t at = size_t(dy + i) * dstStride + size_t(dx + j) * pix + ch * sampleBytes;
                dst[at] = uint8_t(v);
                if (sampleBytes == 2)
                    dst[at + 1] = uint8_t(v >> 8);
            }
}

std::vector<uint8_t> noise(size_t bytes, unsigned seed)
{
    std::vector<uint8_t> v(bytes);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& b : v) {
        // Wrapping unsigned arithmetic makes the bytes repeatable, so a failing case fails the
        // same way on the next run.
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

struct KernelCase {
    const char* name;
    Weights weights;
    int16_t divisor;
    int16_t offset;
};

void PrintTo(const KernelCase& c, std::ostream* os)
{
    *os << c.name;
}

Weights boxBlur()
{
    Weights w;
    w.fill(1);
    return w;
}

Weights asymmetric()
{
    // No mirror image or transpose of this kernel equals it, so swapped rows and columns or a
    // flipped kernel change the output. The weights add up to 7, the divisor it is used with.
    Weights w{};
    w[0 * 5 + 4] = 5;  // top right
    w[4 * 5 + 0] = -2; // bottom left
    w[2 * 5 + 2] = 3;
    w[1 * 5 + 0] = 1;
    return w;
}

Weights horizontalEdge()
{
    // The weights cancel out, so a flat area yields just the offset. All of them lie in row 2,
    // which makes the trimmed window a single row.
    Weights w{};
    w[2 * 5 + 0] = -1;
    w[2 * 5 + 1] = -2;
    w[2 * 5 + 3] = 2;
    w[2 * 5 + 4] = 1;
    return w;
}

Weights huge()
{
    Weights w;
    w.fill(32767);
    w[3] = -32768;
    return w;
}

// Every quotient is an exact integer: the division must not round one down.
Weights exactMultiples()
{
    Weights w;
    // Each weight is a multiple of 49, so any weighted sum divides by 49 without remainder: w[1] =
    // 98 adds exactly twice its sample to the quotient.
    for (int i = 0; i < 25; ++i)
        w[i] = int16_t((i % 2 ? 49 : -49) * (i % 7 + 1)); // 49 * (1 / 49.0) is not 1 in doubles
    return w;
}

// The divisors include zero, negative and odd values, and the huge weights drive sums past the
// sample range so that clamping matters.
const KernelCase kKernels[] = {
    {"Identity", centreOnly(1), 1, 0},
    {"Sharpen", sharpen(), 8, 0},
    {"BoxBlur", boxBlur(), 25, 0},
    {"Asymmetric", asymmetric(), 7, 10},
    {"NegativeDivisor", horizontalEdge(), -3, 128},
    {"DivisorZeroCountsAsOne", sharpen(), 0, 0},
    {"AllZeroGivesOffset", Weights{}, 1, 77},
    {"Huge", huge(), 1, 0},
    {"HugeOddDivisor", huge(), -7, 9},
    {"ExactMultiples", exactMultiples(), 49, 100},
};

struct Layout {
    const char* name;
    int channels, sampleBytes;
    int width, height;
    int srcPad, dstPad; // extra bytes per row
    int sx, sy, dx, dy; // sx, sy are at least 2: the margin
};

void PrintTo(const Layout& c, std::ostream* os)
{
    *os << c.name;
}

// Padding makes some strides odd: Gray16OddStride has source rows of (2 + 5 + 2) * 2 + 1 = 19
// bytes and destination rows of (1 + 5) * 2 + 3 = 15, so 16-bit samples fall on odd addresses in
// alternate rows.
const Layout kLayouts[] = {
    {"Rgb", 3, 1, 6, 5, 0, 0, 2, 2, 0, 0},
    {"RgbPaddedOffset", 3, 1, 5, 3, 5, 2, 3, 4, 1, 2},
    {"RgbOnePixel", 3, 1, 1, 1, 0, 0, 2, 2, 0, 0},
    {"Gray8", 1, 1, 7, 4, 3, 1, 2, 2, 2, 1},
    {"Gray8OneColumn", 1, 1, 1, 6, 0, 0, 2, 2, 0, 0},
    {"Gray16OddStride", 1, 2, 5, 3, 1, 3, 2, 3, 1, 0},
    // Rows longer than one chunk of accumulated samples.
    {"RgbLongRows", 3, 1, 190, 2, 1, 0, 2, 2, 0, 0},
    {"Gray16LongRows", 1, 2, 530, 2, 0, 1, 3, 2, 1, 1},
};

class ApplyFilterKernel : public ::testing::TestWithParam<std::tuple<KernelCase, Layout>> {};

TEST_P(ApplyFilterKernel, MatchesReference)
{
    const KernelCase& kc = std::get<0>(GetParam());
    const Layout& l = std::get<1>(GetParam());
    const filterKernel k = makeKernel(kc.weights, kc.divisor, kc.offset);
    const int pix = l.channels * l.sampleBytes;
    // The source holds exactly the rectangle plus its 2-pixel margin (and the origin's offset),
    // so any read past the margin leaves the buffer.
    const ptrdiff_t srcStride = ptrdiff_t(l.sx + l.width + 2) * pix + l.srcPad;
    const ptrdiff_t dstStride = ptrdiff_t(l.dx + l.width) * pix + l.dstPad;
    const auto src = noise(size_t(srcStride) * (l.sy + l.height + 2), 3);
    std::vector<uint8_t> dst(size_t(dstStride) * (l.dy + l.height), 0x5A);
    // Taken before either filter runs, so row padding and the area before the origin must keep
    // their 0x5A fill.
    std::vector<uint8_t> expected = dst;
    referenceFilter(k, expected, dstStride, l.dx, l.dy, l.width, l.height, src, srcStride, l.sx, l.sy, l.channels,
                    l.sampleBytes);
    // The RGB function takes no sample size; the other one is told 1 or 2 bytes by its last
    // argument.
    if (l.channels == 3)
        applyFilterKernelRGB(k, dst.data(), dstStride, l.dx, l.dy, l.width, l.height, src.data(), srcStride, l.sx, l.sy);
    else
        applyFilterKernel(k, dst.data(), dstStride, l.dx, l.dy, l.width, l.height, src.data(), srcStride, l.sx, l.sy,
                          l.sampleBytes);
    EXPECT_EQ(dst, expected);
}

// These run under the suite name Cases/ApplyFilterKernel, apart from the plain tests below.
// Joining the two names keeps each test name unique, which GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyFilterKernel, ::testing::Combine(::testing::ValuesIn(kKernels), ::testing::ValuesIn(kLayouts)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- Known results ----

TEST(ApplyFilterKernel, SharpenKeepsFlatAreaAndClampsBrightSpot)
{
    const filterKernel k = makeKernel(sharpen(), 8, 0);
    // 7 x 7 grey source, 3 x 3 output from (2, 2).
    std::vector<uint8_t> flat(49, 90), out(9, 0);
    // A 3 x 3 output with a margin of 2 on each side needs exactly the 7 x 7 source. Each result
    // is (12 * 90 - 4 * 90) / 8 = 90.
    applyFilterKernel(k, out.data(), 3, 0, 0, 3, 3, flat.data(), 7, 2, 2, 1);
    for (uint8_t v : out)
        EXPECT_EQ(v, 90);

    std::vector<uint8_t> spot(49, 0);
    // Output starts at source (2, 2), so the bright pixel at (3, 3) is the centre of out[4].
    spot[3 * 7 + 3] = 200;
    // The buffer still holds 90s from the first call, so the zeros expected below must really be
    // written.
    applyFilterKernel(k, out.data(), 3, 0, 0, 3, 3, spot.data(), 7, 2, 2, 1);
    EXPECT_EQ(out[4], 255);                      // 12 * 200 / 8 = 300, clamped
    EXPECT_EQ(out[1], 0);                        // -200 / 8, clamped
    EXPECT_EQ(out[0], 0);                        // diagonal: untouched by the kernel
}

TEST(ApplyFilterKernel, WideSamplesClampAtBothEnds)
{
    const filterKernel up = makeKernel(centreOnly(2), 1, 0);
    const filterKernel down = makeKernel(centreOnly(-1), 1, 100);
    // A 5 x 5 source is the least a single output pixel at (2, 2) can read from; its stride is 5 *
    // 2 = 10 bytes. Doubling 40000 gives 80000, above the 16-bit limit.
    std::vector<uint16_t> src(25, 40000);
    uint16_t out = 0;
    applyFilterKernel(up, reinterpret_cast<uint8_t*>(&out), 2, 0, 0, 1, 1, reinterpret_cast<const uint8_t*>(src.data()),
                      10, 2, 2, 2);
    EXPECT_EQ(out, 65535);
    // Here -40000 + 100 is below zero. As out still holds 65535, the expected 0 has to come from
    // this call.
    applyFilterKernel(down, reinterpret_cast<uint8_t*>(&out), 2, 0, 0, 1, 1,
                      reinterpret_cast<const uint8_t*>(src.data()), 10, 2, 2, 2);
    EXPECT_EQ(out, 0);
}

TEST(ApplyFilterKernel, TruncatesTowardZero)
{
    // (-1 * 10) / 4 = -2.5 -> -2, plus 5 gives 3 (flooring would give 2).
    const filterKernel k = makeKernel(centreOnly(-1), 4, 5);
    std::vector<uint8_t> src(25, 10);
    uint8_t out = 0;
    applyFilterKernel(k, &out, 1, 0, 0, 1, 1, src.data(), 5, 2, 2, 1);
    EXPECT_EQ(out, 3);
}

TEST(ApplyFilterKernel, OtherPixelSizesAreCopiedUnfiltered)
{
    const filterKernel k = makeKernel(boxBlur(), 25, 0);
    const auto src = noise(size_t(6 * 4) * 5, 9); // 6 x 5 pixels of 4 bytes
    std::vector<uint8_t> dst(size_t(2 * 4) * 1, 0);
    applyFilterKernel(k, dst.data(), 8, 0, 0, 2, 1, src.data(), 24, 2, 2, 4);
    // The pixel at (2, 2) starts at byte 2 * 24 + 2 * 4 = 56, and two pixels of 4 bytes make 8.
    // Noise under a box blur would not come out unchanged, so equality shows a plain copy.
    EXPECT_EQ(0, std::memcmp(dst.data(), &src[2 * 24 + 2 * 4], 8));
}

TEST(ApplyFilterKernel, EmptyRectangleWritesNothing)
{
    const filterKernel k;
    // The default identity kernel would write 1s from this source, so any write shows against the
    // 9s.
    std::vector<uint8_t> src(75, 1), dst(3, 9);
    applyFilterKernelRGB(k, dst.data(), 3, 0, 0, 0, 1, src.data(), 15, 2, 2);
    applyFilterKernel(k, dst.data(), 3, 0, 0, 1, 0, src.data(), 15, 2, 2, 1);
    EXPECT_EQ(dst, std::vector<uint8_t>(3, 9));
}

} // namespace
