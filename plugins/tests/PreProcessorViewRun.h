#pragma once
// A slide classified the way the analysis window classifies it: the real plug-in host runs
// the shipped pre-processor ahead of the fixture algorithm over one rectangular region, cut
// into views, and the fixture writes the mask each view reaches it with into a raster of the
// slide's size. Kept pixels there hold 10 + their class, as the pre-processor marks them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "zeltobjects/host/cClassifierDefinitionCache.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

namespace viewrun {

struct Region {
    int x0, y0, x1, y1; // inclusive corners in slide pixels
};

namespace detail {

inline int quiet(void*, int, int, const char*) { return 0; }
// Keeps the reason a failed run's records carry, as the analysis window shows it.
inline void keepReason(cZeltProgress* record)
{
    if (record->getProgressStatus() != 0 && *record->getStatusDescription())
        *static_cast<std::string*>(record->getCallBackObject()) = record->getStatusDescription();
}
inline void noResult(cZeltResult*, int) {}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace detail

// The masks of one run with the classifier `definition`, keeping the classes of `classList`,
// over `region` (in slide pixels) in views of `viewSide` pixels at `zoom`; empty with `error`
// when the classifier is refused as it is chosen or the run fails. `width` x `height` is the
// size of the image the views are cut from at that zoom, the raster the fixture writes into in
// `folder`.
inline std::vector<uint8_t> masksThroughViews(const std::string& slide, int width, int height,
                                              const std::string& definition, const std::string& classList,
                                              const Region& region, int viewSide, const std::filesystem::path& folder,
                                              std::string& error, double zoom = 1.0)
{
    const std::filesystem::path raster = folder / "masks.raw";
    {
        std::ofstream out(raster, std::ios::binary);
        const std::vector<char> zeros(size_t(width) * size_t(height), 0);
        out.write(zeros.data(), std::streamsize(zeros.size()));
    }
    const detail::ScopedVariable plugins("LUCIVUE_PLUGIN_DIR",
                                         std::filesystem::path(PREPROCESSOR_MODULE).parent_path().string());
    const detail::ScopedVariable preprocess("ZELT_FIXTURE_PREPROCESS_IMAGE", "1");
    const detail::ScopedVariable file("ZELT_FIXTURE_MASK_FILE", raster.string());
    const detail::ScopedVariable rowBytes("ZELT_FIXTURE_MASK_WIDTH", std::to_string(width));
    clearClassifierDefinitions();
    cacheClassifierDefinition("Tissue", definition.c_str());
    int answer = 0;
    std::string reason;
    {
        cZeltAlgorithmPrx proxy;
        proxy.setMessageCallback(nullptr, &detail::quiet);
        if (proxy.loadAlgorithms(std::string(ZELT_FIXTURE_PLUGIN_DIR) + "/ZeltTestAlgorithm.so") != 0 ||
            proxy.initializeAlgorithms() != 0) {
            error = "the host did not load the pre-processor and the fixture algorithm";
            clearClassifierDefinitions();
            return {};
        }
        proxy.findParameter("View Width")->setValue(int32_t(viewSide));
        proxy.findParameter("View Height")->setValue(int32_t(viewSide));
        proxy.findParameter("Overlap Size")->setValue(int32_t{0});
        proxy.findParameter("Image Zoom")->setValue(zoom);
        // The window shows a refused choice at once, and the choice goes back to "None".
        if (proxy.findParameter("Classifier")->setValue("Tissue") != 0) {
            error = std::string("the classifier was refused: ") + proxy.getLastErrorText();
            answer = -1;
        }
        proxy.findParameter("Class List")->setValue(classList.c_str());
        proxy.setImageName(slide.c_str());
        proxy.setProgressCallback(&detail::keepReason, &reason);
        proxy.setResultCallback(&detail::noResult, &proxy);
        cZeltRoa* roa = proxy.addNewRoa();
        for (auto [x, y] : {std::pair{region.x0, region.y0}, {region.x1, region.y0}, {region.x1, region.y1},
                            {region.x0, region.y1}})
            roa->addPoint(x, y);
        roa->setRegionId(1);
        if (answer == 0)
            answer = proxy.start();
        if (answer != 0 && error.empty())
            error = "the run failed: " + (reason.empty() ? std::string(proxy.getLastErrorText()) : reason);
    }
    clearClassifierDefinitions();
    if (answer != 0)
        return {};
    std::ifstream in(raster, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace viewrun
