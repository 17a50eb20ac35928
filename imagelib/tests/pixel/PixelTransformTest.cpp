/*
 * Checks transformImage against an independent per-pixel formula for the eight orientation codes 0
 * to 7. sourceOf gives the source position of an output pixel, image makes patterned input, and
 * checkAgainstTable compares every output byte through the two. Further tests use hand-written
 * pixels, so they do not depend on that formula, and check that refused calls leave the output and
 * the sizes alone.
 */
#include "imagelib/pixel/PixelTransform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The source pixel (row, column) of output (i, j) for an output of W x H, as the orientation
// codes are defined.
void sourceOf(int orientation, int i, int j, int W, int H, int& row, int& col)
{
    // W and H are output sizes, so for odd codes W is the source height and H its width. Code 1 on
    // a 2 x 1 source gives W = 1, H = 2, and output (1, 0) reads row 0, column 1.
    switch (orientation) {
    case 0: row = i;         col = j;         break;
    case 1: row = W - 1 - j; col = i;         break;
    case 2: row = H - 1 - i; col = W - 1 - j; break;
    case 3: row = j;         col = H - 1 - i; break;
    case 4: row = H - 1 - i; col = j;         break;
    case 5: row = W - 1 - j; col = H - 1 - i; break;
    case 6: row = i;         col = W - 1 - j; break;
    default: row = j;        col = i;         break;
    }
}

std::vector<uint8_t> image(int w, int h, int n)
{
    std::vector<uint8_t> v(size_t(w) * h * n);
    // The step 31 is odd, so values repeat only after 256 bytes and a shifted pixel shows.
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = uint8_t(k * 31 + 5);
    return v;
}

void checkAgainstTable(int inW, int inH, int n, int orientation)
{
    SCOPED_TRACE(testing::Message() << inW << "x" << inH << " n=" << n << " o=" << orientation);
    const auto src = image(inW, inH, n);
    // The 8 extra bytes keep 0xEE unless the transform writes past its packed output.
    std::vector<uint8_t> dst(src.size() + 8, 0xEE);
    // w and h go in as source sizes and come back as output sizes, so inW must stay the source row
    // length below.
    int w = inW, h = inH;
    ASSERT_TRUE(transformImage(dst.data(), w, h, src.data(), orientation, n));
    const bool odd = orientation & 1;
    ASSERT_EQ(w, odd ? inH : inW);
    ASSERT_EQ(h, odd ? inW : inH);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            int r, c;
            sourceOf(orientation, i, j, w, h, r, c);
            for (int b = 0; b < n; ++b)
                ASSERT_EQ(dst[(size_t(i) * w + j) * n + b], src[(size_t(r) * inW + c) * n + b])
                    << "output (" << i << "," << j << ") byte " << b;
        }
    for (size_t k = src.size(); k < dst.size(); ++k)
        ASSERT_EQ(dst[k], 0xEE) << "written past the output";
}

TEST(TransformImage, AllOrientationsAndPixelSizesOn3x2)
{
    for (int n : {1, 2, 3, 4, 6, 8})
        for (int o = 0; o < 8; ++o)
            checkAgainstTable(3, 2, n, o);
}

TEST(TransformImage, SizesAcrossTheCacheBlocks)
{
    // Larger than one 48 x 48 block, with ragged last blocks in both directions.
    for (int o = 1; o < 8; ++o) {
        // 101 is two blocks and 5 pixels, 50 is one block and 2.
        checkAgainstTable(101, 50, 3, o);
        checkAgainstTable(49, 97, 1, o);
        checkAgainstTable(50, 53, 6, o);
    }
}

TEST(TransformImage, OnePixelAndOneRow)
{
    for (int o = 0; o < 8; ++o) {
        checkAgainstTable(1, 1, 3, o);
        checkAgainstTable(5, 1, 2, o);
        checkAgainstTable(1, 4, 1, o);
    }
}

TEST(TransformImage, RowTurnedIntoColumn)
{
    const uint8_t A[3] = {10, 20, 30}, B[3] = {40, 50, 60};
    const std::vector<uint8_t> row{A[0], A[1], A[2], B[0], B[1], B[2]};
    std::vector<uint8_t> out(6);
    int w = 2, h = 1;
    ASSERT_TRUE(transformImage(out.data(), w, h, row.data(), 1, 3));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(out, row); // A above B

    // The first call left 1 x 2 here, so the source size is set again.
    w = 2, h = 1;
    ASSERT_TRUE(transformImage(out.data(), w, h, row.data(), 3, 3));
    EXPECT_EQ(out, (std::vector<uint8_t>{B[0], B[1], B[2], A[0], A[1], A[2]})); // B above A
}

TEST(TransformImage, OrientationZeroCopiesAnyPixelSize)
{
    const auto src = image(3, 2, 4);
    std::vector<uint8_t> dst(src.size());
    int w = 3, h = 2;
    ASSERT_TRUE(transformImage(dst.data(), w, h, src.data(), 0, 4));
    EXPECT_EQ(dst, src);
}

TEST(TransformImage, UnsupportedOrientationOrPixelSizeWritesNothing)
{
    // Five bytes per pixel make the buffers large enough for every size passed below.
    const auto src = image(3, 2, 5);
    std::vector<uint8_t> dst(src.size(), 0xEE);
    const auto before = dst;
    int w = 3, h = 2;
    EXPECT_FALSE(transformImage(dst.data(), w, h, src.data(), 8, 3));
    EXPECT_FALSE(transformImage(dst.data(), w, h, src.data(), -1, 3));
    EXPECT_FALSE(transformImage(dst.data(), w, h, src.data(), 1, 5));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(dst, before);
}

} // namespace
