#pragma once
// Optical density and colour of stains, as the image quality windows show them: a channel
// value to its optical density and back, and the five swatches of a stain's colour at falling
// densities.
#include <array>
#include <cstdint>

#include <QColor>

namespace adjust {

// 255 / 10^od, rounded half to even; densities below 0 give 255.
uint8_t ODtoRGB(double od);
// 2.40654018 - log10(value), after a value of 0 is replaced by 1 in the caller's variable.
double RGBtoOD(uint8_t& value);
// The stain's hue with its densest channel at densities 1.203, 0.6015, ... (five swatches);
// `rgb` may have zeros replaced by 1.
std::array<QColor, 5> ColorStripe(std::array<uint8_t, 3>& rgb);

} // namespace adjust
