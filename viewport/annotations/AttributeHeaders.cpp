/*
 * Keeps an ordered list of column headers, gives them ids and works out what an incremental save
 * has to send. Several changes to the list end by letting the owner put its default headers in
 * place. For a save, MakeInfo records the state, WriteChangedXML and WriteDeletedXML compare the
 * list with such a record, and ApplySavedXML replaces temporary negative ids by the server's
 * numbers. The list holds no null entry, since each way in makes a header or refuses null, and the
 * loops rely on that.
 */
#include "viewport/annotations/AttributeHeaders.h"

#include <algorithm>

#include "base/cXmlDomNode.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Regions.h"

namespace annotations {

namespace {

QString decimal(int32_t value)
{
    return QString::number(value);
}

} // namespace

const com::DispatchTable& CAttributeHeaders::dispatchTable() const
{
    static const com::DispatchTable table("IAttributeHeaders", {
        com::propGet<&CAttributeHeaders::Item>(1, "Item"),
        com::propPut<&CAttributeHeaders::setItem>(1, "Item"),
        com::method<&CAttributeHeaders::AddNew>(2, "AddNew"),
        com::propGet<&CAttributeHeaders::Count>(3, "Count"),
        com::method<&CAttributeHeaders::Remove>(4, "Remove"),
        com::method<&CAttributeHeaders::Clear>(5, "Clear"),
        com::method<&CAttributeHeaders::Add>(6, "Add"),
        com::propGet<&CAttributeHeaders::ParentRegions>(7, "ParentRegions"),
        com::propPut<&CAttributeHeaders::setParentRegions>(7, "ParentRegions"),
        com::propGet<&CAttributeHeaders::XML>(8, "XML"),
        com::propPut<&CAttributeHeaders::setXML>(8, "XML"),
        com::propGet<&CAttributeHeaders::Dirty>(9, "Dirty"),
        com::propPut<&CAttributeHeaders::setDirty>(9, "Dirty"),
        com::method<&CAttributeHeaders::AddNew2>(10, "AddNew2"),
    });
    return table;
}

void CAttributeHeaders::callDefaultHeaders()
{
    // Without an owner nothing happens; readXml uses this to hold the step back until its last
    // header is in.
    if (owner_)
        owner_->DefaultHeaders();
}

com::Result<com::Ptr<CAttributeHeader>> CAttributeHeaders::Item(int32_t index) const
{
    if (index < 1 || index > Count())
        return {com::S_FALSE, nullptr};
    return {com::S_OK, headers_[static_cast<size_t>(index - 1)]};
}

com::HResult CAttributeHeaders::setItem(int32_t index, CAttributeHeader* header)
{
    if (index < 1 || index > Count() || !header)
        return com::S_FALSE;
    com::Ptr<CAttributeHeader> incoming(header);
    com::Ptr<CAttributeHeader>& slot = headers_[static_cast<size_t>(index - 1)];
    slot = incoming;
    header->setParentAttributeHeaders(this);
    callDefaultHeaders();
    dirty_ = 1;
    return com::S_OK;
}

com::Result<com::Ptr<CAttributeHeader>> CAttributeHeaders::AddNew(const QString& id, const QString& name)
{
    auto header = com::make<CAttributeHeader>();

    QString chosen = id;
    if (owner_) {
        const com::Ptr<CAnnotation> layer = owner_->ParentAnnotation();
        const int32_t version = layer ? layer->DataServerVersion() : 0;
        // Above this version the passed id is ignored and ids count down: from a counter of 0 the
        // first header gets "-1", the next "-2". The minus sign is what WriteChangedXML later
        // takes as the mark of a header the server has not numbered.
        if (version > kServerTemporaryIds) {
            --idCounter_;
            chosen = decimal(idCounter_);
        } else {
            const int32_t v = xml::leadingInt(id);
            // A number above the counter is kept and becomes the new counter; a lower or equal one
            // is replaced by the next count. With the counter at 5, "9" stays "9" and moves it to
            // 9, then "3" becomes "10". Numbers from 9996 up pass through and do not move the
            // counter.
            if (v < 9996) {
                if (v > idCounter_) {
                    idCounter_ = v;
                } else {
                    ++idCounter_;
                    chosen = decimal(idCounter_);
                }
            }
        }
    }

    header->setName(name);
    header->setID(chosen);
    header->setParentAttributeHeaders(this);
    headers_.push_back(header);

    // The default headers may exchange contents with the new one, so the result is the header
    // that carries the chosen id afterwards.
    callDefaultHeaders();
    com::Ptr<CAttributeHeader> result;
    // Searched from the back, so that of several headers with the same id the latest wins. readXml
    // depends on this: it adds each header with an empty id and must get the new one back, even if
    // an earlier element had no id.
    for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) {
        if ((*it)->ID() == chosen) {
            result = *it;
            break;
        }
    }
    dirty_ = 1;
    return {com::S_OK, result};
}

