// Texts in the writer's own form travel without a DOM: the check that finds them must never
// take a text whose parse writes different bytes, and a message built or read that way must
// answer exactly as one that went through the DOM.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "conference/tolvane/xml/ORL_XMLBuilder.h"
#include "conference/tolvane/xml/ORL_XMLParser.h"
#include "conference/tolvane/xml/OrlCanonical.h"
#include "conference/tolvane/xml/OrlCodePage.h"
#include "conference/tolvane/xml/OrlLog.h"
#include "conference/tolvane/xml/OrlXmlWriter.h"
#include "messaging/QvkLogger.h"

namespace {

// The bytes the writer gives for the text's parse; empty when it does not load as one root.
std::string rewritten(const std::string& text)
{
    pugi::xml_document doc;
    std::string reason;
    if (!orlLoadDocument(doc, orl::ansiToUtf8(text), reason))
        return {};
    return orl::utf8ToAnsi(orl::writeXml(doc.document_element()));
}

// Whenever the check takes a text, the text parses and is written back byte for byte, and the
// Data span is the writing of the root's first Data child.
void expectSound(const std::string& text)
{
    orl::CanonicalSpan data;
    if (!orl::isCanonicalElement(text, &data))
        return;
    ASSERT_EQ(rewritten(text), text);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(text.data(), text.size()));
    const pugi::xml_node child = doc.document_element().child("Data");
    ASSERT_EQ(data.found(), bool(child)) << text;
    if (child) {
        EXPECT_EQ(text.substr(data.begin, data.end - data.begin), orl::writeXml(child)) << text;
    }
}

