#pragma once
// Where the stain definitions file and the IQ sets file live, and how they are read and
// written. Each file has a per-user writable copy (the folder "Lucivue" in the user's settings
// folder) and an install copy (the folder "Lucivue" under the install folder) that is read
// while the user has no copy of his own. Writes go to the user copy only, atomically; a user
// copy that is about to be replaced after it could not be used is kept beside it as ".bak".
#include <filesystem>
#include <string>
#include <string_view>

namespace iqfiles {

// Base names of the two files (extension ".xml").
constexpr const char* kStainsBaseName = "IQStains";
constexpr const char* kSetsBaseName = "IQStainSets";

// The user's copy of the file with this base name.
std::filesystem::path userCopy(const char* baseName);
// The install copy; empty when the install folder is unknown.
std::filesystem::path installCopy(const char* baseName);
// The copy to read: the user's when it exists, else the install copy.
std::filesystem::path readPath(const char* baseName);

enum class ReadResult { Read, NotOpened, ShortRead };
// Reads the whole file.
ReadResult readWholeFile(const std::filesystem::path& path, std::string& text);

// Writes the text to the file atomically. With keepOld, an existing file is first copied to
// "<name>.bak". False when the file could not be written (the old one is then intact).
bool writeFile(const std::filesystem::path& target, std::string_view text, bool keepOld);

// Every line feed as a carriage return and a line feed, as the files are written.
std::string withCrLf(std::string_view text);

// Appends text with &, <, >, " and ' written as the five predefined entities, so that any
// name survives a write and a read.
void appendEscaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

} // namespace iqfiles
