#pragma once
// One axis of a plot (coclass `PlotAxis`): label, value range, two kind codes, the data
// dimension it belongs to and its tick labels, written as the `Axis` element.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/annotations/BackRef.h"

namespace annotations {

class CPlotAxis final : public com::Object {
public:
    struct _ticklabel {
        int32_t Id = 0;
        QString Name;
    };

    CPlotAxis() = default;
    ~CPlotAxis() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IPlotAxis (tick label positions are 1-based)
    int32_t Dirty() const { return dirty_; }
    com::HResult setDirty(int32_t value);
    QString Label() const { return label_; }
    com::HResult setLabel(const QString& value);
    double MinValue() const { return minValue_; }
    com::HResult setMinValue(double value);
    double MaxValue() const { return maxValue_; }
    com::HResult setMaxValue(double value);
    int32_t Scale() const { return scale_; }
    com::HResult setScale(int32_t value);
    int32_t Type() const { return type_; }
    com::HResult setType(int32_t value);
    int32_t TickLabelCount() const { return static_cast<int32_t>(tickLabels_.size()); }
    // E_INVALIDARG below 1, S_FALSE above the count.
    com::Result<QString> TickLabel(int32_t index) const;
    com::HResult AddTickLabel(const QString& name);
    QString XML() const;
    com::HResult setXML(const QString& text);
    com::HResult setParentPlot(CPlot* plot);
    int32_t ID() const { return id_; }
    com::HResult setID(int32_t value);
    int32_t Dimension() const { return dimension_; }
    com::HResult setDimension(int32_t value);

    // Appends the `Axis` element (UTF-8).
    void writeXml(std::string& out) const;
    // Reads the first elements of the axis's names at `scope` or below it; the tick labels
    // are replaced.
    com::HResult readXml(const pugi::xml_node& scope);

    CPlot* parentPtr() const { return parent_.get(); }
    const std::vector<_ticklabel>& tickLabels() const { return tickLabels_; }

private:
    int32_t dataServerVersion();

    int32_t dirty_ = 0;
    QString label_;
    std::vector<_ticklabel> tickLabels_;
    double minValue_ = 0.0;
    double maxValue_ = 0.0;
    int32_t scale_ = 0;
    int32_t type_ = 0;
    int32_t tickLabelCounter_ = 0;
    int32_t dataServerVersion_ = -1;
    int32_t id_ = 0;
    int32_t dimension_ = 0;
    BackRef<CPlot> parent_;
};

} // namespace annotations
