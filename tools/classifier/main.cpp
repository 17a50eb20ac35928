// lucivue-classifier: trains pixel classifiers from painted label rasters and applies them to
// image files, from a console.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "classifier/fenwar/Msg.h"
#include "tools/classifier/Commands.h"
#include "tools/classifier/Interrupt.h"
#include "tools/classifier/ToolArguments.h"

namespace {

// Each help text ends in a newline, because printUsage and printCommandHelp write the next text
// directly behind it.
const char kLabelHelp[] =
    "  lucivue-classifier label BASE LABELS [--out TRAINING] [--classes \"Background,Tumor,Stroma\"]\n"
    "                           [--colors 0xRRGGBB,...] [--window x,y,w,h ...]\n"
    "      Makes the one-band raster LABELS (pixel value n is the n-th class of --classes,\n"
    "      counted from 0; 255 marks nothing) into a training file of the image BASE; every\n"
    "      class named needs marked pixels. TRAINING defaults to LABELS with the extension\n"
    "      .stf.tif (a GeoTIFF: a name ending in .tif) and stores the absolute path of BASE.\n"
    "      --colors gives one colour per class (0xRRGGBB or #RRGGBB; without it a palette);\n"
    "      --window limits the training to windows of the image.\n";

// The 100 steps repeat kDefaultMaxIterations of the train command, which trainOptionList prints
// from the constant itself. Changing the constant means changing this text as well.
const char kTrainHelp[] =
    "  lucivue-classifier train --out SOLUTION [--engine Pelorn] [--preset \"Default\"|\"Pure Spectral\"]\n"
    "                           [--grammar FILE] [--option key=value ...] [--repeatable]\n"
    "                           [--stopped FILE] [--trace] TRAINING...\n"
    "      Trains a solution from the training files and writes its stored text, the text\n"
    "      an image server's classifier definitions hold. Unless an --option sets it,\n"
    "      \"stop-if-stalled\" is true, so the run ends once its features stop improving,\n"
    "      and once every mark has been right for more steps in a row than \"max-stall-time\"\n"
    "      plus a round of every stage (10 + 2 x 10 with the defaults: at the 31st, or the\n"
    "      32nd when the 31st is the first stage's, since the last stage still takes its\n"
    "      step); a step with a mark wrong starts that count again, and steps at which the\n"
    "      accuracy is not yet known (the first stage's after it changed) are not counted.\n"
    "      Unless \"stop-if-stalled\" or \"max-iterations\" is set, the run ends after 100\n"
    "      steps. A \"Pure Spectral\" run\n"
    "      ends at step 1: its features are the pixel's bands, with nothing to search.\n"
    "      SOLUTION (and FILE) end in .sol. Ctrl-C stops the run at its next step and writes\n"
    "      the best solution so far: to SOLUTION only when no file was there, else to\n"
    "      SOLUTION-stopped (or to --stopped FILE), with exit status 130.\n"
    "      --repeatable leaves feature speed out of the choice between equally accurate\n"
    "      features, so that runs with the same \"random-seed\" give the same solution.\n"
    "      --trace writes the trace of the \"ecc\" feature operator to standard output\n"
    "      (megabytes a run; without it there is none).\n";

const char kApplyHelp[] =
    "  lucivue-classifier apply SOLUTION IMAGE RESULT.tif [--type discrete|real|auto] [--merge]\n"
    "                           [--window x,y,w,h ...] [--trace]\n"
    "      Classifies IMAGE (or its windows) into the result file RESULT.tif, a tiled GeoTIFF\n"
    "      of class IDs (discrete, the default) or of class scores (real: a 32-bit float band\n"
    "      per class, one for two classes where above 0 favours the second; each is the class's\n"
    "      log-likelihood less the mean over the classes; auto: real for two classes).\n"
    "      --merge keeps an earlier RESULT of the same image outside the windows.\n"
    "      Ctrl-C classifies no further strip and writes no result, with exit status 130.\n"
    "      --trace writes the trace of the \"ecc\" feature operator to standard output\n"
    "      (megabytes a slide; without it there is none).\n";

const char kInfoHelp[] =
    "  lucivue-classifier info FILE\n"
    "      Shows the metadata of a training or result file, or the classes, engine and\n"
    "      context margin of a stored solution.\n";

const char kExitStatus[] =
    "Exit status: 0 done, 1 failed, 2 wrong command line, 130 stopped by the user (Ctrl-C).\n";

// One row of the dispatch table. run gets the arguments behind the command name and returns the
// exit status of the process; it reports failures by throwing, which main turns into a message and
// a status. firstInterrupt is handed to the interrupt handler before run starts.
struct Command {
    const char* name;
    const char* help;
    int (*run)(const std::vector<std::string>&, const classifier_tool::ToolContext&);
    classifier_tool::FirstInterrupt firstInterrupt;
};

// Both the usage text and the lookup walk this table, so a new command needs only a row here, and
// the order of the rows is the order in the usage text. Names must differ, since the lookup stops
// at the first match.
const Command kCommands[] = {
    {"label", kLabelHelp, classifier_tool::runLabel, classifier_tool::FirstInterrupt::NoTrainingFile},
    {"train", kTrainHelp, classifier_tool::runTrain, classifier_tool::FirstInterrupt::NextStep},
    {"apply", kApplyHelp, classifier_tool::runApply, classifier_tool::FirstInterrupt::NoResult},
    {"info", kInfoHelp, classifier_tool::runInfo, classifier_tool::FirstInterrupt::EndsNow},
};

// Matches the whole name in its exact case, with no abbreviations, and returns null for an unknown
// one. The pointer leads into the static table, so it stays valid for the whole run and nobody
// frees it.
const Command* findCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

// The caller picks the stream: standard output when help was asked for, standard error when the
// command is missing, so that piped output stays free of it.
void printUsage(std::FILE* to)
{
    std::fputs("Usage:\n", to);
    for (const Command& command : kCommands)
        std::fputs(command.help, to);
    std::fputs("\"lucivue-classifier COMMAND --help\" shows one command (train also lists every --option).\n", to);
    std::fputs(kExitStatus, to);
}

void printCommandHelp(const Command& command)
{
    std::printf("Usage:\n%s", command.help);
    // The name is wrapped in a std::string because == on two char pointers would compare
    // addresses. The option list is asked of the engine here, at run time, unlike the fixed texts
    // around it.
    if (std::string(command.name) == "train")
        std::printf("Options of the engine (--option key=value):\n%s", classifier_tool::trainOptionList().c_str());
    std::fputs(kExitStatus, stdout);
}

// Looks at every argument without knowing which ones are option values, so "--out --help" asks for
// help too. It has to run before the command parses its arguments: ToolArguments would refuse
// "--help" as unknown unless listed, and take "-h" for a positional argument.
bool asksForHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return true;
    return false;
}

