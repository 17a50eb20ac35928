// Training data read from generated training files: tiles grown from marked cells, regions of
// interest, the checks between files, progress and the release of every file.
#include "classifier/tamsk/TrainingData.h"

#include <filesystem>

#include <cpl_conv.h>
#include <gmock/gmock.h>

#include "classifier/fenwar/Path.h"

#include "TamskTestSupport.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

namespace classifier_test {
namespace {

using Corrig::Window;
using Tamsk::TrainingData;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the reported fractions in call order, repeats included, so a test can compare the whole
// sequence and notice a report that is missing, doubled or out of order. Scores are dropped. The
// range holds the monitor's address, so declare the monitor ahead of the TrainingData that reports
// to it.
class ShownFractions : public Fenwar::ProgressMonitor {
public:
    void setScore(double) override {}
    void setProgress(double fraction) override { shown.push_back(fraction); }
    std::vector<double> shown;
};

class TrainingDataTest : public TamskTest {
protected:
    // A base image and a training file beside it in the folder; returns the training file.
    std::string trainingSet(const std::string& folder, const Labels& labels, const Items& changes = {},
                            Layout layout = Layout::StrippedTiff, const std::string& name = "train.tif",
                            int32_t bands = 3)
    {
        std::filesystem::create_directories(env.root() / folder);
        // The changes overwrite the defaults key by key, so a test names just the items it cares
        // about. This has to happen before the base name is taken from IMGFILES below.
        Items items = trainingItems();
        for (const auto& [key, value] : changes)
            items[key] = value;
        // Dropping the first character leaves the bare name: "+base2.tif" becomes base2.tif inside
        // the test's folder.
        const std::string base = file(folder + "/" + Fenwar::baseName(items["IMGFILES"].substr(1)));
        // An existing base image is kept, which lets two training files in one folder share it.
        // Size and band count then have no effect on the base, so a test that needs a different
        // one must use another folder or another IMGFILES name.
        if (!std::filesystem::exists(base)) {
            EXPECT_TRUE(writeBaseImage(base, labels.width, labels.height, bands));
        }
        // Unlike the base image, the training file is written on every call, so a folder and name
        // can be reused with other items.
        const std::string path = file(folder + "/" + name);
        EXPECT_TRUE(writeLabelRaster(path, labels, layout, items));
        return path;
    }
};

// The per-band range of the base pixels of the windows.
std::vector<std::pair<float, float>> rangesOf(const std::vector<Window>& windows, int32_t width)
{
    // Each pair starts inverted, so the first pixel of a band sets both ends. Without any window
    // the inverted pair is returned unchanged.
    std::vector<std::pair<float, float>> ranges(3, {1e9f, -1e9f});
    for (const Window& w : windows)
        for (int32_t b = 0; b < 3; ++b)
            for (int32_t y = w.y; y < w.y + w.height; ++y)
                for (int32_t x = w.x; x < w.x + w.width; ++x) {
                    const float v = basePixel(b, x, y, width);
                    ranges[b].first = std::min(ranges[b].first, v);
                    ranges[b].second = std::max(ranges[b].second, v);
                }
    return ranges;
}

// The same labels go through five layouts and must give identical tiles. Each round has its own
// folder, named after the layout, so no round picks up files of an earlier one.
TEST_P(TrainingDataTest, MarkedPatchesBecomeTilesInEveryLayout)
{
    for (Layout layout : {Layout::StrippedTiff, Layout::TiledTiff, Layout::DeflateTiff, Layout::Png, Layout::Envi}) {
        SCOPED_TRACE(layoutName(layout));
        const char* name = layout == Layout::Png ? "train.png" : layout == Layout::Envi ? "train.img" : "train.tif";
        const std::string path = trainingSet(layoutName(layout), standardLabels(), {}, layout, name);
        TrainingData data({path}, Fenwar::ProgressRange(), false, 16);
        ASSERT_EQ(data.getNumTiles(), 2);
        // Class 0 fills cell (0, 0); class 1 cells (2, 2) and (3, 2), grown into one tile.
        EXPECT_EQ(data.getTileWindow(0), (Window{0, 0, 0, 16, 16, 0}));
        // Cell (2, 2) starts at 2 * 16 = 32 on both axes, and two cells side by side are 32 pixels
        // wide and 16 high. The two remaining zeros are z and depth.
        EXPECT_EQ(data.getTileWindow(1), (Window{32, 32, 0, 32, 16, 0}));
        EXPECT_THAT(data.getTileClasses(0), ElementsAre(0));
        EXPECT_THAT(data.getTileClasses(1), ElementsAre(1));
        EXPECT_THAT(data.getClassTiles(0), ElementsAre(0));
        EXPECT_THAT(data.getClassTiles(1), ElementsAre(1));
        EXPECT_EQ(data.getTileFileIndex(1), 0);
        EXPECT_THAT(data.getClassIds(), ElementsAre(0, 1));
        EXPECT_EQ(data.getClassInfo().getLabel(1), "Tumor");
        EXPECT_EQ(data.getNumTrainingFiles(), 1);
        EXPECT_EQ(data.getBaseImage(0).getNumBands(), 3);
        // The ranges are expected to come from the pixels of the two tiles, not from the whole
        // base image.
        EXPECT_EQ(data.getNormalizer().getBandRanges(),
                  rangesOf({data.getTileWindow(0), data.getTileWindow(1)}, 64));
        std::vector<int32_t> missing;
        EXPECT_TRUE(data.hasTilesForAllClasses(missing));
        EXPECT_TRUE(missing.empty());
    }
}

// Tiles are numbered in the order of their cells, row by row from the top, which is why the two
// class 0 tiles come between those of class 1. The last constructor argument, 4 here, sets the
// cell size as well as the padding.
TEST_P(TrainingDataTest, TilesGrowByTheirScoreWithinTheirLimits)
{
    // Cells of 4 pixels; in cell row 1: two neighbours, a gap, and a run of twenty.
    Labels labels(128, 24);
    labels.fillRect(4, 4, 8, 4, 1);    // cells 1 and 2: one tile of two cells
    labels.fillRect(16, 12, 4, 4, 0);  // cell (4, 3) alone
    labels.fillRect(28, 12, 4, 4, 0);  // cell (7, 3), a gap of one cell away: its own tile
    labels.fillRect(40, 20, 80, 4, 1); // cells 10 to 29 of row 5: two tiles of ten
    const std::string path = trainingSet("grow", labels);
    TrainingData data({path}, Fenwar::ProgressRange(), false, 4);
    ASSERT_EQ(data.getNumTiles(), 5);
    EXPECT_EQ(data.getTileWindow(0), (Window{4, 4, 0, 8, 4, 0}));
    EXPECT_EQ(data.getTileWindow(1), (Window{16, 12, 0, 4, 4, 0}));
    EXPECT_EQ(data.getTileWindow(2), (Window{28, 12, 0, 4, 4, 0}));
    // The run of 80 pixels is 20 cells, but a tile extends at most 10 cells, that is 40 pixels. It
    // is cut at x = 40 + 40 = 80, and the next tile starts there without a gap.
    EXPECT_EQ(data.getTileWindow(3), (Window{40, 20, 0, 40, 4, 0}));
    EXPECT_EQ(data.getTileWindow(4), (Window{80, 20, 0, 40, 4, 0}));
    EXPECT_THAT(data.getClassTiles(1), ElementsAre(0, 3, 4));
    EXPECT_THAT(data.getClassTiles(0), ElementsAre(1, 2));
}

// The image is 40 / 2 = 20 cells on each side, 400 in all and every one marked. With at most 64
// cells to a tile, at least seven tiles are needed, so the limits are really put to use.
TEST_P(TrainingDataTest, AMarkedAreaIsCutIntoDisjointTilesOfAtMostSixtyFourCells)
{
    Labels labels(40, 40, 1);
    labels.fillRect(10, 10, 6, 6, 0);
    const std::string path = trainingSet("area", labels);
    TrainingData data({path}, Fenwar::ProgressRange(), false, 2);
    // Counts how many tiles cover each pixel. A count of 0 would be a marked pixel left out, a
    // count of 2 an overlap.
    std::vector<int32_t> cover(40 * 40, 0);
    for (int32_t t = 0; t < data.getNumTiles(); ++t) {
        const Window w = data.getTileWindow(t);
        // Ten cells of 2 pixels is the largest extent on either axis. A tile of 10 by 10 cells
        // would pass this check but not the one on the area.
        EXPECT_LE(w.width, 20);
        EXPECT_LE(w.height, 20);
        EXPECT_LE((w.width / 2) * (w.height / 2), 64);
        for (int32_t y = w.y; y < w.y + w.height; ++y)
            for (int32_t x = w.x; x < w.x + w.width; ++x)
                ++cover[size_t(y) * 40 + size_t(x)];
    }
    EXPECT_THAT(cover, ::testing::Each(1));
    // Each tile holds exactly the classes marked in it.
    for (int32_t t = 0; t < data.getNumTiles(); ++t) {
        // No value has to be filtered out here, because every pixel of the image is marked with
        // class 0 or 1.
        const Corrig::Image<uint8_t>* labelsOfTile = data.readLabelImage(t);
        std::set<int32_t> marked;
        for (int32_t i = 0; i < labelsOfTile->getWidth() * labelsOfTile->getHeight(); ++i)
            marked.insert(labelsOfTile->getBand(0)[i]);
        EXPECT_EQ(marked, data.getTileClasses(t)) << t;
    }
    // A tile holding both classes is listed under each of them. The sum therefore exceeds the
    // number of tiles exactly when at least one tile is mixed, as happens around the 6 x 6 patch.
    EXPECT_GT(data.getClassTiles(0).size() + data.getClassTiles(1).size(), size_t(data.getNumTiles()));
}

// The window is given as width x height + x + y, so it covers columns 30 to 46 and rows 32 to 47.
TEST_P(TrainingDataTest, TruthWindowsLimitTheTiling)
{
    const std::string path = trainingSet("windows", standardLabels(), {{"TRUTHWIN", "17x16+30+32"}});
    TrainingData data({path}, Fenwar::ProgressRange(), false, 16);
    // 17 columns need two cells of 16: columns 30 to 45 and 46 to 61. Just column 46 of the second
    // lies in the window, yet the whole cell belongs to the tile.
    ASSERT_EQ(data.getNumTiles(), 1);
    // Cells start at the window's corner; the second column of cells reaches past the window.
    EXPECT_EQ(data.getTileWindow(0), (Window{30, 32, 0, 32, 16, 0}));
    std::vector<int32_t> missing;
    EXPECT_FALSE(data.hasTilesForAllClasses(missing));
    // The patch of class 0 ends at row 15, above the window, so the class is known to the file but
    // has no tile.
    EXPECT_THAT(missing, ElementsAre(0));
}

TEST_P(TrainingDataTest, MalformedTruthWindowsMeanTheWholeImage)
{
    const std::string path = trainingSet("malformed", standardLabels(), {{"TRUTHWIN", "12,abc"}});
    // The handler is declared outside the block below, so it outlives the scope that refers to it
    // and can be read once logging has been restored.
    CaptureHandler log;
    {
        Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask, &log);
        TrainingData data({path}, Fenwar::ProgressRange(), false, 16);
        EXPECT_EQ(data.getNumTiles(), 2);
    }
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Processing STF file " + path + "\nAssociated with base file: " +
                                file("malformed/base.tif") + "\n"));
    const std::string whole = "TRUTHWIN spec not present or invalid - using whole image\n";
    ASSERT_THAT(text, HasSubstr(whole));
    // The first and the last occurrence coincide, so the message was logged exactly once.
    EXPECT_EQ(text.find(whole), text.rfind(whole));
}

