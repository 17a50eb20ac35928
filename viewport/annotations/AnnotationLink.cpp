/*
 * Holds one link between a source and a target, each given by an annotation id and a region id,
 * along with a file name and a type. The values arrive through automation properties or a Link
 * element and go out as XML or as a saved copy of the ids. Changes are tracked in two ways: the
 * dirty flag follows the two texts and any XML read, while MatchesInfo compares the ids with a
 * saved copy.
 */
#include "viewport/annotations/AnnotationLink.h"

#include <string_view>

#include "platform/Numbers.h"
#include "viewport/annotations/AnnotationXml.h"

namespace annotations {

// Built once on the first call and shared by all links. Getter and setter of a property share one
// number, which callers may have bound to, so existing numbers must stay as they are.
const com::DispatchTable& CAnnotationLink::dispatchTable() const
{
    static const com::DispatchTable table("IAnnotationLink", {
        com::propGet<&CAnnotationLink::ID>(2, "ID"),
        com::propPut<&CAnnotationLink::setID>(2, "ID"),
        com::propGet<&CAnnotationLink::TargetFilename>(3, "TargetFilename"),
        com::propPut<&CAnnotationLink::setTargetFilename>(3, "TargetFilename"),
        com::propGet<&CAnnotationLink::XML>(4, "XML"),
        com::propPut<&CAnnotationLink::setXML>(4, "XML"),
        com::propGet<&CAnnotationLink::LinkType>(5, "LinkType"),
        com::propPut<&CAnnotationLink::setLinkType>(5, "LinkType"),
        com::propGet<&CAnnotationLink::Dirty>(6, "Dirty"),
        com::propPut<&CAnnotationLink::setDirty>(6, "Dirty"),
        com::propGet<&CAnnotationLink::SourceAnnotationId>(7, "SourceAnnotationId"),
        com::propPut<&CAnnotationLink::setSourceAnnotationId>(7, "SourceAnnotationId"),
        com::propGet<&CAnnotationLink::SourceRegionId>(8, "SourceRegionId"),
        com::propPut<&CAnnotationLink::setSourceRegionId>(8, "SourceRegionId"),
        com::propGet<&CAnnotationLink::TargetAnnotationId>(9, "TargetAnnotationId"),
        com::propPut<&CAnnotationLink::setTargetAnnotationId>(9, "TargetAnnotationId"),
        com::propGet<&CAnnotationLink::TargetRegionId>(10, "TargetRegionId"),
        com::propPut<&CAnnotationLink::setTargetRegionId>(10, "TargetRegionId"),
        com::propGet<&CAnnotationLink::LinkId>(11, "LinkId"),
        com::propPut<&CAnnotationLink::setLinkId>(11, "LinkId"),
        com::propGet<&CAnnotationLink::LinkToId>(12, "LinkToId"),
        com::propPut<&CAnnotationLink::setLinkToId>(12, "LinkToId"),
    });
    return table;
}

// Like the other id setters, this leaves the dirty flag alone; a changed id shows up through
// MatchesInfo.
com::HResult CAnnotationLink::setID(int32_t value)
{
    id_ = value;
    return com::S_OK;
}

com::HResult CAnnotationLink::setTargetFilename(const QString& value)
{
    // The texts are not part of Info, so the dirty flag is what records a change to them. It is
    // raised even when the value is the same.
    targetFilename_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotationLink::setLinkType(const QString& value)
{
    linkType_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotationLink::setDirty(int32_t value)
{
    dirty_ = value;
    return com::S_OK;
}

com::HResult CAnnotationLink::setSourceAnnotationId(int32_t value)
{
    sourceAnnotationId_ = value;
    return com::S_OK;
}

com::HResult CAnnotationLink::setSourceRegionId(int32_t value)
{
    sourceRegionId_ = value;
    return com::S_OK;
}

com::HResult CAnnotationLink::setTargetAnnotationId(int32_t value)
{
    targetAnnotationId_ = value;
    return com::S_OK;
}

com::HResult CAnnotationLink::setTargetRegionId(int32_t value)
{
    targetRegionId_ = value;
    return com::S_OK;
}

com::HResult CAnnotationLink::setLinkId(int32_t value)
{
    linkId_ = value;
    return com::S_OK;
}

com::HResult CAnnotationLink::setLinkToId(int32_t value)
{
    linkToId_ = value;
    return com::S_OK;
}

// Writes a single empty element. The line breaks inside the tag are plain white space between
// attributes, which XML allows. Id, LinkId and LinkToId are written whatever their value.
void CAnnotationLink::writeXml(std::string& out) const
{
    out += "<Link Id=\"";
    xml::appendInt(out, id_);
    out += "\" LinkType=\"";
    xml::appendEscaped(out, linkType_);
    out += "\" LinkId=\"";
    xml::appendInt(out, linkId_);
    out += "\" LinkToId=\"";
    xml::appendInt(out, linkToId_);
    out += "\"\n TargetFilename=\"";
    xml::appendEscaped(out, targetFilename_);
    out += "\"\n";
    // Ids of 0 or below (unnumbered regions and layers) are left out.
    if (sourceAnnotationId_ > 0) {
        out += " SourceAnnotationId=\"";
        xml::appendInt(out, sourceAnnotationId_);
        out += "\"";
    }
    if (sourceRegionId_ > 0) {
        out += " SourceRegionId=\"";
        xml::appendInt(out, sourceRegionId_);
        out += "\"\n";
    }
    if (targetAnnotationId_ > 0) {
        out += " TargetAnnotationId=\"";
        xml::appendInt(out, targetAnnotationId_);
        out += "\"";
    }
    if (targetRegionId_ > 0) {
        out += " TargetRegionId=\"";
        xml::appendInt(out, targetRegionId_);
        out += "\"";
    }
    out += "/>\n";
}

QString CAnnotationLink::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

// Reads the element only if it is named Link, and always returns S_OK. Attributes that are absent
// keep their present values, so an id left out by writeXml does not reset the one held here.
com::HResult CAnnotationLink::readXml(const pugi::xml_node& scope)
{
    pugi::xml_node e = xml::documentElement(scope);
    if (e && std::string_view(e.name()) == "Link") {
        if (const pugi::xml_attribute a = e.attribute("LinkType"))
            setLinkType(xml::text(a));
        if (const pugi::xml_attribute a = e.attribute("TargetFilename"))
            setTargetFilename(xml::text(a));
        // Copies one numeric attribute if it is present. Unlike the read of a layer, which stops
        // with a type mismatch, a value that is not a number does not end the read here.
        const auto number = [&e](const char* name, com::HResult (CAnnotationLink::*put)(int32_t), CAnnotationLink& self) {
            if (const pugi::xml_attribute a = e.attribute(name))
                (self.*put)(static_cast<int32_t>(platform::cStrtol(a.value())));
        };
        number("SourceAnnotationId", &CAnnotationLink::setSourceAnnotationId, *this);
        number("SourceRegionId", &CAnnotationLink::setSourceRegionId, *this);
        number("TargetAnnotationId", &CAnnotationLink::setTargetAnnotationId, *this);
        number("TargetRegionId", &CAnnotationLink::setTargetRegionId, *this);
        number("LinkId", &CAnnotationLink::setLinkId, *this);
        number("LinkToId", &CAnnotationLink::setLinkToId, *this);
        number("Id", &CAnnotationLink::setID, *this);
    }
    // Set even when no Link element was found, and needed for a link that carries only ids,
    // because their setters do not raise the flag.
    dirty_ = 1;
    return com::S_OK;
}

// When parsing fails the link stays unchanged and the result is S_FALSE, which COM counts as
// success.
com::HResult CAnnotationLink::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parseOrEmpty(text, doc))
        return com::S_FALSE;
    return readXml(doc);
}

// Copies the seven ids only. Right after this call MatchesInfo returns true for the same Info,
// until one of the ids changes.
void CAnnotationLink::MakeInfo(Info& info) const
{
    info.SourceAnnotationId = sourceAnnotationId_;
    info.SourceRegionId = sourceRegionId_;
    info.TargetAnnotationId = targetAnnotationId_;
    info.TargetRegionId = targetRegionId_;
    info.LinkToId = linkToId_;
    info.LinkId = linkId_;
    info.ID = id_;
}

// Must cover the same members as MakeInfo: an id added to only one of them would be missed or
// compared with a value never saved. A changed file name or link type still gives true here.
bool CAnnotationLink::MatchesInfo(const Info& info) const
{
    return sourceAnnotationId_ == info.SourceAnnotationId && sourceRegionId_ == info.SourceRegionId &&
           targetAnnotationId_ == info.TargetAnnotationId && targetRegionId_ == info.TargetRegionId &&
           linkToId_ == info.LinkToId && linkId_ == info.LinkId && id_ == info.ID;
}

} // namespace annotations
