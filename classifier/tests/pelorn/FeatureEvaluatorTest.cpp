// Feature image evaluation: results brought back to the input's size, copies rather than the
// programs' own images, progress over the caller's range, and values that are no image.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "PelornTestSupport.h"
#include "classifier/corrig/ImageValue.h"
#include "classifier/corrig/OpGraph.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Random.h"
#include "classifier/fenwar/Stopwatch.h"
#include "classifier/pelorn/FeatureEvaluator.h"
#include "classifier/vrx/Deriver.h"

namespace {

std::unique_ptr<Corrig::OpGraph> program(const std::string& body)
{
    pelorn_test::GrammarFile file("p -> " + body + "\n");
    auto grammar = pelorn_test::parseGrammarFile(file.path);
    Vrx::Environment environment;
    Vrx::Deriver deriver(*grammar, environment);
    std::unique_ptr<Vrx::Graph> tree(deriver.derive("p"));
    return std::unique_ptr<Corrig::OpGraph>(Corrig::OpGraph::fromGraph(*tree));
}

struct Progress : Fenwar::ProgressMonitor {
    std::vector<double> shown;
    void setScore(double) override {}
    void setProgress(double fraction) override { shown.push_back(fraction); }
};

void deleteAll(std::vector<Corrig::Image<float>*>& images)
{
    for (auto* image : images)
        delete image;
    images.clear();
}

TEST(FeatureEvaluatorTest, CoarseResultsAreEnlargedToTheInputSize)
{
    auto input = pelorn_test::patternImage(1000, 8, 1);
    auto quarter = program("band(IMAGE, 0, 2)"); // 250 pixels wide
    auto full = program("band(IMAGE, 0, 0)");
    Pelorn::FeatureEvaluator evaluator;
    std::vector<Corrig::Image<float>*> out;
    evaluator.computeFeatureImages(*input, {quarter.get(), full.get()}, out);
    ASSERT_EQ(out.size(), 2u);
    for (auto* image : out) {
        EXPECT_EQ(image->getWidth(), 1000);
        EXPECT_EQ(image->getHeight(), 8);
    }
    // Factor 1 gives a copy, not the program's cached image.
    auto* cached = dynamic_cast<Corrig::ImageValue*>(full->getData());
    ASSERT_TRUE(cached);
    EXPECT_NE(cached->getImage(), out[1]);
    EXPECT_EQ(out[1]->getBand(0)[123], input->getBand(0)[123]);
    EXPECT_EQ(evaluator.featureTimes.size(), 2u);

    auto odd = pelorn_test::patternImage(1001, 8, 1);
    std::unique_ptr<Corrig::Image<float>> one(evaluator.computeFeatureImage(*odd, *quarter));
    EXPECT_EQ(one->getWidth(), 1001); // ceil(1001 / 251) = 4
    deleteAll(out);
}

TEST(FeatureEvaluatorTest, ProgressCoversTheRangeAndTimesComeFromTheStopwatch)
{
    int32_t ticks = 0;
    const Fenwar::Stopwatch::Clock previous = Fenwar::Stopwatch::setClock([&ticks] { return ticks += 100; });
    auto input = pelorn_test::patternImage(10, 10, 1);
    auto f = program("band(IMAGE, 0, 0)");
    Progress progress;
    Pelorn::FeatureEvaluator evaluator(&progress, 0.2, 0.4, 0.0, 0.0);
    std::vector<Corrig::Image<float>*> out;
    out.push_back(new Corrig::Image<float>(3, 3, 1)); // left by an earlier call, deleted first
    evaluator.computeFeatureImages(*input, {f.get(), f.get(), f.get(), f.get()}, out);
    Fenwar::Stopwatch::setClock(previous);
    ASSERT_EQ(progress.shown.size(), 5u);
    const double expected[] = {0.2, 0.25, 0.3, 0.35, 0.4};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(progress.shown[i], expected[i], 1e-12);
    EXPECT_LE(progress.shown[4], 0.4);
    ASSERT_EQ(out.size(), 4u);
    for (double t : evaluator.featureTimes)
        EXPECT_DOUBLE_EQ(t, 0.1 / 100.0); // one tick of 100 ms over 100 pixels
    EXPECT_DOUBLE_EQ(evaluator.lastFeatureTime, 0.001);
    deleteAll(out);
}

TEST(FeatureEvaluatorTest, ValuesThatAreNoImageAndEmptyListsAreRefused)
{
    auto input = pelorn_test::patternImage(8, 8, 1);
    auto number = program("sum(1, 2)");
    auto image = program("band(IMAGE, 0, 0)");
    Pelorn::FeatureEvaluator evaluator;
    std::vector<Corrig::Image<float>*> out;
    EXPECT_THROW(evaluator.computeFeatureImages(*input, {}, out), Fenwar::UnexpectedException);
    EXPECT_THROW(evaluator.computeFeatureImages(*input, {image.get(), number.get()}, out),
                 Fenwar::UnexpectedException);
    EXPECT_EQ(out.size(), 1u); // the images finished so far stay the caller's
    EXPECT_THROW(evaluator.computeFeatureImage(*input, *number), Fenwar::UnexpectedException);
    deleteAll(out);
}

} // namespace
