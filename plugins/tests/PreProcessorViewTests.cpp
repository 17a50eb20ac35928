// The filter's work on one view buffer: resampling, the majority filter, and a solution
// applied to a view (mask convention, kept colours, the scale decision, failures).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "PreProcessorTestSupport.h"
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/preprocessor/FilterRunState.h"
#include "plugins/preprocessor/MajorityFilter.h"
#include "plugins/preprocessor/resampleRgbBuffer.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

namespace {

using preprocessor::CAlgorithm;

std::vector<uint8_t> grey(const std::vector<int>& values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        for (int k = 0; k < 3; ++k)
            out.push_back(static_cast<uint8_t>(v + k));
    return out;
}

TEST(PreProcessorResample, HalvingTakesTruncatedBlockMeans)
{
    const std::vector<uint8_t> source = grey({0, 1, 10, 20, 3, 3, 30, 41, 100, 101, 7, 8, 103, 104, 9, 9});
    std::vector<uint8_t> out(2 * 2 * 3, 0xEE);
    EXPECT_EQ(resampleRgbBuffer(out.data(), 6, 0, 0, 2, 2, source.data(), 12, 0, 0, 4, 4), 2);
    // (0+1+3+3)/4 = 1.75, (10+20+30+41)/4 = 25.25, (100+101+103+104)/4 = 102, (7+8+9+9)/4 = 8.25
    EXPECT_EQ(out, grey({1, 25, 102, 8}));
}

TEST(PreProcessorResample, DoublingInterpolatesAndEqualSizesCopy)
{
    const std::vector<uint8_t> source = {0, 0, 0, 100, 100, 100};
    std::vector<uint8_t> out(4 * 3, 0xEE);
    EXPECT_EQ(resampleRgbBuffer(out.data(), 12, 0, 0, 4, 1, source.data(), 6, 0, 0, 2, 1), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 25, 25, 25, 75, 75, 75, 100, 100, 100}));

    const std::vector<uint8_t> same = grey({5, 200, 17, 99});
    std::vector<uint8_t> copy(same.size(), 0);
    resampleRgbBuffer(copy.data(), 6, 0, 0, 2, 2, same.data(), 6, 0, 0, 2, 2);
    EXPECT_EQ(copy, same);

    std::vector<uint8_t> untouched(12, 0xEE);
    EXPECT_EQ(resampleRgbBuffer(untouched.data(), 12, 0, 0, 4, 0, source.data(), 6, 0, 0, 2, 1), 0);
    EXPECT_EQ(resampleRgbBuffer(untouched.data(), 12, 0, 0, 4, -2, source.data(), 6, 0, 0, 2, 1), -2);
    EXPECT_EQ(untouched, std::vector<uint8_t>(12, 0xEE));
}

// A destination rectangle with no columns gets nothing written, and the call still answers
// its height, as for any destination it fills.
TEST(PreProcessorResample, NoColumnsWritesNothingAndAnswersTheHeight)
{
    const std::vector<uint8_t> source = {0, 0, 0, 100, 100, 100};
    for (int width : {0, -3}) {
        std::vector<uint8_t> untouched(12, 0xEE);
        EXPECT_EQ(resampleRgbBuffer(untouched.data(), 12, 0, 0, width, 2, source.data(), 6, 0, 0, 2, 1), 2) << width;
        EXPECT_EQ(untouched, std::vector<uint8_t>(12, 0xEE)) << width;
    }
}

// A factor of 1.5: each footprint covers one line fully and another by half; every
// half-weighted contribution is cut to a whole number before the sum.
TEST(PreProcessorResample, ThreeHalvesTruncatesEachPartialContribution)
{
    auto same = [](const std::vector<int>& values) {
        std::vector<uint8_t> out;
        for (int v : values)
            out.insert(out.end(), 3, static_cast<uint8_t>(v));
        return out;
    };
    const std::vector<uint8_t> source = same({11, 21, 31, 41, 51, 61, 71, 81, 91});
    std::vector<uint8_t> out(2 * 2 * 3, 0xEE);
    EXPECT_EQ(resampleRgbBuffer(out.data(), 6, 0, 0, 2, 2, source.data(), 9, 0, 0, 3, 3), 2);
    // (0, 0): (11 + 10 + 20 + 12) / 2.25; (1, 0): (10 + 31 + 25 + 15) / 2.25; and so on.
    EXPECT_EQ(out, same({23, 36, 63, 76}));
}

