#pragma once
// The brightfield positivity counter "Halmet 2004-08-11": counts the pixels of a stain's hue
// band in three intensity bins (weak, medium, strong positive) and the other dark pixels as
// negative, paints the markup, and reports per-region and summary counts, intensity sums,
// ratios and area.
#include <memory>
#include <vector>

#include "plugins/brimcot/BrimcotPixels.h"
#include "plugins/sdk/cZeltAlgorithm2.h"

class CAlgorithm : public cZeltAlgorithm2 {
public:
    static constexpr int kParameterCount = 8;

    CAlgorithm();
    ~CAlgorithm() override = default;

    int InitAlgoParameters() override;
    int GetViewParameterInfo(cZeltParameter* parameter, int index) override;
    int GetAlgorithmParameterInfo(cZeltParameter* parameter, int index) override;
    int AnalyzeView(ViewRecord* view, ViewPosRecord* position) override;
    void OnPostRunCleanup() override;
    int FillTitleInfo(cZeltInfo* info) override;
    int ReportResults(cZeltResult* result, void* data) override;
    int ReportParameters(cZeltResult* result, void* data) override;

    const BrimcotThresholds& thresholds() const { return thresholds_; }
    double pixelArea() const { return pixelArea_; }

private:
    void addMeasurements(cZeltResult& result, const regionAccumulator& sums) const;
    void addHostParameter(cZeltResult& result, const char* name, int kind);

    // The working values of the run (one object per loaded module).
    BrimcotThresholds thresholds_;
    double pixelArea_ = 0.0;
    std::unique_ptr<regionAccumulator> summary_;
    // The sums of regions not yet reported (the host's region table only points at them), so
    // that a run that ends or stops before a region reports frees them at its cleanup.
    std::vector<std::unique_ptr<regionAccumulator>> openRegions_;
    // Counts the views in parts at once, with the classes of the colours met in this run;
    // dropped (its threads joined) whenever the thresholds are read again and after the run.
    std::unique_ptr<BrimcotParallelCounter> counter_;
};
