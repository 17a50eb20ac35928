#pragma once
// Stored solutions as files: the text the learning engine writes, which the pre-processor
// filter reads from an image server's classifier definitions, and the engines by name.
#include <memory>
#include <string>

#include "classifier/tamsk/EngineInfo.h"
#include "classifier/tamsk/Solution.h"

namespace classifier_tool {

// The engine named (case-insensitively) by its name or its id; CommandError for another name.
Tamsk::Engine& engineByName(const std::string& name);
// The stored text of the solution.
std::string solutionText(const Tamsk::Solution& solution);
// The solution restored from the file with the filter's reader; CommandError with the
// reader's message when the file is missing, too large or holds no solution it can restore.
std::unique_ptr<Tamsk::Solution> readSolutionFile(const std::string& path);
// Whether the file is a stored-object text, or a pipe or a device, which only a text can be
// read from; nothing is restored.
bool looksLikeStoredText(const std::string& path);

} // namespace classifier_tool
