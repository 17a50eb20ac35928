// Built with -ffp-contract=off and without fast-math: the order of the double operations
// below decides borderline pixels, and counts must not depend on the compiler's fusing.
#include "plugins/brimcot/BrimcotPixels.h"

#include "platform/Processors.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr double kThird = 0.3333333333333333;
constexpr double kTwoThirds = 0.6666666666666666;

struct HueWindow {
    double low;
    double high;
};

HueWindow hueWindow(const BrimcotThresholds& t)
{
    double low = t.hueValue - t.hueWidth / 2;
    if (low < 0)
        low = low + 1;
    double high = t.hueWidth + low;
    if (high > 1)
        high = high - 1;
    return {low, high};
}

// The stain test of a colour without a 255 channel: hue in the band and saturation at the
// threshold. I is the colour's intensity.
bool stainTest(int r, int g, int b, int I, const BrimcotThresholds& t, const HueWindow& w)
{
    double H = 0.0;
    double S = 0.0;
    if (!(r == g && g == b)) {
        int D = 0;
        if (r <= g && r <= b) {
            D = g + b - 2 * r;
            H = static_cast<double>(b - r) * kThird / D + kThird;
        } else if (b < g) {
            D = r + g - 2 * b;
            H = static_cast<double>(g - b) * kThird / D;
        } else {
            D = r + b - 2 * g;
            H = static_cast<double>(r - g) * kThird / D + kTwoThirds;
        }
        // A black-but-tinted pixel (I = 0) is infinitely saturated; said outright rather than
        // left to a division by zero.
        S = I == 0 ? HUGE_VAL : static_cast<double>(D) / (3.0 * I);
    }
    const bool inBand = w.low < w.high ? (w.low <= H && H <= w.high) : (H >= w.low || H <= w.high);
    return S >= t.saturationThreshold && inBand;
}

// The marks of a colour from the outcome of its stain test and its intensity.
uint8_t marksOf(bool stained, int I, const BrimcotThresholds& t)
{
    if (stained) {
        uint8_t marks = 0;
        if (t.iwpLow < I && I <= t.iwpHigh)
            marks |= kMarkWeak;
        if (t.ipLow < I && I <= t.ipHigh)
            marks |= kMarkMedium;
        if (t.ispLow <= I && I <= t.ispHigh)
            marks |= kMarkStrong;
        return marks;
    }
    const int negativeLimit = t.inpHigh == -1 ? t.iwpHigh : t.inpHigh;
    return I <= negativeLimit ? kMarkNegative : 0;
}

int intensityOf(int r, int g, int b) { return (r + g + b + 1) / 3; }

uint8_t classify(int r, int g, int b, const BrimcotThresholds& t, const HueWindow& w, int* intensity)
{
    *intensity = 0;
    if (r == 255 || g == 255 || b == 255)
        return 0;
    const int I = intensityOf(r, g, b);
    *intensity = I;
    return marksOf(stainTest(r, g, b, I, t, w), I, t);
}

void paint(uint8_t* px, uint8_t marks)
{
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
    static constexpr uint8_t kStrong[3] = {155, 0, 0};
    static constexpr uint8_t kMedium[3] = {255, 128, 0};
    static constexpr uint8_t kWeak[3] = {255, 240, 100};
    static constexpr uint8_t kNegative[3] = {0, 0, 150};
    // The later colour covers the earlier: negative, then weak, medium, strong.
    const uint8_t* c = kWhite;
    if (marks & kMarkStrong)
        c = kStrong;
    if (marks & kMarkMedium)
        c = kMedium;
    if (marks & kMarkWeak)
        c = kWeak;
    if (marks & kMarkNegative)
        c = kNegative;
    px[0] = c[0];
    px[1] = c[1];
    px[2] = c[2];
}

} // namespace

void regionAccumulator::add(const regionAccumulator& o)
{
    Nwp += o.Nwp;
    Np += o.Np;
    Nsp += o.Nsp;
    Iwp += o.Iwp;
    Ip += o.Ip;
    Isp += o.Isp;
    Nn += o.Nn;
    In += o.In;
}

void regionAccumulator::scale(double divisor)
{
    Nwp /= divisor;
    Np /= divisor;
    Nsp /= divisor;
    Iwp /= divisor;
    Ip /= divisor;
    Isp /= divisor;
    Nn /= divisor;
    In /= divisor;
}

