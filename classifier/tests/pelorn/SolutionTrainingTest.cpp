// Solutions trained end to end from generated training files, stored and restored, applied to
// image files tile by tile and to images in memory, and the refusals of training and applying.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gdal.h>
#include <gmock/gmock.h>

#include "PelornTestSupport.h"
#include "TrainingRunTestSupport.h"
#include "classifier/fenwar/Random.h"
#include "classifier/fenwar/Stopwatch.h"
#include "classifier/pelorn/PelornEngine.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/tamsk/ImageClassifier.h"
#include "classifier/tamsk/TrainingData.h"

namespace {

using classifier_test::CaptureHandler;
using classifier_test::Items;
using classifier_test::Labels;
using pelorn_test::Patch;
using pelorn_test::RecordingManager;
using ::testing::HasSubstr;

const std::vector<std::vector<uint8_t>> kTwoColours = {{90, 20, 20}, {200, 200, 200}};
const std::vector<std::vector<uint8_t>> kThreeColours = {{90, 20, 20}, {200, 200, 200}, {40, 140, 60}};

Tamsk::Options preset(const std::string& name)
{
    const Tamsk::EngineInfo& info = Pelorn::PelornEngine::instance().getInfo();
    for (size_t i = 0; i < info.presetNames.size(); ++i)
        if (info.presetNames[i] == name)
            return info.presetOptions[i];
    ADD_FAILURE() << "no preset " << name;
    return {};
}

std::string recordedText(const Pelorn::PelornSolution& solution)
{
    std::ostringstream out;
    Fenwar::DataStream stream;
    stream.openOutput(out);
    solution.record(stream);
    return out.str();
}

void restoreText(Pelorn::PelornSolution& solution, const std::string& text)
{
    std::istringstream in(text);
    Fenwar::DataStream stream(in);
    solution.restore(stream);
}

class SolutionTrainingTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        std::srand(1);
        Fenwar::Random::global().seed(7);
    }

    std::string file(const std::string& name) const { return (env.root() / name).string(); }

    // A base image of stripes and a training file with the patches, in their own folder.
    std::string trainingSet(const std::string& folder, const std::vector<std::vector<uint8_t>>& colours,
                            int32_t width, const std::vector<Patch>& patches, const Items& changes = {})
    {
        std::filesystem::create_directories(env.root() / folder);
        pelorn_test::writeStripes(file(folder + "/base.tif"), width, 64, colours);
        Labels labels(width, 64);
        for (const Patch& p : patches)
            labels.fillRect(p.x, p.y, p.size, p.size, p.classId);
        Items items = classifier_test::trainingItems();
        items["NBANDS"] = std::to_string(colours.front().size());
        for (const auto& [key, value] : changes)
            items[key] = value;
        const std::string path = file(folder + "/train.tif");
        EXPECT_TRUE(classifier_test::writeLabelRaster(path, labels, classifier_test::Layout::StrippedTiff, items));
        return path;
    }
    std::string twoClassSet() { return trainingSet("two", kTwoColours, 64, twoPatches); }
    std::string threeClassSet()
    {
        return trainingSet("three", kThreeColours, 96, threePatches,
                           {{"CLASSES", "Background,Tumor,Stroma"},
                            {"COLORS", "0x000000,0xff0000,0x00ff00"},
                            {"CLASSIDS", "0,1,2"}});
    }

    void usePreset(Pelorn::PelornSolution& solution, const std::string& name, const Tamsk::Options& extra = {})
    {
        Tamsk::Options o = preset(name);
        o.set("random-seed", 7);
        for (const auto& [key, value] : extra.entries())
            o.set(key, value);
        solution.setOptions(o);
    }

    // The share of the patches' pixels that classify to their class.
    double markedAccuracy(Tamsk::Solution& solution, const std::string& base, int32_t width,
                          const std::vector<Patch>& patches)
    {
        Corrig::Image<float> image = pelorn_test::readBase(base);
        Corrig::Image<uint8_t> labels;
        solution.classify(image, labels);
        size_t right = 0;
        size_t total = 0;
        for (const Patch& p : patches)
            for (int32_t y = p.y; y < p.y + p.size; ++y)
                for (int32_t x = p.x; x < p.x + p.size; ++x) {
                    ++total;
                    right += labels.getBand(0)[size_t(y) * size_t(width) + size_t(x)] == p.classId;
                }
        return double(right) / double(total);
    }

    const std::vector<Patch> twoPatches = {{4, 4, 12, 0}, {40, 36, 12, 1}};
    const std::vector<Patch> threePatches = {{4, 4, 12, 0}, {36, 20, 12, 1}, {72, 40, 12, 2}};
    CaptureHandler capture;
    Fenwar::Msg::GlobalScope quiet{Fenwar::Msg::kDefaultMask, &capture};
    RecordingManager manager;
};

