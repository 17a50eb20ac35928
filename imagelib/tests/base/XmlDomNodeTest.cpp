/*
 * Pins down the XML parser, the node handles and the writer by exact results: codes, positions and
 * output text. Most tests parse a short text, walk the tree through cXmlDomNode handles and
 * compare what the writer gives back through textOf. Parse codes fall into three groups that the
 * tests rely on throughout: 0 is a clean parse, 1 and 2 are warnings that still deliver a tree,
 * and from 3 on the result is the empty node. The last tests press on nesting depth and damaged
 * input, where no exact tree is expected.
 */
#include "base/cXmlDomNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes a node and takes over the malloc'ed text, so that no test has to free it. Format 0 is the
// compact form, 1 the indented one. "<null>" stands for a null result, which keeps it apart from
// an empty text.
std::string textOf(const cXmlDomNode& node, int format = 1)
{
    // Starts at a value no null result may leave behind, so the check for 0 proves that toText
    // sets the length even when it returns nothing.
    size_t length = 99;
    std::unique_ptr<char, decltype(&std::free)> text(node.toText(format, &length), &std::free);
    if (!text) {
        EXPECT_EQ(length, 0u);
        return "<null>";
    }
    EXPECT_EQ(length, std::strlen(text.get()));
    return text.get();
}

struct ParseCase {
    const char* input;
    // Element to pick as the result, compared without regard to case; null returns everything that
    // was parsed.
    const char* firstTag;
    int32_t code;
    // Line and column count from 1 and give the place the parser had reached, which is usually
    // just past the fault: "<a></b>" has 7 characters and reports column 8. Both are 0 for a clean
    // parse and for code 11, where the text is sound but the wanted tag is absent.
    int32_t line;
    int32_t column;
    const char* result;  // compact text of the result, "<null>" for the empty node
};

