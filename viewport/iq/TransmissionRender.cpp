// The rebuild of a strip as a product of transmittances (see Transmission in StripRender.h): the
// tables, the plain per-pixel loop and the AVX2 loop, which does the same products in the same
// order on four lanes at once and so gives the same bytes.
#include "viewport/iq/StripRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace iqstrip {

namespace {

// Decades a float keeps with room to spare (its normal range is 10^-37.9 .. 10^38.5): every
// factor and every product of a pixel's factors stays inside.
constexpr double kFloatDecades = 36.0;
// ODs from here on are past the antilog's table, which the definition shows at the maximum;
// where a pixel's OD may come within this margin of it, the loops look for it.
constexpr double kPastAntilog = (dIQCore::kAntilogEntries - 1) / 1000.0;
constexpr double kDarkMargin = 0.01;

// What class c adds to output channel k's OD (see Transmission).
double classOD(const TransmissionSlot* slots, int count, int c, size_t k)
{
    double od = 0.0;
    int bit = 0;
    for (int i = 0; i < count; ++i)
        if (slots[i].kind == TransmissionSlot::Thresholded) {
            if (c & (1 << bit))
                od += slots[i].offset * slots[i].colour[k];
            ++bit;
        }
    const int boosted = c >> bit;
    for (int i = 0; i < count; ++i)
        if (slots[i].kind == TransmissionSlot::Boosted && boosted > 0)
            od += (boosted == 2 ? slots[i].textured : slots[i].untextured) * slots[i].colour[k];
    return od;
}

// The OD of output channel k that intensity v of input channel j gives through every slot.
double channelOD(const Render& r, const TransmissionSlot* slots, int count, size_t j, size_t v, size_t k)
{
    double od = 0.0;
    for (int i = 0; i < count; ++i)
        od += r.unmix[j][v][slots[i].slot] * slots[i].colour[k];
    return od;
}

// A pixel's class from the concentrations of the slots adjusted pixel by pixel, as the unmixing
// works them out, and the boosted plane.
template <int Thresholded, bool Boosted>
inline int classOf(const Render& r, const uint8_t* px, size_t p)
{
    constexpr float stained = dIQCore::kStainedThreshold;
    int c = 0;
    for (int i = 0; i < Thresholded; ++i) {
        const size_t s = r.thresholdSlot[i];
        const float concentration = float(r.unmix[0][px[0]][s] + r.unmix[1][px[1]][s] + r.unmix[2][px[2]][s]);
        c |= int(concentration > stained) << i;
    }
    if constexpr (Boosted)
        if (r.plane[0][p] > stained)
            c += (r.texture.edges[p] > r.texture.threshold ? 2 : 1) << Thresholded;
    return c;
}

template <bool Truncate, int Thresholded, bool Boosted>
void transmitPixels(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    const Transmission& t = *r.transmission;
    for (size_t p = begin; p < end; ++p) {
        const uint8_t* px = in + 3 * p;
        const float* a = t.first[classOf<Thresholded, Boosted>(r, px, p)][px[0]];
        const float* b = t.second[px[1]];
        const float* d = t.third[px[2]];
        uint8_t rebuilt[3];
        for (int k = 0; k < 3; ++k) {
            const float product = (a[k] * b[k]) * d[k];
            const float v = product <= t.darkest ? t.maximum : std::min(product, t.maximum);
            rebuilt[k] = Truncate ? uint8_t(int(v)) : uint8_t(std::lrint(v));
        }
        std::memcpy(out + 3 * p, rebuilt, 3); // the pixel was read whole: in place is safe
    }
}

// The loop made for a mix of slots: make(truncate, thresholded, boosted), each as a
// std::integral_constant, gives its address.
template <typename Make>
auto loopOf(bool truncate, int thresholded, bool boosted, const Make& make)
{
    using Loop = decltype(make(std::false_type{}, Count<0>{}, std::false_type{}));
    const auto mix = [&](auto truncated) -> Loop {
        if (boosted) {
            switch (thresholded) {
            case 0: return make(truncated, Count<0>{}, std::true_type{});
            case 1: return make(truncated, Count<1>{}, std::true_type{});
            default: return make(truncated, Count<2>{}, std::true_type{});
            }
        }
        switch (thresholded) {
        case 0: return make(truncated, Count<0>{}, std::false_type{});
        case 1: return make(truncated, Count<1>{}, std::false_type{});
        case 2: return make(truncated, Count<2>{}, std::false_type{});
        default: return make(truncated, Count<3>{}, std::false_type{});
        }
    };
    return truncate ? mix(std::true_type{}) : mix(std::false_type{});
}

// What tables made for these slots depend on.
std::vector<double> keyOf(const TransmissionSlot* slots, int count, int maximum, bool truncate)
{
    std::vector<double> key = {double(count), double(maximum), double(truncate)};
    for (int i = 0; i < count; ++i) {
        const TransmissionSlot& s = slots[i];
        key.insert(key.end(), {double(s.kind), double(s.slot), s.offset, s.untextured, s.textured});
        key.insert(key.end(), s.inverse, s.inverse + 3);
        key.insert(key.end(), s.colour, s.colour + 3);
    }
    return key;
}

#if defined(__x86_64__)
#define IQ_AVX2 __attribute__((target("avx2")))
// The helpers pass vectors between functions of the same target only.
#pragma GCC diagnostic ignored "-Wpsabi"

// Channel j of the four pixels in the twelve bytes at the start of each half, as 32-bit lanes.
IQ_AVX2 inline __m256i channel(__m256i bytes, char j)
{
    const __m256i pick = _mm256_setr_epi8(j, -1, -1, -1, char(j + 3), -1, -1, -1, char(j + 6), -1, -1, -1, char(j + 9),
                                          -1, -1, -1, j, -1, -1, -1, char(j + 3), -1, -1, -1, char(j + 6), -1, -1, -1,
                                          char(j + 9), -1, -1, -1);
    return _mm256_shuffle_epi8(bytes, pick);
}

// The byte offsets of each pixel's rows: first (by class and channel 0), second, third.
template <int Thresholded, bool Boosted>
IQ_AVX2 inline void rowOffsets(const Render& r, const uint8_t* px, size_t p, int32_t (*offsets)[8])
{
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(px + 12),
                                              reinterpret_cast<const __m128i*>(px));
    __m256i c = _mm256_setzero_si256();
    if constexpr (Boosted) {
        // 1 where stained, 2 where textured too, in units of 2^Thresholded.
        const __m256 plane = _mm256_loadu_ps(r.plane[0] + p);
        const __m256i isStained =
            _mm256_castps_si256(_mm256_cmp_ps(plane, _mm256_set1_ps(dIQCore::kStainedThreshold), _CMP_GT_OQ));
        const __m256i edges =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.texture.edges + p)));
        const __m256i isTextured = _mm256_cmpgt_epi32(edges, _mm256_set1_epi32(r.texture.threshold));
        const __m256i one = _mm256_set1_epi32(1 << Thresholded);
        c = _mm256_and_si256(isStained, _mm256_add_epi32(one, _mm256_and_si256(isTextured, one)));
    }
    if constexpr (Thresholded > 0) {
        alignas(32) int32_t bits[8];
        for (size_t q = 0; q < 8; ++q)
            bits[q] = classOf<Thresholded, false>(r, px + 3 * q, p + q);
        c = _mm256_add_epi32(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(bits)));
    }
    // Rows of four floats: 16 bytes, 256 rows to a class.
    const __m256i first = _mm256_slli_epi32(_mm256_add_epi32(_mm256_slli_epi32(c, 8), channel(bytes, 0)), 4);
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[0]), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[1]), _mm256_slli_epi32(channel(bytes, 1), 4));
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[2]), _mm256_slli_epi32(channel(bytes, 2), 4));
    // The offsets are read back two at a time: taking each out of its register instead would
    // queue them all on the ports that also take the stores.
    asm volatile("" : : : "memory");
}

