// A stage's evolution: raw spectral features, initial features, the prior search of two-class
// maps, the object-level error estimate, and keep-or-undo decided by error and measured cost.
#include <cmath>

#include <gmock/gmock.h>

#include "PelornTestSupport.h"
#include "TrainingRunTestSupport.h"
#include "classifier/corrig/Componentizer.h"
#include "classifier/fenwar/Random.h"
#include "classifier/fenwar/Stopwatch.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/pelorn/PelornStage.h"
#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/vrx/Deriver.h"

namespace {

using classifier_test::CaptureHandler;
using Pelorn::PelornStage;
using ::testing::HasSubstr;

// Labelled one-dimensional points.
class Points : public Pntq::MapDataSet<std::vector<double>, int> {
public:
    // Both lists grow together here, because size() counts only the points and an index must fit
    // either list. A later add may move the storage, which invalidates references already handed
    // out by getPoint() and getLabel().
    void add(double x, int label)
    {
        points.push_back({x});
        labels.push_back(label);
    }
    const std::vector<double>& getPoint(unsigned i) const override { return points.at(i); }
    const int& getLabel(unsigned i) const override { return labels.at(i); }
    unsigned size() const override { return unsigned(points.size()); }
    std::vector<std::vector<double>> points;
    std::vector<int> labels;
};

// Classes 0 and 1 at means 0 and 1 with unit variance: the log-likelihood difference of x is
// x - 0.5.
std::unique_ptr<Pntq::MahalanobisMap> unitMap(int classes)
{
    // With unit variance the difference is -(x - 1)^2 / 2 + x^2 / 2 = x - 0.5. The weight and the
    // last argument are the same for each class, so they cancel out of it.
    auto map = std::make_unique<Pntq::MahalanobisMap>();
    for (int c = 0; c < classes; ++c) {
        vnl_vector<double> mean(1);
        mean[0] = c;
        vnl_matrix<double> inverse(1, 1, 1.0);
        map->addClass(c, 1.0, mean, inverse, -1.0);
    }
    return map;
}

class StageEvolutionTest : public ::testing::Test {
protected:
    // The generator is global and carries its state from one test to the next, so reseeding keeps
    // a test's random draws independent of the tests run before it.
    void SetUp() override { Fenwar::Random::global().seed(5); }
    // A stage gets its grammar through the options of its solution, so call this before adding
    // features to the stage.
    void useGrammar(const std::string& path)
    {
        Tamsk::Options o;
        o.set("grammar-file", path);
        solution.setOptions(o);
    }
    CaptureHandler capture;
    // Declared after capture because it is given that handler's address: members are destroyed in
    // reverse order, so the scope ends while the handler still exists.
    Fenwar::Msg::GlobalScope quiet{Fenwar::Msg::kDefaultMask, &capture};
    Pelorn::PelornSolution solution;
};

// Class 1 wins where d + ln(p1 / p0) > 0. The labels part between d = -1 and d = 0.5, and the
// search cuts halfway, at -0.25. That needs p1 / p0 = exp(0.25) = 1.2840, so the first prior is 1
// / 2.2840 = 0.43782, which the search leaves in the map. All four points then fall on their own
// side, hence the result 1.0.
TEST_F(StageEvolutionTest, PriorSearchOnFourPoints)
{
    auto map = unitMap(2);
    Points points;
    // d is the wanted log-likelihood difference, and adding 0.5 turns it into the coordinate: d =
    // -2 is stored as x = -1.5.
    for (const auto& [d, label] : std::vector<std::pair<double, int>>{{-2.0, 0}, {-1.0, 0}, {0.5, 1}, {1.5, 1}})
        points.add(d + 0.5, label);
    std::vector<double> ll;
    map->getLogLikelihoods(points.getPoint(0), ll);
    ASSERT_NEAR(ll[1] - ll[0], -2.0, 1e-12);

    PelornStage stage("Spectral", &solution, 0, 1);
    EXPECT_DOUBLE_EQ(stage.optimizeClassifierPriors(*map, points, false, 0.5), 1.0);
    EXPECT_NEAR(map->getPriors()[0], 1.0 / (1.0 + std::exp(0.25)), 1e-12);
    EXPECT_NEAR(map->getPriors()[0], 0.43782, 1e-5);
    EXPECT_THAT(capture.text(), HasSubstr("New first class prior: "));
}

TEST_F(StageEvolutionTest, PriorSearchRefusesMapsOfOtherThanTwoClasses)
{
    PelornStage stage("Spectral", &solution, 0, 1);
    Points points;
    points.add(0.0, 0);
    points.add(1.0, 1);
    for (const int classes : {1, 3}) {
        auto map = unitMap(classes);
        // A copy, not a reference, so the comparison after the call shows that the refusal comes
        // before the priors are touched.
        const std::vector<double> priors = map->getPriors();
        try {
            stage.optimizeClassifierPriors(*map, points, false, 0.5);
            FAIL();
        } catch (const Fenwar::UnexpectedException& e) {
            EXPECT_STREQ(e.what(), "PelornStage::optimizeClassifierPriors() invoked with classifier that is not "
                                   "two-class.");
        }
        EXPECT_EQ(map->getPriors(), priors);
    }
}

// A byte image of the given width and height from rows of text digits ('.' = 0).
Corrig::Image<uint8_t> bytes(const std::vector<std::string>& rows)
{
    // The first row sets the width, so there must be at least one row and the others must be
    // equally long; a longer one would spill into the next row or past the end of the band.
    Corrig::Image<uint8_t> image(int32_t(rows[0].size()), int32_t(rows.size()), 1);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            image.getBand(0)[y * rows[0].size() + x] = rows[y][x] == '.' ? 0 : uint8_t(rows[y][x] - '0');
    return image;
}

// Takes the detections through the same two steps a stage uses: drawComponents() reduces each
// detected blob to one centroid pixel, and estimateComponentError() compares those pixels with the
// labelled objects of the truth. The centroid image is owned by the caller, hence the unique_ptr.
float componentError(const std::vector<std::string>& detected, const std::vector<std::string>& truth)
{
    Pelorn::PelornSolution solution;
    PelornStage stage("Spectral", &solution, 0, 1);
    const Corrig::Image<uint8_t> classes = bytes(detected);
    std::unique_ptr<Corrig::Image<uint8_t>> centroids(stage.drawComponents(classes));
    const Corrig::Image<uint8_t> truthImage = bytes(truth);
    Corrig::Componentizer componentizer;
    return stage.estimateComponentError(*centroids, *componentizer.labelComponents(&truthImage, 1));
}

// The error is half the share of missed objects plus half the share of false-alarm pixels. Missing
// both objects gives 0.5 * 2/2 = 0.5, and missing one of two gives 0.5 * 1/2 = 0.25.
TEST_F(StageEvolutionTest, ComponentPassCases)
{
    // Two objects cover 6 of the 6 x 4 = 24 pixels. The false-alarm share below is taken over all
    // 24, not over the 18 outside the objects.
    const std::vector<std::string> truth = {"11....", "11....", "......", "....11"};
    // Nothing detected: no object found.
    EXPECT_FLOAT_EQ(componentError({"......", "......", "......", "......"}, truth), 0.5f);
    // Every object holds a centroid, none outside.
    EXPECT_FLOAT_EQ(componentError({"11....", "11....", "......", "....11"}, truth), 0.0f);
    // Two detections in one object count once; the other object is missed.
    EXPECT_FLOAT_EQ(componentError({"1.....", "..1...", "......", "......"}, {"111...", "111...", "......", "....11"}),
                    0.25f);
    // A detection outside every object is a false alarm: 1 of 24 pixels.
    EXPECT_FLOAT_EQ(componentError({"11....", "11....", "......", "1...11"}, truth), 0.5f / 24.0f);
    // A truth without objects: nothing can be missed, only the false alarm counts.
    EXPECT_FLOAT_EQ(componentError({"......", "..1...", "......", "......"}, {"......", "......", "......", "......"}),
                    0.5f / 24.0f);
    // A ring's centroid lies in its hole.
    Pelorn::PelornSolution s;
    PelornStage stage("Spectral", &s, 0, 1);
    const Corrig::Image<uint8_t> ring = bytes({"111", "1.1", "111"});
    std::unique_ptr<Corrig::Image<uint8_t>> centroids(stage.drawComponents(ring));
    // Index 4 is row 1, column 1 of the 3-wide image, where the input is 0. A centroid pixel
    // therefore need not belong to the component it stands for.
    EXPECT_EQ(centroids->getBand(0)[4], 1);
    EXPECT_EQ(std::count(centroids->getBand(0), centroids->getBand(0) + 9, 1), 1);
}

TEST_F(StageEvolutionTest, SpectralStageGetsOneFixedFeaturePerBand)
{
    useGrammar(pelorn_test::defaultGrammarPath());
    PelornStage stage("Spectral", &solution, 0, 3);
    stage.addSimpleSpectralFeatures(3);
    stage.createInitialFeatures();
    ASSERT_NE(stage.activeFeatures, nullptr);
    ASSERT_EQ(stage.activeFeatures->size(), 3u);
    // Costs start at zero, one per feature, because no program has been evaluated yet.
    EXPECT_EQ(stage.featureCosts, std::vector<double>(3, 0.0));
    for (unsigned b = 0; b < 3; ++b) {
        const Corrig::OpGraph& program = *(*stage.activeFeatures)[b];
        EXPECT_EQ(program.name(), "band");
        // The operands follow the form band(IMAGE, 2, 0): child 0 is the image and child 1 the
        // band number, so feature b must read band b.
        const auto* index = dynamic_cast<const Vrx::NumberValue*>(program.child(1)->value());
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->getNumber(), double(b));
    }
    const std::string log = capture.text();
    EXPECT_THAT(log, HasSubstr("Pelorn stage 0 created initial features:\n"));
    EXPECT_THAT(log, HasSubstr("Feature 2:\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Feature 3:\n")));
}

