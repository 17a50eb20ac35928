#pragma once
// The console solution manager of the command-line program: it finds support files below the
// program's own folder, shows the operation's progress as a bar with its last status line on
// a terminal (plain lines when standard error is no terminal) and answers "stop" once the user
// pressed Ctrl-C.
#include <string>

#include "classifier/tamsk/SolutionManager.h"

namespace classifier_tool {

class TerminalSolutionManager : public Tamsk::ConsoleSolutionManager {
public:
    explicit TerminalSolutionManager(const std::string& baseDir);
    ~TerminalSolutionManager() override;

    // Training passes its accuracy here; the bar shows what showProgress reports.
    void setProgress(double value) override;
    void showProgress(double fraction) override;
    void message(const std::string& text) override;
    void status(const std::string& text) override;
    bool shouldContinue() override;

    // Ends the bar's line, so that later output starts on a line of its own.
    void finish();
    const std::string& lastMessage() const { return lastMessageText; }
    const std::string& lastStatus() const { return lastStatusText; }

private:
    void drawBar();
    void printLine(const std::string& text);

    bool terminal;
    bool barShown = false;
    double fraction = 0.0;
    std::string lastStatusText;
    std::string lastMessageText;
};

} // namespace classifier_tool
