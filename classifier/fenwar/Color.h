#pragma once
// A display colour of the classifier. Alpha counts only when alphaUsed is set: two colours are
// equal when red, green and blue are, and both leave alpha unused or both use the same alpha.
#include <cstdint>

namespace Fenwar {

struct Color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
    bool alphaUsed = false;

    Color() = default;
    Color(uint8_t r, uint8_t g, uint8_t b) : red(r), green(g), blue(b) {}
    Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool used) : red(r), green(g), blue(b), alpha(a), alphaUsed(used) {}
    // Red from bits 16-23, green 8-15, blue 0-7, alpha 24-31 when alphaUsed.
    static Color fromPacked(uint32_t value, bool alphaUsed)
    {
        return Color(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value),
                     alphaUsed ? static_cast<uint8_t>(value >> 24) : uint8_t(0), alphaUsed);
    }

    uint32_t packed() const
    {
        return (alphaUsed ? uint32_t(alpha) << 24 : 0u) | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    }

    friend bool operator==(const Color& a, const Color& b)
    {
        if (a.red != b.red || a.green != b.green || a.blue != b.blue || a.alphaUsed != b.alphaUsed)
            return false;
        return !a.alphaUsed || a.alpha == b.alpha;
    }
};

} // namespace Fenwar