// One 16 x 8 tile: the left half class 0, the right half class 1. Band 0 of the input tells
// them apart; band 1 is the same everywhere.
class EvolutionLoopTest : public StageEvolutionTest {
protected:
    void SetUp() override
    {
        // This override hides the base version, so without the explicit call the generator would
        // not be reseeded.
        StageEvolutionTest::SetUp();
        labels.initialize(16, 8, 1);
        input.initialize(16, 8, 2);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const size_t p = size_t(y * 16 + x);
                labels.getBand(0)[p] = x < 8 ? 0 : 1;
                // The left half spans 0.20 to 0.24 and the right half 0.80 to 0.84: enough spread
                // for a variance above zero, yet far from any overlap.
                input.getBand(0)[p] = (x < 8 ? 0.2f : 0.8f) + 0.01f * float((x * 7 + y * 3) % 5);
                // In every row, each half holds each of the four values 0.50 to 0.53 twice, so
                // both classes have the same distribution and this band cannot separate them.
                input.getBand(1)[p] = 0.5f + 0.01f * float((x * 3 + y * 5) % 4);
            }
        solution.tileSet.tiles.resize(1);
        solution.tileSet.tiles[0] = std::make_unique<Tamsk::TrainingTile>(labels);
        solution.tileSet.tileOrder = {0};
        solution.tileSet.activeTileCount = 1;
        solution.stageInputs = {&input};
        // Each reading advances the fake time by step, so measured costs depend on the number of
        // readings and on step, not on the machine. The lambda captures this fixture, so
        // TearDown() has to put the previous clock back.
        previousClock = Fenwar::Stopwatch::setClock([this] { return ticks += step; });
    }
    void TearDown() override
    {
        Fenwar::Stopwatch::setClock(previousClock);
        // labels and input belong to this derived fixture and are destroyed before the solution in
        // the base, so the solution lets go of its tiles and input pointer first.
        solution.tileSet.clear();
        solution.stageInputs.clear();
    }

    // A stage of one evolvable feature from the grammar, starting with the given program.
    std::unique_ptr<PelornStage> stageWith(const std::string& grammarText, const std::string& initial)
    {
        grammar = std::make_unique<pelorn_test::GrammarFile>(grammarText + "Initial -> " + initial + "\n");
        useGrammar(grammar->path);
        auto stage = std::make_unique<PelornStage>("Spectral/Textural", &solution, 0, 2);
        // Initial has a single alternative, so the starting program is known exactly, whatever the
        // random draws.
        stage->addFeatures(1, "Initial");
        stage->createInitialFeatures();
        // Later mutations derive from TextureFeature.
        auto& productions = const_cast<std::vector<std::string>&>(stage->featureGenerator.getProductions());
        productions[0] = "TextureFeature";
        return stage;
    }

    Corrig::Image<uint8_t> labels;
    Corrig::Image<float> input;
    int32_t ticks = 0;
    int32_t step = 10;
    Fenwar::Stopwatch::Clock previousClock;
    std::unique_ptr<pelorn_test::GrammarFile> grammar;
};

