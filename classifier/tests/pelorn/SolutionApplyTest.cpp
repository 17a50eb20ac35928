// A trained solution applied to a whole image file tile by tile: result files read back with
// GDAL, merging, cancel, the refusals, and agreement with the in-memory classification.
#include <cstdlib>
#include <filesystem>

#include <gdal.h>
#include <gmock/gmock.h>

#include "PelornTestSupport.h"
#include "TrainingRunTestSupport.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/PelornEngine.h"
#include "classifier/pelorn/PelornSolution.h"

namespace {

using classifier_test::CaptureHandler;
using classifier_test::Items;
using classifier_test::Labels;
using pelorn_test::Patch;
using pelorn_test::RecordingManager;
using ::testing::HasSubstr;

// Each inner list is the colour of one vertical stripe, with one value per band. In an image 64
// pixels wide the dark stripe covers columns 0 to 31 and the light one 32 to 63.
const std::vector<std::vector<uint8_t>> kTwoColours = {{90, 20, 20}, {200, 200, 200}};
// Used with a width of 96, which gives stripes of 32 columns. The training patches start at
// columns 4, 36 and 72 and are 12 wide, so each lies within one stripe.
const std::vector<std::vector<uint8_t>> kThreeColours = {{90, 20, 20}, {200, 200, 200}, {40, 140, 60}};

// What GDAL itself reads from a result file.
struct ResultFile {
    int bands = 0;
    std::string kind;
    std::string type;
    // Holds "-" when the file has no such item, which keeps an absent bias apart from an empty
    // one.
    std::string bias;
    // One vector per band in row order: the pixel at column x and row y has the index y * width +
    // x.
    std::vector<std::vector<uint8_t>> pixels;
};

// Reads the file through GDAL directly and not through the program's own image classes, so an
// error shared by its writer and reader cannot hide. If the file does not open, a failure is
// recorded and an empty result is returned.
ResultFile readResult(const std::string& path)
{
    ResultFile out;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) {
        ADD_FAILURE() << "GDAL cannot open " << path;
        return out;
    }
    out.bands = GDALGetRasterCount(dataset);
    const char* kind = GDALGetMetadataItem(dataset, "TAMSKFILE", nullptr);
    const char* type = GDALGetMetadataItem(dataset, "SRFTYPE", nullptr);
    out.kind = kind ? kind : "";
    out.type = type ? type : "";
    const char* bias = GDALGetMetadataItem(dataset, "BIAS", nullptr);
    out.bias = bias ? bias : "-";
    const int w = GDALGetRasterXSize(dataset);
    const int h = GDALGetRasterYSize(dataset);
    // GDAL numbers bands from 1, while the pixels vector starts at 0.
    for (int b = 1; b <= out.bands; ++b) {
        std::vector<uint8_t> band(size_t(w) * size_t(h));
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Read, 0, 0, w, h, band.data(), w, h, GDT_Byte, 0, 0),
                  CE_None);
        out.pixels.push_back(std::move(band));
    }
    GDALClose(dataset);
    return out;
}

class SolutionApplyTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The base class comes first because the test folder is created there and file() builds
        // its paths from it.
        fixture::TempEnvTest::SetUp();
        // Both random sources are fixed, the C library's and the program's own, so that training
        // repeats from run to run.
        std::srand(1);
        Fenwar::Random::global().seed(7);
    }
    std::string file(const std::string& name) const { return (env.root() / name).string(); }

    // Writes a striped base image and a label raster of the same size into one folder and returns
    // the path of the label raster. The patches are the labelled squares, and the entries in
    // changes replace or extend the standard metadata items key by key.
    std::string trainingSet(const std::string& folder, const std::vector<std::vector<uint8_t>>& colours,
                            int32_t width, const std::vector<Patch>& patches, const Items& changes = {})
    {
        std::filesystem::create_directories(env.root() / folder);
        pelorn_test::writeStripes(file(folder + "/base.tif"), width, 64, colours);
        Labels labels(width, 64);
        for (const Patch& p : patches)
            labels.fillRect(p.x, p.y, p.size, p.size, p.classId);
        Items items = classifier_test::trainingItems();
        for (const auto& [key, value] : changes)
            items[key] = value;
        const std::string path = file(folder + "/train.tif");
        EXPECT_TRUE(classifier_test::writeLabelRaster(path, labels, classifier_test::Layout::StrippedTiff, items));
        return path;
    }

    // A trained two-class "Pure Spectral" solution over folder "two".
    void trainTwoClass(Pelorn::PelornSolution& solution)
    {
        Tamsk::Options o = Pelorn::PelornEngine::instance().getInfo().presetOptions.at(1);
        // Set after the preset has been copied, so that it replaces the preset's own seed.
        o.set("random-seed", 7);
        solution.setOptions(o);
        // The patch of class 0 covers columns 4 to 15 in the dark stripe, that of class 1 columns
        // 40 to 51 in the light one.
        solution.train({trainingSet("two", kTwoColours, 64, {{4, 4, 12, 0}, {40, 36, 12, 1}})}, &manager);
    }
    void trainThreeClass(Pelorn::PelornSolution& solution)
    {
        Tamsk::Options o = Pelorn::PelornEngine::instance().getInfo().presetOptions.at(1);
        o.set("random-seed", 7);
        solution.setOptions(o);
        // The three metadata lists run in parallel: the second name, the second colour and the id
        // 1 belong to the same class. The standard items are replaced here because a third class
        // is needed.
        solution.train({trainingSet("three", kThreeColours, 96, {{4, 4, 12, 0}, {36, 20, 12, 1}, {72, 40, 12, 2}},
                                    {{"CLASSES", "Background,Tumor,Stroma"},
                                     {"COLORS", "0x000000,0xff0000,0x00ff00"},
                                     {"CLASSIDS", "0,1,2"}})},
                       &manager);
    }

    // Gives the labels of the whole image classified in one piece, as the reference for the files
    // written tile by tile.
    std::vector<uint8_t> classified(Tamsk::Solution& solution, const std::string& base)
    {
        Corrig::Image<float> image = pelorn_test::readBase(base);
        Corrig::Image<uint8_t> labels;
        solution.classify(image, labels);
        const size_t n = size_t(labels.getWidth()) * size_t(labels.getHeight());
        return std::vector<uint8_t>(labels.getBand(0), labels.getBand(0) + n);
    }

    // Must stay above the message scope that uses it: members are destroyed in reverse order, so
    // the scope ends before its handler goes away.
    CaptureHandler capture;
    Fenwar::Msg::GlobalScope quiet{Fenwar::Msg::kDefaultMask, &capture};
    RecordingManager manager;
    Tamsk::ApplyOptions options;
};

TEST_F(SolutionApplyTest, TwoClassesGiveOneRealBandWithItsMetadata)
{
    Pelorn::PelornSolution solution;
    trainTwoClass(solution);
    const std::string base = file("two/base.tif");
    // An empty list of windows stands for the whole image, which is then processed as a single
    // tile.
    solution.apply(base, file("result.tif"), options, &manager, {});
    const ResultFile result = readResult(file("result.tif"));
    EXPECT_EQ(result.bands, 1);
    EXPECT_EQ(result.kind, "SRF");
    EXPECT_EQ(result.type, "REAL");
    // Training leaves the bias as it was, empty in a new solution: the result holds no bias
    // (its empty item, which GTiff does not keep once the file is closed).
    EXPECT_TRUE(solution.bias.empty());
    EXPECT_EQ(result.bias, "-");
    // Scores of the dark left half fall below the middle of the scale, those of the right half above.
    EXPECT_LT(result.pixels[0][10 * 64 + 5], 128);
    // Row 10 is sampled at column 5 in the dark stripe and at column 60 in the light one.
    EXPECT_GT(result.pixels[0][10 * 64 + 60], 128);
    EXPECT_EQ(manager.messages.back(), "Classifying image...");
    EXPECT_TRUE(std::filesystem::exists(base));
}

TEST_F(SolutionApplyTest, DiscreteLabelsEqualTheInMemoryClassification)
{
    Pelorn::PelornSolution solution;
    trainThreeClass(solution);
    const std::string base = file("three/base.tif");
    // The result type is left at its default. Three classes then give one band of labels, whereas
    // two classes give one band of real values.
    solution.apply(base, file("auto.tif"), options, &manager, {});
    const ResultFile automatic = readResult(file("auto.tif"));
    EXPECT_EQ(automatic.bands, 1);
    EXPECT_EQ(automatic.type, "DISCRETE");
    EXPECT_EQ(automatic.pixels[0], classified(solution, base));

    // Asked for explicitly, real values take one band per class when there are three classes.
    options.resultType = Tamsk::REAL_VALUED;
    solution.apply(base, file("real.tif"), options, &manager, {});
    EXPECT_EQ(readResult(file("real.tif")).bands, 3);
}

