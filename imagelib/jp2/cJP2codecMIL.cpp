/*
 * Passes tiles to a function table bound at construction, with a context record as the shared
 * state. A failed start still leaves a usable object: its flag stays 0, setTileSize returns false
 * and the coding methods return 0.
 */
#include "jp2/cJP2codecMIL.h"

#include "jp2/JentovaModule.h"

#include <cstring>

cJP2codecMIL::cJP2codecMIL()
{
    start(JentovaModule::engines());
}

cJP2codecMIL::cJP2codecMIL(JentovaModule& binding)
{
    start(binding);
}

void cJP2codecMIL::start(JentovaModule& binding)
{
    std::memset(&record_, 0, sizeof record_);
    record_.quality = 75;
    record_.colourForm = JENTOVA_FORM_RGB24;

    char name[JENTOVA_TEXT_SIZE] = "JPEG2000 - MIL";
    char version[JENTOVA_TEXT_SIZE] = "v0.00";
    library_ = binding.bind();
    // The flag implies a non-null library_, which is why the other methods test only
    // isAvailable(). If binding fails, the description is built from the defaults as "JPEG2000 -
    // MIL v0.00".
    record_.available = library_ && library_->construct(&record_, name, version) != 0 ? 1 : 0;
    // The texts come from another module: never trust their terminators.
    name[JENTOVA_TEXT_SIZE - 1] = '\0';
    version[JENTOVA_TEXT_SIZE - 1] = '\0';
    description_ = std::string(name) + " " + version;
    record_.engineBoard = 0;
}

cJP2codecMIL::~cJP2codecMIL()
{
    // destruct is the counterpart of a successful construct and is skipped when there was none.
    if (isAvailable())
        library_->destruct(&record_);
}

void cJP2codecMIL::setQuality(int quality)
{
    if (quality >= 0 && quality <= 100)
        record_.quality = quality;
}

void cJP2codecMIL::setColourSpace(int value)
{
    record_.colourForm = value == 18 ? JENTOVA_FORM_RGB24 : (value == 19 ? JENTOVA_FORM_YUV16 : JENTOVA_FORM_OTHER);
}

bool cJP2codecMIL::setTileSize(int width, int height)
{
    // This is the first step of the host's configureEngine, so a missing library stops the
    // configuration here, before components, bits or quality are set.
    return isAvailable() && library_->initialize(&record_, width, height) != 0;
}

int cJP2codecMIL::compress(uint8_t* dst, const uint8_t* src, int width, int height)
{
    return isAvailable() ? library_->compress(&record_, dst, src, width, height) : 0;
}

int cJP2codecMIL::decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    return isAvailable() ? library_->decompress(&record_, dst, src, width, height, srcLen) : 0;
}

void cJP2codecMIL::setMessageHandler(void* context, MessageHandler handler)
{
    record_.userData = reinterpret_cast<uintptr_t>(context);
    record_.messageCallback = reinterpret_cast<uintptr_t>(handler);
}
