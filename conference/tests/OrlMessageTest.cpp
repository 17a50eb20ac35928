// The conference message as it goes on the wire: built by ORL_XMLBuilder, read back by
// ORL_XMLParser, and the answering side's list builders and state-tree editors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conference/tolvane/xml/ORL_XMLBuilder.h"
#include "conference/tolvane/xml/ORL_XMLParser.h"
#include "conference/tolvane/xml/OrlCodePage.h"
#include "conference/tolvane/xml/OrlLog.h"
#include "messaging/QvkLogger.h"

namespace {

// Frames one message the way the tests below need it: Create, the optional data, SetLength, then
// GetText, with the addressee fixed at 0. The checks are EXPECT, because a fatal ASSERT can't
// stand in a function that returns a value. Null data leaves the Data element out, while an empty
// string still goes to AddData and counts as bad data.
std::string build(const std::string& type, const std::string* data, int32_t from = -1)
{
    ORL_XMLBuilder b;
    EXPECT_EQ(b.Create(type, from, 0), 0);
    // The result is left unchecked on purpose, since InvalidDataGivesAnEmptyDataAndOneLogLine
    // sends texts through here that do not parse.
    if (data)
        b.AddData(*data);
    EXPECT_EQ(b.SetLength(), 0);
    std::string text;
    EXPECT_EQ(b.GetText(text), 0);
    return text;
}

// Reads back the seven digits behind the opening quote: the searched text is 8 characters long, so
// the number starts at the match plus 8. Leading zeros do no harm, "0000109" gives 109. A text
// without the field gives -1, which can't equal a message size.
int lengthField(const std::string& text)
{
    const auto at = text.find("Length=\"");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 8, 7));
}

// Takes the error lines gathered since the last call and empties the list, so a count made after
// one step covers that step alone. Tests that count lines call it first with the result thrown
// away, to drop what earlier tests left in the shared log.
std::vector<std::string> takeErrors()
{
    std::vector<std::string> errors;
    orl::log().TakeRecentErrors(errors);
    return errors;
}

// The 109 adds up as 68 bytes for the start tag of the root, 15 for From with "-1", 12 for To with
// "0" and 14 for the end tag. The length counts its own field too, which works because the field
// has a fixed width of seven digits.
TEST(OrlBuilder, KeepAliveIsTheExact109ByteText)
{
    const std::string text = build("Keep Connection Alive", nullptr);
    EXPECT_EQ(text, "<ORL_Message Length=\"0000109\" xmlns=\"\" Type=\"Keep Connection Alive\">"
                    "<From Id=\"-1\"/><To Id=\"0\"/></ORL_Message>");
    EXPECT_EQ(text.size(), 109u);
}

