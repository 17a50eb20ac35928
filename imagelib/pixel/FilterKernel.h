#pragma once
// The 5 x 5 integer filter that the image access client runs over each finished view, and its
// set-up from the user's weights. Rectangles are (buffer, row stride in bytes, x, y) with
// width and height in pixels; the source must hold two pixels of margin on every side of its
// rectangle. Nothing is allocated and the rectangles are not checked against the buffers.
#include <cstddef>
#include <cstdint>

struct filterKernel {
    // Row by row, top row first. Weight (r, c) applies to the source pixel at column offset
    // c - 2 and row offset r - 2 from the pixel being computed; the centre is index 12.
    int32_t weights[25] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t divisor = 1;
    int32_t offset = 0; // added after the division
    // The rows and columns that can hold non-zero weights (0..4); the filter visits only these.
    int32_t firstColumn = 2;
    int32_t lastColumn = 2;
    int32_t firstRow = 2;
    int32_t lastRow = 2;
};

// Fills the kernel from 25 weights (row by row), a divisor and an offset, and trims its window
// to the rows and columns holding non-zero weights. The window never shrinks past the centre
// row or column, so an all-zero kernel keeps the centre pixel alone.
void initFilterKernel(filterKernel& kernel, const int16_t weights[25], int16_t divisor, int16_t offset);

// The sum of the 25 weights kept in 16 bits (it wraps outside -32768..32767); written to `sum`
// and returned.
int16_t sumFilterKernel(int16_t& sum, const int16_t weights[25]);

// Filters width x height 3-byte pixels: each byte of destination pixel (j, i) is
// offset + (sum of weight x byte over the window around source pixel (sx + j, sy + i)) / divisor,
// the division truncating toward zero, clamped to 0..255. A divisor of 0 counts as 1.
void applyFilterKernelRGB(const filterKernel& kernel, uint8_t* dst, ptrdiff_t dstStride, int dx, int dy,
                          int width, int height, const uint8_t* src, ptrdiff_t srcStride, int sx, int sy);

// The same for single samples: 8-bit (clamped to 0..255) when pixelSize is 1, unsigned 16-bit
// in native order (clamped to 0..65535) when it is 2. A pixel size of 3 is taken as 3-byte
// colour; pixels of other sizes have no defined sample layout and are copied unfiltered.
void applyFilterKernel(const filterKernel& kernel, uint8_t* dst, ptrdiff_t dstStride, int dx, int dy,
                       int width, int height, const uint8_t* src, ptrdiff_t srcStride, int sx, int sy,
                       int pixelSize);
