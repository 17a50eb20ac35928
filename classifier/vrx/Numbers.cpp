#include "classifier/vrx/Numbers.h"

#include <cmath>
#include <string_view>

#include "platform/Numbers.h"

namespace Vrx {

int32_t toInt32(double x)
{
    if (!std::isfinite(x))
        return INT32_MIN;
    const double t = std::trunc(x);
    if (t < -2147483648.0 || t > 2147483647.0)
        return INT32_MIN;
    return static_cast<int32_t>(t);
}

double decimalPrefixValue(const std::string& text)
{
    size_t i = 0;
    auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (isDigit(e)) {
            while (isDigit(e))
                ++e;
            i = e;
        }
    }
    // The prefix is a plain decimal number now, so the C conversion reads exactly it.
    const double value = platform::cStrtod(std::string_view(text).substr(start, i - start));
    return negative ? -value : value;
}

} // namespace Vrx
