/*
 * Drives cXmlNode through its parser, its editing calls and its writer, comparing the results with
 * literal values. Many tests parse a short text, look at the resulting tree through name, text,
 * attribute and child getters, and often write it back with compact() or written() so that the
 * whole tree can be compared as one string. A few depend on the order of their calls, because they
 * fill the attribute table or shift child positions step by step. The later tests cover INI input,
 * nesting depth, seeded random damage and writing to a file.
 */
#include "base/cXmlNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives the node as one string, which lets a test compare name, attributes, text and children in a
// single check. It relies on the writer's default arguments, which add neither line breaks nor an
// XML declaration.
std::string compact(const cXmlNode& node)
{
    // The writer hands over a C buffer that has to be released with free, not delete, hence the
    // custom deleter. The return statement copies the characters into a std::string before the
    // pointer goes out of scope, so the result doesn't refer to freed memory.
    std::unique_ptr<char, decltype(&std::free)> text(node.toString(), &std::free);
    return text.get();
}

// An indent of 0 or more puts elements on separate lines, starting that many blanks in; -1 writes
// everything on one line without a final newline. With header set, the XML declaration comes
// first.
std::string written(const cXmlNode& node, int indent, bool header)
{
    std::unique_ptr<char, decltype(&std::free)> text(node.toString(indent, header), &std::free);
    return text.get();
}

// One row of ParseTable. Rows that are expected to fail carry null strings, so the expectations
// after ok may be read only when ok is true.
struct ParseCase {
    const char* input;
    bool ok;
    const char* name;  // expected name (checked when ok)
    const char* text;  // expected text (checked when ok)
    int children;      // expected child count (checked when ok)
};

TEST(cXmlNode, ParseTable)
{
    // Entities are decoded in a single pass: in "&lt;&amp;lt;" the first becomes "<", "&amp;"
    // becomes "&", and the "lt;" after it stays as it is, giving "<&lt;". Text may come before
    // child elements but not again after a child or a comment. Blanks around a text are dropped
    // unless the text is in double quotes, and whatever follows the root's closing tag isn't
    // looked at.
    const ParseCase cases[] = {
        {"<a/>", true, "a", "", 0},
        {"<?xml version=\"1.0\"?><a/>", true, "a", "", 0},
        {"<?xml version=\"1.0\"?>\n<!-- lead -->\n<a>t</a>", true, "a", "t", 0},
        {"  <?xml version=\"1.0\"?><a/>", false, nullptr, nullptr, 0},  // prolog only at byte 0
        {"<?xml version=\"1.0\"", false, nullptr, nullptr, 0},
        {"<a>x<b/>y</a>", false, nullptr, nullptr, 0},                  // mixed content
        {"<a>x<b/></a>", true, "a", "x", 1},
        {"<a b='1'/>", false, nullptr, nullptr, 0},                     // single quotes
        {"<a b = \"1\"/>", true, "a", "", 0},
        {"<a/ >", false, nullptr, nullptr, 0},
        {"<a>  hello  </a>", true, "a", "hello", 0},
        {"<a>\"  hello  \"</a>", true, "a", "  hello  ", 0},
        {"<a>\"unterminated</a>", false, nullptr, nullptr, 0},
        {"<a>&lt;&amp;lt;</a>", true, "a", "<&lt;", 0},
        {"<a>&#65;</a>", true, "a", "&#65;", 0},                        // no numeric references
        {"<a></b>", false, nullptr, nullptr, 0},
        {"<A></a>", false, nullptr, nullptr, 0},
        {"<a></a >", true, "a", "", 0},
        {"<a></ a>", true, "a", "", 0},
        {"<a><!-- c --><b/><!-- d --><c/><!-- e --></a>", true, "a", "", 2},
        {"<a>x<!-- c --></a>", true, "a", "x", 0},
        {"<a>x<!-- c -->y</a>", false, nullptr, nullptr, 0},
        {"<a><?pi data?><b/></a>", true, "a", "", 1},
        {"<a><b>", false, nullptr, nullptr, 0},
        {"<a", false, nullptr, nullptr, 0},
        {"", false, nullptr, nullptr, 0},
        {"text", false, nullptr, nullptr, 0},
        {"<a x=\"1\"", false, nullptr, nullptr, 0},
        {"<a x>", false, nullptr, nullptr, 0},
        {"<a>t</a> trailing <ignored", true, "a", "t", 0},
        {"<a>\n\t<b>1</b>\r\n\t<b>2</b>\n</a>", true, "a", "", 2},
    };
    for (const auto& c : cases) {
        // Adds the input to failure messages, since the checks below share the same source lines
        // for every row.
        SCOPED_TRACE(c.input);
        cXmlNode node;
        EXPECT_EQ(node.parse(c.input), c.ok);
        // A failed parse can leave a partial tree in the node, and the row has only null strings
        // to compare it with, so there is nothing more to check here.
        if (!c.ok)
            continue;
        EXPECT_STREQ(node.getName(), c.name);
        EXPECT_STREQ(node.getText(), c.text);
        EXPECT_EQ(node.getChildCount(), c.children);
    }
}

