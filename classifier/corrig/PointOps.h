/*
 * Pairs small arithmetic workers with two operator templates, one taking two images and one taking
 * an image and a number. apply checks its images, runs init on a local worker if the operator has
 * parameters, calls compute for each pixel and wraps the new image in an ImageValue. The workers
 * calculate in double and round to float, so moving a cast can change the last digits of a result.
 */
#pragma once
// The point operators: each output pixel comes from the pixels at the same place of the inputs.
// A per-pixel worker is bound into a template's loop at compile time; the template reads band 0
// of each input and makes a one-band result.
#include <cmath>
#include <vector>

#include "classifier/corrig/OpFunc.h"

namespace Corrig {

// Only init is virtual. A worker supplies its own compute, with one float for each image its
// template reads, and the template calls it on the concrete type.
struct OpFuncWorker {
    virtual ~OpFuncWorker() = default;
    virtual void init(const std::vector<float>& params);
};

// For inputs of the same sign the quotient lies in -1 to 1 and is shifted to 0 to 1: 3 and 1 give
// 2 / 4 = 0.5 and then 0.75. A zero sum counts as no difference and gives 0.5.
struct NormDiffOpWorker : OpFuncWorker {
    float compute(float a, float b) const
    {
        const float s = static_cast<float>(double(a) + double(b));
        const float r = s == 0.0f ? 0.0f : static_cast<float>((double(a) - double(b)) / double(s));
        return static_cast<float>(0.5 * double(r) + 0.5);
    }
};
struct BlendOpWorker : OpFuncWorker {
    float compute(float a, float b) const { return static_cast<float>((double(a) + double(b)) * 0.5); }
};
struct DiffOpWorker : OpFuncWorker {
    float compute(float a, float b) const { return static_cast<float>(std::fabs(double(a) - double(b))); }
};
// Also 0 when either input is not a number, since the comparison is then false.
struct SubOpWorker : OpFuncWorker {
    float compute(float a, float b) const { return a > b ? static_cast<float>(double(a) - double(b)) : 0.0f; }
};
// Equal inputs give 0.5, and 1 and 0 give 1. Inputs 0 and 3 give -1, which is cut to 0; there is
// no upper cut.
struct ScaledSubOpWorker : OpFuncWorker {
    float compute(float a, float b) const
    {
        const float v = static_cast<float>((double(a) - double(b)) * 0.5 + 0.5);
        return v > 0.0f ? v : 0.0f;
    }
};
struct MultOpWorker : OpFuncWorker {
    float compute(float a, float b) const { return static_cast<float>(double(a) * double(b)); }
};

// Looks the curve up in a table that covers -1 up to but not including 2, so compute needs no
// exponential. init must run before compute, because step is 0 until then and compute divides by
// it.
struct PeakOpWorker : OpFuncWorker {
    static constexpr int kSamples = 3000;
    PeakOpWorker() : table(kSamples, 0.0f) {}
    void init(const std::vector<float>& params) override;
    float compute(float v) const
    {
        // Also false for a value that is not a number.
        if (!(v >= -1.0f && v < 2.0f))
            return 0.0f;
        // v = 0.2505 gives about 1250.5 and so entry 1250. The check below keeps the index inside
        // the table should the division round up to 3000.
        int k = static_cast<int>(static_cast<float>((double(v) + 1.0) / double(step)));
        if (k >= kSamples)
            k = kSamples - 1;
        return table[static_cast<size_t>(k)];
    }

