// The unmixing of a strip 8 pixels at a time with AVX2, for processors without the wide loops.
// The arithmetic is the plain loop's, operation for operation and rounded alike (the file is
// compiled without contraction and these functions for AVX2 without FMA, so no product and sum
// are fused into one rounding), and the planes are the same. The tables are looked up a row at
// a time: AVX2's gathers cost more than the loads they replace.
#include "viewport/iq/StripRender.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// The helpers pass vectors between functions of the same target only.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace iqstrip {

#if defined(__x86_64__)

namespace {

#define IQ_AVX2 __attribute__((target("avx2")))

// The twelve channel bytes of four pixels, taken from two loads instead of twelve: the table
// rows keep the load ports busy, and the shifts that take the bytes apart run beside them.
struct FourPixels {
    uint64_t first;
    uint32_t last;
    explicit FourPixels(const uint8_t* px)
    {
        std::memcpy(&first, px, 8);
        std::memcpy(&last, px + 8, 4);
    }
    uint32_t operator[](int i) const
    {
        return i < 8 ? uint32_t(first >> (8 * i)) & 255 : (last >> (8 * (i - 8))) & 255;
    }
};

// Channel j's products of four pixels from the slot's unmix table.
IQ_AVX2 inline __m256d unmixedOf(const double* table, const FourPixels& px, int j)
{
    return _mm256_setr_pd(table[px[j]], table[px[3 + j]], table[px[6 + j]], table[px[9 + j]]);
}

// The concentrations of 8 pixels: the plain loop's sums in channel order, rounded to float.
IQ_AVX2 inline __m256 concentrationOf(const double (*bySlot)[256], const uint8_t* px)
{
    __m128 halves[2];
    for (int h = 0; h < 2; ++h) {
        const FourPixels four(px + 12 * h);
        const __m256d sum = _mm256_add_pd(unmixedOf(bySlot[0], four, 0), unmixedOf(bySlot[1], four, 1));
        halves[h] = _mm256_cvtpd_ps(_mm256_add_pd(sum, unmixedOf(bySlot[2], four, 2)));
    }
    return _mm256_insertf128_ps(_mm256_castps128_ps256(halves[0]), halves[1], 1);
}

IQ_AVX2 size_t unmixBlocks(const double (*bySlot)[256], const uint8_t* pixels, float* plane, size_t begin, size_t end,
                           float& lo, float& hi)
{
    __m256 low = _mm256_set1_ps(lo), top = _mm256_set1_ps(hi);
    size_t p = begin;
    for (; p + 8 <= end; p += 8) {
        const __m256 c = concentrationOf(bySlot, pixels + 3 * p);
        if (plane)
            _mm256_storeu_ps(plane + p, c);
        low = _mm256_min_ps(low, c);
        top = _mm256_max_ps(top, c);
    }
    // The order of the comparisons cannot change the range (no value is NaN).
    alignas(32) float lows[8], tops[8];
    _mm256_store_ps(lows, low);
    _mm256_store_ps(tops, top);
    for (int k = 0; k < 8; ++k) {
        lo = std::min(lo, lows[k]);
        hi = std::max(hi, tops[k]);
    }
    return p;
}

} // namespace

size_t unmixAvx2(const Render& r, size_t slot, const uint8_t* pixels, float* plane, size_t begin, size_t end,
                 float& lo, float& hi)
{
    return unmixBlocks(r.bySlot[slot], pixels, plane, begin, end, lo, hi);
}

#else

size_t unmixAvx2(const Render&, size_t, const uint8_t*, float*, size_t begin, size_t, float&, float&)
{
    return begin;
}

#endif

} // namespace iqstrip
