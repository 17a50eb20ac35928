// The exported functions of libHalvern.so. Each call builds its own cipher, keeps nothing
// between calls and lets no exception out.
#include "halvern/Halvern.h"

#include "base/cCipher.h"
#include "halvern/KeyFromId.h"
#include "halvern/cDecipher.h"
#include "platform/Numbers.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <cstring>
#include <ctime>
#include <string>

// Encrypts and decrypts text for C callers, and also reports the current time and the install
// path. The cipher exports differ in the text form and in where the key comes from, and all end in
// encryptText or decryptText. Every export answers with a status code and writes its text into a
// buffer the caller owns. Null pointers are refused before that buffer is touched, except for a
// null keyText, which selects the pass phrase.
#define HALVERN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kInstallKey = "SOFTWARE\\Velmora Technologies, Inc.\\Installed Software\\";
constexpr const char* kInstallValue = "InstallPath";
// The pass phrase is a machine setting; without it the shared default key text applies.
constexpr const char* kPassPhraseValue = "CipherKeyText";

std::string passPhrase()
{
    if (auto value = platform::Registry::getString(platform::RegRoot::LocalMachine, kInstallKey, kPassPhraseValue))
        return *value;
    return cipherKeyText();
}

// The error text, cut to the buffer and terminated.
void copyError(const char* text, int32_t outSize, char* out)
{
    // Without room for even the terminator nothing is written. Otherwise one byte is kept back for
    // it: with outSize 8, a text of 20 bytes is cut to 7 and the zero goes to out[7].
    if (outSize <= 0)
        return;
    const size_t room = static_cast<size_t>(outSize) - 1;
    const size_t length = text ? std::min(std::strlen(text), room) : 0;
    if (length)
        std::memcpy(out, text, length);
    out[length] = '\0';
}

// Refuses a result that does not fit rather than cutting it, since part of a cipher text would be
// useless. A length of 16 needs an outSize of at least 17. The text must have its zero at
// text[length], because that byte is copied too.
int32_t copyResult(const char* text, size_t length, int32_t outSize, char* out)
{
    if (outSize <= 0 || length >= static_cast<size_t>(outSize))
        return HALVERN_BUFFER_TOO_SMALL; // the buffer keeps its empty string
    std::memcpy(out, text, length + 1);
    return HALVERN_OK;
}

int32_t encryptText(const char* text, int32_t outSize, char* out, const char* keyText, uint16_t form)
{
    if (!text || !out)
        return HALVERN_NULL_ARGUMENT;
    try {
        // Only a null keyText brings in the pass phrase; an empty one is passed on as it is. The
        // string is declared before the cipher so that it outlives it.
        const std::string defaultKey = keyText ? std::string() : passPhrase();
        cCipher cipher(keyText ? keyText : defaultKey.c_str(), form);
        // Emptied before the work starts, which is what copyResult relies on when it refuses. The
        // input must therefore not start at the same address as out.
        if (outSize > 0)
            out[0] = '\0';
        const char* result = cipher.encryptString(text, std::strlen(text));
        if (!result) {
            copyError(cipher.lastError() ? cipher.lastError() : "cCipher: ERROR: Unable to encrypt data.", outSize, out);
            return HALVERN_CIPHER_FAILED;
        }
        return copyResult(result, cipher.outputLength(), outSize, out);
    } catch (...) {
        copyError("cCipher: ERROR: Unable to encrypt data.", outSize, out);
        return HALVERN_CIPHER_FAILED;
    }
}

int32_t decryptText(const char* cipherText, int32_t outSize, char* out, const char* keyText, uint16_t form)
{
    if (!cipherText || !out)
        return HALVERN_NULL_ARGUMENT;
    try {
        const std::string defaultKey = keyText ? std::string() : passPhrase();
        cDecipher decipher(keyText ? keyText : defaultKey.c_str(), form);
        if (outSize > 0)
            out[0] = '\0';
        const std::string copy(cipherText); // the decoder works on a private copy
        uint32_t count = 0;
        const char* plain = decipher.decryptString(copy.c_str(), &count);
        if (!plain) {
            // On failure the buffer carries the error text, so callers must check the code before
            // they take it for plain text.
            copyError(decipher.errorText(), outSize, out);
            return HALVERN_CIPHER_FAILED;
        }
        // The plain text ends at its first zero byte.
        return copyResult(plain, std::strlen(plain), outSize, out);
    } catch (...) {
        copyError("cCipher: ERROR: Unable to decrypt data.", outSize, out);
        return HALVERN_CIPHER_FAILED;
    }
}

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // No sequence yields more units than it has bytes (four bytes become two units, a malformed
    // byte one), so this room is enough.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = platform::utf8SequenceLength(text, i);
        if (n == 0) {
            out.push_back(u'\uFFFD');
            // Moves on by a single byte, so that a valid sequence right after the bad byte is
            // still read.
            ++i;
            continue;
        }
        // The step through uint8_t keeps bytes above 0x7F from being sign-extended where char is
        // signed.
        const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(text[i + k])); };
        uint32_t cp = 0;
        // The lead byte loses its length marks and each later byte gives six bits: E2 82 AC
        // becomes 0x2000 | 0x80 | 0x2C, which is U+20AC.
        switch (n) {
        case 1: cp = b(0); break;
        case 2: cp = (b(0) & 0x1F) << 6 | (b(1) & 0x3F); break;
        case 3: cp = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F); break;
        default: cp = (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F); break;
        }
        // Code points past 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
        // 0x3D give D83D and lower bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

} // namespace