TEST_F(SolutionTrainingTest, PureSpectralRunGivesOneSpectralStage)
{
    const std::string train = twoClassSet();
    Pelorn::PelornSolution solution;
    usePreset(solution, "Pure Spectral");
    solution.train({train}, &manager);

    ASSERT_TRUE(solution.isTrained());
    ASSERT_EQ(solution.stages.size(), 1u);
    const Pelorn::PelornStage& stage = *solution.stages[0];
    EXPECT_EQ(stage.name, "Spectral");
    EXPECT_EQ(stage.featureGenerator.getFixedFeatures().size(), 3u);
    EXPECT_TRUE(stage.featureGenerator.getProductions().empty());
    // One pass of one iteration: one decision reported.
    EXPECT_EQ(solution.progressSteps, 1u);
    ASSERT_FALSE(manager.messages.empty());
    EXPECT_EQ(manager.messages.back(), "Learning complete");
    EXPECT_EQ(solution.bandCount, 3u);
    EXPECT_EQ(solution.classInfo.getNumClasses(), 2);
    // Nothing of the run stays behind.
    EXPECT_EQ(solution.tileSet.activeTileCount, 0u);
    EXPECT_TRUE(solution.stageInputs.empty());
    EXPECT_TRUE(stage.featureImages.empty());
    EXPECT_GE(markedAccuracy(solution, file("two/base.tif"), 64, twoPatches), 0.95);

    // Continued training keeps the chain of stages.
    const Pelorn::PelornStage* kept = solution.stages[0].get();
    solution.train({train}, &manager);
    ASSERT_EQ(solution.stages.size(), 1u);
    EXPECT_EQ(solution.stages[0].get(), kept);
    EXPECT_EQ(solution.progressSteps, 1u);
}

TEST_F(SolutionTrainingTest, AtrRunEstimatesByObjects)
{
    Pelorn::PelornSolution solution;
    Tamsk::Options extra;
    extra.set("atr", true);
    usePreset(solution, "Pure Spectral", extra);
    solution.train({twoClassSet()}, &manager);
    ASSERT_TRUE(solution.isTrained());
    EXPECT_EQ(solution.stages[0]->atrPassCount, 1);
    EXPECT_GE(markedAccuracy(solution, file("two/base.tif"), 64, twoPatches), 0.95);
}

// In FOA mode a marked object counts as found once its most foreground-like pixel is: the one
// object is one bag, and the threshold moves up towards its winner. The classes lie so far
// apart that the threshold's prior would round to 1 and the object could never be found.
TEST_F(SolutionTrainingTest, FocusOfAttentionRunScoresTheObjectAsOneBag)
{
    Pelorn::PelornSolution solution;
    Tamsk::Options extra;
    extra.set("focus-of-attention", true);
    usePreset(solution, "Pure Spectral", extra);
    solution.train({twoClassSet()}, &manager);
    ASSERT_TRUE(solution.isTrained());
    EXPECT_GE(markedAccuracy(solution, file("two/base.tif"), 64, {twoPatches[0]}), 0.95);
    EXPECT_GT(markedAccuracy(solution, file("two/base.tif"), 64, {twoPatches[1]}), 0.0);
    const std::string log = capture.text();
    EXPECT_THAT(log, HasSubstr("FOA markup is  enabled\n"));
    EXPECT_THAT(log, HasSubstr("Scanning bag 0\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Scanning bag 1\n")));
}

TEST_F(SolutionTrainingTest, PinnedRunsGiveIdenticalStoredTexts)
{
    const std::string train = twoClassSet();
    std::string texts[2];
    for (std::string& text : texts) {
        std::srand(1);
        Pelorn::PelornSolution solution;
        usePreset(solution, "Default", [] {
            Tamsk::Options o;
            o.set("max-iterations", 4);
            o.set("initial-textural-features", 2);
            o.set("initial-morpho-features", 1);
            o.set("morpho-cycle-interval", 2);
            return o;
        }());
        // Feature costs decide ties: a clock that never moves makes them all 0.
        const Fenwar::Stopwatch::Clock previous = Fenwar::Stopwatch::setClock([] { return int32_t(0); });
        solution.train({train}, &manager);
        Fenwar::Stopwatch::setClock(previous);
        text = recordedText(solution);
    }
    EXPECT_EQ(texts[0], texts[1]);
}

