#include "imagelib/pixel/PixelSamples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Packs samples most significant bit first, continuing across rows.
std::vector<uint8_t> pack(const std::vector<uint32_t>& samples, int bits, size_t bufferSize)
{
    std::vector<uint8_t> out(bufferSize, 0);
    size_t bit = 0;
    for (uint32_t s : samples) {
        for (int b = bits - 1; b >= 0; --b, ++bit)
            if (s >> b & 1)
                out[bit / 8] |= uint8_t(0x80 >> (bit % 8));
    }
    return out;
}

std::vector<uint8_t> rgbOf(const std::vector<uint8_t>& grey)
{
    std::vector<uint8_t> out;
    for (uint8_t g : grey)
        out.insert(out.end(), {g, g, g});
    return out;
}

TEST(ExpandGrayToRGB, OneBitPair)
{
    // 2 x 1 image, samples 1 and 0.
    std::vector<uint8_t> buf = pack({1, 0}, 1, 6);
    ASSERT_TRUE(expandGrayToRGB(buf.data(), 2, 1, 1));
    EXPECT_EQ(buf, (std::vector<uint8_t>{128, 128, 128, 0, 0, 0}));
}

TEST(ExpandGrayToRGB, EightBit)
{
    std::vector<uint8_t> buf(3 * 6, 0xEE);
    const std::vector<uint8_t> grey{0, 1, 127, 128, 254, 255};
    std::memcpy(buf.data(), grey.data(), grey.size());
    ASSERT_TRUE(expandGrayToRGB(buf.data(), 3, 2, 8));
    EXPECT_EQ(buf, rgbOf(grey));
}

TEST(ExpandGrayToRGB, SixteenBitTakesHighByteOfLittleEndian)
{
    const std::vector<uint16_t> grey{0x0000, 0x12FF, 0xAB01, 0xFFFF, 0x8000};
    std::vector<uint8_t> buf(3 * grey.size(), 0xEE);
    for (size_t k = 0; k < grey.size(); ++k) {
        buf[2 * k] = uint8_t(grey[k] & 0xFF);
        buf[2 * k + 1] = uint8_t(grey[k] >> 8);
    }
    ASSERT_TRUE(expandGrayToRGB(buf.data(), 5, 1, 16));
    EXPECT_EQ(buf, rgbOf({0x00, 0x12, 0xAB, 0xFF, 0x80}));
}

struct PackedCase {
    int bits;
    int width, height;
};

class PackedDepthTest : public ::testing::TestWithParam<PackedCase> {};

