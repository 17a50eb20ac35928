/*
 * Helpers that build a plot step by step: fillPlot sets the heading fields, then calls addAxis
 * twice and addSeries once per series, which converts its numbers through values. They only
 * append, so the order of calls decides which axis or series comes first.
 */
#pragma once
// Plots built through the annotation model, as an analysis writes them.
#include <vector>

#include <QVariantList>

#include "viewport/annotations/Plot.h"
#include "viewport/annotations/PlotAxis.h"
#include "viewport/annotations/PlotAxisData.h"
#include "viewport/annotations/PlotDataSeries.h"

namespace plot_test {

inline QVariantList values(const std::vector<double>& v)
{
    QVariantList list;
    for (double d : v)
        list << d;
    return list;
}

inline com::Ptr<annotations::CPlotAxis> addAxis(annotations::CPlot& plot, double min, double max, int scale = 0,
                                                 int type = 1)
{
    // The axis already belongs to the plot here; the returned pointer lets a caller set more on
    // it, such as tick labels.
    const com::Ptr<annotations::CPlotAxis> axis = plot.AddNewAxis().value;
    axis->setMinValue(min);
    axis->setMaxValue(max);
    axis->setScale(scale);
    axis->setType(type);
    return axis;
}

inline com::Ptr<annotations::CPlotDataSeries> addSeries(annotations::CPlot& plot, const std::vector<double>& x,
                                                        const std::vector<double>& y, const QString& name = {})
{
    const com::Ptr<annotations::CPlotDataSeries> s = plot.AddNewDataSeries().value;
    s->setDescription(name);
    // X must be added before Y, as the two sets are told apart by their order alone. Their lengths
    // are not compared, which lets a test build an uneven series.
    s->AddNewAxisData().value->setData(values(x));
    s->AddNewAxisData().value->setData(values(y));
    return s;
}

// A plot of `type` with two axes 0..10 and `series` series of three points each.
inline void fillPlot(annotations::CPlot& plot, int type, int series, const QString& title = QStringLiteral("Plot"))
{
    plot.setTitle(title);
    plot.setType(type);
    plot.setDimensionCount(2);
    addAxis(plot, 0, 10);
    addAxis(plot, 0, 10);
    for (int i = 0; i < series; ++i)
        addSeries(plot, {1, 2, 3}, {4, 5, 6});
}

} // namespace plot_test
