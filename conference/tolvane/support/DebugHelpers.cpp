#include "conference/tolvane/support/DebugHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kBufferSize = 1024;

// Picks the GNU or the XSI strerror_r by its return type and gives 0 with the text in `buffer`,
// or non-zero when the system has no text for the number.
[[maybe_unused]] int errorTextResult(int result, char*) { return result; }
[[maybe_unused]] int errorTextResult(const char* text, char* buffer)
{
    // The GNU form may return a static text instead of filling the buffer.
    if (text != buffer)
        snprintf(buffer, kBufferSize, "%s", text);
    return strncmp(text, "Unknown error", 13) == 0 ? EINVAL : 0;
}

int posixErrorText(int code, char* buffer, size_t size)
{
    buffer[0] = '\0';
    return errorTextResult(strerror_r(code, buffer, size), buffer);
}
}

const char* debugFormat(const char* format, ...)
{
    // One buffer per thread: the shared buffer of old let two reporting threads mix texts.
    thread_local char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, kBufferSize, format, args);
    va_end(args);
    return buffer;
}

void debugPrint(const char* format, ...)
{
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, kBufferSize, format, args);
    va_end(args);
    fputs(buffer, stderr);
}

std::string debugReportText(const char* file, int32_t line, const char* condition, const char* message)
{
    const char* name = file ? file : "";
    if (const char* slash = strrchr(name, '/'))
        name = slash + 1;
    char buffer[kBufferSize];
    if (condition && message)
        snprintf(buffer, kBufferSize, "Assertion failed: %s. %s, %s:%d\n", condition, message, name, line);
    else if (condition)
        snprintf(buffer, kBufferSize, "Assertion failed: %s, %s:%d\n", condition, name, line);
    else if (message)
        snprintf(buffer, kBufferSize, "%s, %s:%d\n", message, name, line);
    else
        snprintf(buffer, kBufferSize, "%s:%d\n", name, line);
    return buffer;
}

void debugReport(int32_t fatal, const char* file, int32_t line, const char* condition, const char* message)
{
    fputs(debugReportText(file, line, condition, message).c_str(), stderr);
    if (fatal == 1) {
        fflush(stderr);
        std::abort();
    }
}

std::string systemErrorText(uint32_t code)
{
    if (code > uint32_t(INT_MAX))
        return {};
    // The XSI form reports a number the system has no text for as EINVAL, where the GNU form
    // would hand back a made-up "Unknown error" line.
    char buffer[kBufferSize];
    if (posixErrorText(int(code), buffer, sizeof buffer) != 0 || !*buffer)
        return {};
    return std::string(buffer) + "\n";
}

std::string lastErrorText()
{
    return systemErrorText(uint32_t(errno));
}
