/*
 * Codes tiles through a table of library functions that is bound at construction and works on the
 * context record kept here. Construction sets one flag in that record, and each coding call and
 * the destructor test it before they touch the library. Scaled decoding fetches the whole tile
 * into a temporary RGB buffer and then resamples it.
 */
#include "jp2/cCodecMJ2K.h"

#include "codec/cRawPixelCodec.h"
#include "jp2/JentovaModule.h"

#include <cstring>
#include <memory>
#include <new>

// The base gets null texts because name and version are known only after the library has been
// asked; start sets both before the constructor ends.
cCodecMJ2K::cCodecMJ2K(int32_t type_) : cCodec(type_, nullptr, nullptr)
{
    start(JentovaModule::codecs());
}

cCodecMJ2K::cCodecMJ2K(int32_t type_, JentovaModule& binding) : cCodec(type_, nullptr, nullptr)
{
    start(binding);
}

void cCodecMJ2K::start(JentovaModule& binding)
{
    std::memset(&record_, 0, sizeof record_);
    record_.quality = 75;
    record_.colourForm = JENTOVA_FORM_OTHER;

    char nameBuffer[JENTOVA_TEXT_SIZE] = "JPEG2000 - MIL";
    char versionBuffer[JENTOVA_TEXT_SIZE] = "v0.00";
    library_ = binding.bind();
    // The flag is 1 only with a non-null library_, so code that has checked constructed() may use
    // the pointer without another test. Without a library the default texts above stay.
    record_.available = library_ && library_->construct(&record_, nameBuffer, versionBuffer) != 0 ? 1 : 0;
    // The texts come from another module: never trust their terminators.
    nameBuffer[JENTOVA_TEXT_SIZE - 1] = '\0';
    versionBuffer[JENTOVA_TEXT_SIZE - 1] = '\0';
    name_ = nameBuffer;
    version_ = versionBuffer;
    // The base's pointers refer to the characters of name_ and version_, so those strings must not
    // change while the codec lives.
    name = name_.c_str();
    version = version_.c_str();
    record_.engineBoard = 0;
}

cCodecMJ2K::~cCodecMJ2K()
{
    if (constructed())
        library_->destruct(&record_);
}

bool cCodecMJ2K::isAvailable()
{
    return constructed() && library_->isSupported() != 0;
}

void cCodecMJ2K::setQuality(int quality)
{
    if (quality >= 0 && quality <= 100)
        record_.quality = quality;
}

bool cCodecMJ2K::initialize(int width, int height)
{
    return constructed() && library_->initialize(&record_, width, height) != 0;
}

int cCodecMJ2K::compress(uint8_t* dst, const uint8_t* src, int width, int height)
{
    return constructed() ? library_->compress(&record_, dst, src, width, height) : 0;
}

int cCodecMJ2K::decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    return constructed() ? library_->decompress(&record_, dst, src, width, height, srcLen) : 0;
}

int cCodecMJ2K::decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                                 int dstWidth, int dstHeight)
{
    if (!constructed() || !dst || width <= 0 || height <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return 0;
    std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[size_t(width) * 3 * size_t(height)]);
    if (!temp)
        return 0;
    // -1 (the library could not re-initialise for the size) leaves the image unwritten.
    if (library_->decompress(&record_, temp.get(), src, width, height, srcLen) <= 0)
        return 0;
    return placeScaledRGB(dst, dstStride, dstWidth, dstHeight, temp.get(), width, height);
}

void cCodecMJ2K::setMessageHandler(void* context, MessageHandler handler)
{
    // Both fields are still zero while construct runs, so a handler set here cannot receive
    // messages from that call.
    record_.userData = reinterpret_cast<uintptr_t>(context);
    record_.messageCallback = reinterpret_cast<uintptr_t>(handler);
}