TEST_F(SolutionTrainingTest, DefaultThreeClassRunClassifiesTheMarks)
{
    const std::string train = threeClassSet();
    Pelorn::PelornSolution solution;
    Tamsk::Options extra;
    extra.set("max-iterations", 8);
    extra.set("morpho-cycle-interval", 2);
    usePreset(solution, "Default", extra);
    solution.train({train}, &manager);
    ASSERT_EQ(solution.stages.size(), 2u);
    EXPECT_EQ(solution.stages[0]->name, "Spectral/Textural");
    EXPECT_EQ(solution.stages[1]->name, "Morphological");
    // One class band per class feeds the morphological stage.
    EXPECT_EQ(solution.stages[1]->featureGenerator.getNumBands(), 3);
    EXPECT_EQ(solution.stages[1]->featureGenerator.getFixedFeatures().size(), 3u);
    EXPECT_GE(markedAccuracy(solution, file("three/base.tif"), 96, threePatches), 0.90);
    // The best result so far is shown once per pass and active tile, the last flagged.
    ASSERT_FALSE(manager.shownLast.empty());
    EXPECT_TRUE(manager.shownLast.back());
}

// Two close colours in four stripes: the features soon have every mark right, and then reach
// further than the tiles' margin, or the first stage changes what the second works on. A run
// that ends for every mark right ends only where the solution as it stands has every mark right
// on the slide, at a step known in advance for this seed.
TEST_F(SolutionTrainingTest, ARunEndedForEveryMarkRightHasEveryMarkRight)
{
    const std::vector<std::vector<uint8_t>> colours = {
        {120, 100, 100}, {128, 106, 104}, {120, 100, 100}, {128, 106, 104}};
    const std::vector<Patch> patches = {{4, 4, 10, 0}, {18, 30, 10, 1}, {34, 10, 10, 0}, {50, 40, 10, 1}};
    const std::string train = trainingSet("close", colours, 64, patches);
    Pelorn::PelornSolution solution;
    Tamsk::Options extra;
    extra.set("random-seed", 35);
    extra.set("stop-if-stalled", true);
    extra.set("max-stall-time", 2);
    extra.set("morpho-cycle-interval", 3);
    extra.set("initial-textural-features", 2);
    extra.set("initial-morpho-features", 1);
    extra.set("max-iterations", 300);
    usePreset(solution, "Default", extra);
    const Fenwar::Stopwatch::Clock previous = Fenwar::Stopwatch::setClock([] { return int32_t(0); });
    solution.train({train}, &manager);
    Fenwar::Stopwatch::setClock(previous);
    EXPECT_EQ(solution.stopCause, Pelorn::PelornSolution::StopCause::EveryMarkRight);
    EXPECT_EQ(markedAccuracy(solution, file("close/base.tif"), 64, patches), 1.0);
    // Three steps of the first stage, then 2 + 2 x 3 steps and one more of every mark right,
    // counted where the accuracy is known: not at the four at which the first stage kept a change.
    EXPECT_EQ(solution.progressSteps, 16u);
}

