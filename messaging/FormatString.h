#pragma once
// printf-style text helpers of the framework. Numbers are formatted in the "C" locale
// whatever the process locale is, since these texts go into log files and wire messages.
#include <cstdarg>
#include <cstddef>
#include <string>

// The whole formatted text, of any length. Texts below 2048 bytes are formatted on the stack.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// Formats into `buffer`: at most min(size, 1024) - 1 characters and always a terminator.
// Returns what the C formatter returns (the untruncated length).
int FormatBounded(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The part of `path` behind its last backslash, or the whole path when it has none.
std::string FileNameOfPath(const char* path);
