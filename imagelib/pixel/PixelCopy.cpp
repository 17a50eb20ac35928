/*
 * Copies and moves rectangles by reducing them to row copies: each start address is worked out
 * once from the row stride and pixel size, then stepped or indexed by stride. The red-blue
 * exchange works in two stages that share one pixel index: a vector routine takes whole groups of
 * 16 pixels where the processor has the instructions, and a plain loop finishes from the index it
 * returns. The vector stage draws its shuffle masks from a table built at compile time.
 */
#include "PixelCopy.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

void copyRectPixels(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                    const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int bytesPerPixel)
{
    if (!dst || !src || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return;
    const ptrdiff_t n = bytesPerPixel;
    // Widened before multiplying, so the byte count is not limited to the range of int.
    const size_t rowBytes = size_t(width) * size_t(n);
    uint8_t* d = dst + dy * dstStride + dx * n;
    const uint8_t* s = src + sy * srcStride + sx * n;
    // Packed rows on both sides: the rectangle is one contiguous block.
    if (dstStride == ptrdiff_t(rowBytes) && srcStride == ptrdiff_t(rowBytes)) {
        std::memcpy(d, s, rowBytes * size_t(height));
        return;
    }
    for (int y = 0; y < height; ++y, d += dstStride, s += srcStride)
        std::memcpy(d, s, rowBytes);
}

void copyRectRGB(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                 const uint8_t* src, ptrdiff_t srcStride, int sx, int sy)
{
    copyRectPixels(dst, dstStride, dx, dy, width, height, src, srcStride, sx, sy, 3);
}

void moveRectRGB(uint8_t* buffer, ptrdiff_t stride, int dx, int dy, int width, int height, int sx, int sy)
{
    if (!buffer || width <= 0 || height <= 0)
        return;
    const size_t rowBytes = size_t(width) * 3;
    // Rows moving down are taken bottom first, so no source row is overwritten before it moves.
    const bool bottomUp = dy > sy;
    for (int i = 0; i < height; ++i) {
        const int row = bottomUp ? height - 1 - i : i;
        // Row order only protects other rows. When dy equals sy, a row overlaps itself, which
        // memmove allows and memcpy does not.
        std::memmove(buffer + (dy + row) * stride + ptrdiff_t(dx) * 3, buffer + (sy + row) * stride + ptrdiff_t(sx) * 3,
                     rowBytes);
    }
}

void copyRows(uint8_t* dst, ptrdiff_t dstStride, ptrdiff_t dstOffset,
              const uint8_t* src, ptrdiff_t srcStride, ptrdiff_t srcOffset,
              int rows, size_t bytesPerRow)
{
    if (!dst || !src || rows <= 0 || bytesPerRow == 0)
        return;
    uint8_t* d = dst + dstOffset;
    const uint8_t* s = src + srcOffset;
    // The strides are signed and added as they are, so a negative one walks its buffer upwards
    // from the offset.
    for (int i = 0; i < rows; ++i, d += dstStride, s += srcStride)
        std::memcpy(d, s, bytesPerRow);
}

namespace {

#if defined(__x86_64__)
// Byte shuffles for 48 bytes (16 pixels) held in three 16-byte vectors: masks[o][v] picks, for
// each byte of output vector o, its red-blue partner when that lies in input vector v (and
// zero otherwise). Pixels 5 and 10 straddle two vectors.
struct ExchangeMasks {
    // Each 16-byte mask starts on a 16-byte boundary, which the aligned load in
    // exchangeRedBlueSsse3 requires.
    alignas(16) int8_t masks[3][3][16];
};

constexpr ExchangeMasks exchangeMasks()
{
    ExchangeMasks m{};
    for (int o = 0; o < 3; ++o)
        for (int v = 0; v < 3; ++v)
            for (int j = 0; j < 16; ++j) {
                const int out = 16 * o + j;
                // Mirrors the byte within its pixel: output byte 15 opens pixel 5 and its partner
                // is 17, so masks[0][1][15] is 1 while masks[0][0][15] is -128. The middle byte is
                // its own partner.
                const int partner = out - out % 3 + (2 - out % 3);
                m.masks[o][v][j] = partner / 16 == v ? int8_t(partner % 16) : int8_t(-128);
            }
    return m;
}

constexpr ExchangeMasks kExchange = exchangeMasks();

// The whole groups of 16 pixels; returns how many pixels it did.
__attribute__((target("ssse3"))) size_t exchangeRedBlueSsse3(uint8_t* pixels, size_t count)
{
    auto mask = [](int o, int v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kExchange.masks[o][v])); };
    // Masks (0, 2) and (2, 0) would be all -128, because no pixel reaches from the first vector to
    // the third, so they are not loaded.
    const __m128i a0 = mask(0, 0), a1 = mask(0, 1);
    const __m128i b0 = mask(1, 0), b1 = mask(1, 1), b2 = mask(1, 2);
    const __m128i c1 = mask(2, 1), c2 = mask(2, 2);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels + 3 * i);
        // All three vectors are read before the first store: the middle output still needs byte 15
        // of the old first vector and byte 0 of the old third.
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
        // A shuffle index with its top bit set yields zero, so OR merges the parts without
        // disturbing each other.
        _mm_storeu_si128(p, _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, a1)));
        _mm_storeu_si128(p + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)),
                                             _mm_shuffle_epi8(c, b2)));
        _mm_storeu_si128(p + 2, _mm_or_si128(_mm_shuffle_epi8(b, c1), _mm_shuffle_epi8(c, c2)));
    }
    return i;
}
#endif

} // namespace

void exchangeRedBlue(uint8_t* pixels, size_t count)
{
    if (!pixels)
        return;
    size_t i = 0;
#if defined(__x86_64__)
    // Tested once per process. The call must stay behind this test, since the routine is compiled
    // for SSSE3 whatever the rest of the build targets.
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles)
        i = exchangeRedBlueSsse3(pixels, count);
#endif
    // Takes the pixels left over: with a count of 35 the vector stage returns 32 and this does 3,
    // or all 35 without it.
    for (uint8_t* p = pixels + 3 * i; i < count; ++i, p += 3)
        std::swap(p[0], p[2]);
}

void zeroOutside(uint8_t* block, ptrdiff_t stride, int rows, int bytesPerPixel, int usedWidth, int usedHeight)
{
    // Needs rows to be at least 0, as std::clamp requires ordered bounds.
    usedHeight = std::clamp(usedHeight, 0, rows);
    const size_t kept = size_t(std::max(usedWidth, 0)) * size_t(std::max(bytesPerPixel, 0));
    // With a stride of 12 and 3 used pixels of 3 bytes, kept is 9 and 3 bytes are cleared per row.
    // The test also stops the subtraction from wrapping when the used width fills the stride.
    if (size_t(stride) > kept)
        for (int i = 0; i < usedHeight; ++i)
            std::memset(block + ptrdiff_t(i) * stride + ptrdiff_t(kept), 0, size_t(stride) - kept);
    if (rows > usedHeight)
        std::memset(block + ptrdiff_t(usedHeight) * stride, 0, size_t(stride) * size_t(rows - usedHeight));
}
