// A stored solution whose small text would cost memory exponential in its size, applied by the
// program as a user applies it: it is refused with the library's reason and a non-zero status,
// at once and in little memory, and leaves nothing under the output name.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "tools/classifier/tests/fixtures/ToolRunner.h"
#include "tools/classifier/tests/fixtures/TwoColourSlide.h"
#include "testing/TempEnv.h"

namespace {

namespace fs = std::filesystem;
using tool_test::runTool;
using tool_test::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;

std::string describe(const ToolRun& run)
{
    return "status " + std::to_string(run.status) + (run.timedOut ? " (timed out)" : "") + "\nstderr:\n" + run.err;
}

// The objects of a stored graph whose node i is list(i + 1, i + 1) for i below the depth and
// whose last node is the variable IMAGE, in the form a solution's text holds.
std::string listChainObjects(int depth)
{
    std::string text = "<obj id=\"OpGraphsHeader\">" + std::to_string(depth + 1) + " 0\n</obj>";
    for (int i = 0; i < depth; ++i)
        text += "\n<obj id=\"OpGraph\">" + std::to_string(i) + " 2 list 2 " + std::to_string(i + 1) + " " +
                std::to_string(i + 1) + " \n</obj>";
    return text + "\n<obj id=\"OpGraph\">" + std::to_string(depth) + " 0 IMAGE \n</obj>";
}

// The solution's text with its first feature program replaced by `objects`; empty when the
// text holds no program.
std::string withFirstFeature(const std::string& text, const std::string& objects)
{
    const std::string headerId = "<obj id=\"OpGraphsHeader\">";
    const size_t header = text.find(headerId);
    if (header == std::string::npos)
        return "";
    const int nodes = std::atoi(text.c_str() + header + headerId.size());
    size_t end = text.find("</obj>", header) + 6;
    for (int i = 0; i < nodes; ++i)
        end = text.find("</obj>", text.find("<obj id=\"OpGraph\">", end)) + 6;
    return text.substr(0, header) + objects + text.substr(end);
}

// The objects of band(gaussSmooth(band(IMAGE, 0, 0), 256), 0, scale): the smoothed first band
// reduced by 2^scale.
std::string reducedBandObjects(const std::string& scale)
{
    const std::vector<std::string> nodes = {"0 2 band 3 1 4 5", "1 2 gaussSmooth 2 2 3", "2 2 band 3 6 4 4",
                                            "3 1 1 256",        "4 1 1 0",               "5 1 1 " + scale,
                                            "6 0 IMAGE"};
    std::string text = "<obj id=\"OpGraphsHeader\">" + std::to_string(nodes.size()) + " 0\n</obj>";
    for (const std::string& node : nodes)
        text += "\n<obj id=\"OpGraph\">" + node + " \n</obj>";
    return text;
}

// The objects of op(band(IMAGE, 0, 0), value).
std::string operatorObjects(const std::string& op, const std::string& value)
{
    return "<obj id=\"OpGraphsHeader\">5 0\n</obj>\n<obj id=\"OpGraph\">0 2 " + op +
           " 2 1 4 \n</obj>\n<obj id=\"OpGraph\">1 2 band 3 2 3 3 \n</obj>\n<obj id=\"OpGraph\">2 0 IMAGE "
           "\n</obj>\n<obj id=\"OpGraph\">3 1 1 0 \n</obj>\n<obj id=\"OpGraph\">4 1 1 " +
           value + " \n</obj>";
}

class HostileSolutionTool : public fixture::TempEnvTest {
protected:
    std::string p(const std::string& name) const { return env.path(name).string(); }
    // The stored text of a pure spectral solution of the slide, written beside it; empty when
    // the program could not make it.
    std::string trainedText()
    {
        EXPECT_TRUE(slide.writeImage(p("slide.tif")));
        EXPECT_TRUE(slide.writeLabels(p("painted.png")));
        const ToolRun labelled =
            runTool({"label", p("slide.tif"), p("painted.png"), "--classes", "Background,Tumor"});
        EXPECT_EQ(labelled.status, 0) << describe(labelled);
        const ToolRun trained = runTool({"train", "--out", p("spectral.sol"), "--preset", "Pure Spectral",
                                         p("painted.stf.tif")});
        EXPECT_EQ(trained.status, 0) << describe(trained);
        std::ifstream in(p("spectral.sol"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    tool_test::TwoColourSlide slide;
};

// A stored solution whose feature no slide can be classified with (a damaged or hand-edited file)
// is refused by info and apply as they read it, naming the feature; one whose features reach
// further than any strip's context is shown as it is, and applied only where a strip holds the
// whole image.
TEST_F(HostileSolutionTool, AFeatureNoSlideCanBeClassifiedWithIsRefusedWhenRead)
{
    const std::string text = trainedText();
    ASSERT_FALSE(text.empty());
    struct Case {
        const char* name;
        std::string objects;
        const char* reason;
    };
    const Case refused[] = {
        {"scale 22", reducedBandObjects("22"), "reaches 2147483647 pixels or more around each pixel"},
        {"scale 23", reducedBandObjects("23"), "reaches 2147483647 pixels or more around each pixel"},
        {"gaussSmooth 1e9", operatorObjects("gaussSmooth", "1e9"), "gaussSmooth with scale 1e+09, where it takes 1 to 256"},
        {"grad 1e9", operatorObjects("grad", "1e9"), "grad with scale 1e+09, where it takes 1 to 256"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string edited = withFirstFeature(text, c.objects);
        ASSERT_NE(edited, "");
        std::ofstream(p("edited.sol"), std::ios::binary) << edited;
        for (const ToolRun& run : {runTool({"info", p("edited.sol")}),
                                   runTool({"apply", p("edited.sol"), p("slide.tif"), p("edited.tif")})}) {
            EXPECT_EQ(run.status, 1) << describe(run);
            EXPECT_THAT(run.err, HasSubstr("Feature 1 of stage 1 (\"Spectral\")")) << describe(run);
            EXPECT_THAT(run.err, HasSubstr(c.reason)) << describe(run);
        }
        EXPECT_FALSE(fs::exists(p("edited.tif")));
    }

    // Scale 21: reaches far, and its reach still fits the measure.
    std::ofstream(p("far.sol"), std::ios::binary) << withFirstFeature(text, reducedBandObjects("21"));
    const ToolRun info = runTool({"info", p("far.sol")});
    ASSERT_EQ(info.status, 0) << describe(info);
    EXPECT_THAT(info.out, HasSubstr("the features reach 1073741824 pixels through all stages\n"));
    EXPECT_THAT(info.out, HasSubstr("Context of each tile of a training or an apply: 512 pixels, less than the features "
                                    "reach: an apply classifies only whole images of fewer than 2097152 pixels"));
    EXPECT_THAT(info.out, HasSubstr("Context for the analysis pre-processor: 2048 pixels around each view"));
    EXPECT_THAT(info.out, HasSubstr("it classifies only a view whose neighbourhood holds the whole image\n"));
    EXPECT_THAT(info.out, Not(HasSubstr("-2147483648")));
    const ToolRun small = runTool({"apply", p("far.sol"), p("slide.tif"), p("far.tif")});
    EXPECT_EQ(small.status, 0) << describe(small);
    // A slide of more pixels than one strip holds is cut: refused in words, nothing written.
    tool_test::TwoColourSlide large;
    large.width = 1600;
    large.height = 1400;
    ASSERT_TRUE(large.writeImage(p("large.tif")));
    const ToolRun cut = runTool({"apply", p("far.sol"), p("large.tif"), p("large-classes.tif")});
    EXPECT_EQ(cut.status, 1) << describe(cut);
    EXPECT_THAT(cut.err, HasSubstr("The features reach 1073741824 pixels around each pixel, more than the 512 pixels of "
                                   "context an apply reads around each strip it classifies"))
        << describe(cut);
    EXPECT_FALSE(fs::exists(p("large-classes.tif")));
}

TEST_F(HostileSolutionTool, ListsThatHoldTheNextLevelTwiceAreRefusedAtOnce)
{
    const std::string hostile = withFirstFeature(trainedText(), listChainObjects(24));
    ASSERT_NE(hostile, "");
    std::ofstream(p("lists.sol"), std::ios::binary) << hostile;

    const ToolRun run = runTool({"apply", p("lists.sol"), p("slide.tif"), p("lists.tif")}, std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("A list of the operator graph would hold more than 1048576 values."))
        << describe(run);
    EXPECT_LE(run.peakResidentKiB, std::max(run.spawnerResidentKiB, 100L * 1024))
        << "this test process's own peak: " << run.spawnerResidentKiB << " KiB";
    EXPECT_FALSE(fs::exists(p("lists.tif")));
}

} // namespace
