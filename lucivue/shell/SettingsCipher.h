#pragma once
// The enciphered values of the settings store: proxy name, port, user id and password and the
// mail-server password. Each kind has its own key text, the upper-case hexadecimal text of a
// 32-bit constant of its own. The constants are machine settings (HKLM
// "SOFTWARE\Tessaron\Lucivue\Cipher", DWORD values named after the kind) with built-in
// defaults; a store written with one set of constants deciphers only with the same set.
//
// This is obfuscation, not protection: the keys travel with the program. The store file is
// private to the user (mode 0600) and no value, plain or enciphered, is ever logged.
#include <cstdint>

#include <QString>

#include "shell/CipherService.h"

namespace shell {

inline constexpr int32_t kCipherBufferSize = 100; // enciphered texts are at most 99 characters

struct CipherKeyConstants {
    uint32_t ProxyServerName = 0x5A17C3E9u;
    uint32_t ProxyServerPort = 0x2B94D06Fu;
    uint32_t ProxyServerUserId = 0x7E3158A4u;
    uint32_t ProxyServerPassword = 0x13C6F2BDu;
    uint32_t SMTPServerPassword = 0x6D0A9E57u;
};

// The defaults above, with any value the machine registry sets in their place.
CipherKeyConstants LoadCipherKeyConstants();
// "5A17C3E9": upper-case digits, no leading zeros.
QString CipherKeyText(uint32_t constant);

// Encrypt / Decrypt with a 100-byte buffer; on any result other than 0 the text comes back as
// it was passed (so a value stored in the clear still reads).
QString EncryptText(CipherService& cipher, const QString& text, const QString& keyText);
QString DecryptText(CipherService& cipher, const QString& text, const QString& keyText);

class SettingsCipher {
public:
    explicit SettingsCipher(CipherService& cipher, const CipherKeyConstants& keys = LoadCipherKeyConstants());

    // The password wrappers give an empty text when enciphering fails, so a password is never
    // stored in the clear; the other three give the plain input then.
    QString EncryptProxyServerName(const QString& text);
    QString EncryptProxyServerPort(const QString& text);
    QString EncryptProxyServerUserId(const QString& text);
    QString EncryptProxyServerPassword(const QString& text);
    QString EncryptSMTPServerPassword(const QString& text);

    QString DecryptProxyServerName(const QString& text);
    QString DecryptProxyServerPort(const QString& text);
    QString DecryptProxyServerUserId(const QString& text);
    QString DecryptProxyServerPassword(const QString& text);
    QString DecryptSMTPServerPassword(const QString& text);

private:
    QString encryptPassword(const QString& text, uint32_t constant);

    CipherService& cipher_;
    CipherKeyConstants keys_;
};

} // namespace shell