// With cells of one pixel, a row as wide as the window would need 2,000,000,000 entries. The
// window has to be limited to the image before anything is sized by it, and the tiles must be the
// same as without a window.
TEST_P(TrainingDataTest, HugeTruthWindowsCostNoMoreThanTheImage)
{
    const std::string path = trainingSet("huge", standardLabels(), {{"TRUTHWIN", "2000000000x2000000000+0+0"}});
    // Started after the files are written, so their buffers do not count. The limit of 1 << 20 is
    // 1,048,576 bytes, far above what 64 x 64 cells need.
    AllocationWatch watch;
    TrainingData data({path}, Fenwar::ProgressRange(), false, 1);
    EXPECT_LT(watch.largest(), size_t(1) << 20);
    const TrainingData whole({trainingSet("whole", standardLabels())}, Fenwar::ProgressRange(), false, 1);
    ASSERT_GT(whole.getNumTiles(), 0);
    ASSERT_EQ(data.getNumTiles(), whole.getNumTiles());
    for (int32_t t = 0; t < data.getNumTiles(); ++t)
        EXPECT_EQ(data.getTileWindow(t), whole.getTileWindow(t)) << t;

    // Beyond the image there is nothing to tile; before it, reading the first cell fails as the
    // image reader fails, without a row of cells as wide as the window being made first.
    const std::string outside = trainingSet("outside", standardLabels(), {{"TRUTHWIN", "10x10+64+0"}});
    // The image has columns 0 to 63, so a window starting at 64 lies wholly outside. That is no
    // error: the construction succeeds without tiles.
    EXPECT_EQ(TrainingData({outside}, Fenwar::ProgressRange(), false, 16).getNumTiles(), 0);
    // Both windows end inside the image: -1999999990 + 2000000000 = 10. The overlap does not help,
    // as cells start at the window's corner and the first one already lies outside. The error
    // names width or height 1, the cell size, not the size of the window.
    const struct {
        const char* window;
        const char* error;
    } before[] = {
        {"2000000000x30+-1999999990+0", "ImageFile::read() called with invalid window x offset -1999999990 and width 1"},
        {"30x2000000000+0+-1999999990", "ImageFile::read() called with invalid window y offset -1999999990 and height 1"},
    };
    for (const auto& c : before) {
        // Both rounds write the same file, which works because the failed construction of the
        // first round no longer holds it open.
        const std::string name = trainingSet("before", standardLabels(), {{"TRUTHWIN", c.window}});
        AllocationWatch again;
        EXPECT_EQ(thrownMessage<Fenwar::Exception>([&] { TrainingData({name}, Fenwar::ProgressRange(), false, 1); }),
                  c.error)
            << c.window;
        EXPECT_LT(again.largest(), size_t(1) << 20) << c.window;
    }
}

