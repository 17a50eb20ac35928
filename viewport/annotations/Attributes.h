#pragma once
// The ordered attributes of a layer or a region (coclass `Attributes`), written as the
// `Attributes` element. Hands out temporary negative ids on a recent data server and takes
// part in the saved state of the incremental save.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/BackRef.h"

class cXmlDomNode;

namespace annotations {

class CAttributes final : public com::Object {
public:
    using InfoList = std::vector<CAttribute::Info>;

    CAttributes() = default;
    ~CAttributes() override;

    const com::DispatchTable& dispatchTable() const override;

    // IAttributes (indices are 1-based)
    com::Result<com::Ptr<CAttribute>> Item(int32_t index) const;
    com::HResult setItem(int32_t index, CAttribute* attribute);
    com::Result<com::Ptr<CAttribute>> AddNew(const QString& id, const QString& value);
    com::HResult Remove(int32_t index);
    com::HResult Clear();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    com::HResult Add(CAttribute* attribute);
    com::Ptr<CAnnotation> ParentAnnotation() const;
    com::HResult setParentAnnotation(CAnnotation* layer);
    com::Ptr<CRegion> ParentRegion() const;
    com::HResult setParentRegion(CRegion* region);
    QString XML() const;
    com::HResult setXML(const QString& text);
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);

    // Appends the `Attributes` element (UTF-8).
    void writeXml(std::string& out) const;
    // Replaces the attributes by those of the first `Attributes` element at `scope` or below
    // it; with none found the attributes stay and only the changed flag is set.
    com::HResult readXml(const pugi::xml_node& scope);

    // Saved state (for the incremental save to the data server).
    bool MakeInfo(InfoList& infos) const;
    bool MatchesInfo(const InfoList& infos) const;
    bool WriteChangedXML(const InfoList& infos, std::string& out) const;
    bool WriteDeletedXML(const InfoList& infos, std::string& out) const;
    // Gives the server's numbers from the reply's `Attributes` node to attributes that still
    // carry temporary (negative) ids.
    bool ApplySavedXML(const cXmlDomNode& node);

    // The attributes in order (an entry is null after an Item put without an attribute).
    const std::vector<com::Ptr<CAttribute>>& attributes() const { return items_; }
    CAnnotation* parentAnnotationPtr() const { return parentAnnotation_; }
    CRegion* parentRegionPtr() const { return parentRegion_.get(); }
    const Lifeline& lifeline() const { return lifeline_; }
    // Forget an owner that is going away.
    void detachAnnotation(const CAnnotation* layer) noexcept;
    void detachRegion(const CRegion* region) noexcept;

private:
    int32_t dataServerVersion();
    void letGo(const com::Ptr<CAttribute>& attribute);

    std::vector<com::Ptr<CAttribute>> items_;
    int32_t dirty_ = 0;
    int32_t nextTemporaryId_ = -1;
    int32_t dataServerVersion_ = -1;
    CAnnotation* parentAnnotation_ = nullptr;
    BackRef<CRegion> parentRegion_;
    Lifeline lifeline_;
};

} // namespace annotations
