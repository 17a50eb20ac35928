#pragma once
// Number conversions of the language.
#include <cstdint>
#include <string>

namespace Vrx {

// Truncates toward zero to 32 bits; NaN, infinities and values out of range give -2147483648.
int32_t toInt32(double x);
// The longest prefix of the text that is a decimal floating-point number (leading white space,
// sign, digits, point, exponent), read in the classic locale; 0 when there is none.
double decimalPrefixValue(const std::string& text);

} // namespace Vrx
