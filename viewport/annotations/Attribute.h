#pragma once
// One named text value of a layer or a region (coclass `Attribute`): key `ID`, `Value`, the
// data server's id `dbId`, two editor flags and a display colour; written as an `Attribute`
// element.
#include <cstdint>
#include <string>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/annotations/BackRef.h"

namespace annotations {

class CAttribute final : public com::Object {
public:
    // The saved state of one attribute.
    struct Info {
        QString ID;
        QString Value;
        int32_t dbId = 0;
        int32_t NameReadOnly = 0;
        int32_t ValueReadOnly = 0;
        int32_t DisplayColor = 0;
    };

    CAttribute() = default;
    ~CAttribute() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // IAttribute
    QString ID() const { return id_; }
    com::HResult setID(const QString& value);
    QString Value() const { return value_; }
    com::HResult setValue(const QString& value);
    com::Ptr<CAttributes> ParentAttributes() const;
    com::HResult setParentAttributes(CAttributes* parent);
    QString XML() const;
    com::HResult setXML(const QString& text);
    int32_t Dirty() const { return dirty_; }
    com::HResult setDirty(int32_t value);
    int32_t NameReadOnly() const { return nameReadOnly_; }
    com::HResult setNameReadOnly(int32_t value);
    int32_t ValueReadOnly() const { return valueReadOnly_; }
    com::HResult setValueReadOnly(int32_t value);
    int32_t DisplayColor() const { return displayColor_; }
    com::HResult setDisplayColor(int32_t value);
    int32_t dbId() const { return dbId_; }
    com::HResult setdbId(int32_t value);

    // Appends the `Attribute` element (UTF-8).
    void writeXml(std::string& out) const;
    // Reads the first `Attribute` element at `scope` or below it; with none found only the
    // changed flag is set.
    com::HResult readXml(const pugi::xml_node& scope);

    // Saved state (for the incremental save to the data server).
    bool MakeInfo(Info& info) const;
    bool MatchesInfo(const Info& info) const;
    bool WriteChangedXML(const Info& info, std::string& out) const;

    // The collection without taking a reference; null for none.
    CAttributes* parentPtr() const { return parent_.get(); }
    // Forgets the collection (it is going away) without marking the attribute changed.
    void detachFrom(const CAttributes* parent) noexcept;

private:
    QString value_;
    QString id_;
    int32_t dbId_ = 0;
    int32_t dirty_ = 0;
    int32_t nameReadOnly_ = 0;
    int32_t valueReadOnly_ = 0;
    int32_t displayColor_ = -1;
    BackRef<CAttributes> parent_;
};

} // namespace annotations
