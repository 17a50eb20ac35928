// train --out SOLUTION STF...: a stored solution trained from training files.
#include <cstdio>
#include <filesystem>

#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/NeighborhoodOps.h"
#include "classifier/fenwar/Stopwatch.h"
#include "classifier/tamsk/EngineInfo.h"
#include "classifier/tamsk/STFInfo.h"
#include "tools/classifier/AtomicOutput.h"
#include "tools/classifier/Commands.h"
#include "tools/classifier/EngineOptions.h"
#include "tools/classifier/Interrupt.h"
#include "tools/classifier/StoredSolution.h"
#include "tools/classifier/TerminalSolutionManager.h"
#include "tools/classifier/ToolArguments.h"

namespace classifier_tool {
namespace {

// Once every marked pixel is right, each mutation that keeps the accuracy and measures no slower
// counts as progress, so "stop-if-stalled" alone may never end a run; this many steps do.
constexpr int32_t kDefaultMaxIterations = 100;

Tamsk::Options presetOptions(const Tamsk::EngineInfo& info, const std::string& name)
{
    for (size_t i = 0; i < info.presetNames.size(); ++i)
        if (info.presetNames[i] == name)
            return info.presetOptions[i];
    std::string known;
    for (const std::string& preset : info.presetNames)
        known += (known.empty() ? "\"" : ", \"") + preset + "\"";
    throw UsageError("unknown preset \"" + name + "\" (the presets are " + known + ")");
}

// The settings of the run: the preset, the grammar, every --option, and an end of its own
// unless the user set one, since the engine's defaults train until cancelled: "stop-if-stalled"
// on and, unless "stop-if-stalled" or "max-iterations" is given, a step limit.
Tamsk::Options runOptions(const ToolArguments& args, const Tamsk::EngineInfo& info, const Tamsk::Options& known)
{
    const std::vector<EngineOption> settings = engineOptions(info, known);
    Tamsk::Options options = presetOptions(info, args.value("preset", info.presetNames.front()));
    options.set("stop-if-stalled", true);
    bool endGiven = false;
    if (args.has("grammar"))
        options.set("grammar-file", args.value("grammar"));
    for (const std::string& item : args.values("option")) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("an option is key=value, not \"" + item + "\"");
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        options.set(key, findOption(settings, key).checked(value));
        endGiven = endGiven || key == "stop-if-stalled" || key == "max-iterations";
    }
    if (!endGiven)
        options.set("max-iterations", kDefaultMaxIterations);
    return options;
}

// What is wrong with the training files, said so that the user knows which file and what to do;
// empty when they look right.
std::string trainingFileHint(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (!std::filesystem::exists(name))
            return "The training file " + name + " does not exist.";
        std::string kind;
        std::string slide;
        try {
            const Corrig::ImageFile file(name, Corrig::ImageFile::ReadOnly);
            file.getInfo("TAMSKFILE", kind);
            file.getInfo("IMGFILES", slide);
            if (kind == "STF")
                slide = Tamsk::STFInfo(name).imageFiles;
        } catch (const std::exception&) {
        }
        if (kind != "STF")
            return name + " is not a training file. Make one from the slide and a painted label raster with "
                          "\"lucivue-classifier label SLIDE LABELS\", and train from the .stf.tif it writes.";
        if (!slide.empty() && !std::filesystem::exists(slide))
            return "The training file " + name + " names the slide " + slide +
                   ", which is not there: a training file stores the slide's absolute path. Put the slide back "
                   "there, or make the training file again with \"lucivue-classifier label\".";
    }
    return "";
}

// Where a stopped run puts its best solution when the name asked for is taken:
// "tissue.sol" becomes "tissue-stopped.sol".
std::string stoppedName(const std::string& out)
{
    std::filesystem::path path(out);
    const std::string extension = path.extension().string();
    path.replace_filename(path.stem().string() + "-stopped" + extension);
    return path.string();
}

void printSummary(const Tamsk::Solution& solution, const TerminalSolutionManager& manager)
{
    std::printf("  %d classes, %u bands; %s\n", solution.classInfo.getNumClasses(), solution.bandCount,
                manager.stepSummary().c_str());
}

