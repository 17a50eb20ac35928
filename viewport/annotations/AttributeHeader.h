#pragma once
// One column header of the table of region attributes (coclass `AttributeHeader`): an
// identifier text, a display name and a column width; written as an `AttributeHeader` element.
#include <cstdint>
#include <string>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/annotations/BackRef.h"

namespace annotations {

class CAttributeHeader final : public com::Object {
public:
    // The saved state of one header.
    struct Info {
        QString Name;
        QString ID;
        int32_t ColumnWidth = -1;
    };

    CAttributeHeader() = default;
    ~CAttributeHeader() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IAttributeHeader
    QString Name() const { return name_; }
    com::HResult setName(const QString& value);
    QString ID() const { return id_; }
    com::HResult setID(const QString& value);
    com::Ptr<CAttributeHeaders> ParentAttributeHeaders() const;
    com::HResult setParentAttributeHeaders(CAttributeHeaders* parent);
    int32_t ColumnWidth() const { return columnWidth_; }
    com::HResult setColumnWidth(int32_t value);
    QString XML() const;
    com::HResult setXML(const QString& text);
    int32_t Dirty() const { return dirty_; }
    com::HResult setDirty(int32_t value);

    // Appends the `AttributeHeader` element (UTF-8).
    void writeXml(std::string& out) const;
    // Reads the first `AttributeHeader` element at `scope` or below it; with none found only
    // the changed flag is set.
    com::HResult readXml(const pugi::xml_node& scope);

    void MakeInfo(Info& info) const;
    bool MatchesInfo(const Info& info) const;

    CAttributeHeaders* parentPtr() const { return parent_.get(); }

private:
    QString name_;
    QString id_;
    int32_t columnWidth_ = -1;
    int32_t dirty_ = 0;
    // Kept when the header leaves its collection; reads as null once the collection is gone.
    BackRef<CAttributeHeaders> parent_;
};

} // namespace annotations
