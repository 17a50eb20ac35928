// The Mirax reader over a slide object of the tests' own: folder names, properties and the
// description, the scanned region and the crop it gives, tile positions, the fluorescence
// channel mapping and background, and errors that close the reader.
#include "vendor/OpenSlideLibrary.h"
#include "vendor/dMRX.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the fake slide answers; one per test, reached through a pointer the factory reads.
struct FakeState {
    double width = 80000, height = 60000;
    // Against the slide size this makes a cell 500 pixels wide and high (80000 / 160 and 60000 /
    // 120), which the expected sizes below rest on.
    int mapWidth = 160, mapHeight = 120;
    std::function<bool(int x, int y)> scanned = [](int x, int y) { return x >= 21 && x <= 100 && y >= 10 && y <= 50; };
    int slideType = 1;
    int thumbnailWidth = 320, thumbnailHeight = 240;
    // 0 matches none of the tags, so by default no property fails.
    int failingTag = 0;
    int background = 128;
    int channelCount = 3;
    // One entry per GetImage call, holding its eight numbers in argument order.
    std::vector<std::vector<int>> getImageCalls;
    std::vector<uint8_t> tileBytes; // B, G, R of every tile pixel
    std::string openedFolder;
};
// SlideFactory is a plain function pointer and can carry no state, so the fake finds its answers
// here. SetUp points it at the fixture's own FakeState; a FakeSlide call outside that time would
// go through null.
FakeState* state = nullptr;

// Answers from the shared state at the time of each call, so a test can change a setting after a
// reader has opened and see whether the reader asks again.
class FakeSlide : public mrx::Slide {
public:
    int32_t OpenSlide(const std::string& folder) override
    {
        state->openedFolder = folder;
        return mrx::kOk;
    }
    int32_t GetSlideProperties(int tag, mrx::Value& value) override
    {
        if (tag == state->failingTag)
            return mrx::kFail;
        switch (tag) {
        case mrx::kCompressionType: value.text = "JPEG"; break;
        case mrx::kCompressionFactor: value.number = 80; break;
        case mrx::kWidth: value.number = state->width; break;
        case mrx::kHeight: value.number = state->height; break;
        case mrx::kMagnification: value.number = 20; break;
        case mrx::kMppX: value.number = 0.25; break;
        case mrx::kMppY: value.number = 0.25; break;
        case mrx::kSlideType: value.number = state->slideType; break;
        case mrx::kChannelCount: value.number = state->channelCount; break;
        default: return mrx::kInvalidArg;
        }
        return mrx::kOk;
    }
    int32_t GetChannelProperties(int tag, int channel, mrx::Value& value) override
    {
        // Names carry the channel number, DAPI0, DAPI1 and so on, which lets a test see which
        // channel a description took. Exposure times run 1000, 2000 and so on.
        value.text = "DAPI" + std::to_string(channel);
        value.number = tag == mrx::kExposureTime ? 1000.0 * (channel + 1) : 0;
        return mrx::kOk;
    }
    int32_t GetProperty(int tag, mrx::Value& value) override
    {
        value.number = state->background;
        return tag == mrx::kBackground ? mrx::kOk : mrx::kInvalidArg;
    }
    int32_t GetScanMap(int, mrx::Bitmap& bitmap) override
    {
        bitmap.width = state->mapWidth;
        bitmap.height = state->mapHeight;
        // Rows are padded to a multiple of four bytes: 160 stays 160, 161 would give 164. Offsets
        // must therefore use the stride, not the width.
        bitmap.stride = (state->mapWidth + 3) & ~3;
        bitmap.pixelFormat = mrx::kFormatGrey8;
        bitmap.bits.assign(static_cast<size_t>(bitmap.stride) * bitmap.height, 0);
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x)
                bitmap.bits[static_cast<size_t>(y * bitmap.stride + x)] = state->scanned(x, y) ? 1 : 0;
        return mrx::kOk;
    }
    int32_t GetSingleImage(int type, mrx::Bitmap& bitmap) override
    {
        if (type == mrx::kLabel)
            return mrx::kFail;
        const bool thumb = type == mrx::kThumbnail;
        bitmap.width = thumb ? state->thumbnailWidth : 100;
        bitmap.height = thumb ? state->thumbnailHeight : 50;
        bitmap.stride = (bitmap.width * 3 + 3) & ~3;
        bitmap.pixelFormat = mrx::kFormatRgb24;
        bitmap.bits.assign(static_cast<size_t>(bitmap.stride) * bitmap.height, 0);
        // Blue byte = column, green = row: shows where a crop came from.
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x) {
                // The cast keeps the low eight bits, so in a 320-pixel thumbnail column 256 reads
                // as 0 again; column 32, which is tested, is not affected.
                bitmap.bits[static_cast<size_t>(y * bitmap.stride + x * 3)] = static_cast<uint8_t>(x);
                bitmap.bits[static_cast<size_t>(y * bitmap.stride + x * 3 + 1)] = static_cast<uint8_t>(y);
            }
        return mrx::kOk;
    }
    int32_t GetImage(int x1, int y1, int x2, int y2, int magnification, int red, int green, int blue,
                     mrx::Bitmap& bitmap) override
    {
        state->getImageCalls.push_back({x1, y1, x2, y2, magnification, red, green, blue});
        bitmap.width = bitmap.height = 256;
        bitmap.stride = 256 * 3;
        bitmap.pixelFormat = mrx::kFormatRgb24;
        // Bytes that tileBytes does not cover keep the value 7.
        bitmap.bits.assign(256 * 256 * 3, 7);
        for (size_t i = 0; i < state->tileBytes.size() && i < bitmap.bits.size(); ++i)
            bitmap.bits[i] = state->tileBytes[i];
        return mrx::kOk;
    }
};

