/*
 * Checks the XML text that a CRegion writes and reads back, down to single characters. Many
 * expected strings are spelled out in full, so attribute order, number forms and the blank before
 * a closing slash count as part of the format. The regions either come from a RegionTestTree,
 * which gives them an id, a display number and an owner with microns per pixel, or stand alone and
 * lack these. Towards the end come the single-vertex document and the change and reply forms,
 * which work against a CRegion::Info snapshot or a parsed reply. Some tests switch to a
 * decimal-comma locale, because the text must keep its point there too.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "imagelib/base/cXmlDomNode.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/RegionXml.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/DecimalCommaLocale.h"
#include "viewport/tests/annotations/RegionTestTree.h"

using namespace annotations;
using annotations::fakes::DecimalCommaLocale;
using annotations::fakes::looseRegion;
using annotations::fakes::RegionTestTree;

namespace {

// The start tag of a region as written, up to and including its closing '>'.
std::string startTag(const CRegion& r)
{
    // Cutting at the first '>' is enough because the writer turns a '>' inside an attribute value
    // into &gt;.
    const std::string xml = r.XML().toStdString();
    return xml.substr(0, xml.find('>') + 1);
}

// DisplayId 1 fits the first region of a fresh tree. A region outside a collection ends with
// DisplayId 0, so WholeElement spells out that tail itself.
const std::string kTail = " NegativeROA=\"0\" InputRegionId=\"0\" Analyze=\"1\" DisplayId=\"1\">";

} // namespace

TEST(RegionXmlTest, ElementTexts)
{
    struct Case {
        const char* what;
        float zoom;
        double focus;
        // With 0 the two micron attributes are left out of the tag altogether.
        double mpp;
        std::string expected;
    };
    // The 40 x 10 rectangle below has a closed outline of 100 pixels and an area of 400. At 0.5
    // microns per pixel the length becomes 100 * 0.5 = 50 and the area 400 * 0.5 * 0.5 = 100. The
    // focus 3e9 is whole but lies outside the 32-bit integer range, so it keeps its six decimals.
    const Case cases[] = {
        {"whole numbers lose the fraction", 2.0f, 0.0, 0.0f,
         "<Region Id=\"1\" Type=\"1\" Zoom=\"2\" Selected=\"0\" ImageLocation=\"\" ImageFocus=\"0\" Length=\"100.0\""
         " Area=\"400.0\" Text=\"\"" + kTail},
        {"fractions keep six decimals", 0.25f, -1.5, 0.0f,
         "<Region Id=\"1\" Type=\"1\" Zoom=\"0.250000\" Selected=\"0\" ImageLocation=\"\" ImageFocus=\"-1.500000\""
         " Length=\"100.0\" Area=\"400.0\" Text=\"\"" + kTail},
        {"microns behind the area", 1.0f, 3e9, 0.5f,
         "<Region Id=\"1\" Type=\"1\" Zoom=\"1\" Selected=\"0\" ImageLocation=\"\" ImageFocus=\"3000000000.000000\""
         " Length=\"100.0\" Area=\"400.0\" LengthMicrons=\"50.0\" AreaMicrons=\"100.0\" Text=\"\"" + kTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool comma : {false, true}) {
            // Declared ahead of the tree, so on the second pass the locale is in place before the
            // region is built and lasts until its text has been compared.
            std::optional<DecimalCommaLocale> locale;
            if (comma)
                locale.emplace();
            // A new tree for each pass keeps the region the first of its collection, which the Id
            // and DisplayId of 1 in the expected text depend on.
            RegionTestTree tree;
            tree.owner.mpp = c.mpp;
            const auto r = tree.add(rtPolygon, {{0, 0}, {40, 0}, {40, 10}, {0, 10}});
            r->setZoom(c.zoom);
            r->setImageFocus(c.focus);
            EXPECT_EQ(startTag(*r), c.expected) << (comma ? "decimal comma" : "C locale");
        }
    }
}

TEST(RegionXmlTest, MicronsAreComputedInDoublePrecision)
{
    // 3000 x 2500 pixels at 1000.1 microns per pixel, which a single cannot hold.
    RegionTestTree tree;
    // The outline is 11000 pixels, so the length is 11000 * 1000.1 = 11001100. Rounded to a float,
    // 1000.1 becomes about 1000.099976 and the length would print as 11001099.7. The area is
    // 7500000 * 1000.1 * 1000.1 = 7501500075000.
    tree.owner.mpp = 1000.1;
    const auto r = tree.add(rtPolygon, {{0, 0}, {3000, 0}, {3000, 2500}, {0, 2500}});
    const std::string tag = startTag(*r);
    EXPECT_NE(tag.find(" LengthMicrons=\"11001100.0\""), std::string::npos) << tag;
    EXPECT_NE(tag.find(" AreaMicrons=\"7501500075000.0\""), std::string::npos) << tag;
}

TEST(RegionXmlTest, WholeElement)
{
    DecimalCommaLocale locale;
    // Without this stop the test would pass on a machine that lacks the locale and prove nothing
    // about the decimal point.
    ASSERT_TRUE(locale.active()) << "a decimal-comma locale (de_DE.UTF-8) is needed";
    ASSERT_EQ(std::to_string(0.5), "0,500000"); // what the C library alone would write
    RegionTestTree tree;
    // The steps are 103 and 200.375, so the length is sqrt(50759.1) = 225.3. A polyline is open
    // and reports an area of 0.0. The whole coordinates 100 and -3 lose their fraction while the
    // others are padded to six decimals.
    const auto r = tree.add(rtPolyline, {{100, 200.5}, {-3, 0.125}});
    r->Attributes()->AddNew(QStringLiteral("9999"), QStringLiteral("v"));
    EXPECT_EQ(r->XML().toStdString(),
              "<Region Id=\"1\" Type=\"0\" Zoom=\"0\" Selected=\"0\" ImageLocation=\"\" ImageFocus=\"0\" Length=\"225.3\""
              " Area=\"0.0\" Text=\"\"" + kTail +
                  "<Attributes><Attribute Name=\"9999\" Id=\"0\" Value=\"v\"/></Attributes>"
                  "<Vertices><Vertex X=\"100\" Y=\"200.500000\" /><Vertex X=\"-3\" Y=\"0.125000\" /></Vertices></Region>");

    // A region outside a collection has neither an id nor a display number, so both are written as
    // 0. Empty lists still appear, as an opening and a closing tag.
    const auto empty = com::make<CRegion>();
    EXPECT_EQ(empty->XML().toStdString(),
              "<Region Id=\"0\" Type=\"0\" Zoom=\"0\" Selected=\"0\" ImageLocation=\"\" ImageFocus=\"0\" Length=\"0.0\""
              " Area=\"0.0\" Text=\"\" NegativeROA=\"0\" InputRegionId=\"0\" Analyze=\"1\" DisplayId=\"0\">"
              "<Attributes></Attributes><Vertices></Vertices></Region>");
}

// appendWhole drops the fraction for whole values within the 32-bit integer range, both limits
// included. 3000000000 is whole but too large, so it gets six decimals. 1e-7 is not whole, so it
// comes out as 0.000000 and not as 0.
TEST(RegionXmlTest, NumberForms)
{
    struct Case {
        double value;
        const char* whole;
    } cases[] = {
        {2.0, "2"}, {-15.0, "-15"}, {0.25, "0.250000"}, {3000000000.0, "3000000000.000000"},
        {2147483647.0, "2147483647"}, {-2147483648.0, "-2147483648"}, {1e-7, "0.000000"}, {-0.5, "-0.500000"},
    };
    for (const Case& c : cases) {
        std::string out;
        RegionXml::appendWhole(out, c.value);
        EXPECT_EQ(out, c.whole) << c.value;
    }
    // Both calls append to the same string, so the result is "0.2" followed by "47.1". 0.25 lies
    // exactly between two tenths and goes to the even one, 0.2.
    std::string one;
    RegionXml::appendFixed1(one, 0.25);
    RegionXml::appendFixed1(one, 47.1238898);
    EXPECT_EQ(one, "0.247.1");
}

TEST(RegionXmlTest, TextsAreEscapedOnce)
{
    const auto r = com::make<CRegion>();
    // The text already holds "&lt;", whose ampersand must be escaped like any other and give
    // "&amp;lt;"; otherwise reading would turn it into '<'. The accented letter leaves as two
    // UTF-8 bytes and the tab goes out unchanged.
    r->setText(QStringLiteral("a<b&c\"d'e>f &lt; \xe9\t"));
    r->setImageLocation(QStringLiteral("x&y"));
    const std::string xml = r->XML().toStdString();
    EXPECT_NE(xml.find("Text=\"a&lt;b&amp;c&quot;d&apos;e&gt;f &amp;lt; \xc3\xa9\t\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("ImageLocation=\"x&amp;y\""), std::string::npos) << xml;
}

TEST(RegionXmlTest, RoundTripOfEveryType)
{
    for (const int16_t type : {rtPolyline, rtPolygon, rtEllipse, rtArrow, rtRuler}) {
        SCOPED_TRACE(type);
        RegionTestTree tree;
        const auto r = tree.add(type, {{10.5, 20.25}, {300, -4}, {7.125, 8}});
        r->setZoom(0.75f);
        r->setImageFocus(-2.5);
        r->setText(QStringLiteral("name & <tag> \"q\" 'a'"));
        r->setImageLocation(QStringLiteral("z=3"));
        r->setNegativeROA(1);
        r->setInputRegionId(-8);
        r->setAnalyze(0);
        r->setDisplayId(44);
        r->setRegionId(12);
        r->Attributes()->AddNew(QStringLiteral("9998"), QStringLiteral("1 < 2 & \"x\"")).value->setDisplayColor(255);
        // The result is dropped on purpose: the call gives the region plots to write, which the
        // plotsIfAny() check on the copy relies on.
        r->Plots();
        // The vertices went in before the zoom was set. A shift by zero moves nothing but brings
        // the box up to date, so that it can be compared with the box of the copy.
        r->ShiftRegion(0, 0); // the box with this zoom

        // The copy starts with id 2 and display number 2 from the collection. Equal text below
        // therefore shows that reading replaced both, with 12 and 44. Two regions of one
        // collection may end up with the same id this way.
        const auto copy = tree.regions->AddNew().value;
        ASSERT_EQ(copy->setXML(r->XML()), com::S_OK);
        EXPECT_EQ(copy->XML().toStdString(), r->XML().toStdString());
        EXPECT_EQ(copy->Text(), r->Text());
        EXPECT_EQ(copy->VertexCount(), 3);
        EXPECT_EQ(copy->LeftDbl(), r->LeftDbl());
        EXPECT_EQ(copy->TopDbl(), r->TopDbl());
        EXPECT_EQ(copy->Attributes()->Item(1).value->Value(), QStringLiteral("1 < 2 & \"x\""));
        EXPECT_TRUE(copy->plotsIfAny());
        EXPECT_EQ(copy->Dirty(), 1);
    }
}

TEST(RegionXmlTest, ReadingUnderADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    // Under this locale the C library would stop at the point and read 0.25 as 0, so the values
    // below can tell the two ways of parsing apart.
    ASSERT_TRUE(locale.active());
    const auto r = com::make<CRegion>();
    ASSERT_EQ(r->setXML(QStringLiteral("<Region Zoom=\"0.25\" ImageFocus=\"1.5\"><Vertices><Vertex X=\"2.5\" Y=\"-0.75\"/>"
                                       "</Vertices></Region>")),
              com::S_OK);
    EXPECT_FLOAT_EQ(r->Zoom(), 0.25f);
    EXPECT_DOUBLE_EQ(r->ImageFocus(), 1.5);
    EXPECT_DOUBLE_EQ(r->VertexXDbl(1), 2.5);
    EXPECT_DOUBLE_EQ(r->VertexYDbl(1), -0.75);
}

// The writer puts the line break into the attribute as it is. An XML parser normalises white space
// in attribute values, so it returns as a blank and the round trip is not exact for such texts.
TEST(RegionXmlTest, LineBreaksComeBackAsBlanks)
{
    const auto r = com::make<CRegion>();
    r->setText(QStringLiteral("a\nb"));
    EXPECT_TRUE(r->XML().contains(QStringLiteral("Text=\"a\nb\"")));
    const auto copy = com::make<CRegion>();
    copy->setXML(r->XML());
    EXPECT_EQ(copy->Text(), QStringLiteral("a b"));
}

// Once the text parses, the old vertices and attributes are dropped, even if no Region element is
// found, and the region becomes dirty. Values whose XML attribute is missing stay as they were.
TEST(RegionXmlTest, ReaderEdgeCases)
{
    struct Case {
        const char* what;
        const char* text;
        // An unusable Type does not stop the reading: the case with "poly" still takes Id 9 and
        // one vertex, keeps the old type and reports the error as its result.
        com::HResult hr;
        int32_t id;
        int16_t type;
        float zoom;
        int vertices;
    };
    // An id of 33, a type of 3 and a zoom of 1.5 are the starting values set below, so they mean
    // "left alone". Type halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, with blanks
    // around the number ignored. 40000 does not fit into 16 bits. A zoom that is not a number
    // reads as 0 without an error.
    const Case cases[] = {
        {"no Region element", "<Other Id=\"5\"/>", com::S_OK, 33, 3, 1.5f, 0},
        {"first Region anywhere", "<Regions><Region Id=\"5\"/><Region Id=\"6\"/></Regions>", com::S_OK, 5, 3, 1.5f, 0},
        {"atol stops at the first non-digit", "<Region Id=\"7abc\" Zoom=\"abc\"/>", com::S_OK, 7, 3, 0.0f, 0},
        {"names are case-sensitive", "<region Id=\"5\"/>", com::S_OK, 33, 3, 1.5f, 0},
        {"Type rounds halves to even", "<Region Type=\"2.5\"/>", com::S_OK, 33, 2, 1.5f, 0},
        {"Type 3.5", "<Region Type=\" 3.5 \"/>", com::S_OK, 33, 4, 1.5f, 0},
        {"Type not a number", "<Region Type=\"poly\" Id=\"9\"><Vertices><Vertex/></Vertices></Region>",
         com::DISP_E_TYPEMISMATCH, 9, 3, 1.5f, 1},
        {"Type out of range", "<Region Type=\"40000\"/>", com::DISP_E_OVERFLOW, 33, 3, 1.5f, 0},
        {"any element in Vertices is a vertex",
         "<Region><Vertices><Point X=\"1\" Y=\"2\"/><!-- c --><Vertex X=\"3\"/></Vertices></Region>", com::S_OK, 33, 3,
         1.5f, 2},
        {"two vertex lists append", "<Region><Vertices><Vertex/></Vertices><Vertices><Vertex/></Vertices></Region>",
         com::S_OK, 33, 3, 1.5f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = looseRegion(rtArrow, {{1, 1}, {2, 2}});
        r->setRegionId(33);
        r->setZoom(1.5f);
        r->setText(QStringLiteral("kept"));
        r->Attributes()->AddNew(QStringLiteral("a"), QStringLiteral("b"));
        // Cleared last, so that the final check sees the effect of setXML() and not of the setup.
        r->setDirty(0);
        EXPECT_EQ(r->setXML(QString::fromUtf8(c.text)), c.hr);
        EXPECT_EQ(r->RegionId(), c.id);
        EXPECT_EQ(r->Type(), c.type);
        EXPECT_FLOAT_EQ(r->Zoom(), c.zoom);
        EXPECT_EQ(r->VertexCount(), c.vertices);
        EXPECT_EQ(r->Attributes()->Count(), 0);
        EXPECT_EQ(r->Text(), QStringLiteral("kept"));
        EXPECT_EQ(r->Dirty(), 1);
    }
}

// Vertices count from 1 in document order whatever their element is called, and a missing
// coordinate reads as 0. RightDbl() shows that the box follows the vertices read.
TEST(RegionXmlTest, ReaderPlacesVerticesAndAttributes)
{
    const auto r = com::make<CRegion>();
    ASSERT_EQ(r->setXML(QStringLiteral("<Region><Vertices><Point X=\"1\" Y=\"2\"/><Vertex X=\"3\"/></Vertices>"
                                       "<Attributes><Attribute Name=\"n\" Id=\"4\" Value=\"v\"/></Attributes></Region>")),
              com::S_OK);
    EXPECT_DOUBLE_EQ(r->VertexXDbl(1), 1);
    EXPECT_DOUBLE_EQ(r->VertexYDbl(1), 2);
    EXPECT_DOUBLE_EQ(r->VertexXDbl(2), 3);
    EXPECT_DOUBLE_EQ(r->VertexYDbl(2), 0);
    EXPECT_DOUBLE_EQ(r->RightDbl(), 3);
    ASSERT_EQ(r->Attributes()->Count(), 1);
    EXPECT_EQ(r->Attributes()->Item(1).value->dbId(), 4);
}

// Text that does not parse is turned down before anything is cleared. This differs from a
// well-formed document without a Region element, which returns S_OK and empties both lists.
TEST(RegionXmlTest, MalformedTextLeavesTheRegion)
{
    for (const char* text : {"<Region Id=\"5\">", "plain"}) {
        SCOPED_TRACE(text);
        auto r = looseRegion(rtPolygon, {{1, 1}});
        r->Attributes()->AddNew(QStringLiteral("a"), QStringLiteral("b"));
        r->setDirty(0);
        EXPECT_EQ(r->setXML(QString::fromUtf8(text)), com::S_FALSE);
        EXPECT_EQ(r->VertexCount(), 1);
        EXPECT_EQ(r->Attributes()->Count(), 1);
        EXPECT_EQ(r->Dirty(), 0);
    }
}

TEST(RegionXmlTest, VertexDocument)
{
    RegionTestTree tree;
    const auto r = tree.add(rtPolygon, {{100, 200.5}, {3, 4}});
    // This form writes 200.5 without padding, unlike the Vertices list of the whole element, which
    // has 200.500000. Positions outside 1 to 2 give an empty string.
    EXPECT_EQ(r->VertexXML(1), QStringLiteral("<Vertex X=\"100\" Y=\"200.5\"/>"));
    EXPECT_EQ(r->VertexXML(0), QString());
    EXPECT_EQ(r->VertexXML(3), QString());

    // Coordinates are rounded to whole numbers, halves to even: 10.5 gives 10 and 11.5 gives 12. A
    // bad X keeps the valid Y from being stored as well. An index past the end or a document
    // without a Vertex changes no coordinate but returns S_OK and marks the region dirty; only
    // text that does not parse leaves it clean.
    struct Case {
        const char* text;
        int32_t index;
        double x, y;
        com::HResult hr;
    } cases[] = {
        {"<Vertex X=\"10\" Y=\"20\"/>", 2, 10, 20, com::S_OK},
        {"<Doc><Vertex X=\"10\"/></Doc>", 2, 10, 0, com::S_OK},
        {"<Vertex X=\"10.5\" Y=\"11.5\"/>", 2, 10, 12, com::S_OK},
        {"<Vertex X=\"10\" Y=\"20\"/>", 3, 3, 4, com::S_OK},
        {"<Point X=\"10\" Y=\"20\"/>", 2, 3, 4, com::S_OK},
        {"<Vertex X=\"ten\" Y=\"20\"/>", 2, 3, 4, com::DISP_E_TYPEMISMATCH},
        {"not xml", 2, 3, 4, com::S_FALSE},
    };
    // The stored coordinates must come out the same under each of these transforms, so the
    // document is taken as untransformed values.
    for (const int transform : {0, 1, 6}) {
        tree.owner.transform = transform;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " transform " + std::to_string(transform));
            // The vertex is put back to (3, 4) with transform 0, so that the setters store these
            // numbers as given; the transform under test is switched on afterwards.
            tree.owner.transform = 0;
            r->setVertexXDbl(2, 3);
            r->setVertexYDbl(2, 4);
            tree.owner.transform = transform;
            r->setDirty(0);
            EXPECT_EQ(r->setVertexXML(c.index, QString::fromUtf8(c.text)), c.hr);
            EXPECT_DOUBLE_EQ(r->VertexXDblUntransformed(2), c.x);
            EXPECT_DOUBLE_EQ(r->VertexYDblUntransformed(2), c.y);
            EXPECT_EQ(r->Dirty(), c.hr == com::S_FALSE ? 0 : 1);
        }
    }
}

TEST(RegionXmlTest, ChangeElementsOfTheIncrementalSave)
{
    RegionTestTree tree;
    const auto r = tree.add(rtPolygon, {{100, 200}});
    r->setZoom(2.0f);
    r->Attributes()->AddNew(QStringLiteral("9999"), QStringLiteral("v")).value->setdbId(8);
    // The snapshot is taken after the setup, and the changes below are measured against it.
    CRegion::Info info;
    r->MakeInfo(info);
    EXPECT_TRUE(r->MatchesInfo(info));

    // Nothing changed: nothing written.
    std::string out;
    r->WriteChangedXML(info, out);
    r->WriteDeletedXML(info, out);
    EXPECT_EQ(out, "");

    // Tiny moves are no change; larger ones are.
    r->setVertexXDbl(1, 100.000001);
    EXPECT_TRUE(r->MatchesInfo(info));
    // The tolerance lies somewhere between the two moves tried here, 0.000001 and 0.00001.
    r->setVertexXDbl(1, 100.00001);
    EXPECT_FALSE(r->MatchesInfo(info));
    // Back to the old place, so that the selection is the one difference from the snapshot in the
    // next step.
    r->setVertexXDbl(1, 100);

    // Only the selection changed: the whole start tag in its change form and every vertex.
    r->setSelected(1);
    r->WriteChangedXML(info, out);
    // The change form prints zoom, focus and coordinates with six decimals even when they are
    // whole, where XML() would write 2, 0 and 100. The unchanged attribute is left out.
    EXPECT_EQ(out, "<Region Id=\"1\" Type=\"1\" Zoom=\"2.000000\" Selected=\"1\" ImageLocation=\"\""
                   " ImageFocus=\"0.000000\" Length=\"0.0\" Area=\"0.0\" Text=\"\"" + kTail +
                       "<Vertices><Vertex X=\"100.000000\" Y=\"200.000000\" /></Vertices></Region>");

    // Letter case counts in texts.
    r->setSelected(0);
    r->setText(QStringLiteral("A"));
    // A second snapshot is needed because the first one still holds the empty text and would
    // differ for that reason alone.
    CRegion::Info named;
    r->MakeInfo(named);
    r->setText(QStringLiteral("a"));
    EXPECT_FALSE(r->OwnStateMatchesInfo(named));
}

TEST(RegionXmlTest, ApplySavedReply)
{
    auto r = com::make<CRegion>();
    r->Attributes()->AddNew(QStringLiteral("x"), QStringLiteral("1")).value->setdbId(-1);
    // The reply uses other letter case than the writer, and it is still understood, unlike in
    // setXML(). The region takes its InputRegionId from it but not its Id, which stays 0; giving
    // out new ids is left to the ApplySavedXML() of the collection.
    const cXmlDomNode reply = cXmlDomNode::parseString(
        "<Region Id=\"4\" inputregionid=\"12\"><ATTRIBUTES><Attribute Id=\"77\" Name=\"9997\"/></ATTRIBUTES>"
        "<Plots/></Region>");
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_TRUE(r->ApplySavedXML(reply));
    EXPECT_EQ(r->InputRegionId(), 12);
    EXPECT_EQ(r->RegionId(), 0);
    // The attribute had the dbId -1 and takes both the 77 and the Name of the reply.
    EXPECT_EQ(r->Attributes()->Item(1).value->dbId(), 77);
    EXPECT_EQ(r->Attributes()->Item(1).value->ID(), QStringLiteral("9997"));
    EXPECT_TRUE(r->plotsIfAny());
}
