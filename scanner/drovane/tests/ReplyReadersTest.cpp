// The reply field readers and the XML text of received messages, on trees parsed by the
// framework's own message reader.
#include <gtest/gtest.h>

#include "messaging/DoubleValue.h"
#include "messaging/IntegerValue.h"
#include "messaging/QvkImage.h"
#include "messaging/QvkMessage.h"
#include "messaging/StringValue.h"
#include "scanner/drovane/control/ControllerStateRecord.h"
#include "scanner/drovane/control/ReplyImages.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace {

using namespace drovane;

// These checks are EXPECT, since gtest's fatal ASSERT needs a function returning void: a text that
// fails to parse is reported and the test goes on with the root it got. The root is used after the
// local message reference is gone, so the tests also rely on the tree outliving its message.
ZRef<iXMLNode> parse(const std::string& text)
{
    ZRef<QvkMessage> message(new QvkMessage(nullptr));
    EXPECT_EQ(message->ParseText(text.c_str(), int32_t(text.size())), kMsgOk);
    ZRef<iXMLNode> root;
    message->GetRoot(root);
    return root;
}

TEST(ReplyReaders, PathsAreDottedCaseInsensitiveAndTakeTheFirstMatch)
{
    const auto reply = parse("<Response><Stat>0</Stat><ScanArea><X>1.5</X></ScanArea>"
                             "<Line>first</Line><Line>second</Line><Count>12px</Count><Word>abc</Word></Response>");
    struct Case {
        const char* path;
        int32_t result;
        std::string text;
    };
    // Result 1 means found, 6 means no such field. Stat is a leaf, so Stat.X finds nothing under
    // it; an empty first name, as in .Stat, matches nothing, while a trailing dot is passed over
    // and Stat. still gives 0.
    const Case cases[] = {
        {"ScanArea.X", 1, "1.5"}, {"scanarea.x", 1, "1.5"}, {"Stat.X", 6, ""}, {"Line", 1, "first"},
        {"Missing", 6, ""},      {".Stat", 6, ""},         {"Stat.", 1, "0"},
    };
    for (const auto& c : cases) {
        StringValue value;
        // Filled beforehand to show that a failed GetReplyValue leaves the value as it was;
        // ReadPathValue and getReplyString, checked below, reset theirs instead.
        value.SetString("kept");
        EXPECT_EQ(GetReplyValue(reply, c.path, value), c.result) << c.path;
        EXPECT_EQ(value.Text(), c.result == 1 ? c.text : "kept") << c.path;
    }
    DoubleValue x;
    EXPECT_EQ(GetReplyValue(reply, "ScanArea.X", x), 1);
    EXPECT_DOUBLE_EQ(x.ToDouble(), 1.5);
    int32_t n = -1;
    // A number is read from the leading digits: 12px gives 12 and abc gives 0. Both return true,
    // because the result tells that the field is there, not that its text is a number.
    EXPECT_TRUE(ReadInt(reply, "Count", n));
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(ReadInt(reply, "Word", n));
    EXPECT_EQ(n, 0);

    IntegerValue missing;
    missing.SetInteger(5);
    EXPECT_EQ(ReadPathValue(reply, "ClearSpot.MX", missing), 6);
    EXPECT_EQ(missing.ToInteger(), 0);
    std::string text = "before";
    EXPECT_EQ(getReplyString(reply, "Nope", text), 6);
    EXPECT_TRUE(text.empty());
}

TEST(ReplyReaders, NodeToXmlTextIsWellFormed)
{
    // The parser turns the entities into plain characters, so the equal text below shows that the
    // writer escapes them again.
    const auto reply = parse("<Response><Stat>0</Stat><Info><Note>a &amp; b &lt; c &gt; d</Note></Info></Response>");
    std::string xml;
    ASSERT_EQ(NodeToXmlText(reply, xml), 1);
    EXPECT_EQ(xml, "<Response><Stat>0</Stat><Info><Note>a &amp; b &lt; c &gt; d</Note></Info></Response>");
    EXPECT_EQ(parse(xml).Get() != nullptr, true);
}

