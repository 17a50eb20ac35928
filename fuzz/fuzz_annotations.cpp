// Annotation documents read into the annotation tree, and the tree written back: the document
// a slide's side file, the data server or a user's import hands over.
#include "viewport/annotations/Annotations.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto root = com::make<annotations::CAnnotations>();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (com::SUCCEEDED(root->setXML(text)))
        (void)root->XML();
    return 0;
}