std::unique_ptr<mrx::Slide> makeFake(int32_t& hr)
{
    hr = mrx::kOk;
    return std::make_unique<FakeSlide>();
}

std::unique_ptr<mrx::Slide> makeNothing(int32_t& hr)
{
    hr = mrx::kClassNotRegistered;
    return nullptr;
}

class dMRXTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        state = &fake;
        slidePath = env.path("slide.mrxs").string();
        // The text is 10 bytes long. This file, the INI file of the same size and the 1000-byte
        // data file add up to the 1020 bytes expected of getFileSize.
        ASSERT_TRUE(fixture::writeFile(slidePath, "[GENERAL]\n"));
        ASSERT_TRUE(fixture::writeFile(env.path("slide/Slidedat.ini"), "[GENERAL]\n"));
        ASSERT_TRUE(fixture::writeFile(env.path("slide/Data0000.dat"), std::string(1000, 'x')));
    }
    void TearDown() override { state = nullptr; }

    FakeState fake;
    std::string slidePath;
};

TEST_F(dMRXTest, FolderNamesFollowTheSlidePath)
{
    // An empty INI file is enough to mark the folder, and any.MRXS itself is not created.
    ASSERT_TRUE(fixture::writeFile(env.path("inside/Slidedat.ini"), ""));
    const std::string root = env.root().string();
    const struct {
        std::string path, folder;
    } cases[] = {
        {root + "/slide.mrxs", root + "/slide"},              // beside a folder of its name
        {root + "/inside/any.MRXS", root + "/inside"},       // inside the folder that holds Slidedat.ini
        {root + "/inside/slidedat.ini", root + "/inside"},   // the INI file itself
        {root + "/slide.tif", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dMRX::folderName(c.path), c.folder) << c.path;

    dMRX reader(&makeFake);
    EXPECT_FALSE(reader.open((root + "/slide.tif").c_str(), 0));
    EXPECT_EQ(reader.getErrorText(), "dMRX::open - error parsing folder name");
}

TEST_F(dMRXTest, OpenReadsPropertiesAndCropsToTheScannedRegion)
{
    dMRX reader(&makeFake);
    ASSERT_TRUE(reader.open(slidePath.c_str(), 0)) << reader.getErrorText();
    EXPECT_EQ(fake.openedFolder, env.path("slide").string());
    // Scanned cells span columns 21..100 and rows 10..50: left 16, right 105, top 0, bottom 60.
    int left = 0, top = 0, right = 0, bottom = 0;
    // The expected edges lie outside the scanned cells by 5 columns (21 - 5 = 16, 100 + 5 = 105)
    // and 10 rows (10 - 10 = 0, 50 + 10 = 60).
    reader.getScannedRegion(left, top, right, bottom);
    EXPECT_EQ(left, 16);
    EXPECT_EQ(right, 105);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 60);
    // 80000 / 160 = 500 pixels per cell: 89 cells = 44500, rounded down to 44288.
    EXPECT_EQ(reader.getWidth(), 44288);
    // Sizes are whole tiles of 256: 173 tiles give the width 44288. The 60 rows of cells make
    // 30000 pixels, so 117 tiles and 29952.
    EXPECT_EQ(reader.getHeight(), 29952);
    EXPECT_EQ(reader.getDescription(), "Mirax Digital Slide|AppMag = 20|MPP = 0.25000");
    EXPECT_EQ(reader.getCodecName(), "JPEG");
    EXPECT_EQ(reader.getQuality(), 80);
    EXPECT_EQ(reader.getComponents(), 3);
    EXPECT_FALSE(reader.isFluorescence());
    // The data folder's files and the slide file.
    EXPECT_FLOAT_EQ(reader.getFileSize(), static_cast<float>(1000 + 10 + 10));

    // The thumbnail (320 x 240 over a 160 x 120 map) cut to the region: x 32..210, y 0..120.
    int w = 0, h = 0;
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(reader.getThumbnail(w, h, pixels, true));
    EXPECT_EQ(w, 178);
    EXPECT_EQ(h, 120);
    // The fake writes the column into byte 0 of a pixel and it comes out in byte 2, so the reader
    // hands pixels over as R, G, B.
    EXPECT_EQ(pixels[2], 32); // blue byte of the first pixel: thumbnail column 32
    ASSERT_TRUE(reader.getThumbnail(w, h, pixels, false));
    EXPECT_EQ(w, 178);

    // Level 1 tiles are offset by the region: left 16 cells = 32 base tiles = 16 level-1 tiles.
    dMRX level1(&makeFake);
    ASSERT_TRUE(level1.open(slidePath.c_str(), 1));
    EXPECT_EQ(level1.getFactor(), 2);
    std::unique_ptr<uint8_t[]> tile;
    EXPECT_EQ(level1.getTile(3, 4, tile), 256 * 256 * 3);
    // Both readers share one fake, so a single call shows that neither open fetched a tile.
    ASSERT_EQ(fake.getImageCalls.size(), 1u);
    // Column 3 is moved by the region's 16 tiles to 19, and row 4 stays since the region starts at
    // row 0. Start and end are equal because one tile is asked for; then come level 1 and the
    // channels 0, 1, 2.
    EXPECT_EQ(fake.getImageCalls[0], (std::vector<int>{19, 4, 19, 4, 1, 0, 1, 2}));
}

