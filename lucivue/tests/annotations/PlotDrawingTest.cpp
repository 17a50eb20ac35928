// The checks and the layout the plot window hands its chart.
#include <gtest/gtest.h>

#include <functional>

#include "annotations/PlotDrawing.h"
#include "tests/annotations/PlotTestSupport.h"

namespace {

using annotations::CPlot;
using annotationwindows::BuildPlotDrawing;
using annotationwindows::PlotDrawing;
using annotationwindows::PlotStyleTables;
using namespace plot_test;

// Five colours and nine markers: the lengths differ, so the two tables wrap at different series.
// Their order matters too, because the cycling test names the exact entries it expects.
PlotStyleTables tables()
{
    PlotStyleTables t;
    t.colours = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    t.markers = {3, 2, 1, 4, 5, 6, 7, 8, 9};
    return t;
}

struct RefusalCase {
    // Names the case in the failure output, since all the cases run in one loop.
    const char* name;
    std::function<void(CPlot&)> make;
    QString message; // empty: refused silently
};

TEST(PlotDrawing, RefusedPlotsGiveTheirMessages)
{
    // Each plot breaks one rule and keeps the others. The first has a complete series, for
    // example, so its single axis is the reason it is refused.
    const RefusalCase cases[] = {
        {"one axis", [](CPlot& p) { addAxis(p, 0, 1); addSeries(p, {1}, {1}); }, QString()},
        {"no series", [](CPlot& p) { fillPlot(p, 0, 0); }, QStringLiteral("Invalid plot - no data series are specified")},
        {"33 series", [](CPlot& p) { fillPlot(p, 1, 33); },
         QStringLiteral("Invalid plot - more than 32 data series specified")},
        {"type 7", [](CPlot& p) { fillPlot(p, 7, 1); }, QStringLiteral("Unsupported plot type - 7")},
        {"no Y data",
         [](CPlot& p) {
             // The first series is complete and the second gets X values alone. The expected
             // message calls the second one "1", so an unnamed series is reported by its
             // zero-based position, unlike the "Data series 2" it would carry in a legend.
             fillPlot(p, 2, 1);
             const auto s = p.AddNewDataSeries().value;
             s->AddNewAxisData().value->setData(values({1, 2}));
         },
         QStringLiteral("Invalid plot - no data for data series \"1\"")},
        {"counts differ",
         [](CPlot& p) {
             // With no filler series the uneven one comes first, and the message quotes its
             // description instead of a number.
             fillPlot(p, 2, 0);
             addSeries(p, {1, 2, 3}, {1, 2}, QStringLiteral("Nuclei"));
         },
         QStringLiteral("Invalid plot - Number of X values does not equal number of Y values for data series \"Nuclei\"")},
    };
    for (const RefusalCase& c : cases) {
        // A new plot for each case, because the builders only add axes and series and never clear
        // them.
        CPlot plot;
        c.make(plot);
        const auto r = BuildPlotDrawing(&plot, tables());
        EXPECT_FALSE(r.drawn) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
}

TEST(PlotDrawing, ThirtyTwoSeriesAreDrawnAndColoursCycle)
{
    CPlot plot;
    // 32 is the largest count accepted; the refusal cases above cover 33.
    fillPlot(plot, 1, 32);
    // DataSeries counts from 1, so this colours the series found at drawing.series[1].
    plot.DataSeries(2).value->setColor(0x112233); // put as RGB
    const auto r = BuildPlotDrawing(&plot, tables());
    ASSERT_TRUE(r.drawn) << r.message.toStdString();
    ASSERT_EQ(r.drawing.series.size(), 32u);
    EXPECT_EQ(r.drawing.series[0].colour, qRgb(255, 0, 0));
    EXPECT_EQ(r.drawing.series[1].colour, qRgb(0x11, 0x22, 0x33)); // its own colour
    // Index 5 with five colours gives 5 % 5 = 0. The series with its own colour still uses up its
    // place in the cycle.
    EXPECT_EQ(r.drawing.series[5].colour, qRgb(255, 0, 0));         // the sixth takes the first again
    // Index 10 with nine markers gives 10 % 9 = 1, the second marker, whose value is 2.
    EXPECT_EQ(r.drawing.series[10].marker, 2);
    EXPECT_EQ(r.drawing.series[0].name, QStringLiteral("Data series 1"));
    EXPECT_EQ(r.drawing.dataSets.size(), 32u);
    // Data sets are numbered from 0 while the default series names start at 1, so the last of 32
    // is DataSet31.
    EXPECT_EQ(r.drawing.dataSets[31].name, QStringLiteral("DataSet31"));
}

TEST(PlotDrawing, LongNamesAreCutAndMakeTheLegend)
{
    CPlot plot;
    fillPlot(plot, 2, 0);
    // Ten characters over the limit: names keep their first 40.
    const QString fifty(50, QChar(u'n'));
    addSeries(plot, {1}, {1}, fifty);
    addSeries(plot, {1}, {1});
    const auto r = BuildPlotDrawing(&plot, tables());
    ASSERT_TRUE(r.drawn);
    EXPECT_EQ(r.drawing.series[0].name, fifty.left(40));
    EXPECT_EQ(r.drawing.longestName, fifty.left(40));
    // Each legend entry ends in a carriage return, the last one included, and the unnamed second
    // series gets its one-based default name.
    EXPECT_EQ(r.drawing.legendText, fifty.left(40) + QStringLiteral("\rData series 2\r"));
}

TEST(PlotDrawing, SingleHistogramBarsAndGroupedBarsInOneInterleavedSet)
{
    CPlot single;
    fillPlot(single, 0, 0);
    addSeries(single, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5});
    auto r = BuildPlotDrawing(&single, tables());
    ASSERT_TRUE(r.drawn);
    EXPECT_FALSE(r.drawing.grouped);
    // The axis range is shared among the bars and 85% of each share is filled: 10 / 5 * 0.85 =
    // 1.7.
    EXPECT_DOUBLE_EQ(r.drawing.barWidth, 10.0 / 5 * 0.85);
    CPlot wide;
    fillPlot(wide, 0, 0);
    // Two bars would each get 10 / 2 * 0.85 = 4.25, which brings the upper limit into play.
    addSeries(wide, {0, 1}, {1, 2});
    EXPECT_DOUBLE_EQ(BuildPlotDrawing(&wide, tables()).drawing.barWidth, 3.0); // at most 3

    CPlot grouped;
    fillPlot(grouped, 0, 0);
    addSeries(grouped, {1, 2}, {10, 20});
    addSeries(grouped, {1, 2}, {30, 40});
    r = BuildPlotDrawing(&grouped, tables());
    ASSERT_TRUE(r.drawn);
    EXPECT_TRUE(r.drawing.grouped);
    // With two series the second moves half a unit to the right, from 1 and 2 to 1.5 and 2.5, so
    // that its bars stand beside those of the first.
    EXPECT_EQ(r.drawing.series[1].x, (std::vector<double>{1.5, 2.5}));
    ASSERT_EQ(r.drawing.dataSets.size(), 1u);
    EXPECT_EQ(r.drawing.dataSets[0].name, QStringLiteral("DataSet0"));
    // Values are ordered by point, then by series: 10 and 30 belong to the first X value, 20 and
    // 40 to the second. The points field therefore counts X values, not the four entries.
    EXPECT_EQ(r.drawing.dataSets[0].y, (std::vector<double>{10, 30, 20, 40}));
    EXPECT_EQ(r.drawing.dataSets[0].points, 2);
    EXPECT_EQ(r.drawing.dataSets[0].seriesCount, 2);
    // The range is divided by points and then by series, 10 / 2 / 2 = 2.5, which stays below the
    // limit of 3.
    EXPECT_DOUBLE_EQ(r.drawing.groupBarWidth, std::min(3.0, 10.0 / 2 / 2));
    // The X axis grows by one bar width per series to make room for the last group: 10 + 2.5 * 2 =
    // 15.
    EXPECT_DOUBLE_EQ(r.drawing.axes[0].maximum, 10.0 + 2.5 * 2);
}

TEST(PlotDrawing, AxesTakeRangeStepDecimalsAndScale)
{
    struct AxisCase {
        double min, max;
        double wantMax, wantStep;
        int decimals;
    };
    // Equal limits such as 4 and 4 are widened by 1, giving 5. The smaller the range, the more
    // decimals: 0.5 takes one and 0.0005 takes four, while -1 stands in the rows with a maximum of
    // 3 or more.
    const AxisCase cases[] = {
        {0, 3, 3, 1, -1},     {0, 100, 100, 20, -1}, {4, 4, 5, 1, -1},    {0, 0.0005, 0.0005, 1, 4},
        {0, 0.005, 0.005, 1, 3}, {0, 0.05, 0.05, 1, 2}, {0, 0.5, 0.5, 1, 1}, {0, 5, 5, 1, -1},
    };
    for (const AxisCase& c : cases) {
        CPlot plot;
        plot.setType(2);
        addAxis(plot, c.min, c.max);
        // Scale 1 makes the second axis logarithmic; its lower limit is 1 because a logarithmic
        // axis cannot hold zero.
        addAxis(plot, 1, 1000, 1);
        addSeries(plot, {1}, {1});
        const auto r = BuildPlotDrawing(&plot, tables());
        ASSERT_TRUE(r.drawn);
        EXPECT_DOUBLE_EQ(r.drawing.axes[0].maximum, c.wantMax) << c.max;
        EXPECT_DOUBLE_EQ(r.drawing.axes[0].tickStep, c.wantStep) << c.max;
        EXPECT_EQ(r.drawing.axes[0].decimals, c.decimals) << c.max;
        EXPECT_TRUE(r.drawing.axes[1].logarithmic);
        EXPECT_FALSE(r.drawing.axes[0].logarithmic);
    }

    CPlot labelled;
    labelled.setType(1);
    // Type 2 makes this a text axis. Both its limits are 0, so the maximum of 2.25 expected below
    // cannot come from them; it leaves room past the last X value, 2, where label C belongs.
    const auto axis = addAxis(labelled, 0, 0, 0, 2);
    for (const char* l : {"A", "B", "C"})
        axis->AddTickLabel(QString::fromLatin1(l));
    addAxis(labelled, 0, 10);
    addSeries(labelled, {0, 1, 2}, {1, 2, 3});
    const auto r = BuildPlotDrawing(&labelled, tables());
    ASSERT_TRUE(r.drawn);
    EXPECT_TRUE(r.drawing.axes[0].text);
    EXPECT_EQ(r.drawing.axes[0].tickLabels, (QStringList{"A", "B", "C"}));
    EXPECT_DOUBLE_EQ(r.drawing.axes[0].maximum, 2.25);
    EXPECT_DOUBLE_EQ(r.drawing.axes[0].tickStep, 0.5);
}

TEST(PlotDrawing, PrintMarginsCentreTheChartOnALetterPage)
{
    // Margins are fractions of an 8.5 by 11 inch page, right and bottom being measured from the
    // left and top edges. For a width of 5, left is (8.5 - 5) / 2 / 8.5 = 0.206 and right is 1 -
    // 0.206 = 0.794.
    const auto m = annotationwindows::CentredPrintMargins(5, 4);
    EXPECT_NEAR(m.left, 0.206, 0.0005);
    EXPECT_NEAR(m.right, 0.794, 0.0005);
    EXPECT_NEAR(m.top, 0.318, 0.0005);
    EXPECT_NEAR(m.bottom, 0.682, 0.0005);
    // A chart 10 inches wide would give a left margin below zero, so the edges stop at 0 and 1.
    const auto big = annotationwindows::CentredPrintMargins(10, 12);
    EXPECT_EQ(big.left, 0.0);
    EXPECT_EQ(big.right, 1.0);
}

} // namespace
