// The analysis window's handling of the framework's events, fed with real result and progress
// objects of the framework module: summary metrics as layer attributes, region results with the
// grid refreshed every 50 regions, plots with their series, the markup of the layer or of one
// region, failures and server-job progress.
#include "AnalysisTestSupport.h"

#include <QDateTime>
#include <QPushButton>

#include "platform/com/ClassFactory.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plot.h"
#include "viewport/annotations/PlotAxisData.h"
#include "viewport/annotations/PlotDataSeries.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace {

using namespace analysis_test;
using analysis::ZeltObject;
using ::annotations::CAnnotation;

// Creates the framework's result object by its ProgID and fills it from the XML through its own
// init call, so the window parses what a real run would hand it. The checks are EXPECT and not
// ASSERT because ASSERT returns without a value and cannot stand in a function that returns one; a
// failed creation is reported and the function goes on.
ZeltObject makeResult(const QString& xml)
{
    com::DispatchPtr created;
    EXPECT_EQ(com::createInstance(zelt::kResultProgId, created), com::S_OK);
    ZeltObject result(created);
    EXPECT_EQ(result.call(zelt::result::kInit, {xml}).hr, com::S_OK);
    return result;
}

// The defaults give a plain progress report: status 0 and no description. A caller that passes a
// negative status, such as -5001 below, gets the failure branch of the window instead.
ZeltObject makeProgress(int percent, int status = 0, const QString& description = {})
{
    com::DispatchPtr created;
    EXPECT_EQ(com::createInstance(zelt::kProgressProgId, created), com::S_OK);
    ZeltObject progress(created);
    progress.put(zelt::progress::kPercentComplete, percent);
    progress.put(zelt::progress::kStatus, status);
    progress.put(zelt::progress::kStatusDescription, description);
    return progress;
}

// Builds the metric list shared by summary and region results; an empty list gives an
// AttributeList element without children. Names and values go in unescaped, so they must hold no
// XML markup characters.
QString attributes(std::initializer_list<std::tuple<const char*, const char*, int>> metrics)
{
    QString text = QStringLiteral("<AttributeList>");
    // Both strings are filled in by a single arg call, so a percent sign followed by a digit in a
    // name would not be taken for a marker when the value goes in. The number then takes the
    // marker that is left, %3: {"Area", "3.5", 255} ends with DisplayColor="255".
    for (auto [name, value, colour] : metrics)
        text += QStringLiteral("<Attribute Name=\"%1\" Value=\"%2\" DisplayColor=\"%3\"/>")
                    .arg(QString::fromLatin1(name), QString::fromLatin1(value))
                    .arg(colour);
    return text + QStringLiteral("</AttributeList>");
}

// A region result in which the input region and the plots vary. The three vertices and the two
// metrics, Count and Area in this order, are fixed, and the region test below checks them by
// number and position.
QString regionResult(int inputRegion, const QString& plots = {})
{
    // The arg call applies to this first literal alone, before the pieces are joined, so percent
    // signs in the plots text are left as they are.
    return QStringLiteral("<ZeltResult Type=\"Region\"><RegionId>0</RegionId><InputRegionId>%1</InputRegionId>"
                          "<NegativeRegion>False</NegativeRegion>")
               .arg(inputRegion) +
           attributes({{"Count", "12", 0}, {"Area", "3.5", 255}}) +
           QStringLiteral("<Region><VertexList>(10,10)(90,10)(90,80)</VertexList></Region><ZeltPlotList>") + plots +
           QStringLiteral("</ZeltPlotList></ZeltResult>");
}

