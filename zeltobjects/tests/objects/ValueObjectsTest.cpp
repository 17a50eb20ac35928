// The value objects a run hands out: results with their tables and plots, plots with their
// axes and data series, progress and status, title information and images.
#include <QVariant>
#include <gtest/gtest.h>

#include <cstdlib>

#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/objects/ZeltInfo.h"
#include "zeltobjects/objects/ZeltPlot.h"
#include "zeltobjects/objects/ZeltProgress.h"
#include "zeltobjects/objects/ZeltResult.h"
#include "zeltobjects/records/cZeltAxis.h"
#include "zeltobjects/records/cZeltInfo.h"

namespace {

using zelt::ZeltAxis;
using zelt::ZeltDataSeries;
using zelt::ZeltPlot;
using zelt::ZeltResult;

// Each arg() call fills the lowest marker still open, so the calls must stay in the order title,
// type, axes, series. The axis list element is always written, even when empty, because the plot
// reader rejects a plot without one. The series argument must bring its own list element, so ""
// gives a plot with no series list at all.
QString plotText(const char* title, const char* axes, const char* series, int type = 0)
{
    return QString("<ZeltPlot Id=\"0\"><MetaData><Title>%1</Title><Description>d</Description><Type>%2</Type>"
                   "</MetaData><ZeltAxisList>%3</ZeltAxisList>%4</ZeltPlot>")
        .arg(title)
        .arg(type)
        .arg(axes)
        .arg(series);
}

// The extra text goes inside the element after Dimension, so a test can add DataType, Min, Max or
// LabelList.
QString axisText(int dimension, const char* label, const char* extra = "")
{
    return QString("<ZeltAxis><Label>%1</Label><Dimension>%2</Dimension>%3</ZeltAxis>").arg(label).arg(dimension).arg(extra);
}

// Element (i, j) of a two-dimensional table.
QVariant at(const QVariant& table, int i, int j)
{
    // The first index picks the row, the second the entry in it: at(points, 1, 0) is the y of the
    // first vertex. Both must exist, since QList::at does not accept an index out of range.
    return table.toList().at(i).toList().at(j);
}

// Without a record, record fields and changes answer E_FAIL, while counts, child objects and image
// details answer with zero, null or an empty text.
TEST(ResultObject, FreshObjectNeedsARecord)
{
    auto result = com::make<ZeltResult>();
    EXPECT_EQ(result->status().hr, com::E_FAIL);
    EXPECT_EQ(result->setStatus(1), com::E_FAIL);
    EXPECT_EQ(result->getPoints().hr, com::E_FAIL);
    EXPECT_EQ(result->addMetric("a", "b"), com::E_FAIL);
    EXPECT_EQ(result->getPlotCount(), 0);
    EXPECT_FALSE(result->getPlot(0));
    EXPECT_FALSE(result->Region());
    EXPECT_EQ(result->ImageName(), "");
    // A null QString also equals "", so this separate check is what tells an empty text from a
    // null one.
    EXPECT_FALSE(result->ImageName().isNull());
    EXPECT_EQ(result->ImageId(), 0);
}

TEST(ResultObject, EmptyTextGivesTheInitialRecord)
{
    auto result = com::make<ZeltResult>();
    // The object has no record until init, so this status is refused and leaves nothing behind.
    ASSERT_EQ(result->setStatus(5), com::E_FAIL);
    // For a result, an empty text is valid input and creates a fresh record. The axis and data
    // series objects refuse it.
    EXPECT_EQ(result->init(""), com::S_OK);
    // -1 stands for no region; 0 would be a possible id.
    EXPECT_EQ(result->RegionId().value, -1);
    EXPECT_EQ(result->InputRegionId().value, -1);
    EXPECT_EQ(result->ResultType().value, 0);
    EXPECT_EQ(result->IsNegativeRegion().value, 0);
    EXPECT_EQ(result->getPlotCount(), 0);
    const QVariant points = result->getPoints().value;
    // The table keeps its two rows even without vertices, so a client can index x and y without
    // checking first.
    ASSERT_EQ(points.toList().size(), 2);
    EXPECT_TRUE(points.toList().at(0).toList().isEmpty());
    EXPECT_TRUE(points.toList().at(1).toList().isEmpty());
    EXPECT_EQ(result->ClassifierDefinitionName().value, "");
}

TEST(ResultObject, PointsAndMetricsTables)
{
    auto result = com::make<ZeltResult>();
    ASSERT_EQ(result->init("<ZeltResult Type=\"Region\"><RegionId>4</RegionId><InputRegionId>9</InputRegionId>"
                           "<NegativeRegion>TRUE</NegativeRegion><Region><VertexList>(10,20)(30,40)</VertexList>"
                           "</Region><AttributeList><Attribute Name=\"Area\" Value=\"12.5\" DisplayColor=\"255\"/>"
                           "<Attribute Name=\"Count\" Value=\"3\" DisplayColor=\"7\"/></AttributeList>"
                           "</ZeltResult>"),
              com::S_OK);
    const QVariant points = result->getPoints().value;
    // Rows are coordinates and columns are vertices: (10,20)(30,40) becomes {10,30} and {20,40}.
    const int expected[2][2] = {{10, 30}, {20, 40}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) {
            // The type is checked as well, because toInt() would also turn a text such as "10"
            // into the right number.
            EXPECT_EQ(at(points, i, k).metaType().id(), QMetaType::Int);
            EXPECT_EQ(at(points, i, k).toInt(), expected[i][k]);
        }
    const QVariant metrics = result->getMetrics().value;
    ASSERT_EQ(metrics.toList().size(), 3);
    ASSERT_EQ(metrics.toList().at(0).toList().size(), 2);
    EXPECT_EQ(at(metrics, 0, 0).toString(), "Area");
    // Metric values stay text as written in the attribute; the colours in row 2 are read as
    // numbers.
    EXPECT_EQ(at(metrics, 1, 0).toString(), "12.5");
    EXPECT_EQ(at(metrics, 2, 0).toInt(), 255);
    EXPECT_EQ(at(metrics, 2, 1).toInt(), 7);
    EXPECT_EQ(result->RegionId().value, 4);
    EXPECT_EQ(result->InputRegionId().value, 9);
    // TRUE in the text reads as -1, the value COM automation uses for true; a client that compares
    // with 1 would miss it.
    EXPECT_EQ(result->IsNegativeRegion().value, -1);

    // Appended vertices and attributes come after the record's own.
    EXPECT_EQ(result->setRegionPts(2, QVariant(QVariantList{1, 2, 3, 4})), com::S_OK);
    // Zero points need no array, so an invalid variant is accepted with that count and adds
    // nothing.
    EXPECT_EQ(result->setRegionPts(0, QVariant()), com::S_OK);
    // Three points need six numbers and only two are given. The call is refused as a whole: the
    // table has four vertices afterwards, two from the text and two from the first call.
    EXPECT_EQ(result->setRegionPts(3, QVariant(QVariantList{1, 2})), com::E_INVALIDARG);
    // The flat list {1,2,3,4} holds x,y pairs, so it appends (1,2) and (3,4). The last vertex has
    // index 3 and reads x=3, y=4.
    EXPECT_EQ(at(result->getPoints().value, 0, 3).toInt(), 3);
    EXPECT_EQ(at(result->getPoints().value, 1, 3).toInt(), 4);
    EXPECT_EQ(result->getPoints().value.toList().at(0).toList().size(), 4);
    EXPECT_EQ(result->addMetric("New", "x"), com::S_OK);
    EXPECT_EQ(at(result->getMetrics().value, 0, 2).toString(), "New");
    // addMetric takes no colour, so the new metric, third in the table, shows 0.
    EXPECT_EQ(at(result->getMetrics().value, 2, 2).toInt(), 0);

    // Status and score are not in the text: a new init resets them.
    EXPECT_EQ(result->setStatus(5), com::S_OK);
    EXPECT_EQ(result->status().value, 5);
    // Loading a new text replaces the whole record, so the status of 5 set above must not survive.
    result->init("<ZeltResult Type=\"Summary\"/>");
    EXPECT_EQ(result->status().value, 0);
    EXPECT_EQ(result->ResultType().value, 1);
    EXPECT_EQ(result->ResultTypeEx().value, 1);
    EXPECT_EQ(result->setResultType(2), com::S_OK);
    // ResultTypeEx follows a type set by the client as well as one read from the text.
    EXPECT_EQ(result->ResultTypeEx().value, 2);
}

// Index 0 is the last plot element of the text: A, B, C are handed out as C, B, A. Clients that
// want document order must count down.
TEST(ResultObject, PlotsComeLastElementFirstAndOutliveANewInit)
{
    auto result = com::make<ZeltResult>();
    const QString text = "<ZeltResult Type=\"Region\"><ZeltPlotList>" + plotText("A", "", "") +
                         plotText("B", "", "") + plotText("C", "", "") + "</ZeltPlotList></ZeltResult>";
    ASSERT_EQ(result->init(text), com::S_OK);
    ASSERT_EQ(result->getPlotCount(), 3);
    com::Ptr<ZeltPlot> first = result->getPlot(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title().toString(), "C");
    EXPECT_EQ(result->getPlot(2)->title().toString(), "A");
    // An index on either side of the range gives a null pointer, so callers must test what they
    // get.
    EXPECT_FALSE(result->getPlot(3));
    EXPECT_FALSE(result->getPlot(-1));
    // The new record has no plots, but the pointer taken earlier holds its own reference and so
    // keeps plot C usable.
    result->init("<ZeltResult Type=\"Region\"/>");
    EXPECT_EQ(result->getPlotCount(), 0);
    EXPECT_EQ(first->title().toString(), "C");
}

TEST(PlotObject, ChildrenAreMadeOnceAndFoundByDimension)
{
    // A fresh plot has no data. The dimension count is a plain 0, while the series count and the
    // title are invalid variants, which tells "nothing loaded" from "loaded but empty".
    auto plot = com::make<ZeltPlot>();
    EXPECT_EQ(plot->getDimensionCount(), 0);
    EXPECT_FALSE(plot->getAxis(0));
    EXPECT_FALSE(plot->getDataSeries(0));
    EXPECT_FALSE(plot->getDataSeriesCount().isValid());
    EXPECT_FALSE(plot->title().isValid());

    // Axis elements in the order 1, 0; three series.
    const QString axes = axisText(1, "y") + axisText(0, "x");
    // The series carry no dimension, so their labels s1 to s3 show in which order they are handed
    // out.
    const char* series = "<ZeltDataSeriesList><ZeltDataSeries><Label>s1</Label></ZeltDataSeries>"
                         "<ZeltDataSeries><Label>s2</Label></ZeltDataSeries>"
                         "<ZeltDataSeries><Label>s3</Label></ZeltDataSeries></ZeltDataSeriesList>";
    // The pointer from toUtf8().constData() is valid only until the end of this statement, which
    // is enough because plotText copies the characters into its result.
    ASSERT_EQ(plot->init(plotText("P", axes.toUtf8().constData(), series, 7)), com::S_OK);
    EXPECT_EQ(plot->getDimensionCount(), 2);
    // An axis is found by its Dimension, not its place in the list: y comes first in the text, yet
    // index 0 gives x.
    com::Ptr<ZeltAxis> x = plot->getAxis(0);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->label().toString(), "x");
    EXPECT_EQ(plot->getAxis(1)->label().toString(), "y");
    // Asking again returns the same object, so clients that ask twice share one axis.
    EXPECT_EQ(plot->getAxis(0), x);
    EXPECT_FALSE(plot->getAxis(2));
    EXPECT_FALSE(plot->getAxis(-1));
    EXPECT_EQ(plot->getDataSeriesCount().toInt(), 3);
    // Series come in document order, unlike the plots of a result.
    EXPECT_EQ(plot->getDataSeries(0)->label().toString(), "s1");
    EXPECT_EQ(plot->getDataSeries(2)->label().toString(), "s3");
    EXPECT_FALSE(plot->getDataSeries(3));
    EXPECT_EQ(plot->type().toInt(), 7);