// The length must be that of the finished bytes, after escaping and code page conversion. The
// types and data are picked so that a count of characters, or one made before escaping, would
// differ from the size of the text.
TEST(OrlBuilder, LengthCountsTheBytesSent)
{
    const std::string dataRoot = "<Data/>";
    // The conversion shrinks the text: the two bytes of the u with diaeresis become FC, the three
    // of the euro sign 80, and the three of the last character, which the code page lacks, become
    // a question mark.
    const std::string nonAscii = orl::utf8ToAnsi("<Data><Name>Z\xC3\xBCrich \xE2\x82\xAC \xE6\x97\xA5</Name></Data>");
    const std::string list = "<Attribute_List><Image Index=\"1\"/></Attribute_List>";
    struct Case {
        std::string type;
        const std::string* data;
    } cases[] = {
        {"Keep Connection Alive", nullptr},
        {"New Participant", &dataRoot},
        {"A & \"B\" <c>", &dataRoot},
        {"Update Conference Attribute", &nonAscii},
        {"Insert Conference Attribute", &list},
    };
    for (const auto& c : cases) {
        const std::string text = build(c.type, c.data, 12);
        EXPECT_EQ(lengthField(text), int(text.size())) << text;
        // The root's name, its bracket and one blank take 13 bytes, so Length has to be the first
        // attribute. A reader that looks for the digits at a fixed place depends on this.
        EXPECT_EQ(text.find("Length=\""), 13u);
        EXPECT_LT(text.find("xmlns=\"\""), text.find("Type=\""));
        EXPECT_NE(text.find("<From Id=\"12\"/><To Id=\"0\"/>"), std::string::npos);
        // Parsing the built text back shows that escaping lost nothing: the type with an
        // ampersand, quotes and angle brackets must return in its plain form.
        ORL_XMLParser back(text);
        ASSERT_EQ(back.loaded, 1) << text;
        std::string type;
        EXPECT_EQ(back.GetType(type), 0);
        EXPECT_EQ(type, c.type);
    }
    // The characters the code page has travel as single bytes, the others as '?'.
    const std::string text = build("T", &nonAscii);
    EXPECT_NE(text.find("Z\xFCrich \x80 ?"), std::string::npos);
    // AddData puts the given element inside the message's own Data and does not unwrap it, so data
    // whose root is itself Data ends up as a Data within a Data.
    EXPECT_NE(build("T", &dataRoot).find("<Data><Data/></Data></ORL_Message>"), std::string::npos);
    EXPECT_NE(build("T", &list).find("<Data><Attribute_List><Image Index=\"1\"/></Attribute_List></Data>"),
              std::string::npos);
}

// The five texts fail in different ways: crossed tags, nothing at all, two roots, text behind the
// root and a missing end tag. Whatever the reason, the message stays well formed with an empty
// Data, its length still fits, and the log gains exactly one line.
TEST(OrlBuilder, InvalidDataGivesAnEmptyDataAndOneLogLine)
{
    takeErrors();
    // Texts whose first part parses: nothing of them stays in the message.
    for (const std::string data : {"<Data><Open></Data>", "", "<Data><A/></Data><Data/>", "<Data/>tail", "<A><B/>"}) {
        const std::string text = build("T", &data);
        EXPECT_NE(text.find("<To Id=\"0\"/><Data/></ORL_Message>"), std::string::npos) << text;
        EXPECT_EQ(lengthField(text), int(text.size()));
        const auto errors = takeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Failed to load DOM from source string."), std::string::npos);
    }
}

