/*
 * Converts between text and numbers for the typed values. The parsers clear errno, call the C
 * library and turn a range error into a flag plus the value 0; text with no number at its front
 * also gives 0 but leaves the flag false. The formatting functions print into a local buffer and
 * return a copy.
 */
#include "messaging/ValueText.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "messaging/FormatString.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace value_text {

int32_t ParseInt32(const std::string& text, bool* rangeError)
{
    // strtoll sets errno on overflow but does not clear it, so a stale ERANGE would reject good
    // text.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // "2147483648" fits long long and is caught by the comparison; ERANGE covers numbers beyond 64
    // bits.
    const bool bad = errno == ERANGE || value < INT32_MIN || value > INT32_MAX;
    *rangeError = bad;
    return bad ? 0 : static_cast<int32_t>(value);
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The part of `text` that atof reads as a number: leading white space, a sign, digits with an
// optional fraction, and an exponent when digits follow its letter. strtod alone would also
// take hexadecimal numbers and the words inf, infinity and nan, which are no numbers here.
std::string decimalPrefix(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < n && isDigit(text[i]); ++i)
        ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        for (; i < n && isDigit(text[i]); ++i)
            ++digits;
    }
    // Digits on either side of the point count: ".5" and "5." pass, while "." gives an empty
    // string.
    if (digits == 0)
        return {};
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead and i follows only once an exponent digit is found, so "2e+" yields "2"
        // and "2e+3x" yields "2e+3".
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return text.substr(0, i);
}

} // namespace

double ParseDouble(const std::string& text, bool* rangeError)
{
    // strtod takes its decimal point from the locale; with a decimal comma "1.5" would read as 1.
    platform::CLocaleScope cLocale;
    const std::string number = decimalPrefix(text);
    errno = 0;
    const double value = std::strtod(number.c_str(), nullptr);
    *rangeError = errno == ERANGE;
    return *rangeError ? 0.0 : value;
}

bool IsBoolWord(const std::string& text)
{
    const std::string upper = platform::asciiUpper(text);
    return upper == "TRUE" || upper == "FALSE" || upper == "ON" || upper == "OFF" || upper == "1" ||
           upper == "0" || upper == "YES" || upper == "NO";
}

bool IsTrueWord(const std::string& text)
{
    const std::string upper = platform::asciiUpper(text);
    return upper == "TRUE" || upper == "ON" || upper == "1" || upper == "YES";
}

bool InFloatRange(double value)
{
    return value >= -static_cast<double>(FLT_MAX) && value <= static_cast<double>(FLT_MAX);
}

int32_t TruncateToInt32(double value)
{
    // Casting NaN or an out-of-range double to an integer is undefined. NaN needs its own test
    // because it compares false with both limits.
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

std::string IntText(int32_t value)
{
    char buffer[1024];
    FormatBounded(buffer, sizeof buffer, "%d", value);
    return buffer;
}

std::string LongText(int32_t value)
{
    char buffer[1024];
    FormatBounded(buffer, sizeof buffer, "%ld", static_cast<long>(value));
    return buffer;
}

std::string FloatText(float value)
{
    char buffer[1024];
    FormatBounded(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

std::string DoubleText(double value)
{
    char buffer[1024];
    // The longest finite value, -DBL_MAX, takes 317 characters: sign, 309 digits, point and six
    // decimals.
    FormatBounded(buffer, sizeof buffer, "%lf", value);
    return buffer;
}

} // namespace value_text
