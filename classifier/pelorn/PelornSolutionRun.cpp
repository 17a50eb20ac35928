// The Pelorn solution's training run, its progress and stall reports, its stored form, its
// result image and the margin its features need.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/corrig/ParameterLimits.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/FeatureEvaluator.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/tamsk/ImageClassifier.h"
#include "classifier/tamsk/TrainingData.h"
#include "classifier/vrx/Value.h"

namespace Pelorn {
namespace {

bool sameName(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number literal at child i, truncated toward zero; 0 when the child is missing or holds
// no number, so that an odd program adds nothing rather than failing.
int32_t numberChild(const Corrig::OpGraph& node, unsigned i, double factor)
{
    if (i >= node.childCount())
        return 0;
    const auto* value = dynamic_cast<const Vrx::NumberValue*>(node.child(i)->value());
    if (!value)
        return 0;
    const double v = std::trunc(value->getNumber() * factor);
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return v > 0 ? INT32_MAX : 0;
    return static_cast<int32_t>(v);
}

const std::vector<Corrig::OpGraph*>& featuresOf(const PelornStage& stage)
{
    return stage.activeFeatures ? *stage.activeFeatures : stage.featureGenerator.getFeatures();
}

// A feature's padding: its largest radius times 2^(its largest band scale), at most the 32-bit
// limit. Scale 0 is full resolution: factor 1.
int64_t featurePadding(int32_t radius, int32_t scale)
{
    const int64_t factor = int64_t(1) << std::clamp(scale, 0, 30);
    return std::min<int64_t>(int64_t(radius) * factor, INT32_MAX);
}

} // namespace

Corrig::Image<float>& PelornSolution::getStageInput(unsigned tile) const
{
    if (tile >= stageInputs.size() || !stageInputs[tile])
        throw Fenwar::UnexpectedException() << "PelornSolution::getStageInput() invoked for tile " << tile
                                            << " without an input image";
    return *stageInputs[tile];
}

void PelornSolution::record(Fenwar::DataStream& stream) const
{
    msg().withKind() << "PelornSolution::record()\n";
    stream.beginObject("PelornSolution");
    stream << static_cast<uint32_t>(stages.size());
    getOptions().record(stream);
    for (const auto& stage : stages)
        stage->record(stream);
    Tamsk::Solution::record(stream);
    stream.endObject();
}

void PelornSolution::restore(Fenwar::DataStream& stream)
{
    msg().withKind() << "PelornSolution::restore()\n";
    // A text that cannot be read leaves the solution as it was: everything is read aside
    // first, and the solution forgets what it held only once the whole object has been read.
    const Tamsk::Options keptOptions = getOptions();
    const std::vector<double> keptBias = bias;
    const Tamsk::ClassInfo keptClasses = classInfo;
    const Tamsk::ChannelInfo keptChannels = channelInfo;
    const uint32_t keptBands = bandCount;
    const Corrig::ImageNormalizer keptNormalizer = imageNormalizer;
    std::vector<std::unique_ptr<PelornStage>> readStages;
    try {
        stream.beginRestore("PelornSolution");
        const int32_t count = stream.readCount("PelornSolution");
        Tamsk::Options options;
        options.restore(stream);
        setOptions(options);
        for (int32_t i = 0; i < count; ++i) {
            auto stage = std::make_unique<PelornStage>("", this, i, 0);
            stage->restore(stream);
            readStages.push_back(std::move(stage));
        }
        Tamsk::Solution::restore(stream);
        stream.endRestore();
        checkFeatures(readStages);
    } catch (...) {
        setOptions(keptOptions);
        bias = keptBias;
        classInfo = keptClasses;
        channelInfo = keptChannels;
        bandCount = keptBands;
        imageNormalizer = keptNormalizer;
        throw;
    }
    // The stages, the grammar and the run state go; the settings and the base part just read stay.
    reset();
    stages = std::move(readStages);
    trained = true;
}

void PelornSolution::measureFeatureExtent(const Corrig::OpGraph& top, int32_t& radius, int32_t& scale)
{
    // The largest radius and scale anywhere in the program: each node is looked at once, with
    // an explicit stack, since a stored program may share sub-programs and nest deeply.
    std::set<const Corrig::OpGraph*> seen{&top};
    std::vector<const Corrig::OpGraph*> pending{&top};
    while (!pending.empty()) {
        const Corrig::OpGraph& node = *pending.back();
        pending.pop_back();
        const std::string& name = node.name();
        int32_t radiusCandidate = 0;
        int32_t scaleCandidate = 0;
        if (sameName(name, "band"))
            scaleCandidate = numberChild(node, 2, 1.0);
        else if (sameName(name, "gaussSmooth"))
            radiusCandidate = numberChild(node, 1, 2.0);
        else if (sameName(name, "gabor"))
            radiusCandidate = numberChild(node, 1, 4.0);
        else if (sameName(name, "min") || sameName(name, "max") || sameName(name, "stdDev") || sameName(name, "ecc") ||
                 sameName(name, "grad"))
            radiusCandidate = numberChild(node, 1, 1.0);
        else if (sameName(name, "open") || sameName(name, "close") || sameName(name, "wTopHat") ||
                 sameName(name, "bTopHat"))
            // (image, shape, radius): the radius is the third child, not the shape.
            radiusCandidate = numberChild(node, 2, 1.0);
        else if (sameName(name, "laplacian"))
            radiusCandidate = 1;
        scale = std::max(scale, scaleCandidate);
        radius = std::max(radius, radiusCandidate);
        for (unsigned i = node.childCount(); i-- > 0;)
            if (const auto* child = dynamic_cast<const Corrig::OpGraph*>(node.child(i)); child && seen.insert(child).second)
                pending.push_back(child);
    }
}

int32_t PelornSolution::requiredPadding()
{
    int32_t padding = 0;
    for (const auto& stage : stages) {
        for (const Corrig::OpGraph* program : featuresOf(*stage)) {
            if (!program)
                continue;
            int32_t radius = 0;
            int32_t scale = 0;
            measureFeatureExtent(*program, radius, scale);
            padding = std::max(padding, int32_t(featurePadding(radius, scale)));
        }
    }
    return padding;
}

namespace {

// Reaches far beyond any image are all the same: the whole image.
constexpr int64_t kReachLimit = INT32_MAX;

int64_t saturated(int64_t value)
{
    return std::min(value, kReachLimit);
}

// How far an operator looks around a pixel, in pixels of the scale it works at; band is
// handled by the caller.
int64_t operatorReach(const Corrig::OpGraph& node)
{
    const std::string& name = node.name();
    if (sameName(name, "gaussSmooth"))
        return numberChild(node, 1, 2.0);
    if (sameName(name, "grad"))
        return int64_t(numberChild(node, 1, 2.0)) + 1; // smoothing, then central differences
    if (sameName(name, "gabor"))
        return numberChild(node, 1, 4.0);
    if (sameName(name, "min") || sameName(name, "max") || sameName(name, "stdDev") || sameName(name, "ecc"))
        return numberChild(node, 1, 1.0);
    if (sameName(name, "open") || sameName(name, "close") || sameName(name, "wTopHat") || sameName(name, "bTopHat"))
        return numberChild(node, 2, 2.0); // one pass of each rank filter
    if (sameName(name, "laplacian"))
        return 2;
    return 0;
}

struct Reach {
    int64_t pixels = 0; // full-resolution pixels
    int64_t factor = 1; // the reduction the node's image has
};

int32_t roundedUp(int32_t value, int32_t step)
{
    return int32_t(std::min<int64_t>((int64_t(value) + step - 1) / step * step, kReachLimit));
}

} // namespace

int64_t PelornSolution::featureReach(const Corrig::OpGraph& top)
{
    // Children before parents with an explicit stack; a shared sub-program is measured once.
    std::map<const Corrig::OpGraph*, Reach> done;
    std::vector<std::pair<const Corrig::OpGraph*, bool>> pending{{&top, false}};
    while (!pending.empty()) {
        auto [node, childrenDone] = pending.back();
        pending.pop_back();
        if (done.count(node))
            continue;
        if (!childrenDone) {
            pending.emplace_back(node, true);
            for (unsigned i = 0; i < node->childCount(); ++i)
                if (const auto* child = dynamic_cast<const Corrig::OpGraph*>(node->child(i)); child && !done.count(child))
                    pending.emplace_back(child, false);
            continue;
        }
        Reach reach;
        for (unsigned i = 0; i < node->childCount(); ++i)
            if (const auto* child = dynamic_cast<const Corrig::OpGraph*>(node->child(i))) {
                const auto it = done.find(child);
                if (it != done.end()) {
                    reach.pixels = std::max(reach.pixels, it->second.pixels);
                    reach.factor = std::max(reach.factor, it->second.factor);
                }
            }
        if (sameName(node->name(), "band")) {
            // Each reduced pixel averages a block of factor x factor pixels.
            const int64_t factor = int64_t(1) << std::clamp(numberChild(*node, 2, 1.0), 0, 30);
            reach.factor = std::max(reach.factor, factor);
            reach.pixels = saturated(reach.pixels + factor - 1);
        } else {
            reach.pixels = saturated(reach.pixels + saturated(operatorReach(*node) * reach.factor));
        }
        done[node] = reach;
    }
    const Reach& result = done[&top];
    // The feature image is interpolated back to full resolution from its neighbouring pixels.
    return saturated(result.pixels + (result.factor > 1 ? result.factor : 0));
}

int32_t PelornSolution::contextMargin()
{
    // Each stage works on the class scores of the one before, so their reaches add.
    int64_t margin = 0;
    for (const auto& stage : stages) {
        int64_t stageReach = 0;
        for (const Corrig::OpGraph* program : featuresOf(*stage))
            if (program)
                stageReach = std::max(stageReach, featureReach(*program));
        margin = saturated(margin + stageReach);
    }
    return std::max(int32_t(margin), requiredPadding());
}

void PelornSolution::checkFeatures(const std::vector<std::unique_ptr<PelornStage>>& stages)
{
    int64_t margin = 0;
    for (size_t s = 0; s < stages.size(); ++s) {
        const PelornStage& stage = *stages[s];
        const std::string where = " of stage " + std::to_string(s + 1) + " (\"" + stage.name + "\")";
        const std::vector<Corrig::OpGraph*>& features = featuresOf(stage);
        int64_t stageReach = 0;
        for (size_t f = 0; f < features.size(); ++f) {
            if (!features[f])
                continue;
            const std::string feature = "Feature " + std::to_string(f + 1) + where;
            if (const std::string why = Corrig::refusedParameter(*features[f]); !why.empty())
                throw Tamsk::SolutionException() << feature << " cannot be evaluated on any image: " << why << ".";
            int32_t radius = 0;
            int32_t scale = 0;
            measureFeatureExtent(*features[f], radius, scale);
            const int64_t reach = std::max(featureReach(*features[f]), featurePadding(radius, scale));
            if (reach > kLargestReach)
                throw Tamsk::SolutionException() << feature << " reaches " << kReachLimit
                                                 << " pixels or more around each pixel, further than any image.";
            stageReach = std::max(stageReach, reach);
        }
        margin = saturated(margin + stageReach);
        if (margin > kLargestReach)
            throw Tamsk::SolutionException() << "The features of stages 1 to " << s + 1 << " reach " << kReachLimit
                                             << " pixels or more around each pixel together, further than any image.";
    }
}

Corrig::Image<float>* PelornSolution::generateResultImage(const Corrig::Image<float>& image,
                                                         Fenwar::ProgressRange progress)
{
    msg().withKind() << "PelornSolution::generateResultImage() has been called...\n";
    if (bandCount != uint32_t(image.getNumBands()))
        throw Tamsk::SolutionException() << "Classifier trained for images with " << bandCount << " bands,\n"
                                         << "but attempt made to apply to image with " << image.getNumBands()
                                         << " bands.";
    auto current = std::make_unique<Corrig::Image<float>>(image);
    ImageClassifier classifier;
    Fenwar::ProgressMonitor* monitor = progress.getMonitor();
    const double step = stages.empty() ? 0.0 : (progress.getEnd() - progress.getStart()) / double(stages.size());
    double position = progress.getStart();
    if (monitor)
        monitor->showProgress(position);
    const bool twoClasses = classInfo.getNumClasses() == 2;
    for (const auto& stage : stages) {
        if (monitor)
            monitor->showProgress(position);
        FeatureEvaluator evaluator(monitor, position, position + step, position, step);
        position += step;
        if (!stage->activeFeatures)
            throw Fenwar::UnexpectedException("PelornSolution::generateResultImage(): a stage has no features");
        std::vector<Corrig::Image<float>*> features;
        struct Owned {
            std::vector<Corrig::Image<float>*>& images;
            ~Owned()
            {
                for (auto* i : images)
                    delete i;
            }
        } owned{features};
        evaluator.computeFeatureImages(*current, *stage->activeFeatures, features);
        current.reset();
        classifier.twoClassSingleBand = twoClasses;
        current.reset(classifier.classify(features, stage->classifier.get()));
    }
    return current.release();
}

void PelornSolution::resetStallWindow()
{
    stallWindow.assign(kStallWindowSize, 0);
    stallLevel = 0.0;
    stepsAllRight = 0;
    lastStageCurrent = false;
    stopCause = StopCause::None;
}

double PelornSolution::updateStallProgress(bool progress)
{
    if (progress) {
        if (!stallWindow.empty())
            stallWindow.pop_front();
        stallWindow.push_back(0);
        msg().withKind() << "PelornSolution::updateStallProgress(true)\n";
    } else {
        if (stallWindow.empty())
            stallWindow.push_back(0);
        ++stallWindow.back();
        msg().withKind() << "PelornSolution::updateStallProgress(false) - " << stallWindow.back()
                         << " steps without progress\n";
    }
    double sum = 0.0;
    for (const uint32_t c : stallWindow)
        sum += double(c);
    const double limit = double(uint64_t(stallWindow.size()) * uint64_t(std::max<uint32_t>(maxStallTime, 1)));
    stallLevel = std::min(sum / limit, 1.0);
    return stallLevel;
}

bool PelornSolution::reportProgress(const PelornStage& stage, bool progress)
{
    double complexity = 0.0;
    for (const auto& s : stages)
        for (const double c : s->featureCosts)
            complexity += c;
    updateStallProgress(progress);
    const bool last = !stages.empty() && stages.back().get() == &stage;
    countStepAllRight(last, progress);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(1) << "Complexity: " << complexity * 1000000.0 << " s/MPix";
    if (last)
        text << ", Accuracy: " << 100.0 * stage.accuracy << "%, ";
    if (manager) {
        if (last)
            manager->setScore(100.0 * stage.accuracy);
        manager->statusMessage(text.str());
        manager->showProgress(stallLevel);
    }
    ++progressSteps;
    if (manager && !manager->shouldContinue())
        return askToStop(StopCause::Requested);
    if (stopIfStalled && stallLevel == 1.0)
        return askToStop(StopCause::Requested);
    // A run that stops when it stalls ends "max-stall-time" steps and a round of every stage's
    // optimisation after it first had every mark right: time for each stage to settle on
    // features that hold up on the unmarked pixels as well, and to make them cheaper.
    const uint64_t settling = uint64_t(maxStallTime) + uint64_t(stages.size()) * uint64_t(morphoCycleInterval);
    if (stopIfStalled && stepsAllRight > settling)
        return askToStop(StopCause::EveryMarkRight);
    if (maxIterations != 0 && progressSteps >= maxIterations)
        return askToStop(StopCause::Requested);
    return true;
}

void PelornSolution::countStepAllRight(bool lastStage, bool progress)
{
    // The last stage's accuracy is that of the solution as it stands from the last stage's own
    // reports on, until an earlier stage changes what it passes on (a kept change here; new
    // inputs at the start of its round, see the run). Until the last stage works on the new
    // outputs, no accuracy of the solution is known: such a step neither counts nor breaks
    // the count, and the last stage's next step decides.
    if (lastStage)
        lastStageCurrent = true;
    else if (progress)
        lastStageCurrent = false;
    if (!lastStageCurrent)
        return;
    // Nor is it known while the features reach beyond the margin the tiles were read with: the
    // accuracy on the tiles may then differ from the solution's on the slide. A change is scored
    // on tiles read again with the margin it needs, so this holds only for features that claim
    // more than any tile's margin may be.
    if (const Tamsk::TrainingData* data = tileSet.trainingData; data && contextMargin() > data->getPadding())
        return;
    // Once every mark is right the marks teach nothing more, and a change that keeps them right
    // with features no dearer counts as progress: the stall window alone would never fill.
    const bool allRight = !stages.empty() && stages.back()->accuracy >= kEveryMarkRight;
    stepsAllRight = allRight ? stepsAllRight + 1 : 0;
    // An end asked for at an earlier stage's step, after which the last stage's step found a
    // mark wrong, is taken back: the run ends only with every mark right.
    if (!allRight && stopCause == StopCause::EveryMarkRight)
        stopCause = StopCause::None;
}

bool PelornSolution::askToStop(StopCause cause)
{
    // A stop the user or a limit asked for stays, whatever the marks say later.
    if (stopCause != StopCause::Requested)
        stopCause = cause;
    return false;
}

void PelornSolution::readStageInputs(size_t position, const std::vector<unsigned>& tiles)
{
    Tamsk::TrainingData& data = *tileSet.trainingData;
    resetStageInputs(uint32_t(data.getNumTiles()));
    for (const unsigned t : tiles) {
        if (position == 0) {
            stageInputs[t] = data.readTrainingImage(int32_t(t));
        } else {
            PelornStage& previous = *stages.at(position - 1);
            ImageClassifier classifier;
            classifier.twoClassSingleBand = classInfo.getNumClasses() == 2;
            intermediateImages.emplace_back(classifier.classify(previous.featureImages[t], previous.classifier.get()));
            stageInputs[t] = intermediateImages.back().get();
        }
    }
}

PelornSolution::TileMargin PelornSolution::widenTileMargin(const PelornStage& current,
                                                           const std::vector<unsigned>& tiles)
{
    Tamsk::TrainingData* data = tileSet.trainingData;
    const int32_t needed = contextMargin();
    if (!data || needed <= data->getPadding())
        return TileMargin::Enough;
    if (needed > Tamsk::TrainingData::kMaxContextMargin)
        return TileMargin::Beyond;
    const auto at = std::find_if(stages.begin(), stages.end(), [&](const auto& s) { return s.get() == &current; });
    if (at == stages.end())
        throw Fenwar::UnexpectedException("PelornSolution::widenTileMargin(): the stage is not one of the solution's");
    const size_t position = size_t(at - stages.begin());
    // A whole number of reduced pixels, as at the start of a pass.
    data->setContextMargin(roundedUp(needed, kTileAlignment));
    // The earlier stages' features and classifiers stay; only their images grow with the tiles,
    // and their values inside the old margin are the ones they had.
    for (size_t i = 0; i < position; ++i) {
        readStageInputs(i, tiles);
        PelornStage& earlier = *stages[i];
        earlier.clearFeatureImages();
        FeatureEvaluator evaluator;
        for (const unsigned t : tiles)
            evaluator.computeFeatureImages(getStageInput(t), *earlier.activeFeatures, earlier.featureImages[t]);
    }
    readStageInputs(position, tiles);
    return TileMargin::Widened;
}

void PelornSolution::generateLearnedModel(Tamsk::TrainingData& data, Tamsk::SolutionManager* runManager)
{
    msg().withKind() << "PelornSolution::generateLearnedModel() has been called...\n";
    msg().withKind() << "Solution::train creating data set for learner...\n";
    const int32_t classes = classInfo.getNumClasses();
    if (randomSeed != 0)
        Fenwar::Random::global().seed(randomSeed);
    manager = runManager;
    learner.mode = mahalanobisMode;
    learner.regularization = regularization;
    if (manager) {
        manager->message("Initializing learner...\n");
        manager->showProgress(0.0);
    }
    resetStallWindow();
    progressSteps = 0;

    const bool wasTrained = trained;
    try {
        if (wasTrained) {
            for (auto& stage : stages) {
                stage->clearFeatureImages();
                stage->freeSavedFeatureImages();
            }
        } else {
            // A failed earlier run may have left stages behind: start from none.
            stages.clear();
            const int32_t bands = int32_t(bandCount);
            std::unique_ptr<PelornStage> first;
            if (featureProcessing) {
                first = std::make_unique<PelornStage>("Spectral/Textural", this, 0, bands);
                if (includeRawFeatures)
                    first->addSimpleSpectralFeatures(uint32_t(bands));
                first->addFeatures(initialTexturalFeatures, "TextureFeature");
            } else {
                first = std::make_unique<PelornStage>("Spectral", this, 0, bands);
                first->addSimpleSpectralFeatures(uint32_t(bands));
            }
            first->createInitialFeatures();
            stages.push_back(std::move(first));
            if (morphoProcessing) {
                const int32_t inputs = classes == 2 ? 1 : classes;
                auto morpho = std::make_unique<PelornStage>("Morphological", this, 1, inputs);
                morpho->addSimpleSpectralFeatures(uint32_t(inputs));
                morpho->addFeatures(initialMorphoFeatures, "MorphoFeature");
                morpho->createInitialFeatures();
                stages.push_back(std::move(morpho));
            }
        }

        tileSet.setTrainingData(&data);
        tileSet.setMaxPixelsMode(int32_t(maxPixels));
        tileSet.setFOAMode(focusOfAttention);
        tileSet.buildTiles(0);

        bool done = false;
        do {
            if (!featureProcessing && !morphoProcessing)
                done = true;
            const uint32_t n = tileSet.getNumTiles();
            const uint32_t k = tileSet.activeTileCount;
            const std::vector<unsigned> tileList(tileSet.tileOrder.begin(), tileSet.tileOrder.begin() + k);
            // Candidates are scored on their tiles; once the features reach beyond the tiles'
            // margin, the tiles are read again with the margin they need and every stage's
            // feature images computed anew from them.
            // The margin is a whole number of reduced pixels, so that tiles on the cell grid
            // reduce bands on the same pixel grid as the whole image.
            const int32_t before = data.getPadding();
            data.setContextMargin(roundedUp(contextMargin(), kTileAlignment));
            bool changed = data.getPadding() != before;
            for (size_t i = 0; i < stages.size(); ++i) {
                PelornStage& stage = *stages[i];
                readStageInputs(i, tileList);
                const int32_t stageMargin = data.getPadding();
                const uint32_t iterations = done ? 1 : morphoCycleInterval;
                // An earlier stage that starts on new inputs passes new outputs on.
                if (changed && i + 1 < stages.size())
                    lastStageCurrent = false;
                if (atr) {
                    stage.atrPosition = int32_t(i);
                    stage.atrTrainingData = &data;
                }
                if (stage.optimizeFeatures(tileList, iterations, changed, focusOfAttention, atr))
                    done = true;
                // Tiles read again with a wider margin give the later stages new inputs.
                if (stage.featuresChanged || data.getPadding() != stageMargin)
                    changed = true;
                resetStageInputs(n);
            }
            if (showBestSoFar && k > 0 && manager && !stages.empty()) {
                PelornStage& last = *stages.back();
                for (uint32_t j = 0; j < k; ++j) {
                    const unsigned t = tileList[j];
                    ImageClassifier classifier;
                    std::unique_ptr<Corrig::Image<uint8_t>> labels(
                        classifier.classifyLabels(last.featureImages[t], last.classifier.get()));
                    const Corrig::Image<uint8_t> cropped(*labels, data.getTileInImage(int32_t(t)));
                    labels.reset();
                    manager->showIntermediateResult(cropped, data.getTileFileIndex(int32_t(t)),
                                                    data.getTileWindow(int32_t(t)), j == k - 1);
                }
            }
            if (!featureProcessing)
                break;
            // The stages were asked to stop for every mark right, and the last stage's step
            // after that found a mark wrong: the run goes on.
            if (done && stopCause == StopCause::None)
                done = false;
        } while (!done);
    } catch (...) {
        // Nothing of a failed run stays: the tiles and images go, and an untrained solution
        // drops the stages it had begun.
        tileSet.clear();
        resetStageInputs(0);
        for (auto& stage : stages) {
            stage->clearFeatureImages();
            stage->freeSavedFeatureImages();
        }
        if (!wasTrained)
            stages.clear();
        throw;
    }

    tileSet.clear();
    resetStageInputs(0);
    for (auto& stage : stages) {
        stage->clearFeatureImages();
        stage->freeSavedFeatureImages();
    }
    trained = true;
    if (manager)
        manager->message("Learning complete");
}

} // namespace Pelorn