    // A second plot replaces all children; the ones handed out keep working.
    const QString one = axisText(0, "only");
    ASSERT_EQ(plot->init(plotText("", one.toUtf8().constData(),
                                  "<ZeltDataSeriesList><ZeltDataSeries/></ZeltDataSeriesList>")),
              com::S_OK);
    EXPECT_EQ(plot->getDimensionCount(), 1);
    EXPECT_EQ(plot->getDataSeriesCount().toInt(), 1);
    // This axis belongs to the plot text that was replaced; the reference held here keeps both it
    // and its label.
    EXPECT_EQ(x->label().toString(), "x");
    // An empty title that was loaded is valid and "", unlike the invalid title of a plot without
    // data.
    EXPECT_TRUE(plot->title().isValid());
    EXPECT_EQ(plot->title().toString(), "");

    // No series list: no series.
    ASSERT_EQ(plot->init(plotText("Q", "", "")), com::S_OK);
    EXPECT_EQ(plot->getDataSeriesCount().toInt(), 0);
    EXPECT_EQ(plot->getDimensionCount(), 0);
}

// A text the plot reader rejects (no XML, another element, a plot without its axis list)
// leaves the plot as it was, children included, and says so.
TEST(PlotObject, ARejectedTextLeavesThePlotAsItWas)
{
    const QString rejected[] = {QStringLiteral("not a plot <"), QStringLiteral("<ZeltAxis/>"),
                                QStringLiteral("<ZeltPlot><MetaData><Title>T</Title></MetaData></ZeltPlot>")};
    auto fresh = com::make<ZeltPlot>();
    // The first text fails on an object without data, which must stay without data and not become
    // an empty plot.
    EXPECT_EQ(fresh->init(rejected[0]), com::E_FAIL);
    EXPECT_FALSE(fresh->getDataSeriesCount().isValid());
    EXPECT_FALSE(fresh->title().isValid());

    auto plot = com::make<ZeltPlot>();
    const QString axes = axisText(1, "y") + axisText(0, "x");
    ASSERT_EQ(plot->init(plotText("P", axes.toUtf8().constData(),
                                  "<ZeltDataSeriesList><ZeltDataSeries><Label>s1</Label></ZeltDataSeries>"
                                  "</ZeltDataSeriesList>", 1)),
              com::S_OK);
    // Kept so that the loop can compare identity: an equal but newly built axis would also mean
    // that the children were touched.
    const com::Ptr<ZeltAxis> x = plot->getAxis(0);
    for (const QString& text : rejected) {
        // Cleared on each pass, so that the error text found after init must come from that init
        // and not from an earlier failure.
        com::clearErrorInfo();
        EXPECT_EQ(plot->init(text), com::E_FAIL) << text.toStdString();
        EXPECT_FALSE(com::errorText().isEmpty());
        EXPECT_EQ(plot->title().toString(), "P");
        EXPECT_EQ(plot->type().toInt(), 1);
        EXPECT_EQ(plot->getDimensionCount(), 2);
        // Same object as before the failed init: the children were neither dropped nor rebuilt.
        EXPECT_EQ(plot->getAxis(0), x);
        EXPECT_EQ(plot->getDataSeriesCount().toInt(), 1);
        EXPECT_EQ(plot->getDataSeries(0)->label().toString(), "s1");
    }
}

