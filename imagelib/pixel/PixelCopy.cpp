#include "PixelCopy.h"

#include <cstring>

void copyRectPixels(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                    const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int bytesPerPixel)
{
    if (!dst || !src || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return;
    const ptrdiff_t n = bytesPerPixel;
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
    for (int i = 0; i < rows; ++i, d += dstStride, s += srcStride)
        std::memcpy(d, s, bytesPerRow);
}
