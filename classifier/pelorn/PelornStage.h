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
#include "classifier/pntq/MahalanobisMap.h"

namespace Tamsk {
class TrainingData;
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

    // The object "PelornStage": index, name, generator and classifier. A stage without a
    // classifier (or name) has no stored form and is refused with an UnexpectedException.
    void record(Fenwar::DataStream& stream) const override;
    // Empties the stage, then reads it; the costs come back as one 0.0 per feature.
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
