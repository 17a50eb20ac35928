// Training tiles: marked pixels of the label image become points in raster order, and each
// point reads its feature values out of the bound feature images through the tile's margin.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/TrainingTile.h"

namespace {

using Tamsk::TrainingTile;

Corrig::Image<uint8_t> labels(int32_t w, int32_t h, const std::vector<uint8_t>& values)
{
    Corrig::Image<uint8_t> image(w, h, 1);
    std::copy(values.begin(), values.end(), image.getBand(0));
    return image;
}

// A feature image whose pixel at offset o holds o + base.
std::unique_ptr<Corrig::Image<float>> offsets(int32_t w, int32_t h, float base)
{
    auto image = std::make_unique<Corrig::Image<float>>(w, h, 1);
    for (int32_t i = 0; i < w * h; ++i)
        image->getBand(0)[i] = float(i) + base;
    return image;
}

TEST(TrainingTileTest, MarkedPixelsBecomePointsInRasterOrder)
{
    const TrainingTile tile(labels(3, 2, {255, 4, 4, 7, 255, 4}));
    ASSERT_EQ(tile.size(), 4u);
    const int expected[4][3] = {{1, 0, 4}, {2, 0, 4}, {0, 1, 7}, {2, 1, 4}};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(tile.getPosition(i).x, expected[i][0]);
        EXPECT_EQ(tile.getPosition(i).y, expected[i][1]);
        EXPECT_EQ(tile.getLabel(i), expected[i][2]);
    }
    EXPECT_EQ(tile.getClasses(), std::vector<int>({4, 7}));
    EXPECT_EQ(tile.getNumClasses(), 2u);
    EXPECT_TRUE(tile.getPoint(0).empty()); // no feature images bound yet

    const TrainingTile zero(labels(2, 1, {0, 255}));
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero.getLabel(0), 0);

    const TrainingTile unmarked(labels(2, 2, {255, 255, 255, 255}));
    EXPECT_EQ(unmarked.size(), 0u);
    EXPECT_EQ(unmarked.getNumClasses(), 0u);
    EXPECT_TRUE(unmarked.getClasses().empty());
}

TEST(TrainingTileTest, PointsReadTheBoundImagesThroughTheMargin)
{
    Corrig::Image<uint8_t> marks(100, 3, 1);
    marks.fill(255);
    marks.getBand(0)[0] = 1;           // point 0 at (0, 0)
    marks.getBand(0)[2 * 100 + 5] = 2; // point 1 at (5, 2)
    TrainingTile tile(marks);
    auto first = offsets(132, 40, 0.0f);
    auto second = offsets(132, 40, 0.5f);
    tile.setFeatureImages({first.get(), second.get()}, 16, 16);
    EXPECT_EQ(tile.getFeatureOffset(), 16 * 133);
    EXPECT_EQ(tile.getDimension(), 2u);
    EXPECT_EQ(tile.getPoint(0), std::vector<double>({2128.0, 2128.5}));
    const std::vector<double>& p = tile.getPoint(1);
    EXPECT_EQ(p, std::vector<double>({2397.0, 2397.5}));
    EXPECT_EQ(&p, &tile.getPoint(0)); // one buffer, refilled
    EXPECT_EQ(p[0], 2128.0);

    tile.setFeatureImages({second.get()}, 16, 16);
    EXPECT_EQ(tile.getPoint(1), std::vector<double>({2397.5}));
    EXPECT_EQ(tile.getDimension(), 1u);

    // A tile at its base image's left edge has no margin on that side.
    tile.setFeatureImages({first.get()}, 0, 20);
    EXPECT_EQ(tile.getFeatureOffset(), 20 * 132);
    EXPECT_EQ(tile.getPoint(0), std::vector<double>({20 * 132.0}));
    EXPECT_EQ(tile.getPoint(1), std::vector<double>({22 * 132 + 5.0}));
}

TEST(TrainingTileTest, PointsReadABoundViewOfAnotherImagesBand)
{
    TrainingTile tile(labels(2, 1, {1, 1}));
    Corrig::Image<float> twoBands(2, 1, 2);
    twoBands.getBand(1)[0] = 6.5f;
    twoBands.getBand(1)[1] = 7.5f;
    Corrig::Image<float> view(twoBands, 1, true);
    tile.setFeatureImages({&view}, 0, 0);
    EXPECT_EQ(tile.getPoint(1), std::vector<double>({7.5}));
}

TEST(TrainingTileTest, MisuseIsRefused)
{
    TrainingTile tile(labels(3, 2, {255, 4, 4, 7, 255, 4}));
    EXPECT_THROW(tile.setFeatureImages({}, 0, 0), Fenwar::UnexpectedException);
    EXPECT_THROW(tile.getLabel(4), Fenwar::UnexpectedException);
    auto tooSmall = offsets(2, 2, 0.0f);
    EXPECT_THROW(tile.setFeatureImages({tooSmall.get()}, -1, 0), Fenwar::UnexpectedException);
    tile.setFeatureImages({tooSmall.get()}, 0, 0);
    EXPECT_THROW(tile.getPoint(3), Fenwar::UnexpectedException);
    // Reached through the one shared data-set part, as the composite and the learners do.
    Pntq::MapDataSet<std::vector<double>, int>* asSet = new TrainingTile(labels(1, 1, {9}));
    EXPECT_EQ(asSet->getLabel(0), 9);
    delete asSet;
}

} // namespace