TEST(cXmlDomNode, ParseTable)
{
    // Some rows fix rules that are easy to break. End tags match without regard to case, yet only
    // upper-case PRE keeps its content raw. Text is trimmed, and a single comment between two
    // texts disappears while the texts join: "  a <!-- c --> b  " gives "ab". Two comments in a
    // row stay, as does one before the first text. Hex references work with x or X, so &#X4a; is
    // 0x4A, the letter J.
    const ParseCase cases[] = {
        {"<a/>", nullptr, 0, 0, 0, "<a/>"},
        {"<a x=1 y/>", nullptr, 0, 0, 0, "<a x=\"1\" y/>"},
        {"<a x = 'q' z=\"&lt;&#65;\">t</a>", nullptr, 0, 0, 0, "<a x=\"q\" z=\"&lt;A\">t</a>"},
        {"<!-- only -->", nullptr, 2, 1, 14, "<!-- only -->"},
        {"<a><b></a>", nullptr, 1, 1, 11, "<a><b/></a>"},
        {"<a>\n  <b>\n</a>", nullptr, 1, 3, 5, "<a><b/></a>"},
        {"<a></b>", nullptr, 6, 1, 8, "<null>"},
        {"<a/></b>", nullptr, 6, 1, 9, "<null>"},
        {"<a></ab>", nullptr, 6, 1, 9, "<null>"},  // the whole end-tag name must match
        {"</a>", nullptr, 2, 1, 5, ""},
        {"<a", nullptr, 1, 1, 3, "<a/>"},
        {"<a x=>", nullptr, 8, 1, 7, "<null>"},
        {"<a x=\"1\" <b/>", nullptr, 8, 1, 11, "<null>"},
        {"<a>< ></a>", nullptr, 4, 1, 7, "<null>"},
        {"< >", nullptr, 2, 1, 4, ""},  // no element at all: the warning wins
        {"<a></ ></a>", nullptr, 5, 1, 8, "<null>"},
        {"<a></a", nullptr, 5, 1, 7, "<null>"},
        {"<a>&#65;&#x41;&#X4a;&LT;&Amp;</a>", nullptr, 0, 0, 0, "<a>AAJ&lt;&amp;</a>"},
        {"<a>&#300;</a>", nullptr, 13, 1, 12, "<null>"},
        {"<a>&foo;</a>", nullptr, 12, 1, 11, "<null>"},
        {"<a>&#65</a>", nullptr, 12, 1, 10, "<null>"},
        {"<a>&#6a;</a>", nullptr, 12, 1, 11, "<null>"},
        {"<a>x & y</a>", nullptr, 12, 1, 11, "<null>"},
        {"<a b=\"&bad;\"/>", nullptr, 12, 1, 13, "<null>"},
        {"<a>  a <!-- c --> b  </a>", nullptr, 0, 0, 0, "<a>ab</a>"},
        {"<a>a<!--c--><!--d-->b</a>", nullptr, 0, 0, 0, "<a>a<!--c--><!--d-->b</a>"},
        {"<a><!-- lead -->x</a>", nullptr, 0, 0, 0, "<a><!-- lead -->x</a>"},
        {"<a><![CDATA[x<y&z]]></a>", nullptr, 0, 0, 0, "<a><![CDATA[x<y&z]]></a>"},
        {"<a><PRE>  raw <b> </PRE></a>", nullptr, 0, 0, 0, "<a><PRE>  raw <b> </PRE></a>"},
        {"<a><pre>x</pre></a>", nullptr, 0, 0, 0, "<a><pre>x</pre></a>"},  // an element: tags are case-sensitive
        {"<!DOCTYPE r><r/>", nullptr, 0, 0, 0, "<!DOCTYPE r><r/>"},
        {"<!DOCTYPE r [<!ENTITY e \"v\">]><r/>", nullptr, 0, 0, 0, "<!DOCTYPE r [<!ENTITY e \"v\">]><r/>"},
        {"<a><!-- open </a>", nullptr, 7, 1, 8, "<null>"},
        {"<a><![CDATA[ </a>", nullptr, 7, 1, 13, "<null>"},
        {"<Region></REGION>", nullptr, 0, 0, 0, "<Region/>"},
        {"<a>t</a><b/>", nullptr, 0, 0, 0, "<a>t</a><b/>"},
        {"<a/><b/>", "B", 0, 0, 0, "<b/>"},
        {"<a/><b/>", "c", 11, 0, 0, "<null>"},
        {"<a/>", "A", 0, 0, 0, "<a/>"},
        {"<?xml version=\"1.0\"?><r><c/></r>", nullptr, 0, 0, 0, "<?xml version=\"1.0\"?><r><c/></r>"},
        {"<?xml version=\"1.0\"?><r><c/></r>", "r", 0, 0, 0, "<r><c/></r>"},
        {"<?xml version=1.0?><r/>", nullptr, 0, 0, 0, "<?xml version=\"1.0\"?><r/>"},
        {"<r><?pi a=\"1\"?><c/></r>", nullptr, 0, 0, 0, "<r><?pi a=\"1\"?><c/></r>"},
        // A bare name in a declaration is an attribute without a value, as in any start tag.
        {"<?xml version=\"1.0\" standalone?><r/>", nullptr, 0, 0, 0, "<?xml version=\"1.0\" standalone?><r/>"},
        {"<r><?pi a b=\"1\" c ?><c/></r>", nullptr, 0, 0, 0, "<r><?pi a b=\"1\" c?><c/></r>"},
        {"<a>\xC3\xA9\xC3\xA9</b>", nullptr, 6, 1, 10, "<null>"},  // a character counts once
        {"<a>\xE0", nullptr, 1, 1, 5, "<a>\xE0</a>"},              // no step past the end
        {"<a>\"x<y\"</a>", nullptr, 8, 1, 11, "<null>"},  // a quote does not hide "<",
        {"<a>'q'</a>", nullptr, 0, 0, 0, "<a>&apos;q&apos;</a>"},
        {"<a>1 > 0 = true</a>", nullptr, 0, 0, 0, "<a>1 &gt; 0 = true</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        cXmlDomResult result;
        // Preset to a value no row expects, so the rows with 0 show that the parser really writes
        // both fields.
        result.line = result.column = -7;
        cXmlDomNode node = cXmlDomNode::parseString(c.input, c.firstTag, &result);
        EXPECT_EQ(result.code, c.code) << cXmlDomNode::getErrorText(result.code);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.column, c.column);
        EXPECT_EQ(node.isEmpty(), c.code >= 3);
        EXPECT_EQ(textOf(node, 0), c.result);
    }
}