uint8_t brimcotClassify(uint8_t r, uint8_t g, uint8_t b, const BrimcotThresholds& t, int* intensity)
{
    return classify(r, g, b, t, hueWindow(t), intensity);
}

namespace {

// The rows of the eight colours (r, g, b0 .. b0 + 7), as the table stores them.
void rowsOfEight(int r, int g, int b0, const BrimcotThresholds& t, const HueWindow& w, uint16_t* out)
{
    for (int k = 0; k < 8; ++k) {
        const int b = b0 + k;
        uint16_t row = 2;
        if (r != 255 && g != 255 && b != 255)
            row = stainTest(r, g, b, intensityOf(r, g, b), t, w) ? 1 : 0;
        out[k] = static_cast<uint16_t>(row << BrimcotClassTable::kRowShift);
    }
}

#if defined(__x86_64__)
#define BRIMCOT_AVX2 __attribute__((target("avx2")))

// Per lane: one if case1, else two if case2, else three.
BRIMCOT_AVX2 inline __m256i pickCase(__m256i case1, __m256i case2, __m256i one, __m256i two, __m256i three)
{
    return _mm256_blendv_epi8(_mm256_blendv_epi8(three, two, case2), one, case1);
}

// Lanes 0-3 (half 0) or 4-7 (half 1) of eight 32-bit lanes.
BRIMCOT_AVX2 inline __m128i halfOf(__m256i v, int half)
{
    return half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
}

// Four 32-bit lane masks widened to four double lane masks.
BRIMCOT_AVX2 inline __m256d wideMask(__m128i mask) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(mask)); }

// The same eight stain tests four doubles at a time: each lane takes its hue case's numerator,
// divisor and offset and goes through the same multiplication, divisions and additions in the
// same order, so every lane ends with the bits of the scalar test (a division by a zero
// intensity gives the infinity the scalar test states; a grey lane's hue and saturation are 0).
BRIMCOT_AVX2 void rowsOfEightAvx2(int r, int g, int b0, const BrimcotThresholds& t, const HueWindow& w,
                                   uint16_t* out)
{
    const __m256i R = _mm256_set1_epi32(r);
    const __m256i G = _mm256_set1_epi32(g);
    const __m256i B = _mm256_add_epi32(_mm256_set1_epi32(b0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i all = _mm256_set1_epi32(-1);
    // Case 1: red the least; case 2: else blue below green; case 3: the rest.
    const __m256i case1 = r <= g ? _mm256_andnot_si256(_mm256_cmpgt_epi32(R, B), all) : _mm256_setzero_si256();
    const __m256i case2 = _mm256_andnot_si256(case1, _mm256_cmpgt_epi32(G, B));
    const __m256i twoR = _mm256_add_epi32(R, R), twoG = _mm256_add_epi32(G, G), twoB = _mm256_add_epi32(B, B);
    const __m256i D = pickCase(case1, case2, _mm256_sub_epi32(_mm256_add_epi32(G, B), twoR), _mm256_sub_epi32(_mm256_add_epi32(R, G), twoB),
                           _mm256_sub_epi32(_mm256_add_epi32(R, B), twoG));
    const __m256i N = pickCase(case1, case2, _mm256_sub_epi32(B, R), _mm256_sub_epi32(G, B), _mm256_sub_epi32(R, G));
    // (r + g + b + 1) / 3 for sums up to 766.
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(R, G), _mm256_add_epi32(B, _mm256_set1_epi32(1)));
    const __m256i I = _mm256_srli_epi32(_mm256_mullo_epi32(sum, _mm256_set1_epi32(43691)), 17);
    const __m256i grey = r == g ? _mm256_cmpeq_epi32(B, G) : _mm256_setzero_si256();
    const __m256i skip = r == 255 || g == 255 ? all : _mm256_cmpeq_epi32(B, _mm256_set1_epi32(255));

    const __m256d third = _mm256_set1_pd(kThird);
    const __m256d low = _mm256_set1_pd(w.low), high = _mm256_set1_pd(w.high);
    const __m256d saturation = _mm256_set1_pd(t.saturationThreshold);
    int stained = 0;
    for (int half = 0; half < 2; ++half) {
        const __m256d d = _mm256_cvtepi32_pd(halfOf(D, half));
        const __m256d offset =
            _mm256_blendv_pd(_mm256_blendv_pd(_mm256_set1_pd(kTwoThirds), _mm256_setzero_pd(), wideMask(halfOf(case2, half))),
                             third, wideMask(halfOf(case1, half)));
        __m256d H = _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(halfOf(N, half)), third), d), offset);
        __m256d S = _mm256_div_pd(d, _mm256_mul_pd(_mm256_set1_pd(3.0), _mm256_cvtepi32_pd(halfOf(I, half))));
        const __m256d isGrey = wideMask(halfOf(grey, half));
        H = _mm256_andnot_pd(isGrey, H);
        S = _mm256_andnot_pd(isGrey, S);
        const __m256d above = _mm256_cmp_pd(H, low, _CMP_GE_OQ), below = _mm256_cmp_pd(H, high, _CMP_LE_OQ);
        const __m256d inBand = w.low < w.high ? _mm256_and_pd(above, below) : _mm256_or_pd(above, below);
        const __m256d test = _mm256_and_pd(_mm256_cmp_pd(S, saturation, _CMP_GE_OQ), inBand);
        stained |= _mm256_movemask_pd(test) << (4 * half);
    }
    const int skipped = _mm256_movemask_ps(_mm256_castsi256_ps(skip));
    for (int k = 0; k < 8; ++k) {
        const int row = (skipped >> k) & 1 ? 2 : (stained >> k) & 1;
        out[k] = static_cast<uint16_t>(row << BrimcotClassTable::kRowShift);
    }
}
#endif

