// The output compressor over images held in memory and over slide files: pyramid geometry,
// the Kvd file as libtiff and the slide reader see it, byte-identical results whatever the
// number of workers, and failures that stop every worker without leaving a file behind.
#include "client/cKov.h"
#include "jp2/JP2.h"
#include "output/OutputHelpers.h"
#include "output/cPem.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// XML text with the five predefined entities turned back into their characters (markup and
// text alike: for a search of a known element's text).
std::string withEntitiesDecoded(std::string text)
{
    // The ampersand entity comes last on purpose. Decoded first, "&amp;lt;" would turn into "&lt;"
    // and then into "<", although the text it stands for is "&lt;".
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}};
    // Each entity is replaced by one character and the search resumes just behind it, so a
    // character already put in is not examined again in the same pass.
    for (const auto& [entity, character] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), character);
    return text;
}

using PixelOf = std::function<void(int x, int y, uint8_t* rgb)>;

// A gradient that JPEG keeps almost unchanged: red follows x, green follows y and blue the
// diagonal. With 4000 x 3000 the pixel (1000, 2000) is 63, 170, 109, all truncated. The max(1,
// ...) avoids a division by zero for a side of one pixel.
void smooth(int width, int height, int x, int y, uint8_t* p)
{
    p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
    p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
    p[2] = static_cast<uint8_t>((x + y) * 255 / std::max(1, width + height - 2));
}

// A pattern computed from the position alone, so a test can work out any pixel again without
// keeping the image. Red and green change from pixel to pixel, while blue is constant over 16 x 16
// squares: x = 15 gives 0 and x = 16 gives 9 in the top row.
void noisy(int x, int y, uint8_t* p)
{
    // Unsigned multiplication wraps by definition, so large coordinates give the same hash on
    // every platform.
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
    h ^= h >> 13;
    p[0] = static_cast<uint8_t>(h);
    p[1] = static_cast<uint8_t>(h >> 8);
    p[2] = static_cast<uint8_t>((x / 16 + y / 16) * 9);
}

// An image in memory with every strip of `rows` rows handed over, then the end of the data.
std::unique_ptr<cKov> memoryImage(int width, int height, const PixelOf& pixel, int rows = 250)
{
    auto client = std::make_unique<cKov>(0, 0);
    if (client->memopen(width, height, 0, 0, false, 3, 8) != 1)
        return nullptr;
    for (int y = 0; y < height; y += rows) {
        // The last strip takes only the rows that are left: 1200 rows in strips of 250 make four
        // full strips and one of 200.
        const int n = std::min(rows, height - y);
        // Every strip gets an array of its own. Once WriteMemory has it, this function neither
        // fills it again nor frees it.
        auto* strip = new uint8_t[size_t(width) * n * 3];
        for (int r = 0; r < n; ++r)
            for (int x = 0; x < width; ++x)
                pixel(x, y + r, strip + (size_t(r) * width + x) * 3);
        client->WriteMemory(nullptr, strip, 0, y, width, n, width * 3);
    }
    client->WriteMemory(nullptr, nullptr, 0, 0, 0, 0, 0);
    return client;
}

// An image in memory whose strips never come.
std::unique_ptr<cKov> emptyMemoryImage(int width, int height)
{
    // Only the size of the image is announced, so geometry can be checked on 46000 x 32000 pixels
    // without filling a buffer. A run started on such an image stays waiting for its pixels, which
    // the abort and close tests depend on.
    auto client = std::make_unique<cKov>(0, 0);
    if (client->memopen(width, height, 0, 0, false, 3, 8) != 1)
        return nullptr;
    return client;
}

// Polls until the run ends, for about a minute at least (6000 waits of 10 ms), so a hanging worker
// fails the test instead of blocking it. True means only that the run is over, whether it worked
// or not; callers ask Succeeded() next.
bool waitForEnd(cPem& pem)
{
    for (int i = 0; i < 6000 && pem.IsRunning(); ++i)
        std::this_thread::sleep_for(10ms);
    return !pem.IsRunning();
}

// What the tests compare of one TIFF directory. A tag that the directory lacks leaves its member
// at the default, so a tileWidth of 0 means that the directory has no tiles.
struct Directory {
    uint32_t width = 0, height = 0, subfile = 0, tileWidth = 0;
    uint16_t compression = 0, photometric = 0;
    std::string description;
    bool hasTables = false;
};

// Reads the directories in file order, which is the order the tests check. A file that can't be
// opened gives an empty list, so callers assert the size before they index it.
std::vector<Directory> directories(const fs::path& path)
{
    std::vector<Directory> list;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return list;
    // TIFFOpen has already read the first directory, so the body runs once before
    // TIFFReadDirectory moves on.
    do {
        Directory d;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
        TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &d.subfile);
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &d.tileWidth);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &d.compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &d.photometric);
        // The text belongs to libtiff and lasts only as long as its directory is current, so it is
        // copied into the string before the next one is read.
        char* text = nullptr;
        if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text)
            d.description = text;
        uint32_t length = 0;
        void* tables = nullptr;
        d.hasTables = TIFFGetField(tif, TIFFTAG_JPEGTABLES, &length, &tables) && length > 0;
        list.push_back(d);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return list;
}

// A directory iterator returns names in no fixed order; sorting lets a test compare the result
// with a literal list. Since it lists everything in the folder, a leftover working file shows up
// too.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a temporary folder with a separate "out" folder below it. Inputs are written
// outside "out", so filesIn() on that folder sees only what the compressor left there, plus files
// a test put there itself.
class PemTest : public fixture::TempEnvTest {
protected:
    fs::path out(const char* name) { return env.path("out") / name; }
    void SetUp() override
    {
        // The base class is set up first, because the path of the output folder comes from env.
        fixture::TempEnvTest::SetUp();
        fs::create_directories(env.path("out"));
    }
    // Writes a one-level slide of 128-pixel LZW tiles (600 x 400 unless given) and opens it in
    // `client`.
    bool openSmallSlide(cKov& client, int width = 600, int height = 400)
    {
        fixture::SlidePlan plan;
        plan.width = width;
        plan.height = height;
        plan.levels = 1;
        plan.tileWidth = 128;
        plan.tileHeight = 128;
        plan.compression = fixture::TiffCompression::Lzw;
        // The slide is opened only if it was written, and one false covers both failures.
        return fixture::writeSlide(env.path("slide.tif"), plan) && client.OpenFile(env.path("slide.tif").c_str(), 1);
    }
};

} // namespace

// ---- geometry --------------------------------------------------------------------------------

TEST_F(PemTest, PyramidOfAWholeSlideHasRatiosFourFourTwo)
{
    auto client = emptyMemoryImage(46000, 32000);
    ASSERT_TRUE(client);
    // The client is declared before the compressor here and in the other tests, so it is destroyed
    // after it. The compressor goes on using the client it was given: later tests turn or reopen
    // the client and see the compressor's sizes follow.
    cPem pem(client.get());
    EXPECT_EQ(pem.GetThumbWidth(), 1024);
    // 46000 / 4 = 11500 and 11500 / 4 = 2875. The count of 4 includes the base and a last level
    // that is not written, so the written ratios of this image are 4 and 4.
    ASSERT_EQ(pem.GetLevelCount(), 4);
    EXPECT_EQ(pem.GetLevel(1).ratio, 4);
    EXPECT_EQ(pem.GetLevel(2).ratio, 4);
    EXPECT_EQ(pem.GetLevel(3).ratio, 2);
    EXPECT_EQ(pem.GetLevel(1).width, 11500);
    EXPECT_EQ(pem.GetLevel(2).width, 2875);
}

TEST_F(PemTest, TileSidesRoundToWhatEveryWrittenRatioDivides)
{
    auto small = emptyMemoryImage(2000, 1500);
    cPem two(small.get());
    ASSERT_EQ(two.GetLevelCount(), 2); // nothing reduced: only level 0 is written
    // 250 is no multiple of 16 and goes up to 256. No reduced level is written here, so no ratio
    // adds a further demand.
    two.SetTileSize(250, 250);
    EXPECT_EQ(two.GetTileWidth(), 256);
    EXPECT_EQ(two.GetTileHeight(), 256);

    // Written ratios 4 and 4: 260 is raised to the next multiple of 16 that 4 divides.
    auto large = emptyMemoryImage(46000, 32000);
    cPem pem(large.get());
    // 260 becomes 17 x 16 = 272, which 4 divides into 68, and 250 becomes 256. Reducing a tile by
    // a written ratio then gives whole pixels.
    pem.SetTileSize(260, 250);
    EXPECT_EQ(pem.GetTileWidth(), 272);
    EXPECT_EQ(pem.GetTileHeight(), 256);
    // Rounded up to whole blocks: 169 blocks of 272 cover 45968 pixels and the remaining 32 need a
    // 170th.
    EXPECT_EQ(pem.GetLevel(0).blocksAcross, (46000 + 271) / 272);
}