// Compares complete sequences of reports, so a change in the number of steps shows up here even if
// the last value is still 1.
TEST_P(TrainingDataTest, ProgressFillsTheRangeOncePerFile)
{
    const std::string path = trainingSet("progress", standardLabels());
    ShownFractions monitor;
    TrainingData data({path}, Fenwar::ProgressRange(&monitor), false, 16);
    // 64 rows of pixels are four rows of 16-pixel cells, hence the steps of a quarter. The leading
    // zeros are reports too and are part of the expected sequence.
    EXPECT_THAT(monitor.shown, ElementsAre(0.0, 0.0, 0.0, 0.25, 0.5, 0.75, 1.0));

    ShownFractions regions;
    // The second window starts at column 70 of a 64-pixel image and gives no tile, but it still
    // counts as one of three steps. Otherwise the progress would go up in halves.
    const std::string roi = trainingSet("progress-roi", standardLabels(), {{"TRUTHWIN", "8x8+0+0,8x8+70+0,8x8+8+8"}});
    TrainingData atr({roi}, Fenwar::ProgressRange(&regions), true, 16);
    EXPECT_THAT(regions.shown, ElementsAre(0.0, ::testing::DoubleNear(1.0 / 3, 1e-12),
                                           ::testing::DoubleNear(2.0 / 3, 1e-12), 1.0));

    // A window without columns yields no tile, but its one step still fills row by row.
    ShownFractions narrow;
    // 40 rows need three cells of 16, so the step is divided into thirds although there are no
    // columns to visit.
    const std::string thin = trainingSet("progress-thin", standardLabels(), {{"TRUTHWIN", "0x40+0+0"}});
    TrainingData noColumns({thin}, Fenwar::ProgressRange(&narrow), false, 16);
    EXPECT_EQ(noColumns.getNumTiles(), 0);
    EXPECT_THAT(narrow.shown, ElementsAre(0.0, 0.0, 0.0, ::testing::DoubleNear(1.0 / 3, 1e-12),
                                          ::testing::DoubleNear(2.0 / 3, 1e-12), 1.0));

    // Without files nothing is reported at all, neither a starting 0 nor a final 1.
    ShownFractions none;
    TrainingData empty({}, Fenwar::ProgressRange(&none), false, 16);
    EXPECT_TRUE(none.shown.empty());
    EXPECT_EQ(empty.getNumTiles(), 0);
    EXPECT_TRUE(empty.getClassIds().empty());
    EXPECT_EQ(empty.getNumTrainingFiles(), 0);
}

