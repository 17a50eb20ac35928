// One code stream handed to the JPEG 2000 tile codec, as a TIFF tile of compression 33005 or
// a tile from an image server arrives: decoded into a 256 x 256 tile, plain and scaled.
#include "jp2/cCodecKJ2K.h"

#include <cstdint>
#include <vector>

namespace {

void quiet(void*, const char*, ...) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20))
        return 0;
    cCodecKJ2K codec;
    codec.setMessageHandler(nullptr, &quiet);
    std::vector<uint8_t> tile(256 * 256 * 3);
    codec.decompress(tile.data(), data, 256, 256, static_cast<int>(size));
    std::vector<uint8_t> half(128 * 128 * 3);
    codec.decompressScaled(half.data(), data, 256, 256, static_cast<int>(size), 0, 128, 128);
    return 0;
}
