#pragma once
// The link between a long classifier operation and whoever runs it: progress, score, status
// and message lines, a question whether to go on, and the lookup of support files.
#include <cstdint>
#include <string>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/Window.h"
#include "classifier/fenwar/ProgressMonitor.h"

namespace Tamsk {

class SolutionManager : public Fenwar::ProgressMonitor {
public:
    virtual void status(const std::string& text) = 0;
    void statusMessage(const std::string& text) { status(text); }
    // A classified training tile (its margin cut off) of the training file with the index, at
    // the tile's window; `last` marks the last tile of one display. The image is the caller's.
    virtual void showIntermediateResult(const Corrig::Image<uint8_t>&, int32_t, const Corrig::Window&, bool) {}
    // A path for the support file; the base returns the name unchanged.
    virtual std::string findFile(const std::string& name) { return name; }
    // Whether whoever runs the operation has asked it to stop, for a wait that is no step of
    // it (a support file's data from a pipe): unlike shouldContinue, asking counts nothing.
    // The base never asks.
    virtual bool stopRequested() { return false; }
};

// Writes every report to the module's message stream at kind 8 (not shown under the default
// global mask), can stop an operation after a number of steps, and looks for support files
// under the name given, then below a base folder.
class ConsoleSolutionManager : public SolutionManager {
public:
    // A step limit of 0 means no limit.
    ConsoleSolutionManager(const std::string& baseDir, int32_t maxIterations);
    ~ConsoleSolutionManager() override;

    void setScore(double value) override { score = value; }
    // "Progress: <fraction × 100>%\n", or "Working...\n" when the fraction is negative or NaN.
    void setProgress(double fraction) override;
    void message(const std::string& text) override;
    void status(const std::string& text) override;
    // With a limit of N, the first N − 1 calls answer true and every later one false.
    bool shouldContinue() override;
    // The first that exists of: the name; base/name; base/../share/tamsk++/name;
    // base/../share/name (with an empty base folder, below the root). Otherwise the name.
    std::string findFile(const std::string& name) override;

    double getScore() const { return score; }
    int32_t getIteration() const { return iteration; }

private:
    int32_t maxIterations;
    std::string baseDir;
    int32_t iteration = 0;
    double score = 0.0;
};

} // namespace Tamsk
