/*
 * Tests how attribute headers are numbered, read, written and kept in order by the collection that
 * holds them. The helpers build headers or a root, layer and collection chain, then reduce the
 * collection to ids or names, so that one comparison covers both content and order. Numbering
 * depends on the server version set on the root, on whether the collection has an owner, and on
 * which of AddNew and AddNew2 is called. Other cases compare the XML texts exactly, and follow the
 * dirty flag, the link from a header to its collection, and the saved state used to write changes
 * and deletions.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/cXmlDomNode.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/DecimalCommaLocale.h"

using namespace annotations;

namespace {

// A header collection inside a layer of a root on a data server of the given version.
struct Tree {
    // The version is set before the layer is created and its headers are fetched, so the whole
    // chain is built under the version being tested. The collection starts with an owner, unlike
    // one made directly with com::make.
    explicit Tree(int32_t version)
    {
        root->setDataServerVersion(version);
        layer = root->AddNew().value;
        headers = layer->Regions()->AttributeHeaders();
    }
    // The default initializer runs before the constructor body, which already uses the root.
    // Members are released in reverse order, so the headers and the layer pointer go before the
    // root.
    com::Ptr<CAnnotations> root = com::make<CAnnotations>();
    com::Ptr<CAnnotation> layer;
    com::Ptr<CAttributeHeaders> headers;
};

// Keeps the collection's order, so comparing the result with a list also checks positions.
std::vector<std::string> ids(const CAttributeHeaders& headers)
{
    std::vector<std::string> out;
    for (const auto& h : headers.headers())
        out.push_back(h->ID().toStdString());
    return out;
}

std::vector<std::string> names(const CAttributeHeaders& headers)
{
    std::vector<std::string> out;
    for (const auto& h : headers.headers())
        out.push_back(h->Name().toStdString());
    return out;
}

// The default width of -1 is also the width of a freshly made header. Callers often pass the
// result to Add as a temporary's raw pointer; the Ptr is gone after that statement, so the
// collection has to hold its own reference.
com::Ptr<CAttributeHeader> header(const char* id, const char* name, int32_t width = -1)
{
    auto h = com::make<CAttributeHeader>();
    h->setID(QString::fromUtf8(id));
    h->setName(QString::fromUtf8(name));
    h->setColumnWidth(width);
    return h;
}

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a parse
// error the test is marked failed but still goes on with the returned node.
cXmlDomNode parseReply(const char* text)
{
    cXmlDomResult result;
    cXmlDomNode node = cXmlDomNode::parseString(text, nullptr, &result);
    EXPECT_EQ(result.code, 0);
    return node;
}

} // namespace

// An empty collection is written as an opening and a closing tag, while a header closes itself.
// The strings are compared exactly, so attribute order and spacing count too.
TEST(AttributeHeadersTest, FreshTexts)
{
    EXPECT_EQ(com::make<CAttributeHeader>()->XML().toStdString(), "<AttributeHeader Id=\"\" Name=\"\" ColumnWidth=\"-1\"/>");
    EXPECT_EQ(com::make<CAttributeHeaders>()->XML().toStdString(), "<RegionAttributeHeaders></RegionAttributeHeaders>");
    // The name holds all five characters that XML has predefined entities for, and reading the
    // text back must restore them.
    const auto h = header("12", "a&b<c>\"d'", 80);
    EXPECT_EQ(h->XML().toStdString(),
              "<AttributeHeader Id=\"12\" Name=\"a&amp;b&lt;c&gt;&quot;d&apos;\" ColumnWidth=\"80\"/>");
    auto copy = com::make<CAttributeHeader>();
    ASSERT_EQ(copy->setXML(h->XML()), com::S_OK);
    EXPECT_EQ(copy->Name(), h->Name());
    EXPECT_EQ(copy->ID(), QStringLiteral("12"));
    EXPECT_EQ(copy->ColumnWidth(), 80);
}

// German number formatting may group digits, turning 1234567 into 1.234.567. The long width would
// reveal such grouping in the written text.
TEST(AttributeHeadersTest, TextsUnchangedUnderDecimalCommaLocale)
{
    annotations::fakes::DecimalCommaLocale german;
    if (!german.active())
        GTEST_SKIP() << "de_DE locale not installed";
    auto headers = com::make<CAttributeHeaders>();
    headers->Add(header("9999", "Region", 1234567).get());
    EXPECT_EQ(headers->XML().toStdString(), "<RegionAttributeHeaders><AttributeHeader Id=\"9999\" Name=\"Region\" "
                                            "ColumnWidth=\"1234567\"/></RegionAttributeHeaders>");
}

// Width text is read as a leading number: "12px" gives 12, " -4" gives -4 and "x" gives 0. A
// missing attribute keeps the old value, as with Id="3", where the width stays 33. The element is
// also found below another one, and a well-formed text without it still returns S_OK and sets the
// dirty flag.
TEST(AttributeHeadersTest, ReadingOneHeader)
{
    struct Case {
        const char* text;
        int32_t width;
        const char* id;
    } cases[] = {
        {"<AttributeHeader ColumnWidth=\"12px\"/>", 12, "old"},
        {"<AttributeHeader ColumnWidth=\"x\"/>", 0, "old"},
        {"<AttributeHeader ColumnWidth=\" -4\"/>", -4, "old"},
        {"<AttributeHeader Id=\"3\"/>", 33, "3"},
        {"<X><AttributeHeader Id=\"&amp;\"/></X>", 33, "&"},
        {"<X/>", 33, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto h = header("old", "n", 33);
        // Cleared here so that the 1 checked below can come only from setXML.
        h->setDirty(0);
        EXPECT_EQ(h->setXML(QString::fromUtf8(c.text)), com::S_OK);
        EXPECT_EQ(h->ColumnWidth(), c.width);
        EXPECT_EQ(h->ID().toStdString(), c.id);
        EXPECT_EQ(h->Dirty(), 1);
    }
    const auto h = header("old", "n", 33);
    h->setDirty(0);
    // The tag is never closed, so parsing fails: the result is S_FALSE, and neither the id nor the
    // dirty flag changes.
    EXPECT_EQ(h->setXML(QStringLiteral("<AttributeHeader Id=\"1\"")), com::S_FALSE);
    EXPECT_EQ(h->ID(), QStringLiteral("old"));
    EXPECT_EQ(h->Dirty(), 0);
}

// Up to this version ids are positive. "5" is kept; "3" is below the 5 already in use and becomes
// 6; "9998" is kept although a default header has it; "x" is no number and becomes 7. The last
// result shows that ids in the default range do not push the count up to 10000.
TEST(AttributeHeadersTest, AddNewIdsUpToVersion10002000)
{
    for (int32_t version : {0, -1, 10002000}) {
        SCOPED_TRACE(version);
        Tree t(version);
        const char* given[] = {"5", "3", "9998", "x"};
        const char* expected[] = {"5", "6", "9998", "7"};
        for (int i = 0; i < 4; ++i) {
            const auto r = t.headers->AddNew(QString::fromUtf8(given[i]), QStringLiteral("h%1").arg(i));
            ASSERT_EQ(r.hr, com::S_OK);
            ASSERT_TRUE(r.value);
            EXPECT_EQ(r.value->ID().toStdString(), expected[i]);
            EXPECT_EQ(r.value->ParentAttributeHeaders().get(), t.headers.get());
        }
        // The owner keeps the four defaults in front.
        std::vector<std::string> front = ids(*t.headers);
        // Stops the test before resize, which would pad a shorter list with empty strings.
        ASSERT_GE(front.size(), 4u);
        front.resize(4);
        EXPECT_EQ(front, (std::vector<std::string>{"9999", "9997", "9996", "9998"}));
        EXPECT_EQ(t.headers->Dirty(), 1);
    }
}

// One version above the limit, ids are negative and count downwards. The defaults take -1 to -4,
// so the next two headers get -5 and -6, and the "5" passed in is ignored both times.
TEST(AttributeHeadersTest, AddNewIdsAbove10002000)
{
    Tree t(10002001);
    t.layer->Regions()->DefaultHeaders();
    EXPECT_EQ(ids(*t.headers), (std::vector<std::string>{"-1", "-2", "-3", "-4"}));
    EXPECT_EQ(t.headers->AddNew(QStringLiteral("5"), QStringLiteral("a")).value->ID(), QStringLiteral("-5"));
    EXPECT_EQ(t.headers->AddNew(QStringLiteral("5"), QStringLiteral("b")).value->ID(), QStringLiteral("-6"));
}

// With no owner there is no renumbering and no check for duplicates: both headers keep "abc", and
// no defaults are added.
TEST(AttributeHeadersTest, AddNewWithoutOwnerKeepsTheId)
{
    auto headers = com::make<CAttributeHeaders>();
    EXPECT_EQ(headers->AddNew(QStringLiteral("abc"), QStringLiteral("n")).value->ID(), QStringLiteral("abc"));
    EXPECT_EQ(headers->AddNew(QStringLiteral("abc"), QStringLiteral("m")).value->Name(), QStringLiteral("m"));
    EXPECT_EQ(headers->Count(), 2);
}

// From this version on, AddNew2 looks a name up before adding it. The first call brings in the
// defaults and then finds "Area" among them, so it returns the existing -3 and adds no fifth
// header.
TEST(AttributeHeadersTest, AddNew2OnARecentServer)
{
    Tree t(11001000);
    int32_t id = 0;
    auto r = t.headers->AddNew2(QStringLiteral("Area"), id);
    EXPECT_EQ(id, -3);
    EXPECT_EQ(r.value->Name(), QStringLiteral("Area"));
    EXPECT_EQ(names(*t.headers), (std::vector<std::string>{"Region", "Length", "Area", "Text"}));
    EXPECT_EQ(ids(*t.headers), (std::vector<std::string>{"-1", "-2", "-3", "-4"}));

    // Finding an existing name must not count as a change, so the flag has to stay 0 after the
    // lookup.
    t.headers->setDirty(0);
    r = t.headers->AddNew2(QStringLiteral("Region"), id);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(t.headers->Dirty(), 0);

    r = t.headers->AddNew2(QStringLiteral("Other"), id);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(r.value->ID(), QStringLiteral("-5"));
    // Names are compared with letter case.
    t.headers->AddNew2(QStringLiteral("area"), id);
    EXPECT_EQ(id, -6);
    EXPECT_EQ(t.headers->Count(), 6);
    // The defaults are added once per collection.
    t.headers->Clear();
    // With the collection empty, numbering starts again at -1, and "Area" is now a new header, not
    // a default.
    t.headers->AddNew2(QStringLiteral("Area"), id);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(t.headers->Count(), 1);
}

// One version below the limit, AddNew2 counts upwards from the highest id present, defaults
// included: 9999 gives 10000.
TEST(AttributeHeadersTest, AddNew2OnAnOlderServer)
{
    Tree t(11000999);
    // The text repeats the default headers, and the count of 4 below shows that they are not
    // doubled by the owner's own.
    ASSERT_EQ(t.headers->setXML(QStringLiteral("<RegionAttributeHeaders>"
                                               "<AttributeHeader Id=\"9999\" Name=\"Region\" ColumnWidth=\"-1\"/>"
                                               "<AttributeHeader Id=\"9997\" Name=\"Length\" ColumnWidth=\"-1\"/>"
                                               "<AttributeHeader Id=\"9996\" Name=\"Area\" ColumnWidth=\"-1\"/>"
                                               "<AttributeHeader Id=\"9998\" Name=\"Text\" ColumnWidth=\"-1\"/>"
                                               "</RegionAttributeHeaders>")),
              com::S_OK);
    ASSERT_EQ(t.headers->Count(), 4);
    int32_t id = 0;
    const auto r = t.headers->AddNew2(QStringLiteral("New"), id);
    EXPECT_EQ(id, 10000);
    EXPECT_EQ(r.value->ID(), QStringLiteral("10000"));
    EXPECT_EQ(t.headers->Count(), 5);

    // Without an owner the ids start at 1, and names are not looked up: the second "a" becomes
    // another header with id 2.
    auto lone = com::make<CAttributeHeaders>();
    lone->AddNew2(QStringLiteral("a"), id);
    EXPECT_EQ(id, 1);
    lone->AddNew2(QStringLiteral("a"), id);
    EXPECT_EQ(id, 2);
}

// The collection's element may lie below another one, and the headers follow the order of its
// child nodes.
TEST(AttributeHeadersTest, ReadingTheCollection)
{
    auto headers = com::make<CAttributeHeaders>();
    ASSERT_EQ(headers->setXML(QStringLiteral("<Regions><RegionAttributeHeaders><!-- note -->"
                                             "<AttributeHeader Id=\"1\" Name=\"a\" ColumnWidth=\"5\"/>"
                                             "<AttributeHeader Id=\"2\" Name=\"b\"/></RegionAttributeHeaders></Regions>")),
              com::S_OK);
    // Every child node makes a header, a comment too.
    EXPECT_EQ(ids(*headers), (std::vector<std::string>{"", "1", "2"}));
    // Item counts from 1 and the comment node took the first place, so Item(2) is the header with
    // Id "1". Item(3) has no ColumnWidth attribute and gets -1.
    EXPECT_EQ(headers->Item(2).value->ColumnWidth(), 5);
    EXPECT_EQ(headers->Item(3).value->ColumnWidth(), -1);

    // Text that does not parse leaves the headers.
    headers->setDirty(0);
    EXPECT_EQ(headers->setXML(QStringLiteral("<RegionAttributeHeaders>")), com::S_FALSE);
    EXPECT_EQ(headers->Count(), 3);
    EXPECT_EQ(headers->Dirty(), 0);

    // Well-formed text without the element empties them; an owner restores its defaults.
    EXPECT_EQ(headers->setXML(QStringLiteral("<Other/>")), com::S_OK);
    EXPECT_EQ(headers->Count(), 0);
    // With an owner, the same text drops the "user" header but leaves the four defaults.
    Tree t(0);
    t.headers->AddNew(QStringLiteral("1"), QStringLiteral("user"));
    EXPECT_EQ(t.headers->setXML(QStringLiteral("<Other/>")), com::S_OK);
    EXPECT_EQ(names(*t.headers), (std::vector<std::string>{"Region", "Length", "Area", "Text"}));
}

// A processing instruction is a child node like a comment: it makes an empty header, whether
// the headers read their own text or the whole document's, from a text or from a file.
TEST(AttributeHeadersTest, AProcessingInstructionMakesAnEmptyHeader)
{
    const QString headersText = QStringLiteral("<RegionAttributeHeaders><?note keep this?>"
                                               "<AttributeHeader Id=\"1\" Name=\"a\"/></RegionAttributeHeaders>");
    const std::vector<std::string> expected{"", "1"};

    auto headers = com::make<CAttributeHeaders>();
    ASSERT_EQ(headers->setXML(headersText), com::S_OK);
    EXPECT_EQ(ids(*headers), expected);
    EXPECT_EQ(headers->Item(1).value->Name(), QString());
    EXPECT_EQ(headers->Item(1).value->ColumnWidth(), -1);

    // The same headers are now read as part of a whole document, through the root's setXML.
    const QString document = QStringLiteral("<Annotations><Annotation><Regions>") + headersText +
                             QStringLiteral("</Regions></Annotation></Annotations>");
    auto root = com::make<CAnnotations>();
    ASSERT_EQ(root->setXML(document), com::S_OK);
    ASSERT_EQ(root->Count(), 1);
    const auto read = root->Item(1).value->Regions()->AttributeHeaders();
    // The layer's defaults stand first; the instruction's header and "a" follow them.
    EXPECT_EQ(read->Count(), 6);
    EXPECT_EQ(ids(*read).back(), "1");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("slide.xml"));
    {
        // The inner block destroys the QFile before loading starts, which closes it and flushes
        // its buffered data to disk.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toUtf8());
    }
    auto loaded = com::make<CAnnotations>();
    ASSERT_EQ(loaded->LoadAnnotationsFile(path), 1);
    ASSERT_EQ(loaded->Count(), 1);
    // Loading from the file must give the same six ids in the same order as reading the text.
    EXPECT_EQ(ids(*loaded->Item(1).value->Regions()->AttributeHeaders()), ids(*read));
}

// Reading the written text into a second owned collection must reproduce it exactly, without a
// second set of defaults. Both trees use the same version because the default ids depend on it.
TEST(AttributeHeadersTest, RoundTripThroughAnOwner)
{
    Tree t(0);
    t.headers->AddNew(QStringLiteral("1"), QStringLiteral("Mean & <max>"));
    // The four defaults hold places 1 to 4, so the added header is Item(5).
    t.headers->Item(5).value->setColumnWidth(120);
    const QString text = t.headers->XML();

    Tree copy(0);
    ASSERT_EQ(copy.headers->setXML(text), com::S_OK);
    EXPECT_EQ(copy.headers->XML(), text);
}

// Valid places run from 1 to Count. Item and setItem answer S_FALSE outside that range, but Remove
// returns S_OK and sets the dirty flag even when it removes nothing.
TEST(AttributeHeadersTest, MembershipChanges)
{
    auto headers = com::make<CAttributeHeaders>();
    headers->Add(header("1", "a").get());
    headers->Add(header("2", "b").get());
    EXPECT_EQ(headers->Add(nullptr), com::S_FALSE);
    // With two headers, 0 and 3 are the nearest places outside the range on either side.
    for (int32_t index : {0, 3}) {
        headers->setDirty(0);
        EXPECT_EQ(headers->Remove(index), com::S_OK);
        EXPECT_EQ(headers->Count(), 2);
        EXPECT_EQ(headers->Dirty(), 1);
    }
    EXPECT_EQ(headers->Item(0).hr, com::S_FALSE);
    EXPECT_FALSE(headers->Item(3).value);
    EXPECT_EQ(headers->setItem(3, header("x", "x").get()), com::S_FALSE);
    EXPECT_EQ(headers->setItem(1, nullptr), com::S_FALSE);

    // These pointers keep the headers alive after they leave the collection, so their parent link
    // can still be checked.
    const auto replaced = headers->Item(1).value;
    const auto incoming = header("9", "z");
    EXPECT_EQ(headers->setItem(1, incoming.get()), com::S_OK);
    EXPECT_EQ(incoming->ParentAttributeHeaders().get(), headers.get());
    // A header let go of keeps naming the collection while the collection lives.
    EXPECT_EQ(replaced->ParentAttributeHeaders().get(), headers.get());
    EXPECT_EQ(ids(*headers), (std::vector<std::string>{"9", "2"}));

    const auto second = headers->Item(2).value;
    headers->Remove(2);
    EXPECT_EQ(headers->Count(), 1);
    EXPECT_EQ(second->ParentAttributeHeaders().get(), headers.get());
    headers->Clear();
    EXPECT_EQ(incoming->ParentAttributeHeaders().get(), headers.get());
    // Once the collection is gone, no header leads to it.
    headers.reset();
    for (const auto& h : {replaced, second, incoming})
        EXPECT_FALSE(h->ParentAttributeHeaders());
}

// Clearing the collection's flag clears its headers' flags as well, and a change to a header shows
// up on the collection.
TEST(AttributeHeadersTest, DirtyFlags)
{
    auto headers = com::make<CAttributeHeaders>();
    const auto h = header("1", "a");
    headers->Add(h.get());
    headers->setDirty(0);
    EXPECT_EQ(h->Dirty(), 0);
    // The width is already -1. Setting the same value again still counts as a change.
    h->setColumnWidth(-1);
    EXPECT_EQ(headers->Dirty(), 1);
    // The flag keeps the number it is given; it is not reduced to 0 or 1.
    headers->setDirty(7);
    EXPECT_EQ(headers->Dirty(), 7);
    h->setDirty(0);
    headers->setDirty(0);
    EXPECT_EQ(headers->Dirty(), 0);
    headers->Clear();
    EXPECT_EQ(headers->Dirty(), 1);
}

// The saved list holds the values from the time of MakeInfo, so later edits can be compared with
// it. Changes and deletions are written as separate texts.
TEST(AttributeHeadersTest, SavedState)
{
    auto headers = com::make<CAttributeHeaders>();
    headers->Add(header("5", "five", 10).get());
    headers->Add(header("6", "six", 10).get());
    headers->Add(header("-2", "new", 10).get());
    CAttributeHeaders::InfoList saved;
    ASSERT_TRUE(headers->MakeInfo(saved));
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(headers->MatchesInfo(saved));

    std::string changed;
    headers->WriteChangedXML(saved, changed);
    // A header the server has not numbered is always sent.
    EXPECT_EQ(changed, "<RegionAttributeHeaders><AttributeHeader Id=\"-2\" Name=\"new\" ColumnWidth=\"10\"/>"
                       "</RegionAttributeHeaders>");
    std::string deleted;
    // With nothing deleted the text stays empty, without even the enclosing element.
    headers->WriteDeletedXML(saved, deleted);
    EXPECT_EQ(deleted, "");

    // The edit comes before the removal because places shift: "6" is Item(2) now and would be
    // Item(1) once "5" is gone.
    headers->Item(2).value->setColumnWidth(11);
    headers->Remove(1);
    headers->Add(header("7", "seven").get());
    EXPECT_FALSE(headers->MatchesInfo(saved));
    changed.clear();
    headers->WriteChangedXML(saved, changed);
    // "7" is not in the saved state and is not sent as a change.
    EXPECT_EQ(changed, "<RegionAttributeHeaders><AttributeHeader Id=\"6\" Name=\"six\" ColumnWidth=\"11\"/>"
                       "<AttributeHeader Id=\"-2\" Name=\"new\" ColumnWidth=\"10\"/></RegionAttributeHeaders>");
    // A deleted header is sent by its id alone. "5" is in the saved list but no longer in the
    // collection.
    headers->WriteDeletedXML(saved, deleted);
    EXPECT_EQ(deleted, "<RegionAttributeHeaders><AttributeHeader Id=\"5\" /></RegionAttributeHeaders>");

    EXPECT_TRUE(com::make<CAttributeHeaders>()->MatchesInfo({}));
}

// Headers with negative ids take new numbers from the reply in order. "-1" gets 40, the entry
// without an id is passed over, 3 already belongs to a header, "-2" gets 41, and 42 is left over.
// The first entry shows that letter case in element and attribute names does not matter.
TEST(AttributeHeadersTest, ServerNumbersFromTheReply)
{
    auto headers = com::make<CAttributeHeaders>();
    headers->Add(header("-1", "a").get());
    headers->Add(header("-2", "b").get());
    headers->Add(header("3", "c").get());
    const cXmlDomNode reply = parseReply("<RegionAttributeHeaders><attributeheader ID=\"40\"/><AttributeHeader/>"
                                         "<AttributeHeader Id=\"3\"/><AttributeHeader Id=\"41\"/>"
                                         "<AttributeHeader Id=\"42\"/></RegionAttributeHeaders>");
    EXPECT_TRUE(headers->ApplySavedXML(reply));
    EXPECT_EQ(ids(*headers), (std::vector<std::string>{"40", "41", "3"}));
    // No negative ids remain, so applying the same reply again succeeds and changes nothing.
    EXPECT_TRUE(headers->ApplySavedXML(reply));
    EXPECT_EQ(ids(*headers), (std::vector<std::string>{"40", "41", "3"}));
}
