/*
 * Gives the inherited raw pixel operations the identity of type 1.
 */
#include "codec/cCodecLZW.h"

cCodecLZW::cCodecLZW() : cRawPixelCodec(1, "LZW using zlib", "v1.1 May 14 2012 16:06:00")
{
}

cCodecLZW::~cCodecLZW() = default;
