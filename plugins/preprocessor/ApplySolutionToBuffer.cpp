// The filter's work on one view: classify the neighbourhood image at the solution's scale,
// then mark the view's unmasked pixels kept (10 + class ID) or removed (2, painted white).
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "classifier/tamsk/Solution.h"
#include "platform/Numbers.h"
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/preprocessor/CBufferClassifier.h"
#include "plugins/preprocessor/CClassList.h"
#include "plugins/preprocessor/FilterRunState.h"
#include "plugins/preprocessor/MajorityFilter.h"
#include "plugins/preprocessor/resampleRgbBuffer.h"

namespace {

// Working images larger than this many pixels a side, or than this many pixels in all, are not
// made: the pixel size that sets the scale comes from the stored solution, and the working
// image is held three times over (resampled, planar, labels) besides the application's own.
constexpr double kLargestWorkingSide = 32768.0;
constexpr double kLargestWorkingPixels = double(1 << 24);

std::vector<uint8_t> keptTable(const FilterRun& run)
{
    std::vector<uint8_t> kept(run.names.size(), 0);
    CClassList list;
    list.SetName("CD Filter");
    list.SetText(run.classListText.c_str());
    const int m = list.GetCount();
    for (int j = 0; j < m; ++j) {
        std::string item;
        if (list.GetItem(j, item) != 0)
            continue;
        for (size_t i = 0; i < run.names.size(); ++i)
            if (run.names[i] == item)
                kept[i] = 1;
    }
    return kept;
}

} // namespace

namespace preprocessor {

int CAlgorithm::ApplySolutionToBuffer(uint8_t* view, uint8_t* mask, uint8_t removedValue, uint8_t keptBase,
                                      int32_t innerWidth, int32_t innerHeight, const uint8_t* neighbourhood,
                                      int32_t padWidth, int32_t padHeight, double viewPixelSize, FilterRun& run,
                                      std::string& message)
{
    if (run.status != 0 || !run.solution) {
        message = run.message.empty() ? "PreProcessor: no classifier for this run" : run.message;
        return ZELT_E_ANALYSIS_FAILED;
    }
    if (!view || !mask || !neighbourhood || innerWidth <= 0 || innerHeight <= 0 || padWidth < innerWidth ||
        padHeight < innerHeight) {
        message = "PreProcessor: the view buffers do not fit together";
        return ZELT_E_ANALYSIS_FAILED;
    }
    if (!FitsToClassify(padWidth, padHeight, message))
        return ZELT_E_ANALYSIS_FAILED;
    try {
        const int32_t n = static_cast<int32_t>(run.names.size());
        const std::vector<uint8_t> kept = keptTable(run);

        // Scale: only for sizes that make a sound ratio and a working image of at least a pixel.
        const double ratio = viewPixelSize / run.pixelSize;
        bool resample = Resamples(viewPixelSize, run.pixelSize) && padWidth > 1 && padHeight > 1;
        int32_t workWidth = padWidth;
        int32_t workHeight = padHeight;
        if (resample) {
            const double w = std::trunc(static_cast<double>(padWidth) * ratio);
            const double h = std::trunc(static_cast<double>(padHeight) * ratio);
            if (w < 1.0 || h < 1.0 || w > kLargestWorkingSide || h > kLargestWorkingSide ||
                w * h > kLargestWorkingPixels) {
                // Classified at its own scale the view would get the classes of another
                // magnification: it fails with the reason instead.
                message = "PreProcessor: the view of " + std::to_string(padWidth) + " x " +
                          std::to_string(padHeight) + " pixels at " + platform::cFormat("%g", viewPixelSize) +
                          " microns per pixel cannot be brought to the classifier's " +
                          platform::cFormat("%g", run.pixelSize) + " microns per pixel";
                return ZELT_E_ANALYSIS_FAILED;
            } else {
                workWidth = static_cast<int32_t>(w);
                workHeight = static_cast<int32_t>(h);
            }
        }
        const size_t workPixels = static_cast<size_t>(workWidth) * static_cast<size_t>(workHeight);
        std::vector<uint8_t> resampled;
        const uint8_t* work = neighbourhood;
        if (resample) {
            resampled.resize(3 * workPixels);
            resampleRgbBuffer(resampled.data(), 3 * workWidth, 0, 0, workWidth, workHeight, neighbourhood,
                              3 * padWidth, 0, 0, padWidth, padHeight);
            work = resampled.data();
        }

        std::vector<uint8_t> planar(3 * workPixels);
        for (size_t p = 0; p < workPixels; ++p)
            for (size_t k = 0; k < 3; ++k)
                planar[k * workPixels + p] = work[3 * p + k];

        std::vector<uint8_t> labels(workPixels);
        {
            std::lock_guard<std::mutex> hold(run.applying);
            CBufferClassifier job(3, static_cast<uint32_t>(n), false);
            job.SetBuffers(planar.data(), labels.data(), workWidth, workHeight);
            job.ApplySolution(*run.solution, 20.0);
            job.ReadLabels(labels.data());
            job.CloseImages();
        }

        std::vector<uint8_t> full;
        if (resample) {
            full.resize(static_cast<size_t>(padWidth) * static_cast<size_t>(padHeight));
            for (int64_t y = 0; y < padHeight; ++y) {
                const int64_t sy = y * (workHeight - 1) / (padHeight - 1);
                for (int64_t x = 0; x < padWidth; ++x)
                    full[static_cast<size_t>(y * padWidth + x)] =
                        labels[static_cast<size_t>(sy * workWidth + x * (workWidth - 1) / (padWidth - 1))];
            }
            if (ratio < 1.0)
                MajorityFilter(full.data(), n, padWidth, padHeight, static_cast<int>(1.0 / ratio + 0.5));
        } else {
            full = std::move(labels);
        }

        const int32_t half = (padWidth - innerWidth) / 2;
        const int32_t halfRows = (padHeight - innerHeight) / 2;
        for (int32_t y = 0; y < innerHeight; ++y)
            for (int32_t x = 0; x < innerWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(innerWidth) + static_cast<size_t>(x);
                if (mask[i] != 0)
                    continue;
                const int c = full[static_cast<size_t>(y + halfRows) * static_cast<size_t>(padWidth) +
                                   static_cast<size_t>(x + half)];
                if (c < n && kept[static_cast<size_t>(c)]) {
                    mask[i] = static_cast<uint8_t>(keptBase + c);
                } else {
                    mask[i] = removedValue;
                    view[3 * i] = view[3 * i + 1] = view[3 * i + 2] = 255;
                }
            }
        return 0;
    } catch (const std::exception& e) {
        message = std::string("PreProcessor: the view could not be classified: ") + e.what();
    } catch (...) {
        message = "PreProcessor: the view could not be classified";
    }
    return ZELT_E_ANALYSIS_FAILED;
}

} // namespace preprocessor
