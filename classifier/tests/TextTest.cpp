/*
 * Pins down the edge behaviour of the string helpers: what cutting a text does with empty pieces,
 * which characters stripping removes, where a replacement scan resumes and where the stream
 * readers stop. The tokenizer checks mostly go through one helper that drains a tokenizer to its
 * end, while the other tests call the functions directly on literals.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/fenwar/Text.h"

using namespace Fenwar;

namespace {

std::vector<std::string> tokens(const std::string& text, const std::string& delimiters, bool trim = false)
{
    StringTokenizer t(text, delimiters);
    t.setTrimTokens(trim);
    std::vector<std::string> out;
    while (t.hasMoreTokens())
        out.push_back(t.nextToken());
    // Past the end nextToken() returns an empty string. A trimmed blank token looks the same, so
    // loops must ask hasMoreTokens().
    EXPECT_EQ(t.nextToken(), "");
    return out;
}

using Tokens = std::vector<std::string>;

} // namespace

TEST(TextTest, TokenizerDropsEmptyTokens)
{
    EXPECT_EQ(tokens(",a,,b,", ","), (Tokens{"a", "b"}));
    EXPECT_EQ(tokens("", ","), Tokens{});
    EXPECT_EQ(tokens(",,,", ","), Tokens{});
    EXPECT_EQ(tokens("a b\tc", " \t"), (Tokens{"a", "b", "c"}));
    EXPECT_EQ(tokens("abc", ""), Tokens{"abc"});
    // Trimming comes after cutting: a token of blanks is still a token.
    EXPECT_EQ(tokens("a,   , b ", ",", true), (Tokens{"a", "", "b"}));
    EXPECT_EQ(tokens("a,   , b ", ","), (Tokens{"a", "   ", " b "}));
    Tokenizer sameClass("x", ",");
    EXPECT_EQ(sameClass.nextToken(), "x");
}

TEST(TextTest, SplitWithAndWithoutLimit)
{
    EXPECT_EQ(split("0,1,,2", ","), (Tokens{"0", "1", "2"}));
    EXPECT_EQ(split("", ","), Tokens{});
    // With a limit of 2 the last piece keeps its delimiters; with -1 nothing is held back.
    EXPECT_EQ(split("a,b,c,d", ",", 2), (Tokens{"a", "b,c,d"}));
    EXPECT_EQ(split("a,b", ",", -1), (Tokens{"a", "b"}));
}

TEST(TextTest, StripAndTrim)
{
    EXPECT_EQ(strip("\"\"  ", " \""), "");
    EXPECT_EQ(strip(" \"a \"b\" ", " \""), "a \"b");
    EXPECT_EQ(strip("", " "), "");
    EXPECT_EQ(trimWhitespace("\r\n\t x y \t"), "x y");
}

TEST(TextTest, ReplaceAllNeverSearchesTheReplacementAgain)
{
    std::string s = "&&&";
    replaceAll(s, "&", "&amp;");
    EXPECT_EQ(s, "&amp;&amp;&amp;");
    std::string t = "aaa";
    // The first two letters become "b" and the scan resumes behind it, where a single "a" no
    // longer matches.
    replaceAll(t, "aa", "b");
    EXPECT_EQ(t, "ba");
    std::string empty;
    replaceAll(empty, "a", "b");
    EXPECT_EQ(empty, "");
}

TEST(TextTest, ReadUntilAndWhileLeaveTheStoppingCharacter)
{
    std::istringstream in("  \tab<cd");
    EXPECT_EQ(readWhile(in, " \t"), "  \t");
    EXPECT_EQ(readUntil(in, "<"), "ab");
    EXPECT_EQ(in.get(), '<');
    EXPECT_EQ(readUntil(in, "<"), "cd");
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(readUntil(in, "<"), "");
    EXPECT_EQ(readWhile(in, "x"), "");
}

TEST(TextTest, EndsWithAndToUpper)
{
    EXPECT_TRUE(endsWith("PelornSolution", "Solution", true));
    EXPECT_FALSE(endsWith("PELORNSOLUTION", "Solution", true));
    EXPECT_TRUE(endsWith("PELORNSOLUTION", "Solution", false));
    EXPECT_FALSE(endsWith("ion", "Solution", false));
    EXPECT_TRUE(endsWith("abc", "", true));
    // The byte 0xe4 lies outside ASCII and must pass unchanged.
    EXPECT_EQ(toUpper("a-z\xe4"), "A-Z\xe4");
}
