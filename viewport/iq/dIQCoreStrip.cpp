// Stain processing of view strips: the per-slot adjustments, the work buffers, the unmixing
// into concentration planes and the three renderings.
#include "viewport/iq/dIQCore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define IQ_VECTOR_LOOPS 1
#endif

#include "platform/Text.h"
#include "viewport/iq/ImagePrimitives.h"
#include "viewport/iq/ParallelRanges.h"
#include "viewport/iq/StripRender.h"

namespace {

using iqstrip::Render;

// Rebuilds pixels [begin, end) by the definition (see exactPixel), the concentrations of
// `Count` slots worked out pixel by pixel.
template <int Count>
void exactPixels(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    const iqstrip::ODBytes& bytes = *r.bytes;
    double colour[3][3];
    for (int i = 0; i < Count; ++i)
        for (size_t k = 0; k < 3; ++k)
            colour[i][k] = r.slots[i].colour[k];
    for (size_t p = begin; p < end; ++p) {
        const uint8_t* px = in + 3 * p;
        double c[Count];
        for (int i = 0; i < Count; ++i)
            c[i] = double(iqstrip::exactConcentration(r, i, px, p));
        uint8_t rebuilt[3];
        for (size_t k = 0; k < 3; ++k) {
            double od = c[0] * colour[0][k];
            for (int i = 1; i < Count; ++i)
                od += c[i] * colour[i][k];
            rebuilt[k] = bytes.of(od);
        }
        std::memcpy(out + 3 * p, rebuilt, 3); // the pixel was read whole: in place is safe
    }
}

void rebuildExactly(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end)
{
    switch (r.count) {
    case 1: exactPixels<1>(r, in, out, begin, end); break;
    case 2: exactPixels<2>(r, in, out, begin, end); break;
    default: exactPixels<3>(r, in, out, begin, end); break;
    }
}

// The 8-neighbour edge strength of one inner row of a scaled plane, given the rows above and
// below: the mean absolute difference to the neighbours, truncated. The first and last pixels
// of the row are border and get 0.
void edgeRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int width, uint8_t* out)
{
    out[0] = 0;
    out[width - 1] = 0;
    int x = 1;
#if defined(__SSE2__)
    // Sixteen at a time: |a - b| of bytes as the larger saturating difference, summed in 16 bits.
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width - 1; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        __m128i low = zero, high = zero;
        const uint8_t* neighbours[8] = {above + x - 1, above + x, above + x + 1, row + x - 1,
                                        row + x + 1,   below + x - 1, below + x, below + x + 1};
        for (const uint8_t* q : neighbours) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i d = _mm_or_si128(_mm_subs_epu8(v, u), _mm_subs_epu8(u, v));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(d, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(d, zero));
        }
        const __m128i mean = _mm_packus_epi16(_mm_srli_epi16(low, 3), _mm_srli_epi16(high, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), mean);
    }
#endif
    for (; x < width - 1; ++x) {
        const int v = row[x];
        const int sum = std::abs(v - above[x - 1]) + std::abs(v - above[x]) + std::abs(v - above[x + 1]) +
                        std::abs(v - row[x - 1]) + std::abs(v - row[x + 1]) + std::abs(v - below[x - 1]) +
                        std::abs(v - below[x]) + std::abs(v - below[x + 1]);
        out[x] = uint8_t(sum / 8);
    }
}

#if defined(IQ_VECTOR_LOOPS)
#define IQ_AVX2 __attribute__((target("avx2")))

// scale32f8u of one row, eight values at a time: the same subtraction, product, limits and
// rounding to nearest even, so the same bytes. The lower limit is the packs' saturation: a
// value below 0 (or -inf) is rounded to a negative whole number (or the one that stands for
// out of range), which they take to 0, as is a NaN (min_ps gives its second operand).
IQ_AVX2 void scaleRowAvx2(const float* plane, uint8_t* out, size_t n, float smallest, float factor)
{
    const __m256 low = _mm256_set1_ps(smallest), scale = _mm256_set1_ps(factor);
    const __m256 top = _mm256_set1_ps(255.0f);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i whole[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(plane + i + 8 * k), low), scale);
            whole[k] = _mm256_cvtps_epi32(_mm256_min_ps(top, v));
        }
        // The packs work within 128-bit lanes: put the eight groups of four back in order.
        const __m256i words = _mm256_packs_epi32(whole[0], whole[1]);
        const __m256i words2 = _mm256_packs_epi32(whole[2], whole[3]);
        const __m256i bytes = _mm256_packus_epi16(words, words2);
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), ordered);
    }
    for (; i < n; ++i) {
        const float v = std::clamp((plane[i] - smallest) * factor, 0.0f, 255.0f);
        out[i] = static_cast<uint8_t>(std::lrint(v));
    }
}

