#pragma once
// The plots of a layer or of a region (coclass `Plots`), written as the `Plots` element.
//
// For now the collection keeps the `Plots` element it last read as it is and writes it back
// unchanged, so documents with plots survive a round trip; the plot objects themselves (plots,
// axes, data series) are not modelled yet.
#include <cstdint>
#include <string>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"

namespace annotations {

class CPlots final : public com::Object {
public:
    CPlots() = default;
    ~CPlots() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IPlots
    int32_t Dirty() const { return dirty_; }
    com::HResult setDirty(int32_t value);
    QString XML() const;
    com::HResult setXML(const QString& text);
    com::Ptr<CAnnotation> ParentAnnotation() const;
    com::HResult setParentAnnotation(CAnnotation* layer);
    com::Ptr<CRegion> ParentRegion() const;
    com::HResult setParentRegion(CRegion* region);
    // The owner's data server version, learnt once (-1 while not known).
    int32_t DataServerVersion() const;

    void writeXml(std::string& out) const;
    com::HResult readXml(const pugi::xml_node& scope);

    CAnnotation* parentAnnotationPtr() const { return parentAnnotation_; }
    CRegion* parentRegionPtr() const { return parentRegion_; }

private:
    std::string element_;  // the `Plots` element last read; empty: "<Plots></Plots>"
    int32_t dirty_ = 0;
    CAnnotation* parentAnnotation_ = nullptr;
    CRegion* parentRegion_ = nullptr;
    mutable int32_t dataServerVersion_ = -1;
};

} // namespace annotations