TEST(PreProcessorMajority, WindowsAndTies)
{
    // d = 1: the window of (1, 1) is the 2 x 2 block of rows 0-1, columns 0-1.
    std::vector<uint8_t> small = {3, 1, 0, 1, 3, 0, 0, 0, 0};
    MajorityFilter(small.data(), 4, 3, 3, 1);
    EXPECT_EQ(small[4], 3);

    // d = 2: six of class 1, six of class 2, four of class 5 around a class-5 pixel.
    const int w = 6;
    std::vector<uint8_t> big(36, 0);
    const std::vector<int> window = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 5, 5, 5, 5};
    for (int i = 0; i < 16; ++i)
        big[static_cast<size_t>((i / 4) * w + i % 4)] = static_cast<uint8_t>(window[static_cast<size_t>(i)]);
    big[2 * w + 2] = 5;
    std::vector<uint8_t> before = big;
    MajorityFilter(big.data(), 6, w, 6, 2);
    EXPECT_EQ(big[2 * w + 2], 1);
    // Pixels nearer the border than d keep their labels.
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(big[static_cast<size_t>(x)], before[static_cast<size_t>(x)]);
}

// A view of three vertical stripes: Background, Tumor, Stroma, ten columns each.
struct StripeView {
    static constexpr int kWidth = 30, kHeight = 12;
    StripeView()
    {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int k = 0; k < 3; ++k)
                    pixels.push_back(pptest::classPixel(x / 10, k, x, y));
        mask.assign(kWidth * kHeight, 0);
    }
    int apply(FilterRun& run, double viewPixelSize, std::string& message)
    {
        return CAlgorithm::ApplySolutionToBuffer(pixels.data(), mask.data(), 2, 10, kWidth, kHeight, pixels.data(),
                                                 kWidth, kHeight, viewPixelSize, run, message);
    }
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> mask;
};

// Labels of the same pixels classified in memory by the solution itself.
std::vector<uint8_t> labelsInMemory(Tamsk::Solution& solution, const StripeView& view)
{
    const int n = StripeView::kWidth * StripeView::kHeight;
    Corrig::Image<float> image(StripeView::kWidth, StripeView::kHeight, 3);
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < n; ++i)
            image.getBand(b)[i] = view.pixels[static_cast<size_t>(3 * i + b)];
    Corrig::Image<uint8_t> labels;
    solution.classify(image, labels);
    return std::vector<uint8_t>(labels.getBand(0), labels.getBand(0) + n);
}

TEST(PreProcessorApply, KeptClassesAreMarkedAndTheOthersPaintedWhite)
{
    auto run = FilterRun::make("Tissue", "Tumor|", pptest::spectralSolution());
    ASSERT_EQ(run->status, 0) << run->message;
    StripeView view;
    const std::vector<uint8_t> labels = labelsInMemory(*run->solution, view);
    // Two pixels masked by the markup before the filter.
    view.mask[0] = 1;
    view.mask[15] = 255;
    const StripeView original = view;
    std::string message;
    ASSERT_EQ(view.apply(*run, 0.5, message), 0) << message;
    for (size_t i = 0; i < view.mask.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 0 || i == 15) {
            EXPECT_EQ(view.mask[i], original.mask[i]);
            EXPECT_EQ(view.pixels[3 * i], original.pixels[3 * i]);
            continue;
        }
        const bool tumour = labels[i] == 1;
        EXPECT_EQ(view.mask[i], tumour ? 11 : 2);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(view.pixels[3 * i + k], tumour ? original.pixels[3 * i + k] : 255);
    }
    // The stripes themselves are told apart.
    EXPECT_EQ(labels[5 * 30 + 5], 0);
    EXPECT_EQ(labels[5 * 30 + 15], 1);
    EXPECT_EQ(labels[5 * 30 + 25], 2);
}

TEST(PreProcessorApply, EveryClassKeptOrNoneMatching)
{
    auto all = FilterRun::make("Tissue", "Background|Tumor|Stroma|", pptest::spectralSolution());
    StripeView view;
    const std::vector<uint8_t> labels = labelsInMemory(*all->solution, view);
    const std::vector<uint8_t> colours = view.pixels;
    std::string message;
    ASSERT_EQ(view.apply(*all, 0.5, message), 0);
    EXPECT_EQ(view.pixels, colours);
    for (size_t i = 0; i < labels.size(); ++i)
        ASSERT_EQ(view.mask[i], 10 + labels[i]) << i;

    for (const char* list : {"tumor|", "Tumor"}) {
        auto none = FilterRun::make("Tissue", list, pptest::spectralSolution());
        StripeView removed;
        ASSERT_EQ(removed.apply(*none, 0.5, message), 0);
        EXPECT_EQ(removed.mask, std::vector<uint8_t>(removed.mask.size(), 2)) << list;
        EXPECT_EQ(removed.pixels, std::vector<uint8_t>(removed.pixels.size(), 255)) << list;
    }
}

