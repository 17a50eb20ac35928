// The feature generator: programs derived with NUM_BANDS and one drawn SCALE, duplicates
// rejected for nine tries, mutation with its one-level undo, and the stored object.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ClassifierTestSupport.h"
#include "PelornTestSupport.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/FeatureGenerator.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/vrx/Deriver.h"
#include "classifier/vrx/Value.h"

namespace {

using classifier_test::recorded;
using classifier_test::restoreFrom;
using Pelorn::FeatureGenerator;
using Programs = std::vector<Corrig::OpGraph*>;

// Checks how the generator fills, mutates, stores and restores its list of programs, in which the
// fixed ones come first and one derived program per listed name follows. useGrammar has to run
// before a test derives anything; addFeatures only lists names, and createFeatures makes the
// programs. program builds single programs from a one-rule grammar, for use as fixed features or
// as stored text. The storage tests write a generator with recorded, sometimes edit the text, and
// read it into another generator with restoreFrom.
std::unique_ptr<Corrig::OpGraph> program(const std::string& body)
{
    pelorn_test::GrammarFile file("p -> " + body + "\n");
    auto grammar = pelorn_test::parseGrammarFile(file.path);
    Vrx::Environment environment;
    Vrx::Deriver deriver(*grammar, environment);
    std::unique_ptr<Vrx::Graph> tree(deriver.derive("p"));
    return std::unique_ptr<Corrig::OpGraph>(Corrig::OpGraph::fromGraph(*tree));
}

// Argument i must be a number literal, since the result of the cast is used directly.
double literalArg(const Corrig::OpGraph* p, unsigned i)
{
    return dynamic_cast<const Vrx::NumberValue*>(p->getArg(i)->value())->getNumber();
}

class FeatureGeneratorTest : public ::testing::Test {
protected:
    // The generators draw from the global random source, so reseeding it before each test keeps
    // one test's draws from depending on another's.
    void SetUp() override { Fenwar::Random::global().seed(4711); }

    void useGrammar(const std::string& text)
    {
        file = std::make_unique<pelorn_test::GrammarFile>(text);
        Tamsk::Options o;
        o.set("grammar-file", file->path);
        solution.setOptions(o);
    }

