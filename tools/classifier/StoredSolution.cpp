#include "tools/classifier/StoredSolution.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "classifier/fenwar/BoundedFile.h"
#include "classifier/fenwar/DataStream.h"
#include "classifier/pelorn/PelornEngine.h"
#include "tools/classifier/Interrupt.h"
#include "tools/classifier/ToolArguments.h"
#include "plugins/preprocessor/ReadStoredSolution.h"

namespace classifier_tool {
namespace {

// Stored solutions of many stages stay well below a megabyte; a file far larger than any is not
// one, and is refused before it is read into memory, as is a path that never ends.
constexpr uint64_t kMaxSolutionBytes = uint64_t(64) << 20;

bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string readWholeFile(const std::string& path)
{
    std::string text;
    // Ctrl-C ends a wait for a pipe's data as it ends a run.
    Fenwar::FileReadLimits limits;
    limits.stopRequested = interruptRequested;
    switch (Fenwar::readBoundedFile(path, kMaxSolutionBytes, text, limits)) {
    case Fenwar::FileRead::Done:
        return text;
    case Fenwar::FileRead::CannotOpen:
        throw CommandError("Cannot open solution file " + path);
    case Fenwar::FileRead::TooLarge:
        throw CommandError("The solution file " + path + " holds more than " + std::to_string(kMaxSolutionBytes) +
                           " bytes: it is not a stored solution");
    case Fenwar::FileRead::NoData:
        throw CommandError("The solution file " + path + " gave no data for " +
                           std::to_string(Fenwar::kLongestFileWaitMs / 1000) + " seconds");
    case Fenwar::FileRead::Stopped:
        throw CommandError("Stopped by the user while waiting for the data of the solution file " + path);
    case Fenwar::FileRead::TooSlow:
        throw CommandError("The solution file " + path + " did not end within " +
                           std::to_string(Fenwar::kLongestFileReadMs / 1000) + " seconds");
    case Fenwar::FileRead::CannotRead:
        break;
    }
    throw CommandError("Cannot read solution file " + path);
}

} // namespace

Tamsk::Engine& engineByName(const std::string& name)
{
    Tamsk::Engine& pelorn = Pelorn::PelornEngine::instance();
    if (sameText(name, "Pelorn") || sameText(name, pelorn.getInfo().id))
        return pelorn;
    throw CommandError("Unknown engine: " + name + " (the engine is Pelorn)");
}

std::string solutionText(const Tamsk::Solution& solution)
{
    std::ostringstream out;
    Fenwar::DataStream stream;
    stream.openOutput(out);
    solution.record(stream);
    stream.close();
    return out.str();
}

// What the first bytes of a file that is no stored solution say it is; empty when they say
// nothing this program knows.
std::string fileKindOf(const std::string& text)
{
    const std::string start = text.substr(0, 4);
    if (start == std::string("II*\0", 4) || start == std::string("MM\0*", 4) || start == std::string("II+\0", 4) ||
        start == std::string("MM\0+", 4))
        return "a TIFF file (a training file, a result file or an image)";
    return "";
}

std::unique_ptr<Tamsk::Solution> readSolutionFile(const std::string& path)
{
    const std::string text = readWholeFile(path);
    std::unique_ptr<Tamsk::Solution> solution;
    std::string message;
    const std::string kind = fileKindOf(text);
    if (!kind.empty())
        throw CommandError(path + " holds " + kind + ", not a stored solution" +
                           (Fenwar::isSpecialFile(path)
                                ? ": a TIFF file cannot be read from a pipe or a device; give it as a file"
                                : ""));
    if (ReadStoredSolution(text, solution, message) != 0 || !solution)
        throw CommandError("Cannot restore the solution in " + path + ": it is not a stored solution this program "
                           "wrote, or it was cut or changed.",
                           message);
    return solution;
}

bool looksLikeStoredText(const std::string& path)
{
    // No image can be read from a pipe or a device: only a text, read with its bound.
    if (Fenwar::isSpecialFile(path))
        return true;
    std::ifstream in(path, std::ios::binary);
    char start[5] = {0};
    in.read(start, 5);
    return in.gcount() == 5 && std::string(start, 5) == "<?xml";
}

} // namespace classifier_tool
