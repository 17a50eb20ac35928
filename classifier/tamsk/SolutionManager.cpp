/*
 * Reports the progress of a long operation as text lines on one message stream, limits its number
 * of steps and finds support files. The step count changes only when the operation asks whether to
 * go on, so the limit counts those questions and not the progress reports.
 */
#include "classifier/tamsk/SolutionManager.h"

#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/Path.h"

namespace Tamsk {
namespace {

Fenwar::Msg& moduleMsg()
{
    // Built on first use and shared by all managers in the program.
    static Fenwar::Msg msg;
    return msg;
}

} // namespace

ConsoleSolutionManager::ConsoleSolutionManager(const std::string& baseDir, int32_t maxIterations)
    : maxIterations(maxIterations), baseDir(baseDir)
{
}

ConsoleSolutionManager::~ConsoleSolutionManager() = default;

void ConsoleSolutionManager::setProgress(double fraction)
{
    if (fraction >= 0)
        moduleMsg().withKind8() << "Progress: " << fraction * 100 << "%\n";
    else
        moduleMsg().withKind8() << "Working...\n";
}

void ConsoleSolutionManager::message(const std::string& text)
{
    moduleMsg().withKind8() << text << "\n";
}

void ConsoleSolutionManager::status(const std::string& text)
{
    moduleMsg().withKind8() << text << "\n";
}

bool ConsoleSolutionManager::shouldContinue()
{
    if (maxIterations == 0)
        return true;
    // The count stops at the limit, so later calls stay false and it cannot overflow. With a limit
    // of 3 the answers are true, true, false; with 1 the first is already false.
    if (iteration < maxIterations)
        ++iteration;
    return iteration < maxIterations;
}

std::string ConsoleSolutionManager::findFile(const std::string& name)
{
    if (Fenwar::fileExists(name))
        return name;
    // Plain concatenations: without a base folder the candidates start at the root.
    const std::string sep = Fenwar::pathSeparator();
    const std::string candidates[] = {
        baseDir + sep + name,
        baseDir + sep + ".." + sep + "share" + sep + "tamsk++" + sep + name,
        baseDir + sep + ".." + sep + "share" + sep + name,
    };
    // The order decides when several exist: a file directly in the base folder hides one of the
    // same name under share.
    for (const std::string& candidate : candidates) {
        if (Fenwar::fileExists(candidate))
            return candidate;
    }
    // The result alone does not tell the caller whether a file was found.
    return name;
}

} // namespace Tamsk
