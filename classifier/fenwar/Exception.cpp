/*
 * Stores the message text that the exception classes share. The printf-style constructors pass
 * their variable arguments to format, and what and message hand out the stored result.
 */
#include "classifier/fenwar/Exception.h"

#include <algorithm>
#include <cstring>

#include "platform/Numbers.h"

namespace Fenwar {

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    // The pointer leads into the string that message() returns, so it is valid only while that
    // string is neither changed nor destroyed.
    return message().c_str();
}

const std::string& Exception::message() const noexcept
{
    return messageText;
}

void Exception::format(const char* fmt, va_list args)
{
    char buffer[kMaxFormattedLength + 1];
    const int n = platform::cVSnprintf(buffer, sizeof buffer, fmt, args);
    // A failed formatting empties the message, so text from an earlier call does not linger.
    if (n < 0) {
        messageText.clear();
        return;
    }
    // The message is the text up to its first zero, as a C string reads it.
    messageText.assign(buffer, strnlen(buffer, std::min(static_cast<size_t>(n), kMaxFormattedLength)));
}

IOException::IOException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

FatalException::FatalException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

UnexpectedException::UnexpectedException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

} // namespace Fenwar
