/*
 * Checks an image class that owns or borrows a pixel buffer, through its geometry, its row and
 * column window, and its JPEG, TIFF and bitmap input and output. Most tests build a synthetic
 * picture, write or encode it, load the result into a second image and compare sizes and pixels;
 * djpeg and tiffinfo serve as independent readers of the files. Other tests feed damaged data,
 * refuse a chosen allocation, or steer the pause, resume and stop events from inside a logger that
 * reacts to the writer's own log lines. Errors are compared by result code and by the messages the
 * logger collected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "LoggerTestSupport.h"
#include "RefusedAllocation.h"
#include "messaging/QvkImage.h"
#include "testing/ShellQuote.h"

using namespace logtest;
namespace fs = std::filesystem;

namespace {

class ImageTest : public fixture::TempEnvTest {
protected:
    ZRef<QvkImage> NewImage() { return ZRef<QvkImage>(new QvkImage(logger.Get())); }
    // An RGB image whose pixel (x, y) is (x, y, x + y) in low bytes.
    ZRef<QvkImage> Pattern(uint32_t w, uint32_t h)
    {
        auto image = NewImage();
        EXPECT_EQ(image->SetDimensions(w, h, 3, 8), kImageOk);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Rows follow each other without padding: in an image 10 wide, pixel (2, 1) starts
                // at byte (1 * 10 + 2) * 3 = 36. The cast keeps the product in size_t.
                uint8_t* p = image->GetData() + (size_t(y) * w + x) * 3;
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
            }
        return image;
    }
    std::string Path(const char* name) const { return env.path(name).string(); }
    // Taking the errors also empties the list, so each call gives only what was logged since the
    // last one.
    std::vector<std::string> Errors()
    {
        std::vector<std::string> errors;
        logger->TakeRecentErrors(errors);
        return errors;
    }
    // Returns only standard output, so callers that want error text add 2>&1. A command that
    // cannot run gives no useful output and fails the caller's text check.
    static std::string Run(const std::string& command)
    {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            // The length from fread is appended rather than a C string, so zero bytes in the
            // output are kept.
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }
    // A JPEG of the image's window, as bytes.
    std::vector<uint8_t> Encode(QvkImage& image, int32_t transform = kTransformNone, uint32_t capacity = 1 << 20)
    {
        std::vector<uint8_t> bytes(capacity);
        uint32_t length = 0;
        EXPECT_EQ(image.EncodeToBuffer(bytes.data(), capacity, kImageJpeg, transform, length), kImageOk);
        // Cut to the encoded length, so that size() is the size of the JPEG and not the capacity.
        bytes.resize(length);
        return bytes;
    }

    ZRef<QvkLogger> logger = MakeLogger(env.stateDir().string());
};

TEST_F(ImageTest, AddDataFillsExactlyToTheEndAndNoFurther)
{
    auto image = NewImage();
    // 4 x 2 pixels of 3 bytes make the 24 bytes that the calls below fill.
    ASSERT_EQ(image->SetDimensions(4, 2, 3, 8), kImageOk);
    const std::vector<uint8_t> bytes(24, 9);
    EXPECT_EQ(image->AddData(bytes.data(), 23), kImageOk);
    // One byte is left, so two are refused as a whole. The next call still fits its single byte,
    // which shows that the refused call moved nothing.
    EXPECT_EQ(image->AddData(bytes.data(), 2), kImageOutOfSpace);
    EXPECT_EQ(image->AddData(bytes.data(), 1), kImageOk);
    EXPECT_EQ(image->AddData(bytes.data(), 1), kImageOutOfSpace);
    // Adding SIZE_MAX to the position 24 would wrap to 23 and seem to fit, so the check has to
    // hold against overflow.
    EXPECT_EQ(image->AddData(bytes.data(), SIZE_MAX), kImageOutOfSpace);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Out of space", "Out of space", "Out of space"}));
    auto empty = NewImage();
    EXPECT_EQ(empty->AddData(bytes.data(), 1), kImageNoBuffer);
}

TEST_F(ImageTest, WindowChecks)
{
    auto image = Pattern(10, 100);
    // Rows count from 0, so the last valid one in a height of 100 is 99. The end of a range is
    // inclusive.
    EXPECT_EQ(image->SetRows(100, 100), kImageFailed);
    EXPECT_EQ(image->SetRows(5, 4), kImageFailed);
    EXPECT_EQ(image->SetColumns(3, 10), kImageFailed);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"StartRow (100) is greater than image height (100)",
                                                  "StartRow (5) is greater than EndRow (4)",
                                                  "EndColumn (10) is greater than width (10)"}));
    uint32_t start = 0, end = 0;
    // The refused calls left the window at the full image, 0 to 99.
    image->GetRows(start, end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 99u);
    auto empty = NewImage();
    // An image without dimensions has no valid row or column, not even 0.
    EXPECT_EQ(empty->SetRows(0, 0), kImageFailed);
    EXPECT_EQ(empty->SetColumns(0, 0), kImageFailed);
    uint8_t* row = nullptr;
    EXPECT_EQ(image->GetRowPointer(100, row), kImageBadRow);
    ASSERT_EQ(image->GetRowPointer(99, row), kImageOk);
    // A row is 10 pixels of 3 bytes, so row 99 begins at byte 2970.
    EXPECT_EQ(row, image->GetData() + 99 * 30);
}

TEST_F(ImageTest, FillsAndExtractsStayInsideTheImage)
{
    auto image = Pattern(100, 4);
    const int32_t red[] = {255, 0, 0};
    // Starting at row 3, two rows would need row 4 of a 4-row image. The columns below overrun in
    // the same way: 99 + 2 is 101 of 100.
    EXPECT_EQ(image->FillRows(3, 2, red), kImageNoBuffer);
    EXPECT_EQ(image->FillColumns(99, 2, red), kImageNoBuffer);
    ASSERT_EQ(image->FillColumns(98, 2, red), kImageOk);
    // Byte 297 is the red sample of column 99 in row 0, the last column the fill reaches.
    EXPECT_EQ(image->GetData()[3 * 99 * 1], 255);
    std::vector<uint8_t> band(10 * 3 * 4);
    ASSERT_EQ(image->FillRows(0, 1, red), kImageOk);
    ASSERT_EQ(image->ExtractColumns(2, 10, band.data(), uint32_t(band.size())), kImageOk);
    // Pattern stores x in the first byte, so the value names the source column. Row 1 is checked
    // because row 0 has just been painted red.
    EXPECT_EQ(band[3 * 10 + 0], 89);  // row 1 starts with column 89
    EXPECT_EQ(image->ExtractColumns(2, 10, band.data(), uint32_t(band.size() - 1)), kImageTooSmall);
    // The stated capacity is far larger than the real vector, so the refusal must come before
    // anything is copied.
    EXPECT_EQ(image->ExtractColumns(2, 200, band.data(), 1u << 20), kImageNoBuffer);
}

TEST_F(ImageTest, ScaleToWidthKeepsTheAspect)
{
    auto image = Pattern(200, 100);
    // The height follows the width: 100 * 50 / 200 = 25.
    ASSERT_EQ(image->ScaleToWidth(50), kImageOk);
    uint32_t w, h, s, b;
    image->GetDimensions(w, h, s, b);
    EXPECT_EQ(w, 50u);
    EXPECT_EQ(h, 25u);
}

TEST_F(ImageTest, ComposePlacesImagesSideBySide)
{
    // The map orders the parts by key, so the 300-wide image with key 1 comes first although it is
    // listed second. The widths add up to 500.
    std::map<int32_t, ZRef<iImage>> parts{{2, Pattern(200, 50)}, {1, Pattern(300, 50)}};
    auto image = NewImage();
    ASSERT_EQ(image->Compose(parts), kImageOk);
    uint32_t w, h, s, b;
    image->GetDimensions(w, h, s, b);
    EXPECT_EQ(w, 500u);
    EXPECT_EQ(h, 50u);
    const uint8_t* row7 = image->GetData() + 7 * 500 * 3;
    // Column 299 is the last one of the first part and is stored as 299 - 256 = 43. Column 300 is
    // column 0 of the second part.
    EXPECT_EQ(row7[299 * 3], uint8_t(299));
    EXPECT_EQ(row7[300 * 3], 0);
    std::map<int32_t, ZRef<iImage>> mixed{{1, Pattern(10, 50)}, {2, Pattern(10, 60)}};
    // The heights 50 and 60 differ, and Compose refuses rather than padding or cropping.
    EXPECT_EQ(image->Compose(mixed), kImageFailed);
    EXPECT_EQ(Errors().back(), "Inconsistent image height");
}

TEST_F(ImageTest, JpegWindowFlipAndRotation)
{
    // Grey, so that no chroma subsampling blends the two rows.
    auto image = NewImage();
    ASSERT_EQ(image->SetDimensions(40, 20, 1, 8), kImageOk);
    const int32_t light[] = {250}, dark[] = {10};
    image->FillRows(10, 1, light);
    image->FillRows(11, 1, dark);
    // Both ends are inclusive, so the window is two rows by two columns, with the light row above
    // the dark one.
    ASSERT_EQ(image->SetRows(10, 11), kImageOk);
    ASSERT_EQ(image->SetColumns(20, 21), kImageOk);
    for (int32_t transform : {int32_t(kTransformNone), int32_t(kFlipVertical)}) {
        const auto jpeg = Encode(*image, transform);
        auto back = NewImage();
        ASSERT_EQ(back->LoadFromBuffer(jpeg.data(), uint32_t(jpeg.size()), kImageJpeg), kImageOk);
        uint32_t w, h, s, b;
        back->GetDimensions(w, h, s, b);
        EXPECT_EQ(w, 2u);
        EXPECT_EQ(h, 2u);
        // JPEG is lossy, so the test only asks which side of the middle the sample is on: near 250
        // or near 10. The vertical flip puts the dark row first.
        const bool firstIsLight = back->GetData()[0] > 128;
        EXPECT_EQ(firstIsLight, transform == kTransformNone);
    }

    auto wide = Pattern(100, 50);
    // A quarter turn swaps the sides, so 100 x 50 comes back as 50 x 100.
    const auto rotated = Encode(*wide, kRotateClockwise);
    auto back = NewImage();
    ASSERT_EQ(back->LoadFromBuffer(rotated.data(), uint32_t(rotated.size()), kImageJpeg), kImageOk);
    uint32_t w, h, s, b;
    back->GetDimensions(w, h, s, b);
    EXPECT_EQ(w, 50u);
    EXPECT_EQ(h, 100u);
}

TEST_F(ImageTest, JpegFilesAreWhatDjpegReads)
{
    auto image = Pattern(64, 48);
    ASSERT_EQ(image->SaveToFile(Path("macro.jpg").c_str(), "macroimage", kImageJpeg, kTransformNone), kImageOk);
    EXPECT_EQ(std::string(image->GetFileName()), Path("macro.jpg"));
    // The PPM header takes 13 bytes, so the first 15 bytes of output are enough. Searching
    // backwards from position 0 tests for a prefix.
    const std::string header = Run("djpeg -pnm " + fixture::shellQuoted(Path("macro.jpg")) + " | head -c 15");
    EXPECT_EQ(header.rfind("P6\n64 48\n255\n", 0), 0u) << header;

    auto grey = NewImage();
    ASSERT_EQ(grey->SetDimensions(16, 8, 1, 8), kImageOk);
    const auto jpeg = Encode(*grey);
    ASSERT_TRUE(fixture::writeFile(env.path("grey.jpg"), std::string(jpeg.begin(), jpeg.end())));
    auto back = NewImage();
    ASSERT_EQ(back->LoadFromFile(Path("grey.jpg").c_str(), kImageJpeg), kImageOk);
    uint32_t w, h, s, b;
    back->GetDimensions(w, h, s, b);
    // One sample per pixel stays one; the loader does not widen grey to RGB.
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(b, 8u);
}

TEST_F(ImageTest, TooHighForJpegCreatesNoFile)
{
    auto image = NewImage();
    // A JPEG header stores the height in 16 bits, so 70000 cannot be expressed.
    ASSERT_EQ(image->SetDimensions(2, 70000, 3, 8), kImageOk);
    EXPECT_EQ(image->SaveToFile(Path("tall.jpg").c_str(), "x", kImageJpeg, kTransformNone), kImageTooHigh);
    // The height is checked before the file is opened, so a refused save leaves no empty file
    // behind.
    EXPECT_FALSE(fs::exists(Path("tall.jpg")));
    uint8_t out[16];
    uint32_t length = 0;
    // The height is also reported ahead of the 16-byte buffer, which would be too small in any
    // case.
    EXPECT_EQ(image->EncodeToBuffer(out, 16, kImageJpeg, kTransformNone, length), kImageTooHigh);
}

TEST_F(ImageTest, MalformedJpegData)
{
    auto image = Pattern(32, 32);
    auto jpeg = Encode(*image);
    auto target = NewImage();

    // A cut-off stream ends with the fake end of image, reported as undecodable.
    EXPECT_EQ(target->LoadFromBuffer(jpeg.data(), uint32_t(jpeg.size() / 2), kImageJpeg), kImageBadJpeg);
    EXPECT_EQ(target->LoadFromBuffer(jpeg.data(), 10, kImageJpeg), kImageBadJpeg);
    const uint8_t junk[] = "not a jpeg at all";
    EXPECT_EQ(target->LoadFromBuffer(junk, sizeof junk, kImageJpeg), kImageBadJpeg);
    // The data is a valid JPEG, but the format argument decides, and bitmaps are not accepted by
    // this call.
    EXPECT_EQ(target->LoadFromBuffer(jpeg.data(), uint32_t(jpeg.size()), kImageBmp), kImageUnsupported);

    // A header of 65500 x 65500 pixels (the codec's largest): a checked size, not a wrapped
    // one; 65535 x 65535 the codec refuses itself.
    auto patched = [&](uint8_t high, uint8_t low) {
        auto copy = jpeg;
        // Looks for the baseline frame header, marker FF C0. The two bytes of height follow at
        // offset 5 and those of width at offset 7; the loop bound keeps these writes inside the
        // copy.
        for (size_t i = 0; i + 9 < copy.size(); ++i)
            if (copy[i] == 0xFF && copy[i + 1] == 0xC0) {
                copy[i + 5] = copy[i + 7] = high;
                copy[i + 6] = copy[i + 8] = low;
                break;
            }
        return copy;
    };
    // FF DC is 65500 and FF FF is 65535.
    const auto big = patched(0xFF, 0xDC), biggest = patched(0xFF, 0xFF);
    // 65500 x 65500 pixels of 3 bytes are about 12.9 billion bytes, more than 32 bits can hold. A
    // wrapped product could allocate too little and let the decoder write past it.
    EXPECT_EQ(target->LoadFromBuffer(big.data(), uint32_t(big.size()), kImageJpeg), kImageNoMemory);
    EXPECT_EQ(target->LoadFromBuffer(biggest.data(), uint32_t(biggest.size()), kImageJpeg), kImageBadJpeg);

    // An encoder that fills the caller's buffer fails instead of wrapping.
    std::vector<uint8_t> small(200);
    uint32_t length = 0;
    EXPECT_EQ(image->EncodeToBuffer(small.data(), uint32_t(small.size()), kImageJpeg, kTransformNone, length), kImageFailed);
    EXPECT_EQ(Errors().back(), "JPEG buffer too small");

    auto deep = NewImage();
    // Three 16-bit samples cannot go into a JPEG, whereas a single 16-bit grey sample can, as the
    // next test shows.
    ASSERT_EQ(deep->SetDimensions(4, 4, 3, 16), kImageOk);
    EXPECT_EQ(deep->EncodeToBuffer(small.data(), uint32_t(small.size()), kImageJpeg, kTransformNone, length), kImageFailed);
    EXPECT_EQ(deep->EncodeToBuffer(small.data(), uint32_t(small.size()), kImageTiff, kTransformNone, length), kImageUnsupported);
}

TEST_F(ImageTest, SixteenBitGreyIsEncodedFromItsWindow)
{
    auto image = NewImage();
    ASSERT_EQ(image->SetDimensions(300, 200, 1, 16), kImageOk);
    auto* samples = reinterpret_cast<uint16_t*>(image->GetData());
    for (size_t i = 0; i < 300 * 200; ++i)
        samples[i] = 0;
    // The bright block covers exactly the window set below, and the rest is black. An offset
    // counted in bytes instead of samples would land in the black part.
    for (uint32_t y = 100; y < 110; ++y)
        for (uint32_t x = 200; x < 210; ++x)
            samples[y * 300 + x] = 51200; // 200 after the division by 256
    ASSERT_EQ(image->SetRows(100, 109), kImageOk);
    ASSERT_EQ(image->SetColumns(200, 209), kImageOk);
    const auto jpeg = Encode(*image);
    auto back = NewImage();
    ASSERT_EQ(back->LoadFromBuffer(jpeg.data(), uint32_t(jpeg.size()), kImageJpeg), kImageOk);
    // 51200 / 256 = 200; the tolerance of 2 allows for JPEG loss.
    EXPECT_NEAR(back->GetData()[0], 200, 2);
}

TEST_F(ImageTest, TiledTiffRoundTripWith256Tiles)
{
    // 600 x 300 needs 3 x 2 tiles of 256, and those at the right and bottom edges are only partly
    // covered by the image.
    auto image = Pattern(600, 300);
    ASSERT_EQ(image->SaveToFile(Path("tiles.tif").c_str(), "slide", kImageTiledTiff, kTransformNone), kImageOk);
    const std::string info = Run("tiffinfo " + fixture::shellQuoted(Path("tiles.tif")) + " 2>&1");
    EXPECT_NE(info.find("Tile Width: 256 Tile Length: 256"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 600 Image Length: 300"), std::string::npos) << info;
    auto back = NewImage();
    ASSERT_EQ(back->LoadFromFile(Path("tiles.tif").c_str(), kImageTiledTiff), kImageOk);
    uint32_t w, h, s, b;
    back->GetDimensions(w, h, s, b);
    ASSERT_EQ(w, 600u);
    ASSERT_EQ(h, 300u);
    // Every pixel must return unchanged, which also shows that the padding of the edge tiles does
    // not leak into the rows.
    EXPECT_EQ(std::memcmp(back->GetData(), image->GetData(), 600 * 300 * 3), 0);

    // Striped, mirrored.
    ASSERT_EQ(image->SaveToFile(Path("strips.tif").c_str(), "slide", kImageTiff, kMirrorHorizontal), kImageOk);
    ASSERT_EQ(back->LoadFromFile(Path("strips.tif").c_str(), kImageTiff), kImageOk);
    // The mirrored row starts with column 599, stored as 599 - 512 = 87.
    EXPECT_EQ(back->GetData()[0], uint8_t(599));
}

TEST_F(ImageTest, SixteenBitTilesOfAnExactMultipleOf256)
{
    auto image = NewImage();
    // 512 is exactly two tiles each way, so there is no partly filled tile, the opposite edge case
    // to the test above.
    ASSERT_EQ(image->SetDimensions(512, 512, 1, 16), kImageOk);
    auto* samples = reinterpret_cast<uint16_t*>(image->GetData());
    // The values wrap at 65536 but differ between neighbours, so swapped bytes or misplaced tiles
    // would show in the comparison.
    for (size_t i = 0; i < 512 * 512; ++i)
        samples[i] = static_cast<uint16_t>(i * 7);
    ASSERT_EQ(image->SaveToFile(Path("deep.tif").c_str(), "deep", kImageTiledTiff, kTransformNone), kImageOk);
    const std::string info = Run("tiffinfo " + fixture::shellQuoted(Path("deep.tif")) + " 2>&1");
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    auto back = NewImage();
    ASSERT_EQ(back->LoadFromFile(Path("deep.tif").c_str(), kImageTiledTiff), kImageOk);
    EXPECT_EQ(std::memcmp(back->GetData(), image->GetData(), 512 * 512 * 2), 0);
}

TEST_F(ImageTest, EverySampleDepthTheWriterWritesIsReadBack)
{
    // 24- and 32-bit samples are written as such; the readers take what was written.
    for (const auto& [samples, bits] : {std::pair{3u, 24u}, std::pair{1u, 32u}, std::pair{3u, 12u}}) {
        auto image = NewImage();
        ASSERT_EQ(image->SetDimensions(300, 40, samples, bits), kImageOk);
        // Sample depths are rounded up to whole bytes: 12 bits take 2 bytes, so 3 x 12 uses 300 *
        // 40 * 3 * 2 = 72000 bytes.
        const size_t bytes = size_t(300) * 40 * samples * ((bits + 7) / 8);
        for (size_t i = 0; i < bytes; ++i)
            image->GetData()[i] = uint8_t(i * 13 + i / 7);
        for (const int32_t format : {kImageTiledTiff, kImageTiff}) {
            SCOPED_TRACE(testing::Message() << samples << " x " << bits << " bits, format " << format);
            ASSERT_EQ(image->SaveToFile(Path("depth.tif").c_str(), "depth", format, kTransformNone), kImageOk);
            auto back = NewImage();
            ASSERT_EQ(back->LoadFromFile(Path("depth.tif").c_str(), format), kImageOk);
            uint32_t w, h, s, b;
            back->GetDimensions(w, h, s, b);
            EXPECT_EQ(w, 300u);
            EXPECT_EQ(h, 40u);
            EXPECT_EQ(s, samples);
            // The file records the stored depth, so 12 comes back as 16, while 24 and 32 are
            // unchanged.
            EXPECT_EQ(b, (bits + 7) / 8 * 8);
            EXPECT_EQ(std::memcmp(back->GetData(), image->GetData(), bytes), 0);
        }
    }
}

TEST_F(ImageTest, AWorkingBufferThatCannotBeHadIsReportedAsTheFileOperationsFailure)
{
    auto image = Pattern(300, 200);
    // These two files are the input of the read cases, so they are made before any allocation is
    // refused.
    ASSERT_EQ(image->SaveToFile(Path("ok.tif").c_str(), "ok", kImageTiledTiff, kTransformNone), kImageOk);
    ASSERT_EQ(image->SaveToFile(Path("ok.bmp").c_str(), "", kImageBmp, kTransformNone), kImageOk);
    // The sizes pick out the allocation to refuse: 196608 for a tile, 900 for a row and 180054 for
    // the bitmap file. A row of 900 bytes is a multiple of 4 and needs no padding. A changed
    // buffer size in the image code must be followed here.
    const size_t tile = 256 * 256 * 3, row = 300 * 3, bmpFile = 54 + 200 * 900;
    const std::string tiled = Path("tiles.tif"), read = Path("ok.tif"), bmp = Path("ok.bmp");
    // Empties the error list, so that the first case sees only its own messages.
    Errors();
    struct Case {
        const char* what;
        size_t refused;
        std::function<int32_t(QvkImage&)> run;
        // Tiled operations report the failed file operation and log a second message with the
        // path. The striped write and the bitmap read log only that memory ran out.
        int32_t result;
        std::vector<std::string> errors;
    } cases[] = {
        {"tile of a tiled write", tile,
         [&](QvkImage& i) { return i.SaveToFile(tiled.c_str(), "x", kImageTiledTiff, kTransformNone); },
         kImageTiffWriteFailed, {"Out of memory", "Error writing TIFF file " + tiled}},
        {"tile of a tiled read", tile, [&](QvkImage& i) { return i.LoadFromFile(read.c_str(), kImageTiledTiff); },
         kImageTiffReadFailed, {"Out of memory", "Error reading TIFF file " + read}},
        {"row of a mirrored striped write", row,
         [&](QvkImage& i) { return i.SaveToFile(Path("strips.tif").c_str(), "x", kImageTiff, kMirrorHorizontal); },
         kImageNoMemory, {"Out of memory"}},
        {"the whole bitmap file", bmpFile, [&](QvkImage& i) { return i.LoadFromFile(bmp.c_str(), kImageBmp); },
         kImageFailed, {"Out of memory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t result = 0;
        {
            // The refusal lasts for this block only, so the comparisons after it can allocate
            // again.
            msgtest::RefusedAllocation refuse(c.refused);
            result = c.run(*image);
            // Shows that the chosen size was really requested, and once. Otherwise a case could
            // pass or fail for an unrelated reason.
            EXPECT_EQ(msgtest::RefusedAllocation::refused(), 1);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Errors(), c.errors);
    }
}

TEST_F(ImageTest, TiffOtherThanOursIsRefusedWith58)
{
    // Uses libtiff directly to make 64 x 64 files with layouts the image class does not accept.
    auto write = [&](const char* name, bool tiled, uint32_t tile, uint16_t planar, uint16_t samples) {
        TIFF* tif = TIFFOpen(Path(name).c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 64);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        std::vector<uint8_t> data(size_t(tile ? tile * tile : 64) * samples * (tiled ? 1 : 1), 0);
        if (tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
            for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t)
                TIFFWriteEncodedTile(tif, t, data.data(), tmsize_t(data.size()));
        } else {
            std::vector<uint8_t> row(64 * samples);
            // With separate planes each sample is written as its own set of 64 rows; otherwise one
            // pass writes all samples together. The row buffer is large enough for both.
            for (uint16_t s = 0; s < (planar == PLANARCONFIG_SEPARATE ? samples : 1); ++s)
                for (uint32_t r = 0; r < 64; ++r)
                    TIFFWriteScanline(tif, row.data(), r, s);
        }
        // Closing writes out the directory, which the loader needs to open the file.
        TIFFClose(tif);
    };
    // Each file has one property that is refused: tiles of 128 instead of 256, separate planes, or
    // seven samples per pixel.
    write("small-tiles.tif", true, 128, PLANARCONFIG_CONTIG, 3);
    write("planar.tif", false, 0, PLANARCONFIG_SEPARATE, 3);
    write("many.tif", false, 0, PLANARCONFIG_CONTIG, 7);
    auto image = NewImage();
    EXPECT_EQ(image->LoadFromFile(Path("small-tiles.tif").c_str(), kImageTiledTiff), kImageTiffReadFailed);
    EXPECT_EQ(image->LoadFromFile(Path("planar.tif").c_str(), kImageTiff), kImageTiffReadFailed);
    EXPECT_EQ(image->LoadFromFile(Path("many.tif").c_str(), kImageTiff), kImageTiffReadFailed);
    EXPECT_EQ(image->LoadFromFile(Path("missing.tif").c_str(), kImageTiff), kImageOpenFailed);
    // The file is missing here too, but the unknown format is reported, not the failed open.
    EXPECT_EQ(image->LoadFromFile(Path("missing.tif").c_str(), 5), kImageUnsupported);
}

// Drives the activity control from the writer's own log lines: every check pauses (the pause
// event is set again after each resume); the first `resumes` pauses are resumed, the next
// one is stopped.
class ActivityScript : public QvkLogger {
public:
    ActivityScript(platform::Event* pause, platform::Event* resume, platform::Event* stop, int resumes)
        : QvkLogger("x.log", 0), fPause(pause), fResume(resume), fStop(stop), fResumes(resumes) {}
    // Runs within the writer's own logging call, so the event is already set when the writer goes
    // on to wait for it. No second thread is needed.
    void WriteLine(const char* text) override
    {
        if (std::strstr(text, "Pausing activity"))
            (fResumes-- > 0 ? fResume : fStop)->set();
        else if (std::strstr(text, "Resuming activity"))
            fPause->set();
        QvkLogger::WriteLine(text);
    }

private:
    platform::Event *fPause, *fResume, *fStop;
    int fResumes;
};

TEST_F(ImageTest, AStopDuringAStripedWriteLeavesAClosedPartialFile)
{
    // The pause event starts out set, so the very first check already pauses.
    platform::Event pause(true, true), resume(true, false), stop(true, false);
    // One check before the file is made, then one per row: five rows are written.
    ZRef<ActivityScript> script(new ActivityScript(&pause, &resume, &stop, 6));
    // This logger is built directly and not by MakeLogger, so its folder has to be set here.
    script->SetFolder(env.stateDir().string().c_str());
    script->SetConsoleEcho(false);
    ZRef<QvkImage> image(new QvkImage(script.Get()));
    ASSERT_EQ(image->SetDimensions(32, 64, 3, 8), kImageOk);
    image->SetActivityEvents(&pause, &resume, &stop);
    EXPECT_EQ(image->SaveToFile(Path("stopped.tif").c_str(), "x", kImageTiff, kTransformNone), kImageStopped);
    const std::string info = Run("tiffinfo " + fixture::shellQuoted(Path("stopped.tif")) + " 2>&1");
    // tiffinfo can read the size only if the stopped write still closed the file properly.
    EXPECT_NE(info.find("Image Width: 32 Image Length: 64"), std::string::npos) << info;
    // Five rows of 32 * 3 = 96 bytes are 480; the header and directory come on top.
    EXPECT_EQ(fs::file_size(Path("stopped.tif")) > 5u * 96u, true);

    // Stop signalled before the write: nothing is created.
    ZRef<QvkImage> other(new QvkImage(logger.Get()));
    ASSERT_EQ(other->SetDimensions(32, 64, 3, 8), kImageOk);
    platform::Event stopNow(true, true);
    // Pause and resume may be null; the stop event works without them.
    other->SetActivityEvents(nullptr, nullptr, &stopNow);
    EXPECT_EQ(other->SaveToFile(Path("never.tif").c_str(), "x", kImageTiledTiff, kTransformNone), kImageStopped);
    EXPECT_FALSE(fs::exists(Path("never.tif")));
}

TEST_F(ImageTest, BmpRowsArePaddedAndReadBack)
{
    auto image = Pattern(5, 3);
    ASSERT_EQ(image->SaveToFile(Path("five.bmp").c_str(), "", kImageBmp, kTransformNone), kImageOk);
    // A row of 5 * 3 = 15 bytes is padded to 16, a multiple of 4, so the file has 54 + 48 = 102
    // bytes.
    EXPECT_EQ(fs::file_size(Path("five.bmp")), 54u + 3u * 16u);
    auto back = NewImage();
    ASSERT_EQ(back->LoadFromFile(Path("five.bmp").c_str(), kImageBmp), kImageOk);
    uint32_t w, h, s, b;
    back->GetDimensions(w, h, s, b);
    ASSERT_EQ(w, 5u);
    ASSERT_EQ(h, 3u);
    // In memory the rows are unpadded, so 45 bytes are compared.
    EXPECT_EQ(std::memcmp(back->GetData(), image->GetData(), 5 * 3 * 3), 0);
}

TEST_F(ImageTest, ABmpOfAWindowHoldsExactlyItsPixelsBottomRowFirst)
{
    auto image = Pattern(40, 30);
    ASSERT_EQ(image->SetRows(10, 19), kImageOk);
    ASSERT_EQ(image->SetColumns(20, 29), kImageOk);
    ASSERT_EQ(image->SaveToFile(Path("window.bmp").c_str(), "", kImageBmp, kTransformNone), kImageOk);
    const std::string bytes = fixture::readFile(Path("window.bmp")).value();
    // The header and sizes must describe the window and not the whole image: 10 rows of 30 bytes,
    // each padded to 32, after 54 bytes of headers.
    ASSERT_EQ(bytes.size(), 54u + 10u * 32u);
    // Stored as blue, green, red: pixel (20, 19) first.
    EXPECT_EQ(uint8_t(bytes[54]), uint8_t(20 + 19));
    EXPECT_EQ(uint8_t(bytes[55]), 19);
    EXPECT_EQ(uint8_t(bytes[56]), 20);
}

TEST_F(ImageTest, APixelBufferTheSystemRefusesIsLoggedAsAskedForAndRefused)
{
    // Set before the allocation, because the line about the request is written during
    // SetDimensions.
    logger->SetLevel(1);
    auto image = NewImage();
    // A width of 0 gives a request for 0 bytes, which is refused. This reaches the failure path
    // without using up memory.
    EXPECT_EQ(image->SetDimensions(0, 5, 3, 8), kImageNoMemory);
    logger->Flush();
    const auto lines = Lines((env.stateDir() / "x.log").string());
    // Gives the first line containing the text, or end() when there is none, so the result is
    // checked before it is used.
    auto at = [&](const char* text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    const auto asked = at("N Allocate buffer:"), refused = at("N VirtualAlloc failed.  GetLastError = ");
    ASSERT_NE(asked, lines.end());
    ASSERT_NE(refused, lines.end());
    EXPECT_NE(asked->find(" size: 0 (QvkImage - "), std::string::npos) << *asked;
    // The request must be logged before the refusal, so the log shows what size was asked for.
    EXPECT_LT(asked - lines.begin(), refused - lines.begin());
}

TEST_F(ImageTest, BuffersAreReusedAndAttachedOnesNeverFreed)
{
    auto image = NewImage();
    ASSERT_EQ(image->SetDimensions(100, 100, 3, 8), kImageOk);
    uint8_t* own = image->GetData();
    ASSERT_EQ(image->SetDimensions(10, 10, 3, 8), kImageOk);
    // 10 x 10 fits in the memory taken for 100 x 100, so the same buffer stays in use.
    EXPECT_EQ(image->GetData(), own);

    std::vector<uint8_t> mine(4 * 4 * 3, 5);
    image->AttachBuffer(mine.data(), 4, 4, 3, 8);
    // Releasing only detaches the caller's memory, so it can be attached again.
    image->ReleaseBuffer();
    image->AttachBuffer(mine.data(), 4, 4, 3, 8);
    EXPECT_EQ(image->GetData(), mine.data());
    image.Reset(); // the destructor leaves the caller's memory alone
    EXPECT_EQ(mine[0], 5);
    // Writes to the whole vector once more, so memory freed by mistake would be touched here.
    mine.assign(mine.size(), 6);
}

TEST_F(ImageTest, MalformedBitmapsAreRefusedWith89)
{
    auto good = Pattern(5, 3);
    ASSERT_EQ(good->SaveToFile(Path("good.bmp").c_str(), "", kImageBmp, kTransformNone), kImageOk);
    const std::string bytes = fixture::readFile(Path("good.bmp")).value();
    // Copies the good file, overwrites bytes at the offset and drops `cut` bytes from the end, so
    // each case differs from a valid bitmap in one respect. Numbers in the header are
    // little-endian.
    auto variant = [&](size_t offset, std::vector<uint8_t> patch, size_t cut = 0) {
        std::string copy = bytes.substr(0, bytes.size() - cut);
        for (size_t i = 0; i < patch.size(); ++i)
            copy[offset + i] = char(patch[i]);
        auto image = NewImage();
        return image->LoadBmpFromMemory(reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
    };
    // The unchanged copy must load, or the refusals below would prove nothing.
    EXPECT_EQ(variant(0, {}), kImageOk);
    EXPECT_EQ(variant(28, {32, 0}), kImageFailed);            // 32-bit pixels
    // FFFFFFFD is -3 as a signed 32-bit number, the right row count with the sign that means
    // top-down.
    EXPECT_EQ(variant(22, {0xFD, 0xFF, 0xFF, 0xFF}), kImageFailed); // top-down (negative height)
    EXPECT_EQ(variant(18, {0, 0, 0, 0}), kImageFailed);       // no width
    EXPECT_EQ(variant(30, {1, 0, 0, 0}), kImageFailed);       // compressed
    // A single missing byte at the end is enough for a refusal.
    EXPECT_EQ(variant(0, {}, 1), kImageFailed);               // rows do not fit
    // A width of 2147483647 times 3 bytes overflows 32 bits, so the row size must be computed
    // wider before it is compared with the data.
    EXPECT_EQ(variant(18, {0xFF, 0xFF, 0xFF, 0x7F}), kImageFailed);
    EXPECT_EQ(variant(14, {0xFF, 0xFF, 0xFF, 0xFF}), kImageFailed); // info header beyond the data

    auto image = NewImage();
    // A DIB is the bitmap without its 14-byte file header.
    const std::string dib = bytes.substr(14);
    EXPECT_EQ(image->LoadFromDib(reinterpret_cast<const uint8_t*>(dib.data()), dib.size()), kImageOk);
    // 30 bytes are less than the 40-byte info header, so the size must be checked before the
    // fields are read.
    EXPECT_EQ(image->LoadFromDib(reinterpret_cast<const uint8_t*>(dib.data()), 30), kImageFailed);
    EXPECT_EQ(image->LoadFromDib(nullptr, 0), kImageNoBuffer);
}

} // namespace

TEST_F(ImageTest, AnImageTooLargeForMemoryKeepsNoBufferOfTheOldSize)
{
    // Own and attached buffers alike: the new geometry must never stand over the old memory.
    std::vector<uint8_t> mine(4 * 4 * 3, 5);
    for (const bool attached : {false, true}) {
        auto image = NewImage();
        if (attached)
            image->AttachBuffer(mine.data(), 4, 4, 3, 8);
        else
            ASSERT_EQ(image->SetDimensions(4, 4, 3, 8), kImageOk);
        // 65535 x 65535 pixels of 6 bytes are about 25.8 billion bytes.
        EXPECT_EQ(image->SetDimensions(65535, 65535, 3, 16), kImageNoMemory) << attached;
        EXPECT_EQ(image->GetData(), nullptr) << attached;
        uint8_t* row = nullptr;
        // Row 1000 exists in the new height but not in the old four rows. Had the old buffer been
        // kept, this would return a pointer far outside it.
        EXPECT_EQ(image->GetRowPointer(1000, row), kImageNoBuffer) << attached;
        uint32_t w = 0, h = 0, s = 0, b = 0;
        image->GetDimensions(w, h, s, b);
        // The new dimensions stay in place although there is no memory for them, so a caller must
        // go by the result or the buffer, not by the size.
        EXPECT_EQ(w, 65535u);
        EXPECT_EQ(b, 16u);
    }
    // The attached memory was let go without being changed.
    EXPECT_EQ(mine[0], 5);
}

// Resumes the first pause of a write and fails inside the second (the check of its first row
// or tile row), counting the stop warnings written.
class FailingSecondPause : public QvkLogger {
public:
    FailingSecondPause(platform::Event* pause, platform::Event* resume) : QvkLogger("x.log", 0), fPause(pause), fResume(resume) {}
    void WriteLine(const char* text) override
    {
        if (std::strstr(text, "Write stopped"))
            ++warnings;
        // The count rises only for lines that match, because && skips it for others. The exception
        // leaves through the writer's log call, in the middle of its activity check.
        if (std::strstr(text, "Pausing activity") && ++fPauses == 2)
            throw std::runtime_error("no pause now");
        // Reached for the first pause only, since the second has thrown by now.
        if (std::strstr(text, "Pausing activity"))
            fResume->set();
        else if (std::strstr(text, "Resuming activity"))
            fPause->set();
        QvkLogger::WriteLine(text);
    }
    int warnings = 0;

private:
    platform::Event *fPause, *fResume;
    int fPauses = 0;
};

TEST_F(ImageTest, AnActivityCheckThatFailsDuringAWriteIsReportedAsAStop)
{
    for (const int32_t format : {kImageTiff, kImageTiledTiff}) {
        SCOPED_TRACE(format);
        // Nothing sets the stop event, so only the exception can end the write early.
        platform::Event pause(true, true), resume(true, false), stop(true, false);
        ZRef<FailingSecondPause> script(new FailingSecondPause(&pause, &resume));
        script->SetFolder(env.stateDir().string().c_str());
        script->SetConsoleEcho(false);
        ZRef<QvkImage> image(new QvkImage(script.Get()));
        ASSERT_EQ(image->SetDimensions(32, 64, 3, 8), kImageOk);
        image->SetActivityEvents(&pause, &resume, &stop);
        // The result is kImageFailed and not kImageStopped, although the log carries the stop
        // warning.
        EXPECT_EQ(image->SaveToFile(Path("failed.tif").c_str(), "x", format, kTransformNone), kImageFailed);
        script->Flush();
        // One warning per write: the failed check must not be reported again as the error passes
        // up, in either the striped or the tiled writer.
        EXPECT_EQ(script->warnings, 1);
    }
}
