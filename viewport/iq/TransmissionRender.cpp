// The rebuild of a strip as a product of transmittances (see Transmission in StripRender.h): the
// tables, the plain per-pixel loop and the AVX2 loop, which does the same products in the same
// order on eight lanes at once. Each row holds its factors taken down by the row's share of the
// tolerance and taken up by it, so a pixel's products come taken down and up by its own; its
// bytes are the products rounded where the two round alike, and the pixel is worked out by its
// definition where they do not.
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
// Decades up to which products round to a whole number that the packs saturate (2^30 and more
// would not convert).
constexpr double kWholeDecades = 9.0;
// ODs from here on are past the antilog's table, which the definition shows at the maximum;
// where a pixel's OD may come within this margin of it, the loops look for it.
constexpr double kPastAntilog = (dIQCore::kAntilogEntries - 1) / 1000.0;
constexpr double kDarkMargin = 0.01;
// How far the product may be from the formula's quotient, relative, with a quarter to spare.
// The formula's antilog interpolates between float table entries, which lies up to 6.7e-7
// above 10^od, and its float quotient rounds twice more; the tables' three floats and the two
// products round once each (6e-8 a rounding). On top, the product takes each concentration
// unrounded where the formula rounds it to a float (and again with its offset): that costs a
// pixel up to 2^-24 of its concentrations' size in OD, which each row's share bounds.
constexpr double kMargin = 1.25;
constexpr double kFloatRounding = 1.0 / (1 << 24);
constexpr double kProductTolerance = kMargin * 1.2e-6;
constexpr double kLn10 = 2.302585092994045684;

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

// v rounded to the nearest whole number, ties to even, as the vector loop's conversion does.
inline int nearest(float v)
{
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return int(std::lrint(v));
#endif
}

// A product limited as the definition shows it, rounded.
inline int limited(const Transmission& t, float product)
{
    return nearest(product <= t.darkest ? t.maximum : std::min(product, t.maximum));
}

// One pixel's bytes from its three table rows; `exact` is called (to write them by the
// definition) where a channel's product taken down and up by the tolerance round apart.
template <typename Exact>
inline void transmitPixel(const Transmission& t, const float* a, const float* b, const float* d, uint8_t* out,
                          const Exact& exact)
{
    bool apart = false;
    for (int k = 0; k < 3; ++k) {
        const int low = limited(t, (a[k] * b[k]) * d[k]);
        apart = apart || low != limited(t, (a[4 + k] * b[4 + k]) * d[4 + k]);
        out[k] = uint8_t(low);
    }
    if (apart)
        exact();
}

template <int Thresholded, bool Boosted>
void transmitPixels(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    const Transmission& t = *r.transmission;
    for (size_t p = begin; p < end; ++p) {
        const uint8_t* px = in + 3 * p;
        uint8_t rebuilt[3];
        transmitPixel(t, t.first[classOf<Thresholded, Boosted>(r, px, p)][px[0]], t.second[px[1]], t.third[px[2]],
                      rebuilt, [&] { exactPixel(r, px, p, rebuilt); });
        std::memcpy(out + 3 * p, rebuilt, 3); // the pixel was read whole: in place is safe
    }
}

// The loop made for a mix of slots: make(thresholded, boosted), each as a
// std::integral_constant, gives its address.
template <typename Make>
auto loopOf(int thresholded, bool boosted, const Make& make)
{
    if (boosted) {
        switch (thresholded) {
        case 0: return make(Count<0>{}, std::true_type{});
        case 1: return make(Count<1>{}, std::true_type{});
        default: return make(Count<2>{}, std::true_type{});
        }
    }
    switch (thresholded) {
    case 0: return make(Count<0>{}, std::false_type{});
    case 1: return make(Count<1>{}, std::false_type{});
    case 2: return make(Count<2>{}, std::false_type{});
    default: return make(Count<3>{}, std::false_type{});
    }
}

