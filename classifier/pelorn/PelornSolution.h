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
    // Takes the settings the set holds (absent keys keep theirs); a cycle interval or stall
    // time of 0, where training would wait forever or divide by it, becomes 1. Switching off
    // both attribute kinds is refused with a SolutionException before anything changes.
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
    // The input image of a tile for the stage being optimised; refused when the slot is empty.
    Corrig::Image<float>& getStageInput(unsigned tile) const;

    // Makes the slot of each of the tiles hold its input for the stage at `position`: the
    // tile's base image for the first stage, else the class scores of the stage before it.
    void readStageInputs(size_t position, const std::vector<unsigned>& tiles);
    // Whether the tiles' margin covers the features' reach as they stand (Enough); else the
    // tiles are read again with the margin they need, the earlier stages' feature images are
    // computed anew on them and `current` gets its new inputs (Widened), unless the reach is
    // beyond any margin a tile may have (Beyond: nothing changes).
    enum class TileMargin { Enough, Widened, Beyond };
    TileMargin widenTileMargin(const PelornStage& current, const std::vector<unsigned>& tiles);

    // The object "PelornSolution": the stage count, the settings, the stages, the base part.
    void record(Fenwar::DataStream& stream) const override;
    // Reads the whole object first, then forgets what the solution held and takes it: trained
    // afterwards. A text that cannot be read, or whose features cannot be evaluated on any image
    // (checkFeatures), leaves the solution as it was.
    void restore(Fenwar::DataStream& stream) override;

    // The largest margin any feature program needs: its largest neighbourhood radius times
    // 2^(its largest band scale).
    int32_t requiredPadding() override;
    static void measureFeatureExtent(const Corrig::OpGraph& top, int32_t& radius, int32_t& scale);
    // Nested operators add their reaches, a band at scale s costs its 2^s block and the
    // interpolation back, and each stage reads the one before: the stages' reaches add up.
    int32_t contextMargin() override;
    // The full-resolution pixels around a pixel that the program's value there depends on.
    static int64_t featureReach(const Corrig::OpGraph& top);
    // The farthest the features of a solution may reach, in pixels: one less than the 32-bit
    // limit at which every measure of a reach stops, so that a measure that stopped there is
    // never taken for a real reach.
    static constexpr int32_t kLargestReach = INT32_MAX - 1;
    // Refuses, with a SolutionException naming the feature, stages whose features cannot be
    // evaluated on any image: a literal parameter an operator refuses whatever the image, or a
    // reach (a feature's, or the stages' together) past kLargestReach.
    static void checkFeatures(const std::vector<std::unique_ptr<PelornStage>>& stages);

    // Runs the stages in order on a copy of the image; the last stage's class scores, owned by
    // the caller (one band for two classes).
    Corrig::Image<float>* generateResultImage(const Corrig::Image<float>& image, Fenwar::ProgressRange progress) override;
    // The training run: builds the stages on a first training (or reuses them), builds the
    // tiles and evolves each stage's features pass by pass until a stage asks to stop.
    void generateLearnedModel(Tamsk::TrainingData& data, Tamsk::SolutionManager* manager) override;

    // Reports one decision of a stage; false ends the run (cancel, stall or step limit, or with
    // "stop-if-stalled" every mark right for long enough).
    bool reportProgress(const PelornStage& stage, bool progress);
    // Counts the report in `stepsAllRight` when the solution's accuracy is known at it.
    void countStepAllRight(bool lastStage, bool progress);
    double updateStallProgress(bool progress);
    void resetStallWindow();
    static constexpr uint32_t kStallWindowSize = 10;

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
    // The accuracy of a stage with every mark right: the share is a sum of fractions, and may miss
    // 1 in its last bits; one wrong mark of a million costs far more.
    static constexpr double kEveryMarkRight = 1.0 - 1e-9;
    // A grammar file holding more than this is refused before it is parsed: the shipped grammar
    // is some 3 KB, and a path that never ends (a device, a pipe) is read no further.
    static constexpr uint64_t kMaxGrammarBytes = uint64_t(4) << 20;
    // Reports in a row at which the solution as it stands had every mark right; reports at
    // which its accuracy is not known leave it as it is.
    uint32_t stepsAllRight = 0;
    // Whether the last stage's accuracy is that of the solution as it stands: false once an
    // earlier stage changed its features or its inputs, until the last stage reports again
    // (and it is that of the slide only while the tiles' margin covers the features' reach).
    bool lastStageCurrent = false;
    // Why the last report that answered "stop" did: the user or a limit, or every mark right
    // (taken back to None when the last stage's next step finds a mark wrong).
    enum class StopCause { None, Requested, EveryMarkRight };
    StopCause stopCause = StopCause::None;
    bool askToStop(StopCause cause);
};

} // namespace Pelorn
