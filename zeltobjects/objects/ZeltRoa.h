#pragma once
// `ZeltRoa` (IZeltRoa): the client's handle on one region of analysis of an algorithm object,
// bound to a region record in the host's region list. Every read and write goes to the record;
// while the host runs, everything but the vertex reads and the binding members is refused.
#include <cstdint>
#include <mutex>

#include <QString>
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"

class cZeltAlgorithmPrx;
class cZeltRoa;

namespace zelt {

class ZeltRoa : public com::Object {
public:
    ZeltRoa();
    ~ZeltRoa() override;
    const com::DispatchTable& dispatchTable() const override;

    com::HResult clearAllPoints();
    // Coordinates of the vertex at the 1-based index; x and y stay as they were for an index
    // outside the outline.
    com::HResult getPoint(int32_t index, int32_t& x, int32_t& y) const;
    com::Result<int32_t> VertexCount() const;
    com::HResult addPoint(int32_t x, int32_t y);
    // Binds to the host named by the handle and its region at the 1-based position.
    com::HResult init(int32_t hostHandle, int32_t index);
    com::HResult Cleanup();
    com::Result<int32_t> Negative() const;
    com::HResult setNegative(int32_t value);
    com::HResult addAttribute(const QString& name, const QString& value);
    com::Result<int32_t> RegionId() const;
    com::HResult setRegionId(int32_t value);
    com::Result<int32_t> OutputAttributesInitialized() const;
    com::HResult setOutputAttributesInitialized(int32_t value);
    com::HResult addAttribute2(const QString& name, const QString& value, int32_t displayColor);
    com::HResult addPlot(const QString& plotXml);

    const cZeltRoa* record() const { return record_; }

private:
    cZeltAlgorithmPrx* host() const;
    bool busy() const;

    int32_t hostHandle_ = 0;
    int32_t position_ = 0;
    cZeltRoa* record_ = nullptr;
    // Held while the host's record is used, and by Cleanup: the host detaches its region objects
    // before it frees their records, and a detach waits for a use in progress on another thread.
    mutable std::recursive_mutex lock_;
};

} // namespace zelt
