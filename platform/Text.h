#pragma once
// 8-bit text helpers: Latin-1 <-> UTF-8, the byte <-> code point rule for byte payloads, and
// ASCII case-insensitive comparison and search (the registry and settings names).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Latin-1 (and byte payloads): each byte becomes the code point of the same value, so every
// byte string has exactly one UTF-8 form and comes back unchanged from utf8ToLatin1.
std::string latin1ToUtf8(std::string_view latin1);

// UTF-8 to Latin-1. A character above U+00FF, or a byte that does not start a well-formed
// UTF-8 sequence (stray continuation, overlong form, surrogate, truncated sequence), becomes
// one `replacement` per byte or character; `ok` (when given) says whether none was needed.
std::string utf8ToLatin1(std::string_view utf8, bool* ok = nullptr, char replacement = '?');
// UTF-8 to Latin-1 up to, not including, the first character that has no one-byte form
// (above U+00FF or malformed).
std::string utf8ToLatin1Prefix(std::string_view utf8);

// Byte payloads as 16-bit text: byte b is the code unit b; back again only when every unit
// is at most 0xFF (`ok` false otherwise, such units becoming '?').
std::u16string bytesToUtf16(std::string_view bytes);
std::string utf16ToBytes(std::u16string_view text, bool* ok = nullptr);

// Length of the well-formed UTF-8 sequence starting at `pos` (1 to 4), or 0 when the bytes
// there are not one (or `pos` is at or past the end).
size_t utf8SequenceLength(std::string_view text, size_t pos);
bool isValidUtf8(std::string_view text);

// ASCII case folding; bytes outside A-Z / a-z are left alone.
constexpr char asciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char asciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// ASCII case-insensitive comparison: icompare orders like strcasecmp (negative, 0, positive),
// comparing folded bytes as unsigned values.
bool iequals(std::string_view a, std::string_view b);
int icompare(std::string_view a, std::string_view b);
bool istartsWith(std::string_view text, std::string_view prefix);
bool iendsWith(std::string_view text, std::string_view suffix);
// Position of the first case-insensitive occurrence of `needle` at or after `from`, or npos.
// An empty needle is found at `from` when `from` <= the haystack's size.
size_t ifind(std::string_view haystack, std::string_view needle, size_t from = 0);

} // namespace platform
