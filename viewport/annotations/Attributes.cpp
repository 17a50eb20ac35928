/*
 * Keeps the ordered attributes of a layer or a region and works out what an incremental save has
 * to send. Attributes that come in are pointed at this collection, and those that leave pass
 * through letGo, which undoes that link. For a save, MakeInfo records the state, the two Write
 * methods for changes and deletions compare the items with such a record by `dbId`, and
 * ApplySavedXML puts the server's numbers in place of negative ones. An entry can be null, because
 * setItem accepts null, so the loops test each one.
 */
#include "viewport/annotations/Attributes.h"

#include <algorithm>
#include <new>

#include "imagelib/base/cXmlDomNode.h"
#include "platform/Numbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotations {

CAttributes::~CAttributes()
{
    // Others may still hold references to these attributes, which then live on and must not keep
    // pointing at a collection that is gone.
    for (const com::Ptr<CAttribute>& a : items_)
        if (a)
            a->detachFrom(this);
}

const com::DispatchTable& CAttributes::dispatchTable() const
{
    static const com::DispatchTable table("IAttributes", {
        com::propGet<&CAttributes::Item>(1, "Item"),
        com::propPut<&CAttributes::setItem>(1, "Item"),
        com::method<&CAttributes::AddNew>(2, "AddNew"),
        com::method<&CAttributes::Remove>(3, "Remove"),
        com::method<&CAttributes::Clear>(4, "Clear"),
        com::propGet<&CAttributes::Count>(5, "Count"),
        com::method<&CAttributes::Add>(6, "Add"),
        com::propGet<&CAttributes::ParentAnnotation>(7, "ParentAnnotation"),
        com::propPut<&CAttributes::setParentAnnotation>(7, "ParentAnnotation"),
        com::propGet<&CAttributes::ParentRegion>(8, "ParentRegion"),
        com::propPut<&CAttributes::setParentRegion>(8, "ParentRegion"),
        com::propGet<&CAttributes::XML>(9, "XML"),
        com::propPut<&CAttributes::setXML>(9, "XML"),
        com::propGet<&CAttributes::Dirty>(10, "Dirty"),
        com::propPut<&CAttributes::setDirty>(10, "Dirty"),
    });
    return table;
}

com::Result<com::Ptr<CAttribute>> CAttributes::Item(int32_t index) const
{
    if (index < 1 || index > Count() || !items_[size_t(index - 1)])
        return {com::S_FALSE, nullptr};
    return {com::S_OK, items_[size_t(index - 1)]};
}

// An attribute that leaves keeps naming this collection only while it still stands in it, so
// its back pointer never outlives the collection.
void CAttributes::letGo(const com::Ptr<CAttribute>& attribute)
{
    // An attribute that has since joined another collection is left alone. The caller must take
    // the entry out of `items_` first, or the search below finds it and the link stays. An
    // attribute added twice therefore keeps its link after the first removal and loses it with the
    // second.
    if (!attribute || attribute->parentPtr() != this)
        return;
    if (std::find(items_.begin(), items_.end(), attribute) == items_.end())
        attribute->detachFrom(this);
}

com::HResult CAttributes::setItem(int32_t index, CAttribute* attribute)
{
    if (index < 1 || index > Count())
        return com::S_FALSE;
    com::Ptr<CAttribute> incoming(attribute);
    if (incoming)
        incoming->setParentAttributes(this);
    // `old` keeps the replaced attribute alive until letGo is done with it. Putting an attribute
    // back into its own slot is harmless, since letGo still finds it in the list.
    com::Ptr<CAttribute> old = std::exchange(items_[size_t(index - 1)], std::move(incoming));
    letGo(old);
    dirty_ = 1;
    return com::S_OK;
}

int32_t CAttributes::dataServerVersion()
{
    // -1 means not known yet: without a parent it stays -1 and the next call asks again, while a
    // version once found is kept. A layer is asked first, a region's collection only when there is
    // no layer.
    if (dataServerVersion_ != -1)
        return dataServerVersion_;
    if (parentAnnotation_) {
        dataServerVersion_ = parentAnnotation_->DataServerVersion();
    } else if (CRegion* region = parentRegion_.get()) {
        if (CRegions* regions = region->parentPtr())
            dataServerVersion_ = regions->DataServerVersion();
    }
    return dataServerVersion_;
}

