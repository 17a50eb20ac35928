#pragma once
// String cipher: enciphers a buffer into the framed IDEA format and returns it as Base64 text,
// the image server's URL form of Base64, upper-case hexadecimal or raw bytes.
#include "base/cBase64.h"
#include "base/cIDEA.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The key text shared with the image server and every deliverable that deciphers what this
// library enciphers (the "Vkt" authorization, enciphered label and macro pictures). It is a
// setting; this is its default and the one place that holds it.
inline constexpr const char* kDefaultCipherKeyText = "tinderquay";

// The current shared key text (the default until set). Safe to call from any thread.
std::string cipherKeyText();
// Sets the shared key text; the settings layer calls this when the administrator changes it.
void setCipherKeyText(std::string_view keyText);
// Restores the default key text.
void resetCipherKeyText();

class cCipher {
public:
    enum OutputForm : uint16_t {
        kBase64 = 0,    // standard alphabet, last group padded with "="
        kBase64Url = 1, // index 62 is "_" and 63 is "-"
        kHex = 2,       // upper-case, two digits per byte, high digit first
        kRaw = 3,       // the enciphered frame itself
    };

    // A null or empty key text gives a cipher without a key.
    cCipher(const char* keyText, uint16_t outputForm);
    virtual ~cCipher();
    cCipher(const cCipher&) = delete;
    cCipher& operator=(const cCipher&) = delete;

    void setOutputForm(uint16_t form) { outputForm_ = form; }
    uint16_t outputForm() const { return outputForm_; }
    bool isKeySet() const { return keySet_; }

    // Enciphers the data and returns it in the output form, owned by the cipher until the next
    // call. Null without a key ("cCipher: ERROR: Key not set."), when enciphering fails
    // ("cCipher: ERROR: Unable to encrypt data.") or for an unknown output form (no error text).
    // Texts are zero-terminated; the raw form may hold zero bytes, so use outputLength().
    const char* encryptString(const void* data, size_t length);
    size_t outputLength() const { return outputLength_; }

    // The last error text, or null when none has occurred.
    const char* lastError() const { return hasError_ ? lastError_.c_str() : nullptr; }

private:
    void setError(const char* text);

    cIDEA idea_;
    cBase64 base64_;
    std::vector<char> hex_;
    uint8_t key_[cIDEA::kKeyBytes + 1] = {};
    bool keySet_ = false;
    std::vector<char> output_;
    size_t outputLength_ = 0;
    uint16_t outputForm_ = kBase64;
    bool hasError_ = false;
    std::string lastError_;
};