// A child axis receives its limits through the record's own text, not from the original element.
// The limit 0.0000004 is too small to survive that writing and reads as exactly 0, while 0.5 comes
// through unchanged.
TEST(PlotObject, ChildAxesShowTheLimitsAsTheRecordWritesThem)
{
    auto plot = com::make<ZeltPlot>();
    const QString axis = axisText(0, "x", "<DataType>1</DataType><Min>0.5</Min><Max>0.0000004</Max>");
    ASSERT_EQ(plot->init(plotText("P", axis.toUtf8().constData(), "")), com::S_OK);
    EXPECT_EQ(plot->getAxis(0)->max().toDouble(), 0.0);
    EXPECT_EQ(plot->getAxis(0)->min().toDouble(), 0.5);
}

TEST(AxisObject, ReadsItsElement)
{
    // Getters of an axis without a record return invalid variants, including the tick label getter
    // for index 0.
    auto axis = com::make<ZeltAxis>();
    EXPECT_FALSE(axis->label().isValid());
    EXPECT_FALSE(axis->getTickLabel(0).isValid());
    // The label list ends in a separator, which does not start another label: "a|b|c|" gives
    // three, with valid indices 0 to 2.
    ASSERT_EQ(axis->init(axisText(1, "Intensity",
                                  "<DataType>1</DataType><Scale>1</Scale><Min>0.5</Min><Max>12</Max>"
                                  "<LabelList>a|b|c|</LabelList>")),
              com::S_OK);
    EXPECT_EQ(axis->label().toString(), "Intensity");
    EXPECT_EQ(axis->dimension().toInt(), 1);
    // DataType 1 means double, and Scale 1 below means logarithmic.
    EXPECT_EQ(axis->type().toInt(), Zelt_Axis_Double);
    EXPECT_EQ(axis->scale().toInt(), Zelt_Axis_Scale_Logarithmic);
    EXPECT_EQ(axis->min().toDouble(), 0.5);
    EXPECT_EQ(axis->max().toDouble(), 12.0);
    ASSERT_EQ(axis->getTickLabelCount().toInt(), 3);
    EXPECT_FALSE(axis->getTickLabel(3).isValid());
    EXPECT_FALSE(axis->getTickLabel(-1).isValid());

    axis->init(axisText(300, "s", "<DataType>2</DataType><Min>5</Min><Max>9</Max>"));
    // The dimension is kept in eight bits: 300 - 256 = 44. A caller that passes more than 255 gets
    // a different axis number, not an error.
    EXPECT_EQ(axis->dimension().toInt(), 44);
    // With DataType 2 the given limits 5 and 9 are not taken over. Both read 0, so the 0.5 and 12
    // of the previous element are gone too.
    EXPECT_EQ(axis->min().toDouble(), 0.0);
    EXPECT_EQ(axis->max().toDouble(), 0.0);
    // The new element has no label list, and the three labels of the previous one must not linger.
    EXPECT_EQ(axis->getTickLabelCount().toInt(), 0);

    // A plot element is no axis: the axis keeps what it showed and says so.
    EXPECT_EQ(axis->init(plotText("P", "", "")), com::E_FAIL);
    // These are the values of the second element, the last one accepted.
    EXPECT_EQ(axis->label().toString(), "s");
    EXPECT_EQ(axis->dimension().toInt(), 44);

    auto series = com::make<ZeltDataSeries>();
    EXPECT_FALSE(series->data().isValid());
    series->init("<ZeltDataSeries><Label>L</Label><ColorRGB>255</ColorRGB><Data>(1,2)(3,4)(5,6)</Data>"
                 "</ZeltDataSeries>");
    EXPECT_EQ(series->colorRGB().toInt(), 255);
    // Series data stays one text in the form of the element; it is not split into a table as a
    // result's points are.
    EXPECT_EQ(series->data().toString(), "(1,2)(3,4)(5,6)");
    EXPECT_EQ(series->label().toString(), "L");
}

