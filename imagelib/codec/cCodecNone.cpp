/*
 * Passes a type, name and version to the raw pixel operations and keeps the availability flag that
 * isAvailable answers.
 */
#include "codec/cCodecNone.h"

namespace {
constexpr const char* kVersion = "v1.2 May 14 2012 16:06:03";
}

cCodecNone::cCodecNone() : cRawPixelCodec(0, "None", kVersion), available_(1)
{
}

cCodecNone::cCodecNone(int32_t type_, const char* name_, uint8_t available)
    : cRawPixelCodec(type_, name_, kVersion), available_(available)
{
}

cCodecNone::~cCodecNone() = default;

bool cCodecNone::isAvailable()
{
    return available_ != 0;
}
