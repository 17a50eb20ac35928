#pragma once
// The fluorescence positivity counter "Halmet FL v1": for the dye the user names it finds the
// dye's channel in every multi-channel view, counts the pixels whose intensity lies inside
// the dye's window, paints them into the markup, and reports per region of analysis and for
// the run the analysed area, the dye's positive area and its mean intensity, the summary
// followed by the run's inputs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/brimfel/DyeSettings.h"
#include "plugins/brimfel/cDyeStatistics.h"
#include "plugins/sdk/cZeltAlgorithm2.h"

namespace brimfel {

class CAlgorithm : public cZeltAlgorithm2 {
public:
    static constexpr int kParameterCount = 3;
    // Views beyond this many pixels are refused: the planes would not be worth allocating.
    static constexpr int64_t kMaxViewPixels = int64_t{1} << 28;
    // Every channel of a view gets a plane of 16-bit samples: the channel count and the view's
    // size come from the host's record, so their product is bounded too (2 GiB of planes).
    static constexpr int64_t kMaxPlaneSamples = int64_t{1} << 30;

    CAlgorithm();
    ~CAlgorithm() override;

    int InitAlgoParameters() override;
    int GetViewParameterInfo(cZeltParameter* parameter, int index) override;
    int GetAlgorithmParameterInfo(cZeltParameter* parameter, int index) override;
    int AnalyzeMultiChannelView(ChannelListRecord* view, ViewPosRecord* position) override;
    void OnPostRunCleanup() override;
    int FillTitleInfo(cZeltInfo* info) override;
    int ReportResults(cZeltResult* result, void* data) override;
    int ReportParameters(cZeltResult* result, void* data) override;

    // The channel set-up (names, colours, pixel area, planes) that the analysis runs whenever
    // none is in force, the copy of a view into the planes and their release.
    void SetupDyeChannels(const ChannelListRecord& view);
    void CopyChannelPlanes(const ChannelListRecord& view);
    // One channel's samples copied into its plane.
    void copyChannelPlane(const ChannelListRecord& view, int channel);
    void ReleaseChannelPlanes();

    const DyeSettings& dyeRequest() const { return dyeRequest_; }
    int planesReady() const { return planesReady_; }
    uint16_t channelPlaneCount() const { return channelPlaneCount_; }
    size_t planePixels() const { return planePixels_; }
    const uint16_t* channelPlane(int i) const { return channelPlanes_[static_cast<size_t>(i)].get(); }
    const std::vector<std::string>& channelDyeNames() const { return channelDyeNames_; }
    const std::vector<int32_t>& channelDisplayColors() const { return channelDisplayColors_; }
    const std::vector<int32_t>& dyeDisplayColors() const { return dyeDisplayColors_; }
    double pixelAreaMm2() const { return pixelAreaMm2_; }
    const cDyeStatistics* runStatistics() const { return runStatistics_.get(); }
    size_t regionStatisticsCount() const { return regionStatistics_.size(); }

private:
    int inputError(const std::string& text);
    // Dye d's channel among the set-up names; -5001 (reported) when no channel matches.
    int matchDyes();
    // The region total in the base's slot, created on the first view of the region and kept
    // here so that the end of the run releases it.
    void accumulateRegion(const cDyeStatistics& view, ViewPosRecord& position);
    void addHostParameter(cZeltResult& result, const char* name, int kind);

    DyeSettings dyeRequest_;
    double viewPixelAreaMm2_ = 0.0;
    double pixelAreaMm2_ = 0.0;
    int planesReady_ = 0;
    std::vector<std::string> channelDyeNames_;
    std::vector<int32_t> channelDisplayColors_;
    std::vector<int32_t> dyeDisplayColors_;
    std::vector<std::unique_ptr<uint16_t[]>> channelPlanes_;
    uint16_t channelPlaneCount_ = 0;
    size_t planePixels_ = 0;
    std::unique_ptr<cDyeStatistics> runStatistics_;
    std::vector<std::unique_ptr<cDyeStatistics>> regionStatistics_;
};

} // namespace brimfel
