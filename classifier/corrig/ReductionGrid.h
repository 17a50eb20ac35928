#pragma once
// Where the reductions of a feature program's input image are sampled. A band reduced by
// 2^scale keeps one pixel in 2^scale each way; which pixels it keeps decides the feature, so a
// reduction taken on each image's own grid makes a class map depend on where the image starts
// (a crop, a view, a slide whose rows are moved). The grid instead gives every reduced pixel
// the mean of the block of 2^scale x 2^scale input pixels centred on the input pixel it stands
// for, at a phase the evaluator sets: running a program once per phase and interleaving the
// results gives every input pixel the value of its own block, whatever the image's origin.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "classifier/corrig/Image.h"

namespace Corrig {

class ReductionGrid {
public:
    explicit ReductionGrid(const Image<float>& image) : image_(image) {}
    ReductionGrid(const ReductionGrid&) = delete;
    ReductionGrid& operator=(const ReductionGrid&) = delete;

    const Image<float>& image() const { return image_; }

    // The input pixel that reduced pixel (0, 0) stands for; reduced pixel (i, j) stands for
    // (x + factor i, y + factor j). Both from 0 to the factor less 1.
    void setPhase(int32_t x, int32_t y);
    int32_t phaseX() const { return phaseX_; }
    int32_t phaseY() const { return phaseY_; }

    // Forgets which factors were used (the block means stay cached) and returns to phase 0.
    void startProgram();
    // The one factor the reductions since startProgram used; 1 when there were none, 0 when
    // they used more than one.
    int64_t factor() const { return factor_; }

    // Band `band` of the image reduced by 2^scale (scale 1 to 31) at the current phase: a new
    // image of ceil((width - phase x) / factor) x ceil((height - phase y) / factor) pixels.
    Image<float>* reduce(int32_t band, int32_t scale);

    // The size of a reduction by `factor` at phase `phase` of an axis of `n` pixels.
    static int32_t reducedSize(int32_t n, int32_t phase, int64_t factor);

private:
    // The means of the blocks centred on every input pixel, made once per band and scale.
    const Image<float>& blockMeans(int32_t band, int32_t scale);

    const Image<float>& image_;
    int32_t phaseX_ = 0;
    int32_t phaseY_ = 0;
    int64_t factor_ = 1;
    bool used_ = false;
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Image<float>>> means_;
};

} // namespace Corrig
