#pragma once
// The value text of every fluorescence result and input: four significant digits, fixed
// notation for decimal exponents -1 to 3 (no point at all for 3), else one digit, the point,
// three digits and a three-digit exponent; fraction zeros dropped, the point kept ("2.",
// "0.5", "1234", "1.23e-002", "5.e-002"). The exponent is the value's own, before rounding.
#include <string>

std::string brimfelValueText(double value);
