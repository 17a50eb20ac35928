// The training tile set: its mode setters on active sets, clearing, and the composite data set
// over the active tiles with the focus-of-attention bags.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../fixtures/TestRasters.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/STFInfo.h"
#include "classifier/tamsk/TrainingData.h"
#include "classifier/tamsk/TrainingTileSet.h"

namespace {

using Tamsk::TrainingTile;
using Tamsk::TrainingTileSet;

// A tile of n marked points labelled with the label.
std::unique_ptr<TrainingTile> tileOf(int n, uint8_t label)
{
    Corrig::Image<uint8_t> marks(n > 0 ? n : 1, 1, 1);
    marks.fill(n > 0 ? label : TrainingTile::NO_LABEL);
    return std::make_unique<TrainingTile>(marks);
}

// Six slots; tiles 5 and 2 (sizes 10 and 7) active in that order, tile 0 built but inactive.
void activate(TrainingTileSet& set)
{
    set.tiles.resize(6);
    set.tiles[5] = tileOf(10, 1);
    set.tiles[2] = tileOf(7, 2);
    set.tiles[0] = tileOf(3, 1);
    // The first activeTileCount entries of the order are the active tiles. With a count of 2, tile
    // 0 is listed and built but takes no part in the data set.
    set.tileOrder = {5, 2, 0};
    set.activeTileCount = 2;
}

TEST(TrainingTileSetTest, ANewSetIsUnbound)
{
    TrainingTileSet set;
    EXPECT_EQ(set.getNumTiles(), 0u);
    EXPECT_EQ(set.dataSet, nullptr);
    EXPECT_EQ(set.activeTileCount, 0u);
    EXPECT_EQ(set.trainingData, nullptr);
    // An index without a slot throws, unlike a slot that exists but is empty, which returns null.
    EXPECT_THROW(set.getTile(0), Fenwar::UnexpectedException);
}

// The set counts as active as soon as it has active tiles; no data set has been requested here.
// The two setters differ: the FOA mode accepts its current value, while the pixel limit is refused
// even when it stays at 500.
TEST(TrainingTileSetTest, ModeSettersAreRefusedOnAnActiveSet)
{
    TrainingTileSet set;
    set.setMaxPixelsMode(500);
    set.setFOAMode(true);
    activate(set);
    set.setFOAMode(true); // the current value: accepted silently
    try {
        set.setFOAMode(false);
        FAIL();
    } catch (const Fenwar::UnexpectedException& e) {
        EXPECT_STREQ(e.what(), "Illegal attempt to change FOA mode on active TrainingTileSet");
    }
    try {
        set.setMaxPixelsMode(500);
        FAIL();
    } catch (const Fenwar::UnexpectedException& e) {
        EXPECT_STREQ(e.what(), "Illegal attempt to change max pixels mode on active TrainingTileSet");
    }
    EXPECT_TRUE(set.foaMode);
    EXPECT_EQ(set.maxPixels, 500);
    // Clearing ends the active state, after which both modes can be changed again.
    set.clear();
    set.setFOAMode(false);
    set.setMaxPixelsMode(0);
    EXPECT_FALSE(set.foaMode);
    EXPECT_EQ(set.maxPixels, 0);
}

// Clearing drops what belongs to the current selection (tiles, order, data set and markup) but not
// what the caller configured. The pixel count also survives, so it must not be read as the size of
// the current selection.
TEST(TrainingTileSetTest, ClearKeepsSlotsClassesAndLimits)
{
    TrainingTileSet set;
    set.setMaxPixelsMode(77);
    activate(set);
    set.foaClasses = {1};
    // The keys are class, tile and bag, and the values are indices of points within that tile.
    set.foaMarkup[1][5][3] = {0, 1};
    set.foaMarkupReady = true;
    set.pixelCount = 17;
    set.getDataSet();
    set.clear();
    EXPECT_EQ(set.getNumTiles(), 6u);
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(set.getTile(i), nullptr);
    EXPECT_TRUE(set.tileOrder.empty());
    EXPECT_EQ(set.dataSet, nullptr);
    EXPECT_EQ(set.activeTileCount, 0u);
    EXPECT_TRUE(set.foaMarkup.empty());
    EXPECT_FALSE(set.foaMarkupReady);
    EXPECT_EQ(set.foaClasses, std::vector<int>({1}));
    EXPECT_EQ(set.maxPixels, 77);
    EXPECT_EQ(set.pixelCount, 17u);
    // Even without training data to take a number of tiles from, the six slots stay.
    set.setTrainingData(nullptr);
    EXPECT_EQ(set.getNumTiles(), 6u); // unbinding keeps the slots
}

TEST(TrainingTileSetTest, ActiveTilesFormOneDataSetInTileOrder)
{
    TrainingTileSet set;
    activate(set);
    TrainingTileSet::CompositeSet* data = set.getDataSet();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size(), 17u);
    // Each entry is the index just past a member's last point: 10 points, then 10 + 7 = 17.
    EXPECT_EQ(data->memberEnds(), std::vector<unsigned>({10, 17}));
    EXPECT_EQ(data->getLabel(9), 1);
    // Index 13 lies past the end of the first member at 10, so it is point 13 - 10 = 3 of the
    // second.
    EXPECT_EQ(data->getLabel(13), 2); // tile 2, point 3
    // The data set is built on the first call and then returned again, so later changes to the
    // tiles do not reach it until the set is cleared or rebound.
    EXPECT_EQ(set.getDataSet(), data);
    EXPECT_TRUE(set.getFOABags().empty()); // not in FOA mode
}

