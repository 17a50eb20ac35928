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
    std::string sign = std::signbit(value) && value != 0.0 ? "-" : "";
    std::string all;
    int point = 0;
    zelt::seventeenDigits(std::fabs(value), all, point);
    const std::string d = zelt::roundDigits(all, digits, point);
    if (point < 0 || point > digits)
        return sign + zelt::exponentialText(d, point);
    if (point == digits)
        return sign + d;
    std::string whole = point == 0 ? "0" : d.substr(0, static_cast<size_t>(point));
    std::string fraction = d.substr(static_cast<size_t>(point));
    zelt::dropTrailingZeros(fraction);
    return sign + whole + "." + fraction;
}