// At every step of the last stage, the class scores its tiles give (the stage's classifier on
// the tiles' feature images, the tile's own pixels) against those of the whole slide under the
// solution as it stands, as an apply of it gives them: the stage's accuracy on the marks is then
// the solution's.
class WholeSlideComparison : public RecordingManager {
public:
    WholeSlideComparison(Pelorn::PelornSolution& trained, Corrig::Image<float> base)
        : solution(trained), slide(std::move(base))
    {
    }
    bool shouldContinue() override
    {
        if (!statuses.empty() && statuses.back().find("Accuracy:") != std::string::npos)
            compare();
        return RecordingManager::shouldContinue();
    }
    // Sums taken over another extent may round differently in the last bits; a score that
    // comes out undefined comes out so in both.
    static bool sameScore(float tile, float whole)
    {
        if (std::isnan(tile) || std::isnan(whole))
            return std::isnan(tile) && std::isnan(whole);
        return std::abs(tile - whole) <= 1e-4f * std::max(1.0f, std::abs(whole));
    }
    void compare()
    {
        Corrig::Image<float> normalised(slide);
        solution.imageNormalizer.renormalize(&normalised);
        const std::unique_ptr<Corrig::Image<float>> whole(
            solution.generateResultImage(normalised, Fenwar::ProgressRange()));
        const Pelorn::PelornStage& last = *solution.stages.back();
        const Tamsk::TrainingData& data = *solution.tileSet.trainingData;
        ++steps;
        size_t differing = 0;
        for (uint32_t j = 0; j < solution.tileSet.activeTileCount; ++j) {
            const unsigned t = solution.tileSet.tileOrder[j];
            ImageClassifier classifier;
            classifier.twoClassSingleBand = solution.classInfo.getNumClasses() == 2;
            const std::unique_ptr<Corrig::Image<float>> scores(
                classifier.classify(last.featureImages.at(t), last.classifier.get()));
            const Corrig::Image<float> own(*scores, data.getTileInImage(int32_t(t)));
            const Corrig::Window at = data.getTileWindow(int32_t(t));
            for (int32_t b = 0; b < own.getNumBands(); ++b)
                for (int32_t y = 0; y < at.height; ++y)
                    for (int32_t x = 0; x < at.width; ++x)
                        differing += !sameScore(
                            own.getBand(b)[size_t(y) * size_t(at.width) + size_t(x)],
                            whole->getBand(b)[size_t(at.y + y) * size_t(slide.getWidth()) + size_t(at.x + x)]);
        }
        if (differing > 0)
            mismatches.push_back("step " + std::to_string(solution.progressSteps) + ": " +
                                 std::to_string(differing) + " scores");
    }

    Pelorn::PelornSolution& solution;
    Corrig::Image<float> slide;
    uint32_t steps = 0;
    std::vector<std::string> mismatches;
};

// Two close colours in four stripes. On the narrow slide some marks touch its edges: the tiles
// there must see the slide's edge where a whole-slide apply sees it. On the wide one the marks
// lie far from its edges; in both, changes that the stages keep come to reach further than the
// margin the tiles were read with, within a pass.
TEST_F(SolutionTrainingTest, EveryStepClassifiesItsTilesAsTheWholeSlide)
{
    const std::vector<std::vector<uint8_t>> colours = {
        {120, 100, 100}, {128, 106, 104}, {120, 100, 100}, {128, 106, 104}};
    struct Case {
        std::string name;
        int32_t width;
        std::vector<Patch> patches;
        int32_t seed;
    };
    const std::vector<Case> cases = {
        {"close", 64, {{4, 4, 10, 0}, {18, 30, 10, 1}, {34, 10, 10, 0}, {50, 40, 10, 1}}, 35},
        {"wide", 320, {{20, 4, 10, 0}, {100, 30, 10, 1}, {180, 10, 10, 0}, {260, 40, 10, 1}}, 1}};
    for (const Case& c : cases) {
        const std::string train = trainingSet(c.name, colours, c.width, c.patches);
        Pelorn::PelornSolution solution;
        Tamsk::Options extra;
        extra.set("random-seed", c.seed);
        extra.set("stop-if-stalled", false);
        extra.set("morpho-cycle-interval", 3);
        extra.set("initial-textural-features", 2);
        extra.set("initial-morpho-features", 1);
        extra.set("max-iterations", 40);
        usePreset(solution, "Default", extra);
        WholeSlideComparison comparison(solution, pelorn_test::readBase(file(c.name + "/base.tif")));
        const Fenwar::Stopwatch::Clock previous = Fenwar::Stopwatch::setClock([] { return int32_t(0); });
        solution.train({train}, &comparison);
        Fenwar::Stopwatch::setClock(previous);
        EXPECT_GT(comparison.steps, 10u) << c.name;
        EXPECT_THAT(comparison.mismatches, ::testing::IsEmpty()) << c.name;
    }
}

