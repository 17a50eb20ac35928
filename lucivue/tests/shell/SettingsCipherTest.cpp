/*
 * Tests the enciphering of settings texts at two levels. FakeCipher stands in for the library
 * where the subject is key choice or failure handling, because its output shows the key and its
 * failures can be ordered. HalvernLibrary is then loaded from the build to test real round trips,
 * the length limit and the rules for finding the library. SettingsCipher works through the
 * CipherService passed to it, so the same calls run on either one.
 */
#include "shell/SettingsCipher.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "platform/Registry.h"
#include "shell/HalvernLibrary.h"
#include "testing/TempEnv.h"

using namespace shell;

namespace {

// A cipher with the library's buffer contract: "key:" followed by the text reversed.
class FakeCipher : public CipherService {
public:
    // Any value but 0 makes each later call with valid pointers return that code and leave an
    // empty text in the output.
    int32_t failWith = 0;
    // A set, so its size is the number of different keys used, however many calls were made.
    std::set<std::string> keysSeen;

    // The key stays readable in the result: "abc" under key K becomes "K:cba".
    int32_t Encrypt(const char* text, int32_t outSize, char* out, const char* keyText) override
    {
        if (!text || !out)
            return -3;
        keysSeen.insert(keyText ? keyText : "");
        const std::string body(text);
        return put(std::string(keyText) + ":" + std::string(body.rbegin(), body.rend()), outSize, out);
    }
    int32_t Decrypt(const char* cipherText, int32_t outSize, char* out, const char* keyText) override
    {
        if (!cipherText || !out)
            return -3;
        // The prefix serves as the key check: "K:cba" deciphers under K alone.
        const std::string prefix = std::string(keyText) + ":";
        const std::string text(cipherText);
        // A wrong key gives -2 and a message in the output buffer, so callers must look at the
        // code before they use the text.
        if (text.rfind(prefix, 0) != 0)
            return put("cCipher: ERROR: Unable to decrypt data.", outSize, out, -2);
        const std::string body = text.substr(prefix.size());
        return put(std::string(body.rbegin(), body.rend()), outSize, out);
    }

private:
    int32_t put(const std::string& result, int32_t outSize, char* out, int32_t code = 0)
    {
        // Comes first so that the early returns with failWith or -1 leave an empty text and not
        // old contents.
        out[0] = '\0';
        if (failWith)
            return failWith;
        if (code != 0) {
            // strncpy writes no zero byte when the text fills the space, so the next line sets
            // one.
            std::strncpy(out, result.c_str(), static_cast<size_t>(outSize) - 1);
            out[outSize - 1] = '\0';
            return code;
        }
        // The terminating zero needs a place too: three characters fit an outSize of 4, but not of
        // 3.
        if (static_cast<int32_t>(result.size()) >= outSize)
            return -1;
        std::memcpy(out, result.c_str(), result.size() + 1);
        return 0;
    }
};

TEST(SettingsCipher, KeyTexts)
{
    // Upper-case hexadecimal without leading zeros, so the text has one to eight characters.
    EXPECT_EQ(CipherKeyText(0x0000ABCDu), QStringLiteral("ABCD"));
    EXPECT_EQ(CipherKeyText(0xFFFFFFFFu), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(CipherKeyText(0), QStringLiteral("0"));

    // Each kind enciphers under its own key.
    FakeCipher fake;
    SettingsCipher cipher(fake, CipherKeyConstants{});
    cipher.EncryptProxyServerName(QStringLiteral("a"));
    cipher.EncryptProxyServerPort(QStringLiteral("a"));
    cipher.EncryptProxyServerUserId(QStringLiteral("a"));
    cipher.EncryptProxyServerPassword(QStringLiteral("a"));
    cipher.EncryptSMTPServerPassword(QStringLiteral("a"));
    // One text enciphered five times gives five different keys, so no two kinds share one.
    EXPECT_EQ(fake.keysSeen.size(), 5u);
    // The part before the colon is the key text for proxy names.
    EXPECT_EQ(cipher.EncryptProxyServerName(QStringLiteral("abc")), QStringLiteral("5A17C3E9:cba"));
    EXPECT_EQ(cipher.DecryptProxyServerName(QStringLiteral("5A17C3E9:cba")), QStringLiteral("abc"));
}

TEST(SettingsCipher, TheConstantsAreMachineSettings)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    // With nothing set on the machine, the built-in constants apply.
    EXPECT_EQ(LoadCipherKeyConstants().SMTPServerPassword, CipherKeyConstants{}.SMTPServerPassword);
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::LocalMachine, "SOFTWARE\\Tessaron\\Lucivue\\Cipher",
                                             "SMTPServerPassword", 0x1234u));
    const CipherKeyConstants keys = LoadCipherKeyConstants();
    EXPECT_EQ(keys.SMTPServerPassword, 0x1234u);
    // A setting replaces its own constant and leaves the others at their built-in values.
    EXPECT_EQ(keys.ProxyServerName, CipherKeyConstants{}.ProxyServerName);
}

