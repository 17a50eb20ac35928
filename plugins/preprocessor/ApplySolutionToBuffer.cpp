// The filter's work on one view: classify the neighbourhood image at the solution's scale,
// then mark the view's unmasked pixels kept (10 + class ID) or removed (2, painted white).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "classifier/tamsk/Solution.h"
#include "classifier/tamsk/TrainingData.h"
#include "platform/Numbers.h"
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/preprocessor/CBufferClassifier.h"
#include "plugins/preprocessor/CClassList.h"
#include "plugins/preprocessor/FilterRunState.h"
#include "plugins/preprocessor/MajorityFilter.h"
#include "plugins/preprocessor/resampleRgbBuffer.h"

namespace {

// A piece of the working image holds at most this many pixels with its margins: the piece is
// held three times over (resampled, planar, labels) besides the application's own copies.
constexpr int64_t kLargestPiecePixels = int64_t{1} << 24;
// One view is classified from at most this many working pixels, whatever pixel sizes the
// image and the stored solution claim: it bounds the number of pieces, and so the time a view
// takes.
constexpr int64_t kLargestViewWork = int64_t{1} << 27;

// The context each piece gets on every side, in working pixels: at least what an apply gives
// its own tiles, so that a view classified in pieces gets the classes of the whole.
int32_t pieceMargin(Tamsk::Solution& solution)
{
    const int32_t reach = std::min(solution.contextMargin(), Tamsk::TrainingData::kMaxContextMargin);
    const int32_t padding = std::clamp(solution.getOptions().getInt("padding", 96), 0,
                                       Tamsk::TrainingData::kMaxContextMargin);
    return std::max({padding, reach, std::min(solution.requiredPadding(), Tamsk::TrainingData::kMaxContextMargin)}) +
           1;
}

// The coarsest pixel size, in the solution's unit, at which a crop of `pixels` view pixels
// stays within the work bound; cut to three decimals, downwards.
double coarsestViewPixelSize(double pixelSize, double pixels)
{
    const double size = pixelSize * std::sqrt(double(kLargestViewWork) / pixels);
    return std::floor(size * 1000.0) / 1000.0;
}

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
                                      std::string& message, const ImageExtent& extent)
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

        // Only the part of the neighbourhood that lies on the image is classified: at the
        // image's edges the classifier mirrors the image as an apply of the whole image does,
        // instead of reading what the host filled in beyond it.
        const int32_t cropLeft = static_cast<int32_t>(std::clamp<int64_t>(extent.left, 0, padWidth));
        const int32_t cropRight = static_cast<int32_t>(std::clamp<int64_t>(extent.right, 0, padWidth));
        const int32_t cropTop = static_cast<int32_t>(std::clamp<int64_t>(extent.top, 0, padHeight));
        const int32_t cropBottom = static_cast<int32_t>(std::clamp<int64_t>(extent.bottom, 0, padHeight));
        const int32_t cropWidth = std::max(cropRight - cropLeft, 0);
        const int32_t cropHeight = std::max(cropBottom - cropTop, 0);

        // Features that reach further than the context the host is asked for get what they
        // need only from a neighbourhood that holds the whole image.
        const int64_t needed = NeededContextPixels(*run.solution, viewPixelSize);
        const bool wholeImage =
            extent.left >= 0 && extent.top >= 0 && extent.right <= padWidth && extent.bottom <= padHeight;
        const int32_t given = ContextPixels(*run.solution, viewPixelSize);
        if (needed > given && !wholeImage) {
            message = "PreProcessor: the classifier '" + run.classifierName + "' needs " + std::to_string(needed) +
                      " pixels of context around each view, more than the " + std::to_string(given) +
                      " the filter gives: it classifies only a view whose neighbourhood holds the whole image";
            // Views finer than the classifier's pixels need the more of their own.
            if (Resamples(viewPixelSize, run.pixelSize) && viewPixelSize < run.pixelSize)
                message += " (at a smaller image zoom each view needs fewer pixels)";
            return ZELT_E_ANALYSIS_FAILED;
        }

        std::vector<uint8_t> full;
        if (cropWidth > 0 && cropHeight > 0) {
            if (!ClassifyCrop(neighbourhood, padWidth, padHeight, cropLeft, cropTop, cropWidth, cropHeight, viewPixelSize, run,
                              full, message))
                return ZELT_E_ANALYSIS_FAILED;
        }

        const int32_t half = (padWidth - innerWidth) / 2;
        const int32_t halfRows = (padHeight - innerHeight) / 2;
        for (int32_t y = 0; y < innerHeight; ++y)
            for (int32_t x = 0; x < innerWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(innerWidth) + static_cast<size_t>(x);
                if (mask[i] != 0)
                    continue;
                // Pixels beyond the image are no tissue of any class.
                const int32_t cx = x + half - cropLeft;
                const int32_t cy = y + halfRows - cropTop;
                const int c = cx >= 0 && cx < cropWidth && cy >= 0 && cy < cropHeight
                                  ? full[static_cast<size_t>(cy) * static_cast<size_t>(cropWidth) +
                                         static_cast<size_t>(cx)]
                                  : n;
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

bool CAlgorithm::ClassifyCrop(const uint8_t* neighbourhood, int32_t padWidth, int32_t padHeight, int32_t cropLeft, int32_t cropTop,
                              int32_t cropWidth, int32_t cropHeight, double viewPixelSize, FilterRun& run,
                              std::vector<uint8_t>& full, std::string& message)
{
    const int32_t n = static_cast<int32_t>(run.names.size());
    // Scale: only for sizes that make a sound ratio; a sliver of the image keeps a pixel.
    const double ratio = viewPixelSize / run.pixelSize;
    const bool resample = Resamples(viewPixelSize, run.pixelSize) && cropWidth > 1 && cropHeight > 1;
    int64_t workWidth = cropWidth;
    int64_t workHeight = cropHeight;
    if (resample) {
        const double w = std::max(std::trunc(static_cast<double>(cropWidth) * ratio), 1.0);
        const double h = std::max(std::trunc(static_cast<double>(cropHeight) * ratio), 1.0);
        // A neighbourhood too fine to keep a pixel, or so coarse that its part on the image
        // would be more than a view's work: classified at another scale the view would get the
        // classes of another magnification, so it fails with the reason and what the user can do.
        const bool vanishes = std::trunc(static_cast<double>(padWidth) * ratio) < 1.0 ||
                              std::trunc(static_cast<double>(padHeight) * ratio) < 1.0;
        if (vanishes || !(w * h <= double(kLargestViewWork))) {
            message = "PreProcessor: the view of " + std::to_string(padWidth) + " x " + std::to_string(padHeight) +
                      " pixels at " + platform::cFormat("%g", viewPixelSize) +
                      " microns per pixel cannot be brought to the classifier's " +
                      platform::cFormat("%g", run.pixelSize) + " microns per pixel";
            if (vanishes) {
                message += ": it would keep no pixel at that size.";
            } else {
                message += ": its " + std::to_string(cropWidth) + " x " + std::to_string(cropHeight) +
                           " pixels on the image would be " + platform::cFormat("%.0f", w * h) +
                           " pixels at that size, more than the " + std::to_string(kLargestViewWork) +
                           " the filter classifies for one view. The classifier '" + run.classifierName +
                           "' takes views of this size at " +
                           platform::cFormat("%g",
                                             coarsestViewPixelSize(run.pixelSize, double(cropWidth) * cropHeight)) +
                           " microns per pixel or finer (a larger image zoom, or smaller views).";
            }
            return false;
        }
        workWidth = static_cast<int64_t>(w);
        workHeight = static_cast<int64_t>(h);
    }

    // The working pixel each crop pixel takes its class from: the first and last rows and
    // columns map onto each other.
    std::vector<int64_t> sourceColumn(static_cast<size_t>(cropWidth));
    std::vector<int64_t> sourceRow(static_cast<size_t>(cropHeight));
    for (int64_t x = 0; x < cropWidth; ++x)
        sourceColumn[static_cast<size_t>(x)] =
            !resample ? x : cropWidth > 1 ? x * (workWidth - 1) / (cropWidth - 1) : 0;
    for (int64_t y = 0; y < cropHeight; ++y)
        sourceRow[static_cast<size_t>(y)] =
            !resample ? y : cropHeight > 1 ? y * (workHeight - 1) / (cropHeight - 1) : 0;

    // Pieces: the whole working image when it is small enough, else a grid of pieces each
    // with the margin of context an apply's own tiles get.
    const int64_t margin = pieceMargin(*run.solution);
    int64_t pieceSide = std::max(workWidth, workHeight);
    if (workWidth * workHeight > kLargestPiecePixels)
        pieceSide = static_cast<int64_t>(std::sqrt(double(kLargestPiecePixels))) - 2 * margin;
    const int64_t columns = (workWidth + pieceSide - 1) / pieceSide;
    const int64_t rows = (workHeight + pieceSide - 1) / pieceSide;
    // Pieces whose margin is short of the features' reach would show their seams in the classes.
    const int64_t reach = int64_t{run.solution->contextMargin()} + 1;
    if (columns * rows > 1 && margin < reach) {
        message = "PreProcessor: the classifier '" + run.classifierName + "' needs " + std::to_string(reach) +
                  " pixels of context, more than the " + std::to_string(margin) + " each piece of a view of " +
                  std::to_string(cropWidth) + " x " + std::to_string(cropHeight) +
                  " pixels gets: it classifies only smaller views (a smaller view width and height)";
        return false;
    }

    full.assign(static_cast<size_t>(cropWidth) * static_cast<size_t>(cropHeight), 0);
    const uint8_t* cropOrigin = neighbourhood + 3 * (static_cast<size_t>(cropTop) * static_cast<size_t>(padWidth) +
                                                     static_cast<size_t>(cropLeft));
    for (int64_t row = 0; row < rows; ++row) {
        for (int64_t column = 0; column < columns; ++column) {
            // The piece's own pixels, and the window read for them.
            const int64_t ownLeft = column * pieceSide, ownRight = std::min(ownLeft + pieceSide, workWidth);
            const int64_t ownTop = row * pieceSide, ownBottom = std::min(ownTop + pieceSide, workHeight);
            const int64_t left = std::max<int64_t>(ownLeft - margin, 0);
            const int64_t right = std::min(ownRight + margin, workWidth);
            const int64_t top = std::max<int64_t>(ownTop - margin, 0);
            const int64_t bottom = std::min(ownBottom + margin, workHeight);
            const int32_t w = static_cast<int32_t>(right - left);
            const int32_t h = static_cast<int32_t>(bottom - top);
            const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);

            std::vector<uint8_t> work(3 * pixels);
            if (resample) {
                resampleRgbWindow(work.data(), 3 * w, 0, 0, static_cast<int>(workWidth), static_cast<int>(workHeight),
                                  static_cast<int>(left), static_cast<int>(top), w, h, neighbourhood, 3 * padWidth,
                                  cropLeft, cropTop, cropWidth, cropHeight);
            } else {
                for (int64_t y = 0; y < h; ++y)
                    std::memcpy(work.data() + 3 * static_cast<size_t>(y) * static_cast<size_t>(w),
                                cropOrigin + 3 * (static_cast<size_t>(top + y) * static_cast<size_t>(padWidth) +
                                                  static_cast<size_t>(left)),
                                3 * static_cast<size_t>(w));
            }
            std::vector<uint8_t> planar(3 * pixels);
            for (size_t p = 0; p < pixels; ++p)
                for (size_t k = 0; k < 3; ++k)
                    planar[k * pixels + p] = work[3 * p + k];
            std::vector<uint8_t>().swap(work);

            std::vector<uint8_t> labels(pixels);
            {
                std::lock_guard<std::mutex> hold(run.applying);
                CBufferClassifier job(3, static_cast<uint32_t>(n), false);
                job.SetBuffers(planar.data(), labels.data(), w, h);
                job.ApplySolution(*run.solution, 20.0);
                job.ReadLabels(labels.data());
                job.CloseImages();
            }

            // The crop pixels whose working pixel is one of this piece's own.
            const auto firstRow = std::lower_bound(sourceRow.begin(), sourceRow.end(), ownTop);
            const auto endRow = std::lower_bound(sourceRow.begin(), sourceRow.end(), ownBottom);
            const auto firstColumn = std::lower_bound(sourceColumn.begin(), sourceColumn.end(), ownLeft);
            const auto endColumn = std::lower_bound(sourceColumn.begin(), sourceColumn.end(), ownRight);
            for (auto r = firstRow; r != endRow; ++r) {
                const size_t y = static_cast<size_t>(r - sourceRow.begin());
                const size_t from = static_cast<size_t>(*r - top) * static_cast<size_t>(w);
                for (auto c = firstColumn; c != endColumn; ++c)
                    full[y * static_cast<size_t>(cropWidth) + static_cast<size_t>(c - sourceColumn.begin())] =
                        labels[from + static_cast<size_t>(*c - left)];
            }
        }
    }
    if (resample && ratio < 1.0)
        MajorityFilter(full.data(), n, cropWidth, cropHeight, static_cast<int>(1.0 / ratio + 0.5));
    return true;
}

} // namespace preprocessor
