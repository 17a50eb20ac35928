#pragma once
// The training pixels of one training run, cut into the tiles of the bound training data: one
// training tile per tile that takes part, the order in which tiles become active, the limit on
// training pixels, and the focus-of-attention state (the marked points of each class grouped
// into connected markup components, the bags). The active tiles are offered to the learners as
// one composite data set.
//
// The fields are read directly by the training run and the learning stages, and written by the
// tile building; the operations here keep them consistent.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "classifier/corrig/Window.h"

#include "classifier/pntq/DataSet.h"
#include "classifier/tamsk/TrainingTile.h"

namespace Tamsk {

class TrainingData;

class TrainingTileSet {
public:
    using CompositeSet = Pntq::CompositeMapDataSet<std::vector<double>, int>;
    // FOA class ID -> tile number -> component ID -> point indexes within that tile.
    using FOAMarkup = std::map<int, std::map<unsigned, std::map<int, std::vector<int>>>>;
    // FOA class ID -> component ID -> indexes into the composite data set.
    using FOABags = std::map<int, std::map<int, std::vector<int>>>;

    // The training data is not owned and may be null (then there are no tiles).
    explicit TrainingTileSet(TrainingData* data = nullptr);
    ~TrainingTileSet();
    TrainingTileSet(const TrainingTileSet&) = delete;
    TrainingTileSet& operator=(const TrainingTileSet&) = delete;

    // Clears the set, binds the data and makes one empty slot per tile of it.
    void setTrainingData(TrainingData* data);
    // Both refuse a change on an active set with an UnexpectedException and change nothing;
    // the FOA mode may be set to its current value at any time.
    void setMaxPixelsMode(int32_t value);
    void setFOAMode(bool on);

    unsigned getNumTiles() const { return static_cast<unsigned>(tiles.size()); }
    // The tile in the slot, or null; a slot beyond the count is refused.
    TrainingTile* getTile(unsigned slot) const;

    // Deletes the tiles and the composite, empties the tile order and the FOA markup and makes
    // the set inactive; the binding, the pixel limit, the FOA mode and FOA classes stay.
    void clear();
    // Empties the FOA markup and bags; the tiles and the FOA classes stay.
    void clearFOAMarkup();
    void resetFOAMarkup() { clearFOAMarkup(); }

    // Chooses the active tiles (every class's first tile in ascending order, then the other
    // tiles in an order shuffled with the C generator rand()), builds their training tiles and
    // counts their points. maxTiles 0 makes all tiles active, any other value at least the
    // representatives (and at most all tiles). More points than maxPixels clear the set and
    // raise a Fenwar::Exception. In FOA mode the markup is then built once.
    void buildTiles(uint32_t maxTiles);
    // For every class but the default one: the connected pieces of its markup over each group
    // of touching tiles, one component ID per piece unique within the class, and for every
    // tile of the class the points of each piece.
    void initFOAMarkup();

    static constexpr int64_t MAX_FOA_REGION_AREA = 10000000;

    // The active tiles in tile order as one data set, built on the first request (with the FOA
    // bags in FOA mode) and kept until clear. Owned here, never null.
    CompositeSet* getDataSet();
    const FOABags& getFOABags() const { return foaBags; }

    TrainingData* trainingData = nullptr;
    std::unique_ptr<CompositeSet> dataSet;
    // One slot per tile of the bound training data, indexed by tile number.
    std::vector<std::unique_ptr<TrainingTile>> tiles;
    // Tile numbers in activation order; the first activeTileCount are the active tiles.
    std::vector<unsigned> tileOrder;
    uint32_t activeTileCount = 0;
    uint32_t pixelCount = 0;
    // 0: no limit.
    int32_t maxPixels = 0;
    bool foaMode = false;
    bool foaMarkupReady = false;
    FOAMarkup foaMarkup;
    std::vector<int> foaClasses;
    FOABags foaBags;

private:
    void buildFOABags();
    void markGroup(int32_t classId, const std::set<unsigned>& group, std::map<unsigned, Corrig::Window>& windows,
                   int32_t& offset);
};

// Moves into the group every remaining tile joined to the start by a chain of tiles of the
// same training image whose windows abut (a shared edge line or corner). A window missing from
// the table is entered as all zeros. Works through a list, not by recursion.
void collectContiguousTiles(unsigned start, std::set<unsigned>& group, std::set<unsigned>& remaining,
                            std::map<unsigned, Corrig::Window>& windows, const TrainingData& data);

} // namespace Tamsk
