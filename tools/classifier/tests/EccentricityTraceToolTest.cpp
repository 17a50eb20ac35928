// The eccentricity operator's trace reaches the program's standard output only when the user
// asks for it with --trace, in a training run and in an apply alike.
#include <fstream>

#include <gmock/gmock.h>

#include "tools/classifier/tests/fixtures/ToolRunner.h"
#include "tools/classifier/tests/fixtures/TwoColourSlide.h"
#include "testing/TempEnv.h"

namespace {

using tool_test::runTool;
using tool_test::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the text shown when a check fails. Standard output is cut to its first 2000 characters,
// since a trace can be long, while the byte count still gives its full size; standard error is
// kept whole.
std::string describe(const ToolRun& run)
{
    return "status " + std::to_string(run.status) + "\nstdout (" + std::to_string(run.out.size()) + " bytes):\n" +
           run.out.substr(0, 2000) + "\nstderr:\n" + run.err;
}

// Every textural feature of this grammar is an eccentricity.
const char kEccentricityGrammar[] = "SimpleSpectralFeature -> band(IMAGE, @BAND_INDEX, 0)\n"
                                    "TextureFeature -> ecc(band(IMAGE, @[0:1:2], 0), @[1:1:2])\n"
                                    "MorphoFeature -> gaussSmooth(band(IMAGE, 0, 0), 1)\n";

// The first line of the trace of pixel 0.
const char kTraceLine[] = "j: 0, x: 0, y: 0\n";

// Google Test builds a new fixture and runs SetUp for each test, so the slide, labels and grammar
// are made again for both tests below, even though the help test reads none of them.
class EccentricityTraceTool : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        ASSERT_TRUE(slide.writeImage(p("slide.tif")));
        ASSERT_TRUE(slide.writeLabels(p("painted.png")));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the grammar before a training reads it.
        std::ofstream(p("ecc.vrx")) << kEccentricityGrammar;
        // Writes the labelled file that train() takes as input. A failed ASSERT in SetUp keeps the
        // test body from running.
        const ToolRun labelled = runTool({"label", p("slide.tif"), p("painted.png"), "--out", p("painted.stf.tif")});
        ASSERT_EQ(labelled.status, 0) << describe(labelled);
    }
    std::string p(const std::string& name) const { return env.path(name).string(); }

    ToolRun train(const std::string& out, bool trace)
    {
        // The seed and options are the same for each call, so two trainings differ only in the
        // output name and the switch.
        std::vector<std::string> args{"train",    "--out",    p(out), "--grammar", p("ecc.vrx"), "--option",
                                      "random-seed=3", "--option", "max-iterations=3", "--option",
                                      "morpho-processing=false"};
        if (trace)
            args.push_back("--trace");
        // Here the switch comes before the input file, whereas apply() puts it after its files, so
        // both positions are exercised.
        args.push_back(p("painted.stf.tif"));
        return runTool(args, std::chrono::seconds(300));
    }
    ToolRun apply(const std::string& solution, const std::string& result, bool trace)
    {
        std::vector<std::string> args{"apply", p(solution), p("slide.tif"), p(result)};
        if (trace)
            args.push_back("--trace");
        return runTool(args, std::chrono::seconds(300));
    }

    tool_test::TwoColourSlide slide;
};

TEST_F(EccentricityTraceTool, TrainAndApplyWriteTheTraceOnlyWithTrace)
{
    const ToolRun quietTraining = train("quiet.sol", false);
    ASSERT_EQ(quietTraining.status, 0) << describe(quietTraining);
    EXPECT_THAT(quietTraining.out, Not(HasSubstr(kTraceLine))) << describe(quietTraining);
    // Shows that standard output was captured, so the missing trace line above isn't just the
    // result of empty output.
    EXPECT_THAT(quietTraining.out, HasSubstr("Wrote solution"));

    const ToolRun tracedTraining = train("traced.sol", true);
    ASSERT_EQ(tracedTraining.status, 0) << describe(tracedTraining);
    // Gives the earlier Not check its meaning: if the trace's wording changed, that check would
    // still pass, but this one would fail.
    EXPECT_THAT(tracedTraining.out, HasSubstr(kTraceLine));
    // The solution itself has an eccentricity feature, so that its apply has one to trace.
    std::ifstream stored(p("quiet.sol"));
    // The empty braces make a default iterator, which marks the end of the stream.
    const std::string text((std::istreambuf_iterator<char>(stored)), {});
    ASSERT_THAT(text, HasSubstr(" ecc ")) << text.substr(0, 2000);

    const ToolRun quietApply = apply("quiet.sol", "quiet.tif", false);
    ASSERT_EQ(quietApply.status, 0) << describe(quietApply);
    EXPECT_THAT(quietApply.out, Not(HasSubstr(kTraceLine))) << describe(quietApply);
    EXPECT_THAT(quietApply.out, HasSubstr("Wrote result file"));

    // Applies quiet.sol again, not traced.sol, so the switch is the only difference behind the two
    // results compared below.
    const ToolRun tracedApply = apply("quiet.sol", "traced.tif", true);
    ASSERT_EQ(tracedApply.status, 0) << describe(tracedApply);
    EXPECT_THAT(tracedApply.out, HasSubstr(kTraceLine));
    // The trace changes nothing of the result.
    EXPECT_EQ(tool_test::readBand(p("quiet.tif")), tool_test::readBand(p("traced.tif")));
}

TEST_F(EccentricityTraceTool, HelpOfTrainAndApplyNamesTheSwitch)
{
    for (const char* command : {"train", "apply"}) {
        const ToolRun help = runTool({command, "--help"});
        EXPECT_THAT(help.out, HasSubstr("[--trace]")) << command;
        EXPECT_THAT(help.out, HasSubstr("--trace writes the trace of the \"ecc\" feature operator")) << command;
    }
}

} // namespace
