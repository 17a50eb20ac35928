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

void write(std::string& out, const pugi::xml_node& node, WriterSplice* splice)
{
    switch (node.type()) {
    case pugi::node_document:
        for (const auto& child : node.children())
            write(out, child, splice);
        break;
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
        const bool spliced = splice && splice->parent == node && !splice->markup.empty();
        if (!node.first_child() && !spliced) {
            out += "/>";
            break;
        }
        out += '>';
        for (const auto& child : node.children())
            write(out, child, splice);
        if (spliced) {
            splice->writtenAt = out.size();
            out += splice->markup;
        }
        out += "</";
        out += node.name();
        out += '>';
        break;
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
}

// The size of the text without its entities, so that a long text is written without growing
// its buffer step by step.
size_t plainSize(const pugi::xml_node& node)
{
    size_t size = std::strlen(node.name()) * 2 + std::strlen(node.value()) + 12;
    for (const auto& a : node.attributes())
        size += std::strlen(a.name()) + std::strlen(a.value()) + 4;
    for (const auto& child : node.children())
        size += plainSize(child);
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

} // namespace orl
