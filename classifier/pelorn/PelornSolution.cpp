/*
 * Moves settings between typed fields and a keyed option set, drops what was learned, and parses
 * the grammar when it is first asked for. A new solution is reset and then takes the engine's
 * first preset through setOptions, the same path that later changes and stored settings take.
 * getOptions and setOptions have to cover the same keys, because restore uses the pair to put the
 * old settings back after a failure. A new grammar file name has no effect while a parsed grammar
 * is held, until reset drops it.
 */
#include "classifier/pelorn/PelornSolution.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "classifier/fenwar/BoundedFile.h"
#include "classifier/fenwar/Factory.h"
#include "classifier/fenwar/Text.h"
#include "classifier/pelorn/PelornEngine.h"
#include "classifier/vrx/VrxException.h"

namespace Pelorn {
namespace {

// Solutions can also be made by name, the id of their stored object.
const Fenwar::Factory<Tamsk::Solution>::Registration<PelornSolution> registration("PelornSolution");

// An unsigned setting: the text read as atof reads a decimal number (hexadecimal, "inf" and
// "nan" are none, as for every option), truncated toward zero to 64 bits, of which the low 32
// are kept ("-1" is 4294967295). Absent or empty keeps the value.
void readUnsigned(const Tamsk::Options& options, const std::string& key, uint32_t& value)
{
    // Static because text below is a reference that may be bound to this fallback, which therefore
    // has to outlive the call to find.
    static const std::string absent;
    const std::string& text = options.find(key, absent);
    if (text.empty())
        return;
    const double v = std::trunc(Fenwar::decimalPrefixValue(text));
    int64_t whole = 0;
    // NaN is tested first since it fails both comparisons and would reach the cast, where it is
    // undefined. The upper bound as a double is exactly 2^63, one more than int64_t holds, hence
    // >= rather than >.
    if (std::isnan(v))
        whole = 0;
    else if (v >= 9223372036854775807.0)
        whole = INT64_MAX;
    else if (v <= -9223372036854775808.0)
        whole = INT64_MIN;
    else
        whole = static_cast<int64_t>(v);
    // Unsigned conversion wraps modulo 2^32: 4294967301 becomes 5. A value clamped at the top
    // gives 4294967295, one clamped at the bottom gives 0.
    value = static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

} // namespace

Fenwar::Msg& PelornSolution::msg()
{
    static Fenwar::Msg stream;
    return stream;
}

PelornSolution::PelornSolution()
{
    msg().withKind() << "Constructing untrained PelornSolution object\n";
    // The first solution made in a process may be what builds the engine.
    const Tamsk::EngineInfo& info = PelornEngine::instance().getInfo();
    if (info.presetOptions.empty())
        throw Tamsk::SolutionException() << "PelornSolution constructed with an engine without presets";
    const Tamsk::Options preset = info.presetOptions[0];
    // reset leaves the settings alone, so it can run before the preset is applied.
    reset();
    setOptions(preset);
}

PelornSolution::~PelornSolution()
{
    // Left to themselves the members would go in reverse order of declaration, the grammar before
    // the stages; reset frees the stages first. A virtual call made here runs this class's reset,
    // even for a derived object.
    reset();
}

Tamsk::Options PelornSolution::getOptions() const
{
    // A key added here needs its counterpart in setOptions, otherwise a stored solution loses that
    // setting when it is read back.
    Tamsk::Options o;
    o.set("max-iterations", maxIterations);
    o.set("feature-processing", featureProcessing);
    o.set("include-raw-features", includeRawFeatures);
    o.set("initial-textural-features", initialTexturalFeatures);
    o.set("max-features", maxFeatures);
    o.set("morpho-processing", morphoProcessing);
    o.set("initial-morpho-features", initialMorphoFeatures);
    o.set("morpho-cycle-interval", morphoCycleInterval);
    o.set("mahalanobis-mode", mahalanobisMode);
    o.set("regularization", regularization);
    o.set("optimize-priors", optimizePriors);
    o.set("random-seed", randomSeed);
    o.set("max-pixels", maxPixels);
    o.set("max-stall-time", maxStallTime);
    o.set("stop-if-stalled", stopIfStalled);
    o.set("show-best-so-far", showBestSoFar);
    o.set("grammar-file", grammarFile);
    o.set("focus-of-attention", focusOfAttention);
    o.set("atr", atr);
    o.set("atr-lambda-mode", atrLambdaMode);
    o.set("atr-lambda", atrLambda);
    o.set("pixel-size", pixelSize);
    o.set("number-of-classes", numberOfClasses);
    o.set("padding", padding);
    return o;
}

void PelornSolution::setOptions(const Tamsk::Options& options)
{
    // The fields serve as fallbacks, so the check sees the settings as they would end up: a set
    // holding just "feature-processing" false is refused while raw attributes are off. It comes
    // before the first assignment, so a refusal leaves all fields as they were.
    if (!options.getBool("feature-processing", featureProcessing) &&
        !options.getBool("include-raw-features", includeRawFeatures))
        throw Tamsk::SolutionException() << "Must enable Raw Spectral Attributes if Attribute Processing is disabled";

    readUnsigned(options, "max-iterations", maxIterations);
    options.get("feature-processing", featureProcessing);
    options.get("include-raw-features", includeRawFeatures);
    options.get("grammar-file", grammarFile);
    readUnsigned(options, "initial-textural-features", initialTexturalFeatures);
    readUnsigned(options, "max-features", maxFeatures);
    options.get("morpho-processing", morphoProcessing);
    readUnsigned(options, "initial-morpho-features", initialMorphoFeatures);
    readUnsigned(options, "morpho-cycle-interval", morphoCycleInterval);
    // The learner gets this and the regularization at the start of generateLearnedModel, so a
    // change takes effect with the next training run.
    options.get("mahalanobis-mode", mahalanobisMode);
    options.get("regularization", regularization);
    options.get("optimize-priors", optimizePriors);
    readUnsigned(options, "random-seed", randomSeed);
    readUnsigned(options, "max-pixels", maxPixels);
    readUnsigned(options, "max-stall-time", maxStallTime);
    options.get("stop-if-stalled", stopIfStalled);
    options.get("show-best-so-far", showBestSoFar);
    options.get("focus-of-attention", focusOfAttention);
    options.get("atr", atr);
    options.get("atr-lambda-mode", atrLambdaMode);
    options.get("atr-lambda", atrLambda);
    options.get("pixel-size", pixelSize);
    readUnsigned(options, "number-of-classes", numberOfClasses);
    readUnsigned(options, "padding", padding);

    // A cycle interval or a stall time of 0 would make training wait forever or divide by
    // zero: both are at least 1. Every other number is taken as given, as the stored texts
    // carry it.
    morphoCycleInterval = std::max(morphoCycleInterval, 1u);
    // The stall limit is the window size times this value: with 1 it is 10, reached once the
    // window holds ten reports without progress.
    maxStallTime = std::max(maxStallTime, 1u);
}

// restore calls this after it has read the settings and the base part, so clearing either here
// would lose what was just read. The stall window and step count are left as they are; a training
// run restarts them.
void PelornSolution::reset()
{
    msg().withKind() << "PelornSolution::reset() - Forgetting everything...\n";
    trained = false;
    stages.clear();
    resetStageInputs(0);
    // Just forgotten, not deleted. Until the next run the grammar file name is used as a path as
    // it stands.
    manager = nullptr;
    grammar.reset();
}

void PelornSolution::resetStageInputs(uint32_t tileCount)
{
    // For stages after the first, the input slots point into these images, so both lists have to
    // be renewed together.
    intermediateImages.clear();
    // assign overwrites existing slots too, even when the count is unchanged, so no pointer to a
    // deleted image remains; getStageInput refuses the null ones.
    stageInputs.assign(tileCount, nullptr);
}

Vrx::Grammar* PelornSolution::loadGrammarFile()
{
    if (grammar)
        return grammar.get();
    const std::string path = manager ? manager->findFile(grammarFile) : grammarFile;
    std::string text;
    // A grammar from a pipe is waited for only as long as the run may go on.
    Fenwar::FileReadLimits limits;
    // Without a manager nothing can ask for a stop, and the read is bounded by the time and size
    // limits alone.
    limits.stopRequested = [this] { return manager && manager->stopRequested(); };
    // Each outcome except Done throws, so past the switch text holds the whole file.
    switch (Fenwar::readBoundedFile(path, kMaxGrammarBytes, text, limits)) {
    case Fenwar::FileRead::Done:
        break;
    case Fenwar::FileRead::CannotOpen:
        throw Fenwar::IOException() << "Could not open grammar file " << grammarFile;
    case Fenwar::FileRead::TooLarge:
        throw Fenwar::IOException() << "The grammar file " << path << " holds more than " << kMaxGrammarBytes
                                    << " bytes: it is no grammar file";
    case Fenwar::FileRead::NoData:
        throw Fenwar::IOException() << "The grammar file " << path << " gave no data for "
                                    << Fenwar::kLongestFileWaitMs / 1000 << " seconds";
    case Fenwar::FileRead::Stopped:
        throw Fenwar::IOException() << "The grammar file " << path
                                    << " was not read: the run was stopped while it waited for the file's data";
    case Fenwar::FileRead::TooSlow:
        throw Fenwar::IOException() << "The grammar file " << path << " did not end within "
                                    << Fenwar::kLongestFileReadMs / 1000 << " seconds";
    case Fenwar::FileRead::CannotRead:
        throw Fenwar::IOException() << "Could not read grammar file " << path;
    }
    // Checked before fmemopen, which may fail for a size of 0 and would then give a less exact
    // message.
    if (text.empty())
        throw Fenwar::IOException() << "The grammar file " << path << " is empty";
    // The parser reads from a FILE, which here works directly on text's buffer; text must stay
    // alive and unchanged until fclose.
    FILE* file = ::fmemopen(text.data(), text.size(), "r");
    if (!file)
        throw Fenwar::IOException() << "Could not read grammar file " << path;
    try {
        int status = 0;
        // The member is set only once parse has returned, so an exception leaves it null and the
        // next call reads the file again.
        grammar.reset(Vrx::Grammar::parse(file, &status, false));
    } catch (const Vrx::VrxException& e) {
        std::fclose(file);
        throw Fenwar::IOException() << "Error while parsing grammar file " << grammarFile << "\n" << e.what();
    }
    std::fclose(file);
    // Parsing can also fail without an exception, by giving back no grammar.
    if (!grammar)
        throw Fenwar::IOException() << "Error while parsing grammar file " << grammarFile << "\n";
    return grammar.get();
}

} // namespace Pelorn
