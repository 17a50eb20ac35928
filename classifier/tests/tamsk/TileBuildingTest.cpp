// Building the active training tiles of generated training files: the order, the pixel limit,
// window union, contiguous tile groups and the focus-of-attention markup.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>

#include "TamskTestSupport.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/TrainingData.h"
#include "classifier/tamsk/TrainingTileSet.h"

namespace classifier_test {
namespace {

using Corrig::Window;
using Tamsk::TrainingData;
using Tamsk::TrainingTileSet;
using ::testing::ElementsAre;

// Writes training files into the test's own folder and counts their marked pixels, which the tests
// compare with what the tiles hold.
class TileBuildingTest : public fixture::TempEnvTest {
protected:
    std::string file(const std::string& name) const { return (env.root() / name).string(); }

    // Files are named after their folder: the same-file check compares names, sizes and times.
    std::string trainingSet(const std::string& folder, const Labels& labels, Items items = trainingItems())
    {
        std::filesystem::create_directories(env.root() / folder);
        EXPECT_TRUE(writeBaseImage(file(folder + "/base-" + folder + ".tif"), labels.width, labels.height, 3));
        const std::string path = file(folder + "/train-" + folder + ".tif");
        // The base image carries the folder's name, so the standard entry is replaced whatever
        // items the caller passed.
        items["IMGFILES"] = "+base-" + folder + ".tif";
        EXPECT_TRUE(writeLabelRaster(path, labels, Layout::StrippedTiff, items));
        // The count starts anew with each call, so after several training sets it describes only
        // the last one.
        marked = 0;
        for (const uint8_t v : labels.pixels)
            marked += v != 255;
        return path;
    }

    // A 128 x 64 file cut into tiles of 8-pixel cells: class 1 spread over the image so that it
    // has several tiles, class 0 in the corner.
    std::string spreadSet(const std::string& folder = "spread")
    {
        Labels labels(128, 64);
        labels.fillRect(0, 0, 4, 4, 0);
        // Six columns by three rows of 3 x 3 patches make 162 pixels of class 1. The first patch
        // covers 2 x 2 pixels of the class 0 corner, which leaves 12 of that class and 174 marked
        // pixels in all.
        for (int32_t x = 0; x < 128; x += 24)
            for (int32_t y = 0; y < 64; y += 24)
                labels.fillRect(x + 2, y + 2, 3, 3, 1);
        return trainingSet(folder, labels);
    }

    CaptureHandler capture;
    // Declared after the handler it points to, so it is destroyed first and never refers to a dead
    // one.
    Fenwar::Msg::GlobalScope quiet{Fenwar::Msg::kDefaultMask, &capture};
    uint32_t marked = 0;
};

TEST_F(TileBuildingTest, RepresentativesLeadAndTheRestFollowShuffled)
{
    TrainingData data({spreadSet()}, Fenwar::ProgressRange(), false, 8);
    const int32_t tiles = data.getNumTiles();
    ASSERT_GT(tiles, 3);
    TrainingTileSet set(&data);
    // The shuffle draws from the C generator, so the seed has to be set just before building for
    // the order to be repeatable.
    std::srand(1);
    // An argument of 0 asks for all tiles, as the count checked next shows.
    set.buildTiles(0);
    ASSERT_EQ(set.activeTileCount, uint32_t(tiles));
    // The representative of a class is its lowest tile number. Both classes may share it, and then
    // only one tile leads; otherwise the two lead in ascending order.
    const unsigned first0 = unsigned(*data.getClassTiles(0).begin());
    const unsigned first1 = unsigned(*data.getClassTiles(1).begin());
    const std::vector<unsigned> reps = first0 == first1 ? std::vector<unsigned>{first0}
                                                        : std::vector<unsigned>{std::min(first0, first1),
                                                                                std::max(first0, first1)};
    ASSERT_GE(set.tileOrder.size(), reps.size());
    EXPECT_EQ(std::vector<unsigned>(set.tileOrder.begin(), set.tileOrder.begin() + long(reps.size())), reps);
    // Once sorted, entry t must be t itself, so the shuffle has neither lost nor repeated a tile
    // number.
    std::vector<unsigned> sorted = set.tileOrder;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t t = 0; t < tiles; ++t)
        EXPECT_EQ(sorted[size_t(t)], unsigned(t));
    uint32_t points = 0;
    for (int32_t t = 0; t < tiles; ++t) {
        ASSERT_NE(set.getTile(unsigned(t)), nullptr);
        points += set.getTile(unsigned(t))->size();
    }
    EXPECT_EQ(set.pixelCount, points);
    // Equal to the number of marked pixels in the file, so no pixel is dropped or counted twice
    // where tiles meet.
    EXPECT_EQ(points, marked);

