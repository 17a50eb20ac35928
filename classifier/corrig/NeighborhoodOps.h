#pragma once
// The operators that read a neighbourhood of every pixel: erosion, dilation, opening and
// closing, the top hats, neighbourhood statistics, the Laplacian and the Gabor texture.
#include "classifier/corrig/OpFunc.h"

namespace Corrig {

class MinOpFunc : public OpFunc {
public:
    MinOpFunc() : OpFunc("min", 1, 1, "Erodes an image with a disk structuring element.") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return i == 0 ? "image" : "radius"; }
};

class MaxOpFunc : public OpFunc {
public:
    MaxOpFunc() : OpFunc("max", 1, 1, "Dilates an image with a disk structuring element.") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return i == 0 ? "image" : "radius"; }
};

// Image, shape, radius; any other index answers "image".
std::string shapedParamName(int32_t i);

class OpenOpFunc : public OpFunc {
public:
    OpenOpFunc() : OpFunc("open", 1, 2, "Opens an image with a structuring element shape[0: DISK, 1: LINE].") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return shapedParamName(i); }
};

class CloseOpFunc : public OpFunc {
public:
    CloseOpFunc() : OpFunc("close", 1, 2, "Opens an image with a structuring element shape[0: DISK, 1: LINE].") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return shapedParamName(i); }
};

class WhiteTopHatOpFunc : public OpFunc {
public:
    WhiteTopHatOpFunc()
        : OpFunc("wTopHat", 1, 2,
                 "Applies a White Top Hat to an image, i.e., subtracts the shaped[0: DISK, 1: LINE] opening from the "
                 "original.")
    {
    }
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return shapedParamName(i); }
};

class BlackTopHatOpFunc : public OpFunc {
public:
    BlackTopHatOpFunc()
        : OpFunc("bTopHat", 1, 2,
                 "Applies a Black Top Hat to an image, i.e., subtracts the shaped[0: DISK, 1: LINE] opening from the "
                 "original.")
    {
    }
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return shapedParamName(i); }
};

class StdDevOpFunc : public OpFunc {
public:
    StdDevOpFunc() : OpFunc("stdDev", 1, 1, "The std. dev. of each disk-shaped neighborhood.") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return i == 0 ? "image" : "radius"; }
};

class EccentricityOpFunc : public OpFunc {
public:
    EccentricityOpFunc() : OpFunc("ecc", 1, 1, "The eccentricity measure of each pixel.") {}
    // While the trace is on, writes a trace of every pixel on the diagonal (index a multiple of
    // width + 1) to the standard output on every call.
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override { return i == 0 ? "image" : "radius"; }

    // The trace is off in every process until a program turns it on: a slide's worth of it is
    // megabytes, which would bury whatever else the program writes to its standard output.
    // Process-wide, and safe to switch from any thread.
    static void setTraceEnabled(bool on);
    static bool traceEnabled();
};

class LaplacianOpFunc : public OpFunc {
public:
    LaplacianOpFunc() : OpFunc("laplacian", 1, 0, "Applies a Laplacian operator to an image.") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t) const override { return "image"; }
};

class GaborOpFunc : public OpFunc {
public:
    GaborOpFunc() : OpFunc("gabor", 1, 2, "Applies a rotational invariant gabor filter to an image.") {}
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override
    {
        return i == 0 ? "image" : i == 1 ? "width" : "output component";
    }
};

// Refuses a negative radius, a LINE of radius 0, an image without bands and, for a radius of
// 1 or more, an image one pixel wide or high, each with an ImageProcessingException.
void checkNeighbourhood(const Image<float>& image, int32_t shape, int32_t radius, const std::string& op);

// Applies the operator found under the name to the arguments, as a call by name does.
Vrx::Value* applyNamed(const std::string& name, const std::vector<Vrx::Value*>& args);

} // namespace Corrig