// What intensity v of input channel j may cost a pixel's OD, over 2^-24: through every slot,
// the size of its share of the slot's concentration, once as the concentration and once with
// its offset, times the slot's largest colour element.
double errorOD(const Render& r, const TransmissionSlot* slots, int count, size_t j, size_t v)
{
    double od = 0.0;
    for (int i = 0; i < count; ++i) {
        const TransmissionSlot& s = slots[i];
        const double colour = std::max({std::abs(s.colour[0]), std::abs(s.colour[1]), std::abs(s.colour[2])});
        od += 2.0 * std::abs(r.unmix[j][v][s.slot]) * colour;
    }
    return od;
}

// The same of the offsets that class c adds (see classOD).
double classErrorOD(const TransmissionSlot* slots, int count, int c)
{
    const auto largest = [](const TransmissionSlot& s) {
        return std::max({std::abs(s.colour[0]), std::abs(s.colour[1]), std::abs(s.colour[2])});
    };
    double od = 0.0;
    int bit = 0;
    for (int i = 0; i < count; ++i)
        if (slots[i].kind == TransmissionSlot::Thresholded) {
            if (c & (1 << bit))
                od += std::abs(slots[i].offset) * largest(slots[i]);
            ++bit;
        }
    const int boosted = c >> bit;
    for (int i = 0; i < count; ++i)
        if (slots[i].kind == TransmissionSlot::Boosted && boosted > 0)
            od += std::abs(boosted == 2 ? slots[i].textured : slots[i].untextured) * largest(slots[i]);
    return od;
}

// What tables made for these slots depend on.
std::vector<double> keyOf(const TransmissionSlot* slots, int count, int maximum)
{
    std::vector<double> key = {double(count), double(maximum)};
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
    // Rows of eight floats: 32 bytes, 256 rows to a class.
    const __m256i first = _mm256_slli_epi32(_mm256_add_epi32(_mm256_slli_epi32(c, 8), channel(bytes, 0)), 5);
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[0]), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[1]), _mm256_slli_epi32(channel(bytes, 1), 5));
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[2]), _mm256_slli_epi32(channel(bytes, 2), 5));
    // The offsets are read back two at a time: taking each out of its register instead would
    // queue them all on the ports that also take the stores.
    asm volatile("" : : : "memory");
}

inline const float* row(const float (*table)[8], uint32_t offset)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(table) + offset);
}

// One pixel's products taken down (low half) and up (high half), limited as the definition
// shows them, rounded. Unlimited, a product above the maximum (255) rounds to more and is
// saturated to it by the packs that make its byte.
template <bool Limited, bool Darkest>
IQ_AVX2 inline __m256i onePixel(const Transmission& t, uint32_t first, uint32_t second, uint32_t third)
{
    const __m256 product = _mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(row(t.first[0], first)),
                                                       _mm256_load_ps(row(t.second, second))),
                                         _mm256_load_ps(row(t.third, third)));
    if constexpr (!Limited)
        return _mm256_cvtps_epi32(product);
    const __m256 maximum = _mm256_set1_ps(t.maximum);
    __m256 v = _mm256_min_ps(product, maximum);
    if constexpr (Darkest)
        v = _mm256_blendv_ps(v, maximum, _mm256_cmp_ps(product, _mm256_set1_ps(t.darkest), _CMP_LE_OQ));
    return _mm256_cvtps_epi32(v);
}

