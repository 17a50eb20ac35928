#pragma once
// One chart of a layer or a region (coclass `Plot`): title, description, kind, number of
// dimensions, its axes and its data series, written as the `Plot` element. Drawing the chart
// is the host's business.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/annotations/BackRef.h"
#include "viewport/annotations/PlotAxis.h"
#include "viewport/annotations/PlotDataSeries.h"

class cXmlDomNode;

namespace annotations {

class CPlot final : public com::Object {
public:
    // The saved state of one plot: its id and its element as it was written then.
    struct Info {
        int32_t ID = 0;
        std::string element;
    };

    CPlot() = default;
    ~CPlot() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IPlot (axis and series positions are 1-based)
    int32_t ID() const { return id_; }
    com::HResult setID(int32_t value);
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    QString Description() const { return description_; }
    com::HResult setDescription(const QString& value);
    QString Title() const { return title_; }
    com::HResult setTitle(const QString& value);
    int32_t Type() const { return type_; }
    com::HResult setType(int32_t value);
    int32_t AxisCount() const { return static_cast<int32_t>(axes_.size()); }
    int32_t DataSeriesCount() const { return static_cast<int32_t>(series_.size()); }
    com::Result<com::Ptr<CPlotDataSeries>> AddNewDataSeries();
    com::Result<com::Ptr<CPlotDataSeries>> DataSeries(int32_t index) const;
    com::Result<com::Ptr<CPlotAxis>> Axis(int32_t index) const;
    com::Result<com::Ptr<CPlotAxis>> AddNewAxis();
    QString XML() const;
    com::HResult setXML(const QString& text);
    com::HResult setParentPlots(CPlots* plots);
    com::Ptr<CPlots> ParentPlots() const;
    int32_t Displayed() const { return displayed_; }
    com::HResult setDisplayed(int32_t value);
    int32_t DimensionCount() const { return dimensionCount_; }
    com::HResult setDimensionCount(int32_t value);

    // Appends the `Plot` element (UTF-8).
    void writeXml(std::string& out) const;
    // Reads the plot's properties, axes and series from the first elements of their names at
    // `scope` or below it; the plot's own changed flag stays as it was.
    com::HResult readXml(const pugi::xml_node& scope);
    // Gives the server's ids from one reply `Plot` element to series, axis data and axes that
    // still carry temporary ids.
    bool ApplySavedXML(const cXmlDomNode& node);

    void MakeInfo(Info& info) const;

    CPlots* parentPtr() const { return parent_.get(); }
    const Lifeline& lifeline() const { return lifeline_; }

private:
    void LearnDataServerVersion();
    int32_t nextChildId(int32_t& counter);

    int32_t dirty_ = 0;
    int32_t displayed_ = 0;
    QString description_;
    QString title_;
    int32_t id_ = 0;
    int32_t axisCounter_ = 0;
    int32_t seriesCounter_ = 0;
    int32_t dataServerVersion_ = -1;
    int32_t dimensionCount_ = 0;
    int32_t type_ = 0;
    std::vector<com::Ptr<CPlotAxis>> axes_;
    std::vector<com::Ptr<CPlotDataSeries>> series_;
    BackRef<CPlots> parent_;
    Lifeline lifeline_;
};

} // namespace annotations