com::Result<com::Ptr<CAttributeHeader>> CAttributeHeaders::AddNew2(const QString& name, int32_t& id)
{
    const int32_t version = owner_ ? owner_->DataServerVersion() : 0;

    if (version >= kServerIncrementalSave) {
        // Here the four default headers are added directly, once per collection, not through the
        // owner. They go in before the name search, so on a fresh collection asking for "Area"
        // returns the header with id -3 and makes no new one.
        if (!defaultsAdded_) {
            static constexpr struct {
                const char* name;
                int32_t id;
            } kDefaults[] = {{"Region", -1}, {"Length", -2}, {"Area", -3}, {"Text", -4}};
            for (const auto& d : kDefaults) {
                auto header = com::make<CAttributeHeader>();
                header->setName(QString::fromLatin1(d.name));
                header->setID(decimal(d.id));
                header->setParentAttributeHeaders(this);
                headers_.push_back(header);
            }
            defaultsAdded_ = true;
        }
        for (const com::Ptr<CAttributeHeader>& h : headers_) {
            if (h->Name() == name) {
                id = xml::leadingInt(h->ID());
                return {com::S_OK, h};
            }
        }
    }

    auto header = com::make<CAttributeHeader>();
    header->setName(name);

    int32_t number = 0;
    if (version < kServerIncrementalSave) {
        // Takes the next number above the largest id: ids 1 and 7 give 8, an empty list gives 1.
        // At INT32_MAX the number stays put, because adding one would overflow.
        int32_t largest = 0;
        for (const com::Ptr<CAttributeHeader>& h : headers_)
            largest = std::max(largest, xml::leadingInt(h->ID()));
        number = largest == INT32_MAX ? largest : largest + 1;
    } else {
        // Counts down from the smallest id instead; with just the defaults -1 to -4 in the list
        // the new header gets -5. Starting from 0 keeps the result negative even when the ids are
        // all positive.
        int32_t smallest = 0;
        for (const com::Ptr<CAttributeHeader>& h : headers_)
            smallest = std::min(smallest, xml::leadingInt(h->ID()));
        number = smallest == INT32_MIN ? smallest : smallest - 1;
    }

    header->setID(decimal(number));
    header->setParentAttributeHeaders(this);
    headers_.push_back(header);
    if (version < kServerIncrementalSave)
        callDefaultHeaders();

    id = number;
    dirty_ = 1;
    return {com::S_OK, header};
}

