#pragma once
// Band selection with power-of-two shrinking, Gaussian smoothing and the gradient magnitude.
#include "classifier/corrig/OpFunc.h"

namespace Corrig {

class BandOpFunc : public OpFunc {
public:
    BandOpFunc() : OpFunc("band", 1, 2, "Retrieves a single band from a multi-band image and rescales.") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override;
};

class GaussSmoothOpFunc : public OpFunc {
public:
    GaussSmoothOpFunc() : OpFunc("gaussSmooth", 1, 1, "Smooths an image with a gaussian kernel.") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
};

class GradOpFunc : public OpFunc {
public:
    GradOpFunc()
        : OpFunc("grad", 1, 1,
                 "Smooths according to scaling factor, applies the x and y gradient ops [-1,0,1], then takes the "
                 "gradient magnitude.")
    {
    }
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return i == 0 ? "image" : "scale"; }
};

// The smoothing and gradient operators need a scale of at least 1 and an image of at least two
// pixels each way (mirroring and one-sided differences); anything else is refused clearly.
void checkSmoothable(const Image<float>& image, int32_t scale, const std::string& op);

} // namespace Corrig