using RowsOfEight = void (*)(int, int, int, const BrimcotThresholds&, const HueWindow&, uint16_t*);

RowsOfEight rowsOfEightFunction()
{
#if defined(__x86_64__)
    static const RowsOfEight chosen = __builtin_cpu_supports("avx2") ? &rowsOfEightAvx2 : &rowsOfEight;
    return chosen;
#else
    return &rowsOfEight;
#endif
}

} // namespace

uint32_t BrimcotClassTable::decideCube(uint32_t cube, const BrimcotThresholds& t)
{
    const HueWindow w = hueWindow(t);
    const int r0 = static_cast<int>(cube / kRedStride) << 3;
    const int g0 = static_cast<int>(cube % kRedStride / kGreenStride) << 3;
    const int b0 = static_cast<int>(cube % kRedStride % kGreenStride) << 3;
    // A cube's place is red, green, blue three bits each: eight blues in a row per red and green.
    std::array<uint16_t, kBlockColours> rowsOf{};
    const RowsOfEight eight = rowsOfEightFunction();
    for (uint32_t i = 0; i < kBlockColours; i += 8)
        eight(r0 + static_cast<int>(i >> 6), g0 + static_cast<int>((i >> 3) & 7), b0, t, w, rowsOf.data() + i);
    uint32_t rows[3] = {0, 0, 0};
    for (uint16_t row : rowsOf)
        ++rows[row >> kRowShift];
    uint32_t offset = static_cast<uint32_t>(rows_.size());
    if (rows[0] == kBlockColours)
        offset = kAllPlain;
    else if (rows[1] == kBlockColours)
        offset = kAllStained;
    else
        rows_.insert(rows_.end(), rowsOf.begin(), rowsOf.end());
    cubes_[cube] = offset;
    return offset;
}

namespace {

// Calls f(cube) for every cube whose red (divided by 8) lies in [red0, red1).
template <typename F>
void forEachCubeOfReds(uint32_t red0, uint32_t red1, F f)
{
    for (uint32_t r = red0; r < std::min(red1, 32u); ++r)
        for (uint32_t g = 0; g < 32; ++g)
            for (uint32_t b = 0; b < 32; ++b)
                f(r * BrimcotClassTable::kRedStride + g * BrimcotClassTable::kGreenStride + b);
}

} // namespace

void BrimcotClassTable::decideReds(uint32_t red0, uint32_t red1, const BrimcotThresholds& t)
{
    forEachCubeOfReds(red0, red1, [&](uint32_t cube) {
        if (cubes_[cube] == kUndecided)
            decideCube(cube, t);
    });
}

void BrimcotClassTable::adoptReds(const BrimcotClassTable& other, uint32_t red0, uint32_t red1)
{
    forEachCubeOfReds(red0, red1, [&](uint32_t cube) {
        const uint32_t offset = other.cubes_[cube];
        if (cubes_[cube] != kUndecided || offset == kUndecided)
            return;
        if (offset == kAllPlain || offset == kAllStained) {
            cubes_[cube] = offset;
            return;
        }
        cubes_[cube] = static_cast<uint32_t>(rows_.size());
        rows_.insert(rows_.end(), other.rows_.begin() + offset, other.rows_.begin() + offset + kBlockColours);
    });
}

