// The unmixing, the texture and the rebuild of one stain alone 64 pixels at a time with AVX-512:
// the table lookups of the plain loops become byte permutes (a 256-entry table of floats is four
// tables of bytes), and a channel's byte a binary search over the concentrations at which it
// falls. The arithmetic is the plain loops', operation for operation and rounded alike (no fused
// multiply-adds), so the planes, edge maps and bytes are the same.
#include "viewport/iq/StripRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
// GCC 12's AVX-512 intrinsics start from an undefined register, which it reports as maybe
// uninitialised wherever they are inlined; the helpers below pass vectors between functions
// of the same target only, so the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace iqstrip {

void tableBytes(const float* table, uint8_t (*bytes)[256])
{
    for (size_t v = 0; v < 256; ++v) {
        uint8_t entry[4];
        std::memcpy(entry, &table[v], 4);
        for (size_t b = 0; b < 4; ++b)
            bytes[b][v] = entry[b];
    }
}

void prepareOneStain(OneStainSearch& s, const ODBytes& bytes, const double colour[3])
{
    const float infinity = std::numeric_limits<float>::infinity();
    // The smallest positive float c with double(c) x colour at or above od.
    const auto smallest = [](double od, double colour) {
        float c = std::max(float(od / colour), std::numeric_limits<float>::denorm_min());
        while (c > std::numeric_limits<float>::denorm_min() &&
               double(std::nextafter(c, 0.0f)) * colour >= od)
            c = std::nextafter(c, 0.0f);
        while (double(c) * colour < od)
            c = std::nextafter(c, std::numeric_limits<float>::infinity());
        return c;
    };
    s.outside = bytes.outside;
    for (size_t k = 0; k < 3; ++k) {
        // thresholds[i] for the byte falling below 255 - i: where the OD reaches below[255 - i].
        float thresholds[256];
        for (int i = 0; i < 255; ++i) {
            const double od = bytes.below[255 - i];
            thresholds[i] = std::isinf(od) ? (od > 0 ? infinity : -infinity) : smallest(od, colour[k]);
        }
        thresholds[255] = infinity;
        for (int level = 0; level < 8; ++level)
            for (int a = 0; a < (1 << level); ++a)
                s.level[k][level][a] = thresholds[a * (256 >> level) + (128 >> level) - 1];
        // Where the OD leaves the antilog's table: od x 1000 at 7999 or more.
        float tail = smallest(ODBytes::kGuessSteps / 1000.0, colour[k]);
        while (tail > 0.0f && (double(std::nextafter(tail, 0.0f)) * colour[k]) * 1000.0 >= ODBytes::kGuessSteps)
            tail = std::nextafter(tail, 0.0f);
        while ((double(tail) * colour[k]) * 1000.0 < ODBytes::kGuessSteps)
            tail = std::nextafter(tail, infinity);
        s.tail[k] = tail;
    }
}

#if defined(__x86_64__)

bool haveWideRender()
{
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                             __builtin_cpu_supports("avx512vbmi");
    return wide;
}

namespace {

#define IQ_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))
// Rounded as the plain loop's separate products and sums are, whatever the compiler would fuse.
constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// Lane 16 L + t of a register of 64 indices holds pixel 16 (t / 4) + 4 L + t % 4: the unpacks
// that put four bytes together into floats work within 128-bit lanes, and this order makes
// float register q hold pixels 16 q .. 16 q + 15 in order.
struct Lanes {
    alignas(64) uint8_t channel[3][64] = {}; // byte offset of channel j of each lane's pixel
    alignas(64) uint8_t rgb[3][64] = {};     // output byte o of a block: channel o % 3 of pixel o / 3
    constexpr Lanes()
    {
        for (int lane = 0; lane < 64; ++lane) {
            const int pixel = 16 * (lane % 16 / 4) + 4 * (lane / 16) + lane % 4;
            for (int j = 0; j < 3; ++j)
                channel[j][lane] = uint8_t(3 * pixel + j);
        }
        for (int o = 0; o < 192; ++o)
            rgb[o / 64][o % 64] = uint8_t(o / 3 + 64 * (o % 3));
    }
};
constexpr Lanes kLanes;

// Bytes at `index` (0..191) of three registers: a permute across the first two, then the third.
IQ_WIDE inline __m512i pick3(__m512i a, __m512i b, __m512i c, __m512i index)
{
    const __mmask64 fromC = _mm512_cmpge_epu8_mask(index, _mm512_set1_epi8(char(128)));
    return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, index, b), fromC, index, c);
}

