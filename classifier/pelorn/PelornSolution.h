#pragma once
// The solution of the Pelorn learning engine: one setting per engine option, the chain of
// learning stages, the statistical learner, the training tile set and the working state of a
// training run. A new solution is untrained with the settings of the engine's preset "Default".
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/pelorn/PelornStage.h"
#include "classifier/pntq/MahalanobisLearner.h"
#include "classifier/tamsk/Solution.h"
#include "classifier/tamsk/SolutionManager.h"
#include "classifier/tamsk/TrainingTileSet.h"
#include "classifier/vrx/Grammar.h"

namespace Pelorn {

class PelornSolution : public Tamsk::Solution {
public:
    PelornSolution();
    ~PelornSolution() override;
    PelornSolution(const PelornSolution&) = delete;
    PelornSolution& operator=(const PelornSolution&) = delete;

    // The 24 settings, as the typed setters write them.
    Tamsk::Options getOptions() const override;
    // Takes the settings the set holds (absent keys keep theirs) and limits the numeric ones to
    // their descriptors' ranges, so that no count or interval is 0 where training divides by
    // it or waits for it. Switching off both attribute kinds is refused with a
    // SolutionException before anything changes.
    void setOptions(const Tamsk::Options& options) override;
    // Back to untrained: the stages, the run state and the grammar go; settings and the base
    // part stay.
    void reset() override;
    bool isTrained() const override { return trained; }
    bool usesFeatureProcessing() const override { return featureProcessing; }
    bool showsBestSoFar() const override { return showBestSoFar; }

    // The parsed grammar of "grammar-file", found through the run's manager and read on first
    // use; owned here until reset. An unreadable or unparsable file is an IOException naming
    // the setting's text, and the grammar stays unloaded.
    Vrx::Grammar* loadGrammarFile();
    // Deletes the intermediate images and makes one empty input slot per tile.
    void resetStageInputs(uint32_t tileCount);

    // The solution's message stream (the global mask decides what is shown).
    static Fenwar::Msg& msg();

    // Settings, one per option key.
    bool featureProcessing = true;
    uint32_t initialTexturalFeatures = 5;
    uint32_t maxFeatures = 10;
    bool morphoProcessing = true;
    uint32_t initialMorphoFeatures = 3;
    uint32_t morphoCycleInterval = 10;
    int32_t mahalanobisMode = 1;
    double regularization = 0.1;
    bool optimizePriors = true;
    uint32_t randomSeed = 0;
    uint32_t maxPixels = 1000000;
    uint32_t maxIterations = 0;
    uint32_t maxStallTime = 10;
    bool stopIfStalled = false;
    std::string grammarFile;
    bool includeRawFeatures = false;
    bool showBestSoFar = true;
    bool focusOfAttention = false;
    bool atr = false;
    bool atrLambdaMode = false;
    double atrLambda = 0.5;
    // Not in the presets: 0 until a training run, a restore or setOptions gives them.
    double pixelSize = 0.0;
    uint32_t numberOfClasses = 0;
    uint32_t padding = 16;

    std::vector<std::unique_ptr<PelornStage>> stages;
    Pntq::MahalanobisLearner learner;
    Tamsk::TrainingTileSet tileSet;
    // The current stage's input image of each tile; not owned.
    std::vector<Corrig::Image<float>*> stageInputs;
    std::vector<std::unique_ptr<Corrig::Image<float>>> intermediateImages;
    bool trained = false;
    std::deque<uint32_t> stallWindow;
    double stallLevel = 0.0;
    // The manager of the current training run; not owned.
    Tamsk::SolutionManager* manager = nullptr;
    std::unique_ptr<Vrx::Grammar> grammar;
    uint32_t progressSteps = 0;
};

} // namespace Pelorn
