// Plots of layers and regions: the text forms of plots, axes, series and axis data, their ids
// on older and newer data servers, the refusal of bad values, reading stored documents
// and the plots' share of the incremental save.
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QVariantList>
#include <gtest/gtest.h>

#include "base/cXmlDomNode.h"
#include "platform/com/DispatchTable.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/DecimalCommaLocale.h"

using namespace annotations;
using com::InvokeKind;

namespace {

// The exact text of the plot that buildOnePlot makes. Data values 2 and -3 are written as
// integers, but 2.5 and 1e10 with six decimals; the axis limits follow another rule and drop
// trailing zeros while keeping the point, as in "100.". ColorRGB is empty because no colour was
// set, and the ids are 1 because a loose collection counts upwards.
constexpr const char* kOnePlot =
    "<Plot><Description>D &amp; d</Description><Id>1</Id><Title>T</Title><Type>0</Type>"
    "<DimensionCount>1</DimensionCount>"
    "<DataSeries><Series><Description>s</Description><ColorRGB></ColorRGB><Id>1</Id><AxesData>"
    "<AxisData><Id>1</Id><AxisId>1</AxisId><DataValues>"
    "<Data Value=\"2\" Pos=\"1\"/><Data Value=\"2.500000\" Pos=\"2\"/><Data Value=\"-3\" Pos=\"3\"/>"
    "<Data Value=\"10000000000.000000\" Pos=\"4\"/></DataValues></AxisData></AxesData></Series></DataSeries>"
    "<Axes><Axis><Id>1</Id><Label>x</Label><MinValue>2.5</MinValue><MaxValue>100.</MaxValue><Scale>0</Scale>"
    "<Type>0</Type><Dimension>0</Dimension><TickLabels></TickLabels></Axis></Axes></Plot>";

// A plot with one axis and one series of four values, in a collection of its own.
com::Ptr<CPlot> buildOnePlot(CPlots& plots)
{
    const com::Ptr<CPlot> plot = plots.AddNew().value;
    plot->setDescription(QStringLiteral("D & d"));
    plot->setTitle(QStringLiteral("T"));
    plot->setDimensionCount(1);
    // The axis is made before the axis data, because new axis data takes its AxisId from the
    // plot's axis at the same position. Without an axis there it would get 0 and not the 1 that
    // kOnePlot expects.
    const com::Ptr<CPlotAxis> axis = plot->AddNewAxis().value;
    axis->setLabel(QStringLiteral("x"));
    axis->setMinValue(2.5);
    axis->setMaxValue(100);
    const com::Ptr<CPlotDataSeries> series = plot->AddNewDataSeries().value;
    series->setDescription(QStringLiteral("s"));
    const com::Ptr<CPlotAxisData> data = series->AddNewAxisData().value;
    // A fatal assertion can be used only in a function that returns void, so this check lets the
    // function go on and return the plot.
    EXPECT_EQ(data->setData(QVariantList{2, 2.5, -3, 1e10}), com::S_OK);
    return plot;
}

std::string text(const QString& s)
{
    return s.toStdString();
}

} // namespace

TEST(PlotsTest, TextFormsAreExactAndLocaleFree)
{
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "decimal comma" : "C locale");
        // The optional limits the locale to one pass of the loop: it is switched on inside the
        // second pass and restored when that pass ends.
        std::optional<fakes::DecimalCommaLocale> locale;
        if (comma)
            locale.emplace();
        const com::Ptr<CPlots> plots = com::make<CPlots>();
        const com::Ptr<CPlot> plot = buildOnePlot(*plots);
        EXPECT_EQ(text(plot->XML()), kOnePlot);
        EXPECT_EQ(text(plots->XML()), std::string("<Plots>") + kOnePlot + "</Plots>");

        // Read back equal, and the values as numbers.
        const com::Ptr<CPlots> copy = com::make<CPlots>();
        // The copy is read while the comma locale may be in force, so reading has to accept the
        // decimal point just as writing has to produce it. Comparing the numbers below, and not
        // just the texts, shows a value that was cut off at the point.
        ASSERT_EQ(copy->setXML(plots->XML()), com::S_OK);
        EXPECT_EQ(copy->XML(), plots->XML());
        const com::Ptr<CPlotAxis> axis = copy->Item(1).value->Axis(1).value;
        EXPECT_EQ(axis->MinValue(), 2.5);
        EXPECT_EQ(axis->MaxValue(), 100.0);
        EXPECT_EQ(copy->Item(1).value->DataSeries(1).value->AxisData(1).value->Data(),
                  QVariant(QVariantList{2.0, 2.5, -3.0, 1e10}));
    }
}

