// The margin a solution's features need, and the progress and stall reports of a training run.
#include <gmock/gmock.h>

#include "PelornTestSupport.h"
#include "TrainingRunTestSupport.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/vrx/Deriver.h"

namespace {

using classifier_test::CaptureHandler;
using Pelorn::PelornStage;

// The program a one-production grammar derives.
Corrig::OpGraph* programOf(const std::string& text)
{
    pelorn_test::GrammarFile file("P -> " + text + "\n");
    std::unique_ptr<Vrx::Grammar> grammar = pelorn_test::parseGrammarFile(file.path);
    EXPECT_NE(grammar, nullptr) << text;
    Vrx::Environment environment;
    Vrx::ProgramGenerator generator(*grammar, environment);
    std::unique_ptr<Vrx::Graph> tree(generator.generate("P"));
    return Corrig::OpGraph::fromGraph(*tree);
}

class SolutionProgressTest : public ::testing::Test {
protected:
    // A stage whose fixed features are the programs.
    PelornStage& addStage(const std::vector<std::string>& programs)
    {
        auto stage = std::make_unique<PelornStage>("Spectral", &solution, int32_t(solution.stages.size()), 3);
        for (const std::string& p : programs)
            stage->featureGenerator.addFixedFeature(programOf(p));
        stage->createInitialFeatures();
        solution.stages.push_back(std::move(stage));
        return *solution.stages.back();
    }
    int32_t paddingOf(const std::vector<std::string>& programs)
    {
        solution.stages.clear();
        addStage(programs);
        return solution.requiredPadding();
    }

    CaptureHandler capture;
    Fenwar::Msg::GlobalScope quiet{Fenwar::Msg::kDefaultMask, &capture};
    Pelorn::PelornSolution solution;
    pelorn_test::RecordingManager manager;
};

TEST_F(SolutionProgressTest, RequiredPaddingTable)
{
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"gaussSmooth(band(IMAGE, 0, 2), 1.5)", 12},
        {"gabor(band(IMAGE, 0, 0), 2.6, 1)", 10},
        {"min(band(IMAGE, 0, 1), 3)", 6},
        {"gaussSmooth(band(IMAGE, 0, 0), 0.4)", 0},
        {"GAUSSSMOOTH(band(IMAGE, 0, 1), 2)", 8},
        {"normDiff(band(IMAGE, 0, 3), band(IMAGE, 1, 3))", 0},
        {"sub(min(band(IMAGE, 0, 0), 5), band(IMAGE, 1, 2))", 20},
        // Scale 0 is full resolution: the radius counts once.
        {"max(band(IMAGE, 0, 0), 4)", 4},
        // The radius of open, close and the top-hats is their third child, not the shape.
        {"open(band(IMAGE, 0, 0), 1, 5)", 5},
        {"wTopHat(band(IMAGE, 0, 0), 0, 7)", 7},
        {"bTopHat(band(IMAGE, 0, 1), 1, 3)", 6},
        {"ecc(band(IMAGE, 0, 0), 3)", 3},
        {"grad(band(IMAGE, 0, 0), 2)", 2},
    };
    for (const auto& [program, padding] : cases)
        EXPECT_EQ(paddingOf({program}), padding) << program;
}

TEST_F(SolutionProgressTest, TheLargestFeatureOfAnyStageCounts)
{
    EXPECT_EQ(solution.requiredPadding(), 0);
    addStage({"gaussSmooth(band(IMAGE, 0, 2), 1.5)", "band(IMAGE, 1, 0)"});
    addStage({"min(band(IMAGE, 0, 2), 5)"});
    EXPECT_EQ(solution.requiredPadding(), 20);
}