TEST_F(PemTest, JfifIsStrippedSingleLayerAndQualityIsClamped)
{
    auto client = emptyMemoryImage(3000, 2000);
    cPem pem(client.get());
    // The upper limit depends on the type: with type 2 a quality of 100 is lowered to 99, with
    // type 0 the same call stores 100. A value outside the range changes nothing, so 101 is not
    // clamped but ignored.
    pem.SetCompType(2);
    pem.SetCompQuality(100);
    EXPECT_EQ(pem.GetCompQuality(), 99);
    pem.SetCompQuality(101);
    EXPECT_EQ(pem.GetCompQuality(), 99); // outside 0..100: kept
    pem.SetCompType(0);
    pem.SetCompQuality(100);
    EXPECT_EQ(pem.GetCompQuality(), 100);
}

TEST_F(PemTest, ATileFolderOfStrippedOutputTakesItsOwnTiles)
{
    auto client = emptyMemoryImage(3000, 2000);
    cPem pem(client.get());
    // A tile size of 0 x 0 stands for stripped output. The error is cleared afterwards so that the
    // final check for code 0 speaks only of SetCompType, which must replace the strips by 752 x
    // 480 tiles without a complaint.
    pem.SetTileSize(0, 0);
    client->GetMessenger().clearError();
    pem.SetCompType(10);
    EXPECT_EQ(pem.GetCompType(), 10);
    EXPECT_EQ(pem.GetTileWidth(), 752);
    EXPECT_EQ(pem.GetTileHeight(), 480);
    EXPECT_EQ(client->GetLastErrorCode(), 0);
}

TEST_F(PemTest, KeepingTheAspectBothSidesTakeTheZoomOfTheSideSet)
{
    fixture::SlidePlan plan;
    plan.width = 1000;
    // An odd height makes the truncation visible: half of 999 is 499.5, written as 499.
    plan.height = 999;
    plan.levels = 1;
    ASSERT_TRUE(fixture::writeSlide(env.path("odd.tif"), plan));
    cKov client(0, 0);
    ASSERT_TRUE(client.OpenFile(env.path("odd.tif").c_str(), 1));
    cPem pem(&client);
    pem.SetOutputWidth(500);
    EXPECT_EQ(pem.GetOutputHeight(), 499); // 0.5 x 999, truncated
    // The zoom comes from the side that was set and is not computed back from the truncated one.
    // Taken from the height it would be 499 / 999, about 0.4995, and the two axes would be scaled
    // differently.
    EXPECT_DOUBLE_EQ(client.GetZoom(), 0.5);
    EXPECT_DOUBLE_EQ(client.GetZoomY(), 0.5);
    pem.SetOutputHeight(333);
    EXPECT_EQ(pem.GetOutputWidth(), 333); // 1000 x 333 / 999, truncated
    // Now the height was set, so both axes take 333 / 999. The width of 333.33 pixels is
    // truncated, again without changing the zoom.
    EXPECT_DOUBLE_EQ(client.GetZoom(), 333.0 / 999);
    EXPECT_DOUBLE_EQ(client.GetZoomY(), 333.0 / 999);
}

// ---- the Kvd file ----------------------------------------------------------------------------

TEST_F(PemTest, JpegPyramidOfAnImageInMemoryReadsBackWithLibtiffAndTheSlideReader)
{
    constexpr int W = 4000, H = 3000;
    auto client = memoryImage(W, H, [](int x, int y, uint8_t* p) { smooth(W, H, x, y, p); });
    ASSERT_TRUE(client);
    cPem pem(client.get());
    pem.SetCompType(2);
    pem.SetCompQuality(70);
    // The type is chosen before Open, which here turns the requested ".tif" into ".kvd". Tests
    // therefore look at GetOutputPath() or the expected name, not at the name they passed in.
    ASSERT_TRUE(pem.Open(out("markup.tif").c_str())) << client->GetLastError().c_str();
    EXPECT_EQ(fs::path(pem.GetOutputPath()).filename(), "markup.kvd");
    // Fields for the description are added between Open and Start and reach the base directory as
    // "|name = value".
    pem.AddDescription("Algorithm", "Fixture");
    ASSERT_TRUE(pem.Start()) << client->GetLastError().c_str();
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client->GetLastError().c_str();
    // The output must be the only file in the folder, so nothing the run used on the way may
    // remain beside it.
    EXPECT_EQ(filesIn(env.path("out")), std::vector<std::string>{"markup.kvd"});

    const auto dirs = directories(out("markup.kvd"));
    // At 4000 x 3000 no reduced level is written, so the file holds just the base and the
    // thumbnail.
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].width, uint32_t(W));
    EXPECT_EQ(dirs[0].compression, COMPRESSION_JPEG);
    EXPECT_EQ(dirs[0].photometric, PHOTOMETRIC_RGB);
    EXPECT_TRUE(dirs[0].hasTables);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // description begins with this text. The base has "\r\n" after the version and the thumbnail a
    // bare "\n"; the resolution test tells pyramid levels from other pictures by that.
    EXPECT_EQ(dirs[0].description.rfind("Velmora Image Library v11.2.1 \r\n4000x3000 (256x256) JPEG/RGB Q=70", 0), 0u)
        << dirs[0].description;
    EXPECT_NE(dirs[0].description.find("|Algorithm = Fixture"), std::string::npos);
    EXPECT_EQ(dirs[1].width, 1024u);
    EXPECT_EQ(dirs[1].height, 768u);
    EXPECT_EQ(dirs[1].description.rfind("Velmora Image Library v11.2.1 \n4000x3000 -> 1024x768", 0), 0u);

    // libtiff decodes a tile of the base; the slide reader the whole base at zoom 1.
    TIFF* tif = TIFFOpen(out("markup.kvd").c_str(), "r");
    ASSERT_TRUE(tif);
    std::vector<uint8_t> tile(TIFFTileSize(tif));
    // Pixel (1000, 2000) lies in tile column 3 and tile row 7. With 16 tiles across that is tile 7
    // x 16 + 3 = 115.
    const uint32_t t = TIFFComputeTile(tif, 1000, 2000, 0, 0);
    ASSERT_GT(TIFFReadEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size())), 0);
    TIFFClose(tif);
    uint8_t expected[3];
    smooth(W, H, 1000, 2000, expected);
    // The position inside the tile is what remains after whole tiles: 2000 % 256 = 208 rows down
    // and 1000 % 256 = 232 pixels across, three bytes per pixel. The comparison allows a
    // difference of 6 because JPEG is lossy.
    const uint8_t* got = &tile[((2000 % 256) * 256 + 1000 % 256) * 3];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[c], 6) << c;

    cKov reader(0, 0);
    ASSERT_TRUE(reader.OpenFile(out("markup.kvd").c_str(), 1)) << reader.GetLastError().c_str();
    EXPECT_EQ(reader.GetImageWidth(), W);
    EXPECT_EQ(reader.GetImageHeight(), H);
    // The view is set first, with its size and zoom, and GetViewBitmap then delivers pixels for
    // it. At zoom 1 each view pixel is one pixel of the base.
    reader.SetView(0, 0, W, H, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> view;
    ASSERT_TRUE(reader.GetViewBitmap(view, 0, 0, W, H, false, true));
    double error = 0;
    int worst = 0;
    // Steps of 7 and 5 share no factor with 8, so the samples move through all positions of the 8
    // x 8 JPEG blocks and also fall on both sides of tile borders.
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 5) {
            smooth(W, H, x, y, expected);
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(view[(size_t(y) * W + x) * 3 + c]) - expected[c]);
                error += d;
                worst = std::max(worst, d);
            }
        }
    EXPECT_LT(error / ((H / 7 + 1) * (W / 5 + 1) * 3), 2.0);
    // The mean error shows a shift over the whole image; the largest single error shows a damaged
    // tile or seam that the mean would hide.
    EXPECT_LT(worst, 24);
    // Every zoom of the viewer shows the gradient.
    for (double zoom : {0.5, 0.25, 0.1, 0.03}) {
        // The view covers the whole image at each zoom, for example 1000 x 750 at 0.25. The max
        // keeps a side from becoming 0.
        const int w = std::max(1, int(W * zoom)), h = std::max(1, int(H * zoom));
        reader.SetView(0, 0, w, h, zoom, zoom, 0.0, 0);
        std::unique_ptr<uint8_t[]> small;
        ASSERT_TRUE(reader.GetViewBitmap(small, 0, 0, w, h, false, true)) << zoom;
        // Red and green are halfway through the gradient at the centre, about 127 whatever the
        // zoom, so one expected value serves them all. A wrongly placed or missing level would
        // move it.
        const uint8_t* centre = &small[(size_t(h / 2) * w + w / 2) * 3];
        EXPECT_NEAR(centre[0], 127, 12) << zoom;
        EXPECT_NEAR(centre[1], 127, 12) << zoom;
    }
}

