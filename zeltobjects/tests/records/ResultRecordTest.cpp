/*
 * Drives the ZeltResult record through its XML text: setters fill it, toXml writes it and fromXml
 * reads it back. The reader returns 0 on success, -1006 for null or unparsable text or another
 * root, and -1007 for a missing or unknown Type. A refused read leaves the region id at -1, the
 * value of a fresh record, which is how the tests notice an unwanted change. Accessors that take
 * an index write to their out-argument only when the index is in range.
 */
#include "zeltobjects/records/cZeltResult.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

namespace {

TEST(ResultRecord, FreshSummaryIsWrittenExactly)
{
    cZeltResult record;
    record.setResultType(eSUMMARY);
    std::string text;
    record.toXml(text);
    EXPECT_EQ(text, "<ZeltResult Type=\"Summary\"><RegionId>-1</RegionId><InputRegionId>-1</InputRegionId>"
                    "<NegativeRegion>False</NegativeRegion><AttributeList/><ZeltPlotList/></ZeltResult>");
}

TEST(ResultRecord, ReadErrorsLeaveTheRecordUnchanged)
{
    struct Case {
        const char* text;
        int expected;
    };
    // The ZeltProgress row has a valid Type, so only its root can be the cause of -1006, while the
    // first two rows have the right root and fail on Type alone.
    const Case cases[] = {
        {"<ZeltResult><RegionId>5</RegionId></ZeltResult>", -1007},
        {"<ZeltResult Type=\"Polygon\"><RegionId>5</RegionId></ZeltResult>", -1007},
        {"<ZeltProgress Type=\"Region\"><RegionId>5</RegionId></ZeltProgress>", -1006},
        {"not xml at all <", -1006},
        {"", -1006},
    };
    for (const Case& c : cases) {
        cZeltResult record;
        EXPECT_EQ(record.fromXml(c.text), c.expected) << c.text;
        EXPECT_EQ(record.getRegionId(), -1) << c.text;
    }
    cZeltResult record;
    EXPECT_EQ(record.fromXml(nullptr), -1006);
}

TEST(ResultRecord, RootAndTypeIgnoreLetterCaseChildrenDoNot)
{
    cZeltResult record;
    // The lower-case regionid comes first with 4 and must be skipped, leaving 7 from RegionId. The
    // values true and TRUE both read as 1.
    ASSERT_EQ(record.fromXml("<zeltRESULT Type=\"summary\"><regionid>4</regionid><RegionId>7</RegionId>"
                             "<AddCurrentROA>true</AddCurrentROA><NegativeRegion>TRUE</NegativeRegion></zeltRESULT>"),
              0);
    EXPECT_EQ(record.getResultType(), eSUMMARY);
    EXPECT_EQ(record.getRegionId(), 7);
    EXPECT_EQ(record.getAddCurrentROA(), 1);
    EXPECT_EQ(record.isNegativeRegion(), 1);
}

TEST(ResultRecord, VertexListCases)
{
    struct Case {
        const char* list;
        std::vector<std::pair<int, int>> vertices;
    };
    // Blanks and commas around the points are skipped. A point without its closing bracket is
    // dropped, but those before it stay. A coordinate without digits reads as 0, so (a,b) becomes
    // the point (0,0) and is not refused.
    const Case cases[] = {
        {"(1,2)(3,4)", {{1, 2}, {3, 4}}},
        {" , (1,2) , (3,4) ,", {{1, 2}, {3, 4}}},
        {"(1,2) , (3,4", {{1, 2}}},
        {"(-5,7)", {{-5, 7}}},
        {"", {}},
        {"(1,2", {}},
        {"(a,b)", {{0, 0}}},
    };
    for (const Case& c : cases) {
        cZeltResult record;
        const std::string text = std::string("<ZeltResult Type=\"Region\"><Region><VertexList>") + c.list +
                                 "</VertexList></Region></ZeltResult>";
        ASSERT_EQ(record.fromXml(text.c_str()), 0) << c.list;
        // The counts must agree before the loop, which uses the record's count to index the
        // expected vertices.
        ASSERT_EQ(record.getVertexCount(), static_cast<int>(c.vertices.size())) << c.list;
        for (int i = 0; i < record.getVertexCount(); ++i) {
            cZeltPoint point;
            record.getVertex(i, point);
            EXPECT_EQ(point.x, c.vertices[static_cast<size_t>(i)].first) << c.list;
            EXPECT_EQ(point.y, c.vertices[static_cast<size_t>(i)].second) << c.list;
        }
    }
}

TEST(ResultRecord, RoundTripKeepsFieldsAndReversesPlots)
{
    cZeltResult record;
    record.setResultType(eREGION);
    record.setRegionId(3);
    record.setInputRegionId(9);
    record.setNegativeRegion(1);
    record.setAddCurrentROA(1);
    // A 64-bit address must come back whole.
    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(0xFEDCBA9876543210ULL));
    // The address is only printed and compared, and must never be dereferenced.
    record.setCallBackObject(object);
    record.addAttribute("Area", "12.5");
    // The name mixes characters that XML has to escape with a %s that must come through as plain
    // text, not as a format directive.
    record.addAttribute2("Count <&\"%s>", "-1", -1);
    record.addAttribute2("Colour", "x", 255);
    record.addVertex(10, 20);
    record.addVertex(30, 20);
    record.addVertex(30, 40);
    record.setClassifierDefinition("Classes & \"more\"", "  <Def a=\"1\">100%</Def>\n");
    record.addPlot()->setTitle("A");
    record.addPlot()->setTitle("B");
    std::string text;
    record.toXml(text);
    EXPECT_NE(text.find("<VertexList>(10,20)(30,20)(30,40)</VertexList>"), std::string::npos) << text;
    EXPECT_NE(text.find("<CallBackObject>FEDCBA9876543210</CallBackObject>"), std::string::npos) << text;

