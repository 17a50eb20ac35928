// info FILE: what a training file, a result file or a stored solution holds.
#include <algorithm>
#include <cstdio>

#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/Tiler.h"
#include "classifier/fenwar/ClassicFormat.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/tamsk/SRFInfo.h"
#include "classifier/tamsk/STFInfo.h"
#include "classifier/tamsk/TrainingData.h"
#include "plugins/preprocessor/CAlgorithm.h"
#include "tools/classifier/Commands.h"
#include "tools/classifier/StoredSolution.h"
#include "tools/classifier/ToolArguments.h"

namespace classifier_tool {
namespace {

// The separator goes before each value but the first; an empty vector gives an empty text, which
// the caller must replace if it wants a word such as "none".
template <class T>
std::string joined(const std::vector<T>& values, const char* separator = ",")
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? separator : "") + Fenwar::classicStreamText(values[i]);
    return text;
}

void printClasses(const Tamsk::ClassInfo& classes)
{
    std::printf("Classes: %d (default %d)\n", classes.getNumClasses(), classes.getDefaultClass());
    for (const int32_t id : classes.getClassIds())
        std::printf("  %3d %-24s %s\n", id, classes.getLabel(id).c_str(),
                    Tamsk::colorToHexString(classes.getColor(id).packed()).c_str());
}

void printChannels(const Tamsk::ChannelInfo& channels)
{
    std::printf("Display bands (red, green, blue, grey): %s\n", joined(channels.getChannels()).c_str());
    std::printf("Contrast (low, high per channel): %s\n", joined(channels.getContrast()).c_str());
}

// What the bands of a real-valued result written by apply hold.
constexpr const char* kFloatScores =
    "32-bit floats, per class (one band for two classes, where above 0 favours the second): the class's "
    "log-likelihood less the mean over the classes, so that the greatest score is the class";

// Prints what result and training files have in common. The caller must have filled `info` with
// readInfo first; the size and band count come from the open image, not from the record.
void printRecord(const Tamsk::SFInfo& info, const Corrig::ImageFile& file)
{
    std::printf("Kind: %s\n", info.fileKind.c_str());
    std::printf("Version: %d\n", info.version);
    std::printf("Base image: %s\n", info.imageFiles.c_str());
    std::printf("Size: %d x %d pixels, %d band(s)\n", file.getWidth(), file.getHeight(), file.getNumBands());
    printClasses(info.classInfo);
    printChannels(info.channelInfo);
}

// Whatever is not tagged "SRF" is read as a training file. That includes a file without the tag,
// which runInfo lets through only after STFInfo has managed to read it.
int printClassifierFile(const std::string& path, const Corrig::ImageFile& file)
{
    std::string kind;
    file.getInfo("TAMSKFILE", kind);
    if (kind == "SRF") {
        Tamsk::SRFInfo info;
        info.readInfo(file);
        printRecord(info, file);
        std::printf("Result type: %s\n", Tamsk::SRFInfo::typeName(info.type).c_str());
        std::printf("Biases: %s\n", info.biases.empty() ? "none" : joined(info.biases).c_str());
        // Only real-valued results carry scores, and the pixel type tells the two scales apart:
        // 32-bit floats hold the scores themselves, other types the 0 to 254 scale.
        if (info.type == Tamsk::SRFInfo::REAL)
            std::printf("Scores: %s\n", file.getDataType() == Corrig::ImageFile::Float32
                                             ? kFloatScores
                                             : "0 to 254, the score range's negative end to its positive, 128 for 0");
        return 0;
    }
    Tamsk::STFInfo info;
    info.readInfo(file);
    printRecord(info, file);
    // An empty list of windows means that the truth is not limited to parts of the image.
    const std::string windows = Tamsk::STFInfo::windowListText(info.truthWindows);
    std::printf("Truth windows: %s\n", windows.empty() ? "none (the whole image)" : windows.c_str());
    (void)path;
    return 0;
}

