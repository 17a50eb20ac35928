#pragma once
// The few plane operations of the image-primitives kit that the stain engine relies on, as
// plain loops over one-channel planes of n elements. A status of 0 is success; the scaling
// refuses an empty value range with kStatusRangeError as the kit did.
#include <cstddef>
#include <cstdint>

namespace iqkit {

constexpr int kStatusOk = 0;
constexpr int kStatusRangeError = -13;

// Whether this processor runs the 256-bit vector loops (AVX2); asked once.
bool hasVectorUnits();

// Smallest and largest value of a float plane (n >= 1).
int minMax32f(const float* plane, size_t n, float& smallest, float& largest);

// Maps smallest..largest linearly onto 0..255, rounded to the nearest integer and saturated.
// kStatusRangeError when largest does not exceed smallest.
int scale32f8u(const float* plane, uint8_t* out, size_t n, float smallest, float largest);

// Mean and standard deviation (over the count, not the count minus one) of a byte plane.
int meanStdDev8u(const uint8_t* plane, size_t n, double& mean, double& deviation);

// Adds the sum and the sum of squares of a byte plane to `sum` and `squares`, so parts of a
// plane can be summed apart.
void sums8u(const uint8_t* plane, size_t n, uint64_t& sum, uint64_t& squares);

// Mean and standard deviation (over the count) from the sums of n values.
void meanStdDevOfSums(uint64_t sum, uint64_t squares, size_t n, double& mean, double& deviation);

} // namespace iqkit
