/*
 * Turns a non-negative double into 17 decimal digits and a point position, rounds them to fewer
 * digits and writes them in exponential form. Digits and point have to travel together from step
 * to step, because rounding can change both.
 */
#include "plugins/sdk/ZeltDecimalDigits.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace zelt {

void seventeenDigits(double magnitude, std::string& digits, int& point)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16);
    const std::string s(text, result.ptr);
    const size_t e = s.find('e');
    digits = s.substr(0, 1) + s.substr(2, e - 2);
    // The printed exponent counts from behind the first digit, point from before it, hence the 1
    // added: 250 prints as 2.5...e+02 and gets point 3.
    point = std::atoi(s.c_str() + e + 1) + 1;
    if (magnitude == 0.0)
        point = 1;
}

// Digits past the end of the input become zeros. With "9996", n = 3 and point = 1, the 6 rounds
// up, the nines turn to zeros, and a 1 goes in front while the last zero is dropped: "100" with
// point = 2, still n long.
std::string roundDigits(const std::string& digits, int n, int& point)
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

std::string exponentialText(const std::string& digits, int point)
{
    std::string fraction = digits.substr(1);
    dropTrailingZeros(fraction);
    const int exponent = point - 1;
    char e[16];
    std::snprintf(e, sizeof e, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return digits.substr(0, 1) + "." + fraction + "e" + e;
}

} // namespace zelt
