/*
 * Selects and shrinks one band, smooths an image, and turns a smoothed image into gradient
 * magnitudes. The gradient does no smoothing of its own: it hands its whole argument list to the
 * operator registered as gaussSmooth and differentiates what comes back, so both must agree on an
 * image followed by a scale. Band reductions go through the evaluator's grid when the argument is
 * that grid's own image, and through plain resampling otherwise.
 */
#include "classifier/corrig/SmoothingOps.h"

#include <algorithm>
#include <cmath>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/corrig/ReductionGrid.h"

namespace Corrig {

namespace {
constexpr int32_t kWholeImageScale = 31;
} // namespace

std::string BandOpFunc::getParamName(int32_t i) const
{
    static const char* const names[] = {"image", "band", "scale"};
    return i >= 0 && i < 3 ? names[i] : "";
}

Vrx::Value* BandOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    const Image<float>& image = imageArgument(args, 0, operatorName());
    // Truncation comes before the range test, so 1.9 selects band 1 and -0.5 selects band 0. The
    // test is written as a negation so that NaN, which fails every comparison, is refused too.
    const double bandNumber = std::trunc(numberArgument(args, 1, operatorName()));
    if (!(bandNumber >= 0.0 && bandNumber < double(image.getNumBands())))
        throw ImageProcessingException("Invalid band index specified for band operation");
    // The scale has no limit: at 2^31 one block covers any image, so every larger scale gives
    // the same mean, and every negative one the band at full size.
    const double scaleNumber = std::trunc(numberArgument(args, 2, operatorName()));
    // NaN has to be stopped here: std::clamp would let it through, and converting it to an integer
    // is undefined.
    if (std::isnan(scaleNumber))
        throw Fenwar::FatalException("Argument 3 of operation %s is out of range", operatorName().c_str());
    const auto scale = static_cast<int32_t>(std::clamp(scaleNumber, -1.0, double(kWholeImageScale)));
    // A program's own input is reduced on the grid its evaluator sets, so that the feature
    // does not depend on where the image starts.
    const auto* value = dynamic_cast<const ImageValue*>(args[0]);
    // Compared by address, since the grid's block means and phase hold for the one image it was
    // built on; an equal copy takes the path below. Scales of 0 or less leave the grid untouched
    // and so do not count in its factor().
    if (scale > 0 && value && value->reductionGrid() && &value->reductionGrid()->image() == &image)
        return new ImageValue(value->reductionGrid()->reduce(static_cast<int32_t>(bandNumber), scale));
    auto single = std::make_unique<Image<float>>(image, static_cast<int32_t>(bandNumber), false);
    if (scale == 0)
        return new ImageValue(single.release());
    // Scale 3 gives a factor of 8 and a ratio of 0.125, exact because it is a power of two. A
    // negative scale gives the ratio 1 but still passes through the resampling, unlike scale 0.
    const double factor = scale > 0 ? std::ldexp(1.0, scale) : 1.0;
    return new ImageValue(resampleImage(*single, 1.0 / factor, 1.0 / factor, 0));
}

void checkSmoothable(const Image<float>& image, int32_t scale, const std::string& op)
{
    if (scale < 1)
        throw ImageProcessingException("Invalid scale %d for %s operation: it must be at least 1", scale, op.c_str());
    checkMirrorable(image, op);
}

Vrx::Value* GaussSmoothOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    const Image<float>& image = imageArgument(args, 0, operatorName());
    const int32_t scale = integerArgument(args, 1, operatorName());
    checkSmoothable(image, scale, operatorName());
    return new ImageValue(gaussSmooth(image, scale));
}

Vrx::Value* GradOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    OpFunc* smoother = registry()->find("gaussSmooth");
    if (!smoother)
        throw ImageProcessingException("Invalid image processing operation: %s", "gaussSmooth");
    if (!smoother->isVariadic() && args.size() != size_t(smoother->getNumInputs() + smoother->getNumParams()))
        throw Fenwar::FatalException("Invalid number of inputs for operation: %s", smoother->operatorName().c_str());
    const double scale = numberArgument(args, 1, operatorName());
    const std::shared_ptr<Image<float>> smoothed = takeImage(smoother->apply(args), operatorName());
    // Scale 2 gives a gain of 5.
    const double gain = static_cast<float>(2.0 * scale + 1.0);
    const int32_t w = smoothed->getWidth();
    const int32_t h = smoothed->getHeight();
    // One-sided differences need two pixels each way.
    if (w < 2 || h < 2)
        throw ImageProcessingException("Image of %d x %d pixels is too small for %s operation", w, h,
                                       operatorName().c_str());
    auto result = std::make_unique<Image<float>>(w, h, 1);
    const float* p = smoothed->getBand(0);
    float* out = result->getBand(0);
    const size_t stride = size_t(w);
    // Interior differences span two pixels and are not halved, so the one-pixel differences at the
    // edges are doubled to match: a ramp rising by 3 per pixel gives 6 everywhere. At the top and
    // bottom rows the missing neighbour is replaced by the row itself.
    for (int32_t y = 0; y < h; ++y) {
        const float* row = p + size_t(y) * stride;
        const float* up = y == 0 ? row : row - stride;
        const float* down = y == h - 1 ? row : row + stride;
        const double yFactor = (y == 0 || y == h - 1) ? 2.0 : 1.0;
        float* o = out + size_t(y) * stride;
        for (int32_t x = 0; x < w; ++x) {
            float gx;
            if (x == 0)
                gx = static_cast<float>(2.0 * (double(row[1]) - double(row[0])));
            else if (x == w - 1)
                gx = static_cast<float>(2.0 * (double(row[w - 1]) - double(row[w - 2])));
            else
                gx = static_cast<float>(double(row[x + 1]) - double(row[x - 1]));
            const float gy = static_cast<float>(yFactor * (double(down[x]) - double(up[x])));
            // Differences, magnitude and product are each rounded to single precision in turn;
            // merging the steps can change the last bits of the result.
            const float magnitude =
                static_cast<float>(std::sqrt(double(gx) * double(gx) + double(gy) * double(gy)));
            o[x] = static_cast<float>(double(magnitude) * gain);
        }
    }
    return new ImageValue(result.release());
}

} // namespace Corrig