    // The C generator decides the order: seeded alike, alike.
    const std::vector<unsigned> order = set.tileOrder;
    set.clear();
    std::srand(1);
    set.buildTiles(0);
    EXPECT_EQ(set.tileOrder, order);

    // Fewer active tiles than representatives are not possible; more than there are is clamped.
    set.clear();
    // One tile is asked for, but the representatives are built regardless, so that each class
    // keeps at least one active tile.
    set.buildTiles(1);
    EXPECT_EQ(set.activeTileCount, uint32_t(reps.size()));
    // Tiles behind the active ones keep their place in the order but are not built, so getTile
    // gives null for them and callers have to expect that.
    for (uint32_t j = set.activeTileCount; j < set.tileOrder.size(); ++j)
        EXPECT_EQ(set.getTile(set.tileOrder[j]), nullptr);
    set.clear();
    set.buildTiles(uint32_t(tiles) + 5);
    EXPECT_EQ(set.activeTileCount, uint32_t(tiles));
}

TEST_F(TileBuildingTest, ThePixelLimitAcceptsEqualityAndRefusesOneMore)
{
    TrainingData data({spreadSet()}, Fenwar::ProgressRange(), false, 8);
    TrainingTileSet set(&data);
    const uint32_t total = marked;
    // The limit itself is still allowed. Only the second round, with a limit one below the number
    // of marked pixels, must fail.
    set.setMaxPixelsMode(int32_t(total));
    set.buildTiles(0);
    EXPECT_EQ(set.pixelCount, total);
    // Active tiles that are already built would be kept by the next build, so they are dropped to
    // make it count from the start.
    set.clear();
    set.setMaxPixelsMode(int32_t(total - 1));
    try {
        set.buildTiles(0);
        FAIL();
    } catch (const Fenwar::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Too many training pixels marked up!\nMaximum allowed is " +
                                             std::to_string(total - 1) +
                                             " pixels\nErase some markup or increase the maximum allowed pixels");
    }
    // A refused build leaves no active count and no tiles behind, but the set stays attached to
    // its training data and can be built again.
    EXPECT_EQ(set.activeTileCount, 0u);
    for (unsigned t = 0; t < set.getNumTiles(); ++t)
        EXPECT_EQ(set.getTile(t), nullptr);
    EXPECT_EQ(set.trainingData, &data);
}

