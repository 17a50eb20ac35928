// The pre-processor in the plug-in host, views cut from a slide: a solution trained without a
// "pixel-size" gives every view the class map the whole slide gets, for views whose origins
// are no multiple of the features' reductions.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "PreProcessorTestSupport.h"
#include "PreProcessorViewRun.h"
#include "classifier/tamsk/Solution.h"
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

// Tumour with small spots of background 250 pixels apart.
uint8_t spottedPixel(int x, int y, int band)
{
    const int dx = x % 250 - 125, dy = y % 250 - 125;
    return pptest::classPixel(dx * dx + dy * dy <= 25 ? 0 : 1, band, x, y);
}

// A "Pure Spectral" solution trained without a pixel size whose first feature dilates band 1,
// reduced by 8, three times over by 5 reduced pixels: it reaches 135 pixels of the views,
// whatever their size, and makes tumour within about that reach of a background spot stroma.
const std::string& farReachingSolution()
{
    static const std::string text = [] {
        using namespace stored_graph;
        std::vector<std::string> nodes;
        for (int i = 0; i < 3; ++i)
            nodes.push_back(function(i, "max", {i + 1, 7}));
        nodes.push_back(function(3, "band", {4, 5, 6}));
        nodes.push_back(variable(4, "IMAGE"));
        nodes.push_back(number(5, "1"));
        nodes.push_back(number(6, "3"));
        nodes.push_back(number(7, "5"));
        return pptest::withFirstFeature(nodes, pptest::trainSolution("Pure Spectral", 0.0));
    }();
    return text;
}

// The class map `solution` gives a whole image of `width` x `height` spotted pixels, which is
// what the classifier tool's apply writes for it.
std::vector<uint8_t> wholeImageClasses(const FilterRun& run, int width, int height)
{
    Corrig::Image<float> whole(width, height, 3);
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                whole.getBand(b)[size_t(y * width + x)] = spottedPixel(x, y, b);
    Corrig::Image<uint8_t> labels;
    pptest::SilentMessages silent;
    const Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
    run.solution->classify(whole, labels);
    return std::vector<uint8_t>(labels.getBand(0), labels.getBand(0) + size_t(width) * size_t(height));
}

// Slides of coarse pixels, and a fine slide read at zoom 0.25 from its level of a quarter the
// size: the views there are cut at 2 to 8 microns a pixel, where the features' reach in microns
// is many times what the same reach is on a slide of 0.5 microns a pixel.
TEST_F(PreProcessorHostViews, CoarseViewsGetTheContextTheFeaturesReach)
{
    constexpr int w = 640, h = 520;
    const std::string& text = farReachingSolution();
    auto reference = FilterRun::make("Tissue", "", text);
    ASSERT_EQ(reference->status, 0) << reference->message;
    const std::vector<uint8_t> expected = wholeImageClasses(*reference, w, h);
    struct Case {
        double mpp;
        double zoom;
    };
    for (const Case c : {Case{2.0, 1.0}, Case{4.0, 1.0}, Case{8.0, 1.0}, Case{0.5, 0.25}}) {
        SCOPED_TRACE(testing::Message() << c.mpp << " microns a pixel at zoom " << c.zoom);
        const int scale = int(1.0 / c.zoom);
        const std::string slide = env.path("coarse.tif").string();
        std::vector<fixture::TiffDirectory> directories(1);
        directories[0].width = w * scale;
        directories[0].height = h * scale;
        directories[0].pixel = [scale](int x, int y) {
            return fixture::Rgb{spottedPixel(x / scale, y / scale, 0), spottedPixel(x / scale, y / scale, 1),
                                spottedPixel(x / scale, y / scale, 2)};
        };
        directories[0].description = "Coarse slide|AppMag = 20|MPP = " + std::to_string(c.mpp);
        if (scale > 1) {
            fixture::TiffDirectory level;
            level.width = w;
            level.height = h;
            level.subfileType = 1;
            level.pixel = [](int x, int y) {
                return fixture::Rgb{spottedPixel(x, y, 0), spottedPixel(x, y, 1), spottedPixel(x, y, 2)};
            };
            directories.push_back(level);
        }
        ASSERT_TRUE(fixture::writeTiff(slide, directories));

        std::string error;
        const viewrun::Region region{0, 0, w * scale - 1, h * scale - 1};
        const std::vector<uint8_t> masks = viewrun::masksThroughViews(
            slide, w, h, text, "Background|Tumor|Stroma|", region, 60, env.path(""), error, c.zoom);
        // Views of equal size reach past the image's last row: the raster grows by their rows.
        ASSERT_GE(masks.size(), size_t(w) * size_t(h)) << error;
        // Every pixel the slide's own edges do not reach: beyond them the host fills the views'
        // neighbourhoods where the tool's apply reads no pixels at all.
        const int margin = reference->solution->contextMargin() + 1;
        int compared = 0, differing = 0, firstX = -1, firstY = -1;
        for (int y = margin; y < h - margin; ++y)
            for (int x = margin; x < w - margin; ++x) {
                ++compared;
                if (masks[size_t(y * w + x)] != 10 + expected[size_t(y * w + x)] && differing++ == 0)
                    firstX = x, firstY = y;
            }
        EXPECT_EQ(differing, 0) << "of " << compared << " pixels, the first at (" << firstX << ", " << firstY
                                << "); the features reach " << margin - 1 << " pixels";
    }
}

} // namespace
