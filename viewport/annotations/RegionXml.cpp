/*
 * Turns a region into its XML element and fills a region back from one, without keeping any state
 * of its own. Writing appends to the caller's string in a fixed order: start tag with the scalar
 * values, attributes, vertices, then plots. Reading empties the vertices and attributes first,
 * then applies what the element holds through the region's own setters, and reports the first
 * failure while still reading the rest. The form passed to the writers decides how numbers look:
 * the document form drops the fraction of whole numbers, the other keeps six decimals. Two further
 * functions exchange a single vertex as a small document of its own.
 */
#include "viewport/annotations/RegionXml.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <QVariant>

#include "platform/Numbers.h"
#include "platform/com/Variant.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"

namespace annotations {

namespace {

// std::to_chars with a precision formats exactly as printf's "%.Nf" does in the "C" locale.
void appendFixed(std::string& out, double value, int decimals)
{
    // The largest double has 309 digits before the point; with a sign, the point and the six
    // decimals used here at most, that is 317 characters, so 400 are enough.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        out.append(buf, r.ptr);
    else
        out += platform::cFormat("%.*f", decimals, value);
}

void appendNumberAttribute(std::string& out, const char* name, int32_t value)
{
    out += ' ';
    out += name;
    out += "=\"";
    xml::appendInt(out, value);
    out += '"';
}

// The callback runs between the quotes and has to append to the same string. Nothing is escaped
// here, so text values go through appendTextAttribute.
template <class Append>
void appendAttribute(std::string& out, const char* name, Append&& append)
{
    out += ' ';
    out += name;
    out += "=\"";
    append();
    out += '"';
}

void appendTextAttribute(std::string& out, const char* name, const QString& text)
{
    // Kept in a local because the string_view below points into its bytes.
    const QByteArray utf8 = text.toUtf8();
    appendAttribute(out, name, [&] {
        RegionXml::appendXmlEscape(out, std::string_view(utf8.constData(), size_t(utf8.size())));
    });
}

void appendVertex(std::string& out, const Vertex& v, RegionXml::Form form)
{
    // Both candidates share one signature, so the form is decided once for X and Y. X = 12 gives
    // 12 in the document form and 12.000000 otherwise.
    const auto number = form == RegionXml::Form::Document ? &RegionXml::appendWhole : &RegionXml::appendFixed6;
    out += "<Vertex X=\"";
    number(out, v.X);
    out += "\" Y=\"";
    number(out, v.Y);
    out += "\" />";
}

double attributeDouble(const pugi::xml_node& el, const char* name)
{
    return platform::cAtof(el.attribute(name).value());
}

} // namespace

// Examples: 3.0 gives 3, 2.5 gives 2.500000, and 3000000000.0 gives 3000000000.000000 because it
// lies beyond 32 bits. The range tests must stay ahead of the cast, since casting an out-of-range
// double or NaN to int32_t is undefined; NaN fails the first comparison.
void RegionXml::appendWhole(std::string& out, double value)
{
    // Whole numbers within 32 bits lose the fraction; everything else (NaN included) keeps six
    // decimals.
    const bool whole = value >= double(std::numeric_limits<int32_t>::min()) &&
                       value <= double(std::numeric_limits<int32_t>::max()) &&
                       double(static_cast<int32_t>(value)) == value;
    appendFixed(out, value, whole ? 0 : 6);
}

void RegionXml::appendFixed6(std::string& out, double value)
{
    appendFixed(out, value, 6);
}

void RegionXml::appendFixed1(std::string& out, double value)
{
    appendFixed(out, value, 1);
}

// Going byte by byte is correct for UTF-8: every byte of a multi-byte character is 0x80 or above
// and cannot be mistaken for one of these five ASCII characters.
void RegionXml::appendXmlEscape(std::string& out, std::string_view utf8)
{
    for (const char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
}

// Leaves the element open, so the caller has to append the children and the end tag. Length, Area
// and their micron forms are derived values that read() ignores.
void RegionXml::writeStartTag(const CRegion& region, std::string& out, Form form)
{
    const auto real = form == Form::Document ? &RegionXml::appendWhole : &RegionXml::appendFixed6;
    const double length = region.Length();
    const double area = region.Area();
    out += "<Region";
    appendNumberAttribute(out, "Id", region.RegionId());
    appendNumberAttribute(out, "Type", region.Type());
    appendAttribute(out, "Zoom", [&] { real(out, double(region.Zoom())); });
    appendNumberAttribute(out, "Selected", region.Selected());
    appendTextAttribute(out, "ImageLocation", region.ImageLocation());
    appendAttribute(out, "ImageFocus", [&] { real(out, region.ImageFocus()); });
    appendAttribute(out, "Length", [&] { appendFixed1(out, length); });
    appendAttribute(out, "Area", [&] { appendFixed1(out, area); });
    // Without a known, non-zero scale both micron attributes are left out. Length scales once and
    // area twice: at 0.5 microns per pixel, a length of 100 becomes 50.0 and an area of 200 also
    // becomes 50.0.
    if (const std::optional<double> mpp = region.micronsPerPixel(); mpp && *mpp != 0.0) {
        appendAttribute(out, "LengthMicrons", [&] { appendFixed1(out, length * *mpp); });
        appendAttribute(out, "AreaMicrons", [&] { appendFixed1(out, area * *mpp * *mpp); });
    }
    appendTextAttribute(out, "Text", region.Text());
    appendNumberAttribute(out, "NegativeROA", region.NegativeROA());
    appendNumberAttribute(out, "InputRegionId", region.InputRegionId());
    appendNumberAttribute(out, "Analyze", region.Analyze());
    appendNumberAttribute(out, "DisplayId", region.DisplayId());
    out += '>';
}

void RegionXml::writeVertices(const CRegion& region, std::string& out, Form form)
{
    // The stored vertices are the image coordinates: what untransforming the displayed
    // coordinates gives back.
    out += "<Vertices>";
    for (const Vertex& v : region.vertices().all())
        appendVertex(out, v, form);
    out += "</Vertices>";
}

// A region without an attribute collection still gets an empty Attributes element, whereas Plots
// is left out when there is no collection. Asking through plotsIfAny() keeps writing from creating
// one.
void RegionXml::write(const CRegion& region, std::string& out)
{
    writeStartTag(region, out, Form::Document);
    if (const CAttributes* attributes = region.attributesPtr())
        attributes->writeXml(out);
    else
        out += "<Attributes></Attributes>";
    writeVertices(region, out, Form::Document);
    if (const CPlots* plots = region.plotsIfAny())
        plots->writeXml(out);
    out += "</Region>";
}

// An XML attribute that is absent leaves the region's current value alone. A failure does not stop
// the reading or undo what was already applied.
com::HResult RegionXml::read(CRegion& region, const pugi::xml_node& scope)
{
    // AppendVertex only adds, so without this the vertices read would follow the old ones.
    region.ClearVertices();
    if (CAttributes* attributes = region.attributesPtr())
        attributes->Clear();

    com::HResult result = com::S_OK;
    const pugi::xml_node el = xml::firstElement(scope, "Region");
    if (el) {
        if (const pugi::xml_attribute a = el.attribute("Id"))
            region.setRegionId(platform::cAtoi(a.value()));
        if (const pugi::xml_attribute a = el.attribute("Type")) {
            // A value that the conversion refuses leaves the earlier type in place and sets the
            // result, where the other integers go through cAtoi and report nothing.
            const com::Result<int16_t> type = com::toInt16(QVariant(xml::text(a)));
            if (type.succeeded())
                region.setType(type.value);
            else
                result = com::fail(type.hr, QStringLiteral("Region Type is not a 16-bit number: \"%1\"").arg(xml::text(a)));
        }
        if (const pugi::xml_attribute a = el.attribute("Zoom"))
            region.setZoom(static_cast<float>(platform::cAtof(a.value())));
        if (const pugi::xml_attribute a = el.attribute("Selected"))
            region.setSelected(platform::cAtoi(a.value()));
        if (const pugi::xml_attribute a = el.attribute("NegativeROA"))
            region.setNegativeROA(platform::cAtoi(a.value()));
        if (const pugi::xml_attribute a = el.attribute("InputRegionId"))
            region.setInputRegionId(platform::cAtoi(a.value()));
        if (const pugi::xml_attribute a = el.attribute("ImageLocation"))
            region.setImageLocation(xml::text(a));
        if (const pugi::xml_attribute a = el.attribute("ImageFocus"))
            region.setImageFocus(platform::cAtof(a.value()));
        if (const pugi::xml_attribute a = el.attribute("Text"))
            region.setText(xml::text(a));
        if (const pugi::xml_attribute a = el.attribute("Analyze"))
            region.setAnalyze(platform::cAtoi(a.value()));
        if (const pugi::xml_attribute a = el.attribute("DisplayId"))
            region.setDisplayId(platform::cAtoi(a.value()));

        // Scalars are applied before the children because the box worked out after the vertices
        // depends on type and zoom. Children may come in any order, and elements with other names
        // are skipped.
        for (const pugi::xml_node child : el.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const std::string_view name = child.name();
            if (name == "Vertices") {
                // Every element inside is one vertex, whatever its name.
                for (const pugi::xml_node v : child.children()) {
                    // Passing false puts off the box and the redraw, which then happen once after
                    // the loop instead of once per vertex.
                    if (v.type() == pugi::node_element)
                        region.AppendVertex(attributeDouble(v, "X"), attributeDouble(v, "Y"), false);
                }
                region.recomputeBox();
                region.redraw(0, 0, 0, 0);
            } else if (name == "Attributes") {
                if (CAttributes* attributes = region.attributesPtr()) {
                    const com::HResult hr = attributes->readXml(child);
                    // S_FALSE is a success code in COM, so the test is against S_OK to catch it
                    // too. An earlier failure is kept: a bad Type is not replaced by a later one
                    // from the attributes or plots.
                    if (hr != com::S_OK && result == com::S_OK)
                        result = hr;
                }
            } else if (name == "Plots") {
                // A collection is created only when the element has plots to read; an existing one
                // is reused.
                CPlots* plots = region.plotsIfAny();
                if (!plots)
                    plots = region.CreatePlots();
                const com::HResult hr = plots->readXml(child);
                if (hr != com::S_OK && result == com::S_OK)
                    result = hr;
            }
        }
    }
    // Done on every path, even with no element found, since the vertices have been cleared by
    // then.
    region.setDirty(1);
    return result;
}

// Gives the stored image coordinates, not the displayed ones. The index is 1-based, and one
// outside 1 to VertexCount() gives a null string.
QString RegionXml::vertexDocument(const CRegion& region, int32_t index)
{
    if (index < 1 || index > region.VertexCount())
        return {};
    const Vertex& v = region.vertices()[size_t(index - 1)];
    // The coordinates as an automation conversion of a double to text gives them.
    return QStringLiteral("<Vertex X=\"%1\" Y=\"%2\"/>").arg(com::formatDouble(v.X), com::formatDouble(v.Y));
}

// Takes image coordinates, as vertexDocument gives them. Text that does not parse returns S_FALSE
// before the region is touched.
com::HResult RegionXml::readVertexDocument(CRegion& region, int32_t index, const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parseOrEmpty(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The vertex text is not well-formed XML."));
    com::HResult result = com::S_OK;
    if (index >= 1 && index <= region.VertexCount()) {
        if (const pugi::xml_node el = xml::firstElement(doc, "Vertex")) {
            // Whole numbers as the automation conversion makes them (halves to even).
            const auto coordinate = [&](const char* name) -> std::optional<int32_t> {
                // A missing attribute counts as 0, while one that cannot be converted gives
                // nullopt and so leaves the vertex unchanged. By the halves-to-even rule 2.5
                // becomes 2 and 3.5 becomes 4.
                const pugi::xml_attribute a = el.attribute(name);
                if (!a)
                    return 0;
                const com::Result<int32_t> r = com::toInt32(QVariant(xml::text(a)));
                if (r.failed()) {
                    result = com::fail(r.hr, QStringLiteral("Vertex %1 is not a 32-bit number: \"%2\"")
                                                 .arg(QString::fromUtf8(name), xml::text(a)));
                    return std::nullopt;
                }
                return r.value;
            };
            const std::optional<int32_t> x = coordinate("X");
            // Y is not tried once X has failed, so the result still describes X.
            const std::optional<int32_t> y = x ? coordinate("Y") : std::nullopt;
            if (x && y) {
                double tx = *x;
                double ty = *y;
                // setVertexX and setVertexY expect the display orientation, so the point is mapped
                // first. Both coordinates go in together because a turned display can make each
                // depend on the other.
                region.TransformVertex(tx, ty);
                region.setVertexX(index, truncateToInt32(tx));
                region.setVertexY(index, truncateToInt32(ty));
            }
        }
    }
    region.setDirty(1);
    return result;
}

} // namespace annotations
