/*
 * Turns a double into text by taking its decimal digits, rounding them and placing the point, or
 * by handing them on for the exponent form.
 */
#include "plugins/brimcot/BrimcotNumberText.h"

#include <cmath>
#include <string>

#include "plugins/sdk/ZeltDecimalDigits.h"

std::string brimcotNumberText(double value, int digits)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    if (digits < 1)
        digits = 1;
    // Negative zero gets no minus sign.
    std::string sign = std::signbit(value) && value != 0.0 ? "-" : "";
    std::string all;
    int point = 0;
    zelt::seventeenDigits(std::fabs(value), all, point);
    // The form follows the value's own point; a carry of the rounding (0.0999999999 to 0.1,
    // 999999.5 to 1000000) changes the digits, not the form.
    int rounded = point;
    const std::string d = zelt::roundDigits(all, digits, rounded);
    if (point < 0 || point > digits)
        return sign + zelt::exponentialText(d, rounded);
    const int places = digits - point;
    std::string text = d;
    // Keeps the places after the point when rounding carries: 9.96 at two digits has one place,
    // becomes 10 and is padded to "100", which ends as "10.".
    text.resize(static_cast<size_t>(rounded + places), '0');
    std::string whole = rounded == 0 ? "0" : text.substr(0, static_cast<size_t>(rounded));
    if (places == 0)
        return sign + whole;
    std::string fraction = text.substr(static_cast<size_t>(rounded));
    zelt::dropTrailingZeros(fraction);
    return sign + whole + "." + fraction;
}