namespace {

// The marks of a code's pixels: their row and the sum of their channels.
uint8_t marksOfCode(uint32_t row, uint32_t sum, const BrimcotThresholds& t)
{
    return row == 2 ? 0 : marksOf(row == 1, static_cast<int>((sum + 1) / 3), t);
}

// A pixel's code is its row times 1024 plus the sum of its channels (0 to 765): its marks and
// its painted colour depend on nothing else, and the sum spares a division per pixel (the
// intensity is taken from it once per code at the end).
constexpr uint32_t kSumBits = BrimcotClassTable::kRowShift;
constexpr size_t kCodes = size_t{3} << kSumBits;
using PaintTable = std::array<uint32_t, kCodes>;

// Pixels are tallied into one histogram per chunk, whose counts fit 32 bits. Four histograms
// taking every fourth pixel each, so that a run of equal codes would not wait on its own previous
// increment, made the pass slower where measured, even over a view of a single colour.
constexpr int64_t kChunkPixels = int64_t{1} << 30;
using Tallies = std::array<uint32_t, kCodes>;

// Per channel value its share of the cube (bits 0-15), of the place in the cube (bits 16-24)
// and of the sum (bits 32-41); the fields of the three shares never carry into each other,
// so one addition per channel gives all three.
struct ChannelKeys {
    uint64_t r[256], g[256], b[256];
    ChannelKeys()
    {
        for (uint32_t v = 0; v < 256; ++v) {
            r[v] = BrimcotClassTable::cubeOf(v, 0, 0) | uint64_t{BrimcotClassTable::placeOf(v, 0, 0)} << 16 |
                   uint64_t{v} << 32;
            g[v] = BrimcotClassTable::cubeOf(0, v, 0) | uint64_t{BrimcotClassTable::placeOf(0, v, 0)} << 16 |
                   uint64_t{v} << 32;
            b[v] = BrimcotClassTable::cubeOf(0, 0, v) | uint64_t{BrimcotClassTable::placeOf(0, 0, v)} << 16 |
                   uint64_t{v} << 32;
        }
    }
};

const ChannelKeys& channelKeys()
{
    static const ChannelKeys keys;
    return keys;
}

inline uint64_t keyOf(const ChannelKeys& keys, const uint8_t* px)
{
    return keys.r[px[0]] + keys.g[px[1]] + keys.b[px[2]];
}
inline uint32_t cubeOfKey(uint64_t key) { return static_cast<uint32_t>(key) & 0xFFFF; }
inline uint32_t placeOfKey(uint64_t key) { return static_cast<uint32_t>(key >> 16) & 511; }
inline uint32_t sumOfKey(uint64_t key) { return static_cast<uint32_t>(key >> 32); }

// Paints four pixels (twelve bytes) with two stores.
inline void paintFour(uint8_t* px, const uint32_t* colours, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    const uint64_t p0 = colours[c0], p1 = colours[c1], p2 = colours[c2], p3 = colours[c3];
    const uint64_t first = p0 | p1 << 24 | p2 << 48;
    const uint32_t last = static_cast<uint32_t>(p2 >> 16 | p3 << 8);
    std::memcpy(px, &first, 8);
    std::memcpy(px + 8, &last, 4);
}

// Groups of four pixels from k on while every cube they meet is decided; returns where it
// stopped (a group with a new cube, or fewer than four pixels left). The loop holds the
// tables in locals (the pixel stores could otherwise alias them and have them reloaded for
// every pixel) and makes no call. Four pixels (twelve bytes) are read before any is painted,
// and painted with two stores.
int64_t tallyGroups(const uint32_t* cubes, const uint16_t* blocks, const uint32_t* colours, uint32_t* tally,
                    uint8_t* rgb, int64_t k, int64_t count)
{
    const ChannelKeys& keys = channelKeys();
    auto codeOf = [blocks](uint64_t key, uint32_t block) {
        return uint32_t{blocks[block + placeOfKey(key)]} | sumOfKey(key);
    };
    for (; k + 4 <= count; k += 4) {
        uint8_t* px = rgb + 3 * k;
        const uint64_t k0 = keyOf(keys, px), k1 = keyOf(keys, px + 3), k2 = keyOf(keys, px + 6),
                       k3 = keyOf(keys, px + 9);
        const uint32_t b0 = cubes[cubeOfKey(k0)], b1 = cubes[cubeOfKey(k1)], b2 = cubes[cubeOfKey(k2)],
                       b3 = cubes[cubeOfKey(k3)];
        // A cube not yet decided points at a block whose codes are all out of range.
        const uint32_t c0 = codeOf(k0, b0), c1 = codeOf(k1, b1), c2 = codeOf(k2, b2), c3 = codeOf(k3, b3);
        if ((c0 | c1 | c2 | c3) & BrimcotClassTable::kUndecidedCode)
            return k;
        ++tally[c0];
        ++tally[c1];
        ++tally[c2];
        ++tally[c3];
        paintFour(px, colours, c0, c1, c2, c3);
    }
    return k;
}

#if defined(__x86_64__)
// The cubes, places and sums of eight pixels (the 24 bytes from px), a pixel a 32-bit lane.
struct EightKeys {
    __m256i cube, place, sum;
};

// The low half of the register takes bytes 0-15 and the high half bytes 8-23, so that each
// half's shuffle finds its four pixels (bytes 0-11 and 12-23) without reading past the 24.
BRIMCOT_AVX2 inline EightKeys keysOfEight(const uint8_t* px)
{
    const __m256i bytes =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(px + 8), reinterpret_cast<const __m128i*>(px));
    // Per lane red and green as its two 16-bit halves, and blue alone (o: a zero byte).
    constexpr char o = -1;
    const __m256i redGreenBytes = _mm256_setr_epi8(0, o, 1, o, 3, o, 4, o, 6, o, 7, o, 9, o, 10, o,
                                                   4, o, 5, o, 7, o, 8, o, 10, o, 11, o, 13, o, 14, o);
    const __m256i blueBytes = _mm256_setr_epi8(2, o, o, o, 5, o, o, o, 8, o, o, o, 11, o, o, o,
                                               6, o, o, o, 9, o, o, o, 12, o, o, o, 15, o, o, o);
    const __m256i redGreen = _mm256_shuffle_epi8(bytes, redGreenBytes);
    const __m256i blue = _mm256_shuffle_epi8(bytes, blueBytes);
    const __m256i low3 = _mm256_set1_epi16(7);
    const __m256i strides = _mm256_set1_epi32(BrimcotClassTable::kGreenStride << 16 | BrimcotClassTable::kRedStride);
    const __m256i placeShifts = _mm256_set1_epi32(8 << 16 | 64);
    EightKeys keys;
    keys.cube =
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_srli_epi16(redGreen, 3), strides), _mm256_srli_epi32(blue, 3));
    keys.place = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(redGreen, low3), placeShifts),
                                  _mm256_and_si256(blue, low3));
    keys.sum = _mm256_add_epi32(_mm256_madd_epi16(redGreen, _mm256_set1_epi16(1)), blue);
    return keys;
}

