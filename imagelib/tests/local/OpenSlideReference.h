#pragma once
// OpenSlide's own read of a slide region, for comparing the vendor readers' tiles with it.
#include "vendor/OpenSlideLibrary.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace localtest {

// The region (base-level origin x, y; w x h pixels of `level`) laid over white, as R, G, B
// rows; empty when OpenSlide does not open the slide.
inline std::vector<uint8_t> openSlideRegion(const OpenSlideLibrary::Api& api, const std::filesystem::path& path,
                                            int level, int64_t x, int64_t y, int w, int h)
{
    std::vector<uint8_t> rgb;
    OpenSlideHandle* osr = api.open(path.c_str());
    if (!osr)
        return rgb;
    std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
    api.readRegion(osr, argb.data(), x, y, level, w, h);
    for (uint32_t p : argb) {
        const uint32_t a = p >> 24;
        for (int shift : {16, 8, 0})
            rgb.push_back(static_cast<uint8_t>(((p >> shift) & 0xff) + (255 * (255 - a) + 127) / 255));
    }
    api.close(osr);
    return rgb;
}

} // namespace localtest