// The 256-entry byte table at `index` of every lane; `high` holds the indices' top bits.
IQ_WIDE inline __m512i lookupBytes(const uint8_t* table, __m512i index, __mmask64 high)
{
    const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(table), index, _mm512_loadu_si512(table + 64));
    const __m512i top =
        _mm512_permutex2var_epi8(_mm512_loadu_si512(table + 128), index, _mm512_loadu_si512(table + 192));
    return _mm512_mask_blend_epi8(high, low, top);
}

// A float table's entries (as tableBytes gives them) at the 64 lanes' indices, as four
// registers of 16 pixels in order.
IQ_WIDE inline void lookupFloats(const uint8_t (*bytes)[256], __m512i index, __mmask64 high, __m512 out[4])
{
    const __m512i b0 = lookupBytes(bytes[0], index, high), b1 = lookupBytes(bytes[1], index, high);
    const __m512i b2 = lookupBytes(bytes[2], index, high), b3 = lookupBytes(bytes[3], index, high);
    const __m512i low01 = _mm512_unpacklo_epi8(b0, b1), high01 = _mm512_unpackhi_epi8(b0, b1);
    const __m512i low23 = _mm512_unpacklo_epi8(b2, b3), high23 = _mm512_unpackhi_epi8(b2, b3);
    out[0] = _mm512_castsi512_ps(_mm512_unpacklo_epi16(low01, low23));
    out[1] = _mm512_castsi512_ps(_mm512_unpackhi_epi16(low01, low23));
    out[2] = _mm512_castsi512_ps(_mm512_unpacklo_epi16(high01, high23));
    out[3] = _mm512_castsi512_ps(_mm512_unpackhi_epi16(high01, high23));
}

// The three channels' byte indices of 64 pixels, in the lanes' order.
IQ_WIDE inline void channelIndices(const uint8_t* src, __m512i index[3], __mmask64 high[3])
{
    const __m512i a = _mm512_loadu_si512(src), b = _mm512_loadu_si512(src + 64);
    const __m512i c = _mm512_loadu_si512(src + 128);
    for (int j = 0; j < 3; ++j) {
        index[j] = pick3(a, b, c, _mm512_loadu_si512(kLanes.channel[j]));
        high[j] = _mm512_movepi8_mask(index[j]);
    }
}

// Eight floats as doubles times a double, rounded as one product.
IQ_WIDE inline __m512d timesDouble(__m256 v, __m512d factor)
{
    return _mm512_mul_round_pd(_mm512_cvtps_pd(v), factor, kNearest);
}

// The concentrations of 16 pixels from their channels' ODs: the products with the slot's
// inverse-matrix row in double, summed in channel order, rounded to float.
IQ_WIDE inline __m512 concentrationOf(__m512 od0, __m512 od1, __m512 od2, const __m512d factor[3])
{
    const __m512 od[3] = {od0, od1, od2};
    __m256 halves[2];
    for (int h = 0; h < 2; ++h) {
        __m512d sum = _mm512_setzero_pd();
        for (int j = 0; j < 3; ++j) {
            const __m256 v = h == 0 ? _mm512_castps512_ps256(od[j]) : _mm512_extractf32x8_ps(od[j], 1);
            const __m512d product = timesDouble(v, factor[j]);
            sum = j == 0 ? product : _mm512_add_round_pd(sum, product, kNearest);
        }
        halves[h] = _mm512_cvt_roundpd_ps(sum, kNearest);
    }
    return _mm512_insertf32x8(_mm512_castps256_ps512(halves[0]), halves[1], 1);
}

