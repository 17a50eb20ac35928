#include "conference/tolvane/xml/ORL_XMLParser.h"

#include <cstdio>
#include <cstdlib>

#include "conference/tolvane/xml/OrlCodePage.h"
#include "conference/tolvane/xml/OrlLog.h"
#include "conference/tolvane/xml/OrlXmlWriter.h"

namespace {

constexpr const char* kSource = "ORL_XMLParser";
constexpr size_t kAttributeBytes = 255;

std::string toAnsi(std::string utf8, size_t limit = std::string::npos)
{
    std::string out = orl::utf8ToAnsi(std::move(utf8));
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

int32_t atoiLike(const std::string& text)
{
    return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

pugi::xpath_node selectFrom(const pugi::xml_node& context, const std::string& xpath, std::string* failure)
{
    try {
        pugi::xpath_query query(orl::ansiToUtf8(xpath).c_str());
        return query.evaluate_node(context);
    } catch (const pugi::xpath_exception& e) {
        if (failure)
            *failure = e.what();
        return {};
    }
}

} // namespace

std::string orlInnerText(const pugi::xml_node& node)
{
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        return node.value();
    std::string text;
    for (const auto& child : node.children())
        text += orlInnerText(child);
    return text;
}

namespace {

// Whether the nodes of a parsed text, `first` up to the end of its parent, make one document:
// one root element and no text beside it.
bool oneRoot(pugi::xml_node first, std::string& reason)
{
    int elements = 0;
    for (pugi::xml_node child = first; child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            ++elements;
        else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            reason = "Text outside the root element";
            return false;
        }
    }
    if (elements != 1) {
        reason = elements == 0 ? "No root element" : "Only one top level element is allowed";
        return false;
    }
    return true;
}

void reportNotLoaded(const std::string& reason)
{
    std::printf("Failed to load DOM from source string. %s\n", reason.c_str());
    orl::report(kSource, 67, "Failed to load DOM from source string. \t\t\tError code: 0\nReason : " + reason);
}

} // namespace

bool orlLoadDocument(pugi::xml_document& doc, const std::string& utf8, std::string& reason)
{
    const auto result = doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default,
                                        pugi::encoding_utf8);
    if (!result) {
        reason = result.description();
        return false;
    }
    return oneRoot(doc.first_child(), reason);
}

bool orlAppendDocument(pugi::xml_node parent, const std::string& ansi)
{
    const pugi::xml_node before = parent.last_child();
    std::string converted;
    const std::string& utf8 = orl::isAscii(ansi) ? ansi : (converted = orl::ansiToUtf8(ansi));
    const auto result = parent.append_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node first = before ? before.next_sibling() : parent.first_child();
    std::string reason;
    if (result ? oneRoot(first, reason) : (reason = result.description(), false))
        return true;
    // Nothing of a text that does not load stays in the document.
    while (pugi::xml_node added = before ? before.next_sibling() : parent.first_child())
        parent.remove_child(added);
    reportNotLoaded(reason);
    return false;
}

ORL_XMLParser::ORL_XMLParser(std::string text)
{
    LoadText(std::move(text), false);
}

bool ORL_XMLParser::LoadText(std::string ansi, bool reload)
{
    document = std::make_unique<pugi::xml_document>();
    // Parsed in place: the document's texts stay in this buffer, which the parser keeps.
    m_source = orl::ansiToUtf8(std::move(ansi));
    std::string reason;
    const auto result = document->load_buffer_inplace(m_source.data(), m_source.size(), pugi::parse_default,
                                                      pugi::encoding_utf8);
    if (result ? oneRoot(document->first_child(), reason) : (reason = result.description(), false)) {
        loaded = 1;
        return true;
    }
    if (reload) {
        std::printf("Failed to load XML.\n");
        orl::report(kSource, 318, "Failed to load XML. Error code: 1");
    } else {
        reportNotLoaded(reason);
    }
    document.reset();
    m_source.clear();
    loaded = 0;
    return false;
}

