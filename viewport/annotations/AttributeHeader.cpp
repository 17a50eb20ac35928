/*
 * Holds one column header as plain fields and moves it between three forms: properties reached by
 * dispatch number, an XML element and a saved Info record. Text enters through setXML, which
 * parses it and hands the document to readXml, and that goes through the ordinary setters. Setters
 * of saved content raise the changed flag, while MakeInfo and MatchesInfo work on the content
 * alone and ignore the flag.
 */
#include "viewport/annotations/AttributeHeader.h"

#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/AttributeHeaders.h"

namespace annotations {

const com::DispatchTable& CAttributeHeader::dispatchTable() const
{
    // Built on the first call and shared by all headers. A getter and its setter carry the same
    // number, and callers may bind to that number, so renumbering an entry breaks them.
    static const com::DispatchTable table("IAttributeHeader", {
        com::propGet<&CAttributeHeader::Name>(1, "Name"),
        com::propPut<&CAttributeHeader::setName>(1, "Name"),
        com::propGet<&CAttributeHeader::ID>(2, "ID"),
        com::propPut<&CAttributeHeader::setID>(2, "ID"),
        com::propGet<&CAttributeHeader::ParentAttributeHeaders>(3, "ParentAttributeHeaders"),
        com::propPut<&CAttributeHeader::setParentAttributeHeaders>(3, "ParentAttributeHeaders"),
        com::propGet<&CAttributeHeader::ColumnWidth>(4, "ColumnWidth"),
        com::propPut<&CAttributeHeader::setColumnWidth>(4, "ColumnWidth"),
        com::propGet<&CAttributeHeader::XML>(5, "XML"),
        com::propPut<&CAttributeHeader::setXML>(5, "XML"),
        com::propGet<&CAttributeHeader::Dirty>(6, "Dirty"),
        com::propPut<&CAttributeHeader::setDirty>(6, "Dirty"),
    });
    return table;
}

com::HResult CAttributeHeader::setName(const QString& value)
{
    name_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttributeHeader::setID(const QString& value)
{
    id_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::Ptr<CAttributeHeaders> CAttributeHeader::ParentAttributeHeaders() const
{
    return com::Ptr<CAttributeHeaders>(parent_.get());
}

com::HResult CAttributeHeader::setParentAttributeHeaders(CAttributeHeaders* parent)
{
    // The link to the collection is not part of the saved state, so the changed flag stays as it
    // is.
    parent_.set(parent);
    return com::S_OK;
}

com::HResult CAttributeHeader::setColumnWidth(int32_t value)
{
    columnWidth_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttributeHeader::setDirty(int32_t value)
{
    dirty_ = value;
    return com::S_OK;
}

void CAttributeHeader::writeXml(std::string& out) const
{
    out += "<AttributeHeader Id=\"";
    xml::appendEscaped(out, id_);
    out += "\" Name=\"";
    xml::appendEscaped(out, name_);
    out += "\" ColumnWidth=\"";
    xml::appendInt(out, columnWidth_);
    out += "\"/>";
}

QString CAttributeHeader::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CAttributeHeader::readXml(const pugi::xml_node& scope)
{
    if (const pugi::xml_node e = xml::firstElement(scope, "AttributeHeader")) {
        // An absent attribute leaves its field as it was, so a partial element updates only what
        // it names.
        if (const pugi::xml_attribute a = e.attribute("Id"))
            setID(xml::text(a));
        if (const pugi::xml_attribute a = e.attribute("Name"))
            setName(xml::text(a));
        if (const pugi::xml_attribute a = e.attribute("ColumnWidth"))
            setColumnWidth(xml::leadingInt(std::string_view(a.value())));
    }
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttributeHeader::setXML(const QString& text)
{
    pugi::xml_document doc;
    // Text that does not parse leaves the header untouched, its changed flag included.
    if (!xml::parse(text, doc))
        return com::S_FALSE;
    return readXml(doc);
}

void CAttributeHeader::MakeInfo(Info& info) const
{
    info.Name = name_;
    info.ID = id_;
    info.ColumnWidth = columnWidth_;
}

bool CAttributeHeader::MatchesInfo(const Info& info) const
{
    // Compares values, so a name that was changed and then set back matches again although the
    // changed flag is still up.
    return name_ == info.Name && id_ == info.ID && columnWidth_ == info.ColumnWidth;
}

} // namespace annotations