TEST(cXmlNode, NullTextParsesToEmptyNode)
{
    cXmlNode node;
    // The old name is there to be lost: it shows that a null text still clears the node, and
    // counts as success, rather than returning early with the node untouched.
    node.setName("old");
    EXPECT_TRUE(node.parse(nullptr));
    EXPECT_STREQ(node.getName(), "");
    EXPECT_TRUE(node.isEmpty());
}

TEST(cXmlNode, AttributesAreDecodedAndLaterValuesReplace)
{
    cXmlNode node;
    // The attribute x comes twice. The second value overwrites the first in its old slot, so the
    // count is 2 and index 0 is still x, now with the value 2.
    ASSERT_TRUE(node.parse("<a x=\"1\" t=\"&quot;q&apos; &lt;&gt;\" x=\"2\"/>"));
    EXPECT_EQ(node.getAttributeCount(), 2);
    EXPECT_STREQ(node.getAttribute("x"), "2");
    EXPECT_STREQ(node.getAttributeName(0), "x");
    EXPECT_STREQ(node.getAttribute("t"), "\"q' <>");
    EXPECT_EQ(node.getAttribute("X"), nullptr);  // names are case-sensitive
}

TEST(cXmlNode, UnclosedValueKeepsTheAttributeAndFails)
{
    cXmlNode node;
    // The value has no closing quote, so it runs to the end of the input and takes the "/>" with
    // it. The attribute is stored as "1/>" although the parse reports failure.
    EXPECT_FALSE(node.parse("<a x=\"1/>"));
    EXPECT_STREQ(node.getName(), "a");
    EXPECT_STREQ(node.getAttribute("x"), "1/>");
}

TEST(cXmlNode, FailedParseKeepsWhatWasParsed)
{
    cXmlNode node;
    // The parse fails at "y", a second piece of text after the child c. By then r, a, b and c have
    // been read, and they must remain reachable from the node; callers that ignore the result
    // therefore see a usable but incomplete tree.
    EXPECT_FALSE(node.parse("<r><a/><b>x<c/>y</b></r>"));
    EXPECT_STREQ(node.getName(), "r");
    ASSERT_EQ(node.getChildCount(), 2);
    EXPECT_STREQ(node.getChildAt(0)->getName(), "a");
    const cXmlNode* b = node.getChildAt(1);
    EXPECT_STREQ(b->getText(), "x");
    ASSERT_EQ(b->getChildCount(), 1);
    EXPECT_STREQ(b->getChildAt(0)->getName(), "c");
}

TEST(cXmlNode, EndPositionIsJustAfterTheElement)
{
    // The end pointer points into the caller's own text, so it is valid only as long as that text
    // is.
    const char* text = "<a><b/></a>rest";
    const char* end = nullptr;
    cXmlNode node;
    ASSERT_TRUE(node.parse(text, &end));
    EXPECT_STREQ(end, "rest");

    // Blanks after the element aren't skipped: the two before "more" are still in front of the end
    // position.
    const char* shortText = "<x k=\"v\"/>  more";
    ASSERT_TRUE(node.parse(shortText, &end));
    EXPECT_STREQ(end, "  more");
}

