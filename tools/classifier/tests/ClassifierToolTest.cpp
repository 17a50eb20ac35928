// The command-line program run as a user runs it: a painted label raster made into a training
// file, a solution trained from it and applied to the image, what each file holds, Ctrl-C in a
// run without end, and every refusal, each leaving nothing under the output name.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "tools/classifier/tests/fixtures/TwoColourSlide.h"
#include "tools/classifier/tests/fixtures/ToolRunner.h"
#include "testing/TempEnv.h"

namespace {

namespace fs = std::filesystem;
using tool_test::runTool;
using tool_test::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;

std::string describe(const ToolRun& run)
{
    return "status " + std::to_string(run.status) + (run.timedOut ? " (timed out)" : "") + "\nstdout:\n" + run.out +
           "\nstderr:\n" + run.err;
}

// The files of a folder whose names start with a dot: what a failed write would leave behind.
std::vector<std::string> hiddenFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            names.push_back(entry.path().filename().string());
    return names;
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ClassifierTool : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        ASSERT_TRUE(slide.writeImage(p("slide.tif")));
        ASSERT_TRUE(slide.writeLabels(p("painted.png")));
    }
    std::string p(const std::string& name) const { return env.path(name).string(); }

    ToolRun label(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"label", p("slide.tif"), p("painted.png"), "--classes", "Background,Tumor"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runTool(args);
    }
    ToolRun train(const std::string& out, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"train", "--out", p(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(p("painted.stf.tif"));
        return runTool(args, std::chrono::seconds(300));
    }
    ToolRun apply(const std::string& solution, const std::string& result, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"apply", p(solution), p("slide.tif"), p(result)};
        args.insert(args.end(), extra.begin(), extra.end());
        return runTool(args);
    }
    // A run without end stopped with Ctrl-C once it reports its first step.
    ToolRun stopTraining(const std::string& out, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"train", "--out", p(out), "--repeatable", "--option", "random-seed=7",
                                      "--option", "stop-if-stalled=false", "--option", "max-iterations=0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(p("painted.stf.tif"));
        bool sent = false;
        return runTool(args, std::chrono::seconds(120), [&](const std::string& err, int pid) {
            if (!sent && err.find(kStepMark) != std::string::npos) {
                ::kill(pid, SIGINT);
                sent = true;
            }
        });
    }
    static constexpr const char* kStepMark = "step 1";

    // A quick solution of the pure spectral preset, for the tests that need one but do not test
    // training.
    void spectralSolution()
    {
        const ToolRun labelled = label();
        ASSERT_EQ(labelled.status, 0) << describe(labelled);
        const ToolRun trained = train("spectral.sol", {"--preset", "Pure Spectral"});
        ASSERT_EQ(trained.status, 0) << describe(trained);
    }

    tool_test::TwoColourSlide slide;
};

TEST_F(ClassifierTool, LabelTrainApplyClassifiesTheSpectrallySeparableDisc)
{
    const ToolRun labelled = label();
    ASSERT_EQ(labelled.status, 0) << describe(labelled);
    EXPECT_THAT(labelled.out, HasSubstr("Tumor"));
    const std::string training = p("painted.stf.tif");
    EXPECT_EQ(tool_test::metadataItem(training, "TAMSKFILE"), "STF");
    EXPECT_EQ(tool_test::metadataItem(training, "IMGFILES"), p("slide.tif"));
    EXPECT_EQ(tool_test::metadataItem(training, "CLASSES"), "Background,Tumor");
    EXPECT_EQ(tool_test::metadataItem(training, "CLASSIDS"), "0,1");
    EXPECT_EQ(tool_test::metadataItem(training, "NBANDS"), "3");
    // The marks are copied pixel for pixel.
    const std::vector<uint8_t> marks = tool_test::readBand(training);
    ASSERT_EQ(marks.size(), size_t(slide.width * slide.height));
    for (int y = 0; y < slide.height; ++y)
        for (int x = 0; x < slide.width; ++x)
            ASSERT_EQ(marks[size_t(y * slide.width + x)], slide.label(x, y)) << x << "," << y;

    const ToolRun trained = train("disc.sol", {"--preset", "Pure Spectral"});
    ASSERT_EQ(trained.status, 0) << describe(trained);
    EXPECT_THAT(trained.err, HasSubstr("Learning complete"));
    EXPECT_THAT(trained.err, HasSubstr("accuracy on the marks "));
    const std::string text = fileText(p("disc.sol"));
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<obj id=\"PelornSolution\">", 0), 0u) << text.substr(0, 80);

    const ToolRun applied = apply("disc.sol", "disc.tif");
    ASSERT_EQ(applied.status, 0) << describe(applied);
    EXPECT_EQ(tool_test::metadataItem(p("disc.tif"), "TAMSKFILE"), "SRF");
    EXPECT_EQ(tool_test::metadataItem(p("disc.tif"), "SRFTYPE"), "DISCRETE");
    EXPECT_GE(tool_test::agreement(slide, tool_test::readBand(p("disc.tif"))), 0.99);
    EXPECT_TRUE(hiddenFiles(env.root()).empty());
}

// The engine's own defaults never stop by themselves; the program's do. (How well the evolved
// features of these settings classify depends on the measured feature costs of the run, so it
// is not asserted here.)
TEST_F(ClassifierTool, ARunWithTheDefaultSettingsEndsByItself)
{
    ASSERT_EQ(label().status, 0);
    const ToolRun trained = train("default.sol");
    ASSERT_EQ(trained.status, 0) << describe(trained);
    EXPECT_THAT(trained.err, HasSubstr("Learning complete"));
    const ToolRun applied = apply("default.sol", "default.tif");
    ASSERT_EQ(applied.status, 0) << describe(applied);
    EXPECT_EQ(tool_test::readBand(p("default.tif")).size(), size_t(slide.width * slide.height));
}