// With the third argument true, windows are taken as they are instead of being tiled into cells.
// Each usable one becomes a tile, cut at the right and bottom edges of the image.
TEST_P(TrainingDataTest, RegionsOfInterestAreOneTileEach)
{
    Labels labels(500, 500);
    // Four windows give three tiles. The second would end at 450 + 100 = 550 and is cut to 50
    // columns; the third starts at 500, just past the last column.
    const std::string first = trainingSet("atr", labels, {{"TRUTHWIN", "100x50+10+20,100x100+450+0,5x5+500+0,10x10+1+1"}});
    // Repeating a window is allowed and gives two equal tiles. The file names its own base image
    // because two training files over one base image are refused.
    const std::string second = trainingSet("atr", labels, {{"TRUTHWIN", "30x30+200+200,30x30+200+200"}, {"IMGFILES", "+base2.tif"}},
                                           Layout::TiledTiff, "train2.tif");
    TrainingData data({first, second}, Fenwar::ProgressRange(), true, 16);
    // The window wholly outside the image is dropped, not read as the whole image.
    ASSERT_EQ(data.getNumTiles(), 5);
    EXPECT_EQ(data.getTileWindow(0), (Window{10, 20, 0, 100, 50, 0}));
    EXPECT_EQ(data.getTileWindow(1), (Window{450, 0, 0, 50, 100, 0}));
    EXPECT_EQ(data.getTileWindow(2), (Window{1, 1, 0, 10, 10, 0}));
    EXPECT_EQ(data.getTileWindow(3), (Window{200, 200, 0, 30, 30, 0}));
    EXPECT_EQ(data.getTileWindow(4), (Window{200, 200, 0, 30, 30, 0}));
    EXPECT_EQ(data.getTileFileIndex(2), 0);
    // Tile numbers run on across files: the first file has tiles 0 to 2, so the second begins at
    // 3.
    EXPECT_EQ(data.getTileFileIndex(3), 1);
    // Nothing is marked in these labels. A region counts for class 0 and for class 1 whatever its
    // label pixels are.
    EXPECT_THAT(data.getClassTiles(0), ElementsAre(0, 1, 2, 3, 4));
    EXPECT_THAT(data.getClassTiles(1), ElementsAre(0, 1, 2, 3, 4));
    EXPECT_THAT(data.getTileClasses(4), ElementsAre(0, 1));
    // The expected ranges are computed from the three tiles of the first file alone.
    EXPECT_EQ(data.getNormalizer().getBandRanges(),
              rangesOf({data.getTileWindow(0), data.getTileWindow(1), data.getTileWindow(2)}, 500));

    const std::string plain = trainingSet("atr-whole", standardLabels());
    CaptureHandler log;
    {
        Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask, &log);
        TrainingData whole({plain}, Fenwar::ProgressRange(), true, 16);
        ASSERT_EQ(whole.getNumTiles(), 1);
        EXPECT_EQ(whole.getTileWindow(0), (Window{0, 0, 0, 64, 64, 0}));
    }
    // The two messages must follow each other directly, so the one tile is the region added for
    // the whole image.
    EXPECT_THAT(log.text(), HasSubstr("using whole image\nAdded ROI\n"));

    // A region with no columns or no rows would read as the whole extent on that axis: dropped too.
    const std::string noArea = trainingSet("atr-no-area", standardLabels(), {{"TRUTHWIN", "0x50+10+10,20x-4+1+1,8x8+2+2"}});
    TrainingData thin({noArea}, Fenwar::ProgressRange(), true, 16);
    ASSERT_EQ(thin.getNumTiles(), 1);
    EXPECT_EQ(thin.getTileWindow(0), (Window{2, 2, 0, 8, 8, 0}));

    // A region starting left of the image is not cut as one reaching past the right edge is. It is
    // read from column -5 with its full width of 10, and the read fails.
    const std::string before = trainingSet("atr-before", standardLabels(), {{"TRUTHWIN", "10x10+-5+0"}});
    EXPECT_EQ(thrownMessage<Fenwar::Exception>([&] { TrainingData({before}, Fenwar::ProgressRange(), true, 16); }),
              "ImageFile::read() called with invalid window x offset -5 and width 10");
    // The training file was already open when the read failed, so the exception has to release it.
    EXPECT_EQ(Corrig::ImageFile::referenceCount(before), 0);

    // The three lists describe the same classes entry by entry, so all of them are shortened
    // together. Regions are assigned to class 1, so a file that does not define it cannot be used
    // in this mode.
    const std::string noClassOne = trainingSet("atr-one", standardLabels(), {{"CLASSES", "Background"}, {"COLORS", "0"}, {"CLASSIDS", "0"}});
    EXPECT_EQ(thrownMessage<Fenwar::IOException>([&] { TrainingData({noClassOne}, Fenwar::ProgressRange(), true, 16); }),
              "Sorvik training file " + noClassOne + " contains invalid class ID: 1");
}

