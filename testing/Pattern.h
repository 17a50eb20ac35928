#pragma once
// Deterministic synthetic pictures for fixtures, so that tests can compare decoded pixels
// with the pixels they expect: exactly after lossless codecs, within a tolerance after JPEG.
#include <cstdint>
#include <functional>
#include <vector>

namespace fixture {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using PixelFunction = std::function<Rgb(int x, int y)>;

// The slide pattern at base-level coordinates (any integers, negative ones too):
//   R = tri(bx, 256)
//   G = (3 * tri(by, 192) + tri(bx, 2039)) / 4
//   B = (3 * tri(bx + by, 320) + tri(by, 1531)) / 4
// where tri(v, p) is a triangle wave rising from 0 to 255 over p pixels and falling back
// over the next p. Neighbouring pixels differ by at most about 1 per channel, so JPEG keeps
// it close even at a downsample of 16, and the slow terms keep 256-pixel tiles of a few
// thousand pixels wide slide distinct from each other.
Rgb patternAt(int64_t bx, int64_t by);

// Pixel (x, y) of pyramid level `level` when each level halves the previous one:
// patternAt(x * 2^level, y * 2^level).
Rgb patternPixel(int level, int x, int y);

// Pixel (x, y) of a level of the given downsample: patternAt(x * downsample, y * downsample).
Rgb patternPixelAt(int downsample, int x, int y);

// Default pictures of label and macro images: smooth too, and unlike the slide pattern.
//   label: R = tri(3x, 256), G = 200, B = tri(3y, 256)
//   macro: R = tri(2y, 256), G = tri(2x, 256), B = 100
Rgb labelPixel(int x, int y);
Rgb macroPixel(int x, int y);

// Grey value used when a pattern is written with one sample per pixel: (r + 2g + b) / 4.
uint8_t greyOf(Rgb c);

// An 8-bit picture in memory, rows top first, `channels` samples per pixel (1 or 3).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    // The pixel at (x, y); grey pictures give equal channels.
    Rgb at(int x, int y) const;
    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * channels; }

    // Fills a width x height picture from `pixel`; with 1 channel each pixel is greyOf(pixel).
    static Image generate(int width, int height, const PixelFunction& pixel, int channels = 3);
};

// Largest difference of any one sample between a and b; -1 when their sizes or channel counts differ.
int maxDifference(const Image& a, const Image& b);

} // namespace fixture