TEST(PlotsTest, AxisNumberForms)
{
    // An axis limit is written with a decimal point and without trailing zeros, so 100 becomes
    // "100." and 0 becomes "0.". A value too small for the decimals that are written, here
    // 0.0000001, also becomes "0." and is lost when the text is read back.
    const struct {
        double value;
        const char* written;
    } cases[] = {{2.5, "2.5"}, {100, "100."}, {0, "0."}, {-0.125, "-0.125"}, {1234567.891, "1234567.891"},
                 {0.0000001, "0."}};
    for (const auto& c : cases) {
        const com::Ptr<CPlotAxis> axis = com::make<CPlotAxis>();
        axis->setMinValue(c.value);
        const std::string xml = text(axis->XML());
        EXPECT_NE(xml.find(std::string("<MinValue>") + c.written + "</MinValue>"), std::string::npos) << xml;
    }
    const com::Ptr<CPlotAxis> fresh = com::make<CPlotAxis>();
    EXPECT_EQ(text(fresh->XML()), "<Axis><Id>0</Id><Label></Label><MinValue>0.</MinValue><MaxValue>0.</MaxValue>"
                                  "<Scale>0</Scale><Type>0</Type><Dimension>0</Dimension><TickLabels></TickLabels>"
                                  "</Axis>");
}

TEST(PlotsTest, SeriesColourAndEmptyParts)
{
    const com::Ptr<CPlotDataSeries> series = com::make<CPlotDataSeries>();
    // A fresh series reads -1 for its colour and writes an empty ColorRGB element; the element
    // itself is not left out.
    EXPECT_EQ(series->Color(), -1);
    EXPECT_EQ(text(series->XML()), "<Series><Description></Description><ColorRGB></ColorRGB><Id>0</Id>"
                                   "<AxesData></AxesData></Series>");
    series->setDirty(0);
    ASSERT_EQ(series->setColor(16711680), com::S_OK);
    // The number set and the number read differ: 16711680 is 0xFF0000 and comes back as 255, which
    // is 0x0000FF, with the first and third of the three bytes swapped. The text keeps the number
    // as it was set.
    EXPECT_EQ(series->Color(), 255);
    EXPECT_EQ(series->Dirty(), 1);
    EXPECT_NE(text(series->XML()).find("<ColorRGB>16711680</ColorRGB>"), std::string::npos);
    series->setColor(-1);
    // Putting -1 brings back the empty ColorRGB, but Color now reads 16777215 (0xFFFFFF) where a
    // fresh series reads -1.
    EXPECT_EQ(series->Color(), 16777215);
    EXPECT_NE(text(series->XML()).find("<ColorRGB></ColorRGB>"), std::string::npos);

    // Values never stored write no DataValues; an empty list writes an empty one.
    const com::Ptr<CPlotAxisData> data = series->AddNewAxisData().value;
    // The series stands in no plot, so there is no axis to name and AxisId is 0, while the data's
    // own id still counts from 1.
    EXPECT_EQ(text(data->XML()), "<AxisData><Id>1</Id><AxisId>0</AxisId></AxisData>");
    ASSERT_EQ(data->setData(QVariantList{}), com::S_OK);
    EXPECT_EQ(text(data->XML()), "<AxisData><Id>1</Id><AxisId>0</AxisId><DataValues></DataValues></AxisData>");
    // An empty entry is kept empty and written as 0.
    ASSERT_EQ(data->setData(QVariantList{QVariant(), 1.5f}), com::S_OK);
    // The empty entry and the written 0 differ on purpose here: memory keeps the gap, the text
    // cannot show it. Reading that text back would therefore give a number in its place.
    EXPECT_EQ(data->Data(), QVariant(QVariantList{QVariant(), 1.5}));
    EXPECT_NE(text(data->XML()).find("<Data Value=\"0\" Pos=\"1\"/><Data Value=\"1.500000\" Pos=\"2\"/>"),
              std::string::npos);
}

