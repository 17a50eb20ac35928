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

// Classes told apart by their red alone, so that a feature made of red decides the class.
uint8_t redPixel(int c, int band, int x, int y)
{
    const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(band) * 97u) % 7u;
    return uint8_t((band == 0 ? 60 + 80 * c : 200) + int(noise) - 3);
}

// Tumour in the top-left 384 x 384 pixels, blocks of 128 of the three classes elsewhere.
uint8_t blockedPixel(int x, int y, int band)
{
    return redPixel(x < 384 && y < 384 ? 1 : (x / 128 + y / 128) % 3, band, x, y);
}

// The red classes' spectral solution whose first feature is band(gaussSmooth(band(IMAGE, 0, 0),
// 256), 0, scale), as a damaged or hand-edited file may carry it: the smoothed red reduced by
// 2^scale, its value at a pixel the mean red of a block far larger than any slide.
std::string reducedRedSolution(const std::string& scale)
{
    static const std::string trained = pptest::trainSolution("Pure Spectral", 0.5, &redPixel);
    using namespace stored_graph;
    return pptest::withFirstFeature({function(0, "band", {1, 4, 5}), function(1, "gaussSmooth", {2, 3}),
                                     function(2, "band", {6, 4, 4}), number(3, "256"), number(4, "0"),
                                     number(5, scale), variable(6, "IMAGE")},
                                    trained);
}

// The analysis window's run of such a solution classifies as an apply of the whole slide does, or
// fails naming why: at scale 21 its views on a small slide hold the whole slide; at 22 and 23 its
// reach no longer fits the 32 bits it is measured in (where it once wrapped into a neighbourhood
// of 1 micron and a map unlike the apply's on a third of the pixels, with success); on a slide
// wider than any view's neighbourhood no view gets what its features reach.
TEST_F(PreProcessorHostViews, AFeatureReachingPastEveryViewFailsInWordsOrClassifiesAsTheWholeSlide)
{
    struct Case {
        const char* scale;
        int width, height;
        const char* refusal; // null: the run classifies as the whole slide
    };
    const Case cases[] = {
        {"21", 512, 512, nullptr},
        {"22", 512, 512, "Feature 1 of stage 1 (\"Spectral\") reaches 2147483647 pixels or more"},
        {"23", 512, 512, "Feature 1 of stage 1 (\"Spectral\") reaches 2147483647 pixels or more"},
        {"21", 4400, 64, "classifies only a view whose neighbourhood holds the whole image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.width << " x " << c.height);
        const std::string slide = env.path("blocks.tif").string();
        fixture::TiffDirectory base;
        base.width = c.width;
        base.height = c.height;
        base.pixel = [](int x, int y) {
            return fixture::Rgb{blockedPixel(x, y, 0), blockedPixel(x, y, 1), blockedPixel(x, y, 2)};
        };
        base.description = "Blocks|AppMag = 20|MPP = 0.5";
        ASSERT_TRUE(fixture::writeTiff(slide, {base}));
        const std::string text = reducedRedSolution(c.scale);

        std::string error;
        const viewrun::Region region{0, 0, c.width - 1, c.height - 1};
        const std::vector<uint8_t> masks = viewrun::masksThroughViews(
            slide, c.width, c.height, text, "Background|Tumor|Stroma|", region, 128, env.path(""), error);
        if (c.refusal) {
            EXPECT_TRUE(masks.empty());
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(masks.size(), size_t(c.width) * size_t(c.height)) << error;
        auto reference = FilterRun::make("Tissue", "", text);
        ASSERT_EQ(reference->status, 0) << reference->message;
        Corrig::Image<float> whole(c.width, c.height, 3);
        for (int b = 0; b < 3; ++b)
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    whole.getBand(b)[size_t(y * c.width + x)] = blockedPixel(x, y, b);
        Corrig::Image<uint8_t> labels;
        {
            pptest::SilentMessages silent;
            const Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
            reference->solution->classify(whole, labels);
        }
        int differing = 0;
        for (size_t i = 0; i < masks.size(); ++i)
            differing += masks[i] != 10 + labels.getBand(0)[i] ? 1 : 0;
        EXPECT_EQ(differing, 0) << "of " << masks.size() << " pixels";
    }
}

} // namespace