// A text the axis or series reader rejects (no XML, no text, an element of another name)
// leaves the object as it was, a fresh one without a record, and says so.
TEST(AxisObject, ARejectedTextLeavesTheObjectAsItWas)
{
    // The null text stands for "no text", and the plot is well-formed XML with the wrong root
    // element, so parsing alone is not enough to accept a text.
    const QString rejected[] = {QStringLiteral("not an element <"), QString(), plotText("P", "", "")};
    // Label, type, limits and tick labels all differ from what an empty axis would show, so a
    // reader that reset the object before failing would be noticed.
    const QString axisElement = axisText(2, "Area", "<DataType>1</DataType><Min>1</Min><Max>4</Max><LabelList>u|v|</LabelList>");
    const QString seriesElement = QStringLiteral(
        "<ZeltDataSeries><Label>L</Label><ColorRGB>7</ColorRGB><Data>(1,2)</Data></ZeltDataSeries>");
    for (const QString& text : rejected) {
        // New objects on each pass, because the check is that a failed init leaves them without a
        // record.
        auto fresh = com::make<ZeltAxis>();
        EXPECT_EQ(fresh->init(text), com::E_FAIL) << text.toStdString();
        EXPECT_FALSE(fresh->label().isValid());
        auto freshSeries = com::make<ZeltDataSeries>();
        EXPECT_EQ(freshSeries->init(text), com::E_FAIL) << text.toStdString();
        EXPECT_FALSE(freshSeries->data().isValid());

        auto axis = com::make<ZeltAxis>();
        ASSERT_EQ(axis->init(axisElement), com::S_OK);
        com::clearErrorInfo();
        EXPECT_EQ(axis->init(text), com::E_FAIL) << text.toStdString();
        EXPECT_FALSE(com::errorText().isEmpty());
        EXPECT_EQ(axis->label().toString(), "Area");
        EXPECT_EQ(axis->dimension().toInt(), 2);
        EXPECT_EQ(axis->type().toInt(), Zelt_Axis_Double);
        EXPECT_EQ(axis->min().toDouble(), 1.0);
        EXPECT_EQ(axis->max().toDouble(), 4.0);
        // Two labels from "u|v|"; the tick labels are part of the state that has to survive.
        EXPECT_EQ(axis->getTickLabelCount().toInt(), 2);
        EXPECT_EQ(axis->getTickLabel(1).toString(), "v");

        auto series = com::make<ZeltDataSeries>();
        ASSERT_EQ(series->init(seriesElement), com::S_OK);
        // Cleared again, since the failed axis init above has left its own error text.
        com::clearErrorInfo();
        EXPECT_EQ(series->init(text), com::E_FAIL) << text.toStdString();
        EXPECT_FALSE(com::errorText().isEmpty());
        EXPECT_EQ(series->label().toString(), "L");
        EXPECT_EQ(series->colorRGB().toInt(), 7);
        EXPECT_EQ(series->data().toString(), "(1,2)");
    }
    // An axis element is no data series.
    auto series = com::make<ZeltDataSeries>();
    ASSERT_EQ(series->init(seriesElement), com::S_OK);
    // The other direction: axis and series both have a Label, so the element name alone must
    // decide.
    EXPECT_EQ(series->init(axisElement), com::E_FAIL);
    EXPECT_EQ(series->data().toString(), "(1,2)");
}

