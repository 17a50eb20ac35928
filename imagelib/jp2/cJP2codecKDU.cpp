/*
 * Keeps the coding settings in a record and passes tiles to a KDUcodec that is built from it at
 * the first coding call. If that coder cannot be allocated, the coding methods return 0 and a
 * later call tries again.
 */
#include "jp2/cJP2codecKDU.h"

#include <new>

cJP2codecKDU::cJP2codecKDU()
{
    record_.quality = 75;
    record_.paramA = 0;
    record_.paramB = 1;
    record_.components = 3;
    record_.bytesPerPixel = 3;
    record_.tileWidth = 256;
    record_.tileHeight = 256;
    record_.levels = 5;
    record_.layers = 1;
    description_ = "JPEG2000 - KDU v1.00";
}

cJP2codecKDU::~cJP2codecKDU() = default;

void cJP2codecKDU::setQuality(int quality)
{
    if (quality >= 0 && quality <= 100)
        record_.quality = quality;
}

// With 3 bytes and 3 components this gives 3 * 8 / 3 = 8; the test keeps a zero count from
// dividing.
int cJP2codecKDU::getBitsPerComponent()
{
    return record_.components > 0 ? record_.bytesPerPixel * 8 / record_.components : 0;
}

bool cJP2codecKDU::setBitsPerComponent(int bits)
{
    // The result depends on the component count stored at this moment: 8 bits give 3 bytes for 3
    // components and 1 byte for 1, while 16 bits with 3 components give 6 and are refused with the
    // record unchanged.
    const int bytesPerPixel = bits * record_.components / 8;
    if (bits <= 0 || bytesPerPixel < 1 || bytesPerPixel > 3)
        return false;
    record_.bytesPerPixel = bytesPerPixel;
    return true;
}

bool cJP2codecKDU::setComponents(int components)
{
    if (components != 1 && components != 3)
        return false;
    // bytesPerPixel is not adjusted, so setBitsPerComponent has to follow: going from 3 components
    // to 1 at 3 bytes reports 24 bits until then.
    record_.components = components;
    return true;
}

bool cJP2codecKDU::setTileSize(int width, int height)
{
    record_.tileWidth = width;
    record_.tileHeight = height;
    return true;
}

KDUcodec* cJP2codecKDU::coder()
{
    if (!record_.codec)
        record_.codec.reset(new (std::nothrow) KDUcodec(&record_));
    return record_.codec.get();
}

int cJP2codecKDU::compress(uint8_t* dst, const uint8_t* src, int width, int height)
{
    KDUcodec* codec = coder();
    return codec ? codec->compress(dst, src, width, height) : 0;
}

int cJP2codecKDU::decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    KDUcodec* codec = coder();
    return codec ? codec->decompress(dst, src, width, height, srcLen) : 0;
}

int cJP2codecKDU::decompressReduced(uint8_t* dst, size_t capacity, const uint8_t* src, int srcLen, int reduction,
                                    int& width, int& height)
{
    KDUcodec* codec = coder();
    return codec ? codec->decompress(dst, capacity, src, &width, &height, srcLen, reduction) : 0;
}

void cJP2codecKDU::setMessageHandler(void* context, MessageHandler handler)
{
    record_.messageContext = context;
    record_.messageHandler = handler;
}
