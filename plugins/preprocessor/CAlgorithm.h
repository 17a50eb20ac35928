#pragma once
// The classifier pre-processor: the host runs it on every view before the analysis
// algorithm. The user picks one of the host's stored classifiers and the classes to keep;
// each view is classified, the pixels of the other classes are painted white and marked
// removed in the mask, and kept pixels get 10 + their class ID there.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "plugins/sdk/cZeltAlgorithm2.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

struct FilterRun;
class cZeltParameter;

namespace Tamsk {
class Solution;
}

namespace preprocessor {

// Where the image lies in a neighbourhood image: the pixels [left, right) x [top, bottom) of
// its grid, which may reach past it on any side. By default the whole neighbourhood image is
// taken for image.
struct ImageExtent {
    static constexpr int64_t kUnbounded = int64_t{1} << 40;
    int64_t left = -kUnbounded;
    int64_t top = -kUnbounded;
    int64_t right = kUnbounded;
    int64_t bottom = kUnbounded;
};

class CAlgorithm : public cZeltAlgorithm2 {
public:
    CAlgorithm();
    ~CAlgorithm() override;

    int OnParameterChanged(cZeltParameter* parameter) override;
    int InitAlgoParameters() override;
    int GetViewParameterInfo(cZeltParameter* parameter, int index) override;
    int GetAlgorithmParameterInfo(cZeltParameter* parameter, int index) override;
    int AnalyzeView(ViewRecord* view, ViewPosRecord* position) override;

    // Framework parameter defaults: "Overlap" 0, "Zoom" 1.0 (whole names, any case).
    int SetParameterDefault(cZeltParameter* parameter, int index);
    // The filter's own parameters: 0 "Classifier", 1 "Class List"; -1008 otherwise.
    int GetParameterDefinition(cZeltParameter* parameter, int index);
    // 0, or -5001 with `message` when the view could not be classified.
    int PreProcessBuffer(ViewRecord* view, std::string& message);

    // Answer of the queries for a name or definition longer than the filter reads (the
    // reason is logged); a listing goes on past it.
    static constexpr int kTextTooLong = ZELT_E_BUFFER_TOO_SMALL;

    // The host's classifier at `index`: 0 with both texts, else the host's code (texts
    // unchanged); -4006 without the classifier-definition callback, kTextTooLong.
    int GetClassifierEntry(int index, std::string& name, std::string& definition) const;
    // The definition of the classifier called `name`: 0, -4006 for a null name or without the
    // callback, kTextTooLong, else the host's code (text unchanged).
    int GetClassifierDefinition(const char* name, std::string& definition) const;
    // The border in microns the solution needs around a view: (pixels + 1) x "pixel-size",
    // where pixels is the larger of the required padding and the features' reach through all
    // stages (bounded like an apply's strips); 0 for an unreadable text (`message` then says
    // why).
    static double GetSolutionPadding(const std::string& definition, std::string* message = nullptr);
    // The same for a solution already restored.
    static double GetSolutionPadding(Tamsk::Solution& solution, std::string* message = nullptr);

    // Classifies the neighbourhood image with the run's solution and writes mask and view
    // pixels (see the class comment); nothing is written on failure. 0, or -5001 with `message`.
    // Only the neighbourhood's part on the image (`extent`) is classified, mirrored at the
    // image's edges as an apply of the whole image is; unmasked view pixels beyond the image
    // are removed. A working image too large to classify at once is classified in pieces.
    static int ApplySolutionToBuffer(uint8_t* view, uint8_t* mask, uint8_t removedValue, uint8_t keptBase,
                                     int32_t innerWidth, int32_t innerHeight, const uint8_t* neighbourhood,
                                     int32_t padWidth, int32_t padHeight, double viewPixelSize, FilterRun& run,
                                     std::string& message, const ImageExtent& extent = ImageExtent{});
    // The classes of the crop [cropLeft, cropLeft + cropWidth) x [cropTop, cropTop + cropHeight)
    // of the neighbourhood image, one byte a pixel into `full`; false with `message` when the
    // crop is more than a view's work at the solution's pixel size.
    static bool ClassifyCrop(const uint8_t* neighbourhood, int32_t padWidth, int32_t padHeight, int32_t cropLeft, int32_t cropTop,
                             int32_t cropWidth, int32_t cropHeight, double viewPixelSize, FilterRun& run,
                             std::vector<uint8_t>& full, std::string& message);

    // "Classifier Neighborhood" for a padding of p microns: trunc(p + 0.5) + 1, at most 200.
    static double neighbourhoodFor(double padding);

    // The most context a view is ever given, in its own pixels: the features' largest reach (an
    // apply's strip margin, 512) for views down to a quarter of the solution's pixel size. The
    // host allocates each view with this border on every side, whatever pixel size a stored
    // solution or an image claims.
    static constexpr int32_t kLargestContextPixels = 2048;

    // A view with its neighbourhood larger than this many pixels is not classified: its sizes
    // come from the host's view record, and the classifier works on several float copies of it.
    static constexpr int64_t kLargestViewPixels = int64_t{1} << 26;
    // Whether a view with its neighbourhood is small enough to classify; else `message` says so.
    static bool FitsToClassify(int64_t padWidth, int64_t padHeight, std::string& message);

    // Whether views of `viewPixelSize` microns are resampled to a solution's "pixel-size".
    static bool Resamples(double viewPixelSize, double pixelSize);
    // The margin, in pixels of views of `viewPixelSize` microns, that the solution needs around
    // a view: its features' reach through all stages (bounded as an apply bounds it), in the
    // pixels it classifies, brought to the views' pixels when they are resampled; at most a
    // named number of pixels whatever the sizes.
    static int32_t ContextPixels(Tamsk::Solution& solution, double viewPixelSize);
    // The context the features' values at a view's pixels depend on, in its pixels, unbounded:
    // more than ContextPixels when the features reach further than the filter asks the host
    // for, and then a view is classified only when its neighbourhood holds the whole image.
    static int64_t NeededContextPixels(Tamsk::Solution& solution, double viewPixelSize);
    // "Classifier Neighborhood" that gives views of `viewPixelSize` microns that margin: the
    // padding rule's whole microns, trunc(m + 0.5) + 1 for a margin of m microns, however many
    // microns that is (not the 200 of a padding).
    static double NeighbourhoodForViews(Tamsk::Solution& solution, double viewPixelSize);

private:
    // Fills the class list and the neighbourhood from the chosen classifier, restoring its
    // solution once; 0, or the code of a classifier that cannot be used, after it has been
    // reported to the host and written into the class list's description.
    int offerClassifier(const std::string& name, cZeltParameter* classList);
    int refuseClassifier(int code, const std::string& why, cZeltParameter* classList);
    // kTextTooLong, with the reason in the log.
    int refuseLongText(unsigned nameSize, unsigned definitionSize) const;
    // The size in microns of the pixels of the views the host will read (its image's pixel size
    // over the run's zoom), or 0 while the host has no image.
    double hostViewPixelSize();
    // Raises the host's "Classifier Neighborhood" to what the run's solution needs on the views
    // of the image the host has open.
    void widenNeighbourhoodForRun(Tamsk::Solution& solution);
};

} // namespace preprocessor
