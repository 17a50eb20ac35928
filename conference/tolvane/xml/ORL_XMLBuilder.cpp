#include "conference/tolvane/xml/ORL_XMLBuilder.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "conference/tolvane/xml/ORL_XMLParser.h"
#include "conference/tolvane/xml/OrlCanonical.h"
#include "conference/tolvane/xml/OrlCodePage.h"
#include "conference/tolvane/xml/OrlLog.h"
#include "conference/tolvane/xml/OrlXmlWriter.h"

namespace {

constexpr const char* kSource = "ORL_XMLBuilder";

// Printed and logged, as every failure of the builder is.
void fail(int32_t line, const char* printed, const std::string& logged)
{
    std::fputs(printed, stdout);
    orl::report(kSource, line, logged);
}

std::string u8(const std::string& ansi) { return orl::ansiToUtf8(ansi); }

pugi::xpath_node select(const pugi::xml_node& context, const std::string& xpath)
{
    try {
        return pugi::xpath_query(u8(xpath).c_str()).evaluate_node(context);
    } catch (const pugi::xpath_exception&) {
        return {};
    }
}

// The first element of a text's DOM with that name, at any depth.
pugi::xml_node sourceList(ORL_XMLParser& parser, const char* name)
{
    if (!parser.loaded)
        return {};
    pugi::xpath_node node;
    if (parser.SelectNode(std::string("//") + name, node) != 0)
        return {};
    return node.node();
}

// The first `Data` element in document order, as "//Data" selects it, without compiling a
// query for every message.
pugi::xml_node firstData(const pugi::xml_document& document)
{
    return document.find_node([](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && std::strcmp(node.name(), "Data") == 0;
    });
}

// The name of a node without its prefix.
const char* localName(const pugi::xml_node& node)
{
    const char* name = node.name();
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// The first child element of `list` whose name is the local name of `entry`.
pugi::xml_node childNamedLike(const pugi::xml_node& list, const pugi::xml_node& entry)
{
    if (entry.type() != pugi::node_element)
        return {};
    return list.child(localName(entry));
}

} // namespace

ORL_XMLBuilder::ORL_XMLBuilder(std::string xml)
{
    auto doc = std::make_unique<pugi::xml_document>();
    std::string reason;
    if (!orlLoadDocument(*doc, u8(xml), reason)) {
        std::printf("Failed to load DOM from source string. %s\n", reason.c_str());
        orl::report(kSource, __LINE__, "Failed to load DOM from source string. \t\t\tError code: 0\nReason : " + reason);
        return;
    }
    m_doc = std::move(doc);
    created = 1;
}

void ORL_XMLBuilder::DropPendingData()
{
    m_pendingData.clear();
    m_pendingParent = pugi::xml_node();
}

void ORL_XMLBuilder::ParsePendingData()
{
    if (m_pendingData.empty())
        return;
    // Checked when it was added: it parses, to the nodes whose writing it is.
    m_pendingParent.append_buffer(m_pendingData.data(), m_pendingData.size(), pugi::parse_default,
                                  pugi::encoding_utf8);
    DropPendingData();
}

orl::WriterSplice* ORL_XMLBuilder::PendingSplice()
{
    if (m_pendingData.empty())
        return nullptr;
    m_splice = {m_pendingParent, m_pendingData, std::string::npos};
    return &m_splice;
}

pugi::xml_document* ORL_XMLBuilder::document()
{
    ParsePendingData();
    return m_doc.get();
}

int32_t ORL_XMLBuilder::Create(std::string type, int32_t fromId, int32_t toId)
{
    m_framed.reset();
    DropPendingData();
    m_doc = std::make_unique<pugi::xml_document>();
    created = 0;
    pugi::xml_node root = m_doc->append_child("ORL_Message");
    if (!root) {
        fail(__LINE__, "Failed to create root element.\n", "Failed to create root element. Error code: 80004005\n");
        m_doc.reset();
        return -1;
    }
    SetAttribute("Length", "0000000", root);
    SetAttribute("xmlns", "", root);
    SetAttribute("Type", type, root);
    pugi::xml_node from = root.append_child("From");
    pugi::xml_node to = root.append_child("To");
    if (!from || !to) {
        fail(__LINE__, "Failed to create From element.\n", "Failed to create From element. Error code: 80004005\n");
        m_doc.reset();
        return -1;
    }
    from.append_attribute("Id") = std::to_string(fromId).c_str();
    to.append_attribute("Id") = std::to_string(toId).c_str();
    created = 1;
    return 0;
}

int32_t ORL_XMLBuilder::GetText(std::string& text)
{
    if (!m_doc)
        return -1;
    if (m_framed) {
        text = std::move(*m_framed);
        m_framed.reset();
        return 0;
    }
    std::string written;
    orl::writeXml(*m_doc, written, PendingSplice());
    text = orl::utf8ToAnsi(std::move(written));
    return 0;
}

int32_t ORL_XMLBuilder::SetLength()
{
    if (!m_doc)
        return -1;
    std::string text = std::move(m_storage);
    if (m_framed) {
        text = std::move(*m_framed);
        m_framed.reset();
    } else {
        orl::WriterSplice* splice = PendingSplice();
        orl::writeXml(*m_doc, text, splice);
        // A kept Data text is ASCII (it was checked so): only the rest is looked at.
        const size_t at = splice ? splice->writtenAt : std::string::npos;
        const bool ascii = at == std::string::npos
                               ? orl::isAscii(text)
                               : orl::isAscii(text.data(), at) &&
                                     orl::isAscii(text.data() + at + splice->markup.size(),
                                                  text.size() - at - splice->markup.size());
        if (!ascii)
            text = orl::utf8ToAnsi(std::move(text));
    }
    pugi::xml_node root = m_doc->document_element();
    if (!root) {
        fail(__LINE__, "Failed to get document element.\n", "Failed to get document element. Error code: 1\n");
        return -1;
    }
    if (text.size() > size_t(kOrlMaxMessageBytes)) {
        // Seven digits cannot tell this length; the receiver would frame it wrongly.
        fail(__LINE__, "Message too long.\n", "Message too long. Length = " + std::to_string(text.size()) + "\n");
        return -1;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07d", int(text.size()));
    SetAttribute("Length", digits, root);
    // The length has seven digits whatever it is, so the text taken above is the framed text
    // once its digits are put in: GetText need not write a long message a second time.
    const std::string_view head = "<ORL_Message Length=\"";
    if (text.compare(0, head.size(), head) == 0 && root.first_attribute() == root.attribute("Length") &&
        text.size() > head.size() + 7 && text[head.size() + 7] == '"') {
        text.replace(head.size(), 7, digits);
        m_framed = std::move(text);
    }
    return 0;
}

int32_t ORL_XMLBuilder::EnsureDataElement()
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    pugi::xml_node root = m_doc->document_element();
    if (!root) {
        fail(__LINE__, "Failed to get document element.\n", "Failed to get document element. Error code: 1\n");
        return -1;
    }
    if (firstData(*m_doc))
        return 0;
    pugi::xml_node data;
    if (CreateElement("Data", root, data) != 0)
        fail(__LINE__, "Failed to get create data element.\n", "Failed to get create data element.\n");
    return 0;
}

int32_t ORL_XMLBuilder::AddData(const std::string& dataText)
{
    m_framed.reset();
    if (!m_doc)
        return -1;
    if (!m_doc->document_element()) {
        fail(__LINE__, "Failed to get document element.\n", "Failed to get document element. Error code: 1\n");
        return -1;
    }
    pugi::xml_node data = firstData(*m_doc);
    if (!data) {
        EnsureDataElement();
        data = firstData(*m_doc);
        if (!data)
            return 0;
    }
    // A text already in the writer's form is kept as it is and written into the message as its
    // Data, parsed only when someone asks for the DOM: a long Data text (annotations) costs a
    // check and a copy.
    if (!m_pendingData.empty() && m_pendingParent != data)
        ParsePendingData();
    if (orl::isCanonicalElement(dataText)) {
        m_pendingParent = data;
        m_pendingData += dataText;
        return 0;
    }
    ParsePendingData();
    // Parsed straight into the message's Data element: a long Data text is not copied from a
    // document of its own.
    orlAppendDocument(data, dataText);
    return 0;
}

int32_t ORL_XMLBuilder::CreateElement(const std::string& name, pugi::xml_node parent, pugi::xml_node& element)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc || !parent)
        return -1;
    element = parent.append_child(u8(name).c_str());
    if (!element) {
        fail(__LINE__, "Failed to create element.\n", "Failed to create element " + name + ". Error code: 80004005\n");
        return -1;
    }
    return 0;
}

