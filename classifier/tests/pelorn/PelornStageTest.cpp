// Learning stages: emptying, and the stored object "PelornStage" with its generator and
// classifier.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../ClassifierTestSupport.h"
#include "PelornTestSupport.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/pelorn/PelornStage.h"

namespace {

using classifier_test::CaptureHandler;
using classifier_test::recorded;
using classifier_test::restoreFrom;
using Pelorn::PelornStage;

// Builds a small classifier by hand: class c has the mean (c, 2c) and an inverse matrix with 1 + c
// on its diagonal, so class 1 has the mean (1, 2) and the diagonal 2. Every call makes a separate
// map, which lets the tests tell a kept classifier from an equal one by its address.
std::unique_ptr<Pntq::MahalanobisMap> twoClassMap()
{
    auto map = std::make_unique<Pntq::MahalanobisMap>();
    for (int c = 0; c < 2; ++c) {
        vnl_vector<double> mean(2);
        mean[0] = c;
        mean[1] = 2.0 * c;
        vnl_matrix<double> inverse(2, 2, 0.0);
        inverse(0, 0) = inverse(1, 1) = 1.0 + c;
        map->addClass(c, 1.0, mean, inverse, -1.0);
    }
    return map;
}

// Stages take a plain pointer to the solution, so the solution must outlive them; as a fixture
// member it does, because stages are locals of the test bodies. The grammar file is declared
// before the solution and is thus removed after it.
class PelornStageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed makes the programs drawn from the grammar the same on every run.
        Fenwar::Random::global().seed(99);
        Tamsk::Options o;
        o.set("grammar-file", grammar.path);
        solution.setOptions(o);
    }

    pelorn_test::GrammarFile grammar{"TextureFeature -> gaussSmooth(band(IMAGE, @[0:1:(NUM_BANDS - 1)], @SCALE), 1)\n"};
    Pelorn::PelornSolution solution;
};

TEST_F(PelornStageTest, ClearEmptiesEverythingButThePrograms)
{
    CaptureHandler capture;
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask, &capture); // the stage's stream ignores the mask
    PelornStage stage("Spectral/Textural", &solution, 0, 3);
    EXPECT_TRUE(stage.featuresChanged);
    EXPECT_EQ(stage.classifier, nullptr);
    // Clearing a stage that holds nothing must work too. The log shows that clear() goes on to
    // clearFeatureImages(). It is compared before anything else is done with the stage, since the
    // whole text has to match.
    stage.clear();
    EXPECT_EQ(capture.text(), "PelornStage::clear()\nPelornStage::clearFeatureImages()\n");
    stage.addFeatures(2, "TextureFeature");
    // Points at the generator's own list and not at a copy. clear() may therefore only drop the
    // pointer; the two programs must still be in the generator at the end.
    stage.activeFeatures = &stage.featureGenerator.createFeatures();
    stage.featureCosts.assign(2, 1e-6);
    stage.classifier = twoClassMap();
    // The images are handed over as plain pointers and the test never deletes them, so releasing
    // them is left to the stage. Key 7 below covers an entry without images.
    stage.featureImages[3] = {new Corrig::Image<float>(4, 4, 1), new Corrig::Image<float>(4, 4, 1)};
    stage.featureImages[7] = {};
    stage.savedFeatureImages[3] = new Corrig::Image<float>(4, 4, 1);
    stage.clear();
    EXPECT_EQ(stage.classifier, nullptr);
    EXPECT_EQ(stage.activeFeatures, nullptr);
    EXPECT_TRUE(stage.featureCosts.empty());
    EXPECT_TRUE(stage.featureImages.empty());
    EXPECT_TRUE(stage.savedFeatureImages.empty());
    EXPECT_EQ(stage.featureGenerator.getFeatures().size(), 2u);
}

TEST_F(PelornStageTest, StoredStageReadsBackWithZeroCosts)
{
    PelornStage stage("Spectral/Textural", &solution, 0, 3);
    stage.addFeatures(2, "TextureFeature");
    stage.activeFeatures = &stage.featureGenerator.createFeatures();
    stage.featureCosts = {2e-7, 3e-7};
    EXPECT_THROW(recorded(stage), Fenwar::UnexpectedException); // no classifier yet
    stage.classifier = twoClassMap();
    const std::string text = recorded(stage);
    // The text starts with the stage index and the name, in which the slash is stored as an entity
    // because the stored form is markup.
    EXPECT_NE(text.find("<obj id=\"PelornStage\">0 Spectral&sol;Textural"), std::string::npos) << text;

    // Built with another name, index and band count, and given a classifier and an image, so each
    // value checked below must come from the stored text or from the restore itself.
    PelornStage back("", &solution, 1, 0);
    back.classifier = twoClassMap();
    back.featureImages[0] = {new Corrig::Image<float>(2, 2, 1)};
    restoreFrom(back, text);
    EXPECT_EQ(back.name, "Spectral/Textural");
    EXPECT_EQ(back.stageIndex, 0);
    EXPECT_EQ(back.featureGenerator.getNumBands(), 3);
    // The restored stage must refer to its own generator's list, not to that of the stage it was
    // stored from.
    ASSERT_EQ(back.activeFeatures, &back.featureGenerator.getFeatures());
    ASSERT_EQ(back.activeFeatures->size(), 2u);
    EXPECT_TRUE((*back.activeFeatures)[1]->equals(*(*stage.activeFeatures)[1]));
    // Costs are not part of the stored text. Reading gives one zero for each active feature, here
    // two, although the source held 2e-7 and 3e-7.
    EXPECT_EQ(back.featureCosts, std::vector<double>({0.0, 0.0}));
    EXPECT_TRUE(back.featureImages.empty());
    ASSERT_NE(back.classifier, nullptr);
    EXPECT_EQ(recorded(*back.classifier), recorded(*stage.classifier));
    EXPECT_EQ(recorded(back), text);
}

