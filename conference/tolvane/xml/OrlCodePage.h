#pragma once
// The conference wire's 8-bit code page (windows-1252, as the Windows peers send it) and the
// UTF-8 the DOM works in. A character the code page lacks becomes '?', its default character.
#include <string>

namespace orl {

std::string ansiToUtf8(const std::string& ansi);
std::string utf8ToAnsi(const std::string& utf8);

} // namespace orl
