#include "plugins/brimfel/classifyDyePixels.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kMaxDyes = cDyeStatistics::kMaxDyes;

// The class of each set of present dyes, as a bit mask (bit i: dye i); -1 for the empty set.
void classOfMask(const cDyeCombinationTable& table, int dyes, int32_t (&classes)[1 << kMaxDyes])
{
    std::fill(std::begin(classes), std::end(classes), -1);
    for (int32_t k = 0; k < table.classCount(); ++k) {
        unsigned bits = 0;
        for (int32_t dye : table.set(k))
            if (dye >= 0 && dye < dyes)
                bits |= 1u << dye;
        classes[bits] = k;
    }
}

// Sums of one view kept as integers (exact, every value below 2^53) and converted once.
struct ViewCounts {
    uint64_t analysed = 0;
    uint64_t positive = 0;
    uint64_t dyePositive[kMaxDyes] = {};
    std::vector<uint64_t> classPixels;
    std::vector<uint64_t> memberSums; // per class, kMaxDyes slots for the member records
};

// Everything the pass looks up per pixel, prepared once per view so that the loop holds no
// division, no bit-depth test and no walk over the statistics' records.
struct PassTables {
    uint16_t low[kMaxDyes] = {};
    uint16_t high[kMaxDyes] = {};
    const uint16_t* plane[kMaxDyes] = {};
    int32_t classes[1 << kMaxDyes] = {};
    // The member dyes of each class, in record order (at most kMaxDyes).
    std::vector<std::array<uint8_t, kMaxDyes>> members;
    std::vector<uint8_t> memberCount;
    uint8_t colour[3] = {};
    // Grey of each raw level of the first dye up to full scale; levels above it saturate.
    std::vector<uint8_t> grey;
    uint16_t full = 0;
};

// The class colour 0x00RRGGBB as the markup's red, green and blue bytes.
void paint(uint8_t* at, int32_t colour)
{
    at[0] = static_cast<uint8_t>(colour / 65536);
    at[1] = static_cast<uint8_t>((colour % 65536) / 256);
    at[2] = static_cast<uint8_t>(colour % 256);
}

// The grey of a raw sample: single precision, truncated, as the markup has always drawn it.
std::vector<uint8_t> greyLevels(uint16_t full)
{
    std::vector<uint8_t> grey(static_cast<size_t>(full) + 1, 0);
    if (full == 0)
        return grey;
    const float fullScale = static_cast<float>(full);
    for (uint32_t s = 0; s <= full; ++s)
        grey[s] = static_cast<uint8_t>(std::min(static_cast<float>(s) * 255.0f / fullScale, 255.0f));
    return grey;
}

template <int Dyes>
void passPixels(const PassTables& t, const uint8_t* mask, uint8_t* markup, int64_t pixels, ViewCounts& counts)
{
    const uint16_t* raw = Dyes > 0 ? t.plane[0] : nullptr;
    const uint8_t* grey = t.grey.data();
    const uint16_t full = t.full;
    uint64_t masked = 0;
    for (int64_t p = 0; p < pixels; ++p) {
        uint8_t* out = markup + 3 * p;
        if (mask[p] == 1 || mask[p] == 2) {
            out[0] = out[1] = out[2] = 0;
            ++masked;
            continue;
        }
        uint16_t value[Dyes > 0 ? Dyes : 1] = {};
        unsigned present = 0;
        for (int i = 0; i < Dyes; ++i) {
            uint16_t s = t.plane[i][p];
            if (s < t.low[i] || s > t.high[i])
                s = 0;
            value[i] = s;
            if (s != 0 || t.low[i] == 0)
                present |= 1u << i;
            counts.dyePositive[i] += s != 0;
        }
        if (present) {
            ++counts.positive;
            const int32_t k = t.classes[present];
            if (k >= 0) {
                ++counts.classPixels[static_cast<size_t>(k)];
                uint64_t* sums = &counts.memberSums[static_cast<size_t>(k) * kMaxDyes];
                const uint8_t* dyes = t.members[static_cast<size_t>(k)].data();
                const int n = t.memberCount[static_cast<size_t>(k)];
                for (int r = 0; r < n; ++r)
                    sums[r] += value[dyes[r]];
            }
        }
        if (Dyes > 0 && value[0] != 0) {
            out[0] = t.colour[0];
            out[1] = t.colour[1];
            out[2] = t.colour[2];
        } else {
            // The grey of the first dye's raw sample; a sample above full scale (a plane of
            // another depth) saturates instead of wrapping.
            const uint8_t g = raw && full ? (raw[p] <= full ? grey[raw[p]] : uint8_t{255}) : uint8_t{0};
            out[0] = out[1] = out[2] = g;
        }
    }
    counts.analysed = static_cast<uint64_t>(pixels) - masked;
}

