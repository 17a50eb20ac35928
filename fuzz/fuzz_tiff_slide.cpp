// TIFF and BigTIFF pyramids: the directory walk, the level, label and macro sorting, and the
// tile and strip decoders behind them.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = fuzzing::workFolder() / "slide.tif";
    if (fuzzing::writeBytes(path, data, size))
        fuzzing::openAndRead(path);
    return 0;
}
