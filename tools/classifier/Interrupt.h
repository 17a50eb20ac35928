#pragma once
// Ctrl-C for a long classifier run. The first interrupt only asks the run to stop at its next
// question (a training run then still ends with its best solution so far); a second one ends
// the program at once, removing the output file that was being written.
#include <string>

namespace classifier_tool {

// What a command does at the first interrupt, as the line it writes then tells the user.
enum class FirstInterrupt {
    NextStep,       // train: stops at the next step, writing the best solution so far
    NoTrainingFile, // label: reads no further rows and writes no training file
    NoResult,       // apply: classifies no further strip and writes no result
    EndsNow,        // info: reads no further and ends
};

// Installs the handler for SIGINT and SIGTERM.
void installInterruptHandler(FirstInterrupt what);
bool interruptRequested();
// The temporary file a second interrupt removes before the program ends; empty for none.
void setPendingOutput(const std::string& path);

} // namespace classifier_tool
