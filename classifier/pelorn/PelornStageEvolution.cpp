// A stage's first feature set and its evolution: raw spectral features, the hill climb over
// the evolvable features, the prior search of two-class maps and the object-level error
// estimate of ATR training.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <sstream>

#include "classifier/corrig/Componentizer.h"
#include "classifier/corrig/ImageResampling.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/pelorn/FeatureEvaluator.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/pelorn/PelornStage.h"
#include "classifier/pntq/ClassifierTester.h"
#include "classifier/tamsk/ImageClassifier.h"
#include "classifier/tamsk/TrainingData.h"
#include "classifier/tamsk/TrainingTileSet.h"
#include "classifier/vrx/Deriver.h"
#include "classifier/vrx/Environment.h"

namespace Pelorn {
namespace {

using DataSet = Pntq::MapDataSet<std::vector<double>, int>;

// Large enough that 1.0 - kMinPrior still differs from 1.0 in a double, whose spacing just below 1
// is about 1.1e-16. With 1e-17 the upper bound of the clamp would round to 1.
constexpr double kMinPrior = 1e-15;

// The tester's view of the tile set's bags: per class, the point lists of its components.
Pntq::FoaBags testerBags(const Tamsk::TrainingTileSet::FOABags& bags)
{
    // Component ids are dropped and the lists go into a set, so two components with identical
    // point lists count as one bag. A class without components still gets an empty entry.
    Pntq::FoaBags out;
    for (const auto& [classId, components] : bags) {
        auto& lists = out[classId];
        for (const auto& [component, points] : components)
            lists.insert(points);
    }
    return out;
}

// Accuracy here is one minus the mean of the per-class error rates, so a small class weighs as
// much as a large one.
double testClassifier(Pntq::ClassifierTester& tester, Pntq::MahalanobisMap& map, const DataSet& data)
{
    tester.test(map, data);
    return 1.0 - tester.getMeanErrorRate();
}

} // namespace

void PelornStage::addSimpleSpectralFeatures(uint32_t bandCount)
{
    Vrx::Environment environment;
    Vrx::Grammar* grammar = solution->loadGrammarFile();
    Vrx::ProgramGenerator generator(*grammar, environment);
    for (uint32_t b = 0; b < bandCount; ++b) {
        // The variable has to be set before generate() runs, since each pass asks for the same
        // grammar symbol and only the band number differs.
        environment.setVariable("BAND_INDEX", Vrx::NumberValue(double(b)));
        std::unique_ptr<Vrx::Graph> tree(generator.generate("SimpleSpectralFeature"));
        std::unique_ptr<Corrig::OpGraph> program(Corrig::OpGraph::fromGraph(*tree));
        tree.reset();
        // release() gives the program up to the feature generator; nothing here deletes it
        // afterwards.
        featureGenerator.addFixedFeature(program.release());
    }
}

void PelornStage::createInitialFeatures()
{
    clear();
    // The stage keeps a pointer to the generator's own feature list. Later mutations and undos are
    // seen through it without fetching the list again.
    activeFeatures = &featureGenerator.createFeatures();
    // A cost of 0.0 stands for "not measured yet" and is replaced, not averaged, by the first time
    // that updateFeatureCost() receives.
    featureCosts.assign(activeFeatures->size(), 0.0);
    if (!msg().isEnabled(16))
        return;
    msg().withKind() << "Pelorn stage " << uint32_t(stageIndex) << " created initial features:\n";
    for (size_t i = 0; i < activeFeatures->size(); ++i) {
        std::ostringstream text;
        text << *(*activeFeatures)[i];
        msg().withKind() << "Feature " << uint32_t(i) << ":\n" << text.str() << "\n";
    }
}

void PelornStage::recordFeatureCosts(const std::vector<double>& times)
{
    for (size_t i = 0; i < featureCosts.size() && i < times.size(); ++i)
        updateFeatureCost(i, times[i]);
}

// Each new time is averaged with the stored cost, so recent runs weigh most: times 4, 8 and 2 give
// 4, then 6, then 4. An index outside featureCosts throws through at().
void PelornStage::updateFeatureCost(size_t index, double time)
{
    double& cost = featureCosts.at(index);
    cost = cost == 0.0 ? time : (cost + time) * 0.5;
}

// Attaches a tile's feature images to its training tile, with the offset at which the tile lies
// inside them. The methods that compute or restore images call this once the new pointers are in
// place. A tile number without a training tile is ignored.
void PelornStage::bindTile(Tamsk::TrainingTileSet& tileSet, unsigned tile,
                           const std::vector<Corrig::Image<float>*>& images) const
{
    Tamsk::TrainingTile* trainingTile = tileSet.getTile(tile);
    if (!trainingTile)
        return;
    if (tileSet.trainingData) {
        const Corrig::Window at = tileSet.trainingData->getTileInImage(int32_t(tile));
        trainingTile->setFeatureImages(images, at.x, at.y);
    } else if (!images.empty() && images[0]) {
        // Tiles set up without training data lie in the middle of their images.
        trainingTile->setFeatureImages(images, std::max(0, (images[0]->getWidth() - trainingTile->getWidth()) / 2),
                                       std::max(0, (images[0]->getHeight() - trainingTile->getHeight()) / 2));
    } else {
        trainingTile->setFeatureImages(images, 0, 0);
    }
}

// Moves one feature's image of each tile out of featureImages, so that an undo can put it back
// without computing it. The null left behind matters: computeChangedFeature() deletes what it
// finds in that slot, and would otherwise destroy the saved image. Call it after the mutation has
// named the index and before the new image is computed.
int32_t PelornStage::saveFeatureImages(int32_t index)
{
    freeSavedFeatureImages();
    for (auto& [tile, images] : featureImages) {
        if (size_t(index) < images.size()) {
            savedFeatureImages[tile] = images[size_t(index)];
            images[size_t(index)] = nullptr;
        }
    }
    changedFeature = index;
    return index;
}

// Evaluates one feature's current program on each tile that has images, and returns the mean time
// per tile, or 0 when there was none. The other features' images stay as they are, which is right
// only while the tiles keep their margin.
double PelornStage::computeChangedFeature(Tamsk::TrainingTileSet& tileSet, int32_t index)
{
    FeatureEvaluator evaluator;
    double sum = 0.0;
    size_t count = 0;
    for (auto& [tile, images] : featureImages) {
        if (size_t(index) >= images.size())
            continue;
        delete images[size_t(index)];
        // Cleared before the evaluation, because that may throw: the slot then holds null instead
        // of a pointer to a deleted image, and a later delete does no harm.
        images[size_t(index)] = nullptr;
        images[size_t(index)] =
            evaluator.computeFeatureImage(solution->getStageInput(tile), *(*activeFeatures)[size_t(index)]);
        bindTile(tileSet, tile, images);
        sum += evaluator.lastFeatureTime;
        ++count;
    }
    return count ? sum / double(count) : 0.0;
}

// Counterpart of saveFeatureImages(): deletes the changed feature's new images and moves the saved
// ones back into the slot remembered in changedFeature.
void PelornStage::restoreFeatureImages(Tamsk::TrainingTileSet& tileSet)
{
    for (auto& [tile, saved] : savedFeatureImages) {
        std::vector<Corrig::Image<float>*>& images = featureImages[tile];
        if (size_t(changedFeature) < images.size()) {
            delete images[size_t(changedFeature)];
            images[size_t(changedFeature)] = saved;
            // Ownership is back with featureImages, so the saved entry must be emptied before
            // freeSavedFeatureImages() runs, or the image now in use would be freed with it.
            saved = nullptr;
            if (tile < tileSet.getNumTiles())
                bindTile(tileSet, tile, images);
        }
    }
    freeSavedFeatureImages();
}

// Used when the tiles were read again with a wider margin. Every feature's image is then out of
// date, not just the changed one, so all are computed anew and the saved ones dropped. Afterwards
// featureImages holds only the given tiles. The returned mean time covers the feature at index
// alone, so that it can be compared with that feature's stored cost.
double PelornStage::recomputeFeatureImages(Tamsk::TrainingTileSet& tileSet, const std::vector<unsigned>& tiles,
                                           int32_t index)
{
    clearFeatureImages();
    freeSavedFeatureImages();
    FeatureEvaluator evaluator;
    double sum = 0.0;
    size_t count = 0;
    for (const unsigned k : tiles) {
        std::vector<Corrig::Image<float>*>& images = featureImages[k];
        evaluator.computeFeatureImages(solution->getStageInput(k), *activeFeatures, images);
        bindTile(tileSet, k, images);
        sum += evaluator.featureTimes.at(size_t(index));
        ++count;
    }
    return count ? sum / double(count) : 0.0;
}

void PelornStage::takeBackChange(Tamsk::TrainingTileSet& tileSet, int32_t index, bool widened)
{
    // The program must be undone first: computeChangedFeature() evaluates whatever program now
    // stands at index, which has to be the old one again. After a widening the margin stays wide,
    // and the other features' images already fit it.
    featureGenerator.undoMutation();
    if (widened)
        computeChangedFeature(tileSet, index);
    else
        restoreFeatureImages(tileSet);
}

// Hill climb with one change per iteration. Iteration 0 trains and scores the unchanged features
// as the baseline; each later one mutates a feature, retrains, and keeps the change if the error
// falls, or stays equal at no higher cost. Returns true when reportProgress() asked to stop, and
// false when the iterations ran out or nothing can evolve. With 0 iterations no classifier is
// trained.
bool PelornStage::optimizeFeatures(const std::vector<unsigned>& tileNumbers, uint32_t iterations, bool newInputImages,
                                   bool foaMode, bool atr)
{
    msg().withKind() << "Pelorn stage " << stageIndex << " optimizing features for " << iterations << " iterations\n";
    msg().withKind() << "FOA markup is " << (foaMode ? "" : "not") << " enabled\n";
    Tamsk::TrainingTileSet& tileSet = solution->tileSet;
    FeatureEvaluator evaluator;
    featuresChanged = false;
    if (!activeFeatures)
        throw Fenwar::UnexpectedException() << "PelornStage::optimizeFeatures() invoked on stage " << stageIndex
                                            << " without features";
    // Images cached by an earlier call were computed from the old input. Emptying them makes the
    // loop below generate each tile again.
    if (newInputImages) {
        msg().withKind() << "New input images, so clearing current feature images\n";
        clearFeatureImages();
    }
    msg().withKind() << "Checking feature tiles...\n";
    for (const unsigned k : tileNumbers) {
        std::vector<Corrig::Image<float>*>& images = featureImages[k];
        // Tiles that still have images from an earlier call are only bound again; they cost no
        // evaluation and add nothing to the feature costs.
        if (images.empty()) {
            msg().withKind() << "Generating feature tile " << k << "\n";
            evaluator.computeFeatureImages(solution->getStageInput(k), *activeFeatures, images);
            recordFeatureCosts(evaluator.featureTimes);
        }
        bindTile(tileSet, k, images);
    }
    msg().withKind() << "Number of Training Tiles: " << tileNumbers.size() << "\n";
    // One data set serves the whole climb. It is fetched after the tiles are bound, and later
    // iterations exchange the images beneath it through bindTile() instead of fetching another.
    DataSet& data = *tileSet.getDataSet();
    if (data.size() == 0)
        throw Fenwar::IOException("Training file is empty...\n");
    accuracy = 0.0;
    // Converted once, before the loop. The testers hold only a pointer to it, so it has to outlive
    // them.
    const Pntq::FoaBags bags = foaMode ? testerBags(tileSet.getFOABags()) : Pntq::FoaBags();

    for (uint32_t i = 0; i < iterations; ++i) {
        // The dots grow by three per iteration and start over after ten: i = 12 shows 6 dots.
        if (solution->manager)
            solution->manager->message("Training" + std::string(size_t(i % 10) * 3, '.'));
        msg().withKind() << "Iteration " << (i + 1) << " of " << iterations << "\n";
        // Stays -1 on the first pass, and also if mutate() itself throws. Both the error path and
        // the decision below read a negative value as "no change to take back".
        int32_t changed = -1;
        // Whether the change made the tiles be read again: the images saved for an undo are
        // then of the narrower tiles, and an undo computes the feature's image anew instead.
        bool widened = false;
        double newCost = 0.0;
        std::unique_ptr<Pntq::MahalanobisMap> map;
        double newAccuracy = 0.0;
        // A change whose evaluation fails is taken back before the error passes on: the stage
        // keeps the programs, images and classifier that belong together.
        try {
            if (i == 0) {
                msg().withKind() << "First pass through, so leaving features unchanged\n";
            } else {
                msg().withKind() << "Modifying feature set\n";
                changed = featureGenerator.mutate();
                // The change is scored on tiles with all the context the solution's features
                // now need, so that its accuracy is the one an apply of it gives.
                const PelornSolution::TileMargin margin = solution->widenTileMargin(*this, tileNumbers);
                if (margin == PelornSolution::TileMargin::Beyond) {
                    msg().withKind() << "Changed feature reaches further than a tile may be read, so undoing change\n";
                    // No image has been saved or replaced at this point, so undoing the program is
                    // enough. The iteration still counts and is reported as not kept.
                    featureGenerator.undoMutation();
                    if (!solution->reportProgress(*this, false))
                        return true;
                    continue;
                }
                widened = margin == PelornSolution::TileMargin::Widened;
                if (widened) {
                    msg().withKind() << "Tiles read again with a margin of " << tileSet.trainingData->getPadding()
                                     << " pixels\n";
                    newCost = recomputeFeatureImages(tileSet, tileNumbers, changed);
                } else {
                    saveFeatureImages(changed);
                    newCost = computeChangedFeature(tileSet, changed);
                }
            }

            msg().withKind() << "Training classifier...\n";
            // The learner returns a raw pointer that map takes over. The new classifier stays in
            // this local until the change is accepted, so the stage's own classifier remains the
            // last accepted one.
            map.reset(dynamic_cast<Pntq::MahalanobisMap*>(solution->learner.learn(data, Fenwar::ProgressRange())));
            if (!map)
                throw Fenwar::UnexpectedException(
                    "PelornStage::optimizeFeatures(): the learner gave no Mahalanobis map");
            const std::vector<int> labels = map->getLabels();
            // This mode needs a two-class map; optimizeClassifierPriors() throws for any other
            // number of labels.
            if (solution->atrLambdaMode) {
                msg().withKind() << "Optimizing priors [atr lambda mode]\n";
                msg().withKind() << "Getting ATR Lambda Score\n";
                newAccuracy = optimizeClassifierPriors(*map, data, foaMode, solution->atrLambda);
            } else if (solution->optimizePriors && labels.size() == 2) {
                msg().withKind() << "Searching for optimal priors (two-class case)\n";
                // A lambda of 0.5 weighs the two classes equally. Without bags, the score is then
                // one minus the mean of the two error rates, the same scale that testClassifier()
                // uses.
                newAccuracy = optimizeClassifierPriors(*map, data, foaMode, 0.5);
            } else {
                msg().withKind() << "Not optimizing priors\n";
                Pntq::ClassifierTester tester;
                tester.atrLambdaWeighting = solution->atrLambdaMode;
                tester.lambda = 0.0;
                tester.foaBags = foaMode ? &bags : nullptr;
                newAccuracy = testClassifier(tester, *map, data);
            }

            // Replaces the point-wise accuracy with an object-level one: each active tile is
            // classified with the new map, its objects are reduced to single pixels and compared
            // with the labelled objects, and 1 - error is averaged over the tiles.
            if (atr && atrTrainingData) {
                double sum = 0.0;
                for (uint32_t j = 0; j < tileSet.activeTileCount; ++j) {
                    const unsigned k = tileSet.tileOrder[j];
                    // Hides the stage's member of the same name within this loop; the member still
                    // holds the last accepted map.
                    ImageClassifier classifier;
                    classifier.twoClassSingleBand = true;
                    std::unique_ptr<Corrig::Image<uint8_t>> classes(
                        classifier.classifyLabels(featureImages[k], map.get()));
                    // The feature images may carry a margin around the tile. Cropping to the
                    // tile's window lines the pixels up with the label image, which
                    // estimateComponentError() compares index by index.
                    const Corrig::Image<uint8_t> cropped(*classes, atrTrainingData->getTileInImage(int32_t(k)));
                    msg().withKind() << "CENTROIDING.. \n";
                    std::unique_ptr<Corrig::Image<uint8_t>> centroids(drawComponents(cropped));
                    Corrig::Componentizer truthComponents;
                    const Corrig::Image<int32_t>* truth =
                        truthComponents.labelComponents(atrTrainingData->readLabelImage(int32_t(k)), 1);
                    msg().withKind() << "ESTIMATING.. \n";
                    const float e = estimateComponentError(*centroids, *truth);
                    sum += 1.0 - double(e);
                    msg().withKind() << "ERROR ESTIMATE.. " << e << "\n";
                }
                ++atrPassCount;
                // No active tile: the estimate has nothing to average and the previous one stays.
                if (tileSet.activeTileCount > 0)
                    newAccuracy = sum / double(tileSet.activeTileCount);
            }
        } catch (...) {
            if (changed >= 0)
                takeBackChange(tileSet, changed, widened);
            throw;
        }

        bool kept = false;
        if (changed < 0) {
            msg().withKind() << "Initial classifier accuracy is " << newAccuracy << "\n";
            accuracy = newAccuracy;
            classifier = std::move(map);
        } else {
            const double oldCost = featureCosts.at(size_t(changed));
            msg().withKind() << "Accuracy is now " << newAccuracy << ", was: " << accuracy << "\n";
            msg().withKind() << "Feature processing time is now " << newCost << ", was: " << oldCost << "\n";
            // volatile forces both values to be stored as plain doubles. Otherwise a platform that
            // computes in wider registers could compare a rounded value with an unrounded one, and
            // the equality test below would miss a tie.
            const volatile double newError = 1.0 - newAccuracy;
            const volatile double oldError = 1.0 - accuracy;
            bool undo = false;
            if (newError > oldError) {
                msg().withKind() << "Error rate has increased, so undoing change\n";
                undo = true;
            } else if (newError == oldError) {
                msg().withKind() << "Error rate unchanged...\n";
                // At equal error the cheaper feature wins: a cost of 3 against 2 is undone, while
                // 2 against 2 or 1 against 2 is kept.
                if (newCost > oldCost) {
                    msg().withKind() << "...but new feature more expensive, so undoing change\n";
                    undo = true;
                } else {
                    msg().withKind() << "...and new feature is less expensive, so keeping change\n";
                }
            } else {
                msg().withKind() << "Error rate has decreased, so keeping change\n";
            }
            if (undo) {
                takeBackChange(tileSet, changed, widened);
            } else {
                accuracy = newAccuracy;
                classifier = std::move(map);
                featuresChanged = true;
                // Overwritten rather than averaged through updateFeatureCost(), because the old
                // cost belongs to a program that is no longer in the set.
                featureCosts.at(size_t(changed)) = newCost;
                kept = true;
            }
        }
        if (!solution->reportProgress(*this, kept))
            return true;
        // Without productions no feature can be mutated. The test comes after the first pass, so a
        // set of fixed features alone still gets its classifier.
        if (featureGenerator.getProductions().empty())
            return false;
    }
    return false;
}

// Finds the threshold on the log likelihood difference (second minus first class) that maximises
// lambda * detected share of the second class + (1 - lambda) * correct share of the first. It then
// sets the first class's prior so that the map decides at that threshold, and returns the score
// reached.
double PelornStage::optimizeClassifierPriors(Pntq::MahalanobisMap& map, const DataSet& data, bool foaMode,
                                             double lambda)
{
    const std::vector<int> labels = map.getLabels();
    if (labels.size() != 2)
        throw Fenwar::UnexpectedException(
            "PelornStage::optimizeClassifierPriors() invoked with classifier that is not two-class.");
    const int first = labels[0];
    const int second = labels[1];
    const unsigned n = data.size();
    std::vector<double> difference(n);
    std::vector<double> weight(n);
    std::vector<double> ll(2);
    unsigned nFirst = 0;
    unsigned nSecond = 0;
    for (unsigned i = 0; i < n; ++i) {
        map.getLogLikelihoods(data.getPoint(i), ll);
        difference[i] = ll[1] - ll[0];
        if (data.getLabel(i) == first) {
            weight[i] = -1.0;
            ++nFirst;
        } else {
            weight[i] = 1.0;
            ++nSecond;
        }
    }
    // Scales the weights so that the first class sums to -(1 - lambda) and the second to lambda.
    // With 4 first points, 2 second points and lambda 0.5, each first point weighs -0.125 and each
    // second point 0.25.
    const double a = (1.0 - lambda) / double(nFirst);
    const double b = lambda / double(nSecond);
    for (double& w : weight)
        w *= w < 0.0 ? a : b;

    if (foaMode) {
        const auto& bags = solution->tileSet.getFOABags();
        if (bags.size() != 1)
            throw Fenwar::UnexpectedException(
                "PelornStage:: optimizeClassifierPriors() called in FOA mode with more than one class in FOA bags.");
        // Bags are accepted only for the second label, since the differences and the search treat
        // that one as the foreground.
        const auto foreground = bags.find(second);
        if (foreground == bags.end())
            throw Fenwar::UnexpectedException()
                << "PelornStage:: optimizeClassifierPriors() called in FOA mode but foreground class " << second
                << " not found.";
        unsigned k = 0;
        for (const auto& [bagId, points] : foreground->second) {
            msg().withKind() << "Scanning bag " << k++ << "\n";
            if (points.empty())
                continue;
            // The winner is the bag's point that looks most like the second class. A bag counts as
            // found once any of its points is, and this is the first to pass as the threshold
            // falls, so it can stand for the whole bag.
            unsigned winner = unsigned(points.front());
            for (const int p : points)
                if (difference.at(unsigned(p)) > difference[winner])
                    winner = unsigned(p);
            // The winner takes the weight of all the bag's points: 4 points at 0.0625 give it
            // 0.25. It is computed before the loop below sets the bag to zero, the winner
            // included.
            const double newWeight = weight[winner] * double(points.size());
            msg().withKind() << "Bag winner has log likelihod difference of " << difference[winner]
                             << "\nand has has new partial score: " << newWeight << "\n";
            for (const int p : points)
                weight[unsigned(p)] = 0.0;
            weight[winner] = newWeight;
        }
    }

    std::vector<unsigned> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Indices are sorted instead of the differences themselves, so that each difference keeps its
    // weight.
    std::sort(order.begin(), order.end(), [&](unsigned x, unsigned y) { return difference[x] < difference[y]; });
    // Score with only the lowest point on the first class's side. Passing a first-class point
    // raises it, passing a second-class point lowers it. Two points of each class in the order
    // first, first, second, second, at lambda 0.5, give 0.75, 1.0, 0.75: the best cut lies after
    // index 1.
    double running = lambda - weight[order[0]];
    double best = running;
    unsigned l = 0;
    // Stops before the last point, so that the cut keeps a point on either side. The strict
    // comparison below keeps the lowest of equally good cuts.
    for (unsigned i = 1; i + 1 < n; ++i) {
        running -= weight[order[i]];
        if (running > best) {
            best = running;
            l = i;
        }
    }
    unsigned m = l + 1;
    // Bag points that lost have weight 0 and do not affect the score. Skipping them puts the
    // threshold halfway to the next point that counts.
    while (m < n - 1 && weight[order[m]] == 0.0)
        ++m;
    const double t = (difference[order[l]] + difference[order[std::min(m, n - 1)]]) / 2.0;
    // Far apart classes put t beyond what a prior can carry: 1 / (1 + e^-t) rounds to 0 or 1,
    // and a class of prior 0 can never be chosen again. The prior is kept inside the
    // representable range, which keeps the threshold between the two sides.
    const double p = std::clamp(1.0 / (1.0 + std::exp(-t)), kMinPrior, 1.0 - kMinPrior);
    map.setPrior(first, p);
    msg().withKind() << "New first class prior: " << p << "\n";
    return best;
}

// Reduces each connected object to one pixel at its mean position, so that a large object counts
// as one detection and not as many. The caller owns the returned image.
Corrig::Image<uint8_t>* PelornStage::drawComponents(const Corrig::Image<uint8_t>& classImage) const
{
    const int32_t w = classImage.getWidth();
    const int32_t h = classImage.getHeight();
    auto centroids = std::make_unique<Corrig::Image<uint8_t>>(w, h, 1);
    Corrig::Componentizer componentizer;
    const Corrig::Image<int32_t>* labels = componentizer.labelComponents(&classImage, 1);
    msg().withKind() << "GOT COMPONENTS.. \n";
    std::vector<int64_t> count;
    std::vector<int64_t> xSum;
    std::vector<int64_t> ySum;
    const int32_t* l = labels->getBand(0);
    const size_t pixels = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
    for (size_t p = 0; p < pixels; ++p) {
        const int32_t v = l[p];
        if (v <= 0)
            continue;
        // The arrays grow as higher labels appear; label v is kept at index v - 1, as 0 is
        // background.
        if (size_t(v) > count.size()) {
            count.resize(size_t(v), 0);
            xSum.resize(size_t(v), 0);
            ySum.resize(size_t(v), 0);
        }
        ++count[size_t(v) - 1];
        xSum[size_t(v) - 1] += int64_t(p % size_t(w));
        ySum[size_t(v) - 1] += int64_t(p / size_t(w));
    }
    msg().withKind() << "DRAWING.. " << count.size() << " objects\n";
    centroids->fill(0);
    uint8_t* out = centroids->getBand(0);
    for (size_t k = 0; k < count.size(); ++k) {
        // A label number that no pixel carries would otherwise divide by zero.
        if (count[k] == 0)
            continue;
        // Integer division rounds down: pixels (2,1), (3,1) and (3,2) give 8/3 and 4/3, so the
        // mark is set at (2,1).
        const int64_t cx = xSum[k] / count[k];
        const int64_t cy = ySum[k] / count[k];
        out[size_t(cy) * size_t(w) + size_t(cx)] = 1;
    }
    return centroids.release();
}

// Half the share of missed objects plus half the false alarms per pixel. With 3 of 4 objects hit
// and 5 stray marks in 100 x 100 pixels the error is 0.125 + 0.00025 = 0.12525. Both images must
// have the same size, since one index addresses both.
float PelornStage::estimateComponentError(const Corrig::Image<uint8_t>& centroids,
                                          const Corrig::Image<int32_t>& truth) const
{
    const int32_t w = centroids.getWidth();
    const int32_t h = centroids.getHeight();
    const size_t pixels = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
    const uint8_t* c = centroids.getBand(0);
    const int32_t* t = truth.getBand(0);
    std::vector<int32_t> hits;
    int32_t falseAlarms = 0;
    for (size_t p = 0; p < pixels; ++p) {
        const uint32_t label = uint32_t(t[p]);
        // Done for each truth pixel, marked or not, so that an object without any centroid still
        // gets an entry and counts as missed. The number of objects is the highest label seen.
        if (label > hits.size())
            hits.resize(label, 0);
        if (c[p] != 0) {
            if (t[p] > 0)
                ++hits[label - 1];
            else
                ++falseAlarms;
        }
    }
    // An object hit by several centroids counts as found once, and the extra hits are not false
    // alarms.
    const size_t found = size_t(std::count_if(hits.begin(), hits.end(), [](int32_t v) { return v != 0; }));
    // Nothing to find: nothing can be missed, only false alarms count.
    const float dr = hits.empty() ? 1.0f : float(found) / float(hits.size());
    const float fa = pixels ? float(falseAlarms) / float(pixels) : 0.0f;
    msg().withKind() << "DR " << dr << " FA " << fa << "\n";
    return 0.5f * (1.0f - dr) + 0.5f * fa;
}

} // namespace Pelorn