// The codes of eight pixels; false if one of their cubes is not decided yet. Unrolled, the
// compiler takes the lanes out in registers: through memory, each scalar load waited for the
// vector store and the pass was slower.
BRIMCOT_AVX2 inline bool codesOfEight(const uint32_t* cubes, const uint16_t* blocks, const EightKeys& keys,
                                      uint32_t* code)
{
    alignas(32) uint32_t cube[8], place[8], sum[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(cube), keys.cube);
    _mm256_store_si256(reinterpret_cast<__m256i*>(place), keys.place);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sum), keys.sum);
    uint32_t any = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        code[i] = uint32_t{blocks[cubes[cube[i]] + place[i]]} | sum[i];
        any |= code[i];
    }
    return !(any & BrimcotClassTable::kUndecidedCode);
}

// As tallyGroups, eight pixels a group, with the keys worked out side by side instead of looked
// up channel by channel. The keys of the next group are worked out before this one's lookups, so
// that the lookups, which wait on each other, need not also wait on the shuffles.
BRIMCOT_AVX2 int64_t tallyEightsAvx2(const uint32_t* cubes, const uint16_t* blocks, const uint32_t* colours,
                                     uint32_t* tally, uint8_t* rgb, int64_t k, int64_t count)
{
    if (k + 8 > count)
        return k;
    EightKeys next = keysOfEight(rgb + 3 * k);
    for (; k + 8 <= count; k += 8) {
        uint8_t* px = rgb + 3 * k;
        const EightKeys keys = next;
        if (k + 16 <= count)
            next = keysOfEight(px + 24);
        uint32_t code[8];
        if (!codesOfEight(cubes, blocks, keys, code))
            return k;
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            ++tally[code[i]];
        paintFour(px, colours, code[0], code[1], code[2], code[3]);
        paintFour(px + 12, colours, code[4], code[5], code[6], code[7]);
    }
    return k;
}
#endif

