/*
 * Codes slide tiles by passing calls on to a KDUcodec, which is made at the first coding call and
 * given the address of the parameter record held here. Decoding hands down a byte budget for the
 * destination; scaled decoding goes through a temporary RGB buffer unless size and stride already
 * match. The record also holds this object's address for messages, so the object must not move.
 */
#include "jp2/cCodecKJ2K.h"

#include "base/cString.h"
#include "codec/cRawPixelCodec.h"
#include "codec/CompressionTypes.h"

#include <cstdarg>
#include <new>

cCodecKJ2K::cCodecKJ2K() : cCodec(kov_c_j2k_yuv24, "JPEG2000; KDU 6.0", "v1.1 May 14 2012 16:06:04")
{
    record_.quality = 75;
    record_.paramA = 0;
    record_.paramB = 0;
    record_.components = 3;
    record_.bytesPerPixel = 3;
    record_.tileWidth = 256;
    record_.tileHeight = 256;
    record_.levels = 5;
    record_.layers = 1;
    record_.messageContext = this;
    record_.messageHandler = &cCodecKJ2K::forward;
}

cCodecKJ2K::~cCodecKJ2K() = default;

void cCodecKJ2K::forward(void* context, const char* format, ...)
{
    auto* self = static_cast<cCodecKJ2K*>(context);
    char text[2048];
    va_list args;
    va_start(args, format);
    vformatText(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes on as an argument of "%s", since a percent sign in it would otherwise
    // be read as a conversion. The handler is looked up for each message, so setting a null one
    // later brings the log back.
    if (self->userHandler_)
        self->userHandler_(self->userContext_, "%s", text);
    else
        self->logLine("%s: %s", self->name, text);
}

void cCodecKJ2K::setQuality(int quality)
{
    if (quality >= 0 && quality <= 100)
        record_.quality = quality;
}

bool cCodecKJ2K::initialize(int width, int height)
{
    record_.tileWidth = width;
    record_.tileHeight = height;
    return true;
}

KDUcodec* cCodecKJ2K::coder()
{
    // A failed allocation leaves the slot null: that coding call returns 0 and the next one tries
    // again.
    if (!record_.codec)
        record_.codec.reset(new (std::nothrow) KDUcodec(&record_));
    return record_.codec.get();
}

int cCodecKJ2K::compress(uint8_t* dst, const uint8_t* src, int width, int height)
{
    KDUcodec* codec = coder();
    return codec ? codec->compress(dst, src, width, height) : 0;
}

int cCodecKJ2K::decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    KDUcodec* codec = coder();
    if (!codec || width <= 0 || height <= 0 || record_.bytesPerPixel <= 0)
        return 0;
    const size_t capacity = size_t(width) * size_t(height) * size_t(record_.bytesPerPixel);
    int decodedWidth = 0;
    int decodedHeight = 0;
    return codec->decompress(dst, capacity, src, &decodedWidth, &decodedHeight, srcLen);
}

int cCodecKJ2K::decompressWithSize(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen)
{
    KDUcodec* codec = coder();
    if (!codec || !width || !height || record_.bytesPerPixel <= 0)
        return 0;
    // Both sides are taken from the caller or neither is: 0 x 300 becomes the configured tile, say
    // 256 x 256, not 256 x 300.
    const int w = *width > 0 && *height > 0 ? *width : record_.tileWidth;
    const int h = *width > 0 && *height > 0 ? *height : record_.tileHeight;
    if (w <= 0 || h <= 0)
        return 0;
    const size_t capacity = size_t(w) * size_t(h) * size_t(record_.bytesPerPixel);
    return codec->decompress(dst, capacity, src, width, height, srcLen);
}

int cCodecKJ2K::decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                                 int dstWidth, int dstHeight)
{
    if (!dst || width <= 0 || height <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return 0;
    const bool packed = dstStride <= 0 || dstStride == dstWidth * 3;
    if (width == dstWidth && height == dstHeight && packed) {
        int w = width, h = height;
        return decompressWithSize(dst, src, &w, &h, srcLen);
    }
    // The budget in decompressWithSize counts bytesPerPixel, while temp has 3 bytes per pixel: at
    // 4, a 256 x 256 tile would be granted 262144 bytes in a buffer of 196608.
    if (record_.bytesPerPixel != 3) {
        logLine("%s: scaled decoding needs 3 bytes per pixel, not %d", name, record_.bytesPerPixel);
        return 0;
    }
    std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[size_t(width) * 3 * size_t(height)]);
    if (!temp)
        return 0;
    int w = width, h = height;
    if (decompressWithSize(temp.get(), src, &w, &h, srcLen) <= 0)
        return 0;
    // w and h now hold the size the decoder gave back, which can differ from the one asked for.
    return placeScaledRGB(dst, dstStride, dstWidth, dstHeight, temp.get(), w, h);
}

void cCodecKJ2K::setMessageHandler(void* context, MessageHandler handler)
{
    userContext_ = context;
    userHandler_ = handler;
}
