#pragma once
// The console solution manager of the command-line program: it finds support files below the
// program's own folder, answers "stop" once the user pressed Ctrl-C, and shows progress. An
// apply shows a bar that only grows. A training run shows its step and step limit, the accuracy
// on the marks, what the features cost and the time spent: on a terminal as one line redrawn,
// piped as a line at each tenth of the step limit (or every few seconds without one).
#include <chrono>
#include <string>

#include "classifier/tamsk/SolutionManager.h"

namespace classifier_tool {

class TerminalSolutionManager : public Tamsk::ConsoleSolutionManager {
public:
    explicit TerminalSolutionManager(const std::string& baseDir);
    ~TerminalSolutionManager() override;

    // From here on the reports are a training run's; a limit of 0 means none.
    void startTraining(int32_t stepLimit);
    // Whether the steps show the features' measured cost (a run whose clock stands still
    // measures none).
    void showFeatureCosts(bool show) { showingCosts = show; }

    // Training passes its accuracy on the marks here, in percent.
    void setScore(double value) override;
    void showProgress(double fraction) override;
    void message(const std::string& text) override;
    void status(const std::string& text) override;
    bool shouldContinue() override;
    // Once the user pressed Ctrl-C.
    bool stopRequested() override;

    // Ends the progress line, so that later output starts on a line of its own.
    void finish();
    const std::string& lastMessage() const { return lastMessageText; }
    // "step 12 of 100, accuracy on the marks 97.1%, features 0.4 s per megapixel, 3 s".
    std::string stepSummary() const;

private:
    void countStep(const std::string& text);
    void drawBar();
    void drawLine(const std::string& text);
    void printLine(const std::string& text);

    bool terminal;
    bool lineShown = false;
    std::string shownLine;
    double fraction = 0.0;
    std::string lastMessageText;

    bool training = false;
    int32_t stepLimit = 0;
    int32_t steps = 0;
    double accuracy = -1.0;
    std::string featureCost;
    bool showingCosts = true;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastPrinted = started;
    int32_t printedTenth = 0;
};

} // namespace classifier_tool