// Groups of eight where the processor has AVX2, then groups of four for the rest: fewer than
// eight pixels, or a group of eight with a new cube, whose first four may still be decided.
int64_t tallyRuns(const uint32_t* cubes, const uint16_t* blocks, const uint32_t* colours, uint32_t* tally,
                  uint8_t* rgb, int64_t k, int64_t count)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        k = tallyEightsAvx2(cubes, blocks, colours, tally, rgb, k, count);
#endif
    return tallyGroups(cubes, blocks, colours, tally, rgb, k, count);
}

// The pass through the table over at most kChunkPixels pixels: a group of pixels that meets
// a cube for the first time has it decided and is taken again; the last pixels one by one.
void tallyWithTable(BrimcotClassTable& table, uint8_t* rgb, int64_t count, const BrimcotThresholds& t,
                    const PaintTable& painted, Tallies& tallies)
{
    const ChannelKeys& keys = channelKeys();
    const uint32_t* colours = painted.data();
    uint32_t* tally = tallies.data();
    int64_t k = 0;
    while ((k = tallyRuns(table.cubes(), table.blocks(), colours, tally, rgb, k, count)) + 4 <= count) {
        for (int j = 0; j < 4; ++j) {
            const uint32_t cube = cubeOfKey(keyOf(keys, rgb + 3 * (k + j)));
            if (table.cubes()[cube] == BrimcotClassTable::kUndecided)
                table.decideCube(cube, t);
        }
    }
    for (; k < count; ++k) {
        uint8_t* px = rgb + 3 * k;
        const uint64_t key = keyOf(keys, px);
        uint32_t block = table.cubes()[cubeOfKey(key)];
        if (block == BrimcotClassTable::kUndecided)
            block = table.decideCube(cubeOfKey(key), t);
        const uint32_t code = uint32_t{table.blocks()[block + placeOfKey(key)]} | sumOfKey(key);
        ++tally[code];
        const uint32_t colour = colours[code];
        px[0] = static_cast<uint8_t>(colour);
        px[1] = static_cast<uint8_t>(colour >> 8);
        px[2] = static_cast<uint8_t>(colour >> 16);
    }
}

// The pass without a table: the stain test for every pixel.
void tallyByTest(uint8_t* rgb, int64_t count, const BrimcotThresholds& t, const HueWindow& w,
                 const PaintTable& painted, Tallies& tallies)
{
    uint32_t* tally = tallies.data();
    for (int64_t k = 0; k < count; ++k) {
        uint8_t* px = rgb + 3 * k;
        const int r = px[0], g = px[1], b = px[2];
        uint32_t row = 2;
        if (r != 255 && g != 255 && b != 255)
            row = stainTest(r, g, b, intensityOf(r, g, b), t, w) ? 1 : 0;
        const uint32_t code = row << kSumBits | static_cast<uint32_t>(r + g + b);
        ++tally[code];
        const uint32_t colour = painted[code];
        px[0] = static_cast<uint8_t>(colour);
        px[1] = static_cast<uint8_t>(colour >> 8);
        px[2] = static_cast<uint8_t>(colour >> 16);
    }
}

} // namespace

namespace {

// Per code the painted colour (red in the low byte).
PaintTable paintTable(const BrimcotThresholds& t)
{
    uint8_t colours[16][3];
    for (uint8_t m = 0; m < 16; ++m)
        paint(colours[m], m);
    PaintTable painted{};
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t sum = 0; sum < (1u << kSumBits); ++sum) {
            const uint8_t* c = colours[marksOfCode(row, sum, t) & 15];
            painted[row << kSumBits | sum] = c[0] | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
        }
    }
    return painted;
}

// Paints `pixelCount` pixels and adds how many had each code to `counts` (kCodes entries).
void tallyPixels(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t, const PaintTable& painted,
                 BrimcotClassTable* table, int64_t* counts, Tallies& tallies)
{
    const HueWindow w = hueWindow(t);
    for (int64_t done = 0; done < pixelCount; done += kChunkPixels) {
        const int64_t chunk = std::min(kChunkPixels, pixelCount - done);
        tallies.fill(0);
        if (table)
            tallyWithTable(*table, rgb + 3 * done, chunk, t, painted, tallies);
        else
            tallyByTest(rgb + 3 * done, chunk, t, w, painted, tallies);
        for (size_t code = 0; code < kCodes; ++code)
            counts[code] += tallies[code];
    }
}

