// Opening a TIFF pyramid reads each level's directory once; a level's own handle (and its tile
// tables) is opened when a tile of the level is first read, and then gives the same pixels.
#include "LocalTestSupport.h"

#include "file/cImageFile.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

// 2048 x 1536 halved five times in 128-pixel tiles stored without loss, as generic writers store
// it (no thumbnail directory: a level stands in for it), or as SubIFDs of the base.
fixture::SlidePlan pyramidPlan(fixture::LevelLayout layout)
{
    fixture::SlidePlan plan;
    plan.width = 2048;
    plan.height = 1536;
    plan.levels = 6;
    plan.layout = layout;
    plan.tileWidth = 128;
    plan.tileHeight = 128;
    plan.compression = fixture::TiffCompression::Lzw;
    return plan;
}

class LazyLevelTest : public fixture::TempEnvTest, public ::testing::WithParamInterface<fixture::LevelLayout> {
protected:
    std::string write(const fixture::SlidePlan& plan)
    {
        const std::string path = env.path("pyramid.tif").string();
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path;
    }
};

TEST_P(LazyLevelTest, OnlyTheBaseAndThePictureLevelAreReadUntilAViewNeedsAnother)
{
    const fixture::SlidePlan plan = pyramidPlan(GetParam());
    const std::string path = write(plan);
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    ASSERT_EQ(slide->levelsPerLayer[0], 6);
    // The thumbnail is the level of 512 x 384, level 2.
    ASSERT_TRUE(slide->thumbnail.isPresent());
    const int pictureEntry = slide->levelEntry(0, 2);
    for (int level = 0; level < 6; ++level) {
        const int entry = slide->levelEntry(0, level);
        const bool read = level == 0 || entry == pictureEntry;
        EXPECT_EQ(slide->handles(entry).tiff != nullptr, read) << "level " << level;
        EXPECT_TRUE(slide->handles(entry).isTiff()) << "level " << level;
    }

    // A tile of level 3 opens that level alone, and is the tile libtiff decodes.
    const int entry = slide->levelEntry(0, 3);
    const cImageLevel& level = slide->levels[entry];
    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    ASSERT_TRUE(slide->getBlock(log.context, entry, 1, 1, pixels, size)) << log.errorText();
    EXPECT_NE(slide->handles(entry).tiff, nullptr);
    EXPECT_EQ(slide->handles(slide->levelEntry(0, 4)).tiff, nullptr);
    const fixture::Image expected = fixture::expectedLevel(plan, 3);
    ASSERT_EQ(size, level.tileWidth * level.tileHeight * 3);
    int worst = 0;
    // The tile's pixels inside the level (256 x 192: the tile is cut at row 64).
    for (int y = 0; y < level.usedTileHeight(1); ++y) {
        for (int x = 0; x < level.usedTileWidth(1) * 3; ++x) {
            const int written = expected.row(level.tileHeight + y)[level.tileWidth * 3 + x];
            worst = std::max(worst, std::abs(written - pixels[size_t(y) * level.tileWidth * 3 + x]));
        }
    }
    EXPECT_EQ(worst, 0);
}

TEST_P(LazyLevelTest, AFileReplacedBeforeALevelIsReadFailsThatLevelWithItsReason)
{
    const fixture::SlidePlan plan = pyramidPlan(GetParam());
    const std::string path = write(plan);
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    const int entry = slide->levelEntry(0, 4);
    ASSERT_EQ(slide->handles(entry).tiff, nullptr);

    // Another pyramid of other tiles in its place: the level's directory is gone or different.
    fixture::SlidePlan other = plan;
    other.tileWidth = other.tileHeight = 256;
    other.width = 1000;
    other.height = 700;
    std::filesystem::remove(path);
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, other, &error)) << error;

    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    EXPECT_FALSE(slide->getBlock(log.context, entry, 0, 0, pixels, size));
    EXPECT_EQ(log.errorCode(), 100);
    EXPECT_NE(log.errorText().find(path), std::string::npos) << log.errorText();
    // Reported once: the level stays unreadable without opening the file again.
    EXPECT_FALSE(slide->handles(entry).isTiff());
    EXPECT_FALSE(slide->getBlock(log.context, entry, 0, 0, pixels, size));
    // The levels read at the open still read their own file.
    EXPECT_TRUE(slide->getBlock(log.context, slide->levelEntry(0, 0), 0, 0, pixels, size)) << log.errorText();
}

INSTANTIATE_TEST_SUITE_P(Layouts, LazyLevelTest,
                         ::testing::Values(fixture::LevelLayout::ReducedImage, fixture::LevelLayout::SubIfd),
                         [](const ::testing::TestParamInfo<fixture::LevelLayout>& info) {
                             return info.param == fixture::LevelLayout::SubIfd ? std::string("SubIfd")
                                                                               : std::string("ReducedImage");
                         });

} // namespace