// Adds to the base fixture a layer that the window writes its results to and that the tests
// inspect directly.
class ResultEvents : public AnalysisTest {
protected:
    // Each test calls this first. It opens the window, swaps in an annotation window that counts
    // refreshes, and makes the new layer both the selected one and the result target. The markup
    // test depends on these two being the same layer at the start.
    analysis::AnalysisWindow& prepare()
    {
        analysis::AnalysisWindow& w = openWindow();
        frame->neighbours.annotations = std::make_unique<RecordingAnnotationWindow>(refreshes);
        resultLayer = layers()->AddNew().value;
        resultLayer->Select();
        w.ResultAnnotation = resultLayer;
        return w;
    }
    // Set by prepare() and not to be used before it.
    com::Ptr<CAnnotation> resultLayer;
};

// The same summary is sent twice and tune mode is the one thing changed between, so the count
// going from 0 to 3 is due to the mode. Tune mode is still on for the region result at the end,
// which shows that it does not open the way for regions.
TEST_F(ResultEvents, SummaryMetricsBecomeLayerAttributesInTuneModeOnlyBeforeARun)
{
    analysis::AnalysisWindow& w = prepare();
    const QString summary = QStringLiteral("<ZeltResult Type=\"Summary\">") +
                            attributes({{"A", "1", 0}, {"B", "2.5", 65280}, {"C", "x", 0}}) +
                            QStringLiteral("<ZeltPlotList/></ZeltResult>");
    // No Run yet and no tuning: not taken.
    w.OnResultEvent(makeResult(summary));
    EXPECT_EQ(resultLayer->Attributes()->Count(), 0);
    w.bTuneMode = true;
    w.OnResultEvent(makeResult(summary));
    ASSERT_EQ(resultLayer->Attributes()->Count(), 3);
    // This list counts from 0, while the Item() calls elsewhere in these tests count from 1.
    const auto& list = resultLayer->Attributes()->attributes();
    EXPECT_EQ(list[0]->ID(), QStringLiteral("A"));
    EXPECT_EQ(list[1]->Value(), QStringLiteral("2.5"));
    EXPECT_EQ(list[1]->DisplayColor(), 65280);
    EXPECT_EQ(list[2]->DisplayColor(), list[0]->DisplayColor()); // colour 0 leaves the default
    // One refresh of each kind after two summaries: the summary that was not taken refreshed
    // nothing.
    EXPECT_EQ(refreshes.layers, 1);
    EXPECT_EQ(refreshes.attributes, 1);
    // Region results are taken only after a Run.
    w.OnResultEvent(makeResult(regionResult(1)));
    EXPECT_EQ(resultLayer->Regions()->Count(), 0);
}

// Results 1 to 49 refresh the grid one by one, then 50 and 100 do, which makes 51 for 120 results.
// The last 20 would stay unseen without the refresh that comes with the final progress event.
TEST_F(ResultEvents, RegionResultsRefreshTheGridForTheFirst49AndEveryFiftieth)
{
    analysis::AnalysisWindow& w = prepare();
    // A run of the fixture over the entire image sets the window up to take region results.
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    click(w.optRoaImage);
    click(w.cmdAnalyzeCancel);
    // The run has to end before results are fed by hand, or its own events would mix with them.
    ASSERT_TRUE(waitForStatus(QStringLiteral("Analysis Complete")));
    // Points the window at the fixture's layer again after the run, so that the 120 regions are
    // counted on a layer that starts without any.
    w.ResultAnnotation = resultLayer;
    // Clears whatever the run itself refreshed; the sums below start from zero.
    refreshes = {};
    // Starting at 1 makes the input region id equal to the region's position in the collection, so
    // Item(7) must carry id 7.
    for (int i = 1; i <= 120; ++i)
        w.OnResultEvent(makeResult(regionResult(i)));
    ASSERT_EQ(resultLayer->Regions()->Count(), 120);
    EXPECT_EQ(refreshes.regionsGrid, 49 + 2);
    // Reaching 100 percent refreshes the grid once more, for results 101 to 120.
    w.OnProgressEvent(makeProgress(100));
    EXPECT_EQ(refreshes.regionsGrid, 49 + 2 + 1);
    EXPECT_EQ(w.statusText(), QStringLiteral("Analysis Complete"));

    const com::Ptr<::annotations::CRegion> region = resultLayer->Regions()->Item(7).value;
    EXPECT_EQ(region->InputRegionId(), 7);
    EXPECT_EQ(region->VertexCount(), 3);
    ASSERT_EQ(region->Attributes()->Count(), 2);
    // Metrics go under the layer's headers, found by name or made once.
    const auto headers = resultLayer->Regions()->AttributeHeaders();
    // A region's attribute holds the id of a header and not the metric's name, so the name is
    // reached through the header. The index found counts from 1 and fits Item(); the check for
    // more than 0 must come before it is used.
    const int16_t count = analysis::FindHeaderIndex(*headers, region->Attributes()->attributes()[0]->ID());
    ASSERT_GT(count, 0);
    EXPECT_EQ(headers->Item(count).value->Name(), QStringLiteral("Count"));
    EXPECT_EQ(region->Attributes()->attributes()[1]->DisplayColor(), 255);
    // Region 120 has the same header id for its first metric as region 7, so repeated names did
    // not create further headers.
    EXPECT_EQ(resultLayer->Regions()->Item(120).value->Attributes()->attributes()[0]->ID(),
              region->Attributes()->attributes()[0]->ID());
}

