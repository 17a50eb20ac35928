/*
 * Turns a plot model into plain numbers and strings a chart can draw, or into a refusal with an
 * optional message. BuildPlotDrawing drives it: it checks the plot, fills both axes, then copies
 * the series, and only afterwards derives bar widths and data sets, because those need the axis
 * ranges and point counts. Nothing here keeps state or touches a widget, so the outcome depends
 * only on the plot and the style tables passed in. The print margin and label decimal rules are
 * separate calculations that work from sizes and values alone.
 */
#include "annotations/PlotDrawing.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "viewport/annotations/Plot.h"

namespace annotationwindows {

namespace {

using annotations::CPlot;
using annotations::CPlotAxis;
using annotations::CPlotAxisData;
using annotations::CPlotDataSeries;

// Leaves `drawn` false and the drawing empty, so a partly built result never reaches the caller
// together with a message.
PlotDrawingResult refused(QString message)
{
    PlotDrawingResult r;
    r.message = std::move(message);
    return r;
}

// Series colours of the plot model are stored as charts take them: red in the low byte.
QRgb fromChartColour(int32_t colour)
{
    // QRgb keeps red in the high byte, so the bytes are swapped: 0xFF8000 becomes red 0, green
    // 128, blue 255.
    return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void fillAxis(PlotAxisDrawing& axis, const CPlotAxis& model)
{
    axis.present = true;
    axis.title = model.Label();
    axis.logarithmic = model.Scale() == 1;
    if (model.Type() == 2) {
        // Labels fall on whole numbers, with an empty label half way between neighbours.
        axis.text = true;
        // The position in the list is the label's X value, so the order of the model's labels must
        // be kept.
        for (const CPlotAxis::_ticklabel& label : model.tickLabels())
            axis.tickLabels << label.Name;
        axis.minimum = 0.0;
        // Three labels stand at 0, 1 and 2 and give a maximum of 2.25, a little room after the
        // last one.
        axis.maximum = double(axis.tickLabels.size()) - 0.75;
        axis.tickStep = 0.5;
        // Text axes skip the numeric range below and keep `decimals` at -1.
        return;
    }
    axis.minimum = model.MinValue();
    axis.maximum = model.MaxValue();
    // An equal or reversed range is widened to one unit, so the step below and the bar widths
    // start from a positive range.
    if (!(axis.maximum > axis.minimum))
        axis.maximum = axis.minimum + 1.0;
    axis.decimals = AxisLabelDecimals(axis.maximum);
    // Aims at about five whole-number steps, never less than 1: a range of 23 gives 4.6, cut to 4,
    // while a range of 3 gives 0.6, cut to 0 and raised to 1.
    axis.tickStep = std::max(1.0, std::trunc((axis.maximum - axis.minimum) / 5.0));
}

// The values of one axis of a series as doubles (an empty entry counts as 0); nothing when the
// series holds no values for that axis.
std::optional<std::vector<double>> axisValues(const CPlotDataSeries& series, int32_t axis)
{
    const com::Result<com::Ptr<CPlotAxisData>> data = series.AxisData(axis);
    // The failure test comes first, so the pointer is looked at only after a successful call.
    if (data.failed() || !data.value || !data.value->values())
        return std::nullopt;
    std::vector<double> values;
    values.reserve(data.value->values()->size());
    for (const CPlotAxisData::Value& v : *data.value->values())
        values.push_back(v.value_or(0.0));
    return values;
}

} // namespace

int AxisLabelDecimals(double maximum)
{
    // The limits rise, so the first match decides: 0.05 passes the first two tests and gets 2
    // decimals, and a maximum of exactly 1 gets -1.
    if (maximum < 0.001)
        return 4;
    if (maximum < 0.01)
        return 3;
    if (maximum < 0.1)
        return 2;
    if (maximum < 1.0)
        return 1;
    return -1;
}

PrintMargins CentredPrintMargins(double w, double h)
{
    PrintMargins m;
    // A chart 6 inches wide leaves 2.5, so the left margin is 1.25 / 8.5 = 0.147 and the right
    // edge 0.853. A chart wider than the page is clamped to 0 and 1.
    m.left = std::max(0.0, (8.5 - w) / 2.0 / 8.5);
    m.top = std::max(0.0, (11.0 - h) / 2.0 / 11.0);
    m.right = std::min(1.0, m.left + w / 8.5);
    m.bottom = std::min(1.0, m.top + h / 11.0);
    return m;
}

PlotDrawingResult BuildPlotDrawing(const CPlot* plot, const PlotStyleTables& tables)
{
    // A null plot or one without exactly two axes is refused silently, with `drawn` false and no
    // message.
    if (!plot || plot->AxisCount() != 2)
        return {};
    const int n = plot->DataSeriesCount();
    if (n > kMaxPlotSeries)
        return refused(QStringLiteral("Invalid plot - more than 32 data series specified"));
    if (n == 0)
        return refused(QStringLiteral("Invalid plot - no data series are specified"));

    PlotDrawingResult result;
    PlotDrawing& d = result.drawing;
    d.title = plot->Title();
    d.type = plot->Type();
    switch (d.type) {
    case PlotDrawing::Histogram:
        // Set before the series loop, which shifts the X values of grouped bars.
        d.grouped = n >= 2;
        break;
    case PlotDrawing::Scatter:
    case PlotDrawing::Line:
        break;
    default:
        return refused(QStringLiteral("Unsupported plot type - ") + QString::number(d.type));
    }

    for (int a = 0; a < 2; ++a) {
        // The model counts axes and series from 1, the arrays here from 0. An axis that cannot be
        // read keeps `present` false and does not refuse the plot.
        const com::Result<com::Ptr<CPlotAxis>> axis = plot->Axis(a + 1);
        if (axis.succeeded() && axis.value)
            fillAxis(d.axes[size_t(a)], *axis.value);
    }

    int lastPoints = 0;
    for (int i = 0; i < n; ++i) {
        const com::Result<com::Ptr<CPlotDataSeries>> model = plot->DataSeries(i + 1);
        if (model.failed() || !model.value)
            return refused(QStringLiteral("Invalid plot - data series ") + QString::number(i) +
                           QStringLiteral(" is missing"));
        const CPlotDataSeries& s = *model.value;
        const QString description = s.Description();
        const QString errorName = description.isEmpty() ? QString::number(i) : description;
        std::optional<std::vector<double>> x = axisValues(s, 1);
        std::optional<std::vector<double>> y = axisValues(s, 2);
        if (!x || !y)
            return refused(QStringLiteral("Invalid plot - no data for data series \"") + errorName +
                           QStringLiteral("\""));
        PlotSeriesDrawing series;
        // A colour of -1 means the series has none of its own. The tables wrap round: the seventh
        // series (i = 6) takes colour 1 of 5 and marker 6 of 9.
        series.colour = s.Color() != -1 ? fromChartColour(s.Color()) : tables.colours[size_t(i) % tables.colours.size()];
        series.marker = tables.markers[size_t(i) % tables.markers.size()];
        series.name = description.isEmpty() ? QStringLiteral("Data series ") + QString::number(i + 1)
                                            : description.left(40);
        if (series.name.size() > d.longestName.size())
            d.longestName = series.name;
        d.legendText += series.name + QChar(u'\r');
        if (x->size() != y->size())
            return refused(
                QStringLiteral("Invalid plot - Number of X values does not equal number of Y values for data series \"") +
                errorName + QStringLiteral("\""));
        // Groups are centred on their X value when drawn, so this moves each whole group half a
        // unit to the right; the data set built below inherits the shift.
        if (d.grouped) {
            for (double& v : *x)
                v += 0.5;
        }
        series.x = std::move(*x);
        series.y = std::move(*y);
        // Overwritten on each pass, so the last series' point count sets the bar widths.
        lastPoints = int(series.x.size());
        d.series.push_back(std::move(series));
    }

    // Bar widths come from the range of the X axis and the number of points.
    if (d.type == PlotDrawing::Histogram && lastPoints > 0) {
        PlotAxisDrawing& x = d.axes[0];
        // Taken before the maximum is widened. With a range of 10 and 5 points, a single histogram
        // gets bars of 1.7, and two series get bars of 1 each; 3 is the upper limit.
        const double range = x.maximum - x.minimum;
        if (d.grouped)
            d.groupBarWidth = std::min(3.0, range / lastPoints / n);
        else
            d.barWidth = std::min(3.0, range / lastPoints * 0.85);
        // Makes room for one more group on the right. Without groups the bar width is 0 and the
        // axis stays as it was.
        x.maximum += d.groupBarWidth * n;
    }

    if (d.grouped) {
        PlotDataSet set;
        set.name = QStringLiteral("DataSet0");
        set.x = d.series.front().x;
        set.points = int(set.x.size());
        set.seriesCount = n;
        // Series {1, 2} and {3, 4} become {1, 3, 2, 4}. The first series sets the number of
        // points; shorter ones are filled with 0 and longer ones cut.
        for (int p = 0; p < set.points; ++p) {
            for (const PlotSeriesDrawing& s : d.series)
                set.y.push_back(size_t(p) < s.y.size() ? s.y[size_t(p)] : 0.0);
        }
        d.dataSets.push_back(std::move(set));
    } else {
        for (int i = 0; i < n; ++i) {
            PlotDataSet set;
            set.index = i;
            set.name = QStringLiteral("DataSet") + QString::number(i);
            set.x = d.series[size_t(i)].x;
            set.y = d.series[size_t(i)].y;
            set.points = int(set.x.size());
            d.dataSets.push_back(std::move(set));
        }
    }
    // Set only here, after the last check, so each earlier return reports the plot as not drawn.
    result.drawn = true;
    return result;
}

} // namespace annotationwindows
