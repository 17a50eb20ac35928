// The text form of scanner messages: the bytes written, escaping, and what reading accepts.
#include <gtest/gtest.h>

#include "MessageTestSupport.h"
#include "messaging/QvkXMLNode.h"
#include "messaging/StringValue.h"
#include "messaging/XmlEscape.h"

using namespace msgtest;

namespace {

// Compares the text form of messages byte for byte and checks which texts are accepted back. Trees
// are built with BeginElement, AddField and ParseFragment or from single nodes, and ToText turns
// them into text; XmlEscape is also tested on its own. ParseText goes the other way and takes the
// kind from the root element. A failed parse or a refused write must leave the earlier tree or the
// caller's string as it was.
class MessageText : public MessageTest {};

TEST_F(MessageText, AddToLogRequestIsByteExact)
{
    auto m = NewMessage();
    ASSERT_EQ(m->BeginElement("Request"), kMsgOk);
    ASSERT_EQ(m->AddField("MessageType", "AddToLog", false), kMsgOk);
    ASSERT_EQ(m->AddField("ClientId", "1234", false), kMsgOk);
    ASSERT_EQ(m->AddField("SessionId", "", false), kMsgOk);
    ASSERT_EQ(m->AddField("LogMessage", "Tray 2 <ready> & 'done'", false), kMsgOk);
    ASSERT_EQ(m->EndElement("Request"), kMsgOk);
    const std::string expected =
        "<Request><MessageType>AddToLog</MessageType><ClientId>1234</ClientId><SessionId></SessionId>"
        "<LogMessage>Tray 2 &lt;ready&gt; &amp; &apos;done&apos;</LogMessage></Request>";
    // The length check guards the expected literal itself, so a slip made while editing it shows
    // up before the comparison.
    ASSERT_EQ(expected.size(), 170u);
    EXPECT_EQ(Text(*m), expected);
    EXPECT_EQ(Text(*m), expected) << "writing twice gives the same bytes";
}

TEST_F(MessageText, StatReplyAndEmptyRootsAreByteExact)
{
    auto reply = NewMessage(kKindResponse);
    reply->BeginElement("Response");
    reply->AddField("MessageType", "AddToLog", false);
    reply->AddField("ClientId", "1234", false);
    reply->AddField("Stat", "0", false);
    reply->EndElement("Response");
    const std::string expected =
        "<Response><MessageType>AddToLog</MessageType><ClientId>1234</ClientId><Stat>0</Stat></Response>";
    ASSERT_EQ(expected.size(), 95u);
    EXPECT_EQ(Text(*reply), expected);

    auto empty = NewMessage();
    empty->BeginElement("Request");
    empty->EndElement("Request");
    EXPECT_EQ(Text(*empty), "<Request></Request>");
    // With no element begun, the root name comes from the kind alone.
    EXPECT_EQ(Text(*NewMessage(kKindResponse)), "<Response></Response>") << "never begun: written without fields";
}

TEST_F(MessageText, GetSlideImageFragmentIsByteExact)
{
    auto m = NewMessage();
    m->BeginElement("Request");
    m->AddField("MessageType", "GetSlideImage", false);
    m->AddField("ClientId", "77", false);
    m->AddField("SessionId", "", false);
    ASSERT_EQ(m->ParseFragment("<Racks><Rack><Number>1</Number><Slide><Number>3</Number><MacroImage>True</MacroImage>"
                               "<LabelImage>False</LabelImage><Stripes>False</Stripes></Slide></Rack></Racks>"),
              kMsgOk);
    m->EndElement("Request");
    const std::string expected =
        "<Request><MessageType>GetSlideImage</MessageType><ClientId>77</ClientId><SessionId></SessionId><Racks><Rack>"
        "<Number>1</Number><Slide><Number>3</Number><MacroImage>True</MacroImage><LabelImage>False</LabelImage>"
        "<Stripes>False</Stripes></Slide></Rack></Racks></Request>";
    ASSERT_EQ(expected.size(), 267u);
    EXPECT_EQ(Text(*m), expected);
}

TEST_F(MessageText, AttributesSortedInSingleQuotesAndBinaryOnlyWhenBase64)
{
    auto m = NewMessage();
    m->BeginElement("Request");
    ZRef<iXMLNode> root;
    m->AddField("F", "x", false);
    ASSERT_EQ(m->GetRoot(root), kMsgOk);
    ZRef<iXMLNode> field;
    ASSERT_EQ(m->GetNextChild(root, field), kMsgOk);
    // GetNextChild hands out the node inside the tree, not a copy, so attributes set here appear
    // in the message's text. b is set first, yet a is written first.
    field->SetAttribute("b", "2");
    field->SetAttribute("a", "x<y");
    m->AddField("Data", "QUJD", true);
    // Marking a field as binary does not switch escaping off for text that is not Base64;
    // otherwise this value would put tags of its own into the message.
    m->AddField("Evil", "</Data><Injected>", true);
    ZRef<iXMLNode> upper(new QvkXMLNode(true));
    upper->SetName("Upper");
    upper->SetText("a<b");
    upper->SetAttribute("type", "BINARY");
    m->AppendParsedNode(upper);
    EXPECT_EQ(Text(*m), "<Request><F a='x&lt;y' b='2'>x</F><Data type='binary'>QUJD</Data>"
                        "<Evil type='binary'>&lt;/Data&gt;&lt;Injected&gt;</Evil>"
                        "<Upper type='BINARY'>a&lt;b</Upper></Request>");
}

// A node of another class: written through the interface alone.
class OtherNode : public QvkXMLNode {
public:
    // Nothing is stored as the node's text, so the expected content can come only from a call of
    // this override.
    int32_t GetText(std::string& text) override
    {
        text = "other<text";
        return 1;
    }
};

TEST_F(MessageText, NodesOfAnotherClassAreWrittenThroughTheInterface)
{
    auto m = NewMessage();
    m->BeginElement("Request");
    ZRef<iXMLNode> other(new OtherNode);
    other->SetName("Other");
    other->SetAttribute("z", "1");
    other->SetAttribute("type", "binary");
    m->AppendParsedNode(other);
    EXPECT_EQ(Text(*m), "<Request><Other type='binary' z='1'>other&lt;text</Other></Request>");
}

TEST_F(MessageText, EscapeTableOverAllByteValues)
{
    std::string input;
    // Zero is left out because it would end the C string that XmlEscape takes.
    for (int b = 1; b < 256; ++b)
        input.push_back(char(b));
    std::string expected = "\t\n\r !&quot;#$%&amp;&apos;()*+,-./0123456789:;&lt;=&gt;?@"
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f";
    std::string out = "old";
    size_t dropped = 0;
    XmlEscape(input.c_str(), out, &dropped);
    EXPECT_EQ(out, expected);
    // Of 255 bytes, tab, LF and CR are kept along with the 96 from space to 0x7F. The 156 dropped
    // ones are 28 control characters and 128 bytes above 0x7F.
    EXPECT_EQ(dropped, 255u - 3u - 96u);
    // Existing entities are not recognised: the ampersand is escaped again, so decoding once
    // returns the original text.
    XmlEscape("&lt;", out);
    EXPECT_EQ(out, "&amp;lt;");
}

TEST_F(MessageText, DroppedBytesAreLoggedOnceAsWarning)
{
    auto m = NewMessage();
    m->BeginElement("Request");
    // The literal is split because the hex escape would otherwise take the e as a further digit.
    // Four bytes are dropped and Gre remains.
    m->AddField("Name", "Gr\xC3\xBC\xC3\x9F" "e", false);
    m->AddField("Other", "\x01\x80", false);
    m->EndElement("Request");
    EXPECT_EQ(Text(*m), "<Request><Name>Gre</Name><Other></Other></Request>");
    // A second write drops the same bytes again but adds no further warning; the two fields share
    // one as well.
    Text(*m);
    int warnings = 0;
    for (const std::string& line : LogLines())
        warnings += line.rfind("W Bytes outside ASCII", 0) == 0;
    EXPECT_EQ(warnings, 1);
}

TEST_F(MessageText, ParseTable)
{
    struct Case {
        const char* text;
        int32_t result;
        int32_t kind; // after the call, from a request
    };
    // An XML declaration in front is refused by its kind, while plain text such as xx before the
    // root is skipped. A missing end tag of the root is accepted, but a child's wrong end tag is
    // malformed. Rows that fail keep the request kind.
    const Case cases[] = {
        {"<?xml version='1.0'?><Response><Stat>0</Stat></Response>", kMsgBadKind, kKindRequest},
        {"<response><Stat>0</Stat></response>", kMsgOk, kKindResponse},
        {"<REQUEST></REQUEST>", kMsgOk, kKindRequest},
        {"no element here", kMsgMissingElement, kKindRequest},
        {"<Response><Stat>0</Stats></Response>", kMsgMalformed, kKindRequest},
        {"xx<Response><A>1</A>", kMsgOk, kKindResponse},
    };
    for (const Case& c : cases) {
        auto m = NewMessage();
        EXPECT_EQ(m->ParseText(c.text, int32_t(strlen(c.text))), c.result) << c.text;
        EXPECT_EQ(m->GetKind(), c.kind) << c.text;
    }
}

TEST_F(MessageText, ParseKeepsTheOldTreeOnFailureAndOnEmptyText)
{
    auto m = NewMessage();
    const char* good = "<Response><Stat>5</Stat></Response>";
    ASSERT_EQ(m->ParseText(good, int32_t(strlen(good))), kMsgOk);
    EXPECT_EQ(m->ParseText("", 0), kMsgOk);
    // The root here is Request, so the kind staying kKindResponse shows that a failed parse
    // changes neither tree nor kind.
    const char* bad = "<Request><A>1</B></Request>";
    EXPECT_EQ(m->ParseText(bad, int32_t(strlen(bad))), kMsgMalformed);
    std::string stat;
    EXPECT_EQ(m->GetFieldText("Stat", stat), kMsgOk);
    EXPECT_EQ(stat, "5");
    EXPECT_EQ(m->GetKind(), kKindResponse);
}

TEST_F(MessageText, WrittenTextReadsBackToTheSameFields)
{
    auto m = NewMessage();
    m->BeginElement("Request");
    // The value already contains an entity as plain text; it must come back as written and not as
    // a less-than sign.
    m->AddField("Log", "a<b & \"c\" &lt;", false);
    m->AddField("Lead", "  kept", false);
    m->BeginElement("Group");
    m->AddField("Inner", "1", false);
    m->EndElement("Group");
    m->EndElement("Request");
    const std::string text = Text(*m);
    auto back = NewMessage(kKindReceiving);
    ASSERT_EQ(back->ParseText(text.data(), int32_t(text.size())), kMsgOk);
    EXPECT_EQ(back->GetKind(), kKindRequest);
    std::string value;
    back->GetFieldText("Log", value);
    EXPECT_EQ(value, "a<b & \"c\" &lt;");
    back->GetFieldText("Lead", value);
    EXPECT_EQ(value, "  kept");
    EXPECT_EQ(Text(*back), text);
}

TEST_F(MessageText, KindWithoutTextFormIsRefusedAndLogged)
{
    auto m = NewMessage();
    m->BeginElement("Request");
    // Clear leaves a kind with no root name to write, so ToText refuses and does not touch the
    // caller's string.
    m->Clear();
    EXPECT_EQ(m->GetKind(), kKindCleared);
    std::string text = "keep";
    EXPECT_EQ(m->ToText(text), kMsgBadKind);
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(Logged("E Unknown message (QvkMessage - 1033)"));
}

} // namespace
