/*
 * Builds one process-wide engine whose constructor turns a table of option rows into descriptors
 * and adds two presets, the second a copy of the first with three keys changed. All of that
 * happens when instance() first runs, and later calls return the same object. A new solution reads
 * its starting settings back from this engine, from preset 0, so the order in which the presets
 * are added matters.
 */
#include "classifier/pelorn/PelornEngine.h"

#include "classifier/pelorn/PelornSolution.h"

namespace Pelorn {
namespace {

// The form of values follows type: "1,20" gives a number's bounds, "0,1,0.01" adds a step,
// "Uniform:1" pairs a choice's label with its stored number, and the text is empty for booleans
// and free text.
struct OptionRow {
    const char* key;
    const char* label;
    const char* group;
    int32_t type;
    const char* values;
};

const char* const kExtraction = "Attribute Extraction";
const char* const kStatistics = "Statistical Classifier";
const char* const kMiscellaneous = "Miscellaneous";

// The keys must be spelled as in the presets below and in PelornSolution::setOptions, where a key
// that is not found leaves its setting unchanged without an error. setOptions does not check these
// ranges: 50 for "max-features" is taken as 50.
const OptionRow kOptionRows[] = {
    {"feature-processing", "Generate Spectral/Textural Attributes", kExtraction, Tamsk::OptionInfo::BOOLEAN, ""},
    {"include-raw-features", "Include Raw Spectral Attributes", kExtraction, Tamsk::OptionInfo::BOOLEAN, ""},
    {"morpho-processing", "Generate Morphological Attributes", kExtraction, Tamsk::OptionInfo::BOOLEAN, ""},
    {"grammar-file", "Grammar File", kExtraction, Tamsk::OptionInfo::TEXT, ""},
    {"initial-textural-features", "Initial Evolvable Textural Attributes", kExtraction, Tamsk::OptionInfo::NUMBER,
     "1,20"},
    {"initial-morpho-features", "Initial Evolvable Morphological Attributes", kExtraction,
     Tamsk::OptionInfo::NUMBER, "1,20"},
    {"max-features", "Max Evolvable Attributes Per Stage", kExtraction, Tamsk::OptionInfo::NUMBER, "1,20"},
    {"morpho-cycle-interval", "Stage Optimization Cycle Time", kExtraction, Tamsk::OptionInfo::NUMBER, "1,100"},
    {"mahalanobis-mode", "Cluster Modeling", kStatistics, Tamsk::OptionInfo::CHOICE,
     "Independent:0,Uniform:1,Semi-Uniform:2"},
    {"regularization", "Regularization", kStatistics, Tamsk::OptionInfo::NUMBER, "0,1,0.01"},
    {"optimize-priors", "Optimize Classifier Priors", kStatistics, Tamsk::OptionInfo::BOOLEAN, ""},
    {"random-seed", "Random Seed", kMiscellaneous, Tamsk::OptionInfo::NUMBER, "0,99999"},
    {"max-pixels", "Maximum training pixels", kMiscellaneous, Tamsk::OptionInfo::NUMBER, "0,99999999"},
    {"max-iterations", "Max Iterations", kMiscellaneous, Tamsk::OptionInfo::NUMBER, "0,999999"},
    {"max-stall-time", "Stall Time", kMiscellaneous, Tamsk::OptionInfo::NUMBER, "1,99999"},
    {"stop-if-stalled", "Terminate Training If Stalled", kMiscellaneous, Tamsk::OptionInfo::BOOLEAN, ""},
    {"show-best-so-far", "Show Best Result While Training", kMiscellaneous, Tamsk::OptionInfo::BOOLEAN, ""},
    {"focus-of-attention", "Use Focus of Attention metric", kMiscellaneous, Tamsk::OptionInfo::BOOLEAN, ""},
};

} // namespace

Fenwar::Msg& PelornEngine::msg()
{
    // Built on first use, so the engine's constructor can already write to it; being finished
    // before the engine is, it is also destroyed after it.
    static Fenwar::Msg stream(Fenwar::Msg::kAllKinds);
    return stream;
}

PelornEngine& PelornEngine::instance()
{
    // The constructor must not make a PelornSolution: that would call instance() again while this
    // static is still being initialised, which is undefined behaviour.
    static PelornEngine engine;
    msg().withKind() << "Returning pointer to PelornEngine singleton\n";
    return engine;
}

Tamsk::Engine& getPelornEngine()
{
    return PelornEngine::instance();
}

PelornEngine::PelornEngine()
{
    msg().withKind() << "Creating PelornEngine singleton\n";
    info.setId("pelorn");
    info.setTitle("Pelorn Pixel Classifier");
    info.setDescription("The Pelorn learning engine for pixel classification.");
    info.configurable = true;
    for (const OptionRow& row : kOptionRows)
        info.addOption(Tamsk::OptionInfo(row.key, row.label, row.group, row.type, row.values));

    Tamsk::Options defaults;
    defaults.set("feature-processing", true);
    defaults.set("include-raw-features", false);
    defaults.set("morpho-processing", true);
    defaults.set("initial-textural-features", int32_t(5));
    defaults.set("max-features", int32_t(10));
    defaults.set("initial-morpho-features", int32_t(3));
    defaults.set("morpho-cycle-interval", int32_t(10));
    defaults.set("mahalanobis-mode", int32_t(1));
    defaults.set("regularization", 0.1);
    defaults.set("optimize-priors", true);
    // With 0 a training run does not seed the global random generator; any other value makes it
    // start from that seed.
    defaults.set("random-seed", int32_t(0));
    defaults.set("max-pixels", int32_t(1000000));
    defaults.set("max-stall-time", int32_t(10));
    // 0 means no step limit: reportProgress tests the limit when it is not 0.
    defaults.set("max-iterations", int32_t(0));
    defaults.set("stop-if-stalled", false);
    defaults.set("show-best-so-far", true);
    defaults.set("focus-of-attention", false);
    defaults.set("grammar-file", "pelorn-std.vrx");
    // The three "atr" keys and "padding" have no row in the option table, yet setOptions reads
    // them like the others.
    defaults.set("atr-lambda-mode", false);
    defaults.set("atr-lambda", 0.5);
    defaults.set("atr", false);
    defaults.set("padding", int32_t(16));
    // Must stay the first preset added, as the solution's constructor takes the one at index 0.
    info.addPreset("Default", defaults);

    Tamsk::Options spectral(defaults);
    // Raw attributes have to go on when processing goes off, or setOptions refuses the preset.
    // Training then builds a single stage of raw bands and ends after one pass.
    spectral.set("feature-processing", false);
    spectral.set("include-raw-features", true);
    spectral.set("morpho-processing", false);
    info.addPreset("Pure Spectral", spectral);
}

PelornEngine::~PelornEngine() = default;

std::unique_ptr<Tamsk::Solution> PelornEngine::newSolution()
{
    msg().withKind() << "Creating new PelornSolution object\n";
    return std::make_unique<PelornSolution>();
}

} // namespace Pelorn