// The margin a tile is read with: nested neighbourhoods add, a reduced band costs its block and
// the interpolation back, and the stages add; never below the padding walk's figure.
TEST_F(SolutionProgressTest, ContextMarginTable)
{
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"band(IMAGE, 0, 0)", 0},
        {"gaussSmooth(band(IMAGE, 0, 0), 3)", 6},
        // Smoothing of radius 2 r, then central differences.
        {"grad(band(IMAGE, 0, 0), 2)", 5},
        // Erosion and dilation each reach r.
        {"open(band(IMAGE, 0, 0), 1, 5)", 10},
        {"gaussSmooth(open(band(IMAGE, 0, 0), 0, 4), 2)", 12},
        // At scale 2: 3 pixels of the block, 2 * 4 for the smoothing, 4 for the interpolation.
        {"gaussSmooth(band(IMAGE, 0, 2), 1)", 15},
        {"sub(min(band(IMAGE, 0, 0), 5), band(IMAGE, 1, 0))", 5},
        {"laplacian(band(IMAGE, 0, 0))", 2},
    };
    for (const auto& [program, margin] : cases) {
        solution.stages.clear();
        addStage({program});
        EXPECT_EQ(solution.contextMargin(), std::max(margin, solution.requiredPadding())) << program;
    }
    solution.stages.clear();
    addStage({"gaussSmooth(band(IMAGE, 0, 0), 3)", "band(IMAGE, 1, 0)"});
    addStage({"min(band(IMAGE, 0, 0), 5)"});
    EXPECT_EQ(solution.contextMargin(), 11);
}

TEST_F(SolutionProgressTest, TenTimesTheStallTimeWithoutProgressStops)
{
    Tamsk::Options o;
    o.set("max-stall-time", 2);
    o.set("stop-if-stalled", true);
    solution.setOptions(o);
    PelornStage& stage = addStage({"band(IMAGE, 0, 0)"});
    solution.manager = &manager;
    solution.resetStallWindow();
    for (int i = 1; i < 20; ++i)
        ASSERT_TRUE(solution.reportProgress(stage, false)) << i;
    EXPECT_NEAR(solution.stallLevel, 19.0 / 20.0, 1e-12);
    EXPECT_FALSE(solution.reportProgress(stage, false));
    EXPECT_EQ(solution.stallLevel, 1.0);
    EXPECT_EQ(manager.progress.back(), 1.0);

    // Without stop-if-stalled the run goes on at level 1.
    o.set("stop-if-stalled", false);
    solution.setOptions(o);
    EXPECT_TRUE(solution.reportProgress(stage, false));
    EXPECT_EQ(solution.stallLevel, 1.0);
    // Progress pushes out the oldest interval, not the current one.
    solution.reportProgress(stage, true);
    EXPECT_EQ(solution.stallWindow.size(), 10u);
    EXPECT_EQ(solution.stallWindow.back(), 0u);
    EXPECT_EQ(solution.stallWindow[8], 21u);
}

// Every mark right for "max-stall-time" steps and a round of every stage ends a run that stops
// when stalled; the count reads the solution's accuracy only where it is known: once the first
// stage has kept a change, the last stage's figure is of the solution before it, until the
// last stage works on the new outputs.
TEST_F(SolutionProgressTest, EveryMarkRightCountsOnlyTheAccuracyOfTheSolutionAsItStands)
{
    Tamsk::Options o;
    o.set("max-stall-time", 2);
    o.set("morpho-cycle-interval", 3);
    o.set("stop-if-stalled", true);
    solution.setOptions(o);
    // The count passes 2 + 2 x 3 = 8 at its ninth step.
    PelornStage& first = addStage({"band(IMAGE, 0, 0)"});
    PelornStage& last = addStage({"band(IMAGE, 0, 0)"});
    solution.manager = &manager;
    solution.resetStallWindow();
    last.accuracy = 1.0;
    for (int step = 1; step <= 3; ++step)
        ASSERT_TRUE(solution.reportProgress(last, true)) << step;
    // The first stage's first step changes nothing: the last stage's figure holds.
    ASSERT_TRUE(solution.reportProgress(first, false));
    EXPECT_EQ(solution.stepsAllRight, 4u);
    // Kept changes of the first stage: the figure of 100 % is of the solution before them.
    for (int step = 0; step < 10; ++step)
        ASSERT_TRUE(solution.reportProgress(first, step % 2 == 0)) << step;
    EXPECT_EQ(solution.stepsAllRight, 4u);
    // On the new outputs the last stage has a mark wrong: the count starts again.
    last.accuracy = 0.996;
    ASSERT_TRUE(solution.reportProgress(last, false));
    EXPECT_EQ(solution.stepsAllRight, 0u);
    last.accuracy = 1.0;
    for (int step = 1; step <= 8; ++step)
        ASSERT_TRUE(solution.reportProgress(last, step % 2 == 0)) << step;
    EXPECT_FALSE(solution.reportProgress(last, false)); // the ninth step in a row
    EXPECT_EQ(solution.stopCause, Pelorn::PelornSolution::StopCause::EveryMarkRight);
}

