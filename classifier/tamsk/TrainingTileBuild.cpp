// Choosing and building the active training tiles, and the focus-of-attention markup: the
// connected pieces of each class's markup over groups of touching tiles.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "classifier/corrig/Componentizer.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/tamsk/TrainingData.h"
#include "classifier/tamsk/TrainingTileSet.h"

namespace Tamsk {
namespace {

// Trace lines of the tile building; shown when the global mask lets kind 16 through.
Fenwar::Msg& tileLog()
{
    static Fenwar::Msg stream;
    return stream;
}

// Fisher-Yates over the C generator, so that srand() repeats the order.
void shuffleWithRand(std::vector<unsigned>& items)
{
    // Position i - 1 is settled in each round by a draw from the i items still open, so n items
    // take n - 1 calls of rand().
    for (size_t i = items.size(); i > 1; --i) {
        const size_t j = static_cast<size_t>(std::rand()) % i;
        std::swap(items[i - 1], items[j]);
    }
}

bool abuts(const Corrig::Window& t, const Corrig::Window& r)
{
    // The comparisons include equality, so windows that meet only at a corner count: 16 x 16
    // windows at (0, 0) and (16, 16) abut, while one at (17, 0) leaves a gap and does not abut the
    // first.
    const bool rowsTouch = t.y <= r.y + r.height && r.y <= t.y + t.height;
    const bool columnsTouch = t.x <= r.x + r.width && r.x <= t.x + t.width;
    return (rowsTouch && (t.x == r.x + r.width || r.x == t.x + t.width)) ||
           (columnsTouch && (t.y == r.y + r.height || r.y == t.y + t.height));
}

} // namespace

void collectContiguousTiles(unsigned start, std::set<unsigned>& group, std::set<unsigned>& remaining,
                            std::map<unsigned, Corrig::Window>& windows, const TrainingData& data)
{
    // The tiles still to be examined as starting tiles, in the order the recursive form would
    // reach them (depth first, neighbours ascending).
    std::vector<unsigned> pending{start};
    while (!pending.empty()) {
        const unsigned t = pending.back();
        pending.pop_back();
        const Corrig::Window w = windows[t];
        const int32_t file = data.getTileFileIndex(int32_t(t));
        std::vector<unsigned> neighbours;
        for (const unsigned r : remaining) {
            // Tiles of different files may have equal coordinates without being neighbours.
            if (data.getTileFileIndex(int32_t(r)) != file)
                continue;
            if (abuts(w, windows[r]))
                neighbours.push_back(r);
        }
        // Neighbours are gathered first and removed here, because erasing inside the loop over the
        // remaining tiles would invalidate its iterator. Removal on discovery also means that no
        // tile is queued twice, which ends the search.
        for (const unsigned r : neighbours) {
            group.insert(r);
            remaining.erase(r);
        }
        // The list is popped from its back, so pushing in reverse makes the lowest neighbour come
        // next.
        for (auto it = neighbours.rbegin(); it != neighbours.rend(); ++it)
            pending.push_back(*it);
    }
}

void TrainingTileSet::buildTiles(uint32_t maxTiles)
{
    if (!trainingData)
        throw Fenwar::UnexpectedException("TrainingTileSet::buildTiles() invoked without training data");
    const unsigned tileCount = static_cast<unsigned>(trainingData->getNumTiles());
    if (tiles.size() != tileCount)
        tiles.resize(tileCount);

    // A set, because one tile can be the first of several classes. With class tiles {2, 4} and {0,
    // 2} the representatives are 0 and 2, and they lead the order so that a small maxTiles still
    // covers every class that has a tile.
    std::set<unsigned> representatives;
    for (const int32_t id : trainingData->getClassInfo().getClassIds()) {
        const std::set<int32_t>& classTiles = trainingData->getClassTiles(id);
        if (!classTiles.empty())
            representatives.insert(static_cast<unsigned>(*classTiles.begin()));
    }
    tileOrder.assign(representatives.begin(), representatives.end());
    std::vector<unsigned> all(tileCount);
    for (unsigned i = 0; i < tileCount; ++i)
        all[i] = i;
    // All tiles are shuffled and the representatives skipped afterwards, so the number of rand()
    // calls depends on the tile count alone.
    shuffleWithRand(all);
    for (const unsigned t : all)
        if (!representatives.count(t))
            tileOrder.push_back(t);

    uint32_t active = tileCount;
    // With 3 representatives and 50 tiles, a maxTiles of 1 gives 3 active tiles, 20 gives 20 and
    // 200 gives 50.
    if (maxTiles != 0)
        active = std::min<uint32_t>(std::max<uint32_t>(maxTiles, uint32_t(representatives.size())), tileCount);
    activeTileCount = active;
    // The composite over the previous active tiles would point at deleted ones.
    dataSet.reset();
    for (uint32_t j = active; j < tileCount; ++j)
        tiles[tileOrder[j]].reset();

    pixelCount = 0;
    for (uint32_t j = 0; j < active; ++j) {
        const unsigned t = tileOrder[j];
        // A tile kept from an earlier build is reused; its labels are not read again.
        if (!tiles[t])
            tiles[t] = std::make_unique<TrainingTile>(*trainingData->readLabelImage(int32_t(t)));
        pixelCount += tiles[t]->size();
        // Reaching the limit exactly is allowed: with a limit of 1000, tiles of 600 and 400 points
        // pass and one more point fails. The set is cleared before the throw so that no partly
        // built selection stays active.
        if (maxPixels != 0 && pixelCount > uint32_t(maxPixels)) {
            clear();
            throw Fenwar::Exception() << "Too many training pixels marked up!\n"
                                      << "Maximum allowed is " << uint32_t(maxPixels) << " pixels\n"
                                      << "Erase some markup or increase the maximum allowed pixels";
        }
    }
    // The markup covers all tiles of each class, not just the active ones, so it stays valid when
    // a later build activates other tiles.
    if (foaMode && !foaMarkupReady)
        initFOAMarkup();
}

void TrainingTileSet::initFOAMarkup()
{
    tileLog().withKind() << "Initializing FOA markup data structures\n";
    resetFOAMarkup();
    const ClassInfo& classTable = trainingData->getClassInfo();
    foaClasses = classTable.getClassIds();
    const auto defaultEntry = std::find(foaClasses.begin(), foaClasses.end(), classTable.getDefaultClass());
    if (defaultEntry != foaClasses.end())
        foaClasses.erase(defaultEntry);

    for (const int c : foaClasses) {
        tileLog().withKind() << "Processing FOA class " << c << "\n";
        std::map<unsigned, Corrig::Window> windows;
        std::set<unsigned> remaining;
        for (const int32_t t : trainingData->getClassTiles(c)) {
            windows[unsigned(t)] = trainingData->getTileWindow(t);
            remaining.insert(unsigned(t));
        }
        std::vector<std::set<unsigned>> groups;
        // Each round starts a group at the lowest tile left and moves everything connected to it
        // out of the remaining set, so each tile of the class lands in exactly one group.
        while (!remaining.empty()) {
            const unsigned s = *remaining.begin();
            remaining.erase(remaining.begin());
            groups.push_back({s});
            collectContiguousTiles(s, groups.back(), remaining, windows, *trainingData);
        }
        // Restarts for each class and is carried from group to group, which keeps component IDs
        // distinct within a class but not between classes.
        int32_t offset = 0;
        for (size_t k = 0; k < groups.size(); ++k) {
            tileLog().withKind() << "Processing contiguous group " << k << "\n";
            markGroup(c, groups[k], windows, offset);
        }
    }
    // Set last: if a group throws, the flag stays false and the next build in FOA mode starts the
    // markup afresh.
    foaMarkupReady = true;
}

void TrainingTileSet::markGroup(int32_t c, const std::set<unsigned>& group, std::map<unsigned, Corrig::Window>& windows,
                                int32_t& offset)
{
    Corrig::Window box;
    for (const unsigned t : group) {
        const Corrig::Window& w = windows[t];
        tileLog().withKind() << "Tile " << t << ": (" << w.x << "," << w.y << "), dims: " << w.width << "x" << w.height
                             << "\n";
        box.merge(w);
    }
    tileLog().withKind() << "Bounding rectangle: (" << box.x << "," << box.y << "), dims: " << box.width << "x"
                         << box.height << "\n";
    // The product is taken in 64 bits because two large sides can overflow 32 bits. A box of 3162
    // x 3162 (9,998,244 pixels) passes, one of 3163 x 3163 (10,004,569) is refused before anything
    // is read.
    if (int64_t(box.width) * int64_t(box.height) > MAX_FOA_REGION_AREA)
        throw Fenwar::Exception() << "Bounding box for FOA markup region exceeds maximum size";

    const unsigned first = *group.begin();
    // A group holds tiles of one file only, so the file of its first tile serves them all.
    const Corrig::ImageFile& file = trainingData->getTrainingImage(trainingData->getTileFileIndex(int32_t(first)));
    Corrig::Image<uint8_t> region;
    file.read(region, box);
    Corrig::Componentizer componentizer;
    // Labelling the whole box at once, rather than tile by tile, gives a piece of markup that
    // crosses a tile border the same ID on both sides.
    const Corrig::Image<int32_t>* labels = componentizer.labelComponents(&region, uint8_t(c & 0xFF));
    region.clear();
    const int32_t* p = labels->getBand(0);

    auto& classMarkup = foaMarkup[c];
    for (const unsigned t : group) {
        const Corrig::Window& w = windows[t];
        const int32_t dx = w.x - box.x;
        const int32_t dy = w.y - box.y;
        {
            // Built afresh from the label image because the slot of an inactive tile is empty. The
            // same constructor scans the same pixels, so index j also fits the active tile of that
            // number.
            const TrainingTile tile(*trainingData->readLabelImage(int32_t(t)));
            auto& markup = classMarkup[t];
            for (unsigned j = 0; j < tile.size(); ++j) {
                if (tile.getLabel(j) != c)
                    continue;
                const PixelPosition& at = tile.getPosition(j);
                // For a tile at (176, 40) in a box at (160, 32) that is 96 wide, dx is 16 and dy
                // is 8, so point (3, 2) reads label (2 + 8) * 96 + 3 + 16 = 979.
                const int32_t id =
                    offset + p[size_t(int32_t(at.y) + dy) * size_t(box.width) + size_t(int32_t(at.x) + dx)];
                markup[id].push_back(int(j));
            }
        }
        trainingData->releaseTileImages(int32_t(t));
    }
    // The offset rises only after the whole group is marked; raising it between tiles would split
    // a piece that spans two of them. If the highest ID so far is 3, label 1 of the next group
    // becomes 4.
    for (const unsigned t : group) {
        Fenwar::Msg line = tileLog().withKind();
        line << "Component IDs for tile " << t << ":";
        for (const auto& [id, points] : classMarkup[t]) {
            line << " " << id;
            offset = std::max(offset, id);
        }
        line << "\n";
    }
}

} // namespace Tamsk