TEST_F(SolutionApplyTest, MergingKeepsThePixelsOutsideTheWindows)
{
    Pelorn::PelornSolution solution;
    trainTwoClass(solution);
    const std::string base = file("two/base.tif");
    options.resultType = Tamsk::DISCRETE;
    // The window covers columns 32 to 63 over the full height, so only the right half is computed.
    solution.apply(base, file("merged.tif"), options, &manager, {{32, 0, 0, 32, 64, 0}});
    const ResultFile right = readResult(file("merged.tif"));
    const std::vector<uint8_t> whole = classified(solution, base);
    // Pixels outside the window hold 255 in a new label file, and those inside equal the
    // classification in memory.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(right.pixels[0][size_t(y * 64 + x)], x < 32 ? 255 : whole[size_t(y * 64 + x)]) << x << "," << y;

    // With merging on, the second run fills in the left half and must leave the right half of the
    // existing file alone. Without it the right half would not be expected to survive, and the
    // comparison with the whole image would not hold.
    options.mergeIntoExisting = true;
    solution.apply(base, file("merged.tif"), options, &manager, {{0, 0, 0, 32, 64, 0}});
    EXPECT_EQ(readResult(file("merged.tif")).pixels[0], whole);
}

TEST_F(SolutionApplyTest, CancelBetweenTilesHaltsAndClosesTheFile)
{
    Pelorn::PelornSolution solution;
    trainTwoClass(solution);
    options.resultType = Tamsk::DISCRETE;
    RecordingManager cancelling;
    cancelling.stopAfter = 1; // the first question after the first tile answers stop
    // Stopping is a normal outcome and not an error: apply returns, and the halt shows only in the
    // last message and in the pixels that were left out.
    EXPECT_NO_THROW(solution.apply(file("two/base.tif"), file("halted.tif"), options, &cancelling,
                                   {{0, 0, 0, 32, 64, 0}, {32, 0, 0, 32, 64, 0}}));
    EXPECT_EQ(cancelling.messages.back(), "Apply halted");
    // The halted file must open as a regular image. The first window has its labels, while the
    // second still holds the fill value 255.
    const ResultFile halted = readResult(file("halted.tif"));
    EXPECT_NE(halted.pixels[0][10 * 64 + 5], 255);
    EXPECT_EQ(halted.pixels[0][10 * 64 + 60], 255);
}

TEST_F(SolutionApplyTest, RefusalsComeBeforeAnyOutput)
{
    Pelorn::PelornSolution solution;
    trainTwoClass(solution);
    // A single stripe whose colour has four values, which makes an image of four bands for a
    // solution trained on three.
    pelorn_test::writeStripes(file("four.tif"), 32, 32, {{1, 2, 3, 4}});
    try {
        solution.apply(file("four.tif"), file("never.tif"), options, &manager, {});
        FAIL();
    } catch (const Fenwar::Exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("Classifier trained for images with 3 bands,\n"
                                        "but attempt made to apply to image with 4 bands."));
    }
    // The band check has to come before the output is created, so that a refused run leaves no
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(file("never.tif")));

    // The number selects a format that cannot be created, which the message names as CIF. The
    // input is valid here, so the format alone is the reason for the refusal.
    options.fileFormat = 7;
    try {
        solution.apply(file("two/base.tif"), file("cif.cif"), options, &manager, {});
        FAIL();
    } catch (const Fenwar::Exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("Couldn't create file with format: CIF"));
    }

    // Back to a format that can be written; otherwise the refusal above could hide the one for the
    // missing input.
    options.fileFormat = 1;
    try {
        solution.apply(file("missing.tif"), file("never.tif"), options, &manager, {});
        FAIL();
    } catch (const Fenwar::IOException& e) {
        EXPECT_THAT(e.what(), HasSubstr("Error while loading input file:"));
    }
}

TEST_F(SolutionApplyTest, AResultNameThatCannotBeLookedUpIsTheLibrarysOwnError)
{
    Pelorn::PelornSolution solution;
    trainTwoClass(solution);
    // A name component longer than any file system takes: the lookup for a result to merge
    // into finds none, and the new file cannot be made.
    options.mergeIntoExisting = true;
    const std::string name = file(std::string(300, 'r') + ".tif");
    // Expects the library's own exception type. An error thrown by std::filesystem during the
    // lookup is of another type and would fail this check.
    EXPECT_THROW(solution.apply(file("two/base.tif"), name, options, &manager, {}), Fenwar::Exception);
}