TEST(cXmlDomNode, NullTextGivesCode9)
{
    // Filled with other values beforehand, since even a parse that never starts must overwrite all
    // three. The last call leaves the result out, which is allowed.
    cXmlDomResult result{1, 2, 3};
    cXmlDomNode node = cXmlDomNode::parseString(nullptr, nullptr, &result);
    EXPECT_TRUE(node.isEmpty());
    EXPECT_EQ(result.code, 9);
    EXPECT_EQ(result.line, 0);
    EXPECT_EQ(result.column, 0);
    EXPECT_TRUE(cXmlDomNode::parseString(nullptr).isEmpty());
}

TEST(cXmlDomNode, CommentOnlyDocumentIsUnnamedWithOneClear)
{
    cXmlDomResult result;
    cXmlDomNode node = cXmlDomNode::parseString("<!-- only -->", nullptr, &result);
    EXPECT_EQ(result.code, 2);
    ASSERT_FALSE(node.isEmpty());
    // With no element to return, the result is an unnamed container around the top items. It is
    // not empty, so callers must be ready for a null name.
    EXPECT_EQ(node.getName(), nullptr);
    EXPECT_EQ(node.clearCount(), 1);
    // The text between the comment marks is kept as it stands, including the spaces at both ends.
    EXPECT_STREQ(node.getClear(0), " only ");
    EXPECT_EQ(node.elementCount(), 1);
}

TEST(cXmlDomNode, UnclosedElementsAreClosedByAnAncestorsEndTag)
{
    cXmlDomResult result;
    // The end tag of a also closes c and b, which are still open; that earns warning 1 and not an
    // error, because an enclosing element bears the name. An end tag that matches no open element
    // gives code 6 instead.
    cXmlDomNode a = cXmlDomNode::parseString("<a><b><c>t</a><d/>", nullptr, &result);
    EXPECT_EQ(result.code, 1);
    // 'a' is not the only top item: 'd' follows it.
    EXPECT_EQ(a.getName(), nullptr);
    EXPECT_EQ(textOf(a, 0), "<a><b><c>t</c></b></a><d/>");
}

TEST(cXmlDomNode, DeclarationEnclosesTheDocument)
{
    // The declaration is the parent of the root element and not its sibling. Code that parses
    // without a first tag therefore has to step from "xml" down to its child, as done here for r.
    cXmlDomNode node = cXmlDomNode::parseString("<?xml version=\"1.0\"?><r><c/></r>");
    EXPECT_STREQ(node.getName(), "xml");
    EXPECT_TRUE(node.isDeclaration());
    EXPECT_STREQ(node.getAttribute("version"), "1.0");
    EXPECT_EQ(node.attributeCount(), 1);
    cXmlDomNode r = node.getChildNode("r");
    ASSERT_FALSE(r.isEmpty());
    EXPECT_EQ(r.childCount(), 1);
}

TEST(cXmlDomNode, AttributesAndTextsByPosition)
{
    cXmlDomNode a = cXmlDomNode::parseString("<a Id=\"1\" x y=\"2\" ID=\"3\">one<b/>two<!--c--><![CDATA[d]]>three</a>");
    ASSERT_FALSE(a.isEmpty());
    // The position is a cursor that goes in and out: the search starts there and leaves it one
    // past the match. Id stands at 0 and ID at 3, so the values are 1 and then 4; a miss leaves it
    // alone.
    int32_t position = 0;
    EXPECT_STREQ(a.getAttribute("id", &position), "1");
    EXPECT_EQ(position, 1);
    EXPECT_STREQ(a.getAttribute("id", &position), "3");
    EXPECT_EQ(position, 4);
    EXPECT_EQ(a.getAttribute("id", &position), nullptr);
    EXPECT_EQ(position, 4);
    // Null therefore does not prove that an attribute is absent.
    EXPECT_EQ(a.getAttribute("X"), nullptr);  // present but without a value
    EXPECT_STREQ(a.getAttribute("Y"), "2");

    // Each child, or run of comment and CDATA, ends a text, so the content falls into three pieces
    // with their own indices.
    EXPECT_EQ(a.textCount(), 3);
    EXPECT_STREQ(a.getText(0), "one");
    EXPECT_STREQ(a.getText(1), "two");
    EXPECT_STREQ(a.getText(2), "three");
    EXPECT_EQ(a.getText(3), nullptr);
    EXPECT_EQ(a.getText(-1), nullptr);
    EXPECT_EQ(a.clearCount(), 2);
    EXPECT_STREQ(a.getClear(1), "d");
    // One child, three texts, two comment or CDATA items and four attributes: attributes count as
    // elements too, 10 in all.
    EXPECT_EQ(a.elementCount(), 1 + 3 + 2 + 4);
}

