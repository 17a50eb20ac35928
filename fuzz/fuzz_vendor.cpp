// The NanoZoomer and Mirax adapters' own parsing. The first byte chooses: a Mirax slide whose
// Slidedat.ini is a valid description followed by the input (the sections the adapter reads
// beyond OpenSlide: channel colours, brightness), or a NanoZoomer ".vms" list of the input.
#include "FuzzSupport.h"

#include "testing/MiraxWriter.h"

#include <fstream>
#include <sstream>

namespace {

const std::string& miraxDescription()
{
    static const std::string text = [] {
        const auto p = fuzzing::workFolder() / "mirax" / "slide.mrxs";
        std::filesystem::create_directories(p.parent_path());
        fixture::MiraxPlan plan;
        plan.tilesAcross = 2;
        plan.tilesDown = 2;
        plan.levels = 1;
        plan.thumbnailWidth = 64;
        plan.thumbnailHeight = 64;
        fixture::writeMirax(p, plan, nullptr);
        std::ifstream in(fuzzing::workFolder() / "mirax" / "slide" / "Slidedat.ini", std::ios::binary);
        std::ostringstream whole;
        whole << in.rdbuf();
        return whole.str();
    }();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const std::string tail(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const std::string description = miraxDescription() + "\n" + tail;
        const auto folder = fuzzing::workFolder() / "mirax";
        if (fuzzing::writeBytes(folder / "slide" / "Slidedat.ini",
                                reinterpret_cast<const uint8_t*>(description.data()), description.size()))
            fuzzing::openAndRead(folder / "slide.mrxs");
    } else {
        const auto path = fuzzing::workFolder() / "set.vms";
        if (fuzzing::writeBytes(path, data + 1, size - 1))
            fuzzing::openAndRead(path);
    }
    return 0;
}
