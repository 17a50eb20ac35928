#include "imagelib/pixel/PixelCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A buffer whose every byte says where it is, so a misplaced byte shows.
std::vector<uint8_t> numbered(size_t n, uint8_t base = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(base + i * 7);
    return v;
}

struct RectCase {
    const char* name;
    int n;                      // bytes per pixel
    int srcW, srcH, srcStride;  // stride in bytes
    int dstW, dstH, dstStride;
    int dx, dy, width, height, sx, sy;
};

class CopyRectPixelsTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(CopyRectPixelsTest, CopiesExactlyTheRectangle)
{
    const RectCase& c = GetParam();
    const auto src = numbered(size_t(c.srcStride) * c.srcH, 1);
    std::vector<uint8_t> dst(size_t(c.dstStride) * c.dstH, 0xEE);
    std::vector<uint8_t> expected = dst;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width * c.n; ++x)
            expected[size_t(c.dy + y) * c.dstStride + size_t(c.dx) * c.n + x] =
                src[size_t(c.sy + y) * c.srcStride + size_t(c.sx) * c.n + x];

    if (c.n == 3)
        copyRectRGB(dst.data(), c.dstStride, c.dx, c.dy, c.width, c.height, src.data(), c.srcStride,
                    c.sx, c.sy);
    else
        copyRectPixels(dst.data(), c.dstStride, c.dx, c.dy, c.width, c.height, src.data(),
                       c.srcStride, c.sx, c.sy, c.n);
    EXPECT_EQ(dst, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRectPixelsTest,
    ::testing::Values(
        // Packed on both sides: one block copy, placed at row dy.
        RectCase{"FullWidthPacked", 3, 4, 3, 12, 4, 5, 12, 0, 1, 4, 3, 0, 0},
        // Same strides but the rectangle is narrower: row by row.
        RectCase{"InnerRectRGB", 3, 5, 4, 15, 6, 5, 18, 2, 1, 3, 2, 1, 2},
        // Padded strides (rows of 3-pixel images rounded to 4 bytes).
        RectCase{"PaddedStrides", 3, 3, 2, 12, 3, 2, 12, 0, 0, 3, 2, 0, 0},
        RectCase{"OnePixel", 3, 1, 1, 3, 1, 1, 3, 0, 0, 1, 1, 0, 0},
        RectCase{"Gray8", 1, 7, 3, 8, 5, 4, 5, 1, 1, 3, 2, 4, 1},
        RectCase{"Gray16", 2, 4, 2, 8, 4, 2, 10, 1, 0, 3, 2, 0, 0},
        RectCase{"Rgba32", 4, 3, 3, 12, 3, 3, 12, 0, 0, 3, 3, 0, 0},
        RectCase{"Rgba32Inner", 4, 3, 3, 16, 4, 4, 16, 1, 2, 2, 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyRectPixels, NothingForEmptyOrInvalidSizes)
{
    const auto src = numbered(48);
    std::vector<uint8_t> dst(48, 0xEE);
    const auto before = dst;
    copyRectRGB(dst.data(), 12, 0, 0, 0, 4, src.data(), 12, 0, 0);
    copyRectRGB(dst.data(), 12, 0, 0, 4, -1, src.data(), 12, 0, 0);
    copyRectPixels(dst.data(), 12, 0, 0, 4, 4, src.data(), 12, 0, 0, 0);
    copyRectRGB(nullptr, 12, 0, 0, 4, 4, src.data(), 12, 0, 0);
    EXPECT_EQ(dst, before);
}

TEST(CopyRows, StridesAndOffsets)
{
    // Three rows of 5 bytes from a 9-byte-stride source at offset 2 into a 6-byte-stride
    // destination at offset 1.
    const auto src = numbered(40, 3);
    std::vector<uint8_t> dst(24, 0xEE);
    std::vector<uint8_t> expected = dst;
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 5; ++b)
            expected[1 + i * 6 + b] = src[2 + i * 9 + b];
    copyRows(dst.data(), 6, 1, src.data(), 9, 2, 3, 5);
    EXPECT_EQ(dst, expected);
}

TEST(CopyRows, BottomUpSourceByNegativeStride)
{
    // A bottom-up source (as in a DIB): start at its last row and step backwards.
    const auto src = numbered(12, 1); // 3 rows of 4 bytes
    std::vector<uint8_t> dst(12, 0);
    copyRows(dst.data(), 4, 0, src.data(), -4, 8, 3, 4);
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(dst[i * 4 + b], src[(2 - i) * 4 + b]) << i << "," << b;
}

} // namespace

// Moving a rectangle inside one buffer in each direction gives what a copy from a snapshot of
// the buffer gives, though source and destination overlap.
TEST(PixelCopy, MoveRectInsideOneBufferMatchesACopyFromASnapshot)
{
    const int width = 9, height = 7, stride = width * 3;
    struct Move {
        int dx, dy, sx, sy, w, h;
    };
    const Move moves[] = {{0, 0, 2, 0, 7, 7}, {2, 0, 0, 0, 7, 7}, {0, 0, 0, 3, 9, 4},
                          {0, 3, 0, 0, 9, 4}, {1, 2, 3, 0, 5, 5}, {3, 0, 1, 2, 5, 5}};
    for (const Move& m : moves) {
        std::vector<uint8_t> buffer(size_t(stride * height));
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = uint8_t(i * 7 + 3);
        std::vector<uint8_t> expected = buffer;
        copyRectRGB(expected.data(), stride, m.dx, m.dy, m.w, m.h, std::vector<uint8_t>(buffer).data(), stride, m.sx,
                    m.sy);
        moveRectRGB(buffer.data(), stride, m.dx, m.dy, m.w, m.h, m.sx, m.sy);
        EXPECT_EQ(buffer, expected) << m.dx << "," << m.dy << " from " << m.sx << "," << m.sy;
    }
}

// Red and blue change places in every pixel of a run, whatever its length against the groups
// the vector loop takes, and no byte beyond the run changes.
TEST(PixelCopy, ExchangeRedBlueSwapsTheOuterBytesOfEveryPixelOfTheRunOnly)
{
    for (size_t count : {size_t(0), size_t(1), size_t(5), size_t(15), size_t(16), size_t(17), size_t(33), size_t(1000)}) {
        std::vector<uint8_t> buffer(3 * count + 3);
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = uint8_t(i * 37 + 11);
        const std::vector<uint8_t> before = buffer;
        exchangeRedBlue(buffer.data(), count);
        for (size_t p = 0; p < count; ++p) {
            ASSERT_EQ(buffer[3 * p], before[3 * p + 2]) << count << " pixel " << p;
            ASSERT_EQ(buffer[3 * p + 1], before[3 * p + 1]) << count << " pixel " << p;
            ASSERT_EQ(buffer[3 * p + 2], before[3 * p]) << count << " pixel " << p;
        }
        EXPECT_TRUE(std::equal(buffer.end() - 3, buffer.end(), before.end() - 3)) << count;
    }
}
