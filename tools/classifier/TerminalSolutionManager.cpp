#include "tools/classifier/TerminalSolutionManager.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "tools/classifier/Interrupt.h"

namespace classifier_tool {
namespace {

constexpr int kBarWidth = 30;
// The status after the bar is cut so that the line fits a common terminal.
constexpr size_t kMaxStatusWidth = 60;

std::string withoutTrailingNewlines(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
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

void TerminalSolutionManager::setProgress(double value)
{
    setScore(value);
}

void TerminalSolutionManager::showProgress(double value)
{
    if (!(value >= 0.0))
        return;
    fraction = std::min(value, 1.0);
    drawBar();
}

void TerminalSolutionManager::message(const std::string& text)
{
    lastMessageText = withoutTrailingNewlines(text);
    printLine(lastMessageText);
}

void TerminalSolutionManager::status(const std::string& text)
{
    lastStatusText = withoutTrailingNewlines(text);
    if (terminal)
        drawBar();
    else
        printLine(lastStatusText);
}

bool TerminalSolutionManager::shouldContinue()
{
    return !interruptRequested() && ConsoleSolutionManager::shouldContinue();
}

void TerminalSolutionManager::finish()
{
    if (!barShown)
        return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    barShown = false;
}

void TerminalSolutionManager::drawBar()
{
    if (!terminal)
        return;
    const int filled = int(std::lround(fraction * kBarWidth));
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '-');
    const std::string status = lastStatusText.substr(0, kMaxStatusWidth);
    std::fprintf(stderr, "\r[%s] %3d%%  %s\033[K", bar.c_str(), int(std::lround(fraction * 100.0)), status.c_str());
    std::fflush(stderr);
    barShown = true;
}

void TerminalSolutionManager::printLine(const std::string& text)
{
    if (barShown)
        std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", text.c_str());
    barShown = false;
    drawBar();
}

} // namespace classifier_tool
