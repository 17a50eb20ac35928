/*
 * Keeps the ordered regions of a layer, which may contain null entries, and ties each stored
 * region to its collection. Entries come in through stored() and go out through released(), which
 * keep the region's membership and the cached largest id in step with the vector. Id and display
 * numbers are derived from what is held, unless the data server version calls for temporary ids.
 * The XML part replaces the contents as a whole. The saved-state part takes a snapshot with
 * MakeInfo, writes deletions and changes against it, and then applies the server's answer, which
 * may renumber regions that have negative ids.
 */
#include "viewport/annotations/Regions.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "imagelib/base/cXmlDomNode.h"
#include "platform/Numbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/AttributeHeader.h"

namespace annotations {

namespace {

// Counters step without signed overflow.
int32_t plusOne(int32_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u);
}

// Steps the temporary ids downwards: -1, -2, -3.
int32_t minusOne(int32_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v) - 1u);
}

} // namespace

CRegions::CRegions() : headers_(com::make<CAttributeHeaders>())
{
    // The headers point back to this collection; the destructor and setAttributeHeaders undo the
    // link while it still names this object.
    headers_->setParentRegions(this);
}

CRegions::~CRegions()
{
    // Regions can outlive the collection through other references, so each one forgets its
    // membership here. The parent link is cleared only if it still names this collection, because
    // a region may meanwhile belong to another one.
    for (const com::Ptr<CRegion>& r : regions_) {
        if (!r)
            continue;
        r->left(this);
        if (r->parent_.get() == this)
            r->parent_.reset();
    }
    // The selected region need not be one of the held entries, as setSelectedRegion does not check
    // that, so the loop above may have missed it.
    if (selected_ && selected_->parent_.get() == this)
        selected_->parent_.reset();
    if (headers_ && headers_->parentPtr() == this)
        headers_->setParentRegions(nullptr);
}

const com::DispatchTable& CRegions::dispatchTable() const
{
    // The table is built on the first call and shared by all instances. A property's getter and
    // setter share one number, and callers that bind by number depend on these values staying as
    // they are.
    static const com::DispatchTable table("IRegions", {
        com::propGet<&CRegions::Item>(1, "Item"),
        com::propPut<&CRegions::setItem>(1, "Item"),
        com::method<&CRegions::AddNew>(2, "AddNew"),
        com::propGet<&CRegions::Count>(3, "Count"),
        com::method<&CRegions::Remove>(4, "Remove"),
        com::propGet<&CRegions::SelectedRegion>(5, "SelectedRegion"),
        com::propPut<&CRegions::setSelectedRegion>(5, "SelectedRegion"),
        com::propGet<&CRegions::AttributeHeaders>(6, "AttributeHeaders"),
        com::propPut<&CRegions::setAttributeHeaders>(6, "AttributeHeaders"),
        com::propGet<&CRegions::ParentAnnotation>(7, "ParentAnnotation"),
        com::propPut<&CRegions::setParentAnnotation>(7, "ParentAnnotation"),
        com::method<&CRegions::Add>(8, "Add"),
        com::propGet<&CRegions::XML>(9, "XML"),
        com::propPut<&CRegions::setXML>(9, "XML"),
        com::propGet<&CRegions::Dirty>(10, "Dirty"),
        com::propPut<&CRegions::setDirty>(10, "Dirty"),
        com::propGet<&CRegions::AnnotationsObj>(11, "AnnotationsObj"),
        com::propPut<&CRegions::setAnnotationsObj>(11, "AnnotationsObj"),
        com::method<&CRegions::GetNextRegionId>(12, "GetNextRegionId"),
        com::method<&CRegions::DefaultHeaders>(13, "DefaultHeaders"),
        com::propGet<&CRegions::DataServerVersion>(14, "DataServerVersion"),
    });
    return table;
}

// ---------------------------------------------------------------------------------------------
// Bookkeeping of the held regions: membership (so a region reports id changes to every
// collection that holds it) and the largest id.

void CRegions::stored(const com::Ptr<CRegion>& region)
{
    // Call this once for each entry placed in regions_. Null entries are allowed and count for
    // nothing.
    if (!region)
        return;
    region->joined(this);
    noteIdAdded(region->RegionId());
}

void CRegions::released(const com::Ptr<CRegion>& region) noexcept
{
    // Counterpart of stored(), called once for each entry taken out. It reads the region's current
    // id, so the id must not change between leaving the vector and this call.
    if (!region)
        return;
    region->left(this);
    noteIdRemoved(region->RegionId());
}