TEST(PlotsTest, DataThatIsNoListOfNumbersIsRefusedAndChangesNothing)
{
    const com::Ptr<CPlotAxisData> data = com::make<CPlotAxisData>();
    ASSERT_EQ(data->setData(QVariantList{1, 2}), com::S_OK);
    data->setDirty(0);
    const QVariant kept = data->Data();
    // The first three are no lists at all. The next three are lists spoilt by a single entry: a
    // string, a nested list, a bool. The last holds nothing but numbers, but is a QList<double>
    // and not a QVariantList, and is refused for its type.
    const QVariant bad[] = {
        QVariant(),
        QVariant(2.5),
        QVariant(QStringLiteral("1,2")),
        QVariant(QVariantList{1, QStringLiteral("x")}),
        QVariant(QVariantList{1, QVariant(QVariantList{2})}),
        QVariant(QVariantList{true}),
        QVariant::fromValue(QList<double>{1.0, 2.0}),
    };
    for (const QVariant& v : bad) {
        // An empty QVariant has no type name and gives a null pointer, hence the substitute word.
        SCOPED_TRACE(v.typeName() ? v.typeName() : "empty");
        EXPECT_EQ(data->setData(v), com::E_INVALIDARG);
        QVariantList args{v};
        // The late-bound put has to pass on the same error as the direct call. It takes its
        // argument from a list because invoke works on a span.
        EXPECT_EQ(com::invoke(*data, "Data", InvokeKind::PropertyPut, args).hr, com::E_INVALIDARG);
        EXPECT_EQ(data->Data(), kept);
        EXPECT_EQ(data->Dirty(), 0);
    }
}

TEST(PlotsTest, OutOfRangeIndexes)
{
    const com::Ptr<CPlots> plots = com::make<CPlots>();
    const com::Ptr<CPlot> plot = buildOnePlot(*plots);
    // Indexes count from 1 and each collection here holds one entry, so 0, 2 and -1 are all
    // outside. Each is answered with S_FALSE, not with an error.
    for (const int32_t index : {0, 2, -1}) {
        EXPECT_EQ(plots->Item(index).hr, com::S_FALSE);
        EXPECT_FALSE(plots->Item(index).value);
        EXPECT_EQ(plot->Axis(index).hr, com::S_FALSE);
        EXPECT_EQ(plot->DataSeries(index).hr, com::S_FALSE);
        EXPECT_EQ(plot->DataSeries(1).value->AxisData(index).hr, com::S_FALSE);
    }
    const com::Ptr<CPlotAxis> axis = plot->Axis(1).value;
    axis->AddTickLabel(QStringLiteral("a"));
    // Tick labels tell two kinds of bad index apart: 0 is an invalid argument, while 2, one past
    // the last label, gives S_FALSE like the other collections.
    EXPECT_EQ(axis->TickLabel(0).hr, com::E_INVALIDARG);
    EXPECT_EQ(axis->TickLabel(2).hr, com::S_FALSE);
    EXPECT_EQ(axis->TickLabel(1).value, QStringLiteral("a"));
    // Remove out of range removes nothing but marks the collection changed.
    plots->setDirty(0);
    EXPECT_EQ(plots->Remove(5), com::S_OK);
    EXPECT_EQ(plots->Count(), 1);
    EXPECT_EQ(plots->Dirty(), 1);
}

// ---- Ids ----

struct IdCase {
    // Becomes part of the test name through the function at the end of the instantiation, so it
    // has to be unique and may hold only letters, digits and underscores.
    const char* name;
    int32_t version;  // -1: a layer without a root
    bool inRegion;
    // The ids expected in the order of creation: two for each kind of object and three for the
    // tick labels.
    std::vector<int32_t> plots, axes, series, axisData, tickLabels;
};

class PlotIdsTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(PlotIdsTest, NumberedByTheOwnersDataServer)
{
    const IdCase& c = GetParam();
    const com::Ptr<CAnnotations> root = com::make<CAnnotations>();
    com::Ptr<CAnnotation> layer;
    if (c.version == -1) {
        layer = com::make<CAnnotation>();
    } else {
        // Set before the first plot is made, because the ids are given out as the objects are
        // added.
        root->setDataServerVersion(c.version);
        layer = root->AddNew().value;
    }
    const com::Ptr<CPlots> plots = c.inRegion ? layer->Regions()->AddNew().value->Plots() : layer->Plots();
    const com::Ptr<CPlot> first = plots->AddNew().value;
    const com::Ptr<CPlot> second = plots->AddNew().value;
    // The outer parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ((std::vector<int32_t>{first->ID(), second->ID()}), c.plots);
    const com::Ptr<CPlotAxis> axis = first->AddNewAxis().value;
    // The second axis is made within the list itself; the entries of a braced list are evaluated
    // from left to right. Both axes have to exist before the axis data below are added, since
    // those look up an axis by position.
    EXPECT_EQ((std::vector<int32_t>{axis->ID(), first->AddNewAxis().value->ID()}), c.axes);
    const com::Ptr<CPlotDataSeries> series = first->AddNewDataSeries().value;
    EXPECT_EQ((std::vector<int32_t>{series->ID(), first->AddNewDataSeries().value->ID()}), c.series);
    const com::Ptr<CPlotAxisData> d1 = series->AddNewAxisData().value;
    const com::Ptr<CPlotAxisData> d2 = series->AddNewAxisData().value;
    EXPECT_EQ((std::vector<int32_t>{d1->ID(), d2->ID()}), c.axisData);
    // The k-th axis data names the plot's k-th axis; past the last axis it names none.
    EXPECT_EQ(d1->AxisId(), c.axes[0]);
    EXPECT_EQ(d2->AxisId(), c.axes[1]);
    EXPECT_EQ(series->AddNewAxisData().value->AxisId(), 0);

