// The exports of the built libHalvern.so, loaded the way the main program loads it.
#include "halvern/Halvern.h"

#include "platform/Module.h"
#include "platform/Registry.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

namespace {

constexpr const char* kInstallKey = "SOFTWARE\\Velmora Technologies, Inc.\\Installed Software\\";

class HalvernTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        ASSERT_TRUE(module.load(HALVERN_LIBRARY)) << module.errorText();
        encrypt = module.function<HalvernEncryptFn>("Encrypt");
        decrypt = module.function<HalvernDecryptFn>("Decrypt");
        encryptForUrl = module.function<HalvernEncryptForURLFn>("EncryptForURL");
        decryptFromUrl = module.function<HalvernDecryptFromURLFn>("DecryptFromURL");
        encryptWithId = module.function<HalvernEncryptWithIdFn>("EncryptWithId");
        decryptWithId = module.function<HalvernDecryptWithIdFn>("DecryptWithId");
        curTime = module.function<HalvernCurTimeUTCFn>("CurTimeUTC");
        installPath = module.function<HalvernAppInstallPathFn>("AppInstallPath");
        ASSERT_TRUE(encrypt && decrypt && encryptForUrl && decryptFromUrl && encryptWithId && decryptWithId && curTime
                    && installPath);
    }

    // Result code and buffer text of one call with a buffer of `size` bytes (plus a guard).
    struct Call {
        int32_t code;
        std::string text;
    };
    template <class F>
    Call run(int32_t size, F&& f)
    {
        std::string buffer(static_cast<size_t>(size) + 16, '#');
        const int32_t code = f(buffer.data());
        EXPECT_EQ(buffer.substr(static_cast<size_t>(size)), std::string(16, '#')) << "wrote past the buffer";
        return {code, std::string(buffer.c_str())};
    }
    Call enc(const std::string& text, const char* key, int32_t size = 100)
    {
        return run(size, [&](char* out) { return encrypt(text.c_str(), size, out, key); });
    }
    Call dec(const std::string& text, const char* key, int32_t size = 100)
    {
        return run(size, [&](char* out) { return decrypt(text.c_str(), size, out, key); });
    }

    platform::Module module;
    HalvernEncryptFn encrypt = nullptr;
    HalvernDecryptFn decrypt = nullptr;
    HalvernEncryptForURLFn encryptForUrl = nullptr;
    HalvernDecryptFromURLFn decryptFromUrl = nullptr;
    HalvernEncryptWithIdFn encryptWithId = nullptr;
    HalvernDecryptWithIdFn decryptWithId = nullptr;
    HalvernCurTimeUTCFn curTime = nullptr;
    HalvernAppInstallPathFn installPath = nullptr;
};

TEST_F(HalvernTest, RoundTripsAndCipherTextLengths)
{
    const struct {
        std::string text;
        size_t base64Length;
    } cases[] = {
        {"", 12},
        {"a", 24},
        {"password", 24},
        {std::string(57, 'x'), 96},
        {std::string(64, 'y'), 96},
        {"caf\xc3\xa9 \xff\x01", 24},
    };
    for (const auto& c : cases) {
        const Call e = enc(c.text, "key-one");
        ASSERT_EQ(e.code, 0) << c.text;
        EXPECT_EQ(e.text.size(), c.base64Length) << c.text;
        const Call d = dec(e.text, "key-one");
        EXPECT_EQ(d.code, 0);
        EXPECT_EQ(d.text, c.text);
    }
}

