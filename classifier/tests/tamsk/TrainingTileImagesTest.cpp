// Tile images of training data: padded, renormalised base pixels and label pixels, read on
// demand, kept and released.
#include <gmock/gmock.h>

#include "TamskTestSupport.h"
#include "classifier/tamsk/TrainingData.h"

namespace classifier_test {
namespace {

using Corrig::Window;
using Tamsk::TrainingData;
using ::testing::ElementsAre;

class TrainingTileImagesTest : public TamskTest {
protected:
    // Regions of interest on a 160 x 160 base image.
    std::unique_ptr<TrainingData> regions(const std::string& windows, int32_t padding)
    {
        if (!std::filesystem::exists(file("base.tif"))) {
            EXPECT_TRUE(writeBaseImage(file("base.tif"), 160, 160));
        }
        Items items = trainingItems();
        items["TRUTHWIN"] = windows;
        // The number rises with each call, so a file that an earlier data set still holds open is
        // not overwritten.
        const std::string path = file("train-" + std::to_string(++written) + ".tif");
        Labels labels(160, 160);
        // The marked patch is exactly the window 32x32+100+100, which several tests use, so the
        // first label pixel of that tile is 1.
        labels.fillRect(100, 100, 32, 32, 1);
        EXPECT_TRUE(writeLabelRaster(path, labels, Layout::TiledTiff, items));
        return std::make_unique<TrainingData>(std::vector<std::string>{path}, Fenwar::ProgressRange(), true, padding);
    }

    // The base pixels of the window, renormalised as the training data does.
    std::unique_ptr<Corrig::Image<float>> expected(const TrainingData& data, const Window& window)
    {
        auto image = std::make_unique<Corrig::Image<float>>();
        const Corrig::ImageFile base(file("base.tif"), Corrig::ImageFile::ReadOnly);
        base.read(*image, window);
        data.getNormalizer().renormalize(image.get());
        return image;
    }