TEST(OrlCanonical, TakesTheWritersFormOnly)
{
    struct Case {
        std::string text;
        bool taken;
    } cases[] = {
        {"<Data/>", true},
        {"<Data><Name>A &amp; B &lt;c&gt; \"q\" 'a'\tx\ny</Name></Data>", true},
        {"<a x=\"1\" y=\"&quot;&amp;&lt;&gt;'\"/>", true},
        {"<a>x<b/>y<c>z</c></a>", true},
        {"<a:b-c.d_e x:y=\"\"/>", true},
        // What a parse and the writer change.
        {"<a />", false},
        {"<a x='1'/>", false},
        {"<a  x=\"1\"/>", false},
        {"<a x = \"1\"/>", false},
        {"<a></a>", false},
        {"<a> </a>", false},
        {"<a><b/> <c/></a>", false},
        {"<a>x</a >", false},
        {"<a>x>y</a>", false},
        {"<a x=\">\"/>", false},
        {"<a x=\"\t\"/>", false},
        {"<a>\r\n</a>", false},
        {"<a>&quot;</a>", false},
        {"<a>&#65;</a>", false},
        {"<a>&apos;</a>", false},
        {"<a><!-- c --></a>", false},
        {"<a><![CDATA[x]]></a>", false},
        {"<?xml version=\"1.0\"?><a/>", false},
        {"<a/>\n", false},
        {" <a/>", false},
        {"<a>\xE9</a>", false},
        {std::string("<a>\0</a>", 8), false},
        // Not well-formed.
        {"", false},
        {"<a>", false},
        {"<a><b></a>", false},
        {"<a/><b/>", false},
        {"<a/>x", false},
        {"<a>x &amp y</a>", false},
        {"<a x=\"1/>", false},
        {"<1a/>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orl::isCanonicalElement(c.text), c.taken) << c.text;
        expectSound(c.text);
    }
}

TEST(OrlCanonical, EveryByteIsJudgedAlikeWhereverALongTextHoldsIt)
{
    // Long runs are looked at many bytes at a time: each byte at each place of a block.
    for (int b = 0; b < 256; ++b) {
        const bool markup = b == '<' || b == '&' || b == '>';
        const bool inText = !markup && b < 0x80 && (b >= 0x20 || b == '\t' || b == '\n');
        const bool inValue = !markup && b < 0x80 && b >= 0x20 && b != '"';
        for (const size_t at : {0, 1, 15, 16, 31, 32, 33, 63, 64, 65, 100, 127, 128, 190, 199}) {
            std::string run(200, 'a');
            run[at] = char(b);
            EXPECT_EQ(orl::isCanonicalElement("<a>" + run + "</a>"), inText) << b << " at " << at;
            EXPECT_EQ(orl::isCanonicalElement("<a x=\"" + run + "\"/>"), inValue) << b << " at " << at;
        }
    }
}

// Random trees as the writer writes them, some of them then damaged by a character or a token.
class TextMaker {
public:
    explicit TextMaker(uint32_t seed) : rng_(seed) {}

    std::string element(int depth)
    {
        pugi::xml_document doc;
        fill(doc.append_child(name().c_str()), depth);
        return orl::writeXml(doc.document_element());
    }

    std::string damaged(std::string text)
    {
        static const std::vector<std::string> tokens = {
            "<", ">", "/>", "/", "\"", "'", "&", "&amp;", "&quot;", "&lt;", "&#10;", " ", "\t", "\n", "\r", "=",
            "<Data/>", "<Data>", "</Data>", "<a>", "</a>", "<!--c-->", "<![CDATA[x]]>", "\xE9", std::string(1, '\0'),
            "x", " x=\"1\""};
        const int changes = pick(3);
        for (int i = 0; i < changes && !text.empty(); ++i) {
            const size_t at = size_t(pick(int(text.size())));
            if (pick(2) == 0)
                text.erase(at, 1 + size_t(pick(3)));
            else
                text.insert(at, tokens[size_t(pick(int(tokens.size())))]);
        }
        return text;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string name()
    {
        static const char* names[] = {"Data", "a", "b", "To", "Attribute_List", "x:y", "Image.1"};
        return names[pick(7)];
    }
    std::string chars(const char* alphabet, int most)
    {
        std::string s;
        const int n = pick(most + 1);
        for (int i = 0; i < n; ++i)
            s += alphabet[pick(int(std::char_traits<char>::length(alphabet)))];
        return s;
    }
    void fill(pugi::xml_node node, int depth)
    {
        for (int i = pick(3); i > 0; --i)
            node.append_attribute(("k" + std::to_string(i)).c_str()) = chars("ab &<>\"'", 6).c_str();
        if (depth == 0)
            return;
        for (int i = pick(4); i > 0; --i) {
            if (pick(3) == 0) {
                // A text of white space alone is no node after a parse: give it a letter.
                node.append_child(pugi::node_pcdata).set_value((chars("ab &<>\"'\t\n", 8) + "z").c_str());
            } else {
                fill(node.append_child(name().c_str()), depth - 1);
            }
        }
    }
    std::mt19937 rng_;
};

TEST(OrlCanonical, EveryTextItTakesIsWrittenBackByteForByte)
{
    TextMaker maker(20261219);
    int taken = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = maker.element(3);
        // The writer's own texts are taken; a long Data text from the conference window is one.
        ASSERT_TRUE(orl::isCanonicalElement(text)) << text;
        expectSound(text);
        const std::string damaged = maker.damaged(text);
        taken += orl::isCanonicalElement(damaged);
        expectSound(damaged);
        if (HasFatalFailure())
            return;
    }
    // Damage that keeps the form (a deleted letter, an added attribute) is taken too.
    EXPECT_GT(taken, 100);
}

std::string build(const std::string& data, bool thenStatus)
{
    ORL_XMLBuilder b;
    b.Create("Update Conference Attribute", 3, 0);
    b.AddData(data);
    if (thenStatus)
        b.AddStatus("0", "OK");
    b.SetLength();
    std::string text;
    b.GetText(text);
    return text;
}

TEST(OrlCanonical, BuilderGivesTheBytesOfTheDomWay)
{
    // Each text once as it is (kept as text) and once with a line break after it, which the DOM
    // drops but the check does not take.
    const std::vector<std::string> texts = {
        "<Data/>", "<Data><Annotations>" + std::string(70000, 'a') + "</Annotations></Data>",
        "<Data><Attribute_List><Image N=\"1\"><Position X=\" 1\" Y=\"&quot;\"/></Image></Attribute_List></Data>",
        "<Attribute_List><Marker Text=\"a &amp; b\">x &lt; y</Marker></Attribute_List>"};
    for (const std::string& data : texts) {
        ASSERT_TRUE(orl::isCanonicalElement(data));
        ASSERT_FALSE(orl::isCanonicalElement(data + "\n"));
        for (const bool thenStatus : {false, true})
            EXPECT_EQ(build(data, thenStatus), build(data + "\n", thenStatus));
    }
    // Two Data texts, the second one through the DOM: both in order under the one Data.
    ORL_XMLBuilder b;
    b.Create("T", -1, 0);
    b.AddData("<Data><A/></Data>");
    b.AddData("<More />");
    b.AddData("<Last/>");
    std::string text;
    b.GetText(text);
    EXPECT_NE(text.find("<Data><Data><A/></Data><More/><Last/></Data></ORL_Message>"), std::string::npos) << text;
    // Two kept texts, then parsed for a query: both there, in order.
    ORL_XMLBuilder two;
    two.Create("T", -1, 0);
    two.AddData("<A/>");
    two.AddData("<B/>");
    pugi::xpath_node node;
    ASSERT_EQ(two.SelectSingleNode("//Data/*[2]", node), 0);
    EXPECT_STREQ(node.node().name(), "B");
    two.AddStatus("0", "OK");
    two.GetText(text);
    EXPECT_NE(text.find("<Data><A/><B/><Status><Value>0</Value>"), std::string::npos) << text;
}

TEST(OrlCanonical, BuilderAnswersNodeQueriesInsideAKeptDataText)
{
    ORL_XMLBuilder b;
    b.Create("Join Conference Response", 0, 7);
    b.AddData("<Data><Attribute_List><Image N=\"1\"/><Image N=\"2\"/></Attribute_List></Data>");
    pugi::xpath_node node;
    ASSERT_EQ(b.SelectSingleNode("//Attribute_List/Image[2]", node), 0);
    EXPECT_STREQ(node.node().attribute("N").value(), "2");
    ASSERT_EQ(b.SetAttributeAt("//Attribute_List/Image[2]", "N", "two"), 0);
    ASSERT_NE(b.document(), nullptr);
    EXPECT_TRUE(b.document()->select_node("//Image[@N='two']"));
    std::string value;
    EXPECT_EQ(b.GetValue("//Image[1]/@N", value), 0);
    EXPECT_EQ(value, "1");
    b.SetLength();
    std::string text;
    b.GetText(text);
    EXPECT_NE(text.find("<Data><Data><Attribute_List><Image N=\"1\"/><Image N=\"two\"/></Attribute_List></Data></Data>"),
              std::string::npos)
        << text;
}

// The same message once in the writer's form (read without a DOM until asked) and once with a
// blank before a "/>" (read through the DOM at once).
struct ReadBack {
    int32_t typeResult, idResult, id;
    std::string type, data, content, attribute;
    int32_t selected;
};

ReadBack read(const std::string& text)
{
    ORL_XMLParser p(text);
    ReadBack r{};
    EXPECT_EQ(p.loaded, 1) << text;
    r.id = -5;
    r.typeResult = p.GetType(r.type);
    r.idResult = p.GetToId(r.id);
    p.GetData(r.data);
    p.GetNodeContent("Data/Data/Name", r.content, true);
    p.GetNodeAttribute("//Image", "N", r.attribute);
    pugi::xpath_node node;
    r.selected = p.SelectNode("//Attribute_List", node);
    return r;
}

TEST(OrlCanonical, ReaderAnswersAsTheDomWay)
{
    const std::string head = "<ORL_Message Length=\"0000000\" xmlns=\"\" Type=\"Update &amp; &quot;Attribute&quot;\">";
    const std::vector<std::string> bodies = {
        "<From Id=\"3\"/><To Id=\"12x\"/><Data><Data><Name>N &lt; 1</Name><Attribute_List><Image N=\"4\"/>"
        "</Attribute_List></Data></Data>",
        "<To Id=\"7\"/><Data/><Data><Data><Name>second</Name></Data></Data>",
        "<Data><To Id=\"1\"/></Data><From Id=\"2\"/>",
        "<Other><Data/></Other><Data>" + std::string(5000, 'd') + "</Data><To/>",
    };
    for (const std::string& body : bodies) {
        const std::string text = head + body + "</ORL_Message>";
        ASSERT_TRUE(orl::isCanonicalElement(text)) << text;
        std::string viaDom = text;
        viaDom.replace(viaDom.find("/>"), 2, " />");
        ASSERT_FALSE(orl::isCanonicalElement(viaDom));
        const ReadBack kept = read(text), parsed = read(viaDom);
        EXPECT_EQ(kept.typeResult, parsed.typeResult);
        EXPECT_EQ(kept.type, parsed.type);
        EXPECT_EQ(kept.idResult, parsed.idResult);
        EXPECT_EQ(kept.id, parsed.id);
        EXPECT_EQ(kept.data, parsed.data) << text;
        EXPECT_EQ(kept.content, parsed.content);
        EXPECT_EQ(kept.attribute, parsed.attribute);
        EXPECT_EQ(kept.selected, parsed.selected);
    }
    EXPECT_EQ(read(head + bodies[0] + "</ORL_Message>").type, "Update & \"Attribute\"");
    EXPECT_EQ(read(head + bodies[0] + "</ORL_Message>").id, 12);
}

TEST(OrlCanonical, ReaderStillRefusesAMessageThatIsNotWellFormed)
{
    std::vector<std::string> errors;
    orl::log().TakeRecentErrors(errors);
    // Whole up to its Data, broken inside it.
    ORL_XMLParser p("<ORL_Message Type=\"T\"><To Id=\"1\"/><Data><Data><A></Data></Data></ORL_Message>");
    EXPECT_EQ(p.loaded, 0);
    EXPECT_EQ(p.document(), nullptr);
    errors.clear();
    orl::log().TakeRecentErrors(errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Failed to load DOM from source string."), std::string::npos);
}

} // namespace
