// Grammar files as a user names them for a training ("grammar-file", --grammar): the text is
// parsed, its functions defined and each other production derived with a fixed seed, eager
// parts and attributes running as they run in a training; each program derived is then
// evaluated as a feature program on a small image.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "ClassifierFuzzSupport.h"
#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageValue.h"
#include "classifier/corrig/OpGraph.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Random.h"
#include "classifier/vrx/Deriver.h"
#include "classifier/vrx/Environment.h"
#include "classifier/vrx/Grammar.h"
#include "classifier/vrx/UnaryOperators.h"

namespace {

constexpr int kSide = 8;
// More productions than a grammar of the trainer has only slow the run down.
constexpr unsigned kMostProductions = 32;

std::unique_ptr<Vrx::Grammar> parsed(std::string& text)
{
    FILE* input = fmemopen(text.data(), text.size(), "r");
    if (!input)
        return nullptr;
    std::unique_ptr<Vrx::Grammar> grammar;
    try {
        grammar.reset(Vrx::Grammar::parse(input, nullptr, false));
    } catch (const Fenwar::Exception&) {
    }
    std::fclose(input);
    return grammar;
}

void evaluateAsFeature(const Vrx::Graph& program)
{
    Vrx::Environment environment;
    environment.setVariable("IMAGE", Corrig::ImageValue(new Corrig::Image<float>(kSide, kSide, 3)));
    try {
        const std::unique_ptr<Corrig::OpGraph> feature(Corrig::OpGraph::fromGraph(program));
        (void)feature->evaluate(environment, false);
    } catch (const Fenwar::Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::silenceClassifier();
    // What the grammar's code prints goes nowhere.
    static std::ostringstream sink;
    Vrx::setOutputStream(&sink);
    sink.str("");
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::unique_ptr<Vrx::Grammar> grammar = parsed(text);
    if (!grammar)
        return 0;
    Fenwar::Random::global().seed(1);
    Vrx::Environment environment;
    try {
        Vrx::Deriver deriver(*grammar, environment);
        for (unsigned i = 0; i < grammar->productionCount() && i < kMostProductions; ++i) {
            const Vrx::Production* production = grammar->productionAt(i);
            if (production->isFunction())
                continue;
            try {
                const std::unique_ptr<Vrx::Graph> program(deriver.derive(production->getName()));
                evaluateAsFeature(*program);
            } catch (const Fenwar::Exception&) {
            }
        }
    } catch (const Fenwar::Exception&) {
    }
    return 0;
}
