#pragma once
// One stage of a Pelorn solution: its feature programs (the embedded generator), each
// feature's measured cost, the classifier learned on those features, and the feature images of
// every training tile. The first stage works on the training images, a morphological second
// stage on the first stage's class bands.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/pelorn/FeatureGenerator.h"
#include "classifier/pntq/DataSet.h"
#include "classifier/pntq/MahalanobisMap.h"

namespace Tamsk {
class TrainingData;
class TrainingTileSet;
}
namespace Pntq {
struct ClassifierTester;
}

namespace Pelorn {

class PelornSolution;

class PelornStage : public Fenwar::Serializable {
public:
    PelornStage(const std::string& name, PelornSolution* solution, int32_t stageIndex, int32_t bandCount);
    ~PelornStage() override;
    PelornStage(const PelornStage&) = delete;
    PelornStage& operator=(const PelornStage&) = delete;

    // Drops the classifier, the active list, the costs and every image; the programs stay.
    void clear();
    void clearFeatureImages();
    void freeSavedFeatureImages();
    // That many evolvable features will be derived from the production.
    void addFeatures(uint32_t count, const std::string& production);
    // One fixed feature per band: the grammar's "SimpleSpectralFeature" with BAND_INDEX bound.
    void addSimpleSpectralFeatures(uint32_t bandCount);
    // Empties the stage, then makes the generator's features the active ones (costs 0.0).
    void createInitialFeatures();

    // The hill climb over the feature set: the first iteration evaluates the current features,
    // every later one mutates one evolvable feature and keeps it when the error falls (or stays
    // equal at no higher cost). True when the solution's progress report asked to stop.
    bool optimizeFeatures(const std::vector<unsigned>& tileNumbers, uint32_t iterations, bool newInputImages,
                          bool foaMode, bool atr);
    void recordFeatureCosts(const std::vector<double>& times);
    void updateFeatureCost(size_t index, double time);
    int32_t saveFeatureImages(int32_t index);
    double computeChangedFeature(Tamsk::TrainingTileSet& tileSet, int32_t index);
    void restoreFeatureImages(Tamsk::TrainingTileSet& tileSet);
    // Every feature's image of the tiles computed anew from the stage's inputs (after the tiles
    // were read with a wider margin) and bound to the tiles; the mean cost of feature `index`.
    double recomputeFeatureImages(Tamsk::TrainingTileSet& tileSet, const std::vector<unsigned>& tiles, int32_t index);
    // Puts back the program the change at `index` took out, with its images: the saved ones, or,
    // when the tiles were read again since they were saved, new ones.
    void takeBackChange(Tamsk::TrainingTileSet& tileSet, int32_t index, bool widened);
    // The tile's training points read the images, which hold the tile where its base image does.
    void bindTile(Tamsk::TrainingTileSet& tileSet, unsigned tile,
                  const std::vector<Corrig::Image<float>*>& images) const;

    // Moves a two-class map's decision threshold to the split of the training points that
    // scores best ((1 - lambda) x first-class rate + lambda x second-class rate; in FOA mode
    // one point per bag counts for the bag) and returns that score. Other maps are refused with
    // an UnexpectedException before the priors change.
    double optimizeClassifierPriors(Pntq::MahalanobisMap& map, const Pntq::MapDataSet<std::vector<double>, int>& data,
                                    bool foaMode, double lambda);
    // One mark per connected region of class 1: its centroid (mean column and row, rounded
    // down). The caller owns the result.
    Corrig::Image<uint8_t>* drawComponents(const Corrig::Image<uint8_t>& classImage) const;
    // 0.5 x (1 - share of true objects holding a centroid) + 0.5 x (centroids outside every
    // object / pixels). A truth without objects has nothing to miss: its detection rate is 1.
    float estimateComponentError(const Corrig::Image<uint8_t>& centroids, const Corrig::Image<int32_t>& truth) const;

    // The object "PelornStage": index, name, generator and classifier. A stage without a
    // classifier (or name) has no stored form and is refused with an UnexpectedException.
    void record(Fenwar::DataStream& stream) const override;
    // Reads a stored stage in place of this one; the costs come back as one 0.0 per feature. A
    // stored stage that fails to read leaves this stage unchanged.
    void restore(Fenwar::DataStream& stream) override;

    // The stage's trace stream: its own mask lets every kind through.
    static Fenwar::Msg& msg();

    int32_t atrPosition = 0;
    Tamsk::TrainingData* atrTrainingData = nullptr;
    std::string name;
    PelornSolution* solution;
    int32_t stageIndex;
    FeatureGenerator featureGenerator;
    std::vector<double> featureCosts;
    std::vector<Corrig::OpGraph*>* activeFeatures = nullptr;
    std::unique_ptr<Pntq::MahalanobisMap> classifier;
    // Tile number -> one image per active feature; owned here.
    std::map<unsigned, std::vector<Corrig::Image<float>*>> featureImages;
    double accuracy = 0.0;
    // Tile number -> the previous image of the feature being changed; owned while held here.
    std::map<unsigned, Corrig::Image<float>*> savedFeatureImages;
    int32_t changedFeature = 0;
    bool featuresChanged = true;
    int32_t atrPassCount = 0;
};

} // namespace Pelorn