    for (const char* name : {"a", "b", "c"})
        axis->AddTickLabel(QString::fromLatin1(name));
    std::string expected;
    // Id and Value run separately: Value counts from 0 in every case, while the id counts up from
    // 1 or down from -1. With -1, -2, -3 the first label is Id -1, Value 0, Name "a" and the
    // second is Id -2, Value 1, Name "b".
    for (size_t i = 0; i < c.tickLabels.size(); ++i)
        expected += "<TickLabel><Id>" + std::to_string(c.tickLabels[i]) + "</Id><Value>" + std::to_string(i) +
                    "</Value><Name>" + std::string(1, char('a' + i)) + "</Name></TickLabel>";
    EXPECT_NE(text(axis->XML()).find(expected), std::string::npos) << text(axis->XML());
}

// The two sides of the switch to negative ids. At 10002000 only the tick labels count down; at
// 10002001 plots, axes, series and axis data do so too. In a region at 10002001 the plots and the
// axis data count down, while axes, series and tick labels count up from 1.
INSTANTIATE_TEST_SUITE_P(
    Versions, PlotIdsTest,
    ::testing::Values(IdCase{"NoServer", -1, false, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2, 3}},
                      IdCase{"Version10_2_0", 10002000, false, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {-1, -2, -3}},
                      IdCase{"Version10_2_1", 10002001, false, {-1, -2}, {-1, -2}, {-1, -2}, {-1, -2}, {-1, -2, -3}},
                      // A region's plot learns the version, its axes and series do not.
                      IdCase{"RegionAt10_2_1", 10002001, true, {-1, -2}, {1, 2}, {1, 2}, {-1, -2}, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

TEST(PlotsTest, UpwardIdsNeverRepeatAnIdStillInUse)
{
    const com::Ptr<CPlots> plots = com::make<CPlots>();
    for (int i = 0; i < 3; ++i)
        plots->AddNew();
    plots->Remove(1);
    // The ids were 1, 2 and 3, and removing the first leaves 2 and 3. An id made from the count
    // would be 3 again and clash with the plot that is still there, so the next one has to be 4.
    EXPECT_EQ(plots->AddNew().value->ID(), 4);
}

// ---- Reading stored documents ----

TEST(PlotsTest, ReadingTakesValuesInDocumentOrder)
{
    // Holds the exceptions the checks below look for: data values whose Pos runs 3, 1, 2, elements
    // no class knows (Unit, Style), and three tick labels of which one is usable.
    const QString stored = QStringLiteral(
        "<Plots><Plot><Description>d</Description><Id>7</Id><Title>t</Title><Type>2</Type>"
        "<DimensionCount>1</DimensionCount><DataSeries><Series><Description>s</Description>"
        "<ColorRGB>255</ColorRGB><Id>9</Id><AxesData><AxisData><Id>11</Id><AxisId>8</AxisId><DataValues>"
        "<Data Value=\"3\" Pos=\"3\"/><Data Value=\"1\" Pos=\"1\"/><Data Value=\"2\" Pos=\"2\"/></DataValues>"
        "<Unit>mm</Unit></AxisData></AxesData><Style dash=\"1\"></Style></Series></DataSeries>"
        "<Axes><Axis><Id>8</Id><Label>x</Label><TickLabels><TickLabel><Name>n</Name><Value>0</Value><Id>4</Id>"
        "</TickLabel><TickLabel><Id>0</Id><Name>zero</Name></TickLabel><ticklabel><Id>5</Id><Name>lower</Name>"
        "</ticklabel></TickLabels></Axis></Axes></Plot></Plots>");
    const com::Ptr<CPlots> plots = com::make<CPlots>();
    ASSERT_EQ(plots->setXML(stored), com::S_OK);
    ASSERT_EQ(plots->Count(), 1);
    const com::Ptr<CPlot> plot = plots->Item(1).value;
    EXPECT_EQ(plot->ID(), 7);
    EXPECT_EQ(plot->Type(), 2);
    const com::Ptr<CPlotAxis> axis = plot->Axis(1).value;
    EXPECT_EQ(axis->TickLabelCount(), 1);  // no id, no name or a lower-case name: dropped
    const com::Ptr<CPlotDataSeries> series = plot->DataSeries(1).value;
    // The stored 255 is read with its bytes swapped, the same relation between text and Color as
    // after setColor.
    EXPECT_EQ(series->Color(), 0xFF0000);
    // Pos is not used for sorting: the values stay in document order as 3, 1, 2 and are numbered
    // anew when written, so the 3 that was stored with Pos 3 goes out with Pos 1.
    EXPECT_EQ(series->AxisData(1).value->Data(), QVariant(QVariantList{3.0, 1.0, 2.0}));

    const std::string written = text(plots->XML());
    EXPECT_NE(written.find("<Data Value=\"3\" Pos=\"1\"/><Data Value=\"1\" Pos=\"2\"/>"), std::string::npos)
        << written;
    // Written again and read again, the document stays the same.
    const com::Ptr<CPlots> again = com::make<CPlots>();
    ASSERT_EQ(again->setXML(plots->XML()), com::S_OK);
    EXPECT_EQ(text(again->XML()), written);
}

TEST(PlotsTest, ElementsThePlotsDoNotKnowAreNotWrittenBack)
{
    const QString stored = QStringLiteral(
        "<Plots><Plot><Id>7</Id><Title>t</Title><Axes><Axis><Id>8</Id><Label>x</Label><TickLabels>"
        "<TickLabel><Id>4</Id><Name>n</Name></TickLabel></TickLabels><Grid>on</Grid></Axis></Axes>"
        "<Legend pos=\"right\"></Legend></Plot><Chart3D></Chart3D><plot><Id>99</Id></plot></Plots>");
    // The axis as it is written after reading: Grid is gone, and the elements missing from the
    // stored text appear with their defaults, such as "0." for both limits and 0 for the tick
    // label's Value.
    const std::string axis = "<Axis><Id>8</Id><Label>x</Label><MinValue>0.</MinValue><MaxValue>0.</MaxValue>"
                             "<Scale>0</Scale><Type>0</Type><Dimension>0</Dimension><TickLabels>"
                             "<TickLabel><Id>4</Id><Value>0</Value><Name>n</Name></TickLabel></TickLabels></Axis>";
    const std::string plot = "<Plot><Description></Description><Id>7</Id><Title>t</Title><Type>0</Type>"
                             "<DimensionCount>0</DimensionCount><DataSeries></DataSeries><Axes>" +
                             axis + "</Axes></Plot>";

    const com::Ptr<CPlots> plots = com::make<CPlots>();
    ASSERT_EQ(plots->setXML(stored), com::S_OK);
    ASSERT_EQ(plots->Count(), 1); // "plot" in lower case is no plot
    EXPECT_EQ(text(plots->Item(1).value->Axis(1).value->XML()), axis);
    EXPECT_EQ(text(plots->Item(1).value->XML()), plot);
    EXPECT_EQ(text(plots->XML()), "<Plots>" + plot + "</Plots>");

    // Each object read alone passes over them too.
    const com::Ptr<CPlot> alone = plots->AddNew().value;
    // Here the unknown elements are empty ones, and the text is put into a single plot and not
    // into the collection. The plot had an id from AddNew; the 7 in the text replaces it, so the
    // result equals the first plot.
    ASSERT_EQ(alone->setXML(QString::fromStdString(
                  "<Plot><Id>7</Id><Title>t</Title><Axes><Axis><Id>8</Id><Label>x</Label><TickLabels><TickLabel>"
                  "<Id>4</Id><Name>n</Name></TickLabel></TickLabels><Grid/></Axis></Axes><Legend/></Plot>")),
              com::S_OK);
    EXPECT_EQ(text(alone->XML()), plot);

    // Nor does the saved state that the save to the data server compares and sends.
    CPlots::InfoList infos;
    // Takes out the plot added above, so that the saved state holds just the one that was read
    // with the collection.
    plots->Remove(2);
    plots->MakeInfo(infos);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].element, plot);
}

