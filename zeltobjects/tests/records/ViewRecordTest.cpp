/*
 * Checks the texts made from views, channel lists and view positions, the reading of a box, the
 * release of buffers, and a region's attributes, points and mask value. Return conventions differ
 * between the calls: most codes use 0 for success, but getPoint returns 1 when it finds a point.
 * The list and its view can share one mask buffer, so releasing has to deal with both pointers
 * together.
 */
#include "base/cXmlNode.h"
#include "zeltobjects/records/cZeltRoa.h"
#include "zeltobjects/records/cZeltView.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewRecords, ViewTextInElementOrderWithNullPointersAsZeros)
{
    cZeltView view;
    view.p1x = -5;
    view.p1y = 7;
    view.p2x = 95;
    view.p2y = 107;
    view.zoom = 0.5;
    view.mpp = -1.0;
    view.channelCount = 3;
    // A null pointer is written as sixteen zeros, the full width of a 64-bit address, and not as
    // an empty element.
    const std::string zeros(16, '0');
    EXPECT_EQ(makeViewXml(view),
              "<View><ViewBufferPointer>" + zeros + "</ViewBufferPointer><MaskBufferPointer>" + zeros +
                  "</MaskBufferPointer><NeighborhoodViewBufferPointer>" + zeros +
                  "</NeighborhoodViewBufferPointer><ClassLabelBufferPointer>" + zeros +
                  "</ClassLabelBufferPointer><P1>-5|7</P1><P2>95|107</P2><NeighborhoodSizePixels>0"
                  "</NeighborhoodSizePixels><Zoom>0.500000</Zoom><MPP>-1.000000</MPP><ChannelCount>3</ChannelCount>"
                  "<ClassLabelChannelCount>0</ClassLabelChannelCount></View>");
}

TEST(ViewRecords, ChannelListTextCountsChannelsAndCarriesMetadata)
{
    cZeltChannelList list;
    EXPECT_EQ(makeChannelListXml(list).find("<Channel>"), std::string::npos);
    list.allocateChannels(2);
    list.channels[0].bytesPerSample = 1;
    list.channels[0].metadata.addChild("Index", "4");
    const std::string text = makeChannelListXml(list);
    cXmlNode root;
    ASSERT_TRUE(root.parse(text.c_str())) << text;
    EXPECT_EQ(root.getChildCount("Channel"), 2);
    EXPECT_EQ(root.getChildCount("MPP"), 0);
    EXPECT_STREQ(root.getChild("Channel", 0)->getChild("ImageMetaData")->getChildText("Index"), "4");
    // This channel was given no metadata, yet its ImageMetaData element is written all the same.
    EXPECT_NE(root.getChild("Channel", 1)->getChild("ImageMetaData"), nullptr);
}

TEST(ViewRecords, ViewPosAndBox)
{
    cZeltViewPos position{1, 0, 3, 2};
    EXPECT_EQ(makeViewPosXml(position), "<ViewPos><ReportRegionResult>True</ReportRegionResult><ReportSummaryResult>"
                                        "False</ReportSummaryResult><RoaCount>3</RoaCount><CurrentRoaIndex>2"
                                        "</CurrentRoaIndex></ViewPos>");
    cZeltBox box;
    // The limits are found by element name, and 20x reads as 20. The failed read further down must
    // leave these values in place.
    ASSERT_EQ(readBoxXml(box, "<Box><XMin>10</XMin><XMax>200</XMax><YMin>20x</YMin><YMax>300</YMax></Box>"), 0);
    EXPECT_EQ(box.xMin, 10);
    EXPECT_EQ(box.xMax, 200);
    EXPECT_EQ(box.yMin, 20);
    EXPECT_EQ(box.yMax, 300);
    EXPECT_EQ(readBoxXml(box, "not xml <"), -1006);
    EXPECT_EQ(box.xMax, 200);
}

