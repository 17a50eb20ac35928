// A class map must not depend on where apply cuts the image nor on where the image starts: the
// same slide with its first rows moved to the bottom (by a number of rows that is no multiple of
// the features' reductions) puts the strip boundaries and the slide's origin at other pixels,
// and the two maps must agree everywhere the moved rows and the image's edges do not reach. Nor may training score its
// candidates on features that an apply would compute otherwise.
#include <algorithm>
#include <cmath>

#include <gmock/gmock.h>

#include "testing/TempEnv.h"
#include "tools/classifier/tests/fixtures/TextureSlide.h"
#include "tools/classifier/tests/fixtures/ToolRunner.h"
#include "tools/classifier/tests/fixtures/TwoColourSlide.h"

namespace {

using tool_test::runTool;
using tool_test::ToolRun;

std::string describe(const ToolRun& run)
{
    return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

class ApplyInStrips : public fixture::TempEnvTest {
protected:
    std::string p(const std::string& name) const { return env.path(name).string(); }
};

TEST_F(ApplyInStrips, MovingRowsMovesTheClassMapWithThem)
{
    // Just over the apply's pixel budget, so the image is classified in two strips; faint
    // stripes in strong noise, so that many pixels lie close to the decision and the features
    // reach well beyond the default padding.
    tool_test::TextureSlide slide;
    slide.height = 4224;
    slide.stripes = 8;
    slide.noise = 61;
    const int shift = 261;
    tool_test::TextureSlide moved = slide;
    moved.shift = shift;
    ASSERT_TRUE(slide.writeImage(p("slide.tif")));
    ASSERT_TRUE(slide.writeLabels(p("painted.png")));
    ASSERT_TRUE(moved.writeImage(p("moved.tif")));

    ToolRun run = runTool({"label", p("slide.tif"), p("painted.png"), "--classes", "Smooth,Striped"});
    ASSERT_EQ(run.status, 0) << describe(run);
    run = runTool({"train", "--out", p("task.sol"), "--repeatable", "--option", "random-seed=7", "--option",
                   "max-iterations=40", p("painted.stf.tif")},
                  std::chrono::seconds(300));
    ASSERT_EQ(run.status, 0) << describe(run);

    // The class IDs and the class scores.
    for (const std::string type : {"discrete", "real"}) {
        for (const std::string name : {"slide", "moved"}) {
            run = runTool({"apply", p("task.sol"), p(name + ".tif"), p(name + "-" + type + ".tif"), "--type", type});
            ASSERT_EQ(run.status, 0) << describe(run);
        }
        const std::vector<float> whole = tool_test::readFloatBand(p("slide-" + type + ".tif"));
        const std::vector<float> other = tool_test::readFloatBand(p("moved-" + type + ".tif"));
        ASSERT_EQ(whole.size(), size_t(slide.width) * size_t(slide.height));
        ASSERT_EQ(other.size(), whole.size());

        // Rows of the moved image that see neither the top or bottom edge nor the joint where
        // the moved rows meet the old last row (columns are the same pixels in both).
        const int reach = 256;
        // Scores are the same numbers up to the last bits of a sum (a Gabor feature demodulates
        // by the pixel's place).
        const auto same = [&](float a, float b) {
            return type == "real" ? std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(b)) : a == b;
        };
        size_t compared = 0, differing = 0;
        int firstRow = -1;
        for (int y = reach; y < slide.height - shift - reach; ++y)
            for (int x = 0; x < slide.width; ++x) {
                ++compared;
                if (!same(other[size_t(y) * size_t(slide.width) + size_t(x)],
                          whole[size_t(y + shift) * size_t(slide.width) + size_t(x)])) {
                    ++differing;
                    if (firstRow < 0)
                        firstRow = y;
                }
            }
        EXPECT_EQ(differing, 0u) << type << ": of " << compared << " pixels, the first in row " << firstRow
                                 << " of the moved image";
    }
}

// The features of the training tiles are those an apply computes for the same pixels: the
// accuracy training reports on the marks is what the applied solution gets on them.
TEST_F(ApplyInStrips, TrainingScoresTheFeaturesThatApplyComputes)
{
    tool_test::TextureSlide slide;
    slide.stripes = 8;
    slide.noise = 61;
    ASSERT_TRUE(slide.writeImage(p("slide.tif")));
    ASSERT_TRUE(slide.writeLabels(p("painted.png")));
    ToolRun run = runTool({"label", p("slide.tif"), p("painted.png"), "--classes", "Smooth,Striped"});
    ASSERT_EQ(run.status, 0) << describe(run);
    run = runTool({"train", "--out", p("task.sol"), "--repeatable", "--option", "random-seed=7", "--option",
                   "max-iterations=40", p("painted.stf.tif")},
                  std::chrono::seconds(300));
    ASSERT_EQ(run.status, 0) << describe(run);
    const std::string mark = "accuracy on the marks ";
    const size_t at = run.out.rfind(mark);
    ASSERT_NE(at, std::string::npos) << describe(run);
    const double reported = std::stod(run.out.substr(at + mark.size()));

    run = runTool({"apply", p("task.sol"), p("slide.tif"), p("classes.tif")});
    ASSERT_EQ(run.status, 0) << describe(run);
    const std::vector<uint8_t> classes = tool_test::readBand(p("classes.tif"));
    ASSERT_EQ(classes.size(), size_t(slide.width) * size_t(slide.height));
    size_t marked = 0, right = 0;
    for (int y = 0; y < slide.height; ++y)
        for (int x = 0; x < slide.width; ++x)
            if (const uint8_t label = slide.label(x, y); label != 255) {
                ++marked;
                right += classes[size_t(y) * size_t(slide.width) + size_t(x)] == label;
            }
    ASSERT_GT(marked, 0u);
    EXPECT_NEAR(100.0 * double(right) / double(marked), reported, 2.0);
}

} // namespace