TEST(SettingsCipher, FailuresNeverStoreAPasswordInTheClear)
{
    FakeCipher fake;
    SettingsCipher cipher(fake, CipherKeyConstants{});
    for (int32_t code : {-1, -2, -3}) {
        fake.failWith = code;
        // The general functions return their input when the cipher fails, in both directions.
        EXPECT_EQ(EncryptText(fake, QStringLiteral("text"), QStringLiteral("K")), QStringLiteral("text"));
        EXPECT_EQ(DecryptText(fake, QStringLiteral("stored"), QStringLiteral("K")), QStringLiteral("stored"));
        EXPECT_EQ(cipher.EncryptProxyServerName(QStringLiteral("proxy")), QStringLiteral("proxy"));
        EXPECT_EQ(cipher.EncryptProxyServerUserId(QStringLiteral("me")), QStringLiteral("me"));
        EXPECT_EQ(cipher.EncryptProxyServerPort(QStringLiteral("80")), QStringLiteral("80"));
        // Passwords are the exception: on failure the result is empty, so the caller has no plain
        // text to store.
        EXPECT_EQ(cipher.EncryptProxyServerPassword(QStringLiteral("secret")), QString());
        EXPECT_EQ(cipher.EncryptSMTPServerPassword(QStringLiteral("secret")), QString());
    }
}

TEST(SettingsCipher, WithTheCipherLibrary)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    HalvernLibrary halvern(settingstest::halvernPath());
    ASSERT_TRUE(halvern.load()) << halvern.errorText();
    SettingsCipher cipher(halvern, CipherKeyConstants{});

    // Contains a letter outside ASCII and a space, which must survive the conversion to the
    // library's char text and back.
    const QString password = QStringLiteral("p\u00e4ssword 1");
    const QString stored = cipher.EncryptProxyServerPassword(password);
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, password);
    EXPECT_EQ(cipher.DecryptProxyServerPassword(stored), password);
    // Another kind's key does not decipher it: the stored text comes back as it is.
    EXPECT_EQ(cipher.DecryptSMTPServerPassword(stored), stored);
    // A value stored in the clear reads as stored.
    EXPECT_EQ(cipher.DecryptProxyServerName(QStringLiteral("proxy.example")), QStringLiteral("proxy.example"));

    // 64 bytes fit the 100-character buffer (96 characters); 65 do not.
    const QString fits(64, u'x');
    const QString tooLong(65, u'x');
    EXPECT_EQ(cipher.EncryptSMTPServerPassword(fits).size(), 96);
    EXPECT_EQ(cipher.EncryptSMTPServerPassword(tooLong), QString());
    EXPECT_EQ(cipher.EncryptProxyServerPassword(tooLong), QString());
    // Too long a name falls back to its plain text, while the two passwords above become empty.
    EXPECT_EQ(cipher.EncryptProxyServerName(tooLong), tooLong);
}

TEST(HalvernLibrary, LoadsByAbsolutePathOnly)
{
    // Tells where the library is looked for, without loading it.
    const auto candidates = HalvernLibrary::candidatePaths();
    ASSERT_FALSE(candidates.empty());
    for (const auto& path : candidates) {
        EXPECT_TRUE(path.is_absolute()) << path;
        EXPECT_EQ(path.filename(), "libHalvern.so");
    }
    // The tests run from the build's bin folder, so the first place is the build's lib folder.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(candidates.front(), settingstest::halvernPath(), ec)) << candidates.front();

    // A relative path is refused before use. Encrypt may still be called after the failed load: it
    // returns -2 and puts the reason into the output buffer.
    HalvernLibrary relative("libHalvern.so");
    EXPECT_FALSE(relative.load());
    char out[100];
    EXPECT_EQ(relative.Encrypt("x", 100, out, "k"), -2);
    EXPECT_NE(std::string(out).find("relative"), std::string::npos) << out;

    HalvernLibrary missing("/nonexistent/libHalvern.so");
    // A size of 5 leaves room for four characters and the zero byte, so the message is cut to fit.
    EXPECT_EQ(missing.Decrypt("x", 5, out, "k"), -2);
    EXPECT_LT(std::strlen(out), 5u);

    // Given no path, the object has to find the library itself.
    HalvernLibrary found;
    ASSERT_TRUE(found.load()) << found.errorText();
    ASSERT_NE(found.curTimeUTC(), nullptr);
    char time[50];
    // Returns 0 on success; the text of 33 characters and its zero byte fit the 50.
    EXPECT_EQ(found.curTimeUTC()(time, 50), 0);
    EXPECT_EQ(std::strlen(time), 33u);
}

} // namespace