void CRegions::regionIdChanged(int32_t oldId, int32_t newId) noexcept
{
    // If the old id was the sole largest, the first call makes the largest unknown and the second
    // does nothing; the next largestId() then finds the new id by walking. With ids 5 and 9,
    // changing 9 to 12 takes this path.
    noteIdRemoved(oldId);
    noteIdAdded(newId);
}

void CRegions::noteIdAdded(int32_t id) noexcept
{
    // While the largest is unknown nothing is counted, since the next walk will see this region
    // anyway. Zero and negative ids never take part, so temporary ids leave the largest untouched.
    if (!largestId_ || id <= 0)
        return;
    if (id > *largestId_) {
        largestId_ = id;
        largestIdHolders_ = 1;
    } else if (id == *largestId_) {
        ++largestIdHolders_;
    }
}

void CRegions::noteIdRemoved(int32_t id) noexcept
{
    if (!largestId_ || id <= 0 || id != *largestId_)
        return;
    // The next lower id is not known here, so the cache is emptied instead of searching at once.
    // With ids 3, 8, 8 the first removal of 8 leaves one holder and the second empties the cache.
    if (--largestIdHolders_ <= 0)
        largestId_.reset();
}

int32_t CRegions::largestId() const
{
    // Walks the regions only when the cache is empty, which is why the cache fields are mutable.
    // Ids -1, 3, 8, 8 give largest 8 with 2 holders; without a positive id the result is 0 with no
    // holders.
    if (!largestId_) {
        int32_t largest = 0;
        int32_t holders = 0;
        for (const com::Ptr<CRegion>& r : regions_) {
            if (!r || r->RegionId() <= 0)
                continue;
            if (r->RegionId() > largest) {
                largest = r->RegionId();
                holders = 1;
            } else if (r->RegionId() == largest) {
                ++holders;
            }
        }
        largestId_ = largest;
        largestIdHolders_ = holders;
    }
    return *largestId_;
}

// ---------------------------------------------------------------------------------------------
// IRegions.

com::Result<com::Ptr<CRegion>> CRegions::Item(int32_t index) const
{
    // An index out of range and a null entry give the same answer, S_FALSE without a region.
    if (index < 1 || index > Count() || !regions_[size_t(index - 1)])
        return {com::S_FALSE, nullptr};
    return {com::S_OK, regions_[size_t(index - 1)]};
}

com::HResult CRegions::setItem(int32_t index, CRegion* region)
{
    if (index < 1 || index > Count())
        return com::S_FALSE;
    // This reference is taken before the old entry is let go, so putting a region into the slot it
    // already occupies does not destroy it.
    const com::Ptr<CRegion> incoming(region);
    // The slot is null while the old region is being detached, so it is not seen as held during
    // those calls.
    com::Ptr<CRegion> old = std::exchange(regions_[size_t(index - 1)], nullptr);
    if (old) {
        old->setParentRegions(nullptr);
        released(old);
        old.reset();
    }
    // Must follow the detaching above: when old and incoming are the same region, the parent link
    // just cleared is set again here.
    if (incoming)
        incoming->setParentRegions(this);
    regions_[size_t(index - 1)] = incoming;
    stored(incoming);
    dirty_ = 1;
    return com::S_OK;
}

void CRegions::giveDisplayNumber(CRegion& region) const
{
    // Zero means that no display number was given yet; an existing number is kept.
    if (region.DisplayId() != 0)
        return;
    // Counts on from the last non-null entry, not from the highest number: display numbers 12, 7
    // followed by a null entry give 8. The new region must therefore not be in the vector yet when
    // this runs.
    const auto last = std::find_if(regions_.rbegin(), regions_.rend(), [](const com::Ptr<CRegion>& r) { return bool(r); });
    region.setDisplayId(last == regions_.rend() ? 1 : plusOne((*last)->DisplayId()));
}

com::Result<com::Ptr<CRegion>> CRegions::AddNew()
{
    com::Ptr<CRegion> region;
    try {
        region = com::make<CRegion>();
        // Room for the append up front, so that a failure leaves the collection as it was.
        if (regions_.size() == regions_.capacity())
            regions_.reserve(std::max<size_t>(4, regions_.capacity() * 2));
    } catch (const std::bad_alloc&) {
        return {com::S_FALSE, nullptr};
    }
    // From here on the region is linked to the collection. The push_back below finds room already
    // reserved, so it cannot fail for lack of memory and leave a linked region that is not held.
    region->setParentRegions(this);
    giveDisplayNumber(*region);
    regions_.push_back(region);
    stored(region);
    dirty_ = 1;
    return {com::S_OK, region};
}