TEST_F(HalvernTest, ResultMustBeShorterThanTheBuffer)
{
    // 65 bytes need 108 characters: too many for the main program's 100-byte buffer.
    const Call tooLong = enc(std::string(65, 'p'), "k");
    EXPECT_EQ(tooLong.code, HALVERN_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooLong.text, "");

    // A result exactly outSize long does not fit; one byte more does.
    const Call full = enc("abc", "k");
    ASSERT_EQ(full.code, 0);
    const auto n = static_cast<int32_t>(full.text.size());
    EXPECT_EQ(enc("abc", "k", n).code, HALVERN_BUFFER_TOO_SMALL);
    EXPECT_EQ(enc("abc", "k", n).text, "");
    EXPECT_EQ(enc("abc", "k", n + 1).text, full.text);

    EXPECT_EQ(dec(full.text, "k", 3).code, HALVERN_BUFFER_TOO_SMALL);
    EXPECT_EQ(dec(full.text, "k", 3).text, "");
    EXPECT_EQ(dec(full.text, "k", 4).text, "abc");

    const Call url = run(100, [&](char* out) { return encryptForUrl("abc", 100, out); });
    ASSERT_EQ(url.code, 0);
    const auto u = static_cast<int32_t>(url.text.size());
    EXPECT_EQ(run(u, [&](char* out) { return encryptForUrl("abc", u, out); }).code, HALVERN_BUFFER_TOO_SMALL);
    EXPECT_EQ(run(3, [&](char* out) { return decryptFromUrl(url.text.c_str(), 3, out); }).code,
              HALVERN_BUFFER_TOO_SMALL);

    const Call id = run(100, [&](char* out) { return encryptWithId("user7", "abc", 100, out); });
    ASSERT_EQ(id.code, 0);
    EXPECT_EQ(run(u, [&](char* out) { return encryptWithId("user7", "abc", u, out); }).code,
              HALVERN_BUFFER_TOO_SMALL);
    EXPECT_EQ(run(3, [&](char* out) { return decryptWithId("user7", id.text.c_str(), 3, out); }).code,
              HALVERN_BUFFER_TOO_SMALL);

    // A buffer of no bytes at all is never written.
    EXPECT_EQ(run(0, [&](char* out) { return encrypt("abc", 0, out, "k"); }).code, HALVERN_BUFFER_TOO_SMALL);
}

TEST_F(HalvernTest, DecipherFailures)
{
    const Call e = enc("secret", "right");
    ASSERT_EQ(e.code, 0);
    const char* kDecryptError = "cCipher: ERROR: Unable to decrypt data.";
    const std::string failing[] = {"", "QUJD", e.text.substr(0, 12), "not base64 at all!"};
    for (const std::string& text : failing) {
        const Call d = dec(text, "right");
        EXPECT_EQ(d.code, HALVERN_CIPHER_FAILED) << text;
        EXPECT_EQ(d.text, kDecryptError) << text;
    }
    const Call wrongKey = dec(e.text, "wrong");
    EXPECT_EQ(wrongKey.code, HALVERN_CIPHER_FAILED);
    EXPECT_EQ(wrongKey.text, kDecryptError);

    // The error text is cut to the buffer.
    const Call cut = dec("", "right", 9);
    EXPECT_EQ(cut.code, HALVERN_CIPHER_FAILED);
    EXPECT_EQ(cut.text, "cCipher:");

    // An empty key cannot key the cipher.
    const Call noKey = enc("x", "");
    EXPECT_EQ(noKey.code, HALVERN_CIPHER_FAILED);
    EXPECT_EQ(noKey.text, "cCipher: ERROR: Key not set.");
    EXPECT_EQ(dec(e.text, "").text, "cCipher: ERROR: Key not set.");
}