// The step of the summary line "... step N of LIMIT, ...", or -1.
int lastStep(const std::string& out, int limit)
{
    const std::string tail = " of " + std::to_string(limit) + ", ";
    const size_t end = out.rfind(tail);
    const size_t start = end == std::string::npos ? end : out.rfind("step ", end);
    return start == std::string::npos ? -1 : std::stoi(out.substr(start + 5, end - start - 5));
}

// Once every mark is right the marks teach nothing more: a run that stops when it stalls ends
// some steps later instead of running to its limit, and with "stop-if-stalled" off it runs on.
TEST_F(ClassifierTool, ARunWithEveryMarkRightEndsWhenItStopsImproving)
{
    ASSERT_EQ(label().status, 0);
    const ToolRun trained = train("right.sol", {"--repeatable", "--option", "random-seed=7"});
    ASSERT_EQ(trained.status, 0) << describe(trained);
    EXPECT_THAT(trained.out, HasSubstr("accuracy on the marks 100.0%"));
    const int step = lastStep(trained.out, 100);
    // "max-stall-time" 10 and a round of both stages, 10 steps each, after the marks are right;
    // the first stage's steps after it changed its features are not counted, so the end comes
    // later than that, but by itself, before the step limit.
    EXPECT_GT(step, 30) << trained.out;
    EXPECT_LT(step, 100) << trained.out;
    // It ends with every mark right.
    ASSERT_EQ(apply("right.sol", "right.tif").status, 0);
    const std::vector<uint8_t> classes = tool_test::readBand(p("right.tif"));
    ASSERT_EQ(classes.size(), size_t(slide.width * slide.height));
    for (int y = 0; y < slide.height; ++y)
        for (int x = 0; x < slide.width; ++x) {
            if (slide.label(x, y) != 255) {
                ASSERT_EQ(classes[size_t(y * slide.width + x)], slide.label(x, y)) << x << "," << y;
            }
        }
    const ToolRun onward = train("onward.sol", {"--repeatable", "--option", "random-seed=7", "--option",
                                                "stop-if-stalled=false", "--option", "max-iterations=60"});
    ASSERT_EQ(onward.status, 0) << describe(onward);
    EXPECT_EQ(lastStep(onward.out, 60), 60) << onward.out;
}

// The step numbers of the progress lines ("step 7 of 40, ...") in the order shown.
std::vector<int> stepsShown(const std::string& err, int limit)
{
    std::vector<int> steps;
    const std::string tail = " of " + std::to_string(limit) + ", ";
    for (size_t at = err.find("step "); at != std::string::npos; at = err.find("step ", at + 1)) {
        const size_t end = err.find(tail, at);
        if (end != std::string::npos && end > at + 5 && end - at < 12)
            steps.push_back(std::stoi(err.substr(at + 5, end - at - 5)));
    }
    return steps;
}

// Piped, a run is a few lines that count its steps up to the limit with the accuracy and the
// time; on a terminal one line that only counts up.
TEST_F(ClassifierTool, ProgressShowsTheStepTheLimitTheAccuracyAndTheTime)
{
    ASSERT_EQ(label().status, 0);
    // The disc has every mark right within a few steps; the run is kept going to its limit.
    const ToolRun piped = train("piped.sol", {"--option", "random-seed=7", "--option", "max-iterations=40", "--option",
                                              "stop-if-stalled=false"});
    ASSERT_EQ(piped.status, 0) << describe(piped);
    const std::vector<int> steps = stepsShown(piped.err, 40);
    ASSERT_FALSE(steps.empty()) << piped.err;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << piped.err;
    EXPECT_EQ(steps.back(), 40) << piped.err;
    EXPECT_LE(std::count(piped.err.begin(), piped.err.end(), '\n'), 20) << piped.err;
    EXPECT_THAT(piped.err, HasSubstr("accuracy on the marks "));
    EXPECT_THAT(piped.err, testing::ContainsRegex("s per megapixel, [0-9]+ s\n"));
    EXPECT_THAT(piped.out, HasSubstr("step 40 of 40, accuracy on the marks"));

    const ToolRun shown = tool_test::runToolOnTerminal({"train", "--out", p("terminal.sol"), "--option",
                                                        "random-seed=7", "--option", "max-iterations=30", "--option",
                                                        "stop-if-stalled=false", p("painted.stf.tif")});
    ASSERT_EQ(shown.status, 0) << describe(shown);
    const std::vector<int> redrawn = stepsShown(shown.err, 30);
    ASSERT_FALSE(redrawn.empty()) << shown.err;
    EXPECT_TRUE(std::is_sorted(redrawn.begin(), redrawn.end())) << shown.err;
    EXPECT_EQ(redrawn.back(), 30);
    EXPECT_THAT(shown.err, Not(HasSubstr("Training.")));
}

