/*
 * Turns float planes into bytes and measures byte planes. The range from minMax32f fits the bounds
 * scale32f8u takes. meanStdDev8u runs sums8u and meanStdDevOfSums in turn; a caller with a split
 * plane can instead run sums8u on each part and finish once with the total count.
 */
#include "viewport/iq/ImagePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace iqkit {

bool hasVectorUnits()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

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
    // Written as a negation so that a NaN bound is refused too; a flat plane would divide by zero
    // below. The output stays untouched.
    if (!(largest > smallest))
        return kStatusRangeError;
    // For a range of 1 to 3 the factor is 127.5, so a value of 2 gives 127.5 and is stored as 128.
    const float factor = 255.0f / (largest - smallest);
    size_t i = 0;
#if defined(__SSE2__)
    // Four at a time; the conversion rounds to nearest even as lrint does in the default mode.
    const __m128 low = _mm_set1_ps(smallest), scale = _mm_set1_ps(factor);
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(plane + i), low), scale);
        // The clamp must precede the conversion: a float beyond the int range converts to the most
        // negative int, which would pack to 0 instead of 255.
        const __m128i whole = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, zero), top));
        // Two narrowing steps, 32 to 16 to 8 bits, leave the four results in the lowest four
        // bytes; the other operands are filler.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), whole);
        const int four = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + i, &four, 4);
    }
#endif
    // Takes the last one to three values, or the whole plane without SSE2.
    for (; i < n; ++i) {
        const float v = std::clamp((plane[i] - smallest) * factor, 0.0f, 255.0f);
        out[i] = static_cast<uint8_t>(std::lrint(v));
    }
    return kStatusOk;
}

void sums8u(const uint8_t* plane, size_t n, uint64_t& sum, uint64_t& squares)
{
    // 32-bit partial sums vectorise; a block of 2^14 values cannot overflow them.
    constexpr size_t kBlock = size_t(1) << 14;
    for (size_t begin = 0; begin < n; begin += kBlock) {
        const size_t end = std::min(n, begin + kBlock);
        uint32_t s = 0, q = 0;
        for (size_t i = begin; i < end; ++i) {
            s += plane[i];
            // The largest block total is 16384 * 255 * 255 = 1065369600, below 2^32.
            q += uint32_t(plane[i]) * plane[i];
        }
        // Adds to the caller's totals, which must start at zero before the first part.
        sum += s;
        squares += q;
    }
}

int meanStdDev8u(const uint8_t* plane, size_t n, double& mean, double& deviation)
{
    uint64_t sum = 0, squares = 0;
    sums8u(plane, n, sum, squares);
    meanStdDevOfSums(sum, squares, n, mean, deviation);
    return kStatusOk;
}

void meanStdDevOfSums(uint64_t sum, uint64_t squares, size_t n, double& mean, double& deviation)
{
    // Integer sums are exact for any strip a view can hold, however they were split.
    const double count = double(n ? n : 1);
    mean = double(sum) / count;
    // Mean of the squares less the square of the mean: for 2 and 4, 20 / 2 - 3 * 3 = 1.
    const double variance = double(squares) / count - mean * mean;
    // Rounding can leave a nearly constant plane slightly below zero, and the root would then be
    // NaN.
    deviation = std::sqrt(std::max(0.0, variance));
}

} // namespace iqkit