// A change whose features would reach further than any tile's margin may be is taken back
// without being scored: the tiles never grow beyond that margin, and the solution never reaches
// further than the tiles it was scored on. With the clock standing still, such a change would
// otherwise be kept at equal accuracy and cost.
TEST_F(SolutionTrainingTest, AChangeReachingBeyondAnyMarginIsTakenBack)
{
    const pelorn_test::GrammarFile grammar("SimpleSpectralFeature -> band(IMAGE, @BAND_INDEX, 0)\n"
                                           "TextureFeature -> gaussSmooth(band(IMAGE, 0, 0), 1) {wt: 3}\n"
                                           "                | gaussSmooth(band(IMAGE, 0, 3), 40)\n"
                                           "MorphoFeature -> band(IMAGE, 0, 0)\n");
    const std::string train = trainingSet("wide", kTwoColours, 320, {{20, 4, 10, 0}, {100, 30, 10, 1}});
    Pelorn::PelornSolution solution;
    Tamsk::Options extra;
    extra.set("grammar-file", grammar.path);
    extra.set("stop-if-stalled", false);
    extra.set("morpho-cycle-interval", 3);
    extra.set("initial-textural-features", 1);
    extra.set("initial-morpho-features", 1);
    extra.set("max-iterations", 12);
    usePreset(solution, "Default", extra);
    WholeSlideComparison comparison(solution, pelorn_test::readBase(file("wide/base.tif")));
    const Fenwar::Stopwatch::Clock previous = Fenwar::Stopwatch::setClock([] { return int32_t(0); });
    solution.train({train}, &comparison);
    Fenwar::Stopwatch::setClock(previous);
    EXPECT_THAT(capture.text(),
                HasSubstr("Changed feature reaches further than a tile may be read, so undoing change\n"));
    EXPECT_LE(solution.contextMargin(), Tamsk::TrainingData::kMaxContextMargin);
    EXPECT_THAT(comparison.mismatches, ::testing::IsEmpty());
}

TEST_F(SolutionTrainingTest, StoredSolutionRestoresTheSameClassifier)
{
    const std::string train = twoClassSet();
    Pelorn::PelornSolution solution;
    Tamsk::Options extra;
    extra.set("max-iterations", 3);
    extra.set("morpho-cycle-interval", 1);
    usePreset(solution, "Default", extra);
    solution.train({train}, &manager);
    const std::string first = recordedText(solution);

    Pelorn::PelornSolution restored;
    restoreText(restored, first);
    EXPECT_TRUE(restored.isTrained());
    ASSERT_EQ(restored.stages.size(), solution.stages.size());
    for (size_t i = 0; i < solution.stages.size(); ++i)
        EXPECT_EQ(restored.stages[i]->name, solution.stages[i]->name);
    EXPECT_EQ(restored.getOptions(), solution.getOptions());
    EXPECT_EQ(restored.bandCount, solution.bandCount);
    EXPECT_EQ(restored.classInfo.getClassIds(), solution.classInfo.getClassIds());
    EXPECT_EQ(restored.requiredPadding(), solution.requiredPadding());

    const std::string second = recordedText(restored);
    Pelorn::PelornSolution again;
    restoreText(again, second);
    EXPECT_EQ(recordedText(again), second);

    Corrig::Image<float> image = pelorn_test::readBase(file("two/base.tif"));
    solution.imageNormalizer.renormalize(&image);
    std::unique_ptr<Corrig::Image<float>> before(solution.generateResultImage(image, Fenwar::ProgressRange()));
    std::unique_ptr<Corrig::Image<float>> after(restored.generateResultImage(image, Fenwar::ProgressRange()));
    // Two stages share the monitor's scale: each starts at its own half.
    RecordingManager monitor;
    ASSERT_EQ(solution.stages.size(), 2u);
    std::unique_ptr<Corrig::Image<float>> shown(
        solution.generateResultImage(image, Fenwar::ProgressRange(&monitor, 0.0, 1.0, 0.0, 1.0)));
    EXPECT_THAT(monitor.progress, ::testing::IsSupersetOf({0.0, 0.5}));
    ASSERT_EQ(before->getNumBands(), 1);
    ASSERT_EQ(after->getNumBands(), 1);
    const size_t pixels = size_t(image.getWidth()) * size_t(image.getHeight());
    for (size_t p = 0; p < pixels; ++p)
        ASSERT_NEAR(before->getBand(0)[p], after->getBand(0)[p], 1e-4 * std::max(1.0f, std::abs(before->getBand(0)[p])))
            << p;
}

TEST_F(SolutionTrainingTest, StageCountZeroStillRestoresTrained)
{
    Pelorn::PelornSolution empty;
    empty.classInfo.setClass("Background", 0, Fenwar::Color());
    const std::string text = recordedText(empty);
    Pelorn::PelornSolution restored;
    restoreText(restored, text);
    EXPECT_TRUE(restored.isTrained());
    EXPECT_TRUE(restored.stages.empty());
    EXPECT_EQ(restored.requiredPadding(), 0);
}