// The accuracy shown is rounded down: with one mark of 19,200 wrong it reads 99.9 %, and only a
// run with every mark right reads 100.0 %.
TEST_F(ClassifierTool, TheAccuracyShownReadsAllRightOnlyWhenEveryMarkIs)
{
    for (const bool oneWrong : {true, false}) {
        SCOPED_TRACE(oneWrong ? "one mark wrong" : "every mark right");
        // Every pixel marked with its class; with one wrong, the disc's centre marked background.
        ASSERT_TRUE(tool_test::writeLabelRaster(p("marks.png"), "PNG", slide.width, slide.height, [&](int x, int y) {
            return uint8_t(oneWrong && x == slide.cx && y == slide.cy ? 0 : slide.truth(x, y));
        }));
        const ToolRun labelled = runTool({"label", p("slide.tif"), p("marks.png"), "--classes", "Background,Tumor",
                                          "--out", p("marks.stf.tif")});
        ASSERT_EQ(labelled.status, 0) << describe(labelled);
        const ToolRun trained = runTool({"train", "--out", p("marks.sol"), "--preset", "Pure Spectral",
                                         p("marks.stf.tif")});
        ASSERT_EQ(trained.status, 0) << describe(trained);
        EXPECT_THAT(trained.out, HasSubstr(oneWrong ? "accuracy on the marks 99.9%" : "accuracy on the marks 100.0%"))
            << describe(trained);
        fs::remove(p("marks.sol"));
    }
}

TEST_F(ClassifierTool, LabelTakesTheColoursAndTruthWindowsGiven)
{
    const ToolRun run = label({"--colors", "0xe6e6e6,0x5a1e6e", "--window", "0,0,80,120", "--window", "80,10,40,30",
                               "--out", p("windows.stf.tif")});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(tool_test::metadataItem(p("windows.stf.tif"), "COLORS"), "0xe6e6e6,0x5a1e6e");
    EXPECT_EQ(tool_test::metadataItem(p("windows.stf.tif"), "TRUTHWIN"), "80x120+0+0,40x30+80+10");
    EXPECT_THAT(runTool({"info", p("windows.stf.tif")}).out, HasSubstr("Truth windows: 80x120+0+0,40x30+80+10"));
    // Without --classes the IDs found name the classes.
    ASSERT_EQ(runTool({"label", p("slide.tif"), p("painted.png"), "--out", p("unnamed.stf.tif")}).status, 0);
    EXPECT_EQ(tool_test::metadataItem(p("unnamed.stf.tif"), "CLASSES"), "Background,Feature 1");
}

TEST_F(ClassifierTool, InfoShowsEachKindOfFile)
{
    spectralSolution();
    ASSERT_EQ(apply("spectral.sol", "result.tif").status, 0);
    struct Case {
        std::string file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"painted.stf.tif", {"Kind: STF", "Base image: " + p("slide.tif"), "  1 Tumor", "Truth windows: none"}},
        {"result.tif", {"Kind: SRF", "Result type: DISCRETE", "  0 Background"}},
        {"spectral.sol",
         {"Stored solution of the engine Pelorn", "Bands: 3", "Padding: 16 pixels", "Stages: 1", "  Spectral:",
          "stop-if-stalled=true"}},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool({"info", p(c.file)});
        EXPECT_EQ(run.status, 0) << c.file << "\n" << describe(run);
        for (const std::string& line : c.lines)
            EXPECT_THAT(run.out, HasSubstr(line)) << c.file;
    }
}

TEST_F(ClassifierTool, StopIfStalledIsOnUnlessTheUserSetsIt)
{
    spectralSolution();
    ASSERT_EQ(train("off.sol", {"--preset", "Pure Spectral", "--option", "stop-if-stalled=false"}).status, 0);
    ASSERT_EQ(train("three.sol", {"--preset", "Pure Spectral", "--option", "max-iterations=3"}).status, 0);
    const std::string defaults = runTool({"info", p("spectral.sol")}).out;
    EXPECT_THAT(defaults, HasSubstr("stop-if-stalled=true"));
    EXPECT_THAT(defaults, HasSubstr("max-iterations=100"));
    const std::string off = runTool({"info", p("off.sol")}).out;
    EXPECT_THAT(off, HasSubstr("stop-if-stalled=false"));
    EXPECT_THAT(off, HasSubstr("max-iterations=0"));
    const std::string three = runTool({"info", p("three.sol")}).out;
    EXPECT_THAT(three, HasSubstr("stop-if-stalled=true"));
    EXPECT_THAT(three, HasSubstr("max-iterations=3"));
    EXPECT_THAT(runTool({"train", "--help"}).out, HasSubstr("\"stop-if-stalled\" is true"));
}

// Measured feature costs decide ties between equally accurate features; without them a seeded
// run repeats to the byte.
TEST_F(ClassifierTool, ARepeatableRunWithTheSameSeedGivesTheSameSolution)
{
    ASSERT_EQ(label().status, 0);
    std::vector<uint8_t> maps[2];
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        const std::string name = "seed" + std::to_string(i);
        const ToolRun trained =
            train(name + ".sol", {"--repeatable", "--option", "random-seed=7", "--option", "max-iterations=24"});
        ASSERT_EQ(trained.status, 0) << describe(trained);
        // Its clock stands still: it measures no feature costs, and shows none.
        EXPECT_THAT(trained.err + trained.out, Not(HasSubstr("per megapixel")));
        ASSERT_EQ(apply(name + ".sol", name + ".tif").status, 0);
        maps[i] = tool_test::readBand(p(name + ".tif"));
        texts[i] = fileText(p(name + ".sol"));
    }
    ASSERT_FALSE(maps[0].empty());
    EXPECT_EQ(maps[0], maps[1]);
    EXPECT_EQ(texts[0], texts[1]);
}

