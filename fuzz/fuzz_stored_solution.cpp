// Stored classifier solutions as the image server hands them to the pre-processor: the text is
// read as the filter reads it, its padding measured, and the solution applied to a small view
// through the filter's run state, as a run does.
#include <cstdint>
#include <string>
#include <vector>

#include "ClassifierFuzzSupport.h"
#include "classifier/tamsk/Solution.h"
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/preprocessor/FilterRunState.h"
#include "plugins/preprocessor/ReadStoredSolution.h"

namespace {

constexpr int kSide = 12;
constexpr double kLargestUpscale = 16.0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::silenceClassifier();
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::unique_ptr<Tamsk::Solution> solution;
    std::string why;
    if (ReadStoredSolution(text, solution, why) != 0)
        return 0;
    (void)preprocessor::CAlgorithm::GetSolutionPadding(*solution, &why);
    solution.reset();

    const std::shared_ptr<FilterRun> run = FilterRun::make("Fuzzed", "Background|Tumor|Stroma|", text);
    // The view is resampled to the solution's pixel size; a size that scales the small view up
    // to the filter's largest working image is slow, not wrong, and would only time out here.
    const double viewPixelSize = 0.5;
    if (run->pixelSize > 0.0 && viewPixelSize / run->pixelSize > kLargestUpscale)
        return 0;
    std::vector<uint8_t> pixels(kSide * kSide * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 37 % 251);
    std::vector<uint8_t> mask(kSide * kSide, 0);
    std::string message;
    (void)preprocessor::CAlgorithm::ApplySolutionToBuffer(pixels.data(), mask.data(), 2, 10, kSide, kSide,
                                                          pixels.data(), kSide, kSide, viewPixelSize, *run, message);
    return 0;
}