TEST_F(PelornStageTest, DamagedStoredStages)
{
    PelornStage stage("Spectral", &solution, 1, 3);
    stage.classifier = twoClassMap();
    const std::string text = recorded(stage);

    PelornStage wrong("", &solution, 0, 0);
    wrong.classifier = twoClassMap();
    const Pntq::MahalanobisMap* kept = wrong.classifier.get();
    try {
        // The text holds a complete generator object where a stage object is expected, so the read
        // fails at the outer object.
        restoreFrom(wrong, recorded(stage.featureGenerator));
        FAIL();
    } catch (const Fenwar::IOException& e) {
        EXPECT_STREQ(e.what(), "Corrupted DataStream while restoring PelornStage");
    }
    EXPECT_EQ(wrong.classifier.get(), kept); // a stage that does not read stays as it was

    std::string noIndex = text;
    // Replaces the stored index with a letter; both strings are 11 characters long. The unreadable
    // index leaves the 4 given at construction in place, and the name after it is still read.
    noIndex.replace(noIndex.find(">1 Spectral"), 11, ">x Spectral");
    PelornStage atPosition("", &solution, 4, 0);
    restoreFrom(atPosition, noIndex);
    EXPECT_EQ(atPosition.stageIndex, 4);
    EXPECT_EQ(atPosition.name, "Spectral");

    // Has a classifier but an empty name, so it is the missing name that makes storing fail.
    PelornStage unnamed("", &solution, 0, 0);
    unnamed.classifier = twoClassMap();
    EXPECT_THROW(recorded(unnamed), Fenwar::UnexpectedException);
}

TEST_F(PelornStageTest, StoredStageThatFailsToReadLeavesTheStageAsItWas)
{
    CaptureHandler capture;
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask, &capture);
    // Differs from the target stage in name, index, bands and number of programs, so any value
    // taken over by a failed read would be noticed.
    PelornStage source("Morphological", &solution, 1, 2);
    source.addFeatures(1, "TextureFeature");
    source.activeFeatures = &source.featureGenerator.createFeatures();
    source.classifier = twoClassMap();
    const std::string text = recorded(source);

    PelornStage stage("Spectral/Textural", &solution, 0, 3);
    stage.addFeatures(2, "TextureFeature");
    stage.createInitialFeatures();
    stage.featureCosts = {2e-7, 3e-7};
    stage.classifier = twoClassMap();
    stage.featureImages[5] = {new Corrig::Image<float>(2, 2, 1), new Corrig::Image<float>(2, 2, 1)};
    const std::string before = recorded(stage);
    // A copy of the pointers. Comparing it later proves that the very same program objects are
    // still there, not equal ones created anew.
    const std::vector<Corrig::OpGraph*> programs = stage.featureGenerator.getFeatures();
    const Pntq::MahalanobisMap* map = stage.classifier.get();

    // Cut inside the classifier (after the generator has been read), at the generator's
    // start, and inside the stage's end.
    const size_t inMap = text.find("<obj id=\"MahalanobisMap\">") + 30;
    // Ten characters reach just past the opening quote of the object's id, so this cut leaves an
    // unfinished tag.
    const size_t inGenerator = text.find("<obj id=\"FeatureGenerator\">") + 10;
    // The last cut is the strictest: name, generator and classifier have all been read before the
    // end turns out to be damaged. A stage that took over its parts while reading would already be
    // changed by then.
    for (const size_t cut : {inMap, inGenerator, text.size() - 3}) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(restoreFrom(stage, text.substr(0, cut)), Fenwar::Exception);
        EXPECT_EQ(stage.name, "Spectral/Textural");
        EXPECT_EQ(stage.stageIndex, 0);
        EXPECT_EQ(stage.featureGenerator.getFeatures(), programs);
        ASSERT_EQ(stage.activeFeatures, &stage.featureGenerator.getFeatures());
        EXPECT_EQ(stage.featureCosts, std::vector<double>({2e-7, 3e-7}));
        EXPECT_EQ(stage.classifier.get(), map);
        ASSERT_EQ(stage.featureImages.count(5), 1u);
        EXPECT_EQ(stage.featureImages[5].size(), 2u);
        EXPECT_EQ(recorded(stage), before);
    }
    // The complete text is read into the stage that went through the failed attempts, and now
    // everything is replaced: one program, one zero cost and no images.
    restoreFrom(stage, text);
    EXPECT_EQ(stage.name, "Morphological");
    EXPECT_EQ(stage.stageIndex, 1);
    EXPECT_EQ(stage.featureGenerator.getFeatures().size(), 1u);
    EXPECT_EQ(stage.featureCosts, std::vector<double>({0.0}));
    EXPECT_TRUE(stage.featureImages.empty());
    EXPECT_EQ(recorded(stage), text);
}

} // namespace
