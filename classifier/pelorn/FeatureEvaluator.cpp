/*
 * Turns feature programs into images of the input's size and times them. Both public methods bind
 * the input once, together with a ReductionGrid that the bound value and this code share, and pass
 * each program to evaluate. There the first run tells through the grid by what factor the program
 * reduced the image; a reduction that can be followed is run again at the remaining phases and
 * interleaved, and anything else is resampled. A program's results are cleared before its
 * stopwatch starts.
 */
#include "classifier/pelorn/FeatureEvaluator.h"

#include <cmath>
#include <memory>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/corrig/ImageValue.h"
#include "classifier/corrig/ReductionGrid.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Stopwatch.h"

namespace Pelorn {

FeatureEvaluator::FeatureEvaluator(Fenwar::ProgressMonitor* monitor, double progressStart, double progressEnd,
                                   double progress, double progressStep)
    : monitor(monitor), progressStart(progressStart), progressEnd(progressEnd), progress(progress),
      progressStep(progressStep)
{
}

// The bound image has an empty deleter, so input must outlive the environment and whatever still
// holds the bound value.
std::shared_ptr<Corrig::ReductionGrid> FeatureEvaluator::bindImage(Vrx::Environment& environment,
                                                                     const Corrig::Image<float>& input)
{
    // The programs only read their input; the caller keeps the image.
    std::shared_ptr<Corrig::Image<float>> borrowed(const_cast<Corrig::Image<float>*>(&input),
                                                   [](Corrig::Image<float>*) {});
    auto grid = std::make_shared<Corrig::ReductionGrid>(input);
    environment.setVariable("IMAGE", Corrig::ImageValue(std::move(borrowed), grid));
    return grid;
}

namespace {

const Corrig::Image<float>& resultImage(Vrx::Value* value, const Corrig::Image<float>& input)
{
    // A null value fails the cast too and is refused like a value of another type. The reference
    // returned belongs to the program's value, so evaluate copies the pixels out before the next
    // clearResults.
    auto* image = dynamic_cast<Corrig::ImageValue*>(value);
    if (!image || !image->getImage())
        throw Fenwar::UnexpectedException() << "FeatureEvaluator: feature program does not evaluate to an image";
    const Corrig::Image<float>& result = *image->getImage();
    if (result.getWidth() <= 0 && input.getWidth() > 0)
        throw Fenwar::UnexpectedException() << "FeatureEvaluator: feature program evaluates to an empty image";
    return result;
}

// Whether `result` is the input reduced by `factor` at the grid's phase.
bool reducedAtPhase(const Corrig::Image<float>& result, const Corrig::Image<float>& input,
                    const Corrig::ReductionGrid& grid, int64_t factor)
{
    return result.getWidth() == Corrig::ReductionGrid::reducedSize(input.getWidth(), grid.phaseX(), factor) &&
           result.getHeight() == Corrig::ReductionGrid::reducedSize(input.getHeight(), grid.phaseY(), factor);
}

// Puts the pixels of a result at one phase in their places of the whole image.
void interleave(const Corrig::Image<float>& result, const Corrig::ReductionGrid& grid, int64_t factor,
                Corrig::Image<float>& out)
{
    const int32_t w = out.getWidth();
    for (int32_t b = 0; b < out.getNumBands(); ++b) {
        const float* from = result.getBand(b);
        float* to = out.getBand(b);
        for (int32_t j = 0; j < result.getHeight(); ++j) {
            // Result pixel (i, j) belongs at column phaseX + factor * i and row phaseY + factor *
            // j. With factor 4, phase (1, 2) and width 10, pixel (2, 1) lands in column 9 of row
            // 6, index 69. Nothing here checks the range, so callers compare the sizes through
            // reducedAtPhase first.
            float* row = to + size_t(grid.phaseY() + factor * j) * size_t(w) + size_t(grid.phaseX());
            for (int32_t i = 0; i < result.getWidth(); ++i)
                row[size_t(factor) * size_t(i)] = from[size_t(j) * size_t(result.getWidth()) + size_t(i)];
        }
    }
}

} // namespace

Corrig::Image<float>* FeatureEvaluator::evaluate(Vrx::Environment& environment, const Corrig::Image<float>& input,
                                                 Corrig::OpGraph& feature, Corrig::ReductionGrid& grid, int64_t& runs)
{
    grid.startProgram();
    runs = 1;
    const Corrig::Image<float>& result = resultImage(feature.evaluate(environment, false), input);
    const int64_t factor = grid.factor();
    if (factor <= 1 || factor > kMaxPhasedFactor || !reducedAtPhase(result, input, grid, factor)) {
        // No reduction of the input, one the grid does not follow (several factors, a
        // reduction of a reduced image) or one past the phases it runs: brought back to size
        // by interpolation.
        const double ratio = result.getWidth() > 0
                                 ? std::ceil(double(uint32_t(input.getWidth())) / double(result.getWidth()))
                                 : 1.0;
        // The widths alone give the factor for both directions: an input 100 wide with a result 30
        // wide gives 4. f stays at 1 or above even for an input of width 0.
        const double f = ratio < 1.0 ? 1.0 : ratio;
        return Corrig::resampleImage(result, f, f, input.getWidth(), input.getHeight(), 0);
    }
    // The program once per phase: every input pixel gets the value of the blocks centred on it.
    auto out = std::make_unique<Corrig::Image<float>>(input.getWidth(), input.getHeight(), result.getNumBands());
    interleave(result, grid, factor, *out);
    // A side shorter than the factor has only as many phases as pixels: factor 4 on a 3 by 10
    // input makes 3 * 4 = 12 runs, the first one included.
    const int64_t phasesX = std::min<int64_t>(factor, input.getWidth());
    const int64_t phasesY = std::min<int64_t>(factor, input.getHeight());
    for (int64_t y = 0; y < phasesY; ++y)
        for (int64_t x = 0; x < phasesX; ++x) {
            if (x == 0 && y == 0)
                continue;
            ++runs;
            grid.startProgram();
            grid.setPhase(int32_t(x), int32_t(y));
            // The bound image is the same in each run and only the grid's phase differs, so
            // earlier results are dropped before the graph runs again.
            feature.clearResults();
            const Corrig::Image<float>& phase = resultImage(feature.evaluate(environment, false), input);
            // The phases must agree in factor, size and bands, because their pixels are written
            // between each other in one image. On a mismatch the unique_ptr frees the unfinished
            // image.
            if (grid.factor() != factor || !reducedAtPhase(phase, input, grid, factor) ||
                phase.getNumBands() != out->getNumBands())
                throw Fenwar::UnexpectedException()
                    << "FeatureEvaluator: feature program reduces its image differently at another phase";
            interleave(phase, grid, factor, *out);
        }
    grid.startProgram();
    return out.release();
}

void FeatureEvaluator::computeFeatureImages(const Corrig::Image<float>& input,
                                            const std::vector<Corrig::OpGraph*>& features,
                                            std::vector<Corrig::Image<float>*>& out)
{
    if (features.empty())
        throw Fenwar::UnexpectedException() << "FeatureEvaluator::computeFeatureImages() invoked without features";
    Vrx::Environment environment;
    const std::shared_ptr<Corrig::ReductionGrid> grid = bindImage(environment, input);
    // The old images go before any program runs, so input must not be one of them. An empty
    // feature list is refused earlier and leaves out untouched.
    for (Corrig::Image<float>* image : out)
        delete image;
    out.clear();
    featureTimes.clear();
    const uint32_t pixels = uint32_t(input.getWidth()) * uint32_t(input.getHeight());
    // Four features between 0.2 and 0.6 move the progress by 0.1 each; the clamp in the loop keeps
    // rounding from carrying the sum past progressEnd.
    progressStep = (progressEnd - progressStart) / double(uint32_t(features.size()));
    progress = progressStart;
    if (monitor)
        monitor->showProgress(progress);
    for (Corrig::OpGraph* feature : features) {
        if (!feature)
            throw Fenwar::UnexpectedException() << "FeatureEvaluator::computeFeatureImages() invoked with a missing feature";
        feature->clearResults();
        const Fenwar::Stopwatch watch;
        out.push_back(evaluate(environment, input, *feature, *grid, lastProgramRuns));
        // 3.072 s on 640 by 480 pixels, 307200 in all, are stored as 0.00001 s per pixel.
        featureTimes.push_back(watch.elapsed() / double(pixels));
        progress += progressStep;
        if (progress > progressEnd)
            progress = progressEnd;
        if (monitor)
            monitor->showProgress(progress);
    }
    lastFeatureTime = featureTimes.back();
}

// Leaves progress, monitor and featureTimes alone, but updates lastProgramRuns as well as the
// time.
Corrig::Image<float>* FeatureEvaluator::computeFeatureImage(const Corrig::Image<float>& input,
                                                            Corrig::OpGraph& feature)
{
    Vrx::Environment environment;
    const std::shared_ptr<Corrig::ReductionGrid> grid = bindImage(environment, input);
    const uint32_t pixels = uint32_t(input.getWidth()) * uint32_t(input.getHeight());
    feature.clearResults();
    const Fenwar::Stopwatch watch;
    Corrig::Image<float>* image = evaluate(environment, input, feature, *grid, lastProgramRuns);
    lastFeatureTime = watch.elapsed() / double(pixels);
    return image;
}

} // namespace Pelorn