TEST(PreProcessorApply, ScaleDecision)
{
    auto run = FilterRun::make("Tissue", "Background|Tumor|Stroma|", pptest::spectralSolution());
    ASSERT_DOUBLE_EQ(run->pixelSize, 0.5);
    std::string message;
    StripeView reference;
    ASSERT_EQ(reference.apply(*run, 0.5, message), 0);
    // Within 5 % and for sizes that make no sound ratio, the view is classified as it is.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double size : {0.5 * 0.95, 0.5 * 1.05, 0.0, -0.5, nan, inf}) {
        StripeView view;
        ASSERT_EQ(view.apply(*run, size, message), 0) << size;
        EXPECT_EQ(view.mask, reference.mask) << size;
    }
    // 0.94 and 0.5 are resampled (shrunk then smoothed), 2.0 enlarged; the stripes' middles
    // keep their classes.
    for (double ratio : {0.94, 0.5, 2.0}) {
        StripeView view;
        ASSERT_EQ(view.apply(*run, 0.5 * ratio, message), 0) << ratio;
        for (int stripe = 0; stripe < 3; ++stripe)
            EXPECT_EQ(view.mask[static_cast<size_t>(6 * 30 + stripe * 10 + 5)], 10 + stripe) << ratio;
    }
    // A solution without a pixel size is never resampled.
    auto sizeless = FilterRun::make("Tissue", "Background|Tumor|Stroma|", pptest::spectralSolution());
    sizeless->pixelSize = 0.0;
    StripeView view;
    ASSERT_EQ(view.apply(*sizeless, 0.2, message), 0);
    EXPECT_EQ(view.mask, reference.mask);
}

// A view that would shrink to no pixel, or grow past the working image's bound, at the
// classifier's scale fails with the reason: classified at its own scale it would get the classes
// of another magnification.
TEST(PreProcessorApply, AViewThatCannotReachTheClassifiersScaleFailsUntouched)
{
    auto run = FilterRun::make("Tissue", "Background|Tumor|Stroma|", pptest::spectralSolution());
    ASSERT_DOUBLE_EQ(run->pixelSize, 0.5);
    for (const double viewPixelSize : {0.5 / 100.0, 0.5 * 2000.0}) {
        StripeView view;
        const StripeView original = view;
        std::string message;
        EXPECT_EQ(view.apply(*run, viewPixelSize, message), ZELT_E_ANALYSIS_FAILED) << viewPixelSize;
        EXPECT_NE(message.find("cannot be brought to the classifier's 0.5 microns per pixel"), std::string::npos)
            << message;
        // Too coarse: the user learns how coarse such views may be.
        if (viewPixelSize > 0.5)
            EXPECT_NE(message.find("microns per pixel or finer"), std::string::npos) << message;
        EXPECT_EQ(view.pixels, original.pixels);
        EXPECT_EQ(view.mask, original.mask);
    }
}

// The neighbourhood's size comes from the host's view record: a view whose neighbourhood would
// make a working image of billions of pixels is refused before anything is read or allocated.
TEST(PreProcessorApply, AHugeNeighbourhoodIsRefusedUntouched)
{
    auto run = FilterRun::make("Tissue", "Tumor|", pptest::spectralSolution());
    ASSERT_EQ(run->status, 0) << run->message;
    StripeView view;
    const StripeView original = view;
    std::string message;
    EXPECT_EQ(CAlgorithm::ApplySolutionToBuffer(view.pixels.data(), view.mask.data(), 2, 10, StripeView::kWidth,
                                                StripeView::kHeight, view.pixels.data(), 60000, 60000, 0.5, *run,
                                                message),
              ZELT_E_ANALYSIS_FAILED);
    EXPECT_EQ(message, "PreProcessor: the view of 60000 x 60000 pixels is too large to classify");
    EXPECT_EQ(view.pixels, original.pixels);
    EXPECT_EQ(view.mask, original.mask);
}

TEST(PreProcessorApply, AViewThatCannotBeClassifiedFailsAndStaysUntouched)
{
    const std::string& good = pptest::spectralSolution();
    const std::string header = good.substr(0, good.find("<obj id=\"PelornSolution\">"));
    const std::vector<std::shared_ptr<FilterRun>> runs = {
        FilterRun::make("Tissue", "Tumor|", "garbage"),
        FilterRun::make("Tissue", "Tumor|", good.substr(0, good.size() / 2)),
        FilterRun::make("Tissue", "Tumor|", header + "<obj id=\"MySolution\">\n</obj>\n"),
        FilterRun::make("Tissue", "Tumor|", ""),
        FilterRun::failed("Tissue", "Tumor|", "the host no longer lists it"),
    };
    for (const auto& run : runs) {
        StripeView view;
        const StripeView original = view;
        std::string message;
        EXPECT_EQ(view.apply(*run, 0.5, message), ZELT_E_ANALYSIS_FAILED);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(view.pixels, original.pixels);
        EXPECT_EQ(view.mask, original.mask);
    }
}

} // namespace

