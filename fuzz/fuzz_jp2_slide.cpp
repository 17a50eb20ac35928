// JPEG 2000 files opened as slides: images sorted into levels by their XML boxes, region-mode
// files, pictures, and tiles decoded by the file layer.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = fuzzing::workFolder() / "slide.jp2";
    if (fuzzing::writeBytes(path, data, size))
        fuzzing::openAndRead(path);
    return 0;
}
