#pragma once
// Numbers in files, XML, wire messages and log lines are written and read the way the
// C library does in the "C" locale, whatever locale the process or Qt has chosen.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// printf-style formatting in the "C" locale (all conversions of the C library).
std::string cFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string cVFormat(const char* fmt, va_list args);
// Same, into a caller's buffer; returns what vsnprintf returns.
int cSnprintf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int cVSnprintf(char* buf, size_t size, const char* fmt, va_list args);

// Parsing with the C semantics of atoi/atol/atof/strtol/strtod: leading blanks and a sign are
// taken, parsing stops at the first character that does not fit ("12px" gives 12), and text
// without a number gives 0. `end` (when given) receives the count of characters used.
int32_t cAtoi(std::string_view text);
long long cAtoll(std::string_view text);
double cAtof(std::string_view text);
long long cStrtol(std::string_view text, size_t* end = nullptr, int base = 10);
unsigned long long cStrtoul(std::string_view text, size_t* end = nullptr, int base = 10);
double cStrtod(std::string_view text, size_t* end = nullptr);

// Runs the enclosed code with this thread's locale set to "C", restoring the previous one on exit.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;
private:
    void* previous_;
};

} // namespace platform