TEST_F(dMRXTest, ASlideScannedFromItsFirstCellKeepsItsLastColumnAndRow)
{
    fake.scanned = [](int, int) { return true; };
    dMRX reader(&makeFake);
    ASSERT_TRUE(reader.open(slidePath.c_str(), 0)) << reader.getErrorText();
    int left = 0, top = 0, right = 0, bottom = 0;
    reader.getScannedRegion(left, top, right, bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    // Right and bottom are one past the last cell, whose indices are 159 and 119.
    EXPECT_EQ(right, 160);
    EXPECT_EQ(bottom, 120);
    // 80000 pixels hold 312 whole tiles of 256, and 60000 hold 234.
    EXPECT_EQ(reader.getWidth(), 79872);
    EXPECT_EQ(reader.getHeight(), 59904);
}

TEST_F(dMRXTest, AFailingPropertyEndsTheOpenAndASecondReaderSharesTheRecord)
{
    fake.failingTag = mrx::kMppY;
    dMRX reader(&makeFake);
    EXPECT_FALSE(reader.open(slidePath.c_str(), 0));
    // The text ends with the failed call's result, here kFail in hexadecimal.
    EXPECT_EQ(reader.getErrorText(), "Unable to get microns per pixel Y - hr = 0x80004005");
    EXPECT_FALSE(reader.isOpen());
    std::unique_ptr<uint8_t[]> tile;
    EXPECT_EQ(reader.getTile(0, 0, tile), -1);

    // The failed record left the table: the next open reads the slide afresh.
    fake.failingTag = 0;
    ASSERT_TRUE(reader.open(slidePath.c_str(), 0));
    // The property fails again from here on, so the second open can succeed only with values
    // already read, even though it asks for another level.
    fake.failingTag = mrx::kMppY;
    dMRX second(&makeFake);
    EXPECT_TRUE(second.open(slidePath.c_str(), 2)) << "shares the open record";

    dMRX none(&makeNothing);
    // Another path is needed: slidePath still has an open record, which a reader could share
    // without its factory.
    EXPECT_FALSE(none.open(env.path("other.mrxs").c_str(), 0));
    EXPECT_EQ(none.getErrorText(), "dMRX::open - Mirax file type not supported - hr = 0x80040154");
}

TEST_F(dMRXTest, FluorescenceChannelsAreMappedFromSlidedatAndBackgroundTurnsBlack)
{
    // The number after LEVEL_ is the channel: 0 is shown in blue and 2 in red. Channel 1 has no
    // section, so green gets 255, which means no channel.
    ASSERT_TRUE(fixture::writeFile(env.path("slide/Slidedat.ini"),
                                   "[LAYER_1_LEVEL_0_SECTION]\nMODIFIED_COLOR_B=255\nBRIGHTNESS=10\n"
                                   "[LAYER_1_LEVEL_2_SECTION]\nMODIFIED_COLOR_R=255\n"));
    fake.slideType = mrx::kFluorescence;
    fake.background = 50;
    // First pixel background, second 100/100/100.
    fake.tileBytes = {50, 50, 50, 100, 100, 100};
    dMRX reader(&makeFake);
    ASSERT_TRUE(reader.open(slidePath.c_str(), 0)) << reader.getErrorText();
    int red = 0, green = 0, blue = 0;
    reader.getChannels(red, green, blue);
    EXPECT_EQ(red, 0);    // shown as blue, passed first
    EXPECT_EQ(green, 255);
    EXPECT_EQ(blue, 2);   // shown as red, passed last
    EXPECT_TRUE(reader.isFluorescence());
    // The letters in the description follow the channel number, not the display colour: channel 0
    // is listed under R though it is shown in blue.
    EXPECT_NE(reader.getDescription().find("|Excitation Filter R = DAPI0|Exposure Time R = 1000"), std::string::npos);
    std::unique_ptr<uint8_t[]> tile;
    ASSERT_EQ(reader.getTile(0, 0, tile), 256 * 256 * 3);
    // A pixel equal to the background turns black, but the background is not subtracted from
    // others: the second pixel keeps 100 in red and green.
    EXPECT_EQ(tile[0], 0);
    EXPECT_EQ(tile[1], 0);
    EXPECT_EQ(tile[2], 0);
    // Byte 2 (blue) loses the brightness offset 10 of the channel shown as blue.
    EXPECT_EQ(tile[3], 100);
    EXPECT_EQ(tile[4], 100);
    EXPECT_EQ(tile[5], 90);
}

TEST_F(dMRXTest, AFourthFluorescenceChannelCanBeShownAndIsNotDescribed)
{
    ASSERT_TRUE(fixture::writeFile(env.path("slide/Slidedat.ini"),
                                   "[LAYER_1_LEVEL_0_SECTION]\nMODIFIED_COLOR_B=255\n"
                                   "[LAYER_1_LEVEL_3_SECTION]\nMODIFIED_COLOR_G=255\n"));
    fake.slideType = mrx::kFluorescence;
    // The description has letters for three channels, R, G and B, so the fourth can be displayed
    // but adds no text.
    fake.channelCount = 4;
    dMRX reader(&makeFake);
    ASSERT_TRUE(reader.open(slidePath.c_str(), 0)) << reader.getErrorText();
    int red = 0, green = 0, blue = 0;
    reader.getChannels(red, green, blue);
    EXPECT_EQ(red, 0);
    EXPECT_EQ(green, 3);
    EXPECT_EQ(blue, 255);
    const std::string description = reader.getDescription();
    EXPECT_NE(description.find("|Excitation Filter B = DAPI2"), std::string::npos) << description;
    EXPECT_EQ(description.find("DAPI3"), std::string::npos) << description;
}

TEST(OpenSlideLibraryTest, AMissingLibraryIsReportedNotFatal)
{
    // A null pointer ends the list of names to try.
    const char* names[] = {"liblucivue-no-such-openslide.so.9", nullptr};
    OpenSlideLibrary::Api api;
    std::string error;
    EXPECT_FALSE(OpenSlideLibrary::bind(names, api, error));
    EXPECT_EQ(error, "OpenSlide library not found");
    EXPECT_EQ(api.open, nullptr);
}

} // namespace
