#include "halvern/cHex.h"

#include <cstdint>
#include <cstring>

namespace {

// Only upper-case digits are accepted: the encoder writes nothing else.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

const char* cHex::decode(const char* text, size_t* count)
{
    output_.clear();
    if (!text)
        return nullptr;
    const size_t bytes = std::strlen(text) / 2;
    output_.assign(bytes + 1, '\0');
    for (size_t i = 0; i < bytes; ++i) {
        const int high = digitValue(text[2 * i]);
        const int low = digitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            output_.clear();
            return nullptr;
        }
        output_[i] = static_cast<char>(static_cast<uint8_t>(high * 16 + low));
    }
    if (count)
        *count = bytes;
    return output_.data();
}
