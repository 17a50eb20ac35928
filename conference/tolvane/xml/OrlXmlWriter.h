#pragma once
// Serialises a node the way the conference peers write XML: no declaration, no white space
// added, attributes in document order in double quotes, and an element without content in the
// short form "<From Id=\"-1\"/>". Output is UTF-8.
#include <string>

#include <pugixml.hpp>

namespace orl {

std::string writeXml(const pugi::xml_node& node);
// The same into `out`, whose storage is reused.
void writeXml(const pugi::xml_node& node, std::string& out);

} // namespace orl
