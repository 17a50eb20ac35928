/*
 * Moves RGB blocks between buffers unchanged, answering byte counts as int and 0 for refused
 * input. Scaled decoding checks that the block is complete and leaves the rest to placeScaledRGB,
 * which picks a single copy, a copy per row or resampling.
 */
#include "codec/cRawPixelCodec.h"

#include "messaging/ResampleImageRows.h"

#include <cstddef>
#include <cstring>

namespace {

// Computed in 64 bits so that callers can compare the count with INT32_MAX before narrowing it.
inline int64_t blockBytes(int width, int height)
{
    return int64_t(width) * 3 * int64_t(height);
}

} // namespace

int placeScaledRGB(uint8_t* dst, int dstStride, int dstWidth, int dstHeight, const uint8_t* src, int width,
                   int height)
{
    if (!dst || !src || width <= 0 || height <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return 0;
    const int64_t result = blockBytes(dstWidth, dstHeight);
    if (result > INT32_MAX)
        return 0;
    const int rowBytes = dstWidth * 3;
    const int stride = dstStride > 0 ? dstStride : rowBytes;
    if (width == dstWidth && height == dstHeight) {
        if (stride == rowBytes) {
            std::memcpy(dst, src, size_t(result));
        } else {
            // Padding between rows stays untouched: at width 100 and stride 320, the last 20 bytes
            // of a row keep their content.
            for (int y = 0; y < height; ++y)
                std::memcpy(dst + std::ptrdiff_t(y) * stride, src + std::ptrdiff_t(y) * rowBytes, size_t(rowBytes));
        }
    } else {
        ResampleImageRows(dst, stride, 0, 0, dstWidth, dstHeight, src, width * 3, 0, 0, width, height);
    }
    return int(result);
}

int cRawPixelCodec::compress(uint8_t* dst, const uint8_t* src, int width, int height)
{
    if (!dst || !src || width <= 0 || height <= 0 || blockBytes(width, height) > INT32_MAX)
        return 0;
    const int n = int(blockBytes(width, height));
    std::memcpy(dst, src, size_t(n));
    return n;
}

int cRawPixelCodec::decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    if (!dst || !src || width <= 0 || height <= 0 || srcLen < 0 || blockBytes(width, height) > INT32_MAX)
        return 0;
    // A 4 x 2 block holds 24 bytes. With srcLen 30, 24 are copied; with srcLen 10, the last 14
    // bytes of dst stay as they were. Both return 24.
    const int capacity = int(blockBytes(width, height));
    if (srcLen > capacity)
        logLine("%s: block of %d bytes cut to %d (%dx%d)", name, srcLen, capacity, width, height);
    std::memcpy(dst, src, size_t(srcLen < capacity ? srcLen : capacity));
    return capacity;
}

int cRawPixelCodec::decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen,
                                     int dstStride, int dstWidth, int dstHeight)
{
    // A short block is refused here, unlike in decompress, because placement reads the full width
    // x height pixels.
    if (width <= 0 || height <= 0 || srcLen < blockBytes(width, height)) {
        logLine("%s: block of %d bytes is short of %dx%d pixels", name, srcLen, width, height);
        return 0;
    }
    return placeScaledRGB(dst, dstStride, dstWidth, dstHeight, src, width, height);
}
