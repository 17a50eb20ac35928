/*
 * Checks the output helpers one at a time on small fixed inputs: the quality mapping, the in-place
 * sample packer, the compression type filter and the text cleaner.
 */
#include "output/OutputHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(OutputHelpers, MapJpegQualityTable)
{
    const struct {
        int in, out;
    } cases[] = {{0, 20}, {10, 29}, {50, 82}, {70, 91}, {90, 97}, {100, 97}};
    for (const auto& c : cases)
        EXPECT_EQ(MapJpegQuality(c.in), c.out) << c.in;
}

TEST(OutputHelpers, PackSamplesTwelveBits)
{
    // Two 16-bit samples 0xABC0 and 0x1230 (little-endian words) become AB C1 23.
    uint8_t buffer[4] = {0xC0, 0xAB, 0x30, 0x12};
    // Two 12-bit samples take 24 bits, so the result is read from three bytes; the fourth isn't
    // checked.
    EXPECT_EQ(PackSamples(buffer, 2, 1, 12), 1);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[1], 0xC1);
    EXPECT_EQ(buffer[2], 0x23);
}

TEST(OutputHelpers, PackSamplesLeavesWholeBytesAlone)
{
    for (int bits : {8, 16}) {
        uint8_t buffer[4] = {1, 2, 3, 4};
        PackSamples(buffer, 2, 1, bits);
        const uint8_t expected[4] = {1, 2, 3, 4};
        EXPECT_EQ(std::memcmp(buffer, expected, 4), 0) << bits;
    }
}

TEST(OutputHelpers, WritableTypesAndCleanText)
{
    EXPECT_TRUE(IsWritableCompType(2));
    EXPECT_TRUE(IsWritableCompType(12));
    for (int type : {6, 13, 14, 15, 16, 17, 30, -1, 51})
        EXPECT_FALSE(IsWritableCompType(type)) << type;
    // The byte 0xB5 becomes a space between two existing ones, hence three; the control characters
    // at both ends disappear.
    EXPECT_EQ(cleanText("\tName with \xB5 sign\r\n"), "Name with   sign");
}
