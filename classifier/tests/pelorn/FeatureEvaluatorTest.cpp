// Feature image evaluation: results brought back to the input's size, copies rather than the
// programs' own images, progress over the caller's range, and values that are no image.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "PelornTestSupport.h"
#include "classifier/corrig/ImageResampling.h"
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

    // A scale whose blocks cover the image gives every pixel the band's mean.
    auto small = pelorn_test::patternImage(6, 5, 1);
    double mean = 0;
    for (int32_t p = 0; p < 30; ++p)
        mean += small->getBand(0)[p] / 30.0;
    std::unique_ptr<Corrig::Image<float>> flat(evaluator.computeFeatureImage(*small, *program("band(IMAGE, 0, 40)")));
    for (int32_t p = 0; p < 30; ++p)
        EXPECT_NEAR(flat->getBand(0)[p], mean, 1e-5) << p;
}

// A texture with no period a reduction could line up with.
std::unique_ptr<Corrig::Image<float>> noiseImage(int32_t w, int32_t h)
{
    auto image = std::make_unique<Corrig::Image<float>>(w, h, 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image->getBand(0)[y * w + x] = float((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) % 251u) / 251.0f;
    return image;
}

// A feature of a reduced band gives a pixel the same value whichever crop of the image it is
// computed in, away from the crops' edges: the reduction follows the pixel, not the image's
// origin.
TEST(FeatureEvaluatorTest, AReducedFeatureDoesNotDependOnWhereTheImageStarts)
{
    const int32_t side = 160, reach = 48;
    auto whole = noiseImage(side, side);
    for (const char* body : {"band(IMAGE, 0, 3)", "gaussSmooth(band(IMAGE, 0, 2), 2)",
                             "stdDev(band(IMAGE, 0, 1), 2)"}) {
        auto feature = program(body);
        Pelorn::FeatureEvaluator evaluator;
        std::unique_ptr<Corrig::Image<float>> reference(evaluator.computeFeatureImage(*whole, *feature));
        for (const auto& [dx, dy] : {std::pair{1, 0}, {3, 5}, {6, 2}, {8, 8}}) {
            SCOPED_TRACE(std::string(body) + " from " + std::to_string(dx) + ", " + std::to_string(dy));
            std::unique_ptr<Corrig::Image<float>> crop(Corrig::padImage(*whole, -dx, 0, -dy, 0));
            std::unique_ptr<Corrig::Image<float>> cropped(evaluator.computeFeatureImage(*crop, *feature));
            int differing = 0;
            for (int32_t y = reach; y < side - dy - reach; ++y)
                for (int32_t x = reach; x < side - dx - reach; ++x)
                    differing += cropped->getBand(0)[y * (side - dx) + x] !=
                                 reference->getBand(0)[(y + dy) * side + x + dx];
            EXPECT_EQ(differing, 0);
        }
    }
}

// A stored program may reduce by any power of two: run at every phase, band(IMAGE, 0, 9) would
// run once per pixel of a 512-pixel view. Past the phases kept, it runs once and is enlarged.
TEST(FeatureEvaluatorTest, AReductionPastThePhasesKeptRunsItsProgramOnce)
{
    auto input = noiseImage(600, 40);
    Pelorn::FeatureEvaluator evaluator;
    struct Case {
        int scale;
        int64_t runs;
    };
    for (const Case c : {Case{2, 16}, Case{4, 16 * 16}, Case{5, 1}, Case{9, 1}, Case{31, 1}}) {
        auto reduced = program("band(IMAGE, 0, " + std::to_string(c.scale) + ")");
        std::unique_ptr<Corrig::Image<float>> image(evaluator.computeFeatureImage(*input, *reduced));
        EXPECT_EQ(evaluator.lastProgramRuns, c.runs) << "scale " << c.scale;
        EXPECT_EQ(image->getWidth(), 600);
        EXPECT_EQ(image->getHeight(), 40);
    }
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
