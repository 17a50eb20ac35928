#pragma once
// Decoder of the upper-case hexadecimal form of the string cipher (two digits per byte, high
// digit first). The encoder lives in the image library's cipher.
#include <cstddef>
#include <vector>

class cHex {
public:
    // The decoded bytes, owned by the coder until its next call and followed by a zero byte;
    // `count` receives their number. A last odd digit is ignored. Null (and `count` untouched)
    // for a null text or a character that is not "0"-"9" or "A"-"F".
    const char* decode(const char* text, size_t* count);

private:
    std::vector<char> output_;
};