// SetLength does not freeze the document: data added later still shows up in GetText, next to the
// earlier data and inside the same Data. The length then has to be set again, or it would describe
// the shorter text.
TEST(OrlBuilder, AChangeAfterTheLengthIsInTheText)
{
    ORL_XMLBuilder b;
    b.Create("T", -1, 0);
    b.AddData("<Data><A/></Data>");
    ASSERT_EQ(b.SetLength(), 0);
    b.AddData("<More/>");
    std::string text;
    ASSERT_EQ(b.GetText(text), 0);
    EXPECT_NE(text.find("<Data><Data><A/></Data><More/></Data>"), std::string::npos) << text;
    // Framed again, the length counts the new text; taken twice, the text is the same.
    ASSERT_EQ(b.SetLength(), 0);
    std::string first, second;
    b.GetText(first);
    b.GetText(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(lengthField(first), int(first.size()));
    // Setting the length a second time overwrites seven digits with seven digits, so the size of
    // the text does not move.
    EXPECT_EQ(first.size(), text.size());
}

// Before the first Create there is no document to work on. The calls tried here report -1 instead
// of making one, and the caller's string keeps its old content.
TEST(OrlBuilder, WithoutADocumentEverythingFails)
{
    ORL_XMLBuilder b;
    std::string text = "kept";
    EXPECT_EQ(b.GetText(text), -1);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(b.SetLength(), -1);
    EXPECT_EQ(b.AddData("<Data/>"), -1);
    EXPECT_EQ(b.AddConference("A", 1, "B", 2), -1);
    EXPECT_EQ(b.DeleteAttributesAt("<Path_List><Path>//x</Path></Path_List>"), -1);
}

// CreateResponse replaces the earlier document whole: type, ids and the Old data are gone. Its
// arguments run from type, sender and addressee to the status value and description.
TEST(OrlBuilder, ResponseCarriesStatusAndACreateStartsAfresh)
{
    ORL_XMLBuilder b;
    b.Create("Old", 1, 2);
    b.AddData("<Data><Old/></Data>");
    ASSERT_EQ(b.CreateResponse("New Participant Response", 0, 7, 0, "OK"), 0);
    std::string text;
    b.GetText(text);
    // SetLength has not been called here, so the field still holds its placeholder of seven zeros.
    EXPECT_EQ(text, "<ORL_Message Length=\"0000000\" xmlns=\"\" Type=\"New Participant Response\"><From Id=\"0\"/>"
                    "<To Id=\"7\"/><Data><Status><Value>0</Value><Description>OK</Description></Status></Data>"
                    "</ORL_Message>");
    std::string value = "x";
    EXPECT_EQ(b.GetValue("//Status/Description", value), 0);
    EXPECT_EQ(value, "OK");
    value = "kept";
    // A path that finds nothing returns -1 and leaves the output as it was, so a caller may preset
    // a default.
    EXPECT_EQ(b.GetValue("//Nothing", value), -1);
    EXPECT_EQ(value, "kept");
}

// GetData hands back the Data element with its own tags, not just its content. Blanks in attribute
// values survive, as the X of " 1" shows, and a caller must not expect them trimmed.
TEST(OrlParser, ReadsTypeAddresseeAndTheWholeData)
{
    const std::string text = "<ORL_Message Length=\"0000000\" xmlns=\"\" Type=\"Join Conference Response\"><From Id=\"0\"/>"
                             "<To Id=\"7\"/><Data><Attribute_List><Image><Position X=\" 1\"/></Image></Attribute_List>"
                             "</Data></ORL_Message>";
    ORL_XMLParser p(text);
    ASSERT_EQ(p.loaded, 1);
    std::string type, data;
    int32_t id = -1;
    EXPECT_EQ(p.GetType(type), 0);
    EXPECT_EQ(type, "Join Conference Response");
    EXPECT_EQ(p.GetToId(id), 0);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(p.GetData(data), 0);
    EXPECT_EQ(data, "<Data><Attribute_List><Image><Position X=\" 1\"/></Image></Attribute_List></Data>");
    pugi::xpath_node node;
    ASSERT_EQ(p.SelectNode("//Attribute_List", node), 0);
    EXPECT_STREQ(node.node().first_child().name(), "Image");
    EXPECT_EQ(p.SelectNode("//Missing", node), -1);
    std::string value;
    EXPECT_EQ(p.GetNodeAttribute("//Position", "X", value), 0);
    EXPECT_EQ(value, " 1");
}

// Missing parts are not reported alike. A missing Type or a To without Id gives -2, but a missing
// Data gives 0 and leaves the output untouched, so a caller has to preset that string to notice
// it.
TEST(OrlParser, LongTypeIsCutTo255BytesAndMissingPartsAreReported)
{
    const std::string longType(300, 'T');
    ORL_XMLParser p("<ORL_Message Type=\"" + longType + "\"><To/></ORL_Message>");
    ASSERT_EQ(p.loaded, 1);
    std::string type, data = "unchanged";
    EXPECT_EQ(p.GetType(type), 0);
    EXPECT_EQ(type, longType.substr(0, 255));
    int32_t id = -1;
    EXPECT_EQ(p.GetToId(id), -2);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(p.GetData(data), 0);
    EXPECT_EQ(data, "unchanged");
    ORL_XMLParser noType("<ORL_Message/>");
    EXPECT_EQ(noType.GetType(type), -2);
}

// The last argument chooses the form: true gives the value with its entities resolved, a&b, and
// false gives the attribute as it is written in markup, name, quotes and &amp; included.
TEST(OrlParser, NodeContentOfAnAttributeIsItsValueOrItsMarkup)
{
    ORL_XMLParser p("<ORL_Message Type=\"t\"><Data><Position X=\"a&amp;b\"/></Data></ORL_Message>");
    std::string text, markup;
    EXPECT_EQ(p.GetNodeContent("Data/Position/@X", text, true), 0);
    EXPECT_EQ(text, "a&b");
    EXPECT_EQ(p.GetNodeContent("Data/Position/@X", markup, false), 0);
    EXPECT_EQ(markup, "X=\"a&amp;b\"");
}

// Leading blanks are skipped, reading stops at the first character that is no digit, and text
// without digits gives 0 with a result of success. 4294967303 is 2 to the power of 32 plus 7, so
// wrapping would turn it into the valid id 7.
TEST(OrlParser, AddresseeIdIsReadAsAtoiReadsIt)
{
    const struct {
        const char* text;
        int32_t id;
    } cases[] = {
        {"abc", 0}, {"12ab", 12}, {" -3", -3}, {"", 0},
        // Out of range saturates, as the peers' runtime does, instead of wrapping to another id.
        {"4294967303", INT32_MAX}, {"-99999999999", INT32_MIN},
    };
    for (const auto& c : cases) {
        ORL_XMLParser p(std::string("<ORL_Message Type=\"t\"><To Id=\"") + c.text + "\"/></ORL_Message>");
        int32_t id = -1;
        EXPECT_EQ(p.GetToId(id), 0) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
    }
}

// A text that does not load leaves the parser without a document and with loaded at 0. The cases
// are empty text, crossed tags, two roots and a message cut off inside its head, and each must log
// a single line.
TEST(OrlParser, MalformedTextIsNotLoadedWithOneLogLine)
{
    for (const std::string text : {"", "<a><b></a>", "<a/><b/>", "<ORL_Message Length=\"0000"}) {
        takeErrors();
        ORL_XMLParser p(text);
        EXPECT_EQ(p.loaded, 0) << text;
        EXPECT_FALSE(p.document());
        EXPECT_EQ(takeErrors().size(), 1u) << text;
    }
}

// The state tree of a conference as the answering side keeps it.
class OrlBuilderServerSide : public ::testing::Test {
protected:
    // The added Data gives the message its outer Data element, under which the lists and the
    // attribute tree are then placed. Without it the list calls have nowhere to write, as
    // WithoutDataTheListsAreRefused shows.
    void SetUp() override
    {
        ASSERT_EQ(b.Create("Join Conference Response", 0, 7), 0);
        b.AddData("<Data/>");
    }
    std::string text()
    {
        std::string t;
        b.GetText(t);
        return t;
    }
    // Cuts the attribute list out of the message text so that tests can compare it alone. The
    // result is empty when there is no list; when the list has no end tag, because it is written
    // as an empty element, it runs to the end of the message.
    std::string tree()
    {
        const std::string t = text();
        const auto from = t.find("<Attribute_List");
        const auto to = t.find("</Attribute_List>");
        // The end tag is 17 characters long, so adding 17 to its position takes it into the cut.
        return from == std::string::npos ? "" : t.substr(from, to == std::string::npos ? std::string::npos : to + 17 - from);
    }
    ORL_XMLBuilder b;
};

// The count is signed and the elapsed time unsigned: -1 stays -1, while 0xFFFFFFFF is written as
// 4294967295. The participant's arguments 1, 0, 3 come out as Creator FALSE, Leader TRUE and
// Queue_Index 3.
TEST_F(OrlBuilderServerSide, ListsKeepTheirAttributeOrder)
{
    EXPECT_EQ(b.AddConference("A", -1, "B", 0xFFFFFFFFu), 0);
    EXPECT_EQ(b.AddConference("C", 2, "D", 5), 0);
    EXPECT_EQ(b.AddParticipant("P", 1, 0, 3), 0);
    EXPECT_NE(text().find("<Conference_List><Conference Name=\"A\" ParticipantCount=\"-1\" Creator=\"B\" "
                          "EllapsedTime=\"4294967295\"/><Conference Name=\"C\" ParticipantCount=\"2\" Creator=\"D\" "
                          "EllapsedTime=\"5\"/></Conference_List><Participant_List><Participant Name=\"P\" "
                          "Creator=\"FALSE\" Leader=\"TRUE\" Queue_Index=\"3\"/></Participant_List>"),
              std::string::npos)
        << text();
}

// The two calls report the missing Data differently: AddParticipant returns 0 although nothing is
// added, AddAttributes returns -1. A return of 0 from the former is therefore no proof that the
// entry is in the text.
TEST_F(OrlBuilderServerSide, WithoutDataTheListsAreRefused)
{
    ORL_XMLBuilder bare;
    bare.Create("T", 0, 0);
    EXPECT_EQ(bare.AddParticipant("P", 0, 0, 0), 0);
    EXPECT_EQ(bare.AddAttributes("<Attribute_List><Image/></Attribute_List>"), -1);
    std::string t;
    bare.GetText(t);
    EXPECT_EQ(t.find("Participant"), std::string::npos);
}

TEST_F(OrlBuilderServerSide, PathEditorsReachNodesOutsideTheAttributeList)
{
    // A path that begins with "//" searches the whole document: a node beside the attribute
    // list is removed or replaced like one inside it.
    ASSERT_EQ(b.AddConference("A", 1, "B", 0), 0);
    ASSERT_EQ(b.AddConference("C", 2, "D", 0), 0);
    ASSERT_EQ(b.AddAttributes("<Attribute_List><Image N=\"1\"/></Attribute_List>"), 0);
    EXPECT_EQ(b.DeleteAttributesAt("<Path_List><Path>//Conference_List/Conference[1]</Path></Path_List>"), 0);
    EXPECT_EQ(text().find("Name=\"A\""), std::string::npos) << text();
    EXPECT_NE(text().find("Name=\"C\""), std::string::npos) << text();
    // XPath counts from 1 and the paths are evaluated against the current tree: with A deleted, C
    // has become Conference[1]. The update replaces the whole element, so C's other attributes
    // vanish with it.
    EXPECT_EQ(b.UpdateAttributesAt("<Attribute_List><Conference Name=\"E\"/></Attribute_List>",
                                   "<Path_List><Path>//Conference_List/Conference[1]</Path></Path_List>"),
              0);
    EXPECT_NE(text().find("<Conference_List><Conference Name=\"E\"/></Conference_List>"), std::string::npos) << text();
    EXPECT_EQ(tree(), "<Attribute_List><Image N=\"1\"/></Attribute_List>");
}

TEST_F(OrlBuilderServerSide, EntriesFindTheirChildByTheirLocalName)
{
    ASSERT_EQ(b.AddAttributes("<Attribute_List><Image N=\"1\"/><Marker/><Image N=\"2\"/></Attribute_List>"), 0);
    // A prefixed entry stands for the child of its local name.
    EXPECT_EQ(b.UpdateAttributes("<Attribute_List xmlns:s=\"urn:s\"><s:Image N=\"9\"/></Attribute_List>"), 0);
    // One entry replaces one child, the first of that name, and the new element takes its place
    // ahead of Marker. The second Image keeps its value of 2.
    EXPECT_EQ(tree().find("N=\"1\""), std::string::npos) << tree();
    EXPECT_LT(tree().find("N=\"9\""), tree().find("<Marker/>")) << tree();
    EXPECT_EQ(b.DeleteAttributes("<Attribute_List xmlns:s=\"urn:s\"><s:Marker/></Attribute_List>"), 0);
    EXPECT_EQ(tree().find("Marker"), std::string::npos) << tree();
    EXPECT_NE(tree().find("<Image N=\"2\"/>"), std::string::npos) << tree();
}

TEST_F(OrlBuilderServerSide, EditorsOfTheAttributeTree)
{
    // The attribute list may come wrapped in a Data, as here, or bare, as in the tests above; the
    // tree is the same either way.
    ASSERT_EQ(b.AddAttributes("<Data><Attribute_List><Image N=\"1\"><Position X=\"1\"/><Position X=\"2\"/></Image>"
                              "<Image N=\"2\"/><Image N=\"3\"/></Attribute_List></Data>"),
              0);
    EXPECT_EQ(tree(), "<Attribute_List><Image N=\"1\"><Position X=\"1\"/><Position X=\"2\"/></Image><Image N=\"2\"/>"
                      "<Image N=\"3\"/></Attribute_List>");

    // The first path selects nothing: only the second entry goes in, where its path points.
    EXPECT_EQ(b.InsertAttributes("<Data><Attribute_List><Marker A=\"1\"/><Marker A=\"2\"/></Attribute_List>"
                                 "<Path_List><Path>//Nothing</Path><Path>//Attribute_List/Image[3]</Path></Path_List></Data>",
                                 "<Data><Attribute_List><Marker A=\"1\"/><Marker A=\"2\"/></Attribute_List>"
                                 "<Path_List><Path>//Nothing</Path><Path>//Attribute_List/Image[3]</Path></Path_List></Data>"),
              0);
    EXPECT_EQ(tree(), "<Attribute_List><Image N=\"1\"><Position X=\"1\"/><Position X=\"2\"/></Image><Image N=\"2\"/>"
                      "<Image N=\"3\"><Marker A=\"2\"/></Image></Attribute_List>");

    // The entry replaces the node its path selects, attributes included, and leaves the second
    // Position next to it alone.
    EXPECT_EQ(b.UpdateAttributesAt("<Attribute_List><Position X=\"9\"/></Attribute_List>",
                                   "<Path_List><Path>//Attribute_List/Image[1]/Position[1]</Path></Path_List>"),
              0);
    EXPECT_EQ(tree(), "<Attribute_List><Image N=\"1\"><Position X=\"9\"/><Position X=\"2\"/></Image><Image N=\"2\"/>"
                      "<Image N=\"3\"><Marker A=\"2\"/></Image></Attribute_List>");

    EXPECT_EQ(b.DeleteAttributesAt("<Path_List><Path>//Attribute_List/Image[2]</Path></Path_List>"), 0);
    EXPECT_EQ(tree(), "<Attribute_List><Image N=\"1\"><Position X=\"9\"/><Position X=\"2\"/></Image>"
                      "<Image N=\"3\"><Marker A=\"2\"/></Image></Attribute_List>");

    // Paths that select the list itself, an ancestor of it or a node outside it change nothing:
    // the editors work inside the attribute list (removing an ancestor freed the list the next
    // path was selected from).
    const std::string before = tree();
    // The whole message is kept as well as the tree, because these paths point outside the list
    // and damage there would not show in the tree.
    const std::string whole = text();
    for (const char* outside : {"..", "/ORL_Message", "//Data", ".", "/ORL_Message/Type"}) {
        const std::string path = std::string("<Path_List><Path>") + outside + "</Path><Path>" + outside + "</Path></Path_List>";
        EXPECT_EQ(b.DeleteAttributesAt(path), -1) << outside;
        EXPECT_EQ(b.UpdateAttributesAt("<Attribute_List><Position/><Position/></Attribute_List>", path), -1) << outside;
        EXPECT_EQ(text(), whole) << outside;
    }
    // Without a Path_List there is no target for the entry, and the call fails instead of falling
    // back to a match by name.
    EXPECT_EQ(b.UpdateAttributesAt("<Attribute_List><Position/></Attribute_List>", "<Data/>"), -1);
    EXPECT_EQ(b.DeleteAttributes("<Attribute_List><Nothing/></Attribute_List>"), -1);
    EXPECT_EQ(tree(), before);

    EXPECT_EQ(b.SetAttributeAt("//Image[1]/@N", "X", "1"), 0); // an attribute, not an element
    EXPECT_EQ(b.SetAttributeAt("//Nothing", "X", "1"), -1);
    // Two entries of the same name remove two children: the first takes the Image with N of 1, the
    // second the one that is then first, N of 3. The emptied list element itself stays.
    EXPECT_EQ(b.DeleteAttributes("<Attribute_List><Image/><Image/></Attribute_List>"), 0);
    EXPECT_NE(text().find("<Data><Data/><Attribute_List/></Data>"), std::string::npos) << text();
}

} // namespace