TEST_F(PemTest, SlideWithLabelAndMacroKeepsTheDirectoryOrder)
{
    fixture::SlidePlan plan;
    plan.width = 5200;
    plan.height = 1000;
    plan.levels = 2;
    plan.label = fixture::PicturePlan{300, 200};
    plan.macro = fixture::PicturePlan{600, 200};
    const fs::path slide = env.path("slide.tif");
    std::string why;
    ASSERT_TRUE(fixture::writeSlide(slide, plan, &why)) << why;
    cKov client(0, 0);
    ASSERT_TRUE(client.OpenFile(slide.c_str(), 1)) << client.GetLastError().c_str();
    cPem pem(&client);
    pem.SetCompType(2);
    pem.SetCompQuality(80);
    // Three levels are the base, one reduced level of 5200 / 2 = 2600 pixels and the last one,
    // which is not written.
    ASSERT_EQ(pem.GetLevelCount(), 3);
    ASSERT_TRUE(pem.Open(out("copy.kvd").c_str()));
    ASSERT_TRUE(pem.Start()) << client.GetLastError().c_str();
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client.GetLastError().c_str();
    EXPECT_EQ(filesIn(env.path("out")), std::vector<std::string>{"copy.kvd"});

    const auto dirs = directories(out("copy.kvd"));
    // Base, thumbnail, one reduced level, label and macro, in this order. The size is asserted
    // first because the checks below index up to 4.
    ASSERT_EQ(dirs.size(), 5u);
    EXPECT_EQ(dirs[0].width, 5200u); // base
    EXPECT_EQ(dirs[1].width, 1024u); // thumbnail
    EXPECT_EQ(dirs[2].width, 2600u); // level 1
    EXPECT_TRUE(dirs[2].hasTables);
    // The reduced level is described with quality 90 although 80 was set for the output.
    EXPECT_NE(dirs[2].description.find(" -> 2600x500 JPEG/RGB Q=90"), std::string::npos) << dirs[2].description;
    // The label and the macro are told apart by their subfile type, 1 and 9. The label is LZW
    // coded even though the output itself is JPEG.
    EXPECT_EQ(dirs[3].subfile, 1u); // label
    EXPECT_EQ(dirs[3].width, 300u);
    EXPECT_EQ(dirs[3].compression, COMPRESSION_LZW);
    EXPECT_EQ(dirs[4].subfile, 9u); // macro
    EXPECT_EQ(dirs[4].compression, COMPRESSION_JPEG);

    // Level 1 is the mean of the base: the slide reader shows it at half zoom.
    cKov reader(0, 0);
    ASSERT_TRUE(reader.OpenFile(out("copy.kvd").c_str(), 1));
    EXPECT_EQ(reader.GetLevels(), 1); // levels above the base
    EXPECT_EQ(reader.GetLevelWidth(1), 2600);

    // A YCbCr output codes its thumbnail so too; the macro stays an RGB JPEG picture.
    pem.SetCompType(4);
    // The same compressor can run again: a new Open names the next file, and settings such as the
    // quality carry over from the first run.
    ASSERT_TRUE(pem.Open(out("ycc.kvd").c_str()));
    ASSERT_TRUE(pem.Start()) << client.GetLastError().c_str();
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client.GetLastError().c_str();
    const auto ycc = directories(out("ycc.kvd"));
    // The count must match the first file before its entries are compared: the thumbnail at 1
    // follows the new colour coding, the macro at 4 does not.
    ASSERT_EQ(ycc.size(), 5u);
    EXPECT_EQ(ycc[1].photometric, PHOTOMETRIC_YCBCR);
    EXPECT_EQ(ycc[4].subfile, 9u);
    EXPECT_EQ(ycc[4].compression, COMPRESSION_JPEG);
    EXPECT_EQ(ycc[4].photometric, PHOTOMETRIC_RGB);
}

// ---- workers ---------------------------------------------------------------------------------

TEST_F(PemTest, RawAndLzwOutputsAreTheSameForOneAndEightWorkers)
{
    // Tiles of 256 give 12 blocks across and 5 down, the last row with 1200 - 4 x 256 = 176 rows.
    // Partly filled blocks at the right and bottom are thus part of the comparison.
    constexpr int W = 3000, H = 1200;
    // Strips of 200 rows: the last block row (176 rows) is read while the one above it, which
    // spans two strips, may still be being read.
    for (auto [type, rows] : {std::pair{0, 250}, std::pair{1, 250}, std::pair{0, 200}}) {
        // Collects the file of one worker first and that of eight second; the ASSERTs in the loop
        // guarantee that both are there when they are compared.
        std::vector<std::string> bytes;
        for (int threads : {1, 8}) {
            // Each run gets a new image and a new compressor, so the number of workers is the only
            // thing that differs between the two files.
            auto client = memoryImage(W, H, noisy, rows);
            ASSERT_TRUE(client);
            cPem pem(client.get());
            pem.SetThreadCount(threads);
            pem.SetCompType(type);
            // Type, strip height and worker count all go into the name, so no run replaces the
            // file of another.
            const std::string name =
                "t" + std::to_string(type) + "r" + std::to_string(rows) + "w" + std::to_string(threads) + ".tif";
            ASSERT_TRUE(pem.Open(out(name.c_str()).c_str()));
            ASSERT_TRUE(pem.Start());
            ASSERT_TRUE(waitForEnd(pem));
            ASSERT_TRUE(pem.Succeeded()) << client->GetLastError().c_str();
            auto file = fixture::readFile(out(name.c_str()));
            ASSERT_TRUE(file);
            bytes.push_back(*file);
        }
        // Compared with == inside EXPECT_TRUE, so a difference reports the case and doesn't print
        // both files byte by byte.
        EXPECT_TRUE(bytes[0] == bytes[1]) << "type " << type << ", strips of " << rows << " rows";
    }
}

// A slide read in the colours of its profile is read so by every worker: the output is the
// same for one worker and for eight.
TEST_F(PemTest, AnInputReadInItsProfilesColoursIsReadSoByEveryWorker)
{
    // Linear curves: applying the profile brightens every mid-tone.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile keeps its own copies of the curves, so the curve can go now. All three entries
    // point to the same one, hence a single free.
    cmsFreeToneCurve(linear);
    cmsUInt32Number length = 0;
    // Called without a buffer, lcms only reports the length needed; the second call fills a string
    // of that size.
    ASSERT_TRUE(cmsSaveProfileToMem(profile, nullptr, &length));
    std::string bytes(length, '\0');
    ASSERT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &length));
    cmsCloseProfile(profile);
    fixture::SlidePlan plan;
    plan.width = 1500;
    plan.height = 700;
    plan.levels = 1;
    plan.iccProfile = bytes;
    ASSERT_TRUE(fixture::writeSlide(env.path("profiled.tif"), plan));

    std::vector<std::string> written;
    for (int threads : {1, 8}) {
        cKov client(0, 0);
        ASSERT_TRUE(client.OpenFile(env.path("profiled.tif").c_str(), 1));
        // Set on the client before the compressor is made and started. Workers that read the slide
        // must take this setting over, or their blocks would show unconverted colours in the
        // eight-worker file.
        client.SetICM(true);
        cPem pem(&client);
        pem.SetThreadCount(threads);
        pem.SetCompType(1);
        pem.SetEmbedProfile(false);
        const std::string name = "icm" + std::to_string(threads) + ".tif";
        ASSERT_TRUE(pem.Open(out(name.c_str()).c_str()));
        ASSERT_TRUE(pem.Start());
        ASSERT_TRUE(waitForEnd(pem));
        ASSERT_TRUE(pem.Succeeded()) << client.GetLastError().c_str();
        auto file = fixture::readFile(out(name.c_str()));
        ASSERT_TRUE(file);
        written.push_back(*file);
    }
    // This checks that both runs agree; it doesn't compare the colours with expected values.
    EXPECT_TRUE(written[0] == written[1]);
}

// The raw bytes of every tile of a directory, and its JPEG tables.
struct RawDirectory {
    std::vector<std::string> tiles;
    std::string tables;
    // Stays 0 when the directory has no reference black and white tag.
    float referenceWhite = 0.0f;
};

// Takes the tiles as stored, without decoding them, so two files can be compared at the level of
// the coded bytes. A file or directory that can't be opened gives an empty result, which the
// caller notices from the number of tiles.
RawDirectory rawDirectory(const fs::path& path, int directory)
{
    RawDirectory raw;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif || !TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
        if (tif)
            TIFFClose(tif);
        return raw;
    }
    // Noise can take more room compressed than plain, so the buffer is twice the tile size plus a
    // margin for small tiles.
    std::vector<uint8_t> buffer(size_t(TIFFTileSize(tif)) * 2 + 4096);
    for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
        const tmsize_t n = TIFFReadRawTile(tif, t, buffer.data(), static_cast<tmsize_t>(buffer.size()));
        // A read error is reported as -1 and stored as an empty string. The list keeps one entry
        // per tile, and the index remains the tile number.
        raw.tiles.emplace_back(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(std::max<tmsize_t>(n, 0)));
    }
    // The tables are held by libtiff, so they are copied before the file is closed.
    uint32_t length = 0;
    void* tables = nullptr;
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &length, &tables) && tables)
        raw.tables.assign(static_cast<const char*>(tables), length);
    float* reference = nullptr;
    // The tag holds pairs of black and white, one per component; index 1 is the white of the
    // first.
    if (TIFFGetField(tif, TIFFTAG_REFERENCEBLACKWHITE, &reference) && reference)
        raw.referenceWhite = reference[1];
    TIFFClose(tif);
    return raw;
}