TEST_F(TileBuildingTest, BuildingAgainKeepsBuiltActiveTilesAndTheMarkup)
{
    TrainingData data({spreadSet()}, Fenwar::ProgressRange(), false, 8);
    ASSERT_GT(data.getNumTiles(), 3);
    TrainingTileSet set(&data);
    set.setFOAMode(true);
    set.buildTiles(0);
    ASSERT_TRUE(set.foaMarkupReady);
    // The addresses are kept to tell a tile that was left alone from one that was built anew.
    std::vector<const Tamsk::TrainingTile*> built;
    for (unsigned t = 0; t < set.getNumTiles(); ++t)
        built.push_back(set.getTile(t));
    // Asking for the data set here makes it exist before the active tiles change, so the later
    // check would notice a stale one.
    EXPECT_EQ(set.getDataSet()->size(), set.pixelCount);
    // The indices are class, tile and component ID. Real IDs count up from 1, so 999 stands apart
    // from them.
    set.foaMarkup[1][0][999] = {0}; // a mark that only a rebuilt markup would lose

    // No clear comes before this call: shrinking to two tiles must delete the others, keep the
    // first two as they are and leave the markup alone.
    set.buildTiles(2);
    ASSERT_EQ(set.activeTileCount, 2u);
    uint32_t points = 0;
    for (uint32_t j = 0; j < set.tileOrder.size(); ++j) {
        const unsigned t = set.tileOrder[j];
        if (j < 2) {
            EXPECT_EQ(set.getTile(t), built[t]) << "tile " << t << " rebuilt";
            points += set.getTile(t)->size();
        } else {
            EXPECT_EQ(set.getTile(t), nullptr) << "tile " << t;
        }
    }
    EXPECT_EQ(set.pixelCount, points);
    // The data set follows the new active tiles, not the deleted ones.
    EXPECT_EQ(set.getDataSet()->size(), points);
    EXPECT_EQ(set.foaMarkup[1][0].count(999), 1u);

    // After a clear the markup is made from scratch, which is what removes the planted entry.
    set.clear();
    set.buildTiles(0);
    EXPECT_TRUE(set.foaMarkupReady);
    EXPECT_EQ(set.foaMarkup[1][0].count(999), 0u);
}

// The window that is merged into, the one merged in, and what the first must be afterwards.
struct MergeCase {
    Window receiver;
    Window other;
    Window expected;
};

TEST(WindowMergeTest, EachAxisGrowsToCoverBoth)
{
    // The first three values of a window are its offsets, the last three its extents on the same
    // axes. An extent of 0 means the axis is unset and takes over the other's offset and extent;
    // otherwise 0 to 10 and 20 to 25 give offset 0 and extent 25, gap included.
    const MergeCase cases[] = {
        {{}, {10, 20, 0, 30, 40, 0}, {10, 20, 0, 30, 40, 0}},
        {{0, 0, 0, 10, 1, 1}, {10, 0, 0, 5, 1, 1}, {0, 0, 0, 15, 1, 1}},    // touching
        {{0, 0, 0, 10, 1, 1}, {20, 0, 0, 5, 1, 1}, {0, 0, 0, 25, 1, 1}},    // gap covered
        {{0, 0, 0, 10, 1, 1}, {2, 0, 0, 3, 1, 1}, {0, 0, 0, 10, 1, 1}},     // contained
        {{-5, 0, 0, 10, 1, 1}, {0, 0, 0, 20, 1, 1}, {-5, 0, 0, 25, 1, 1}},  // negative offset
        {{4, 0, 0, 10, 1, 1}, {99, 0, 0, 0, 1, 1}, {4, 0, 0, 10, 1, 1}},    // other unset on x
        {{7, 0, 0, 0, 1, 1}, {3, 0, 0, 0, 1, 1}, {3, 0, 0, 0, 1, 1}},       // both unset
        {{0, 0, 0, 10, 10, 0}, {5, 5, 2, 10, 10, 3}, {0, 0, 2, 15, 15, 3}}, // unset depth taken over
    };
    for (const MergeCase& c : cases) {
        // The merge changes its receiver, so a copy is used and the message can still show the
        // window it started from.
        Window w = c.receiver;
        w.merge(c.other);
        EXPECT_EQ(w, c.expected) << windowText(c.receiver) << " + " << windowText(c.other);
    }
}

