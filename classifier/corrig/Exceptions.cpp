/*
 * Each variadic constructor passes its printf-style arguments on to format as a va_list, which
 * must be ended before the constructor returns.
 */
#include "classifier/corrig/Exceptions.h"

namespace Corrig {

ImageException::ImageException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

ImageFileException::ImageFileException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

TilerException::TilerException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

} // namespace Corrig
