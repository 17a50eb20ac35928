/*
 * Supplies the defaults of the codec base, so that a concrete codec must implement only plain
 * compression, plain decompression and scaled decoding. The table, block and size variants forward
 * to those; the setters ignore their value and the getters return constants. Logging goes through
 * the codec's own messenger or else the current one.
 */
#include "codec/cCodec.h"

#include "base/cMessenger.h"
#include "base/cString.h"

#include <cstdarg>

// Only the pointers to the two texts are stored, so the strings must outlive the codec.
cCodec::cCodec(int32_t type_, const char* name_, const char* version_) : type(type_), name(name_), version(version_)
{
}

cCodec::~cCodec() = default;

bool cCodec::isAvailable()
{
    return true;
}

int cCodec::getQuality()
{
    return 0;
}

void cCodec::setQuality(int)
{
}

void* cCodec::getParamA()
{
    return nullptr;
}

void cCodec::setParamA(void*)
{
}

intptr_t cCodec::getParamB()
{
    return 0;
}

void cCodec::setParamB(intptr_t)
{
}

int cCodec::getBytesPerPixel()
{
    return 3;
}

void cCodec::setBytesPerPixel(int)
{
}

int cCodec::getComponents()
{
    return 3;
}

void cCodec::setComponents(int)
{
}

bool cCodec::initialize(int, int)
{
    return true;
}

// Without shared tables the reported length is 0 and the tile is coded by plain compress; a null
// src asks for tables alone and yields 0.
int cCodec::compressWithTables(uint8_t*, int* tablesLen, uint8_t* dst, const uint8_t* src, int width, int height)
{
    if (tablesLen)
        *tablesLen = 0;
    return src ? compress(dst, src, width, height) : 0;
}

int cCodec::compressBlock(uint8_t* dst, const uint8_t* src, int width, int height)
{
    return compress(dst, src, width, height);
}

// The sizes serve as input here and stay unchanged; a codec that learns them from the data has to
// override this.
int cCodec::decompressWithSize(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen)
{
    if (!width || !height)
        return 0;
    return decompress(dst, src, *width, *height, srcLen);
}

// The tables are ignored. Because a null src returns early, loadTables does not reach decompress
// with its null buffers.
int cCodec::decompressWithTables(const uint8_t*, int, uint8_t* dst, const uint8_t* src, int width, int height,
                                 int srcLen)
{
    return src ? decompress(dst, src, width, height, srcLen) : 0;
}

int cCodec::decompressBlock(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    return decompress(dst, src, width, height, srcLen);
}

void cCodec::setMessageHandler(void*, MessageHandler)
{
}

void cCodec::logLine(const char* fmt, ...) const
{
    // An own messenger is asked whether it logs; without one, it is enough that a current
    // messenger exists.
    if (messenger_ ? !messenger_->logging() : !cMessenger::current())
        return; // skip the formatting when nobody listens
    char text[cMessenger::kMaxText + 1];
    va_list args;
    va_start(args, fmt);
    vformatText(text, sizeof text, fmt, args);
    va_end(args);
    // Through the library hook, which guards the current messenger against its destruction.
    cMessenger::jp2Log(messenger_, text);
}
