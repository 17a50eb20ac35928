#pragma once
// Report printing of the conference module's library: assertion and failure lines on the
// standard error stream, and printf-style formatting into a per-thread buffer.
#include <cstdint>
#include <string>

// The module exports this library for the programs that load it (see CMakeLists.txt).
#pragma GCC visibility push(default)

// Formats into a 1024-byte buffer of the calling thread (at most 1023 characters, always
// terminated) and returns it; the next call on the same thread overwrites it.
const char* debugFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats as debugFormat does and writes the text to the standard error stream.
void debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints one report line naming the file (after its last '/') and line. A fatal report (1)
// aborts the process, so a failed check is never mistaken for a clean exit.
void debugReport(int32_t fatal, const char* file, int32_t line, const char* condition, const char* message);
// The line debugReport prints, without printing it.
std::string debugReportText(const char* file, int32_t line, const char* condition, const char* message);

// The system's text for an error number (errno), empty when it has none.
std::string systemErrorText(uint32_t code);
// systemErrorText of the calling thread's errno.
std::string lastErrorText();

#pragma GCC visibility pop
