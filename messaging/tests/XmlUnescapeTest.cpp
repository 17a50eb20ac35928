/*
 * Checks the decoding of the five named XML references, by a table, over all other byte values and
 * with input and output in the same string.
 */
#include <gtest/gtest.h>

#include "messaging/XmlUnescape.h"

namespace {

std::string Decoded(const std::string& text)
{
    // The old content shows that the result replaces the output string and is not appended to it.
    std::string out = "previous content";
    XmlUnescape(text.c_str(), out);
    return out;
}

TEST(XmlUnescapeTest, Table)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&amp;quot;", "&quot;"},
        {"&lt;&lt;&lt;", "<<<"},
        {"&&lt;", "&<"},
        {"a & b", "a & b"},
        {"end &gt;", "end >"},
        {"cut &lt", "cut &lt"},
        {"&nbsp; &#60; &#x3C;", "&nbsp; &#60; &#x3C;"},
        {"&LT; &Amp;", "&LT; &Amp;"},
        {"  kept  ", "  kept  "},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(Decoded(text), expected) << text;
}

TEST(XmlUnescapeTest, EveryByteButTheAmpersandPassesUnchanged)
{
    // Starts at 1 because a zero byte would end the C string that is passed in.
    std::string text;
    for (int b = 1; b <= 0xFF; ++b)
        if (b != '&')
            text.push_back(static_cast<char>(b));
    EXPECT_EQ(Decoded(text), text);
}

TEST(XmlUnescapeTest, InPlaceGivesWhatACopyGives)
{
    for (const std::string text : {"&amp;lt;x&gt;&quot;", "no references", "&&&amp;&apos;", ""}) {
        std::string inPlace = text;
        // The input points into the output's own buffer, so it would be lost if the output were
        // cleared before it was read.
        XmlUnescape(inPlace.c_str(), inPlace);
        EXPECT_EQ(inPlace, Decoded(text));
    }
}

} // namespace
