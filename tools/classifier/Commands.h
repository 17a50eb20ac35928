#pragma once
// The program's commands. Each takes the arguments after its name, writes what it did to
// standard output and its progress to standard error, and returns the exit status. Failures
// are thrown (UsageError, CommandError, or the library's exceptions with its messages) and
// reported by main.
#include <string>
#include <vector>

namespace classifier_tool {

struct ToolContext {
    // The folder of the program itself: support files are looked for below it.
    std::string programDir;
};

int runLabel(const std::vector<std::string>& args, const ToolContext& context);
int runTrain(const std::vector<std::string>& args, const ToolContext& context);
int runApply(const std::vector<std::string>& args, const ToolContext& context);
int runInfo(const std::vector<std::string>& args, const ToolContext& context);

// The engine's options, one entry each, for the help of train.
std::string trainOptionList();

// Exit status of a run the user stopped before its output was written.
constexpr int kInterruptedStatus = 130;

} // namespace classifier_tool
