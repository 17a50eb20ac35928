#include "conference/tolvane/xml/ORL_XMLParser.h"

#include <algorithm>
#include <cstdint>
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

// Out-of-range digits saturate at the 32-bit limits, as the peers' runtime does, instead of
// wrapping to some other participant's id.
int32_t atoiLike(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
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

std::string orlInnerText(const pugi::xml_node& top)
{
    if (top.type() == pugi::node_pcdata || top.type() == pugi::node_cdata)
        return top.value();
    // In document order without recursion: a received text may nest as deep as its length allows.
    std::string text;
    for (pugi::xml_node node = top.first_child(); node;) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            text += node.value();
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling())
            node = node.parent();
        if (node == top)
            break;
        node = node.next_sibling();
    }
    return text;
}

void orlRemoveNode(pugi::xml_node node)
{
    // pugixml takes a node out with its whole subtree by recursion; leaves first costs no stack.
    for (pugi::xml_node at = node; at;) {
        if (pugi::xml_node child = at.last_child()) {
            at = child;
            continue;
        }
        pugi::xml_node parent = at.parent();
        parent.remove_child(at);
        if (at == node)
            return;
        at = parent;
    }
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
        orlRemoveNode(added);
    reportNotLoaded(reason);
    return false;
}

ORL_XMLParser::ORL_XMLParser(std::string text)
{
    LoadText(std::move(text), false);
}

bool ORL_XMLParser::LoadDeferred()
{
    // Only a message with Data is worth it; the check also finds the Data.
    if (!orl::isCanonicalElement(m_source, &m_data) || !m_data.found())
        return false;
    std::string head;
    head.reserve(m_source.size() - (m_data.end - m_data.begin));
    head.append(m_source, 0, m_data.begin).append(m_source, m_data.end, std::string::npos);
    m_head = std::make_unique<pugi::xml_document>();
    if (!m_head->load_buffer(head.data(), head.size(), pugi::parse_default, pugi::encoding_utf8)) {
        m_head.reset();
        return false;
    }
    m_deferred = true;
    return true;
}

void ORL_XMLParser::ParseDeferred()
{
    if (!m_deferred)
        return;
    m_deferred = false;
    m_head.reset();
    m_doc = std::make_unique<pugi::xml_document>();
    // Checked when loaded: it parses. In place, as LoadText parses.
    m_doc->load_buffer_inplace(m_source.data(), m_source.size(), pugi::parse_default, pugi::encoding_utf8);
}

pugi::xml_document* ORL_XMLParser::document()
{
    ParseDeferred();
    return m_doc.get();
}

pugi::xml_node ORL_XMLParser::HeadRoot()
{
    if (m_deferred)
        return m_head->document_element();
    return m_doc ? m_doc->document_element() : pugi::xml_node();
}

bool ORL_XMLParser::LoadText(std::string ansi, bool reload)
{
    m_deferred = false;
    m_head.reset();
    m_doc.reset();
    // The writer's form is ASCII, the same bytes in both code pages.
    m_source = std::move(ansi);
    if (LoadDeferred()) {
        loaded = 1;
        return true;
    }
    m_doc = std::make_unique<pugi::xml_document>();
    // Parsed in place: the document's texts stay in this buffer, which the parser keeps.
    m_source = orl::ansiToUtf8(std::move(m_source));
    std::string reason;
    const auto result = m_doc->load_buffer_inplace(m_source.data(), m_source.size(), pugi::parse_default,
                                                   pugi::encoding_utf8);
    if (result ? oneRoot(m_doc->first_child(), reason) : (reason = result.description(), false)) {
        loaded = 1;
        return true;
    }
    if (reload) {
        std::printf("Failed to load XML.\n");
        orl::report(kSource, 318, "Failed to load XML. Error code: 1");
    } else {
        reportNotLoaded(reason);
    }
    m_doc.reset();
    m_source.clear();
    loaded = 0;
    return false;
}

int32_t ORL_XMLParser::GetType(std::string& type)
{
    const pugi::xml_node root = HeadRoot();
    if (!root)
        return -1;
    const auto attr = root.attribute("Type");
    if (!attr)
        return -2;
    type = toAnsi(attr.value(), kAttributeBytes);
    return 0;
}

int32_t ORL_XMLParser::GetToId(int32_t& id)
{
    const pugi::xml_node root = HeadRoot();
    if (!root)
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
    // the query's way, which reports it. A message in the writer's form gives its own bytes.
    if (m_deferred) {
        data.assign(m_source, m_data.begin, m_data.end - m_data.begin);
        return 0;
    }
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
        // An attribute's text is its value; its markup is the name="value" pair.
        out = toAnsi(textOnly ? std::string(node.attribute().value()) : orl::writeXml(node.attribute()));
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
    ParseDeferred();
    root = m_doc ? m_doc->document_element() : pugi::xml_node();
    return root ? 0 : -1;
}

int32_t ORL_XMLParser::SelectNode(const std::string& xpath, pugi::xpath_node& node)
{
    ParseDeferred();
    if (!m_doc)
        return -1;
    node = selectFrom(*m_doc, xpath, nullptr);
    return node ? 0 : -1;
}

std::string ORL_XMLParser::TakeSource()
{
    m_deferred = false;
    m_head.reset();
    m_doc.reset();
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
    ParseDeferred();
    if (!m_doc)
        return -1;
    xml = toAnsi(orl::writeXml(*m_doc));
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