TEST_P(TrainingDataTest, FilesThatDoNotFitAreRefused)
{
    const std::string good = trainingSet("a", standardLabels());
    const std::string other = trainingSet("b", standardLabels(), {{"IMGFILES", "+b-base.tif"}});
    const std::string sameBase = trainingSet("a", standardLabels(), {}, Layout::TiledTiff, "again.tif");
    const std::string classes = trainingSet("c", standardLabels(), {{"CLASSES", "Background,Stroma"}, {"IMGFILES", "+c-base.tif"}});
    const std::string fourBands = trainingSet("d", standardLabels(), {{"IMGFILES", "+d-base.tif"}}, Layout::StrippedTiff,
                                              "train.tif", 4);
    // The helper writes a base image that matches the 32 x 64 labels. It is then replaced by one
    // that is 64 wide, which makes the dimensions differ.
    const std::string small = trainingSet("e", Labels(32, 64));
    ASSERT_TRUE(writeBaseImage(file("e/base.tif"), 64));
    const std::string result = trainingSet("f", standardLabels(), {{"TAMSKFILE", "SRF"}});

    // The temporary TrainingData is constructed and discarded inside the call, so just the message
    // of the exception remains to compare.
    auto refusal = [](const std::vector<std::string>& names) {
        return thrownMessage<Fenwar::IOException>([&] { TrainingData(names, Fenwar::ProgressRange(), false, 16); });
    };
    EXPECT_EQ(refusal({good, good}), "Sorvik training files " + good + " and " + good + " are the same file!");
    EXPECT_EQ(refusal({good, sameBase}),
              "Base image files " + file("a/base.tif") + " and " + file("a/base.tif") + " are the same file!");
    // The later file is named first and the one it is compared with second.
    EXPECT_EQ(refusal({good, classes}), "Sorvik training files " + classes + "\nand " + good + " are not compatible");
    EXPECT_EQ(refusal({good, fourBands}), "Sorvik training file is associated with base image " + file("d/d-base.tif") +
                                              " with incompatible number of bands\nExpected 3, got 4.");
    EXPECT_EQ(refusal({small}), "STF image and base image have different dimensions!");
    EXPECT_EQ(refusal({result}), "File open error:\nAttempt to read training file metadata from non training file");
    EXPECT_THAT(refusal({file("missing.tif")}), ::testing::StartsWith("File open error:\n"));
    // The first two files fit together, so the third is refused while those two and their base
    // images are open. This is the case in which the release checked below matters most.
    EXPECT_THAT(refusal({good, other, small}), "STF image and base image have different dimensions!");

    // Nothing of a failed construction stays open.
    for (const std::string& path : {good, other, small, file("a/base.tif"), file("b/b-base.tif"), file("e/base.tif")})
        EXPECT_EQ(Corrig::ImageFile::referenceCount(path), 0) << path;
}