// The bins' counts and intensity sums from the counts per code.
void addCounts(const int64_t* counts, const BrimcotThresholds& t, regionAccumulator& sums)
{
    // Counts and sums are whole numbers kept as integers and turned into doubles once, which
    // gives the same values as adding doubles pixel by pixel (all below 2^53).
    int64_t n[4] = {0, 0, 0, 0}; // weak, medium, strong, negative
    int64_t sum[4] = {0, 0, 0, 0};
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t s = 0; s <= 765; ++s) {
            const int64_t count = counts[row << kSumBits | s];
            const uint8_t marks = marksOfCode(row, s, t);
            const int64_t I = (s + 1) / 3;
            for (int bin = 0; bin < 4; ++bin) {
                if ((marks >> bin) & 1) {
                    n[bin] += count;
                    sum[bin] += count * I;
                }
            }
        }
    }
    sums.Nwp += static_cast<double>(n[0]);
    sums.Iwp += static_cast<double>(sum[0]);
    sums.Np += static_cast<double>(n[1]);
    sums.Ip += static_cast<double>(sum[1]);
    sums.Nsp += static_cast<double>(n[2]);
    sums.Isp += static_cast<double>(sum[2]);
    sums.Nn += static_cast<double>(n[3]);
    sums.In += static_cast<double>(sum[3]);
}

// Adds the tallies to the counts per code and empties them.
void addTallies(Tallies& tallies, int64_t* counts)
{
    for (size_t code = 0; code < kCodes; ++code)
        counts[code] += tallies[code];
    tallies.fill(0);
}

} // namespace

// A pixel's marks depend only on its row (0 fails the stain test, 1 passes it, 2 skipped for a
// 255 channel) and its intensity, so on its code: the pass paints each pixel as soon as its code
// is known (the buffer ends as a classify-all-then-paint pass leaves it) and counts pixels per
// code; the counts become bin counts and intensity sums at the end.
void brimcotCountAndPaint(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t,
                          regionAccumulator& sums, BrimcotClassTable* table)
{
    if (!rgb || pixelCount <= 0)
        return;
    const PaintTable painted = paintTable(t);
    std::vector<int64_t> counts(kCodes, 0);
    auto tallies = std::make_unique<Tallies>();
    tallyPixels(rgb, pixelCount, t, painted, table, counts.data(), *tallies);
    addCounts(counts.data(), t, sums);
}

// ---- BrimcotParallelCounter --------------------------------------------------------------------

