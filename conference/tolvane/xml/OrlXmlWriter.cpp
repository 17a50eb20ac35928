#include "conference/tolvane/xml/OrlXmlWriter.h"

#include <cstring>

namespace orl {
namespace {

// Whether the character needs an entity in this context.
void escape(std::string& out, const char* text, bool attribute)
{
    // Runs of plain characters are found with strcspn and appended at once: long texts
    // (annotation data) are mostly one run.
    const char* specials = attribute ? "&<>\r\"\n\t" : "&<>\r";
    const char* p = text;
    for (;;) {
        const size_t run = std::strcspn(p, specials);
        out.append(p, run);
        p += run;
        if (!*p)
            return;
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: break;
        }
        ++p;
    }
}

bool isSpliced(const pugi::xml_node& node, const WriterSplice* splice)
{
    return splice && splice->parent == node && !splice->markup.empty();
}

// The end of an element whose content has been written: the spliced markup, then its end tag.
void close(std::string& out, const pugi::xml_node& node, WriterSplice* splice)
{
    if (node.type() != pugi::node_element)
        return;
    if (isSpliced(node, splice)) {
        splice->writtenAt = out.size();
        out += splice->markup;
    }
    out += "</";
    out += node.name();
    out += '>';
}

// Writes the node up to its content; true when its content follows (it has children).
bool open(std::string& out, const pugi::xml_node& node, WriterSplice* splice)
{
    switch (node.type()) {
    case pugi::node_document: return bool(node.first_child());
    case pugi::node_element: {
        out += '<';
        out += node.name();
        for (const auto& a : node.attributes()) {
            out += ' ';
            out += a.name();
            out += "=\"";
            escape(out, a.value(), true);
            out += '"';
        }
        if (!node.first_child() && !isSpliced(node, splice)) {
            out += "/>";
            return false;
        }
        out += '>';
        if (node.first_child())
            return true;
        close(out, node, splice);
        return false;
    }
    case pugi::node_pcdata: escape(out, node.value(), false); break;
    case pugi::node_cdata:
        out += "<![CDATA[";
        out += node.value();
        out += "]]>";
        break;
    case pugi::node_comment:
        out += "<!--";
        out += node.value();
        out += "-->";
        break;
    case pugi::node_pi:
        out += "<?";
        out += node.name();
        if (*node.value()) {
            out += ' ';
            out += node.value();
        }
        out += "?>";
        break;
    default: break;
    }
    return false;
}

// In document order without recursion: a received text may nest as deep as its length allows.
void write(std::string& out, const pugi::xml_node& top, WriterSplice* splice)
{
    pugi::xml_node node = top;
    for (;;) {
        if (open(out, node, splice)) {
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling()) {
            node = node.parent();
            close(out, node, splice);
        }
        if (node == top)
            return;
        node = node.next_sibling();
    }
}

size_t ownSize(const pugi::xml_node& node)
{
    size_t size = std::strlen(node.name()) * 2 + std::strlen(node.value()) + 12;
    for (const auto& a : node.attributes())
        size += std::strlen(a.name()) + std::strlen(a.value()) + 4;
    return size;
}

// The size of the text without its entities, so that a long text is written without growing
// its buffer step by step.
size_t plainSize(const pugi::xml_node& top)
{
    size_t size = ownSize(top);
    for (pugi::xml_node node = top.first_child(); node;) {
        size += ownSize(node);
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
    return size;
}

} // namespace

std::string writeXml(const pugi::xml_node& node)
{
    std::string out;
    writeXml(node, out);
    return out;
}

void writeXml(const pugi::xml_node& node, std::string& out, WriterSplice* splice)
{
    out.clear();
    const size_t extra = splice ? splice->markup.size() : 0;
    // A reused buffer of some size is grown, if at all, as it goes; a new one is sized first.
    if (out.capacity() < 65536 + extra)
        out.reserve(plainSize(node) + extra + 64);
    write(out, node, splice);
}

std::string writeXml(const pugi::xml_attribute& attribute)
{
    std::string out = attribute.name();
    out += "=\"";
    escape(out, attribute.value(), true);
    out += '"';
    return out;
}

} // namespace orl