// At equal error the cost decides, and a tie goes to the change. The replacement is the same
// program timed with the same step, and the log words this tie as "less expensive" too.
TEST_F(EvolutionLoopTest, EqualErrorAndEqualCostKeepsTheChange)
{
    auto stage = stageWith("TextureFeature -> band(IMAGE, 0, 0)\n", "band(IMAGE, 0, 0)");
    EXPECT_FALSE(stage->optimizeFeatures({0}, 1, false, false, false));
    EXPECT_FALSE(stage->featuresChanged); // the first evaluation is no change
    const double accuracy = stage->accuracy;
    EXPECT_DOUBLE_EQ(accuracy, 1.0);
    EXPECT_FALSE(stage->optimizeFeatures({0}, 2, false, false, false));
    EXPECT_TRUE(stage->featuresChanged);
    EXPECT_THAT(capture.text(), HasSubstr("...and new feature is less expensive, so keeping change\n"));
}

TEST_F(EvolutionLoopTest, EqualErrorAndHigherCostUndoes)
{
    auto stage = stageWith("TextureFeature -> band(IMAGE, 0, 0)\n", "band(IMAGE, 0, 0)");
    stage->optimizeFeatures({0}, 1, false, false, false);
    const Corrig::OpGraph* kept = (*stage->activeFeatures)[0];
    // The kept program was timed at 10 ticks a reading. Tripling the step makes the identical
    // replacement look dearer, so cost alone causes the undo.
    step = 30;
    stage->optimizeFeatures({0}, 2, false, false, false);
    EXPECT_FALSE(stage->featuresChanged);
    // Both programs read the same, so only the pointer can show that the earlier object itself was
    // put back.
    EXPECT_EQ((*stage->activeFeatures)[0], kept);
    EXPECT_THAT(capture.text(), HasSubstr("...but new feature more expensive, so undoing change\n"));
}

