// The XML parsers that read outside documents: the record parser (server replies, XML boxes,
// INI-style text), the document parser (annotation replies, view settings) and the annotation
// readers' own parse.
#include "base/cXmlDomNode.h"
#include "base/cXmlNode.h"
#include "viewport/annotations/AnnotationXml.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        cXmlNode node;
        if (node.parse(text.c_str())) {
            for (int i = 0; i < node.getChildCount() && i < 16; ++i)
                (void)node.getChildAt(i);
        }
    }
    {
        cXmlNode node;
        node.parseIni(text.c_str());
    }
    {
        cXmlDomResult result;
        cXmlDomNode document = cXmlDomNode::parseString(text.c_str(), nullptr, &result);
        cXmlDomNode first = cXmlDomNode::parseString(text.c_str(), "Annotations", &result);
    }
    pugi::xml_document document;
    annotations::xml::parse(std::string_view(text), document);
    return 0;
}
