#include "PixelTransform.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Output blocks of this many pixels a side keep the source rows that a rotation walks
// across, and the destination rows it fills, in cache together.
constexpr int kBlock = 48;

template <int N>
inline void copyPixel(uint8_t* d, const uint8_t* s)
{
    if constexpr (N == 1) {
        d[0] = s[0];
    } else if constexpr (N == 2) {
        d[0] = s[0];
        d[1] = s[1];
    } else if constexpr (N == 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    } else {
        std::memcpy(d, s, N);
    }
}

// Writes the W x H output; the source pixel of output (i, j) is at
// src + rowOf(i, j) * inStride + colOf(i, j) * N. Along an output row the source position
// moves by a fixed step, so each row is one pointer walk.
template <int N>
void transformPixels(uint8_t* dst, const uint8_t* src, int W, int H, int orientation)
{
    const bool odd = orientation & 1;
    const ptrdiff_t inW = odd ? H : W;
    const ptrdiff_t inStride = inW * N;
    const ptrdiff_t outStride = ptrdiff_t(W) * N;

    // Source (row, column) of output (i, 0), as a base plus a factor of i, and the step per j.
    ptrdiff_t row0 = 0, rowI = 0, col0 = 0, colI = 0, step = 0;
    switch (orientation) {
    case 1: row0 = W - 1;   colI = 1;               step = -inStride; break; // (W-1-j, i)
    case 2: row0 = H - 1;   rowI = -1; col0 = W - 1; step = -N;       break; // (H-1-i, W-1-j)
    case 3: col0 = H - 1;   colI = -1;              step = inStride;  break; // (j, H-1-i)
    case 4: row0 = H - 1;   rowI = -1;              step = N;         break; // (H-1-i, j)
    case 5: row0 = W - 1;   col0 = H - 1; colI = -1; step = -inStride; break; // (W-1-j, H-1-i)
    case 6: rowI = 1;       col0 = W - 1;           step = -N;        break; // (i, W-1-j)
    case 7: colI = 1;                               step = inStride;  break; // (j, i)
    default: return;
    }

    for (int bi = 0; bi < H; bi += kBlock) {
        const int iEnd = std::min(H, bi + kBlock);
        for (int bj = 0; bj < W; bj += kBlock) {
            const int jEnd = std::min(W, bj + kBlock);
            for (int i = bi; i < iEnd; ++i) {
                const ptrdiff_t r = row0 + rowI * i;
                const ptrdiff_t c = col0 + colI * i;
                const uint8_t* s = src + r * inStride + c * N + bj * step;
                uint8_t* d = dst + i * outStride + ptrdiff_t(bj) * N;
                for (int j = bj; j < jEnd; ++j, s += step, d += N)
                    copyPixel<N>(d, s);
            }
        }
    }
}

} // namespace

bool transformImage(uint8_t* dst, int& width, int& height, const uint8_t* src, int orientation,
                    int bytesPerPixel)
{
    if (orientation < 0 || orientation > 7 || bytesPerPixel <= 0)
        return false;
    const bool turnable = (bytesPerPixel >= 1 && bytesPerPixel <= 4) || bytesPerPixel == 6 || bytesPerPixel == 8;
    if (orientation != 0 && !turnable)
        return false;
    if (!dst || !src || width < 0 || height < 0)
        return false;

    if (orientation & 1)
        std::swap(width, height);
    const int W = width;
    const int H = height;
    if (W == 0 || H == 0)
        return true;

    switch (orientation) {
    case 0:
        std::memcpy(dst, src, size_t(W) * size_t(H) * size_t(bytesPerPixel));
        break;
    case 4: { // whole rows stay rows: copy them in reverse order
        const size_t rowBytes = size_t(W) * size_t(bytesPerPixel);
        for (int i = 0; i < H; ++i)
            std::memcpy(dst + size_t(i) * rowBytes, src + size_t(H - 1 - i) * rowBytes, rowBytes);
        break;
    }
    default:
        switch (bytesPerPixel) {
        case 1: transformPixels<1>(dst, src, W, H, orientation); break;
        case 2: transformPixels<2>(dst, src, W, H, orientation); break;
        case 3: transformPixels<3>(dst, src, W, H, orientation); break;
        case 4: transformPixels<4>(dst, src, W, H, orientation); break;
        case 6: transformPixels<6>(dst, src, W, H, orientation); break;
        case 8: transformPixels<8>(dst, src, W, H, orientation); break;
        }
        break;
    }
    return true;
}
