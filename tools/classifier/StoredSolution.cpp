#include "tools/classifier/StoredSolution.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "classifier/fenwar/DataStream.h"
#include "classifier/pelorn/PelornEngine.h"
#include "tools/classifier/ToolArguments.h"
#include "plugins/preprocessor/ReadStoredSolution.h"

namespace classifier_tool {
namespace {

// Stored solutions of many stages stay well below a megabyte; a file far larger than any is not
// one, and is refused before it is read into memory.
constexpr std::streamoff kMaxSolutionBytes = std::streamoff(64) << 20;

bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CommandError("Cannot open solution file " + path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxSolutionBytes)
        throw CommandError("Solution file " + path + " is too large to be a stored solution");
    in.seekg(0, std::ios::beg);
    std::string text(size_t(size), '\0');
    in.read(text.data(), size);
    if (!in)
        throw CommandError("Cannot read solution file " + path);
    return text;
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

std::unique_ptr<Tamsk::Solution> readSolutionFile(const std::string& path)
{
    const std::string text = readWholeFile(path);
    std::unique_ptr<Tamsk::Solution> solution;
    std::string message;
    if (ReadStoredSolution(text, solution, message) != 0 || !solution)
        throw CommandError("Cannot restore the solution in " + path + ": it is not a stored solution this program "
                           "wrote, or it was cut or changed.",
                           message);
    return solution;
}

bool looksLikeStoredText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char start[5] = {0};
    in.read(start, 5);
    return in.gcount() == 5 && std::string(start, 5) == "<?xml";
}

} // namespace classifier_tool