TEST_F(HalvernTest, NullArguments)
{
    char out[100] = "unchanged";
    EXPECT_EQ(encrypt(nullptr, 100, out, "k"), HALVERN_NULL_ARGUMENT);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(encrypt("x", 100, nullptr, "k"), HALVERN_NULL_ARGUMENT);
    EXPECT_EQ(decrypt(nullptr, 100, out, "k"), HALVERN_NULL_ARGUMENT);
    EXPECT_EQ(encryptForUrl(nullptr, 100, out), HALVERN_NULL_ARGUMENT);
    EXPECT_EQ(decryptFromUrl("x", 100, nullptr), HALVERN_NULL_ARGUMENT);
    EXPECT_EQ(encryptWithId(nullptr, "x", 100, out), HALVERN_NULL_ARGUMENT);
    EXPECT_EQ(decryptWithId(nullptr, "x", 100, out), HALVERN_NULL_ARGUMENT);
    EXPECT_EQ(encryptWithId("id", nullptr, 100, out), HALVERN_NULL_ARGUMENT);
    EXPECT_EQ(curTime(nullptr, 100), HALVERN_NULL_ARGUMENT);
    int32_t size = 10;
    EXPECT_EQ(installPath(nullptr, &size), HALVERN_NULL_ARGUMENT);
    char16_t wide[10];
    EXPECT_EQ(installPath(wide, nullptr), HALVERN_NULL_ARGUMENT);
    EXPECT_STREQ(out, "unchanged");
}

TEST_F(HalvernTest, KeyTexts)
{
    // A null key is the library's pass phrase, whose default is the shared key text.
    EXPECT_EQ(enc("text", nullptr).text, enc("text", "tinderquay").text);
    EXPECT_EQ(dec(enc("text", nullptr).text, "tinderquay").text, "text");
    EXPECT_EQ(dec(enc("text", "tinderquay").text, nullptr).text, "text");
    // Only the first 16 bytes count; a shorter key is repeated to 16 bytes.
    EXPECT_EQ(enc("text", "0123456789abcdefXYZ").text, enc("text", "0123456789abcdef").text);
    EXPECT_EQ(enc("text", "12345678").text, enc("text", "1234567812345678").text);
    EXPECT_NE(enc("text", "12345678").text, enc("text", "12345679").text);

    // The pass phrase is a machine setting.
    ASSERT_TRUE(platform::Registry::setString(platform::RegRoot::LocalMachine, kInstallKey, "CipherKeyText", "other"));
    EXPECT_EQ(enc("text", nullptr).text, enc("text", "other").text);
    EXPECT_EQ(run(100, [&](char* out) { return encryptForUrl("text", 100, out); }).text.size(), 24u);
}

TEST_F(HalvernTest, UrlFormSwapsTheLastTwoBase64Characters)
{
    // Look for a text whose Base64 cipher text holds both "+" and "/".
    std::string text;
    std::string standard;
    for (int i = 0; i < 2000; ++i) {
        text = "probe" + std::to_string(i);
        standard = enc(text, nullptr).text;
        if (standard.find('+') != std::string::npos && standard.find('/') != std::string::npos)
            break;
    }
    ASSERT_NE(standard.find('+'), std::string::npos);
    ASSERT_NE(standard.find('/'), std::string::npos);

    const Call url = run(100, [&](char* out) { return encryptForUrl(text.c_str(), 100, out); });
    ASSERT_EQ(url.code, 0);
    EXPECT_EQ(url.text.find_first_of("+/"), std::string::npos);
    std::string expected = standard;
    for (char& c : expected)
        c = c == '+' ? '_' : c == '/' ? '-' : c;
    EXPECT_EQ(url.text, expected);

    const Call back = run(100, [&](char* out) { return decryptFromUrl(url.text.c_str(), 100, out); });
    EXPECT_EQ(back.code, 0);
    EXPECT_EQ(back.text, text);
    // The standard form does not decipher as the URL form.
    EXPECT_EQ(run(100, [&](char* out) { return decryptFromUrl(standard.c_str(), 100, out); }).code,
              HALVERN_CIPHER_FAILED);
}

