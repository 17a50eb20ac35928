/*
 * Holds the state of one annotation layer and exposes it to automation callers, to its root and as
 * XML. Property writes go through the setters, many of which raise the layer's own dirty flag,
 * while Dirty() also asks the regions, attributes and plots. Reading XML uses the same setters, so
 * loading a layer can change the root's selection and request redraws. The root is a plain back
 * pointer that may be null, and selection, redraw and the server version all depend on it. The
 * collections point back at the layer, so they are detached when they are replaced or the layer
 * ends.
 */
#include "viewport/annotations/Annotation.h"

#include <string_view>

#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Regions.h"

namespace annotations {

// The table is a function-local static, built on the first call and shared by all layers. The
// getter and setter of a property carry the same number, and callers that bind early rely on these
// numbers, so an existing one must not be reused or changed. Plots and DataServerVersion have no
// setter.
const com::DispatchTable& CAnnotation::dispatchTable() const
{
    static const com::DispatchTable table("IAnnotation", {
        com::propGet<&CAnnotation::Regions>(1, "Regions"),
        com::propPut<&CAnnotation::setRegions>(1, "Regions"),
        com::propGet<&CAnnotation::Attributes>(2, "Attributes"),
        com::propPut<&CAnnotation::setAttributes>(2, "Attributes"),
        com::method<&CAnnotation::Select>(4, "Select"),
        com::propGet<&CAnnotation::LineColor>(5, "LineColor"),
        com::propPut<&CAnnotation::setLineColor>(5, "LineColor"),
        com::propGet<&CAnnotation::Type>(6, "Type"),
        com::propPut<&CAnnotation::setType>(6, "Type"),
        com::propGet<&CAnnotation::ParentAnnotations>(7, "ParentAnnotations"),
        com::propPut<&CAnnotation::setParentAnnotations>(7, "ParentAnnotations"),
        com::propGet<&CAnnotation::XML>(8, "XML"),
        com::propPut<&CAnnotation::setXML>(8, "XML"),
        com::propGet<&CAnnotation::Selected>(9, "Selected"),
        com::propPut<&CAnnotation::setSelected>(9, "Selected"),
        com::propGet<&CAnnotation::AnnotationId>(10, "AnnotationId"),
        com::propPut<&CAnnotation::setAnnotationId>(10, "AnnotationId"),
        com::propGet<&CAnnotation::Visible>(11, "Visible"),
        com::propPut<&CAnnotation::setVisible>(11, "Visible"),
        com::propGet<&CAnnotation::MarkupImagePath>(12, "MarkupImagePath"),
        com::propPut<&CAnnotation::setMarkupImagePath>(12, "MarkupImagePath"),
        com::propGet<&CAnnotation::NewLayer>(13, "NewLayer"),
        com::propPut<&CAnnotation::setNewLayer>(13, "NewLayer"),
        com::propGet<&CAnnotation::ReadOnly>(14, "ReadOnly"),
        com::propPut<&CAnnotation::setReadOnly>(14, "ReadOnly"),
        com::propGet<&CAnnotation::Dirty>(15, "Dirty"),
        com::propPut<&CAnnotation::setDirty>(15, "Dirty"),
        com::propGet<&CAnnotation::InputAnnotationId>(16, "InputAnnotationId"),
        com::propPut<&CAnnotation::setInputAnnotationId>(16, "InputAnnotationId"),
        com::propGet<&CAnnotation::Text>(17, "Text"),
        com::propPut<&CAnnotation::setText>(17, "Text"),
        com::propGet<&CAnnotation::Name>(18, "Name"),
        com::propPut<&CAnnotation::setName>(18, "Name"),
        com::propGet<&CAnnotation::Exported>(19, "Exported"),
        com::propPut<&CAnnotation::setExported>(19, "Exported"),
        com::propGet<&CAnnotation::NameReadOnly>(20, "NameReadOnly"),
        com::propPut<&CAnnotation::setNameReadOnly>(20, "NameReadOnly"),
        com::propGet<&CAnnotation::LineColorReadOnly>(21, "LineColorReadOnly"),
        com::propPut<&CAnnotation::setLineColorReadOnly>(21, "LineColorReadOnly"),
        com::propGet<&CAnnotation::Incremental>(22, "Incremental"),
        com::propPut<&CAnnotation::setIncremental>(22, "Incremental"),
        com::propGet<&CAnnotation::MacroName>(23, "MacroName"),
        com::propPut<&CAnnotation::setMacroName>(23, "MacroName"),
        com::propGet<&CAnnotation::MacroId>(24, "MacroId"),
        com::propPut<&CAnnotation::setMacroId>(24, "MacroId"),
        com::propGet<&CAnnotation::Plots>(25, "Plots"),
        com::propGet<&CAnnotation::DataServerVersion>(26, "DataServerVersion"),
    });
    return table;
}

// Regions and attributes exist from the start and their setters refuse null, which is why readXml
// can use both without a check. Plots stay null until adoptPlots creates them.
CAnnotation::CAnnotation()
    : regions_(com::make<CRegions>()), attributes_(com::make<CAttributes>())
{
    attributes_->setParentAnnotation(this);
    regions_->setParentAnnotation(this);
}

CAnnotation::~CAnnotation()
{
    // Collections that a host still holds must not keep pointing at this layer.
    if (regions_) {
        regions_->detachAnnotation(this);
        // The regions hold a link to the root besides the one to this layer, so both are undone.
        regions_->detachRoot(parent_);
    }
    if (attributes_)
        attributes_->detachAnnotation(this);
    // Only plots that still name this layer as their parent are cleared; a link to another layer
    // stays as it is.
    if (plots_ && plots_->parentAnnotationPtr() == this)
        plots_->setParentAnnotation(nullptr);
}

com::Ptr<CRegions> CAnnotation::Regions() const
{
    return regions_;
}

com::HResult CAnnotation::setRegions(CRegions* regions)
{
    // Refusing null keeps regions_ usable for the calls that follow it without a check.
    if (!regions)
        return com::E_POINTER;
    // The reference is taken before anything is detached, so the incoming collection stays alive
    // throughout the exchange.
    com::Ptr<CRegions> incoming(regions);
    // Putting back the collection the layer already holds must not detach it. A different one
    // replaces the old, which a host may still hold and which must then stop pointing here.
    if (regions_ != incoming) {
        regions_->detachAnnotation(this);
        regions_->detachRoot(parent_);
    }
    regions_ = incoming;
    regions_->setParentAnnotation(this);
    dirty_ = 1;
    return com::S_OK;
}

com::Ptr<CAttributes> CAnnotation::Attributes() const
{
    return attributes_;
}

com::HResult CAnnotation::setAttributes(CAttributes* attributes)
{
    if (!attributes)
        return com::E_POINTER;
    com::Ptr<CAttributes> incoming(attributes);
    // As with the regions, the old collection is detached only when a different one takes its
    // place.
    if (attributes_ != incoming)
        attributes_->detachAnnotation(this);
    attributes_ = incoming;
    dirty_ = 1;
    return com::S_OK;
}

// Same effect as writing 1 to Selected, including the deselection of the root's previous layer.
com::HResult CAnnotation::Select()
{
    return setSelected(1);
}

// There is no comparison with the old value: putting the same colour again still marks the layer
// as changed. setVisible, setName, setMarkupImagePath, setIncremental and setMacroName return
// early in that case.
com::HResult CAnnotation::setLineColor(int32_t value)
{
    lineColor_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotation::setType(const QString& value)
{
    type_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::Ptr<CAnnotations> CAnnotation::ParentAnnotations() const
{
    // The caller gets a counted reference, although the layer itself holds none on its root.
    return com::Ptr<CAnnotations>(parent_);
}

// Stores the root without a reference, so it has to be set to null before the root goes away. The
// regions receive the same pointer to keep their own link in step. The dirty flag is left alone,
// since belonging to a root is not part of the layer's content.
com::HResult CAnnotation::setParentAnnotations(CAnnotations* root)
{
    parent_ = root;
    if (regions_)
        regions_->setAnnotationsObj(root);
    return com::S_OK;
}

void CAnnotation::requestRedraw() const
{
    if (parent_)
        parent_->InvalidateViewport(0, 0, 0, 0);
}

// Keeps at most one layer selected through the root. Example: A is selected and B gets 1. B sets
// its flag and finds A as current, A->setSelected(0) clears A's flag and the root's choice, and
// then B is stored as the root's choice. The nested call passes 0, so it goes no deeper. The dirty
// flag is not touched.
com::HResult CAnnotation::setSelected(int32_t value)
{
    selected_ = value;
    // A layer without a root just keeps the flag; there is no selection to reconcile and nothing
    // to redraw.
    if (!parent_)
        return com::S_OK;
    // Keep this root alive while other layers and the root change under the call.
    const com::Ptr<CAnnotations> root(parent_);
    const com::Ptr<CAnnotation> current = root->SelectedAnnotation();
    if (value != 0) {
        if (current && current.get() != this)
            current->setSelected(0);
        root->setSelectedAnnotation(this);
    } else if (current.get() == this) {
        // The root's choice is cleared only if it is this layer. Deselecting any other layer must
        // not drop the current selection.
        root->setSelectedAnnotation(nullptr);
    }
    requestRedraw();
    return com::S_OK;
}

com::HResult CAnnotation::setAnnotationId(int32_t value)
{
    annotationId_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotation::setVisible(int32_t value)
{
    // An unchanged value causes neither a dirty flag nor a redraw.
    if (value == visible_)
        return com::S_OK;
    visible_ = value;
    dirty_ = 1;
    requestRedraw();
    return com::S_OK;
}

com::HResult CAnnotation::setMarkupImagePath(const QString& value)
{
    if (value == markupImagePath_)
        return com::S_OK;
    markupImagePath_ = value;
    dirty_ = 1;
    return com::S_OK;
}

// The flag is not written to the XML and does not make the layer dirty; setExported works the same
// way.
com::HResult CAnnotation::setNewLayer(int32_t value)
{
    newLayer_ = value;
    return com::S_OK;
}

com::HResult CAnnotation::setReadOnly(int32_t value)
{
    readOnly_ = value;
    dirty_ = 1;
    requestRedraw();
    return com::S_OK;
}

// The layer's own value is returned as it was put, while a change in a collection is reported as
// 1. With dirty_ at 0 and one changed region the answer is 1, yet dirty_ itself stays 0.
int32_t CAnnotation::Dirty() const
{
    if (dirty_ != 0)
        return dirty_;
    if (regions_ && regions_->Dirty() != 0)
        return 1;
    if (attributes_ && attributes_->Dirty() != 0)
        return 1;
    if (plots_ && plots_->Dirty() != 0)
        return 1;
    return 0;
}

com::HResult CAnnotation::setDirty(int32_t value)
{
    dirty_ = value;
    // Zero has to reach the collections too, or Dirty() would go on reporting their changes after
    // a save. Any other value marks this layer alone.
    if (value == 0) {
        if (regions_)
            regions_->setDirty(0);
        if (attributes_)
            attributes_->setDirty(0);
        if (plots_)
            plots_->setDirty(0);
    }
    return com::S_OK;
}

com::HResult CAnnotation::setInputAnnotationId(int32_t value)
{
    inputAnnotationId_ = value;
    return com::S_OK;
}

// Text and Name are two properties over the one field name_, so writing either changes both.
com::HResult CAnnotation::setText(const QString& value)
{
    return setName(value);
}

com::HResult CAnnotation::setName(const QString& value)
{
    if (value == name_)
        return com::S_OK;
    name_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotation::setExported(int32_t value)
{
    exported_ = value;
    return com::S_OK;
}

com::HResult CAnnotation::setNameReadOnly(int32_t value)
{
    nameReadOnly_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotation::setLineColorReadOnly(int32_t value)
{
    lineColorReadOnly_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotation::setIncremental(int32_t value)
{
    if (value == incremental_)
        return com::S_OK;
    incremental_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotation::setMacroName(const QString& value)
{
    if (value == macroName_)
        return com::S_OK;
    macroName_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotation::setMacroId(int32_t value)
{
    macroId_ = value;
    return com::S_OK;
}

// Creates the plots and links them to this layer, or does nothing when they exist, so repeated
// calls never replace a collection already handed out.
void CAnnotation::adoptPlots()
{
    if (plots_)
        return;
    plots_ = com::make<CPlots>();
    plots_->setParentAnnotation(this);
}

// Reading this property creates the collection, which writeXml then includes. Use plotsIfAny() to
// look without that effect.
com::Ptr<CPlots> CAnnotation::Plots()
{
    adoptPlots();
    return plots_;
}

int32_t CAnnotation::DataServerVersion() const
{
    // A negative value means not yet known, so the root is asked again on the next call. Once it
    // answers 0 or more, the cached number is returned without asking.
    if (dataServerVersion_ < 0 && parent_)
        dataServerVersion_ = parent_->DataServerVersion();
    return dataServerVersion_;
}

// Leaves the element open: the caller has to append the remaining children and the end tag, as
// writeXml does.
void CAnnotation::writeHead(std::string& out) const
{
    out += "<Annotation Id=\"";
    xml::appendInt(out, annotationId_);
    out += "\" Name=\"";
    // Texts go through the escaping call because a quote or ampersand in a name would otherwise
    // break the attribute.
    xml::appendEscaped(out, name_);
    out += "\" ReadOnly=\"";
    xml::appendInt(out, readOnly_);
    out += "\" NameReadOnly=\"";
    xml::appendInt(out, nameReadOnly_);
    out += "\" LineColorReadOnly=\"";
    xml::appendInt(out, lineColorReadOnly_);
    out += "\" Incremental=\"";
    xml::appendInt(out, incremental_);
    out += "\" Type=\"";
    xml::appendEscaped(out, type_);
    out += "\" LineColor=\"";
    xml::appendInt(out, lineColor_);
    out += "\" Visible=\"";
    xml::appendInt(out, visible_);
    out += "\" Selected=\"";
    xml::appendInt(out, selected_);
    out += "\" MarkupImagePath=\"";
    xml::appendEscaped(out, markupImagePath_);
    out += "\" MacroName=\"";
    xml::appendEscaped(out, macroName_);
    out += "\">";
    // The two elements have different conditions: -1 is written for the input id but left out for
    // the macro id. An element left out is not reset by readXml, which then keeps the value the
    // layer already has.
    if (inputAnnotationId_ != 0) {
        out += "<InputAnnotationId>";
        xml::appendInt(out, inputAnnotationId_);
        out += "</InputAnnotationId>";
    }
    if (macroId_ > 0) {
        out += "<MacroId>";
        xml::appendInt(out, macroId_);
        out += "</MacroId>";
    }
}

void CAnnotation::writeXml(std::string& out) const
{
    writeHead(out);
    if (attributes_)
        attributes_->writeXml(out);
    if (regions_)
        regions_->writeXml(out);
    if (plots_)
        plots_->writeXml(out);
    out += "</Annotation>";
}

QString CAnnotation::XML() const
{
    std::string out;
    writeXml(out);
    // The buffer holds UTF-8, which is what fromStdString expects.
    return QString::fromStdString(out);
}

namespace {

// A number that does not convert ends the read of a layer element where it stands.
com::HResult badNumber(const char* name)
{
    return com::fail(com::DISP_E_TYPEMISMATCH,
                     QStringLiteral("The value of \"%1\" in the annotation is not a number.").arg(QLatin1String(name)));
}

} // namespace

// Merges the element into the layer: what is absent keeps its present value. Attributes are taken
// first, in table order, then child elements in document order.
com::HResult CAnnotation::readXml(const pugi::xml_node& scope)
{
    const pugi::xml_node e = xml::firstElement(scope, "Annotation");
    // Without an Annotation element the call still succeeds and marks the layer dirty, with all
    // other values unchanged.
    if (!e) {
        dirty_ = 1;
        return com::S_OK;
    }

    using NumberPut = com::HResult (CAnnotation::*)(int32_t);
    using TextPut = com::HResult (CAnnotation::*)(const QString&);
    // Each row sets exactly one of the two setters and leaves the other null; the loop tests text
    // first and otherwise calls number. A row with neither would call through a null member
    // pointer.
    struct Field {
        const char* name;
        NumberPut number;
        TextPut text;
    };
    // In this order: "Text" before "Name", so a present "Name" wins.
    static constexpr Field kFields[] = {
        {"Id", &CAnnotation::setAnnotationId, nullptr},
        {"Text", nullptr, &CAnnotation::setText},
        {"Name", nullptr, &CAnnotation::setName},
        {"ReadOnly", &CAnnotation::setReadOnly, nullptr},
        {"NameReadOnly", &CAnnotation::setNameReadOnly, nullptr},
        {"LineColorReadOnly", &CAnnotation::setLineColorReadOnly, nullptr},
        {"Incremental", &CAnnotation::setIncremental, nullptr},
        {"Type", nullptr, &CAnnotation::setType},
        {"Visible", &CAnnotation::setVisible, nullptr},
        {"LineColor", &CAnnotation::setLineColor, nullptr},
        {"Selected", &CAnnotation::setSelected, nullptr},
        {"MarkupImagePath", nullptr, &CAnnotation::setMarkupImagePath},
        {"MacroName", nullptr, &CAnnotation::setMacroName},
    };
    for (const Field& f : kFields) {
        const pugi::xml_attribute a = e.attribute(f.name);
        if (!a)
            continue;
        if (f.text) {
            (this->*f.text)(xml::text(a));
            continue;
        }
        const std::optional<int32_t> v = xml::toI4(a.value());
        // Values read so far stay in place. With a bad Visible, for example, Id, Name and Type are
        // already set, while LineColor, Selected and the child elements are not read.
        if (!v)
            return badNumber(f.name);
        (this->*f.number)(*v);
    }

    for (pugi::xml_node child = e.first_child(); child; child = child.next_sibling()) {
        // Skips white space, comments and other nodes that are not elements.
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = child.name();
        if (name == "Regions") {
            regions_->readXml(child);
        } else if (name == "Attributes") {
            attributes_->readXml(child);
        } else if (name == "InputAnnotationId" || name == "MacroId") {
            const std::optional<int32_t> v = xml::toI4(child.text().get());
            if (!v)
                return badNumber(child.name());
            (name == "MacroId" ? macroId_ : inputAnnotationId_) = *v;
        } else if (name == "Plots") {
            // The collection must exist before it can read, and it is created only when the input
            // has a Plots element.
            adoptPlots();
            plots_->readXml(child);
        }
    }
    // A completed read leaves the layer dirty even when every value equals the old one.
    dirty_ = 1;
    return com::S_OK;
}

// Text that does not parse leaves the layer unchanged. S_FALSE is a success code in COM, so a
// caller that tests only for failure will not notice it.
com::HResult CAnnotation::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parse(text, doc))
        return com::S_FALSE;
    return readXml(doc);
}

} // namespace annotations