// Markup counts points within a tile, whereas bags count them within the whole data set. The start
// of the tile's member is added to each index, and bags with the same class and key are joined
// across tiles.
TEST(TrainingTileSetTest, FocusOfAttentionBagsIndexTheDataSet)
{
    TrainingTileSet set;
    set.setFOAMode(true);
    activate(set);
    set.tiles[1] = tileOf(0, 0); // an empty member between the others
    set.tileOrder = {5, 1, 2, 0};
    set.activeTileCount = 3;
    set.foaClasses = {1, 2, 4};
    set.foaMarkup[1][5][7] = {0, 1};
    set.foaMarkup[1][2][7] = {3};
    set.foaMarkup[1][2][8] = {5};
    set.foaMarkup[1][0][9] = {0}; // an inactive tile contributes nothing
    set.foaMarkup[2][2][7] = {4, 6};
    TrainingTileSet::CompositeSet* data = set.getDataSet();
    // The empty member ends where it starts, at 10, so two ends are equal. A lookup of index 10
    // has to pass over it to reach tile 2.
    EXPECT_EQ(data->memberEnds(), std::vector<unsigned>({10, 10, 17}));
    EXPECT_EQ(data->getLabel(10), 2); // the first point of tile 2, behind the empty member
    TrainingTileSet::FOABags expected;
    // Points 0 and 1 of tile 5 keep their numbers as that member starts at 0. Point 3 of tile 2
    // becomes 10 + 3 = 13.
    expected[1][7] = {0, 1, 13};
    expected[1][8] = {15};
    expected[2][7] = {14, 16};
    // Naming the key inserts an empty entry: a class without any markup still appears among the
    // bags.
    expected[4];
    EXPECT_EQ(set.getFOABags(), expected);
    set.foaMarkup[1][5][7] = {2};
    set.getDataSet();
    EXPECT_EQ(set.getFOABags(), expected); // built once per data set
}

// An empty selection is valid and gives a data set of size 0, not null. Both classes are still
// present in the bags, so at() does not throw for them.
TEST(TrainingTileSetTest, NoActiveTilesGiveAnEmptySetAndEmptyBags)
{
    TrainingTileSet set;
    set.setFOAMode(true);
    set.foaClasses = {0, 3};
    TrainingTileSet::CompositeSet* data = set.getDataSet();
    EXPECT_EQ(data->size(), 0u);
    EXPECT_EQ(data->memberCount(), 0u);
    ASSERT_EQ(set.getFOABags().size(), 2u);
    EXPECT_TRUE(set.getFOABags().at(0).empty());
    EXPECT_TRUE(set.getFOABags().at(3).empty());
}