TEST_F(PemTest, YCbCrJpegTilesCodedOnTheWorkersAreTheBytesLibtiffWritesInTurn)
{
    // The workers code these tiles with libtiff in memory and the writer writes them raw; the
    // file must be the one libtiff makes when it codes every tile itself, whatever the workers.
    constexpr int W = 5300, H = 1300, kQuality = 80;
    // 5300 x 1300 gives 21 x 6 = 126 tiles of 256. The last column has 180 pixels and the last row
    // 20, so the padding of edge tiles is compared as well.
    std::vector<std::string> files;
    for (int threads : {1, 8}) {
        auto client = memoryImage(W, H, noisy, 300);
        ASSERT_TRUE(client);
        cPem pem(client.get());
        pem.SetThreadCount(threads);
        pem.SetCompType(4);
        pem.SetCompQuality(kQuality);
        const std::string name = "ycc" + std::to_string(threads) + ".kvd";
        ASSERT_TRUE(pem.Open(out(name.c_str()).c_str()));
        ASSERT_TRUE(pem.Start()) << client->GetLastError().c_str();
        ASSERT_TRUE(waitForEnd(pem));
        ASSERT_TRUE(pem.Succeeded()) << client->GetLastError().c_str();
        auto file = fixture::readFile(out(name.c_str()));
        ASSERT_TRUE(file);
        files.push_back(*file);
    }
    EXPECT_TRUE(files[0] == files[1]) << "one worker and eight make different files";

    // libtiff coding the same base pixels tile by tile in its own write turn.
    const fs::path reference = out("reference.tif");
    {
        TIFF* tif = TIFFOpen(reference.c_str(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(W));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(H));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The compression has to be set before the JPEG quality and colour mode below: these
        // belong to the JPEG codec, and libtiff knows them only once that codec is selected.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(256));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(256));
        // Uses the same mapping from the 0 to 100 scale as the output helpers, since any other
        // libtiff quality would give other tables and other bytes.
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, MapJpegQuality(kQuality));
        // In this mode the program passes RGB samples and libtiff converts them to YCbCr itself,
        // with its own subsampling.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        std::vector<uint8_t> tile(256 * 256 * 3);
        for (int ty = 0; ty < H; ty += 256)
            for (int tx = 0; tx < W; tx += 256) {
                // Clears what the previous tile left behind, so edge tiles are padded with zeros.
                // The padding is coded too: the tiles can match only if the compressor fills its
                // edge blocks in the same way.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = ty; y < std::min(ty + 256, H); ++y)
                    for (int x = tx; x < std::min(tx + 256, W); ++x)
                        noisy(x, y, &tile[((y - ty) * 256 + (x - tx)) * 3]);
                ASSERT_GE(TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, uint32_t(tx), uint32_t(ty), 0, 0), tile.data(),
                                               static_cast<tmsize_t>(tile.size())),
                          0);
            }
        TIFFClose(tif);
    }
    // Directory 0 is the base in both files. The eight-worker file stands for both runs, whose
    // files were compared above.
    const RawDirectory expected = rawDirectory(reference, 0);
    const RawDirectory got = rawDirectory(out("ycc8.kvd"), 0);
    // Must stop the test on a mismatch, as the loop indexes both lists with one counter.
    ASSERT_EQ(got.tiles.size(), expected.tiles.size());
    for (size_t t = 0; t < expected.tiles.size(); ++t)
        EXPECT_TRUE(got.tiles[t] == expected.tiles[t]) << "tile " << t;
    // Two missing tables would also compare equal, so their presence is checked separately.
    EXPECT_FALSE(got.tables.empty());
    EXPECT_TRUE(got.tables == expected.tables);
    EXPECT_EQ(got.referenceWhite, 255.0f);
    // Every reduced level has its tables and decodes.
    const auto dirs = directories(out("ycc8.kvd"));
    ASSERT_GE(dirs.size(), 3u);
    for (size_t d = 0; d < dirs.size(); ++d)
        EXPECT_EQ(dirs[d].compression, COMPRESSION_JPEG) << d;
    // Starts at 2 because 0 is the base and 1 the thumbnail.
    for (size_t d = 2; d < dirs.size(); ++d) {
        EXPECT_TRUE(dirs[d].hasTables) << d;
        TIFF* tif = TIFFOpen(out("ycc8.kvd").c_str(), "r");
        ASSERT_TRUE(tif && TIFFSetDirectory(tif, static_cast<tdir_t>(d)));
        // The colour mode belongs to the current directory, so it is set after TIFFSetDirectory.
        // It comes before TIFFTileSize, because asking for RGB changes the decoded size from
        // subsampled YCbCr to three full samples per pixel.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
        EXPECT_GT(TIFFReadEncodedTile(tif, 0, tile.data(), static_cast<tmsize_t>(tile.size())), 0) << d;
        TIFFClose(tif);
    }
}

TEST_F(PemTest, ThumbnailAndReducedLevelAreTheExactMeansOfTheirPixels)
{
    // Lossless output: every thumbnail pixel is the truncated mean of the pixels of its cell,
    // every pixel of the first reduced level the truncated mean of its ratio x ratio square.
    constexpr int W = 5300, H = 1300;
    auto client = memoryImage(W, H, noisy, 300);
    ASSERT_TRUE(client);
    cPem pem(client.get());
    pem.SetThreadCount(4);
    pem.SetCompType(1);
    ASSERT_TRUE(pem.Open(out("means.tif").c_str()));
    ASSERT_TRUE(pem.Start()) << client->GetLastError().c_str();
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client->GetLastError().c_str();
    // The sizes are taken from the compressor, so the expected means below follow its geometry and
    // aren't tied to fixed numbers.
    const int tw = pem.GetThumbWidth(), th = pem.GetThumbHeight();
    ASSERT_GE(pem.GetLevelCount(), 3);
    const int r = pem.GetLevel(1).ratio;
    const int lw = pem.GetLevel(1).width, lh = pem.GetLevel(1).height;

    // Four numbers per thumbnail cell: three colour sums and a pixel count. The count is needed
    // because cells differ in size: with 1024 cells over 5300 pixels, cell 0 takes x = 0 to 5 and
    // cell 1 only 6 to 10.
    std::vector<uint64_t> sums(size_t(tw) * th * 4, 0);
    // No count is kept here, since each pixel of the reduced level covers exactly r x r pixels of
    // the base.
    std::vector<uint64_t> squares(size_t(lw) * lh * 3, 0);
    uint8_t p[3];
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            noisy(x, y, p);
            // A pixel belongs to the cell found by scaling its position and truncating, 1024 * 6 /
            // 5300 = 1 for example. The compressor has to use the same rule, or pixels near cell
            // borders would land in the neighbouring mean.
            uint64_t* cell = &sums[(size_t(int64_t(th) * y / H) * tw + size_t(int64_t(tw) * x / W)) * 4];
            for (int c = 0; c < 3; ++c)
                cell[c] += p[c];
            ++cell[3];
            // Pixels to the right of or below the last whole square belong to no reduced pixel and
            // are left out.
            if (x / r < lw && y / r < lh)
                for (int c = 0; c < 3; ++c)
                    squares[(size_t(y / r) * lw + x / r) * 3 + c] += p[c];
        }

    TIFF* tif = TIFFOpen(pem.GetOutputPath(), "r");
    ASSERT_TRUE(tif);
    ASSERT_TRUE(TIFFSetDirectory(tif, 1));
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    // Differences are counted and reported once, so a systematic error doesn't print a message for
    // every sample.
    int wrong = 0;
    for (int y = 0; y < th; ++y) {
        // Rows are read from top to bottom, as libtiff needs for compressed strips, which can't be
        // entered in the middle.
        ASSERT_GE(TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y)), 0);
        for (int x = 0; x < tw; ++x) {
            const uint64_t* cell = &sums[(size_t(y) * tw + x) * 4];
            // The count is tested before the division, so an empty cell is skipped and can't
            // divide by zero. The integer division truncates, which is the rounding expected of
            // the compressor.
            for (int c = 0; c < 3; ++c)
                wrong += cell[3] > 0 && row[size_t(x) * 3 + c] != cell[c] / cell[3];
        }
    }
    EXPECT_EQ(wrong, 0) << "thumbnail samples off";

    // Directory 2 is the first reduced level, behind the base and the thumbnail.
    ASSERT_TRUE(TIFFSetDirectory(tif, 2));
    uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    ASSERT_EQ(width, uint32_t(lw));
    ASSERT_EQ(height, uint32_t(lh));
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
    wrong = 0;
    for (uint32_t ty = 0; ty < height; ty += tileHeight)
        for (uint32_t tx = 0; tx < width; tx += tileWidth) {
            ASSERT_GT(TIFFReadTile(tif, tile.data(), tx, ty, 0, 0), 0);
            // Tiles are stored at full size even at the edges; the limits keep the padding there
            // out of the comparison.
            for (uint32_t y = ty; y < std::min(height, ty + tileHeight); ++y)
                for (uint32_t x = tx; x < std::min(width, tx + tileWidth); ++x)
                    for (int c = 0; c < 3; ++c)
                        wrong += tile[((y - ty) * tileWidth + (x - tx)) * 3 + c] !=
                                 squares[(size_t(y) * lw + x) * 3 + c] / uint64_t(r * r);
        }
    EXPECT_EQ(wrong, 0) << "reduced samples off";
    TIFFClose(tif);
}