// Without stages the result is a copy of the image, and only the range's start is shown.
TEST_F(SolutionTrainingTest, AStagelessSolutionGivesACopyOfTheImage)
{
    Pelorn::PelornSolution empty;
    empty.bandCount = 2;
    Corrig::Image<float> image(3, 2, 2);
    for (int32_t b = 0; b < 2; ++b)
        for (int32_t p = 0; p < 6; ++p)
            image.getBand(b)[p] = float(10 * b + p);
    RecordingManager monitor;
    std::unique_ptr<Corrig::Image<float>> result(
        empty.generateResultImage(image, Fenwar::ProgressRange(&monitor, 0.25, 0.75, 0.25, 0.5)));
    ASSERT_NE(result.get(), &image);
    ASSERT_EQ(result->getNumBands(), 2);
    ASSERT_EQ(result->getWidth(), 3);
    ASSERT_EQ(result->getHeight(), 2);
    for (int32_t b = 0; b < 2; ++b)
        for (int32_t p = 0; p < 6; ++p) {
            EXPECT_EQ(result->getBand(b)[p], float(10 * b + p));
            EXPECT_EQ(image.getBand(b)[p], float(10 * b + p));
        }
    EXPECT_EQ(monitor.progress, std::vector<double>({0.25}));
}

// ---- refusals of train ----

class TrainRefusalTest : public SolutionTrainingTest {
protected:
    void SetUp() override
    {
        SolutionTrainingTest::SetUp();
        usePreset(solution, "Pure Spectral");
        solution.train({twoClassSet()}, &manager);
        ASSERT_TRUE(solution.isTrained());
        before = recordedText(solution);
    }
    std::string refusal(const std::vector<std::string>& files)
    {
        try {
            solution.train(files, &manager);
        } catch (const Tamsk::SolutionException& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("other exception: ") + e.what();
        }
        return "no exception";
    }
    Pelorn::PelornSolution solution;
    std::string before;
};

TEST_F(TrainRefusalTest, AnotherClassCountIsRefused)
{
    EXPECT_EQ(refusal({threeClassSet()}),
              "Number of classes in training data has changed since the solution was trained\n"
              "Continued training is not possible. Reset solution to train a fresh solution.");
    EXPECT_EQ(recordedText(solution), before);
}

TEST_F(TrainRefusalTest, AnotherBandCountIsRefusedAndTheOldCountKept)
{
    const std::vector<std::vector<uint8_t>> fourBands = {{90, 20, 20, 5}, {200, 200, 200, 5}};
    const std::string train = trainingSet("four", fourBands, 64, twoPatches);
    EXPECT_EQ(refusal({train}), "Existing trained solution is for images with 3 bands,\n"
                                "but training data is for images with 4 bands.\n"
                                "Reset solution to train a fresh solution.");
    EXPECT_EQ(solution.bandCount, 3u);
    EXPECT_EQ(recordedText(solution), before);
}

TEST_F(TrainRefusalTest, ClassesWithoutPixelsAreNamedAndNothingIsTakenOver)
{
    Pelorn::PelornSolution fresh;
    usePreset(fresh, "Pure Spectral");
    const std::vector<int32_t> idsBefore = fresh.classInfo.getClassIds();
    const std::string train = trainingSet("missing", kThreeColours, 96, {{4, 4, 12, 0}},
                                          {{"CLASSES", "Background,Tumor,Stroma"},
                                           {"COLORS", "0x000000,0xff0000,0x00ff00"},
                                           {"CLASSIDS", "0,1,2"}});
    try {
        fresh.train({train}, &manager);
        FAIL();
    } catch (const Tamsk::SolutionException& e) {
        EXPECT_STREQ(e.what(), "Montage does not contain training regions from class(es) - Tumor, Stroma");
    }
    EXPECT_FALSE(fresh.isTrained());
    EXPECT_EQ(fresh.bandCount, 0u);
    EXPECT_EQ(fresh.classInfo.getClassIds(), idsBefore);
    EXPECT_TRUE(fresh.imageNormalizer.getBandRanges().empty());
    EXPECT_TRUE(fresh.stages.empty());
}

TEST_F(TrainRefusalTest, AnEmptyFileListIsRefusedBeforeReading)
{
    EXPECT_EQ(refusal({}), "No training files were given: nothing to train from.");
    EXPECT_EQ(recordedText(solution), before);
}

