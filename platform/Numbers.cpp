#include "platform/Numbers.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace platform {
namespace {

// One "C" locale object for the process, made once and never freed.
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The C conversions want a terminated text; views of short numbers are copied to the stack.
template <class F>
auto withTerminated(std::string_view text, F&& f)
{
    char small[64];
    if (text.size() < sizeof small) {
        text.copy(small, text.size());
        small[text.size()] = '\0';
        return f(static_cast<const char*>(small));
    }
    const std::string copy(text);
    return f(copy.c_str());
}

} // namespace

CLocaleScope::CLocaleScope() : previous_(uselocale(cLocale())) {}

CLocaleScope::~CLocaleScope()
{
    uselocale(static_cast<locale_t>(previous_));
}

int cVSnprintf(char* buf, size_t size, const char* fmt, va_list args)
{
    CLocaleScope scope;
    return vsnprintf(buf, size, fmt, args);
}

int cSnprintf(char* buf, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = cVSnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

std::string cVFormat(const char* fmt, va_list args)
{
    CLocaleScope scope;
    char small[256];
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, fmt, args);
    if (n < 0) {
        va_end(again);
        return {};
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<size_t>(n));
    }
    std::string out(static_cast<size_t>(n), '\0');
    vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

std::string cFormat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = cVFormat(fmt, args);
    va_end(args);
    return s;
}

long long cStrtol(std::string_view text, size_t* end, int base)
{
    return withTerminated(text, [&](const char* s) {
        char* stop = nullptr;
        const long long v = strtoll_l(s, &stop, base, cLocale());
        if (end) *end = static_cast<size_t>(stop - s);
        return v;
    });
}

unsigned long long cStrtoul(std::string_view text, size_t* end, int base)
{
    return withTerminated(text, [&](const char* s) {
        char* stop = nullptr;
        const unsigned long long v = strtoull_l(s, &stop, base, cLocale());
        if (end) *end = static_cast<size_t>(stop - s);
        return v;
    });
}

double cStrtod(std::string_view text, size_t* end)
{
    return withTerminated(text, [&](const char* s) {
        char* stop = nullptr;
        const double v = strtod_l(s, &stop, cLocale());
        if (end) *end = static_cast<size_t>(stop - s);
        return v;
    });
}

int32_t cAtoi(std::string_view text)
{
    // atoi on a 32-bit platform: the long value truncated to 32 bits.
    return static_cast<int32_t>(cStrtol(text));
}

long long cAtoll(std::string_view text)
{
    return cStrtol(text);
}

double cAtof(std::string_view text)
{
    return cStrtod(text);
}

} // namespace platform