class TileGroupTest : public TileBuildingTest {
protected:
    // Two training files, so that tiles of two images exist; tiles 0 and 1 come from the
    // first file, the last tile from the second.
    void SetUp() override
    {
        TileBuildingTest::SetUp();
        Labels labels(32, 16);
        labels.fillRect(0, 0, 2, 2, 0);
        labels.fillRect(20, 10, 2, 2, 1);
        // Both files hold the same labels but lie in folders of their own, with names of their
        // own, so they count as two images.
        data = std::make_unique<TrainingData>(std::vector<std::string>{trainingSet("a", labels), trainingSet("b", labels)},
                                              Fenwar::ProgressRange(), false, 8);
        ASSERT_GE(data->getNumTiles(), 3);
        last = unsigned(data->getNumTiles() - 1);
        // The cases below rest on this layout, so the fixture stops here if the tiles are divided
        // among the files in another way.
        ASSERT_EQ(data->getTileFileIndex(0), data->getTileFileIndex(1));
        ASSERT_NE(data->getTileFileIndex(0), data->getTileFileIndex(int32_t(last)));
    }

    // The group grown from tile 0 over tiles 0, 1 and the last with the windows given.
    std::set<unsigned> grow(const Window& w0, const Window& w1, const Window& wLast, unsigned start = 0)
    {
        // The windows are invented for each case. The training data only has to tell which image a
        // tile belongs to.
        std::map<unsigned, Window> windows{{0, w0}, {1, w1}, {last, wLast}};
        std::set<unsigned> remaining{0, 1, last};
        // The starting tile belongs in the group and not among the remaining ones before the call.
        remaining.erase(start);
        std::set<unsigned> group{start};
        Tamsk::collectContiguousTiles(start, group, remaining, windows, *data);
        return group;
    }

    std::unique_ptr<TrainingData> data;
    unsigned last = 0;
};

TEST_F(TileGroupTest, AbuttingWindowsOfOneImageJoin)
{
    const Window far{1000, 1000, 0, 8, 8, 0};
    // The first window covers 0 to 63 on both axes, so one starting at 64 meets it and joins, even
    // if only the corners touch. One starting at 32 overlaps and one at 65 leaves a gap of one
    // pixel, and neither joins.
    EXPECT_EQ(grow({0, 0, 0, 64, 64, 0}, {64, 0, 0, 64, 64, 0}, far), (std::set<unsigned>{0, 1}));   // shared edge
    EXPECT_EQ(grow({0, 0, 0, 64, 64, 0}, {64, 64, 0, 64, 64, 0}, far), (std::set<unsigned>{0, 1})); // corner
    EXPECT_EQ(grow({0, 0, 0, 64, 64, 0}, {32, 32, 0, 64, 64, 0}, far), (std::set<unsigned>{0}));    // overlap
    EXPECT_EQ(grow({0, 0, 0, 64, 64, 0}, {0, 32, 0, 64, 64, 0}, far), (std::set<unsigned>{0}));
    EXPECT_EQ(grow({0, 0, 0, 64, 64, 0}, {65, 0, 0, 64, 64, 0}, far), (std::set<unsigned>{0}));     // gap
    // Another image never joins, however the windows lie.
    EXPECT_EQ(grow({0, 0, 0, 64, 64, 0}, far, {64, 0, 0, 64, 64, 0}), (std::set<unsigned>{0}));
}

TEST_F(TileBuildingTest, AChainEndsInOneGroupWhereverItStarts)
{
    TrainingData data({spreadSet()}, Fenwar::ProgressRange(), false, 8);
    // The windows below use tile numbers 0 to 3, which must exist for their image to be looked up;
    // with a single file they all share it.
    ASSERT_GE(data.getNumTiles(), 4);
    // A - B - C in a row, A and C apart; D alone.
    const std::map<unsigned, Window> table{
        {0, {0, 0, 0, 10, 10, 0}}, {1, {10, 0, 0, 10, 10, 0}}, {2, {20, 0, 0, 10, 10, 0}}, {3, {50, 50, 0, 5, 5, 0}}};
    // A covers 0 to 9 and C 20 to 29, so they meet only through B. The search must therefore go on
    // from tiles it has just added, whichever end it starts at.
    for (unsigned start = 0; start < 3; ++start) {
        std::map<unsigned, Window> windows = table;
        std::set<unsigned> remaining{0, 1, 2, 3};
        remaining.erase(start);
        std::set<unsigned> group{start};
        Tamsk::collectContiguousTiles(start, group, remaining, windows, data);
        EXPECT_EQ(group, (std::set<unsigned>{0, 1, 2})) << start;
        // Tiles that join also leave the remaining set, so a caller can start the next group from
        // what is left.
        EXPECT_EQ(remaining, (std::set<unsigned>{3}));
    }
    std::map<unsigned, Window> windows = table;
    std::set<unsigned> remaining{0, 1, 2};
    std::set<unsigned> group{3};
    Tamsk::collectContiguousTiles(3, group, remaining, windows, data);
    EXPECT_EQ(group, (std::set<unsigned>{3}));
    EXPECT_EQ(remaining.size(), 3u);
}

