#pragma once
// The root of a viewport's annotation tree (coclass `Annotations`): the ordered layers, the
// link collection, the selected layer, the image scale and the data server's version, and the
// whole annotations document as text and as a file. Descendants reach the owning control
// through it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/AnnotationTypes.h"

class cXmlDomNode;

namespace annotations {

class CAnnotations final : public com::Object {
public:
    // The tree as it was last loaded or saved: deep copies of the layers and links.
    struct Info {
        std::vector<CAnnotation::Info> layers;
        CAnnotationLinks::InfoList links;
        double micronsPerPixel = 0.0; // kept, never compared
    };

    CAnnotations();
    ~CAnnotations() override;

    const com::DispatchTable& dispatchTable() const override;

    // IAnnotations (indices are 1-based)
    int32_t Count() const;
    com::Result<com::Ptr<CAnnotation>> Item(int32_t index) const;
    com::HResult setItem(int32_t index, CAnnotation* layer);
    com::Result<com::Ptr<CAnnotation>> AddNew();
    // 1 when the file was read into the tree, 0 when it could not be (the tree is unchanged).
    int32_t LoadAnnotationsFile(const QString& filepath);
    // 1 when the document was written, 0 when it was not.
    int32_t SaveAnnotationsFile(const QString& filepath);
    QString XML() const;
    com::HResult setXML(const QString& text);
    com::HResult Remove(int32_t index);
    com::HResult ClearAnnotations();
    com::Ptr<CAnnotation> SelectedAnnotation() const;
    com::HResult setSelectedAnnotation(CAnnotation* layer);
    com::HResult Add(CAnnotation* layer);
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    com::Ptr<CAnnotationLinks> AnnotationLinks() const;
    com::HResult setAnnotationLinks(CAnnotationLinks* links);
    com::HResult InvalidateViewport(int32_t x, int32_t y, int32_t w, int32_t d);
    com::HResult RemoveRegionLinks(int32_t annotationId, int32_t regionId);
    double MicronsPerPixel() const;
    com::HResult setMicronsPerPixel(double value);
    com::HResult TransformPoint(double& x, double& y);
    com::HResult UnTransformPoint(double& x, double& y);
    com::HResult FireAnnotationsChanged();
    int32_t DataServerVersion() const;
    com::HResult setDataServerVersion(int32_t value);
    int32_t GetNextAnnotationLinkId();

    // The control that owns the root (not part of the interface); null for none.
    void setOwner(AnnotationsOwner* owner) { owner_ = owner; }
    AnnotationsOwner* owner() const { return owner_; }

    // The document as UTF-8, exactly as XML() gives it.
    std::string documentText() const;
    // Reads a parsed document into the tree (the part of setXML after parsing).
    com::HResult readDocument(const pugi::xml_node& scope);

    // Saved state (for the incremental save to the data server). With `skipTracks`, layers
    // whose type is exactly "7" are passed over; a missing saved state writes as an empty one.
    const Info* GetSavedState() const { return savedState_.get(); }
    bool TakeSavedState();
    bool MakeInfo(Info& info) const;
    bool WriteDeletedXML(const Info* state, std::string& out, bool skipTracks) const;
    bool WriteChangedXML(const Info* state, std::string& out, bool skipTracks) const;
    bool ApplySavedXML(const cXmlDomNode& node);
    // 1 when the tree still matches the saved state, 0 when it differs.
    int32_t MatchesSavedState(const Info& state, bool skipTracks) const;

    // The layers in collection order (entries may be null after an Item put without a layer).
    const std::vector<com::Ptr<CAnnotation>>& layers() const { return layers_; }

private:
    std::vector<com::Ptr<CAnnotation>> layers_;
    com::Ptr<CAnnotation> selection_;
    com::Ptr<CAnnotationLinks> links_;
    int32_t dirty_ = 0;
    int32_t dataServerVersion_ = 0;
    int32_t linkIdCounter_ = 0;
    double micronsPerPixel_ = 0.0;
    bool eventsOn_ = true;
    // Set by LoadAnnotationsFile on a recent data server, consumed by the next setXML: the
    // saved state of the previous content then stays, so the file's content is saved as
    // changes against it.
    bool keepSavedState_ = false;
    std::unique_ptr<Info> savedState_;
    AnnotationsOwner* owner_ = nullptr;
};

} // namespace annotations