// Prints the stored settings together with figures worked out from them: the reach of the
// features, the margin a tile gets, and the context the pre-processor needs. The last two are
// computed separately and can differ.
int printSolution(const std::string& path)
{
    std::unique_ptr<Tamsk::Solution> solution = readSolutionFile(path);
    const Tamsk::Options options = solution->getOptions();
    std::printf("Stored solution of the engine Pelorn\n");
    std::printf("Bands: %u\n", solution->bandCount);
    printClasses(solution->classInfo);
    printChannels(solution->channelInfo);
    // A solution without the setting counts as having no padding.
    const int32_t padding = options.getInt("padding", 0);
    const int32_t reach = solution->contextMargin();
    std::printf("Padding: %d pixels (setting \"padding\"); the features reach %d pixels through all stages\n", padding,
                reach);
    // As an apply sizes its strips' margin, and a training its tiles'.
    const int32_t margin = std::max(padding, std::min(reach, Tamsk::TrainingData::kMaxContextMargin));
    // With padding 16 and a reach of 40 below the cap, the margin is 40 and covers the features.
    // Only a reach above both the cap and the padding leaves the margin short and takes the second
    // branch.
    if (reach <= margin)
        std::printf("Context of each tile of a training or an apply: %d pixels (the larger of \"padding\" and the "
                    "reach)\n",
                    margin);
    else
        std::printf("Context of each tile of a training or an apply: %d pixels, less than the features reach: an apply "
                    "classifies only whole images of fewer than %lld pixels, and a training takes no feature that "
                    "reaches further\n",
                    margin, static_cast<long long>(Corrig::Tiler::kBudgetUnit));
    // The views of a run are sized from the slide's pixel size and the zoom; only a stored
    // pixel size says the margin in microns beforehand.
    const int32_t context = preprocessor::CAlgorithm::ContextPixels(*solution, 0.0);
    // 0 stands for a pixel size that was not stored; the neighbourhood in microns is then left out
    // below.
    const double pixelSize = options.getDouble("pixel-size", 0.0);
    // This output line is put together from several calls: neither this one nor the pixel size
    // branches end it, so both branches of the last test must print the newline.
    std::printf("Context for the analysis pre-processor: %d pixels around each view, in the pixels it classifies",
                context);
    if (pixelSize > 0.0)
        std::printf(" (\"Classifier Neighborhood\" %g microns at \"pixel-size\" %g)",
                    preprocessor::CAlgorithm::NeighbourhoodForViews(*solution, pixelSize), pixelSize);
    else
        std::printf("; each run sets \"Classifier Neighborhood\" from the slide's pixel size and the zoom");
    // Compares what the features need with the context actually given, so the restriction is
    // mentioned only when the context falls short.
    if (preprocessor::CAlgorithm::NeededContextPixels(*solution, 0.0) > context)
        std::printf("; the features reach further, so it classifies only a view whose neighbourhood holds the whole "
                    "image\n");
    else
        std::printf("\n");
    // Stages exist only in this kind of solution; for another type the cast gives null and the
    // section is skipped.
    if (const auto* pelorn = dynamic_cast<const Pelorn::PelornSolution*>(solution.get())) {
        std::printf("Stages: %zu\n", pelorn->stages.size());
        // A stage may have no feature list and then counts as 0; the size_t there keeps the
        // argument in the type %zu expects.
        for (const auto& stage : pelorn->stages)
            std::printf("  %s: %zu features\n", stage->name.c_str(),
                        stage->activeFeatures ? stage->activeFeatures->size() : size_t(0));
    }
    std::printf("Settings:\n");
    for (const auto& [key, value] : options.entries())
        std::printf("  %s=%s\n", key.c_str(), value.c_str());
    return 0;
}

} // namespace

int runInfo(const std::vector<std::string>& argList, const ToolContext&)
{
    // The empty lists mean that info declares no options, neither with a value nor as a flag.
    const ToolArguments args(argList, {}, {});
    if (args.positional().size() != 1)
        throw UsageError("info takes one file");
    const std::string& path = args.positional()[0];
    // Stored solutions are text, so they are branched off before the path is opened as an image.
    if (looksLikeStoredText(path))
        return printSolution(path);
    const Corrig::ImageFile file(path, Corrig::ImageFile::ReadOnly);
    std::string kind;
    if (!file.getInfo("TAMSKFILE", kind)) {
        // The tag is missing, so a trial read decides: its record is thrown away, and success lets
        // printClassifierFile read the file again. A failure is turned into a message about what
        // info accepts, with the library's own text passed along as the detail.
        try {
            Tamsk::STFInfo().readInfo(file);
        } catch (const std::exception& e) {
            throw CommandError(path +
                                   " is not a training file, a result file or a stored solution: info shows what "
                                   "those hold (an image itself has no classifier metadata).",
                               e.what());
        }
    }
    return printClassifierFile(path, file);
}

} // namespace classifier_tool