    // Declared before solution, so it is destroyed after it and the grammar file object outlives
    // the solution that was given its path.
    std::unique_ptr<pelorn_test::GrammarFile> file;
    Pelorn::PelornSolution solution;
};

TEST_F(FeatureGeneratorTest, AGrammarOfOneProgramStillYieldsOneFeaturePerName)
{
    useGrammar("TextureFeature -> band(IMAGE, 0, 0)\n");
    FeatureGenerator g(3, &solution);
    g.addFeatures(3, "TextureFeature");
    // A count of 0 is accepted and lists nothing, so the total stays at three.
    g.addFeatures(0, "TextureFeature");
    const Programs& features = g.createFeatures();
    ASSERT_EQ(features.size(), 3u);
    EXPECT_TRUE(features[0]->equals(*features[2])); // duplicates taken on the tenth try
    // Equal programs are still separate objects, one for each name.
    EXPECT_NE(features[0], features[1]);
}

// The settings give the counts unchecked; a stage refuses to list more programs than it could
// ever evaluate, before it allocates their names.
TEST_F(FeatureGeneratorTest, CountsBeyondTheStagesBoundAreRefusedAndAddNothing)
{
    useGrammar("TextureFeature -> band(IMAGE, 0, 0)\n");
    FeatureGenerator g(3, &solution);
    // The fixed program counts towards the bound as well, so from here on only kMaxFeatures - 1
    // names fit.
    g.addFixedFeature(program("band(IMAGE, 0, 0)").release());
    EXPECT_THROW(g.addFeatures(50'000'000, "TextureFeature"), Fenwar::UnexpectedException);
    // This is the largest 32-bit unsigned value: added to the one fixed program in 32 bits it
    // would wrap round to 0 and seem to fit.
    EXPECT_THROW(g.addFeatures(4294967295u, "TextureFeature"), Fenwar::UnexpectedException);
    EXPECT_THROW(g.addFeatures(FeatureGenerator::kMaxFeatures, "TextureFeature"), Fenwar::UnexpectedException);
    // One fixed program and kMaxFeatures - 2 names leave room for exactly one more. Adding two is
    // refused as a whole, and adding one then still succeeds, which shows that the refusal listed
    // nothing.
    g.addFeatures(FeatureGenerator::kMaxFeatures - 2, "TextureFeature");
    EXPECT_THROW(g.addFeatures(2, "TextureFeature"), Fenwar::UnexpectedException);
    g.addFeatures(1, "TextureFeature");
    EXPECT_EQ(g.getProductions().size(), FeatureGenerator::kMaxFeatures - 1);
}

TEST_F(FeatureGeneratorTest, ScaleIsDrawnOncePerNewFeatureAndStaysInRange)
{
    // With 3 bands the first expression gives 0, so programs of this grammar can differ in their
    // scale alone.
    useGrammar("T -> band(IMAGE, @(NUM_BANDS - 3), @SCALE)\n");
    FeatureGenerator g(3, &solution);
    g.addFeatures(3, "T");
    const Programs& features = g.createFeatures();
    std::set<double> present;
    for (const Corrig::OpGraph* f : features) {
        EXPECT_EQ(literalArg(f, 1), 0.0); // NUM_BANDS is bound
        present.insert(literalArg(f, 2));
    }
    ASSERT_GE(present.size(), 2u);
    // The share of duplicates tells how often the scale is drawn. With two of the four scales
    // present, one draw per feature gives about half duplicates, or 100 in 200; a new draw for
    // each of ten tries would leave about 1 in 1000.
    int duplicates = 0;
    std::set<double> drawn;
    for (int i = 0; i < 200; ++i) {
        std::unique_ptr<Corrig::OpGraph> p(g.newFeature("T"));
        const double scale = literalArg(p.get(), 2);
        drawn.insert(scale);
        duplicates += g.isDuplicate(*p) ? 1 : 0;
    }
    // The maximum scale of 3 is itself drawn, so there are four possible values.
    EXPECT_EQ(drawn, std::set<double>({0, 1, 2, 3}));
    // With one scale for all ten tries a scale already present can only give a duplicate;
    // a new scale per try would find a free one nearly always.
    EXPECT_NEAR(duplicates / 200.0, present.size() / 4.0, 0.12);
}

TEST_F(FeatureGeneratorTest, FixedFeaturesComeFirstAndStayTheSameObjects)
{
    useGrammar("T -> gaussSmooth(band(IMAGE, 0, @SCALE), @[1:1:3])\n");
    FeatureGenerator g(1, &solution);
    // With neither fixed programs nor names there is nothing to make, and the result is an empty
    // list, not an error.
    EXPECT_TRUE(g.createFeatures().empty());
    Corrig::OpGraph* fixed = program("band(IMAGE, 0, 0)").release();
    g.addFixedFeature(fixed);
    EXPECT_EQ(g.createFeatures(), Programs({fixed}));
    g.addFeatures(2, "T");
    const Programs first = g.createFeatures();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], fixed);
    const Programs second = g.createFeatures();
    EXPECT_EQ(second[0], fixed);
    // clear empties the three lists but keeps the band count and the maximum scale, so the
    // generator can be filled again.
    g.clear();
    EXPECT_TRUE(g.getFeatures().empty());
    EXPECT_TRUE(g.getFixedFeatures().empty());
    EXPECT_TRUE(g.getProductions().empty());
    EXPECT_EQ(g.getNumBands(), 1);
    EXPECT_EQ(g.getMaxScale(), 3);
}

TEST_F(FeatureGeneratorTest, MutateThenUndoLeavesTheVeryProgramsInPlace)
{
    useGrammar("T -> gaussSmooth(band(IMAGE, @[0:1:2], @SCALE), @[1:1:3])\n");
    FeatureGenerator g(3, &solution);
    g.addFixedFeature(program("band(IMAGE, 0, 0)").release());
    // A fixed program may not be mutated, so having only fixed ones counts as having none. The
    // call is repeated below to read the message.
    EXPECT_THROW(g.mutate(), Fenwar::UnexpectedException);
    try {
        g.mutate();
    } catch (const Fenwar::UnexpectedException& e) {
        EXPECT_STREQ(e.what(), "FeatureGenerator::mutate() invoked when there are no non-fixed features!");
    }
    g.addFeatures(1, "T");
    g.createFeatures();
    // Copies the pointers, so the later comparisons ask for the very same objects and not just for
    // equal programs.
    const Programs before = g.getFeatures();
    EXPECT_EQ(g.mutate(), 1); // the one evolvable feature, right after the fixed one
    EXPECT_EQ(g.getUndoFeature(), before[1]);
    EXPECT_NE(g.getFeatures()[1], before[1]);
    g.undoMutation();
    EXPECT_EQ(g.getFeatures(), before);
    EXPECT_EQ(g.getUndoFeature(), nullptr);
    g.undoMutation(); // nothing held: nothing happens
    EXPECT_EQ(g.getFeatures(), before);

    g.mutate();
    // This is the replacement made by the first mutation. The second mutation makes it the spare,
    // and undoing goes back to it, not to the program before it.
    Corrig::OpGraph* kept = g.getFeatures()[1];
    g.mutate();
    EXPECT_EQ(g.getUndoFeature(), kept); // the first replaced program is gone
    g.undoMutation();
    EXPECT_EQ(g.getFeatures()[1], kept);
}