TEST_F(ResultEvents, PlotsCarryAxesAndSeriesPointsWithOrWithoutBlanks)
{
    analysis::AnalysisWindow& w = prepare();
    w.bTuneMode = true;
    // Two axes and three series, one for each case: s1 has a blank between its points, s2 has a
    // second point with one number missing, and the last has no points.
    const QString plot = QStringLiteral(
        "<ZeltPlot Id=\"1\"><MetaData><Title>Histogram</Title><Description>d</Description><Type>2</Type></MetaData>"
        "<ZeltAxisList><ZeltAxis><Label>x</Label><Dimension>0</Dimension><DataType>0</DataType><Scale>0</Scale>"
        "<Min>0</Min><Max>10</Max><LabelList/></ZeltAxis><ZeltAxis><Label>y</Label><Dimension>1</Dimension>"
        "<DataType>0</DataType><Scale>0</Scale><Min>0</Min><Max>5</Max><LabelList/></ZeltAxis></ZeltAxisList>"
        "<ZeltDataSeriesList><ZeltDataSeries><Label>s1</Label><ColorRGB>255</ColorRGB><Data>(1,2) (3,4)</Data>"
        "</ZeltDataSeries><ZeltDataSeries><Label>s2</Label><ColorRGB>7</ColorRGB><Data>(1,2)(3)</Data>"
        "</ZeltDataSeries><ZeltDataSeries><Label>e</Label><ColorRGB>9</ColorRGB><Data></Data></ZeltDataSeries>"
        "</ZeltDataSeriesList></ZeltPlot>");
    // Tune mode lets the summary in without a run. It carries no metrics, so the plot alone is
    // under test.
    w.OnResultEvent(makeResult(QStringLiteral("<ZeltResult Type=\"Summary\">") + attributes({}) +
                               QStringLiteral("<ZeltPlotList>") + plot + QStringLiteral("</ZeltPlotList></ZeltResult>")));
    ASSERT_EQ(resultLayer->Plots()->Count(), 1);
    const com::Ptr<::annotations::CPlot> p = resultLayer->Plots()->Item(1).value;
    EXPECT_EQ(p->Title(), QStringLiteral("Histogram"));
    EXPECT_EQ(p->DimensionCount(), 2);
    EXPECT_EQ(p->AxisCount(), 2);
    ASSERT_EQ(p->DataSeriesCount(), 3);
    // The framework hands the series out in its own order; they are found by label.
    auto series = [&](const QString& label) {
        // Searches from 1 and gives a null pointer when no description matches, which is why the
        // results are checked before use.
        for (int32_t k = 1; k <= p->DataSeriesCount(); ++k)
            if (p->DataSeries(k).value->Description() == label)
                return p->DataSeries(k).value;
        return com::Ptr<::annotations::CPlotDataSeries>();
    };
    const com::Ptr<::annotations::CPlotDataSeries> s1 = series(QStringLiteral("s1"));
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->ColorRGB(), 255); // the colour as it was put
    ASSERT_EQ(s1->AxisDataCount(), 2);
    // Points are stored by axis and not by point: (1,2) (3,4) becomes 1, 3 on the first axis and
    // 2, 4 on the second.
    EXPECT_EQ(s1->AxisData(1).value->Data().toList(), (QVariantList{1.0, 3.0}));
    EXPECT_EQ(s1->AxisData(2).value->Data().toList(), (QVariantList{2.0, 4.0}));
    // A point short of numbers counts the missing one as 0; an empty series stays empty.
    ASSERT_TRUE(series(QStringLiteral("s2")));
    EXPECT_EQ(series(QStringLiteral("s2"))->AxisData(2).value->Data().toList(), (QVariantList{2.0, 0.0}));
    // The series without points is looked up by an empty description, although its XML has the
    // label e: its label is not carried over.
    const com::Ptr<::annotations::CPlotDataSeries> empty = series(QString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->AxisDataCount(), 0);
}

