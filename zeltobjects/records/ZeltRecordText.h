#pragma once
// Text rules shared by every algorithm record: addresses as fixed-width hexadecimal, lists in
// which every item is followed by "|", the "True"/"False" flags, numbers read the way atoi and
// atof read them (in the "C" locale), child look-ups by exact name and the compact XML form.
#include <string>
#include <string_view>
#include <vector>

class cXmlNode;

namespace zelt {

// 16 upper-case hexadecimal digits; a null address is sixteen zeros.
std::string pointerToText(const void* address);
// 1 to 16 hexadecimal digits after optional blanks and an optional "0x"; anything else (no
// digits, more than 16, trailing characters other than blanks) leaves *address unchanged and
// gives false.
bool pointerFromText(std::string_view text, void** address);

// Items up to the first "|" that ends an empty item; text after the last "|" is ignored.
std::vector<std::string> splitBarList(std::string_view text);
// Every item followed by "|".
std::string joinBarList(const std::vector<std::string>& items);

// "True" compared without regard to ASCII case.
bool isTrueText(std::string_view text);
inline const char* flagText(bool flag) { return flag ? "True" : "False"; }

// The text of the first direct child named exactly `name`, or null.
const char* childText(const cXmlNode& node, const char* name);
// ASCII case-insensitive name test of an element.
bool hasName(const cXmlNode& node, const char* name);

// The compact text of a tree: no declaration, no line breaks, no indentation.
std::string compactText(const cXmlNode& node);

// "%d" and "%f" in the "C" locale.
std::string intText(int value);
std::string doubleText(double value);

} // namespace zelt