TEST_F(ClassifierTool, CtrlCEndsAnEndlessRunAndStillWritesASolutionThatApplies)
{
    ASSERT_EQ(label().status, 0);
    const ToolRun run = stopTraining("stopped.sol");
    ASSERT_EQ(run.status, 130) << describe(run);
    EXPECT_THAT(run.out, HasSubstr("stopped by the user: wrote the best solution so far to " + p("stopped.sol")));
    EXPECT_THAT(run.err, Not(HasSubstr("Learning complete")));
    const ToolRun applied = apply("stopped.sol", "stopped.tif");
    ASSERT_EQ(applied.status, 0) << describe(applied);
    for (const uint8_t id : tool_test::readBand(p("stopped.tif")))
        ASSERT_LE(id, 1) << "only the slide's two classes";
}

// A stopped run writes its best solution so far, but never over an earlier file under the name
// asked for, unless the user named that file with --stopped.
TEST_F(ClassifierTool, AStoppedRunLeavesAnEarlierSolutionAsItWas)
{
    ASSERT_EQ(label().status, 0);
    struct Case {
        std::vector<std::string> extra;
        const char* writtenTo;
        bool earlierKept;
    };
    const Case cases[] = {
        {{}, "tissue-stopped.sol", true},
        {{"--stopped", p("mine.sol")}, "mine.sol", true},
        {{"--stopped", p("tissue.sol")}, "tissue.sol", false},
    };
    for (const Case& c : cases) {
        std::ofstream(p("tissue.sol")) << "earlier";
        fs::remove(p("tissue-stopped.sol"));
        const ToolRun run = stopTraining("tissue.sol", c.extra);
        ASSERT_EQ(run.status, 130) << describe(run);
        EXPECT_THAT(run.out, HasSubstr("wrote the best solution so far to " + p(c.writtenTo))) << describe(run);
        EXPECT_EQ(fileText(p("tissue.sol")) == "earlier", c.earlierKept) << c.writtenTo;
        EXPECT_EQ(fileText(p(c.writtenTo)).rfind("<?xml", 0), 0u) << c.writtenTo;
        EXPECT_TRUE(hiddenFiles(env.root()).empty());
    }
    EXPECT_THAT(runTool({"--help"}).out, HasSubstr("130"));
}

// The solution is written only once the run has it: a run killed on the way, where no handler
// can clean up, leaves nothing behind.
TEST_F(ClassifierTool, AKilledTrainingRunLeavesNoFileBehind)
{
    ASSERT_EQ(label().status, 0);
    bool sent = false;
    const ToolRun run = runTool({"train", "--out", p("killed.sol"), "--option", "stop-if-stalled=false", "--option",
                                 "max-iterations=0", p("painted.stf.tif")},
                                std::chrono::seconds(120), [&](const std::string& err, int pid) {
                                    if (!sent && err.find(kStepMark) != std::string::npos) {
                                        ::kill(pid, SIGKILL);
                                        sent = true;
                                    }
                                });
    ASSERT_TRUE(sent) << describe(run);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_FALSE(fs::exists(p("killed.sol")));
    EXPECT_TRUE(hiddenFiles(env.root()).empty());
}

// Real-valued results hold the scores themselves: no fixed 8-bit scale clips them, the class map
// is their sign (two classes), and info says what they are.
TEST_F(ClassifierTool, ARealValuedResultKeepsTheScores)
{
    spectralSolution();
    ASSERT_EQ(apply("spectral.sol", "classes.tif").status, 0);
    const ToolRun run = apply("spectral.sol", "scores.tif", {"--type", "real"});
    ASSERT_EQ(run.status, 0) << describe(run);
    std::string type;
    const std::vector<float> scores = tool_test::readFloatBand(p("scores.tif"), &type);
    const std::vector<uint8_t> classes = tool_test::readBand(p("classes.tif"));
    ASSERT_EQ(scores.size(), classes.size());
    EXPECT_EQ(type, "Float32");
    std::set<float> values;
    size_t beyondOne = 0;
    for (size_t i = 0; i < scores.size(); ++i) {
        ASSERT_EQ(classes[i], scores[i] > 0 ? 1 : 0) << i;
        values.insert(scores[i]);
        beyondOne += std::fabs(scores[i]) > 1.0f;
    }
    // More values than an 8-bit scale has steps.
    EXPECT_GT(values.size(), 255u);
    EXPECT_GT(beyondOne, 0u);
    EXPECT_THAT(runTool({"info", p("scores.tif")}).out, HasSubstr("Scores: 32-bit floats"));
}

TEST_F(ClassifierTool, CtrlCStopsALabelRunWithoutWritingTheTrainingFile)
{
    // Rows enough for several strips of the label pass.
    tool_test::TwoColourSlide large;
    large.width = 2048;
    large.height = 8192;
    ASSERT_TRUE(large.writeImage(p("large.tif"), 1));
    ASSERT_TRUE(tool_test::writeLabelRaster(p("large-labels.tif"), "GTiff", large.width, large.height,
                                            [](int x, int y) { return uint8_t(x < 16 && y < 16 ? 0 : 255); }));
    bool sent = false;
    const ToolRun run = runTool({"label", p("large.tif"), p("large-labels.tif"), "--out", p("large.stf.tif")},
                                std::chrono::seconds(120), [&](const std::string& err, int pid) {
                                    if (!sent && err.find(" rows") != std::string::npos) {
                                        ::kill(pid, SIGINT);
                                        sent = true;
                                    }
                                });
    ASSERT_TRUE(sent) << describe(run);
    EXPECT_EQ(run.status, 130) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("lucivue-classifier: stopping: label reads no further rows and writes no training "
                                   "file (press Ctrl-C again to quit now)"));
    EXPECT_THAT(run.out, HasSubstr("was not written"));
    EXPECT_FALSE(fs::exists(p("large.stf.tif")));
    EXPECT_TRUE(hiddenFiles(env.root()).empty());
}

