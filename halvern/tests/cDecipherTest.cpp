#include "halvern/cDecipher.h"
#include "halvern/cHex.h"
#include "halvern/KeyFromId.h"

#include "base/cCipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(cHex, Decode)
{
    cHex hex;
    size_t count = 99;
    const char* bytes = hex.decode("00FF7A4", &count); // the last odd digit is ignored
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(bytes, count), std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(bytes[3], '\0');

    EXPECT_NE(hex.decode("", &count), nullptr);
    EXPECT_EQ(count, 0u);

    count = 7;
    for (const char* bad : {"0f", "G0", "1 ", "-1", "0:"}) {
        EXPECT_EQ(hex.decode(bad, &count), nullptr) << bad;
        EXPECT_EQ(count, 7u);
    }
    EXPECT_EQ(hex.decode(nullptr, &count), nullptr);
}

TEST(cDecipher, EveryFormDeciphersWhatTheCipherMade)
{
    const std::string data("pass\0word", 9);
    for (uint16_t form : {cCipher::kBase64, cCipher::kBase64Url, cCipher::kHex, cCipher::kRaw}) {
        cCipher cipher("some key", form);
        const char* text = cipher.encryptString(data.data(), data.size());
        ASSERT_NE(text, nullptr);
        const std::string cipherText(text, cipher.outputLength());

        cDecipher decipher("some key", form);
        uint32_t count = static_cast<uint32_t>(cipherText.size());
        const char* plain = decipher.decryptString(cipherText.c_str(), &count);
        ASSERT_NE(plain, nullptr) << form;
        EXPECT_EQ(std::string(plain, count), data) << form;
        EXPECT_EQ(decipher.errorText(), nullptr);
    }
}

TEST(cDecipher, Errors)
{
    uint32_t count = 5;
    cDecipher noKey(nullptr, cCipher::kBase64);
    EXPECT_EQ(noKey.decryptString("AAAA", &count), nullptr);
    EXPECT_STREQ(noKey.errorText(), "cCipher: ERROR: Key not set.");
    EXPECT_EQ(count, 5u);

    cDecipher hex("k", cCipher::kHex);
    EXPECT_EQ(hex.decryptString("zz", &count), nullptr);
    EXPECT_STREQ(hex.errorText(), "cCipher: ERROR: Unable to decode data.");
    EXPECT_EQ(count, 0u);

    cDecipher unknown("k", 9);
    EXPECT_EQ(unknown.decryptString("AAAA", &count), nullptr);
    EXPECT_STREQ(unknown.errorText(), "cCipher: ERROR: Unable to decode data.");

    count = 5;
    cDecipher short8("k", cCipher::kBase64);
    EXPECT_EQ(short8.decryptString("AAAAAAAAAAA=", &count), nullptr); // 8 zero bytes: the CRC fails
    EXPECT_STREQ(short8.errorText(), "cCipher: ERROR: Unable to decrypt data.");
    EXPECT_EQ(count, 0u);
}

TEST(deriveKeyFromId, PadsShortIdsAndMasksEveryByte)
{
    const std::string shortKey = deriveKeyFromId("ab");
    EXPECT_EQ(shortKey.size(), 10u);
    EXPECT_EQ(shortKey, deriveKeyFromId(std::string("ab\0\0", 4)));
    EXPECT_NE(shortKey.substr(0, 2), "ab");
    // The padding takes the mask's bytes, none of which is zero.
    EXPECT_EQ(shortKey.find('\0'), std::string::npos);
    EXPECT_EQ(deriveKeyFromId(std::string(25, 'x')).size(), 25u);
    // The mask repeats every 10 bytes.
    const std::string longKey = deriveKeyFromId(std::string(20, 'x'));
    EXPECT_EQ(longKey.substr(0, 10), longKey.substr(10, 10));
}

} // namespace