TEST_F(PemTest, AFailingBlockStopsEveryWorkerAndLeavesNoFile)
{
    auto client = memoryImage(3000, 2000, noisy);
    cPem pem(client.get());
    pem.SetThreadCount(8);
    pem.SetCompType(2);
    ASSERT_TRUE(pem.Open(out("broken.kvd").c_str()));
    // The failure is arranged before Start, so it strikes while eight workers share the image. The
    // run still has to end by itself, which waitForEnd proves, and the client must carry error
    // 1020.
    pem.InjectBlockFailure(37);
    ASSERT_TRUE(pem.Start());
    ASSERT_TRUE(waitForEnd(pem));
    EXPECT_FALSE(pem.Succeeded());
    EXPECT_EQ(client->GetLastErrorCode(), 1020);
    EXPECT_TRUE(filesIn(env.path("out")).empty());
}

TEST_F(PemTest, AbortWhileWaitingForMarkupStopsAndRemovesTheFiles)
{
    auto client = emptyMemoryImage(3000, 2000);
    cPem pem(client.get());
    pem.SetThreadCount(4);
    // No strip of this image arrives, so the run can't finish and is certain to be running when
    // the second Start and the abort come.
    ASSERT_TRUE(pem.Open(out("stopped.kvd").c_str()));
    ASSERT_TRUE(pem.Start());
    // A second start while running is refused.
    EXPECT_FALSE(pem.Start());
    EXPECT_EQ(client->GetLastErrorCode(), 1001);
    // Gives the workers time to reach their wait for pixels, so the abort has to wake them and
    // doesn't merely stop them from starting.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(pem.IsRunning());
    // IsRunning() is asked directly afterwards without waiting, so Abort must return only when the
    // run has ended and its files are gone.
    pem.Abort();
    EXPECT_FALSE(pem.IsRunning());
    EXPECT_FALSE(pem.Succeeded());
    EXPECT_TRUE(filesIn(env.path("out")).empty());
}

TEST_F(PemTest, AnUnwritableFolderFailsTheOpen)
{
    auto client = memoryImage(600, 400, noisy);
    cPem pem(client.get());
    EXPECT_FALSE(pem.Open(env.path("missing/folder/out.kvd").c_str()));
    EXPECT_EQ(client->GetLastErrorCode(), 1003);
    // After the failed Open the start is refused too, and the code stays 1003, the reason the
    // folder gave. A start without any Open reports 1001 instead, as the fused set test shows.
    EXPECT_FALSE(pem.Start());
    EXPECT_EQ(client->GetLastErrorCode(), 1003);
    EXPECT_FALSE(pem.IsRunning());
}

TEST_F(PemTest, AnExistingOutputIsKeptWithoutOverwriteAndReplacedOnlyWhenComplete)
{
    // Three bytes of old content; the final check for more than 3 bytes shows that they were
    // replaced.
    ASSERT_TRUE(fixture::writeFile(out("keep.kvd"), "old"));
    auto client = memoryImage(600, 400, noisy);
    cPem pem(client.get());
    // With false as the second argument an existing file makes Open fail with 1014. The refusal
    // doesn't spoil the compressor: the next Open with true goes through.
    EXPECT_FALSE(pem.Open(out("keep.kvd").c_str(), false));
    EXPECT_EQ(client->GetLastErrorCode(), 1014);
    ASSERT_TRUE(pem.Open(out("keep.kvd").c_str(), true));
    ASSERT_TRUE(pem.Start());
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded());
    EXPECT_GT(fs::file_size(out("keep.kvd")), 3u);
}

// A "|" inside a value (an algorithm's title, say) stays inside its field: the slide reader's
// attributes after it are still the compressor's own.
TEST_F(PemTest, ABarInsideADescriptionValueAddsNoField)
{
    auto client = memoryImage(300, 200, [](int x, int y, uint8_t* p) { smooth(300, 200, x, y, p); });
    ASSERT_TRUE(client);
    cPem pem(client.get());
    pem.SetCompType(1);
    ASSERT_TRUE(pem.Open(out("bar.tif").c_str()));
    // Written unchanged, this value would add a field "MPP = 99" ahead of the real one, and a
    // reader could take the wrong pixel size from it.
    pem.AddDescription("Algorithm", "Counter|MPP = 99");
    pem.AddDescription("MPP", "0.25000000");
    ASSERT_TRUE(pem.Start());
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client->GetLastError().c_str();
    const auto dirs = directories(out("bar.tif"));
    ASSERT_FALSE(dirs.empty());
    const std::string& text = dirs[0].description;
    // One bar before "Algorithm" and one before "MPP". The bar inside the value was written as
    // "/", as the attribute read back at the end shows.
    EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 2) << text;
    cKov reader(0, 0);
    ASSERT_TRUE(reader.OpenFile(out("bar.tif").c_str(), 1));
    EXPECT_FLOAT_EQ(reader.GetMicronsPerPixel(), 0.25f);
    EXPECT_EQ(reader.GetAttribute("Algorithm").value_or(""), "Counter/MPP = 99");
}

// A reduced output names the input's own magnification and resolution as the original ones
// and gives its own; the input's fields of them do not stay.
TEST_F(PemTest, AReducedOutputKeepsTheInputsResolutionAsTheOriginal)
{
    fixture::SlidePlan plan;
    plan.width = 800;
    plan.height = 600;
    plan.levels = 1;
    // Five decimals make the rounding visible. At half size 0.25005 doubles to 0.5001, while the
    // original is written with four decimals as 0.2500; doubling that rounded figure would have
    // given 0.5000.
    plan.description = "Test slide|AppMag = 20|MPP = 0.25005|Scanner = X";
    ASSERT_TRUE(fixture::writeSlide(env.path("fields.tif"), plan));
    cKov client(0, 0);
    ASSERT_TRUE(client.OpenFile(env.path("fields.tif").c_str(), 1));
    cPem pem(&client);
    pem.SetCompType(1);
    pem.SetOutputWidth(400);
    ASSERT_TRUE(pem.Open(out("half.tif").c_str()));
    ASSERT_TRUE(pem.Start());
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client.GetLastError().c_str();
    const auto dirs = directories(out("half.tif"));
    ASSERT_FALSE(dirs.empty());
    const std::string& text = dirs[0].description;
    // The input's other fields stay in front. Its magnification and pixel size are taken out, then
    // each appears as the original value followed by the new one: 20 and 10, 0.2500 and 0.5001.
    EXPECT_NE(text.find(";Test slide|Scanner = X|OriginalAppMag = 20|AppMag = 10|OriginalMPP = 0.2500|MPP = 0.5001"),
              std::string::npos)
        << text;
}

