/*
 * Derives a stage's feature programs at random from the solution's grammar and replaces them one
 * at a time. Fixed programs and production names are registered first; createFeatures then fills
 * features with the fixed programs followed by one derived program per name, and mutate finds a
 * program's production by that order. mutate keeps the replaced program as a spare, which
 * undoMutation puts back or the next mutation deletes. The object owns its programs; fixed ones
 * stand in both lists and are deleted through fixedFeatures only.
 */
#include "classifier/pelorn/FeatureGenerator.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>

#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/vrx/Deriver.h"
#include "classifier/vrx/Value.h"

namespace Pelorn {
namespace {

// Follows the global mask, so its trace lines are normally not shown.
Fenwar::Msg& generatorMsg()
{
    static Fenwar::Msg msg;
    return msg;
}

std::string programText(Corrig::OpGraph* program)
{
    if (!program)
        return "(none)";
    std::ostringstream text;
    text << *program;
    return text.str();
}

} // namespace

FeatureGenerator::FeatureGenerator(int32_t numBands, PelornSolution* solution)
    : numBands(numBands), solution(solution)
{
}

FeatureGenerator::~FeatureGenerator()
{
    clear();
}

void FeatureGenerator::deleteEvolvable()
{
    for (size_t i = fixedFeatures.size(); i < features.size(); ++i)
        delete features[i];
    features.clear();
}

void FeatureGenerator::clear()
{
    generatorMsg().withKind() << "FeatureGenerator::clear()\n";
    delete undoFeature;
    undoFeature = nullptr;
    // The evolvable programs are found behind the fixed ones, so they go first.
    deleteEvolvable();
    for (Corrig::OpGraph* program : fixedFeatures)
        delete program;
    fixedFeatures.clear();
    productions.clear();
}

// Takes ownership: clear deletes the program. This belongs before createFeatures, because the
// index of the first derived program in features is taken from fixedFeatures.size().
void FeatureGenerator::addFixedFeature(Corrig::OpGraph* program)
{
    fixedFeatures.push_back(program);
}

void FeatureGenerator::addFeatures(uint32_t count, const std::string& production)
{
    // The inner minimum keeps the size_t subtraction from wrapping when the limit is already
    // reached or passed. Were the limit 100 with 98 programs held, a count of 2 would pass and 3
    // would be refused.
    if (count > kMaxFeatures - std::min<size_t>(kMaxFeatures, fixedFeatures.size() + productions.size()))
        throw Fenwar::UnexpectedException() << "A stage cannot derive " << count << " more \"" << production
                                            << "\" features: it holds at most " << kMaxFeatures << " programs.";
    productions.insert(productions.end(), count, production);
}

std::vector<Corrig::OpGraph*>& FeatureGenerator::createFeatures()
{
    delete undoFeature;
    undoFeature = nullptr;
    deleteEvolvable();
    features = fixedFeatures;
    // Each program joins features at once, so newFeature compares the next one with it.
    for (const std::string& production : productions)
        features.push_back(newFeature(production));
    return features;
}

Corrig::OpGraph* FeatureGenerator::newFeature(const std::string& production)
{
    // A maxScale of 2 draws 0, 1 or 2; a negative one counts as 0. The scale is drawn once and
    // holds for all tries below.
    const uint32_t scale = Fenwar::Random::global().nextInt(uint32_t(maxScale >= 0 ? maxScale : 0) + 1u);
    if (!solution)
        throw Fenwar::UnexpectedException() << "FeatureGenerator::newFeature() invoked without a solution";
    Vrx::Grammar* grammar = solution->loadGrammarFile();
    Vrx::Environment environment;
    environment.setVariable("NUM_BANDS", Vrx::NumberValue(double(numBands)));
    environment.setVariable("SCALE", Vrx::NumberValue(double(scale)));
    Vrx::ProgramGenerator generator(*grammar, environment);
    for (int budget = kTries;;) {
        std::unique_ptr<Vrx::Graph> tree(generator.generate(production));
        std::unique_ptr<Corrig::OpGraph> program(Corrig::OpGraph::fromGraph(*tree));
        tree.reset();
        --budget;
        // The last try is accepted even when it repeats a program, so a grammar with few
        // derivations cannot loop forever. With a budget of 3, two duplicates are thrown away and
        // the third program is taken as it comes.
        if (budget >= 1 && isDuplicate(*program))
            continue;
        return program.release();
    }
}

bool FeatureGenerator::isDuplicate(const Corrig::OpGraph& program) const
{
    for (const Corrig::OpGraph* feature : features)
        if (feature && feature->equals(program))
            return true;
    return false;
}

// Only one spare is kept, so a second mutation makes the first one permanent. The slot stays null
// until the caller fills it.
void FeatureGenerator::detachForUndo(unsigned index)
{
    delete undoFeature;
    undoFeature = features.at(index);
    features[index] = nullptr;
    undoIndex = static_cast<int32_t>(index);
}

int32_t FeatureGenerator::mutate()
{
    const size_t p = productions.size();
    if (p == 0)
        throw Fenwar::UnexpectedException() << "FeatureGenerator::mutate() invoked when there are no non-fixed features!";
    const size_t f = fixedFeatures.size();
    if (features.size() != f + p)
        throw Fenwar::UnexpectedException() << "FeatureGenerator::mutate() invoked before the features were created";
    // Fixed programs are never drawn: with 2 fixed and 3 derived ones the index runs from 2 to 4,
    // and productions[index - 2] is the matching name.
    const size_t index = f + Fenwar::Random::global().nextInt(static_cast<uint32_t>(p));
    generatorMsg().withKind() << "Mutating feature " << static_cast<int32_t>(index) << ":\n"
                              << programText(features[index]) << "\n";
    // The new program is derived while the old one is still in its slot: it is compared with the
    // old one too, and an exception here leaves the list and the spare as they were.
    Corrig::OpGraph* replacement = newFeature(productions[index - f]);
    detachForUndo(static_cast<unsigned>(index));
    features[index] = replacement;
    generatorMsg().withKind() << "Replacing with new feature:\n" << programText(replacement) << "\n";
    return static_cast<int32_t>(index);
}

void FeatureGenerator::undoMutation()
{
    // Without a spare nothing happens, so a second call in a row has no effect.
    if (!undoFeature || undoIndex < 0 || size_t(undoIndex) >= features.size())
        return;
    delete features[size_t(undoIndex)];
    features[size_t(undoIndex)] = undoFeature;
    undoFeature = nullptr;
}

// solution is not exchanged: each generator goes on deriving from its own. Programs change owner
// by pointer, and none is copied or deleted.
void FeatureGenerator::swap(FeatureGenerator& other) noexcept
{
    std::swap(numBands, other.numBands);
    std::swap(maxScale, other.maxScale);
    fixedFeatures.swap(other.fixedFeatures);
    productions.swap(other.productions);
    features.swap(other.features);
    std::swap(undoFeature, other.undoFeature);
    std::swap(undoIndex, other.undoIndex);
}

void FeatureGenerator::record(Fenwar::DataStream& stream) const
{
    // restore reads in this same order, counts first. A fixed program is written once although it
    // stands in two lists; the spare and the solution are left out.
    stream.beginObject("FeatureGenerator");
    stream << numBands << maxScale << static_cast<uint32_t>(fixedFeatures.size())
           << static_cast<uint32_t>(productions.size()) << static_cast<uint32_t>(features.size());
    for (const Corrig::OpGraph* program : fixedFeatures)
        program->record(stream);
    for (const std::string& name : productions)
        stream.writeText(name);
    for (size_t i = fixedFeatures.size(); i < features.size(); ++i)
        features[i]->record(stream);
    stream.endObject();
}

void FeatureGenerator::restore(Fenwar::DataStream& stream)
{
    // Everything is read before anything is replaced: a stream that fails part way leaves the
    // generator, its spare program included, as it was.
    int32_t bands = numBands;
    int32_t scale = maxScale;
    stream.beginRestore("FeatureGenerator");
    stream >> bands >> scale;
    const int32_t f = stream.readCount("FeatureGenerator");
    const int32_t p = stream.readCount("FeatureGenerator");
    const int32_t n = stream.readCount("FeatureGenerator");
    // The active list is the fixed programs followed by one program per production name, or
    // empty when the generator was stored before its features were made.
    if (n != 0 && (int64_t(n) != int64_t(f) + int64_t(p)))
        throw Fenwar::IOException("Corrupted DataStream while restoring %s", "FeatureGenerator");
    std::vector<std::unique_ptr<Corrig::OpGraph>> fixed;
    for (int32_t i = 0; i < f; ++i) {
        fixed.push_back(std::make_unique<Corrig::OpGraph>());
        fixed.back()->restore(stream);
    }
    std::vector<std::string> names;
    for (int32_t i = 0; i < p; ++i)
        names.push_back(stream.readRequiredText("FeatureGenerator"));
    std::vector<std::unique_ptr<Corrig::OpGraph>> evolvable;
    for (int32_t i = f; i < n; ++i) {
        evolvable.push_back(std::make_unique<Corrig::OpGraph>());
        evolvable.back()->restore(stream);
    }
    stream.endRestore();

    // clear also drops the spare, so undoMutation cannot put a program of the old list into the
    // new one.
    clear();
    numBands = bands;
    maxScale = scale;
    for (auto& program : fixed)
        fixedFeatures.push_back(program.release());
    productions = std::move(names);
    // With n at 0 features stays empty, and mutate throws until createFeatures has run.
    if (n != 0) {
        features = fixedFeatures;
        for (auto& program : evolvable)
            features.push_back(program.release());
    }
}

} // namespace Pelorn
