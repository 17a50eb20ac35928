/*
 * Converts between RGB and a hue circle of 256 steps, one pixel at a time or over a buffer. Both
 * RGB-to-HSV entry points share hsvOf; the single-pixel one checks its int components first, while
 * the buffer one reads bytes and needs no check. The way back splits the hue into a sector and a
 * fraction, then blends between the largest and smallest component.
 */
#include "PixelHsv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kHueSector = 42.666666666666664; // 256 / 6

inline bool isByte(int v)
{
    return v >= 0 && v <= 255;
}

// Caller has checked the components.
inline void hsvOf(int r, int g, int b, int hueOffset, uint8_t& h, uint8_t& s, uint8_t& v)
{
    const int mx = std::max(r, std::max(g, b));
    const int mn = std::min(r, std::min(g, b));
    v = uint8_t(mx);
    // Black and grey return early because the divisions below would be by zero; their hue is 0
    // whatever the offset.
    if (mx == 0) {
        h = 0;
        s = 0;
        return;
    }
    const int d = mx - mn;
    s = uint8_t(d * 255 / mx);
    if (d == 0) {
        h = 0;
        return;
    }
    double x;
    // On ties red wins, then green. For (200, 100, 50) with no offset, d is 150, s is 191 and the
    // hue is 50 / 150 of a sector, 14 after truncation.
    if (r == mx)
        x = double(g - b) / d;
    else if (g != mx)
        x = double(r - g) / d + 4;
    else
        x = double(b - r) / d + 2;
    double hue = x * kHueSector + hueOffset;
    // One wrap each way, in this order: a hue just below 256 comes out as 0. An offset of
    // more than a turn is not reduced further and leaves the low bits of the byte.
    if (hue < 0)
        hue += 256;
    // For example 255.5 becomes -0.5, which the cast truncates to 0.
    if (hue > 255)
        hue -= 256;
    h = uint8_t(static_cast<int>(hue));
}

} // namespace

bool rgbToHsv(int red, int green, int blue, uint8_t& hue, uint8_t& saturation, uint8_t& value,
              int hueOffset)
{
    if (!isByte(red) || !isByte(green) || !isByte(blue)) {
        hue = saturation = value = 0;
        return false;
    }
    hsvOf(red, green, blue, hueOffset, hue, saturation, value);
    return true;
}

void rgb2hsv(const uint8_t* src, uint8_t* dst, int width, int height, int hueOffset)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    const size_t count = size_t(width) * size_t(height);
    for (size_t k = 0; k < count; ++k, src += 3, dst += 3) {
        // The whole pixel is read before any output byte is written, which is what lets src and
        // dst be the same buffer.
        const int r = src[0], g = src[1], b = src[2];
        if ((r & g & b) == 255) { // white is common in slides: skip the arithmetic
            dst[0] = 0;
            dst[1] = 0;
            dst[2] = 255;
            continue;
        }
        hsvOf(r, g, b, hueOffset, dst[0], dst[1], dst[2]);
    }
}

bool hsvToRgb(int hue, int saturation, int value, uint8_t& red, uint8_t& green, uint8_t& blue,
              int hueOffset)
{
    if (!isByte(saturation) || !isByte(value)) {
        red = green = blue = 0;
        return false;
    }
    const int s = saturation;
    const int v = value;
    if (s == 0) {
        red = green = blue = uint8_t(v);
        return true;
    }
    // The hue is not range-checked: after one wrap each way, a value still outside 0 to 255 can
    // reach the default case, giving black with a true result.
    int h = hue - hueOffset;
    if (h < 0)
        h += 256;
    if (h > 255)
        h -= 256;
    const double pos = h / kHueSector;
    const double sectorF = std::floor(pos);
    const int sector = static_cast<int>(sectorF);
    const int t = static_cast<int>((pos - sectorF) * 256);
    const int p = (256 * v - s * v) >> 8;
    // Rises from p to v as t grows, while falling does the reverse. Hue 14, saturation 191, value
    // 200 gives t = 84, p = 50 and rising = 100, so (200, 100, 50) comes back.
    const int rising = (256 * v - ((s * (256 - t)) >> 8) * v) >> 8;
    const int falling = static_cast<int>(v * (256 - double(t) * s / 256)) >> 8;
    int r, g, b;
    switch (sector) {
    case 0: r = v;       g = rising;  b = p;       break;
    case 1: r = falling; g = v;       b = p;       break;
    case 2: r = p;       g = v;       b = rising;  break;
    case 3: r = p;       g = falling; b = v;       break;
    case 4: r = rising;  g = p;       b = v;       break;
    case 5: r = v;       g = p;       b = falling; break;
    default: r = g = b = 0; break; // a hue beyond one turn of wrapping
    }
    red = uint8_t(r);
    green = uint8_t(g);
    blue = uint8_t(b);
    return true;
}