TEST(cXmlDomNode, ChildLookups)
{
    cXmlDomNode root = cXmlDomNode::parseString(
        "<Annotations><Region Id=\"1\"/><Other/><region Id=\"2\"/><REGION Id=\"3\"/></Annotations>");
    ASSERT_EQ(root.childCount(), 4);
    EXPECT_STREQ(root.getChildNode("REGION").getAttribute("id"), "1");

    std::vector<std::string> ids;
    int32_t position = 0;
    // The cursor runs over all children, Other included: matches at 0, 2 and 3 leave it at 1, 3
    // and 4. The empty node ends the loop. Passing the same variable each time is essential, or
    // the search would find the first Region for ever.
    for (cXmlDomNode r = root.getChildNode("Region", &position); !r.isEmpty();
         r = root.getChildNode("Region", &position))
        ids.push_back(r.getAttribute("Id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(position, 4);

    // With a name, the index counts matching children only, and -1 means the last match: index 1
    // is Id 2, although that element is the third child.
    EXPECT_STREQ(root.getChildNode("region", 1).getAttribute("Id"), "2");
    EXPECT_STREQ(root.getChildNode("region", -1).getAttribute("Id"), "3");
    EXPECT_TRUE(root.getChildNode("region", 3).isEmpty());
    EXPECT_TRUE(root.getChildNode("missing", -1).isEmpty());
    EXPECT_STREQ(root.getChildNode(1).getName(), "Other");
    // Without a name the index counts every child, and -1 has no special meaning here.
    EXPECT_TRUE(root.getChildNode(-1).isEmpty());
    EXPECT_TRUE(root.getChildNode(4).isEmpty());

    // An empty node answers every lookup with null, 0 or another empty node, so lookups can be
    // chained and checked once at the end.
    cXmlDomNode empty;
    EXPECT_TRUE(empty.getChildNode("x").isEmpty());
    EXPECT_EQ(empty.getAttribute("x"), nullptr);
    EXPECT_EQ(empty.getText(0), nullptr);
    EXPECT_EQ(empty.childCount(), 0);
    EXPECT_EQ(empty.toText(), nullptr);
}

TEST(cXmlDomNode, ZeroCharacterReferenceEndsTheText)
{
    // A reference without digits counts as character 0. That ends a C string, so "tail" cannot be
    // seen through getText, although the text item itself still exists.
    cXmlDomNode a = cXmlDomNode::parseString("<a>&#;tail</a>");
    ASSERT_EQ(a.textCount(), 1);
    EXPECT_STREQ(a.getText(0), "");
    cXmlDomNode b = cXmlDomNode::parseString("<a>x&#0;y</a>");
    EXPECT_STREQ(b.getText(0), "x");
}

TEST(cXmlDomNode, IndentedWriterIsByteExact)
{
    cXmlDomNode doc = cXmlDomNode::parseString(
        "<?xml version=\"1.0\"?><r k=\"v&amp;\"><!--c--><t>x</t><e a/>tail<s><u>1</u></s></r>");
    // An element whose whole content is one text stays on one line; otherwise each item gets its
    // own line, one tab deeper than its parent. The declaration adds no level, so r starts at the
    // margin although it is a child of "xml".
    EXPECT_EQ(textOf(doc),
              "<?xml version=\"1.0\"?>\n"
              "<r k=\"v&amp;\">\n"
              "\t<!--c-->\n"
              "\t<t>x</t>\n"
              "\t<e a/>\n"
              "\ttail\n"
              "\t<s>\n"
              "\t\t<u>1</u>\n"
              "\t</s>\n"
              "</r>\n");
    EXPECT_EQ(textOf(doc, 0), "<?xml version=\"1.0\"?><r k=\"v&amp;\"><!--c--><t>x</t><e a/>tail<s><u>1</u></s></r>");
    // A nested element written on its own starts at level 0.
    EXPECT_EQ(textOf(doc.getChildNode("r").getChildNode("s")), "<s>\n\t<u>1</u>\n</s>\n");

    // Two top items sit in an unnamed container, which writes no tags of its own and adds no
    // indentation.
    cXmlDomNode two = cXmlDomNode::parseString("<a/><b>t</b>");
    EXPECT_EQ(textOf(two), "<a/>\n<b>t</b>\n");
}

TEST(cXmlDomNode, BuildAndWrite)
{
    cXmlDomNode top = cXmlDomNode::createTopNode("Annotations");
    EXPECT_EQ(textOf(top), "<Annotations/>\n");
    top.addAttribute("MicronsPerPixel", "0.25");
    // An attribute without a name is dropped, whereas one without a value is kept and written as
    // the bare name.
    top.addAttribute(nullptr, "ignored");
    top.addAttribute("Flag", nullptr);
    cXmlDomNode a = top.addChild("Annotation");
    // Values are handed over unescaped; the writer replaces the five special characters. Escaping
    // beforehand would turn the & of each escape into &amp;.
    a.addAttribute("Name", "<\"it's\" & more>");
    // addChild returns the new child and not the parent, which is why the calls can be chained
    // downwards.
    cXmlDomNode r = a.addChild("Regions").addChild("Region");
    r.addAttribute("Id", "1");
    EXPECT_EQ(textOf(top),
              "<Annotations MicronsPerPixel=\"0.25\" Flag>\n"
              "\t<Annotation Name=\"&lt;&quot;it&apos;s&quot; &amp; more&gt;\">\n"
              "\t\t<Regions>\n"
              "\t\t\t<Region Id=\"1\"/>\n"
              "\t\t</Regions>\n"
              "\t</Annotation>\n"
              "</Annotations>\n");

    // The second argument makes the node a declaration, written as <?xml ...?> with its children
    // after it instead of inside a closing tag.
    cXmlDomNode decl = cXmlDomNode::createTopNode("xml", true);
    decl.addAttribute("version", "1.0");
    decl.addChild("root");
    EXPECT_EQ(textOf(decl), "<?xml version=\"1.0\"?>\n<root/>\n");
    EXPECT_EQ(textOf(decl, 0), "<?xml version=\"1.0\"?><root/>");

    // What the writer gives, the parser reads back to the same text.
    cXmlDomNode back = cXmlDomNode::parseString(textOf(top).c_str());
    EXPECT_EQ(textOf(back), textOf(top));
}

TEST(cXmlDomNode, AddChildAtPosition)
{
    cXmlDomNode a = cXmlDomNode::parseString("<a>t<b/>u<c/></a>");
    ASSERT_EQ(a.childCount(), 2);
    // The position refers to the joint order of texts and children: t is 0, b 1, u 2, c 3.
    // Position 2 puts x between b and u, which makes it the child after b. getChildNode counts
    // children alone, so at the end y, b, x, c and z are 0 to 4.
    a.addChild("x", false, 2);  // order: t b u c -> before c
    a.addChild("y", false, 0);  // before b, at the front of the order
    a.addChild("z", false, 99);  // outside the order list: appended
    EXPECT_EQ(textOf(a, 0), "<a><y/>t<b/><x/>u<c/><z/></a>");
    EXPECT_STREQ(a.getChildNode(0).getName(), "y");
    EXPECT_STREQ(a.getChildNode(2).getName(), "x");
    EXPECT_STREQ(a.getChildNode(4).getName(), "z");
}

TEST(cXmlDomNode, HandlesShareRecords)
{
    // Declared outside the block so that it is still there when every handle on the parent has
    // gone.
    cXmlDomNode child;
    {
        cXmlDomNode top = cXmlDomNode::parseString("<a><b k=\"v\"><c/></b></a>");
        child = top.getChildNode("b");
        cXmlDomNode copy(top);
        EXPECT_EQ(copy, top);
        copy = copy;  // self-assignment keeps the record
        EXPECT_FALSE(copy.isEmpty());
        // Gives up this handle's share only; releasing it a second time below has no effect.
        copy.release();
        EXPECT_TRUE(copy.isEmpty());
        copy.release();
    }
    // The parent has gone; the child outlives it.
    ASSERT_FALSE(child.isEmpty());
    EXPECT_STREQ(child.getAttribute("k"), "v");
    EXPECT_EQ(textOf(child, 0), "<b k=\"v\"><c/></b>");
}

TEST(cXmlDomNode, DeleteContentDetachesAndEmpties)
{
    cXmlDomNode doc = cXmlDomNode::parseString(
        "<Annotations><Annotation Type=\"1\"/><Annotation Type=\"6\"><Regions/></Annotation><Annotation Type=\"2\"/></Annotations>");
    cXmlDomNode six = doc.getChildNode("Annotation", 1);
    cXmlDomNode regions = six.getChildNode("Regions");
    // Does two things: it takes the node out of its parent and strips it of attributes and
    // children, so only the name is left. The siblings behind it move up by one, which matters to
    // a loop that deletes by index: Type 2 is now child 1.
    six.deleteContent();
    EXPECT_EQ(doc.childCount(), 2);
    EXPECT_EQ(textOf(doc, 0), "<Annotations><Annotation Type=\"1\"/><Annotation Type=\"2\"/></Annotations>");
    EXPECT_FALSE(six.isEmpty());
    EXPECT_EQ(six.elementCount(), 0);
    EXPECT_EQ(textOf(six, 0), "<Annotation/>");
    // A handle on a former child sees a record without content.
    ASSERT_FALSE(regions.isEmpty());
    // The former child is emptied as well, so a handle kept from before the call stays usable but
    // no longer reaches any data.
    EXPECT_EQ(regions.elementCount(), 0);
    // Appending after a removal keeps order and children in step.
    doc.addChild("Annotation").addAttribute("Type", "6");
    EXPECT_STREQ(doc.getChildNode(2).getAttribute("Type"), "6");
    EXPECT_EQ(textOf(doc, 0),
              "<Annotations><Annotation Type=\"1\"/><Annotation Type=\"2\"/><Annotation Type=\"6\"/></Annotations>");
}

TEST(cXmlDomNode, ErrorTexts)
{
    EXPECT_STREQ(cXmlDomNode::getErrorText(0), "No error");
    EXPECT_STREQ(cXmlDomNode::getErrorText(1), "Warning: Unmatched end tag");
    // The text matches that of code 1 apart from its prefix: the warning keeps the tree, the error
    // does not.
    EXPECT_STREQ(cXmlDomNode::getErrorText(6), "Error: Unmatched end tag");
    EXPECT_STREQ(cXmlDomNode::getErrorText(11), "Error: First Tag not found");
    EXPECT_STREQ(cXmlDomNode::getErrorText(13),
                 "Error: Character code above 255 is forbidden in MultiByte char mode.");
    EXPECT_STREQ(cXmlDomNode::getErrorText(20), "Error: Base64 decode output buffer is too small");
    // The texts cover 0 to 20; a number on either side of that range gives "Unknown" and never
    // null.
    EXPECT_STREQ(cXmlDomNode::getErrorText(21), "Unknown");
    EXPECT_STREQ(cXmlDomNode::getErrorText(-1), "Unknown");
}

TEST(cXmlDomNode, TextBufferEscapes)
{
    cTextBuffer buffer;
    EXPECT_STREQ(buffer.set("a<b"), "a&lt;b");
    // "a&lt;b" has 6 characters, and the terminator makes 7. The size is that of the buffer and
    // not of the text, so a shorter text leaves it unchanged.
    EXPECT_EQ(buffer.size(), 7u);
    EXPECT_STREQ(buffer.set("x"), "x");
    EXPECT_EQ(buffer.size(), 7u);  // big enough already
    EXPECT_STREQ(buffer.set(nullptr), "");
    EXPECT_EQ(buffer.size(), 7u);
    EXPECT_STREQ(buffer.set("&<>\"'\xC3\xA9"), "&amp;&lt;&gt;&quot;&apos;\xC3\xA9");
    // 5 + 4 + 4 + 6 + 6 = 25 for the escapes, 2 bytes for the character passed through, and 1 for
    // the terminator.
    EXPECT_EQ(buffer.size(), 28u);
    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_STREQ(buffer.set(""), "");
}

TEST(cXmlDomNode, DeepNestingIsAnError)
{
    // Builds properly closed elements, so that depth is the only thing that can fail; the limit
    // lies somewhere between 200 and 300.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<e>";
        for (int i = 0; i < depth; ++i)
            text += "</e>";
        return text;
    };
    cXmlDomResult result;
    EXPECT_FALSE(cXmlDomNode::parseString(nested(200).c_str(), nullptr, &result).isEmpty());
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(cXmlDomNode::parseString(nested(300).c_str(), nullptr, &result).isEmpty());
    EXPECT_EQ(result.code, 8);
    // None of these tags is closed. At a small depth that would be warning 1, but the depth error
    // has to come first, before nesting this deep can use up the stack.
    std::string flood;
    for (int i = 0; i < 100000; ++i)
        flood += "<e>";
    EXPECT_TRUE(cXmlDomNode::parseString(flood.c_str(), nullptr, &result).isEmpty());
    EXPECT_EQ(result.code, 8);
}

// Truncations and byte mutations of valid documents: every parse ends with a tree or the empty
// node and a known code, and whatever tree comes back can be written and parsed again.
TEST(cXmlDomNode, MalformedInputNeverFaults)
{
    const std::vector<std::string> seeds = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Annotations MicronsPerPixel=\"0.25\">\n"
        "\t<Annotation Id=\"1\" Name=\"a &amp; b\" ReadOnly>\n\t\t<!-- note -->\n\t\t<Regions>\n"
        "\t\t\t<Region Id=\"1\" Text=\"&#65;&#x42;\"><Vertices><Vertex X=\"1\" Y=\"2\"/></Vertices></Region>\n"
        "\t\t</Regions>\n\t</Annotation>\n</Annotations>\n",
        "<!DOCTYPE r [<!ENTITY e \"v\">]><r><![CDATA[<x>]]><PRE> p </PRE>text &lt; more</r>",
        "<PutAnnotations3Result><ASResult>0</ASResult></PutAnnotations3Result><AnnotationsNode/>",
        "<a>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC</a>",
    };
    // A fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::mt19937 random(7130);
    const char alphabet[] = "<>/=\"'?!-&#;[] \nxX0";
    for (int round = 0; round < 800; ++round) {
        std::string text = seeds[static_cast<size_t>(round) % seeds.size()];
        if (round % 4 == 0) {
            // The + 1 lets the length run from 0 up to the whole text.
            text.resize(random() % (text.size() + 1));
        } else {
            int mutations = 1 + static_cast<int>(random() % 4);
            // An erase can empty the text, and the modulo by its size would then divide by zero;
            // hence the second condition.
            for (int m = 0; m < mutations && !text.empty(); ++m) {
                size_t at = random() % text.size();
                switch (random() % 3) {
                // The - 1 leaves out the literal's terminator. Like the 1 + random() % 255 below,
                // it keeps zero bytes out, which would end the text early for the parser.
                case 0: text[at] = alphabet[random() % (sizeof(alphabet) - 1)]; break;
                case 1: text[at] = static_cast<char>(1 + random() % 255); break;
                // erase cuts its count at the end of the text, so only the start has to be in
                // range.
                default: text.erase(at, 1 + random() % 8); break;
                }
            }
        }
        SCOPED_TRACE(text);
        cXmlDomResult result;
        cXmlDomNode node = cXmlDomNode::parseString(text.c_str(), round % 2 ? "Annotations" : nullptr, &result);
        ASSERT_GE(result.code, 0);
        ASSERT_LE(result.code, 13);
        EXPECT_EQ(node.isEmpty(), result.code >= 3);
        // Codes 0 and 11 carry no position and leave line and column at 0; every other code must
        // point into the text.
        if (result.code != 0 && result.code != 11) {
            EXPECT_GE(result.line, 1);
            EXPECT_GE(result.column, 1);
        }
        if (node.isEmpty())
            continue;
        // Writing and parsing again only has to finish: the second result is not compared, since a
        // damaged tree need not survive the round trip unchanged.
        std::string written = textOf(node);
        cXmlDomNode again = cXmlDomNode::parseString(written.c_str());
        (void)textOf(again, 0);
    }
}

} // namespace
