#include "conference/tolvane/support/DebugHelpers.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kBufferSize = 1024;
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
    if (code == 0)
        return {};
    char buffer[kBufferSize];
    const char* text = strerror_r(int(code), buffer, sizeof buffer);
    return text ? std::string(text) + "\n" : std::string();
}

std::string lastErrorText()
{
    return systemErrorText(uint32_t(errno));
}