HALVERN_EXPORT int32_t Encrypt(const char* text, int32_t outSize, char* out, const char* keyText)
{
    return encryptText(text, outSize, out, keyText, cCipher::kBase64);
}

HALVERN_EXPORT int32_t Decrypt(const char* cipherText, int32_t outSize, char* out, const char* keyText)
{
    return decryptText(cipherText, outSize, out, keyText, cCipher::kBase64);
}

// Takes no key, so the pass phrase applies; the reader must have the same one, and must use
// DecryptFromURL because the text form differs from that of Encrypt.
HALVERN_EXPORT int32_t EncryptForURL(const char* text, int32_t outSize, char* out)
{
    return encryptText(text, outSize, out, nullptr, cCipher::kBase64Url);
}

HALVERN_EXPORT int32_t DecryptFromURL(const char* cipherText, int32_t outSize, char* out)
{
    return decryptText(cipherText, outSize, out, nullptr, cCipher::kBase64Url);
}

HALVERN_EXPORT int32_t EncryptWithId(const char* id, const char* text, int32_t outSize, char* out)
{
    if (!id)
        return HALVERN_NULL_ARGUMENT;
    try {
        std::string key = deriveKeyFromId(id);
        // An id whose key comes out empty cannot key the cipher: "Key not set" rather than
        // the pass phrase a null key would select.
        const int32_t result = encryptText(text, outSize, out, key.c_str(), cCipher::kBase64);
        // Wipes the derived key before its memory is released; a plain memset here could be
        // optimized away. encryptText lets no exception out, so this line is reached whenever the
        // derivation succeeded.
        explicit_bzero(key.data(), key.size());
        return result;
    } catch (...) {
        // Only a failed derivation lands here, and out has not been written then, not even with an
        // error text.
        return HALVERN_CIPHER_FAILED;
    }
}

HALVERN_EXPORT int32_t DecryptWithId(const char* id, const char* cipherText, int32_t outSize, char* out)
{
    if (!id)
        return HALVERN_NULL_ARGUMENT;
    try {
        std::string key = deriveKeyFromId(id);
        const int32_t result = decryptText(cipherText, outSize, out, key.c_str(), cCipher::kBase64);
        explicit_bzero(key.data(), key.size());
        return result;
    } catch (...) {
        return HALVERN_CIPHER_FAILED;
    }
}

// Writes local clock time followed by its offset from UTC, so the text still names one instant:
// 12:00 UTC in a zone at +05:30 reads 17:30:00.0000000+05:30. The fraction is always zero.
HALVERN_EXPORT int32_t CurTimeUTC(char* out, int32_t size)
{
    if (!out)
        return HALVERN_NULL_ARGUMENT;
    if (size < HALVERN_TIME_BUFFER_MIN)
        return HALVERN_TIME_BUFFER_TOO_SMALL;
    try {
        // localtime_r need not read the time zone setting itself, so it is loaded first.
        tzset();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (!localtime_r(&now, &local)) {
            // No local time to be had: the time in UTC is still a true answer.
            gmtime_r(&now, &local);
            local.tm_gmtoff = 0;
        }
        // The offset keeps its minutes, so half-hour zones name the right instant.
        const long offset = local.tm_gmtoff;
        // The sign is printed on its own, so hours and minutes are taken from the magnitude:
        // -12600 gives 3 and 30, printed as -03:30.
        const long magnitude = offset < 0 ? -offset : offset;
        platform::cSnprintf(out, static_cast<size_t>(size), "%04d-%02d-%02dT%02d:%02d:%02d.%07d%c%02ld:%02ld",
                            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec, 0, offset < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
        return HALVERN_OK;
    } catch (...) {
        // Only running out of memory gets here; no code of the contract fits better.
        out[0] = '\0';
        return HALVERN_TIME_BUFFER_TOO_SMALL;
    }
}

// The size counts UTF-16 units, not bytes: the buffer's capacity on entry, the path's length
// without its terminator on return.
HALVERN_EXPORT int32_t AppInstallPath(char16_t* out, int32_t* size)
{
    if (!out || !size)
        return HALVERN_NULL_ARGUMENT;
    try {
        const auto value = platform::Registry::getString(platform::RegRoot::LocalMachine, kInstallKey, kInstallValue);
        if (!value)
            return HALVERN_NO_INSTALL_PATH;
        const std::u16string path = utf8ToUtf16(*value);
        const auto length = static_cast<int32_t>(path.size());
        // Equal is too small as well, because of the terminator. A path of 10 units needs a size
        // of 11, while the size reported back is 10, so a caller must add one before trying again.
        if (length >= *size) {
            *size = length;
            return HALVERN_BUFFER_TOO_SMALL;
        }
        std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
        *size = length;
        return HALVERN_OK;
    } catch (...) {
        return HALVERN_NO_INSTALL_PATH;
    }
}