int32_t ORL_XMLParser::GetType(std::string& type)
{
    pugi::xml_node root;
    if (GetRootElement(root) != 0)
        return -1;
    const auto attr = root.attribute("Type");
    if (!attr)
        return -2;
    type = toAnsi(attr.value(), kAttributeBytes);
    return 0;
}

int32_t ORL_XMLParser::GetToId(int32_t& id)
{
    pugi::xml_node root;
    if (GetRootElement(root) != 0)
        return -1;
    const auto to = root.child("To");
    if (!to)
        return -1;
    const auto attr = to.attribute("Id");
    if (!attr)
        return -2;
    id = atoiLike(toAnsi(attr.value(), kAttributeBytes));
    return 0;
}

int32_t ORL_XMLParser::GetData(std::string& data)
{
    // The root's first Data child, as the query "Data" selects it; a message without one takes
    // the query's way, which reports it.
    pugi::xml_node root;
    const pugi::xml_node node = GetRootElement(root) == 0 ? root.child("Data") : pugi::xml_node();
    if (!node) {
        GetNodeContent("Data", data, false);
        return 0;
    }
    orl::writeXml(node, data);
    if (!orl::isAscii(data))
        data = orl::utf8ToAnsi(std::move(data));
    return 0;
}

int32_t ORL_XMLParser::GetNodeContent(const std::string& xpath, std::string& out, bool textOnly)
{
    pugi::xml_node root;
    if (GetRootElement(root) != 0) {
        std::printf("Failed to get root element.\n");
        orl::report(kSource, 141, "Failed to get root element. Error code: 1\n");
        return -1;
    }
    std::string failure;
    const auto node = selectFrom(root, xpath, &failure);
    if (!node) {
        std::printf("Failed node does not exist. %s.\n", xpath.c_str());
        orl::report(kSource, 152, "Failed node does not exist. " + xpath + ". Error code: " + (failure.empty() ? "1" : "80004005"));
        return -1;
    }
    if (node.attribute()) {
        out = toAnsi(node.attribute().value());
        return 0;
    }
    if (textOnly) {
        out = toAnsi(orlInnerText(node.node()));
        return 0;
    }
    orl::writeXml(node.node(), out); // into the caller's storage: a reader reuses it
    if (!orl::isAscii(out))
        out = orl::utf8ToAnsi(std::move(out));
    return 0;
}

int32_t ORL_XMLParser::GetRootElement(pugi::xml_node& root)
{
    root = document ? document->document_element() : pugi::xml_node();
    return root ? 0 : -1;
}

int32_t ORL_XMLParser::SelectNode(const std::string& xpath, pugi::xpath_node& node)
{
    if (!document)
        return -1;
    node = selectFrom(*document, xpath, nullptr);
    return node ? 0 : -1;
}

std::string ORL_XMLParser::TakeSource()
{
    document.reset();
    loaded = 0;
    return std::move(m_source);
}

int32_t ORL_XMLParser::Load(std::string text)
{
    loaded = 0;
    return LoadText(std::move(text), true) ? 0 : -1;
}

int32_t ORL_XMLParser::GetXml(std::string& xml)
{
    if (!document)
        return -1;
    xml = toAnsi(orl::writeXml(*document));
    return 0;
}

int32_t ORL_XMLParser::GetNodeAttribute(const std::string& xpath, const std::string& name, std::string& value)
{
    pugi::xpath_node node;
    if (SelectNode(xpath, node) != 0)
        return -1;
    if (node.attribute() || node.node().type() != pugi::node_element) {
        std::printf("Failed to get element from node.\n");
        orl::report(kSource, 232, "Failed to get element from node. Error code: 80004002\n");
        return -1;
    }
    return GetAttribute(name, value, node.node());
}

int32_t ORL_XMLParser::GetAttribute(const std::string& name, std::string& value, const pugi::xml_node& element)
{
    // A missing attribute has no value to give: reported as -1 rather than thrown.
    const auto attr = element.attribute(orl::ansiToUtf8(name).c_str());
    if (!attr)
        return -1;
    value = toAnsi(attr.value());
    return 0;
}
