// A slide smaller than the solution's features need: the refusal names its own size and the
// least one, not the size of a reduced image the user never gave.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "tools/classifier/tests/fixtures/ToolRunner.h"
#include "tools/classifier/tests/fixtures/TwoColourSlide.h"
#include "testing/TempEnv.h"

namespace {

using tool_test::runTool;
using tool_test::ToolRun;
using ::testing::HasSubstr;

// Used as the streamed message of the status and output checks, so a failed run shows its exit
// status and both streams in the test log.
std::string describe(const ToolRun& run)
{
    return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// Features at a reduction of 8.
const char kReducingGrammar[] = "SimpleSpectralFeature -> band(IMAGE, @BAND_INDEX, 0)\n"
                                "TextureFeature -> gaussSmooth(band(IMAGE, @[0:1:2], 3), 1)\n"
                                "MorphoFeature -> gaussSmooth(band(IMAGE, 0, 0), 1)\n";

class SmallInputTool : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the steps below already ask env for paths. A fatal
        // assertion in SetUp makes GoogleTest skip the test body, so a failed labelling step is
        // reported here and not as a failed training.
        TempEnvTest::SetUp();
        ASSERT_TRUE(slide.writeImage(p("slide.tif")));
        ASSERT_TRUE(slide.writeLabels(p("painted.png")));
        const ToolRun labelled = runTool({"label", p("slide.tif"), p("painted.png"), "--out", p("painted.stf.tif")});
        ASSERT_EQ(labelled.status, 0) << describe(labelled);
    }
    std::string p(const std::string& name) const { return env.path(name).string(); }
    tool_test::TwoColourSlide slide;
};

TEST_F(SmallInputTool, ASlideTooSmallForTheFeaturesNamesItsSizeAndTheLeastOne)
{
    // The temporary stream is closed at the end of this statement, so the grammar is completely on
    // disk before the tool is started.
    std::ofstream(p("reducing.vrx")) << kReducingGrammar;
    const ToolRun trained = runTool({"train", "--out", p("reducing.sol"), "--grammar", p("reducing.vrx"), "--option",
                                     "random-seed=3", "--option", "max-iterations=2", "--option",
                                     "morpho-processing=false", "--option", "include-raw-features=false",
                                     p("painted.stf.tif")},
                                    std::chrono::seconds(300));
    // Without a trained solution, apply would fail for another reason, and the checks below would
    // say nothing about the slide's size.
    ASSERT_EQ(trained.status, 0) << describe(trained);
    tool_test::TwoColourSlide tiny;
    // 12 pixels a side lies below the 16 that the expected message names as the least size.
    tiny.width = 12;
    tiny.height = 12;
    tiny.cx = 6;
    tiny.cy = 6;
    tiny.radius = 3;
    ASSERT_TRUE(tiny.writeImage(p("tiny.tif")));
    const ToolRun run = runTool({"apply", p("reducing.sol"), p("tiny.tif"), p("tiny-classes.tif")});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("The image " + p("tiny.tif") + " is 12 x 12 pixels, too small for this solution: "
                                   "its features reduce the image by up to 8 and need at least 16 x 16 pixels"))
        << describe(run);
    // A refused run must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(p("tiny-classes.tif")));
}

} // namespace
