/*
 * Splits path strings at their last slash or backslash, and uses stat to tell whether an entry
 * exists and whether two paths pass for one file.
 */
#include "classifier/fenwar/Path.h"

#include <sys/stat.h>

namespace Fenwar {
namespace {

size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

} // namespace

std::string pathSeparator()
{
    return "/";
}

std::string dirName(const std::string& path)
{
    const size_t at = lastSeparator(path);
    return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

std::string baseName(const std::string& path)
{
    const size_t at = lastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool sameFile(const std::string& first, const std::string& second)
{
    if (first == second)
        return true;
    // Different names settle the answer without touching the file system; the comparison is by
    // bytes, so letter case counts.
    if (baseName(first) != baseName(second))
        return false;
    struct stat a;
    struct stat b;
    // Unless the texts are equal, a path that stat cannot resolve matches nothing.
    if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0)
        return false;
    return a.st_size == b.st_size && a.st_mtime == b.st_mtime;
}

} // namespace Fenwar