inline const float* row(const float (*table)[4], uint32_t offset)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(table) + offset);
}

// One pixel's channels, as the plain loop's products and limits.
template <bool Truncate, bool Darkest>
IQ_AVX2 inline __m128i onePixel(const Transmission& t, uint32_t first, uint32_t second, uint32_t third)
{
    const __m128 maximum = _mm_set1_ps(t.maximum);
    const __m128 product = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(row(t.first[0], first)),
                                                 _mm_load_ps(row(t.second, second))),
                                      _mm_load_ps(row(t.third, third)));
    __m128 v = _mm_min_ps(product, maximum);
    if constexpr (Darkest)
        v = _mm_blendv_ps(v, maximum, _mm_cmple_ps(product, _mm_set1_ps(t.darkest)));
    return Truncate ? _mm_cvttps_epi32(v) : _mm_cvtps_epi32(v);
}

// Four pixels' channels as bytes, the spare lanes dropped: twelve bytes and four zeros.
template <bool Truncate, bool Darkest>
IQ_AVX2 inline __m128i fourPixels(const Transmission& t, const int32_t (*offsets)[8], int from)
{
    __m128i whole[4];
    for (int i = 0; i < 4; i += 2) {
        uint64_t pair[3];
        for (int j = 0; j < 3; ++j)
            std::memcpy(&pair[j], &offsets[j][from + i], 8);
        whole[i] = onePixel<Truncate, Darkest>(t, uint32_t(pair[0]), uint32_t(pair[1]), uint32_t(pair[2]));
        whole[i + 1] = onePixel<Truncate, Darkest>(t, uint32_t(pair[0] >> 32), uint32_t(pair[1] >> 32), uint32_t(pair[2] >> 32));
    }
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(whole[0], whole[1]), _mm_packs_epi32(whole[2], whole[3]));
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