// A 64 x 64 training file over a 3-band base image with two marked 12 x 12 patches.
class TrainingFiles {
public:
    TrainingFiles()
    {
        // In the machine's temporary folder (TMPDIR), as every test's files are.
        std::string name = (std::filesystem::temp_directory_path() / "pelorn-tiles-XXXXXX").string();
        folder = mkdtemp(name.data()) ? name : "";
        classifier_test::writeRampTiff(folder + "/base.tif", 64, 64, 3);
        path = folder + "/train.tif";
        Corrig::ImageFile file;
        file.create(path, 64, 64, 1, "GTiff", Corrig::ImageFile::Byte, "");
        Corrig::Image<uint8_t> marks(64, 64, 1);
        // Everything starts as 255, which leaves the pixels outside the two patches unmarked.
        marks.fill(255);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                // The row offset is multiplied by the width of 64. Class 0 covers columns 4 to 15
                // and rows 4 to 15, class 1 columns 44 to 55 and rows 40 to 51.
                marks.getBand(0)[(4 + y) * 64 + 4 + x] = 0;
                marks.getBand(0)[(40 + y) * 64 + 44 + x] = 1;
            }
        file.write(marks, Corrig::Window());
        Tamsk::STFInfo info;
        info.imageFiles = "+base.tif";
        Tamsk::ClassInfo classes;
        classes.clear();
        classes.setClass("Background", 0, Fenwar::Color(0, 0, 0));
        classes.setClass("Tumor", 1, Fenwar::Color(255, 0, 0));
        info.setClassInfo(classes);
        Tamsk::ChannelInfo channels;
        channels.setDefaults(3);
        info.setChannelInfo(channels);
        // The description is written into the file while it is still open. It is closed
        // afterwards, before a test opens it as training data.
        info.writeInfo(file);
        file.close();
    }
    ~TrainingFiles() { std::filesystem::remove_all(folder); }
    std::string folder;
    std::string path;
};

TEST(TrainingTileSetTest, BindingTrainingDataMakesOneEmptySlotPerTile)
{
    // Declared first and so destroyed last: the training data closes its files before the folder
    // is removed. The set, which keeps a pointer to the data, goes before either.
    TrainingFiles files;
    Tamsk::TrainingData data({files.path}, Fenwar::ProgressRange(), false, 16);
    ASSERT_GT(data.getNumTiles(), 0);
    TrainingTileSet set;
    // The set is filled with six slots, active tiles and a data set first, to show that binding
    // replaces the slots and discards the old state.
    activate(set);
    set.foaMarkupReady = true;
    set.getDataSet();
    set.setTrainingData(&data);
    EXPECT_EQ(set.trainingData, &data);
    EXPECT_EQ(set.getNumTiles(), unsigned(data.getNumTiles()));
    for (unsigned i = 0; i < set.getNumTiles(); ++i)
        EXPECT_EQ(set.getTile(i), nullptr);
    EXPECT_EQ(set.activeTileCount, 0u);
    EXPECT_EQ(set.dataSet, nullptr);
    EXPECT_FALSE(set.foaMarkupReady);
    // The tiles as the tile building makes them: from each tile's label image.
    set.tiles[0] = std::make_unique<TrainingTile>(*data.readLabelImage(0));
    EXPECT_GT(set.getTile(0)->size(), 0u);
}

TEST(TrainingTileSetTest, AnActiveTileWithoutATileIsRefused)
{
    TrainingTileSet set;
    set.tiles.resize(3);
    set.tileOrder = {1};
    set.activeTileCount = 1;
    EXPECT_THROW(set.getDataSet(), Fenwar::UnexpectedException);
    // The exception leaves no partly built data set behind that a later call could return.
    EXPECT_EQ(set.dataSet, nullptr);
}

} // namespace