namespace {

// Masking covers the password attribute, and the Value and text of Password and Authtok elements.
// Names must match whole, so Authtoken keeps its text, and look-alikes inside plain text or inside
// another attribute's quotes stay as they are. The mask is four stars whatever the length, and the
// quote style is kept.
TEST(OrlLog, SecretsAreMaskedInLogText)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<Login password=\"a\" user=\"u\"/>", "<Login password=\"****\" user=\"u\"/>"},
        {"<Password Value='v'>t</Password>", "<Password Value='****'>****</Password>"},
        {"<Password>t</Password><Authtok>k</Authtok><Authtoken>x</Authtoken>",
         "<Password>****</Password><Authtok>****</Authtok><Authtoken>x</Authtoken>"},
        {"<Password Value=\"v\"/><Name>n</Name>", "<Password Value=\"****\"/><Name>n</Name>"},
        {"<Name>password=\"x\"</Name>", "<Name>password=\"x\"</Name>"},
        // A screen name that looks like the start of a password attribute.
        {"<User Name=\"x password=\" password=\"secret\"/>", "<User Name=\"x password=\" password=\"****\"/>"},
        {"<User Name='a password=\"' password='secret'/>", "<User Name='a password=\"' password='****'/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orl::maskSecrets(c.in), c.out) << c.in;
}

} // namespace

