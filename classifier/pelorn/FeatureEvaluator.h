#pragma once
#include <cstdint>
// Runs a stage's feature programs on one image: binds the image to the program variable
// "IMAGE", evaluates the programs in feature order, brings every result back to the input's
// size (a program that works at a coarser scale runs once per phase of its reduction, so that
// every pixel gets the value of the blocks centred on it), and measures each program's cost in seconds per
// input pixel, which decides between feature sets of equal error in training.
#include <memory>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/OpGraph.h"
#include "classifier/fenwar/ProgressMonitor.h"

namespace Corrig {
class ReductionGrid;
}

namespace Pelorn {

class FeatureEvaluator {
public:
    explicit FeatureEvaluator(Fenwar::ProgressMonitor* monitor = nullptr, double progressStart = 0.0,
                              double progressEnd = 1.0, double progress = 0.0, double progressStep = 1.0);

    // Replaces out (deleting the images it held) by one new image per feature, each of the
    // input's size; featureTimes receives one time per feature. A program whose value is no
    // image, and an empty feature list, are refused with an UnexpectedException; on any error
    // out holds the images finished so far.
    void computeFeatureImages(const Corrig::Image<float>& input, const std::vector<Corrig::OpGraph*>& features,
                              std::vector<Corrig::Image<float>*>& out);
    // One program's image of the input's size, owned by the caller; sets lastFeatureTime only.
    Corrig::Image<float>* computeFeatureImage(const Corrig::Image<float>& input, Corrig::OpGraph& feature);

    Fenwar::ProgressMonitor* monitor;
    double progressStart;
    double progressEnd;
    double progress;
    double progressStep;
    std::vector<double> featureTimes;
    double lastFeatureTime = 0.0;
    // How often the last feature's program ran: once, or once per phase of its reduction.
    int64_t lastProgramRuns = 0;

    // A program that reduces its input by more than this is run once and enlarged: run at
    // every phase, a stored reduction of 2^31 would run its program once per pixel.
    static constexpr int64_t kMaxPhasedFactor = 16;

private:
    // Evaluation and resampling of one program, timed by the caller.
    static Corrig::Image<float>* evaluate(Vrx::Environment& environment, const Corrig::Image<float>& input,
                                          Corrig::OpGraph& feature, Corrig::ReductionGrid& grid, int64_t& runs);
    static std::shared_ptr<Corrig::ReductionGrid> bindImage(Vrx::Environment& environment,
                                                            const Corrig::Image<float>& input);
};

} // namespace Pelorn