// |v - u| of bytes as the larger saturating difference, u loaded from q.
IQ_AVX2 inline __m256i absoluteDifference(__m256i v, const uint8_t* q)
{
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    return _mm256_or_si256(_mm256_subs_epu8(v, u), _mm256_subs_epu8(u, v));
}

// The edge strengths of the 32 pixels from x on, and their 16-bit values before the pack
// (low: bytes 0-7 and 16-23, high: 8-15 and 24-31, as the unpacks leave them).
IQ_AVX2 inline __m256i edgeGroupAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below, int x,
                                     __m256i& low, __m256i& high)
{
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const uint8_t* neighbours[8] = {above + x - 1, above + x, above + x + 1, row + x - 1,
                                    row + x + 1,   below + x - 1, below + x, below + x + 1};
    // Two neighbours' differences interleaved and summed pairwise into 16 bits in one step:
    // the same sums as widening each and adding, in fewer instructions.
    __m256i lows[4], highs[4];
    for (int k = 0; k < 4; ++k) {
        const __m256i a = absoluteDifference(v, neighbours[2 * k]);
        const __m256i b = absoluteDifference(v, neighbours[2 * k + 1]);
        lows[k] = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), ones);
        highs[k] = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), ones);
    }
    low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lows[0], lows[1]), _mm256_add_epi16(lows[2], lows[3])), 3);
    high = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(highs[0], highs[1]), _mm256_add_epi16(highs[2], highs[3])), 3);
    // The unpacks and the pack pair up within lanes alike: the bytes come back in order.
    return _mm256_packus_epi16(low, high);
}

// edgeRow from x on (the wide loop may have done the start) thirty-two at a time, with the
// row's sum and sum of squares added.
IQ_AVX2 void edgeRowAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below, int width, uint8_t* out,
                         uint64_t& sum, uint64_t& squares, int x = 1)
{
    out[0] = 0;
    out[width - 1] = 0;
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero, squareSums = zero;
    // The squares are summed in 32 bits over a stretch of groups (at most 4 x 255^2 a lane and
    // group, so 4096 groups stay below 2^32), then added into 64 bits.
    constexpr int kStretch = 32 * 4096;
    while (x + 32 <= width - 1) {
        const int stretchEnd = x + std::min(width - 1 - x, kStretch);
        __m256i stretchSquares = zero;
        for (; x + 32 <= stretchEnd; x += 32) {
            __m256i low, high;
            const __m256i mean = edgeGroupAvx2(above, row, below, x, low, high);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), mean);
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(mean, zero));
            stretchSquares = _mm256_add_epi32(stretchSquares,
                                              _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high)));
        }
        squareSums = _mm256_add_epi64(squareSums, _mm256_add_epi64(_mm256_unpacklo_epi32(stretchSquares, zero),
                                                                   _mm256_unpackhi_epi32(stretchSquares, zero)));
    }
    if (x < width - 1 && width - 1 - 32 >= 1) {
        // The last few as one more group ending at the last inner pixel: the bytes it shares
        // with the groups before come out the same, and only the new ones are summed.
        const int from = width - 1 - 32;
        __m256i low, high;
        const __m256i mean = edgeGroupAvx2(above, row, below, from, low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + from), mean);
        const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                              20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        const __m256i fresh =
            _mm256_and_si256(mean, _mm256_cmpgt_epi8(lane, _mm256_set1_epi8(static_cast<char>(x - from - 1))));
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(fresh, zero));
        const __m256i freshLow = _mm256_unpacklo_epi8(fresh, zero), freshHigh = _mm256_unpackhi_epi8(fresh, zero);
        const __m256i pairs =
            _mm256_add_epi32(_mm256_madd_epi16(freshLow, freshLow), _mm256_madd_epi16(freshHigh, freshHigh));
        squareSums = _mm256_add_epi64(squareSums,
                                      _mm256_add_epi64(_mm256_unpacklo_epi32(pairs, zero), _mm256_unpackhi_epi32(pairs, zero)));
        x = width - 1;
    }
    alignas(32) uint64_t lanes[4], squareLanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(squareLanes), squareSums);
    uint64_t s = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    uint64_t q = squareLanes[0] + squareLanes[1] + squareLanes[2] + squareLanes[3];
    for (; x < width - 1; ++x) {
        const int v = row[x];
        const int total = std::abs(v - above[x - 1]) + std::abs(v - above[x]) + std::abs(v - above[x + 1]) +
                          std::abs(v - row[x - 1]) + std::abs(v - row[x + 1]) + std::abs(v - below[x - 1]) +
                          std::abs(v - below[x]) + std::abs(v - below[x + 1]);
        out[x] = uint8_t(total / 8);
        s += out[x];
        q += uint64_t(out[x]) * out[x];
    }
    sum += s;
    squares += q;
}

