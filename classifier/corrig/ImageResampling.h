#pragma once
// New images made from old ones: mirror padding (or cropping, for negative margins), area,
// bilinear and nearest-neighbour resampling, and separable Gaussian smoothing. Each returns a
// new image that the caller owns; the source is never changed.
#include <cstdint>
#include <memory>

#include "classifier/corrig/Image.h"

namespace Corrig {

// Mirrors without repeating the edge pixel: the column left of column 0 is column 1. A margin
// larger than the image takes several reflections; a dimension of one pixel is replicated.
Image<uint8_t>* padImage(const Image<uint8_t>& source, int32_t margin);
Image<uint8_t>* padImage(const Image<uint8_t>& source, int32_t left, int32_t right, int32_t top, int32_t bottom);
Image<float>* padImage(const Image<float>& source, int32_t margin);
Image<float>* padImage(const Image<float>& source, int32_t left, int32_t right, int32_t top, int32_t bottom);

// Grows (both factors above 1; mode 0 bilinear, any other nearest neighbour) or shrinks (both
// below 1, area weighted) every band. A target size of 0 follows from the factors.
Image<float>* resampleImage(const Image<float>& source, double scaleX, double scaleY, int32_t mode);
Image<float>* resampleImage(const Image<float>& source, double scaleX, double scaleY, int32_t targetWidth,
                            int32_t targetHeight, int32_t mode);

// Smooths every band with the Gaussian of standard deviation `scale` pixels (4·scale + 1 taps),
// mirrored at the borders. Scales below 1 are refused with an ImageException.
Image<float>* gaussSmooth(const Image<float>& source, int32_t scale);
// A kernel of `size` taps that sum to 1; the caller frees it with delete[].
float* gaussKernel(int32_t size, float sigma);

} // namespace Corrig