IQ_WIDE size_t unmixBlocks(const uint8_t (*odBytes)[256], const double inverse[3], const uint8_t* pixels,
                           float* plane, size_t begin, size_t end, float& lo, float& hi)
{
    const __m512d factor[3] = {_mm512_set1_pd(inverse[0]), _mm512_set1_pd(inverse[1]), _mm512_set1_pd(inverse[2])};
    __m512 low = _mm512_set1_ps(lo), top = _mm512_set1_ps(hi);
    size_t p = begin;
    for (; p + 64 <= end; p += 64) {
        __m512i index[3];
        __mmask64 high[3];
        channelIndices(pixels + 3 * p, index, high);
        __m512 od[3][4];
        for (int j = 0; j < 3; ++j)
            lookupFloats(odBytes, index[j], high[j], od[j]);
        for (int q = 0; q < 4; ++q) {
            const __m512 c = concentrationOf(od[0][q], od[1][q], od[2][q], factor);
            if (plane)
                _mm512_storeu_ps(plane + p + 16 * size_t(q), c);
            low = _mm512_min_ps(low, c);
            top = _mm512_max_ps(top, c);
        }
    }
    lo = _mm512_reduce_min_ps(low);
    hi = _mm512_reduce_max_ps(top);
    return p;
}

// The number of a channel's thresholds at or below each of 16 concentrations: eight halvings,
// each a comparison with the threshold in the middle of what is left.
IQ_WIDE inline __m512i halve(__m512i at, __m512 c, __m512 middle)
{
    const __m512i twice = _mm512_add_epi32(at, at);
    return _mm512_mask_add_epi32(twice, _mm512_cmp_ps_mask(c, middle, _CMP_GE_OQ), twice, _mm512_set1_epi32(1));
}

// For the three channels' tables and four registers of concentrations at once (at[k][q]), each
// halving for all of them before the next, so that their chains of dependent permutes and
// comparisons overlap.
IQ_WIDE inline void thresholdsBelow(const float (*const level[3])[128], const __m512* c, __m512i (*at)[4])
{
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q)
            at[k][q] = halve(_mm512_setzero_si512(), c[q], _mm512_set1_ps(level[k][0][0]));
    for (int s = 1; s <= 4; ++s)
        for (int k = 0; k < 3; ++k) {
            const __m512 table = _mm512_load_ps(level[k][s]);
            for (int q = 0; q < 4; ++q)
                at[k][q] = halve(at[k][q], c[q], _mm512_permutexvar_ps(at[k][q], table));
        }
    for (int k = 0; k < 3; ++k) {
        const __m512 five0 = _mm512_load_ps(level[k][5]), five1 = _mm512_load_ps(level[k][5] + 16);
        for (int q = 0; q < 4; ++q)
            at[k][q] = halve(at[k][q], c[q], _mm512_permutex2var_ps(five0, at[k][q], five1));
    }
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q) {
            const float* six = level[k][6];
            const __mmask16 bit5 = _mm512_test_epi32_mask(at[k][q], _mm512_set1_epi32(32));
            const __m512 low = _mm512_permutex2var_ps(_mm512_load_ps(six), at[k][q], _mm512_load_ps(six + 16));
            const __m512 high = _mm512_permutex2var_ps(_mm512_load_ps(six + 32), at[k][q], _mm512_load_ps(six + 48));
            at[k][q] = halve(at[k][q], c[q], _mm512_mask_blend_ps(bit5, low, high));
        }
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q) {
            const float* seven = level[k][7];
            const __mmask16 bit5 = _mm512_test_epi32_mask(at[k][q], _mm512_set1_epi32(32));
            const __mmask16 bit6 = _mm512_test_epi32_mask(at[k][q], _mm512_set1_epi32(64));
            __m512 sevens[4];
            for (int h = 0; h < 4; ++h)
                sevens[h] = _mm512_permutex2var_ps(_mm512_load_ps(seven + 32 * h), at[k][q],
                                                   _mm512_load_ps(seven + 32 * h + 16));
            const __m512 low = _mm512_mask_blend_ps(bit5, sevens[0], sevens[1]);
            const __m512 high = _mm512_mask_blend_ps(bit5, sevens[2], sevens[3]);
            at[k][q] = halve(at[k][q], c[q], _mm512_mask_blend_ps(bit6, low, high));
        }
}

