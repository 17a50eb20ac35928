#pragma once
// Number conversions of the language.
#include <cstdint>
#include <string>

namespace Vrx {

// Truncates toward zero to 32 bits; NaN, infinities and values out of range give -2147483648.
int32_t toInt32(double x);

} // namespace Vrx
