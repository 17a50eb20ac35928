/*
 * Keeps the slots of training tiles, their activation order and the composite data set in step
 * with the bound training data. Binding makes empty slots, buildTiles fills the active ones, and
 * getDataSet then joins those into one composite and, in FOA mode, turns the per-tile markup into
 * bags of composite indexes. The composite points at the tiles without owning them, so whatever
 * deletes tiles must drop it too.
 */
#include "classifier/tamsk/TrainingTileSet.h"

#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/TrainingData.h"

namespace Tamsk {

TrainingTileSet::TrainingTileSet(TrainingData* data)
{
    setTrainingData(data);
}

TrainingTileSet::~TrainingTileSet()
{
    clear();
}

void TrainingTileSet::setTrainingData(TrainingData* data)
{
    clear();
    trainingData = data;
    activeTileCount = 0;
    if (data) {
        const int32_t count = data->getNumTiles();
        tiles.resize(count > 0 ? size_t(count) : 0);
    }
    foaMarkupReady = false;
}

void TrainingTileSet::setMaxPixelsMode(int32_t value)
{
    // The limit is checked only while tiles are built, so an active set would not have been held
    // to a new value.
    if (activeTileCount != 0)
        throw Fenwar::UnexpectedException() << "Illegal attempt to change max pixels mode on active TrainingTileSet";
    maxPixels = value;
}

void TrainingTileSet::setFOAMode(bool on)
{
    if (on == foaMode)
        return;
    // Markup and bags are made along with the tiles and the composite, so switching on an active
    // set would leave them out of step with the mode.
    if (activeTileCount != 0)
        throw Fenwar::UnexpectedException() << "Illegal attempt to change FOA mode on active TrainingTileSet";
    foaMode = on;
}

TrainingTile* TrainingTileSet::getTile(unsigned slot) const
{
    if (slot >= tiles.size())
        throw Fenwar::UnexpectedException() << "TrainingTileSet::getTile() invoked with slot " << slot << " of "
                                            << tiles.size();
    return tiles[slot].get();
}

void TrainingTileSet::clear()
{
    // The tiles go before the composite that points at them; the composite never touches them.
    for (auto& tile : tiles)
        tile.reset();
    tileOrder.clear();
    dataSet.reset();
    activeTileCount = 0;
    clearFOAMarkup();
}

void TrainingTileSet::clearFOAMarkup()
{
    foaMarkup.clear();
    foaBags.clear();
    // Makes the next buildTiles in FOA mode compute the markup again.
    foaMarkupReady = false;
}

TrainingTileSet::CompositeSet* TrainingTileSet::getDataSet()
{
    if (dataSet)
        return dataSet.get();
    // The fields are public, so order and slots are checked before the composite takes raw
    // pointers from them; a failure leaves no composite behind.
    if (activeTileCount > tileOrder.size())
        throw Fenwar::UnexpectedException() << "TrainingTileSet holds " << activeTileCount << " active tiles but "
                                            << tileOrder.size() << " in its tile order";
    for (uint32_t j = 0; j < activeTileCount; ++j)
        if (tileOrder[j] >= tiles.size() || !tiles[tileOrder[j]])
            throw Fenwar::UnexpectedException() << "TrainingTileSet active tile " << tileOrder[j] << " has no tile";
    dataSet = std::make_unique<CompositeSet>();
    for (uint32_t j = 0; j < activeTileCount; ++j)
        dataSet->append(tiles[tileOrder[j]].get());
    if (foaMode)
        buildFOABags();
    return dataSet.get();
}

void TrainingTileSet::buildFOABags()
{
    foaBags.clear();
    for (const int c : foaClasses) {
        auto& bags = foaBags[c];
        const auto classMarkup = foaMarkup.find(c);
        // Counts the points of the active tiles passed so far, which matches the order of
        // appending in getDataSet. After a tile of 100 points, point 7 of the next tile has
        // composite index 107.
        int offset = 0;
        for (uint32_t j = 0; j < activeTileCount; ++j) {
            const unsigned t = tileOrder[j];
            if (classMarkup != foaMarkup.end()) {
                const auto tileMarkup = classMarkup->second.find(t);
                if (tileMarkup != classMarkup->second.end()) {
                    for (const auto& [component, points] : tileMarkup->second) {
                        // A component that spans several tiles collects its points from all of
                        // them in this one bag.
                        std::vector<int>& bag = bags[component];
                        bag.reserve(bag.size() + points.size());
                        for (const int p : points)
                            bag.push_back(p + offset);
                    }
                }
            }
            // Advances for tiles without markup of this class too, since their points also take up
            // indexes in the composite.
            offset += static_cast<int>(tiles[t]->size());
        }
    }
}

} // namespace Tamsk