IQ_WIDE size_t oneStainBlocks(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    const OneStainSearch& search = *r.oneStain;
    const ExactSlot& slot = r.slots[0];
    const __m512 stained = _mm512_set1_ps(dIQCore::kStainedThreshold);
    const __m512 offset = _mm512_set1_ps(slot.offset);
    const __m512i threshold = _mm512_set1_epi32(r.texture.threshold);
    const __m512 textured = _mm512_set1_ps(r.texture.textured), untextured = _mm512_set1_ps(r.texture.untextured);
    const __m512d factor[3] = {_mm512_set1_pd(slot.inverse[0]), _mm512_set1_pd(slot.inverse[1]),
                               _mm512_set1_pd(slot.inverse[2])};
    const __m512i maximum = _mm512_set1_epi32(255), outside = _mm512_set1_epi32(search.outside);
    size_t p = begin;
    for (; p + 64 <= end; p += 64) {
        // The 64 concentrations as exactConcentration() gives them, 16 to a register in order.
        __m512 c[4];
        if (slot.kind == ExactSlot::Planed) {
            for (int q = 0; q < 4; ++q) {
                const size_t at = p + 16 * size_t(q);
                const __m512 v = _mm512_loadu_ps(r.plane[slot.plane] + at);
                const __m512i e =
                    _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.texture.edges + at)));
                const __m512 add = _mm512_mask_blend_ps(_mm512_cmpgt_epi32_mask(e, threshold), untextured, textured);
                c[q] = _mm512_mask_add_round_ps(v, _mm512_cmp_ps_mask(v, stained, _CMP_GT_OQ), v, add, kNearest);
            }
        } else {
            __m512i index[3];
            __mmask64 high[3];
            channelIndices(in + 3 * p, index, high);
            __m512 od[3][4];
            for (int j = 0; j < 3; ++j)
                lookupFloats(r.odBytes, index[j], high[j], od[j]);
            for (int q = 0; q < 4; ++q) {
                const __m512 v = concentrationOf(od[0][q], od[1][q], od[2][q], factor);
                c[q] = slot.kind == ExactSlot::Thresholded
                           ? _mm512_mask_add_round_ps(v, _mm512_cmp_ps_mask(v, stained, _CMP_GT_OQ), v, offset, kNearest)
                           : v;
            }
        }
        __mmask16 positive[4];
        for (int q = 0; q < 4; ++q)
            positive[q] = _mm512_cmp_ps_mask(c[q], _mm512_setzero_ps(), _CMP_GT_OQ);
        const float (*const levels[3])[128] = {search.level[0], search.level[1], search.level[2]};
        __m512i below[3][4];
        thresholdsBelow(levels, c, below);
        __m512i channel[3];
        for (int k = 0; k < 3; ++k) {
            const __m512 tail = _mm512_set1_ps(search.tail[k]);
            __m128i bytes[4];
            for (int q = 0; q < 4; ++q) {
                const __mmask16 in = positive[q] & _mm512_cmp_ps_mask(c[q], tail, _CMP_LT_OQ);
                bytes[q] = _mm512_cvtepi32_epi8(_mm512_mask_mov_epi32(outside, in, _mm512_sub_epi32(maximum, below[k][q])));
            }
            channel[k] = _mm512_inserti64x4(
                _mm512_castsi256_si512(_mm256_set_m128i(bytes[1], bytes[0])), _mm256_set_m128i(bytes[3], bytes[2]), 1);
        }
        for (int z = 0; z < 3; ++z)
            _mm512_storeu_si512(out + 3 * p + 64 * size_t(z),
                                pick3(channel[0], channel[1], channel[2], _mm512_loadu_si512(kLanes.rgb[z])));
    }
    return p;
}

