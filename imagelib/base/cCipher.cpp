#include "base/cCipher.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex& keyTextMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& keyTextSetting()
{
    static std::string value = kDefaultCipherKeyText;
    return value;
}

} // namespace

std::string cipherKeyText()
{
    std::lock_guard lock(keyTextMutex());
    return keyTextSetting();
}

void setCipherKeyText(std::string_view keyText)
{
    std::lock_guard lock(keyTextMutex());
    keyTextSetting().assign(keyText);
}

void resetCipherKeyText()
{
    setCipherKeyText(kDefaultCipherKeyText);
}

cCipher::cCipher(const char* keyText, uint16_t outputForm) : outputForm_(outputForm)
{
    keySet_ = cIDEA::makeKey(keyText, key_);
    key_[cIDEA::kKeyBytes] = 0;
}

cCipher::~cCipher()
{
    explicit_bzero(key_, sizeof key_);
}

const char* cCipher::encryptString(const void* data, size_t length)
{
    if (!keySet_) {
        setError("cCipher: ERROR: Key not set.");
        return nullptr;
    }
    idea_.setKeyBytes(key_);
    output_.clear();
    outputLength_ = 0;

    std::vector<uint8_t> frame;
    const int result = idea_.encrypt(data, length, frame);
    idea_.clearKey(); // keep the key schedule only as long as it is used
    if (result != 0) {
        setError("cCipher: ERROR: Unable to encrypt data.");
        return nullptr;
    }

    switch (outputForm_) {
    case kBase64:
    case kBase64Url: {
        size_t textLength = 0;
        const char* text = outputForm_ == kBase64 ? base64_.encode(frame.data(), frame.size(), &textLength)
                                                  : base64_.encodeUrlForm(frame.data(), frame.size(), &textLength);
        output_.assign(text, text + textLength + 1);
        outputLength_ = textLength;
        break;
    }
    case kHex: {
        static constexpr char digits[] = "0123456789ABCDEF";
        hex_.assign(frame.size() * 2 + 1, '\0');
        for (size_t i = 0; i < frame.size(); ++i) {
            hex_[2 * i] = digits[frame[i] >> 4];
            hex_[2 * i + 1] = digits[frame[i] & 15];
        }
        output_ = hex_;
        outputLength_ = frame.size() * 2;
        break;
    }
    case kRaw:
        output_.assign(frame.begin(), frame.end());
        output_.push_back('\0');
        outputLength_ = frame.size();
        break;
    default:
        return nullptr;
    }
    return output_.data();
}

void cCipher::setError(const char* text)
{
    lastError_ = text;
    hasError_ = true;
}