// Eight pixels at a time while a group's 28-byte read stays inside [begin, end); returns where
// it stopped. Each group is read whole before it is written (the strip may be rebuilt in place).
template <bool Truncate, int Thresholded, bool Boosted, bool Darkest>
IQ_AVX2 size_t transmitGroups(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    // A group's offsets are worked out while the group before is rebuilt: read back at once,
    // they would wait for their stores to reach the cache.
    alignas(32) int32_t offsets[2][3][8];
    size_t p = begin;
    if (p + 10 <= end)
        rowOffsets<Thresholded, Boosted>(r, in + 3 * p, p, offsets[0]);
    for (int g = 0; p + 10 <= end; p += 8, g ^= 1) {
        if (p + 18 <= end)
            rowOffsets<Thresholded, Boosted>(r, in + 3 * (p + 8), p + 8, offsets[g ^ 1]);
        const __m128i low = fourPixels<Truncate, Darkest>(*r.transmission, offsets[g], 0);
        const __m128i high = fourPixels<Truncate, Darkest>(*r.transmission, offsets[g], 4);
        uint8_t* to = out + 3 * p;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(low, _mm_slli_si128(high, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm_srli_si128(high, 4));
    }
    return p;
}

// The darkest ODs are looked for only where a pixel may reach them.
template <bool Truncate, int Thresholded, bool Boosted>
size_t transmitBlocks(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    return r.transmission->darkest >= 0.0f ? transmitGroups<Truncate, Thresholded, Boosted, true>(r, in, out, begin, end)
                                          : transmitGroups<Truncate, Thresholded, Boosted, false>(r, in, out, begin, end);
}
#endif

} // namespace