// 2^x for x from about -27 to 0: 2^round(x) times the series of 2^f for the rest f (|f| <= 1/2)
// to the eighth term, within 2e-7 relative.
IQ_WIDE inline __m512 exp2Of(__m512 x)
{
    const __m512 n = _mm512_roundscale_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 f = _mm512_sub_ps(x, n);
    // (ln 2)^k / k!, k = 7 .. 0.
    static constexpr float kTerms[8] = {1.5252734e-5f, 1.5403530e-4f, 1.3333558e-3f, 9.6181291e-3f,
                                        5.5504109e-2f, 2.4022651e-1f, 6.9314718e-1f, 1.0f};
    __m512 p = _mm512_set1_ps(kTerms[0]);
    for (int k = 1; k < 8; ++k)
        p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(kTerms[k]));
    return _mm512_scalef_ps(p, n);
}

// The concentrations of slot i of 64 pixels, 16 to a register, as exactConcentration() gives
// them; od holds the pixels' channel ODs (needed unless the slot is planed).
IQ_WIDE inline void concentrationsOf(const Render& r, int i, size_t p, const __m512 (*od)[4], __m512 c[4])
{
    const ExactSlot& slot = r.slots[i];
    const __m512 stained = _mm512_set1_ps(dIQCore::kStainedThreshold);
    if (slot.kind == ExactSlot::Planed) {
        const bool last = slot.plane == r.planed - 1;
        const __m512i threshold = _mm512_set1_epi32(r.texture.threshold);
        const __m512 textured = _mm512_set1_ps(r.texture.textured), untextured = _mm512_set1_ps(r.texture.untextured);
        for (int q = 0; q < 4; ++q) {
            const size_t at = p + 16 * size_t(q);
            const __m512 v = _mm512_loadu_ps(r.plane[slot.plane] + at);
            if (!last) {
                c[q] = v;
                continue;
            }
            const __m512i e =
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.texture.edges + at)));
            const __m512 add = _mm512_mask_blend_ps(_mm512_cmpgt_epi32_mask(e, threshold), untextured, textured);
            c[q] = _mm512_mask_add_round_ps(v, _mm512_cmp_ps_mask(v, stained, _CMP_GT_OQ), v, add, kNearest);
        }
        return;
    }
    const __m512d factor[3] = {_mm512_set1_pd(slot.inverse[0]), _mm512_set1_pd(slot.inverse[1]),
                               _mm512_set1_pd(slot.inverse[2])};
    const __m512 offset = _mm512_set1_ps(slot.offset);
    for (int q = 0; q < 4; ++q) {
        const __m512 v = concentrationOf(od[0][q], od[1][q], od[2][q], factor);
        c[q] = slot.kind == ExactSlot::Thresholded
                   ? _mm512_mask_add_round_ps(v, _mm512_cmp_ps_mask(v, stained, _CMP_GT_OQ), v, offset, kNearest)
                   : v;
    }
}

// How far the quotient worked out here may be from the definition's, relative: the definition's
// antilog interpolates up to 6.7e-7 above 10^od and rounds its float quotient twice more (8.4e-7
// in all); here the OD rounded to a float and its product with log2(10) cost up to 7.5e-7 near the
// last rounding boundary (OD 2.71), the rounded log2(10) 1.3e-7, and the series and the products
// 3.6e-7. A quarter is added to spare.
constexpr float kExactTolerance = 1.25f * 2.1e-6f;