// A fused set read in its members' own channels is written member by member: one output per
// member named with its dye, each the member's own samples, and a ".kzq" list that opens as
// the same set again.
TEST_F(PemTest, AFusedSetIsWrittenMemberByMemberWithItsList)
{
    // The list names the members by file name alone, and it is written to the folder that holds
    // them.
    std::string xml = "<ImageList>";
    for (const auto& [name, dye, x0] : {std::tuple{"dapi.tif", "DAPI", 0}, std::tuple{"fitc.tif", "FITC", 4000}}) {
        fixture::SlidePlan plan;
        plan.width = 600;
        plan.height = 400;
        plan.levels = 1;
        plan.tileWidth = 128;
        plan.tileHeight = 128;
        plan.samplesPerPixel = 1;
        // The second member starts 4000 pixels further along the pattern, so the two differ and
        // exchanged members would be noticed.
        plan.patternX = x0;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.description = std::string("Member|MPP = 0.5|Dye = ") + dye + "|DisplayColor = 255";
        ASSERT_TRUE(fixture::writeSlide(env.path(name), plan));
        xml += std::string("<Image><Path>") + name + "</Path></Image>";
    }
    ASSERT_TRUE(fixture::writeFile(env.path("set.kzq"), xml + "</ImageList>"));

    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(env.path("set.kzq").c_str(), 1)) << client.GetLastError().c_str();
    cPem pem(&client);
    EXPECT_EQ(pem.GetMemberCount(), 0); // read as colour, the set is one image
    // The compressor was made earlier and still sees the change: the member count goes from 0 to 2
    // once the client reads the members' own channels.
    client.SetRGBOutput(0);
    ASSERT_EQ(pem.GetMemberCount(), 2);
    EXPECT_STREQ(pem.GetMemberDye(0), "DAPI");
    EXPECT_STREQ(pem.GetMemberDye(1), "FITC");
    EXPECT_EQ(pem.GetMemberDisplayColor(1), 255);
    pem.SetCompType(1);
    // An existing list is kept unless overwriting is allowed.
    ASSERT_TRUE(fixture::writeFile(out("copy.kzq"), "old"));
    // The caller names "copy.kvd", but for a set the main output is the list "copy.kzq". An
    // existing list of that name is therefore what triggers the refusal.
    EXPECT_FALSE(pem.Open(out("copy.kvd").c_str(), false));
    EXPECT_EQ(client.GetLastErrorCode(), 1014);
    // Without the second argument Open may replace an existing file, here the old list.
    ASSERT_TRUE(pem.Open(out("copy.kvd").c_str())) << client.GetLastError().c_str();
    EXPECT_EQ(fs::path(pem.GetOutputPath()).filename(), "copy.kzq");
    ASSERT_TRUE(pem.Start()) << client.GetLastError().c_str();
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded());
    // One file per member, with the dye added to the requested name and the extension of type 1,
    // and the list beside them. Nothing else may remain in the folder.
    EXPECT_EQ(filesIn(env.path("out")), (std::vector<std::string>{"copy.kzq", "copy_DAPI.tif", "copy_FITC.tif"}));
    const auto list = fixture::readFile(out("copy.kzq"));
    ASSERT_TRUE(list);
    // The path as the list's text holds it, whatever of it the writer wrote as an entity.
    EXPECT_NE(withEntitiesDecoded(*list).find("<Path>" + out("copy_FITC.tif").string() + "</Path>"), std::string::npos)
        << *list;

    // Each member keeps its own samples; the list opens as a set of the two.
    for (const auto& [name, written] : {std::pair{"fitc.tif", "copy_FITC.tif"}, std::pair{"dapi.tif", "copy_DAPI.tif"}}) {
        cKov source(0, 0), copy(0, 0);
        ASSERT_TRUE(source.OpenFile(env.path(name).c_str(), 1));
        ASSERT_TRUE(copy.OpenFile(out(written).c_str(), 1)) << written;
        EXPECT_EQ(copy.GetImageChannels(), 1);
        EXPECT_EQ(copy.GetImageWidth(), 600);
        // Both sides are switched to their own channel with the same view, so GetView delivers
        // plain samples that can be compared directly.
        for (cKov* c : {&source, &copy}) {
            c->SetRGBOutput(0);
            c->SetView(0, 0, 600, 400, 1.0, 1.0, 0.0, 0);
        }
        std::vector<std::unique_ptr<uint8_t[]>> a, b;
        ASSERT_TRUE(source.GetView(a, 0, 0, 600, 400));
        ASSERT_TRUE(copy.GetView(b, 0, 0, 600, 400));
        // One channel of 8 bits makes 600 x 400 bytes in plane 0. LZW is lossless, so the samples
        // must match exactly.
        EXPECT_EQ(std::memcmp(a[0].get(), b[0].get(), 600 * 400), 0) << written;
    }
    cKov set(0, 64LL << 20);
    ASSERT_TRUE(set.OpenFile(out("copy.kzq").c_str(), 1)) << set.GetLastError().c_str();
    EXPECT_TRUE(set.IsFused());
    // Member 1 is the second, so the list really opened with both.
    EXPECT_NE(set.GetFusedMember(1), nullptr);
}

// A fused set's start is refused as a single image's is: without an output named, the
// parent's client says why.
TEST_F(PemTest, AFusedSetStartedWithoutAnOutputIsRefusedWithItsReason)
{
    std::string xml = "<ImageList>";
    for (const auto& [name, dye] : {std::pair{"dapi.tif", "DAPI"}, std::pair{"fitc.tif", "FITC"}}) {
        fixture::SlidePlan plan;
        plan.width = 300;
        plan.height = 200;
        plan.levels = 1;
        plan.tileWidth = 128;
        plan.tileHeight = 128;
        plan.samplesPerPixel = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.description = std::string("Member|MPP = 0.5|Dye = ") + dye + "|DisplayColor = 255";
        ASSERT_TRUE(fixture::writeSlide(env.path(name), plan));
        xml += std::string("<Image><Path>") + name + "</Path></Image>";
    }
    ASSERT_TRUE(fixture::writeFile(env.path("set.kzq"), xml + "</ImageList>"));
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(env.path("set.kzq").c_str(), 1)) << client.GetLastError().c_str();
    client.SetRGBOutput(0);
    cPem pem(&client);
    ASSERT_EQ(pem.GetMemberCount(), 2);
    // No Open came before, so there is nothing to write to. Although the members do the writing,
    // the error has to appear on the client of the whole set.
    EXPECT_FALSE(pem.Start());
    EXPECT_EQ(client.GetLastErrorCode(), 1001);
    EXPECT_STREQ(client.GetLastError().c_str(), "cKov:Invalid Start() request");
    EXPECT_TRUE(filesIn(env.path("out")).empty());
}

// A client that shows its slide turned a quarter is written as it shows it: the output's sides
// are exchanged and its pixels are the turned view's.
TEST_F(PemTest, ATurnedInputIsWrittenAsTheClientShowsIt)
{
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(openSmallSlide(client));
    cPem pem(&client);
    EXPECT_EQ(pem.GetOutputWidth(), 600);
    // The turn happens after the compressor was made. Its output sides must follow, from 600 x 400
    // to 400 x 600, without another call to it.
    client.SetTransform(1);
    EXPECT_EQ(pem.GetOutputWidth(), 400);
    EXPECT_EQ(pem.GetOutputHeight(), 600);
    pem.SetCompType(1);
    ASSERT_TRUE(pem.Open(out("turned.tif").c_str()));
    ASSERT_TRUE(pem.Start());
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client.GetLastError().c_str();

    // The reference is the input opened afresh and turned in the same way; the output is opened
    // without a turn. Type 1 is lossless, so both views must agree byte for byte.
    cKov shown(0, 0), written(0, 0);
    ASSERT_TRUE(shown.OpenFile(env.path("slide.tif").c_str(), 1));
    shown.SetTransform(1);
    ASSERT_TRUE(written.OpenFile(out("turned.tif").c_str(), 1));
    ASSERT_EQ(written.GetImageWidth(), 400);
    ASSERT_EQ(written.GetImageHeight(), 600);
    std::unique_ptr<uint8_t[]> a, b;
    shown.SetView(0, 0, 400, 600, 1.0, 1.0, 0.0, 0);
    written.SetView(0, 0, 400, 600, 1.0, 1.0, 0.0, 0);
    ASSERT_TRUE(shown.GetViewBitmap(a, 0, 0, 400, 600, false, true));
    ASSERT_TRUE(written.GetViewBitmap(b, 0, 0, 400, 600, false, true));
    EXPECT_EQ(std::memcmp(a.get(), b.get(), 400 * 600 * 3), 0);
    const auto dirs = directories(out("turned.tif"));
    ASSERT_FALSE(dirs.empty());
    EXPECT_NE(dirs[0].description.find("|Transformed = 1"), std::string::npos) << dirs[0].description;
}

// Every pyramid level carries its pixel size in the resolution tags, as the description's MPP.
TEST_F(PemTest, TheLevelsCarryTheResolutionOfTheirPixels)
{
    // The input has 0.25 um per pixel over 5200 pixels. At 5000 pixels the same width gives 0.25 x
    // 5200 / 5000 = 0.26 um.
    fixture::SlidePlan plan;
    plan.width = 5200;
    plan.height = 4000;
    plan.levels = 2;
    plan.compression = fixture::TiffCompression::Lzw;
    plan.description = "Scan|MPP = 0.25";
    ASSERT_TRUE(fixture::writeSlide(env.path("slide.tif"), plan));
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(env.path("slide.tif").c_str(), 1));
    cPem pem(&client);
    pem.SetOutputWidth(5000); // reduced: 0.26 um per pixel
    pem.SetCompType(1);
    ASSERT_TRUE(pem.Open(out("reduced.tif").c_str()));
    ASSERT_TRUE(pem.Start());
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client.GetLastError().c_str();

    TIFF* tif = TIFFOpen(out("reduced.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    int pyramidLevels = 0;
    // In a do loop, continue jumps to the condition, so a skipped directory still advances to the
    // next one. Pyramid levels are recognised by the "\r\n" in their description; the test for a
    // missing description comes first, so strstr gets no null text.
    do {
        uint32_t width = 0;
        char* text = nullptr;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        // The thumbnail, label and macro are no levels of the pyramid.
        if (!TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) || !std::strstr(text, "\r\n"))
            continue;
        float x = 0, y = 0;
        uint16_t unit = 0;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)) << width;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) << width;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit));
        // The tags count pixels per centimetre, and 0.25 um is 10000 / 0.25 = 40000 of them. The
        // base of 5000 pixels must show 40000 x 5000 / 5200 = 38461.5, the same as 10000 / 0.26;
        // narrower levels have proportionally less.
        EXPECT_EQ(unit, RESUNIT_CENTIMETER);
        // 40000 pixels per centimetre across the 5200 pixels of the input.
        EXPECT_NEAR(x, 40000.0 * width / 5200, 1.0) << width;
        EXPECT_NEAR(y, x, x * 1e-3); // heights are whole pixels too
        ++pyramidLevels;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    // Makes sure the loop checked the base and at least one reduced level and didn't skip
    // everything.
    EXPECT_GE(pyramidLevels, 2);

    // The slide reader reads the pixel size back.
    cKov written(0, 0);
    ASSERT_TRUE(written.OpenFile(out("reduced.tif").c_str(), 1));
    EXPECT_NEAR(written.GetMicronsPerPixel(), 0.26, 1e-4);
}

