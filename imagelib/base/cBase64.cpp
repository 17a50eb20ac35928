#include "base/cBase64.h"

#include <algorithm>
#include <cstring>

cBase64::cBase64()
{
    resetAlphabet();
}

void cBase64::resetAlphabet()
{
    std::memcpy(alphabet_.data(), kStandardAlphabet, 65);
}

void cBase64::useUrlAlphabet()
{
    resetAlphabet();
    replaceAlphabetChar('+', '_');
    replaceAlphabetChar('/', '-');
}

bool cBase64::replaceAlphabetChar(char oldChar, char newChar)
{
    char* end = alphabet_.data() + 64;
    if (newChar == '\0') // would cut the terminated output text
        return false;
    if (std::find(alphabet_.data(), end, newChar) != end)
        return false;
    char* at = std::find(alphabet_.data(), end, oldChar);
    if (at == end)
        return false;
    *at = newChar;
    return true;
}

const char* cBase64::encode(const void* data, size_t length, size_t* outLength)
{
    const auto* in = static_cast<const uint8_t*>(data);
    if (!in)
        length = 0;
    const size_t textLength = 4 * ((length + 2) / 3);
    output_.assign(textLength + 1, '\0');
    char* out = output_.data();
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = alphabet_[v >> 18];
        *out++ = alphabet_[(v >> 12) & 63];
        *out++ = alphabet_[(v >> 6) & 63];
        *out++ = alphabet_[v & 63];
    }
    if (length - i == 1) {
        const uint32_t v = uint32_t(in[i]) << 16;
        *out++ = alphabet_[v >> 18];
        *out++ = alphabet_[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (length - i == 2) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        *out++ = alphabet_[v >> 18];
        *out++ = alphabet_[(v >> 12) & 63];
        *out++ = alphabet_[(v >> 6) & 63];
        *out++ = '=';
    }
    if (outLength)
        *outLength = textLength;
    return output_.data();
}

const char* cBase64::decode(const char* text, size_t* outLength)
{
    int8_t index[256];
    std::memset(index, -1, sizeof index);
    for (int i = 0; i < 64; ++i)
        index[static_cast<uint8_t>(alphabet_[i])] = static_cast<int8_t>(i);

    const size_t textLength = text ? std::strlen(text) : 0;
    size_t stop = 0; // first character outside the alphabet, or the length
    while (stop < textLength && index[static_cast<uint8_t>(text[stop])] >= 0)
        ++stop;

    const size_t groups = stop / 4;
    const size_t rest = stop % 4;
    // A tail group counts only when the stop is the padding: one "=" leaves three characters
    // (two bytes), "==" leaves two (one byte). Anything else ends with the complete groups.
    size_t tailBytes = 0;
    if (stop < textLength && (stop == textLength - 1 || stop == textLength - 2) && rest >= 2)
        tailBytes = rest - 1;

    output_.assign(groups * 3 + tailBytes + 1, '\0');
    auto* out = reinterpret_cast<uint8_t*>(output_.data());
    auto value = [&](size_t at) { return uint32_t(index[static_cast<uint8_t>(text[at])]); };
    for (size_t g = 0; g < groups; ++g) {
        const size_t at = 4 * g;
        const uint32_t v = value(at) << 18 | value(at + 1) << 12 | value(at + 2) << 6 | value(at + 3);
        *out++ = static_cast<uint8_t>(v >> 16);
        *out++ = static_cast<uint8_t>(v >> 8);
        *out++ = static_cast<uint8_t>(v);
    }
    if (tailBytes) {
        const size_t at = 4 * groups;
        uint32_t v = value(at) << 18 | value(at + 1) << 12;
        if (rest == 3)
            v |= value(at + 2) << 6;
        *out++ = static_cast<uint8_t>(v >> 16);
        if (tailBytes == 2)
            *out++ = static_cast<uint8_t>(v >> 8);
    }
    if (outLength)
        *outLength = groups * 3 + tailBytes;
    return output_.data();
}

const char* cBase64::encodeUrlForm(const void* data, size_t length, size_t* outLength)
{
    useUrlAlphabet();
    const char* result = encode(data, length, outLength);
    resetAlphabet();
    return result;
}

const char* cBase64::decodeUrl(const char* text, size_t* outLength)
{
    useUrlAlphabet();
    const char* result = decode(text, outLength);
    resetAlphabet();
    return result;
}
