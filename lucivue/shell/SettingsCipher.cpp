/*
 * Encrypts and decrypts the proxy and mail server settings through a CipherService, with a
 * separate key for each field. LoadCipherKeyConstants reads the numeric keys from the registry,
 * CipherKeyText turns one into the key text, and runCipher makes the call in a fixed-size buffer.
 * The two methods of a field must use the same constant, or stored texts no longer decrypt. What a
 * failed call gives depends on the field: passwords are treated differently when encrypting.
 */
#include "shell/SettingsCipher.h"

#include <array>
#include <cstring>
#include <optional>

#include <QByteArray>

#include "platform/Registry.h"

namespace shell {

namespace {

constexpr const char* kKeysKey = "SOFTWARE\\Tessaron\\Lucivue\\Cipher";

// Runs Encrypt or Decrypt into a zeroed 100-byte buffer; the text before the first zero, or
// nothing when the call failed. The buffer is wiped afterwards: it may hold a password.
template <class Call>
std::optional<QByteArray> runCipher(Call&& call)
{
    std::array<char, kCipherBufferSize> buffer{};
    const int32_t code = call(buffer.data());
    std::optional<QByteArray> result;
    // Code 0 means success. The length is bounded by the buffer, so an output that fills it
    // without a zero byte is not read past its end. The text is copied out here, before the wipe.
    if (code == 0)
        result = QByteArray(buffer.data(), static_cast<qsizetype>(strnlen(buffer.data(), buffer.size())));
    // A plain memset on a buffer that is not read again may be dropped by the optimiser;
    // explicit_bzero is not.
    explicit_bzero(buffer.data(), buffer.size());
    return result;
}

// Returns nothing on failure, so that each caller chooses its own fallback: EncryptText the input,
// encryptPassword an empty text.
std::optional<QString> encrypted(CipherService& cipher, const QString& text, const QString& keyText)
{
    const QByteArray plain = text.toUtf8();
    const QByteArray key = keyText.toUtf8();
    auto result = runCipher([&](char* out) {
        return cipher.Encrypt(plain.constData(), kCipherBufferSize, out, key.constData());
    });
    if (!result)
        return std::nullopt;
    // Latin-1 maps each output byte to one character, so no byte is rejected or merged as UTF-8
    // decoding might do.
    return QString::fromLatin1(*result);
}

} // namespace

CipherKeyConstants LoadCipherKeyConstants()
{
    CipherKeyConstants keys;
    const std::pair<const char*, uint32_t*> values[] = {
        {"ProxyServerName", &keys.ProxyServerName},
        {"ProxyServerPort", &keys.ProxyServerPort},
        {"ProxyServerUserId", &keys.ProxyServerUserId},
        {"ProxyServerPassword", &keys.ProxyServerPassword},
        {"SMTPServerPassword", &keys.SMTPServerPassword},
    };
    for (const auto& [name, target] : values) {
        // A value that is missing or cannot be read leaves the field as CipherKeyConstants set it
        // up, and the loop goes on with the others.
        if (auto v = platform::Registry::getDWord(platform::RegRoot::LocalMachine, kKeysKey, name))
            *target = *v;
    }
    return keys;
}

QString CipherKeyText(uint32_t constant)
{
    // Upper-case hexadecimal without prefix or leading zeros: 255 gives "FF" and 10 gives "A".
    // Changing this form changes every key.
    return QString::number(constant, 16).toUpper();
}

QString EncryptText(CipherService& cipher, const QString& text, const QString& keyText)
{
    // On failure the text comes back unencrypted, so a server name or port is not lost.
    return encrypted(cipher, text, keyText).value_or(text);
}

QString DecryptText(CipherService& cipher, const QString& text, const QString& keyText)
{
    const QByteArray stored = text.toUtf8();
    const QByteArray key = keyText.toUtf8();
    auto result = runCipher([&](char* out) {
        return cipher.Decrypt(stored.constData(), kCipherBufferSize, out, key.constData());
    });
    // The stored text is returned as it stands when it cannot be decrypted, so callers cannot tell
    // that case from a decrypted text.
    if (!result)
        return text;
    return QString::fromUtf8(*result);
}

SettingsCipher::SettingsCipher(CipherService& cipher, const CipherKeyConstants& keys) : cipher_(cipher), keys_(keys) {}

QString SettingsCipher::encryptPassword(const QString& text, uint32_t constant)
{
    // A password that cannot be encrypted gives an empty text, so the plain password is not passed
    // on to be stored.
    return encrypted(cipher_, text, CipherKeyText(constant)).value_or(QString());
}

QString SettingsCipher::EncryptProxyServerName(const QString& text)
{
    return EncryptText(cipher_, text, CipherKeyText(keys_.ProxyServerName));
}

QString SettingsCipher::EncryptProxyServerPort(const QString& text)
{
    return EncryptText(cipher_, text, CipherKeyText(keys_.ProxyServerPort));
}

QString SettingsCipher::EncryptProxyServerUserId(const QString& text)
{
    return EncryptText(cipher_, text, CipherKeyText(keys_.ProxyServerUserId));
}

QString SettingsCipher::EncryptProxyServerPassword(const QString& text)
{
    return encryptPassword(text, keys_.ProxyServerPassword);
}

QString SettingsCipher::EncryptSMTPServerPassword(const QString& text)
{
    return encryptPassword(text, keys_.SMTPServerPassword);
}

QString SettingsCipher::DecryptProxyServerName(const QString& text)
{
    return DecryptText(cipher_, text, CipherKeyText(keys_.ProxyServerName));
}

QString SettingsCipher::DecryptProxyServerPort(const QString& text)
{
    return DecryptText(cipher_, text, CipherKeyText(keys_.ProxyServerPort));
}

QString SettingsCipher::DecryptProxyServerUserId(const QString& text)
{
    return DecryptText(cipher_, text, CipherKeyText(keys_.ProxyServerUserId));
}

QString SettingsCipher::DecryptProxyServerPassword(const QString& text)
{
    // Decrypting has no special case for passwords: a failed call gives back the stored text, as
    // for the other fields.
    return DecryptText(cipher_, text, CipherKeyText(keys_.ProxyServerPassword));
}

QString SettingsCipher::DecryptSMTPServerPassword(const QString& text)
{
    return DecryptText(cipher_, text, CipherKeyText(keys_.SMTPServerPassword));
}

} // namespace shell
