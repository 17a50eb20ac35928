/*
 * Tests how a learning engine describes itself: its options with their groups and ranges, and its
 * named presets. The first tests fill an EngineInfo or OptionInfo by hand to fix the rules for
 * groups, range texts and copies. The last one goes through a small engine, whose constructor
 * fills the description and whose solutions start from the first preset.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/tamsk/EngineInfo.h"

using namespace Tamsk;

namespace {

using Texts = std::vector<std::string>;

// A solution of the test engine: it starts from the engine's first preset.
class TestSolution : public Solution {
public:
    // Takes its own copy, so changing a solution's options leaves the engine's preset alone.
    explicit TestSolution(const Options& start) : options(start) {}
    bool isTrained() const override { return false; }
    Options options;
};

// Describes itself the way the learning engine does: texts, descriptors, then two presets.
class TestEngine : public Engine {
public:
    TestEngine()
    {
        info.setId("pelorn");
        info.setTitle("Pelorn Pixel Classifier");
        info.setDescription("The Pelorn learning engine for pixel classification.");
        info.configurable = true;
        info.addOption(OptionInfo("grammar-file", "Grammar File", "Attribute Extraction", OptionInfo::TEXT, ""));
        // For a choice, each comma-separated piece is a name and its value joined by a colon; it
        // is kept as one token and not split further.
        info.addOption(OptionInfo("mahalanobis-mode", "Cluster Modeling", "Statistical Classifier", OptionInfo::CHOICE,
                                  "Independent:0,Uniform:1,Semi-Uniform:2"));
        info.addOption(
            OptionInfo("regularization", "Regularization", "Statistical Classifier", OptionInfo::NUMBER, "0,1,0.01"));
        info.addOption(
            OptionInfo("stop-if-stalled", "Terminate Training If Stalled", "Miscellaneous", OptionInfo::BOOLEAN, ""));
        // One set serves both presets. That works because addPreset copies it, and so the second
        // preset also carries the grammar-file set here.
        Options defaults;
        defaults.set("grammar-file", "pelorn-std.vrx");
        defaults.set("feature-processing", true);
        defaults.set("include-raw-features", false);
        defaults.set("morpho-processing", true);
        info.addPreset("Default", defaults);
        defaults.set("feature-processing", false);
        defaults.set("include-raw-features", true);
        defaults.set("morpho-processing", false);
        info.addPreset("Pure Spectral", defaults);
    }
    // Relies on the constructor having added a preset; with none, at(0) would throw.
    std::unique_ptr<Solution> newSolution() override { return std::make_unique<TestSolution>(info.presetOptions.at(0)); }
    // Returns a reference into the engine, valid only as long as the engine lives.
    const EngineInfo& getInfo() const override { return info; }

private:
    EngineInfo info;
};

} // namespace

TEST(EngineInfoTest, GroupsInOrderOfFirstAppearance)
{
    EngineInfo info;
    // Six options yield five groups: the second A adds none, while a differs from A by case and
    // the empty name counts as a group of its own.
    for (const char* group : {"A", "B", "A", "C", "a", ""})
        info.addOption(OptionInfo("k", "label", group, OptionInfo::TEXT, ""));
    EXPECT_EQ(info.groups, (Texts{"A", "B", "C", "a", ""}));
    ASSERT_EQ(info.options.size(), 6u);
    EXPECT_EQ(info.options[2].group, "A");
    EXPECT_EQ(info.options[0].key, info.options[1].key);  // keys are not compared
    EXPECT_FALSE(info.configurable);
}

TEST(EngineInfoTest, RangeTextsBecomeTrimmedTokens)
{
    struct Case {
        const char* range;
        Texts tokens;
    };
    // Tokens lose surrounding blanks, tabs and line ends, and empty pieces disappear, so ",a,,b,"
    // gives just a and b, and an empty text gives no tokens.
    const Case cases[] = {
        {"Independent:0,Uniform:1,Semi-Uniform:2", {"Independent:0", "Uniform:1", "Semi-Uniform:2"}},
        {"0,1,0.01", {"0", "1", "0.01"}},
        {" 0 ,\t1\r\n, 2 ", {"0", "1", "2"}},
        {",a,,b,", {"a", "b"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OptionInfo("k", "l", "g", OptionInfo::CHOICE, c.range).range, c.tokens) << c.range;

    OptionInfo original("k", "l", "g", 7, "x,y");
    OptionInfo copy(original);
    // Changes to the copy must not reach the original; the assignment further down then replaces
    // the label and range as a whole.
    copy.range.push_back("z");
    copy.label = "other";
    EXPECT_EQ(original.range, (Texts{"x", "y"}));
    EXPECT_EQ(original.label, "l");
    EXPECT_EQ(original.type, 7);
    original = copy;
    EXPECT_EQ(original.range, (Texts{"x", "y", "z"}));
}

TEST(EngineInfoTest, APresetIsACopyOfTheCallersSet)
{
    EngineInfo info;
    Options mine;
    mine.set("padding", 16);
    info.addPreset("Default", mine);
    // Changed after the preset was added: the preset must still hold 16 and just one entry.
    mine.set("padding", 8);
    mine.set("extra", true);
    // A repeated name is not an error and replaces nothing; names and option sets stay parallel by
    // index.
    info.addPreset("Default", Options());
    EXPECT_EQ(info.presetNames, (Texts{"Default", "Default"}));
    ASSERT_EQ(info.presetOptions.size(), 2u);
    EXPECT_EQ(info.presetOptions[0].getInt("padding", 0), 16);
    EXPECT_EQ(info.presetOptions[0].entries().size(), 1u);
    EXPECT_TRUE(info.presetOptions[1].entries().empty());
}

TEST(EngineInfoTest, TheTestEngineDescribesItselfAndStartsSolutionsFromItsFirstPreset)
{
    TestEngine engine;
    const EngineInfo& info = engine.getInfo();
    EXPECT_EQ(info.id, "pelorn");
    EXPECT_EQ(info.groups, (Texts{"Attribute Extraction", "Statistical Classifier", "Miscellaneous"}));
    EXPECT_EQ(info.presetNames, (Texts{"Default", "Pure Spectral"}));
    // The fallback is the opposite of the expected value here and in the next check, so a missing
    // key would fail and not pass by accident.
    EXPECT_TRUE(info.presetOptions[0].getBool("feature-processing", false));
    EXPECT_FALSE(info.presetOptions[1].getBool("feature-processing", true));
    EXPECT_TRUE(info.configurable);

    const std::unique_ptr<Solution> solution = engine.newSolution();
    const auto* test = dynamic_cast<const TestSolution*>(solution.get());
    // Ends the test if the solution is of another type, as the next line dereferences the pointer.
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->options == info.presetOptions[0]);
}
