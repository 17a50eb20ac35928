// Zoomed-out views of a tiled JPEG 2000 slide without stored levels, through the image access
// client: the full-resolution level is never decoded, only the reduced levels the views and
// the thumbnail need, as the file objects' decode statistics (logged when they close) show,
// and the view equals OpenJPEG's own decode of that level within the codec's tolerance.
#include "FakeImageFile.h"

#include "client/cKov.h"
#include "imagelib/tests/jp2/Jp2TestSupport.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

using kovtest::LogLines;

namespace {

class Jp2ViewTest : public fixture::TempEnvTest {};

// Pixels decoded by resolution level, from the "decoded %llu tiles, %llu pixels at resolution
// level %d" lines of the file objects that decoded anything.
std::map<int, uint64_t> decodedByLevel(const LogLines& log)
{
    static const std::regex line("decoded ([0-9]+) tiles, ([0-9]+) pixels at resolution level ([0-9]+)");
    std::map<int, uint64_t> out;
    for (const std::string& text : log.lines) {
        std::smatch m;
        if (std::regex_search(text, m, line))
            out[std::stoi(m[3].str())] += std::stoull(m[2].str());
    }
    return out;
}

TEST_F(Jp2ViewTest, ZoomedOutViewDecodesOnlyTheReducedLevel)
{
    // 2048 x 2048 in tiles of 256, as OpenJPEG's own tools write it: levels of 1024 and 512.
    constexpr int kSide = 2048;
    const auto path = env.path("tiled.jp2");
    jp2test::FileOptions options;
    options.reversible = false;
    options.ratio = 12;
    options.tileWidth = 256;
    options.tileHeight = 256;
    ASSERT_TRUE(jp2test::writeJpeg2000(path, jp2test::picture(kSide, kSide), kSide, kSide, 3, options));

    LogLines log; // outlives the client, which logs while it closes
    {
        cKov client(0, 256LL << 20);
        client.Init(&log, &LogLines::collect);
        ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
        ASSERT_EQ(client.GetImageFile()->levelsPerLayer[0], 3);

        // The whole slide at zoom 0.25: 512 x 512 view pixels.
        client.SetView(0, 0, kSide / 4, kSide / 4, 0.25, 0.25, 0.0, 0);
        std::unique_ptr<uint8_t[]> pixels;
        ASSERT_TRUE(client.GetView(pixels, false, true));
        const jp2test::Decoded reference = jp2test::decodeFile(path, 2);
        ASSERT_TRUE(reference.ok());
        ASSERT_EQ(reference.width, kSide / 4);
        EXPECT_GT(jp2test::psnr8(pixels.get(), reference.pixels.data(), reference.pixels.size()), 30.0);
        client.CloseFile();
    }
    const std::map<int, uint64_t> decoded = decodedByLevel(log);
    ASSERT_FALSE(decoded.empty()) << "no decode statistics logged";
    EXPECT_EQ(decoded.count(0), 0u) << decoded.at(0) << " pixels decoded at full resolution";
    uint64_t total = 0;
    for (const auto& [level, count] : decoded)
        total += count;
    // At most the two reduced levels whole (the thumbnail and the view).
    EXPECT_LE(total, uint64_t(1024 * 1024 + 512 * 512));
}

// A slide stored as one single tile is read in virtual tiles; a cold view that needs many of
// them decodes them in one pass over their box (on the view's own thread, the crew idle), and
// the view still equals OpenJPEG's own decode of the level, up to the image's right edge.
TEST_F(Jp2ViewTest, SingleTileSlideViewDecodesItsTilesInOnePass)
{
    // Levels of 2050 x 1050 and 1025 x 525; the thumbnail comes from the smaller.
    constexpr int kWidth = 4100, kHeight = 2100;
    const auto path = env.path("single.jp2");
    ASSERT_TRUE(jp2test::writeJpeg2000(path, jp2test::picture(kWidth, kHeight), kWidth, kHeight, 3));

    cKov client(0, 256LL << 20);
    client.SetDecodeThreads(3);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    ASSERT_EQ(client.GetImageFile()->levelsPerLayer[0], 3);
    // 650 x 500 view pixels at zoom 0.5 from x 1400 to the right edge: tiles 5-8 x 0-2 of level 1.
    constexpr int kX = 1400, kY = 70, kW = 650, kH = 500;
    client.SetView(kX, kY, kW, kH, 0.5, 0.5, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(client.GetView(pixels, false, true));
    const jp2test::Decoded reference = jp2test::decodeFile(path, 1);
    ASSERT_TRUE(reference.ok());
    jp2test::Bytes view(pixels.get(), pixels.get() + size_t(kW) * kH * 3);
    EXPECT_EQ(jp2test::regionDifference(view, kW, kH, 3, reference, kX, kY), 0);
    const auto counts = client.GetDecodeCounts();
    EXPECT_EQ(counts[0], 24); // level 1's 12 tiles, and 12 of level 2, which the view reads first
    for (size_t worker = 1; worker < counts.size(); ++worker)
        EXPECT_EQ(counts[worker], 0) << "worker " << worker;
}

} // namespace
