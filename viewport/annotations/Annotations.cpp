/*
 * Keeps the ordered layers, the link collection and the selection of one annotation tree, and
 * turns the whole into an XML document and back. Text and files both end in readDocument, which
 * empties the tree and refills it through AddNew and the readers of the layers and links; XML and
 * SaveAnnotationsFile both take their text from documentText. A layer's pointer back to this root
 * is set when it joins the list and cleared when it leaves, but only while it still names this
 * root. Drawing, coordinate and event calls go to owner_ and have no effect without one. Changes
 * to the layer list set dirty_, while Dirty also asks the links and layers.
 */
#include "viewport/annotations/Annotations.h"

#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <QByteArray>

#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/com/NameCompare.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/AnnotationXml.h"

namespace annotations {

namespace {

// Passes on the UTF-8 bytes unchanged, so it relies on the platform's narrow path encoding being
// UTF-8.
std::filesystem::path toPath(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// Child elements are matched without regard to case, but the root is looked up with
// xml::firstElement, which is exact: a child "annotation" is read, a root "annotations" is not
// found.
bool sameNameNoCase(const pugi::xml_node& node, std::string_view name)
{
    return com::detail::equalsNoCase(node.name(), name);
}

} // namespace

const com::DispatchTable& CAnnotations::dispatchTable() const
{
    // Built on the first call and shared by every instance. The numbers are the dispatch ids that
    // automation clients may bind to, so existing ones must keep their meaning; the get and put of
    // a property share one id.
    static const com::DispatchTable table("IAnnotations", {
        com::propGet<&CAnnotations::Count>(1, "Count"),
        com::propGet<&CAnnotations::Item>(2, "Item"),
        com::propPut<&CAnnotations::setItem>(2, "Item"),
        com::method<&CAnnotations::AddNew>(3, "AddNew"),
        com::method<&CAnnotations::LoadAnnotationsFile>(4, "LoadAnnotationsFile"),
        com::method<&CAnnotations::SaveAnnotationsFile>(5, "SaveAnnotationsFile"),
        com::propGet<&CAnnotations::XML>(6, "XML"),
        com::propPut<&CAnnotations::setXML>(6, "XML"),
        com::method<&CAnnotations::Remove>(7, "Remove"),
        com::method<&CAnnotations::ClearAnnotations>(8, "ClearAnnotations"),
        com::propGet<&CAnnotations::SelectedAnnotation>(9, "SelectedAnnotation"),
        com::propPut<&CAnnotations::setSelectedAnnotation>(9, "SelectedAnnotation"),
        com::method<&CAnnotations::Add>(10, "Add"),
        com::propGet<&CAnnotations::Dirty>(11, "Dirty"),
        com::propPut<&CAnnotations::setDirty>(11, "Dirty"),
        com::propGet<&CAnnotations::AnnotationLinks>(12, "AnnotationLinks"),
        com::propPut<&CAnnotations::setAnnotationLinks>(12, "AnnotationLinks"),
        com::method<&CAnnotations::InvalidateViewport>(13, "InvalidateViewport"),
        com::method<&CAnnotations::RemoveRegionLinks>(14, "RemoveRegionLinks"),
        com::propGet<&CAnnotations::MicronsPerPixel>(15, "MicronsPerPixel"),
        com::propPut<&CAnnotations::setMicronsPerPixel>(15, "MicronsPerPixel"),
        com::method<&CAnnotations::TransformPoint>(16, "TransformPoint"),
        com::method<&CAnnotations::UnTransformPoint>(17, "UnTransformPoint"),
        com::method<&CAnnotations::FireAnnotationsChanged>(18, "FireAnnotationsChanged"),
        com::propGet<&CAnnotations::DataServerVersion>(19, "DataServerVersion"),
        com::propPut<&CAnnotations::setDataServerVersion>(19, "DataServerVersion"),
        com::method<&CAnnotations::GetNextAnnotationLinkId>(20, "GetNextAnnotationLinkId"),
    });
    return table;
}

CAnnotations::CAnnotations() : links_(com::make<CAnnotationLinks>()) {}

// Layers and links can outlive the root when someone else holds a reference, so their back
// pointers must be cleared here or they would dangle. One that already names another root is left
// alone.
CAnnotations::~CAnnotations()
{
    if (links_) {
        links_->RemoveAll();
        if (links_->annotationsObjPtr() == this)
            links_->setAnnotationsObj(nullptr);
        links_.reset();
    }
    selection_.reset();
    for (com::Ptr<CAnnotation>& layer : layers_) {
        if (layer && layer->parentAnnotationsPtr() == this)
            layer->setParentAnnotations(nullptr);
        layer.reset();
    }
}

int32_t CAnnotations::Count() const
{
    return static_cast<int32_t>(layers_.size());
}

// Index 1 is layers_[0]. An index out of range and an empty slot give the same answer, S_FALSE
// with a null layer, and S_FALSE passes a plain COM success test, so callers must check the
// pointer.
com::Result<com::Ptr<CAnnotation>> CAnnotations::Item(int32_t index) const
{
    if (index < 1 || index > Count() || !layers_[static_cast<size_t>(index - 1)])
        return {com::S_FALSE, nullptr};
    return {com::S_OK, layers_[static_cast<size_t>(index - 1)]};
}

com::HResult CAnnotations::setItem(int32_t index, CAnnotation* layer)
{
    if (index < 1 || index > Count())
        return com::S_FALSE;
    // Takes its own reference before the slot is released. When the layer put is the one already
    // there, the slot may hold the last reference, and the reset below would destroy it. Detaching
    // before attaching also leaves such a layer with this root as its parent.
    com::Ptr<CAnnotation> incoming(layer);
    com::Ptr<CAnnotation>& slot = layers_[static_cast<size_t>(index - 1)];
    if (slot && slot->parentAnnotationsPtr() == this)
        slot->setParentAnnotations(nullptr);
    slot.reset();
    if (incoming)
        incoming->setParentAnnotations(this);
    slot = std::move(incoming);
    dirty_ = 1;
    return com::S_OK;
}

com::Result<com::Ptr<CAnnotation>> CAnnotations::AddNew()
{
    auto layer = com::make<CAnnotation>();
    layer->setParentAnnotations(this);
    layers_.push_back(layer);
    dirty_ = 1;
    // The layer is already in the list and has its parent when the event goes out, so a handler
    // can find it at index Count(). readDocument switches eventsOn_ off around this call.
    if (eventsOn_ && owner_)
        owner_->fireAnnotationAdded(layer.get());
    return {com::S_OK, layer};
}

com::HResult CAnnotations::Add(CAnnotation* layer)
{
    if (!layer)
        return com::S_FALSE;
    com::Ptr<CAnnotation> held(layer);
    layer->setParentAnnotations(this);
    dirty_ = 1;
    layers_.push_back(held);
    if (eventsOn_ && owner_)
        owner_->fireAnnotationAdded(layer);
    return com::S_OK;
}

// An index out of range removes nothing, but the repaint request, the dirty mark and S_OK come all
// the same.
com::HResult CAnnotations::Remove(int32_t index)
{
    if (index >= 1 && index <= Count()) {
        const auto it = layers_.begin() + (index - 1);
        // This copy keeps the layer alive while the selection and the list let go of it, so the
        // pointer stays usable until the end of the block.
        const com::Ptr<CAnnotation> layer = *it;
        if (layer && selection_ == layer)
            selection_.reset();
        if (layer && layer->parentAnnotationsPtr() == this)
            layer->setParentAnnotations(nullptr);
        layers_.erase(it);
    }
    InvalidateViewport(0, 0, 0, 0);
    dirty_ = 1;
    return com::S_OK;
}

// Removing the first layer moves the others down, so index 1 stays valid until the list is empty.
// Three layers mean three calls of Remove and three repaint requests; an already empty list causes
// none and leaves dirty_ as it was.
com::HResult CAnnotations::ClearAnnotations()
{
    while (Count() > 0) {
        Remove(1);
        dirty_ = 1;
    }
    if (links_)
        links_->RemoveAll();
    // Remove drops the selection only when it meets the selected layer in the list; this also
    // covers a selected layer that was never part of it.
    selection_.reset();
    return com::S_OK;
}

com::Ptr<CAnnotation> CAnnotations::SelectedAnnotation() const
{
    return selection_;
}

// Accepts a layer without checking that it belongs to the list; null clears the selection. Neither
// dirty_ nor the viewport is touched.
com::HResult CAnnotations::setSelectedAnnotation(CAnnotation* layer)
{
    selection_ = com::Ptr<CAnnotation>(layer);
    return com::S_OK;
}

// The root's own flag is returned as it was set, so after setDirty(5) this gives 5. Only when it
// is zero are links and layers asked, and they count as 1.
int32_t CAnnotations::Dirty() const
{
    if (dirty_ != 0)
        return dirty_;
    if (links_ && links_->Dirty() != 0)
        return 1;
    for (const com::Ptr<CAnnotation>& layer : layers_)
        if (layer && layer->Dirty() != 0)
            return 1;
    return 0;
}

// Zero has to go down to the links and layers, because Dirty would otherwise still report their
// flags. A non-zero value marks the root alone. The owner is told in both cases.
com::HResult CAnnotations::setDirty(int32_t value)
{
    if (value == 0) {
        if (links_)
            links_->setDirty(0);
        for (const com::Ptr<CAnnotation>& layer : layers_)
            if (layer)
                layer->setDirty(0);
    }
    dirty_ = value;
    if (owner_)
        owner_->fireAnnotationsChanged();
    return com::S_OK;
}

com::Ptr<CAnnotationLinks> CAnnotations::AnnotationLinks() const
{
    return links_;
}

com::HResult CAnnotations::setAnnotationLinks(CAnnotationLinks* links)
{
    // Every member that works on the links expects a collection.
    if (!links)
        return com::E_POINTER;
    com::Ptr<CAnnotationLinks> incoming(links);
    // Putting the current collection again must not cut its pointer to this root, hence the
    // comparison.
    if (links_ && links_ != incoming && links_->annotationsObjPtr() == this)
        links_->setAnnotationsObj(nullptr);
    links_ = std::move(incoming);
    return com::S_OK;
}

com::HResult CAnnotations::InvalidateViewport(int32_t x, int32_t y, int32_t w, int32_t d)
{
    if (owner_)
        owner_->invalidateImageRect(x, y, w, d);
    return com::S_OK;
}

com::HResult CAnnotations::RemoveRegionLinks(int32_t annotationId, int32_t regionId)
{
    if (!links_)
        return com::S_OK;
    // Backwards, so the indices of the links still to be looked at stay valid.
    for (int32_t i = links_->Count(); i >= 1; --i) {
        const com::Ptr<CAnnotationLink> link = links_->Item(i).value;
        if (!link)
            continue;
        // For annotation 2 and region 3, a link from 2/3 to 5/1 goes, and so does one from 5/1 to
        // 2/3 unless it names a target file, since the ids then belong to that file's annotations.
        const bool fromRegion = link->SourceAnnotationId() == annotationId && link->SourceRegionId() == regionId;
        // A link into another file keeps its target ids.
        const bool toRegion = link->TargetAnnotationId() == annotationId && link->TargetRegionId() == regionId &&
                              link->TargetFilename().isEmpty();
        if (fromRegion || toRegion)
            links_->Remove(i);
    }
    return com::S_OK;
}

// The owner's scale wins while there is an owner, also in the saved document; the value stored by
// setMicronsPerPixel shows only without one.
double CAnnotations::MicronsPerPixel() const
{
    if (owner_)
        return owner_->micronsPerPixel();
    return micronsPerPixel_;
}

com::HResult CAnnotations::setMicronsPerPixel(double value)
{
    micronsPerPixel_ = value;
    return com::S_OK;
}

// Converts the point in place; without an owner both coordinates stay as passed.
com::HResult CAnnotations::TransformPoint(double& x, double& y)
{
    if (owner_)
        owner_->transformXY(x, y);
    return com::S_OK;
}

com::HResult CAnnotations::UnTransformPoint(double& x, double& y)
{
    if (owner_)
        owner_->untransformXY(x, y);
    return com::S_OK;
}

com::HResult CAnnotations::FireAnnotationsChanged()
{
    if (owner_)
        owner_->fireAnnotationsChanged();
    return com::S_OK;
}

int32_t CAnnotations::DataServerVersion() const
{
    return dataServerVersion_;
}

com::HResult CAnnotations::setDataServerVersion(int32_t value)
{
    dataServerVersion_ = value;
    return com::S_OK;
}

int32_t CAnnotations::GetNextAnnotationLinkId()
{
    // Counts in unsigned arithmetic so that running past the 32-bit range wraps instead of
    // overflowing.
    const uint32_t step = dataServerVersion_ <= kServerTemporaryIds ? 1u : uint32_t(-1);
    // From 0 the ids run 1, 2, 3 for versions up to kServerTemporaryIds and -1, -2, -3 above it: 0
    // plus 4294967295 is 4294967295, which becomes -1 as a signed number. A version change in
    // between carries on from the current counter.
    linkIdCounter_ = static_cast<int32_t>(static_cast<uint32_t>(linkIdCounter_) + step);
    return linkIdCounter_;
}

std::string CAnnotations::documentText() const
{
    std::string out = "<Annotations";
    const double mpp = MicronsPerPixel();
    // A scale of zero is left out, and reading such a document back leaves the stored scale as it
    // was.
    if (mpp != 0.0 || std::isnan(mpp)) {
        out += " MicronsPerPixel=\"";
        out += platform::cFormat("%lf", mpp);
        out += "\"";
    }
    out += ">\n";
    if (links_)
        links_->writeXml(out);
    for (const com::Ptr<CAnnotation>& layer : layers_)
        if (layer)
            layer->writeXml(out);
    out += "</Annotations>";
    // Runs once over the finished text, so it covers the numbers of links and layers too: a scale
    // of 2 is written as "2.000000" and ends as "2", while "0.250000" stays.
    xml::removeWholeFractions(out);
    return out;
}

QString CAnnotations::XML() const
{
    return QString::fromStdString(documentText());
}

// The tree is emptied before the root element is looked for, so a document without one leaves no
// layers or links and still returns S_OK. AddNew sets dirty_, so a document with layers leaves the
// tree dirty until the caller resets it.
com::HResult CAnnotations::readDocument(const pugi::xml_node& scope)
{
    ClearAnnotations();
    if (const pugi::xml_node root = xml::firstElement(scope, "Annotations")) {
        if (const pugi::xml_attribute mpp = root.attribute("MicronsPerPixel"))
            setMicronsPerPixel(platform::cAtof(mpp.value()));
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (sameNameNoCase(child, "AnnotationLinks")) {
                if (links_)
                    links_->readXml(child);
            } else if (sameNameNoCase(child, "Annotation")) {
                // The layer is still blank when AddNew would announce it, so the event is held
                // back while a document is read.
                eventsOn_ = false;
                const com::Ptr<CAnnotation> layer = AddNew().value;
                eventsOn_ = true;
                if (layer)
                    layer->readXml(child);
            }
        }
    }
    // The snapshot of the tree as read, for the incremental save, is taken here unless the
    // file loader asked to keep the previous one.
    if (!keepSavedState_)
        TakeSavedState();
    keepSavedState_ = false;
    return com::S_OK;
}

com::HResult CAnnotations::setXML(const QString& text)
{
    pugi::xml_document doc;
    // A text that does not parse leaves the tree as it was.
    if (!xml::parse(text, doc))
        return com::S_FALSE;
    return readDocument(doc);
}

int32_t CAnnotations::LoadAnnotationsFile(const QString& filepath)
{
    const std::filesystem::path path = toPath(filepath);
    std::error_code ec;
    // The overload with an error code reports a missing or unreachable path as false instead of
    // throwing.
    if (filepath.isEmpty() || !std::filesystem::is_regular_file(path, ec))
        return 0;
    pugi::xml_document doc;
    const pugi::xml_parse_result r =
        doc.load_file(path.c_str(), xml::kParseFlags, pugi::encoding_auto);
    if (!r)
        return 0;

    // Layers read from a file carry no macro id.
    if (const pugi::xml_node root = xml::firstElement(doc, "Annotations")) {
        for (pugi::xml_node layer = root.first_child(); layer; layer = layer.next_sibling()) {
            if (layer.type() != pugi::node_element || !sameNameNoCase(layer, "Annotation"))
                continue;
            for (pugi::xml_node child = layer.first_child(); child;) {
                // Fetched before the removal, because remove_child destroys the node and its link
                // to the next one.
                const pugi::xml_node next = child.next_sibling();
                if (child.type() == pugi::node_element && sameNameNoCase(child, "MacroId"))
                    layer.remove_child(child);
                child = next;
            }
        }
    }

    // Set only after the file has parsed, so a failed load cannot leave the flag behind for a
    // later setXML.
    if (dataServerVersion_ >= kServerIncrementalSave)
        keepSavedState_ = true;
    readDocument(doc);
    return 1;
}

// Saving to a file neither clears dirty_ nor takes a new snapshot, so the tree still counts as
// changed towards the data server.
int32_t CAnnotations::SaveAnnotationsFile(const QString& filepath)
{
    if (filepath.isEmpty())
        return 0;
    const std::filesystem::path path = toPath(filepath);
    // A file that exists keeps its permissions; a new one is readable by others, as documents
    // beside a slide are.
    namespace fs = std::filesystem;
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A missing file fails this test and keeps the default of 0644: the owner may write, the
    // others only read.
    if (!ec && fs::is_regular_file(st))
        mode = st.permissions() & fs::perms::mask;
    return platform::paths::writeFileAtomic(path, documentText(), mode) ? 1 : 0;
}

} // namespace annotations
