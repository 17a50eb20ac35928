#pragma once
// The decimal digits of a double as the plug-ins' result texts round them: the first 17
// significant digits of its expansion, rounded half away from zero to fewer.
#include <string>

namespace zelt {

// The first 17 significant digits of `magnitude` (not negative) and the position of the
// decimal point relative to the first of them (value = 0.d1d2... x 10^point; 1 for zero).
void seventeenDigits(double magnitude, std::string& digits, int& point);
// `digits` rounded to n digits on the digit after them (5 or more rounds up); a carry out of
// the first digit moves `point` one place up.
std::string roundDigits(const std::string& digits, int n, int& point);
// Zeros at the end of a fraction text removed.
void dropTrailingZeros(std::string& fraction);
// Rounded `digits` (value = 0.d1d2... x 10^point) in exponential notation: the first digit, a
// point, the others without trailing zeros, and an exponent of sign and three digits
// ("1.25e+004", "3.e-005").
std::string exponentialText(const std::string& digits, int point);

} // namespace zelt