TEST_F(FeatureGeneratorTest, AnEmptyGeneratorStoresItsFiveNumbers)
{
    FeatureGenerator g(4, &solution);
    const std::string text = recorded(g);
    // The numbers are the band count, the maximum scale, and the counts of fixed programs, names
    // and active programs.
    EXPECT_NE(text.find("<obj id=\"FeatureGenerator\">4 3 0 0 0"), std::string::npos) << text;
    // Built with 0 bands, so the 4 read below can come only from the stored text.
    FeatureGenerator back(0, &solution);
    restoreFrom(back, text);
    EXPECT_EQ(back.getNumBands(), 4);
    EXPECT_EQ(back.getMaxScale(), 3);
    EXPECT_TRUE(back.getFeatures().empty());
    EXPECT_EQ(recorded(back), text);
}

TEST_F(FeatureGeneratorTest, StoredProgramsNamesAndScaleReadBack)
{
    useGrammar("T -> gaussSmooth(band(IMAGE, @[0:1:2], @SCALE), @[1:1:3])\n");
    FeatureGenerator g(3, &solution);
    g.addFixedFeature(program("band(IMAGE, 1, 0)").release());
    g.addFeatures(2, "T");
    g.createFeatures();
    g.mutate(); // a spare program is not stored
    const std::string text = recorded(g);
    FeatureGenerator back(0, &solution);
    // This fixed program differs from the stored one and must be replaced by the restore, not kept
    // beside it.
    back.addFixedFeature(program("band(IMAGE, 2, 0)").release());
    restoreFrom(back, text);
    ASSERT_EQ(back.getFeatures().size(), 3u);
    // The active list points to the restored fixed program itself and does not hold a second copy
    // of it.
    EXPECT_EQ(back.getFeatures()[0], back.getFixedFeatures()[0]);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(back.getFeatures()[i]->equals(*g.getFeatures()[i])) << i;
    EXPECT_EQ(back.getProductions(), g.getProductions());
    EXPECT_EQ(back.getUndoFeature(), nullptr);
    // Storing the restored generator must give the same text again, character for character.
    EXPECT_EQ(recorded(back), text);

    back.mutate(); // a spare program held when a restore comes is deleted with the rest
    restoreFrom(back, text);
    EXPECT_EQ(back.getUndoFeature(), nullptr);
    EXPECT_EQ(recorded(back), text);

    std::string scaled = text;
    // The leading > ties the match to the numbers right after the opening tag. Only the second
    // number changes, from 3 to 5, so the counts still add up and the stored scale is taken over.
    scaled.replace(scaled.find(">3 3 1 2 3"), 10, ">3 5 1 2 3");
    restoreFrom(back, scaled);
    EXPECT_EQ(back.getMaxScale(), 5);

    // Without names, the active list is made up of the fixed programs alone, and after a restore
    // it must again hold the same objects in the same order.
    FeatureGenerator fixedOnly(2, &solution);
    fixedOnly.addFixedFeature(program("band(IMAGE, 0, 0)").release());
    fixedOnly.addFixedFeature(program("band(IMAGE, 1, 0)").release());
    fixedOnly.createFeatures();
    FeatureGenerator fixedBack(0, &solution);
    restoreFrom(fixedBack, recorded(fixedOnly));
    ASSERT_EQ(fixedBack.getFeatures().size(), 2u);
    EXPECT_EQ(fixedBack.getFeatures(), Programs(fixedBack.getFixedFeatures().begin(), fixedBack.getFixedFeatures().end()));
}

TEST_F(FeatureGeneratorTest, ProductionNamesSurviveTheEscapes)
{
    FeatureGenerator g(1, &solution);
    // The name contains a space and the characters that mark tags and attributes, which would
    // break up the stored text if they were written as they are.
    g.addFeatures(1, "a b<c>&\"d\"=e/f");
    const std::string text = recorded(g); // no programs: the active list is empty
    FeatureGenerator back(1, &solution);
    std::string consistent = text;
    // Raises the active count from 0 to 1 to match the one name, then puts one program before the
    // last end marker, so the text describes a generator whose features have been made.
    consistent.replace(consistent.find("1 3 0 1 0"), 9, "1 3 0 1 1");
    consistent.insert(consistent.rfind("</obj>"), recorded(*program("band(IMAGE, 0, 0)")));
    restoreFrom(back, consistent);
    EXPECT_EQ(back.getProductions(), std::vector<std::string>({"a b<c>&\"d\"=e/f"}));
}

