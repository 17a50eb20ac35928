#include "viewport/iq/ImagePrimitives.h"

#include <algorithm>
#include <cmath>

namespace iqkit {

int minMax32f(const float* plane, size_t n, float& smallest, float& largest)
{
    float lo = plane[0], hi = plane[0];
    for (size_t i = 1; i < n; ++i) {
        lo = std::min(lo, plane[i]);
        hi = std::max(hi, plane[i]);
    }
    smallest = lo;
    largest = hi;
    return kStatusOk;
}

int scale32f8u(const float* plane, uint8_t* out, size_t n, float smallest, float largest)
{
    if (!(largest > smallest))
        return kStatusRangeError;
    const float factor = 255.0f / (largest - smallest);
    for (size_t i = 0; i < n; ++i) {
        const float v = std::clamp((plane[i] - smallest) * factor, 0.0f, 255.0f);
        out[i] = static_cast<uint8_t>(std::lrint(v));
    }
    return kStatusOk;
}

int meanStdDev8u(const uint8_t* plane, size_t n, double& mean, double& deviation)
{
    // Integer sums are exact for any strip a view can hold.
    uint64_t sum = 0, squares = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += plane[i];
        squares += uint64_t(plane[i]) * plane[i];
    }
    const double count = double(n ? n : 1);
    mean = double(sum) / count;
    const double variance = double(squares) / count - mean * mean;
    deviation = std::sqrt(std::max(0.0, variance));
    return kStatusOk;
}

} // namespace iqkit