// One layer goes through three states in turn: selected, not selected, and tune mode. The order
// matters, since the last check compares with the path stored by the second step.
TEST_F(ResultEvents, MarkupGoesToTheLayerOrItsRegionAndOverTheImageOnlyWhenSelected)
{
    analysis::AnalysisWindow& w = prepare();
    const com::Ptr<::annotations::CRegion> region = resultLayer->Regions()->AddNew().value;
    // The second argument of OnMarkupReady is matched with this id: 5 stores the path in the
    // region and leaves the layer's own path empty, while 0 stores it in the layer.
    region->setInputRegionId(5);
    // A markup file that the viewer cannot open: the path stays recorded, the user is told.
    const QString path = QString::fromStdString(env.path("markup.kvd").string());
    w.OnMarkupReady(path, 5);
    EXPECT_EQ(region->ImageLocation(), path);
    EXPECT_TRUE(resultLayer->MarkupImagePath().isEmpty());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Unable to open overlay image '") + path + QStringLiteral("'."));
    // Another layer selected: the path is kept, no overlay is tried.
    dialogs.clear();
    // The new layer takes the selection but does not become the result layer, so the path still
    // goes to resultLayer. The messages were cleared just before, so the empty list speaks for
    // this call alone.
    layers()->AddNew().value->Select();
    w.OnMarkupReady(path, 0);
    EXPECT_EQ(resultLayer->MarkupImagePath(), path);
    EXPECT_TRUE(dialogs.messages().empty());
    // In tune mode the markup belongs to the tuning window.
    QString tuned;
    w.showTuningMarkup = [&](const QString& p) { tuned = p; };
    w.bTuneMode = true;
    w.OnMarkupReady(QStringLiteral("/t.kvd"), 0);
    EXPECT_EQ(tuned, QStringLiteral("/t.kvd"));
    // Still the path from the step before: tune mode passed the new one to the callback and left
    // the layer alone.
    EXPECT_EQ(resultLayer->MarkupImagePath(), path);
}