TEST(ViewRecords, ReleaseKeepsOrFreesByItsFlags)
{
    cZeltChannelList list;
    list.allocateChannels(1);
    list.markupBuffer = new uint8_t[4];
    list.maskBuffer = new uint8_t[4];
    // Both pointers refer to the same memory, so it may be freed only once and both must then
    // become null.
    list.view.maskBuffer = list.maskBuffer;
    list.view.viewBuffer = new uint8_t[12];
    list.channels[0].viewBuffer = new uint8_t[4];
    // With both flags false the sample buffers go, while the markup, the mask and the channel
    // array stay. The checks below still reach into channels[0].
    list.release(false, false);
    EXPECT_EQ(list.view.viewBuffer, nullptr);
    EXPECT_EQ(list.channels[0].viewBuffer, nullptr);
    EXPECT_NE(list.markupBuffer, nullptr);
    EXPECT_EQ(list.view.maskBuffer, list.maskBuffer);
    // The sample buffers are already null at this second call. The channel array goes too, so its
    // elements must not be touched afterwards.
    list.release(true, true);
    EXPECT_EQ(list.channels, nullptr);
    EXPECT_EQ(list.markupBuffer, nullptr);
    EXPECT_EQ(list.view.maskBuffer, nullptr);
}

TEST(RegionRecord, AttributesPointsAndText)
{
    cZeltRoa region;
    cXmlNode element;
    ASSERT_EQ(region.makeRoaXml(&element), 0);
    char* text = element.toString();
    EXPECT_STREQ(text, "<ZeltRoa><AttributeList/><ZeltPlotList/></ZeltRoa>");
    // The text from toString belongs to the caller and must be given back with free, not delete.
    std::free(text);
    EXPECT_EQ(region.makeRoaXml(nullptr), -4006);

    region.addAttribute("Tissue", "a", 0);
    region.addAttribute("tissue", "b", 5);
    // Names match in any letter case, and the later addition wins: asking for Tissue yields value
    // b and colour 5.
    EXPECT_EQ(region.findAttribute("TISSUE"), 1);
    EXPECT_EQ(region.findAttribute(nullptr), -1007);
    // A null buffer only asks for the length, which excludes the terminator, hence the extra byte.
    // The x filling exposes a terminator that was not written.
    const int length = region.getAttributeXml("Tissue", nullptr);
    std::string buffer(length + 1, 'x');
    EXPECT_EQ(region.getAttributeXml("Tissue", buffer.data()), length);
    EXPECT_STREQ(buffer.c_str(), "<Attribute><Name>tissue</Name><Value>b</Value><DisplayColor>5</DisplayColor></Attribute>");

    int32_t x = 0, y = 0;
    // Positions count from 1: with two points, 0 and 3 are refused and 1 gives (3,4).
    EXPECT_EQ(region.getPoint(1, &x, &y), 0);
    region.addPoint(3, 4);
    region.addPoint(-1, 9);
    EXPECT_EQ(region.getPoint(0, &x, &y), 0);
    EXPECT_EQ(region.getPoint(3, &x, &y), 0);
    EXPECT_EQ(region.getPoint(1, &x, &y), 1);
    EXPECT_EQ(x, 3);
    // Clearing must reset the bounds as well, or the old point (-1,9) would keep XMin at -1 and
    // YMax at 9.
    region.clearAllPoints();
    region.addPoint(5, 7);
    EXPECT_EQ(region.getXMin(), 5);
    EXPECT_EQ(region.getYMax(), 7);
    region.setMaskValue(256);
    region.setMaskValue(-1);
    EXPECT_EQ(region.getMaskValue(), 255);
    region.setMaskValue(0);
    EXPECT_EQ(region.getMaskValue(), 0);
    // A refused plot must not leave an entry behind.
    EXPECT_EQ(region.addPlot("<NotAPlot/>"), -1006);
    EXPECT_EQ(region.getPlotCount(), 0);
}

} // namespace