// The smallest and largest of n values folded into lo and hi, sixteen at a time. The order of
// the comparisons cannot change them (no value is NaN; a zero's sign changes no scaling).
IQ_AVX2 void foldMinMaxAvx2(const float* values, size_t n, float& lo, float& hi)
{
    __m256 low0 = _mm256_set1_ps(lo), low1 = low0, high0 = _mm256_set1_ps(hi), high1 = high0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 a = _mm256_loadu_ps(values + i), b = _mm256_loadu_ps(values + i + 8);
        low0 = _mm256_min_ps(low0, a);
        low1 = _mm256_min_ps(low1, b);
        high0 = _mm256_max_ps(high0, a);
        high1 = _mm256_max_ps(high1, b);
    }
    alignas(32) float lows[8], highs[8];
    _mm256_store_ps(lows, _mm256_min_ps(low0, low1));
    _mm256_store_ps(highs, _mm256_max_ps(high0, high1));
    for (int k = 0; k < 8; ++k) {
        lo = std::min(lo, lows[k]);
        hi = std::max(hi, highs[k]);
    }
    for (; i < n; ++i) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
}
#endif

// The concentrations of one slot for pixels [begin, end), into plane[begin, end) unless plane
// is null, folded into lo and hi: in double, each channel's OD times the slot's inverse-matrix
// element (the render's unmix tables), summed in channel order and rounded to float, by the
// wide or the AVX2 loop where one runs and the plain one for the rest.
void unmixRange(const Render& r, const double* inverseRow, size_t slot, bool vectorised, const uint8_t* pixels,
                float* plane, size_t begin, size_t end, float& lo, float& hi)
{
    const double(*u0)[3] = r.unmix[0];
    const double(*u1)[3] = r.unmix[1];
    const double(*u2)[3] = r.unmix[2];
#if defined(IQ_VECTOR_LOOPS)
    if (vectorised) {
        const size_t from = r.wide   ? iqstrip::unmixWide(r.odBytes, inverseRow, pixels, plane, begin, end, lo, hi)
                            : r.avx2 ? iqstrip::unmixAvx2(r, slot, pixels, plane, begin, end, lo, hi)
                                     : begin;
        // The values of a block first, then their range: the comparisons no longer wait
        // on each other pixel by pixel.
        constexpr size_t kBlock = 2048;
        float block[kBlock];
        for (size_t b = from; b < end; b += kBlock) {
            const size_t e = std::min(end, b + kBlock);
            float* to = plane ? plane + b : block;
            for (size_t p = b; p < e; ++p) {
                const uint8_t* px = pixels + 3 * p;
                to[p - b] = float(u0[px[0]][slot] + u1[px[1]][slot] + u2[px[2]][slot]);
            }
            foldMinMaxAvx2(to, e - b, lo, hi);
        }
        return;
    }
#else
    (void)inverseRow;
    (void)vectorised;
#endif
    for (size_t p = begin; p < end; ++p) {
        const uint8_t* px = pixels + 3 * p;
        const float c = float(u0[px[0]][slot] + u1[px[1]][slot] + u2[px[2]][slot]);
        if (plane)
            plane[p] = c;
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
}

void copyStrip(const uint8_t* pixels, uint8_t* output, size_t bytes)
{
    if (output && output != pixels)
        std::memcpy(output, pixels, bytes);
}

} // namespace