void CRegions::removeAt(size_t pos, bool dropLinks)
{
    // This reference keeps the region alive past the erase, as the steps below still need it and
    // its id.
    const com::Ptr<CRegion> region = regions_[pos];
    regions_.erase(regions_.begin() + std::ptrdiff_t(pos));
    if (!region)
        return;
    released(region);
    if (selected_ == region)
        selected_.reset();
    region->setParentRegions(nullptr);
    // Links are named by layer id and region id, so both the root and the layer must be known to
    // remove them.
    if (dropLinks && root_ && parentAnnotation_)
        root_->RemoveRegionLinks(parentAnnotation_->AnnotationId(), region->RegionId());
}

com::HResult CRegions::Remove(int32_t index)
{
    // An index out of range removes nothing, yet the call still redraws, marks the collection
    // changed and returns S_OK.
    if (index >= 1 && index <= Count())
        removeAt(size_t(index - 1), true);
    redraw();
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CRegions::setSelectedRegion(CRegion* region)
{
    // Selecting is not a change of content, so the dirty mark stays as it is. Null clears the
    // selection.
    selected_ = com::Ptr<CRegion>(region);
    return com::S_OK;
}

com::HResult CRegions::setAttributeHeaders(CAttributeHeaders* headers)
{
    // The old headers are unlinked only if they still point here; passing the same headers again
    // keeps their link.
    if (headers_ && headers_.get() != headers && headers_->parentPtr() == this)
        headers_->setParentRegions(nullptr);
    headers_ = com::Ptr<CAttributeHeaders>(headers);
    dirty_ = 1;
    return com::S_OK;
}

com::Ptr<CAnnotation> CRegions::ParentAnnotation() const
{
    return com::Ptr<CAnnotation>(parentAnnotation_);
}

com::HResult CRegions::setParentAnnotation(CAnnotation* layer)
{
    // A plain pointer that does not keep the layer alive. The layer has to be withdrawn through
    // detachAnnotation before it goes away.
    parentAnnotation_ = layer;
    return com::S_OK;
}

void CRegions::detachAnnotation(const CAnnotation* layer) noexcept
{
    // The comparison keeps a former layer from clearing the link to the one that replaced it.
    if (parentAnnotation_ == layer)
        parentAnnotation_ = nullptr;
}

com::Ptr<CAnnotations> CRegions::AnnotationsObj() const
{
    return com::Ptr<CAnnotations>(root_);
}

com::HResult CRegions::setAnnotationsObj(CAnnotations* root)
{
    root_ = root;
    return com::S_OK;
}

void CRegions::detachRoot(const CAnnotations* root) noexcept
{
    // Same rule as for the layer: a root that is no longer the current one changes nothing.
    if (root_ == root)
        root_ = nullptr;
}

com::HResult CRegions::Add(CRegion* region)
{
    if (!region)
        return com::S_FALSE;
    // Holds the region for the length of the call, as the calls below work on it before and after
    // it enters the vector.
    const com::Ptr<CRegion> added(region);
    added->setParentRegions(this);
    giveDisplayNumber(*added);
    regions_.push_back(added);
    stored(added);
    redraw();
    dirty_ = 1;
    return com::S_OK;
}

void CRegions::redraw() const
{
    if (root_)
        root_->InvalidateViewport(0, 0, 0, 0);
}

int32_t CRegions::Dirty() const
{
    // The collection's own mark is returned with the value it was given, while a change found in
    // the headers or a region is reported as 1.
    if (dirty_ != 0)
        return dirty_;
    if (headers_ && headers_->Dirty() != 0)
        return 1;
    for (const com::Ptr<CRegion>& r : regions_)
        if (r && r->Dirty() != 0)
            return 1;
    return 0;
}

com::HResult CRegions::setDirty(int32_t value)
{
    dirty_ = value;
    // Clearing goes down to the headers and the regions, otherwise Dirty() would still find their
    // marks. A non-zero value stays on the collection itself.
    if (value == 0) {
        if (headers_)
            headers_->setDirty(0);
        for (const com::Ptr<CRegion>& r : regions_)
            if (r)
                r->setDirty(0);
    }
    return com::S_OK;
}

int32_t CRegions::DataServerVersion() const
{
    // Asks the layer as long as the stored version is negative. Once a version of 0 or more is
    // known it is kept, even if the layer is replaced later.
    if (dataServerVersion_ < 0 && parentAnnotation_)
        dataServerVersion_ = parentAnnotation_->DataServerVersion();
    return dataServerVersion_;
}

int32_t CRegions::GetNextRegionId()
{
    // Each call here uses up an id, giving -1, -2, -3. The other branch reserves nothing: with ids
    // 3 and 7 held it returns 8, and 8 again until a region with that id is stored.
    if (DataServerVersion() > kServerTemporaryIds) {
        // Temporary ids until the data server numbers the regions on the next save.
        const int32_t id = nextTemporaryId_;
        nextTemporaryId_ = minusOne(nextTemporaryId_);
        return id;
    }
    return plusOne(largestId());
}

com::HResult CRegions::DefaultHeaders()
{
    struct Default {
        const char* id;
        const char* name;
    };
    static constexpr Default kDefaults[] = {{"9999", "Region"}, {"9997", "Length"}, {"9996", "Area"}, {"9998", "Text"}};
    // Enough passes to move every appended header into place; a header set that never settles
    // (ids that the headers renumber) must not keep this running.
    constexpr int kMaxPasses = 4;

    // A nested call while the headers are being arranged returns at once, so the passes below are
    // not started a second time.
    if (headersBusy_ || !headers_)
        return com::S_OK;
    headersBusy_ = true;
    // Own reference, so that the set being arranged stays alive even if headers_ is replaced
    // meanwhile.
    const com::Ptr<CAttributeHeaders> headers = headers_;
    const bool byName = DataServerVersion() > kServerTemporaryIds;
    const int32_t keptDirty = headers->Dirty();

    const auto matches = [&](const CAttributeHeader& h, const Default& d) {
        return byName ? h.Name() == QLatin1String(d.name) : h.ID() == QLatin1String(d.id);
    };

    // Brings the defaults to positions 1 to 4 in table order. With one other header X, the first
    // pass appends all four behind it; the second swaps Region with X, then Length, Area and Text
    // in turn, which moves X to position 5. That pass appends nothing and ends the loop.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool appended = false;
        for (size_t k = 0; k < std::size(kDefaults); ++k) {
            const Default& d = kDefaults[k];
            const int32_t wanted = int32_t(k) + 1;
            const int32_t count = headers->Count();
            int32_t found = 0;
            for (int32_t j = 1; j <= count && found == 0; ++j) {
                const com::Ptr<CAttributeHeader> h = headers->Item(j).value;
                if (h && matches(*h, d))
                    found = j;
            }
            if (found == wanted)
                continue;
            if (found != 0 && wanted <= count) {
                const com::Ptr<CAttributeHeader> a = headers->Item(found).value;
                const com::Ptr<CAttributeHeader> b = headers->Item(wanted).value;
                if (a && b) {
                    // The two headers swap their contents, not their places, so all values are
                    // read before the first one is overwritten.
                    const QString aId = a->ID(), aName = a->Name(), aXml = a->XML();
                    const int32_t aWidth = a->ColumnWidth();
                    const QString bId = b->ID(), bName = b->Name(), bXml = b->XML();
                    const int32_t bWidth = b->ColumnWidth();
                    b->setID(aId);
                    b->setName(aName);
                    b->setColumnWidth(aWidth);
                    b->setXML(aXml);
                    a->setID(bId);
                    a->setName(bName);
                    a->setColumnWidth(bWidth);
                    a->setXML(bXml);
                }
                continue;
            }
            headers->AddNew(QString::fromLatin1(d.id), QString::fromLatin1(d.name));
            appended = true;
        }
        if (!appended)
            break;
    }

    // Arranging the defaults does not count as an edit, so the headers get back the mark they had
    // before.
    headers->setDirty(keptDirty);
    headersBusy_ = false;
    return com::S_OK;
}

