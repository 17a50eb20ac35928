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

class HostileSolutionTool : public fixture::TempEnvTest {
protected:
    std::string p(const std::string& name) const { return env.path(name).string(); }
    tool_test::TwoColourSlide slide;
};

TEST_F(HostileSolutionTool, ListsThatHoldTheNextLevelTwiceAreRefusedAtOnce)
{
    ASSERT_TRUE(slide.writeImage(p("slide.tif")));
    ASSERT_TRUE(slide.writeLabels(p("painted.png")));
    const ToolRun labelled =
        runTool({"label", p("slide.tif"), p("painted.png"), "--classes", "Background,Tumor"});
    ASSERT_EQ(labelled.status, 0) << describe(labelled);
    const ToolRun trained = runTool({"train", "--out", p("spectral.sol"), "--preset", "Pure Spectral",
                                     p("painted.stf.tif")});
    ASSERT_EQ(trained.status, 0) << describe(trained);
    std::ifstream in(p("spectral.sol"), std::ios::binary);
    const std::string hostile =
        withFirstFeature(std::string(std::istreambuf_iterator<char>(in), {}), listChainObjects(24));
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