TEST(ProgressObject, HoldsWhatIsPutAndNothingElse)
{
    auto progress = com::make<zelt::ZeltProgress>();
    EXPECT_EQ(progress->percentComplete(), 0);
    EXPECT_TRUE(progress->statusDescription().isNull());
    // Neither value is a percentage, and both are stored unclamped. After the loop the object
    // holds -1, which is checked again further down.
    for (int v : {150, -1}) {
        progress->setPercentComplete(v);
        EXPECT_EQ(progress->percentComplete(), v);
    }
    auto other = com::make<zelt::ZeltProgress>();
    // Taken before the call. The pointer passed below is a temporary that releases its reference
    // at the end of that statement, so an unchanged count means that the progress object kept
    // none.
    const int32_t refs = other->refCount();
    progress->setCallbackObject(com::DispatchPtr(other.get()));
    EXPECT_EQ(other->refCount(), refs);
    // The callback object is accepted but not stored, so reading it back gives null.
    EXPECT_FALSE(progress->callbackObject());
    progress->setStatusDescription("x");
    // Here init reports success even for broken text and changes nothing: the description and the
    // percentage stay as they were put.
    EXPECT_EQ(progress->init("<broken"), com::S_OK);
    EXPECT_EQ(progress->statusDescription(), "x");
    EXPECT_EQ(progress->percentComplete(), -1);

    zelt::ZeltStatus status;
    status.setErrCode(3);
    status.setDescription("d");
    // The setters of a status object have no effect: after 3 and "d" it still reads 0 and an empty
    // text.
    EXPECT_EQ(status.errCode(), 0);
    EXPECT_EQ(status.description(), "");
}

