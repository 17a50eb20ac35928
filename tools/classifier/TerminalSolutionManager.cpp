#include "tools/classifier/TerminalSolutionManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "classifier/pelorn/PelornSolution.h"
#include "tools/classifier/Interrupt.h"

namespace classifier_tool {
namespace {

constexpr int kBarWidth = 30;
// The line is cut so that it fits a common terminal.
constexpr size_t kMaxLineWidth = 100;
// Piped, a run without a step limit reports at most this often.
constexpr std::chrono::seconds kPipedInterval{10};

std::string withoutTrailingNewlines(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The figure of "Complexity: 0.4 s/MPix, ...": the measured cost of the features.
std::string costOf(const std::string& status)
{
    const std::string mark = "Complexity: ";
    const size_t start = status.find(mark);
    if (start == std::string::npos)
        return "";
    const size_t from = start + mark.size();
    const size_t end = status.find(" s/MPix", from);
    return end == std::string::npos ? "" : status.substr(from, end - from);
}

// A share in percent with one decimal, rounded down: 99.98 % is "99.9", never "100.0" while a
// mark is wrong. Binary noise just below a tenth (97.49999...) still reads as that tenth.
std::string percentText(double percent)
{
    double tenths = std::floor(percent * 10.0 + 1e-6);
    if (percent < 100.0 * Pelorn::PelornSolution::kEveryMarkRight)
        tenths = std::min(tenths, 999.0);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", tenths / 10.0);
    return buffer;
}

} // namespace

TerminalSolutionManager::TerminalSolutionManager(const std::string& baseDir)
    : ConsoleSolutionManager(baseDir, 0), terminal(::isatty(STDERR_FILENO) == 1)
{
}

TerminalSolutionManager::~TerminalSolutionManager()
{
    finish();
}

void TerminalSolutionManager::startTraining(int32_t limit)
{
    training = true;
    stepLimit = limit;
    started = lastPrinted = std::chrono::steady_clock::now();
}

void TerminalSolutionManager::setScore(double value)
{
    ConsoleSolutionManager::setScore(value);
    if (training && std::isfinite(value))
        accuracy = value;
}

void TerminalSolutionManager::showProgress(double value)
{
    // A training run's fractions belong to its parts (a stage, a feature, the stall window) and
    // would make a bar jump back; its steps are shown instead.
    if (training || !(value >= 0.0))
        return;
    fraction = std::max(fraction, std::min(value, 1.0));
    drawBar();
}

void TerminalSolutionManager::message(const std::string& text)
{
    lastMessageText = withoutTrailingNewlines(text);
    // "Training", "Training...": an animation of its own, not news.
    if (training && lastMessageText.rfind("Training", 0) == 0)
        return;
    // A run the user stopped did not complete; the program says what it wrote instead.
    if (training && interruptRequested() && lastMessageText == "Learning complete")
        return;
    printLine(lastMessageText);
}

void TerminalSolutionManager::status(const std::string& text)
{
    const std::string line = withoutTrailingNewlines(text);
    if (training && line.rfind("Complexity:", 0) == 0)
        countStep(line);
}

bool TerminalSolutionManager::shouldContinue()
{
    return !interruptRequested() && ConsoleSolutionManager::shouldContinue();
}

bool TerminalSolutionManager::stopRequested()
{
    return interruptRequested();
}

void TerminalSolutionManager::finish()
{
    if (!lineShown)
        return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    lineShown = false;
}

std::string TerminalSolutionManager::stepSummary() const
{
    // Once the limit is reached, the stages after the one that reached it still report once.
    std::string text = "step " + std::to_string(stepLimit > 0 ? std::min(steps, stepLimit) : steps);
    if (stepLimit > 0)
        text += " of " + std::to_string(stepLimit);
    char buffer[64];
    if (accuracy >= 0.0)
        text += ", accuracy on the marks " + percentText(accuracy) + "%";
    if (showingCosts && !featureCost.empty())
        text += ", features " + featureCost + " s per megapixel";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::snprintf(buffer, sizeof buffer, ", %.0f s", seconds);
    return text + buffer;
}

void TerminalSolutionManager::countStep(const std::string& text)
{
    ++steps;
    featureCost = costOf(text);
    if (terminal) {
        drawLine(stepSummary());
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const int32_t tenth = stepLimit > 0 ? int32_t(int64_t(steps) * 10 / stepLimit) : 0;
    const bool due = steps == 1 || (stepLimit > 0 ? tenth > printedTenth && tenth <= 10
                                                  : now - lastPrinted >= kPipedInterval);
    if (!due)
        return;
    printedTenth = tenth;
    lastPrinted = now;
    printLine(stepSummary());
}

void TerminalSolutionManager::drawBar()
{
    // Rounded down, as the accuracy is: the bar reads full only when the work is done.
    const int filled = int(std::floor(fraction * kBarWidth + 1e-9));
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '-');
    drawLine("[" + bar + "] " + std::to_string(int(std::floor(fraction * 100.0 + 1e-9))) + "%");
}

void TerminalSolutionManager::drawLine(const std::string& text)
{
    if (!terminal)
        return;
    shownLine = text.substr(0, kMaxLineWidth);
    std::fprintf(stderr, "\r%s\033[K", shownLine.c_str());
    std::fflush(stderr);
    lineShown = true;
}

void TerminalSolutionManager::printLine(const std::string& text)
{
    if (lineShown)
        std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    lineShown = false;
    if (terminal && !shownLine.empty())
        drawLine(shownLine);
}

} // namespace classifier_tool