// ---- Adjustments ----

float dIQCore::adjustmentOD(int value) const
{
    const int magnitude = std::min(std::abs(value), maxIntensity_);
    const float od = odTable_[size_t(maxIntensity_ - magnitude)];
    return value < 0 ? -od : od;
}

int dIQCore::SetConcentration(int c0, int c1, int c2)
{
    const int values[3] = {c0, c1, c2};
    for (size_t s = 0; s < 3; ++s) {
        concentration_[s] = std::clamp(values[s], 0, 255);
        concentrationOD_[s] = adjustmentOD(concentration_[s]);
    }
    return 1;
}

int dIQCore::SetBoost(int b0, int b1, int b2)
{
    const int values[3] = {b0, b1, b2};
    const int limit = std::min(50, maxIntensity_);
    for (size_t s = 0; s < 3; ++s) {
        boost_[s] = std::clamp(values[s], 0, limit);
        boostOD_[s] = adjustmentOD(boost_[s]);
    }
    return 1;
}

int dIQCore::SetGain(double gain)
{
    if (!(gain >= 0.25 && gain <= 1.75))
        return 0;
    gain_ = gain;
    return 1;
}

int dIQCore::SetStainAdj(int slot, StainAdj& adjustment)
{
    if (slot < 0 || slot > 2)
        return LogError("SetStainAdj: Illegal stain number");
    if (!SetStainByName(slot, adjustment.name.c_str()))
        return 0;
    if (platform::iequals(adjustment.name, kNullStain))
        adjustment = StainAdj{kNullStain, 0, 0, 0, 0, 0};
    const size_t s = size_t(slot);
    boost_[s] = std::clamp(adjustment.Boost, 0, maxIntensity_);
    boostOD_[s] = adjustmentOD(boost_[s]);
    // A negative concentration lightens the stain.
    concentration_[s] = adjustment.Concen;
    concentrationOD_[s] = adjustmentOD(adjustment.Concen);
    return SetRecStainRGB(slot, adjustment.r, adjustment.g, adjustment.b);
}

int dIQCore::GetStainAdj(int slot, StainAdj& adjustment)
{
    adjustment = StainAdj{};
    if (slot < 0 || slot > 2)
        return LogError("GetStainAdj: Illegal stain number");
    const size_t s = size_t(slot);
    adjustment.name = slotNames_[s];
    adjustment.Concen = concentration_[s];
    adjustment.Boost = boost_[s];
    adjustment.r = recolour_[s][0];
    adjustment.g = recolour_[s][1];
    adjustment.b = recolour_[s][2];
    return 1;
}

// ---- Work buffers ----

int dIQCore::AllocWorkBufs(int width, int height)
{
    const size_t n = size_t(width) * size_t(height);
    if (capacity_ < n)
        FreeWorkBufs();
    else if (*std::max_element(recent_.begin(), recent_.end()) < capacity_)
        FreeWorkBufs(); // none of the last requests needed it all: shrink to this one
    recent_[size_t(recentPosition_)] = n;
    recentPosition_ = (recentPosition_ + 1) % kRecentSizes;
    if (planes_)
        return 1;
    planes_.reset(new (std::nothrow) float[3 * n]);
    scaled_.reset(new (std::nothrow) uint8_t[n]);
    edges_.reset(new (std::nothrow) uint8_t[n]);
    if (!planes_ || !scaled_ || !edges_) {
        planes_.reset();
        scaled_.reset();
        edges_.reset();
        capacity_ = 0;
        return LogError("%s Allocation error.", "AllocWorkBufs: ");
    }
    capacity_ = n;
    return 1;
}

void dIQCore::FreeWorkBufs()
{
    planes_.reset();
    scaled_.reset();
    edges_.reset();
    capacity_ = 0;
    recent_.fill(0);
    recentPosition_ = 0;
}

// ---- Plane adjustment ----

