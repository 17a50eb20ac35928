#pragma once
// All region links of one slide (coclass `AnnotationLinks`), held by the root and written as
// the `AnnotationLinks` element of the annotations document.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationLink.h"

class cXmlDomNode;

namespace annotations {

class CAnnotationLinks final : public com::Object {
public:
    using InfoList = std::vector<CAnnotationLink::Info>;

    CAnnotationLinks() = default;
    ~CAnnotationLinks() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IAnnotationLinks (indices are 1-based)
    int32_t Count() const { return static_cast<int32_t>(links_.size()); }
    com::Result<com::Ptr<CAnnotationLink>> Item(int32_t index) const;
    com::HResult setItem(int32_t index, CAnnotationLink* link);
    QString XML() const;
    com::HResult setXML(const QString& text);
    com::HResult Remove(int32_t index);
    com::Result<com::Ptr<CAnnotationLink>> AddNew();
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    com::HResult FindAndRemove(int32_t key);
    com::Ptr<CAnnotations> AnnotationsObj() const;
    com::HResult setAnnotationsObj(CAnnotations* root);
    com::HResult RemoveAll();

    // Appends the `AnnotationLinks` element (nothing when there are no links).
    void writeXml(std::string& out) const;
    // Replaces the links by the `Link` children of the `AnnotationLinks` element that `scope`
    // is (or, for a document, holds as its document element).
    com::HResult readXml(const pugi::xml_node& scope);

    // Saved state (for the incremental save to the data server).
    bool MakeInfo(InfoList& infos) const;
    bool MatchesInfo(const InfoList& infos) const;
    bool ApplySavedXML(const cXmlDomNode& node);

    CAnnotations* annotationsObjPtr() const { return root_; }

private:
    int32_t NextLinkId() const;

    std::vector<com::Ptr<CAnnotationLink>> links_;
    int32_t dirty_ = 0;
    CAnnotations* root_ = nullptr;
};

} // namespace annotations