TEST_F(SolutionApplyTest, OtherResultTypesAreAutoAndNoneWritesNothing)
{
    Pelorn::PelornSolution solution;
    trainTwoClass(solution);
    // Values outside the known result types are handled as automatic, which for two classes means
    // a single band of real values.
    for (const int32_t type : {5, -1}) {
        options.resultType = type;
        const std::string name = file("auto" + std::to_string(type) + ".tif");
        solution.apply(file("two/base.tif"), name, options, &manager, {});
        const ResultFile result = readResult(name);
        EXPECT_EQ(result.bands, 1) << type;
        EXPECT_EQ(result.type, "REAL") << type;
    }
    // With no result wanted, the tiles are still processed, as the log shows, but no file is
    // created.
    options.resultType = Tamsk::NONE;
    solution.apply(file("two/base.tif"), file("none.tif"), options, &manager, {});
    EXPECT_FALSE(std::filesystem::exists(file("none.tif")));
    EXPECT_THAT(capture.text(), HasSubstr("Solution::apply NONE srf\n"));
    EXPECT_THAT(capture.text(), HasSubstr("Processing tile 1 of 1\n"));
}

TEST_F(SolutionApplyTest, AResultNameWithACommaIsAnInMemoryFile)
{
    Pelorn::PelornSolution solution;
    trainTwoClass(solution);
    // Filled with 7, which is neither of the two class labels, so a pixel that was never written
    // would differ from the reference.
    std::vector<uint8_t> buffer(64 * 64, 7);
    // The name describes the buffer itself, so the labels are written straight into it. It must
    // have the size of the input, 64 by 64 with one byte per pixel, and must stay alive until
    // apply has returned.
    const std::string name = Corrig::ImageFile::memoryOpenText(64, 64, 1, "Byte", buffer.data());
    ASSERT_NE(name.find(','), std::string::npos);
    options.resultType = Tamsk::DISCRETE;
    solution.apply(file("two/base.tif"), name, options, &manager, {});
    EXPECT_EQ(buffer, classified(solution, file("two/base.tif")));
}

// A solution whose features smooth and open: the file, tile by tile with its margins, and the
// image in memory agree.
TEST_F(SolutionApplyTest, NeighbourhoodFeaturesAgreeWithTheInMemoryClassification)
{
    pelorn_test::GrammarFile grammar("SimpleSpectralFeature -> band(IMAGE, @BAND_INDEX, 0)\n"
                                     "TextureFeature -> gaussSmooth(band(IMAGE, 0, 0), 1.5)\n"
                                     "MorphoFeature -> open(band(IMAGE, 0, 0), 0, 2)\n");
    Pelorn::PelornSolution solution;
    // The default preset is used because the textural and morphological features, off in "Pure
    // Spectral", are what need neighbouring pixels.
    Tamsk::Options o = Pelorn::PelornEngine::instance().getInfo().presetOptions.at(0);
    o.set("random-seed", 7);
    o.set("grammar-file", grammar.path);
    // One feature of each kind, a morphological cycle after every iteration and two iterations
    // keep the training short and still lead to the second stage checked below.
    o.set("initial-textural-features", 1);
    o.set("initial-morpho-features", 1);
    o.set("morpho-cycle-interval", 1);
    o.set("max-iterations", 2);
    solution.setOptions(o);
    solution.train({trainingSet("two", kTwoColours, 64, {{4, 4, 12, 0}, {40, 36, 12, 1}})}, &manager);
    ASSERT_EQ(solution.stages.size(), 2u);
    // The smoothing and the opening look beyond the pixel itself. Each tile is therefore read with
    // a margin of 3 pixels; with a smaller one, labels near tile borders could differ from those
    // of the whole image.
    EXPECT_EQ(solution.requiredPadding(), 3);
    options.resultType = Tamsk::DISCRETE;
    solution.apply(file("two/base.tif"), file("smooth.tif"), options, &manager, {});
    EXPECT_EQ(readResult(file("smooth.tif")).pixels[0], classified(solution, file("two/base.tif")));
}

} // namespace