IQ_WIDE size_t exactBlocks(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    const int count = r.count;
    bool unmixed = false;
    for (int i = 0; i < count; ++i)
        unmixed = unmixed || r.slots[i].kind != ExactSlot::Planed;
    const __m512 maximum = _mm512_set1_ps(float(r.bytes->outside));
    const __m512 down = _mm512_set1_ps(1.0f - kExactTolerance), up = _mm512_set1_ps(1.0f + kExactTolerance);
    const __m512 minusLog2Of10 = _mm512_set1_ps(-3.32192809f);
    // ODs from here on may be at the antilog's table end, which shows the maximum: those pixels
    // go by the definition.
    const __m512 nearTableEnd = _mm512_set1_ps(float(ODBytes::kGuessSteps) / 1000.0f - 0.01f);
    __m512d colour[3][3];
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            colour[i][k] = _mm512_set1_pd(r.slots[i].colour[k]);
    size_t p = begin;
    for (; p + 64 <= end; p += 64) {
        __m512 od[3][4];
        if (unmixed) {
            __m512i index[3];
            __mmask64 high[3];
            channelIndices(in + 3 * p, index, high);
            for (int j = 0; j < 3; ++j)
                lookupFloats(r.odBytes, index[j], high[j], od[j]);
        }
        __m512 c[3][4];
        for (int i = 0; i < count; ++i)
            concentrationsOf(r, i, p, od, c[i]);
        __m128i bytes[3][4];
        uint64_t apart = 0; // pixels whose quotient lies next to a rounding boundary
        for (int q = 0; q < 4; ++q) {
            // The concentrations in double, as the definition multiplies them.
            __m512d cd[3][2];
            for (int i = 0; i < count; ++i) {
                cd[i][0] = _mm512_cvtps_pd(_mm512_castps512_ps256(c[i][q]));
                cd[i][1] = _mm512_cvtps_pd(_mm512_extractf32x8_ps(c[i][q], 1));
            }
            __mmask16 near = 0;
            for (int k = 0; k < 3; ++k) {
                // The OD as the definition sums it: in double, slot by slot, no fused steps.
                __m256 halves[2];
                for (int h = 0; h < 2; ++h) {
                    __m512d sum = _mm512_mul_round_pd(cd[0][h], colour[0][k], kNearest);
                    for (int i = 1; i < count; ++i)
                        sum = _mm512_add_round_pd(sum, _mm512_mul_round_pd(cd[i][h], colour[i][k], kNearest), kNearest);
                    halves[h] = _mm512_cvtpd_ps(sum);
                }
                const __m512 ods = _mm512_insertf32x8(_mm512_castps256_ps512(halves[0]), halves[1], 1);
                // ODs of 0 or less show the maximum, as their quotient limited to it does.
                const __m512 v =
                    _mm512_min_ps(_mm512_mul_ps(maximum, exp2Of(_mm512_mul_ps(ods, minusLog2Of10))), maximum);
                const __m512i low = _mm512_cvtps_epi32(_mm512_mul_ps(v, down));
                const __m512i high = _mm512_cvtps_epi32(_mm512_mul_ps(v, up));
                near |= _mm512_cmpneq_epi32_mask(low, high) | _mm512_cmp_ps_mask(ods, nearTableEnd, _CMP_GE_OQ);
                bytes[k][q] = _mm512_cvtusepi32_epi8(low);
            }
            apart |= uint64_t(near) << (16 * q);
        }
        __m512i channel[3];
        for (int k = 0; k < 3; ++k)
            channel[k] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(bytes[k][1], bytes[k][0])),
                                            _mm256_set_m128i(bytes[k][3], bytes[k][2]), 1);
        if (apart == 0) {
            for (int z = 0; z < 3; ++z)
                _mm512_storeu_si512(out + 3 * p + 64 * size_t(z),
                                    pick3(channel[0], channel[1], channel[2], _mm512_loadu_si512(kLanes.rgb[z])));
            continue;
        }
        // Some pixels by the definition itself (rare), before any of the block is written.
        alignas(64) uint8_t rebuilt[192];
        for (int z = 0; z < 3; ++z)
            _mm512_store_si512(rebuilt + 64 * z,
                               pick3(channel[0], channel[1], channel[2], _mm512_loadu_si512(kLanes.rgb[z])));
        for (size_t q = 0; q < 64; ++q)
            if (apart >> q & 1)
                exactPixel(r, in + 3 * (p + q), p + q, rebuilt + 3 * q);
        std::memcpy(out + 3 * p, rebuilt, sizeof rebuilt);
    }
    return p;
}

IQ_WIDE size_t scaleBlocks(const float* plane, uint8_t* out, size_t n, float smallest, float factor)
{
    const __m512 low = _mm512_set1_ps(smallest), scale = _mm512_set1_ps(factor);
    const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
    // The packs work within 128-bit lanes: this puts the sixteen groups of four back in order.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m512i whole[4];
        for (int k = 0; k < 4; ++k) {
            const __m512 from = _mm512_sub_round_ps(_mm512_loadu_ps(plane + i + 16 * k), low, kNearest);
            const __m512 v = _mm512_mul_round_ps(from, scale, kNearest);
            whole[k] = _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(v, zero), top));
        }
        const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(whole[0], whole[1]),
                                                  _mm512_packs_epi32(whole[2], whole[3]));
        _mm512_storeu_si512(out + i, _mm512_permutexvar_epi32(order, bytes));
    }
    return i;
}