// The helper trainingSet is not used here, since it would drop the first character of the text and
// create an image file under the rest.
TEST_P(TrainingDataTest, ABaseImageNamedByAnInMemoryOpenTextIsRefused)
{
    // A training file is outside input: its base image is a path, never a text that makes the
    // raster library read memory at an address the file names.
    std::vector<uint8_t> memory(64 * 64 * 3, 7);
    const std::string text = Corrig::ImageFile::memoryOpenText(64, 64, 3, "Byte", memory.data());
    std::string lower = text;
    // The second text differs in its first three characters, which become lower case, so the
    // refusal may not depend on how the prefix is written.
    lower.replace(0, 3, "mem");
    for (const std::string& named : {text, lower}) {
        SCOPED_TRACE(named);
        Items items = trainingItems();
        items["IMGFILES"] = named;
        std::filesystem::create_directories(env.root() / "mem");
        const std::string path = file("mem/train.tif");
        std::filesystem::remove(path);
        ASSERT_TRUE(writeLabelRaster(path, standardLabels(), Layout::StrippedTiff, items));
        EXPECT_THAT(thrownMessage<Fenwar::IOException>([&] { TrainingData({path}, Fenwar::ProgressRange(), false, 16); }),
                    HasSubstr("not the path of an image file"));
    }
    // The classifier's own in-memory images still open, without switching such texts on for
    // the whole process.
    Corrig::ImageFile own(64, 64, 3, "Byte", memory.data());
    EXPECT_EQ(own.getWidth(), 64);
    // GDAL returns the given default, null here, for an option that is not set. Any other result
    // would mean that opening an image had changed the configuration.
    EXPECT_EQ(CPLGetConfigOption("GDAL_MEM_ENABLE_OPEN", nullptr), nullptr);
}

