#include "conference/tolvane/xml/OrlXmlWriter.h"

namespace orl {
namespace {

void escape(std::string& out, const char* text, bool attribute)
{
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) { out += "&quot;"; break; }
            out += *p;
            break;
        case '\n':
            if (attribute) { out += "&#10;"; break; }
            out += *p;
            break;
        case '\r': out += "&#13;"; break;
        case '\t':
            if (attribute) { out += "&#9;"; break; }
            out += *p;
            break;
        default: out += *p;
        }
    }
}

void write(std::string& out, const pugi::xml_node& node)
{
    switch (node.type()) {
    case pugi::node_document:
        for (const auto& child : node.children())
            write(out, child);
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
        if (!node.first_child()) {
            out += "/>";
            break;
        }
        out += '>';
        for (const auto& child : node.children())
            write(out, child);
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

} // namespace

std::string writeXml(const pugi::xml_node& node)
{
    std::string out;
    write(out, node);
    return out;
}

} // namespace orl