TEST_F(TileBuildingTest, AStrokeAcrossTwoTilesKeepsOneComponent)
{
    // 8-pixel cells, tiles of at most 10 cells a side: a 160-pixel row of marked cells becomes
    // two tiles meeting at x 80, and the stroke crossing it is one piece of markup.
    Labels labels(160, 16);
    // Class 0 lies in the second row of cells and the stroke in the first. The stroke marks 20
    // cells in a row, twice what one tile may span.
    labels.fillRect(0, 12, 2, 2, 0);
    labels.fillRect(0, 4, 160, 2, 1);
    const std::string path = trainingSet("stroke", labels);
    TrainingData data({path}, Fenwar::ProgressRange(), false, 8);
    std::vector<unsigned> strokeTiles;
    for (const int32_t t : data.getClassTiles(1))
        strokeTiles.push_back(unsigned(t));
    ASSERT_GE(strokeTiles.size(), 2u);
    // Ten cells of 8 pixels make 80, where the second tile of the stroke begins. The tile numbers
    // come in ascending order, so index 1 is the right-hand one.
    EXPECT_EQ(data.getTileWindow(int32_t(strokeTiles[1])).x, 80);

    TrainingTileSet set(&data);
    set.setFOAMode(true);
    set.buildTiles(0);
    ASSERT_TRUE(set.foaMarkupReady);
    // Class 0 has marked pixels too but is not among the focus-of-attention classes.
    EXPECT_EQ(set.foaClasses, std::vector<int>{1});
    const auto& markup = set.foaMarkup.at(1);
    // Every marked point of class 1 of every tile is in exactly one component.
    std::set<int> ids;
    std::map<int, std::set<unsigned>> tilesOf;
    for (const unsigned t : strokeTiles) {
        // Comparing the number of listed points with the number of class 1 points in the tile
        // shows whether any was left out or listed under two components.
        size_t listed = 0;
        for (const auto& [id, points] : markup.at(t)) {
            ids.insert(id);
            tilesOf[id].insert(t);
            listed += points.size();
        }
        size_t marked = 0;
        for (unsigned j = 0; j < set.getTile(t)->size(); ++j)
            marked += set.getTile(t)->getLabel(j) == 1;
        EXPECT_EQ(listed, marked);
    }
    // One stroke: one component, in both tiles.
    EXPECT_EQ(ids.size(), 1u);
    bool strokeSpansTiles = false;
    for (const auto& [id, tiles] : tilesOf)
        strokeSpansTiles = strokeSpansTiles || tiles.size() >= 2;
    EXPECT_TRUE(strokeSpansTiles);
    // The markup released the cached tile images.
    for (const unsigned t : strokeTiles)
        EXPECT_FALSE(data.hasLabelImage(int32_t(t)));
}

TEST_F(TileBuildingTest, TheSameStrokeInTwoImagesGetsTwoComponents)
{
    Labels labels(160, 16);
    labels.fillRect(0, 12, 2, 2, 0);
    labels.fillRect(0, 4, 160, 2, 1);
    TrainingData data({trainingSet("one", labels), trainingSet("two", labels)}, Fenwar::ProgressRange(), false, 8);
    TrainingTileSet set(&data);
    set.setFOAMode(true);
    set.buildTiles(0);
    std::map<int32_t, std::set<int>> idsOfFile;
    for (const auto& [tile, components] : set.foaMarkup.at(1))
        for (const auto& [id, points] : components)
            idsOfFile[data.getTileFileIndex(int32_t(tile))].insert(id);
    ASSERT_EQ(idsOfFile.size(), 2u);
    // Tiles of different images never form one group, so the same stroke is labelled twice. The
    // second group's IDs continue after the first's, which keeps an ID unique within its class.
    EXPECT_EQ(idsOfFile[0], std::set<int>{1});
    EXPECT_EQ(idsOfFile[1], std::set<int>{2}); // above every ID of the first group
}

