/*
 * Holds one named value of the annotation document with its id, two read-only flags and a colour,
 * and moves it between memory and an `Attribute` element. Reading goes through the same setters
 * that callers use. For the incremental save, MakeInfo copies the state into a record, and
 * WriteChangedXML later compares against such a record to write either the whole element or
 * nothing. The read-only flags are only stored and written; the setters here do not consult them.
 */
#include "viewport/annotations/Attribute.h"

#include <optional>

#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Attributes.h"

namespace annotations {

namespace {

// Attribute values as an XML serialiser writes them: the five entities, and the white-space
// controls as character references so that a reader gets them back (an XML reader turns a
// literal line break or tab inside an attribute value into a blank).
void appendAttributeValue(std::string& out, const QString& text)
{
    // Going byte by byte is enough, since the characters replaced are all ASCII and no byte of a
    // longer UTF-8 sequence falls in that range. A tab between a and b comes out as a&#9;b.
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c; break;
        }
    }
}

// A decimal attribute of the element as a 32-bit integer; `bad` records the first value that
// is no such number (the property then keeps its value).
std::optional<int32_t> readInt(const pugi::xml_node& el, const char* name, com::HResult& bad)
{
    const pugi::xml_attribute a = el.attribute(name);
    if (!a)
        return std::nullopt;
    // A fraction is accepted and rounded half to even, so "2.5" reads as 2, while "abc" gives
    // nothing. An absent attribute has already returned above and is no error.
    const std::optional<int32_t> v = xml::toI4(a.value());
    if (!v && bad == com::S_OK)
        bad = com::fail(com::DISP_E_TYPEMISMATCH,
                        QStringLiteral("Attribute %1 is not a 32-bit integer: \"%2\"")
                            .arg(QString::fromUtf8(name), QString::fromUtf8(a.value())));
    return v;
}

} // namespace

const com::DispatchTable& CAttribute::dispatchTable() const
{
    // One table serves all instances. Its numbers are the dispatch ids clients may bind to, so
    // they must not be reassigned.
    static const com::DispatchTable table("IAttribute", {
        com::propGet<&CAttribute::ID>(1, "ID"),
        com::propPut<&CAttribute::setID>(1, "ID"),
        com::propGet<&CAttribute::Value>(2, "Value"),
        com::propPut<&CAttribute::setValue>(2, "Value"),
        com::propGet<&CAttribute::ParentAttributes>(3, "ParentAttributes"),
        com::propPut<&CAttribute::setParentAttributes>(3, "ParentAttributes"),
        com::propGet<&CAttribute::XML>(4, "XML"),
        com::propPut<&CAttribute::setXML>(4, "XML"),
        com::propGet<&CAttribute::Dirty>(5, "Dirty"),
        com::propPut<&CAttribute::setDirty>(5, "Dirty"),
        com::propGet<&CAttribute::NameReadOnly>(6, "NameReadOnly"),
        com::propPut<&CAttribute::setNameReadOnly>(6, "NameReadOnly"),
        com::propGet<&CAttribute::ValueReadOnly>(7, "ValueReadOnly"),
        com::propPut<&CAttribute::setValueReadOnly>(7, "ValueReadOnly"),
        com::propGet<&CAttribute::DisplayColor>(8, "DisplayColor"),
        com::propPut<&CAttribute::setDisplayColor>(8, "DisplayColor"),
        com::propGet<&CAttribute::dbId>(9, "dbId"),
        com::propPut<&CAttribute::setdbId>(9, "dbId"),
    });
    return table;
}

