#pragma once
// Rectangle and row copies between pixel buffers that each have their own row stride.
// Strides and offsets are in bytes, positions and sizes in pixels. Source and destination
// must not overlap; the caller guarantees that both rectangles lie inside their buffers.
#include <cstddef>
#include <cstdint>

// Copies a width x height rectangle of 3-byte pixels from (sx, sy) of src to (dx, dy) of dst.
void copyRectRGB(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                 const uint8_t* src, ptrdiff_t srcStride, int sx, int sy);

// Moves a width x height rectangle of 3-byte pixels from (sx, sy) to (dx, dy) inside one
// buffer; the two rectangles may overlap.
void moveRectRGB(uint8_t* buffer, ptrdiff_t stride, int dx, int dy, int width, int height, int sx, int sy);

// The same for pixels of bytesPerPixel bytes.
void copyRectPixels(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                    const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int bytesPerPixel);

// Copies `rows` rows of bytesPerRow bytes: row i goes from src + srcOffset + i * srcStride
// to dst + dstOffset + i * dstStride.
void copyRows(uint8_t* dst, ptrdiff_t dstStride, ptrdiff_t dstOffset,
              const uint8_t* src, ptrdiff_t srcStride, ptrdiff_t srcOffset,
              int rows, size_t bytesPerRow);

// Exchanges the first and third bytes of `count` 3-byte pixels in place (RGB to BGR and back).
void exchangeRedBlue(uint8_t* pixels, size_t count);

// Zeroes what lies outside the top-left usedWidth x usedHeight pixels of a block of `rows`
// rows `stride` bytes apart: the rest of each of its first usedHeight rows and every row after.
void zeroOutside(uint8_t* block, ptrdiff_t stride, int rows, int bytesPerPixel, int usedWidth, int usedHeight);
