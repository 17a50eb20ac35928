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

const char kUsage[] =
    "Usage:\n"
    "  lucivue-classifier label BASE LABELS [--out TRAINING] [--classes \"Background,Tumor,Stroma\"]\n"
    "                           [--colors \"0xffffff,0x800080,0xff80c0\"] [--window x,y,w,h ...]\n"
    "      Makes the one-band raster LABELS (pixel value n is the n-th class of --classes,\n"
    "      counted from 0; 255 marks nothing) into a training file of the image BASE.\n"
    "      TRAINING defaults to LABELS with the extension .stf.tif; --window limits the\n"
    "      training to windows of the image.\n"
    "  lucivue-classifier train --out SOLUTION [--engine Pelorn] [--preset \"Default\"|\"Pure Spectral\"]\n"
    "                           [--grammar FILE] [--option key=value ...] [--repeatable]\n"
    "                           [--stopped FILE] TRAINING...\n"
    "      Trains a solution from the training files and writes its stored text, the text\n"
    "      an image server's classifier definitions hold. Unless an --option sets it,\n"
    "      \"stop-if-stalled\" is true, so the run ends once its features stop improving,\n"
    "      and unless \"stop-if-stalled\" or \"max-iterations\" is set, the run ends after\n"
    "      100 steps. Ctrl-C stops the run at its next step and writes the best solution so\n"
    "      far: to SOLUTION only when no file was there, else to SOLUTION-stopped (or to\n"
    "      --stopped FILE), with exit status 130.\n"
    "      --repeatable leaves feature speed out of the choice between equally accurate\n"
    "      features, so that runs with the same \"random-seed\" give the same solution.\n"
    "  lucivue-classifier apply SOLUTION IMAGE RESULT [--type discrete|real|auto] [--merge]\n"
    "                           [--window x,y,w,h ...]\n"
    "      Classifies IMAGE (or its windows) into the result file RESULT, a tiled GeoTIFF\n"
    "      of class IDs (discrete, the default) or of class scores (real). --merge keeps\n"
    "      an earlier RESULT of the same image outside the windows.\n"
    "  lucivue-classifier info FILE\n"
    "      Shows the metadata of a training or result file, or the classes, engine and\n"
    "      padding of a stored solution.\n"
    "Exit status: 0 done, 1 failed, 2 wrong command line, 130 stopped by the user (Ctrl-C).\n";

// The library's own messages: its errors reach the terminal, its progress and trace lines do
// not (the program shows progress itself).
class ErrorsOnly : public Fenwar::Msg::Handler {
public:
    void output(uint32_t kind, const std::string& text) override
    {
        if (kind & 7u)
            std::fputs(text.c_str(), stderr);
    }
};

std::string programDir()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

int run(const std::string& command, const std::vector<std::string>& args)
{
    const classifier_tool::ToolContext context{programDir()};
    if (command == "label")
        return classifier_tool::runLabel(args, context);
    if (command == "train")
        return classifier_tool::runTrain(args, context);
    if (command == "apply")
        return classifier_tool::runApply(args, context);
    if (command == "info")
        return classifier_tool::runInfo(args, context);
    throw classifier_tool::UsageError("unknown command \"" + command + "\"");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    ErrorsOnly handler;
    const Fenwar::Msg::GlobalScope messages(Fenwar::Msg::kDefaultMask, &handler);
    classifier_tool::installInterruptHandler();
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        return run(argv[1], args);
    } catch (const classifier_tool::UsageError& e) {
        std::fprintf(stderr, "lucivue-classifier: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lucivue-classifier: %s\n", e.what());
        return 1;
    }
}
