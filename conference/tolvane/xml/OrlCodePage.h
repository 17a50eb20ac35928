#pragma once
// The conference wire's 8-bit code page (windows-1252, as the Windows peers send it) and the
// UTF-8 the DOM works in. A character the code page lacks becomes '?', its default character.
#include <string>

namespace orl {

// Both take their text by value: an ASCII text, which is most of the wire, is the same bytes in
// both and is handed back without a copy.
std::string ansiToUtf8(std::string ansi);
std::string utf8ToAnsi(std::string utf8);
bool isAscii(const char* text, size_t size);
inline bool isAscii(const std::string& text) { return isAscii(text.data(), text.size()); }

} // namespace orl
