#pragma once
// Texts of the unhandled-exception log line.
#include "base/cString.h"

#include <cstdint>

// "Description: <name>" for a known Windows exception code, else "Description unavailable".
cString describeExceptionCode(uint32_t code);
// The name of a known Windows exception code ("EXCEPTION_ACCESS_VIOLATION"), else null. Touches
// no heap: a fatal-signal handler may call it.
const char* exceptionCodeName(uint32_t code);
inline cString describeException(uint32_t code)
{
    return describeExceptionCode(code);
}
// The context part of the line: always empty.
cString describeContext(const void* context);