TEST(PlotsTest, SeriesAndAxisDataPassOverElementsTheyDoNotKnow)
{
    // The value is read as 2.5 and written as 2.500000, so the expected text differs from the
    // input in more than the dropped elements.
    const std::string axisData = "<AxisData><Id>3</Id><AxisId>8</AxisId><DataValues><Data Value=\"2.500000\" Pos=\"1\"/>"
                                 "</DataValues></AxisData>";
    const std::string series = "<Series><Description>s</Description><ColorRGB>255</ColorRGB><Id>6</Id><AxesData>" +
                               axisData + "</AxesData></Series>";

    const com::Ptr<CPlotAxisData> data = com::make<CPlotAxisData>();
    // The unknown elements stand between the known ones and after them, so passing over one must
    // not end the reading of the rest.
    ASSERT_EQ(data->setXML(QStringLiteral("<AxisData><Id>3</Id><AxisId>8</AxisId><Unit>mm</Unit><DataValues>"
                                          "<Data Value=\"2.5\" Pos=\"1\"/></DataValues><Scale/></AxisData>")),
              com::S_OK);
    EXPECT_EQ(text(data->XML()), axisData);

    const com::Ptr<CPlotDataSeries> alone = com::make<CPlotDataSeries>();
    ASSERT_EQ(alone->setXML(QStringLiteral("<Series><Description>s</Description><ColorRGB>255</ColorRGB><Id>6</Id>"
                                           "<Style dash=\"1\"></Style><AxesData><AxisData><Id>3</Id><AxisId>8</AxisId>"
                                           "<Unit>mm</Unit><DataValues><Data Value=\"2.5\" Pos=\"1\"/></DataValues>"
                                           "</AxisData></AxesData><Marker/></Series>")),
              com::S_OK);
    EXPECT_EQ(text(alone->XML()), series);
}

