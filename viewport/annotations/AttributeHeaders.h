#pragma once
// The column headers of the region attributes of one regions collection (coclass
// `AttributeHeaders`), written as the `RegionAttributeHeaders` element. Hands out header ids
// (temporary negative ones on a recent data server) and takes part in the saved state of the
// incremental save.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AttributeHeader.h"

class cXmlDomNode;

namespace annotations {

class CAttributeHeaders final : public com::Object {
public:
    using InfoList = std::vector<CAttributeHeader::Info>;

    CAttributeHeaders() = default;

    const com::DispatchTable& dispatchTable() const override;

    // IAttributeHeaders (indices are 1-based)
    com::Result<com::Ptr<CAttributeHeader>> Item(int32_t index) const;
    com::HResult setItem(int32_t index, CAttributeHeader* header);
    com::Result<com::Ptr<CAttributeHeader>> AddNew(const QString& id, const QString& name);
    int32_t Count() const { return static_cast<int32_t>(headers_.size()); }
    com::HResult Remove(int32_t index);
    com::HResult Clear();
    com::HResult Add(CAttributeHeader* header);
    com::Ptr<CRegions> ParentRegions() const;
    com::HResult setParentRegions(CRegions* owner);
    QString XML() const;
    com::HResult setXML(const QString& text);
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    // Finds the header named `name` or makes one; `id` receives its number.
    com::Result<com::Ptr<CAttributeHeader>> AddNew2(const QString& name, int32_t& id);

    // Appends the `RegionAttributeHeaders` element (UTF-8).
    void writeXml(std::string& out) const;
    // Replaces the headers by those of the first `RegionAttributeHeaders` element at `scope`
    // or below it.
    com::HResult readXml(const pugi::xml_node& scope);

    // Saved state (for the incremental save to the data server).
    bool MakeInfo(InfoList& infos) const;
    bool MatchesInfo(const InfoList& infos) const;
    bool WriteChangedXML(const InfoList& infos, std::string& out) const;
    bool WriteDeletedXML(const InfoList& infos, std::string& out) const;
    // Gives the server's numbers from the reply's `RegionAttributeHeaders` node to headers
    // that still carry temporary (negative) ids.
    bool ApplySavedXML(const cXmlDomNode& node);

    const std::vector<com::Ptr<CAttributeHeader>>& headers() const { return headers_; }
    CRegions* parentPtr() const { return owner_; }
    const Lifeline& lifeline() const { return lifeline_; }

private:
    void callDefaultHeaders();

    std::vector<com::Ptr<CAttributeHeader>> headers_;
    int32_t dirty_ = 0;
    int32_t idCounter_ = 0;
    bool defaultsAdded_ = false;
    CRegions* owner_ = nullptr;
    Lifeline lifeline_;
};

} // namespace annotations
