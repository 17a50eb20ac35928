#include "plugins/brimcot/BrimcotNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The value's first 17 significant digits and the position of the decimal point relative to
// the first of them (0.d1d2... x 10^point).
void seventeenDigits(double magnitude, std::string& digits, int& point)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16);
    const std::string s(text, result.ptr);
    const size_t e = s.find('e');
    digits = s.substr(0, 1) + s.substr(2, e - 2);
    point = std::atoi(s.c_str() + e + 1) + 1;
    if (magnitude == 0.0)
        point = 1;
}

// Rounds `digits` to n digits on the digit after them (5 or more rounds up); a carry out of
// the first digit moves the point.
std::string roundTo(const std::string& digits, int n, int& point)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
    if (n < static_cast<int>(digits.size()) && digits[static_cast<size_t>(n)] >= '5') {
        int i = n - 1;
        while (i >= 0 && out[static_cast<size_t>(i)] == '9')
            out[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++out[static_cast<size_t>(i)];
        } else {
            out.insert(out.begin(), '1');
            out.pop_back();
            ++point;
        }
    }
    return out;
}

void dropTrailingZeros(std::string& fraction)
{
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
}

} // namespace

std::string brimcotNumberText(double value, int digits)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    if (digits < 1)
        digits = 1;
    std::string sign = std::signbit(value) && value != 0.0 ? "-" : "";
    std::string all;
    int point = 0;
    seventeenDigits(std::fabs(value), all, point);
    const std::string d = roundTo(all, digits, point);
    if (point < 0 || point > digits) {
        std::string fraction = d.substr(1);
        dropTrailingZeros(fraction);
        const int exponent = point - 1;
        char e[16];
        std::snprintf(e, sizeof e, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return sign + d.substr(0, 1) + "." + fraction + "e" + e;
    }
    if (point == digits)
        return sign + d;
    std::string whole = point == 0 ? "0" : d.substr(0, static_cast<size_t>(point));
    std::string fraction = d.substr(static_cast<size_t>(point));
    dropTrailingZeros(fraction);
    return sign + whole + "." + fraction;
}