TEST_F(FeatureGeneratorTest, CountsThatDoNotAddUpAreRefused)
{
    FeatureGenerator g(3, &solution);
    g.addFixedFeature(program("band(IMAGE, 0, 0)").release());
    g.createFeatures();
    const std::string text = recorded(g); // "3 3 1 0 1"
    // The active count must equal fixed programs plus names: 1 + 0 is not 2, 2 + 0 is not 1, and 1
    // + 1 is not 1. The last two cases are a count that is no number and a negative one.
    for (const char* counts : {"3 3 1 0 2", "3 3 2 0 1", "3 3 1 1 1", "3 3 x 0 1", "3 3 1 0 -1"}) {
        std::string bad = text;
        bad.replace(bad.find("3 3 1 0 1"), 9, counts);
        FeatureGenerator target(1, &solution);
        try {
            // Reaching the line after the restore means that the bad counts were accepted.
            restoreFrom(target, bad);
            FAIL() << counts;
        } catch (const Fenwar::IOException& e) {
            EXPECT_STREQ(e.what(), "Corrupted DataStream while restoring FeatureGenerator") << counts;
        }
    }
}

TEST_F(FeatureGeneratorTest, AGeneratorStoredBeforeItsFeaturesWereMadeReadsBack)
{
    FeatureGenerator g(2, &solution);
    g.addFixedFeature(program("band(IMAGE, 1, 0)").release());
    g.addFeatures(2, "a b<c>&\"d\"=e/f");
    // An active count of 0 is accepted although 1 + 2 programs are listed, because it stands for
    // features not made yet.
    const std::string text = recorded(g); // "2 3 1 2 0": no active list yet
    FeatureGenerator back(0, &solution);
    restoreFrom(back, text);
    EXPECT_EQ(back.getProductions(), g.getProductions());
    ASSERT_EQ(back.getFixedFeatures().size(), 1u);
    EXPECT_TRUE(back.getFixedFeatures()[0]->equals(*g.getFixedFeatures()[0]));
    EXPECT_TRUE(back.getFeatures().empty());
    EXPECT_EQ(recorded(back), text);
}

TEST_F(FeatureGeneratorTest, AStreamThatFailsLeavesTheGeneratorAsItWas)
{
    useGrammar("T -> gaussSmooth(band(IMAGE, @[0:1:2], @SCALE), @[1:1:3])\n");
    FeatureGenerator source(3, &solution);
    source.addFixedFeature(program("band(IMAGE, 0, 0)").release());
    source.addFeatures(2, "T");
    source.createFeatures();
    const std::string text = recorded(source); // "3 3 1 2 3 ..."
    const std::string otherObject = recorded(*program("band(IMAGE, 0, 0)"));
    // The last text announces three programs but holds one. Its 5 bands and scale 4 differ from
    // the target's 3 and 3, so numbers taken over before the failure would show.
    const std::string damaged[] = {
        "<obj id=\"Other\"></obj>",              // another object where the generator belongs
        text.substr(0, text.rfind("</obj>")),   // the end marker is missing
        text.substr(0, text.size() / 2),        // cut inside a program
        "<obj id=\"FeatureGenerator\">5 4 1 2 3" + otherObject + "</obj>", // too few programs
    };
    for (const std::string& bad : damaged) {
        FeatureGenerator target(3, &solution);
        target.addFixedFeature(program("band(IMAGE, 2, 0)").release());
        target.addFeatures(1, "T");
        target.createFeatures();
        // Gives the target a spare program, so that the undo state is also covered when the
        // restore fails.
        target.mutate();
        // The pointers are noted before the restore, because the target must keep its own objects
        // and not rebuild equal ones.
        const Programs features = target.getFeatures();
        const Programs fixed(target.getFixedFeatures().begin(), target.getFixedFeatures().end());
        const Corrig::OpGraph* spare = target.getUndoFeature();
        const std::string before = recorded(target);
        EXPECT_THROW(restoreFrom(target, bad), Fenwar::Exception) << bad;
        EXPECT_EQ(target.getFeatures(), features) << bad;
        EXPECT_EQ(Programs(target.getFixedFeatures().begin(), target.getFixedFeatures().end()), fixed);
        EXPECT_EQ(target.getProductions(), std::vector<std::string>({"T"}));
        EXPECT_EQ(target.getUndoFeature(), spare);
        EXPECT_EQ(target.getNumBands(), 3);
        EXPECT_EQ(target.getMaxScale(), 3);
        // The stored text covers the programs' contents too, which the pointer comparisons above
        // do not.
        EXPECT_EQ(recorded(target), before) << bad;
        target.undoMutation(); // the spare program is still the one to put back
        EXPECT_EQ(target.getUndoFeature(), nullptr);
    }
}

} // namespace
