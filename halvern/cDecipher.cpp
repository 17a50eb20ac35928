#include "halvern/cDecipher.h"

#include "base/cBase64.h"
#include "halvern/cHex.h"

#include <cstring>

cDecipher::cDecipher(const char* keyText, uint16_t form) : form_(form)
{
    keySet_ = cIDEA::makeKey(keyText, key_);
}

cDecipher::~cDecipher()
{
    explicit_bzero(key_, sizeof key_);
    if (!result_.empty())
        explicit_bzero(result_.data(), result_.size());
}

void cDecipher::setError(const char* text)
{
    error_ = text;
    hasError_ = true;
}

const char* cDecipher::decryptString(const char* text, uint32_t* count)
{
    if (!keySet_) {
        setError("cCipher: ERROR: Key not set.");
        return nullptr;
    }
    if (!result_.empty())
        explicit_bzero(result_.data(), result_.size());
    result_.clear();

    cBase64 base64;
    cHex hex;
    const void* frame = nullptr;
    size_t frameLength = 0;
    switch (form_) {
    case cCipher::kBase64:
        frame = base64.decode(text, &frameLength);
        break;
    case cCipher::kBase64Url:
        frame = base64.decodeUrl(text, &frameLength);
        break;
    case cCipher::kHex:
        frame = hex.decode(text, &frameLength);
        break;
    case cCipher::kRaw:
        frame = text;
        frameLength = (text && count) ? *count : 0;
        break;
    default:
        break;
    }
    if (!frame) {
        setError("cCipher: ERROR: Unable to decode data.");
        if (count)
            *count = 0;
        return nullptr;
    }

    idea_.setKeyBytes(key_);
    std::vector<uint8_t> plain;
    const int status = idea_.decrypt(frame, frameLength, plain);
    idea_.clearKey();
    if (status != 0) {
        setError("cCipher: ERROR: Unable to decrypt data.");
        if (count)
            *count = 0;
        return nullptr;
    }
    const size_t plainLength = plain.size();
    result_ = std::move(plain);
    result_.push_back(0);
    if (count)
        *count = static_cast<uint32_t>(plainLength);
    return reinterpret_cast<const char*>(result_.data());
}
