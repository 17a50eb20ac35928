/*
 * Checks the coder against fixed pairs, random data, damaged text, reuse of one object and
 * concurrent callers. Encode and Decode give each call its own coder and return an independent
 * std::string, so the tests can compare results after that coder is gone. The coders still share
 * the static codingLock, whose counters the thread test reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "messaging/Base64Coder.h"

namespace {

std::string Encode(const std::string& bytes)
{
    Base64Coder coder;
    int32_t length = -1;
    const char* text = coder.Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<uint32_t>(bytes.size()), &length);
    EXPECT_EQ(static_cast<size_t>(length), std::strlen(text));
    // The conversion to std::string copies the text before the local coder is destroyed.
    return text;
}

std::string Decode(const std::string& text)
{
    Base64Coder coder;
    int32_t length = -1;
    const uint8_t* bytes = coder.Base64Decode(text.c_str(), &length);
    // The decoder puts a zero byte after the data, outside the reported length; the string is
    // built from the length, so zero bytes inside the data survive.
    EXPECT_EQ(bytes[length], 0);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

TEST(Base64CoderTest, Rfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Encode(bytes), text);
        EXPECT_EQ(Decode(text), bytes);
    }
}

TEST(Base64CoderTest, RandomRoundTrips)
{
    // The fixed seed repeats the same bytes on each run, so a failing length can be reproduced.
    std::mt19937 random(46);
    for (size_t n = 0; n <= 1000; ++n) {
        std::string bytes(n, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string text = Encode(bytes);
        // Each started group of three bytes gives four characters: n = 4 gives 6 / 3 * 4 = 8, and
        // n = 0 gives 0.
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
        ASSERT_EQ(Decode(text), bytes) << n;
    }
}

TEST(Base64CoderTest, UnpaddedAndMalformedText)
{
    EXPECT_EQ(Decode("Zm9vYm"), "foo");     // 6 characters: the cut-off group is left out
    EXPECT_EQ(Decode("Zm9vYg==").size(), 4u);
    EXPECT_EQ(Decode("Zm9vYmE=").size(), 5u);
    EXPECT_EQ(Decode("Zm9v\nYmFy"), "foo"); // junk in the data: the whole groups before it
    // Two characters after the data count as two pads, whatever they are.
    EXPECT_EQ(Decode("Zm9vYmFy\r\n"), "foob");
    EXPECT_EQ(Decode("Zm9v===="), "foo");
    EXPECT_EQ(Decode("="), "");
    // Three characters do not make a whole group, so nothing is decoded.
    EXPECT_EQ(Decode("Zg="), "");
    EXPECT_EQ(Decode("!!!!!!!!"), "");
}

TEST(Base64CoderTest, ASecondCallReplacesTheFirstResult)
{
    Base64Coder coder;
    int32_t length = 0;
    // Held as a std::string because the next call on the same coder replaces its result.
    std::string first = coder.Base64Encode(reinterpret_cast<const uint8_t*>("ab"), 2, &length);
    const uint8_t* bytes = coder.Base64Decode(first.c_str(), &length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "ab");
}

TEST(Base64CoderTest, CallsOnManyThreadsRunOneAtATime)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                EXPECT_EQ(Decode(Encode("thread text " + std::to_string(i))), "thread text " + std::to_string(i));
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 200 rounds times one encode and one decode make 1600 acquisitions. The lock
    // is static, so other tests in the same process can raise the count; hence at least.
    EXPECT_GE(Base64Coder::codingLock.Acquired(), 1600);
    EXPECT_EQ(Base64Coder::codingLock.Held(), 0);
}

} // namespace
