/*
 * Checks cBase64 and cCipher from the caller's side. The cBase64 tests pin known vectors, lenient
 * decoding and alphabet changes. The cCipher tests then undo the output text with that coder or a
 * hex loop and hand the binary frame to cIDEA, so each output form is proved by reading it back.
 * The key text behind cipherKeyText() is shared by the whole process, so the test that changes it
 * also restores it.
 */
#include "base/cBase64.h"
#include "base/cCipher.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(cBase64, EncodesAndDecodesTheRfcVectors)
{
    struct Case {
        const char* plain;
        const char* text;
    };
    const Case cases[] = {{"", ""},           {"f", "Zg=="},        {"fo", "Zm8="},
                          {"foo", "Zm9v"},    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};
    cBase64 coder;
    for (const Case& c : cases) {
        // A value that no case expects: the empty text then proves that encode writes 0 and does
        // not leave the variable alone.
        size_t length = 99;
        EXPECT_STREQ(c.text, coder.encode(c.plain, std::strlen(c.plain), &length)) << c.plain;
        EXPECT_EQ(std::strlen(c.text), length);
        // Four characters for each started group of three bytes: 4 bytes give 4 * (6 / 3) = 8.
        EXPECT_EQ(4 * ((std::strlen(c.plain) + 2) / 3), length);
        const char* back = coder.decode(c.text, &length);
        EXPECT_EQ(std::strlen(c.plain), length) << c.text;
        EXPECT_EQ(std::string(c.plain), std::string(back, length));
        EXPECT_EQ('\0', back[length]); // terminated
    }
}

TEST(cBase64, DecodeRules)
{
    cBase64 coder;
    size_t length = 0;
    // One "=" gives 3 x (groups - 1) + 2 bytes; "==" gives 3 x (groups - 1) + 1.
    coder.decode("Zm9vYmE=", &length);
    EXPECT_EQ(5u, length);
    coder.decode("Zm9vYg==", &length);
    EXPECT_EQ(4u, length);
    // Without padding a last incomplete group is ignored.
    const char* out = coder.decode("Zm9vYg", &length);
    EXPECT_EQ(std::string("foo"), std::string(out, length));
    // A character outside the alphabet early on ends the decoding after the complete groups.
    out = coder.decode("Zm9vY*bar=", &length);
    // Only the first four characters form a complete group; the Y before the star is dropped too.
    EXPECT_EQ(std::string("foo"), std::string(out, length));
    coder.decode(nullptr, &length);
    EXPECT_EQ(0u, length);
}

TEST(cBase64, BinaryRoundTrip)
{
    // Holds a zero byte too, so the result is compared by length and memcmp. 256 is 85 * 3 + 1, so
    // a padded group ends the text.
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    cBase64 coder;
    const std::string text = coder.encode(data.data(), data.size());
    size_t length = 0;
    const char* back = coder.decode(text.c_str(), &length);
    ASSERT_EQ(data.size(), length);
    EXPECT_EQ(0, std::memcmp(back, data.data(), length));
}

TEST(cBase64, UrlFormSwapsTheLastTwoCharacters)
{
    // 0xFB 0xEF 0xFF encodes to indices 62, 62, 63, 63: "++//" in the standard form.
    const uint8_t data[] = {0xFB, 0xEF, 0xFF};
    cBase64 coder;
    EXPECT_STREQ("++//", coder.encode(data, 3));
    // Index 62 becomes _ and 63 becomes -, the reverse of the RFC 4648 URL alphabet, so other URL
    // decoders would give different bytes.
    EXPECT_STREQ("__--", coder.encodeUrlForm(data, 3));
    // The standard alphabet is back afterwards.
    EXPECT_STREQ(cBase64::kStandardAlphabet, coder.alphabet());
    size_t length = 0;
    const char* back = coder.decodeUrl("__--", &length);
    ASSERT_EQ(3u, length);
    EXPECT_EQ(0, std::memcmp(back, data, 3));
}

TEST(cBase64, ReplaceAlphabetChar)
{
    cBase64 coder;
    EXPECT_FALSE(coder.replaceAlphabetChar('+', 'A')); // already in the alphabet
    EXPECT_FALSE(coder.replaceAlphabetChar('*', '!')); // nothing to replace
    // Succeeds because the two refused calls left + in place. Index 62 is now written as !.
    EXPECT_TRUE(coder.replaceAlphabetChar('+', '!'));
    const uint8_t data[] = {0xFB, 0xEF, 0xFF};
    EXPECT_STREQ("!!//", coder.encode(data, 3));
}

TEST(CipherKeyText, DefaultsAndCanBeChanged)
{
    EXPECT_EQ("tinderquay", cipherKeyText());
    setCipherKeyText("another");
    EXPECT_EQ("another", cipherKeyText());
    resetCipherKeyText();
    EXPECT_EQ(kDefaultCipherKeyText, cipherKeyText());
}