TEST(InfoObject, AppendsTitlesAndCopiesFlags)
{
    auto info = com::make<zelt::ZeltInfo>();
    EXPECT_TRUE(info->title().isNull());
    EXPECT_EQ(info->ResultTitleCount(), 0);
    // Both ways of filling the object report failure when there is no record to copy from.
    EXPECT_EQ(info->initFrom(nullptr), com::E_FAIL);
    EXPECT_EQ(info->init(0), com::E_FAIL);

    cZeltInfo record;
    for (const char* t : {"Positive", "Negative", "Total"})
        record.addResultTitle(t);
    record.setIncremental(1);
    ASSERT_EQ(info->initFrom(&record), com::S_OK);
    EXPECT_EQ(info->ResultTitleCount(), 3);
    // Titles are numbered from 1: 1 is Positive and 3 is Total. With three titles, 0 and 4 are out
    // of range and give a null text.
    EXPECT_EQ(info->ResultTitle(1), "Positive");
    EXPECT_EQ(info->ResultTitle(3), "Total");
    EXPECT_TRUE(info->ResultTitle(0).isNull());
    EXPECT_TRUE(info->ResultTitle(4).isNull());
    EXPECT_EQ(info->Incremental(), 1);
    // Copying appends to the titles already there and does not replace them: 3 + 3 = 6. A caller
    // that wants a clean list needs a new object.
    info->initFrom(&record);
    EXPECT_EQ(info->ResultTitleCount(), 6);

    zelt::ZeltImage image;
    EXPECT_TRUE(image.filename().isNull());
    // The edges are independent numbers: a left of 10 with a right of 5 is kept as put, neither
    // swapped nor refused.
    image.setLeft(10);
    image.setRight(5);
    EXPECT_EQ(image.left(), 10);
    EXPECT_EQ(image.right(), 5);
    EXPECT_EQ(image.top(), 0);
}