com::Result<com::Ptr<CAttribute>> CAttributes::AddNew(const QString& id, const QString& value)
{
    com::Ptr<CAttribute> attribute;
    try {
        attribute = com::make<CAttribute>();
        // Room for the append up front, so that a failure leaves the collection as it was.
        if (items_.size() == items_.capacity())
            items_.reserve(std::max<size_t>(4, items_.capacity() * 2));
    } catch (const std::bad_alloc&) {
        return {com::S_FALSE, nullptr};
    }
    attribute->setID(id);
    attribute->setValue(value);
    items_.push_back(attribute);
    attribute->setParentAttributes(this);
    // The attribute takes the current temporary number and the counter moves down afterwards, so
    // no two attributes made here share one. A negative `dbId` is how WriteChangedXML and
    // ApplySavedXML recognise an attribute the server has not numbered.
    if (dataServerVersion() > kServerTemporaryIds)
        attribute->setdbId(nextTemporaryId_--);
    dirty_ = 1;
    return {com::S_OK, attribute};
}

com::HResult CAttributes::Remove(int32_t index)
{
    if (index >= 1 && index <= Count()) {
        const com::Ptr<CAttribute> old = items_[size_t(index - 1)];
        items_.erase(items_.begin() + (index - 1));
        letGo(old);
    }
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttributes::Clear()
{
    std::vector<com::Ptr<CAttribute>> old;
    // With the list emptied first, letGo finds none of the old attributes in it and so cuts each
    // link that still points here.
    old.swap(items_);
    for (const com::Ptr<CAttribute>& a : old)
        letGo(a);
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttributes::Add(CAttribute* attribute)
{
    if (!attribute)
        return com::S_FALSE;
    attribute->setParentAttributes(this);
    items_.push_back(com::Ptr<CAttribute>(attribute));
    dirty_ = 1;
    return com::S_OK;
}

com::Ptr<CAnnotation> CAttributes::ParentAnnotation() const
{
    return com::Ptr<CAnnotation>(parentAnnotation_);
}

com::HResult CAttributes::setParentAnnotation(CAnnotation* layer)
{
    parentAnnotation_ = layer;
    return com::S_OK;
}

com::Ptr<CRegion> CAttributes::ParentRegion() const
{
    return com::Ptr<CRegion>(parentRegion_.get());
}

com::HResult CAttributes::setParentRegion(CRegion* region)
{
    parentRegion_.set(region);
    return com::S_OK;
}

void CAttributes::detachAnnotation(const CAnnotation* layer) noexcept
{
    // The comparison keeps a layer that is no longer the parent from clearing the link to its
    // successor.
    if (parentAnnotation_ == layer)
        parentAnnotation_ = nullptr;
}

void CAttributes::detachRegion(const CRegion* region) noexcept
{
    if (parentRegion_.get() == region)
        parentRegion_.reset();
}

void CAttributes::writeXml(std::string& out) const
{
    out += "<Attributes>";
    for (const com::Ptr<CAttribute>& a : items_)
        if (a)
            a->writeXml(out);
    out += "</Attributes>";
}

QString CAttributes::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CAttributes::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parse(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The attributes text is not well-formed XML."));
    return readXml(doc);
}

com::HResult CAttributes::readXml(const pugi::xml_node& scope)
{
    com::HResult result = com::S_OK;
    // The old items are cleared only once the element is found; without it they stay and just the
    // changed flag is raised.
    if (const pugi::xml_node el = xml::firstElement(scope, "Attributes")) {
        Clear();
        // Every child node makes one attribute, also one that is no `Attribute` element.
        for (const pugi::xml_node child : el.children()) {
            const com::Result<com::Ptr<CAttribute>> added = AddNew(QString(), QString());
            if (!added.value)
                break;
            const com::HResult hr = added.value->readXml(child);
            // Keeps the first result other than S_OK and goes on with the remaining children.
            if (hr != com::S_OK && result == com::S_OK)
                result = hr;
        }
    }
    dirty_ = 1;
    return result;
}

int32_t CAttributes::Dirty() const
{
    if (dirty_ != 0)
        return dirty_;
    for (const com::Ptr<CAttribute>& a : items_)
        if (a && a->Dirty() != 0)
            return 1;
    return 0;
}

com::HResult CAttributes::setDirty(int32_t value)
{
    dirty_ = value;
    // Zero is passed down because Dirty also looks at the items; a nonzero value marks the
    // collection alone.
    if (value == 0)
        for (const com::Ptr<CAttribute>& a : items_)
            if (a)
                a->setDirty(0);
    return com::S_OK;
}

bool CAttributes::MakeInfo(InfoList& infos) const
{
    for (const com::Ptr<CAttribute>& a : items_) {
        if (!a)
            continue;
        CAttribute::Info info;
        a->MakeInfo(info);
        infos.push_back(std::move(info));
    }
    return true;
}

bool CAttributes::MatchesInfo(const InfoList& infos) const
{
    // `i` counts the entries that are not null, just as MakeInfo records them: an attribute, a
    // null and another attribute are compared with records 0 and 1. The final test fails when
    // records are left over, as after a removal at the end.
    size_t i = 0;
    for (const com::Ptr<CAttribute>& a : items_) {
        if (!a)
            continue;
        if (i >= infos.size() || !a->MatchesInfo(infos[i]))
            return false;
        ++i;
    }
    return i == infos.size();
}

bool CAttributes::WriteChangedXML(const InfoList& infos, std::string& out) const
{
    std::string work;
    for (const com::Ptr<CAttribute>& a : items_) {
        if (!a)
            continue;
        // A negative `dbId` is new to the server, so the attribute is written whole. A numbered
        // one is handed its own record and decides itself what to write; without a record it is
        // passed over.
        if (a->dbId() < 0) {
            a->writeXml(work);
            continue;
        }
        const auto record = std::find_if(infos.begin(), infos.end(),
                                         [&](const CAttribute::Info& r) { return r.dbId == a->dbId(); });
        if (record != infos.end())
            a->WriteChangedXML(*record, work);
    }
    if (!work.empty()) {
        out += "<Attributes>";
        out += work;
        out += "</Attributes>";
    }
    return true;
}

bool CAttributes::WriteDeletedXML(const InfoList& infos, std::string& out) const
{
    std::string work;
    for (const CAttribute::Info& record : infos) {
        // Null entries never count as present. Records 5 and 8 against one remaining attribute 8
        // give a single element, for 5.
        const bool present = std::any_of(items_.begin(), items_.end(), [&](const com::Ptr<CAttribute>& a) {
            return a && a->dbId() == record.dbId;
        });
        if (!present) {
            work += "<Attribute Id=\"";
            xml::appendInt(work, record.dbId);
            work += "\" />";
        }
    }
    if (!work.empty()) {
        out += "<Attributes>";
        out += work;
        out += "</Attributes>";
    }
    return true;
}

bool CAttributes::ApplySavedXML(const cXmlDomNode& node)
{
    int32_t position = 0;
    for (;;) {
        const cXmlDomNode child = node.getChildNode("Attribute", &position);
        if (child.isEmpty())
            break;
        const char* idText = child.getAttribute("Id");
        if (!idText || items_.empty())
            continue;
        const int32_t id = platform::cAtoi(idText);
        CAttribute* unnumbered = nullptr;
        bool known = false;
        // A number already in use changes nothing; another one goes to the first attribute that
        // still has a negative `dbId`. With 5, -1, -2 and a reply of 5, 20, 21, -1 becomes 20 and
        // -2 becomes 21, so the reply must list new attributes in the order of the items.
        for (const com::Ptr<CAttribute>& a : items_) {
            if (!a)
                continue;
            if (a->dbId() == id) {
                known = true;
                break;
            }
            if (!unnumbered && a->dbId() < 0)
                unnumbered = a.get();
        }
        if (known || !unnumbered)
            continue;
        const char* name = child.getAttribute("Name");
        unnumbered->setdbId(id);
        // The key is overwritten along with the number, and a reply without a Name leaves it
        // empty.
        unnumbered->setID(QString::fromUtf8(name ? name : ""));
    }
    return true;
}

} // namespace annotations