TEST(PlotsTest, BadStoredPlotsChangeNothingOrReadAsTheyStand)
{
    const com::Ptr<CPlots> plots = com::make<CPlots>();
    buildOnePlot(*plots);
    const QString before = plots->XML();
    // Text that is not XML: refused, nothing lost.
    EXPECT_EQ(plots->setXML(QStringLiteral("<Plots><Plot><Title>x</Plot>")), com::S_FALSE);
    // The collection and a single plot both have to refuse broken text before they touch their
    // contents; the text taken beforehand shows whether a part was lost.
    EXPECT_EQ(plots->Item(1).value->setXML(QStringLiteral("<Plot><Axes>")), com::S_FALSE);
    EXPECT_EQ(plots->XML(), before);

    // A plot without axes or series reads as one without them; its other values stay.
    const com::Ptr<CPlot> plot = plots->Item(1).value;
    // Elements missing from the text are treated in two ways: the title "T" from buildOnePlot
    // stays, but the one axis and the one series are removed. Reading is therefore neither a full
    // reset nor a pure merge.
    ASSERT_EQ(plot->setXML(QStringLiteral("<Plot><Id>4</Id></Plot>")), com::S_OK);
    EXPECT_EQ(plot->ID(), 4);
    EXPECT_EQ(plot->Title(), QStringLiteral("T"));
    EXPECT_EQ(plot->AxisCount(), 0);
    EXPECT_EQ(plot->DataSeriesCount(), 0);
    // A plot with no own Id takes the first Id inside it.
    ASSERT_EQ(plot->setXML(QStringLiteral("<Plot><DataSeries><Series><Id>6</Id></Series></DataSeries></Plot>")),
              com::S_OK);
    EXPECT_EQ(plot->ID(), 6);
}

TEST(PlotsTest, DirtyFlagsPassDown)
{
    const com::Ptr<CPlots> plots = com::make<CPlots>();
    const com::Ptr<CPlot> plot = buildOnePlot(*plots);
    // The axis data keep their own flag when the collection is cleared.
    const com::Ptr<CPlotAxisData> data = plot->DataSeries(1).value->AxisData(1).value;
    plots->setDirty(0);
    // The series has no mark of its own left but still reads 1, because setData marked its axis
    // data and clearing from the collection does not reach that far down.
    EXPECT_EQ(plot->DataSeries(1).value->Dirty(), 1);
    data->setDirty(0);
    // Only after the axis data is cleared by itself does the collection read 0. Code that wants an
    // unmarked collection has to clear both.
    EXPECT_EQ(plots->Dirty(), 0);
    plot->Axis(1).value->setLabel(QStringLiteral("y"));
    // One label changed two levels down is enough to make the whole collection read as changed.
    EXPECT_EQ(plots->Dirty(), 1);
    // Reading a plot leaves its own flag as it was.
    plots->setDirty(0);
    plot->setXML(QStringLiteral("<Plot><Title>z</Title></Plot>"));
    EXPECT_EQ(plot->Dirty(), 0);
}

// ---- Late-bound use ----

