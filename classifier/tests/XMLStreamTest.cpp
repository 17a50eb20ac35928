/*
 * Checks the tag and text layer of the XML stream in both directions. Writing goes through
 * openOutput(), writeTag() and writeText() into a string that is compared byte for byte; reading
 * goes through a small holder that puts the header in front of a body and opens it. The format
 * depends on blanks separating text tokens, so blanks inside a token are escaped, and several
 * tests rest on that. The remaining tests fix how loosely tags are parsed and which message each
 * failure carries.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ClassifierTestSupport.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/XMLStream.h"

using namespace Fenwar;
using classifier_test::kHeader;

namespace {

XMLTag tagOf(const std::string& name, int32_t kind = XMLTag::Start)
{
    XMLTag t;
    t.name = name;
    t.kind = kind;
    return t;
}

// A stream over the header and the given body, opened for reading.
struct Reader {
    // The member order matters: in is built from header and body before the constructor's own body
    // opens the stream on it, and it is destroyed after the stream.
    explicit Reader(const std::string& body) : in(kHeader + body) { stream.open(in); }
    std::istringstream in;
    XMLStream stream;
};

} // namespace

TEST(XMLStreamTest, TheExampleIsWrittenByteForByteAndReadBack)
{
    std::ostringstream out;
    XMLStream stream;
    stream.openOutput(out);
    XMLTag v = tagOf("v");
    // Attributes come out sorted by name, not in the order they were set: sz precedes unit in the
    // expected text.
    v.setAttribute("unit", "a b/c");
    v.setAttribute("sz", 3);
    stream.writeTag(v);
    stream.writeText("1");
    stream.writeText("2");
    stream.writeText("x<y");
    stream.writeTag(tagOf("v", XMLTag::Closing));
    XMLTag e = tagOf("e", XMLTag::Empty);
    e.setAttribute("k", "");
    stream.writeTag(e);
    const std::string body = R"(<v sz="3" unit="a&nbsp;b&sol;c">1 2 x&lt;y</v><e k=""/>)";
    ASSERT_EQ(out.str(), kHeader + body);

    Reader r(body);
    const XMLTag start = r.stream.readTag();
    EXPECT_EQ(start.name, "v");
    EXPECT_EQ(start.kind, XMLTag::Start);
    EXPECT_EQ(start.getAttribute("unit"), "a b/c");
    EXPECT_EQ(start.getAttribute("sz"), "3");
    EXPECT_EQ(r.stream.readText(), "1");
    EXPECT_EQ(r.stream.readText(), "2");
    EXPECT_EQ(r.stream.readText(), "x<y");
    EXPECT_EQ(r.stream.readText(), "");  // in front of a tag
    const XMLTag closing = r.stream.readTag();
    EXPECT_EQ(closing.name, "v");
    EXPECT_EQ(closing.kind, XMLTag::Closing);
    EXPECT_TRUE(closing.attributes.empty());
    const XMLTag empty = r.stream.readTag();
    EXPECT_EQ(empty.name, "e");
    EXPECT_EQ(empty.kind, XMLTag::Empty);
    // The count shows that an attribute with an empty value was kept, which the empty value by
    // itself would not prove.
    EXPECT_EQ(empty.attributes.count("k"), 1u);
    EXPECT_EQ(empty.getAttribute("k"), "");
    EXPECT_EQ(r.stream.readTag().name, "");  // end of input
    EXPECT_EQ(r.stream.readText(), "");
}

TEST(XMLStreamTest, BlanksOnlyBetweenTextTokens)
{
    std::ostringstream out;
    XMLStream stream;
    stream.openOutput(out);
    stream.writeText("a");
    stream.writeTag(tagOf("t"));
    stream.writeText("b");
    stream.writeText("c");
    stream.writeTag(tagOf("t", XMLTag::Closing));
    stream.writeText("d");
    EXPECT_EQ(out.str(), kHeader + "a<t>b c</t>d");
}

TEST(XMLStreamTest, EscapesRoundTripAndUndoOneLevel)
{
    // The blank is escaped, but tab, carriage return, line feed and the byte 0xe9 stay raw. Since
    // the whole string later reads back as one token, those raw control characters must not end a
    // token.
    const std::string all = "a&b<c>d\"e f=g/h\ti\rj\nk\xe9";
    const std::string escaped = XMLStream::escape(all);
    EXPECT_EQ(escaped, "a&amp;b&lt;c&gt;d&quot;e&nbsp;f&equals;g&sol;h\ti\rj\nk\xe9");
    EXPECT_EQ(XMLStream::unescape(escaped), all);
    // The ampersand of the literal "&nbsp;" is escaped to "&amp;nbsp;", so undoing one level gives
    // the literal back and not a blank.
    EXPECT_EQ(XMLStream::unescape(XMLStream::escape("&nbsp;")), "&nbsp;");
    // An entity outside the escape set and a lone ampersand pass through untouched, and "&amp;lt;"
    // ends as "&lt;" because the result is not scanned again.
    EXPECT_EQ(XMLStream::unescape("&apos; & &amp;lt;"), "&apos; & &lt;");

    std::ostringstream out;
    XMLStream w;
    w.openOutput(out);
    w.writeText(all);
    // The written text already starts with the header, which Reader adds itself, so it is cut off
    // first.
    Reader r(out.str().substr(kHeader.size()));
    EXPECT_EQ(r.stream.readText(), all);
}

TEST(XMLStreamTest, TagSyntaxAsTheReaderFindsIt)
{
    // readTag() skips text up to a '<' and then passes over further '<' and blanks until a name
    // begins: "< <  name" gives name and "<<<p" gives p. Values may lack quotes, and an attribute
    // may lack a value altogether.
    Reader r("junk< <  name a=1 b=\"x\" flag >< /c ignored=\"1\"><n/><m k=\"v\"/><<<p\n>");
    XMLTag t = r.stream.readTag();
    EXPECT_EQ(t.name, "name");
    EXPECT_EQ(t.getAttribute("a"), "1");
    EXPECT_EQ(t.getAttribute("b"), "x");
    EXPECT_EQ(t.attributes.count("flag"), 1u);
    t = r.stream.readTag();
    EXPECT_EQ(t.name, "c");
    EXPECT_EQ(t.kind, XMLTag::Closing);
    // What follows the name in a closing tag is read past and not stored.
    EXPECT_TRUE(t.attributes.empty());
    t = r.stream.readTag();
    EXPECT_EQ(t.name, "n/");  // a slash right after a name belongs to it
    EXPECT_EQ(t.kind, XMLTag::Start);
    t = r.stream.readTag();
    EXPECT_EQ(t.name, "m");
    EXPECT_EQ(t.kind, XMLTag::Empty);
    EXPECT_EQ(r.stream.readTag().name, "p");
}

TEST(XMLStreamTest, ErrorsOfTheTagLayer)
{
    struct Case {
        std::string input;  // whole input, header included where wanted
        const char* message;
    };
    const Case cases[] = {
        {"<obj>", "XML stream does not begin with XML identifier"},
        {"<?xml?>", "XML stream does not begin with XML identifier"},
        {"", "XML stream does not begin with XML identifier"},
        {kHeader + "<", "Bad XML stream format: Missing tag name"},
        {kHeader + "< \n", "Bad XML stream format: Missing tag name"},
        {kHeader + "<v sz=\"3\"", "Bad XML stream format: Unmatched '<'"},
        {kHeader + "<v", "Bad XML stream format: Unmatched '<'"},
        {kHeader + "<v a=1/x>", "Bad XML stream format: Couldn't find '>'"},
        {kHeader + "<v a=1/", "Bad XML stream format: Couldn't find '>'"},
    };
    // Opening and reading share one try block, so a case passes whichever of the two calls throws,
    // as long as the message matches.
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        XMLStream stream;
        try {
            stream.open(in);
            stream.readTag();
            ADD_FAILURE() << "no error for " << c.input;
        } catch (const IOException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.input;
        }
    }

    XMLStream unopened;
    std::string text;
    XMLTag tag;
    // Turns a call into its message, or into "no error", so that a call that fails to throw shows
    // up as a plain text mismatch.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const IOException& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { unopened.writeTag(tag); }), "Attempt to write tag to unopened XMLStream");
    EXPECT_EQ(message([&] { unopened.writeText("x"); }), "Attempt to write text to unopened XMLStream");
    EXPECT_EQ(message([&] { unopened.readTag(tag); }), "Attempt to read tag from unopened XMLStream");
    EXPECT_EQ(message([&] { unopened.readText(text); }), "Attempt to read text from unopened XMLStream");
}

TEST(XMLStreamTest, TheStandardDeclarationIsAnIdentifier)
{
    // A declaration with version and encoding is accepted, although a bare "<?xml?>" is refused
    // above. The line break behind it does not disturb the search for the first tag.
    std::istringstream in("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>");
    XMLStream stream;
    stream.open(in);
    EXPECT_EQ(stream.readTag().name, "a");
}
