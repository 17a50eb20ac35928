// The TIFF files plug-ins read and write through the host.
#include "testing/TempEnv.h"
#include "zeltobjects/host/CTiffImage.h"
#include "zeltobjects/host/ZeltHostCallbacks.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <vector>

using zelt::TiffIn;
using zelt::TiffOut;

namespace {

class TiffCallbacks : public fixture::TempEnvTest {};

std::vector<uint8_t> picture(int width, int height, int samples)
{
    std::vector<uint8_t> pixels(size_t(width) * height * samples);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
    return pixels;
}

} // namespace

TEST_F(TiffCallbacks, WhatTiffOutWritesTiffInReadsBack)
{
    for (int samples : {1, 3}) {
        const auto path = env.path("p" + std::to_string(samples) + ".tif");
        const auto pixels = picture(37, 21, samples);
        ASSERT_EQ(TiffOut(pixels.data(), path.c_str(), 37, 21, samples), 0);
        int w = -1, h = -1, bpp = -1;
        ASSERT_EQ(TiffIn(nullptr, path.c_str(), &w, &h, &bpp), 0);
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 21);
        EXPECT_EQ(bpp, samples);
        std::vector<uint8_t> back(size_t(w) * h * bpp);
        ASSERT_EQ(TiffIn(back.data(), path.c_str(), &w, &h, &bpp), 0);
        EXPECT_EQ(back, pixels) << samples;
    }
}

TEST_F(TiffCallbacks, FourSamplesWriteGrayAndAnExistingFileIsReplaced)
{
    const auto path = env.path("gray.tif");
    const auto big = picture(10, 10, 3);
    ASSERT_EQ(TiffOut(big.data(), path.c_str(), 10, 10, 3), 0);
    const auto pixels = picture(8, 4, 4);
    ASSERT_EQ(TiffOut(pixels.data(), path.c_str(), 8, 4, 4), 0);
    int w = 0, h = 0, bpp = 0;
    std::vector<uint8_t> back(8 * 4);
    ASSERT_EQ(TiffIn(back.data(), path.c_str(), &w, &h, &bpp), 0);
    EXPECT_EQ(bpp, 1);
    // Rows are taken width bytes apart from the buffer.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 32), back);
}

TEST_F(TiffCallbacks, MissingAndUnsupportedFiles)
{
    int w = 5, h = 5, bpp = 9;
    EXPECT_EQ(TiffIn(nullptr, env.path("missing.tif").c_str(), &w, &h, &bpp), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(bpp, 9);
    // A 16-bit file is refused, not read into a buffer sized for bytes.
    const auto path = env.path("deep.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    uint16_t row[4] = {1, 2, 3, 4};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFWriteScanline(tif, row, 1, 0);
    TIFFClose(tif);
    EXPECT_EQ(TiffIn(nullptr, path.c_str(), &w, &h, &bpp), 1);
}

TEST_F(TiffCallbacks, AlignedRowsAndRectangles)
{
    EXPECT_EQ(CTiffImage::alignedRowBytes(5, 24), 16);
    EXPECT_EQ(CTiffImage::alignedRowBytes(4, 8), 4);
    EXPECT_EQ(CTiffImage::alignedRowBytes(0, 24), 0);
    const auto path = env.path("rect.tif");
    const auto pixels = picture(9, 6, 3);
    ASSERT_EQ(TiffOut(pixels.data(), path.c_str(), 9, 6, 3), 0);
    CTiffImage image;
    int w = 0, h = 0;
    ASSERT_EQ(image.Open(path.c_str(), &w, &h), 0);
    uint8_t* first = nullptr;
    ASSERT_EQ(image.ReadRect(6, 2, 9, 5, &first), 0);
    // The right-most pixels of row 2 start the rectangle; rows are 32-bit aligned (3 x 3 -> 12).
    EXPECT_EQ(std::memcmp(first, &pixels[(2 * 9 + 6) * 3], 9), 0);
    EXPECT_EQ(std::memcmp(first + 12, &pixels[(3 * 9 + 6) * 3], 9), 0);
    uint8_t* second = nullptr;
    EXPECT_EQ(image.ReadRect(6, 2, 9, 5, &second), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(image.ReadRect(6, 2, 10, 5, &second), 1); // beyond the right edge
}

TEST_F(TiffCallbacks, ReadSizeTakesTheFileFieldsAndLeavesNothingOpen)
{
    const auto path = env.path("size.tif");
    const auto pixels = picture(5, 3, 3);
    ASSERT_EQ(TiffOut(pixels.data(), path.c_str(), 5, 3, 3), 0);
    CTiffImage image;
    int w = -1, h = -1;
    ASSERT_EQ(image.ReadSize(path.c_str(), &w, &h), 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    // The fields are those of the file, as Open reads them.
    EXPECT_EQ(image.BitsPerPixel(), 24);
    EXPECT_EQ(image.AlignedRowBytes(), 16);
    // The file is closed again: there is nothing to read rectangles from.
    uint8_t* rect = nullptr;
    EXPECT_EQ(image.ReadRect(0, 0, 1, 1, &rect), -1);
    // A file that cannot be opened leaves the outputs untouched, still with 0.
    w = 7;
    h = 8;
    EXPECT_EQ(image.ReadSize(env.path("missing.tif").c_str(), &w, &h), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 8);
}
