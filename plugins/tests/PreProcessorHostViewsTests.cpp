// The pre-processor in the plug-in host, views cut from a slide: a solution trained without a
// "pixel-size" gives every view the class map the whole slide gets, for views whose origins
// are no multiple of the features' reductions.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "PreProcessorTestSupport.h"
#include "PreProcessorViewRun.h"
#include "plugins/preprocessor/FilterRunState.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;

// Slanted bands of the three classes' colours, 40 pixels wide.
uint8_t bandedPixel(int x, int y, int band) { return pptest::classPixel(((x + y / 2) / 40) % 3, band, x, y); }

// A "Default" solution trained without a pixel size, as the classifier tool trains by default.
const std::string& solutionWithoutPixelSize()
{
    static const std::string text = pptest::smallDefaultSolution(0.0, 3);
    return text;
}

class PreProcessorHostViews : public fixture::TempEnvTest {};

TEST_F(PreProcessorHostViews, ViewsFromAnyOriginClassifyAsTheWholeSlideDoes)
{
    const std::string slide = env.path("banded.tif").string();
    fixture::TiffDirectory base;
    base.width = kWidth;
    base.height = kHeight;
    base.pixel = [](int x, int y) {
        return fixture::Rgb{bandedPixel(x, y, 0), bandedPixel(x, y, 1), bandedPixel(x, y, 2)};
    };
    base.description = "Banded slide|AppMag = 20|MPP = 0.5";
    ASSERT_TRUE(fixture::writeTiff(slide, {base}));

    const std::string& text = solutionWithoutPixelSize();
    auto reference = FilterRun::make("Tissue", "", text);
    ASSERT_EQ(reference->status, 0) << reference->message;
    const int reach = reference->solution->contextMargin();
    ASSERT_GT(reach, 8) << "the features must reach beyond what a 1-micron neighbourhood gives";
    Corrig::Image<float> whole(kWidth, kHeight, 3);
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                whole.getBand(b)[size_t(y * kWidth + x)] = bandedPixel(x, y, b);
    Corrig::Image<uint8_t> labels;
    {
        pptest::SilentMessages silent;
        const Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
        reference->solution->classify(whole, labels);
    }

    // Views of 60 pixels from (37, 45): no view starts on a multiple of 2, 4 or 8.
    std::string error;
    const viewrun::Region region{37, 45, kWidth - 30, kHeight - 22};
    const std::vector<uint8_t> masks = viewrun::masksThroughViews(
        slide, kWidth, kHeight, text, "Background|Tumor|Stroma|", region, 60, env.path(""), error);
    ASSERT_EQ(masks.size(), size_t(kWidth) * size_t(kHeight)) << error;

    // Pixels the slide's own edges do not reach.
    const int margin = reach + 1;
    int compared = 0, differing = 0, firstX = -1, firstY = -1;
    for (int y = std::max(region.y0, margin); y <= std::min(region.y1, kHeight - 1 - margin); ++y)
        for (int x = std::max(region.x0, margin); x <= std::min(region.x1, kWidth - 1 - margin); ++x) {
            ++compared;
            if (masks[size_t(y * kWidth + x)] != 10 + labels.getBand(0)[size_t(y * kWidth + x)]) {
                if (differing++ == 0)
                    firstX = x, firstY = y;
            }
        }
    ASSERT_GT(compared, 10000);
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels, the first at (" << firstX << ", " << firstY
                            << "); the features reach " << reach << " pixels";
}

} // namespace
