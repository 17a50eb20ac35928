#pragma once
// What the plot window hands its chart for one plot of a layer: the checks that refuse a plot
// the chart cannot draw (with the message the user is shown), and the axes, series, bar widths,
// legend and data sets worked out from the plot. Kept apart from the window so the rules can be
// checked without a chart.
#include <array>
#include <cstdint>
#include <vector>

#include <QRgb>
#include <QString>
#include <QStringList>

namespace annotations {
class CPlot;
}

namespace annotationwindows {

struct PlotAxisDrawing {
    bool present = false;
    QString title;
    bool logarithmic = false;
    bool text = false;       // tick labels instead of numbers
    QStringList tickLabels;  // a text axis: the labels at 0, 1, 2, ...
    double minimum = 0.0;
    double maximum = 0.0;
    int decimals = -1;       // -1: the chart's own number of label decimals
    double tickStep = 1.0;
};

struct PlotSeriesDrawing {
    QString name;            // as the legend shows it
    QRgb colour = 0;
    int32_t marker = 0;      // marker style code of a scatter plot
    std::vector<double> x;
    std::vector<double> y;
};

// One data set as the chart receives it. Grouped bars go as one set whose Y values hold every
// series interleaved point by point.
struct PlotDataSet {
    int index = 0;
    QString name;
    std::vector<double> x;
    std::vector<double> y;
    int points = 0;
    int seriesCount = 1;
};

struct PlotDrawing {
    enum Type { Histogram = 0, Scatter = 1, Line = 2 };
    QString title;
    int type = Histogram;
    bool grouped = false;    // a histogram of two or more series, drawn as groups of bars
    std::array<PlotAxisDrawing, 2> axes;
    std::vector<PlotSeriesDrawing> series;
    double barWidth = 0.0;   // a single histogram's bars
    double groupBarWidth = 0.0; // one bar of a group
    QString legendText;      // each name followed by a carriage return
    QString longestName;
    std::vector<PlotDataSet> dataSets;
};

struct PlotDrawingResult {
    bool drawn = false;
    // What the user is told when the plot is refused; empty for a silent refusal.
    QString message;
    PlotDrawing drawing;
};

// Colour and marker tables of the data series, used in order (series i takes i mod size).
struct PlotStyleTables {
    std::array<QRgb, 5> colours{};
    std::array<int32_t, 9> markers{};
};

// The maximum number of data series a plot may have.
inline constexpr int kMaxPlotSeries = 32;

PlotDrawingResult BuildPlotDrawing(const annotations::CPlot* plot, const PlotStyleTables& tables);

// Decimals of a number axis's labels by its maximum; -1 leaves the chart's own.
int AxisLabelDecimals(double maximum);

// The print margins, as fractions of a portrait letter page (8.5 x 11 inches), that centre a
// chart of w x h whole inches: left, top, right, bottom.
struct PrintMargins {
    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;
};
PrintMargins CentredPrintMargins(double widthInches, double heightInches);

} // namespace annotationwindows
