#pragma once
// `ZeltPlot` (IZeltPlot): the read-only view of one plot reported with a result: title,
// description, type, one `ZeltAxis` per dimension and one `ZeltDataSeries` per data series.
// The children are made once by `init` and handed out again on every request.
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "zeltobjects/objects/ZeltAxis.h"

class cZeltPlot;

namespace zelt {

class ZeltPlot : public com::Object {
public:
    ZeltPlot();
    ~ZeltPlot() override;
    const com::DispatchTable& dispatchTable() const override;

    // Replaces record and children by those of the text; dimensions the record has no axis for
    // are skipped. A text the plot reader rejects changes nothing and gives E_FAIL.
    com::HResult init(const QString& plotXml);
    // The child axis whose dimension is `dimension`, or no object.
    com::Ptr<ZeltAxis> getAxis(int32_t dimension) const;
    int32_t getDimensionCount() const { return static_cast<int32_t>(axes_.size()); }
    // An empty value before the first `init`.
    QVariant getDataSeriesCount() const;
    com::Ptr<ZeltDataSeries> getDataSeries(int32_t index) const;
    QVariant title() const;
    QVariant description() const;
    QVariant type() const;

private:
    std::unique_ptr<cZeltPlot> record_;
    std::vector<com::Ptr<ZeltAxis>> axes_;           // descending dimension
    std::vector<com::Ptr<ZeltDataSeries>> series_;   // order of the elements in the text
};

} // namespace zelt
