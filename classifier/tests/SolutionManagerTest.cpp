/*
 * Tests a console manager that reports progress, limits the number of steps and looks for files.
 * Reports go out as messages of kind 8, so they appear only when the mask includes that bit. The
 * step test relies on each call changing the manager's count. The file test adds candidates one at
 * a time, from the least preferred to the most preferred, so that each new file must win over the
 * earlier ones.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ClassifierTestSupport.h"
#include "classifier/fenwar/Path.h"
#include "classifier/tamsk/SolutionManager.h"
#include "testing/TempEnv.h"

using namespace Tamsk;
using classifier_test::CaptureHandler;
using classifier_test::GermanLocale;

TEST(SolutionManagerTest, ReportsAtKind8)
{
    GermanLocale german;
    CaptureHandler capture;
    // Kind 8 isn't part of the default mask, so it is added here to make the reports visible.
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask | 8, &capture);
    ConsoleSolutionManager manager("", 0);
    struct Case {
        double fraction;
        const char* text;
    };
    // The fraction is shown as a percentage with up to six significant digits and a point despite
    // the German locale: 0.123456789 becomes 12.3457%. A negative or not-a-number fraction means
    // that the progress is unknown and gives "Working..." instead.
    const Case cases[] = {
        {0.5, "Progress: 50%\n"},
        {0.0, "Progress: 0%\n"},
        {1.0, "Progress: 100%\n"},
        {0.123456789, "Progress: 12.3457%\n"},
        {-1.0, "Working...\n"},
        {std::numeric_limits<double>::quiet_NaN(), "Working...\n"},
    };
    for (const Case& c : cases) {
        capture.pieces.clear();
        manager.setProgress(c.fraction);
        EXPECT_EQ(capture.text(), c.text) << c.fraction;
        for (const auto& piece : capture.pieces)
            EXPECT_EQ(piece.first, 8u);
    }
    capture.pieces.clear();
    manager.message("Learning complete");
    manager.status("Learning complete");
    EXPECT_EQ(capture.text(), "Learning complete\nLearning complete\n");

    capture.pieces.clear();
    manager.setScore(97.5);
    // Setting a score only stores it. Nothing is reported, even with kind 8 switched on.
    EXPECT_TRUE(capture.pieces.empty());
    EXPECT_EQ(manager.getScore(), 97.5);
}

TEST(SolutionManagerTest, NothingIsShownUnderTheDefaultMask)
{
    CaptureHandler capture;
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask, &capture);
    ConsoleSolutionManager manager("", 0);
    manager.setProgress(0.5);
    manager.message("m");
    manager.status("s");
    EXPECT_TRUE(capture.pieces.empty());
}

TEST(SolutionManagerTest, StepLimit)
{
    // A limit of 0 means no limit.
    ConsoleSolutionManager unlimited("", 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(unlimited.shouldContinue());
    ConsoleSolutionManager three("", 3);
    EXPECT_TRUE(three.shouldContinue());
    EXPECT_TRUE(three.shouldContinue());
    // The call itself counts as a step, and the one that reaches the limit already answers false:
    // a limit of 3 allows two further steps, and a limit of 1 allows none. After that the answer
    // stays false, so an extra call in a loop condition would use up a step.
    EXPECT_FALSE(three.shouldContinue());
    EXPECT_FALSE(three.shouldContinue());
    ConsoleSolutionManager one("", 1);
    EXPECT_FALSE(one.shouldContinue());
}

class SolutionManagerFilesTest : public fixture::TempEnvTest {};

TEST_F(SolutionManagerFilesTest, FindFileCandidateOrder)
{
    const std::string base = env.path("install/lib").string();
    const std::string name = "pelorn-std.vrx";
    ConsoleSolutionManager manager(base, 0);

    EXPECT_EQ(manager.findFile(name), name);  // nothing exists: the name itself
    const std::string shareFile = base + "/../share/" + name;
    ASSERT_TRUE(fixture::writeFile(env.path("install/share/" + name), "s"));
    // The share candidates are reached through the base folder and "..", so install/lib must exist
    // before such a path can be resolved, even with no wanted file in it.
    ASSERT_TRUE(fixture::writeFile(env.path("install/lib/.keep"), ""));
    EXPECT_EQ(manager.findFile(name), shareFile);
    ASSERT_TRUE(fixture::writeFile(env.path("install/share/tamsk++/" + name), "t"));
    // The tamsk++ subfolder is tried before share itself, whose file still exists at this point.
    EXPECT_EQ(manager.findFile(name), base + "/../share/tamsk++/" + name);
    ASSERT_TRUE(fixture::writeFile(env.path("install/lib/" + name), "b"));
    EXPECT_EQ(manager.findFile(name), base + "/" + name);

    // A name that exists as given wins over the base folder.
    const std::string direct = env.path(name).string();
    ASSERT_TRUE(fixture::writeFile(direct, "d"));
    EXPECT_EQ(manager.findFile(direct), direct);

    // Without a base folder the candidates start at the root: the name after one separator.
    ConsoleSolutionManager noBase("", 0);
    // Drops the leading separator of the absolute path. With an empty base folder, the candidate
    // base + "/" + name then gives back the absolute path.
    const std::string belowRoot = direct.substr(1);
    // Run from the root folder, the relative name would exist as given and be returned unchanged,
    // so the check would not hold there.
    if (!Fenwar::fileExists(belowRoot)) { // not so in a test run from the root folder
        EXPECT_EQ(noBase.findFile(belowRoot), direct);
    }
    EXPECT_EQ(noBase.findFile(belowRoot + ".none"), belowRoot + ".none");
    SolutionManager& asBase = noBase;
    // The qualified name calls the base class version without virtual dispatch. It returns the
    // name unchanged, although the override found a file for the same name.
    EXPECT_EQ(asBase.SolutionManager::findFile(belowRoot), belowRoot);
}