int32_t ORL_XMLBuilder::SelectSingleNode(const std::string& xpath, pugi::xpath_node& node)
{
    ParsePendingData();
    if (!m_doc)
        return -1;
    node = select(*m_doc, xpath);
    return node ? 0 : -1;
}

int32_t ORL_XMLBuilder::SetAttribute(const std::string& name, const std::string& value, pugi::xml_node element)
{
    // An attribute is written before any content: a pending Data text stays pending.
    m_framed.reset();
    if (!element)
        return 0;
    const std::string key = u8(name);
    pugi::xml_attribute attr = element.attribute(key.c_str());
    if (!attr)
        attr = element.append_attribute(key.c_str());
    attr.set_value(u8(value).c_str());
    return 0;
}

int32_t ORL_XMLBuilder::CreateResponse(std::string type, int32_t fromId, int32_t toId, int32_t status,
                                       std::string description)
{
    m_framed.reset();
    if (Create(std::move(type), fromId, toId) != 0)
        return -1;
    AddStatus(std::to_string(status), std::move(description));
    created = 1;
    return 0;
}

int32_t ORL_XMLBuilder::AddStatus(std::string value, std::string description)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    pugi::xpath_node data;
    if (SelectSingleNode("//Data", data) != 0) {
        EnsureDataElement();
        if (SelectSingleNode("//Data", data) != 0) {
            fail(__LINE__, "Failed to find DataElement.\n", "Failed to find DataElement.\n");
            return 0;
        }
    }
    if (data.node().type() != pugi::node_element) {
        fail(__LINE__, "Failed to get create data element.\n", "Failed to get create data element.\n");
        return 0;
    }
    pugi::xml_node status, v, d;
    if (CreateElement("Status", data.node(), status) != 0) {
        fail(__LINE__, "Failed to create Status element.\n", "Failed to create Status element.\n");
        return 0;
    }
    if (CreateElement("Value", status, v) != 0) {
        fail(__LINE__, "Failed to create Value element.\n", "Failed to create Value element.\n");
        return 0;
    }
    v.text().set(u8(value).c_str());
    if (CreateElement("Description", status, d) != 0) {
        fail(__LINE__, "Failed to create Description element.\n", "Failed to create Description element.\n");
        return 0;
    }
    d.text().set(u8(description).c_str());
    return 0;
}

