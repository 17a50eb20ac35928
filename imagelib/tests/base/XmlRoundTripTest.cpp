// Both XML parsers against their own writers: whatever a parser accepts, its writer writes in a
// form the parser reads back to the same tree (the same text written again). Run over the
// documents the fuzz seeds start from, over inputs that once broke the rule, and over a fixed,
// seeded set of mutations of them.
#include "base/cXmlDomNode.h"
#include "base/cXmlNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& corpus()
{
    static const std::vector<std::string> documents{
        "<?xml version=\"1.0\"?><info a=\"1\"><width>512</width><name>a &amp; b</name>"
        "<!-- c --><![CDATA[x<y]]></info>",
        "<Annotations MicronsPerPixel=\"0.5\"><Annotation Id=\"1\" Name=\"Layer 1\" Visible=\"1\" "
        "LineColor=\"65280\"><Attributes><Attribute Name=\"Description\" Id=\"0\" Value=\"\"/></Attributes>"
        "<Regions><Region Id=\"1\" Type=\"0\" Zoom=\"0.5\" Text=\"r\"><Vertices><Vertex X=\"10\" Y=\"20\"/>"
        "<Vertex X=\"30.5\" Y=\"40\"/></Vertices></Region></Regions><Plots/></Annotation></Annotations>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ViewSettings>\n <AutoConThumb>1</AutoConThumb>\n"
        " <Image>\n  <Name>dapi</Name>\n  <G>1.00</G>\n </Image>\n</ViewSettings>\n",
        "<r x=\"&lt;&quot;&apos;\">t &gt; u<a/><b>\"q\"</b></r>",
        // Once accepted and written back otherwise.
        "\x01<?x?><a/>",
        " <?xml version=\"1.0\"?><a/>",
        "<?xml version=\"1.0\" standalone?><a/>",
        "<?xml a b=\"1\"?><r/>",
        "<r>\"  spaced \"</r>",
        "<r><a/\n><b/></r>",
        "<a/\n><b/>",
    };
    return documents;
}

// A text with blanks at an end: the writer writes texts as they are and the parse skips such
// blanks unless the text was quoted, so these alone come back without them.
bool hasEdgeBlanks(const cXmlNode& node)
{
    const std::string text = node.getText() ? node.getText() : "";
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    if (!text.empty() && (blank(text.front()) || blank(text.back())))
        return true;
    for (int i = 0; i < node.getChildCount(); ++i)
        if (hasEdgeBlanks(*node.getChildAt(i)))
            return true;
    return false;
}

// cXmlNode: parse, write compact and indented, parse each again and write again.
std::string nodeFault(const std::string& text)
{
    cXmlNode first;
    if (!first.parse(text.c_str()) || hasEdgeBlanks(first))
        return {};
    for (int indent : {-1, 0}) {
        cString written;
        first.toString(written, indent, indent == 0);
        cXmlNode second;
        if (!second.parse(written.c_str()))
            return "written text refused: " + written.str();
        cString again;
        second.toString(again, indent, indent == 0);
        if (!(again == written))
            return "read back otherwise: " + written.str() + " -> " + again.str();
    }
    return {};
}

std::string domText(const cXmlDomNode& node, int format)
{
    size_t length = 0;
    char* text = node.toText(format, &length);
    std::string result = text ? std::string(text, length) : std::string();
    std::free(text);
    return result;
}

// cXmlDomNode: the same, with its tab-indented and compact writers.
std::string domFault(const std::string& text)
{
    cXmlDomResult result;
    cXmlDomNode first = cXmlDomNode::parseString(text.c_str(), nullptr, &result);
    if (first.isEmpty())
        return {};
    for (int format : {0, 1}) {
        const std::string written = domText(first, format);
        cXmlDomResult again;
        cXmlDomNode second = cXmlDomNode::parseString(written.c_str(), nullptr, &again);
        if (second.isEmpty())
            return "written text refused (" + std::to_string(again.code) + "): " + written;
        const std::string rewritten = domText(second, format);
        if (rewritten != written)
            return "read back otherwise: " + written + " -> " + rewritten;
    }
    return {};
}

// Seeded mutations: bytes replaced, inserted or dropped, taken from the characters that
// matter to the parsers.
std::vector<std::string> mutations(const std::string& seed, int count, unsigned salt)
{
    static const char kBytes[] = "<>?!/=\"'&;# \t\n\x01\x7f-[]abx0";
    std::mt19937 random(1234u + salt);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % (text.size() + 1);
            const char c = kBytes[random() % (sizeof kBytes - 1)];
            switch (random() % 3) {
            case 0:
                if (at < text.size())
                    text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<long>(at), c);
                break;
            default:
                if (at < text.size())
                    text.erase(at, 1);
            }
        }
        out.push_back(text);
    }
    return out;
}

TEST(XmlRoundTripTest, WhatEachParserAcceptsItsWriterWritesBackTheSame)
{
    int nodeFaults = 0, domFaults = 0;
    unsigned salt = 0;
    for (const std::string& seed : corpus()) {
        std::vector<std::string> inputs = mutations(seed, 4000, salt++);
        inputs.insert(inputs.begin(), seed);
        for (const std::string& input : inputs) {
            const std::string node = nodeFault(input);
            if (!node.empty() && ++nodeFaults <= 5)
                ADD_FAILURE() << "cXmlNode: " << testing::PrintToString(input) << ": " << node;
            const std::string dom = domFault(input);
            if (!dom.empty() && ++domFaults <= 5)
                ADD_FAILURE() << "cXmlDomNode: " << testing::PrintToString(input) << ": " << dom;
        }
    }
    EXPECT_EQ(nodeFaults, 0);
    EXPECT_EQ(domFaults, 0);
}

} // namespace