int dIQCore::LinearScale(const float* plane, uint8_t* output, int width, int height)
{
    if (!plane || !output || width < 1 || height < 1)
        return 0;
    const size_t n = size_t(width) * size_t(height);
    float smallest = 0.0f, largest = 0.0f;
    int status = iqkit::minMax32f(plane, n, smallest, largest);
    if (status != iqkit::kStatusOk)
        return LogError("%s ippiMinMax_32f_C1R() return errcode %d", "LinearScale: ", status);
    status = iqkit::scale32f8u(plane, output, n, smallest, largest);
    if (status != iqkit::kStatusOk)
        return LogError("%s ippiScale_32f8u_C1R() return errcode %d", "LinearScale: ", status);
    return 1;
}

int dIQCore::StainProcessing(int slot, float* planes, int width, int height)
{
    const size_t s = size_t(slot);
    const size_t n = size_t(width) * size_t(height);
    float* plane = planes + s * n;
    if (concentration_[s] == 0 && boost_[s] == 0)
        return 1;
    if (boost_[s] == 0) {
        const float concentrationOD = concentrationOD_[s];
        workers_->forEachRange(n, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                plane[i] = plane[i] > kStainedThreshold ? plane[i] + concentrationOD : plane[i];
        });
        return 1;
    }
    float smallest = 0.0f, largest = 0.0f;
    minMaxOfPlane(plane, n, smallest, largest);
    applyBoost(textureOf(slot, plane, width, height, smallest, largest), plane, n);
    return 1;
}

void dIQCore::minMaxOfPlane(const float* plane, size_t n, float& smallest, float& largest)
{
    std::mutex lock;
    smallest = plane[0];
    largest = plane[0];
    workers_->forEachRange(n, [&](size_t begin, size_t end) {
        float lo = 0.0f, hi = 0.0f;
        iqkit::minMax32f(plane + begin, end - begin, lo, hi);
        const std::lock_guard<std::mutex> hold(lock);
        smallest = std::min(smallest, lo);
        largest = std::max(largest, hi);
    });
}

void dIQCore::textureRange(const TextureInput& in, size_t begin, size_t end, uint64_t& sum, uint64_t& squares)
{
    const int width = in.width, height = in.height;
    const size_t w = size_t(width);
    // The rows that start in the range.
    const int first = int((begin + w - 1) / w);
    const int last = int(std::min(size_t(height), (end + w - 1) / w));
    if (first >= last)
        return;
    uint8_t* edges = edges_.get();
    // A uniform plane (plain background) has no texture: its edge map stays 0 and the boost
    // reaches no pixel, while the concentration still applies.
    if (!(in.largest > in.smallest)) {
        std::memset(edges + size_t(first) * w, 0, size_t(last - first) * w);
        return;
    }
    uint64_t rangeSum = 0, rangeSquares = 0;
    if (vectorised_ && width >= 3) {
#if defined(IQ_VECTOR_LOOPS)
        // Rows scaled as the edge map reaches them, into three rows of a range's own: the
        // scaled plane is never written out and read back.
        const float factor = 255.0f / (in.largest - in.smallest);
        const bool wide = iqstrip::haveWideRender();
        std::vector<uint8_t> ring(3 * w);
        auto rowOf = [&](int y) { return ring.data() + size_t((y + 3) % 3) * w; };
        auto scaleRow = [&](int y) {
            const float* from = in.plane + size_t(y) * w;
            const size_t done = wide ? iqstrip::scaleRowWide(from, rowOf(y), w, in.smallest, factor) : 0;
            scaleRowAvx2(from + done, rowOf(y) + done, w - done, in.smallest, factor);
        };
        for (int y = std::max(0, first - 1); y < std::min(height, first + 1); ++y)
            scaleRow(y);
        for (int y = first; y < last; ++y) {
            if (y + 1 < height)
                scaleRow(y + 1);
            uint8_t* out = edges + size_t(y) * w;
            if (y == 0 || y == height - 1) {
                std::memset(out, 0, w);
                continue;
            }
            const uint8_t *above = rowOf(y - 1), *row = rowOf(y), *below = rowOf(y + 1);
            const int x = wide ? iqstrip::edgeRowWide(above, row, below, width, out, rangeSum, rangeSquares) : 1;
            edgeRowAvx2(above, row, below, width, out, rangeSum, rangeSquares, x);
        }
#endif
    } else {
        // Scaled and then measured; the rows just outside the range are scaled again into a
        // buffer of its own.
        uint8_t* scaled = scaled_.get();
        auto scaleRow = [&](int y, uint8_t* to) {
            iqkit::scale32f8u(in.plane + size_t(y) * w, to, w, in.smallest, in.largest);
        };
        for (int y = first; y < last; ++y)
            scaleRow(y, scaled + size_t(y) * w);
        std::vector<uint8_t> outside(2 * w);
        if (first > 0)
            scaleRow(first - 1, outside.data());
        if (last < height)
            scaleRow(last, outside.data() + w);
        for (int y = first; y < last; ++y) {
            uint8_t* out = edges + size_t(y) * w;
            if (y == 0 || y == height - 1) {
                std::memset(out, 0, w);
                continue;
            }
            const uint8_t* above = y > first ? scaled + size_t(y - 1) * w : outside.data();
            const uint8_t* below = y + 1 < last ? scaled + size_t(y + 1) * w : outside.data() + w;
            edgeRow(above, scaled + size_t(y) * w, below, width, out);
            iqkit::sums8u(out, w, rangeSum, rangeSquares);
        }
    }
    sum += rangeSum;
    squares += rangeSquares;
}

