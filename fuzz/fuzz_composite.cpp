// Composite scans (.ktc): the member list with its offsets, layers and metadata lines, opened
// beside two small tiled TIFF members, then cropped and trimmed at the seams.
#include "FuzzSupport.h"

#include "testing/SlideWriter.h"

namespace {

const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        const auto p = fuzzing::workFolder() / "composite";
        std::filesystem::create_directories(p);
        for (const char* name : {"a.tif", "b.tif"}) {
            fixture::SlidePlan plan;
            plan.width = 600;
            plan.height = 400;
            plan.levels = 2;
            plan.compression = fixture::TiffCompression::Lzw;
            fixture::writeSlide(p / name, plan, nullptr);
        }
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Longer lists add nothing but members: the opener already bounds the member count.
    if (size > 64 * 1024)
        return 0;
    const auto path = folder() / "c.ktc";
    if (fuzzing::writeBytes(path, data, size))
        fuzzing::openAndRead(path);
    return 0;
}
