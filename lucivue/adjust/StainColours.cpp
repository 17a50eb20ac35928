#include "adjust/StainColours.h"

#include <cmath>

namespace adjust {

uint8_t ODtoRGB(double od)
{
    const double value = 255.0 / std::exp(std::log(10.0) * od);
    if (!std::isfinite(value) || value > 255.0)
        return 255;
    return uint8_t(std::min(255.0, std::nearbyint(value)));
}

double RGBtoOD(uint8_t& value)
{
    if (value == 0)
        value = 1;
    return 2.40654018 - std::log(double(value)) / std::log(10.0);
}

std::array<QColor, 5> ColorStripe(std::array<uint8_t, 3>& rgb)
{
    const double r = RGBtoOD(rgb[0]);
    const double g = RGBtoOD(rgb[1]);
    const double b = RGBtoOD(rgb[2]);
    double m = r;
    if (g > m)
        m = g;
    if (b > m)
        m = b;
    std::array<QColor, 5> colours;
    double d = 2.406 / 2.0;
    for (QColor& colour : colours) {
        // (White lies at a tiny negative density in every channel, so its ratios are 1 and it
        // gives grey swatches; an exact zero cannot occur but is read the same way.)
        const auto ratio = [m](double od) { return m == 0.0 ? 1.0 : od / m; };
        colour = QColor(ODtoRGB(d * ratio(r)), ODtoRGB(d * ratio(g)), ODtoRGB(d * ratio(b)));
        d /= 2.0;
    }
    return colours;
}

} // namespace adjust