TEST_F(ClassifierTool, ApplyToWindowsAndMergeIntoTheEarlierResult)
{
    spectralSolution();
    ASSERT_EQ(apply("spectral.sol", "merged.tif", {"--window", "0,0,80,120"}).status, 0);
    ASSERT_EQ(apply("spectral.sol", "merged.tif", {"--merge", "--window", "80,0,40,60"}).status, 0);
    const std::vector<uint8_t> map = tool_test::readBand(p("merged.tif"));
    ASSERT_EQ(map.size(), size_t(slide.width * slide.height));
    for (int y = 0; y < slide.height; ++y)
        for (int x = 0; x < slide.width; ++x) {
            const bool classified = x < 80 || (x < 120 && y < 60);
            const uint8_t expected = classified ? uint8_t(slide.truth(x, y)) : uint8_t(255);
            ASSERT_EQ(map[size_t(y * slide.width + x)], expected) << x << "," << y;
        }
}

// ---- refusals: the library's messages, a non-zero status, nothing under the output name ----

struct Refusal {
    const char* name;
    std::vector<std::string> args; // "@name" stands for a file of the test's folder
    const char* message;
    const char* hint; // what the program adds: what the user did and what to change
    int status;
    const char* output; // must not exist afterwards
};

class ToolRefusal : public ClassifierTool, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ToolRefusal, ReportsAndLeavesNothingBehind)
{
    spectralSolution();
    ASSERT_TRUE(slide.writeLabels(p("small.png"), "PNG", 100, 100));
    ASSERT_TRUE(slide.writeImage(p("grey.tif"), 1));
    std::ofstream(p("bad.vrx")) << "p -> ;;; not a grammar (\n";
    std::ofstream(p("other.sol")) << "<?xml version=\"1.0\"?><obj id=\"MySolution\"></obj>";
    std::ofstream(p("plain.sol")) << "this is no stored solution";
    const std::string text = fileText(p("spectral.sol"));
    std::ofstream(p("cut.sol")) << text.substr(0, text.size() / 2);
    // A training file whose slide has gone.
    fs::copy_file(p("slide.tif"), p("gone.tif"));
    ASSERT_EQ(runTool({"label", p("gone.tif"), p("painted.png"), "--out", p("gone.stf.tif")}).status, 0);
    fs::remove(p("gone.tif"));
    // Files far larger than any grammar or stored solution (sparse: they take no disk space).
    std::ofstream(p("huge.vrx")).close();
    fs::resize_file(p("huge.vrx"), std::uintmax_t(5) << 20);
    std::ofstream(p("huge.sol")).close();
    fs::resize_file(p("huge.sol"), std::uintmax_t(65) << 20);

    std::vector<std::string> args;
    for (const std::string& a : GetParam().args)
        args.push_back(a.front() == '@' ? p(a.substr(1)) : a);
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, GetParam().status) << describe(run);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message)) << describe(run);
    EXPECT_THAT(run.err, HasSubstr(GetParam().hint)) << describe(run);
    // The program's own line comes first, alone; the library's text follows as the detail.
    const size_t reported = run.err.find("lucivue-classifier");
    const std::string firstLine =
        reported == std::string::npos ? "" : run.err.substr(reported, run.err.find('\n', reported) - reported);
    EXPECT_THAT(firstLine, HasSubstr(GetParam().hint)) << describe(run);
    if (firstLine.find(GetParam().message) == std::string::npos) {
        EXPECT_LT(run.err.find(GetParam().hint), run.err.find(GetParam().message)) << describe(run);
    }
    EXPECT_FALSE(fs::exists(p(GetParam().output)));
    EXPECT_TRUE(hiddenFiles(env.root()).empty());
}

