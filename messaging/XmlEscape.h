#pragma once
// The escaping of scanner message text: the five XML entities, and only TAB, LF, CR and the
// printable ASCII bytes kept; other control bytes and every byte from 0x80 up are left out,
// so the wire text is 7-bit ASCII (the service reads nothing else).
#include <cstddef>
#include <string>

// Replaces `out` by the escaped form of the NUL-terminated `text`; `dropped` (when given)
// receives the number of bytes left out.
void XmlEscape(const char* text, std::string& out, size_t* dropped = nullptr);
// Appends the escaped form of `length` bytes; returns the number of bytes left out.
size_t XmlEscapeAppend(const char* text, size_t length, std::string& out);
