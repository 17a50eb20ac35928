// The default feature grammar: every production the learning engine names derives programs
// that hold number literals only and evaluate to one band of the input's size.
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ClassifierTestSupport.h"
#include "PelornTestSupport.h"
#include "classifier/corrig/OpGraph.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/FeatureEvaluator.h"
#include "classifier/vrx/Deriver.h"
#include "classifier/vrx/Value.h"

namespace {

// Derives 200 random programs for a production and band count at a time, checks their leaves,
// evaluates them on a pattern image and counts how many different programs came up. A fresh
// environment supplies the variables the grammar reads, the deriver builds a tree from it, and the
// tree is turned into the operator graph that the evaluator runs. The text form of a program
// serves as its identity in the count.
struct Case {
    const char* production;
    int numBands;
};

// Nodes may be shared between parents, so a node already in seen ends the descent and is visited
// once.
void collectNodes(Vrx::Graph* node, std::set<Vrx::Graph*>& seen)
{
    if (!seen.insert(node).second)
        return;
    for (unsigned i = 0; i < node->childCount(); ++i)
        collectNodes(node->child(i), seen);
}

TEST(DefaultGrammarTest, EveryProductionDerivesProgramsThatEvaluateToOneBandOfTheInputSize)
{
    classifier_test::GermanLocale german; // numbers in the grammar never follow the process locale
    // A fixed seed makes the derived programs, and so the counts of distinct ones checked below,
    // the same from run to run.
    Fenwar::Random::global().seed(20261219);
    std::unique_ptr<Vrx::Grammar> grammar = pelorn_test::parseGrammarFile(pelorn_test::defaultGrammarPath());
    ASSERT_TRUE(grammar) << pelorn_test::defaultGrammarPath();
    auto input = pelorn_test::patternImage(32, 32, 3);
    auto classBand = pelorn_test::patternImage(32, 32, 1);
    for (const Case& c : {Case{"SimpleSpectralFeature", 3}, Case{"TextureFeature", 3}, Case{"MorphoFeature", 1},
                          Case{"MorphoFeature", 3}}) {
        std::set<std::string> distinct;
        for (int i = 0; i < 200; ++i) {
            Vrx::Environment environment;
            if (std::string(c.production) == "SimpleSpectralFeature") {
                // This production gets only a band index, which cycles through 0, 1 and 2 instead
                // of being drawn.
                environment.setVariable("BAND_INDEX", Vrx::NumberValue(double(i % 3)));
            } else {
                environment.setVariable("NUM_BANDS", Vrx::NumberValue(double(c.numBands)));
                environment.setVariable("SCALE", Vrx::NumberValue(double(Fenwar::Random::global().nextInt(4))));
            }
            Vrx::Deriver deriver(*grammar, environment);
            std::unique_ptr<Vrx::Graph> tree(deriver.derive(c.production));
            std::unique_ptr<Corrig::OpGraph> program(Corrig::OpGraph::fromGraph(*tree));
            // The tree goes before the program is used, so the program must hold all it needs by
            // itself.
            tree.reset();
            // Parameters are literals; the only variable is the input image.
            std::set<Vrx::Graph*> nodes;
            collectNodes(program.get(), nodes);
            for (Vrx::Graph* node : nodes) {
                if (node->kind() == Vrx::Graph::Variable) {
                    EXPECT_EQ(node->name(), "IMAGE") << c.production;
                } else if (node->kind() == Vrx::Graph::Literal) {
                    ASSERT_TRUE(node->value());
                    EXPECT_EQ(node->value()->typeCode(), Vrx::NumberType) << c.production;
                }
            }
            std::ostringstream text;
            text << *program;
            distinct.insert(text.str());

            // The image has to match the NUM_BANDS given to the grammar, or a derived band index
            // could lie outside it.
            const Corrig::Image<float>& image = c.numBands == 3 ? *input : *classBand;
            Pelorn::FeatureEvaluator evaluator;
            std::vector<Corrig::Image<float>*> out;
            std::vector<Corrig::OpGraph*> features{program.get()};
            ASSERT_NO_THROW(evaluator.computeFeatureImages(image, features, out)) << c.production << ": " << text.str();
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0]->getWidth(), 32) << text.str();
            EXPECT_EQ(out[0]->getHeight(), 32) << text.str();
            EXPECT_EQ(out[0]->getNumBands(), 1) << text.str();
            // The evaluator leaves the images in out to the caller, who deletes them.
            for (Corrig::Image<float>* o : out)
                delete o;
        }
        // Three band indices give exactly three programs, so nothing else in this production may
        // vary. The others draw parameters as well and must show more than 40 different programs
        // in 200.
        if (std::string(c.production) == "SimpleSpectralFeature")
            EXPECT_EQ(distinct.size(), 3u);
        else
            EXPECT_GT(distinct.size(), 40u) << c.production;
    }
}

} // namespace