// Deciphers without cCipher. A function that returns a value can use EXPECT but not ASSERT, so
// after a failure the caller still gets out. The null test is there because lastError() can be
// null, which must not be streamed as text.
std::vector<uint8_t> decipher(const std::string& key, const uint8_t* frame, size_t length)
{
    cIDEA idea;
    idea.setKey(key.c_str());
    std::vector<uint8_t> out;
    EXPECT_EQ(0, idea.decrypt(frame, length, out)) << (idea.lastError() ? idea.lastError() : "");
    return out;
}

TEST(cCipher, EveryOutputFormDeciphersToTheData)
{
    const std::string key = cipherKeyText();
    const std::string data = "user:p@ss word";
    cBase64 coder;

    // A form without a case below would leave frame empty and stop at the size check.
    for (uint16_t form = 0; form <= 3; ++form) {
        cCipher cipher(key.c_str(), form);
        const char* out = cipher.encryptString(data.data(), data.size());
        ASSERT_NE(nullptr, out) << "form " << form;
        std::vector<uint8_t> frame;
        switch (form) {
        case cCipher::kBase64: {
            size_t n = 0;
            const char* b = coder.decode(out, &n);
            frame.assign(b, b + n);
            EXPECT_EQ(std::strlen(out), cipher.outputLength());
            break;
        }
        case cCipher::kBase64Url: {
            EXPECT_EQ(nullptr, std::strpbrk(out, "+/"));
            size_t n = 0;
            const char* b = coder.decodeUrl(out, &n);
            frame.assign(b, b + n);
            break;
        }
        case cCipher::kHex: {
            const std::string hex(out);
            ASSERT_EQ(cipher.outputLength(), hex.size());
            for (size_t i = 0; i < hex.size(); i += 2) {
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(hex[i])));
                EXPECT_FALSE(std::islower(static_cast<unsigned char>(hex[i])));
                frame.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
            break;
        }
        // Raw output may contain zero bytes, so its end is known only from outputLength().
        case cCipher::kRaw:
            frame.assign(out, out + cipher.outputLength());
            break;
        }
        ASSERT_EQ(24u, frame.size()) << "form " << form; // 14 bytes + 2 fill + 8
        const auto plain = decipher(key, frame.data(), frame.size());
        EXPECT_EQ(data, std::string(plain.begin(), plain.end())) << "form " << form;
    }
}

TEST(cCipher, HexOfASixteenByteFrameIs32Digits)
{
    cCipher cipher("tinderquay", cCipher::kHex);
    // Eight data bytes, no fill and the 8-byte tail make 16 bytes, two digits each.
    const char* out = cipher.encryptString("12345678", 8);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(32u, std::strlen(out));
    EXPECT_EQ(32u, cipher.outputLength());
}

TEST(cCipher, UrlFormNeverHoldsPlusOrSlash)
{
    cCipher cipher("tinderquay", cCipher::kBase64Url);
    std::string data;
    for (int i = 0; i < 300; ++i) {
        // 37 is odd, so the products cut to a byte pass through all 256 values before they repeat.
        data.push_back(static_cast<char>(i * 37));
        const char* out = cipher.encryptString(data.data(), data.size());
        ASSERT_NE(nullptr, out);
        ASSERT_EQ(nullptr, std::strpbrk(out, "+/")) << out;
    }
}

TEST(cCipher, ErrorsAndUnknownForm)
{
    cCipher none(nullptr, cCipher::kBase64);
    EXPECT_FALSE(none.isKeySet());
    EXPECT_EQ(nullptr, none.encryptString("abc", 3));
    EXPECT_STREQ("cCipher: ERROR: Key not set.", none.lastError());

    cCipher empty("", cCipher::kBase64);
    EXPECT_EQ(nullptr, empty.encryptString("abc", 3));

    cCipher odd("tinderquay", 7);
    // The constructor takes an unknown form; the failure shows only here, as null with length 0
    // and no error text. The key is kept, so a known form set afterwards is enough.
    EXPECT_EQ(nullptr, odd.encryptString("abc", 3));
    EXPECT_EQ(0u, odd.outputLength());
    EXPECT_EQ(nullptr, odd.lastError());
    odd.setOutputForm(cCipher::kBase64);
    EXPECT_NE(nullptr, odd.encryptString("abc", 3));
}

TEST(cCipher, SameKeyTextSameOutputAcrossObjects)
{
    // What one deliverable enciphers another deciphers: the output depends on key and data only.
    cCipher a("tinderquay", cCipher::kBase64);
    // The ten characters above, repeated up to 16, equal the first 16 of this doubled text.
    cCipher b("tinderquaytinderquay", cCipher::kBase64); // same first 16 bytes
    const std::string first = a.encryptString("payload", 7);
    EXPECT_EQ(first, std::string(b.encryptString("payload", 7)));
    cCipher c("tinderquax", cCipher::kBase64);
    EXPECT_NE(first, std::string(c.encryptString("payload", 7)));
}

} // namespace