TEST(PlotsTest, BuiltThroughTheLateBoundInterface)
{
    const com::Ptr<CPlots> plots = com::make<CPlots>();
    // The arguments are taken by value because invoke needs a writable span. The check is not
    // fatal since the lambda returns a value; a failed call goes on and returns whatever came
    // back.
    auto call = [](com::IDispatchable& obj, const char* name, InvokeKind kind, QVariantList args = {}) {
        const com::Result<QVariant> r = com::invoke(obj, name, kind, std::span<QVariant>(args.data(), size_t(args.size())));
        EXPECT_EQ(r.hr, com::S_OK) << name;
        return r.value;
    };
    auto object = [](const QVariant& v) { return com::toObject(v); };
    const com::DispatchPtr plot = object(call(*plots, "AddNew", InvokeKind::Method));
    // Guards the calls that follow, which dereference the pointer.
    ASSERT_TRUE(plot);
    call(*plot, "Description", InvokeKind::PropertyPut, {QStringLiteral("D & d")});
    call(*plot, "Title", InvokeKind::PropertyPut, {QStringLiteral("T")});
    call(*plot, "DimensionCount", InvokeKind::PropertyPut, {1});
    const com::DispatchPtr axis = object(call(*plot, "AddNewAxis", InvokeKind::Method));
    call(*axis, "Label", InvokeKind::PropertyPut, {QStringLiteral("x")});
    call(*axis, "MinValue", InvokeKind::PropertyPut, {2.5});
    // The limit is put as an integer and still written as "100.", so it is converted to a floating
    // point number on the way in.
    call(*axis, "MaxValue", InvokeKind::PropertyPut, {100});
    const com::DispatchPtr series = object(call(*plot, "AddNewDataSeries", InvokeKind::Method));
    call(*series, "Description", InvokeKind::PropertyPut, {QStringLiteral("s")});
    const com::DispatchPtr data = object(call(*series, "AddNewAxisData", InvokeKind::Method));
    call(*data, "Data", InvokeKind::PropertyPut, {QVariantList{2, 2.5, -3, 1e10}});
    // Compared with the same text as the plot built by direct calls, so both ways have to lead to
    // the same state.
    EXPECT_EQ(call(*plot, "XML", InvokeKind::PropertyGet).toString().toStdString(), kOnePlot);
    EXPECT_EQ(call(*plots, "Count", InvokeKind::PropertyGet), QVariant(1));
    EXPECT_EQ(object(call(*plot, "ParentPlots", InvokeKind::PropertyGet)).get(), plots.get());
    // The put-only back references refuse a get.
    EXPECT_EQ(com::invoke(*axis, "ParentPlot", InvokeKind::PropertyGet).hr, com::CTL_E_GETNOTSUPPORTED);
    // A collection without an owner answers -1 for the version, which goes with the upward
    // numbering in the NoServer case.
    EXPECT_EQ(com::invoke(*plots, "DataServerVersion", InvokeKind::PropertyGet).value, QVariant(-1));
    // Index 0 does not exist; a late-bound caller gets S_FALSE and a result that holds no object,
    // so it has to test the object before using it.
    QVariantList index{0};
    const com::Result<QVariant> missing = com::invoke(*plots, "Item", InvokeKind::PropertyGet, index);
    EXPECT_EQ(missing.hr, com::S_FALSE);
    EXPECT_FALSE(com::toObject(missing.value));
}

// ---- Incremental save ----

class PlotSavedStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With this version new plots get negative ids, which the test of the reply ids relies on
        // to tell new plots from stored ones.
        root->setDataServerVersion(11001000);
        // Two stored plots on a layer and one on a region.
        ASSERT_EQ(root->setXML(QStringLiteral(
                      "<Annotations><Annotation Id=\"5\" Name=\"a\"><Regions><Region Id=\"8\" Type=\"1\"><Vertices>"
                      "<Vertex X=\"1\" Y=\"2\"/></Vertices><Plots><Plot><Id>30</Id><Title>r</Title></Plot></Plots>"
                      "</Region></Regions><Plots>"
                      "<Plot><Id>10</Id><Title>first</Title><Axes><Axis><Id>20</Id></Axis></Axes></Plot>"
                      "<Plot><Id>11</Id><Title>second</Title><Axes><Axis><Id>21</Id></Axis></Axes></Plot>"
                      "</Plots></Annotation></Annotations>")),
                  com::S_OK);
        layer = root->Item(1).value;
        region = layer->Regions()->Item(1).value;
    }

    // Compares the tree as it is now with its saved state. SetUp takes no state itself: straight
    // after setXML the two agree, as the first test checks before it changes anything.
    std::string changed() const
    {
        std::string out;
        root->WriteChangedXML(root->GetSavedState(), out, false);
        return out;
    }
    std::string deleted() const
    {
        std::string out;
        root->WriteDeletedXML(root->GetSavedState(), out, false);
        return out;
    }
    bool matches() const { return root->MatchesSavedState(*root->GetSavedState(), false) != 0; }

    // Declared first so that it is destroyed last, after the references to the layer and the
    // region inside it.
    com::Ptr<CAnnotations> root = com::make<CAnnotations>();
    com::Ptr<CAnnotation> layer;
    com::Ptr<CRegion> region;
};