com::HResult CAttributeHeaders::Remove(int32_t index)
{
    // An index out of range removes nothing, yet the defaults still run, the flag is raised and
    // S_OK is returned.
    if (index >= 1 && index <= Count()) {
        headers_.erase(headers_.begin() + (index - 1));
    }
    callDefaultHeaders();
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttributeHeaders::Clear()
{
    // Front first, as the headers were appended.
    std::vector<com::Ptr<CAttributeHeader>> old;
    old.swap(headers_);
    for (com::Ptr<CAttributeHeader>& h : old)
        h.reset();
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttributeHeaders::Add(CAttributeHeader* header)
{
    if (!header)
        return com::S_FALSE;
    header->setParentAttributeHeaders(this);
    headers_.push_back(com::Ptr<CAttributeHeader>(header));
    callDefaultHeaders();
    dirty_ = 1;
    return com::S_OK;
}

com::Ptr<CRegions> CAttributeHeaders::ParentRegions() const
{
    return com::Ptr<CRegions>(owner_);
}

com::HResult CAttributeHeaders::setParentRegions(CRegions* owner)
{
    owner_ = owner;
    return com::S_OK;
}

void CAttributeHeaders::writeXml(std::string& out) const
{
    out += "<RegionAttributeHeaders>";
    for (const com::Ptr<CAttributeHeader>& h : headers_)
        h->writeXml(out);
    out += "</RegionAttributeHeaders>";
}

QString CAttributeHeaders::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CAttributeHeaders::readXml(const pugi::xml_node& scope)
{
    // The old headers go before the element is looked for, so well-formed text without it leaves
    // just what the owner's defaults put back. Text that does not parse is turned down in setXML
    // and changes nothing.
    Clear();
    if (const pugi::xml_node e = xml::firstElement(scope, "RegionAttributeHeaders")) {
        // Without the owner the identifier rule keeps the read ids and the default headers are
        // put in place once, after the last header.
        CRegions* const owner = std::exchange(owner_, nullptr);
        for (pugi::xml_node child = e.first_child(); child; child = child.next_sibling()) {
            const com::Result<com::Ptr<CAttributeHeader>> r = AddNew(QString(), QString());
            if (r.value)
                r.value->readXml(child);
        }
        owner_ = owner;
    }
    callDefaultHeaders();
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttributeHeaders::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parse(text, doc))
        return com::S_FALSE;
    return readXml(doc);
}

int32_t CAttributeHeaders::Dirty() const
{
    if (dirty_ != 0)
        return dirty_;
    for (const com::Ptr<CAttributeHeader>& h : headers_)
        if (h->Dirty() != 0)
            return 1;
    return 0;
}

com::HResult CAttributeHeaders::setDirty(int32_t value)
{
    dirty_ = value;
    // Clearing has to reach the headers too, because Dirty reports 1 as long as one of them is
    // changed. A nonzero value stays with the collection.
    if (value == 0)
        for (const com::Ptr<CAttributeHeader>& h : headers_)
            h->setDirty(0);
    return com::S_OK;
}

bool CAttributeHeaders::MakeInfo(InfoList& infos) const
{
    // Appends without emptying `infos`, so the list has to arrive empty if MatchesInfo is to
    // compare it position by position.
    for (const com::Ptr<CAttributeHeader>& h : headers_) {
        CAttributeHeader::Info info;
        h->MakeInfo(info);
        infos.push_back(std::move(info));
    }
    return true;
}

bool CAttributeHeaders::MatchesInfo(const InfoList& infos) const
{
    if (infos.size() != headers_.size())
        return false;
    for (size_t i = 0; i < headers_.size(); ++i)
        if (!headers_[i]->MatchesInfo(infos[i]))
            return false;
    return true;
}

bool CAttributeHeaders::WriteChangedXML(const InfoList& infos, std::string& out) const
{
    std::string taken;
    for (const com::Ptr<CAttributeHeader>& h : headers_) {
        const QString id = h->ID();
        // A header with a temporary id is new to the server and is written whole. A numbered one
        // is written when the record with its id differs: recorded width 80, now 120, is sent,
        // while an equal one is left out. If nothing qualifies, not even the enclosing element is
        // written.
        if (id.startsWith(QLatin1Char('-'))) {
            h->writeXml(taken);
            continue;
        }
        const auto record =
            std::find_if(infos.begin(), infos.end(), [&](const CAttributeHeader::Info& i) { return i.ID == id; });
        if (record != infos.end() && !h->MatchesInfo(*record))
            h->writeXml(taken);
    }
    if (!taken.empty()) {
        out += "<RegionAttributeHeaders>";
        out += taken;
        out += "</RegionAttributeHeaders>";
    }
    return true;
}

bool CAttributeHeaders::WriteDeletedXML(const InfoList& infos, std::string& out) const
{
    std::string taken;
    // A recorded id that no header carries any more counts as deleted: records 3 and 7 against
    // headers 7 and -1 give one element, for 3.
    for (const CAttributeHeader::Info& info : infos) {
        const bool present = std::any_of(headers_.begin(), headers_.end(),
                                         [&](const com::Ptr<CAttributeHeader>& h) { return h->ID() == info.ID; });
        if (present)
            continue;
        taken += "<AttributeHeader Id=\"";
        xml::appendEscaped(taken, info.ID);
        taken += "\" />";
    }
    if (!taken.empty()) {
        out += "<RegionAttributeHeaders>";
        out += taken;
        out += "</RegionAttributeHeaders>";
    }
    return true;
}

bool CAttributeHeaders::ApplySavedXML(const cXmlDomNode& node)
{
    int32_t position = 0;
    for (cXmlDomNode child = node.getChildNode("AttributeHeader", &position); !child.isEmpty();
         child = node.getChildNode("AttributeHeader", &position)) {
        const char* idText = child.getAttribute("Id");
        if (!idText || headers_.empty())
            continue;
        const int32_t v = xml::leadingInt(std::string_view(idText));
        CAttributeHeader* firstUnnumbered = nullptr;
        bool known = false;
        // A number no header carries goes to the first header with a negative id. For headers 4,
        // -5, -6 and a reply of 4, 11, 12, the 4 is known, 11 replaces -5, and 12 then finds -6 as
        // the first negative. The pairing rests on order alone, so list and reply must run in the
        // same sequence.
        for (const com::Ptr<CAttributeHeader>& h : headers_) {
            const int32_t current = xml::leadingInt(h->ID());
            if (current == v) {
                known = true;
                break;
            }
            if (current < 0 && !firstUnnumbered)
                firstUnnumbered = h.get();
        }
        if (!known && firstUnnumbered)
            firstUnnumbered->setID(decimal(v));
    }
    return true;
}

} // namespace annotations
