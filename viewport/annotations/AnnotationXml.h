#pragma once
// Small helpers that the element writers and readers of the annotation document share: exact,
// locale-free number forms, the five-entity escaping, the parse flags and the element look-up.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <pugixml.hpp>

namespace annotations::xml {

// Appends `text` with every &, <, >, " and ' replaced by &amp; &lt; &gt; &quot; &apos;.
void appendEscaped(std::string& out, std::string_view utf8);
void appendEscaped(std::string& out, const QString& text);

// "%d".
void appendInt(std::string& out, int32_t value);
// "%f" (six decimals, point as separator).
void appendFixed(std::string& out, double value);

// "%f" with its trailing zeros removed, the point kept: 2.5 -> "2.5", 100 -> "100.".
void appendTrimmedFixed(std::string& out, double value);
// "%.0f" when the value is a whole number within the 32-bit range, else "%f".
void appendWholeOrFixed(std::string& out, double value);

// Deletes every ".000000" in the text (whole numbers written with "%f" become integers).
void removeWholeFractions(std::string& text);

// The parse flags of every annotation document: whitespace-only text dropped, comments and
// processing instructions kept as nodes, as the readers that count every child node expect.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

// Parses a document the way the annotation readers expect (kParseFlags). False when the text is
// not well-formed XML.
bool parse(const QString& text, pugi::xml_document& doc);
bool parse(std::string_view utf8, pugi::xml_document& doc);
// As parse, but an empty text (or white space alone) is an empty document: a put of nothing
// clears what the put would replace. Text that does not parse is still refused.
bool parseOrEmpty(const QString& text, pugi::xml_document& doc);

// The first element named `name` (exact, case-sensitive) at `scope` or below it, in document
// order; an empty node when there is none.
pugi::xml_node firstElement(const pugi::xml_node& scope, const char* name);

// Every element named `name` at `scope` or below it, in document order.
std::vector<pugi::xml_node> allElements(const pugi::xml_node& scope, const char* name);

// The text of an element (entities decoded); empty for an empty node.
inline const char* elementText(const pugi::xml_node& element) { return element.text().get(); }

// `scope` itself when it is an element; for a document, its document element.
pugi::xml_node documentElement(const pugi::xml_node& scope);

// The node serialised as compact XML text (start tag, content, end tag).
std::string nodeMarkup(const pugi::xml_node& node);

// UTF-8 from the DOM as QString.
inline QString text(const char* utf8) { return QString::fromUtf8(utf8); }
inline QString text(const pugi::xml_attribute& a) { return QString::fromUtf8(a.value()); }

// A number as the automation conversion to a 32-bit integer reads it (blanks allowed, a
// fraction rounded half to even); nothing when the text is not a number or out of range.
std::optional<int32_t> toI4(const char* text);

// The leading decimal integer of a text as atoi reads it ("12px" -> 12, "x" -> 0).
int32_t leadingInt(std::string_view text);
inline int32_t leadingInt(const char* text) { return leadingInt(std::string_view(text ? text : "")); }
int32_t leadingInt(const QString& text);

} // namespace annotations::xml