TEST(InfoObject, TextsAreKeptUpToTheirFirstNullCharacter)
{
    auto info = com::make<zelt::ZeltInfo>();
    auto image = com::make<zelt::ZeltImage>();
    // A five-character text with the null in the middle. Only "ab" may come back, because the part
    // after the null is not kept.
    const QString text = QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd");
    // The plain pointers are valid because info and image hold their objects until the end of the
    // test.
    for (const auto& [object, id] : std::vector<std::pair<com::IDispatchable*, com::DispId>>{
             {info.get(), zelt::info::kTitle},
             {info.get(), zelt::info::kDescription},
             {info.get(), zelt::info::kDllName},
             {info.get(), zelt::info::kVersionNum},
             {image.get(), zelt::image::kFilename}}) {
        SCOPED_TRACE(id);
        std::vector<QVariant> args{text};
        ASSERT_EQ(com::invoke(*object, id, com::InvokeKind::PropertyPut, args).hr, com::S_OK);
        EXPECT_EQ(com::invoke(*object, id, com::InvokeKind::PropertyGet).value.toString(), "ab");
        // A null text must come back as null, not as an empty text; reading the old "ab" would
        // mean that the put was ignored.
        args = {QString()};
        ASSERT_EQ(com::invoke(*object, id, com::InvokeKind::PropertyPut, args).hr, com::S_OK);
        EXPECT_TRUE(com::invoke(*object, id, com::InvokeKind::PropertyGet).value.toString().isNull());
    }
}

} // namespace

namespace {

// The title information and the result note their creation and end on the trace channel.
TEST(ValueObjectLifetime, CreationAndEndAreTraced)
{
    // A process of its own, so that the channel reads its switch after it is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the variable set there does not reach the other tests.
    // It has to end in exit, because a block that returns fails the test. Each object is released
    // before the next is made, so the expected output pairs every creation with its end, in this
    // order.
    EXPECT_EXIT(
        {
            setenv("LUCIVUE_DEBUG_OUTPUT", "1", 1);
            com::make<zelt::ZeltInfo>().reset();
            com::make<ZeltResult>().reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "ZeltInfo Constructor\nZeltInfo Destructor\nZeltResult Constructor\nZeltResult Destructor\n");
}

// A progress report and a status object note their creation and end like the other values.
TEST(ValueObjectLifetime, ProgressAndStatusAreTraced)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's standard error, so the trace has to be written
    // there. Changing the wording or the order of these lines breaks the match.
    EXPECT_EXIT(
        {
            setenv("LUCIVUE_DEBUG_OUTPUT", "1", 1);
            com::make<zelt::ZeltProgress>().reset();
            com::make<zelt::ZeltStatus>().reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "ZeltProgress Constructor\nZeltProgress Destructor\nZeltStatus Constructor\nZeltStatus Destructor\n");
}

} // namespace