int32_t ORL_XMLBuilder::LoadXml(std::string xml)
{
    m_framed.reset();
    DropPendingData();
    m_doc = std::make_unique<pugi::xml_document>();
    created = 1;
    std::string reason;
    // A text that does not parse leaves a document without a root, as the DOM's load does.
    if (!orlLoadDocument(*m_doc, u8(xml), reason))
        m_doc->reset();
    return 0;
}

int32_t ORL_XMLBuilder::GetValue(const std::string& xpath, std::string& value)
{
    pugi::xpath_node node;
    if (SelectSingleNode(xpath, node) != 0)
        return -1;
    value = orl::utf8ToAnsi(node.attribute() ? std::string(node.attribute().value()) : orlInnerText(node.node()));
    return 0;
}

pugi::xml_node ORL_XMLBuilder::ListUnderData(const char* name, bool& noData)
{
    noData = false;
    pugi::xpath_node list;
    if (SelectSingleNode(std::string("//") + name, list) == 0)
        return list.node();
    pugi::xpath_node data;
    if (SelectSingleNode("//Data", data) != 0 || data.node().type() != pugi::node_element) {
        noData = true;
        fail(__LINE__, "Failed to find Data element.\n", "Failed to find Data element.\n");
        return {};
    }
    pugi::xml_node made;
    if (CreateElement(name, data.node(), made) != 0)
        return {};
    return made;
}

pugi::xml_node ORL_XMLBuilder::AttributeList()
{
    pugi::xpath_node list;
    return SelectSingleNode("//Attribute_List", list) == 0 ? list.node() : pugi::xml_node();
}

int32_t ORL_XMLBuilder::AddConference(std::string Name, int32_t ParticipantCount, std::string Creator,
                                      uint32_t EllapsedTime)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    bool noData = false;
    pugi::xml_node list = ListUnderData("Conference_List", noData);
    pugi::xml_node entry;
    if (!list)
        return 0;
    if (CreateElement("Conference", list, entry) != 0) {
        fail(__LINE__, "Failed to create Conference element.\n", "Failed to create Conference element.\n");
        return 0;
    }
    SetAttribute("Name", Name, entry);
    SetAttribute("ParticipantCount", std::to_string(ParticipantCount), entry);
    SetAttribute("Creator", Creator, entry);
    SetAttribute("EllapsedTime", std::to_string(EllapsedTime), entry);
    return 0;
}

