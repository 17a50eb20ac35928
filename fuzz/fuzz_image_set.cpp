// Image sets (.wmx): the viewer's saved views, read as the shell reads them before it opens
// any slide, with the address rules applied to each image.
#include "shell/ImageSet.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto document = shell::ReadImageSetDocument(text);
    if (document) {
        for (const shell::ImageSetImage& image : document->images)
            (void)shell::RewriteImageSetUrl(image.url, QStringLiteral("/sets"));
    }
    (void)shell::ReadImageSetNumber(text.left(64));
    return 0;
}