    int written = 0;
};

float at(const Corrig::Image<float>& image, int32_t band, int32_t x, int32_t y)
{
    // Pixels of a band are stored row by row. The index is formed in size_t so that large images
    // do not overflow 32 bits.
    return image.getBand(band)[size_t(y) * size_t(image.getWidth()) + size_t(x)];
}

// The margin of 16 turns columns 100 to 131 into 84 to 147, which is inside the 160 columns of the
// image. The result is 32 + 2 * 16 = 64 pixels wide.
TEST_P(TrainingTileImagesTest, AMarginInsideTheImageIsReadNotMirrored)
{
    const auto data = regions("32x32+100+100", 16);
    Corrig::Image<float>* image = data->readTrainingImage(0);
    ASSERT_EQ(image->getWidth(), 64);
    ASSERT_EQ(image->getHeight(), 64);
    ASSERT_EQ(image->getNumBands(), 3);
    const auto direct = expected(*data, Window{84, 84, 0, 64, 64, 0});
    for (int32_t b = 0; b < 3; ++b)
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                ASSERT_EQ(at(*image, b, x, y), at(*direct, b, x, y)) << b << " " << x << " " << y;
    // A second read returns the kept image, not a new one.
    EXPECT_EQ(data->readTrainingImage(0), image);
}

// A margin beyond the base image's edge is cut there, as an apply cuts its strips: the features
// meet the edge of a tile where they meet it in the whole image.
TEST_P(TrainingTileImagesTest, AMarginBeyondTheEdgeIsCutThere)
{
    // The order of the windows must match the order of the cases below, as the tile number is used
    // as index into both.
    const auto data = regions("32x32+0+0,32x32+128+128,32x32+100+100,32x32+8+120", 16);
    // The first window is what is read from the base image, the second is where the unpadded tile
    // lies inside that result.
    struct Case {
        Window read;
        Window tile;
    };
    // In the last case the columns run from 8 - 16 = -8, cut to 0, up to 8 + 32 + 16 = 56. The
    // rows run from 120 - 16 = 104 up to 168, cut to 160. Both extents are 56, and the tile starts
    // at 8 - 0 = 8 and 120 - 104 = 16.
    const std::vector<Case> cases = {{{0, 0, 0, 48, 48, 0}, {0, 0, 0, 32, 32, 0}},
                                     {{112, 112, 0, 48, 48, 0}, {16, 16, 0, 32, 32, 0}},
                                     {{84, 84, 0, 64, 64, 0}, {16, 16, 0, 32, 32, 0}},
                                     {{0, 104, 0, 56, 56, 0}, {8, 16, 0, 32, 32, 0}}};
    for (size_t t = 0; t < cases.size(); ++t) {
        const Case& c = cases[t];
        const Corrig::Image<float>* image = data->readTrainingImage(int32_t(t));
        ASSERT_EQ(image->getWidth(), c.read.width) << t;
        ASSERT_EQ(image->getHeight(), c.read.height) << t;
        const auto direct = expected(*data, c.read);
        for (int32_t b = 0; b < 3; ++b)
            EXPECT_EQ(std::vector<float>(image->getBand(b), image->getBand(b) + c.read.width * c.read.height),
                      std::vector<float>(direct->getBand(b), direct->getBand(b) + c.read.width * c.read.height))
                << t << " " << b;
        // The offset equals the padding only where the left or top margin is complete, so code
        // that locates the tile in its image has to ask for it.
        const Window at = data->getTileInImage(int32_t(t));
        EXPECT_EQ(std::vector<int32_t>({at.x, at.y, at.z, at.width, at.height, at.depth}),
                  std::vector<int32_t>({c.tile.x, c.tile.y, c.tile.z, c.tile.width, c.tile.height, c.tile.depth}))
            << t;
    }
}

TEST_P(TrainingTileImagesTest, ImagesAreKeptUntilReleased)
{
    const auto data = regions("32x32+100+100", 16);
    Corrig::Image<float>* first = data->readTrainingImage(0);
    // The pixels are copied because releasing the images ends the life of what the pointer refers
    // to.
    const std::vector<float> pixels(first->getBand(1), first->getBand(1) + 64 * 64);
    EXPECT_EQ(data->readTrainingImage(0), first);
    Corrig::Image<uint8_t>* labels = data->readLabelImage(0);
    // Label images cover the tile without the margin: 32 pixels against the 64 of the training
    // image.
    EXPECT_EQ(labels->getWidth(), 32);
    EXPECT_EQ(labels->getHeight(), 32);
    EXPECT_EQ(labels->getBand(0)[0], 1);
    EXPECT_EQ(data->readLabelImage(0), labels);

    data->releaseTileImages(0);
    // Asking whether an image is present does not load it, so these checks show the state the
    // release left behind.
    EXPECT_FALSE(data->hasTrainingImage(0));
    EXPECT_FALSE(data->hasLabelImage(0));
    Corrig::Image<float>* again = data->readTrainingImage(0);
    EXPECT_TRUE(data->hasTrainingImage(0));
    // Contents are compared, not addresses, since a newly read image may or may not land at the
    // old address.
    EXPECT_EQ(std::vector<float>(again->getBand(1), again->getBand(1) + 64 * 64), pixels);
}

TEST_P(TrainingTileImagesTest, NoPaddingGivesTheWindowItself)
{
    const auto data = regions("20x10+5+7", 0);
    const Corrig::Image<float>* image = data->readTrainingImage(0);
    ASSERT_EQ(image->getWidth(), 20);
    ASSERT_EQ(image->getHeight(), 10);
    const auto direct = expected(*data, Window{5, 7, 0, 20, 10, 0});
    EXPECT_EQ(std::vector<float>(image->getBand(2), image->getBand(2) + 200),
              std::vector<float>(direct->getBand(2), direct->getBand(2) + 200));
    // Renormalised with the ranges of the tile pixels: within 0 to 1, both ends reached.
    const auto [low, high] = std::minmax_element(image->getBand(0), image->getBand(0) + 200);
    // Exact limits can be expected because this is the only tile and has no margin: the ranges
    // come from the very 200 pixels being checked. Pixels of a margin may lie outside 0 to 1.
    EXPECT_EQ(*low, 0.0f);
    EXPECT_EQ(*high, 1.0f);
    EXPECT_EQ(data->readLabelImage(0)->getWidth(), 20);
}

// The class ids 0, 1 and 3 have a gap, which tells ids apart from positions in the list: the
// missing class is reported as 3, not as 2.
TEST_P(TrainingTileImagesTest, ClassesWithoutTiles)
{
    ASSERT_TRUE(writeBaseImage(file("base.tif"), 64, 64));
    Items items = trainingItems();
    items["CLASSES"] = "A,B,D";
    items["COLORS"] = "1,2,3";
    items["CLASSIDS"] = "0,1,3";
    ASSERT_TRUE(writeLabelRaster(file("train.tif"), standardLabels(), Layout::StrippedTiff, items));
    TrainingData data({file("train.tif")}, Fenwar::ProgressRange(), false, 16);
    std::vector<int32_t> missing;
    EXPECT_FALSE(data.hasTilesForAllClasses(missing));
    EXPECT_THAT(missing, ElementsAre(3));
    EXPECT_TRUE(data.getClassTiles(3).empty());

    Labels all = standardLabels();
    // The patch lies in cell (1, 3), columns 16 to 31 and rows 48 to 63. Its 16 marked pixels out
    // of 256 are enough to give class 3 a tile.
    all.fillRect(20, 50, 4, 4, 3);
    ASSERT_TRUE(writeLabelRaster(file("all.tif"), all, Layout::StrippedTiff, items));
    // Both data sets use the same base image at the same time. That is allowed, as the refusal of
    // a shared base concerns files within one data set.
    TrainingData complete({file("all.tif")}, Fenwar::ProgressRange(), false, 16);
    // Emptied so that the check below sees what the second call reports, without the 3 from the
    // first.
    missing.clear();
    EXPECT_TRUE(complete.hasTilesForAllClasses(missing));
    EXPECT_TRUE(missing.empty());
}

TAMSK_LOCALE_TESTS(TrainingTileImagesTest);

} // namespace
} // namespace classifier_test
