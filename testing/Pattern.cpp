/*
 * Computes test pictures from coordinates alone, so a test can work out the expected colour of any
 * pixel without a stored image. The slide patterns sample one endless base pattern at different
 * steps, which keeps pyramid levels consistent with each other. Image::generate turns such a
 * function into pixels, and maxDifference compares two results.
 */
#include "testing/Pattern.h"

#include <cstdlib>

namespace fixture {

namespace {

// Triangle wave: 0 at v = 0, 255 at v = p, back to 0 at v = 2p; defined for negative v too.
int tri(int64_t v, int64_t p) {
    // The remainder keeps the sign of `v`: for v = -10 and p = 256 it is -10, moved up to 502 and
    // folded back to 10, which gives 9.
    int64_t t = v % (2 * p);
    if (t < 0)
        t += 2 * p;
    if (t > p)
        t = 2 * p - t;
    return static_cast<int>(t * 255 / p);
}

} // namespace

// Weights of 3 and 1 over 4 keep each channel within 255. The slow waves tell repeats apart: from
// (0, 0) to (512, 0) red is 0 again, but green has risen to 16.
Rgb patternAt(int64_t bx, int64_t by) {
    return Rgb{static_cast<uint8_t>(tri(bx, 256)),
               static_cast<uint8_t>((3 * tri(by, 192) + tri(bx, 2039)) / 4),
               static_cast<uint8_t>((3 * tri(bx + by, 320) + tri(by, 1531)) / 4)};
}

Rgb patternPixel(int level, int x, int y) {
    // Widened before the shift, so large coordinates don't overflow an int.
    return patternAt(static_cast<int64_t>(x) << level, static_cast<int64_t>(y) << level);
}

Rgb patternPixelAt(int downsample, int x, int y) {
    return patternAt(static_cast<int64_t>(x) * downsample, static_cast<int64_t>(y) * downsample);
}

Rgb labelPixel(int x, int y) {
    return Rgb{static_cast<uint8_t>(tri(3 * int64_t(x), 256)), 200, static_cast<uint8_t>(tri(3 * int64_t(y), 256))};
}

Rgb macroPixel(int x, int y) {
    return Rgb{static_cast<uint8_t>(tri(2 * int64_t(y), 256)), static_cast<uint8_t>(tri(2 * int64_t(x), 256)), 100};
}

uint8_t greyOf(Rgb c) { return static_cast<uint8_t>((c.r + 2 * c.g + c.b) / 4); }

// Does no bounds check. With fewer than three channels the first byte serves as all three colours;
// a fourth channel is ignored.
Rgb Image::at(int x, int y) const {
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
    if (channels < 3)
        return Rgb{p[0], p[0], p[0]};
    return Rgb{p[0], p[1], p[2]};
}

// Calls `pixel` once per pixel, row by row from the top. `channels` must be 1 or at least 3, as
// the colour branch writes three bytes.
Image Image::generate(int width, int height, const PixelFunction& pixel, int channels) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.pixels.resize(static_cast<size_t>(width) * height * channels);
    uint8_t* p = img.pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb c = pixel(x, y);
            if (channels == 1) {
                *p++ = greyOf(c);
            } else {
                *p++ = c.r;
                *p++ = c.g;
                *p++ = c.b;
                for (int extra = 3; extra < channels; ++extra)
                    *p++ = 255;
            }
        }
    }
    return img;
}

// Gives -1 when the shapes differ, so a test must rule out negatives before checking an upper
// limit.
int maxDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.size() != b.pixels.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        if (d > worst)
            worst = d;
    }
    return worst;
}

} // namespace fixture