// Counts of the one-dye pass, carried from the vector part to the scalar rest.
struct OneDyeCounts {
    uint64_t masked = 0, positive = 0, dyePositive = 0, sum = 0;
};

#if defined(__x86_64__)
// The grey of eight raw samples: s x 255 / full in single precision, at most 255, truncated.
__attribute__((target("avx2"))) inline __m256i greyOfEight(__m128i samples, __m256 scale, __m256 fullScale)
{
    const __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(samples));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_div_ps(_mm256_mul_ps(f, scale), fullScale), scale));
}

// Sixteen pixels at a time with AVX2, from pixel 0 on while sixteen are left; returns where it
// stopped. Each decision is the scalar pass's: the window test on the 16-bit sample, the mask
// test, and the grey computed the way greyLevels computes it (single precision, the same
// operations in the same order, truncated), so counts and markup are the same bytes.
__attribute__((target("avx2,popcnt"))) int64_t passOneDyeAvx2(const uint16_t* plane, uint16_t low, uint16_t high,
                                                              uint16_t full, const uint8_t colour[3],
                                                              const uint8_t* mask, uint8_t* markup, int64_t pixels,
                                                              OneDyeCounts& c)
{
    const __m256i lowV = _mm256_set1_epi16(static_cast<short>(low));
    const __m256i highV = _mm256_set1_epi16(static_cast<short>(high));
    const __m256i fullV = _mm256_set1_epi16(static_cast<short>(full));
    const __m256 scale = _mm256_set1_ps(255.0f);
    const __m256 fullScale = _mm256_set1_ps(static_cast<float>(full));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i two = _mm_set1_epi8(2);
    const __m128i colours[3] = {_mm_set1_epi8(static_cast<char>(colour[0])), _mm_set1_epi8(static_cast<char>(colour[1])),
                                _mm_set1_epi8(static_cast<char>(colour[2]))};
    // Byte k of the three 16-byte blocks of 16 RGB pixels: channel k % 3 of pixel k / 3.
    alignas(16) static const int8_t spread[3][3][16] = {
        {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
         {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
         {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
        {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
         {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
         {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
        {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
         {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
         {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
    };
    __m256i sums = _mm256_setzero_si256(); // four 64-bit sums
    int64_t p = 0;
    for (; p + 16 <= pixels; p += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + p));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + p));
        // Mask 1 or 2: skipped.
        const __m128i skip = _mm_or_si128(_mm_cmpeq_epi8(m, one), _mm_cmpeq_epi8(m, two));
        // Inside the window [low, high] (unsigned), else no signal.
        const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_max_epu16(s, lowV), s),
                                                _mm256_cmpeq_epi16(_mm256_min_epu16(s, highV), s));
        const __m256i v = _mm256_and_si256(s, inside);
        const __m256i zero16 = _mm256_cmpeq_epi16(v, _mm256_setzero_si256());
        // Per pixel one byte: hit (v != 0), and s within full scale.
        const __m128i miss = _mm_packs_epi16(_mm256_castsi256_si128(zero16), _mm256_extracti128_si256(zero16, 1));
        const __m256i overFull16 = _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_min_epu16(s, fullV), s),
                                                    _mm256_set1_epi16(-1));
        const __m128i overFull =
            _mm_packs_epi16(_mm256_castsi256_si128(overFull16), _mm256_extracti128_si256(overFull16, 1));
        const unsigned skipBits = static_cast<unsigned>(_mm_movemask_epi8(skip));
        const unsigned hitBits = ~static_cast<unsigned>(_mm_movemask_epi8(miss)) & 0xFFFFu;
        const unsigned counted = ~skipBits & 0xFFFFu;
        c.masked += static_cast<unsigned>(__builtin_popcount(skipBits));
        c.dyePositive += static_cast<unsigned>(__builtin_popcount(counted & hitBits));
        c.positive += static_cast<unsigned>(__builtin_popcount(low == 0 ? counted : counted & hitBits));
        // The sum of the counted pixels' windowed samples.
        const __m128i countedBytes = _mm_xor_si128(skip, _mm_set1_epi8(-1));
        const __m256i counted16 = _mm256_cvtepi8_epi16(countedBytes);
        const __m256i add = _mm256_and_si256(v, counted16);
        const __m256i add32 = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(add)),
                                               _mm256_cvtepu16_epi32(_mm256_extracti128_si256(add, 1)));
        sums = _mm256_add_epi64(sums, _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(add32)),
                                                       _mm256_cvtepu32_epi64(_mm256_extracti128_si256(add32, 1))));
        const __m256i g32lo = greyOfEight(_mm256_castsi256_si128(s), scale, fullScale);
        const __m256i g32hi = greyOfEight(_mm256_extracti128_si256(s, 1), scale, fullScale);
        const __m256i g16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(g32lo, g32hi), 0xD8);
        __m128i grey = _mm_packus_epi16(_mm256_castsi256_si128(g16), _mm256_extracti128_si256(g16, 1));
        // Above full scale: white (a plane of another depth saturates).
        grey = _mm_or_si128(grey, overFull);
        __m128i channel[3];
        for (int k = 0; k < 3; ++k)
            channel[k] = _mm_andnot_si128(skip, _mm_blendv_epi8(colours[k], grey, miss));
        uint8_t* out = markup + 3 * p;
        for (int block = 0; block < 3; ++block) {
            __m128i bytes = _mm_setzero_si128();
            for (int k = 0; k < 3; ++k)
                bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(channel[k], _mm_load_si128(
                                                                              reinterpret_cast<const __m128i*>(spread[block][k]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * block), bytes);
        }
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    c.sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    return p;
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return have;
}
#endif

