/*
 * Exercises the XML text forms of the axis, data series, plot and attribute records, comparing
 * what the writers put out with what the readers accept. Axes, series and plots each have two
 * layouts, one under their own Zelt-prefixed root and a second one read through separate methods.
 * Their readers return 0 on success and -1006 for a refusal, while the attribute reader returns a
 * bool. Order matters throughout: tick labels are reversed by writing, and the series last added
 * or last in the document ends up at index 0.
 */
#include "base/cXmlNode.h"
#include "zeltobjects/records/cZeltAttribute.h"
#include "zeltobjects/records/cZeltPlot.h"

#include <gtest/gtest.h>

namespace {

// A failed read is reported together with its text but does not stop the test, because the ASSERT
// macros cannot be used in a function that returns a value.
cZeltAxis axisFrom(const char* text)
{
    cZeltAxis axis(0);
    EXPECT_EQ(axis.initFromXml(text), 0) << text;
    return axis;
}

TEST(AxisRecord, TickLabelsAreWrittenReversedAndReadAsWritten)
{
    // Each label ends with a bar, so the empty rest after the last bar adds no fourth label.
    cZeltAxis axis = axisFrom("<ZeltAxis><LabelList>C|B|A|</LabelList></ZeltAxis>");
    ASSERT_EQ(axis.getTickLabelCount(), 3);
    EXPECT_STREQ(axis.getTickLabel(0), "C");
    std::string text;
    axis.toXml(text);
    // Reading keeps the order and writing reverses it, so a second trip through text brings back
    // the first order.
    EXPECT_NE(text.find("<LabelList>A|B|C|</LabelList>"), std::string::npos) << text;
    EXPECT_EQ(axis.getTickLabel(-1), nullptr);
    EXPECT_EQ(axis.getTickLabel(3), nullptr);
}

TEST(AxisRecord, FieldsAsWrittenAndRead)
{
    cZeltAxis axis(1);
    axis.setLabel("Intensity");
    axis.setType(Zelt_Axis_Double);
    axis.setMax(255.5);
    std::string text;
    axis.toXml(text);
    // Fields that were not set still appear with their defaults, and Min and Max carry six
    // decimals.
    EXPECT_EQ(text, "<ZeltAxis><Label>Intensity</Label><Dimension>1</Dimension><DataType>1</DataType>"
                    "<Scale>0</Scale><Min>0.000000</Min><Max>255.500000</Max><LabelList/></ZeltAxis>");

    struct Case {
        const char* dimension;
        int expected;
    };
    // The results are those of a leading integer kept in eight unsigned bits: 1.9 stops at the
    // dot, 300 becomes 300 - 256 = 44, -1 becomes 255, and text without digits gives 0.
    for (const Case& c : {Case{"1.9", 1}, Case{"300", 44}, Case{"-1", 255}, Case{"x", 0}}) {
        const std::string xml = std::string("<ZeltAxis><Dimension>") + c.dimension + "</Dimension></ZeltAxis>";
        EXPECT_EQ(axisFrom(xml.c_str()).getDimension(), c.expected) << c.dimension;
    }
    // With data type 2 the limits are not taken over and stay 0. The root matches in any letter
    // case, but the child must be spelled Label, so the lower-case one is ignored.
    cZeltAxis strings = axisFrom("<zeltaxis><DataType>2</DataType><Min>5</Min><Max>10</Max><label>x</label></zeltaxis>");
    EXPECT_EQ(strings.getMin(), 0.0);
    EXPECT_EQ(strings.getMax(), 0.0);
    EXPECT_STREQ(strings.getLabel(), "");
    cZeltAxis numbers = axisFrom("<ZeltAxis><DataType>1</DataType><Min>5</Min><Max>1e1</Max></ZeltAxis>");
    EXPECT_EQ(numbers.getMin(), 5.0);
    EXPECT_EQ(numbers.getMax(), 10.0);
    // Neither a foreign root nor broken text may disturb the axis, so the dimension given to the
    // constructor must survive both calls.
    cZeltAxis unchanged(3);
    EXPECT_EQ(unchanged.initFromXml("<Axis/>"), -1006);
    EXPECT_EQ(unchanged.initFromXml("<ZeltAxis"), -1006);
    EXPECT_EQ(unchanged.getDimension(), 3);
}

TEST(AxisRecord, AnnotationModelAxisForms)
{
    cXmlNode node;
    // A tick label comes in two shapes: with a Name child, or with the label as the element's own
    // text. Both are read, in document order.
    ASSERT_TRUE(node.parse("<Axis><Label>L</Label><Type>1</Type><MinValue>2</MinValue><MaxValue>8</MaxValue>"
                           "<TickLabels><TickLabel><Id>0</Id><Name>low</Name></TickLabel>"
                           "<TickLabel>high</TickLabel></TickLabels></Axis>"));
    cZeltAxis axis(0);
    ASSERT_EQ(axis.fromAxisXml(node), 0);
    EXPECT_EQ(axis.getType(), 1);
    EXPECT_EQ(axis.getMin(), 2.0);
    EXPECT_EQ(axis.getMax(), 8.0);
    ASSERT_EQ(axis.getTickLabelCount(), 2);
    EXPECT_STREQ(axis.getTickLabel(0), "low");
    EXPECT_STREQ(axis.getTickLabel(1), "high");
}

TEST(DataSeriesRecord, ReadersAndWriter)
{
    cZeltDataSeries fresh;
    std::string text;
    fresh.toXml(text);
    EXPECT_EQ(text, "<ZeltDataSeries><Label/><ColorRGB>0</ColorRGB><Data/></ZeltDataSeries>");

    struct Case {
        const char* color;
        int expected;
    };
    // The colour also takes the leading integer, but it is signed: -1 stays -1 here, where the
    // axis dimension turns it into 255.
    for (const Case& c : {Case{"255", 255}, Case{"12abc", 12}, Case{"-1", -1}, Case{"x", 0}}) {
        cZeltDataSeries series;
        const std::string xml = std::string("<zeltdataseries><ColorRGB>") + c.color + "</ColorRGB></zeltdataseries>";
        ASSERT_EQ(series.initFromXml(xml.c_str()), 0);
        EXPECT_EQ(series.getColorRGB(), c.expected) << c.color;
    }
    cZeltDataSeries series;
    // Reading adds to the data already held, so B followed by A gives BA, and a label missing from
    // the text keeps its old value. A series that is used again therefore needs care.
    series.appendData("B");
    series.setLabel("keep");
    ASSERT_EQ(series.initFromXml("<ZeltDataSeries><Data>A</Data></ZeltDataSeries>"), 0);
    EXPECT_STREQ(series.getData(), "BA");
    EXPECT_STREQ(series.getLabel(), "keep");
    EXPECT_EQ(series.initFromXml("<ZeltAxis/>"), -1006);

    cXmlNode node;
    ASSERT_TRUE(node.parse("<Series><Description>P</Description><Data d1=\"1.4\" d2=\"2.6\"/>"
                           "<Data d1=\"-1.4\" d2=\"5\"/><Data d1=\"3\"/></Series>"));
    cZeltDataSeries points;
    ASSERT_EQ(points.readSeries(node), 0);
    // Coordinates are rounded to whole numbers: 1.4 gives 1, 2.6 gives 3 and -1.4 gives -1. The
    // third point has no d2 and comes out with 5, as in the point before it.
    EXPECT_STREQ(points.getData(), "(1,3)(-1,5)(3,5)");
    EXPECT_STREQ(points.getLabel(), "P");
    EXPECT_EQ(points.fromXml(node), -1006);
}

TEST(PlotRecord, WriterAndReaderOrder)
{
    cZeltPlot fresh(0);
    std::string text;
    fresh.toXml(text);
    EXPECT_EQ(text, "<ZeltPlot Id=\"0\"><MetaData><Title/><Description/><Type>0</Type></MetaData>"
                    "<ZeltAxisList/><ZeltDataSeriesList/></ZeltPlot>");

    cZeltPlot plot(4);
    plot.setTitle("Histogram");
    plot.addAxis(0)->setLabel("x");
    plot.addAxis(1)->setLabel("y");
    // A refused dimension gives null instead of an axis, so chaining a call onto addAxis is only
    // possible where the dimension is known to be accepted.
    EXPECT_EQ(plot.addAxis(2), nullptr);
    plot.addDataSeries()->setLabel("A");
    plot.addDataSeries()->setLabel("B");
    plot.addDataSeries()->setLabel("C");
    plot.toXml(text);
    cZeltPlot copy(0);
    ASSERT_EQ(copy.initFromXml(text.c_str()), 0);
    EXPECT_EQ(copy.getId(), 4);
    EXPECT_STREQ(copy.getTitle(), "Histogram");
    EXPECT_EQ(copy.getDimensionCount(), 2);
    ASSERT_EQ(copy.getDataSeriesCount(), 3);
    EXPECT_STREQ(copy.getDataSeries(0)->getLabel(), "C");
    EXPECT_EQ(copy.getDataSeries(3), nullptr);
    // Each axis keeps its own dimension; the list holds them in reverse.
    EXPECT_STREQ(copy.getAxis(0, 0)->getLabel(), "x");
    EXPECT_STREQ(copy.getAxis(1, 0)->getLabel(), "y");

    // MetaData and ZeltAxisList are both required, even if empty, while the series list may be
    // absent.
    cZeltPlot refused(0);
    EXPECT_EQ(refused.initFromXml("<ZeltPlot><MetaData/></ZeltPlot>"), -1006);
    EXPECT_EQ(refused.initFromXml("<ZeltPlot><ZeltAxisList/></ZeltPlot>"), -1006);
    EXPECT_EQ(refused.initFromXml("<zeltplot><MetaData/><ZeltAxisList/></zeltplot>"), 0);
}

TEST(PlotRecord, AnnotationModelPlotForm)
{
    cZeltPlot plot(0);
    ASSERT_EQ(plot.fromPlotXml("<plot Id=\"3\"><Title>T</Title><Type>2</Type><Axes><Axis><Label>a</Label></Axis>"
                               "<Axis><Label>b</Label></Axis><Axis><Label>c</Label></Axis></Axes>"
                               "<DataSeries><Series><Description>s1</Description></Series>"
                               "<Series><Description>s2</Description></Series></DataSeries></plot>"),
              0);
    EXPECT_EQ(plot.getId(), 3);
    EXPECT_EQ(plot.getType(), 2);
    EXPECT_EQ(plot.getDimensionCount(), 3);
    EXPECT_EQ(plot.addAxis(3), nullptr);
    // An axis gets its dimension from its place in Axes, so the third one is found under dimension
    // 2.
    EXPECT_STREQ(plot.getAxis(2, 0)->getLabel(), "c");
    ASSERT_EQ(plot.getDataSeriesCount(), 2);
    EXPECT_STREQ(plot.getDataSeries(0)->getLabel(), "s2");

    cZeltPlot nested(0);
    // DataSeries is looked for directly under Plot. Nested inside Axes it is passed over without
    // an error.
    ASSERT_EQ(nested.fromPlotXml("<Plot><Axes><Axis/><DataSeries><Series/></DataSeries></Axes></Plot>"), 0);
    EXPECT_EQ(nested.getDataSeriesCount(), 0);
    EXPECT_EQ(nested.fromPlotXml("<Plot"), -1006);

    // The plot's own values are read before the axes are looked for, as in the ZeltPlot form.
    cZeltPlot noAxes(0);
    EXPECT_EQ(noAxes.fromPlotXml("<Plot Id=\"4\"><Title>x</Title><Type>1</Type></Plot>"), -1006);
    // A result of -1006 therefore does not mean an untouched plot: the id, title and type have
    // already been replaced.
    EXPECT_EQ(noAxes.getId(), 4);
    EXPECT_STREQ(noAxes.getTitle(), "x");
    EXPECT_EQ(noAxes.getType(), 1);
}

TEST(AttributeRecord, StandaloneRecord)
{
    cZeltAttribute attribute("Area <mm>", "1.5", 255);
    EXPECT_EQ(attribute.makeAttributeXml(),
              "<Attribute><Name>Area &lt;mm&gt;</Name><Value>1.5</Value><DisplayColor>255</DisplayColor></Attribute>");
    cZeltAttribute read;
    // The root's name is not checked here, so Other is accepted, and absent children give empty
    // texts and colour 0.
    ASSERT_TRUE(read.fromAttributeXml("<Other><Name>n</Name></Other>"));
    EXPECT_EQ(read.name, "n");
    EXPECT_EQ(read.value, "");
    EXPECT_EQ(read.displayColor, 0);
    EXPECT_FALSE(read.fromAttributeXml("<Attribute"));
}

} // namespace
