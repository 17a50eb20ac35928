// A layer's share of the incremental save to the data server: its record of the state last
// loaded or saved, the comparison with it, the deleted and changed parts written against it,
// and the merge of the server's reply for the layer.
#include "viewport/annotations/Annotation.h"

#include "base/cXmlDomNode.h"
#include "platform/Numbers.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Plots.h"

namespace annotations {

namespace {

// Opens the layer element with its id alone, for output where the layer's own fields are not
// repeated. The caller must write the end tag.
void appendBareStartTag(std::string& out, int32_t annotationId)
{
    out += "<Annotation Id=\"";
    xml::appendInt(out, annotationId);
    out += "\">";
}

} // namespace

// Takes the snapshot that the other methods here compare with. A field added to the layer's own
// state has to be filled here and compared in OwnStateMatchesInfo, or its changes go unnoticed.
// attributes_ and regions_ must exist; only plots_ may be null.
bool CAnnotation::MakeInfo(Info& info) const
{
    info.Visible = Visible();
    info.LineColor = LineColor();
    info.Selected = Selected();
    info.AnnotationId = AnnotationId();
    info.InputAnnotationId = InputAnnotationId();
    info.MacroId = MacroId();
    info.ReadOnly = ReadOnly();
    info.NameReadOnly = NameReadOnly();
    info.LineColorReadOnly = LineColorReadOnly();
    info.Incremental = Incremental();
    info.Name = name_;
    info.Type = type_;
    info.MacroName = macroName_;
    info.MarkupImagePath = markupImagePath_;
    // emplace discards any earlier list, so an Info that is reused does not keep old entries.
    info.attributes.emplace();
    attributes_->MakeInfo(*info.attributes);
    info.regions.emplace();
    regions_->MakeInfo(*info.regions);
    info.plots.emplace();
    if (plots_)
        plots_->MakeInfo(*info.plots);
    return true;
}

// Compares the layer's own fields only, leaving out attributes, regions and plots, so that
// WriteChangedXML can tell a changed layer from one whose children alone changed.
bool CAnnotation::OwnStateMatchesInfo(const Info& info) const
{
    // QString equality compares code unit by code unit: letter case counts.
    return Visible() == info.Visible && LineColor() == info.LineColor && Selected() == info.Selected &&
           AnnotationId() == info.AnnotationId && InputAnnotationId() == info.InputAnnotationId &&
           MacroId() == info.MacroId && ReadOnly() == info.ReadOnly && NameReadOnly() == info.NameReadOnly &&
           LineColorReadOnly() == info.LineColorReadOnly && Incremental() == info.Incremental &&
           name_ == info.Name && type_ == info.Type && macroName_ == info.MacroName &&
           markupImagePath_ == info.MarkupImagePath;
}

bool CAnnotation::MatchesInfo(const Info& info) const
{
    // Stand for parts the record does not have: a missing part is compared as an empty one. Being
    // static, they can be bound by reference without building a list per call.
    static const CAttributes::InfoList kNoAttributes;
    static const CRegions::Info kNoRegions;
    static const CPlots::InfoList kNoPlots;
    if (!OwnStateMatchesInfo(info))
        return false;
    if (!attributes_->MatchesInfo(info.attributes ? *info.attributes : kNoAttributes))
        return false;
    if (!regions_->MatchesInfo(info.regions ? *info.regions : kNoRegions))
        return false;
    return CPlots::MatchesInfo(plots_.get(), info.plots ? *info.plots : kNoPlots);
}

// Collects the children's deletions first and writes the enclosing layer element only if there are
// some, so a layer without deletions adds nothing to out.
bool CAnnotation::WriteDeletedXML(const Info& info, std::string& out) const
{
    static const CAttributes::InfoList kNoAttributes;
    static const CRegions::Info kNoRegions;
    static const CPlots::InfoList kNoPlots;
    std::string body;
    attributes_->WriteDeletedXML(info.attributes ? *info.attributes : kNoAttributes, body);
    regions_->WriteDeletedXML(info.regions ? *info.regions : kNoRegions, body);
    // Called statically with a pointer that may be null, because recorded plots still have to be
    // compared when the layer has no plots object.
    CPlots::WriteDeletedXML(plots_.get(), info.plots ? *info.plots : kNoPlots, body);
    if (body.empty())
        return true;
    appendBareStartTag(out, AnnotationId());
    out += body;
    out += "</Annotation>";
    return true;
}

// Appends the layer only if something differs from the record. If just one region changed, out
// gets the bare start tag with the id, the region part and the end tag; if the layer's own fields
// changed, the full head takes the place of the bare tag.
bool CAnnotation::WriteChangedXML(const Info& info, std::string& out) const
{
    static const CAttributes::InfoList kNoAttributes;
    static const CRegions::Info kNoRegions;
    static const CPlots::InfoList kNoPlots;
    std::string head;
    // The head has to leave the Annotation element open, as body and end tag follow it.
    if (!OwnStateMatchesInfo(info))
        writeHead(head);
    std::string body;
    attributes_->WriteChangedXML(info.attributes ? *info.attributes : kNoAttributes, body);
    regions_->WriteChangedXML(info.regions ? *info.regions : kNoRegions, body);
    // Plot changes travel with the layer that holds them, as its attributes and regions do.
    if (plots_)
        plots_->WriteChangedXML(info.plots ? *info.plots : kNoPlots, body);
    // Nothing differs, so not even an empty layer element is written.
    if (head.empty() && body.empty())
        return true;
    if (head.empty())
        appendBareStartTag(out, AnnotationId());
    out += head;
    out += body;
    out += "</Annotation>";
    return true;
}

// Merges only the parts present in the node and leaves the others untouched. The layer's own id is
// not taken from the node here.
bool CAnnotation::ApplySavedXML(const cXmlDomNode& node)
{
    const cXmlDomNode input = node.getChildNode("InputAnnotationId");
    if (!input.isEmpty()) {
        // An element without text gives null and keeps the current input id.
        if (const char* text = input.getText(0))
            setInputAnnotationId(platform::cAtoi(text));
    }
    const cXmlDomNode attributes = node.getChildNode("Attributes");
    if (!attributes.isEmpty())
        attributes_->ApplySavedXML(attributes);
    const cXmlDomNode regions = node.getChildNode("Regions");
    if (!regions.isEmpty())
        regions_->ApplySavedXML(regions);
    const cXmlDomNode plots = node.getChildNode("Plots");
    // Reached through the accessor because plots_ itself may be null.
    if (!plots.isEmpty())
        Plots()->ApplySavedXML(plots);
    return true;
}

} // namespace annotations
