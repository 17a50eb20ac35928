#pragma once
// Ctrl-C for a long classifier run. The first interrupt only asks the run to stop at its next
// question (a training run then still ends with its best solution so far); a second one ends
// the program at once, removing the output file that was being written.
#include <string>

namespace classifier_tool {

// Installs the handler for SIGINT and SIGTERM.
void installInterruptHandler();
bool interruptRequested();
// The temporary file a second interrupt removes before the program ends; empty for none.
void setPendingOutput(const std::string& path);

} // namespace classifier_tool