// An end asked for at the first stage's step is taken back when the last stage's step, which
// still runs in that pass, finds a mark wrong; a stop of the user or a limit is never taken back.
TEST_F(SolutionProgressTest, AnEndForEveryMarkRightIsTakenBackWhenTheLastStageFindsAMarkWrong)
{
    Tamsk::Options o;
    o.set("max-stall-time", 1);
    o.set("morpho-cycle-interval", 1);
    o.set("stop-if-stalled", true);
    solution.setOptions(o);
    PelornStage& first = addStage({"band(IMAGE, 0, 0)"});
    PelornStage& last = addStage({"band(IMAGE, 0, 0)"});
    solution.manager = &manager;
    solution.resetStallWindow();
    last.accuracy = 1.0;
    for (int step = 1; step <= 3; ++step)
        ASSERT_TRUE(solution.reportProgress(last, true)) << step;
    EXPECT_FALSE(solution.reportProgress(first, false)); // the fourth step in a row, at the first stage
    EXPECT_EQ(solution.stopCause, Pelorn::PelornSolution::StopCause::EveryMarkRight);
    last.accuracy = 0.5;
    EXPECT_TRUE(solution.reportProgress(last, false));
    EXPECT_EQ(solution.stopCause, Pelorn::PelornSolution::StopCause::None);

    manager.stopAfter = 1;
    EXPECT_FALSE(solution.reportProgress(last, false));
    last.accuracy = 1.0;
    solution.reportProgress(last, true);
    last.accuracy = 0.5;
    solution.reportProgress(last, false);
    EXPECT_EQ(solution.stopCause, Pelorn::PelornSolution::StopCause::Requested);
}

TEST_F(SolutionProgressTest, StatusShowsComplexityAndTheLastStagesAccuracy)
{
    PelornStage& first = addStage({"band(IMAGE, 0, 0)"});
    PelornStage& last = addStage({"band(IMAGE, 0, 0)", "band(IMAGE, 1, 0)"});
    first.featureCosts = {0.0000012};
    last.featureCosts = {0.0000015, 0.0000005};
    last.accuracy = 0.954;
    solution.manager = &manager;
    solution.resetStallWindow();
    solution.reportProgress(first, false);
    EXPECT_EQ(manager.statuses.back(), "Complexity: 3.2 s/MPix");
    EXPECT_TRUE(manager.scores.empty());
    solution.reportProgress(last, true);
    EXPECT_EQ(manager.statuses.back(), "Complexity: 3.2 s/MPix, Accuracy: 95.4%, ");
    // The accuracy is the score; the progress shown is the stall level, a fraction.
    ASSERT_EQ(manager.scores.size(), 1u);
    EXPECT_NEAR(manager.scores.back(), 95.4, 1e-9);
    for (const double fraction : manager.progress)
        EXPECT_TRUE(fraction >= 0.0 && fraction <= 1.0) << fraction;

    // The library's console manager keeps the score and shows only fractions.
    Tamsk::ConsoleSolutionManager console("", 0);
    CaptureHandler shown;
    {
        const Fenwar::Msg::GlobalScope kind8(Fenwar::Msg::kDefaultMask | 8, &shown);
        solution.manager = &console;
        solution.reportProgress(last, true);
    }
    EXPECT_NEAR(console.getScore(), 95.4, 1e-9);
    EXPECT_THAT(shown.text(), ::testing::HasSubstr("Progress: "));
    EXPECT_THAT(shown.text(), ::testing::Not(::testing::HasSubstr("Progress: 9540%")));
    solution.manager = &manager;

    Tamsk::Options o;
    o.set("max-iterations", 3);
    solution.setOptions(o);
    EXPECT_FALSE(solution.reportProgress(last, true)); // the third report of the run
}

} // namespace
