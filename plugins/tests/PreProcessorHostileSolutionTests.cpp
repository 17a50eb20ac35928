// Stored classifiers reach the filter from the image server: a solution whose feature program
// nests too deeply, shares sub-programs without end, repeats without bound or asks for a huge
// neighbourhood is refused with its code and a reason, through the filter's own channels, and
// the module goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FailingAllocations.h"
#include "PreProcessorTestSupport.h"
#include "classifier/corrig/OpGraph.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/tamsk/Solution.h"
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/preprocessor/FilterRunState.h"
#include "plugins/preprocessor/ReadStoredSolution.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

namespace {

using preprocessor::CAlgorithm;

// What one hostile text may cost at most.
constexpr std::size_t kLargestBlock = std::size_t(100) << 20;

using namespace stored_graph;
using pptest::firstBand;
using pptest::withFirstFeature;

// sub(x1, x1) with x1 = sub(x2, x2) ... down to band(IMAGE, 0, 0): 2^levels paths, each node
// with a radius on the way.
std::string sharedLevels(int levels)
{
    std::vector<std::string> nodes;
    for (int i = 0; i < levels; ++i)
        nodes.push_back(function(i, i % 2 ? "sub" : "gaussSmooth", i % 2 ? std::vector<int>{i + 1, i + 1}
                                                                           : std::vector<int>{i + 1, levels + 3}));
    for (const std::string& n : firstBand(levels))
        nodes.push_back(n);
    nodes.push_back(number(levels + 3, "2"));
    return withFirstFeature(nodes);
}

struct Row {
    const char* name;
    std::string text;
    // Where the text is refused: on reading it, or when a view is classified with it.
    bool refusedOnReading;
    const char* reason;
};

std::vector<Row> hostileRows()
{
    std::vector<Row> rows;
    rows.push_back({"30000 nested calls", pptest::nestedSolution(30000), true, "nests deeper than"});
    rows.push_back({"100000 nested calls", pptest::nestedSolution(100000), true, "nests deeper than"});
    rows.push_back({"repeat 1e12 times",
                    withFirstFeature({function(0, "repeat", {1, 2, 3}), variable(1, "k"), number(2, "1e12"),
                                      firstBand(3)[0], firstBand(3)[1], firstBand(3)[2]}),
                    false, "repeat count"});
    rows.push_back({"repeat divide(1, 0) times",
                    withFirstFeature({function(0, "repeat", {1, 2, 5}), variable(1, "k"), function(2, "divide", {3, 4}),
                                      number(3, "1"), number(4, "0"), firstBand(5)[0], firstBand(5)[1],
                                      firstBand(5)[2]}),
                    false, "repeat count"});
    // Parameters no operator takes on any image, and a reach that no measure of 32 bits holds:
    // refused when read, naming the feature, not at the first view.
    const auto smoothed = [](const char* op, const char* value) {
        return withFirstFeature({function(0, op, {1, 4}), firstBand(1)[0], firstBand(1)[1], firstBand(1)[2],
                                 number(4, value)});
    };
    rows.push_back({"radius 20000", smoothed("min", "20000"), true,
                    "Feature 1 of stage 1 (\"Spectral\") cannot be evaluated on any image: min with radius 20000, "
                    "where it takes 0 to 256."});
    rows.push_back({"gaussSmooth 1e9", smoothed("gaussSmooth", "1e9"), true, "gaussSmooth with scale 1e+09"});
    rows.push_back({"grad 1e9", smoothed("grad", "1e9"), true, "grad with scale 1e+09"});
    rows.push_back({"open with shape 2",
                    withFirstFeature({function(0, "open", {1, 4, 4}), firstBand(1)[0], firstBand(1)[1],
                                      firstBand(1)[2], number(4, "2")}),
                    true, "open with shape 2, where it takes 0 to 1"});
    rows.push_back({"band scale 30",
                    withFirstFeature({function(0, "band", {1, 2, 3}), variable(1, "IMAGE"), number(2, "0"),
                                      number(3, "30")}),
                    true, "Feature 1 of stage 1 (\"Spectral\") reaches 2147483647 pixels or more"});
    return rows;
}

TEST(PreProcessorHostileSolution, EachIsRefusedWithItsCodeAndReason)
{
    for (const Row& row : hostileRows()) {
        SCOPED_TRACE(row.name);
        const plugintest::LargestAllocation watch;
        std::unique_ptr<Tamsk::Solution> solution;
        std::string why;
        const int read = ReadStoredSolution(row.text, solution, why);
        const std::shared_ptr<FilterRun> run = FilterRun::make("Hostile", "Tumor|", row.text);
        if (row.refusedOnReading) {
            EXPECT_EQ(read, ZELT_E_BAD_RECORD);
            EXPECT_NE(why.find(row.reason), std::string::npos) << why;
            EXPECT_EQ(run->status, ZELT_E_ANALYSIS_FAILED);
            EXPECT_NE(run->message.find(row.reason), std::string::npos) << run->message;
        } else {
            ASSERT_EQ(read, 0) << why;
        }
        // A view classified with it fails, untouched, with the reason.
        std::vector<uint8_t> pixels(16 * 16 * 3, 90);
        const std::vector<uint8_t> original = pixels;
        std::vector<uint8_t> mask(16 * 16, 0);
        std::string message;
        EXPECT_EQ(CAlgorithm::ApplySolutionToBuffer(pixels.data(), mask.data(), 2, 10, 16, 16, pixels.data(), 16, 16,
                                                    0.5, *run, message),
                  ZELT_E_ANALYSIS_FAILED);
        EXPECT_NE(message.find(row.reason), std::string::npos) << message;
        EXPECT_EQ(pixels, original);
        EXPECT_EQ(mask, std::vector<uint8_t>(mask.size(), 0));
        EXPECT_LT(plugintest::LargestAllocation::largest(), kLargestBlock);
    }
}

// A solution made in memory is not read: a reach that its measures give as the 32-bit limit
// must still ask for the most context a view is given, never wrap into a negative one.
TEST(PreProcessorHostileSolution, AReachAtTheThirtyTwoBitLimitAsksForTheLargestContext)
{
    for (const char* scale : {"21", "22", "23", "40"}) {
        SCOPED_TRACE(scale);
        Pelorn::PelornSolution solution;
        solution.pixelSize = 0.5;
        auto stage = std::make_unique<Pelorn::PelornStage>("Spectral", &solution, 0, 3);
        const std::unique_ptr<Corrig::OpGraph> program = stored_graph::restored(stored_graph::text(
            {function(0, "band", {1, 4, 5}), function(1, "gaussSmooth", {2, 3}), function(2, "band", {6, 4, 4}),
             number(3, "256"), number(4, "0"), number(5, scale), variable(6, "IMAGE")}));
        stage->featureGenerator.addFixedFeature(new Corrig::OpGraph(*program));
        stage->createInitialFeatures();
        solution.stages.push_back(std::move(stage));
        EXPECT_EQ(CAlgorithm::ContextPixels(solution, 0.0), CAlgorithm::kLargestContextPixels);
        EXPECT_GT(CAlgorithm::NeededContextPixels(solution, 0.0), CAlgorithm::kLargestContextPixels);
        EXPECT_EQ(CAlgorithm::NeighbourhoodForViews(solution, 0.5), 1025.0);
        EXPECT_GT(CAlgorithm::GetSolutionPadding(solution), 0.0);
    }
}

TEST(PreProcessorHostileSolution, ListsThatHoldTheNextLevelTwiceCostLittleOnEachView)
{
    // 3 KB of text: node i is list(i + 1, i + 1), the last one IMAGE; 2^24 images if copied.
    std::vector<std::string> nodes;
    for (int i = 0; i < 24; ++i)
        nodes.push_back(function(i, "list", {i + 1, i + 1}));
    nodes.push_back(variable(24, "IMAGE"));
    const std::string text = withFirstFeature(nodes);
    const classifier_test::ResidentGrowth memory;
    std::unique_ptr<Tamsk::Solution> solution;
    std::string why;
    ASSERT_EQ(ReadStoredSolution(text, solution, why), 0) << why;
    const std::shared_ptr<FilterRun> run = FilterRun::make("Lists", "Tumor|", text);
    ASSERT_EQ(run->status, 0) << run->message;
    for (int view = 0; view < 2; ++view) {
        SCOPED_TRACE(view);
        std::vector<uint8_t> pixels(16 * 16 * 3, 90);
        const std::vector<uint8_t> original = pixels;
        std::vector<uint8_t> mask(16 * 16, 0);
        std::string message;
        EXPECT_EQ(CAlgorithm::ApplySolutionToBuffer(pixels.data(), mask.data(), 2, 10, 16, 16, pixels.data(), 16, 16,
                                                    0.5, *run, message),
                  ZELT_E_ANALYSIS_FAILED);
        EXPECT_NE(message.find("A list of the operator graph would hold more than 1048576 values."), std::string::npos)
            << message;
        EXPECT_EQ(pixels, original);
        EXPECT_EQ(mask, std::vector<uint8_t>(mask.size(), 0));
    }
    EXPECT_LT(memory.peakMiB(), 100);
}

TEST(PreProcessorHostileSolution, AListThatHoldsAnImageManyTimesIsNotMadeIntoAsManyImages)
{
    // map(laplacian, L0) with L_i = _add(L_(i + 1), L_(i + 1)) for 15 levels and the last
    // list(band(IMAGE, 0, 0)): the band 32768 times in a list, as many images of the view's size
    // if mapped.
    std::vector<std::string> nodes{function(0, "map", {1, 2}), variable(1, "laplacian")};
    for (int i = 2; i < 17; ++i)
        nodes.push_back(function(i, "_add", {i + 1, i + 1}));
    nodes.push_back(function(17, "list", {18}));
    for (const std::string& n : firstBand(18))
        nodes.push_back(n);
    const std::string text = withFirstFeature(nodes);
    EXPECT_LT(text.size(), 3072u);
    const std::shared_ptr<FilterRun> run = FilterRun::make("Mapped", "Tumor|", text);
    ASSERT_EQ(run->status, 0) << run->message;
    const std::string tooManyBytes =
        "Evaluation of the operator graph makes more than " + std::to_string(Corrig::OpGraph::kMaxImageBytes) +
        " bytes of images.";
    // On a view of a few pixels the bytes would allow all 32768: their count refuses them.
    const std::string tooManyImages =
        "Evaluation of the operator graph makes more than " + std::to_string(Corrig::OpGraph::kMaxImages) + " images.";
    for (const auto& [side, reason] : {std::pair{12, tooManyImages}, std::pair{64, tooManyBytes},
                                       std::pair{128, tooManyBytes}, std::pair{256, tooManyBytes},
                                       std::pair{1024, tooManyBytes}}) {
        SCOPED_TRACE(side);
        const classifier_test::ResidentGrowth memory;
        std::vector<uint8_t> pixels(size_t(side) * size_t(side) * 3, 90);
        const std::vector<uint8_t> original = pixels;
        std::vector<uint8_t> mask(size_t(side) * size_t(side), 0);
        std::string message;
        EXPECT_EQ(CAlgorithm::ApplySolutionToBuffer(pixels.data(), mask.data(), 2, 10, side, side, pixels.data(), side,
                                                    side, 0.5, *run, message),
                  ZELT_E_ANALYSIS_FAILED);
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        EXPECT_EQ(pixels, original);
        EXPECT_EQ(mask, std::vector<uint8_t>(mask.size(), 0));
        EXPECT_LT(memory.peakMiB(), 100);
    }
}

TEST(PreProcessorHostileSolution, ThePaddingOfSharedProgramsIsMeasuredOnceANode)
{
    // 61 levels: 2^60 paths through the program, one gaussSmooth of scale 2 on each.
    const std::string text = sharedLevels(61);
    std::string why;
    const double padding = CAlgorithm::GetSolutionPadding(text, &why);
    EXPECT_EQ(why, "");
    // The 31 nested smoothings reach 4 pixels each, counted once although 2^60 paths lead to
    // them; "pixel-size" is 0.5.
    EXPECT_EQ(padding, (31 * 4 + 1) * 0.5);
    EXPECT_EQ(CAlgorithm::GetSolutionPadding(sharedLevels(3), &why), (2 * 4 + 1) * 0.5);
}

} // namespace