// One dye, the usual request: the same counts and markup as passPixels<1>, with the decisions
// on each sample taken as selects rather than branches (window hits are as unpredictable as
// the samples are).
void passOneDye(const PassTables& t, const uint8_t* mask, uint8_t* markup, int64_t pixels, ViewCounts& counts)
{
    const uint16_t* plane = t.plane[0];
    const uint16_t low = t.low[0];
    const uint16_t high = t.high[0];
    const unsigned lowZero = low == 0 ? 1u : 0u;
    const uint8_t* grey = t.grey.data();
    const uint16_t full = t.full;
    const uint8_t above = full ? uint8_t{255} : uint8_t{0};
    const uint8_t c0 = t.colour[0], c1 = t.colour[1], c2 = t.colour[2];
    OneDyeCounts vectorCounts;
    int64_t p = 0;
#if defined(__x86_64__)
    // A full scale of zero has no grey to compute: the scalar pass paints it.
    if (full != 0 && haveAvx2())
        p = passOneDyeAvx2(plane, low, high, full, t.colour, mask, markup, pixels, vectorCounts);
#endif
    uint64_t masked = vectorCounts.masked, positive = vectorCounts.positive, dyePositive = vectorCounts.dyePositive,
             sum = vectorCounts.sum;
    for (; p < pixels; ++p) {
        const unsigned skip = static_cast<uint8_t>(mask[p] - 1) < 2 ? 1u : 0u;
        const unsigned counted = skip ^ 1u;
        const uint16_t s = plane[p];
        const uint16_t v = s >= low && s <= high ? s : uint16_t{0};
        const unsigned hit = v != 0 ? 1u : 0u;
        masked += skip;
        positive += counted & (hit | lowZero);
        dyePositive += counted & hit;
        sum += counted ? v : 0u;
        const uint8_t g = s <= full ? grey[s] : above;
        uint8_t* out = markup + 3 * p;
        out[0] = skip ? uint8_t{0} : hit ? c0 : g;
        out[1] = skip ? uint8_t{0} : hit ? c1 : g;
        out[2] = skip ? uint8_t{0} : hit ? c2 : g;
    }
    counts.analysed = static_cast<uint64_t>(pixels) - masked;
    counts.positive = positive;
    counts.dyePositive[0] = dyePositive;
    const int32_t k = t.classes[1];
    if (k >= 0 && t.memberCount[static_cast<size_t>(k)] > 0) {
        counts.classPixels[static_cast<size_t>(k)] += positive;
        counts.memberSums[static_cast<size_t>(k) * kMaxDyes] += sum;
    } else if (k >= 0) {
        counts.classPixels[static_cast<size_t>(k)] += positive;
    }
}

} // namespace

