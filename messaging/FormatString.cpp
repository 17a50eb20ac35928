#include "messaging/FormatString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Numbers.h"

std::string FormatStringV(const char* format, va_list args)
{
    platform::CLocaleScope cLocale;
    va_list again;
    va_copy(again, args);
    char stackBuffer[2048];
    const int length = vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
    std::string result;
    if (length < 0) {
        // An encoding error of the format: nothing sensible to show.
    } else if (static_cast<size_t>(length) < sizeof stackBuffer) {
        result.assign(stackBuffer, static_cast<size_t>(length));
    } else {
        result.resize(static_cast<size_t>(length));
        vsnprintf(result.data(), result.size() + 1, format, again);
    }
    va_end(again);
    return result;
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = FormatStringV(format, args);
    va_end(args);
    return result;
}

int FormatBounded(char* buffer, size_t size, const char* format, ...)
{
    if (!buffer || size == 0)
        return 0;
    const size_t n = size < 1024 ? size : 1024;
    va_list args;
    va_start(args, format);
    const int result = platform::cVSnprintf(buffer, n, format, args);
    va_end(args);
    buffer[n - 1] = '\0';
    return result;
}

std::string FileNameOfPath(const char* path)
{
    if (!path)
        return {};
    const char* slash = std::strrchr(path, '\\');
    return slash ? std::string(slash + 1) : std::string(path);
}