int32_t ORL_XMLBuilder::AddParticipant(std::string Name, int32_t Leader, int32_t Creator, int32_t Queue_Index)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    bool noData = false;
    pugi::xml_node list = ListUnderData("Participant_List", noData);
    pugi::xml_node entry;
    if (!list)
        return 0;
    if (CreateElement("Participant", list, entry) != 0) {
        fail(__LINE__, "Failed to create Participant element.\n", "Failed to create Participant element.\n");
        return 0;
    }
    SetAttribute("Name", Name, entry);
    SetAttribute("Creator", Creator ? "TRUE" : "FALSE", entry);
    SetAttribute("Leader", Leader ? "TRUE" : "FALSE", entry);
    SetAttribute("Queue_Index", std::to_string(Queue_Index), entry);
    return 0;
}

int32_t ORL_XMLBuilder::AddAttributes(std::string attributes)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    bool noData = false;
    pugi::xml_node target = ListUnderData("Attribute_List", noData);
    if (!target)
        return -1;
    ORL_XMLParser parser(std::move(attributes));
    pugi::xml_node source = sourceList(parser, "Attribute_List");
    if (!source) {
        fail(__LINE__, "No Attributes list to add.\n", "No Attributes list to add");
        return -1;
    }
    if (!source.first_child()) {
        fail(__LINE__, "No Attributes to add in the list.\n", "No Attributes to add");
        return -1;
    }
    for (pugi::xml_node entry = source.first_child(); entry; entry = entry.next_sibling())
        target.append_copy(entry);
    return 0;
}

int32_t ORL_XMLBuilder::InsertAttributes(std::string attributes, std::string paths)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    bool noData = false;
    pugi::xml_node target = ListUnderData("Attribute_List", noData);
    if (!target)
        return 0;
    ORL_XMLParser entries(std::move(attributes));
    pugi::xml_node source = sourceList(entries, "Attribute_List");
    if (!source) {
        fail(__LINE__, "No Attributes list to add.\n", "No Attributes list to add");
        return 0;
    }
    ORL_XMLParser pathText(std::move(paths));
    pugi::xml_node pathList = sourceList(pathText, "Path_List");
    if (!pathList) {
        fail(__LINE__, "Path list not specified.\n", "Path list not specified.");
        return 0;
    }
    if (!source.first_child()) {
        fail(__LINE__, "No Attributes to add in the list.\n", "No Attributes to add");
        return 0;
    }
    if (!pathList.first_child()) {
        fail(__LINE__, "No paths.\n", "No paths.");
        return 0;
    }
    pugi::xml_node path = pathList.first_child();
    for (pugi::xml_node entry = source.first_child(); entry && path; entry = entry.next_sibling(), path = path.next_sibling()) {
        const std::string expr = orl::utf8ToAnsi(orlInnerText(path));
        if (expr.empty()) {
            fail(__LINE__, "No path in path node.\n", "No path in path node.");
            break;
        }
        if (pugi::xpath_node at = select(target, expr); at && !at.attribute())
            at.node().append_copy(entry);
    }
    return 0;
}

int32_t ORL_XMLBuilder::DeleteAttributes(std::string attributes)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    pugi::xml_node target = AttributeList();
    if (!target) {
        fail(__LINE__, "Cannot delete Attributes. None exist.\n", "No Attribute List to delete from.");
        return -1;
    }
    ORL_XMLParser parser(std::move(attributes));
    pugi::xml_node source = sourceList(parser, "Attribute_List");
    if (!source) {
        fail(__LINE__, "No Attributes List to delete.\n", "No Attributes list to delete");
        return -1;
    }
    if (!source.first_child()) {
        fail(__LINE__, "No Attributes to delete.\n", "No Attributes to delete");
        return -1;
    }
    int32_t result = -1;
    for (pugi::xml_node entry = source.first_child(); entry; entry = entry.next_sibling())
        if (pugi::xml_node match = childNamedLike(target, entry); match && target.remove_child(match))
            result = 0;
    return result;
}

namespace {

// Whether `node` is the list or one of its ancestors: removing or replacing it would free the
// node the next path is selected from, so such a path is passed over. Any other node a path
// finds, inside the list or beside it, is the editor's to change.
bool holdsList(const pugi::xml_node& node, const pugi::xml_node& list)
{
    for (pugi::xml_node down = list; down; down = down.parent())
        if (down == node)
            return true;
    return false;
}

} // namespace

