#include "codec/PixelFormatConverters.h"

#include "CodecTestSupport.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using codectest::Bytes;

TEST(Yuyv, KnownColours)
{
    const struct {
        uint8_t r, g, b;
        uint8_t y, u, v;
    } cases[] = {
        {255, 0, 0, 82, 90, 240},
        {255, 255, 255, 235, 128, 128},
        {0, 0, 0, 16, 128, 128},
    };
    for (const auto& c : cases) {
        const uint8_t pair[6] = {c.r, c.g, c.b, c.r, c.g, c.b};
        uint8_t out[4] = {};
        rgbToYUYV(pair, out, 2, 1);
        EXPECT_EQ(out[0], c.y);
        EXPECT_EQ(out[1], c.u);
        EXPECT_EQ(out[2], c.y);
        EXPECT_EQ(out[3], c.v);
    }

    const uint8_t black[4] = {16, 128, 16, 128};
    const uint8_t white[4] = {235, 128, 235, 128};
    const uint8_t red[4] = {82, 90, 82, 240};
    uint8_t rgb[6];
    yuyvToRGB(black, rgb, 2, 1);
    EXPECT_EQ(Bytes(rgb, rgb + 6), Bytes(6, 0));
    yuyvToRGB(white, rgb, 2, 1);
    EXPECT_EQ(Bytes(rgb, rgb + 6), Bytes(6, 255));
    yuyvToRGB(red, rgb, 2, 1);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_LE(rgb[1], 2);
    EXPECT_LE(rgb[2], 2);
}

// Chroma of a pair is the truncated mean of the two pixels' chroma.
TEST(Yuyv, PairChromaIsTheMeanOfBothPixels)
{
    const uint8_t pixels[6] = {255, 0, 0, 0, 0, 255}; // red, blue
    uint8_t out[4];
    rgbToYUYV(pixels, out, 2, 1);
    // Blue: U = ((112 * 255 + 128) >> 8) + 128 = 240, V = ((-18 * 255 + 128) >> 8) + 128 = 110.
    EXPECT_EQ(out[1], (90 + 240) >> 1);
    EXPECT_EQ(out[3], (240 + 110) >> 1);
    EXPECT_EQ(out[2], ((25 * 255 + 128) >> 8) + 16);
}

// An odd width ends each row with the lone pixel's Y and its own U; decoding borrows the V
// of the row's last pair.
TEST(Yuyv, OddWidthRows)
{
    const uint8_t row[9] = {255, 0, 0, 255, 0, 0, 0, 0, 255}; // red, red, blue
    uint8_t yuyv[6];
    rgbToYUYV(row, yuyv, 3, 1);
    EXPECT_EQ(Bytes(yuyv, yuyv + 6), (Bytes{82, 90, 82, 240, 41, 240}));

    uint8_t rgb[9];
    yuyvToRGB(yuyv, rgb, 3, 1);
    // The blue pixel decodes with the red pair's V: it leans to red, as the format implies.
    EXPECT_EQ(rgb[0], 255);
    const int c = 41 - 16, d = 240 - 128, e = 240 - 128;
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    EXPECT_EQ(rgb[6], clamp((298 * c + 409 * e + 128) >> 8));
    EXPECT_EQ(rgb[7], clamp((298 * c - 100 * d - 208 * e + 128) >> 8));
    EXPECT_EQ(rgb[8], clamp((298 * c + 516 * d + 128) >> 8));

    // Width 1 rows have no pair before the pixel: V 128 keeps it neutral.
    const uint8_t single[4] = {235, 128, 16, 128}; // two rows of one pixel
    uint8_t two[6];
    yuyvToRGB(single, two, 1, 2);
    EXPECT_EQ(Bytes(two, two + 6), (Bytes{255, 255, 255, 0, 0, 0}));
}