namespace {

TEST(PreProcessorHostileSolution, APixelSizeThatWouldNeedAHugeWorkingImageFailsTheViewWithoutMakingIt)
{
    // 0.0005 microns against a view of 0.5: the 16 x 16 view would become 16000 x 16000 pixels.
    std::string text = pptest::spectralSolution();
    const size_t at = text.find("pixel-size 0.500000");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 19, "pixel-size 0.000500");
    const std::shared_ptr<FilterRun> tiny = FilterRun::make("Tiny", "Tumor|", text);
    ASSERT_EQ(tiny->status, 0) << tiny->message;
    std::vector<uint8_t> view(16 * 16 * 3);
    for (size_t i = 0; i < view.size(); ++i)
        view[i] = pptest::classPixel(static_cast<int>(i / 3 % 16 / 6), static_cast<int>(i % 3), 0, 0);
    const std::vector<uint8_t> original = view;
    std::vector<uint8_t> mask(16 * 16, 0);
    std::string message;
    const plugintest::LargestAllocation watch;
    EXPECT_EQ(CAlgorithm::ApplySolutionToBuffer(view.data(), mask.data(), 2, 10, 16, 16, view.data(), 16, 16, 0.5,
                                                *tiny, message),
              ZELT_E_ANALYSIS_FAILED);
    EXPECT_LT(plugintest::LargestAllocation::largest(), kLargestBlock);
    EXPECT_NE(message.find("cannot be brought to the classifier's"), std::string::npos) << message;
    EXPECT_EQ(view, original);
    EXPECT_EQ(mask, std::vector<uint8_t>(16 * 16, 0));
}