BoostTexture dIQCore::textureOfSums(size_t slot, uint64_t sum, uint64_t squares, size_t n) const
{
    double mean = 0.0, deviation = 0.0;
    iqkit::meanStdDevOfSums(sum, squares, n, mean, deviation);
    BoostTexture texture;
    texture.edges = edges_.get();
    texture.threshold = int(mean + 1.5 * deviation);
    boostODs(slot, texture.textured, texture.untextured);
    return texture;
}

void dIQCore::boostODs(size_t slot, float& textured, float& untextured) const
{
    const bool concentrated = concentration_[slot] != 0;
    textured = concentrated ? concentrationOD_[slot] + boostOD_[slot] : boostOD_[slot];
    untextured = concentrated ? concentrationOD_[slot] : 0.0f;
}

BoostTexture dIQCore::textureOf(int slot, const float* plane, int width, int height, float smallest, float largest)
{
    const TextureInput in{size_t(slot), plane, width, height, smallest, largest};
    const size_t n = size_t(width) * size_t(height);
    uint64_t sum = 0, squares = 0;
    std::mutex lock;
    workers_->forEachRange(n, [&](size_t begin, size_t end) {
        uint64_t rangeSum = 0, rangeSquares = 0;
        textureRange(in, begin, end, rangeSum, rangeSquares);
        const std::lock_guard<std::mutex> hold(lock);
        sum += rangeSum;
        squares += rangeSquares;
    });
    return textureOfSums(size_t(slot), sum, squares, n);
}

void dIQCore::applyBoost(const BoostTexture& texture, float* plane, size_t n)
{
    workers_->forEachRange(n, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            plane[i] = texture.adjusted(plane[i], i);
    });
}

// ---- Renderings ----

int dIQCore::prepareMatrices(int order)
{
    ConstructStainMatrix(); // a failed rebuild leaves the matrices as they stand
    return SetChannelOrder(order ? 1 : 0);
}

bool dIQCore::prepareTransmission(const int* slots, int count, iqstrip::Render& r)
{
    iqstrip::TransmissionSlot list[3];
    for (int i = 0; i < count; ++i) {
        const size_t s = size_t(slots[i]);
        iqstrip::TransmissionSlot& slot = list[i];
        slot.slot = s;
        for (size_t k = 0; k < 3; ++k) {
            slot.inverse[k] = inverse_[s][k];
            slot.colour[k] = recolourMatrix_[s][k] * gain_;
        }
        if (boost_[s] != 0) {
            slot.kind = iqstrip::TransmissionSlot::Boosted;
            float textured = 0.0f, untextured = 0.0f;
            boostODs(s, textured, untextured);
            slot.textured = textured;
            slot.untextured = untextured;
        } else if (concentration_[s] != 0) {
            slot.kind = iqstrip::TransmissionSlot::Thresholded;
            slot.offset = concentrationOD_[s];
        }
    }
    if (!iqstrip::prepareTransmission(*transmission_, r, list, count, maxIntensity_))
        return false;
    r.transmission = transmission_.get();
    return true;
}

