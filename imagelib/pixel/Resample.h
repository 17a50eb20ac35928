#pragma once
// Resizing of pixel rectangles between buffers: the smooth resampler of the view step (area
// weighting when both directions shrink, a one-pixel moving window otherwise) and the
// nearest-neighbour resampler of the view step and the tile reader.
//
// Rectangles are (buffer, row stride in bytes, x, y, width, height) in pixels; the first pixel
// is at buffer + y * stride + x * pixel size. Nothing is allocated, and the rectangles are not
// checked against the buffers: the caller guarantees that they lie inside them. An empty
// destination or source rectangle writes nothing. Source and destination must not overlap.
#include <cstddef>
#include <cstdint>

// Resamples the source rectangle into the destination rectangle. With fx = sw / dw and
// fy = sh / dh (single precision): when both are 1 or more each destination pixel is the box
// average of the source area it covers; otherwise each destination pixel averages a window one
// source pixel wide around its centre (linear interpolation), narrower at the edges of an
// enlarged direction. Pixel sizes: 1 (8-bit samples), 2 (16-bit samples, native order),
// 3 (three 8-bit colour samples, as scaleRectRGB). Larger pixels have no defined sample layout
// and are resampled to the nearest pixel instead.
void scaleRect(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh,
               const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int sw, int sh, int pixelSize);

// The colour form: the same rules applied to each byte of 3-byte pixels.
void scaleRectRGB(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh,
                  const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int sw, int sh);

// The colour form under the name the codecs call it by.
inline void scaleRect(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh,
                      const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int sw, int sh)
{
    scaleRectRGB(dst, dstStride, dx, dy, dw, dh, src, srcStride, sx, sy, sw, sh);
}

// Destination pixel (j, i) copies the source pixel (j * sw / dw, i * sh / dh), integer
// division.
// Pixel sizes 1, 2 and 3; any other size writes nothing and answers false, as does an empty
// source rectangle. True otherwise (also for an empty destination).
bool resampleNearest(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh,
                     const uint8_t* src, ptrdiff_t srcStride, int sx, int sy, int sw, int sh, int pixelSize);
