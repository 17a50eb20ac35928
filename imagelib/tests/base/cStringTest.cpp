/*
 * Pins down a growable text class: buffer growth, in-place editing, searching, printf-style
 * formatting, comparison and wildcard matching. Editing calls such as left(), right() and
 * toLower() change the object itself and also return the result, so a test may check both.
 * Character positions count from 1, which leaves 0 free to mean "not found". The formatting tests
 * also cover formatText(), which writes into a fixed buffer of the caller and cuts the text to
 * fit.
 */
#include "base/cString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>

namespace {

TEST(cString, GrowthDoublesPastCapacity)
{
    cString s;
    EXPECT_EQ(s.capacity(), 64);
    EXPECT_EQ(s.length(), 0);
    EXPECT_STREQ(s.c_str(), "");

    s.append(std::string(63, 'a').c_str());
    EXPECT_EQ(s.capacity(), 64); // 63 characters still fit beside the terminator

    cString t;
    t.append(std::string(64, 'a').c_str());
    // Capacity includes the terminator. 64 characters need 65 bytes, one more than the initial 64,
    // and the new size is 2 * 64 + 1 = 129. It follows the needed length, not the old capacity:
    // 200 characters below give 2 * 200 + 1 = 401.
    EXPECT_EQ(t.capacity(), 129);
    EXPECT_EQ(t.length(), 64);

    cString u;
    u.assign(std::string(200, 'b').c_str());
    EXPECT_EQ(u.capacity(), 401);

    // The buffer never shrinks.
    u.assign("x");
    EXPECT_EQ(u.capacity(), 401);
    EXPECT_STREQ(u.c_str(), "x");
}

TEST(cString, Constructors)
{
    EXPECT_STREQ(cString('x', 3).c_str(), "xxx");
    // A fill with the NUL character has length 0 whatever the count, and a negative count gives an
    // empty string.
    EXPECT_STREQ(cString('\0', 100).c_str(), "");
    EXPECT_EQ(cString('\0', 100).length(), 0);
    EXPECT_STREQ(cString('y', -2).c_str(), "");
    EXPECT_STREQ(cString(nullptr).c_str(), "");
    EXPECT_STREQ(cString("ab", "cd").c_str(), "abcd");
    EXPECT_STREQ(cString(nullptr, "cd").c_str(), "cd");

    cString a("text");
    cString b(a);
    b.append("!");
    EXPECT_STREQ(a.c_str(), "text"); // copies never share a body
    EXPECT_STREQ(b.c_str(), "text!");

    cString moved(std::move(b));
    EXPECT_STREQ(moved.c_str(), "text!");
    EXPECT_STREQ(b.c_str(), ""); // NOLINT: the moved-from string stays usable
    b.append("again");
    EXPECT_STREQ(b.c_str(), "again");
}

TEST(cString, AssignAppendAndConcat)
{
    cString s;
    s.assign("abcdef", 3);
    EXPECT_STREQ(s.c_str(), "abc");
    // The count is only an upper limit: copying ends at the terminator, so a count of 10 on "ab"
    // gives two characters.
    s.assign("ab", 10);
    EXPECT_STREQ(s.c_str(), "ab");
    s.append(cString("cd"));
    s.append(nullptr);
    EXPECT_STREQ(s.c_str(), "abcd");

    // Appending the string to itself across a growth.
    cString big(std::string(40, 'z').c_str());
    // The source is the very buffer that has to be replaced: 40 characters fit in 64 bytes, 80 do
    // not. The old text must stay readable until it has been copied twice into the larger buffer.
    big.append(big);
    EXPECT_EQ(big.length(), 80);
    EXPECT_EQ(big.view(), std::string(80, 'z'));

    EXPECT_STREQ(cString::concat(cString("a"), "b").c_str(), "ab");
    EXPECT_STREQ(cString::concat("a", cString("b")).c_str(), "ab");
    EXPECT_STREQ((cString("x") + "y").c_str(), "xy");
    EXPECT_STREQ(("x" + cString("y")).c_str(), "xy");
}

// A count beyond the length keeps the whole text, and a negative count empties it. The string has
// to be assigned again between the cuts because each one discards the rest for good.
TEST(cString, LeftRightCutInPlace)
{
    cString s("abcd");
    cString copy = s.left(2);
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_STREQ(copy.c_str(), "ab");

    s = "abcd";
    EXPECT_STREQ(s.right(2).c_str(), "cd");
    EXPECT_STREQ(s.c_str(), "cd");

    s = "abcd";
    s.left(-1);
    EXPECT_STREQ(s.c_str(), "");

    s = "abcd";
    s.left(10);
    EXPECT_STREQ(s.c_str(), "abcd");
    s.right(10);
    EXPECT_STREQ(s.c_str(), "abcd");
    s.right(-3);
    EXPECT_STREQ(s.c_str(), "");
}

TEST(cString, ToLowerIsAsciiOnlyWhateverTheLocale)
{
    // Byte 0xC9 is a capital letter in Latin-1, yet it must stay as it is; the T between the two
    // such bytes does change.
    cString s("MiXeD \xC9T\xC9");
    const cString copy = s.toLower();
    EXPECT_STREQ(s.c_str(), "mixed \xC9t\xC9");
    EXPECT_STREQ(copy.c_str(), "mixed \xC9t\xC9");
}

TEST(cString, FindAndFindLast)
{
    const cString banana("banana");
    // A start of 0 or less searches from the beginning. The start position itself is included, so
    // a search from 6 finds the last letter, while 7 is past the end and gives 0.
    EXPECT_EQ(banana.find(0, 'a'), 2);
    EXPECT_EQ(banana.find(-5, 'a'), 2);
    EXPECT_EQ(banana.find(3, 'a'), 4);
    EXPECT_EQ(banana.find(6, 'a'), 6);
    EXPECT_EQ(banana.find(7, 'a'), 0);
    EXPECT_EQ(banana.find(1, 'z'), 0);

    const cString path("a/b/c");
    // The search runs backwards and a start of 0 means from the end. The slashes are at 2 and 4,
    // so a start of 3 gives 2 and a start of 1 gives nothing. For a single character, a start past
    // the end (6 of 5) finds nothing instead of being moved back.
    EXPECT_EQ(path.findLast(0, '/'), 4);
    EXPECT_EQ(path.findLast(3, '/'), 2);
    EXPECT_EQ(path.findLast(1, '/'), 0);
    EXPECT_EQ(path.findLast(6, '/'), 0);

    const cString abc("abc");
    EXPECT_EQ(abc.findLast(0, "abcdef"), 0);
    EXPECT_EQ(abc.findLast(0, ""), 0);
    EXPECT_EQ(abc.findLast(0, nullptr), 0);

    const cString text("abcabcab");
    // The start limits where a match may begin, not where it may end. "abc" occurs at 1 and 4, so
    // a start of 3 leaves only the one at 1.
    EXPECT_EQ(text.findLast(0, "abc"), 4);
    EXPECT_EQ(text.findLast(8, "abc"), 4); // would run past the end: starts where it fits
    EXPECT_EQ(text.findLast(3, "abc"), 1);
    EXPECT_EQ(text.findLast(0, "ab"), 7);
}

TEST(cString, CharAt)
{
    const cString s("abc");
    struct Case {
        int position;
        char expected;
    };
    // Negative positions count from the end: in "abc", -1 is 'c' and -3 is 'a'. Position 0 and
    // positions beyond either end give NUL.
    for (const Case& c : {Case{1, 'a'}, Case{3, 'c'}, Case{-1, 'c'}, Case{-3, 'a'}, Case{0, '\0'},
                          Case{4, '\0'}, Case{-4, '\0'}, Case{100, '\0'}}) {
        EXPECT_EQ(s.charAt(c.position), c.expected) << "position " << c.position;
    }
}

TEST(cString, Replace)
{
    cString s("aaa");
    // Inserted text is not searched again; otherwise replacing "a" by "aa" would never end. Three
    // matches give six letters.
    EXPECT_EQ(s.replace("a", "aa"), 3);
    EXPECT_STREQ(s.c_str(), "aaaaaa");

    s = "one two one";
    EXPECT_EQ(s.replace("one", "1"), 2);
    EXPECT_STREQ(s.c_str(), "1 two 1");

    s = "abc";
    // An empty pattern matches nowhere. A null replacement, further down, deletes the match and
    // still counts it.
    EXPECT_EQ(s.replace("", "x"), 0);
    EXPECT_EQ(s.replace("abcd", "x"), 0);
    EXPECT_EQ(s.replace("b", nullptr), 1);
    EXPECT_STREQ(s.c_str(), "ac");

    s = "a.b.c";
    EXPECT_EQ(s.replaceChar('.', '/'), 2);
    EXPECT_STREQ(s.c_str(), "a/b/c");
}

TEST(cString, ReplaceAllIsOnePass)
{
    const char* patterns[] = {"&lt;", "&amp;"};
    const char* replacements[] = {"<", "&"};

    cString s("&amp;lt;");
    // The scan goes on behind the ampersand it has just written, so that character and the "lt;"
    // after it are not read as a new match. Running the patterns one after the other could decode
    // the text twice.
    EXPECT_EQ(s.replaceAll(patterns, replacements, 2), 1);
    EXPECT_STREQ(s.c_str(), "&lt;");

    s = "&lt;b&gt;&amp;&lt;";
    EXPECT_EQ(s.replaceAll(patterns, replacements, 2), 3);
    EXPECT_STREQ(s.c_str(), "<b&gt;&<");

    // Two patterns at the same place: the lower index wins.
    const char* overlapping[] = {"ab", "abc"};
    const char* marks[] = {"1", "2"};
    s = "abcab";
    // At the first letter both patterns match and "ab" is used although "abc" is longer. The "c"
    // is left over, then the last "ab" is replaced.
    EXPECT_EQ(s.replaceAll(overlapping, marks, 2), 2);
    EXPECT_STREQ(s.c_str(), "1c1");
}

TEST(cString, FormatTable)
{
    struct Case {
        const char* start;
        // format() takes variable arguments, so each row wraps its own call. The lambdas capture
        // nothing, which lets them convert to this plain function pointer.
        std::string (*apply)(cString&);
        const char* expected;
    };
    // A format that begins with "%%+" appends to the current text; without it the old text is
    // replaced. In the last row 2.25 is exactly halfway in binary and rounds to the even digit,
    // giving 2.2.
    const Case cases[] = {
        {"ab", [](cString& s) { s.format("%%+%d", 5); return std::string(s.c_str()); }, "ab5"},
        {"ab", [](cString& s) { s.format("%d", 5); return std::string(s.c_str()); }, "5"},
        {"ab", [](cString& s) { s.format("%s-%04d", "x", 42); return std::string(s.c_str()); }, "x-0042"},
        {"", [](cString& s) { s.format("%.4f", 3.14159265); return std::string(s.c_str()); }, "3.1416"},
        {"", [](cString& s) { s.format("%g|%e", 0.5, 1234.5); return std::string(s.c_str()); }, "0.5|1.234500e+03"},
        {"x", [](cString& s) { s.format("%%+%s", ""); return std::string(s.c_str()); }, "x"},
        {"x", [](cString& s) { s.format("%%+%.1f", 2.25); return std::string(s.c_str()); }, "x2.2"},
    };
    for (const Case& c : cases) {
        cString s(c.start);
        EXPECT_EQ(c.apply(s), c.expected) << c.expected;
    }

    cString s("keep");
    EXPECT_EQ(s.format("%%+%d", 12), 4); // the formatted length counts the "%+"
    EXPECT_STREQ(s.c_str(), "keep12");
}

TEST(cString, FormatGrowsWithoutBound)
{
    const std::string longText(10000, 'q');
    cString s;
    EXPECT_EQ(s.format("<%s>", longText.c_str()), 10002);
    EXPECT_EQ(s.length(), 10002);
    EXPECT_EQ(s.view(), "<" + longText + ">");

    // Exactly at the 2048-byte scratch boundary.
    const std::string edge(2047, 'e');
    // 2047 characters and the terminator make 2048 bytes. The call also replaces the much longer
    // text from before, so the length has to go down.
    EXPECT_EQ(s.format("%s", edge.c_str()), 2047);
    EXPECT_EQ(s.view(), edge);
}

TEST(cString, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale() call may overwrite the text that the returned
    // pointer refers to.
    const std::string saved = previous ? previous : "C";
    // The second locale is tried only if the first cannot be set. A failed call leaves the locale
    // unchanged, so skipping here needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    cString s;
    s.format("%.2f", 1.5);
    char buffer[16];
    formatText(buffer, sizeof buffer, "%.1f", 2.5);
    // The locale belongs to the whole process, so it is put back before the checks, whose inputs
    // are already stored in s and buffer.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_STREQ(s.c_str(), "1.50");
    EXPECT_STREQ(buffer, "2.5");
}

TEST(cString, FormatTextIntoFixedBuffers)
{
    char buffer[5];
    // The result is the number of characters stored, not the full length that snprintf() would
    // report: 5 bytes hold 4 letters and the terminator.
    EXPECT_EQ(formatText(buffer, sizeof buffer, "%s", "abcdefgh"), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(formatText(buffer, sizeof buffer, "%d", 12), 2);
    EXPECT_STREQ(buffer, "12");
    EXPECT_EQ(formatText(buffer, sizeof buffer, "%s", "abcd"), 4);
    EXPECT_STREQ(buffer, "abcd");

    char one[1] = {'z'};
    // A single byte has room for the terminator only, which must overwrite the 'z'.
    EXPECT_EQ(formatText(one, sizeof one, "%s", "abc"), 0);
    EXPECT_EQ(one[0], '\0');

    // Nothing is written beyond the given size.
    char guarded[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // With a size of 4, three letters and the terminator fill indexes 0 to 3, so index 4 must keep
    // its mark.
    EXPECT_EQ(formatText(guarded, 4, "%s", "abcdefgh"), 3);
    EXPECT_STREQ(guarded, "abc");
    EXPECT_EQ(guarded[4], '#');
}

TEST(cString, ComparisonsAndOrdering)
{
    EXPECT_TRUE(cString("abc") == "abc");
    EXPECT_TRUE(cString("") == nullptr);
    EXPECT_TRUE(cString("abc") != cString("abd"));
    EXPECT_FALSE(cString("abc") == cString("ab"));

    // Unsigned byte order: 0xE9 sorts after 'z'.
    EXPECT_TRUE(cString("z") < cString("\xE9"));
    std::map<cString, int> ordered{{cString("b"), 2}, {cString("a"), 1}, {cString("\xE9"), 3}};
    EXPECT_STREQ(ordered.begin()->first.c_str(), "a");
    EXPECT_STREQ(ordered.rbegin()->first.c_str(), "\xE9");

    EXPECT_TRUE(cString("Slide 1").startsWithNoCase("SLIDE"));
    EXPECT_FALSE(cString("Sl").startsWithNoCase("SLIDE"));
    EXPECT_TRUE(cString("slide.tif").endsWithNoCase(".TIF"));
    EXPECT_FALSE(cString("tif").endsWithNoCase(".TIF"));
    // compareNoCase() returns true for equal texts, unlike strcmp()-style functions, which return
    // 0. Null counts as empty.
    EXPECT_TRUE(cString("abc").compareNoCase("ABC"));
    EXPECT_FALSE(cString("abc").compareNoCase("abcd"));
    EXPECT_FALSE(cString("abcd").compareNoCase("ABC"));
    EXPECT_TRUE(cString("").compareNoCase(nullptr));
}

TEST(cString, WildcardMatches)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool expected;
    };
    // A "|" separates alternatives, and "~" negates the one it precedes. A leading "!" turns the
    // result round; as an empty pattern matches nothing, "!" alone matches. "$" also consumes the
    // line break, be it CR, LF or both, so "b$cd" can go on into the next line. C++ halves the
    // backslashes: "\\|" reaches matches() as an escaped, literal bar.
    const Case cases[] = {
        // Fields of a "|"-separated description.
        {"X|Patient = Doe", "*\\|Patient*", true},
        {"Patient = Doe", "*\\|Patient*", false},
        {"a.tif", "!*.tif", false},
        {"a.jpg", "!*.tif", true},
        {"xyz", "~abc", true},
        {"xabcx", "~abc", false},
        {"abc", "b", true}, // an alternative matches anywhere
        {"abc", "", false},
        {"abc", "!", true},
        {"abc", "x|c", true},
        {"abc", "x|y", false},
        {"abc", "x|~y", true},
        // ? and *
        {"abc", "a?c", true},
        {"ab", "ab?", false},
        {"slide.svs", "*.tif|*.svs", true},
        {"aXbXc", "a*b*c", true},
        {"aXbX", "a*b*c", false},
        {"image OffsetX = 3", "*OffsetX*", true},
        {"image", "*ZStack*", false},
        // Restart: a mismatch lines the element up with the next occurrence.
        {"aab", "ab", true},
        {"xaxab", "ab", true},
        {"abab", "bab", true},
        // Line anchors.
        {"x\nabc", "^abc", true},
        {"xabc", "^abc", false},
        {"abc", "^abc", true},
        {"ab\r\ncd", "b$cd", true},
        {"ab\rcd", "b$cd", true},
        {"ab\ncd", "b$cd", true},
        {"abcd", "b$cd", false},
        {"end", "end$", true},
        {"end x", "end$", false},
        {"one\ntwo", "one$", true},
        // Escapes.
        {"a\tb", "a\\tb", true},
        {"a|b", "a\\|b", true},
        {"a*b", "a\\*b", true},
        {"aXb", "a\\*b", false},
        {"a\\", "a\\", true}, // a trailing backslash is literal
        {"a?", "a\\?", true},
        // Case-sensitive.
        {"ABC", "abc", false},
        // A long text with many stars stays fast.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cString(c.text).matches(c.pattern), c.expected) << "text '" << c.text << "' pattern '" << c.pattern << "'";
}

} // namespace