void dIQCore::prepareOneStain(iqstrip::Render& r)
{
    const iqstrip::ExactSlot& slot = r.slots[0];
    if (std::any_of(slot.colour, slot.colour + 3, [](double c) { return !(c > 0.0); }))
        return; // only a colour above 0 makes each byte fall as the concentration grows
    std::vector<double> key(slot.colour, slot.colour + 3);
    key.push_back(double(maxIntensity_));
    if (key != oneStainKey_) {
        iqstrip::prepareOneStain(*oneStain_, *r.bytes, slot.colour);
        oneStainKey_ = std::move(key);
    }
    r.oneStain = oneStain_.get();
}

int dIQCore::renderSlots(const int* slots, int count, uint8_t* pixels, int width, int height,
                         uint8_t* output, int order, bool truncate)
{
    if (!prepareMatrices(order))
        return 0;
    if (!AllocWorkBufs(width, height))
        return 0;
    uint8_t* out = output ? output : pixels;
    const size_t n = size_t(width) * size_t(height);

    // The tables are rebuilt for every strip: a few thousand products, against millions of pixels.
    auto r = std::make_unique<Render>();
    for (size_t j = 0; j < 3; ++j)
        for (size_t v = 0; v < 256; ++v)
            for (size_t s = 0; s < 3; ++s)
                r->unmix[j][v][s] = double(odTable_[v]) * inverse_[s][j];
    r->bytes = &odBytes(truncate);
    if (vectorised_ && iqstrip::haveWideRender()) {
        r->wide = true;
        iqstrip::tableBytes(odTable_.data(), r->odBytes);
    } else if (vectorised_) {
        // The vector units are AVX2 (iqkit::hasVectorUnits()) without the wide loops.
        r->avx2 = true;
        for (size_t s = 0; s < 3; ++s)
            for (size_t j = 0; j < 3; ++j)
                for (size_t v = 0; v < 256; ++v)
                    r->bySlot[s][j][v] = r->unmix[j][v][s];
    }

    // A boost depends on the texture of the whole plane: those planes are unmixed and adjusted
    // first; the other slots are adjusted pixel by pixel while the strip is rebuilt. One slot
    // alone is truncated by its definition; the others are rebuilt as a product where they can.
    const bool transmitted = !truncate && prepareTransmission(slots, count, *r);
    float* planes = planes_.get();
    // The steps of the pass, all over the same ranges of pixels: for each boosted plane its
    // unmixing with its value range, then its texture; then the rebuild.
    const size_t ranges = iqkit::RangeWorkers::rangeCount(n);
    std::vector<iqkit::RangeWorkers::Phase> phases;
    // Each range's value range and edge sums; a range without pixels leaves neutral ones.
    std::vector<float> lows(ranges, std::numeric_limits<float>::infinity());
    std::vector<float> highs(ranges, -std::numeric_limits<float>::infinity());
    std::vector<uint64_t> sums(ranges), squares(ranges);
    TextureInput texture{};
    texture.width = width;
    texture.height = height;
    r->count = count;
    for (int i = 0; i < count; ++i) {
        const size_t s = size_t(slots[i]);
        iqstrip::ExactSlot& exact = r->slots[i];
        exact.slot = s;
        for (size_t k = 0; k < 3; ++k) {
            exact.colour[k] = recolourMatrix_[s][k] * gain_;
            exact.inverse[k] = inverse_[s][k];
        }
        if (boost_[s] != 0) {
            // One edge map at a time: a boosted plane before the last takes its boost while the
            // next one is unmixed, the last while the strip is rebuilt.
            float* plane = planes + s * n;
            float* boosted = r->planed > 0 ? r->plane[r->planed - 1] : nullptr;
            Render* render = r.get();
            phases.push_back({[this, render, s, pixels, plane, boosted, &lows, &highs](size_t range, size_t begin,
                                                                                        size_t end) {
                                  if (boosted)
                                      for (size_t p = begin; p < end; ++p)
                                          boosted[p] = render->texture.adjusted(boosted[p], p);
                                  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
                                  unmixRange(*render, inverse_[s].data(), s, vectorised_, pixels, plane, begin, end,
                                             lo, hi);
                                  lows[range] = lo;
                                  highs[range] = hi;
                              },
                              [s, plane, &texture, &lows, &highs] {
                                  texture.slot = s;
                                  texture.plane = plane;
                                  texture.smallest = *std::min_element(lows.begin(), lows.end());
                                  texture.largest = *std::max_element(highs.begin(), highs.end());
                              }});
            phases.push_back({[this, &texture, &sums, &squares](size_t range, size_t begin, size_t end) {
                                  uint64_t sum = 0, squared = 0;
                                  textureRange(texture, begin, end, sum, squared);
                                  sums[range] = sum;
                                  squares[range] = squared;
                              },
                              [this, s, n, render, &sums, &squares] {
                                  render->texture =
                                      textureOfSums(s, std::accumulate(sums.begin(), sums.end(), uint64_t(0)),
                                                    std::accumulate(squares.begin(), squares.end(), uint64_t(0)), n);
                              }});
            exact.kind = iqstrip::ExactSlot::Planed;
            exact.plane = r->planed;
            r->plane[r->planed++] = plane;
        } else if (concentration_[s] != 0) {
            exact.kind = iqstrip::ExactSlot::Thresholded;
            exact.offset = concentrationOD_[s];
            r->thresholdSlot[r->thresholded] = s;
            r->offset[r->thresholded] = concentrationOD_[s];
            ++r->thresholded;
        }
    }

    if (truncate && r->wide)
        prepareOneStain(*r);
    const Render& render = *r;
    const bool vectorised = vectorised_;
    phases.push_back({[&render, transmitted, vectorised, pixels, out](size_t, size_t begin, size_t end) {
                          if (transmitted) {
                              iqstrip::renderTransmission(render, pixels, out, begin, end, vectorised);
                              return;
                          }
                          if (render.oneStain)
                              begin = iqstrip::oneStainWide(render, pixels, out, begin, end);
                          else if (render.wide && render.count > 1)
                              begin = iqstrip::exactWide(render, pixels, out, begin, end);
                          rebuildExactly(render, pixels, out, begin, end);
                      },
                      nullptr});
    workers_->runPhases(n, phases);
    return 1;
}