uint16_t fullScaleOf(int32_t bitsPerSample)
{
    if (bitsPerSample <= 0)
        return 0;
    if (bitsPerSample >= 16)
        return 0xFFFF;
    return static_cast<uint16_t>((1u << bitsPerSample) - 1);
}

void classifyDyePixels(DyeViewPlanes& view, DyeSettings& settings, cDyeStatistics& stats)
{
    const int dyes = std::clamp(settings.dyeCount, 0, kMaxDyes);
    const uint16_t full = fullScaleOf(view.bitsPerSample);
    uint16_t low[kMaxDyes] = {};
    uint16_t high[kMaxDyes] = {};
    const uint16_t* plane[kMaxDyes] = {};
    for (int i = 0; i < dyes; ++i) {
        DyeThreshold& t = settings.thresholds[i];
        // Truncated toward zero and kept to 16 bits, as the levels are stored.
        t.minLevel = static_cast<uint16_t>(static_cast<int64_t>(t.minFraction * full));
        t.maxLevel = static_cast<uint16_t>(static_cast<int64_t>(t.maxFraction * full));
        low[i] = t.minLevel;
        high[i] = t.maxLevel;
        plane[i] = view.channelPlanes[static_cast<size_t>(settings.dyeChannels[i])];
    }
    for (double& slot : stats.dyePositivePixels)
        slot = 0.0;

    PassTables tables;
    std::copy(std::begin(low), std::end(low), std::begin(tables.low));
    std::copy(std::begin(high), std::end(high), std::begin(tables.high));
    std::copy(std::begin(plane), std::end(plane), std::begin(tables.plane));
    classOfMask(stats.combinations, dyes, tables.classes);
    tables.members.assign(stats.classes.size(), {});
    tables.memberCount.assign(stats.classes.size(), 0);
    for (size_t k = 0; k < stats.classes.size(); ++k) {
        const std::vector<DyeRecord>& records = stats.classes[k];
        size_t n = 0;
        for (size_t r = 0; r < records.size() && r < kMaxDyes; ++r) {
            // A record of a dye outside the request adds nothing.
            if (records[r].dye < 0 || records[r].dye >= dyes)
                break;
            tables.members[k][r] = static_cast<uint8_t>(records[r].dye);
            n = r + 1;
        }
        tables.memberCount[k] = static_cast<uint8_t>(n);
    }
    const int32_t colour = view.classColours.empty() ? 0 : view.classColours[0];
    paint(tables.colour, colour);
    tables.full = full;
    tables.grey = greyLevels(full);

    ViewCounts counts;
    counts.classPixels.assign(stats.classes.size(), 0);
    counts.memberSums.assign(stats.classes.size() * kMaxDyes, 0);

    const int64_t pixels = view.width > 0 && view.height > 0 ? int64_t{view.width} * view.height : 0;
    switch (dyes) {
    case 0: passPixels<0>(tables, view.mask, view.markup, pixels, counts); break;
    case 1: passOneDye(tables, view.mask, view.markup, pixels, counts); break;
    case 2: passPixels<2>(tables, view.mask, view.markup, pixels, counts); break;
    case 3: passPixels<3>(tables, view.mask, view.markup, pixels, counts); break;
    case 4: passPixels<4>(tables, view.mask, view.markup, pixels, counts); break;
    default: passPixels<kMaxDyes>(tables, view.mask, view.markup, pixels, counts); break;
    }

    stats.analysedPixels = static_cast<double>(counts.analysed);
    stats.positivePixels = static_cast<double>(counts.positive);
    for (int i = 0; i < dyes; ++i)
        stats.dyePositivePixels[i] = static_cast<double>(counts.dyePositive[i]);
    for (size_t k = 0; k < stats.classes.size(); ++k) {
        std::vector<DyeRecord>& records = stats.classes[k];
        for (size_t r = 0; r < records.size() && r < kMaxDyes; ++r) {
            records[r].intensitySum += static_cast<double>(counts.memberSums[k * kMaxDyes + r]);
            records[r].pixelCount += static_cast<double>(counts.classPixels[k]);
        }
    }
}