// Decoding works backwards, so a buffer can hold the YUYV at its start and receive the RGB.
TEST(Yuyv, InPlaceDecodeEqualsSeparateBuffers)
{
    for (int w : {1, 2, 5, 16}) {
        const int h = 3;
        const Bytes rgb = codectest::noise(w, h);
        Bytes yuyv(size_t(w) * 2 * h);
        rgbToYUYV(rgb.data(), yuyv.data(), w, h);
        Bytes separate(size_t(w) * 3 * h);
        yuyvToRGB(yuyv.data(), separate.data(), w, h);
        Bytes inPlace(size_t(w) * 3 * h);
        std::copy(yuyv.begin(), yuyv.end(), inPlace.begin());
        yuyvToRGB(inPlace.data(), inPlace.data(), w, h);
        EXPECT_EQ(inPlace, separate) << "width " << w;
    }
}

// ---------------------------------------------------------------------------------------
// BMP

void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A bottom-up BMP whose pixel (x, y) (y from the top) is (R, G, B) = (x, y, x + y), stored
// B, G, R; `imageSize` 0 leaves the field empty.
Bytes makeBmp(int width, int height, int bitsPerPixel = 24, bool writeImageSize = true, int palette = 0)
{
    const int bpp = bitsPerPixel / 8;
    const int rowLength = (width * bpp + 3) & ~3;
    const uint32_t offset = 14 + 40 + uint32_t(palette) * 4;
    Bytes b(offset + size_t(rowLength) * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, offset);
    put32(b, 14, 40);
    put32(b, 18, uint32_t(width));
    put32(b, 22, uint32_t(height));
    put16(b, 26, 1);
    put16(b, 28, uint32_t(bitsPerPixel));
    put32(b, 34, writeImageSize ? uint32_t(rowLength * height) : 0);
    for (int k = 0; k < height; ++k) {
        const int y = height - 1 - k;
        uint8_t* row = b.data() + offset + size_t(k) * rowLength;
        for (int x = 0; x < width; ++x) {
            if (bpp == 3) {
                row[x * 3 + 0] = uint8_t(x + y);
                row[x * 3 + 1] = uint8_t(y);
                row[x * 3 + 2] = uint8_t(x);
            } else {
                row[x] = uint8_t(x * 7 + y);
            }
        }
    }
    return b;
}

struct Pixels {
    uint8_t* data = nullptr;
    ~Pixels() { delete[] data; }
};

TEST(Bmp, DecodesA21PixelWidePicture)
{
    for (bool writeImageSize : {true, false}) {
        const Bytes bmp = makeBmp(21, 22, 24, writeImageSize);
        Pixels out;
        int w = 0, h = 0, bpp = 0;
        ASSERT_TRUE(decodeBMP(&out.data, &w, &h, &bpp, bmp.data(), bmp.size()));
        EXPECT_EQ(w, 24);
        EXPECT_EQ(h, 22);
        EXPECT_EQ(bpp, 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < 21; ++x) {
                const uint8_t* p = out.data + (size_t(y) * 24 + x) * 3;
                ASSERT_EQ(p[0], x);
                ASSERT_EQ(p[1], y);
                ASSERT_EQ(p[2], x + y);
            }
            // Beyond the picture: white, but for the row's padding byte (0 here) after column 20.
            const uint8_t* last = out.data + (size_t(y) * 24 + 23) * 3;
            EXPECT_EQ(last[0], 255);
            EXPECT_EQ(last[1], 255);
            EXPECT_EQ(last[2], 255);
        }
    }
}