int dIQCore::Reconstruct(uint8_t* pixels, int width, int height, uint8_t* output, int order)
{
    constexpr const char* prefix = "Reconstruct: ";
    if (!pixels)
        return LogError("%s Null input pointer", prefix);
    if (width < 1 || height < 1)
        return LogError("%s Illegal width or height", prefix);
    if (slotEmpty(0) || slotEmpty(1)) {
        copyStrip(pixels, output, size_t(width) * size_t(height) * 3);
        return 1;
    }
    static constexpr int kAll[3] = {0, 1, 2};
    return renderSlots(kAll, 3, pixels, width, height, output, order, false);
}

int dIQCore::CombinePartial(int slotA, int slotB, uint8_t* pixels, int width, int height, uint8_t* output,
                            int order)
{
    constexpr const char* prefix = "CombinePartial: ";
    if (!pixels)
        return LogError("%s Null input pointer", prefix);
    if (width < 1 || height < 1)
        return LogError("%s Illegal width or height", prefix);
    if (slotA < 0 || slotA > 2 || slotB < 0 || slotB > 2)
        return LogError("%s Illegal stain channel request: %d & %d", prefix, slotA, slotB);
    if (slotEmpty(slotA) || slotEmpty(slotB)) {
        copyStrip(pixels, output, size_t(width) * size_t(height) * 3);
        return 1;
    }
    if (slotA == slotB)
        return LogError("%s Illegal stain channel request: %d & %d", prefix, slotA, slotB);
    const int pair[2] = {slotA, slotB};
    return renderSlots(pair, 2, pixels, width, height, output, order, false);
}

int dIQCore::ExtractStain(int slot, uint8_t* pixels, int width, int height, uint8_t* output, int order)
{
    constexpr const char* prefix = "ExtractStain: ";
    if (!pixels)
        return LogError("%s Null input pointer", prefix);
    if (width < 1 || height < 1)
        return LogError("%s Illegal width or height", prefix);
    if (slot < 0 || slot > 2)
        return LogError("%s Illegal stain number", prefix);
    const size_t n = size_t(width) * size_t(height);
    if (slotEmpty(slot)) {
        copyStrip(pixels, output, n * 3);
        return 1;
    }
    return renderSlots(&slot, 1, pixels, width, height, output, order, true);
}