// Every depth from 1 to 15 on odd sizes, so samples straddle bytes (and, for 11, 13, 14 and
// 15 bits, three bytes) and the stream runs across rows.
TEST_P(PackedDepthTest, ExpandAndUnpack)
{
    const auto [bits, w, h] = GetParam();
    const size_t count = size_t(w) * h;
    std::vector<uint32_t> samples(count);
    for (size_t k = 0; k < count; ++k)
        samples[k] = uint32_t((k * 2654435761u) >> 7) & ((1u << bits) - 1);

    std::vector<uint8_t> expanded = pack(samples, bits, 3 * count);
    ASSERT_TRUE(expandGrayToRGB(expanded.data(), w, h, bits));
    std::vector<uint8_t> grey(count);
    for (size_t k = 0; k < count; ++k)
        grey[k] = uint8_t((samples[k] << (16 - bits)) >> 8);
    EXPECT_EQ(expanded, rgbOf(grey));

    // The unpacked buffer is only as large as the result: nothing may be read past it.
    const size_t outBytes = bits < 8 ? count : 2 * count;
    std::vector<uint8_t> unpacked = pack(samples, bits, outBytes);
    unpacked.shrink_to_fit();
    ASSERT_TRUE(unpackSamples(unpacked.data(), w, h, bits));
    for (size_t k = 0; k < count; ++k) {
        const uint32_t left = samples[k] << (16 - bits);
        if (bits < 8) {
            ASSERT_EQ(unpacked[k], uint8_t(left >> 8)) << "sample " << k;
        } else {
            uint16_t v;
            std::memcpy(&v, unpacked.data() + 2 * k, 2);
            ASSERT_EQ(v, uint16_t(left)) << "sample " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PackedDepthTest,
                         ::testing::Values(PackedCase{1, 7, 3}, PackedCase{2, 5, 3},
                                           PackedCase{3, 5, 3}, PackedCase{4, 3, 3},
                                           PackedCase{5, 7, 1}, PackedCase{6, 3, 5},
                                           PackedCase{7, 9, 2}, PackedCase{9, 5, 3},
                                           PackedCase{10, 3, 3}, PackedCase{11, 7, 3},
                                           PackedCase{12, 3, 2}, PackedCase{13, 5, 5},
                                           PackedCase{14, 3, 3}, PackedCase{15, 7, 2},
                                           PackedCase{1, 1, 1}, PackedCase{12, 1, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) + "bit_" +
                                    std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(UnpackSamples, TwelveBitTopAligned)
{
    // Two 12-bit samples 0xABC and 0x123 packed into three bytes.
    std::vector<uint8_t> buf{0xAB, 0xC1, 0x23, 0xEE};
    ASSERT_TRUE(unpackSamples(buf.data(), 2, 1, 12));
    uint16_t v[2];
    std::memcpy(v, buf.data(), 4);
    EXPECT_EQ(v[0], 0xABC0);
    EXPECT_EQ(v[1], 0x1230);
}

TEST(UnpackSamples, FourBitTopAligned)
{
    std::vector<uint8_t> buf{0x5A, 0xF0, 0xEE};
    ASSERT_TRUE(unpackSamples(buf.data(), 3, 1, 4));
    EXPECT_EQ(buf, (std::vector<uint8_t>{0x50, 0xA0, 0xF0}));
}

TEST(UnpackSamples, WholeByteDepthsUntouched)
{
    std::vector<uint8_t> buf{1, 2, 3, 4, 5, 6};
    const auto before = buf;
    for (int bits : {8, 16, 24, 32})
        EXPECT_TRUE(unpackSamples(buf.data(), 1, 1, bits));
    EXPECT_EQ(buf, before);
}

TEST(PixelSamples, UnsupportedDepthsAreRefused)
{
    std::vector<uint8_t> buf(12, 0x5A);
    const auto before = buf;
    EXPECT_FALSE(expandGrayToRGB(buf.data(), 2, 2, 0));
    EXPECT_FALSE(expandGrayToRGB(buf.data(), 2, 2, 17));
    EXPECT_FALSE(expandGrayToRGB(buf.data(), 2, 2, 32));
    EXPECT_FALSE(expandGrayToRGB(nullptr, 2, 2, 8));
    EXPECT_FALSE(unpackSamples(buf.data(), 2, 2, 20));
    EXPECT_FALSE(unpackSamples(buf.data(), 2, 2, -4));
    EXPECT_EQ(buf, before);
    EXPECT_TRUE(expandGrayToRGB(buf.data(), 0, 5, 8)); // empty image: nothing to do
    EXPECT_EQ(buf, before);
}

// Pixels that grow (grey with alpha, 2 bytes to 3) are narrowed from the last one back, pixels
// that shrink (four 16-bit samples, 8 bytes to 3) from the first one on: either way every
// pixel's top bytes land in place, the first sample in all three bytes of a grey pixel.
TEST(SamplesToRGB, GrowingAndShrinkingPixels)
{
    std::vector<uint8_t> greyAlpha{10, 200, 20, 201, 30, 202, 0, 0, 0};
    ASSERT_TRUE(samplesToRGB(greyAlpha.data(), 3, 1, 1, 2));
    EXPECT_EQ(greyAlpha, (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30}));

    std::vector<uint8_t> rgba16(16);
    const uint16_t words[8] = {0x1100, 0x2200, 0x3300, 0xFF00, 0x4400, 0x5500, 0x6600, 0xFF00};
    std::memcpy(rgba16.data(), words, sizeof words);
    ASSERT_TRUE(samplesToRGB(rgba16.data(), 2, 1, 2, 4));
    EXPECT_EQ(std::vector<uint8_t>(rgba16.begin(), rgba16.begin() + 6),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

// One plane of 16-bit samples out of interleaved pixels and back in leaves the pixels as they were.
TEST(SamplePlanes, ExtractAndInsertAreInverse)
{
    const uint16_t pixels[6] = {1, 2, 3, 4, 5, 6}; // two pixels of three samples
    uint16_t plane[2] = {};
    extractSamplePlane(reinterpret_cast<uint8_t*>(plane), reinterpret_cast<const uint8_t*>(pixels), 2, 1, 3, 2);
    EXPECT_EQ(plane[0], 2);
    EXPECT_EQ(plane[1], 5);
    uint16_t rebuilt[6] = {1, 0, 3, 4, 0, 6};
    insertSamplePlane(reinterpret_cast<uint8_t*>(rebuilt), reinterpret_cast<const uint8_t*>(plane), 2, 1, 3, 2);
    EXPECT_EQ(std::memcmp(rebuilt, pixels, sizeof pixels), 0);
}

} // namespace