TEST_F(EvolutionLoopTest, HigherErrorUndoes)
{
    // The replacement reads band 1, which says nothing about the class, so accuracy must drop
    // below the 1.0 reached with band 0.
    auto stage = stageWith("TextureFeature -> band(IMAGE, 1, 0)\n", "band(IMAGE, 0, 0)");
    stage->optimizeFeatures({0}, 1, false, false, false);
    const Corrig::OpGraph* kept = (*stage->activeFeatures)[0];
    stage->optimizeFeatures({0}, 2, false, false, false);
    EXPECT_FALSE(stage->featuresChanged);
    EXPECT_EQ((*stage->activeFeatures)[0], kept);
    EXPECT_DOUBLE_EQ(stage->accuracy, 1.0);
    // Undoing has to bring back the classifier along with the program, since the one trained on
    // the replacement does not fit the restored feature.
    EXPECT_NE(stage->classifier, nullptr);
    EXPECT_THAT(capture.text(), HasSubstr("Error rate has increased, so undoing change\n"));
    // The tile reads the restored images again.
    EXPECT_EQ(solution.tileSet.tiles[0]->getPoint(0)[0], stage->featureImages[0][0]->getBand(0)[0]);
}

TEST_F(EvolutionLoopTest, TheTrainingMessageCyclesEveryTenIterations)
{
    // Iteration i reports 3 * (i % 10) dots: 3 at i = 1, 27 at i = 9, and none again at i = 10.
    // Twelve iterations are enough to see the wrap.
    auto stage = stageWith("TextureFeature -> band(IMAGE, 0, 0)\n", "band(IMAGE, 0, 0)");
    pelorn_test::RecordingManager manager;
    solution.manager = &manager;
    solution.resetStallWindow();
    EXPECT_FALSE(stage->optimizeFeatures({0}, 12, false, false, false));
    ASSERT_EQ(manager.messages.size(), 12u);
    EXPECT_EQ(manager.messages[0], "Training");
    EXPECT_EQ(manager.messages[1], "Training...");
    EXPECT_EQ(manager.messages[9], "Training" + std::string(27, '.'));
    EXPECT_EQ(manager.messages[10], "Training");
    EXPECT_EQ(manager.messages[11], "Training...");
    EXPECT_EQ(solution.progressSteps, 12u);
    // The manager is local and is destroyed before the fixture's solution, so the pointer must not
    // outlive this test body.
    solution.manager = nullptr;
}

