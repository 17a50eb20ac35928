/*
 * Packs RGB blocks into two bytes per pixel and back through the shared converters; the entry
 * points refuse null pointers and bad sizes with 0, and scaled decoding runs decompress before
 * placeScaledRGB.
 */
#include "codec/cCodecYUYV.h"

#include "codec/PixelFormatConverters.h"
#include "codec/cRawPixelCodec.h"

#include <new>

namespace {

// Pixel counts beyond which a block is no tile: keeps the byte counts inside an int.
bool sizesOk(int width, int height)
{
    // Bounding the RGB count also bounds the smaller YUYV one: 1920 x 1080 gives 6220800 and
    // 4147200 bytes.
    return width > 0 && height > 0 && int64_t(width) * 3 * int64_t(height) <= INT32_MAX;
}

} // namespace

cCodecYUYV::cCodecYUYV() : cCodec(7, "YUYV 4:2:2", "v1.00 May 14 2012 16:05:58")
{
}

cCodecYUYV::~cCodecYUYV() = default;

int cCodecYUYV::compress(uint8_t* dst, const uint8_t* src, int width, int height)
{
    if (!dst || !src || !sizesOk(width, height))
        return 0;
    rgbToYUYV(src, dst, width, height);
    return width * 2 * height;
}

int cCodecYUYV::decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    if (!dst || !src || !sizesOk(width, height))
        return 0;
    // An 8 x 2 block needs 32 bytes. yuyvToRGB is not given srcLen, so a short block has to be
    // refused here.
    if (int64_t(srcLen) < int64_t(width) * 2 * height) {
        logLine("%s: block of %d bytes is short of %dx%d pixels", name, srcLen, width, height);
        return 0;
    }
    yuyvToRGB(src, dst, width, height);
    return width * 3 * height;
}

int cCodecYUYV::decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                                 int dstWidth, int dstHeight)
{
    if (!dst || !src || !sizesOk(width, height) || !sizesOk(dstWidth, dstHeight))
        return 0;
    if (width == dstWidth && height == dstHeight && (dstStride <= 0 || dstStride == dstWidth * 3))
        return decompress(dst, src, width, height, srcLen);
    try {
        // scratch_ belongs to the codec, so scaled decodes on one codec object must not overlap.
        scratch_.resize(size_t(width) * 3 * size_t(height));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!decompress(scratch_.data(), src, width, height, srcLen))
        return 0;
    return placeScaledRGB(dst, dstStride, dstWidth, dstHeight, scratch_.data(), width, height);
}