namespace {
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

struct BrimcotParallelCounter::Part {
    std::unique_ptr<BrimcotClassTable> share; // the reds it decides, until they are adopted
    std::vector<int64_t> counts = std::vector<int64_t>(kCodes, 0);
    std::unique_ptr<Tallies> tallies = std::make_unique<Tallies>();
    std::exception_ptr failure;
};

BrimcotParallelCounter::BrimcotParallelCounter(int parts)
{
    parts_.push_back(std::make_unique<Part>());
    try {
        for (int i = 1; i < std::clamp(parts, 1, kMaxParts); ++i) {
            parts_.push_back(std::make_unique<Part>());
            threads_.emplace_back([this, i] { workLoop(static_cast<size_t>(i)); });
        }
    } catch (...) {
        // Fewer threads than asked (the process is out of them): fewer hands take the chunks.
        if (parts_.size() > threads_.size() + 1)
            parts_.pop_back();
    }
}

BrimcotParallelCounter::~BrimcotParallelCounter()
{
    {
        std::lock_guard hold(mutex_);
        stop_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (platform::Thread& thread : threads_)
        thread.join();
}

int BrimcotParallelCounter::defaultParts()
{
    // The host's read-ahead decodes the next view on the other processors while this one is
    // counted: two counting threads leave a smaller machine to it, four still leave most of a
    // larger one.
    const int cores = platform::processorCount();
    return cores >= 12 ? 4 : cores >= 2 ? 2 : 1;
}

void BrimcotParallelCounter::takeChunks(Part& part)
{
    // Chunks are taken one at a time, so that a thread the machine holds up delays the view by
    // at most the chunk it is on; its tallies are added to its counts before they could fill.
    try {
        part.tallies->fill(0);
        int64_t tallied = 0;
        for (;;) {
            const int64_t first = nextChunk_.fetch_add(1, std::memory_order_relaxed) * kChunk;
            if (first >= pixelCount_)
                break;
            const int64_t count = std::min(kChunk, pixelCount_ - first);
            if (tallied + count > kChunkPixels) {
                addTallies(*part.tallies, part.counts.data());
                tallied = 0;
            }
            tallyWithTable(table_, rgb_ + 3 * first, count, *thresholds_, *painted_, *part.tallies);
            tallied += count;
        }
        addTallies(*part.tallies, part.counts.data());
    } catch (...) {
        part.failure = std::current_exception();
    }
}

void BrimcotParallelCounter::decideShare(size_t index)
{
    Part& part = *parts_[index];
    try {
        const uint32_t n = static_cast<uint32_t>(parts_.size()), i = static_cast<uint32_t>(index);
        part.share = std::make_unique<BrimcotClassTable>();
        part.share->decideReds(32 * i / n, 32 * (i + 1) / n, *thresholds_);
    } catch (...) {
        part.failure = std::current_exception();
    }
}

void BrimcotParallelCounter::runPart(Job job, size_t index)
{
    if (job == Job::Decide)
        decideShare(index);
    else
        takeChunks(*parts_[index]);
}

void BrimcotParallelCounter::workLoop(size_t index)
{
    uint64_t seen = 0;
    for (;;) {
        // The next view comes soon after this one: a thread that went to sleep would have to be
        // woken and scheduled again for every view, which on a busy machine takes longer than
        // its share of the view. It watches for a while before it sleeps.
        const auto until = std::chrono::steady_clock::now() + kWatch;
        while (generation_.load(std::memory_order_acquire) == seen && !stop_.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 64; ++i)
                spinPause();
        }
        {
            std::unique_lock hold(mutex_);
            wake_.wait(hold, [&] { return stop_.load() || generation_.load() != seen; });
            if (stop_.load())
                return;
            seen = generation_.load();
        }
        runPart(job_, index);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard hold(mutex_);
            done_.notify_one();
        }
    }
}

void BrimcotParallelCounter::runOnAll(Job job)
{
    job_ = job;
    pending_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
    {
        std::lock_guard hold(mutex_);
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    wake_.notify_all();
    runPart(job, 0);
    // The others finish their last chunks about now.
    const auto until = std::chrono::steady_clock::now() + kWatch;
    while (pending_.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until)
        for (int i = 0; i < 64; ++i)
            spinPause();
    std::unique_lock hold(mutex_);
    done_.wait(hold, [&] { return pending_.load(std::memory_order_acquire) == 0; });
}

void BrimcotParallelCounter::countAndPaint(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t,
                                           regionAccumulator& sums)
{
    if (!rgb || pixelCount <= 0)
        return;
    const PaintTable painted = paintTable(t);
    thresholds_ = &t;
    painted_ = &painted;
    rgb_ = rgb;
    pixelCount_ = pixelCount;
    nextChunk_.store(0, std::memory_order_relaxed);
    for (const auto& part : parts_) {
        std::fill(part->counts.begin(), part->counts.end(), 0);
        part->failure = nullptr;
    }
    // A view of one chunk is not worth waking threads for: the caller counts it alone, deciding
    // the colours it meets as it goes. The threads share views only through a complete table.
    const bool shared = pixelCount > kChunk && !threads_.empty();
    if (shared && !tableComplete_) {
        runOnAll(Job::Decide);
        const uint32_t n = static_cast<uint32_t>(parts_.size());
        for (uint32_t i = 0; i < n; ++i) {
            Part& part = *parts_[i];
            if (part.failure)
                std::rethrow_exception(part.failure);
            table_.adoptReds(*part.share, 32 * i / n, 32 * (i + 1) / n);
            part.share.reset();
        }
        tableComplete_ = true;
    }
    if (shared)
        runOnAll(Job::Count);
    else
        takeChunks(*parts_[0]);
    std::vector<int64_t> counts(kCodes, 0);
    for (const auto& part : parts_) {
        if (part->failure)
            std::rethrow_exception(part->failure);
        for (size_t code = 0; code < kCodes; ++code)
            counts[code] += part->counts[code];
    }
    addCounts(counts.data(), t, sums);
}
