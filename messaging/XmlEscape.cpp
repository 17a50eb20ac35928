/*
 * Escapes text for XML with a 256-entry class table built at compile time. XmlEscapeAppend copies
 * stretches of kept bytes in one go, broken only where a byte is replaced or dropped; XmlEscape
 * does the same into an emptied string.
 */
#include "messaging/XmlEscape.h"

#include <array>
#include <cstring>

namespace {

// Per byte: 0 keep, 1 drop, 2 entity.
constexpr std::array<unsigned char, 256> MakeClasses()
{
    std::array<unsigned char, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        if (b == '&' || b == '<' || b == '>' || b == '"' || b == '\'')
            classes[b] = 2;
        else if (b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F))
            classes[b] = 0;
        else
            classes[b] = 1;
    }
    return classes;
}
constexpr auto kClasses = MakeClasses();

const char* EntityOf(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return "&apos;";
    }
}

} // namespace

size_t XmlEscapeAppend(const char* text, size_t length, std::string& out)
{
    size_t dropped = 0;
    size_t run = 0; // start of the bytes kept as they are
    for (size_t i = 0; i < length; ++i) {
        // char may be signed; without the cast, bytes from 0x80 up could give a negative index.
        const unsigned char cls = kClasses[static_cast<unsigned char>(text[i])];
        if (cls == 0)
            continue;
        // In "a<b" the "<" flushes "a" and moves run to 2; the append after the loop adds "b".
        out.append(text + run, i - run);
        run = i + 1;
        if (cls == 2)
            out.append(EntityOf(text[i]));
        else
            ++dropped;
    }
    out.append(text + run, length - run);
    return dropped;
}

void XmlEscape(const char* text, std::string& out, size_t* dropped)
{
    // `text` must not lie inside `out`, which is emptied before the text is read.
    out.clear();
    const size_t count = text ? XmlEscapeAppend(text, std::strlen(text), out) : 0;
    if (dropped)
        *dropped = count;
}
