/*
 * Converts between record fields and their text form, and wraps the XML look-ups that the record
 * classes share. The functions keep no state, and those for addresses and bar lists come in pairs,
 * one writing what the other reads.
 */
#include "zeltobjects/records/ZeltRecordText.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>

namespace zelt {

std::string pointerToText(const void* address)
{
    // Padding keeps the width fixed: address 0x1A2B becomes 0000000000001A2B.
    return platform::cFormat("%016" PRIXPTR, reinterpret_cast<uintptr_t>(address));
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

bool pointerFromText(std::string_view text, void** address)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    const std::string_view digits = text.substr(i);
    // The first character must be a digit because strtoul-style readers also take blanks and a
    // sign, which would let "-1" through.
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0])))
        return false;
    size_t used = 0;
    const unsigned long long value = platform::cStrtoul(digits, &used, 16);
    // Leading zeros count too, so seventeen zeros are refused although their value would fit.
    if (used > 16)
        return false;
    for (size_t j = used; j < digits.size(); ++j)
        if (!isBlank(digits[j]))
            return false;
    *address = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
    return true;
}

// "a|b|c" gives a and b, as no bar closes c; "a||b|" gives only a, because the empty item ends the
// list.
std::vector<std::string> splitBarList(std::string_view text)
{
    std::vector<std::string> items;
    size_t position = 0;
    for (;;) {
        const size_t bar = text.find('|', position);
        if (bar == std::string_view::npos || bar == position)
            break;
        items.emplace_back(text.substr(position, bar - position));
        position = bar + 1;
    }
    return items;
}

// An empty item does not survive the way back: splitBarList stops there and loses the items after
// it.
std::string joinBarList(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items) {
        text += item;
        text += '|';
    }
    return text;
}

bool isTrueText(std::string_view text) { return platform::iequals(text, "True"); }

const char* childText(const cXmlNode& node, const char* name)
{
    const cXmlNode* child = node.getChild(name);
    return child ? child->getText() : nullptr;
}

bool hasName(const cXmlNode& node, const char* name) { return platform::iequals(node.getName(), name); }

std::string compactText(const cXmlNode& node)
{
    // The caller owns the buffer from toString, so it is copied into a string first and then
    // released with free.
    char* text = node.toString(-1, false);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

std::string intText(int value) { return platform::cFormat("%d", value); }
std::string doubleText(double value) { return platform::cFormat("%f", value); }

} // namespace zelt