// Four pixels' channels as bytes, the spare lanes dropped: twelve bytes and four zeros, from
// the products taken down. `same` is all ones in the 16-bit lanes (limited: words 4 i .. 4 i + 3)
// or bytes (unlimited: bytes 4 i .. 4 i + 3) of pixel i where its products taken up round alike.
// Limited, they are compared as words: the darkest ODs' maximum and a value past the bytes stay
// apart there; unlimited, as the saturated bytes. A spare lane is 0 both ways.
template <bool Limited, bool Darkest>
IQ_AVX2 inline __m128i fourPixels(const Transmission& t, const int32_t (*offsets)[8], int from, __m256i& same)
{
    __m256i whole[4];
    for (int i = 0; i < 4; i += 2) {
        uint64_t pair[3];
        for (int j = 0; j < 3; ++j)
            std::memcpy(&pair[j], &offsets[j][from + i], 8);
        whole[i] = onePixel<Limited, Darkest>(t, uint32_t(pair[0]), uint32_t(pair[1]), uint32_t(pair[2]));
        whole[i + 1] =
            onePixel<Limited, Darkest>(t, uint32_t(pair[0] >> 32), uint32_t(pair[1] >> 32), uint32_t(pair[2] >> 32));
    }
    // Words of pixels 0, 1 taken down | taken up, and of 2, 3.
    const __m256i words01 = _mm256_packs_epi32(whole[0], whole[1]);
    const __m256i words23 = _mm256_packs_epi32(whole[2], whole[3]);
    __m128i bytes;
    if constexpr (Limited) {
        const __m128i down01 = _mm256_castsi256_si128(words01), down23 = _mm256_castsi256_si128(words23);
        same = _mm256_set_m128i(_mm_cmpeq_epi16(down23, _mm256_extracti128_si256(words23, 1)),
                                _mm_cmpeq_epi16(down01, _mm256_extracti128_si256(words01, 1)));
        bytes = _mm_packus_epi16(down01, down23);
    } else {
        // The bytes of the four pixels taken down | taken up, in one pack.
        const __m256i both = _mm256_packus_epi16(words01, words23);
        bytes = _mm256_castsi256_si128(both);
        same = _mm256_castsi128_si256(_mm_cmpeq_epi8(bytes, _mm256_extracti128_si256(both, 1)));
    }
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

// Eight pixels at a time while a group's 28-byte read stays inside [begin, end); returns where
// it stopped. Each group is read whole before it is written (the strip may be rebuilt in place).
template <int Thresholded, bool Boosted, bool Limited, bool Darkest>
IQ_AVX2 size_t transmitGroups(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    const Transmission& t = *r.transmission;
    // A group's offsets are worked out while the group before is rebuilt: read back at once,
    // they would wait for their stores to reach the cache.
    alignas(32) int32_t offsets[2][3][8];
    size_t p = begin;
    if (p + 10 <= end)
        rowOffsets<Thresholded, Boosted>(r, in + 3 * p, p, offsets[0]);
    for (int g = 0; p + 10 <= end; p += 8, g ^= 1) {
        if (p + 18 <= end)
            rowOffsets<Thresholded, Boosted>(r, in + 3 * (p + 8), p + 8, offsets[g ^ 1]);
        __m256i sameLow, sameHigh;
        const __m128i low = fourPixels<Limited, Darkest>(t, offsets[g], 0, sameLow);
        const __m128i high = fourPixels<Limited, Darkest>(t, offsets[g], 4, sameHigh);
        uint8_t* to = out + 3 * p;
        const __m256i same = _mm256_and_si256(sameLow, sameHigh);
        const bool alike = Limited ? _mm256_testc_si256(same, _mm256_set1_epi32(-1))
                                   : _mm_test_all_ones(_mm256_castsi256_si128(same));
        if (alike) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(low, _mm_slli_si128(high, 12)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm_srli_si128(high, 4));
            continue;
        }
        // A rounding boundary within the tolerance of some pixel (rare): those by the definition.
        alignas(16) uint8_t rebuilt[32];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rebuilt), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rebuilt + 12), high);
        for (size_t q = 0; q < 8; ++q) {
            const __m256i half = q < 4 ? sameLow : sameHigh;
            const uint32_t mask = Limited ? uint32_t(_mm256_movemask_epi8(half)) >> (8 * (q % 4))
                                          : uint32_t(_mm256_movemask_epi8(half)) >> (4 * (q % 4));
            const uint32_t pixel = Limited ? 0xFF : 0xF;
            if ((mask & pixel) != pixel)
                exactPixel(r, in + 3 * (p + q), p + q, rebuilt + 3 * q);
        }
        std::memcpy(to, rebuilt, 24);
    }
    return p;
}

// The darkest ODs are looked for only where a pixel may reach them, the products limited only
// where the packs' saturation would not do.
template <int Thresholded, bool Boosted>
size_t transmitBlocks(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    const Transmission& t = *r.transmission;
    if (t.darkest >= 0.0f)
        return transmitGroups<Thresholded, Boosted, true, true>(r, in, out, begin, end);
    if (t.limited)
        return transmitGroups<Thresholded, Boosted, true, false>(r, in, out, begin, end);
    return transmitGroups<Thresholded, Boosted, false, false>(r, in, out, begin, end);
}
#endif

} // namespace

