/*
 * Converts strings between one-byte text, UTF-8 and 16-bit units, and compares or searches them
 * without regard to ASCII case. utf8SequenceLength alone decides what is well-formed: decodeUtf8
 * extracts bits only after it has accepted the bytes, and the UTF-8 loops step forward by the
 * length it returns. Equality, prefix, suffix and search rest on iequals, while icompare folds for
 * itself because it needs an order. No state is kept between calls.
 */
#include "platform/Text.h"

namespace platform {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the sequence at `pos`; returns its length (0 when malformed) and the code point.
size_t decodeUtf8(std::string_view text, size_t pos, char32_t& cp)
{
    // Bounds and continuation bytes are checked in this call, so the cases below read byte(1) to
    // byte(3) without testing again.
    const size_t n = utf8SequenceLength(text, pos);
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    switch (n) {
    case 1: cp = byte(0); break;
    // Each continuation byte carries six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    case 2: cp = (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F); break;
    case 3: cp = (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F); break;
    case 4:
        cp = (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6)
           | (byte(3) & 0x3F);
        break;
    default: cp = 0; break;
    }
    return n;
}

} // namespace

std::string latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size() + latin1.size() / 4);
    for (const char ch : latin1) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            // Two bytes suffice up to 0xFF, and the lead is C2 or C3: 0xE9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string utf8ToLatin1(std::string_view utf8, bool* ok, char replacement)
{
    std::string out;
    out.reserve(utf8.size());
    bool clean = true;
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t cp = 0;
        const size_t n = decodeUtf8(utf8, pos, cp);
        // Tested before cp: a malformed sequence leaves cp at 0, which would pass for a NUL
        // character, and adding n would not advance pos.
        if (n == 0) {
            // One replacement per malformed byte: resynchronises at the next byte.
            out.push_back(replacement);
            clean = false;
            ++pos;
            continue;
        }
        if (cp > 0xFF) {
            out.push_back(replacement);
            clean = false;
        } else {
            out.push_back(static_cast<char>(cp));
        }
        // Skips the whole character, so E2 82 AC yields one replacement, while the truncated E2 82
        // yields two.
        pos += n;
    }
    if (ok)
        *ok = clean;
    return out;
}

std::string utf8ToLatin1Prefix(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t cp = 0;
        const size_t n = decodeUtf8(utf8, pos, cp);
        if (n == 0 || cp > 0xFF)
            break;
        out.push_back(static_cast<char>(cp));
        pos += n;
    }
    return out;
}

std::u16string bytesToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    // The step through unsigned char prevents sign extension: where char is signed, byte 0xE9
    // would otherwise widen to 0xFFE9.
    for (const char ch : bytes)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
    return out;
}

std::string utf16ToBytes(std::u16string_view text, bool* ok)
{
    std::string out;
    out.reserve(text.size());
    bool clean = true;
    for (const char16_t u : text) {
        // Works per code unit, so a surrogate pair becomes two '?'.
        if (u > 0xFF) {
            out.push_back('?');
            clean = false;
        } else {
            out.push_back(static_cast<char>(u));
        }
    }
    if (ok)
        *ok = clean;
    return out;
}

size_t utf8SequenceLength(std::string_view text, size_t pos)
{
    if (pos >= text.size())
        return 0;
    const auto at = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char b0 = at(0);
    if (b0 < 0x80)
        return 1;
    size_t n = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        n = 3;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        n = 4;
    else
        return 0; // continuation byte, overlong lead (C0, C1) or beyond U+10FFFF
    // pos is below the size here, so the subtraction cannot wrap; passing this test is what makes
    // at(1) to at(n - 1) readable.
    if (text.size() - pos < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if (!isContinuation(at(i)))
            return 0;
    }
    // Four lead bytes narrow the range of the second byte further. ED A0 80, for instance, has the
    // right shape but would decode to 0xD800.
    const unsigned char b1 = at(1);
    if (b0 == 0xE0 && b1 < 0xA0)
        return 0; // overlong 3-byte form
    if (b0 == 0xED && b1 >= 0xA0)
        return 0; // UTF-16 surrogate
    if (b0 == 0xF0 && b1 < 0x90)
        return 0; // overlong 4-byte form
    if (b0 == 0xF4 && b1 >= 0x90)
        return 0; // above U+10FFFF
    return n;
}

bool isValidUtf8(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        const size_t n = utf8SequenceLength(text, pos);
        if (n == 0)
            return false;
        pos += n;
    }
    return true;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = asciiToLower(c);
    return out;
}

std::string asciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = asciiToUpper(c);
    return out;
}

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiToLower(a[i]) != asciiToLower(b[i]))
            return false;
    }
    return true;
}

int icompare(std::string_view a, std::string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        const auto ca = static_cast<unsigned char>(asciiToLower(a[i]));
        const auto cb = static_cast<unsigned char>(asciiToLower(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Equal over the common length, so the shorter one sorts first: "ab" before "ABC".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool istartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool iendsWith(std::string_view text, std::string_view suffix)
{
    // The size test must come first, or the subtraction would wrap and substr would throw.
    return text.size() >= suffix.size() && iequals(text.substr(text.size() - suffix.size()), suffix);
}

size_t ifind(std::string_view haystack, std::string_view needle, size_t from)
{
    // The first test keeps the subtraction in the second from wrapping; together they ensure from
    // <= last below.
    if (from > haystack.size() || needle.size() > haystack.size() - from)
        return std::string_view::npos;
    // Last start at which the needle still fits, hence the inclusive loop: sizes 5 and 2 give 3.
    const size_t last = haystack.size() - needle.size();
    for (size_t i = from; i <= last; ++i) {
        if (iequals(haystack.substr(i, needle.size()), needle))
            return i;
    }
    return std::string_view::npos;
}

} // namespace platform
