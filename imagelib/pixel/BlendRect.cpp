/*
 * Mixes two pixel rectangles into a third, or copies one of them when the weight leaves nothing to
 * mix. Both public functions reject null buffers and empty sizes, settle the weights at or beyond
 * the ends by copying, then turn pixel origins into byte addresses for the shared row loop. That
 * loop therefore sees only weights strictly between 0 and 1.
 */
#include "BlendRect.h"

#include "PixelCopy.h"

#include <cstring>

namespace {

// Rows of 16-bit samples may start at odd addresses (any stride): load and store by bytes.
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// Blends `count` samples of each of `height` rows: bytes, or 16-bit samples when Wide.
template <bool Wide>
void blendRows(uint8_t* d, ptrdiff_t dstStride, const uint8_t* a, ptrdiff_t strideA,
               const uint8_t* b, ptrdiff_t strideB, int count, int height, float weight)
{
    const float rest = 1.0f - weight;
    for (int i = 0; i < height; ++i, d += dstStride, a += strideA, b += strideB) {
        if constexpr (Wide) {
            for (int j = 0; j < count; ++j) {
                // With weight 0.25, samples 100 and 201 give 25 + 150.75 = 175.75, which is stored
                // as 175. The index is doubled because j counts samples while the pointers count
                // bytes.
                const float v = weight * float(load16(a + 2 * j)) + rest * float(load16(b + 2 * j));
                store16(d + 2 * j, uint16_t(int(v)));
            }
        } else {
            for (int j = 0; j < count; ++j)
                d[j] = uint8_t(int(weight * float(a[j]) + rest * float(b[j])));
        }
    }
}

} // namespace

void blendRegionsRgb(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                     const uint8_t* srcA, ptrdiff_t strideA, int ax, int ay,
                     const uint8_t* srcB, ptrdiff_t strideB, int bx, int by, float weight)
{
    if (!dst || !srcA || !srcB || width <= 0 || height <= 0)
        return;
    if (weight >= 1.0f) {
        copyRectRGB(dst, dstStride, dx, dy, width, height, srcA, strideA, ax, ay);
        return;
    }
    // Written as a negation so that NaN, for which every comparison is false, also lands here
    // instead of reaching the float-to-int conversion.
    if (!(weight > 0.0f)) {
        copyRectRGB(dst, dstStride, dx, dy, width, height, srcB, strideB, bx, by);
        return;
    }
    // Colour channels are blended as independent bytes, so a row has 3 * width samples, and dx =
    // 10 starts 30 bytes into the row.
    blendRows<false>(dst + dy * dstStride + ptrdiff_t(dx) * 3, dstStride,
                     srcA + ay * strideA + ptrdiff_t(ax) * 3, strideA,
                     srcB + by * strideB + ptrdiff_t(bx) * 3, strideB, 3 * width, height, weight);
}

void blendRegions(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                  const uint8_t* srcA, ptrdiff_t strideA, int ax, int ay,
                  const uint8_t* srcB, ptrdiff_t strideB, int bx, int by, float weight,
                  int bytesPerSample)
{
    if (!dst || !srcA || !srcB || width <= 0 || height <= 0)
        return;
    // Serves as the pixel size for the copies and for the column offsets below, so both agree on
    // the sample width.
    const int n = bytesPerSample == 1 ? 1 : 2;
    if (weight >= 1.0f) {
        copyRectPixels(dst, dstStride, dx, dy, width, height, srcA, strideA, ax, ay, n);
        return;
    }
    if (!(weight > 0.0f)) {
        copyRectPixels(dst, dstStride, dx, dy, width, height, srcB, strideB, bx, by, n);
        return;
    }
    // Strides are already in bytes, so only the column is scaled by n: dx = 5 with 16-bit samples
    // moves 10 bytes.
    uint8_t* d = dst + dy * dstStride + ptrdiff_t(dx) * n;
    const uint8_t* a = srcA + ay * strideA + ptrdiff_t(ax) * n;
    const uint8_t* b = srcB + by * strideB + ptrdiff_t(bx) * n;
    if (n == 1)
        blendRows<false>(d, dstStride, a, strideA, b, strideB, width, height, weight);
    else
        blendRows<true>(d, dstStride, a, strideA, b, strideB, width, height, weight);
}
