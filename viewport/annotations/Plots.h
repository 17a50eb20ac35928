#pragma once
// The plots of a layer or of a region (coclass `Plots`), written as the `Plots` element. Hands
// out temporary negative ids on a recent data server and takes part in the saved state of the
// incremental save: a plot that changed since the last load or save is sent whole, inside the
// change element of the layer or region that holds it.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/annotations/BackRef.h"
#include "viewport/annotations/Plot.h"

class cXmlDomNode;

namespace annotations {

class CPlots final : public com::Object {
public:
    using InfoList = std::vector<CPlot::Info>;

    CPlots() = default;
    ~CPlots() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IPlots (indices are 1-based)
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    com::Result<com::Ptr<CPlot>> Item(int32_t index) const;
    com::Result<com::Ptr<CPlot>> AddNew();
    com::HResult Remove(int32_t index);
    com::HResult ClearPlots();
    QString XML() const;
    com::HResult setXML(const QString& text);
    com::Ptr<CAnnotation> ParentAnnotation() const;
    com::HResult setParentAnnotation(CAnnotation* layer);
    com::Ptr<CRegion> ParentRegion() const;
    com::HResult setParentRegion(CRegion* region);
    // The owner's data server version, learnt once (-1 while not known).
    int32_t DataServerVersion() const;

    // Appends the `Plots` element (UTF-8).
    void writeXml(std::string& out) const;
    // Replaces the plots by those of the first `Plots` element at `scope` or below it.
    com::HResult readXml(const pugi::xml_node& scope);

    // Saved state (for the incremental save to the data server). `plots` may be null (an owner
    // without a plot collection has no plots).
    bool MakeInfo(InfoList& infos) const;
    static bool MatchesInfo(const CPlots* plots, const InfoList& infos);
    // Appends "<Plots>" with every plot that is new or changed since the record, whole, and
    // "</Plots>"; nothing when there is none.
    bool WriteChangedXML(const InfoList& infos, std::string& out) const;
    // Appends "<Plots>" with a `Plot` element carrying only the id of every recorded plot that
    // is gone, and "</Plots>"; nothing when none is gone.
    static bool WriteDeletedXML(const CPlots* plots, const InfoList& infos, std::string& out);
    // Gives the server's ids from the reply's `Plots` node to plots that still carry temporary
    // ids, and lets each matched plot take the ids of its series and axes.
    bool ApplySavedXML(const cXmlDomNode& node);

    const std::vector<com::Ptr<CPlot>>& plots() const { return items_; }
    CAnnotation* parentAnnotationPtr() const { return parentAnnotation_.get(); }
    CRegion* parentRegionPtr() const { return parentRegion_.get(); }
    const Lifeline& lifeline() const { return lifeline_; }

private:
    void NumberNewPlot(CPlot& plot);

    std::vector<com::Ptr<CPlot>> items_;
    int32_t dirty_ = 0;
    BackRef<CAnnotation> parentAnnotation_;
    BackRef<CRegion> parentRegion_;
    int32_t nextTemporaryId_ = -1;
    mutable int32_t dataServerVersion_ = -1;
    Lifeline lifeline_;
};

} // namespace annotations
