/*
 * A tightly packed picture, three bytes per pixel, that starts in one colour and gets rectangles
 * painted over it.
 */
#pragma once
// Small synthetic thumbnails for the viewed-area map tests.
#include <cstdint>
#include <vector>

struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    RgbPicture(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) : width(w), height(h)
    {
        pixels.resize(static_cast<size_t>(w) * h * 3);
        fill(0, 0, w, h, r, g, b);
    }

    // Clips at the right and bottom edges only, so x and y must not be negative.
    void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
    {
        for (int32_t row = y; row < y + h && row < height; ++row) {
            for (int32_t col = x; col < x + w && col < width; ++col) {
                uint8_t* p = at(col, row);
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
        }
    }

    // Rows have no padding: in a picture 10 wide, (2, 1) starts at byte (10 + 2) * 3 = 36.
    uint8_t* at(int32_t x, int32_t y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 3; }
};
