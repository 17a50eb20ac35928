#pragma once
// `ORL_XMLParser`: the reader of one received conference message or Data text. Texts cross
// its interface in the wire's code page; the document is held as a pugixml DOM, which for a
// message in the writer's own form is parsed only when a caller first needs it. Made for one
// text, queried, destroyed; callers test `loaded` before any other call.
#include <cstdint>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "conference/tolvane/xml/OrlCanonical.h"

class ORL_XMLParser {
    // The text the document was parsed from in place; declared first, so that it outlives the
    // document, whose texts point into it.
    std::string m_source;

public:
    explicit ORL_XMLParser(std::string text);
    ORL_XMLParser(const ORL_XMLParser&) = delete;
    ORL_XMLParser& operator=(const ORL_XMLParser&) = delete;

    // 0; -1 without a root; -2 when the root has no `Type`. At most 255 bytes.
    int32_t GetType(std::string& type);
    // 0; -1 without a root or `To`; -2 when `To` has no `Id`. Parsed as atoi does.
    int32_t GetToId(int32_t& id);
    // Always 0; `data` gets the markup of the root's `Data` child when there is one.
    int32_t GetData(std::string& data);
    // Node selected from the root: 0; -1 without root or match; -2 when it gives no text.
    int32_t GetNodeContent(const std::string& xpath, std::string& out, bool textOnly);
    // 0 with the root element; -1 (and a null node) without one.
    int32_t GetRootElement(pugi::xml_node& root);
    // The first node the expression selects from the document; 0, or -1.
    int32_t SelectNode(const std::string& xpath, pugi::xpath_node& node);
    int32_t Load(std::string text);
    int32_t GetXml(std::string& xml);
    int32_t GetNodeAttribute(const std::string& xpath, const std::string& name, std::string& value);
    // Drops the document and hands back the storage it was parsed in, for a reader to reuse.
    std::string TakeSource();
    // 0 with the value; -1 when the attribute is missing.
    int32_t GetAttribute(const std::string& name, std::string& value, const pugi::xml_node& element);

    // The loaded document, parsed from the parser's own buffer (it lives no longer than the
    // parser); null when nothing was loaded.
    pugi::xml_document* document();
    int32_t loaded = 0;

private:
    std::unique_ptr<pugi::xml_document> m_doc;
    // A message in the writer's own form (see OrlCanonical.h) is not parsed whole until a caller
    // asks for its DOM: type and addressee come from `m_head`, the message without its Data,
    // and the Data markup is the span `m_data` of the text itself.
    bool m_deferred = false;
    orl::CanonicalSpan m_data;
    std::unique_ptr<pugi::xml_document> m_head;
    bool LoadText(std::string ansi, bool reload);
    bool LoadDeferred();
    void ParseDeferred();
    pugi::xml_node HeadRoot();
};

// A pugixml parse of UTF-8 text that holds exactly one root element, as a DOM load needs;
// `reason` tells why not.
bool orlLoadDocument(pugi::xml_document& doc, const std::string& utf8, std::string& reason);
// Parses an 8-bit text as ORL_XMLParser does and appends its root element to `parent`, without
// a document of its own; a text that does not load appends nothing and is reported as
// ORL_XMLParser reports it. True when appended.
bool orlAppendDocument(pugi::xml_node parent, const std::string& ansi);
// The text content of a node and its descendants, as the DOM's text property gives it (UTF-8).
std::string orlInnerText(const pugi::xml_node& node);
// Takes the node and its subtree out of its parent, however deep the subtree.
void orlRemoveNode(pugi::xml_node node);
