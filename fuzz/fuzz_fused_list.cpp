// Fused image lists (.kzq): the XML list of members opened through an image access client,
// beside one small member slide; members that name the list itself nest until the depth limit.
#include "FuzzSupport.h"

#include "client/cKov.h"
#include "testing/SlideWriter.h"

namespace {

const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        const auto p = fuzzing::workFolder() / "fused";
        std::filesystem::create_directories(p);
        fixture::SlidePlan plan;
        plan.width = 256;
        plan.height = 192;
        plan.levels = 1;
        plan.samplesPerPixel = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.thumbnail = fixture::PicturePlan{64, 48};
        plan.description = "Member|MPP = 0.5|Dye = DAPI|DisplayColor = 255";
        fixture::writeSlide(p / "m.tif", plan, nullptr);
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const auto path = folder() / "f.kzq";
    if (!fuzzing::writeBytes(path, data, size))
        return 0;
    cKov client(0, 16LL << 20);
    if (client.OpenFile(path.c_str(), 1)) {
        bool changed = false;
        client.DoFuseCmd("GetAdjustments", "", changed);
        client.SetView(0, 0, 64, 48, 0.25, 0.25, 0.0, 0);
        std::unique_ptr<uint8_t[]> pixels;
        client.GetViewBitmap(pixels, 0, 0, 64, 48, false, true);
    }
    return 0;
}