bool prepareTransmission(Transmission& t, const Render& r, const TransmissionSlot* slots, int count, int maximum,
                         bool truncate)
{
    std::vector<double> key = keyOf(slots, count, maximum, truncate);
    if (key == t.key)
        return t.on;
    t.key = std::move(key);
    t.on = false;
    int thresholded = 0, boosted = 0;
    for (int i = 0; i < count; ++i) {
        thresholded += slots[i].kind == TransmissionSlot::Thresholded;
        boosted += slots[i].kind == TransmissionSlot::Boosted;
    }
    const int classes = (1 << thresholded) * (boosted ? 3 : 1);
    if (boosted > 1 || classes > Transmission::kMostClasses)
        return false;
    // Each output channel's ODs: the range of each input channel's share, and of the classes'.
    double od[3][256][3], classes3[Transmission::kMostClasses][3];
    for (size_t j = 0; j < 3; ++j)
        for (size_t v = 0; v < 256; ++v)
            for (size_t k = 0; k < 3; ++k)
                od[j][v][k] = channelOD(r, slots, count, j, v, k);
    for (int c = 0; c < classes; ++c)
        for (size_t k = 0; k < 3; ++k)
            classes3[c][k] = classOD(slots, count, c, k);
    const double maximumDecades = maximum >= 1 ? std::log10(double(maximum)) : 0.0;
    double decades = 0.0, darkest = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        double largest[4] = {}, widest[4] = {};
        for (size_t j = 0; j < 3; ++j)
            for (size_t v = 0; v < 256; ++v) {
                largest[j] = std::max(largest[j], od[j][v][k]);
                widest[j] = std::max(widest[j], std::abs(od[j][v][k]));
            }
        for (int c = 0; c < classes; ++c) {
            largest[3] = std::max(largest[3], classes3[c][k]);
            widest[3] = std::max(widest[3], std::abs(classes3[c][k]));
        }
        decades = std::max(decades, maximumDecades + widest[0] + widest[1] + widest[2] + widest[3]);
        darkest = std::max(darkest, largest[0] + largest[1] + largest[2] + largest[3]);
    }
    if (!(decades <= kFloatDecades))
        return false;
    // 10^-od as e^(-od ln 10), in double: the floats are rounded once.
    const auto transmittance = [](double od) { return std::exp(-od * 2.302585092994045684); };
    for (size_t k = 0; k < 3; ++k) {
        double classFactor[Transmission::kMostClasses];
        for (int c = 0; c < classes; ++c)
            classFactor[c] = double(maximum) * transmittance(classes3[c][k]);
        for (size_t v = 0; v < 256; ++v) {
            const double first = transmittance(od[0][v][k]);
            for (int c = 0; c < classes; ++c)
                t.first[c][v][k] = float(classFactor[c] * first);
            t.second[v][k] = float(transmittance(od[1][v][k]));
            t.third[v][k] = float(transmittance(od[2][v][k]));
        }
    }
    t.maximum = float(maximum);
    t.darkest = darkest >= kPastAntilog - kDarkMargin ? float(double(maximum) * transmittance(kPastAntilog)) : -1.0f;
    t.truncate = truncate;
    t.on = true;
    return true;
}

void renderTransmission(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, bool vectorised)
{
    const Transmission& t = *r.transmission;
    const bool boosted = r.planed > 0;
    size_t from = begin;
#if defined(__x86_64__)
    if (vectorised)
        from = loopOf(t.truncate, r.thresholded, boosted, [](auto truncate, auto thresholded, auto planed) {
            return &transmitBlocks<decltype(truncate)::value, decltype(thresholded)::value, decltype(planed)::value>;
        })(r, in, out, begin, end);
#else
    (void)vectorised;
#endif
    if (from < end)
        loopOf(t.truncate, r.thresholded, boosted, [](auto truncate, auto thresholded, auto planed) {
            return &transmitPixels<decltype(truncate)::value, decltype(thresholded)::value, decltype(planed)::value>;
        })(r, in, out, from, end);
}

} // namespace iqstrip
