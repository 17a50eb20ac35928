/*
 * Joins prefix and formatted message in a stack buffer, so the text is valid only during the
 * callback.
 */
#include "viewport/iq/IQLog.h"

#include <algorithm>
#include <string>

#include "platform/Numbers.h"

namespace {
constexpr size_t kMessageChars = 2047;
}

void iqLogV(IQLogCallback callback, void* user, const char* prefix, const char* format, va_list args)
{
    if (!callback)
        return;
    char text[kMessageChars + 1];
    // An overlong prefix is cut so that at least one byte remains for the formatter.
    const size_t length = std::min(std::char_traits<char>::length(prefix), kMessageChars);
    std::char_traits<char>::copy(text, prefix, length);
    platform::cVSnprintf(text + length, sizeof text - length, format, args);
    callback(user, "%s", text);
}
