// apply SOLUTION IMAGE RESULT: a stored solution applied to an image file into a result file.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/NeighborhoodOps.h"
#include "classifier/pelorn/PelornSolution.h"
#include "tools/classifier/AtomicOutput.h"
#include "tools/classifier/ClassColours.h"
#include "tools/classifier/Commands.h"
#include "tools/classifier/Interrupt.h"
#include "tools/classifier/SlideResolution.h"
#include "tools/classifier/StoredSolution.h"
#include "tools/classifier/TerminalSolutionManager.h"
#include "tools/classifier/ToolArguments.h"

namespace classifier_tool {
namespace {

int32_t resultType(const std::string& name)
{
    if (name == "discrete")
        return Tamsk::DISCRETE;
    if (name == "real")
        return Tamsk::REAL_VALUED;
    if (name == "auto")
        return Tamsk::AUTO;
    throw UsageError("--type is discrete, real or auto, not \"" + name + "\"");
}

// The slide's size and the least one the solution's features work on: a feature that reduces
// the image by 2^s needs at least two reduced pixels a side.
std::string tooSmallText(const std::string& input, Tamsk::Solution& solution)
{
    int32_t scale = 0;
    if (const auto* pelorn = dynamic_cast<const Pelorn::PelornSolution*>(&solution))
        for (const auto& stage : pelorn->stages)
            if (stage->activeFeatures)
                for (const Corrig::OpGraph* program : *stage->activeFeatures)
                    if (program) {
                        int32_t radius = 0;
                        Pelorn::PelornSolution::measureFeatureExtent(*program, radius, scale);
                    }
    const int64_t least = int64_t(2) << std::clamp(scale, 0, 30);
    const Corrig::ImageFile image(input, Corrig::ImageFile::ReadOnly);
    return "The image " + input + " is " + std::to_string(image.getWidth()) + " x " +
           std::to_string(image.getHeight()) + " pixels, too small for this solution: its features reduce the image " +
           "by up to " + std::to_string(int64_t(1) << std::clamp(scale, 0, 30)) + " and need at least " +
           std::to_string(least) + " x " + std::to_string(least) + " pixels";
}

} // namespace

int runApply(const std::vector<std::string>& argList, const ToolContext& context)
{
    const ToolArguments args(argList, {"type", "window"}, {"merge", "trace"});
    if (args.positional().size() != 3)
        throw UsageError("apply takes the solution, the image and the result file");
    const std::string& resultName = args.positional()[2];
    // Names with a comma are the library's in-memory open texts, never files to create.
    if (resultName.find(',') != std::string::npos)
        throw UsageError("the result file name may not contain a comma");
    // The result is always a GeoTIFF: a name of another format would mislead what opens it.
    if (!hasExtension(resultName, {".tif", ".tiff"}))
        throw UsageError("apply writes a tiled GeoTIFF: name the result file .tif, not \"" + resultName + "\"");
    std::unique_ptr<Tamsk::Solution> solution = readSolutionFile(args.positional()[0]);
    // The result names its input by this path; a merge later compares it with the same form.
    const std::string input = absolutePath(args.positional()[1]);

    Tamsk::ApplyOptions options;
    options.resultType = resultType(args.value("type", "discrete"));
    options.mergeIntoExisting = args.has("merge") && std::filesystem::exists(resultName);
    options.fileFormat = 1;
    // The scores themselves: an 8-bit scale of any fixed range clips them.
    options.floatScores = true;
    std::vector<Corrig::Window> windows;
    {
        const Corrig::ImageFile image(input, Corrig::ImageFile::ReadOnly);
        windows = parseWindows(args, image.getWidth(), image.getHeight());
    }

    AtomicOutput output(resultName);
    if (options.mergeIntoExisting)
        output.copyFrom(resultName);
    TerminalSolutionManager manager(context.programDir);
    // The operators' trace is megabytes a slide: only when asked for.
    Corrig::EccentricityOpFunc::setTraceEnabled(args.has("trace"));
    try {
        solution->apply(input, output.path(), options, &manager, windows);
    } catch (const std::exception& e) {
        // The operators name the size of the reduced image they were given, not the slide.
        if (std::string(e.what()).find("is too small for") == std::string::npos)
            throw;
        throw CommandError(tooSmallText(input, *solution), e.what());
    }
    manager.finish();
    if (interruptRequested()) {
        std::printf("Stopped by the user: %s was not written\n", resultName.c_str());
        return kInterruptedStatus;
    }
    writeClassColours(output.path(), solution->classInfo);
    // The result lies on the slide's pixel grid: it is measured in the slide's microns.
    writeResolution(output.path(), slideMicronsPerPixel(input));
    output.commit();
    std::printf("Wrote result file %s\n", resultName.c_str());
    return 0;
}

} // namespace classifier_tool
