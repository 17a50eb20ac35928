// Reading a region's earlier results back from the ZeltRoa record the host writes: attributes and
// plots in document order, the root's name checked without regard to case.
#include "base/cXmlNode.h"
#include "zeltobjects/records/ZeltRecordText.h"
#include "zeltobjects/records/cZeltRoa.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The caller owns the tree and must keep the pointer while a raw one from get() is in use. After a
// failed parse the null is still returned, and fromXml answers it with -1006.
std::unique_ptr<cXmlNode> parsed(const char* text)
{
    auto node = cXmlNode::create(text);
    EXPECT_NE(node, nullptr) << text;
    return node;
}

TEST(RegionRecord, ReadingChecksTheRootAndFillsNothingElse)
{
    struct Case {
        const char* text;
        int result;
        int attributes;
        int plots;
    };
    // In the Roa row the root is refused before its attribute is read, hence the count of 0. In
    // the last row the empty ZeltPlot still counts as a plot, although the plot's own reader gives
    // -1006 when its metadata or axis list is absent.
    const Case cases[] = {
        {"<ZeltRoa/>", 0, 0, 0},
        {"<zeltROA><AttributeList><Attribute><Name>a</Name></Attribute></AttributeList></zeltROA>", 0, 1, 0},
        {"<Roa><AttributeList><Attribute><Name>a</Name></Attribute></AttributeList></Roa>", -1006, 0, 0},
        {"<ZeltRoa><AttributeList/><ZeltPlotList/></ZeltRoa>", 0, 0, 0},
        // Only Attribute and ZeltPlot children of their own lists count.
        {"<ZeltRoa><Attribute><Name>a</Name></Attribute><AttributeList><Other/><Attribute/></AttributeList>"
         "<ZeltPlotList><Plot/><ZeltPlot/></ZeltPlotList></ZeltRoa>",
         0, 1, 1},
    };
    for (const Case& c : cases) {
        cZeltRoa region;
        auto node = parsed(c.text);
        EXPECT_EQ(region.fromXml(node.get()), c.result) << c.text;
        EXPECT_EQ(region.getAttributeCount(), c.attributes) << c.text;
        EXPECT_EQ(region.getPlotCount(), c.plots) << c.text;
        EXPECT_EQ(region.getVertexCount(), 0) << c.text;
    }
    cZeltRoa region;
    EXPECT_EQ(region.fromXml(nullptr), -1006);
}

TEST(RegionRecord, AttributesReadTheirChildrenWithDefaults)
{
    cZeltRoa region;
    // Each element becomes an entry even if children are missing: an absent Name or Value reads as
    // empty text and an absent DisplayColor as 0. The colour is signed, so -7 is kept.
    auto node = parsed("<ZeltRoa><AttributeList>"
                       "<Attribute><Name>Area</Name><Value>1.5</Value><DisplayColor>255</DisplayColor></Attribute>"
                       "<Attribute><Value>v</Value></Attribute>"
                       "<Attribute><Name>n</Name><DisplayColor>-7</DisplayColor></Attribute>"
                       "</AttributeList></ZeltRoa>");
    ASSERT_EQ(region.fromXml(node.get()), 0);
    // This has to be an ASSERT, since getAttribute gives null past the end and the lines below use
    // its result unchecked.
    ASSERT_EQ(region.getAttributeCount(), 3);
    const cZeltAttribute* first = region.getAttribute(0);
    EXPECT_EQ(first->name, "Area");
    EXPECT_EQ(first->value, "1.5");
    EXPECT_EQ(first->displayColor, 255);
    EXPECT_EQ(region.getAttribute(1)->name, "");
    EXPECT_EQ(region.getAttribute(1)->value, "v");
    EXPECT_EQ(region.getAttribute(1)->displayColor, 0);
    EXPECT_EQ(region.getAttribute(2)->value, "");
    EXPECT_EQ(region.getAttribute(2)->displayColor, -7);
    EXPECT_EQ(region.getAttribute(3), nullptr);
    EXPECT_EQ(region.getAttribute(-1), nullptr);
}

// What the host writes of a region is what the plug-in side reads back, in the same order.
TEST(RegionRecord, TheHostsRecordReadsBackInOrder)
{
    cZeltRoa written;
    written.addPoint(1, 2);
    written.addAttribute("First", "1", 10);
    written.addAttribute("Second", "a & <b>", 20);
    // The plots go in as Plot elements, but the record carries them as ZeltPlot elements, the only
    // ones the reader counts.
    ASSERT_EQ(written.addPlot("<Plot><Title>P1</Title><Axes><Axis/></Axes></Plot>"), 0);
    ASSERT_EQ(written.addPlot("<Plot><Title>P2</Title><Axes><Axis/><Axis/></Axes></Plot>"), 0);
    cXmlNode element;
    ASSERT_EQ(written.makeRoaXml(&element), 0);
    // The temporary string lives until the end of this statement, long enough for the parser to
    // read it.
    auto node = parsed(zelt::compactText(element).c_str());

    cZeltRoa read;
    ASSERT_EQ(read.fromXml(node.get()), 0);
    ASSERT_EQ(read.getAttributeCount(), 2);
    EXPECT_EQ(read.getAttribute(0)->name, "First");
    EXPECT_EQ(read.getAttribute(1)->value, "a & <b>");
    EXPECT_EQ(read.getAttribute(1)->displayColor, 20);
    ASSERT_EQ(read.getPlotCount(), 2);
    // Plots keep the order in which they were added, unlike those in a ZeltResult, which come back
    // reversed.
    EXPECT_STREQ(read.getPlot(0)->getTitle(), "P1");
    EXPECT_STREQ(read.getPlot(1)->getTitle(), "P2");
    EXPECT_EQ(read.getPlot(1)->getAxisCount(), 2);
    // The point added to the written region does not come back: this record does not transfer the
    // outline.
    EXPECT_EQ(read.getVertexCount(), 0);
}

} // namespace