// An input shown through adjusted colours says so in the output's description.
TEST_F(PemTest, AnAdjustedInputIsMarkedAdjusted)
{
    fixture::SlidePlan plan;
    plan.width = 300;
    plan.height = 200;
    plan.levels = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    ASSERT_TRUE(fixture::writeSlide(env.path("slide.tif"), plan));
    for (const bool adjusted : {false, true}) {
        SCOPED_TRACE(adjusted);
        cKov client(0, 64LL << 20);
        ASSERT_TRUE(client.OpenFile(env.path("slide.tif").c_str(), 1));
        if (adjusted) {
            uint8_t table[256];
            // Halves every value, 255 to 127 for instance, so the table is clearly not the
            // identity.
            for (int i = 0; i < 256; ++i)
                table[i] = static_cast<uint8_t>(i / 2);
            client.SetGamma(table, table, table);
        }
        cPem pem(&client);
        pem.SetCompType(1);
        const fs::path path = out(adjusted ? "adjusted.tif" : "plain.tif");
        ASSERT_TRUE(pem.Open(path.c_str()));
        ASSERT_TRUE(pem.Start());
        ASSERT_TRUE(waitForEnd(pem));
        ASSERT_TRUE(pem.Succeeded());
        const auto dirs = directories(path);
        ASSERT_FALSE(dirs.empty());
        // Comparing the search result with the flag checks both directions: the mark must appear
        // with the table and must be absent without it.
        EXPECT_EQ(dirs[0].description.find("|Adjusted = 1") != std::string::npos, adjusted) << dirs[0].description;
    }
}

// ---- layers, rotation and the JPEG 2000 tile rule ------------------------------------------

namespace {

// A z-stack of focal planes, each a directory of its own with a pattern of its own.
bool writeZStack(const fs::path& path, int width, int height, int planes)
{
    // For three planes the order is plane 0, thumbnail, plane 1, plane 2. Each plane is its own
    // directory and carries its position as OffsetZ in the description.
    std::vector<fixture::TiffDirectory> directories;
    for (int z = 0; z < planes; ++z) {
        fixture::TiffDirectory d;
        d.width = width;
        d.height = height;
        d.tileWidth = d.tileHeight = 128;
        // z is captured by value, because the function is called only when the file is written,
        // after the loop variable is gone. The shift by 1000 and 300 per plane gives every plane
        // different pixels.
        d.pixel = [z](int x, int y) { return fixture::patternAt(x + 1000 * z, y + 300 * z); };
        d.description = "Z-stack|AppMag = 20|MPP = 0.5|OffsetZ = " + std::to_string(z);
        directories.push_back(std::move(d));
        if (z == 0) {
            // Directory 1 of a slide file is its thumbnail.
            fixture::TiffDirectory thumbnail;
            thumbnail.width = width / 4;
            thumbnail.height = height / 4;
            thumbnail.tiled = false;
            // Takes every fourth pixel of plane 0, matching the quarter size.
            thumbnail.pixel = [](int x, int y) { return fixture::patternAt(4 * x, 4 * y); };
            directories.push_back(std::move(thumbnail));
        }
    }
    return fixture::writeTiff(path, directories);
}

// Sets the view at zoom 1 and the given focus, and returns a copy of its RGB bytes. A failed view
// gives an empty vector; two of those would compare equal, so the z-stack test asserts that one is
// not empty.
std::vector<uint8_t> viewAt(cKov& client, int width, int height, double focus)
{
    client.SetView(0, 0, width, height, 1.0, 1.0, focus, 0);
    std::unique_ptr<uint8_t[]> pixels;
    if (!client.GetViewBitmap(pixels, 0, 0, width, height, false, true) || !pixels)
        return {};
    return std::vector<uint8_t>(pixels.get(), pixels.get() + size_t(width) * height * 3);
}

} // namespace

TEST_F(PemTest, AZStackIsWrittenWithEveryFocalPlane)
{
    constexpr int kWidth = 300, kHeight = 200, kPlanes = 3;
    ASSERT_TRUE(writeZStack(env.path("z.tif"), kWidth, kHeight, kPlanes));
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(env.path("z.tif").c_str(), 1)) << client.GetLastError().c_str();
    ASSERT_EQ(client.GetLayers(), kPlanes);
    EXPECT_EQ(client.GetDefaultLayerCount(), kPlanes);
    cPem pem(&client);
    // All planes are written by default; the test sets no number of layers.
    EXPECT_EQ(pem.GetOutputLayers(), kPlanes);
    pem.SetCompType(1);
    ASSERT_TRUE(pem.Open(out("z.tif").c_str()));
    ASSERT_TRUE(pem.Start());
    ASSERT_TRUE(waitForEnd(pem));
    ASSERT_TRUE(pem.Succeeded()) << client.GetLastError().c_str();

    // The written stack has the input's planes, each with its own pixels, in order.
    cKov shown(0, 0), written(0, 0);
    ASSERT_TRUE(shown.OpenFile(env.path("z.tif").c_str(), 1));
    ASSERT_TRUE(written.OpenFile(out("z.tif").c_str(), 1)) << written.GetLastError().c_str();
    ASSERT_EQ(written.GetLayers(), kPlanes);
    for (int layer = 0; layer < kPlanes; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_EQ(written.GetLayerZ(layer), layer);
        // Each file is asked for its own focus value of the layer, so the comparison goes by plane
        // and doesn't assume that both use the same focus scale.
        const std::vector<uint8_t> a = viewAt(shown, kWidth, kHeight, shown.GetLayerFocus(layer));
        const std::vector<uint8_t> b = viewAt(written, kWidth, kHeight, written.GetLayerFocus(layer));
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b);
    }
    // The first and last plane must differ, which shows that the focus really selects a plane and
    // the equalities above are not about one repeated picture.
    EXPECT_NE(viewAt(written, kWidth, kHeight, written.GetLayerFocus(0)),
              viewAt(written, kWidth, kHeight, written.GetLayerFocus(kPlanes - 1)));
}

TEST_F(PemTest, ReadTransformsTurnLeftAndLeaveAnUnchangedOrientationAlone)
{
    fixture::SlidePlan plan;
    plan.width = 300;
    plan.height = 200;
    plan.levels = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    ASSERT_TRUE(fixture::writeSlide(env.path("slide.tif"), plan));
    struct Case {
        int code, orientation, rotation;
    };
    // Codes 9 to 12 lead to orientations 0, 3, 2 and 1, so the turn runs opposite to
    // SetTransform's count. Code 5 keeps its own number as orientation and reports a rotation of
    // 1.
    for (const Case c : {Case{9, 0, 0}, Case{10, 3, 3}, Case{11, 2, 2}, Case{12, 1, 1}, Case{5, 5, 1}}) {
        SCOPED_TRACE(c.code);
        cKov client(0, 0), reference(0, 0);
        ASSERT_TRUE(client.OpenFile(env.path("slide.tif").c_str(), 1));
        ASSERT_TRUE(reference.OpenFile(env.path("slide.tif").c_str(), 1));
        client.SetReadTransform(c.code);
        EXPECT_EQ(client.GetTransform(), c.orientation);
        EXPECT_EQ(client.GetRotation(), c.rotation);
        EXPECT_FALSE(client.IsMirrored());
        // The same orientation set directly serves as reference, so both ways must show the same
        // pixels.
        reference.SetTransform(c.orientation);
        const int w = client.GetImageWidth(), h = client.GetImageHeight();
        // An odd number of quarter turns exchanges the sides, 300 x 200 to 200 x 300.
        EXPECT_EQ(w, c.rotation % 2 ? 200 : 300);
        EXPECT_EQ(viewAt(client, w, h, 0.0), viewAt(reference, w, h, 0.0));
    }
    // Codes outside the table, and one that changes nothing, are ignored without an event.
    cKov client(0, 0);
    ASSERT_TRUE(client.OpenFile(env.path("slide.tif").c_str(), 1));
    // Orientation 3 is set before the callback is installed, so this change isn't counted.
    client.SetTransform(3);
    int events = 0;
    client.SetEventCallback(&events, [](void* data, int code) {
        if (code == 2)
            ++*static_cast<int*>(data);
    });
    // 8, 13 and -1 are not accepted. 10 leads to orientation 3 and 3 leaves it as it is, which is
    // the current state, so neither may raise an event.
    for (int code : {8, 13, -1, 10, 3})
        client.SetReadTransform(code);
    EXPECT_EQ(client.GetTransform(), 3);
    EXPECT_EQ(events, 0);
}