const Refusal kRefusals[] = {
    {"LabelsOfAnotherSize", {"label", "@slide.tif", "@small.png", "--out", "@out.stf.tif"},
     "STF image and base image have different dimensions!", "small.png is 100 x 100 pixels, the slide", 1,
     "out.stf.tif"},
    {"MissingBaseImage", {"label", "@nothing.tif", "@painted.png", "--out", "@out.stf.tif"}, "nothing.tif", "", 1,
     "out.stf.tif"},
    {"LabelValueWithoutClass", {"label", "@slide.tif", "@painted.png", "--classes", "Background", "--out",
                                "@out.stf.tif"},
     "", "painted.png holds the class value 1, but --classes \"Background\" names 1 class, for the values 0 to 0", 1,
     "out.stf.tif"},
    {"ClassWithoutMarks", {"label", "@slide.tif", "@painted.png", "--classes", "Background,Tumor,Stroma", "--out",
                           "@out.stf.tif"},
     "No pixel of the label raster is marked as Stroma (value 2)", "leave the class out of --classes", 1,
     "out.stf.tif"},
    {"WindowOutsideTheImage", {"label", "@slide.tif", "@painted.png", "--window", "150,0,20,20", "--out",
                               "@out.stf.tif"},
     "does not lie inside the image", "", 2, "out.stf.tif"},
    {"MissingTrainingFile", {"train", "--out", "@out.sol", "@nothing.stf.tif"}, "File open error:",
     "nothing.stf.tif does not exist", 1, "out.sol"},
    {"NotATrainingFile", {"train", "--out", "@out.sol", "@slide.tif"},
     "SFInfo::readInfo() called with non sorvik file", "slide.tif is not a training file", 1, "out.sol"},
    {"MovedSlide", {"train", "--out", "@out.sol", "@gone.stf.tif"}, "File open error:",
     "gone.tif, which is not there: a training file stores the slide's absolute path", 1, "out.sol"},
    {"InfoOnASlide", {"info", "@slide.tif"}, "SFInfo::readInfo() called with non sorvik file",
     "slide.tif is not a training file, a result file or a stored solution", 1, "out.sol"},
    {"GrammarThatDoesNotParse", {"train", "--out", "@out.sol", "--grammar", "@bad.vrx", "@painted.stf.tif"},
     "Error while parsing grammar file", "", 1, "out.sol"},
    {"UnknownOption", {"train", "--out", "@out.sol", "--option", "speed=11", "@painted.stf.tif"},
     "the engine has no option speed", "(its options are atr, atr-lambda, ", 2, "out.sol"},
    {"SwitchThatIsNotTrueOrFalse", {"train", "--out", "@out.sol", "--option", "atr=yes", "@painted.stf.tif"},
     "the option atr is true or false, not \"yes\"", "see \"lucivue-classifier train --help\"", 2, "out.sol"},
    {"SeedOutOfRange", {"train", "--out", "@out.sol", "--option", "random-seed=123456", "@painted.stf.tif"},
     "the option random-seed is a whole number from 0 to 99999, not \"123456\"", "", 2, "out.sol"},
    {"CountThatIsNotWhole", {"train", "--out", "@out.sol", "--option", "max-iterations=2.5", "@painted.stf.tif"},
     "the option max-iterations is a whole number from 0 to 999999", "", 2, "out.sol"},
    {"ChoiceNotOffered", {"train", "--out", "@out.sol", "--option", "mahalanobis-mode=5", "@painted.stf.tif"},
     "one of Independent (0), Uniform (1), Semi-Uniform (2)", "", 2, "out.sol"},
    // Colours are checked before any label is read (the label raster here does not exist).
    {"ColourNames", {"label", "@slide.tif", "@nothing.png", "--colors", "red,green", "--out", "@out.stf.tif"},
     "a colour of --colors is 0xRRGGBB or #RRGGBB in hexadecimal, not \"red\"", "", 2, "out.stf.tif"},
    {"ColourCount", {"label", "@slide.tif", "@nothing.png", "--classes", "Background,Tumor", "--colors", "0x000000",
                     "--out", "@out.stf.tif"},
     "--colors gives 1 colour for 2 classes", "", 2, "out.stf.tif"},
    {"TrainingFileOfAnotherFormat", {"label", "@slide.tif", "@painted.png", "--out", "@out.png"},
     "label writes a GeoTIFF training file: name the --out file .tif, not", "", 2, "out.png"},
    {"SolutionOfAnotherFormat", {"train", "--out", "@out.tif", "@painted.stf.tif"},
     "train writes a stored solution: name the --out file .sol, not", "", 2, "out.tif"},
    {"StoppedFolderMissing", {"train", "--out", "@out.sol", "--stopped", "@nowhere/out.sol", "@painted.stf.tif"},
     "Cannot create a file in the folder of", "", 1, "out.sol"},
    {"PaddingBeyondAnyMargin", {"train", "--out", "@out.sol", "--option", "padding=4294967295", "@painted.stf.tif"},
     "the option padding is a whole number from 1 to 512, not \"4294967295\"", "", 2, "out.sol"},
    {"PaddingOfNothing", {"train", "--out", "@out.sol", "--option", "padding=0", "@painted.stf.tif"},
     "the option padding is a whole number from 1 to 512, not \"0\"", "", 2, "out.sol"},
    {"ClassCountGiven", {"train", "--out", "@out.sol", "--option", "number-of-classes=7", "@painted.stf.tif"},
     "the option number-of-classes is set by training from the training files; it cannot be given", "", 2,
     "out.sol"},
    {"NegativePixelSize", {"train", "--out", "@out.sol", "--option", "pixel-size=-0.5", "@painted.stf.tif"},
     "the option pixel-size is a number from 0 to 1000, not \"-0.5\"", "", 2, "out.sol"},
    {"ResultOfAnotherFormat", {"apply", "@spectral.sol", "@slide.tif", "@out.png"},
     "apply writes a tiled GeoTIFF: name the result file .tif", "", 2, "out.png"},
    {"UnknownEngine", {"train", "--out", "@out.sol", "--engine", "Other", "@painted.stf.tif"},
     "Unknown engine: Other", "", 1, "out.sol"},
    {"MissingSolution", {"apply", "@nothing.sol", "@slide.tif", "@out.tif"}, "Cannot open solution file", "", 1,
     "out.tif"},
    {"SolutionOfAnotherKind", {"apply", "@other.sol", "@slide.tif", "@out.tif"},
     "Found unknown Solution tag: MySolution", "", 1, "out.tif"},
    {"NoStoredText", {"apply", "@plain.sol", "@slide.tif", "@out.tif"},
     "XML stream does not begin with XML identifier", "", 1, "out.tif"},
    {"CutSolutionText", {"apply", "@cut.sol", "@slide.tif", "@out.tif"}, "Cannot restore the solution", "", 1,
     "out.tif"},
    {"ImageOfAnotherBandCount", {"apply", "@spectral.sol", "@grey.tif", "@out.tif"},
     "Classifier trained for images with 3 bands", "", 1, "out.tif"},
    {"UnknownCommand", {"classify", "@slide.tif"}, "unknown command", "", 2, "out.tif"},
    // Files that never end, or far larger than any of their kind, are read no further than their bound.
    {"GrammarThatNeverEnds", {"train", "--out", "@out.sol", "--grammar", "/dev/zero", "@painted.stf.tif"},
     "The grammar file /dev/zero holds more than 4194304 bytes: it is no grammar file", "", 1, "out.sol"},
    {"GrammarOptionThatNeverEnds",
     {"train", "--out", "@out.sol", "--option", "grammar-file=/dev/zero", "@painted.stf.tif"},
     "The grammar file /dev/zero holds more than 4194304 bytes", "", 1, "out.sol"},
    {"OversizedGrammar", {"train", "--out", "@out.sol", "--grammar", "@huge.vrx", "@painted.stf.tif"},
     "huge.vrx holds more than 4194304 bytes", "", 1, "out.sol"},
    {"SolutionThatNeverEnds", {"apply", "/dev/zero", "@slide.tif", "@out.tif"},
     "The solution file /dev/zero holds more than 67108864 bytes: it is not a stored solution", "", 1, "out.tif"},
    {"OversizedSolution", {"apply", "@huge.sol", "@slide.tif", "@out.tif"}, "huge.sol holds more than 67108864 bytes",
     "", 1, "out.tif"},
    {"InfoOnADevice", {"info", "/dev/zero"}, "The solution file /dev/zero holds more than 67108864 bytes", "", 1,
     "out.tif"},
    {"TrainingFileThatIsADevice", {"train", "--out", "@out.sol", "/dev/zero"},
     "/dev/zero is a pipe or a device, not an image file", "/dev/zero is not a training file", 1, "out.sol"},
    {"ImageThatIsADevice", {"apply", "@spectral.sol", "/dev/zero", "@out.tif"},
     "/dev/zero is a pipe or a device, not an image file", "", 1, "out.tif"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A pipe named as a grammar, a solution or a training file: one written without end is read no
// further than the file's bound, one nobody writes to reads as empty, and a training file or an
// image never waits on it. The program is a child with a time limit; the writer is another.
TEST_F(ClassifierTool, APipeIsReadNoFurtherThanItsBound)
{
    spectralSolution();
    const std::string pipe = p("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A writer of zeros without end, which holds the pipe from before the program starts, so
    // that the program never finds it without a writer however late the writer gets to run;
    // held for reading too, its writes never fail, and it ends when it is ended.
    struct EndlessWriter {
        int fd = -1;
        pid_t pid = -1;
    };
    const auto endlessWriter = [&] {
        EndlessWriter w;
        w.fd = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
        if (w.fd < 0)
            return w;
        w.pid = ::fork();
        if (w.pid == 0) {
            static const char zeros[65536] = {};
            while (::write(w.fd, zeros, sizeof zeros) > 0) {
            }
            ::_exit(0);
        }
        return w;
    };
    struct Case {
        std::vector<std::string> args;
        bool written;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"train", "--out", p("out.sol"), "--grammar", pipe, p("painted.stf.tif")}, true,
         "holds more than 4194304 bytes"},
        {{"apply", pipe, p("slide.tif"), p("out.tif")}, true, "holds more than 67108864 bytes"},
        {{"train", "--out", p("out.sol"), "--grammar", pipe, p("painted.stf.tif")}, false,
         "The grammar file " + pipe + " is empty"},
        {{"train", "--out", p("out.sol"), pipe}, false, "is a pipe or a device, not an image file"},
        {{"apply", p("spectral.sol"), pipe, p("out.tif")}, false, "is a pipe or a device, not an image file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.message);
        const EndlessWriter writer = c.written ? endlessWriter() : EndlessWriter{};
        ASSERT_EQ(c.written, writer.pid > 0);
        const ToolRun run = runTool(c.args, std::chrono::seconds(60));
        if (writer.pid > 0) {
            ::kill(writer.pid, SIGKILL);
            ::waitpid(writer.pid, nullptr, 0);
        }
        if (writer.fd >= 0)
            ::close(writer.fd);
        EXPECT_FALSE(run.timedOut) << describe(run);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_THAT(run.err, HasSubstr(c.message)) << describe(run);
        EXPECT_FALSE(fs::exists(p("out.sol")));
        EXPECT_FALSE(fs::exists(p("out.tif")));
    }
}

// Whether the process has the file open.
bool hasOpen(int pid, const fs::path& file)
{
    std::error_code error;
    const fs::path target = fs::weakly_canonical(file, error);
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (fs::read_symlink(entry.path(), error) == target)
            return true;
    return false;
}

// One Ctrl-C or SIGTERM ends a command that waits for a pipe's data, as it ends a run: at once,
// with the reason and the stopped status, whether the pipe is the solution or the grammar.
TEST_F(ClassifierTool, OneStopEndsAWaitForAPipe)
{
    ASSERT_EQ(label().status, 0);
    const std::string pipe = p("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int signal;
        std::string message;
        // What the first signal says the command does.
        std::string stopping;
    };
    const std::string solutionStopped = "Stopped by the user while waiting for the data of the solution file " + pipe;
    const std::string grammarStopped =
        "The grammar file " + pipe + " was not read: the run was stopped while it waited for the file's data";
    const std::string nextStep = "stopping at the next step (press Ctrl-C again to quit now)";
    const std::vector<Case> cases = {
        {{"apply", pipe, p("slide.tif"), p("out.tif")}, SIGTERM, solutionStopped,
         "stopping: apply classifies no further strip and writes no result (press Ctrl-C again to quit now)"},
        {{"info", pipe}, SIGINT, solutionStopped,
         "stopping: info reads no further and ends (press Ctrl-C again to quit now)"},
        {{"train", "--out", p("out.sol"), "--grammar", pipe, p("painted.stf.tif")}, SIGTERM, grammarStopped, nextStep},
        {{"train", "--out", p("out.sol"), "--grammar", pipe, p("painted.stf.tif")}, SIGINT, grammarStopped, nextStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + strsignal(c.signal));
        // A writer that holds the pipe open and sends nothing.
        const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        bool sent = false;
        const ToolRun run = runTool(c.args, std::chrono::seconds(120), [&](const std::string&, int pid) {
            if (!sent && hasOpen(pid, pipe)) {
                ::kill(pid, c.signal);
                sent = true;
            }
        });
        ::close(writer);
        ASSERT_TRUE(sent) << describe(run);
        EXPECT_EQ(run.status, 130) << describe(run);
        EXPECT_THAT(run.err, HasSubstr(c.message)) << describe(run);
        EXPECT_THAT(run.err, HasSubstr("lucivue-classifier: " + c.stopping)) << describe(run);
        // Ended by the one signal, not by a second one or by the wait's own bound.
        EXPECT_THAT(run.err, Not(HasSubstr("lucivue-classifier: stopped\n"))) << describe(run);
        EXPECT_THAT(run.err, Not(HasSubstr("gave no data"))) << describe(run);
        EXPECT_FALSE(fs::exists(p("out.sol")));
        EXPECT_FALSE(fs::exists(p("out.tif")));
    }
}

// A training file given to info through a pipe is named as what it is, with what to do.
TEST_F(ClassifierTool, InfoOnATrainingFileThroughAPipeNamesItsKind)
{
    ASSERT_EQ(label().status, 0);
    const std::string pipe = p("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string bytes = fileText(p("painted.stf.tif"));
    // The writer holds the pipe from before the program starts (so that the program never finds
    // it without a writer), sends the file, and lets go once the program has the pipe open.
    const int fd = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int control[2];
    ASSERT_EQ(::pipe(control), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(control[1]);
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        char go = 0;
        [[maybe_unused]] const ssize_t n = ::read(control[0], &go, 1);
        ::_exit(0);
    }
    ::close(fd);
    ::close(control[0]);
    bool released = false;
    const ToolRun run = runTool({"info", pipe}, std::chrono::seconds(120), [&](const std::string&, int pid) {
        if (!released && hasOpen(pid, pipe)) {
            [[maybe_unused]] const ssize_t n = ::write(control[1], "g", 1);
            released = true;
        }
    });
    ::close(control[1]);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr(pipe + " holds a TIFF file (a training file, a result file or an image), not a "
                                          "stored solution: a TIFF file cannot be read from a pipe or a device; give "
                                          "it as a file"))
        << describe(run);
}

// Each command's help is its own; train's lists every setting a run takes, and a usage error is
// one line that says where to look.
TEST_F(ClassifierTool, HelpListsEveryEngineOptionAndUsageErrorsAreOneLine)
{
    const ToolRun trainHelp = runTool({"train", "--help"});
    ASSERT_EQ(trainHelp.status, 0) << describe(trainHelp);
    EXPECT_THAT(trainHelp.out, HasSubstr("lucivue-classifier train --out SOLUTION"));
    EXPECT_THAT(trainHelp.out, Not(HasSubstr("lucivue-classifier apply SOLUTION")));
    for (const char* line : {"random-seed=a whole number from 0 to 99999  (default 0)",
                             "atr=true or false  (default false)", "regularization=a number from 0 to 1",
                             "mahalanobis-mode=one of Independent (0), Uniform (1), Semi-Uniform (2)",
                             "stop-if-stalled=true or false  (default true here", "padding=a whole number"})
        EXPECT_THAT(trainHelp.out, HasSubstr(line));
    // Every setting a stored solution reports is listed.
    spectralSolution();
    const std::string settings = runTool({"info", p("spectral.sol")}).out;
    size_t listed = 0;
    for (size_t at = settings.find("\n  "); at != std::string::npos; at = settings.find("\n  ", at + 1)) {
        const size_t equals = settings.find('=', at);
        if (equals == std::string::npos || settings.find('\n', at + 1) < equals)
            continue;
        const std::string key = settings.substr(at + 3, equals - at - 3);
        EXPECT_THAT(trainHelp.out, HasSubstr("\n  " + key + "=")) << key;
        ++listed;
    }
    EXPECT_GE(listed, 20u);

    const ToolRun labelHelp = runTool({"label", "--help"});
    EXPECT_THAT(labelHelp.out, HasSubstr("lucivue-classifier label BASE LABELS"));
    EXPECT_THAT(labelHelp.out, Not(HasSubstr("lucivue-classifier train")));

    // A choice may be given by its label.
    ASSERT_EQ(train("uniform.sol", {"--preset", "Pure Spectral", "--option", "mahalanobis-mode=Independent"}).status,
              0);
    EXPECT_THAT(runTool({"info", p("uniform.sol")}).out, HasSubstr("mahalanobis-mode=0"));

    const ToolRun wrong = runTool({"train", "--out", p("x.sol"), "--bogus", p("painted.stf.tif")});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(std::count(wrong.err.begin(), wrong.err.end(), '\n'), 1) << wrong.err;
    EXPECT_THAT(wrong.err, HasSubstr("unknown option --bogus; see \"lucivue-classifier train --help\""));
}

TEST_F(ClassifierTool, AFailedApplyLeavesTheEarlierResultAsItWas)
{
    spectralSolution();
    ASSERT_EQ(apply("spectral.sol", "kept.tif").status, 0);
    const std::string before = fileText(p("kept.tif"));
    ASSERT_TRUE(slide.writeImage(p("grey.tif"), 1));
    const ToolRun run = runTool({"apply", p("spectral.sol"), p("grey.tif"), p("kept.tif")});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(fileText(p("kept.tif")), before);
    EXPECT_TRUE(hiddenFiles(env.root()).empty());
}

} // namespace