TEST(Bmp, DecodeRefusesBadHeadersAndShortData)
{
    const Bytes good = makeBmp(21, 22);
    Pixels out;
    int w = 0, h = 0, bpp = 0;

    Bytes notBm = good;
    notBm[0] = 'X';
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, notBm.data(), notBm.size()));
    // 19 pixels high: too small for the blob decoder.
    const Bytes low = makeBmp(21, 19);
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, low.data(), low.size()));
    // Top-down (negative height).
    Bytes topDown = good;
    put32(topDown, 22, uint32_t(-22));
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, topDown.data(), topDown.size()));
    // 8-bit: not taken.
    const Bytes grey = makeBmp(21, 22, 8, true, 256);
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, grey.data(), grey.size()));
    // Rows beyond the blob.
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, good.data(), good.size() - 1));
    // An image size giving rows longer than the output row.
    Bytes longRows = good;
    put32(longRows, 34, 100 * 22);
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, longRows.data(), longRows.size()));
    // A pixel offset far outside the blob.
    Bytes farOffset = good;
    put32(farOffset, 10, 0xFFFFFFF0u);
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, farOffset.data(), farOffset.size()));
    // A width that the rows cannot hold.
    Bytes wide = good;
    put32(wide, 18, 30000);
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, wide.data(), wide.size()));
    EXPECT_FALSE(decodeBMP(&out.data, &w, &h, &bpp, good.data(), 20));
    EXPECT_EQ(out.data, nullptr);
}

class BmpFile : public ::testing::Test {
protected:
    // Writes the bytes to a file of the test's own folder and opens it for reading.
    std::FILE* open(const Bytes& bytes)
    {
        const std::string path = (env_.tempDir() / "picture.bmp").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return nullptr;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        file_ = std::fopen(path.c_str(), "rb");
        return file_;
    }
    void TearDown() override
    {
        if (file_)
            std::fclose(file_);
    }
    fixture::TempEnv env_;
    std::FILE* file_ = nullptr;
};

TEST_F(BmpFile, ReadsAPictureTheBlobDecoderRefuses)
{
    const Bytes bmp = makeBmp(21, 19);
    std::FILE* f = open(bmp);
    ASSERT_NE(f, nullptr);
    Pixels out;
    int w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(readBMP(f, &w, &h, &bpp, &out.data));
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 19);
    EXPECT_EQ(bpp, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 21; ++x) {
            const uint8_t* p = out.data + (size_t(y) * 24 + x) * 3;
            ASSERT_EQ(p[0], x);
            ASSERT_EQ(p[1], y);
            ASSERT_EQ(p[2], x + y);
        }
}

TEST_F(BmpFile, ReadsEightBitPicturesWithoutPalette)
{
    const Bytes bmp = makeBmp(10, 3, 8, false, 256);
    std::FILE* f = open(bmp);
    ASSERT_NE(f, nullptr);
    Pixels out;
    int w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(readBMP(f, &w, &h, &bpp, &out.data));
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(bpp, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(out.data[y * 12 + x], uint8_t(x * 7 + y));
        EXPECT_EQ(out.data[y * 12 + 10], 0);   // the stored row's padding
        EXPECT_EQ(out.data[y * 12 + 11], 0);
    }
}

TEST_F(BmpFile, RefusesShortAndMalformedFiles)
{
    const Bytes good = makeBmp(8, 8);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated pixels", Bytes(good.begin(), good.end() - 5)});
    cases.push_back({"truncated header", Bytes(good.begin(), good.begin() + 30)});
    Bytes one = makeBmp(1, 8);
    cases.push_back({"one pixel wide", one});
    Bytes sixteen = good;
    put16(sixteen, 28, 16);
    cases.push_back({"16 bits", sixteen});
    Bytes huge = good;
    put32(huge, 18, 1u << 30);
    cases.push_back({"huge width", huge});
    Bytes offset = good;
    put32(offset, 10, 0x7FFFFFFF);
    cases.push_back({"huge pixel offset", offset});
    for (const Case& c : cases) {
        std::FILE* f = open(c.bytes);
        ASSERT_NE(f, nullptr);
        Pixels out;
        int w = 0, h = 0, bpp = 0;
        EXPECT_FALSE(readBMP(f, &w, &h, &bpp, &out.data)) << c.what;
        EXPECT_EQ(out.data, nullptr) << c.what;
        std::fclose(file_);
        file_ = nullptr;
    }
}

} // namespace
