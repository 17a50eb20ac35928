/*
 * Walks a JPEG's marker segments by their stated lengths until a frame header yields the size,
 * decoding no picture data.
 */
#include "scanner/vistrel/control/JpegFrameSize.h"

namespace vistrel {

namespace {

bool isFrameHeader(uint8_t marker)
{
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool standsAlone(uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

} // namespace

bool readJpegFrameSize(const uint8_t* data, size_t length, JpegFrameSize& size)
{
    if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t at = 2;
    // Four bytes cover a marker and its length field, so the reads below stay inside the buffer.
    while (at + 4 <= length) {
        if (data[at] != 0xFF)
            return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (standsAlone(marker)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image or scan before any frame header
            return false;
        // Big-endian, counting its own two bytes: 00 11 gives 17, so the next marker lies 19 bytes
        // on.
        const size_t segment = size_t(data[at + 2]) << 8 | data[at + 3];
        if (segment < 2 || at + 2 + segment > length)
            return false;
        if (isFrameHeader(marker)) {
            if (segment < 8)
                return false;
            // p[0] is the sample precision; the minimum length of 8 keeps p[5] inside the segment.
            const uint8_t* p = data + at + 4;
            size.height = uint32_t(p[1]) << 8 | p[2];
            size.width = uint32_t(p[3]) << 8 | p[4];
            size.components = p[5];
            return true;
        }
        at += 2 + segment;
    }
    return false;
}

} // namespace vistrel
