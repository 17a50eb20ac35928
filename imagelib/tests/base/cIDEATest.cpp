/*
 * Pins the byte layout that cIDEA produces and accepts. Single blocks come first, with a published
 * vector and random round trips, then the two building blocks: CRC-32 and the key made from text.
 * The frame tests join these: encrypt adds zero fill and an 8-byte tail with fill count and CRC,
 * and decrypt checks the result to reject a wrong key or damage. When encrypt or decrypt fails it
 * returns -1 and leaves the reason in lastError().
 */
#include "base/cIDEA.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Published IDEA test vector: key words 1..8, plaintext words 0,1,2,3.
TEST(cIDEA, BlockMatchesPublishedVectorWithLowByteFirstWords)
{
    const uint8_t key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}; // words high byte first
    cIDEA idea;
    idea.setKeyBytes(key);
    ASSERT_TRUE(idea.isKeySet());

    uint8_t block[8] = {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}; // words low byte first
    idea.encryptBlock(block);
    // Also low byte first: FB 11 is the word 0x11FB.
    const uint8_t expected[8] = {0xFB, 0x11, 0x2B, 0xED, 0x98, 0x01, 0xE5, 0x6D};
    EXPECT_EQ(0, std::memcmp(block, expected, 8));

    // Works in place with the key already set; one setKeyBytes call serves both directions.
    idea.decryptBlock(block);
    const uint8_t plain[8] = {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
    EXPECT_EQ(0, std::memcmp(block, plain, 8));
}

TEST(cIDEA, DecryptInvertsEncryptForRandomKeysAndBlocks)
{
    // A fixed seed gives the same keys and blocks on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        uint8_t key[16];
        uint8_t block[8];
        uint8_t original[8];
        for (auto& b : key)
            b = static_cast<uint8_t>(rng());
        for (auto& b : block)
            b = static_cast<uint8_t>(rng());
        std::memcpy(original, block, 8);
        cIDEA idea;
        idea.setKeyBytes(key);
        idea.encryptBlock(block);
        EXPECT_NE(0, std::memcmp(block, original, 8));
        idea.decryptBlock(block);
        ASSERT_EQ(0, std::memcmp(block, original, 8)) << "round " << round;
    }
}

TEST(cIDEA, Crc32OfCheckString)
{
    // The usual check value for this CRC-32; a different polynomial, start value or final
    // inversion would change it.
    EXPECT_EQ(0xCBF43926u, cIDEA::crc32("123456789", 9));
    EXPECT_EQ(0u, cIDEA::crc32("", 0));
}

TEST(cIDEA, KeyFromText)
{
    uint8_t a[16], b[16];
    // 20 characters and their first 16 give the same key.
    ASSERT_TRUE(cIDEA::makeKey("abcdefghijklmnopqrst", a));
    ASSERT_TRUE(cIDEA::makeKey("abcdefghijklmnop", b));
    EXPECT_EQ(0, std::memcmp(a, b, 16));
    // A short text repeats end to end.
    ASSERT_TRUE(cIDEA::makeKey("xy", a));
    ASSERT_TRUE(cIDEA::makeKey("xyxyxyxyxyxyxyxy", b));
    EXPECT_EQ(0, std::memcmp(a, b, 16));
    // Three does not divide 16, so the text repeats five times and the last byte is one more a.
    ASSERT_TRUE(cIDEA::makeKey("abc", a));
    EXPECT_EQ(0, std::memcmp(a, "abcabcabcabcabca", 16));
    // Null and empty texts give no key.
    EXPECT_FALSE(cIDEA::makeKey(nullptr, a));
    EXPECT_FALSE(cIDEA::makeKey("", a));
    cIDEA idea;
    idea.setKey("");
    EXPECT_FALSE(idea.isKeySet());
}

// One frame size: frameLength = length + pad + 8, where pad (0 to 7) fills the data up to a
// multiple of 8. 13 bytes need 3, so 13 + 3 + 8 = 24.
struct FrameCase {
    size_t length;
    size_t frameLength;
    uint32_t pad;
};

class cIDEAFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(cIDEAFrame, RoundTripsAndHasTheFrameLayout)
{
    const FrameCase c = GetParam();
    std::vector<uint8_t> data(c.length);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);

    cIDEA idea;
    idea.setKey("tinderquay");
    std::vector<uint8_t> frame;
    ASSERT_EQ(0, idea.encrypt(data.data(), data.size(), frame));
    ASSERT_EQ(c.frameLength, frame.size());

    // Deciphering block by block shows the frame: data, zero fill, fill count, CRC (little-endian).
    std::vector<uint8_t> plain = frame;
    // Possible because blocks do not depend on each other; decrypt() would already have removed
    // fill and tail.
    for (size_t i = 0; i < plain.size(); i += 8)
        idea.decryptBlock(plain.data() + i);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin()));
    for (size_t i = 0; i < c.pad; ++i)
        EXPECT_EQ(0, plain[c.length + i]);
    const uint8_t* tail = plain.data() + plain.size() - 8;
    EXPECT_EQ(c.pad, uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 | uint32_t(tail[3]) << 24);
    // The CRC covers the data only, not the fill.
    const uint32_t crc = cIDEA::crc32(data.data(), data.size());
    EXPECT_EQ(crc, uint32_t(tail[4]) | uint32_t(tail[5]) << 8 | uint32_t(tail[6]) << 16 | uint32_t(tail[7]) << 24);

    std::vector<uint8_t> back;
    ASSERT_EQ(0, idea.decrypt(frame.data(), frame.size(), back));
    EXPECT_EQ(data, back);
}

// Covers no data (tail only), the largest fill of 7, and whole multiples of 8, which get no extra
// fill block.
INSTANTIATE_TEST_SUITE_P(Lengths, cIDEAFrame,
                         ::testing::Values(FrameCase{0, 8, 0}, FrameCase{1, 16, 7}, FrameCase{8, 16, 0},
                                           FrameCase{1000, 1008, 0}, FrameCase{13, 24, 3}));

TEST(cIDEA, BlocksAreEncipheredIndependently)
{
    // No chaining: two equal plain blocks give two equal cipher blocks.
    cIDEA idea;
    idea.setKey("key");
    std::vector<uint8_t> frame;
    ASSERT_EQ(0, idea.encrypt("ABCDEFGHABCDEFGH", 16, frame));
    ASSERT_EQ(24u, frame.size());
    // The third block is the tail, so only the first two are compared.
    EXPECT_EQ(0, std::memcmp(frame.data(), frame.data() + 8, 8));
}

TEST(cIDEA, WrongKeyAndDamagedFramesFail)
{
    cIDEA writer;
    writer.setKey("tinderquay");
    std::vector<uint8_t> frame;
    const auto data = bytes("user:secret password");
    ASSERT_EQ(0, writer.encrypt(data.data(), data.size(), frame));

    cIDEA reader;
    reader.setKey("another key");
    // Filled beforehand to show that a failed decrypt empties it.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(-1, reader.decrypt(frame.data(), frame.size(), out));
    EXPECT_TRUE(out.empty());
    ASSERT_NE(nullptr, reader.lastError());
    EXPECT_STREQ("Error: Invalid key or corrupted data.", reader.lastError());

    // One flipped bit fails the check.
    std::vector<uint8_t> damaged = frame;
    // Lies in the first data block; the tail is intact, so its CRC no longer matches the data.
    damaged[3] ^= 0x10;
    EXPECT_EQ(-1, writer.decrypt(damaged.data(), damaged.size(), out));
    EXPECT_STREQ("Error: Invalid key or corrupted data.", writer.lastError());

    // Lengths that cannot be frames are refused before deciphering.
    cIDEA fresh;
    fresh.setKey("tinderquay");
    // This object had no error text before, so the message below comes from this call. 12 is not a
    // multiple of 8, and 0 is shorter than the tail alone.
    EXPECT_EQ(-1, fresh.decrypt(frame.data(), 12, out));
    EXPECT_STREQ("Error: Invalid key or corrupted data.", fresh.lastError());
    EXPECT_EQ(-1, fresh.decrypt(frame.data(), 0, out));
    EXPECT_EQ(-1, fresh.decrypt(nullptr, 16, out));
}

TEST(cIDEA, NoKeyIsReported)
{
    cIDEA idea;
    EXPECT_EQ(nullptr, idea.lastError());
    std::vector<uint8_t> out;
    EXPECT_EQ(-1, idea.encrypt("x", 1, out));
    EXPECT_STREQ("Error: Key is not set.", idea.lastError());
    // 8 is a possible frame length, so the missing key is what gets reported.
    EXPECT_EQ(-1, idea.decrypt("12345678", 8, out));
    EXPECT_STREQ("Error: Key is not set.", idea.lastError());

    idea.setKey("k");
    idea.clearKey();
    EXPECT_FALSE(idea.isKeySet());
    EXPECT_EQ(-1, idea.encrypt("x", 1, out));
}

} // namespace
