/*
 * Fills the peak worker's lookup table, collects parameters for the per-pixel workers, and
 * computes the norm operator, whose two modes work across bands. workerParams turns the arguments
 * that follow the input images into floats, which the operator templates pass to a worker's init
 * before their pixel loop. Norm has its own apply because its result can have several bands.
 */
#include "classifier/corrig/PointOps.h"

namespace Corrig {

// An operator with parameters needs a worker that overrides this, since the templates call init
// whenever the parameter count is above zero.
void OpFuncWorker::init(const std::vector<float>&)
{
    throw Fenwar::FatalException("init() called for OpFuncWorker that shouldn't take params");
}

void PeakOpWorker::init(const std::vector<float>& params)
{
    const double centre = params.empty() ? 0.0 : double(params[0]);
    step = static_cast<float>((2.0 - (-1.0)) / kSamples);
    for (int k = 0; k < kSamples; ++k) {
        // Sample k stands for x = -1 + 0.001 k. With centre 0, k = 1500 gives x = 0.5, t = 1 and a
        // table value near 0.368.
        const double x = -1.0 + double(step) * k;
        const float t = static_cast<float>((x - centre) / 0.5);
        table[static_cast<size_t>(k)] = static_cast<float>(std::exp(-double(t) * double(t)));
    }
}

namespace detail {

std::vector<float> workerParams(const OpFunc& op, const std::vector<Vrx::Value*>& args)
{
    std::vector<float> params;
    for (int32_t i = 0; i < op.getNumParams(); ++i)
        params.push_back(static_cast<float>(numberArgument(args, size_t(op.getNumInputs() + i), op.operatorName())));
    return params;
}

} // namespace detail

Vrx::Value* NormOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    const Image<float>& image = imageArgument(args, 0, operatorName());
    const int32_t mode = integerArgument(args, 1, operatorName());
    const int32_t w = image.getWidth();
    const int32_t h = image.getHeight();
    const int32_t bands = image.getNumBands();
    const size_t n = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    if (mode == 0) {
        auto result = std::make_unique<Image<float>>(w, h, bands);
        std::vector<const float*> in(size_t(bands > 0 ? bands : 0));
        std::vector<float*> out(in.size());
        for (int32_t k = 0; k < bands; ++k) {
            in[size_t(k)] = image.getBand(k);
            out[size_t(k)] = result->getBand(k);
        }
        const double count = static_cast<float>(bands);
        for (size_t p = 0; p < n; ++p) {
            float sum = 0.0f;
            for (int32_t k = 0; k < bands; ++k)
                sum = static_cast<float>(double(sum) + double(in[size_t(k)][p]));
            // Two bands holding 1 and 3 sum to 4 and become 0.5 and 1.5, so the bands average 1.
            for (int32_t k = 0; k < bands; ++k)
                out[size_t(k)][p] = static_cast<float>(double(in[size_t(k)][p]) / double(sum) * count);
        }
        return new ImageValue(result.release());
    }
    if (mode == 1) {
        if (bands < 1)
            throw ImageProcessingException("Norm op called on an image without bands");
        if (bands == 1)
            return new ImageValue(new Image<float>(image));
        auto result = std::make_unique<Image<float>>(w, h, bands - 1);
        const NormDiffOpWorker worker;
        // Three bands give two: band 0 with band 1, then band 1 with band 2.
        for (int32_t k = 0; k + 1 < bands; ++k) {
            const float* a = image.getBand(k);
            const float* b = image.getBand(k + 1);
            float* out = result->getBand(k);
            for (size_t p = 0; p < n; ++p)
                out[p] = worker.compute(a[p], b[p]);
        }
        return new ImageValue(result.release());
    }
    throw Fenwar::FatalException("Norm op called with invalid parameter %d", mode);
}

} // namespace Corrig
