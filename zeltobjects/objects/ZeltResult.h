#pragma once
// `ZeltResult` (IZeltResult): one result a plug-in reported (a region, a summary or a classifier
// definition) as a client reads it, over a result record the object owns, with one `ZeltPlot`
// per plot of the record. Members that need the record fail with E_FAIL before the first `init`.
//
// The tables of `getPoints` and `getMetrics` are two-dimensional arrays of variants, carried as
// nested lists: element (i, j) is table[i][j], the outer list running over the first dimension.
// getPoints: (0, k) x and (1, k) y of vertex k; getMetrics: (0, k) name, (1, k) value and
// (2, k) display colour of attribute k.
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "zeltobjects/objects/ZeltPlot.h"

class cZeltResult;

namespace zelt {

class ZeltResult : public com::Object {
public:
    ZeltResult();
    ~ZeltResult() override;
    const com::DispatchTable& dispatchTable() const override;

    com::Result<int32_t> status() const;
    com::HResult setStatus(int32_t value);
    com::Result<int32_t> score() const;
    com::HResult setScore(int32_t value);
    // Neither is kept: a result names no image of its own.
    QString ImageName() const { return QStringLiteral(""); }
    void setImageName(const QString&) {}
    int32_t ImageId() const { return 0; }
    void setImageId(int32_t) {}
    com::Result<QVariant> getPoints() const;
    com::Result<QVariant> getMetrics() const;
    // Appends `count` vertices from x0, y0, x1, y1, ... A list shorter than 2 x count is refused
    // with E_INVALIDARG (nothing appended).
    com::HResult setRegionPts(int32_t count, const QVariant& coordinates);
    com::HResult setRegionPts(int32_t count, const int32_t* coordinates);
    com::HResult addMetric(const QString& name, const QString& value);
    com::Result<int16_t> ResultType() const;
    com::HResult setResultType(int16_t value);
    com::DispatchPtr Region() const { return {}; }
    com::Result<int32_t> ResultTypeEx() const;
    com::HResult setResultTypeEx(int32_t value);
    com::Result<int32_t> RegionId() const;
    com::HResult setRegionId(int32_t value);
    // Starts over from the text: an unreadable text leaves a fresh record with its initial values.
    com::HResult init(const QString& resultXml);
    com::Result<QString> ClassifierDefinitionName() const;
    com::Result<QString> ClassifierDefinitionXML() const;
    com::Result<int32_t> InputRegionId() const;
    com::Result<int32_t> IsNegativeRegion() const;
    int32_t getPlotCount() const { return static_cast<int32_t>(plots_.size()); }
    // Position 0 is the record's last plot element (the reader keeps them last to first).
    com::Ptr<ZeltPlot> getPlot(int32_t plotIndex) const;

    const cZeltResult* record() const { return record_.get(); }

private:
    std::unique_ptr<cZeltResult> record_;
    std::vector<com::Ptr<ZeltPlot>> plots_;
};

} // namespace zelt