TEST_F(ResultEvents, FailedProgressAndServerJobProgress)
{
    analysis::AnalysisWindow& w = prepare();
    w.OnProgressEvent(makeProgress(40));
    EXPECT_EQ(w.statusText(), QStringLiteral("Analyzing 40%"));
    EXPECT_EQ(w.ProgressBar1->value(), 40);
    // Same percentage as before, but the status decides: the bar drops from 40 to 0 and the
    // description becomes the text of the message.
    w.OnProgressEvent(makeProgress(40, -5001, QStringLiteral("Input Error: no dye")));
    EXPECT_EQ(w.statusText(), QStringLiteral("Analysis Failed"));
    EXPECT_EQ(w.ProgressBar1->value(), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Input Error: no dye"));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Critical);

    // Job progress of 0 means idle, values such as 37 mean running and lock the choice of
    // algorithm, and the end frees it again.
    w.RemoteAlgorithmProgress(0);
    EXPECT_EQ(w.statusText(), QStringLiteral("Ready"));
    EXPECT_TRUE(w.cmdChooseAlgorithm->isEnabled());
    w.RemoteAlgorithmProgress(37);
    EXPECT_EQ(w.statusText(), QStringLiteral("Analyzing 37%"));
    EXPECT_FALSE(w.cmdChooseAlgorithm->isEnabled());
    // A value above 100 counts as complete and the bar stops at 100.
    w.RemoteAlgorithmProgress(250);
    EXPECT_EQ(w.statusText(), QStringLiteral("Analysis Complete"));
    EXPECT_EQ(w.ProgressBar1->value(), 100);
    EXPECT_TRUE(w.cmdChooseAlgorithm->isEnabled());
}

// Plain functions, tested without a window.
TEST(AnalysisHelpers, SeriesDataAndMarkupNames)
{
    using analysis::ParseSeriesData;
    EXPECT_EQ(ParseSeriesData(QStringLiteral("(1,2) (3,4)"), 2), ParseSeriesData(QStringLiteral("(1,2)(3,4)"), 2));
    EXPECT_EQ(ParseSeriesData(QStringLiteral("(1,2)  (3,4)"), 2),
              (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
    // The second argument is the number of values a point must have; the two missing ones are
    // filled with 0.
    EXPECT_EQ(ParseSeriesData(QStringLiteral("(5)"), 3), (std::vector<std::vector<double>>{{5, 0, 0}}));
    // A plug-in's long run of blanks, and more numbers than a plot can hold: parsed in one pass
    // and cut at the bound.
    EXPECT_EQ(ParseSeriesData(QStringLiteral("(1,2)") + QString(1 << 20, QLatin1Char(' ')) + QStringLiteral("(3,4)"), 2),
              (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
    QString many;
    for (int i = 0; i < 1 << 16; ++i)
        many += QStringLiteral("(7)");
    // 65536 points widened to 65536 values each would make 2^32 numbers, so the parser has to drop
    // points at the end.
    const std::vector<std::vector<double>> cut = ParseSeriesData(many, 1 << 16);
    // Points kept times 65536 values per point gives the total, widened to 64 bits before the
    // shift so that it cannot overflow. It must meet the bound exactly.
    EXPECT_EQ(int64_t(cut.size()) << 16, analysis::kMaxSeriesValues);
    EXPECT_EQ(cut.back().front(), 7.0);
    const QDateTime when(QDate(2026, 3, 4), QTime(17, 5, 9));
    // The folder may end with a slash or not, as here and below; the name gets one separator in
    // both cases. The stamp pads with zeros, so 17:05:09 becomes 170509.
    EXPECT_EQ(analysis::MarkupFileName(QStringLiteral("/m/"), QStringLiteral("Halmet 2004"), when),
              QStringLiteral("/m/Halmet 2004 (20260304_170509).kvd"));
    // A title cannot lead the file out of the markup folder.
    EXPECT_EQ(analysis::MarkupFileName(QStringLiteral("/m"), QStringLiteral("../x/y"), when),
              QStringLiteral("/m/.._x_y (20260304_170509).kvd"));
    // Slashes become underscores while dots inside a longer title stay, as in the case above. A
    // title that is just two dots is replaced as a whole.
    EXPECT_EQ(analysis::MarkupFileName(QStringLiteral("/m"), QStringLiteral(".."), when),
              QStringLiteral("/m/_ (20260304_170509).kvd"));
}

} // namespace