// The library's own messages: its errors reach the terminal, its progress and trace lines do
// not (the program shows progress itself).
class ErrorsOnly : public Fenwar::Msg::Handler {
public:
    void output(uint32_t kind, const std::string& text) override
    {
        // A message passes when at least one of the three lowest bits of its kind is set: kind 4
        // is written, kind 8 is dropped. The text goes out as it is, with no newline added.
        if (kind & 7u)
            std::fputs(text.c_str(), stderr);
    }
};

// Asks the kernel for the running binary, since argv[0] may be a bare name found through PATH.
// When the link cannot be read, the current directory stands in. The train command passes this
// folder to its solution manager as the base for support files.
std::string programDir()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

} // namespace

int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is not read when no command was given. That case is a
    // wrong command line with status 2, whereas asking for help succeeds with 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // Declared before the scope that holds its address: locals are destroyed in reverse order, so
    // the handler outlives the scope. Both last until main returns and so cover the whole command.
    ErrorsOnly handler;
    const Fenwar::Msg::GlobalScope messages(Fenwar::Msg::kDefaultMask, &handler);
    // argc is at least 2 here, so the range is valid; with a command and nothing else it is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    const Command* command = findCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "lucivue-classifier: unknown command \"%s\"; see \"lucivue-classifier --help\"\n", argv[1]);
        return 2;
    }
    // Answered before the command checks its arguments, so "train --help" works without --out or a
    // training file.
    if (asksForHelp(args)) {
        printCommandHelp(*command);
        return 0;
    }
    // Installed before the command starts, so that a Ctrl-C early in the run already gets the
    // behaviour listed for this command.
    classifier_tool::installInterruptHandler(command->firstInterrupt);
    try {
        return command->run(args, classifier_tool::ToolContext{programDir()});
    } catch (const classifier_tool::UsageError& e) {
        std::fprintf(stderr, "lucivue-classifier %s: %s; see \"lucivue-classifier %s --help\"\n", command->name,
                     e.what(), command->name);
        return 2;
    } catch (const std::exception& e) {
        // A CommandError arrives here as well, its detail lines already part of what(), so one
        // print shows both.
        std::fprintf(stderr, "lucivue-classifier: %s\n", e.what());
        // A command that failed because the user stopped it (a wait for a pipe ended by Ctrl-C)
        // ends as every stopped command does.
        return classifier_tool::interruptRequested() ? classifier_tool::kInterruptedStatus : 1;
    }
}