IQ_WIDE int edgeBlocks(const uint8_t* above, const uint8_t* row, const uint8_t* below, int width, uint8_t* out,
                       uint64_t& sum, uint64_t& squares)
{
    const __m512i zero = _mm512_setzero_si512();
    __m512i sums = zero, squareSums = zero;
    int x = 1;
    for (; x + 64 <= width - 1; x += 64) {
        const __m512i v = _mm512_loadu_si512(row + x);
        __m512i low = zero, high = zero;
        const uint8_t* neighbours[8] = {above + x - 1, above + x, above + x + 1, row + x - 1,
                                        row + x + 1,   below + x - 1, below + x, below + x + 1};
        for (const uint8_t* q : neighbours) {
            const __m512i u = _mm512_loadu_si512(q);
            const __m512i d = _mm512_or_si512(_mm512_subs_epu8(v, u), _mm512_subs_epu8(u, v));
            low = _mm512_add_epi16(low, _mm512_unpacklo_epi8(d, zero));
            high = _mm512_add_epi16(high, _mm512_unpackhi_epi8(d, zero));
        }
        low = _mm512_srli_epi16(low, 3);
        high = _mm512_srli_epi16(high, 3);
        // The unpacks and the pack pair up within lanes alike: the bytes come back in order.
        const __m512i mean = _mm512_packus_epi16(low, high);
        _mm512_storeu_si512(out + x, mean);
        sums = _mm512_add_epi64(sums, _mm512_sad_epu8(mean, zero));
        // Squares of values below 256 summed in pairs: at most 130050 a lane per group, added
        // into 64 bits every group.
        const __m512i pairs = _mm512_add_epi32(_mm512_madd_epi16(low, low), _mm512_madd_epi16(high, high));
        squareSums = _mm512_add_epi64(
            squareSums, _mm512_add_epi64(_mm512_unpacklo_epi32(pairs, zero), _mm512_unpackhi_epi32(pairs, zero)));
    }
    sum += uint64_t(_mm512_reduce_add_epi64(sums));
    squares += uint64_t(_mm512_reduce_add_epi64(squareSums));
    return x;
}

} // namespace

size_t oneStainWide(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    return oneStainBlocks(r, in, out, begin, end);
}

size_t exactWide(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    return exactBlocks(r, in, out, begin, end);
}

size_t unmixWide(const uint8_t (*odBytes)[256], const double inverse[3], const uint8_t* pixels, float* plane,
                 size_t begin, size_t end, float& lo, float& hi)
{
    return end - begin >= 64 ? unmixBlocks(odBytes, inverse, pixels, plane, begin, end, lo, hi) : begin;
}

size_t scaleRowWide(const float* plane, uint8_t* out, size_t n, float smallest, float factor)
{
    return scaleBlocks(plane, out, n, smallest, factor);
}

int edgeRowWide(const uint8_t* above, const uint8_t* row, const uint8_t* below, int width, uint8_t* out, uint64_t& sum,
                uint64_t& squares)
{
    return edgeBlocks(above, row, below, width, out, sum, squares);
}

#else

bool haveWideRender() { return false; }

size_t scaleRowWide(const float*, uint8_t*, size_t, float, float) { return 0; }

int edgeRowWide(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*, uint64_t&, uint64_t&) { return 1; }

size_t unmixWide(const uint8_t (*)[256], const double*, const uint8_t*, float*, size_t begin, size_t, float&, float&)
{
    return begin;
}

size_t oneStainWide(const Render&, const uint8_t*, uint8_t*, size_t begin, size_t) { return begin; }

size_t exactWide(const Render&, const uint8_t*, uint8_t*, size_t begin, size_t) { return begin; }

#endif

} // namespace iqstrip