// Three classes in one 48 x 24 file: two strokes of class 1 apart, a third made of two squares
// that meet only at a corner, and a patch of class 2 against the first stroke.
class FOAPiecesTest : public TileBuildingTest {
protected:
    // A filled rectangle of one label. Rectangles that touch, even just at a corner, carry the
    // same piece number if they have the same label.
    struct Stroke {
        int32_t x, y, w, h;
        uint8_t label;
        int piece; // the strokes of one piece share it
    };

    void SetUp() override
    {
        TileBuildingTest::SetUp();
        Labels labels(48, 24);
        for (const Stroke& s : strokes)
            labels.fillRect(s.x, s.y, s.w, s.h, s.label);
        Items items = trainingItems();
        // The three lists are read side by side, so a third class needs an entry in each of them.
        items["CLASSES"] = "Background,Tumor,Stroma";
        items["COLORS"] = "0x000000,0xff0000,0x00ff00";
        items["CLASSIDS"] = "0,1,2";
        data = std::make_unique<TrainingData>(std::vector<std::string>{trainingSet("pieces", labels, items)},
                                              Fenwar::ProgressRange(), false, 8);
    }

    // The piece of the stroke holding image pixel (x, y) with the label, or -1.
    int pieceAt(int32_t x, int32_t y, int label) const
    {
        // The label is compared as well as the position, so a point listed under the wrong class
        // finds no stroke. Columns and rows end before x + w and y + h.
        for (const Stroke& s : strokes)
            if (s.label == label && x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h)
                return s.piece;
        return -1;
    }

    // Pieces 1 and 2 are separated by four empty rows. The squares of piece 3 end at (21, 3) and
    // start at (22, 4), so they join only if diagonal neighbours count as connected. Piece 4
    // starts at column 8, right beside piece 1, and is kept apart by its class alone.
    const std::vector<Stroke> strokes{{0, 20, 2, 2, 0, 0},  {2, 2, 6, 2, 1, 1},   {2, 8, 6, 2, 1, 2},
                                      {20, 2, 2, 2, 1, 3}, {22, 4, 2, 2, 1, 3}, {8, 2, 3, 3, 2, 4}};
    std::unique_ptr<TrainingData> data;
};

TEST_F(FOAPiecesTest, EachPieceOfEachClassGetsItsOwnComponent)
{
    TrainingTileSet set(data.get());
    set.setFOAMode(true);
    set.buildTiles(0);
    ASSERT_TRUE(set.foaMarkupReady);
    EXPECT_EQ(set.foaClasses, std::vector<int>({1, 2}));
    for (const int c : set.foaClasses) {
        // Two maps check both directions: no component may cover two pieces, and no piece may be
        // split over two components.
        std::map<int, int> pieceOfId; // component ID -> piece
        std::map<int, int> idOfPiece;
        for (const auto& [t, components] : set.foaMarkup.at(c)) {
            const Window w = data->getTileWindow(int32_t(t));
            const Tamsk::TrainingTile& tile = *set.getTile(t);
            size_t listed = 0;
            for (const auto& [id, points] : components) {
                EXPECT_TRUE(std::is_sorted(points.begin(), points.end()));
                for (const int j : points) {
                    ASSERT_EQ(tile.getLabel(unsigned(j)), c) << "tile " << t << " point " << j;
                    // Positions within a tile count from the tile's corner, so the window's offset
                    // is added to get image coordinates.
                    const int piece = pieceAt(w.x + tile.getPosition(unsigned(j)).x,
                                              w.y + tile.getPosition(unsigned(j)).y, c);
                    // The first point seen records the pair. For later points emplace leaves the
                    // stored entry alone and returns it, so each is compared with the first.
                    EXPECT_EQ(pieceOfId.emplace(id, piece).first->second, piece) << "class " << c << " id " << id;
                    EXPECT_EQ(idOfPiece.emplace(piece, id).first->second, id) << "class " << c << " piece " << piece;
                }
                listed += points.size();
            }
            size_t ofClass = 0;
            for (unsigned j = 0; j < tile.size(); ++j)
                ofClass += tile.getLabel(j) == c;
            EXPECT_EQ(listed, ofClass) << "class " << c << " tile " << t;
        }
        // Class 1 has the pieces 1, 2 and 3, class 2 only piece 4. A point outside the strokes
        // would add a piece -1 and break the count.
        EXPECT_EQ(idOfPiece.size(), c == 1 ? 3u : 1u) << "class " << c;
    }
}