TEST_F(HalvernTest, IdKeyedCipher)
{
    const Call e = run(100, [&](char* out) { return encryptWithId("user-7", "token", 100, out); });
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(run(100, [&](char* out) { return decryptWithId("user-7", e.text.c_str(), 100, out); }).text, "token");
    const Call other = run(100, [&](char* out) { return decryptWithId("user-8", e.text.c_str(), 100, out); });
    EXPECT_EQ(other.code, HALVERN_CIPHER_FAILED);
    EXPECT_EQ(other.text, "cCipher: ERROR: Unable to decrypt data.");
    // The id key is not the id itself.
    EXPECT_EQ(dec(e.text, "user-7").code, HALVERN_CIPHER_FAILED);
    // Short ids are padded: "ab" and "ab\0" are the same id, and both differ from "abc".
    const Call shortId = run(100, [&](char* out) { return encryptWithId("ab", "x", 100, out); });
    ASSERT_EQ(shortId.code, 0);
    EXPECT_EQ(run(100, [&](char* out) { return decryptWithId("ab", shortId.text.c_str(), 100, out); }).text, "x");
    EXPECT_EQ(run(100, [&](char* out) { return decryptWithId("abc", shortId.text.c_str(), 100, out); }).code,
              HALVERN_CIPHER_FAILED);
    // Long ids work as well.
    const std::string longId(40, 'q');
    const Call longE = run(100, [&](char* out) { return encryptWithId(longId.c_str(), "y", 100, out); });
    EXPECT_EQ(run(100, [&](char* out) { return decryptWithId(longId.c_str(), longE.text.c_str(), 100, out); }).text,
              "y");
}

class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone)
    {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(HalvernTest, CurTimeUTC)
{
    char small[64];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(curTime(small, 49), HALVERN_TIME_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[0], 'z');

    const std::regex shape(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.0000000[+-]\d{2}:\d{2})");
    const struct {
        const char* zone;
        const char* offsets[2]; // standard and daylight-saving time
    } zones[] = {
        {"UTC", {"+00:00", "+00:00"}},
        {"Asia/Kolkata", {"+05:30", "+05:30"}},
        {"America/St_Johns", {"-03:30", "-02:30"}},
        {"Europe/Berlin", {"+01:00", "+02:00"}},
    };
    for (const auto& z : zones) {
        TimeZoneScope scope(z.zone);
        char out[50];
        ASSERT_EQ(curTime(out, 50), 0) << z.zone;
        const std::string text(out);
        EXPECT_EQ(text.size(), 33u) << text;
        EXPECT_TRUE(std::regex_match(text, shape)) << text;
        const std::string offset = text.substr(27);
        EXPECT_TRUE(offset == z.offsets[0] || offset == z.offsets[1]) << z.zone << ": " << text;

        // The date and time are local time.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char day[11];
        std::strftime(day, sizeof day, "%Y-%m-%d", &local);
        if (local.tm_hour != 23 || local.tm_min != 59) {
            EXPECT_EQ(text.substr(0, 10), day) << z.zone;
        }
    }
}

TEST_F(HalvernTest, AppInstallPath)
{
    char16_t out[64];
    std::fill(std::begin(out), std::end(out), u'#');
    int32_t size = 64;
    EXPECT_EQ(installPath(out, &size), HALVERN_NO_INSTALL_PATH);
    EXPECT_EQ(size, 64);

    const std::string folder = "/opt/Velmora/Lucivue \xc3\xa9"; // 22 characters, one of them not ASCII
    ASSERT_TRUE(platform::Registry::setString(platform::RegRoot::LocalMachine, kInstallKey, "InstallPath", folder));
    const std::u16string expected = u"/opt/Velmora/Lucivue \u00e9";
    const auto length = static_cast<int32_t>(expected.size());

    size = length; // no room for the terminator
    EXPECT_EQ(installPath(out, &size), HALVERN_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, length);
    EXPECT_EQ(out[0], u'#');

    size = length + 1;
    EXPECT_EQ(installPath(out, &size), 0);
    EXPECT_EQ(size, length);
    EXPECT_EQ(std::u16string(out), expected);
    EXPECT_EQ(out[length + 1], u'#');
}

} // namespace
