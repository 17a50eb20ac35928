#pragma once
// The base of trained classifiers: what every solution carries (the class table, the display
// channels, the class biases, the band count it was trained for and the image normaliser) and
// the virtual interface through which it is configured, stored and reset. Engines hand out new,
// untrained solutions of their kind; the owner deletes them through this base.
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageNormalizer.h"
#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/ProgressRange.h"
#include "classifier/tamsk/ChannelInfo.h"
#include "classifier/tamsk/ClassInfo.h"
#include "classifier/tamsk/Options.h"

namespace Tamsk {

class SolutionManager;
class TrainingData;

// What apply writes: class IDs, per-class scores (one band for two classes), nothing (the image
// is scored only), or scores for two classes and class IDs otherwise (AUTO, and any other value).
enum ResultType : int32_t { DISCRETE = 0, REAL_VALUED = 1, AUTO = 2, NONE = 3 };

struct ApplyOptions {
    int32_t resultType = AUTO;
    bool mergeIntoExisting = false;
    // 1 a tiled GTiff, 2 an in-memory file, any other value the library's own format "CIF".
    int32_t fileFormat = 1;
    double scoreRange = 1.0;
    // Real-valued results as the scores themselves, in 32-bit float bands, rather than on the
    // 8-bit scale of scoreRange: a Mahalanobis map's scores are log-likelihoods that run into
    // the thousands, which any fixed range clips. A result merged into keeps its own type.
    bool floatScores = false;
};

class SolutionException : public Fenwar::Exception {
public:
    SolutionException() = default;
};

class Solution : public Fenwar::Serializable {
public:
    Solution();
    ~Solution() override;

    // The object "Solution": the bias, the class table, the channels, the band count and the
    // normaliser. A restore reads every member before it takes any over, so a damaged text
    // leaves the solution as it was; the bias is then made one entry per class.
    void record(Fenwar::DataStream& stream) const override;
    void restore(Fenwar::DataStream& stream) override;

    // The settings as an option set; the base has none.
    virtual Options getOptions() const;
    virtual void setOptions(const Options& options);
    // Forgets the trained state; the base holds none.
    virtual void reset();
    virtual bool isTrained() const = 0;
    virtual bool usesFeatureProcessing() const { return false; }
    virtual bool showsBestSoFar() const { return false; }
    // Pixels of context the solution's features need around every pixel.
    virtual int32_t requiredPadding() { return 0; }
    // The margin a tile of a training or an apply needs so that its pixels get the values they
    // get in the whole image: the reach of the features through every operator and stage.
    virtual int32_t contextMargin() { return requiredPadding(); }
    // Tiles start on multiples of this, so that bands reduced by up to this factor fall on the
    // same pixel grid in every tile as in the whole image.
    static constexpr int32_t kTileAlignment = 8;
    // The class scores of an image, owned by the caller (the base has no model and refuses): one band per class, or one band for
    // two classes (positive favouring the second).
    virtual Corrig::Image<float>* generateResultImage(const Corrig::Image<float>& image,
                                                      Fenwar::ProgressRange progress);
    // The engine's training run over training data already read and checked.
    virtual void generateLearnedModel(TrainingData& data, SolutionManager* manager);

    // Trains from the training files (read in list order): reads them, checks a trained
    // solution against them (class and band counts), checks that every class has training
    // pixels, and only then takes over their class table, channels, band count and normaliser
    // and runs the engine's training. Any refusal leaves the solution as it was.
    void train(const std::vector<std::string>& fileNames, SolutionManager* manager);
    // Classifies the windows of an image file (all of it for an empty list) tile by tile into a
    // result file: created new (SRF metadata, band 1 pre-filled 255) or, when asked, an earlier
    // result of the same input merged into. A result name holding a comma is an in-memory open
    // text and is opened, never created. A cancel between tiles ends with "Apply halted".
    void apply(const std::string& inputName, const std::string& resultName, const ApplyOptions& options,
               Fenwar::ProgressMonitor* monitor, const std::vector<Corrig::Window>& windows);
    // Class IDs for every pixel of an image in memory. The image is rescaled on a copy, so the
    // caller's pixels stay as they were and a second call classifies the same values.
    void classify(const Corrig::Image<float>& image, Corrig::Image<uint8_t>& out);

    std::vector<double> getBias() const { return bias; }
    void setClassInfo(const ClassInfo& table) { classInfo = table; }

    // Trace lines of training and application; its own mask lets every kind through.
    static Fenwar::Msg& solutionLog();

    // One class ID per pixel of a score image (one band for two classes, positive favouring
    // the second; else one band per class in class-ID order, the first maximum winning). More
    // score bands than classes, or none, are refused before the output changes.
    void mapDiscreteResult(const Corrig::Image<float>& scores, Corrig::Image<uint8_t>& out) const;
    // Every band's scores mapped onto 0..254: scoreRange and above 254, -scoreRange and below 0.
    void mapRealResult(const Corrig::Image<float>& scores, Corrig::Image<uint8_t>& out, double scoreRange) const;

    ClassInfo classInfo;
    ChannelInfo channelInfo;
    // Empty in a new solution and left so by training; a restore makes it one entry per class.
    // Only a real-valued result carries it (its "BIAS" item).
    std::vector<double> bias;
    uint32_t bandCount = 0;
    Corrig::ImageNormalizer imageNormalizer;
};

} // namespace Tamsk