namespace {

// A view of no width or no height passes with nothing to classify; corners in the wrong order
// are the host's fault and fail the view. The buffers stay as they were either way.
TEST(PreProcessorApply, AViewWithoutPixelsPassesAndOneOfNegativeSizeFails)
{
    filterRunState().set(FilterRun::make("Tissue", "Tumor|", pptest::spectralSolution()));
    struct Case {
        int32_t width, height;
        int expected;
    };
    for (const Case c : {Case{0, StripeView::kHeight, 0}, Case{StripeView::kWidth, 0, 0}, Case{0, 0, 0},
                         Case{-1, StripeView::kHeight, ZELT_E_ANALYSIS_FAILED},
                         Case{StripeView::kWidth, -5, ZELT_E_ANALYSIS_FAILED}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        StripeView view;
        const StripeView original = view;
        ViewRecord record;
        record.ViewBufferPointer = view.pixels.data();
        record.MaskBufferPointer = view.mask.data();
        record.Zoom = 1.0;
        record.MPP = 0.5;
        record.P1x = 10;
        record.P1y = 10;
        record.P2x = 10 + c.width;
        record.P2y = 10 + c.height;
        CAlgorithm filter;
        std::string message;
        EXPECT_EQ(filter.PreProcessBuffer(&record, message), c.expected);
        EXPECT_EQ(message.empty(), c.expected == 0) << message;
        EXPECT_EQ(view.pixels, original.pixels);
        EXPECT_EQ(view.mask, original.mask);
    }
    filterRunState().set(nullptr);
}

// The sizes of a view come from the host's view text: a border whose doubling leaves the 32
// bits of a pixel count is refused, never wrapped into a plausible size.
TEST(PreProcessorApply, AViewBorderBeyondThirtyTwoBitsIsRefusedUntouched)
{
    filterRunState().set(FilterRun::make("Tissue", "Tumor|", pptest::spectralSolution()));
    StripeView view;
    const StripeView original = view;
    constexpr int kWrapped = 8;
    std::vector<uint8_t> neighbourhood(size_t(3) * (StripeView::kWidth + 2 * kWrapped) *
                                           (StripeView::kHeight + 2 * kWrapped),
                                       128);
    ViewRecord record;
    record.ViewBufferPointer = view.pixels.data();
    record.MaskBufferPointer = view.mask.data();
    record.NeighborhoodViewBufferPointer = neighbourhood.data();
    record.Zoom = 1.0;
    record.MPP = 0.5;
    record.P2x = StripeView::kWidth;
    record.P2y = StripeView::kHeight;
    // Twice this is 16 past a multiple of 2^32.
    record.NeighborhoodSizePixels = std::numeric_limits<int32_t>::min() + kWrapped;
    CAlgorithm filter;
    std::string message;
    EXPECT_EQ(filter.PreProcessBuffer(&record, message), ZELT_E_ANALYSIS_FAILED);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(view.pixels, original.pixels);
    EXPECT_EQ(view.mask, original.mask);
    filterRunState().set(nullptr);
}

} // namespace

namespace {

// A scaling made window by window gives each pixel the value the whole scaling gives it, so a
// view classified in pieces is classified from the same working pixels as one classified whole.
TEST(PreProcessorResampling, WindowsOfAScalingEqualTheWholeScaling)
{
    constexpr int kSourceWidth = 37, kSourceHeight = 29;
    std::vector<uint8_t> source(size_t(kSourceWidth) * kSourceHeight * 3);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t((i * 2654435761u) >> 11);
    struct Size {
        int width, height;
    };
    for (const Size to : {Size{100, 80}, Size{11, 9}, Size{37, 60}}) {
        std::vector<uint8_t> whole(size_t(to.width) * to.height * 3);
        ASSERT_EQ(resampleRgbBuffer(whole.data(), 3 * to.width, 0, 0, to.width, to.height, source.data(),
                                    3 * kSourceWidth, 0, 0, kSourceWidth, kSourceHeight),
                  to.height);
        for (const int cut : {1, 3, 7}) {
            const int x0 = to.width / cut / 2, y0 = to.height / cut / 3;
            const int w = to.width - x0 - (cut > 1 ? 1 : 0), h = to.height - y0;
            std::vector<uint8_t> part(size_t(w) * h * 3);
            ASSERT_EQ(resampleRgbWindow(part.data(), 3 * w, 0, 0, to.width, to.height, x0, y0, w, h, source.data(),
                                        3 * kSourceWidth, 0, 0, kSourceWidth, kSourceHeight),
                      h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(part[(size_t(y) * w + x) * 3 + k],
                                  whole[((size_t(y) + y0) * to.width + x + x0) * 3 + k])
                            << to.width << "x" << to.height << " at " << x << "," << y;
        }
    }
}

} // namespace