namespace {

// Elements nested `depth` deep, written so that no part of them is in the writer's own form
// (a blank before each '>'), around `inner`.
std::string nested(size_t depth, const std::string& inner)
{
    std::string text;
    text.reserve(depth * 9 + inner.size());
    for (size_t i = 0; i < depth; ++i)
        text += "<a >";
    text += inner;
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// A peer may send a message of up to seven digits of length: nesting that deep costs no stack
// when the message's Data, texts and XML are read, nor when a Data text that does not load
// is taken out of a message again.
TEST(OrlParser, DeeplyNestedMessagesAreReadWithoutRunningOutOfStack)
{
    constexpr size_t depth = 1'000'000;
    const std::string text =
        "<ORL_Message Type=\"T\"><To Id=\"3\"/><Data>" + nested(depth, "x &amp; y") + "</Data></ORL_Message>";
    ASSERT_LT(text.size(), size_t(kOrlMaxMessageBytes));
    ORL_XMLParser p(text);
    ASSERT_EQ(p.loaded, 1);
    std::string data, inner, xml;
    EXPECT_EQ(p.GetData(data), 0);
    // An element takes 7 bytes once written without its blank, and the other 22 are 13 for the
    // Data tags and 9 for the text with its escaped ampersand.
    EXPECT_EQ(data.size(), depth * 7 + 22);
    EXPECT_EQ(data.compare(0, 13, "<Data><a><a><"), 0);
    EXPECT_EQ(p.GetNodeContent("Data", inner, true), 0);
    EXPECT_EQ(inner, "x & y");
    EXPECT_EQ(p.GetXml(xml), 0);
    // The 48 bytes around Data are 22 for the root's start tag, 12 for To and 14 for the end tag,
    // so nothing such as a declaration or line break is added.
    EXPECT_EQ(xml.size(), data.size() + 48);

    // Unclosed to the end: the text does not load, and what it appended is taken out again.
    ORL_XMLBuilder b;
    ASSERT_EQ(b.Create("T", 1, 0), 0);
    b.AddData("<Data/>");
    // The cut keeps the opening tags, 4 bytes each, and the x, so the parser meets the end of the
    // text with a million elements still open.
    b.AddData(nested(depth, "x").substr(0, depth * 4 + 1));
    std::string framed;
    ASSERT_EQ(b.GetText(framed), 0);
    EXPECT_EQ(framed.find("<a"), std::string::npos);
}

} // namespace