TEST_F(EvolutionLoopTest, AStageWithoutProductionsStopsAfterItsFirstIteration)
{
    useGrammar(pelorn_test::defaultGrammarPath());
    PelornStage stage("Spectral", &solution, 0, 2);
    stage.addSimpleSpectralFeatures(2);
    stage.createInitialFeatures();
    // Fixed band features offer nothing to mutate, so of the five iterations asked for only the
    // first, which trains on the programs as they are, takes place.
    EXPECT_FALSE(stage.optimizeFeatures({0}, 5, false, false, false));
    EXPECT_EQ(solution.progressSteps, 1u);
    EXPECT_DOUBLE_EQ(stage.accuracy, 1.0);
}

TEST_F(EvolutionLoopTest, AChangeThatFailsIsUndoneBeforeTheErrorPasses)
{
    // The replacement program reads a band the input lacks: its evaluation fails.
    auto stage = stageWith("TextureFeature -> band(IMAGE, 5, 0)\n", "band(IMAGE, 0, 0)");
    stage->optimizeFeatures({0}, 1, false, false, false);
    const Corrig::OpGraph* kept = (*stage->activeFeatures)[0];
    // A snapshot of what the stage would store, compared after the throw so that a half-undone
    // change in either programs or classifier shows up.
    const std::string stored = classifier_test::recorded(*stage);
    EXPECT_THROW(stage->optimizeFeatures({0}, 2, false, false, false), Fenwar::Exception);
    EXPECT_EQ((*stage->activeFeatures)[0], kept);
    // An undo program left behind here could be put back a second time by a later undo.
    EXPECT_EQ(stage->featureGenerator.getUndoFeature(), nullptr);
    EXPECT_EQ(classifier_test::recorded(*stage), stored); // programs and classifier

    ASSERT_EQ(stage->featureImages[0].size(), 1u);
    ASSERT_NE(stage->featureImages[0][0], nullptr);
    EXPECT_TRUE(stage->savedFeatureImages.empty());
    EXPECT_EQ(solution.tileSet.tiles[0]->getPoint(0)[0], stage->featureImages[0][0]->getBand(0)[0]);
    // The stage trains on as before.
    EXPECT_FALSE(stage->optimizeFeatures({0}, 1, false, false, false));
    EXPECT_DOUBLE_EQ(stage->accuracy, 1.0);
}

TEST_F(EvolutionLoopTest, NoIterationsLeaveTheClassifierAlone)
{
    auto stage = stageWith("TextureFeature -> band(IMAGE, 0, 0)\n", "band(IMAGE, 0, 0)");
    // A value other than zero makes the reset at the start of the call visible: with no
    // iterations, nothing sets the accuracy again afterwards.
    stage->accuracy = 0.7;
    EXPECT_FALSE(stage->optimizeFeatures({0}, 0, false, false, false));
    EXPECT_EQ(stage->accuracy, 0.0);
    EXPECT_EQ(stage->classifier, nullptr);
    EXPECT_EQ(stage->featureImages.count(0), 1u); // the feature tile is made all the same
}

} // namespace
