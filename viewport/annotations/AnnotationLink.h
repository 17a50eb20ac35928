#pragma once
// A link from a source region to a target region (coclass `AnnotationLink`), written as a
// `Link` element; the target may lie in another file.
#include <cstdint>
#include <string>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"

namespace annotations {

class CAnnotationLink final : public com::Object {
public:
    // The saved state of one link.
    struct Info {
        int32_t SourceAnnotationId = 0;
        int32_t SourceRegionId = 0;
        int32_t TargetAnnotationId = 0;
        int32_t TargetRegionId = 0;
        int32_t LinkToId = 0;
        int32_t LinkId = 0;
        int32_t ID = 0;

        friend bool operator==(const Info&, const Info&) = default;
    };

    CAnnotationLink() = default;
    ~CAnnotationLink() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IAnnotationLink
    int32_t ID() const { return id_; }
    com::HResult setID(int32_t value);
    QString TargetFilename() const { return targetFilename_; }
    com::HResult setTargetFilename(const QString& value);
    QString XML() const;
    com::HResult setXML(const QString& text);
    QString LinkType() const { return linkType_; }
    com::HResult setLinkType(const QString& value);
    int32_t Dirty() const { return dirty_; }
    com::HResult setDirty(int32_t value);
    int32_t SourceAnnotationId() const { return sourceAnnotationId_; }
    com::HResult setSourceAnnotationId(int32_t value);
    int32_t SourceRegionId() const { return sourceRegionId_; }
    com::HResult setSourceRegionId(int32_t value);
    int32_t TargetAnnotationId() const { return targetAnnotationId_; }
    com::HResult setTargetAnnotationId(int32_t value);
    int32_t TargetRegionId() const { return targetRegionId_; }
    com::HResult setTargetRegionId(int32_t value);
    int32_t LinkId() const { return linkId_; }
    com::HResult setLinkId(int32_t value);
    int32_t LinkToId() const { return linkToId_; }
    com::HResult setLinkToId(int32_t value);

    void writeXml(std::string& out) const;
    // Reads the `Link` element when `scope` is (or, for a document, holds as its document
    // element) one; otherwise only the changed flag is set.
    com::HResult readXml(const pugi::xml_node& scope);

    void MakeInfo(Info& info) const;
    bool MatchesInfo(const Info& info) const;

private:
    QString linkType_;
    QString targetFilename_;
    int32_t sourceAnnotationId_ = 0;
    int32_t sourceRegionId_ = 0;
    int32_t targetAnnotationId_ = 0;
    int32_t targetRegionId_ = 0;
    int32_t linkToId_ = 0;
    int32_t linkId_ = 0;
    int32_t id_ = 0;
    int32_t dirty_ = 0;
};

} // namespace annotations