// The host cuts every view with the neighbourhood the filter asks for: a stored pixel size far
// from the views' asks for no more pixels than a view is ever given, in whole microns that the
// host turns back into at least that many pixels and no more than it takes, for views of a
// thousandth of a micron a pixel and coarser (below that one micron alone is more).
TEST(PreProcessorHostileSolution, APixelSizeFarFromTheViewsAsksForABoundedNeighbourhood)
{
    for (const char* stored : {"pixel-size 1000.000000", "pixel-size 0.000500", "pixel-size 0.500000"}) {
        std::string text = pptest::spectralSolution();
        text.replace(text.find("pixel-size 0.500000"), 19, stored);
        std::unique_ptr<Tamsk::Solution> solution;
        std::string why;
        ASSERT_EQ(ReadStoredSolution(text, solution, why), 0) << why;
        for (const double viewPixelSize : {1e-3, 0.25, 0.5, 8.0, 5000.0}) {
            SCOPED_TRACE(testing::Message() << stored << ", views of " << viewPixelSize << " microns");
            const int32_t pixels = CAlgorithm::ContextPixels(*solution, viewPixelSize);
            EXPECT_GE(pixels, 1);
            EXPECT_LE(pixels, CAlgorithm::kLargestContextPixels);
            // The host's conversion: microns over the views' pixel size, cut toward zero.
            const double microns = CAlgorithm::NeighbourhoodForViews(*solution, viewPixelSize);
            const double hostPixels = std::trunc(microns / viewPixelSize);
            EXPECT_EQ(microns, std::trunc(microns));
            EXPECT_GE(hostPixels, pixels);
            EXPECT_LE(hostPixels, cZeltAlgorithmPrx::kLargestNeighbourhoodPixels);
        }
    }
}

} // namespace
