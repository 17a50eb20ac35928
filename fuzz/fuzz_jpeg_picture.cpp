// Plain JPEG pictures (.jpg) opened as slides: markers, sizes and the scan read band by band,
// with the ICC profile markers and the side pictures looked for beside them.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = fuzzing::workFolder() / "picture.jpg";
    if (fuzzing::writeBytes(path, data, size))
        fuzzing::openAndRead(path);
    return 0;
}