TEST_P(TrainingDataTest, ResetClosesEveryFileAndImage)
{
    const std::string path = trainingSet("reset", standardLabels());
    TrainingData data({path}, Fenwar::ProgressRange(), false, 16);
    // Images of two tiles are loaded first, so that the reset has kept images to drop as well as
    // open files.
    ASSERT_NE(data.readTrainingImage(0), nullptr);
    ASSERT_NE(data.readLabelImage(1), nullptr);
    EXPECT_EQ(Corrig::ImageFile::referenceCount(path), 1);
    data.reset();
    EXPECT_EQ(Corrig::ImageFile::referenceCount(path), 0);
    EXPECT_EQ(Corrig::ImageFile::referenceCount(file("reset/base.tif")), 0);
    EXPECT_EQ(data.getNumTiles(), 0);
    EXPECT_EQ(data.getNumTrainingFiles(), 0);
    EXPECT_TRUE(data.getClassIds().empty());
    EXPECT_TRUE(data.getClassTileMap().empty());
    EXPECT_EQ(data.getNormalizer().getNumBands(), 0);
    // A second reset finds nothing to release and must leave the object just as empty.
    data.reset();
    EXPECT_EQ(data.getNumTiles(), 0);
    {
        TrainingData kept({path}, Fenwar::ProgressRange(), false, 8);
        EXPECT_EQ(kept.getPadding(), 8);
        EXPECT_EQ(kept.getCellSize(), 8);
        // The limits are in cells. An area of 64 and an extent of 10 allow 8 by 8 or 10 by 6
        // cells, but not 10 by 10.
        EXPECT_EQ(kept.getMaxTileArea(), 64);
        EXPECT_EQ(kept.getMaxTileExtent(), 10);
        EXPECT_EQ(Corrig::ImageFile::referenceCount(path), 1);
    }
    // Leaving the block closes the file through the destructor, without a call of reset.
    EXPECT_EQ(Corrig::ImageFile::referenceCount(path), 0);
}

// The class ids of the data are empty while its class info still offers the background as default
// class. As no class is required, none can be missing, and hasTilesForAllClasses returns true.
TEST_P(TrainingDataTest, NoTrainingFilesGiveNoTilesAndOnlyTheBackground)
{
    ShownFractions monitor;
    TrainingData data({}, Fenwar::ProgressRange(&monitor, 0.0, 1.0, 0.0, 1.0), false, 16);
    EXPECT_EQ(data.getNumTrainingFiles(), 0);
    EXPECT_EQ(data.getNumTiles(), 0);
    EXPECT_TRUE(data.getClassIds().empty());
    EXPECT_THAT(data.getClassInfo().getClassIds(), ElementsAre(0));
    EXPECT_EQ(data.getClassInfo().getLabel(0), "Background");
    EXPECT_EQ(data.getClassInfo().getDefaultClass(), 0);
    EXPECT_TRUE(monitor.shown.empty());
    std::vector<int32_t> missing;
    EXPECT_TRUE(data.hasTilesForAllClasses(missing));
    EXPECT_TRUE(missing.empty());
}

// GoogleTest runs TEST_P bodies only through an instantiation of their suite, so the tests above
// depend on this line.
TAMSK_LOCALE_TESTS(TrainingDataTest);

} // namespace
} // namespace classifier_test
