#pragma once
// The values of one data series along one axis of its plot (coclass `PlotAxisData`): the axis
// it belongs to by `AxisId` and a list of numbers, written as the `AxisData` element.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"

namespace annotations {

class CPlotAxisData final : public com::Object {
public:
    // One value; empty where the stored list holds no number.
    using Value = std::optional<double>;

    CPlotAxisData() = default;
    ~CPlotAxisData() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IPlotAxisData
    int32_t ID() const { return id_; }
    com::HResult setID(int32_t value);
    int32_t Dirty() const { return dirty_; }
    com::HResult setDirty(int32_t value);
    // A list of doubles (empty entries where no number is held); empty before values were stored.
    QVariant Data() const;
    // Takes a list whose entries are numbers or empty; anything else is E_INVALIDARG and
    // changes nothing.
    com::HResult setData(const QVariant& values);
    QString XML() const;
    com::HResult setXML(const QString& text);
    int32_t AxisId() const { return axisId_; }
    com::HResult setAxisId(int32_t value);

    // Appends the `AxisData` element (UTF-8).
    void writeXml(std::string& out) const;
    // Reads the first `AxisData` element at `scope` or below it; with none found nothing changes.
    com::HResult readXml(const pugi::xml_node& scope);

    // The values as stored, when any were.
    const std::optional<std::vector<Value>>& values() const { return values_; }

private:
    int32_t id_ = 0;
    int32_t axisId_ = 0;
    int32_t dirty_ = 0;
    std::optional<std::vector<Value>> values_;
};

} // namespace annotations
