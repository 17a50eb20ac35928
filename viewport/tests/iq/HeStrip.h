#pragma once
// H&E-like test pictures for the image-quality tests and benchmark.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace iqtest {

// A strip of width x height pixels, rows packed, with a seeded mix of white background, pink
// (eosin) stroma and purple (haematoxylin) nuclei, in R, G, B or B, G, R order.
inline std::vector<uint8_t> heStrip(int width, int height, bool bgr, uint32_t seed = 1)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int region = ((x / 37) + (y / 23) * 3) % 5;
            int r = 245, g = 245, b = 245;
            if (region == 1 || region == 2) { // stroma
                r = 230; g = 150; b = 190;
            } else if (region == 3) { // nuclei
                r = 110; g = 70; b = 160;
            }
            const int jitter = int(next() % 21) - 10;
            r = std::clamp(r + jitter, 0, 255);
            g = std::clamp(g + jitter, 0, 255);
            b = std::clamp(b + jitter, 0, 255);
            uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            p[0] = uint8_t(bgr ? b : r);
            p[1] = uint8_t(g);
            p[2] = uint8_t(bgr ? r : b);
        }
    return pixels;
}

} // namespace iqtest