TEST(ReplyReaders, ErrorLinesAndCallerTexts)
{
    const auto reply = parse("<Response><ErrorQueue><Line>one</Line><Other>x</Other><Line>two</Line></ErrorQueue></Response>");
    // Only Line children count, in document order: Other between them is left out. A reply without
    // an ErrorQueue gives an empty list.
    EXPECT_EQ(ReadErrorLines(reply), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(ReadErrorLines(parse("<Response><Stat>0</Stat></Response>")).empty());
    EXPECT_EQ(BstrToString(QString()), "");
    // A zero character ends the text, as in a C string: ab, zero, cd gives ab.
    EXPECT_EQ(BstrToString(QString("ab") + QChar(0) + "cd"), "ab");
    // The service's 8-bit form: one byte per character, "?" for a character that has none.
    EXPECT_EQ(BstrToString(QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xc2\xb5m")), "\xe9t\xe9 \xb5m");
    EXPECT_EQ(BstrToString(QString::fromUtf8("a\xe2\x86\x92z")), "a?z");
    std::string bytes;
    // Zero is left out because it would end the text, which leaves 255 byte values. Byte b then
    // stands at index b - 1, so index 0xB4 holds 0xB5.
    for (int b = 1; b < 256; ++b)
        bytes += char(b);
    const QString text = StringToBstr(bytes);
    ASSERT_EQ(text.size(), 255);
    EXPECT_EQ(text.at(0xB4).unicode(), 0xB5);
    EXPECT_EQ(BstrToString(text), bytes);
}

TEST(ReplyReaders, FocusPointNumbersOutsideTheirRangeReadAsZero)
{
    // 99999999999 does not fit 32 bits and 1e39 is beyond the largest float, about 3.4e38; such
    // numbers read as 0 while their neighbours keep their values. The point has no Valid element,
    // and that flag reads as false.
    const auto reply = parse("<Response><ArrayOfFocusPoints><P><MX>99999999999</MX><MY>-7</MY><X>1e39</X>"
                             "<Y>-2.5</Y><Z>-1e39</Z><Set>on</Set></P></ArrayOfFocusPoints></Response>");
    ZRef<iXMLNode> array;
    ASSERT_EQ(reply->FindChild("ArrayOfFocusPoints", array), 1);
    const auto points = ReadFocusPoints(array);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].MX, 0);
    EXPECT_EQ(points[0].MY, -7);
    EXPECT_EQ(points[0].X, 0.0f);
    EXPECT_EQ(points[0].Y, -2.5f);
    EXPECT_EQ(points[0].Z, 0.0f);
    EXPECT_TRUE(points[0].Set);
    EXPECT_FALSE(points[0].Valid);
}

// The service may send a reply of many megabytes: the XML text of one nested as deep as that
// allows (an unknown message, a slide's ScanDetails) is written without running out of stack.
TEST(ReplyReaders, NodeToXmlTextOfADeeplyNestedReply)
{
    constexpr size_t depth = 1'000'000;
    std::string text = "<Response><Stat>0</Stat><ScanDetails>";
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    // The escaped ampersand sits at the deepest level, so the comparison at the end covers
    // escaping there as well as the 7,000,000 characters of tags around it.
    text += "x &amp; y";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    text += "</ScanDetails></Response>";
    const auto reply = parse(text);
    ASSERT_TRUE(reply);
    std::string xml;
    ASSERT_EQ(NodeToXmlText(reply, xml), 1);
    EXPECT_EQ(xml, text);
}

} // namespace

namespace {

using namespace drovane;

TEST(ReplyImages, CameraReadersReportTheFieldPairNotTheDecoding)
{
    // "AAAA" decodes to three zero bytes: neither a JPEG nor a TIFF.
    struct Case {
        const char* reply;
        bool label;
        bool withImage;
        int32_t result;
    };
    // The size is judged before the data: 0 gives 11 whether or not data follows, and so does a
    // null image. A size of 5 without data gives 6, and data without a size field still gives 1.
    // The 5 need not match the three bytes decoded.
    const Case cases[] = {
        {"<Response><ImageSize>5</ImageSize><ImageData>AAAA</ImageData></Response>", false, true, 1},
        {"<Response><LabelImageSize>5</LabelImageSize><LabelImageData>AAAA</LabelImageData></Response>", true, true, 1},
        {"<Response><ImageSize>0</ImageSize><ImageData>AAAA</ImageData></Response>", false, true, 11},
        {"<Response><LabelImageSize>0</LabelImageSize></Response>", true, true, 11},
        {"<Response><ImageData>AAAA</ImageData></Response>", false, true, 1},
        {"<Response><ImageSize>5</ImageSize></Response>", false, true, 6},
        {"<Response><LabelImageSize>5</LabelImageSize></Response>", true, true, 6},
        {"<Response><ImageSize>5</ImageSize><ImageData>AAAA</ImageData></Response>", false, false, 11},
    };
    for (const auto& c : cases) {
        ZRef<QvkImage> image(new QvkImage(nullptr));
        iImage* target = c.withImage ? image.Get() : nullptr;
        const auto reply = parse(c.reply);
        EXPECT_EQ(c.label ? ReadReplyLabelImage(reply, target) : ReadReplyImage(reply, target), c.result) << c.reply;
    }
    // The slide states' reader still hears what the decoder made of a stage macro image.
    ZRef<QvkImage> image(new QvkImage(nullptr));
    const auto reply = parse("<Response><MacroImageSize>5</MacroImageSize><MacroImageData>AAAA</MacroImageData></Response>");
    EXPECT_NE(ReadImageField(reply, "MacroImageSize", "MacroImageData", image.Get(), false), kMsgOk);
}

} // namespace

namespace {

using namespace drovane;

// The magnifications are the child elements of Capabilities/Magnifications, whatever their
// names; a comment among them is none.
TEST(ReplyReaders, MagnificationsAreTheChildElementsOnly)
{
    CIControllerCapabilities caps;
    caps.Parse(parse("<Response><Capabilities><Magnifications><M>20x</M><!-- spare --><Other>40x</Other>"
                     "</Magnifications></Capabilities></Response>"));
    ASSERT_EQ(caps.GetMagnificationsCount(), 2);
    std::string text;
    // Indexes start at 0, so 1 is the second element and 2 is already past the end.
    EXPECT_EQ(caps.GetMagnification(1, text), 1);
    EXPECT_EQ(text, "40x");
    EXPECT_NE(caps.GetMagnification(2, text), 1);
}

} // namespace
