#include "ResampleImageRows.h"

#include <algorithm>
#include <cstddef>

// Single precision with truncation throughout, in the order of the formulas: pictures made by
// this routine must come out the same byte for byte wherever it runs, so keep float, the
// order of the products and every truncation as they are.

namespace {

// Output columns are handled in chunks whose weights are computed once and reused for every
// row, without allocating.
constexpr int kChunk = 256;

constexpr float kNegligible = 0.001f;

// The source span that one output row (or column) reads: first and last source index and
// their weights. useLast is false when the last index is not read.
struct Span {
    int32_t first;
    int32_t last;
    float wFirst;
    float wLast;
    bool useLast;
};

inline int32_t trunc32(float v)
{
    return static_cast<int32_t>(v);
}

// Interpolation: a window of one source pixel centred on output index i, made smaller near
// the edges so that it stays inside the source.
inline Span interpolationSpan(int32_t i, int32_t outCount, int32_t inCount, float scale, float w,
                              float half)
{
    float wi = w;
    if (float(i) < half)
        wi = float(2 * i + 1);
    else if (float(outCount - 1 - i) < half)
        wi = float(2 * (outCount - 1 - i) + 1);
    const float lo = (float(i) - (wi - 1.0f) * 0.5f) * scale;
    const float hi = ((wi - 1.0f) * 0.5f + float(i) + 1.0f) * scale;
    Span s;
    s.first = std::min(trunc32(lo), inCount - 1);
    s.last = trunc32(hi);
    if (s.first == s.last || hi - float(s.last) < kNegligible || s.last >= inCount) {
        s.wFirst = 1.0f;
        s.wLast = 0.0f;
        s.last = s.first;
        s.useLast = false;
    } else {
        s.wFirst = (1.0f - (lo - float(s.first))) / (wi * scale);
        s.wLast = (hi - float(s.last)) / (wi * scale);
        s.useLast = true;
    }
    return s;
}

// Area averaging: the source span that output index i covers, with the covered parts of its
// first and last index.
inline Span areaSpan(int32_t i, int32_t inCount, float scale)
{
    const float lo = float(i) * scale;
    const float hi = scale + lo;
    Span s;
    s.first = std::min(trunc32(lo), inCount - 1);
    s.last = trunc32(hi);
    s.wFirst = 1.0f - (lo - float(s.first));
    s.wLast = hi - float(s.last);
    s.useLast = s.wLast > kNegligible && s.last < inCount;
    // Rounding on large rectangles can put the end one past the source: never read there.
    s.last = std::min(s.last, inCount);
    return s;
}

void interpolate(uint8_t* dst, ptrdiff_t dstStride, int32_t dW, int32_t dH,
                 const uint8_t* src, ptrdiff_t srcStride, int32_t sW, int32_t sH,
                 float sx, float sy)
{
    const float wy = 1.0f / sy;
    const float halfY = (wy - 1.0f) * 0.5f;
    const float wx = 1.0f / sx;
    const float halfX = (wx - 1.0f) * 0.5f;

    Span cols[kChunk];
    for (int32_t j0 = 0; j0 < dW; j0 += kChunk) {
        const int32_t n = std::min(kChunk, dW - j0);
        for (int32_t k = 0; k < n; ++k)
            cols[k] = interpolationSpan(j0 + k, dW, sW, sx, wx, halfX);

        for (int32_t i = 0; i < dH; ++i) {
            const Span r = interpolationSpan(i, dH, sH, sy, wy, halfY);
            const uint8_t* row0 = src + r.first * srcStride;
            const uint8_t* row1 = src + r.last * srcStride;
            const float wT = r.wFirst;
            const float wB = r.wLast;
            uint8_t* out = dst + i * dstStride + ptrdiff_t(j0) * 3;
            for (int32_t k = 0; k < n; ++k, out += 3) {
                const Span& c = cols[k];
                const uint8_t* p00 = row0 + ptrdiff_t(c.first) * 3;
                const uint8_t* p01 = row0 + ptrdiff_t(c.last) * 3;
                const uint8_t* p10 = row1 + ptrdiff_t(c.first) * 3;
                const uint8_t* p11 = row1 + ptrdiff_t(c.last) * 3;
                const float wL = c.wFirst;
                const float wR = c.wLast;
                for (int ch = 0; ch < 3; ++ch) {
                    const float v = float(p11[ch]) * wB * wR + float(p10[ch]) * wB * wL
                                    + float(p01[ch]) * wT * wR + float(p00[ch]) * wT * wL;
                    out[ch] = static_cast<uint8_t>(trunc32(v));
                }
            }
        }
    }
}

// Adds one source row's share of an output pixel: the first column weighted by wL * wRow,
// whole columns by wRow and the last column by wR * wRow. Each term is truncated on its own.
inline void addWeightedRow(int64_t sum[3], const uint8_t* row, const Span& c, float wRow)
{
    const uint8_t* p = row + ptrdiff_t(c.first) * 3;
    for (int ch = 0; ch < 3; ++ch)
        sum[ch] += trunc32(float(p[ch]) * c.wFirst * wRow);
    for (int32_t x = c.first + 1; x < c.last; ++x) {
        p += 3;
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += trunc32(float(p[ch]) * wRow);
    }
    if (c.useLast) {
        p = row + ptrdiff_t(c.last) * 3;
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += trunc32(float(p[ch]) * c.wLast * wRow);
    }
}

// A row wholly inside the area: whole pixels are added as they are.
inline void addWholeRow(int64_t sum[3], const uint8_t* row, const Span& c)
{
    const uint8_t* p = row + ptrdiff_t(c.first) * 3;
    for (int ch = 0; ch < 3; ++ch)
        sum[ch] += trunc32(float(p[ch]) * c.wFirst);
    int64_t s0 = 0, s1 = 0, s2 = 0;
    for (int32_t x = c.first + 1; x < c.last; ++x) {
        p += 3;
        s0 += p[0];
        s1 += p[1];
        s2 += p[2];
    }
    sum[0] += s0;
    sum[1] += s1;
    sum[2] += s2;
    if (c.useLast) {
        p = row + ptrdiff_t(c.last) * 3;
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += trunc32(float(p[ch]) * c.wLast);
    }
}

void areaAverage(uint8_t* dst, ptrdiff_t dstStride, int32_t dW, int32_t dH,
                 const uint8_t* src, ptrdiff_t srcStride, int32_t sW, int32_t sH,
                 float sx, float sy)
{
    const float area = sx * sy;

    Span cols[kChunk];
    for (int32_t j0 = 0; j0 < dW; j0 += kChunk) {
        const int32_t n = std::min(kChunk, dW - j0);
        for (int32_t k = 0; k < n; ++k)
            cols[k] = areaSpan(j0 + k, sW, sx);

        for (int32_t i = 0; i < dH; ++i) {
            const Span r = areaSpan(i, sH, sy);
            uint8_t* out = dst + i * dstStride + ptrdiff_t(j0) * 3;
            for (int32_t k = 0; k < n; ++k, out += 3) {
                const Span& c = cols[k];
                int64_t sum[3] = {0, 0, 0};
                const uint8_t* row = src + r.first * srcStride;
                addWeightedRow(sum, row, c, r.wFirst);
                for (int32_t y = r.first + 1; y < r.last; ++y) {
                    row += srcStride;
                    addWholeRow(sum, row, c);
                }
                if (r.useLast)
                    addWeightedRow(sum, src + r.last * srcStride, c, r.wLast);
                for (int ch = 0; ch < 3; ++ch)
                    out[ch] = static_cast<uint8_t>(trunc32(static_cast<float>(sum[ch]) / area));
            }
        }
    }
}

} // namespace

void ResampleImageRows(uint8_t* dst, int32_t dstStride, int32_t dstLeft, int32_t dstTop,
                       int32_t dstWidth, int32_t dstHeight,
                       const uint8_t* src, int32_t srcStride, int32_t srcLeft, int32_t srcTop,
                       int32_t srcWidth, int32_t srcHeight)
{
    if (!dst || !src || dstWidth <= 0 || dstHeight <= 0 || srcWidth < 1 || srcHeight < 1)
        return;

    // 64-bit offsets: a row index times a stride passes 2 GiB on large images.
    uint8_t* d = dst + ptrdiff_t(dstTop) * dstStride + ptrdiff_t(dstLeft) * 3;
    const uint8_t* s = src + ptrdiff_t(srcTop) * srcStride + ptrdiff_t(srcLeft) * 3;

    const float sx = float(srcWidth) / float(dstWidth);
    const float sy = float(srcHeight) / float(dstHeight);
    if (sx < 1.0f || sy < 1.0f)
        interpolate(d, dstStride, dstWidth, dstHeight, s, srcStride, srcWidth, srcHeight, sx, sy);
    else
        areaAverage(d, dstStride, dstWidth, dstHeight, s, srcStride, srcWidth, srcHeight, sx, sy);
}
