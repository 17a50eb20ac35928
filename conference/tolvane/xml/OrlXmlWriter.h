#pragma once
// Serialises a node the way the conference peers write XML: no declaration, no white space
// added, attributes in document order in double quotes, and an element without content in the
// short form "<From Id=\"-1\"/>". Output is UTF-8.
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace orl {

// Markup written as the last content of `parent`, as if it were parsed into it: a long Data
// text that is already in the writer's form goes into the message without a DOM of its own.
struct WriterSplice {
    pugi::xml_node parent;
    std::string_view markup;
    size_t writtenAt = std::string::npos; // where in the output it went
};

std::string writeXml(const pugi::xml_node& node);
// An attribute as the DOM writes its markup: Name="value", escaped as inside a start tag.
std::string writeXml(const pugi::xml_attribute& attribute);
// The same into `out`, whose storage is reused.
void writeXml(const pugi::xml_node& node, std::string& out, WriterSplice* splice = nullptr);

} // namespace orl
