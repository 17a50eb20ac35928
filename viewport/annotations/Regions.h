#pragma once
// The ordered regions of one annotation layer (coclass `Regions`) with the column headers of
// their attributes: hands out region ids and display numbers, keeps the selected region,
// writes and reads the `Regions` element and takes part in the saved state of the
// incremental save. A layer may hold 100000 regions: positions, the largest id and the
// lookups of the saved-state operations cost no walk over all regions per call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Region.h"

class cXmlDomNode;

namespace annotations {

class CRegions final : public com::Object {
public:
    // The regions' share of a layer's saved state.
    struct Info {
        std::optional<CAttributeHeaders::InfoList> headers;
        std::vector<CRegion::Info> regions;
    };

    CRegions();
    ~CRegions() override;

    const com::DispatchTable& dispatchTable() const override;

    // IRegions (indices are 1-based)
    com::Result<com::Ptr<CRegion>> Item(int32_t index) const;
    com::HResult setItem(int32_t index, CRegion* region);
    com::Result<com::Ptr<CRegion>> AddNew();
    int32_t Count() const { return static_cast<int32_t>(regions_.size()); }
    com::HResult Remove(int32_t index);
    com::Ptr<CRegion> SelectedRegion() const { return selected_; }
    com::HResult setSelectedRegion(CRegion* region);
    com::Ptr<CAttributeHeaders> AttributeHeaders() const { return headers_; }
    com::HResult setAttributeHeaders(CAttributeHeaders* headers);
    com::Ptr<CAnnotation> ParentAnnotation() const;
    com::HResult setParentAnnotation(CAnnotation* layer);
    com::HResult Add(CRegion* region);
    QString XML() const;
    com::HResult setXML(const QString& text);
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    com::Ptr<CAnnotations> AnnotationsObj() const;
    com::HResult setAnnotationsObj(CAnnotations* root);
    int32_t GetNextRegionId();
    com::HResult DefaultHeaders();
    // The layer's version, learnt once (-1 while nothing is known).
    int32_t DataServerVersion() const;

    // Appends the `Regions` element (UTF-8).
    void writeXml(std::string& out) const;
    // Replaces the regions (and the headers, when the element has them) by those of the first
    // `Regions` element at `scope` or below it.
    com::HResult readXml(const pugi::xml_node& scope);

    // Saved state (for the incremental save to the data server).
    bool MakeInfo(Info& info) const;
    bool WriteDeletedXML(const Info& info, std::string& out) const;
    bool WriteChangedXML(const Info& info, std::string& out) const;
    bool ApplySavedXML(const cXmlDomNode& node);
    bool MatchesInfo(const Info& info) const;

    // The regions in order (an entry is null after an Item put without a region).
    const std::vector<com::Ptr<CRegion>>& regions() const { return regions_; }
    CAnnotation* parentAnnotationPtr() const { return parentAnnotation_; }
    CAnnotations* annotationsObjPtr() const { return root_; }
    const Lifeline& lifeline() const { return lifeline_; }
    // Forget an owner that is going away.
    void detachAnnotation(const CAnnotation* layer) noexcept;
    void detachRoot(const CAnnotations* root) noexcept;

    // Asks the owning control to redraw the whole view.
    void redraw() const;

private:
    friend class CRegion;
    // A held region's id changed (keeps the largest id known without walking the regions).
    void regionIdChanged(int32_t oldId, int32_t newId) noexcept;
    void noteIdAdded(int32_t id) noexcept;
    void noteIdRemoved(int32_t id) noexcept;
    int32_t largestId() const;
    // Takes the region out of position `pos` (0-based) with all that Remove does; with
    // `dropLinks` false the root's links to it stay.
    void removeAt(size_t pos, bool dropLinks);
    void stored(const com::Ptr<CRegion>& region);
    void released(const com::Ptr<CRegion>& region) noexcept;
    void giveDisplayNumber(CRegion& region) const;

    std::vector<com::Ptr<CRegion>> regions_;
    com::Ptr<CRegion> selected_;
    com::Ptr<CAttributeHeaders> headers_;
    CAnnotation* parentAnnotation_ = nullptr;
    CAnnotations* root_ = nullptr;
    int32_t nextTemporaryId_ = -1;
    mutable int32_t dataServerVersion_ = -1;
    int32_t dirty_ = 0;
    bool headersBusy_ = false;
    // The largest region id held and how many regions carry it; unknown after the region
    // carrying it left or lowered its id, recomputed on the next ask.
    mutable std::optional<int32_t> largestId_ = 0;
    mutable int32_t largestIdHolders_ = 0;
    Lifeline lifeline_;
};

} // namespace annotations