// The lines of the markup itself, without those of the image reads and labelling under it.
std::string markupLines(const std::string& text)
{
    std::string kept;
    size_t from = 0;
    while (from < text.size()) {
        // If the last line has no newline, find gives npos and the minimum falls back to the last
        // character, so the line is still taken whole and the loop ends.
        const size_t end = std::min(text.find('\n', from), text.size() - 1) + 1;
        const std::string line = text.substr(from, end - from);
        for (const char* prefix : {"Initializing FOA", "Processing ", "Tile ", "Bounding rectangle", "Component IDs"})
            if (line.rfind(prefix, 0) == 0)
                kept += line;
        from = end;
    }
    return kept;
}

TEST_F(FOAPiecesTest, TheMarkupTracesEveryGroupAndTileUnderKind16Only)
{
    TrainingTileSet set(data.get());
    set.buildTiles(0);
    // The 48 x 24 image is 6 x 3 cells, within the ten a tile may span. With one tile for both
    // classes there is one group per class, and the expected text can be written out.
    ASSERT_EQ(data->getClassTiles(1), std::set<int32_t>{0});
    ASSERT_EQ(data->getClassTiles(2), std::set<int32_t>{0});
    const Window w = data->getTileWindow(0);
    const std::string tile = "Tile 0: (" + std::to_string(w.x) + "," + std::to_string(w.y) +
                             "), dims: " + std::to_string(w.width) + "x" + std::to_string(w.height) + "\n";
    // The group consists of this one tile, so its bounding rectangle has the same numbers as the
    // tile.
    const std::string box = "Bounding rectangle: (" + std::to_string(w.x) + "," + std::to_string(w.y) +
                            "), dims: " + std::to_string(w.width) + "x" + std::to_string(w.height) + "\n";
    CaptureHandler traces;
    {
        Fenwar::Msg::GlobalScope all{Fenwar::Msg::kAllKinds, &traces};
        // Called directly on tiles that are already built, inside a scope that captures all
        // message kinds; when the block ends, the fixture's own handler is in force again.
        set.initFOAMarkup();
    }
    // Group numbers and component IDs both start again with each class: class 1 lists 1 2 3 for
    // its three pieces, class 2 begins at 1 once more.
    EXPECT_EQ(markupLines(traces.text()), "Initializing FOA markup data structures\n"
                                          "Processing FOA class 1\n"
                                          "Processing contiguous group 0\n" +
                                              tile + box +
                                              "Component IDs for tile 0: 1 2 3\n"
                                              "Processing FOA class 2\n"
                                              "Processing contiguous group 0\n" +
                                              tile + box + "Component IDs for tile 0: 1\n");
    // Whatever the fixture's handler collected while building is dropped, so the empty result
    // below speaks only for the second run, made under the default mask.
    capture.pieces.clear();
    set.initFOAMarkup();
    EXPECT_EQ(markupLines(capture.text()), "");
}

} // namespace
} // namespace classifier_test
