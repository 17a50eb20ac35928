#pragma once
// A plot of a result or a region: title, description, type, axes and data series. Written as
// the ZeltPlot element; read from it or from the annotation model's shorter Plot form. Both
// readers add children from the last to the first, so a read reverses the document order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zeltobjects/records/cZeltAxis.h"
#include "zeltobjects/records/cZeltDataSeries.h"

class cXmlNode;

enum Zelt_PLOT_TYPES { Zelt_Plot_Histogram = 0, Zelt_PLOT_ScatterPlot = 1, Zelt_PLOT_LinePlot = 2 };

class cZeltPlot {
public:
    explicit cZeltPlot(int32_t id = 0) : id_(id) {}

    const char* getTitle() const { return title_.c_str(); }
    const char* getDescription() const { return description_.c_str(); }
    int32_t getType() const { return type_; }
    int32_t getDimensionCount() const { return dimensionCount_; }
    int32_t getId() const { return id_; }
    void setTitle(const char* text) { title_ = text ? text : ""; }
    void setDescription(const char* text) { description_ = text ? text : ""; }
    void setType(int32_t type) { type_ = type; }

    // Null when the dimension is not below the dimension count.
    cZeltAxis* addAxis(uint8_t dimension);
    cZeltDataSeries* addDataSeries();
    // The n-th axis (from 0) of that dimension in list order, or null.
    cZeltAxis* getAxis(uint8_t dimension, int32_t n) const;
    int32_t getAxisCount() const { return static_cast<int32_t>(axes_.size()); }
    int32_t getDataSeriesCount() const { return static_cast<int32_t>(dataSeries_.size()); }
    cZeltDataSeries* getDataSeries(int32_t index) const;

    // Replaces `out`; always 0.
    int toXml(std::string& out) const;
    void toXml(cXmlNode& node) const;
    int initFromXml(const char* text);
    // 0, or -1006 for another root, or a missing MetaData or ZeltAxisList.
    int fromXml(const cXmlNode& node);
    // The Plot form; -1006 when the text does not parse, the root is wrong or Axes is missing.
    int fromPlotXml(const char* text);

private:
    std::string title_;
    std::string description_;
    int32_t type_ = 0;
    int32_t dimensionCount_ = 2;
    int32_t id_;
    std::vector<std::unique_ptr<cZeltAxis>> axes_;
    std::vector<std::unique_ptr<cZeltDataSeries>> dataSeries_;
};