// ---------------------------------------------------------------------------------------------
// XML.

void CRegions::writeXml(std::string& out) const
{
    out += "<Regions>";
    // Headers come before the regions; null entries leave no trace in the text, so positions after
    // them move up when it is read back.
    if (headers_)
        headers_->writeXml(out);
    for (const com::Ptr<CRegion>& r : regions_)
        if (r)
            r->writeXml(out);
    out += "</Regions>";
}

QString CRegions::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CRegions::setXML(const QString& text)
{
    pugi::xml_document doc;
    // Parsing comes first, so text that is not well-formed leaves the held regions untouched.
    if (!xml::parseOrEmpty(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The regions text is not well-formed XML."));
    return readXml(doc);
}

com::HResult CRegions::readXml(const pugi::xml_node& scope)
{
    // Every region goes as Remove would take it, except that the root's links to it wait until
    // the new regions are read: links name regions by id, and a region that comes back with
    // its id keeps its links.
    const bool linksReachable = root_ && parentAnnotation_;
    // The layer id is noted now and used for the link removal at the end.
    const int32_t layerId = parentAnnotation_ ? parentAnnotation_->AnnotationId() : 0;
    std::vector<int32_t> removedIds;
    if (!regions_.empty()) {
        std::vector<com::Ptr<CRegion>> old;
        // The vector is emptied before the regions are detached, so they are no longer found in it
        // while their parent link is cleared.
        old.swap(regions_);
        for (const com::Ptr<CRegion>& r : old) {
            if (!r)
                continue;
            released(r);
            if (selected_ == r)
                selected_.reset();
            r->setParentRegions(nullptr);
            if (linksReachable)
                removedIds.push_back(r->RegionId());
        }
        // Nothing is held any more, so the largest id is known to be 0 and needs no walk.
        largestId_ = 0;
        largestIdHolders_ = 0;
        redraw();
    }

    com::HResult result = com::S_OK;
    // Without a Regions element the collection simply stays empty and the result is S_OK.
    if (const pugi::xml_node el = xml::firstElement(scope, "Regions")) {
        for (const pugi::xml_node child : el.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const std::string_view name = child.name();
            com::HResult hr = com::S_OK;
            if (name == "RegionAttributeHeaders") {
                if (headers_)
                    hr = headers_->readXml(child);
            } else if (name == "Region") {
                const com::Result<com::Ptr<CRegion>> added = AddNew();
                if (added.value)
                    hr = added.value->readXml(child);
            }
            // The first result other than S_OK is kept and reading goes on, so one bad region does
            // not cost the ones after it.
            if (hr != com::S_OK && result == com::S_OK)
                result = hr;
        }
    }

    if (!removedIds.empty() && root_ && parentAnnotation_) {
        std::unordered_set<int32_t> present;
        present.reserve(regions_.size());
        for (const com::Ptr<CRegion>& r : regions_)
            if (r)
                present.insert(r->RegionId());
        std::unordered_set<int32_t> dropped;
        // Drops links only for ids that did not come back, and once per id. Old ids 1, 2, 2, 3 and
        // new ids 3, 4 give one call for 1 and one for 2.
        for (const int32_t id : removedIds)
            if (!present.count(id) && dropped.insert(id).second)
                root_->RemoveRegionLinks(layerId, id);
    }
    dirty_ = 1;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Saved state.

bool CRegions::MakeInfo(Info& info) const
{
    // Records are added behind any already in info, in collection order, which MatchesInfo relies
    // on.
    info.regions.reserve(info.regions.size() + regions_.size());
    for (const com::Ptr<CRegion>& r : regions_) {
        if (!r)
            continue;
        CRegion::Info record;
        r->MakeInfo(record);
        info.regions.push_back(std::move(record));
    }
    // The header list is set even when there are no headers, and is then empty.
    info.headers.emplace();
    if (headers_)
        headers_->MakeInfo(*info.headers);
    return true;
}

bool CRegions::WriteDeletedXML(const Info& info, std::string& out) const
{
    static const CAttributeHeaders::InfoList kNoHeaders;
    std::string headerText;
    if (headers_)
        headers_->WriteDeletedXML(info.headers ? *info.headers : kNoHeaders, headerText);

    // The first region carrying each id.
    std::unordered_map<int32_t, const CRegion*> byId;
    byId.reserve(regions_.size());
    for (const com::Ptr<CRegion>& r : regions_)
        if (r)
            byId.emplace(r->RegionId(), r.get());

    std::string regionText;
    for (const CRegion::Info& record : info.regions) {
        // A record whose region is still held is passed to that region, which writes what was
        // deleted within it. A record without one yields just the id, such as <Region Id="12" />.
        const auto it = byId.find(record.RegionId);
        if (it != byId.end()) {
            it->second->WriteDeletedXML(record, regionText);
        } else {
            regionText += "<Region Id=\"";
            xml::appendInt(regionText, record.RegionId);
            regionText += "\" />";
        }
    }
    // The wrapping element is written only around content, so an unchanged layer adds nothing to
    // the output.
    if (!headerText.empty() || !regionText.empty()) {
        out += "<Regions>";
        out += headerText;
        out += regionText;
        out += "</Regions>";
    }
    return true;
}

bool CRegions::WriteChangedXML(const Info& info, std::string& out) const
{
    static const CAttributeHeaders::InfoList kNoHeaders;
    std::string headerText;
    if (headers_)
        headers_->WriteChangedXML(info.headers ? *info.headers : kNoHeaders, headerText);

    // The first record of each id.
    std::unordered_map<int32_t, const CRegion::Info*> records;
    records.reserve(info.regions.size());
    for (const CRegion::Info& record : info.regions)
        records.emplace(record.RegionId, &record);

    std::string regionText;
    for (const com::Ptr<CRegion>& r : regions_) {
        if (!r)
            continue;
        // A negative id is a temporary one that the server has not numbered yet, so the region
        // goes out whole instead of as a difference to its record.
        if (r->RegionId() < 0) {
            r->writeXml(regionText);
            continue;
        }
        const auto it = records.find(r->RegionId());
        if (it != records.end())
            r->WriteChangedXML(*it->second, regionText);
    }
    if (!headerText.empty() || !regionText.empty()) {
        out += "<Regions>";
        out += headerText;
        out += regionText;
        out += "</Regions>";
    }
    return true;
}

bool CRegions::ApplySavedXML(const cXmlDomNode& node)
{
    const cXmlDomNode headerNode = node.getChildNode("RegionAttributeHeaders");
    if (!headerNode.isEmpty() && headers_)
        headers_->ApplySavedXML(headerNode);

    // Positions of each id in ascending order, and a cursor on the first region that still
    // carries a temporary (negative) id; numbering only ever removes negative ids.
    std::unordered_map<int32_t, std::vector<size_t>> positions;
    positions.reserve(regions_.size());
    // Walking upwards keeps each list ascending, so its front is the first region with that id.
    for (size_t i = 0; i < regions_.size(); ++i)
        if (regions_[i])
            positions[regions_[i]->RegionId()].push_back(i);
    size_t unnumbered = 0;
    const auto nextUnnumbered = [&] {
        while (unnumbered < regions_.size() && !(regions_[unnumbered] && regions_[unnumbered]->RegionId() < 0))
            ++unnumbered;
        return unnumbered;
    };

    int32_t cursor = 0;
    for (;;) {
        const cXmlDomNode child = node.getChildNode("Region", &cursor);
        if (child.isEmpty())
            break;
        const char* idText = child.getAttribute("Id");
        if (!idText || regions_.empty())
            continue;
        const int32_t id = platform::cAtoi(idText);
        // A known id goes to its first holder. An unknown one is taken as the number for the next
        // region with a negative id, in collection order: ids 4, -1, -2 with the answer 4, 10, 11
        // become 4, 10, 11.
        if (const auto it = positions.find(id); it != positions.end() && !it->second.empty()) {
            regions_[it->second.front()]->ApplySavedXML(child);
            continue;
        }
        const size_t pos = nextUnnumbered();
        if (pos >= regions_.size())
            continue;
        const com::Ptr<CRegion> region = regions_[pos];
        // The position moves from the old id's list to the new one, so a later element with the
        // same id finds this region.
        std::vector<size_t>& old = positions[region->RegionId()];
        if (!old.empty() && old.front() == pos)
            old.erase(old.begin());
        // The number is set before the element is applied, so the region already carries its final
        // id at that point.
        region->setRegionId(id);
        positions[id].push_back(pos);
        region->ApplySavedXML(child);
    }
    return true;
}

bool CRegions::MatchesInfo(const Info& info) const
{
    static const CAttributeHeaders::InfoList kNoHeaders;
    if (headers_ && !headers_->MatchesInfo(info.headers ? *info.headers : kNoHeaders))
        return false;
    size_t i = 0;
    for (const com::Ptr<CRegion>& r : regions_) {
        if (!r)
            continue;
        // Compares by order, not by id: the nth non-null region must match the nth record, so a
        // mere reordering counts as a difference.
        if (i >= info.regions.size() || !r->MatchesInfo(info.regions[i]))
            return false;
        ++i;
    }
    // Catches records left over, as when three were saved and two regions remain.
    return i == info.regions.size();
}

} // namespace annotations
