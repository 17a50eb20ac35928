#pragma once
// Mixing of two pixel rectangles with a weight: the view between two focal planes is read
// from the plane below and the plane above and blended. Each rectangle lives in its own
// buffer with its own row stride (bytes) and origin (pixels); the caller guarantees that all
// three rectangles lie inside their buffers. Nothing is allocated.
#include <cstddef>
#include <cstdint>

// dst = weight * A + (1 - weight) * B for every byte of width x height 3-byte pixels,
// computed in single precision and cut toward zero. A weight of 1 or more copies A, a weight
// of 0 or less (or not a number) copies B.
void blendRegionsRgb(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                     const uint8_t* srcA, ptrdiff_t strideA, int ax, int ay,
                     const uint8_t* srcB, ptrdiff_t strideB, int bx, int by, float weight);

// The same for width x height single samples: 8-bit when bytesPerSample is 1, unsigned
// 16-bit (native order) for any other value.
void blendRegions(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int width, int height,
                  const uint8_t* srcA, ptrdiff_t strideA, int ax, int ay,
                  const uint8_t* srcB, ptrdiff_t strideB, int bx, int by, float weight,
                  int bytesPerSample);
