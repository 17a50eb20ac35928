#pragma once
// Path helpers of the classifier: paths are plain byte strings. The separator written is "/";
// a name is split at its last "/" or "\", so names stored on the original platform resolve.
#include <string>

namespace Fenwar {

std::string pathSeparator();
// The folder part, or "." when the path has no separator.
std::string dirName(const std::string& path);
// The file part, or the whole path when it has no separator.
std::string baseName(const std::string& path);
// True for any entry that exists (a file or a folder).
bool fileExists(const std::string& path);
// Equal texts, or equal file parts with equal size and modification time (whole seconds).
// Copies of one base image in two folders count as the same file on purpose.
bool sameFile(const std::string& first, const std::string& second);

} // namespace Fenwar