// Despite its name this is the text written as the `Name` attribute; the numeric `Id` attribute
// belongs to dbId. The dirty mark is set even when the value is the same.
com::HResult CAttribute::setID(const QString& value)
{
    id_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAttribute::setValue(const QString& value)
{
    value_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::Ptr<CAttributes> CAttribute::ParentAttributes() const
{
    return com::Ptr<CAttributes>(parent_.get());
}

com::HResult CAttribute::setParentAttributes(CAttributes* parent)
{
    parent_.set(parent);
    dirty_ = 1;
    return com::S_OK;
}

// Clears the parent only if it is still the caller, so an attribute that has since moved to
// another collection keeps its new parent. Unlike setParentAttributes it does not set dirty_.
void CAttribute::detachFrom(const CAttributes* parent) noexcept
{
    if (parent_.get() == parent)
        parent_.reset();
}

com::HResult CAttribute::setDirty(int32_t value)
{
    dirty_ = value;
    return com::S_OK;
}

// Leaves dirty_ alone, as do the setters of the other flag and of the colour. MatchesInfo compares
// all three, so the incremental save still sees such a change.
com::HResult CAttribute::setNameReadOnly(int32_t value)
{
    nameReadOnly_ = value;
    return com::S_OK;
}

com::HResult CAttribute::setValueReadOnly(int32_t value)
{
    valueReadOnly_ = value;
    return com::S_OK;
}

com::HResult CAttribute::setDisplayColor(int32_t value)
{
    displayColor_ = value;
    return com::S_OK;
}

com::HResult CAttribute::setdbId(int32_t value)
{
    dbId_ = value;
    dirty_ = 1;
    return com::S_OK;
}

void CAttribute::writeXml(std::string& out) const
{
    out += "<Attribute Name=\"";
    appendAttributeValue(out, id_);
    out += "\" Id=\"";
    xml::appendInt(out, dbId_);
    out += "\" Value=\"";
    appendAttributeValue(out, value_);
    out += '"';
    // Written only when set, and always as 1: a flag of 5 reads back as 1. An element without the
    // attribute leaves the flag of the object that reads it unchanged.
    if (nameReadOnly_ != 0)
        out += " NameReadOnly=\"1\"";
    if (valueReadOnly_ != 0)
        out += " ValueReadOnly=\"1\"";
    // Only -1 counts as no colour and is left out; 0 is written like any other value.
    if (displayColor_ != -1) {
        out += " DisplayColor=\"";
        xml::appendInt(out, displayColor_);
        out += '"';
    }
    out += "/>";
}

QString CAttribute::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

// Text that does not parse is refused before a property is touched.
com::HResult CAttribute::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parse(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The attribute text is not well-formed XML."));
    return readXml(doc);
}

// Attributes that are absent or unreadable leave their property as it was, and reading goes on
// after a bad number. With `Id` "abc" and `DisplayColor` "255" the id is kept, the colour becomes
// 255 and the result is the type mismatch for `Id`. Only the first such failure is reported.
com::HResult CAttribute::readXml(const pugi::xml_node& scope)
{
    com::HResult bad = com::S_OK;
    if (const pugi::xml_node el = xml::firstElement(scope, "Attribute")) {
        if (const pugi::xml_attribute a = el.attribute("Name"))
            setID(xml::text(a));
        if (const std::optional<int32_t> v = readInt(el, "Id", bad))
            setdbId(*v);
        if (const pugi::xml_attribute a = el.attribute("Value"))
            setValue(xml::text(a));
        if (const std::optional<int32_t> v = readInt(el, "NameReadOnly", bad))
            setNameReadOnly(*v);
        if (const std::optional<int32_t> v = readInt(el, "ValueReadOnly", bad))
            setValueReadOnly(*v);
        if (const std::optional<int32_t> v = readInt(el, "DisplayColor", bad))
            setDisplayColor(*v);
    }
    // Set here as well because the flag and colour setters do not do it; it also applies when no
    // `Attribute` element was found.
    dirty_ = 1;
    return bad;
}

// The record leaves out the parent and dirty_, so neither moving the attribute nor marking it
// dirty makes it differ from its snapshot.
bool CAttribute::MakeInfo(Info& info) const
{
    info.ID = id_;
    info.Value = value_;
    info.dbId = dbId();
    info.NameReadOnly = NameReadOnly();
    info.ValueReadOnly = ValueReadOnly();
    info.DisplayColor = DisplayColor();
    return true;
}

bool CAttribute::MatchesInfo(const Info& info) const
{
    return id_ == info.ID && value_ == info.Value && dbId_ == info.dbId && nameReadOnly_ == info.NameReadOnly &&
           valueReadOnly_ == info.ValueReadOnly && displayColor_ == info.DisplayColor;
}

// One differing field is enough to send the complete element. The result is true either way, so a
// caller learns of a change only from text added to `out`.
bool CAttribute::WriteChangedXML(const Info& info, std::string& out) const
{
    if (!MatchesInfo(info))
        writeXml(out);
    return true;
}

} // namespace annotations