bool prepareTransmission(Transmission& t, const Render& r, const TransmissionSlot* slots, int count, int maximum)
{
    std::vector<double> key = keyOf(slots, count, maximum);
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
    double decades = 0.0, darkest = 0.0, brightest = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        double largest[4] = {}, widest[4] = {}, lowest[4] = {};
        for (size_t j = 0; j < 3; ++j)
            for (size_t v = 0; v < 256; ++v) {
                largest[j] = std::max(largest[j], od[j][v][k]);
                widest[j] = std::max(widest[j], std::abs(od[j][v][k]));
                lowest[j] = std::min(lowest[j], od[j][v][k]);
            }
        for (int c = 0; c < classes; ++c) {
            largest[3] = std::max(largest[3], classes3[c][k]);
            widest[3] = std::max(widest[3], std::abs(classes3[c][k]));
            lowest[3] = std::min(lowest[3], classes3[c][k]);
        }
        decades = std::max(decades, maximumDecades + widest[0] + widest[1] + widest[2] + widest[3]);
        darkest = std::max(darkest, largest[0] + largest[1] + largest[2] + largest[3]);
        brightest = std::max(brightest, -(lowest[0] + lowest[1] + lowest[2] + lowest[3]));
    }
    if (!(decades <= kFloatDecades))
        return false;
    // 10^-od as e^(-od ln 10), in double: the floats are rounded once. Each row's factors are
    // taken down (lanes 0-2) and up (lanes 4-6) by its share of the tolerance: the first row's
    // the formula's own and its intensity's and class's share of the concentrations' rounding,
    // the others their intensity's. Lanes 3 and 7 stay 0.
    const auto transmittance = [](double od) { return std::exp(-od * kLn10); };
    const double perErrorOD = kMargin * kLn10 * kFloatRounding;
    const auto fill = [](float* lanes, const double* factors, double share) {
        for (size_t k = 0; k < 3; ++k) {
            lanes[k] = float(factors[k] * (1.0 - share));
            lanes[4 + k] = float(factors[k] * (1.0 + share));
        }
    };
    double classFactor[Transmission::kMostClasses][3];
    for (int c = 0; c < classes; ++c)
        for (size_t k = 0; k < 3; ++k)
            classFactor[c][k] = double(maximum) * transmittance(classes3[c][k]);
    for (size_t v = 0; v < 256; ++v) {
        double factors[3][3];
        for (size_t j = 0; j < 3; ++j)
            for (size_t k = 0; k < 3; ++k)
                factors[j][k] = transmittance(od[j][v][k]);
        const double firstError = errorOD(r, slots, count, 0, v);
        for (int c = 0; c < classes; ++c) {
            const double classed[3] = {classFactor[c][0] * factors[0][0], classFactor[c][1] * factors[0][1],
                                       classFactor[c][2] * factors[0][2]};
            fill(t.first[c][v], classed,
                 kProductTolerance + perErrorOD * (firstError + classErrorOD(slots, count, c)));
        }
        fill(t.second[v], factors[1], perErrorOD * errorOD(r, slots, count, 1, v));
        fill(t.third[v], factors[2], perErrorOD * errorOD(r, slots, count, 2, v));
    }
    t.maximum = float(maximum);
    // Saturation takes a product above 255 to 255 as long as it stays far inside a whole number.
    t.limited = maximum != 255 || !(maximumDecades + brightest < kWholeDecades);
    t.darkest = darkest >= kPastAntilog - kDarkMargin ? float(double(maximum) * transmittance(kPastAntilog)) : -1.0f;
    t.on = true;
    return true;
}

void renderTransmission(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, bool vectorised)
{
    const bool boosted = r.planed > 0;
    size_t from = begin;
#if defined(__x86_64__)
    if (vectorised)
        from = loopOf(r.thresholded, boosted, [](auto thresholded, auto planed) {
            return &transmitBlocks<decltype(thresholded)::value, decltype(planed)::value>;
        })(r, in, out, begin, end);
#else
    (void)vectorised;
#endif
    if (from < end)
        loopOf(r.thresholded, boosted, [](auto thresholded, auto planed) {
            return &transmitPixels<decltype(thresholded)::value, decltype(planed)::value>;
        })(r, in, out, from, end);
}

} // namespace iqstrip
