#pragma once
// `ZeltAxis` (IZeltAxis) and `ZeltDataSeries` (IZeltDataSeries): read-only views of one axis and
// one data series of a plot, each filled by `init` from the text of its record element. Before
// the first `init` every getter succeeds with an empty value.
#include <cstdint>
#include <memory>

#include <QString>
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"

class cZeltAxis;
class cZeltDataSeries;

namespace zelt {

class ZeltAxis : public com::Object {
public:
    ZeltAxis();
    ~ZeltAxis() override;
    const com::DispatchTable& dispatchTable() const override;

    // Replaces the record by the one read from the text. A text the axis reader rejects changes
    // nothing and gives E_FAIL.
    com::HResult init(const QString& axisXml);
    QVariant label() const;
    QVariant type() const;
    QVariant scale() const;
    QVariant dimension() const;
    QVariant max() const;
    QVariant min() const;
    QVariant getTickLabelCount() const;
    // An empty value for a position outside the tick labels, as for a missing record.
    QVariant getTickLabel(int32_t index) const;

    const cZeltAxis* record() const { return record_.get(); }

private:
    std::unique_ptr<cZeltAxis> record_;
};

class ZeltDataSeries : public com::Object {
public:
    ZeltDataSeries();
    ~ZeltDataSeries() override;
    const com::DispatchTable& dispatchTable() const override;

    // Replaces the record by the one read from the text. A text the series reader rejects
    // changes nothing and gives E_FAIL.
    com::HResult init(const QString& dataSeriesXml);
    QVariant label() const;
    QVariant colorRGB() const;
    QVariant data() const;

private:
    std::unique_ptr<cZeltDataSeries> record_;
};

} // namespace zelt
