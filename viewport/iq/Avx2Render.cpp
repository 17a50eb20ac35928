// The unmixing and the rebuild of a strip 8 pixels at a time with AVX2, for processors without
// the wide loops. The arithmetic is the plain loops', operation for operation and rounded alike
// (the file is compiled without contraction and these functions for AVX2 without FMA, so no
// product and sum are fused into one rounding), and the planes and bytes are the same. The
// tables are looked up a row at a time: AVX2's gathers cost more than the loads they replace.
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

// Four floats of table row a in the low half, of row b in the high half.
IQ_AVX2 inline __m256 pairOf(const float (*table)[4], uint8_t a, uint8_t b)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(table[a])), _mm_load_ps(table[b]), 1);
}

// Two pixels' four-lane ODs of the fixed tables, the first in the low half: the plain loop's
// (f0 + f1) + f2 in each lane.
IQ_AVX2 inline __m256 fixedPair(const Render& r, const uint8_t* a, const uint8_t* b)
{
    const __m256 f01 = _mm256_add_ps(pairOf(r.fixed[0], a[0], b[0]), pairOf(r.fixed[1], a[1], b[1]));
    return _mm256_add_ps(f01, pairOf(r.fixed[2], a[2], b[2]));
}

// The fixed tables' ODs of 8 pixels by output channel: pairs of pixels q and q + 4, turned
// into one register of 8 pixels per channel.
IQ_AVX2 inline void fixedODs(const Render& r, const uint8_t* px, __m256 od[3])
{
    __m256 pairs[4];
    for (int q = 0; q < 4; ++q)
        pairs[q] = fixedPair(r, px + 3 * q, px + 3 * (q + 4));
    const __m256 low01 = _mm256_unpacklo_ps(pairs[0], pairs[1]), high01 = _mm256_unpackhi_ps(pairs[0], pairs[1]);
    const __m256 low23 = _mm256_unpacklo_ps(pairs[2], pairs[3]), high23 = _mm256_unpackhi_ps(pairs[2], pairs[3]);
    od[0] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0));
    od[1] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2));
    od[2] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0));
}

// od[k] += c x colour[k], as the plain loop's separate product and sum.
IQ_AVX2 inline void addShare(__m256 od[3], __m256 c, const float colour[4])
{
    for (int k = 0; k < 3; ++k)
        od[k] = _mm256_add_ps(od[k], _mm256_mul_ps(c, _mm256_set1_ps(colour[k])));
}

// The intensity table's entry of each OD, as the plain loop's step: od x steps + 1, limited
// to the table, truncated.
IQ_AVX2 inline __m256i entryOf(__m256 od)
{
    constexpr float steps = float(dIQCore::kIntensityStepsPerOD);
    constexpr float last = float(dIQCore::kIntensitySteps + 1);
    const __m256 step = _mm256_add_ps(_mm256_mul_ps(od, _mm256_set1_ps(steps)), _mm256_set1_ps(1.0f));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(step, _mm256_setzero_ps()), _mm256_set1_ps(last)));
}

// The intensity table's bytes at `count` pixels' entries. Two pixels' entries of a channel come
// in one load, and each byte goes out on its own: fewer instructions than putting a pixel's
// three together for one store.
inline void lookUpIntensities(const int32_t (*entries)[64], size_t count, const uint8_t* intensity, uint8_t* out)
{
    size_t i = 0;
    for (; i + 2 <= count; i += 2, out += 6) {
        uint64_t pair[3];
        for (int k = 0; k < 3; ++k)
            std::memcpy(&pair[k], &entries[k][i], 8);
        for (int k = 0; k < 3; ++k) {
            out[k] = intensity[uint32_t(pair[k])];
            out[3 + k] = intensity[pair[k] >> 32];
        }
    }
    for (; i < count; ++i, out += 3)
        for (int k = 0; k < 3; ++k)
            out[k] = intensity[entries[k][i]];
}

template <bool AnyFixed, int Thresholded, int Planed>
IQ_AVX2 void renderBlocks(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    const __m256 stained = _mm256_set1_ps(dIQCore::kStainedThreshold);
    const __m256i threshold = _mm256_set1_epi32(r.texture.threshold);
    const __m256 textured = _mm256_set1_ps(r.texture.textured), untextured = _mm256_set1_ps(r.texture.untextured);
    const uint8_t* edges = r.texture.edges;
    const uint8_t* intensity = r.intensity;
    // As in the plain loop, a block's table entries are worked out first and looked up after,
    // which keeps many of the intensity table's cache misses going at once; each pixel of the
    // block is read before any is written (a strip may be rebuilt in place).
    constexpr size_t kBlock = 64;
    alignas(32) int32_t entries[3][kBlock];
    for (size_t block = begin; block < end; block += kBlock) {
        const size_t blockEnd = std::min(end, block + kBlock);
        for (size_t p = block; p < blockEnd; p += 8) {
            const uint8_t* px = in + 3 * p;
            __m256 od[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
            if constexpr (AnyFixed)
                fixedODs(r, px, od);
            for (int i = 0; i < Thresholded; ++i) {
                // The concentration worked out as the unmixing does, offset where stained.
                __m256 c = concentrationOf(r.bySlot[r.thresholdSlot[i]], px);
                const __m256 offset = _mm256_add_ps(c, _mm256_set1_ps(r.offset[i]));
                c = _mm256_blendv_ps(c, offset, _mm256_cmp_ps(c, stained, _CMP_GT_OQ));
                addShare(od, c, r.thresholdColour[i]);
            }
            for (int i = 0; i < Planed; ++i) {
                __m256 c = _mm256_loadu_ps(r.plane[i] + p);
                if (i == Planed - 1) {
                    // BoostTexture::adjusted() without its branches.
                    const __m128i e = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(edges + p));
                    const __m256i edged = _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(e), threshold);
                    const __m256 add = _mm256_blendv_ps(untextured, textured, _mm256_castsi256_ps(edged));
                    c = _mm256_blendv_ps(c, _mm256_add_ps(c, add), _mm256_cmp_ps(c, stained, _CMP_GT_OQ));
                }
                addShare(od, c, r.planeColour[i]);
            }
            for (int k = 0; k < 3; ++k)
                _mm256_store_si256(reinterpret_cast<__m256i*>(entries[k] + (p - block)), entryOf(od[k]));
        }
        lookUpIntensities(entries, blockEnd - block, intensity, out + 3 * block);
    }
}

} // namespace

size_t unmixAvx2(const Render& r, size_t slot, const uint8_t* pixels, float* plane, size_t begin, size_t end,
                 float& lo, float& hi)
{
    return unmixBlocks(r.bySlot[slot], pixels, plane, begin, end, lo, hi);
}

void renderAvx2(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, PixelsFunction plain)
{
    const bool unstored = r.planed > 0 && !r.plane[r.planed - 1];
    const size_t split = unstored ? begin : begin + (end - begin) / 8 * 8;
    if (split > begin)
        loopFor(r.anyFixed, r.thresholded, r.planed, [](auto fixed, auto thresholded, auto planed) {
            return &renderBlocks<decltype(fixed)::value, decltype(thresholded)::value, decltype(planed)::value>;
        })(r, in, out, begin, split);
    if (split < end)
        plain(r, in, out, split, end);
}

#else

size_t unmixAvx2(const Render&, size_t, const uint8_t*, float*, size_t begin, size_t, float&, float&)
{
    return begin;
}

void renderAvx2(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, PixelsFunction plain)
{
    plain(r, in, out, begin, end);
}

#endif

} // namespace iqstrip
