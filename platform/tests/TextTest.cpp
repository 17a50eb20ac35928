/*
 * Checks the conversions between Latin-1 bytes, UTF-8 and UTF-16, and the ASCII-only case folding
 * with the comparisons and searches built on it. The conversion tests go from well-formed input to
 * malformed input, and compare the lossy result, the success flag and the clean prefix of the same
 * text. Expected values are written as raw byte escapes, so the encoding of the source file has no
 * influence on them.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

std::string allBytes()
{
    std::string s;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never reach 256.
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

TEST(TextTest, Latin1ToUtf8EncodesHighBytesAsTwoByteSequences)
{
    EXPECT_EQ(latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
    // The explicit length 3 carries the zero byte into the view; a plain literal would end at it.
    EXPECT_EQ(latin1ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
    // 0xFF splits into its top two bits and low six: 0xC0 | 3 = 0xC3 and 0x80 | 0x3F = 0xBF.
    EXPECT_EQ(latin1ToUtf8("\xFF\x80"), "\xC3\xBF\xC2\x80");
    EXPECT_EQ(latin1ToUtf8(""), "");
}

TEST(TextTest, EveryByteRoundTripsThroughUtf8AndUtf16)
{
    const std::string bytes = allBytes();
    const std::string utf8 = latin1ToUtf8(bytes);
    EXPECT_TRUE(isValidUtf8(utf8));
    bool ok = false;
    EXPECT_EQ(utf8ToLatin1(utf8, &ok), bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(utf8ToLatin1Prefix(utf8), bytes);

    const std::u16string wide = bytesToUtf16(bytes);
    ASSERT_EQ(wide.size(), 256u);
    for (size_t i = 0; i < wide.size(); ++i)
        EXPECT_EQ(static_cast<unsigned>(wide[i]), i);
    // Reset, since the UTF-8 check above left it true and would hide a call that never sets it.
    ok = false;
    EXPECT_EQ(utf16ToBytes(wide, &ok), bytes);
    EXPECT_TRUE(ok);
}

TEST(TextTest, Utf16UnitsAboveByteRangeAreReported)
{
    bool ok = true;
    EXPECT_EQ(utf16ToBytes(u"a\u20ACb", &ok), "a?b");
    EXPECT_FALSE(ok);
}

struct Utf8Case {
    const char* name;
    std::string input;
    std::string lossy;  // utf8ToLatin1
    bool clean;
    std::string prefix; // utf8ToLatin1Prefix
    bool validUtf8;
};

TEST(TextTest, Utf8ToLatin1HandlesUnrepresentableAndMalformedInput)
{
    const Utf8Case cases[] = {
        {"euro sign", "a\xE2\x82\xAC" "b", "a?b", false, "a", true},
        {"stray continuation", "a\x80" "b", "a?b", false, "a", false},
        {"overlong slash", "a\xC0\xAF" "b", "a??b", false, "a", false},
        {"truncated at end", "ab\xC3", "ab?", false, "ab", false},
        {"lead without continuation", "\xC3" "A", "?A", false, "", false},
        {"surrogate", "x\xED\xA0\x80", "x???", false, "x", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????", false, "", false},
        {"four-byte emoji", "\xF0\x9F\x98\x80!", "?!", false, "", true},
        {"invalid lead F8", "\xF8", "?", false, "", false},
        {"plain", "caf\xC3\xA9", "caf\xE9", true, "caf\xE9", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the call leaves the
        // flag alone.
        bool ok = !c.clean;
        EXPECT_EQ(utf8ToLatin1(c.input, &ok), c.lossy) << c.name;
        EXPECT_EQ(ok, c.clean) << c.name;
        EXPECT_EQ(utf8ToLatin1Prefix(c.input), c.prefix) << c.name;
        EXPECT_EQ(isValidUtf8(c.input), c.validUtf8) << c.name;
    }
}

TEST(TextTest, SequenceLengthBoundaries)
{
    EXPECT_EQ(utf8SequenceLength("\x7F", 0), 1u);
    EXPECT_EQ(utf8SequenceLength("\xC2\x80", 0), 2u);
    EXPECT_EQ(utf8SequenceLength("\xC1\xBF", 0), 0u);         // overlong
    EXPECT_EQ(utf8SequenceLength("\xE0\xA0\x80", 0), 3u);     // U+0800
    EXPECT_EQ(utf8SequenceLength("\xE0\x9F\xBF", 0), 0u);     // overlong U+07FF
    EXPECT_EQ(utf8SequenceLength("\xEF\xBF\xBF", 0), 3u);     // U+FFFF
    EXPECT_EQ(utf8SequenceLength("\xF0\x90\x80\x80", 0), 4u); // U+10000
    EXPECT_EQ(utf8SequenceLength("\xF4\x8F\xBF\xBF", 0), 4u); // U+10FFFF
    // An offset equal to the size has no byte to read and gives 0.
    EXPECT_EQ(utf8SequenceLength("ab", 2), 0u);
}

TEST(TextTest, AsciiFoldingLeavesOtherBytesAlone)
{
    EXPECT_EQ(asciiLower("MailSnapShot\xC9Z"), "mailsnapshot\xC9z");
    EXPECT_EQ(asciiUpper("abc\xE9{}"), "ABC\xE9{}");
    EXPECT_TRUE(iequals("MailSnapshotWindowTop", "MailSnapShotWindowTop"));
    EXPECT_FALSE(iequals("\xE9", "\xC9")); // Latin-1 letters are not folded
    EXPECT_FALSE(iequals("abc", "abcd"));
    EXPECT_FALSE(iequals("[", "{"));       // 0x5B vs 0x7B differ by the case bit only
}

TEST(TextTest, ICompareOrdersLikeStrcasecmp)
{
    EXPECT_EQ(icompare("Extract", "extract"), 0);
    EXPECT_LT(icompare("abc", "ABD"), 0);
    EXPECT_GT(icompare("b", "A"), 0);
    // With equal folded characters so far, the shorter text sorts first.
    EXPECT_LT(icompare("ab", "AB0"), 0);
    EXPECT_GT(icompare("\xE9", "z"), 0); // bytes compare unsigned
    EXPECT_LT(icompare("_", "a"), 0);    // '_' (0x5F) sorts before 'a', as after folding
}

TEST(TextTest, IFindAndAffixes)
{
    EXPECT_EQ(ifind("Path=http=HOST:80;https=x", "HTTP="), 5u);
    EXPECT_EQ(ifind("aXbxc", "X", 2), 3u);
    EXPECT_EQ(ifind("abc", "abcd"), std::string_view::npos);
    // An empty needle is found at any offset up to and including the size, so 3 matches in "abc"
    // and 4 does not.
    EXPECT_EQ(ifind("abc", "", 3), 3u);
    EXPECT_EQ(ifind("abc", "", 4), std::string_view::npos);
    EXPECT_EQ(ifind("abc", "c", 10), std::string_view::npos);
    EXPECT_TRUE(istartsWith("Software\\Tessaron", "SOFTWARE\\"));
    EXPECT_TRUE(iendsWith("Jentova.DLL", ".dll"));
    EXPECT_FALSE(iendsWith("dll", ".dll"));
}

} // namespace