TEST(cXmlNode, ParseReplacesPreviousContent)
{
    cXmlNode node;
    // The first document has a name, an attribute, a text and a child, so anything a second parse
    // failed to reset would show up in the checks after it.
    ASSERT_TRUE(node.parse("<a k=\"v\">t<b/></a>"));
    ASSERT_TRUE(node.parse("<z/>"));
    EXPECT_STREQ(node.getName(), "z");
    EXPECT_EQ(node.getAttributeCount(), 0);
    EXPECT_FALSE(node.hasChildren());
}

TEST(cXmlNode, AttributeTableHoldsTwentyInInsertionOrder)
{
    cXmlNode node;
    // The names run from a0 to a24 but the table takes 20 entries. The calls for a20 to a24 change
    // nothing, and the earlier entries are not pushed out.
    for (int i = 0; i < 25; ++i)
        node.setAttributeInt(("a" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(node.getAttributeCount(), 20);
    EXPECT_STREQ(node.getAttribute("a19"), "19");
    EXPECT_EQ(node.getAttribute("a20"), nullptr);

    // Setting an existing name needs no free slot, so it must work at the limit. The entry also
    // keeps its index, 5.
    node.setAttribute("a5", "five");  // replaced in place even when the table is full
    EXPECT_STREQ(node.getAttributeName(5), "a5");
    EXPECT_STREQ(node.getAttributeValue(5), "five");

    // Removal closes the gap: a1 moves from index 1 to index 0 and the order of the others is
    // kept. Removing an unknown name leaves the count at 19.
    node.removeAttribute("a0");
    EXPECT_EQ(node.getAttributeCount(), 19);
    EXPECT_STREQ(node.getAttributeName(0), "a1");
    node.removeAttribute("missing");
    EXPECT_EQ(node.getAttributeCount(), 19);
    // With 19 entries left, the new one goes to the end, at index 19.
    node.setAttribute("late", "x");  // room again
    EXPECT_STREQ(node.getAttributeName(19), "late");
}

TEST(cXmlNode, ParsedTwentyFirstAttributeIsDropped)
{
    // Builds one element with the attributes n0 to n20, one more than the table holds.
    std::string text = "<a";
    for (int i = 0; i < 21; ++i)
        text += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    text += "/>";
    cXmlNode node;
    // Too many attributes are not a syntax error: the parse succeeds and n20, the last one, is
    // missing from the result.
    ASSERT_TRUE(node.parse(text.c_str()));
    EXPECT_EQ(node.getAttributeCount(), 20);
    EXPECT_EQ(node.getAttribute("n20"), nullptr);
}

TEST(cXmlNode, InsertChildPositions)
{
    cXmlNode node;
    node.addChild("c0");
    node.addChild("c1");
    node.addChild("c2");
    // The argument names the child after which the new one goes, and -1 stands for the end. With
    // three children the new one therefore lands at index 3.
    cXmlNode* last = node.insertChild(-1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(node.getChildAt(3), last);
    // Inserting after position 0 puts the new child at index 1 and moves c1 from there to index 2.
    cXmlNode* second = node.insertChild(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(node.getChildAt(1), second);
    EXPECT_STREQ(node.getChildAt(2)->getName(), "c1");

    cXmlNode three;
    three.addChild("a");
    three.addChild("b");
    three.addChild("c");
    // With three children the valid positions are -1 to 2. Both 3 and -2 give null and add
    // nothing, which is why the count below is 4 after the one successful insert.
    EXPECT_EQ(three.insertChild(3), nullptr);
    EXPECT_EQ(three.insertChild(-2), nullptr);
    EXPECT_NE(three.insertChild(2), nullptr);  // p + 1 == count appends
    EXPECT_EQ(three.getChildCount(), 4);

    // An empty node accepts -1 too, although it has no child to insert after.
    cXmlNode empty;
    EXPECT_NE(empty.insertChild(-1), nullptr);
}

TEST(cXmlNode, ChildLookupsAndRemoval)
{
    // The children are x=1, y=2, x=3. The optional index of getChild counts only children with the
    // given name, so getChild("x", 1) is the third child of the node and not the second.
    cXmlNode node;
    node.addChild("x", "1");
    node.addChild("y", "2");
    node.addChild("x", "3");
    EXPECT_STREQ(node.getChild("x")->getText(), "1");
    EXPECT_STREQ(node.getChild("x", 1)->getText(), "3");
    EXPECT_EQ(node.getChild("x", 2), nullptr);
    EXPECT_EQ(node.getChild("X"), nullptr);
    EXPECT_EQ(node.getChildCount("x"), 2);
    EXPECT_EQ(node.getChildAt(-1), nullptr);
    EXPECT_EQ(node.getChildAt(3), nullptr);

    // The first argument is the new child's name, the second the existing sibling it follows. If
    // there is no such sibling the result is null and nothing is added.
    cXmlNode* after = node.insertChildAfter("z", "y");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(node.getChildAt(2), after);
    EXPECT_EQ(node.insertChildAfter("z", "missing"), nullptr);

    node.removeChild(after);
    EXPECT_EQ(node.getChildCount(), 3);
    // A node that isn't a child here must be left alone. This one lives on the stack, so an
    // attempt to delete it would be an error in itself.
    cXmlNode stranger;
    node.removeChild(&stranger);
    EXPECT_EQ(node.getChildCount(), 3);
    // Positions outside the list are ignored, on both sides.
    node.removeChildAt(5);
    node.removeChildAt(-1);
    EXPECT_EQ(node.getChildCount(), 3);
    // Removing the first x shifts the rest down: y is then at index 0 and the second x, with the
    // text 3, at index 1.
    node.removeChildAt(0);
    EXPECT_STREQ(node.getChildAt(0)->getName(), "y");
    EXPECT_STREQ(node.getChildAt(1)->getText(), "3");
}

TEST(cXmlNode, ChildTextPrefersAttribute)
{
    cXmlNode node;
    // The name x exists both as an attribute and as a child, y only as a child and z not at all.
    // The lookup goes to the attribute first, then to the child, and ends with null.
    ASSERT_TRUE(node.parse("<a x=\"attr\"><x>child</x><y>only</y></a>"));
    EXPECT_STREQ(node.getChildText("x"), "attr");
    EXPECT_STREQ(node.getChildText("y"), "only");
    EXPECT_EQ(node.getChildText("z"), nullptr);
}

TEST(cXmlNode, EmptinessIgnoresAttributes)
{
    // A node counts as empty when it has neither text nor children. The writer can still give such
    // a node attributes, in the short form that ends with "/>".
    cXmlNode node;
    node.setName("n");
    node.setAttribute("a", "1");
    EXPECT_TRUE(node.isEmpty());
    EXPECT_EQ(compact(node), "<n a=\"1\"/>");
    node.setText("t");
    EXPECT_FALSE(node.isEmpty());
    // Takes the text away again, so that the child added next is the sole reason for the node not
    // being empty.
    node.setText("");
    node.addChild("c");
    EXPECT_FALSE(node.isEmpty());
    EXPECT_TRUE(node.hasChildren());
}

TEST(cXmlNode, ClearEmptiesEverything)
{
    cXmlNode node;
    // Starts from a node with a name, an attribute, a text and a child, so that the checks after
    // clear() can fail for any of the four.
    ASSERT_TRUE(node.parse("<a k=\"v\">t<b/></a>"));
    node.clear();
    EXPECT_STREQ(node.getName(), "");
    EXPECT_STREQ(node.getText(), "");
    EXPECT_EQ(node.getAttributeCount(), 0);
    EXPECT_EQ(node.getChildCount(), 0);
}

TEST(cXmlNode, FormattedTexts)
{
    cXmlNode node;
    // Replaces the text with the formatted result. The next call starts its format with the append
    // marker; plain printf rules would turn that format into "%+6", but the marker is taken off
    // and just the 6 is added to "5-x".
    node.formatText("%d-%s", 5, "x");
    EXPECT_STREQ(node.getText(), "5-x");
    node.formatText("%%+%d", 6);  // "%+" appends
    EXPECT_STREQ(node.getText(), "5-x6");
    node.setIntText(-42);
    EXPECT_STREQ(node.getText(), "-42");
    // The add functions return the new child, so its text can be read straight from the call.
    EXPECT_STREQ(node.addChildInt("i", 7)->getText(), "7");
    EXPECT_STREQ(node.addChildFormat("f", "%.2f", 1.5)->getText(), "1.50");
    node.setAttributeInt("n", -1);
    EXPECT_STREQ(node.getAttribute("n"), "-1");
}

TEST(cXmlNode, EntityRoundTripIsByteExact)
{
    cXmlNode node;
    // The decoded text is "<&lt;". Writing it must escape the ampersand again as "&amp;",
    // otherwise the output would read as two less-than signs the next time it is parsed.
    ASSERT_TRUE(node.parse("<a>&lt;&amp;lt;</a>"));
    EXPECT_EQ(compact(node), "<a>&lt;&amp;lt;</a>");

    // Names go through the same escaping as values and texts, and the element name does so in the
    // closing tag as well. All five special characters are covered: less-than, greater-than,
    // ampersand and both quotes.
    cXmlNode coded;
    coded.setName("n<&");
    coded.setAttribute("k'", "v\"<>&'");
    coded.setText("<>'&\"");
    EXPECT_EQ(compact(coded), "<n&lt;&amp; k&apos;=\"v&quot;&lt;&gt;&amp;&apos;\">&lt;&gt;&apos;&amp;&quot;</n&lt;&amp;>");
    cXmlNode back;
    // Names are decoded on the way in too, which is what makes an element called "n<&" survive the
    // round trip.
    ASSERT_TRUE(back.parse(compact(coded).c_str()));
    EXPECT_STREQ(back.getName(), "n<&");
    EXPECT_STREQ(back.getAttribute("k'"), "v\"<>&'");
    EXPECT_STREQ(back.getText(), "<>'&\"");
}

TEST(cXmlNode, WriterForms)
{
    cXmlNode empty;
    empty.setName("name");
    // A node without text and children takes the short form. The indent is a number of blanks, and
    // line forms end with a newline.
    EXPECT_EQ(written(empty, 0, false), "<name/>\n");
    EXPECT_EQ(written(empty, 4, false), "    <name/>\n");
    // With -1 the declaration and the element share one line, and no newline follows.
    EXPECT_EQ(written(empty, -1, true), "<?xml version=\"1.0\" encoding=\"utf-8\"?><name/>");

    cXmlNode root;
    root.setName("root");
    root.setText("text");
    root.addChild("child");
    // A text that stands beside children gets its own line, indented like them. A text without
    // children stays between its tags, as in the element b further down.
    EXPECT_EQ(written(root, 0, true),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<root>\n"
              "  text\n"
              "  <child/>\n"
              "</root>\n");
    EXPECT_EQ(compact(root), "<root>text<child/></root>");

    cXmlNode a;
    a.setName("a");
    a.setAttribute("x", "1");
    a.addChild("b", "t");
    a.addChild("c")->addChild("d");
    EXPECT_EQ(written(a, 0, false),
              "<a x=\"1\">\n"
              "  <b>t</b>\n"
              "  <c>\n"
              "    <d/>\n"
              "  </c>\n"
              "</a>\n");
    // The starting indent of 2 is added to each line, and every level still steps in by two blanks
    // more.
    EXPECT_EQ(written(a, 2, false),
              "  <a x=\"1\">\n"
              "    <b>t</b>\n"
              "    <c>\n"
              "      <d/>\n"
              "    </c>\n"
              "  </a>\n");
    EXPECT_EQ(compact(a), "<a x=\"1\"><b>t</b><c><d/></c></a>");

    // This overload appends to the string it is given, so the prefix must survive. It also shows
    // that a child can be written on its own, without its parent.
    cString out("prefix:");
    a.getChild("b")->toString(out, -1, false);
    EXPECT_STREQ(out.c_str(), "prefix:<b>t</b>");
}

TEST(cXmlNode, IndentedOutputParsesBack)
{
    // In the indented form "top" is surrounded by line breaks and blanks. The parser drops these,
    // so comparing the compact forms of both trees shows that indenting added nothing to the
    // content.
    cXmlNode a;
    a.setName("a");
    a.setText("top");
    a.addChild("b", "t")->setAttribute("k", "v");
    cXmlNode back;
    ASSERT_TRUE(back.parse(written(a, 0, true).c_str()));
    EXPECT_EQ(compact(back), compact(a));
}

TEST(cXmlNode, AddChildCopiesThroughText)
{
    cXmlNode source;
    // The attribute value holds an ampersand, which would be damaged if the copy were written
    // without escaping or decoded twice.
    ASSERT_TRUE(source.parse("<s k=\"&amp;\"><t>x</t><u/></s>"));
    cXmlNode target;
    target.setName("root");
    cXmlNode* copy = target.addChild(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(compact(*copy), compact(source));
    // The children must be different objects, so that changing or removing one tree leaves the
    // other as it is.
    EXPECT_NE(copy->getChild("t"), source.getChild("t"));

    // The writer puts the text out without quotes, so the parse behind the copy trims "  x  " to
    // "x". A copied node can therefore differ from its source at the ends of its texts.
    cXmlNode blanks;
    blanks.setName("b");
    blanks.setText("  x  ");
    EXPECT_STREQ(target.addChild(blanks)->getText(), "x");  // the parse rules apply

    // Copying a node into itself copies the tree as it was.
    cXmlNode* self = target.addChild(target);
    // The target had two children when it was copied, so the copy has two, and the target has
    // three once the copy is attached. A copy that read the tree while growing it would find
    // itself in there.
    EXPECT_EQ(self->getChildCount(), 2);
    EXPECT_EQ(target.getChildCount(), 3);
}

// One row of ParseIniTable. The expected string is null in failing rows and is read only when ok
// is true.
struct IniCase {
    const char* input;
    bool ok;
    const char* expected;  // compact form of the tree (checked when ok)
};

TEST(cXmlNode, ParseIniTable)
{
    // The root has no name, hence the "<>" and "</>" around the results. Sections become its
    // children and keys their children. A line is split at its first "=", so "y=a=b" gives y the
    // text "a=b". Lines may end in "\n", "\r\n" or a lone "\r", and lines without "=" are passed
    // over. A key before the first section and an unclosed section bracket are failures.
    const IniCase cases[] = {
        {"[Scan]\nWidth=100\nHeight = 5", true,
         "<><Scan><Width>100</Width><Height > 5</Height ></Scan></>"},
        {"\r\n\r\n[A]\r\nx=1\r\n\r\n[B]\ry=a=b\r\nno equals here\r\n", true,
         "<><A><x>1</x></A><B><y>a=b</y></B></>"},
        {"[A]\nk=&lt;v&gt;\n[E&amp;]", true, "<><A><k>&lt;v&gt;</k></A><E&amp;/></>"},
        {"[A]\nempty=\n", true, "<><A><empty/></A></>"},
        {"", true, "</>"},
        {"x=1\n[A]", false, nullptr},
        {"[A\nx=1", false, nullptr},
        {"comment only\n[S]", true, "<><S/></>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        cXmlNode node;
        // The name set here must be gone after the parse; the expected texts start with an empty
        // name.
        node.setName("old");
        EXPECT_EQ(node.parseIni(c.input), c.ok);
        if (c.ok) {
            EXPECT_EQ(compact(node), c.expected);
        }
    }
}

TEST(cXmlNode, ParseIniKeysKeepTheirBlanks)
{
    cXmlNode node;
    // Nothing around "=" is trimmed: the key is "Height " with its blank and the value is " 5".
    // XML input would lose the blank in the value, so the two parsers differ here, and a lookup
    // must use the exact key.
    ASSERT_TRUE(node.parseIni("[Scan]\nWidth=100\nHeight = 5"));
    ASSERT_EQ(node.getChildCount(), 1);
    const cXmlNode* scan = node.getChild("Scan");
    ASSERT_NE(scan, nullptr);
    EXPECT_STREQ(scan->getChild("Width")->getText(), "100");
    ASSERT_NE(scan->getChild("Height "), nullptr);
    EXPECT_STREQ(scan->getChild("Height ")->getText(), " 5");
}

TEST(cXmlNode, DeepNestingFailsInsteadOfOverflowing)
{
    // Builds a well-formed document of the given depth, so that a refusal can only come from the
    // nesting and not from a missing closing tag.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<e>";
        for (int i = 0; i < depth; ++i)
            text += "</e>";
        return text;
    };
    cXmlNode node;
    // The limit lies somewhere from 200 up to 299 levels: 200 must pass and 300 must be refused
    // although the text is valid.
    EXPECT_TRUE(node.parse(nested(200).c_str()));
    EXPECT_FALSE(node.parse(nested(300).c_str()));
    // These 100000 elements are never closed, so the parse has to fail anyway. What counts is that
    // it returns, instead of using up the stack by going one level deeper per element.
    std::string flood;
    for (int i = 0; i < 100000; ++i)
        flood += "<e>";
    EXPECT_FALSE(node.parse(flood.c_str()));
}

TEST(cXmlNode, CreateParsesIntoNewNode)
{
    auto node = cXmlNode::create("<a><b>1</b></a>");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->getChild("b")->getText(), "1");
    // Even a failed parse gives a node, holding what was read so far. A null check on the result
    // therefore does not tell whether the text was well-formed.
    auto broken = cXmlNode::create("<a><b>");
    ASSERT_NE(broken, nullptr);
    EXPECT_STREQ(broken->getName(), "a");
}

// Truncations and byte mutations of valid documents must parse (or fail) without faults, and
// whatever parses must write text that parses again to the same tree.
TEST(cXmlNode, MalformedInputNeverFaults)
{
    const std::vector<std::string> seeds = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Info version=\"3\">\n  <Layers>2</Layers>\n"
        "  <Layer index=\"0\" name=\"a&amp;b\"><Level zoom=\"1\"/><Level zoom=\"4\">\"quoted\"</Level></Layer>\n"
        "  <!-- comment --><Text>&lt;x&gt;</Text>\n</Info>\n",
        "<r><a k=\"v\" l=\"w\">text<b/><c>1</c></a><d/></r>",
        "<?pi?><x><?pi?><y>t</y></x>",
    };
    // A fixed seed makes the run repeatable: mt19937 gives the same sequence on every platform,
    // and taking remainders avoids the standard distributions, whose results may differ between
    // libraries.
    std::mt19937 random(20240517);
    const char alphabet[] = "<>/=\"'?!-& \n\tab;#";
    int parsed = 0;
    for (int round = 0; round < 600; ++round) {
        std::string text = seeds[static_cast<size_t>(round) % seeds.size()];
        if (round % 3 == 0) {
            // The new length can be anything from 0 to the full size, so the empty text and the
            // undamaged seed both occur.
            text.resize(random() % (text.size() + 1));
        } else {
            int mutations = 1 + static_cast<int>(random() % 4);
            for (int m = 0; m < mutations; ++m) {
                size_t at = random() % text.size();
                switch (random() % 3) {
                // The size of the array includes the terminating zero, which the -1 leaves out of
                // the choice.
                case 0: text[at] = alphabet[random() % (sizeof(alphabet) - 1)]; break;
                // Any byte value is possible here, zero included. A zero ends the text early,
                // because parse() gets a C string.
                case 1: text[at] = static_cast<char>(random() % 256); break;
                // Drops 1 to 8 bytes; erase stops at the end of the string by itself when fewer
                // are left.
                default: text.erase(at, 1 + random() % 8); break;
                }
                // An erase can use up the text, and the next round would then take a remainder by
                // a size of zero.
                if (text.empty())
                    break;
            }
        }
        SCOPED_TRACE(text);
        cXmlNode node;
        if (!node.parse(text.c_str())) {
            (void)compact(node);  // the partial tree is still a tree
            continue;
        }
        ++parsed;
        std::string first = compact(node);
        // The first written form need not be stable. A quoted text such as "  x  " keeps its
        // blanks when parsed, is written without quotes, and loses the blanks at the next parse.
        // From the second form on nothing may change, so it is the second and third that are
        // compared.
        cXmlNode again;
        ASSERT_TRUE(again.parse(first.c_str()));
        std::string second = compact(again);
        cXmlNode third;
        ASSERT_TRUE(third.parse(second.c_str()));
        EXPECT_EQ(compact(third), second);
    }
    // Without this the test would also pass if the parser refused every input and the checks above
    // never ran.
    EXPECT_GT(parsed, 10);
}

} // namespace

TEST(XmlNodeHelpers, ChildValuesWithDefaultsAndWritingAFile)
{
    cXmlNode node;
    // Dye is an attribute, the others are children. Count has letters after its number and must
    // give 12, and Empty exists without a text, so it gives 0; the default of 7 is used just for a
    // child that isn't there.
    ASSERT_TRUE(node.parse("<Image Dye=\"FITC\"><Count>12abc</Count><Gain> -2.5</Gain><Empty/></Image>"));
    EXPECT_STREQ(node.getChildText("Dye", "none"), "FITC");
    EXPECT_STREQ(node.getChildText("Missing", "none"), "none");
    EXPECT_EQ(node.getChildInt("Count", 7), 12);
    EXPECT_EQ(node.getChildInt("Missing", 7), 7);
    EXPECT_EQ(node.getChildInt("Empty", 7), 0);
    EXPECT_FLOAT_EQ(node.getChildFloat("Gain", 1.0f), -2.5f);
    EXPECT_FLOAT_EQ(node.getChildFloat("Missing", 1.0f), 1.0f);

    const std::string path = ::testing::TempDir() + "xml-node-write.xml";
    cXmlNode list;
    list.setName("ImageList");
    // addChild returns the new child, so the chained call puts Path inside Image and not beside
    // it.
    list.addChild("Image")->addChild("Path", "/a/b_DAPI.kvd");
    ASSERT_TRUE(list.writeFile(path.c_str(), 2, false));
    // Binary mode keeps line ends as they are in the file, which a byte-by-byte comparison needs.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    char text[256] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // The file is deleted before the comparisons, so a failed check doesn't leave it behind.
    std::remove(path.c_str());
    // The file must hold the same bytes as toString() gives for the same indent and header
    // arguments.
    cString expected;
    list.toString(expected, 2, false);
    EXPECT_EQ(std::string(text, n), expected.str());
    EXPECT_EQ(std::string(text, n).find("<?xml"), std::string::npos);
    EXPECT_FALSE(list.writeFile("/nonexistent-folder/x.xml", 2, false));
}

TEST(XmlNodeHelpers, CleanBlanksControlAndHighBytesAndTrims)
{
    // The tab, the byte 0xB5 and the line end are each turned into blanks, and the blanks at both
    // ends are then cut off. The one in the middle stays, giving "Title one". The call changes the
    // string itself and returns the result as well, so both are checked.
    cString text("\tTitle\xB5one\r\n");
    const cString copy = text.clean();
    EXPECT_EQ(text, "Title one");
    EXPECT_EQ(copy, "Title one");
}
