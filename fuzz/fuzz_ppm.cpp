// Portable pixmaps (.ppm): the header's magic, sizes, maximum and comments, then the rows, read
// band by band as a slide of one level.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = fuzzing::workFolder() / "picture.ppm";
    if (fuzzing::writeBytes(path, data, size))
        fuzzing::openAndRead(path);
    return 0;
}