    cZeltResult copy;
    ASSERT_EQ(copy.fromXml(text.c_str()), 0);
    EXPECT_EQ(copy.getResultType(), eREGION);
    EXPECT_EQ(copy.getRegionId(), 3);
    EXPECT_EQ(copy.getInputRegionId(), 9);
    EXPECT_EQ(copy.isNegativeRegion(), 1);
    EXPECT_EQ(copy.getAddCurrentROA(), 1);
    EXPECT_EQ(copy.getCallBackObject(), object);
    ASSERT_EQ(copy.getAttributeCount(), 3);
    // Starting from null makes a call that writes nothing show up in the ASSERT below, before the
    // pointer is used.
    cZeltAttribute* attribute = nullptr;
    copy.getAttribute(1, &attribute);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->name, "Count <&\"%s>");
    EXPECT_EQ(attribute->displayColor, -1);
    copy.getAttribute(2, &attribute);
    EXPECT_EQ(attribute->displayColor, 255);
    EXPECT_EQ(copy.getVertexCount(), 3);
    const char* name = nullptr;
    const char* xml = nullptr;
    copy.getClassifierDefinition(&name, &xml);
    EXPECT_STREQ(name, "Classes & \"more\"");
    EXPECT_STREQ(xml, "<Def a=\"1\">100%</Def>"); // the tree's parser drops the outer blanks
    ASSERT_EQ(copy.getPlotCount(), 2);
    // The plot added last comes back first, while attributes and vertices keep their order.
    EXPECT_STREQ(copy.getPlot(0)->getTitle(), "B");
    EXPECT_STREQ(copy.getPlot(1)->getTitle(), "A");
}

TEST(ResultRecord, OutOfRangeAccessorsLeaveOutArgumentsAlone)
{
    cZeltResult record;
    record.addAttribute("a", "1");
    record.addVertex(1, 2);
    // The out-arguments start with recognisable values, so any write by a refused index shows.
    // Index 1 is already one past the single entry.
    cZeltAttribute sentinel;
    cZeltAttribute* attribute = &sentinel;
    record.getAttribute(-1, &attribute);
    record.getAttribute(1, &attribute);
    EXPECT_EQ(attribute, &sentinel);
    cZeltPoint point{7, 8};
    record.getVertex(1, point);
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(record.getPlot(0), nullptr);
    EXPECT_EQ(record.getPlot(-1), nullptr);
    // Region id -1 counts as none and 0 as a real id. The first check also needs the default type
    // to be something other than a summary.
    EXPECT_FALSE(record.isSummaryOrHasRegionId());
    record.setRegionId(0);
    EXPECT_TRUE(record.isSummaryOrHasRegionId());
}

TEST(ResultRecord, ClassifierDefinitionNeedsBothTexts)
{
    cZeltResult record;
    record.setResultType(eSCLASSDEF);
    // If either text is empty, the whole element is left out. The search includes the closing > so
    // that it matches only the end of a tag, opening or closing.
    record.setClassifierDefinition("name", "");
    std::string text;
    record.toXml(text);
    EXPECT_EQ(text.find("ClassifierDefinition>"), std::string::npos) << text;
    record.setClassifierDefinition("", "<x/>");
    record.toXml(text);
    EXPECT_EQ(text.find("ClassifierDefinition>"), std::string::npos) << text;
}

TEST(ResultRecord, UnknownTypeIsWrittenWithoutTypeAndRefusedOnRead)
{
    cZeltResult record;
    // The writer accepts a type it has no name for and just omits the attribute, so a text from
    // toXml is not certain to be readable again.
    record.setResultType(7);
    std::string text;
    record.toXml(text);
    EXPECT_EQ(text.find("Type="), std::string::npos);
    cZeltResult copy;
    EXPECT_EQ(copy.fromXml(text.c_str()), -1007);
}

} // namespace