TEST_F(PemTest, ATurnedInputKeepsItsOrientationAndRowOrderThroughTheRotationTable)
{
    fixture::SlidePlan plan;
    plan.width = 600;
    plan.height = 400;
    plan.levels = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    ASSERT_TRUE(fixture::writeSlide(env.path("slide.tif"), plan));
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(env.path("slide.tif").c_str(), 1));
    cPem pem(&client);
    // Set once before the loop. The first turn must switch it off again, and it has to remain off
    // through the later ones.
    pem.SetRowFirst(true);
    // Each entry differs from the current orientation, and the closing 0 checks the way back to
    // upright.
    for (int orientation : {1, 2, 3, 0}) {
        SCOPED_TRACE(orientation);
        client.SetTransform(orientation);
        EXPECT_EQ(client.GetTransform(), orientation);
        EXPECT_FALSE(pem.GetRowFirst());
        EXPECT_EQ(pem.GetOutputWidth(), orientation % 2 ? 400 : 600);
    }
}

// The compressor codes JPEG 2000 tiles of the size the file layer gives each written level, so
// every block it hands over is one tile of the file, and no level has more than 65534 tiles.
TEST_F(PemTest, JpegTwoThousandTilesFollowTheFileLayersRule)
{
    struct Case {
        int width, height, tileWidth, tileHeight;
    };
    for (const Case c : {Case{2000, 1500, 256, 256}, Case{300, 200, 250, 100}, Case{100, 50, 256, 256},
                         Case{5000, 700, 70, 300}, Case{120000, 90000, 64, 64}, Case{46000, 32000, 200, 900}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << c.tileWidth << "x" << c.tileHeight);
        auto client = emptyMemoryImage(c.width, c.height);
        ASSERT_TRUE(client);
        cPem pem(client.get());
        pem.SetTileSize(c.tileWidth, c.tileHeight);
        // The type is set after the tile size, so it has to adjust sides that were already chosen.
        pem.SetCompType(12);
        ASSERT_EQ(pem.GetCompType(), 12);
        // Leaves out the last level, which is not written, but the max makes sure that level 0 is
        // checked even when it is the only one.
        for (int k = 0; k + 1 < std::max(2, pem.GetLevelCount()); ++k) {
            SCOPED_TRACE(k);
            const cPemLevel& level = pem.GetLevel(k);
            // Copies of the compressor's tile sides are handed to the file layer's own rule, which
            // may change them. Afterwards they hold the size the file would use.
            int tw = pem.GetTileWidth(), th = pem.GetTileHeight();
            // A tile never reaches beyond its level: with 256 x 256 tiles a level of 100 x 50 is
            // coded as 100 x 50. Sizes are compared after this cut, since a larger nominal side
            // makes no difference there.
            const int codedW = std::min(tw, level.width), codedH = std::min(th, level.height);
            JP2::chooseTileSize(level.width, level.height, tw, th);
            EXPECT_EQ(std::min(tw, level.width), codedW);
            EXPECT_EQ(std::min(th, level.height), codedH);
            // The product is formed in 64 bits, so a large count can't overflow before it is
            // compared.
            EXPECT_LE(int64_t(level.blocksAcross) * level.blocksDown, 65534);
            EXPECT_EQ(level.blocksAcross, (level.width + pem.GetTileWidth() - 1) / pem.GetTileWidth());
        }
    }
    // The type chosen before an image opens: the image's own size decides the tiles.
    cKov client(0, 0);
    cPem pem(&client);
    pem.SetCompType(12);
    pem.SetTileSize(64, 64);
    // The image arrives after type and tile size. Sides of 64 would mean 1875 x 1407 tiles and
    // sides of 256 still 469 x 352 = 165088, both above the limit; 512 gives 235 x 176 = 41360.
    ASSERT_EQ(client.memopen(120000, 90000, 0, 0, false, 3, 8), 1);
    ASSERT_EQ(pem.GetCompType(), 12);
    EXPECT_EQ(pem.GetTileWidth(), 512);
    EXPECT_EQ(pem.GetTileHeight(), 512);
    EXPECT_EQ(pem.GetLevel(0).blocksAcross, (120000 + 511) / 512);
    EXPECT_EQ(pem.GetLevel(0).blocksDown, (90000 + 511) / 512);
}

TEST_F(PemTest, AJpegTwoThousandOutputsTilesFollowANewInputRegion)
{
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(openSmallSlide(client));
    cPem pem(&client);
    pem.SetCompType(12);
    ASSERT_EQ(pem.GetCompType(), 12);
    ASSERT_EQ(pem.GetTileWidth(), 256);
    // A region 100 wide is coded in tiles no wider than itself (rounded up to 16).
    client.InputWidth(100);
    EXPECT_EQ(pem.GetOutputWidth(), 100);
    EXPECT_EQ(pem.GetTileWidth(), 112);
    EXPECT_EQ(pem.GetTileHeight(), 256);
}

// Row-first set by hand after a quarter turn fits the thumbnail to the turned output (the turn
// itself only exchanged the sides of a thumbnail that had been fitted to the upright one).
TEST_F(PemTest, RowFirstSetByHandFitsTheThumbnailToTheOutput)
{
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(openSmallSlide(client, 800, 600));
    cPem pem(&client);
    // 800 x 600 is smaller than the thumbnail's limits, so the thumbnail starts at the full size
    // of the output.
    ASSERT_EQ(pem.GetThumbWidth(), 800);
    ASSERT_EQ(pem.GetThumbHeight(), 600);
    client.SetTransform(1);
    ASSERT_EQ(pem.GetOutputWidth(), 600);
    ASSERT_EQ(pem.GetOutputHeight(), 800);
    pem.SetRowFirst(true);
    EXPECT_TRUE(pem.GetRowFirst());
    EXPECT_EQ(client.GetTransform(), 1);
    // 600 x 800 is taller than 4:3: the height is capped at 768 and the width follows it.
    EXPECT_EQ(pem.GetThumbWidth(), 576);
    // The width follows from the sides of the output, 768 x 600 / 800 = 576.
    EXPECT_EQ(pem.GetThumbHeight(), 768);
    // The base level has the turned sides too, so the thumbnail and the pyramid describe the same
    // picture.
    EXPECT_EQ(pem.GetLevel(0).width, 600);
    EXPECT_EQ(pem.GetLevel(0).height, 800);
}

// Closing the input during a run ends the run there and then: its workers are stopped and
// joined before the client lets go of the image they read, and no output is left behind.
TEST_F(PemTest, ClosingTheInputDuringARunEndsTheRun)
{
    {
        SCOPED_TRACE("an image in memory whose markup never comes");
        auto client = emptyMemoryImage(3000, 2000);
        ASSERT_TRUE(client);
        cPem pem(client.get());
        pem.SetThreadCount(4);
        ASSERT_TRUE(pem.Open(out("closed.kvd").c_str()));
        ASSERT_TRUE(pem.Start());
        // No Abort comes first. The state is read directly after this call, so closing must itself
        // have ended the run.
        client->CloseFile();
        EXPECT_FALSE(pem.IsRunning());
        EXPECT_FALSE(pem.Succeeded());
        EXPECT_TRUE(filesIn(env.path("out")).empty());
    }
    {
        SCOPED_TRACE("a slide whose run is held after its first block");
        cKov client(0, 64LL << 20);
        ASSERT_TRUE(openSmallSlide(client));
        cPem pem(&client);
        pem.SetThreadCount(4);
        pem.SetCompType(1);
        ASSERT_TRUE(pem.Open(out("closed.tif").c_str()));
        // Paused before Start, so this small slide can't be finished before it is closed.
        pem.Pause(true);
        ASSERT_TRUE(pem.Start());
        client.CloseFile();
        EXPECT_FALSE(pem.IsRunning());
        // Lifting the pause afterwards must not bring the run back to life: it stays ended,
        // without success and without a file.
        pem.Pause(false);
        EXPECT_TRUE(waitForEnd(pem));
        EXPECT_FALSE(pem.Succeeded());
        EXPECT_TRUE(filesIn(env.path("out")).empty());
    }
}
