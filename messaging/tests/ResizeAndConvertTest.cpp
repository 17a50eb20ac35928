#include <gtest/gtest.h>

#include <vector>

#include "messaging/ResizeAndConvert.h"

namespace {

TEST(ResizeAndConvertTest, ConversionsAtTheSameSize)
{
    const uint8_t rgb[] = {255, 0, 0, 255, 255, 255};
    uint8_t grey[2] = {};
    ResizeAndConvert(rgb, 2, 1, 6, 3, 8, grey, 2, 1, 2, 1, 8);
    EXPECT_EQ(grey[0], 76);
    EXPECT_EQ(grey[1], 255);

    const uint16_t deep[] = {65535, 511, 1023};
    uint8_t narrow[3] = {};
    ResizeAndConvert(reinterpret_cast<const uint8_t*>(deep), 3, 1, 6, 1, 16, narrow, 3, 1, 3, 1, 8);
    EXPECT_EQ(narrow[0], 255);
    EXPECT_EQ(narrow[1], 1);
    ResizeAndConvert(reinterpret_cast<const uint8_t*>(deep + 1), 2, 1, 4, 1, 10, narrow, 2, 1, 2, 1, 8);
    EXPECT_EQ(narrow[0], 511 >> 2);
    EXPECT_EQ(narrow[1], 255);
}

TEST(ResizeAndConvertTest, EnlargingInterpolatesAndTheLastRowRepeats)
{
    // Rows of 0 and 100 in every channel.
    const uint8_t src[] = {0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 100, 100};
    uint8_t dst[4 * 4 * 3] = {};
    ResizeAndConvert(src, 2, 2, 6, 3, 8, dst, 4, 4, 12, 3, 8);
    auto at = [&](int row) { return dst[row * 12]; };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(1), 50);
    EXPECT_EQ(at(2), 100);
    EXPECT_EQ(at(3), 100);
}

TEST(ResizeAndConvertTest, HalvingAveragesAndTruncates)
{
    const uint8_t src[] = {1, 2, 2, 2};
    uint8_t dst[1] = {99};
    ResizeAndConvert(src, 2, 2, 2, 1, 8, dst, 1, 1, 1, 1, 8);
    EXPECT_EQ(dst[0], 1);
    // Only the width halved: sampled at the even columns, no averaging.
    const uint8_t row[] = {10, 20, 30, 40};
    uint8_t half[2] = {};
    ResizeAndConvert(row, 4, 1, 4, 1, 8, half, 2, 1, 2, 1, 8);
    EXPECT_EQ(half[0], 10);
    EXPECT_EQ(half[1], 30);
}

TEST(ResizeAndConvertTest, AnUnsupportedPairThrowsBeforeWriting)
{
    const uint8_t src[8] = {};
    uint8_t dst[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_THROW(ResizeAndConvert(src, 2, 2, 4, 2, 8, dst, 2, 2, 4, 1, 8), BadImageFormat);
    EXPECT_THROW(ResizeAndConvert(src, 2, 2, 4, 1, 8, dst, 2, 2, 4, 3, 16), BadImageFormat);
    for (uint8_t b : dst)
        EXPECT_EQ(b, 7);
}

} // namespace
