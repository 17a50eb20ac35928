#pragma once
// One curve of a plot (coclass `PlotDataSeries`): a description, a colour, an id and one axis
// data per axis of the plot, written as the `Series` element.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/annotations/BackRef.h"
#include "viewport/annotations/PlotAxisData.h"

class cXmlDomNode;

namespace annotations {

class CPlotDataSeries final : public com::Object {
public:
    CPlotDataSeries() = default;
    ~CPlotDataSeries() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IPlotDataSeries (axis data positions are 1-based)
    int32_t ID() const { return id_; }
    com::HResult setID(int32_t value);
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    QString Description() const { return description_; }
    com::HResult setDescription(const QString& value);
    // The colour with red and blue exchanged (0x00BBGGRR), as charts take it; -1: none.
    int32_t Color() const { return colorDisplay_; }
    // Takes the colour as 0x00RRGGBB.
    com::HResult setColor(int32_t value);
    QString XML() const;
    com::HResult setXML(const QString& text);
    com::Result<com::Ptr<CPlotAxisData>> AxisData(int32_t index) const;
    int32_t AxisDataCount() const { return static_cast<int32_t>(axisData_.size()); }
    com::HResult setParentPlot(CPlot* plot);
    com::Result<com::Ptr<CPlotAxisData>> AddNewAxisData();

    // The colour as put (0x00RRGGBB), -1 for none; written as `ColorRGB`.
    int32_t ColorRGB() const { return colorPut_; }

    // Appends the `Series` element (UTF-8).
    void writeXml(std::string& out) const;
    // Reads a `Series` element at `scope` or below it; its axis data follow those the series has.
    com::HResult readXml(const pugi::xml_node& scope);
    // Gives the server's ids from one reply `Series` element to axis data with temporary ids.
    bool ApplySavedXML(const cXmlDomNode& node);

    CPlot* parentPtr() const { return parent_.get(); }

private:
    int32_t dataServerVersion();

    int32_t dirty_ = 0;
    QString description_;
    int32_t colorPut_ = -1;
    int32_t colorDisplay_ = -1;
    int32_t id_ = 0;
    int32_t axisDataCounter_ = 0;
    int32_t dataServerVersion_ = -1;
    std::vector<com::Ptr<CPlotAxisData>> axisData_;
    BackRef<CPlot> parent_;
};

} // namespace annotations
