#pragma once
// The deciphering half of the image library's string cipher: a cipher text in one of the
// cipher's text forms (Base64, its URL form, upper-case hexadecimal, raw bytes) back to the
// plain bytes, checked by the frame's CRC-32. Error texts are the ones callers of the
// library see.
#include "base/cCipher.h"
#include "base/cIDEA.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class cDecipher {
public:
    // A null or empty key text gives a decipher without a key.
    cDecipher(const char* keyText, uint16_t form);
    ~cDecipher();
    cDecipher(const cDecipher&) = delete;
    cDecipher& operator=(const cDecipher&) = delete;

    void setForm(uint16_t form) { form_ = form; }

    // Deciphers `text` (for the raw form: `count` bytes of it). Returns the plain bytes followed
    // by a zero byte, owned by this object until its next call, and writes their number to
    // `count`; null with errorText() set on failure ("cCipher: ERROR: Key not set." leaves
    // `count` as it was; "... Unable to decode data." and "... Unable to decrypt data." set it 0).
    const char* decryptString(const char* text, uint32_t* count);

    // The last error text, or null when none was set.
    const char* errorText() const { return hasError_ ? error_.c_str() : nullptr; }

private:
    void setError(const char* text);

    cIDEA idea_;
    uint8_t key_[cIDEA::kKeyBytes] = {};
    bool keySet_ = false;
    uint16_t form_ = cCipher::kBase64;
    std::vector<uint8_t> result_;
    bool hasError_ = false;
    std::string error_;
};
