#pragma once
// Base64 coder with a changeable alphabet. Used for the "Basic" authorization, for Base64
// replies of the image server and for the text forms of the string cipher.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class cBase64 {
public:
    static constexpr const char* kStandardAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    cBase64();
    cBase64(const cBase64&) = delete;
    cBase64& operator=(const cBase64&) = delete;

    // Base64 text of the data, the last group padded with "=". The text stays owned by the coder
    // until its next call; `outLength` (optional) gets 4 x ((length + 2) / 3).
    const char* encode(const void* data, size_t length, size_t* outLength = nullptr);

    // Decodes up to the first character outside the alphabet (normally the first "="). The bytes
    // stay owned by the coder until its next call and are followed by a zero byte. A null text
    // decodes as the empty text.
    const char* decode(const char* text, size_t* outLength = nullptr);

    // Replaces `oldChar` of the alphabet by `newChar`, unless `newChar` is already in it or
    // `oldChar` is not (a zero character is refused too). True when the alphabet changed.
    bool replaceAlphabetChar(char oldChar, char newChar);

    // Encodes with "_" at index 62 and "-" at index 63 (the image server's URL form), then
    // restores the standard alphabet.
    const char* encodeUrlForm(const void* data, size_t length, size_t* outLength = nullptr);
    // Decodes the URL form, then restores the standard alphabet.
    const char* decodeUrl(const char* text, size_t* outLength = nullptr);

    void resetAlphabet();
    const char* alphabet() const { return alphabet_.data(); }

private:
    void useUrlAlphabet();

    std::array<char, 65> alphabet_{};
    std::vector<char> output_;
};