TEST_F(PlotSavedStateTest, OnlyTheChangedPlotIsSentWithItsLayer)
{
    EXPECT_TRUE(matches());
    EXPECT_EQ(changed(), "");
    const com::Ptr<CPlot> second = layer->Plots()->Item(2).value;
    // The change is made on an axis, but the plot is the smallest unit that is sent: all of plot
    // 11 is written, plot 10 is not, and the layer appears with nothing but its Id.
    second->Axis(1).value->setLabel(QStringLiteral("y"));
    EXPECT_FALSE(matches());
    EXPECT_EQ(changed(), "<Annotations><Annotation Id=\"5\"><Plots>" + text(second->XML()) +
                             "</Plots></Annotation></Annotations>");
    EXPECT_EQ(deleted(), "");
}

TEST_F(PlotSavedStateTest, RegionPlotChangesGoWithTheRegion)
{
    region->Plots()->Item(1).value->setTitle(QStringLiteral("changed"));
    EXPECT_FALSE(matches());
    // The region around the changed plot is written with its Id alone; its type and vertices have
    // not changed and stay out.
    EXPECT_EQ(changed(), "<Annotations><Annotation Id=\"5\"><Regions><Region Id=\"8\"><Plots>" +
                             text(region->Plots()->Item(1).value->XML()) +
                             "</Plots></Region></Regions></Annotation></Annotations>");
}

TEST_F(PlotSavedStateTest, RemovedPlotsAreListedAsDeleted)
{
    layer->Plots()->Remove(1);
    region->Plots()->ClearPlots();
    EXPECT_FALSE(matches());
    // Region 8 lost plot 30 and the layer lost plot 10. Each is named by its id alone under the
    // owner it was removed from, with the regions before the layer's own plots.
    EXPECT_EQ(deleted(), "<DeletedAnnotations><Annotation Id=\"5\"><Regions><Region Id=\"8\"><Plots>"
                         "<Plot Id=\"30\" /></Plots></Region></Regions><Plots><Plot Id=\"10\" /></Plots>"
                         "</Annotation></DeletedAnnotations>");
    // A removal is reported only among the deleted; the remaining plot 11 is the same as before.
    EXPECT_EQ(changed(), "");
}

TEST_F(PlotSavedStateTest, ReplyIdsReachNewPlotsSeriesAxesAndAxisData)
{
    const com::Ptr<CPlot> added = layer->Plots()->AddNew().value;
    // Reading the stored plots used up the first temporary ids.
    ASSERT_LT(added->ID(), 0);
    const com::Ptr<CPlotAxis> axis = added->AddNewAxis().value;
    const com::Ptr<CPlotDataSeries> series = added->AddNewDataSeries().value;
    const com::Ptr<CPlotAxisData> data = series->AddNewAxisData().value;
    // Axes are numbered within their plot, so the first one gets -1 even though the plot's own id
    // is already lower. The axis data refers to it by that temporary id.
    ASSERT_EQ(axis->ID(), -1);
    ASSERT_EQ(data->AxisId(), -1);
    EXPECT_EQ(changed(), "<Annotations><Annotation Id=\"5\"><Plots>" + text(added->XML()) +
                             "</Plots></Annotation></Annotations>");

    // The reply names the list as PLOTS in capitals and is accepted all the same. It lists the
    // known plot 10, leaves out plot 11, and gives plot 12 with the new ids of everything inside
    // it.
    const cXmlDomNode reply = cXmlDomNode::parseString(
        "<Annotations><Annotation Id=\"5\"><PLOTS><Plot><Id>10</Id></Plot><Plot><Id>12</Id><DataSeries><Series>"
        "<Id>40</Id><AxesData><AxisData><Id>50</Id><AxisId>22</AxisId></AxisData></AxesData></Series>"
        "</DataSeries><Axes><Axis><Id>22</Id></Axis></Axes></Plot></PLOTS></Annotation></Annotations>");
    ASSERT_FALSE(reply.isEmpty());
    ASSERT_TRUE(root->ApplySavedXML(reply));
    // Plot 10 in the reply belongs to a stored plot, so 12 goes to the added one; the ids of its
    // axis, series and axis data follow from the same entry.
    EXPECT_EQ(added->ID(), 12);
    EXPECT_EQ(axis->ID(), 22);
    EXPECT_EQ(series->ID(), 40);
    EXPECT_EQ(data->ID(), 50);
    // The reference has to move from -1 to 22 together with the axis; otherwise the data would
    // name an axis that no longer exists.
    EXPECT_EQ(data->AxisId(), 22);
    // The known plot keeps its id; nothing else is renumbered.
    EXPECT_EQ(layer->Plots()->Item(1).value->ID(), 10);
    // The old saved state does not contain the added plot, so the tree matches again only after a
    // new state has been taken.
    root->TakeSavedState();
    EXPECT_TRUE(matches());
}
