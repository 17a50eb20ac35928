/*
 * Expands the value to decimal digits, rounds those to four and places the point by hand in the
 * resulting text.
 */
#include "plugins/brimfel/BrimfelValueText.h"

#include <cmath>

#include "plugins/sdk/ZeltDecimalDigits.h"

namespace {

constexpr int kDigits = 4;

} // namespace

std::string brimfelValueText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    // Negative zero compares equal too, so it gets no sign.
    if (value == 0.0)
        return "0.";
    const std::string sign = value < 0 ? "-" : "";
    std::string all;
    int point = 0;
    zelt::seventeenDigits(std::fabs(value), all, point);
    const int exponent = point - 1;
    // Four significant digits in either notation: in fixed notation 3 - e decimals.
    const std::string d = zelt::roundDigits(all, kDigits, point);
    if (exponent < -1 || exponent > 3)
        return sign + zelt::exponentialText(d, point);
    // A carry may add a digit before the point (9999.7 gives 10000).
    std::string whole;
    std::string fraction;
    // Fixed notation starts at exponent -1, so point is at least 0 here: 0.5 has point 0 and
    // digits 5000.
    if (point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-point), '0') + d;
    } else if (point >= kDigits) {
        whole = d + std::string(static_cast<size_t>(point - kDigits), '0');
    } else {
        whole = d.substr(0, static_cast<size_t>(point));
        fraction = d.substr(static_cast<size_t>(point));
    }
    if (exponent == 3)
        return sign + whole;
    // A carry can leave no fraction at all: 999.96 has exponent 2 and becomes "1000.", with the
    // point kept.
    zelt::dropTrailingZeros(fraction);
    return sign + whole + "." + fraction;
}
