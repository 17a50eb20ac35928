/*
 * Parses short XML texts and compares the resulting node trees, status codes and logged error
 * reports. A text goes in either as one block of memory or through a source that yields one byte
 * at a time, and the two ways have to agree. The parser appends finished trees to a list and logs
 * failures, and the tests read both after a parse. Other tests check that nodes stay readable once
 * their tree, their neighbours or the source text are gone, also across threads. Large, deep and
 * randomly assembled inputs cover limits that short examples do not reach.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "LoggerTestSupport.h"
#include "messaging/QvkResult.h"
#include "messaging/QvkXMLNode.h"
#include "messaging/QvkXMLParser.h"
#include "testing/AddressSpace.h"
#include "testing/ScannerFixtures.h"

using namespace logtest;

namespace {

// Holds the logger and the node list that the tests share. A parse replaces the list, so a node
// needed across two parses must be kept in a reference of its own.
class XMLParserTest : public fixture::TempEnvTest {
protected:
    // The list is emptied first, so that sizes and indexes in a test speak of the latest text
    // alone. The length is passed along, which lets a text contain a zero byte.
    int32_t Parse(const std::string& text)
    {
        nodes.clear();
        return QvkXMLParser::ParseBuffer(logger.Get(), reinterpret_cast<const uint8_t*>(text.data()),
                                         static_cast<uint32_t>(text.size()), nodes);
    }
    static std::string Name(const ZRef<iXMLNode>& node)
    {
        std::string s;
        node->GetName(s);
        return s;
    }
    static std::string Text(const ZRef<iXMLNode>& node)
    {
        std::string s;
        node->GetText(s);
        return s;
    }
    // Rewinding moves the cursor stored in the node itself, so a call disturbs any walk already
    // under way on the same node. A leaf gives an empty list, since fetching from it does not
    // return kQvkOk.
    static std::vector<ZRef<iXMLNode>> Children(const ZRef<iXMLNode>& node)
    {
        std::vector<ZRef<iXMLNode>> children;
        ZRef<iXMLNode> child;
        node->RewindChildren();
        while (node->NextChild(child) == kQvkOk)
            children.push_back(child);
        return children;
    }
    // Takes the errors out of the logger, so a second call reports only what was logged after the
    // first.
    std::vector<std::string> Errors()
    {
        std::vector<std::string> errors;
        logger->TakeRecentErrors(errors);
        return errors;
    }

    ZRef<QvkLogger> logger = MakeLogger(env.stateDir().string());
    std::vector<ZRef<iXMLNode>> nodes;
};

TEST_F(XMLParserTest, ElementsTextsAndChildren)
{
    ASSERT_EQ(Parse("<a>x<b/>y</a>"), kQvkOk);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(Name(nodes[0]), "a");
    // The text of an element is what stands before its first child: the `y` behind `<b/>` appears
    // neither here nor among the children.
    EXPECT_EQ(Text(nodes[0]), "x");
    const auto children = Children(nodes[0]);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(Name(children[0]), "b");

    // Spaces in front of the text stay and those behind it go. Line breaks and tabs are dropped on
    // both sides, and a text of spaces alone becomes empty.
    ASSERT_EQ(Parse("<a>  x  </a>"), kQvkOk);
    EXPECT_EQ(Text(nodes[0]), "  x");
    ASSERT_EQ(Parse("<a>\r\n\tx\r\n</a>"), kQvkOk);
    EXPECT_EQ(Text(nodes[0]), "x");
    ASSERT_EQ(Parse("<a>   </a>"), kQvkOk);
    EXPECT_EQ(Text(nodes[0]), "");
    // References are decoded once: `&amp;lt;` becomes `&lt;` and is not decoded again to `<`.
    // Numeric references pass through as written.
    ASSERT_EQ(Parse("<a>&amp;lt; &#60;</a>"), kQvkOk);
    EXPECT_EQ(Text(nodes[0]), "&lt; &#60;");
}

TEST_F(XMLParserTest, DeclarationsAttributesCommentsAndCdata)
{
    ASSERT_EQ(Parse("<?xml version=\"1.0\"?><e/>"), kQvkOk);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_TRUE(nodes[0]->IsDeclaration());
    // A declaration is a node whose name is all that stands between `<?` and `?>`; its version is
    // not split off as an attribute.
    EXPECT_EQ(Name(nodes[0]), "xml version=\"1.0\"");
    EXPECT_EQ(Name(nodes[1]), "e");

    ASSERT_EQ(Parse("<e a = 'one',b=\"it's\"/>"), kQvkOk);
    std::string value;
    nodes[0]->GetAttribute("a", value);
    EXPECT_EQ(value, "one");
    nodes[0]->GetAttribute("b", value);
    EXPECT_EQ(value, "it");
    ASSERT_EQ(Parse("<e c='&lt;'/>"), kQvkOk);
    nodes[0]->GetAttribute("c", value);
    EXPECT_EQ(value, "<");

    ASSERT_EQ(Parse("<a><!-- note --></a>"), kQvkOk);
    const auto children = Children(nodes[0]);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(children[0]->IsComment());
    EXPECT_EQ(Name(children[0]), " note ");

    // A CDATA section becomes a node of its own, named "[CDATA[", with the content as its text.
    // Inside an element it is a child, not part of the element's text. Only `]]>` ends it, so the
    // `]]` in `a]]b` is content.
    ASSERT_EQ(Parse("<![CDATA[x<y]]>"), kQvkOk);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(Name(nodes[0]), "[CDATA[");
    EXPECT_EQ(Text(nodes[0]), "x<y");
    ASSERT_EQ(Parse("<a><![CDATA[a]]b]]></a>"), kQvkOk);
    EXPECT_EQ(Text(Children(nodes[0]).at(0)), "a]]b");
}

TEST_F(XMLParserTest, SyntaxErrorsAndTheirReports)
{
    EXPECT_EQ(Parse("<a></A>"), kQvkSyntaxError);
    auto errors = Errors();
    // A syntax error logs two entries, the reason and then the list of states. Here the parser
    // fails while reading the closing key, so the list ends with the xsOpenBracket before it.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Opening key and closing key do not match");
    // Every state left, in order; the state of the failure itself is not listed.
    EXPECT_EQ(errors[1], "xsInit\nxsOpenBracket\nxsKeyStarted\nxsCheckingForValue\nxsOpenBracket\n");
    EXPECT_EQ(nodes.size(), 1u); // the nodes made before the failure stay in the list

    EXPECT_EQ(Parse("<a></a >"), kQvkSyntaxError);
    EXPECT_EQ(Parse("<!DOCTYPE a><a/>"), kQvkSyntaxError);
    EXPECT_EQ(Parse("<a/ >"), kQvkSyntaxError);
    EXPECT_EQ(Parse("<![CDAT x]]>"), kQvkSyntaxError);
    EXPECT_EQ(Parse("<!-x>"), kQvkSyntaxError);
    EXPECT_EQ(Parse("<a/></a>"), kQvkSyntaxError);
    // The log file is read back next, so entries still waiting to be written have to reach it
    // first.
    ASSERT_TRUE(logger->Flush() == 0);
    const auto lines = Lines((env.stateDir() / "x.log").string());
    auto logged = [&](const char* site) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(site) != std::string::npos; });
    };
    // The number is part of the logged message, so a change to these messages in the parser has to
    // be repeated here.
    EXPECT_TRUE(logged("(QvkXMLParser - 393)"));
    EXPECT_TRUE(logged("(QvkXMLParser - 490)"));
    EXPECT_TRUE(logged("(QvkXMLParser - 780)"));
    EXPECT_TRUE(logged("(QvkXMLParser - 586)"));
    EXPECT_TRUE(logged("(QvkXMLParser - 506)"));
}

TEST_F(XMLParserTest, TheReportOfALongDocumentShowsItsStatesFromTheStart)
{
    // The report holds every state from the first on, as far as one log entry holds them.
    std::string text = "<r>";
    // An `<e></e>` adds six state names, which take 80 bytes with their line breaks. A thousand of
    // them make about 80000 bytes, far more than the 8191 that the entry holds, so the report is
    // sure to be cut.
    for (int i = 0; i < 1000; ++i)
        text += "<e></e>";
    EXPECT_EQ(Parse(text + "</x>"), kQvkSyntaxError);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].size(), 8191u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(errors[1].rfind("xsInit\nxsOpenBracket\nxsKeyStarted\n"
                              "xsCheckingForValue\nxsOpenBracket\nxsKeyStarted\n"
                              "xsCheckingForValue\nxsOpenBracket\nxsClosingKey\n"
                              "xsInit\nxsOpenBracket\nxsKeyStarted\n", 0),
              0u)
        << errors[1].substr(0, 200);
}

TEST_F(XMLParserTest, EndsOfInput)
{
    EXPECT_EQ(Parse(""), kQvkOk);
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(Parse("no markup"), kQvkOk);
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(Parse("</>"), kQvkOk);
    EXPECT_TRUE(nodes.empty());
    // Input that ends early is not an error: elements still open stay in the tree as far as they
    // were read.
    EXPECT_EQ(Parse("<a><b>"), kQvkOk);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(Children(nodes[0]).size(), 1u);
    // The node exists from its first character, but its name is set only when the name ends, so
    // here it is still empty.
    EXPECT_EQ(Parse("<a"), kQvkOk);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(Name(nodes[0]), "");

    // The length is given because the literal contains a zero byte, at which a plain C string
    // would stop: 4 bytes, the zero, then 4 and 4 make 13. The parser ends its input at that zero.
    // `<b/>` is therefore not read, and `x` is not yet stored as text, since no markup follows it.
    const std::string withZero("<a>x\0<b/></a>", 13);
    EXPECT_EQ(Parse(withZero), kQvkOk);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(Children(nodes[0]).empty());
    EXPECT_EQ(Text(nodes[0]), "");
}

TEST_F(XMLParserTest, DeepNestingParsesAndIsFreed)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "<n>";
    for (int i = 0; i < 100000; ++i)
        text += "</n>";
    ASSERT_EQ(Parse(text), kQvkOk);
    ASSERT_EQ(nodes.size(), 1u);
    // Dropping the outermost node sets off the release of 100000 nested ones. Freeing them by
    // recursion would need a stack frame for each level.
    nodes.clear();
}

TEST_F(XMLParserTest, ALargeTextFieldIsKeptWhole)
{
    std::string field(400000, 'Q');
    // Puts a line break after each run of 76 characters, as encoded binary data is often wrapped.
    // The parser drops the breaks, so the expected text is the field without them.
    for (size_t i = 76; i < field.size(); i += 77)
        field[i] = '\n';
    ASSERT_EQ(Parse("<Reply><Data type='binary'>" + field + "</Data></Reply>"), kQvkOk);
    const auto data = Children(nodes.at(0)).at(0);
    std::string expected;
    for (char c : field)
        if (c != '\n')
            expected += c;
    EXPECT_EQ(Text(data), expected);
}

// Hands out its bytes one at a time, as a socket or file source does.
class ByteSource : public QvkCharacterSource {
public:
    explicit ByteSource(std::string text) : fText(std::move(text)) {}
    // The zero returned at the end is what tells the parser to stop, so a zero byte inside the
    // text ends the parse just the same.
    char NextChar() override { return fAt < fText.size() ? fText[fAt++] : '\0'; }
    int32_t IsValid() override { return 1; }

private:
    std::string fText;
    size_t fAt = 0;
};

TEST_F(XMLParserTest, ReferencesAreDecodedWhereverTheyStand)
{
    // The long runs on both sides put the reference in the middle of a text, so the parts before
    // and after it have to be joined in order.
    const std::string longText = std::string(40, 'x') + "&gt;" + std::string(40, 'y');
    // `attribute` is the value expected for `k`. It stays empty in the row whose attribute is
    // named `&`, and the check below then expects `v&`. `childText` is compared only where it is
    // filled in.
    struct Case {
        std::string text, name, value, attribute, childText;
    } cases[] = {
        {"<&lt;a>&amp;b<x/>", "<a", "&b", "", ""},
        {"<a k='&quot;'>\t&apos;x</a>", "a", "'x", "\"", ""},
        {"<a &amp;='v&amp;'>x&lt;</a>", "a", "x<", "", ""},
        {"<a>" + longText + "</a>", "a", std::string(40, 'x') + ">" + std::string(40, 'y'), "", ""},
        {"<a><![CDATA[&amp;]]></a>", "a", "", "", "&"},
        {"<a>&#60; &</a>", "a", "&#60; &", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (int bytewise = 0; bytewise < 2; ++bytewise) {
            // Parse empties the list itself, but the direct call to the parser does not, so it is
            // done here for both.
            nodes.clear();
            ByteSource bytes(c.text);
            const int32_t result = bytewise ? QvkXMLParser::Parse(logger.Get(), bytes, nodes) : Parse(c.text);
            ASSERT_EQ(result, kQvkOk);
            ASSERT_EQ(nodes.size(), 1u);
            EXPECT_EQ(Name(nodes[0]), c.name);
            EXPECT_EQ(Text(nodes[0]), c.value);
            std::string value;
            if (nodes[0]->GetAttribute("k", value) == kQvkOk || nodes[0]->GetAttribute("&", value) == kQvkOk) {
                EXPECT_EQ(value, c.attribute.empty() ? "v&" : c.attribute);
            }
            if (!c.childText.empty()) {
                EXPECT_EQ(Text(Children(nodes[0]).at(0)), c.childText);
            }
        }
    }
}

TEST_F(XMLParserTest, ANodeHeldOutsideItsTreeOutlivesIt)
{
    ASSERT_EQ(Parse("<a><b><c>x</c></b><d/></a>"), kQvkOk);
    ZRef<iXMLNode> b = Children(nodes[0]).at(0);
    nodes.clear();
    // The parent's reference went with the tree, which leaves only `b`. Its own child `c` lives on
    // because `b` holds it.
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(Name(b), "b");
    const auto children = Children(b);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(Text(children[0]), "x");
}

TEST_F(XMLParserTest, ParsedNodesAreEditedWithoutTouchingTheirDocument)
{
    std::string text = "<a k='1' m='2'><b>x</b><c>y</c></a>";
    ASSERT_EQ(Parse(text), kQvkOk);
    // Overwriting the buffer in place would show up as '#' in any node that still pointed into it.
    text.assign(text.size(), '#'); // the caller's bytes are its own again
    ZRef<iXMLNode> a = nodes[0];
    const auto children = Children(a);
    ZRef<iXMLNode> b = children.at(0), c = children.at(1);
    // Edits of one node leave the parts of the others, which share its document, as read.
    ASSERT_EQ(b->SetText("a longer text than the document had room for"), kQvkOk);
    // The setters are called while `c` and `a` still read from the same document, so writing a new
    // name or text over the old bytes could damage its neighbours.
    ASSERT_EQ(b->SetName("renamed"), kQvkOk);
    ASSERT_EQ(a->SetAttribute("k", "one"), kQvkOk);
    ASSERT_EQ(a->SetAttribute("l", "new"), kQvkOk);
    EXPECT_EQ(Text(c), "y");
    EXPECT_EQ(Name(c), "c");
    std::map<std::string, std::string> attributes;
    a->GetAttributes(attributes);
    EXPECT_EQ(attributes, (std::map<std::string, std::string>{{"k", "one"}, {"l", "new"}, {"m", "2"}}));
    // SwapName is reached through the concrete class. It exchanges the node's name with the
    // string, so the old name "c" comes back in `name`.
    auto* qvk = static_cast<QvkXMLNode*>(c.Get());
    std::string name = "swapped";
    qvk->SwapName(name);
    EXPECT_EQ(name, "c");
    EXPECT_EQ(qvk->Name(), "swapped");
    // The nodes kept read their parts after the tree and the parsed text are gone.
    nodes.clear();
    a = nullptr;
    EXPECT_EQ(Name(b), "renamed");
    EXPECT_EQ(Text(b), "a longer text than the document had room for");
    EXPECT_EQ(Text(c), "y");
    std::string out;
    c->ToText(out);
    EXPECT_EQ(out, "<swapped>y</swapped>");
}

TEST_F(XMLParserTest, ACopyOfAParsedNodeKeepsItsParts)
{
    ASSERT_EQ(Parse("<a k='v'>text</a>"), kQvkOk);
    ZRef<iXMLNode> copy(new QvkXMLNode(*static_cast<QvkXMLNode*>(nodes[0].Get())));
    ZRef<iXMLNode> assigned(new QvkXMLNode);
    // The target starts with a name and text of its own, to show that assignment replaces them.
    assigned->SetNameAndText("old", "old text");
    *static_cast<QvkXMLNode*>(assigned.Get()) = *static_cast<QvkXMLNode*>(nodes[0].Get());
    // The originals go before the copies are read, so a copy that only pointed into the original
    // would fail here.
    nodes.clear();
    for (const auto& node : {copy, assigned}) {
        EXPECT_EQ(Name(node), "a");
        EXPECT_EQ(Text(node), "text");
        std::string value;
        EXPECT_EQ(node->GetAttribute("k", value), kQvkOk);
        EXPECT_EQ(value, "v");
    }
}

TEST_F(XMLParserTest, NodesOfOneDocumentAreLetGoOnTwoThreads)
{
    // The document's store is held by each of its nodes: the last one to go, on whichever
    // thread, ends it.
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(Parse("<a><b>first</b><c>second</c></a>"), kQvkOk);
        ZRef<iXMLNode> b = Children(nodes[0]).at(0);
        std::string seen;
        // Moving `b` into the thread leaves this thread without a reference to it, so the node can
        // end on the reader's side. `seen` is captured by reference and is read only after the
        // join, which orders the two accesses.
        std::thread reader([held = std::move(b), &seen]() mutable {
            held->GetText(seen);
            // This release runs while the main thread clears the list, so either thread may be the
            // one that lets go of the document last. The lambda has to be mutable for it.
            held = nullptr;
        });
        nodes.clear();
        reader.join();
        EXPECT_EQ(seen, "first");
    }
}

TEST_F(XMLParserTest, ClosingTagsMatchTheOpenElementExactly)
{
    // The opening name is decoded before it is compared and the closing one is not: `<&amp;>` is
    // closed by `</&>`, not by `</&amp;>`. Line breaks and tabs are dropped from both names, so
    // `<a\n\tb>` is closed by `</ab>`, while a space counts as part of the name.
    const std::pair<std::string, int32_t> cases[] = {
        {"<ab><a></a></ab>", kQvkOk}, {"<a></a\n>", kQvkOk}, {"<a></ab>", kQvkSyntaxError},
        {"<ab></a>", kQvkSyntaxError}, {"<a></a >", kQvkSyntaxError}, {"<a></A>", kQvkSyntaxError},
        {"<a/></a>", kQvkSyntaxError}, {"<&amp;></&amp;>", kQvkSyntaxError}, {"<&amp;></&>", kQvkOk},
        {"< a></ a>", kQvkOk}, {"<a\n\tb></ab>", kQvkOk}, {"<a\n\tb></a>", kQvkSyntaxError},
        {"<&gt;x></>x>", kQvkSyntaxError}, {"<&gt;x></&gt;x>", kQvkSyntaxError},
        // The closing tag of the outermost element stays read: a further closing tag, even an
        // empty one, does not match; a new element starts afresh.
        {"<a></a></>", kQvkSyntaxError}, {"<a></a></a>", kQvkSyntaxError}, {"<a/></>", kQvkOk},
        {"<a></a><b></b></>", kQvkSyntaxError}, {"<a></a><b/></>", kQvkOk}, {"<a><b></b></a></>", kQvkSyntaxError},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Parse(text), expected);
        nodes.clear();
        // Each row also runs through the byte source, since text in memory is read by a different
        // route.
        ByteSource bytes(text);
        EXPECT_EQ(QvkXMLParser::Parse(logger.Get(), bytes, nodes), expected);
    }
}

// A node and its subtree as one line of text: kind, name, text, attributes, children.
std::string Dump(const ZRef<iXMLNode>& node)
{
    std::string out, part;
    // The order of the questions matters: a comment or declaration is named as such before the
    // node is asked whether it is a leaf.
    out += node->IsComment() ? "C" : node->IsDeclaration() ? "D" : node->IsLeaf() ? "L" : "E";
    node->GetName(part);
    out += "[" + part + "]";
    node->GetText(part);
    out += "{" + part + "}";
    // A fresh map is needed because GetAttributes keeps entries that are already there. Its sorted
    // order makes the result independent of the order in which attributes were set.
    std::map<std::string, std::string> attributes;
    node->GetAttributes(attributes);
    for (const auto& [name, value] : attributes)
        out += " " + name + "=" + value;
    out += "(";
    ZRef<iXMLNode> child;
    node->RewindChildren();
    while (node->NextChild(child) == kQvkOk)
        out += Dump(child);
    return out + ")";
}

// What a parse gives: its code, every tree and every error it logged.
std::string Outcome(int32_t result, const std::vector<ZRef<iXMLNode>>& nodes, QvkLogger& logger)
{
    std::string out = std::to_string(result) + ":";
    for (const auto& node : nodes)
        out += Dump(node);
    std::vector<std::string> errors;
    logger.TakeRecentErrors(errors);
    for (const auto& error : errors)
        out += "|" + error;
    return out;
}

TEST_F(XMLParserTest, TextInMemoryParsesAsTheSameTextReadByteByByte)
{
    // A text in memory is read with runs taken whole; a source read byte by byte goes through
    // every state one byte at a time. Both must give the same trees, codes and reports, also
    // for markup cut or garbled anywhere.
    std::vector<std::string> texts = {
        "<Slot Index='1' Kind=\"Slide\"><Barcode>SL-1</Barcode><Status>Scanned</Status></Slot>",
        "<a b='1'c='2' d = \"3\" e='&amp;x' f=''/><g></g>",
        "<a>\r\n  text\t more &lt;  \n</a>",
        "<a><b>x</b>tail<c/>  </a >",
        "<a></\na>", "<a></a\n>", "<&gt;x></>x>", "<></>", "<a></>", "<a>x</a", "<a x", "<a x=", "<a x='v",
        "<?xml version='1.0'?><a/>", "<!-- c --><a><![CDATA[x]]y]]></a>", "<a/ >", "<a></b>", "</a>",
        std::string("<a>x\0<b/>", 9), std::string("<a \0 b='1'/>", 12), "<a b='1'/><c d=\"&quot;\"/>",
        "<a\tb>t</a\tb>", "<a,b='1'>", "<a b=\"x'y\">", "< a>x</ a>", "<a>  </a>", "<a>&amp;lt;</a>",
    };
    static const char* const pieces[] = {
        "<", ">", "/", "a", "bc", "A", " ", "\n", "\r", "\t", "=", "'", "\"", "&amp;", "&gt;", "&", "x y",
        "?", "!", "--", "[CDATA[", "]]", ",", "</a>", "<a>", "<b c='d'>", "</b>", "/>",
    };
    // The fixed seed gives the same texts in each run. The generator's sequence is laid down by
    // the C++ standard and is used directly with a remainder, so it does not depend on the library
    // either.
    std::mt19937 random(4711);
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        // One to 24 pieces make a text, enough for nested tags as well as markup broken off in the
        // middle.
        const int count = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k)
            text += pieces[random() % std::size(pieces)];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const int32_t inMemory = Parse(text);
        // The outcome is turned into a string at once, because the second parse uses the same list
        // and the same logger.
        const std::string fromMemory = Outcome(inMemory, nodes, *logger);
        nodes.clear();
        ByteSource bytes(text);
        const int32_t bytewise = QvkXMLParser::Parse(logger.Get(), bytes, nodes);
        ASSERT_EQ(fromMemory, Outcome(bytewise, nodes, *logger));
    }
}

// A failed parse in memory is read again byte by byte for its report. A field of megabytes
// read that way grows by blocks half as large again as it needs, not by a block the size of
// the whole field at every byte: the report of a 2 MB malformed field fits in 200 MB.
TEST_F(XMLParserTest, TheReportOfAMegabyteFieldFitsInAFewTimesItsSize)
{
    if (fixture::kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer maps its shadow memory beyond any such limit";
    // In this style the child process starts the test program anew instead of going on from a fork
    // of the running one, so memory used by earlier tests does not count against the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string text = fixture::malformedField(size_t(2) << 20);
    // The limit holds for a whole process, so it is set in the child and ends with it. Exit code 2
    // means that the limit could not be set, 1 that the parse or its report was not as expected,
    // and 0 success.
    EXPECT_EXIT(
        {
            if (!fixture::LimitAddressSpace(size_t(200) << 20))
                std::_Exit(2);
            const int32_t result = Parse(text);
            const auto errors = Errors();
            // The report with its states, not one given up for want of memory.
            const bool reported = errors.size() == 2 && errors[0] == "Opening key and closing key do not match" &&
                                  errors[1].rfind("xsInit\n", 0) == 0;
            std::_Exit(result == kQvkSyntaxError && reported ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