int32_t ORL_XMLBuilder::DeleteAttributesAt(std::string paths)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    pugi::xml_node target = AttributeList();
    if (!target) {
        fail(__LINE__, "Cannot delete Attributes. None exist.\n", "No Attribute List to delete from.");
        return -1;
    }
    ORL_XMLParser parser(std::move(paths));
    pugi::xml_node pathList = sourceList(parser, "Path_List");
    if (!pathList) {
        fail(__LINE__, "No Attributes List to delete.\n", "No Attributes list to delete");
        return -1;
    }
    if (!pathList.first_child()) {
        fail(__LINE__, "No Attributes to delete.\n", "No Attributes to delete");
        return -1;
    }
    int32_t result = -1;
    for (pugi::xml_node path = pathList.first_child(); path; path = path.next_sibling()) {
        pugi::xpath_node at = select(target, orl::utf8ToAnsi(orlInnerText(path)));
        if (!at || at.attribute() || holdsList(at.node(), target))
            continue;
        if (pugi::xml_node parent = at.node().parent(); parent && parent.remove_child(at.node()))
            result = 0;
    }
    return result;
}

namespace {

// Puts a copy of `entry` in the place of `old`; true when done.
bool replaceNode(pugi::xml_node old, const pugi::xml_node& entry)
{
    pugi::xml_node parent = old.parent();
    if (!parent || !parent.insert_copy_before(entry, old))
        return false;
    return parent.remove_child(old);
}

} // namespace

int32_t ORL_XMLBuilder::UpdateAttributes(std::string attributes)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    pugi::xml_node target = AttributeList();
    if (!target) {
        fail(__LINE__, "No Attribute List to update.\n", "No Attribute List to update.");
        return -1;
    }
    ORL_XMLParser parser(std::move(attributes));
    pugi::xml_node source = sourceList(parser, "Attribute_List");
    if (!source) {
        fail(__LINE__, "No Attribute list to update with.\n", "No Attributes list to update with");
        return -1;
    }
    if (!source.first_child()) {
        fail(__LINE__, "No Attributes to update with.\n", "No Attributes to update with");
        return -1;
    }
    int32_t result = -1;
    for (pugi::xml_node entry = source.first_child(); entry; entry = entry.next_sibling())
        if (pugi::xml_node match = childNamedLike(target, entry); match && replaceNode(match, entry))
            result = 0;
    return result;
}

int32_t ORL_XMLBuilder::UpdateAttributesAt(std::string attributes, std::string paths)
{
    m_framed.reset();
    ParsePendingData();
    if (!m_doc)
        return -1;
    pugi::xml_node target = AttributeList();
    if (!target) {
        fail(__LINE__, "No Attribute List to update.\n", "No Attribute List to update.");
        return -1;
    }
    ORL_XMLParser entries(std::move(attributes));
    pugi::xml_node source = sourceList(entries, "Attribute_List");
    if (!source) {
        fail(__LINE__, "No Attribute list to update with.\n", "No Attributes list to update with");
        return -1;
    }
    if (!source.first_child()) {
        fail(__LINE__, "No Attributes to update with.\n", "No Attributes to update with");
        return -1;
    }
    ORL_XMLParser pathText(std::move(paths));
    pugi::xml_node pathList = sourceList(pathText, "Path_List");
    if (!pathList) {
        fail(__LINE__, "Path list not specified.\n", "Path list not specified.");
        return -1;
    }
    if (!pathList.first_child()) {
        fail(__LINE__, "No Path specified.\n", "No Path specified");
        return -1;
    }
    int32_t result = -1;
    pugi::xml_node path = pathList.first_child();
    for (pugi::xml_node entry = source.first_child(); entry && path; entry = entry.next_sibling(), path = path.next_sibling()) {
        pugi::xpath_node at = select(target, orl::utf8ToAnsi(orlInnerText(path)));
        if (at && !at.attribute() && !holdsList(at.node(), target) && replaceNode(at.node(), entry))
            result = 0;
    }
    return result;
}

int32_t ORL_XMLBuilder::SetAttributeAt(const std::string& xpath, const std::string& name, const std::string& value)
{
    m_framed.reset();
    ParsePendingData();
    pugi::xpath_node node;
    if (!m_doc || SelectSingleNode(xpath, node) != 0)
        return -1;
    if (node.attribute() || node.node().type() != pugi::node_element) {
        fail(__LINE__, "Failed to get element from node.\n", "Failed to get element from node. Error code: 80004002\n");
        return 0;
    }
    SetAttribute(name, value, node.node());
    return 0;
}