    std::vector<float> table;
    float step = 0.0f;
};

namespace detail {
std::vector<float> workerParams(const OpFunc& op, const std::vector<Vrx::Value*>& args);
} // namespace detail

template <class W>
class BinaryPointOpFunc : public OpFunc {
public:
    BinaryPointOpFunc(const std::string& name, const std::string& description) : OpFunc(name, 2, 0, description) {}

    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override
    {
        const Image<float>& a = imageArgument(args, 0, operatorName());
        const Image<float>& b = imageArgument(args, 1, operatorName());
        if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            throw ImageProcessingException("Arguments to %s operator are of different sizes", operatorName().c_str());
        // Only an image without bands is refused; bands after the first are ignored.
        if (a.getNumBands() < 1 || b.getNumBands() < 1)
            throw ImageProcessingException("Arguments to %s operator have no band", operatorName().c_str());
        W worker;
        if (getNumParams() > 0)
            worker.init(detail::workerParams(*this, args));
        auto result = std::make_unique<Image<float>>(a.getWidth(), a.getHeight(), 1);
        const size_t n = a.getWidth() > 0 && a.getHeight() > 0 ? size_t(a.getWidth()) * size_t(a.getHeight()) : 0;
        // The loop writes only to the newly made result, so __restrict holds. pa and pb may still
        // be the same band, since neither is written.
        const float* __restrict pa = a.getBand(0);
        const float* __restrict pb = b.getBand(0);
        float* __restrict out = result->getBand(0);
        for (size_t i = 0; i < n; ++i)
            out[i] = worker.compute(pa[i], pb[i]);
        return new ImageValue(result.release());
    }
    std::string getParamName(int32_t i) const override { return i == 0 ? "a" : "b"; }
};

template <class W>
class UnaryPointOpFunc : public OpFunc {
public:
    UnaryPointOpFunc(const std::string& name, const std::string& description) : OpFunc(name, 1, 1, description) {}

    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override
    {
        const Image<float>& a = imageArgument(args, 0, operatorName());
        if (a.getNumBands() < 1)
            throw ImageProcessingException("Argument to %s operator has no band", operatorName().c_str());
        W worker;
        // The constructor above declares one parameter, so init runs before the loop; the peak
        // worker depends on that.
        if (getNumParams() > 0)
            worker.init(detail::workerParams(*this, args));
        auto result = std::make_unique<Image<float>>(a.getWidth(), a.getHeight(), 1);
        const size_t n = a.getWidth() > 0 && a.getHeight() > 0 ? size_t(a.getWidth()) * size_t(a.getHeight()) : 0;
        const float* __restrict pa = a.getBand(0);
        float* __restrict out = result->getBand(0);
        for (size_t i = 0; i < n; ++i)
            out[i] = worker.compute(pa[i]);
        return new ImageValue(result.release());
    }
};

struct NormDiffOpFunc : BinaryPointOpFunc<NormDiffOpWorker> {
    NormDiffOpFunc() : BinaryPointOpFunc("normDiff", "Takes the normalized difference, i.e. r=(a-b)/(a+b).") {}
};
struct PeakOpFunc : UnaryPointOpFunc<PeakOpWorker> {
    PeakOpFunc() : UnaryPointOpFunc("peak", "Applies a 1-D radial basis function to the image.") {}
};
struct BlendOpFunc : BinaryPointOpFunc<BlendOpWorker> {
    BlendOpFunc() : BinaryPointOpFunc("blend", "Takes the average of two images, i.e., r=(a+b)/2.") {}
};
struct DiffOpFunc : BinaryPointOpFunc<DiffOpWorker> {
    DiffOpFunc() : BinaryPointOpFunc("diff", "Takes the absolute difference of two images, i.e., r=abs(a-b).") {}
};
struct SubOpFunc : BinaryPointOpFunc<SubOpWorker> {
    SubOpFunc() : BinaryPointOpFunc("sub", "Subtracts two images, i.e. r=a-b where a>b, 0 otherwise.") {}
};
struct ScaledSubOpFunc : BinaryPointOpFunc<ScaledSubOpWorker> {
    ScaledSubOpFunc() : BinaryPointOpFunc("scaledSub", "Takes the difference and scales, i.e. r=abs((a-b)/2+0.5).") {}
};
struct MultOpFunc : BinaryPointOpFunc<MultOpWorker> {
    MultOpFunc() : BinaryPointOpFunc("mult", "Multiplies two images, i.e. r=a*b.") {}
};

// The first argument is the image and the second the mode, truncation and checking of which are
// left to apply and integerArgument; a mode other than 0 or 1 throws.
class NormOpFunc : public OpFunc {
public:
    NormOpFunc() : OpFunc("norm", 1, 1, "Normalize image (0=L1 norm, 1=successive normDiffs).") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
};

} // namespace Corrig
