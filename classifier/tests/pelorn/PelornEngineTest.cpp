// The learning engine: typed option texts, the one engine and its description, new solutions
// with their 24 settings, setOptions' reading and limits, reset, factory registration and the
// grammar loader.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ClassifierTestSupport.h"
#include "PelornTestSupport.h"
#include "classifier/fenwar/Factory.h"
#include "classifier/pelorn/PelornEngine.h"
#include "classifier/pelorn/PelornSolution.h"

namespace {

using classifier_test::CaptureHandler;
using classifier_test::GermanLocale;
using Pelorn::PelornSolution;
using Texts = std::vector<std::string>;

// Each search restarts one character after the last hit, so overlapping matches count separately:
// "aa" is found twice in "aaa". The loop ends when find returns npos.
size_t count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

TEST(OptionSettersTest, TextFormsOfEveryType)
{
    GermanLocale german; // the texts never follow the process locale
    Tamsk::Options o;
    o.set("regularization", 0.1);
    o.set("atr-lambda", 0.5);
    // Doubles are written with six fixed decimals and no exponent. 4e-7 is below half of the last
    // decimal and so becomes "0.000000", while 1e20 is written out with all of its digits.
    o.set("tiny", 4e-7);
    o.set("huge", 1e20);
    o.set("negative", -2.5);
    o.set("flag", true);
    o.set("signed", int32_t(-42));
    // The largest 32-bit value shows that the unsigned overload keeps its type; passed through a
    // signed integer it would be written as "-1".
    o.set("unsigned", uint32_t(4294967295u));
    o.set("empty", std::string());
    EXPECT_EQ(o.find("regularization", ""), "0.100000");
    EXPECT_EQ(o.find("atr-lambda", ""), "0.500000");
    EXPECT_EQ(o.find("tiny", ""), "0.000000");
    EXPECT_EQ(o.find("huge", ""), "100000000000000000000.000000");
    EXPECT_EQ(o.find("negative", ""), "-2.500000");
    EXPECT_EQ(o.find("flag", ""), "true");
    EXPECT_EQ(o.find("signed", ""), "-42");
    EXPECT_EQ(o.find("unsigned", ""), "4294967295");
    // An empty text is a stored value and not an absent key. The entry is counted, and find
    // returns the empty text instead of the fallback "x".
    EXPECT_EQ(o.entries().count("empty"), 1u);
    EXPECT_EQ(o.find("empty", "x"), "");

    o.set("flag", false);
    EXPECT_EQ(o.find("flag", ""), "false");
    // The two objects are changed in opposite directions after the copy, so storage shared between
    // them would show up in one of the two checks below.
    Tamsk::Options copy(o);
    copy.set("flag", true);
    o.set("signed", int32_t(7));
    EXPECT_EQ(o.find("flag", ""), "false");
    EXPECT_EQ(copy.find("signed", ""), "-42");
}

TEST(PelornEngineTest, OneEngineIsCreatedOnceAndAlwaysLogs)
{
    // A fresh process of its own, so that this is the engine's first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process that reports through its exit code. The log is copied
    // before instance() is called, so only the two getPelornEngine() calls can add to the counts:
    // one "Creating" line and two "Returning" lines. The text is then written to std::cerr because
    // the handler has captured it, and the death test matches its pattern against the child's
    // stderr.
    EXPECT_EXIT(
        {
            CaptureHandler capture;
            Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask, &capture);
            Tamsk::Engine& first = Pelorn::getPelornEngine();
            Tamsk::Engine& second = Pelorn::getPelornEngine();
            const std::string text = capture.text();
            const bool ok = &first == &second && &first == &Pelorn::PelornEngine::instance() &&
                            count(text, "Creating PelornEngine singleton\n") == 1 &&
                            count(text, "Returning pointer to PelornEngine singleton\n") == 2 &&
                            text.find("Creating") < text.find("Returning");
            std::cerr << text;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Creating PelornEngine singleton");
}

TEST(PelornEngineTest, DescriptionOptionsGroupsAndPresets)
{
    const Tamsk::EngineInfo& info = Pelorn::PelornEngine::instance().getInfo();
    EXPECT_EQ(info.id, "pelorn");
    EXPECT_EQ(info.title, "Pelorn Pixel Classifier");
    EXPECT_EQ(info.description, "The Pelorn learning engine for pixel classification.");
    EXPECT_TRUE(info.configurable);
    Texts keys;
    for (const Tamsk::OptionInfo& option : info.options)
        keys.push_back(option.key);
    // The order of the options is part of the expectation, and the checks below address them by
    // position: 3 is "grammar-file", 8 "mahalanobis-mode", 9 "regularization", 14 "max-stall-time"
    // and 17 "focus-of-attention". An option inserted in the middle shifts these indexes.
    EXPECT_EQ(keys, Texts({"feature-processing", "include-raw-features", "morpho-processing", "grammar-file",
                           "initial-textural-features", "initial-morpho-features", "max-features",
                           "morpho-cycle-interval", "mahalanobis-mode", "regularization", "optimize-priors",
                           "random-seed", "max-pixels", "max-iterations", "max-stall-time", "stop-if-stalled",
                           "show-best-so-far", "focus-of-attention"}));
    EXPECT_EQ(info.groups, Texts({"Attribute Extraction", "Statistical Classifier", "Miscellaneous"}));
    EXPECT_EQ(info.options[8].range, Texts({"Independent:0", "Uniform:1", "Semi-Uniform:2"}));
    EXPECT_EQ(info.options[9].range, Texts({"0", "1", "0.01"}));
    EXPECT_EQ(info.options[9].type, Tamsk::OptionInfo::NUMBER);
    EXPECT_TRUE(info.options[3].range.empty());
    EXPECT_EQ(info.options[3].type, Tamsk::OptionInfo::TEXT);
    EXPECT_EQ(info.options[14].range, Texts({"1", "99999"}));
    EXPECT_EQ(info.options[17].label, "Use Focus of Attention metric");
    // The range text is split at commas, the pieces are trimmed of blanks and tabs, and empty
    // pieces are dropped. " 1 ,, 20\t," has four pieces, of which "1" and "20" remain.
    EXPECT_EQ(Tamsk::OptionInfo("k", "K", "G", 2, " 1 ,, 20\t,").range, Texts({"1", "20"}));

    // This has to be an assertion that stops the test, since presetOptions is indexed with 0 and 1
    // afterwards.
    ASSERT_EQ(info.presetNames, Texts({"Default", "Pure Spectral"}));
    const Tamsk::Options& defaults = info.presetOptions[0];
    // A preset holds more keys than the 18 described options: "atr-lambda" and "padding" are set
    // here although no descriptor names them.
    EXPECT_EQ(defaults.entries().size(), 22u);
    EXPECT_EQ(defaults.find("regularization", ""), "0.100000");
    EXPECT_EQ(defaults.find("atr-lambda", ""), "0.500000");
    EXPECT_EQ(defaults.find("grammar-file", ""), "pelorn-std.vrx");
    EXPECT_EQ(defaults.find("padding", ""), "16");
    EXPECT_EQ(defaults.find("max-pixels", ""), "1000000");
    // Collects the entries of the second preset whose value is not that of the defaults. A key
    // unknown to the defaults would be compared with the empty fallback and so be listed too. The
    // expected list follows the iteration order of entries().
    Texts differing;
    for (const auto& [key, value] : info.presetOptions[1].entries())
        if (defaults.find(key, "") != value)
            differing.push_back(key + "=" + value);
    EXPECT_EQ(info.presetOptions[1].entries().size(), 22u);
    EXPECT_EQ(differing, Texts({"feature-processing=false", "include-raw-features=true", "morpho-processing=false"}));
}

TEST(PelornSolutionTest, NewSolutionsHoldTheDefaultSettings)
{
    CaptureHandler capture;
    // Declared outside the block because the messages of the construction are checked after the
    // handler has been emptied and the solution destroyed.
    std::string log;
    {
        Fenwar::Msg::GlobalScope scope(0xFFFF, &capture);
        // Declared after the message scope and therefore destroyed before it, so the messages of
        // the destructor still reach the capture handler.
        std::unique_ptr<Tamsk::Solution> made = Pelorn::getPelornEngine().newSolution();
        log = capture.text();
        ASSERT_TRUE(dynamic_cast<PelornSolution*>(made.get()));
        EXPECT_FALSE(made->isTrained());
        const Tamsk::Options options = made->getOptions();
        const Tamsk::Options& defaults = Pelorn::PelornEngine::instance().getInfo().presetOptions[0];
        // The 22 keys of the default preset plus "pixel-size" and "number-of-classes", which the
        // preset does not hold and which are checked separately below.
        EXPECT_EQ(options.entries().size(), 24u);
        // The fallback "(absent)" tells a missing key from one that is stored with an empty text.
        for (const auto& [key, value] : defaults.entries())
            EXPECT_EQ(options.find(key, "(absent)"), value) << key;
        EXPECT_EQ(options.find("pixel-size", ""), "0.000000");
        EXPECT_EQ(options.find("number-of-classes", ""), "0");
        EXPECT_EQ(options.find("mahalanobis-mode", ""), "1");
        // Emptied while the solution is still alive, so whatever the handler holds after the block
        // was printed by the destruction alone.
        capture.pieces.clear();
    }
    const size_t constructing = log.find("Constructing untrained PelornSolution object\n");
    // Stops here if the message is missing, because npos is larger than any position and the
    // comparison on the next line would then prove nothing.
    ASSERT_NE(constructing, std::string::npos) << log;
    EXPECT_LT(log.find("Creating new PelornSolution object\n"), constructing);
    EXPECT_GT(log.find("PelornSolution::reset() - Forgetting everything...\n"), constructing);
    EXPECT_EQ(count(capture.text(), "PelornSolution::reset() - Forgetting everything...\n"), 1u); // the destructor's
    std::unique_ptr<Tamsk::Solution> other = Pelorn::getPelornEngine().newSolution();
    EXPECT_NE(other.get(), nullptr);
}

TEST(PelornSolutionTest, SetOptionsReadsTextsTheCWay)
{
    // German number format uses a decimal comma, so "12.9" or "0.25" would be cut at the point if
    // the reader followed the process locale.
    GermanLocale german;
    PelornSolution s;
    struct Case {
        const char* key;
        const char* text;
        const char* back;
    };
    // Numbers are read from the longest valid start of the text: " 1e2px" gives 100, "0x10" stops
    // at the x and gives 0, and "abc" gives 0. Fractions are cut off for integer settings, and -1
    // wraps to 4294967295 in an unsigned setting but stays -1 in the signed "mahalanobis-mode".
    // Only the exact text "true" switches a flag on. The three "optimize-priors" rows share one
    // solution, so "yes" has to turn a flag off that the row before had turned on.
    for (const Case& c : {Case{"max-iterations", "12.9", "12"}, Case{"max-iterations", "-1", "4294967295"},
                          Case{"max-iterations", "abc", "0"}, Case{"max-iterations", "0x10", "0"},
                          Case{"max-iterations", "inf", "0"}, Case{"max-iterations", "nan", "0"},
                          Case{"padding", " 1e2px", "100"}, Case{"mahalanobis-mode", "2.7", "2"},
                          Case{"mahalanobis-mode", "-1", "-1"}, Case{"regularization", "0.1234567", "0.123457"},
                          Case{"optimize-priors", "TRUE", "false"}, Case{"optimize-priors", "true", "true"},
                          Case{"optimize-priors", "yes", "false"}, Case{"pixel-size", "0.25", "0.250000"},
                          Case{"padding", "96", "96"}, Case{"number-of-classes", "3", "3"},
                          Case{"grammar-file", "", ""}, Case{"grammar-file", "mine.vrx", "mine.vrx"}}) {
        // Each case sets a single key in a fresh object. All cases go to the same solution, whose
        // other settings stay as earlier rows left them.
        Tamsk::Options o;
        o.set(c.key, std::string(c.text));
        s.setOptions(o);
        EXPECT_EQ(s.getOptions().find(c.key, "(absent)"), c.back) << c.key << " " << c.text;
    }
    Tamsk::Options keep;
    // An empty text leaves a flag as it is, whereas the empty "grammar-file" in the table above
    // replaces the stored name. The unknown key "foo" is ignored and does not come back from
    // getOptions.
    keep.set("optimize-priors", std::string());
    keep.set("foo", "bar");
    const bool priors = s.optimizePriors;
    s.setOptions(keep);
    EXPECT_EQ(s.optimizePriors, priors);
    EXPECT_EQ(s.getOptions().entries().count("foo"), 0u);
    const Tamsk::Options before = s.getOptions();
    // Keys that are absent from the given options are not reset to their defaults, so an empty set
    // changes nothing.
    s.setOptions(Tamsk::Options());
    EXPECT_EQ(s.getOptions(), before);
}

TEST(PelornSolutionTest, OnlyIntervalsThatWouldStallTrainingAreRaised)
{
    PelornSolution s;
    Tamsk::Options o;
    // These two zeros are the only values here that are raised, both to 1. The zero for
    // "max-features" below is kept.
    o.set("morpho-cycle-interval", int32_t(0));
    o.set("max-stall-time", int32_t(0));
    o.set("initial-textural-features", int32_t(50));
    o.set("max-features", int32_t(0));
    // Lies outside the described range of 0 to 1 and is still expected back as "3.000000".
    o.set("regularization", 3.0);
    o.set("random-seed", int32_t(123456));
    o.set("max-pixels", uint32_t(4294967295u));
    s.setOptions(o);
    EXPECT_EQ(s.morphoCycleInterval, 1u);
    EXPECT_EQ(s.maxStallTime, 1u);
    // The descriptors' ranges describe the options; a stored or given value outside them is
    // kept and written back as it came.
    const Tamsk::Options back = s.getOptions();
    EXPECT_EQ(back.find("initial-textural-features", ""), "50");
    EXPECT_EQ(back.find("max-features", ""), "0");
    EXPECT_EQ(back.find("regularization", ""), "3.000000");
    EXPECT_EQ(back.find("random-seed", ""), "123456");
    EXPECT_EQ(back.find("max-pixels", ""), "4294967295");
}

TEST(PelornSolutionTest, SwitchingOffBothAttributeKindsIsRefusedAndChangesNothing)
{
    PelornSolution s;
    const Tamsk::Options before = s.getOptions();
    Tamsk::Options both;
    both.set("feature-processing", false);
    both.set("include-raw-features", false);
    // A valid setting travels with the refused pair. If settings were stored before the check,
    // this 77 would remain and the comparison with the earlier options would fail.
    both.set("max-iterations", int32_t(77));
    Tamsk::Options onlyOne;
    // Names one key only. It is refused as well because raw features are off in a new solution, so
    // the rule applies to the settings that would result and not just to the keys given.
    onlyOne.set("feature-processing", false);
    for (const Tamsk::Options* o : {&both, &onlyOne}) {
        try {
            s.setOptions(*o);
            FAIL() << "both attribute kinds were switched off";
        } catch (const Tamsk::SolutionException& e) {
            EXPECT_STREQ(e.what(), "Must enable Raw Spectral Attributes if Attribute Processing is disabled");
        }
        EXPECT_EQ(s.getOptions(), before);
    }
    // With raw features switched on in the same call, the combination is accepted. The second
    // preset, used below, carries the same pair.
    onlyOne.set("include-raw-features", true);
    s.setOptions(onlyOne);
    EXPECT_FALSE(s.featureProcessing);
    s.setOptions(Pelorn::PelornEngine::instance().getInfo().presetOptions[1]);
    EXPECT_TRUE(s.includeRawFeatures);
}

TEST(PelornSolutionTest, ResetForgetsTheTrainedStateButKeepsSettingsAndBasePart)
{
    PelornSolution s;
    Tamsk::Options o;
    o.set("max-iterations", int32_t(5));
    s.setOptions(o);
    // The state is filled in by hand instead of by training, so that every container checked after
    // reset() had something to lose. The band count and the bias are expected to survive.
    s.bandCount = 3;
    s.bias = {0.5, 0.25};
    s.trained = true;
    s.stages.push_back(std::make_unique<Pelorn::PelornStage>("Spectral", &s, 0, 3));
    s.resetStageInputs(4);
    s.intermediateImages.push_back(std::make_unique<Corrig::Image<float>>(2, 2, 1));
    s.reset();
    EXPECT_FALSE(s.isTrained());
    EXPECT_TRUE(s.stages.empty());
    EXPECT_TRUE(s.stageInputs.empty());
    EXPECT_TRUE(s.intermediateImages.empty());
    EXPECT_EQ(s.maxIterations, 5u);
    EXPECT_EQ(s.bandCount, 3u);
    EXPECT_EQ(s.bias, std::vector<double>({0.5, 0.25}));
}

TEST(PelornSolutionTest, TheSolutionFactoryHoldsOnlyPelornSolution)
{
    const auto& generators = Fenwar::Factory<Tamsk::Solution>::generators();
    // Registration happens by class name in a table shared by the whole program. A further
    // solution class registered in this test binary would change the count.
    ASSERT_EQ(generators.size(), 1u);
    EXPECT_EQ(generators.begin()->first, "PelornSolution");
    // The lookup is case-sensitive, and an unknown name yields a null pointer and no exception.
    EXPECT_EQ(Fenwar::Factory<Tamsk::Solution>::create("pelornsolution"), nullptr);
    std::unique_ptr<Tamsk::Solution> made = Fenwar::Factory<Tamsk::Solution>::create("PelornSolution");
    ASSERT_TRUE(dynamic_cast<PelornSolution*>(made.get()));
    EXPECT_EQ(made->getOptions(), PelornSolution().getOptions());
}

TEST(PelornSolutionTest, GrammarIsLoadedOnceAndLoadErrorsNameTheSetting)
{
    PelornSolution s;
    Tamsk::Options o;
    o.set("grammar-file", pelorn_test::defaultGrammarPath());
    s.setOptions(o);
    // The second call below has to return this same address, so callers share one grammar and the
    // test does not free it.
    Vrx::Grammar* first = s.loadGrammarFile();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hasProduction("TextureFeature"));
    EXPECT_EQ(s.loadGrammarFile(), first);

    PelornSolution missing;
    o.set("grammar-file", "no-such-grammar.vrx");
    missing.setOptions(o);
    try {
        missing.loadGrammarFile();
        FAIL();
    } catch (const Fenwar::IOException& e) {
        EXPECT_STREQ(e.what(), "Could not open grammar file no-such-grammar.vrx");
    }
    // The closing parenthesis is missing, so the file opens but does not parse.
    pelorn_test::GrammarFile broken("p -> f(x\n");
    PelornSolution unparsable;
    o.set("grammar-file", broken.path);
    unparsable.setOptions(o);
    try {
        unparsable.loadGrammarFile();
        FAIL();
    } catch (const Fenwar::IOException& e) {
        // A search with rfind at position 0 tests for a prefix only. Further text may follow the
        // line break after the path.
        EXPECT_EQ(std::string(e.what()).rfind("Error while parsing grammar file " + broken.path + "\n", 0), 0u);
    }
    // After a failed load the solution must not hold on to a partly read grammar.
    EXPECT_EQ(unparsable.grammar, nullptr);
}

TEST(PelornSolutionTest, TheDefaultGrammarIsFoundFromTheTrainersFolder)
{
    // Installed as <prefix>/share/tamsk++/pelorn-std.vrx beside <prefix>/bin; the build tree
    // has the same layout.
    Tamsk::ConsoleSolutionManager manager(std::string(PELORN_GRAMMAR_DIR) + "/../../bin", 0);
    PelornSolution s;
    // The solution keeps a plain pointer to the manager. The manager is declared first and so
    // outlives the solution.
    s.manager = &manager;
    // The setting is a bare file name without a folder, so the file has to be found through the
    // manager's program folder: from <prefix>/bin the search leads to <prefix>/share/tamsk++.
    EXPECT_EQ(s.grammarFile, "pelorn-std.vrx");
    Vrx::Grammar* grammar = s.loadGrammarFile();
    ASSERT_NE(grammar, nullptr);
    for (const char* production : {"SimpleSpectralFeature", "TextureFeature", "MorphoFeature"})
        EXPECT_TRUE(grammar->hasProduction(production)) << production;
    // Resetting also drops the loaded grammar, while the settings, including its name, are kept.
    s.reset();
    EXPECT_EQ(s.grammar, nullptr);
}

} // namespace
