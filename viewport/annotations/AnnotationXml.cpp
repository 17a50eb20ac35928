/*
 * Converts between the annotation objects' values and XML text. The append functions add to the
 * end of a caller's string, so one buffer can collect a whole document. Parsing fills a pugixml
 * document, and the search functions return node handles into it, which stay valid only as long as
 * that document lives. The integer readers differ in how they treat bad text: toI4 can report a
 * failure, leadingInt returns a plain number.
 */
#include "viewport/annotations/AnnotationXml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include <QByteArray>
#include <QVariant>

#include "platform/Numbers.h"
#include "platform/com/Variant.h"

namespace annotations::xml {

// Works byte by byte, which is sound for UTF-8: the bytes of multi-byte characters are all above
// 127 and never equal one of the five escaped characters. Both quote marks are replaced, so the
// result fits attribute values as well as element text. Input must be unescaped, or its ampersands
// are escaped twice.
void appendEscaped(std::string& out, std::string_view utf8)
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

void appendEscaped(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendEscaped(out, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void appendInt(std::string& out, int32_t value)
{
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room. to_chars writes no terminating zero, hence the append up to r.ptr.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Six decimals, so 1.5 becomes 1.500000 and anything below half a millionth is written as zero.
void appendFixed(std::string& out, double value)
{
    out += platform::cFormat("%f", value);
}

// Drops trailing zeros but keeps the point: 2.500000 becomes 2.5 and 3.000000 becomes "3." with
// the point left in. Text without a point, such as an infinity, passes unchanged.
void appendTrimmedFixed(std::string& out, double value)
{
    std::string text = platform::cFormat("%f", value);
    const size_t point = text.find('.');
    if (point != std::string::npos) {
        size_t end = text.size();
        while (end > point + 1 && text[end - 1] == '0')
            --end;
        text.resize(end);
    }
    out += text;
}

// Writes 4.0 as 4, 4.25 as 4.250000 and 3000000000.0 as 3000000000.000000, the last being whole
// but beyond 32 bits.
void appendWholeOrFixed(std::string& out, double value)
{
    // Compared in double, so NaN, infinities and values beyond 32 bits take the "%f" form
    // without an undefined conversion.
    const bool whole = value >= -2147483648.0 && value <= 2147483647.0 && std::trunc(value) == value;
    out += platform::cFormat(whole ? "%.0f" : "%f", value);
}

// Turns "1.000000 2.500000" into "1 2.500000". Only the seven characters are matched, so numbers
// in the text must have exactly six decimals.
void removeWholeFractions(std::string& text)
{
    static constexpr std::string_view kFraction = ".000000";
    size_t read = text.find(kFraction);
    if (read == std::string::npos)
        return;
    // Compacts in place: write never overtakes read, and everything before the first match is
    // already where it belongs.
    size_t write = read;
    while (read < text.size()) {
        if (text.compare(read, kFraction.size(), kFraction) == 0) {
            read += kFraction.size();
            continue;
        }
        text[write++] = text[read++];
    }
    text.resize(write);
}

bool parse(std::string_view utf8, pugi::xml_document& doc)
{
    const pugi::xml_parse_result r =
        doc.load_buffer(utf8.data(), utf8.size(), kParseFlags, pugi::encoding_utf8);
    if (!r) {
        // pugixml can keep the part it read before the error; the reset makes sure callers find an
        // empty document after a failure.
        doc.reset();
        return false;
    }
    return true;
}

bool parse(const QString& text, pugi::xml_document& doc)
{
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), doc);
}

// Blank text counts as a valid empty document, which lets a setXML with empty text clear its
// object instead of being refused.
bool parseOrEmpty(const QString& text, pugi::xml_document& doc)
{
    if (text.trimmed().isEmpty()) {
        doc.reset();
        return true;
    }
    return parse(text, doc);
}

// Returns the scope itself if it matches, otherwise the first match below it, or a null node.
pugi::xml_node firstElement(const pugi::xml_node& scope, const char* name)
{
    if (!scope)
        return {};
    if (scope.type() == pugi::node_element && std::string_view(scope.name()) == name)
        return scope;
    // Depth-first in document order, without recursion (documents nest deeply only when
    // malformed, but a deep one must not exhaust the stack).
    pugi::xml_node cur = scope.first_child();
    while (cur) {
        if (cur.type() == pugi::node_element && std::string_view(cur.name()) == name)
            return cur;
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        // Climbs from a finished branch to the nearest ancestor with a next sibling. Stopping at
        // scope keeps the search from running on into the siblings of scope.
        while (cur && cur != scope && !cur.next_sibling())
            cur = cur.parent();
        if (!cur || cur == scope)
            break;
        cur = cur.next_sibling();
    }
    return {};
}

// Same walk as firstElement, but it also descends into matches, so nested elements of that name
// are all returned, outer before inner.
std::vector<pugi::xml_node> allElements(const pugi::xml_node& scope, const char* name)
{
    std::vector<pugi::xml_node> found;
    if (!scope)
        return found;
    if (scope.type() == pugi::node_element && std::string_view(scope.name()) == name)
        found.push_back(scope);
    pugi::xml_node cur = scope.first_child();
    while (cur) {
        if (cur.type() == pugi::node_element && std::string_view(cur.name()) == name)
            found.push_back(cur);
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && cur != scope && !cur.next_sibling())
            cur = cur.parent();
        if (!cur || cur == scope)
            break;
        cur = cur.next_sibling();
    }
    return found;
}

// Looks no deeper than the top level, unlike firstElement: comments and processing instructions
// before the root are skipped, and an element is returned as it is, whatever its name.
pugi::xml_node documentElement(const pugi::xml_node& scope)
{
    if (scope.type() != pugi::node_document)
        return scope.type() == pugi::node_element ? scope : pugi::xml_node();
    for (pugi::xml_node child = scope.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            return child;
    return {};
}

std::string nodeMarkup(const pugi::xml_node& node)
{
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, and elements without content get a start and
    // an end tag.
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
    return std::move(out).str();
}

// Null is treated like empty text; a failed conversion gives nullopt, which keeps it distinct from
// a real 0.
std::optional<int32_t> toI4(const char* text)
{
    const com::Result<int32_t> r = com::toInt32(QVariant(QString::fromUtf8(text ? text : "")));
    if (r.failed())
        return std::nullopt;
    return r.value;
}

int32_t leadingInt(std::string_view text)
{
    return platform::cAtoi(text);
}

int32_t leadingInt(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return platform::cAtoi(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

} // namespace annotations::xml