// A stored text that cannot be read leaves the trained solution as it was: its stages, its
// settings and its base part, still trained.
TEST_F(TrainRefusalTest, AnUnreadableStoredTextLeavesTheSolutionAsItWas)
{
    ASSERT_GT(solution.stages.size(), 0u);
    auto replaced = [&](const std::string& what, const std::string& with, size_t from = 0) {
        std::string text = before;
        const size_t at = text.find(what, from);
        EXPECT_NE(at, std::string::npos) << what;
        return at == std::string::npos ? text : text.replace(at, what.size(), with);
    };
    const size_t rawKey = before.find("include-raw-features");
    ASSERT_NE(rawKey, std::string::npos);
    const size_t lastEnd = before.rfind("</obj>");
    ASSERT_NE(lastEnd, std::string::npos);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"another id", replaced("\"PelornSolution\"", "\"PelornStage\"")},
        {"cut in the stages", before.substr(0, before.size() / 2)},
        {"cut before the last end marker", before.substr(0, lastEnd)},
        {"both attribute kinds off", replaced("true", "false", rawKey)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.text, before);
        EXPECT_THROW(restoreText(solution, c.text), Fenwar::Exception);
        EXPECT_TRUE(solution.isTrained());
        EXPECT_EQ(recordedText(solution), before);
    }
}

TEST_F(SolutionTrainingTest, AFailedRunLeavesNoStagesAndTheNextStartsClean)
{
    const std::string train = twoClassSet();
    Pelorn::PelornSolution solution;
    Tamsk::Options extra;
    extra.set("grammar-file", file("no-such-grammar.vrx"));
    usePreset(solution, "Pure Spectral", extra);
    try {
        solution.train({train}, &manager);
        FAIL();
    } catch (const Fenwar::IOException& e) {
        EXPECT_THAT(e.what(), HasSubstr("Could not open grammar file"));
    }
    EXPECT_FALSE(solution.isTrained());
    EXPECT_TRUE(solution.stages.empty());
    EXPECT_EQ(solution.tileSet.activeTileCount, 0u);

    solution.reset();
    usePreset(solution, "Pure Spectral");
    solution.train({train}, &manager);
    EXPECT_EQ(solution.stages.size(), 1u);
}

TEST_F(SolutionTrainingTest, TooManyMarkedPixelsEndTheRun)
{
    const std::string train = twoClassSet();
    Pelorn::PelornSolution solution;
    Tamsk::Options extra;
    extra.set("max-pixels", 287); // 2 x 144 marked
    usePreset(solution, "Pure Spectral", extra);
    try {
        solution.train({train}, &manager);
        FAIL();
    } catch (const Fenwar::Exception& e) {
        EXPECT_STREQ(e.what(), "Too many training pixels marked up!\nMaximum allowed is 287 pixels\n"
                               "Erase some markup or increase the maximum allowed pixels");
    }
    EXPECT_FALSE(solution.isTrained());
    EXPECT_TRUE(solution.stages.empty());
    extra.set("max-pixels", 288);
    usePreset(solution, "Pure Spectral", extra);
    solution.train({train}, &manager);
    EXPECT_TRUE(solution.isTrained());
}

// ---- classifying in memory ----

TEST_F(SolutionTrainingTest, ClassifyLeavesTheCallersImageAlone)
{
    Pelorn::PelornSolution solution;
    usePreset(solution, "Pure Spectral");
    solution.train({twoClassSet()}, &manager);
    Corrig::Image<float> image = pelorn_test::readBase(file("two/base.tif"));
    const Corrig::Image<float> original(image);
    Corrig::Image<uint8_t> first;
    Corrig::Image<uint8_t> second;
    solution.classify(image, first);
    solution.classify(image, second);
    for (size_t p = 0; p < size_t(64 * 64); ++p) {
        ASSERT_EQ(image.getBand(0)[p], original.getBand(0)[p]);
        ASSERT_EQ(first.getBand(0)[p], second.getBand(0)[p]);
    }
    // Left half one class, right half the other.
    EXPECT_EQ(first.getBand(0)[10 * 64 + 5], 0);
    EXPECT_EQ(first.getBand(0)[10 * 64 + 60], 1);

    Corrig::Image<float> fourBands(8, 8, 4);
    fourBands.fill(0.5f);
    EXPECT_THROW(solution.classify(fourBands, first), Fenwar::Exception);
}

} // namespace