// A stopped run never replaces an earlier file under the name asked for, unless the user named
// that file with --stopped.
int writeStopped(const ToolArguments& args, const std::string& text, bool earlierFile)
{
    const std::string out = args.value("out");
    std::string target = args.value("stopped", earlierFile ? stoppedName(out) : out);
    bool written = false;
    if (target == out) {
        AtomicOutput output(out);
        output.writeText(text);
        // A file that appeared under the name during the run is kept as well.
        written = args.has("stopped") ? (output.commit(), true) : output.commitIfAbsent();
        if (!written)
            target = stoppedName(out);
    }
    if (!written) {
        AtomicOutput other(target);
        other.writeText(text);
        other.commit();
    }
    std::printf("Training stopped by the user: wrote the best solution so far to %s", target.c_str());
    if (target != out)
        std::printf(" (%s was left as it was)", out.c_str());
    std::printf("\n");
    return kInterruptedStatus;
}

} // namespace

std::string trainOptionList()
{
    Tamsk::Engine& engine = engineByName("Pelorn");
    std::vector<EngineOption> options = engineOptions(engine.getInfo(), engine.newSolution()->getOptions());
    // This program ends a run by itself where the engine's defaults would train until stopped.
    for (EngineOption& option : options) {
        if (option.key == "stop-if-stalled")
            option.defaultValue = "true here; the engine's is false";
        if (option.key == "max-iterations")
            option.defaultValue = std::to_string(kDefaultMaxIterations) +
                                  " here unless stop-if-stalled or max-iterations is given; the engine's is 0, no limit";
    }
    return optionListText(options);
}

int runTrain(const std::vector<std::string>& argList, const ToolContext& context)
{
    const ToolArguments args(argList, {"out", "engine", "grammar", "option", "preset", "stopped"},
                             {"repeatable", "trace"});
    if (!args.has("out"))
        throw UsageError("train needs --out SOLUTION");
    if (args.positional().empty())
        throw UsageError("train needs at least one training file");
    // A stored solution is a text: a name of an image format would mislead what opens it.
    for (const char* name : {"out", "stopped"})
        if (args.has(name) && !hasExtension(args.value(name), {".sol"}))
            throw UsageError("train writes a stored solution: name the --" + std::string(name) + " file .sol, not \"" +
                             args.value(name) + "\"");
    Tamsk::Engine& engine = engineByName(args.value("engine", "Pelorn"));
    std::unique_ptr<Tamsk::Solution> solution = engine.newSolution();
    solution->setOptions(runOptions(args, engine.getInfo(), solution->getOptions()));

    const bool earlierFile = std::filesystem::exists(args.value("out"));
    // Folders that cannot take the solution fail before the run; the files are made only at its
    // end, so that a run that dies on the way leaves nothing behind.
    AtomicOutput::checkFolder(args.value("out"));
    if (args.has("stopped"))
        AtomicOutput::checkFolder(args.value("stopped"));
    TerminalSolutionManager manager(context.programDir);
    manager.startTraining(solution->getOptions().getInt("max-iterations", 0));
    // The operators' trace is megabytes a run: only when asked for.
    Corrig::EccentricityOpFunc::setTraceEnabled(args.has("trace"));
    // A repeatable run measures no feature costs: there is no figure to show.
    manager.showFeatureCosts(!args.has("repeatable"));
    {
        // Measured feature costs decide between equally accurate features, so two runs differ
        // by the machine's timing; a clock that stands still makes every cost 0 and a seeded run
        // repeat exactly.
        if (args.has("repeatable"))
            Fenwar::Stopwatch::setClock([] { return int32_t(0); });
        try {
            solution->train(args.positional(), &manager);
        } catch (const std::exception& e) {
            const std::string hint = trainingFileHint(args.positional());
            if (hint.empty())
                throw;
            throw CommandError(hint, e.what());
        }
    }
    manager.finish();
    const std::string text = solutionText(*solution);
    if (interruptRequested()) {
        const int status = writeStopped(args, text, earlierFile);
        printSummary(*solution, manager);
        return status;
    }
    AtomicOutput output(args.value("out"));
    output.writeText(text);
    output.commit();
    std::printf("Wrote solution %s\n", output.target().c_str());
    printSummary(*solution, manager);
    return 0;
}

} // namespace classifier_tool
