#include "Resample.h"

#include "PixelCopy.h"

#include <algorithm>
#include <cstring>

namespace {

// Column weights are worked out once per column position, for this many columns at a time,
// so that no table has to be allocated.
constexpr int kColumnChunk = 256;

// A weight this small at the far end of a span is rounding, not coverage.
constexpr float kEdgeEpsilon = 0.001f;

template <typename Sample>
inline float loadSample(const uint8_t* p)
{
    if constexpr (sizeof(Sample) == 1) {
        return float(*p);
    } else {
        Sample v; // rows of 16-bit samples may start at odd addresses
        std::memcpy(&v, p, sizeof v);
        return float(v);
    }
}

template <typename Sample>
inline void storeSample(uint8_t* p, long long value)
{
    // Rounding can leave a hair above the largest sample; never let it wrap to black.
    constexpr long long maxValue = (1LL << (8 * sizeof(Sample))) - 1;
    const Sample v = Sample(std::clamp(value, 0LL, maxValue));
    if constexpr (sizeof(Sample) == 1)
        *p = v;
    else
        std::memcpy(p, &v, sizeof v);
}

// ---- Box average (both directions shrink or keep their size) ----

// The source pixels covered by destination pixel `index` along one direction: first..last,
// the weights of the two end pixels, and whether the last one is used at all. Pixels between
// first and last count whole.
struct BoxSpan {
    int first;
    int last;
    float firstWeight;
    float lastWeight;
    bool useLast;
};

BoxSpan boxSpan(int index, float factor, int sourceLength)
{
    const float a = float(index) * factor;
    const float b = a + factor;
    BoxSpan s;
    s.first = std::min(int(a), sourceLength - 1);
    s.last = std::min(int(b), sourceLength);
    s.firstWeight = 1.0f - (a - float(int(a)));
    s.lastWeight = b - float(int(b));
    // A span that ends on a pixel edge, or a hair beyond it, does not touch the next pixel,
    // nor one past the rectangle.
    s.useLast = s.lastWeight > kEdgeEpsilon && s.last > s.first && s.last < sourceLength;
    return s;
}

// Adds one source row of a box: `edge` rows carry the row weight, inner rows count whole.
template <int Channels, typename Sample>
inline void addBoxRow(long long (&sum)[Channels], const uint8_t* row, const BoxSpan& xs, bool edge,
                      float rowWeight)
{
    constexpr ptrdiff_t pixelBytes = Channels * ptrdiff_t(sizeof(Sample));
    constexpr ptrdiff_t sampleBytes = ptrdiff_t(sizeof(Sample));
    const uint8_t* p = row + xs.first * pixelBytes;
    for (int ch = 0; ch < Channels; ++ch) {
        const float s = loadSample<Sample>(p + ch * sampleBytes);
        sum[ch] += edge ? (long long)(s * xs.firstWeight * rowWeight) : (long long)(s * xs.firstWeight);
    }
    p += pixelBytes;
    for (int x = xs.first + 1; x < xs.last; ++x, p += pixelBytes) {
        for (int ch = 0; ch < Channels; ++ch) {
            if (edge)
                sum[ch] += (long long)(loadSample<Sample>(p + ch * sampleBytes) * rowWeight);
            else
                sum[ch] += (long long)(loadSample<Sample>(p + ch * sampleBytes));
        }
    }
    if (xs.useLast) {
        p = row + xs.last * pixelBytes;
        for (int ch = 0; ch < Channels; ++ch) {
            const float s = loadSample<Sample>(p + ch * sampleBytes);
            sum[ch] += edge ? (long long)(s * xs.lastWeight * rowWeight) : (long long)(s * xs.lastWeight);
        }
    }
}

template <int Channels, typename Sample>
void boxAverage(uint8_t* dst, ptrdiff_t dstStride, int dw, int dh, const uint8_t* src, ptrdiff_t srcStride,
                int sw, int sh, float fx, float fy)
{
    constexpr ptrdiff_t pixelBytes = Channels * ptrdiff_t(sizeof(Sample));
    constexpr ptrdiff_t sampleBytes = ptrdiff_t(sizeof(Sample));
    const float area = fx * fy;
    BoxSpan columns[kColumnChunk];
    for (int j0 = 0; j0 < dw; j0 += kColumnChunk) {
        const int n = std::min(kColumnChunk, dw - j0);
        for (int k = 0; k < n; ++k)
            columns[k] = boxSpan(j0 + k, fx, sw);
        for (int i = 0; i < dh; ++i) {
            const BoxSpan ys = boxSpan(i, fy, sh);
            uint8_t* d = dst + i * dstStride + j0 * pixelBytes;
            for (int k = 0; k < n; ++k, d += pixelBytes) {
                long long sum[Channels] = {};
                addBoxRow<Channels, Sample>(sum, src + ys.first * srcStride, columns[k], true, ys.firstWeight);
                for (int y = ys.first + 1; y < ys.last; ++y)
                    addBoxRow<Channels, Sample>(sum, src + y * srcStride, columns[k], false, 1.0f);
                if (ys.useLast)
                    addBoxRow<Channels, Sample>(sum, src + ys.last * srcStride, columns[k], true, ys.lastWeight);
                for (int ch = 0; ch < Channels; ++ch)
                    storeSample<Sample>(d + ch * sampleBytes, (long long)(float(sum[ch]) / area));
            }
        }
    }
}

// ---- Moving window (at least one direction enlarges) ----

// The two source pixels that destination pixel `index` mixes along one direction, and their
// weights (second weight 0 when only the first is used).
struct Window {
    int first;
    int second;
    float firstWeight;
    float secondWeight;
};

Window movingWindow(int index, int destinationLength, float factor, int sourceLength)
{
    // Destination pixels per source pixel; near the edges of an enlarged direction the window
    // covers only as many destination pixels as fit on both sides.
    float n = 1.0f / factor;
    const int before = index;
    const int after = destinationLength - 1 - index;
    if (float(before) < (n - 1.0f) * 0.5f)
        n = float(2 * before + 1);
    else if (float(after) < (n - 1.0f) * 0.5f)
        n = float(2 * after + 1);
    const float a = (float(index) - (n - 1.0f) * 0.5f) * factor;
    const float b = ((n - 1.0f) * 0.5f + float(index) + 1.0f) * factor;
    Window w;
    w.first = std::clamp(int(a), 0, sourceLength - 1);
    w.second = int(b);
    if (int(a) == w.second || b - float(w.second) < kEdgeEpsilon || w.second >= sourceLength) {
        w.second = w.first;
        w.firstWeight = 1.0f;
        w.secondWeight = 0.0f;
    } else {
        w.firstWeight = (1.0f - (a - float(int(a)))) / (n * factor);
        w.secondWeight = (b - float(w.second)) / (n * factor);
    }
    return w;
}

template <int Channels, typename Sample>
void windowAverage(uint8_t* dst, ptrdiff_t dstStride, int dw, int dh, const uint8_t* src, ptrdiff_t srcStride,
                   int sw, int sh, float fx, float fy)
{
    constexpr ptrdiff_t pixelBytes = Channels * ptrdiff_t(sizeof(Sample));
    constexpr ptrdiff_t sampleBytes = ptrdiff_t(sizeof(Sample));
    Window columns[kColumnChunk];
    for (int j0 = 0; j0 < dw; j0 += kColumnChunk) {
        const int n = std::min(kColumnChunk, dw - j0);
        for (int k = 0; k < n; ++k)
            columns[k] = movingWindow(j0 + k, dw, fx, sw);
        for (int i = 0; i < dh; ++i) {
            const Window ys = movingWindow(i, dh, fy, sh);
            const uint8_t* row0 = src + ys.first * srcStride;
            const uint8_t* row1 = src + ys.second * srcStride;
            uint8_t* d = dst + i * dstStride + j0 * pixelBytes;
            for (int k = 0; k < n; ++k, d += pixelBytes) {
                const Window& xs = columns[k];
                const ptrdiff_t x0 = xs.first * pixelBytes;
                const ptrdiff_t x1 = xs.second * pixelBytes;
                for (int ch = 0; ch < Channels; ++ch) {
                    const ptrdiff_t c = ch * sampleBytes;
                    const float v = loadSample<Sample>(row1 + x1 + c) * ys.secondWeight * xs.secondWeight +
                                    loadSample<Sample>(row0 + x1 + c) * ys.firstWeight * xs.secondWeight +
                                    loadSample<Sample>(row0 + x0 + c) * ys.firstWeight * xs.firstWeight +
                                    loadSample<Sample>(row1 + x0 + c) * ys.secondWeight * xs.firstWeight;
                    storeSample<Sample>(d + c, (long long)v);
                }
            }
        }
    }
}

template <int Channels, typename Sample>
void scale(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh, const uint8_t* src,
           ptrdiff_t srcStride, int sx, int sy, int sw, int sh)
{
    if (!dst || !src || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    constexpr int pixelBytes = Channels * int(sizeof(Sample));
    if (dw == sw && dh == sh) {
        // Both formulas give back every sample unchanged.
        copyRectPixels(dst, dstStride, dx, dy, dw, dh, src, srcStride, sx, sy, pixelBytes);
        return;
    }
    uint8_t* d = dst + dy * dstStride + ptrdiff_t(dx) * pixelBytes;
    const uint8_t* s = src + sy * srcStride + ptrdiff_t(sx) * pixelBytes;
    const float fx = float(sw) / float(dw);
    const float fy = float(sh) / float(dh);
    if (fx >= 1.0f && fy >= 1.0f)
        boxAverage<Channels, Sample>(d, dstStride, dw, dh, s, srcStride, sw, sh, fx, fy);
    else
        windowAverage<Channels, Sample>(d, dstStride, dw, dh, s, srcStride, sw, sh, fx, fy);
}

// Nearest neighbour for pixels of N bytes (N = 0: pixelSize bytes, known at run time). The
// source column j * sw / dw is stepped with a quotient and a remainder, without a division per
// pixel.
template <int N>
void nearest(uint8_t* dst, ptrdiff_t dstStride, int dw, int dh, const uint8_t* src, ptrdiff_t srcStride,
             int sw, int sh, int pixelSize)
{
    const ptrdiff_t n = N ? N : pixelSize;
    const int stepWhole = sw / dw;
    const int stepRest = sw % dw;
    for (int i = 0; i < dh; ++i, dst += dstStride) {
        const uint8_t* row = src + ptrdiff_t((long long)i * sh / dh) * srcStride;
        int column = 0;
        int rest = 0;
        uint8_t* d = dst;
        for (int j = 0; j < dw; ++j, d += n) {
            std::memcpy(d, row + column * n, size_t(n));
            column += stepWhole;
            rest += stepRest;
            if (rest >= dw) {
                rest -= dw;
                ++column;
            }
        }
    }
}

void nearestAnySize(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh, const uint8_t* src,
                    ptrdiff_t srcStride, int sx, int sy, int sw, int sh, int pixelSize)
{
    uint8_t* d = dst + dy * dstStride + ptrdiff_t(dx) * pixelSize;
    const uint8_t* s = src + sy * srcStride + ptrdiff_t(sx) * pixelSize;
    switch (pixelSize) {
    case 1:
        nearest<1>(d, dstStride, dw, dh, s, srcStride, sw, sh, 1);
        break;
    case 2:
        nearest<2>(d, dstStride, dw, dh, s, srcStride, sw, sh, 2);
        break;
    case 3:
        nearest<3>(d, dstStride, dw, dh, s, srcStride, sw, sh, 3);
        break;
    default:
        nearest<0>(d, dstStride, dw, dh, s, srcStride, sw, sh, pixelSize);
        break;
    }
}

} // namespace

void scaleRect(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh,
               const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int sw, int sh, int pixelSize)
{
    switch (pixelSize) {
    case 1:
        scale<1, uint8_t>(dst, dstStride, dx, dy, dw, dh, src, srcStride, sx, sy, sw, sh);
        return;
    case 2:
        scale<1, uint16_t>(dst, dstStride, dx, dy, dw, dh, src, srcStride, sx, sy, sw, sh);
        return;
    case 3:
        scale<3, uint8_t>(dst, dstStride, dx, dy, dw, dh, src, srcStride, sx, sy, sw, sh);
        return;
    default:
        if (pixelSize > 0 && dst && src && dw > 0 && dh > 0 && sw > 0 && sh > 0)
            nearestAnySize(dst, dstStride, dx, dy, dw, dh, src, srcStride, sx, sy, sw, sh, pixelSize);
        return;
    }
}

void scaleRectRGB(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh,
                  const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int sw, int sh)
{
    scale<3, uint8_t>(dst, dstStride, dx, dy, dw, dh, src, srcStride, sx, sy, sw, sh);
}

bool resampleNearest(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh,
                     const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int sw, int sh, int pixelSize)
{
    if (pixelSize < 1 || pixelSize > 3 || !dst || !src)
        return false;
    if (dw <= 0 || dh <= 0)
        return true;
    if (sw <= 0 || sh <= 0)
        return false;
    nearestAnySize(dst, dstStride, dx, dy, dw, dh, src, srcStride, sx, sy, sw, sh, pixelSize);
    return true;
}
