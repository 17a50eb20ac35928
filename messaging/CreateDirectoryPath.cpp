#include "messaging/CreateDirectoryPath.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

void createDirectoryPath(const char* path)
{
    if (!path || !*path)
        return;
    std::string folder(path);
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    // Each level from the top down; a level that exists or cannot be made is passed over,
    // and the levels below it then fail on their own. Only a level with a parent part is
    // made: the first name of a relative path (a bare name too) is where the walk starts.
    for (size_t pos = folder.find('/', 1); ; pos = folder.find('/', pos + 1)) {
        const std::string level = folder.substr(0, pos);
        // A level made here gets its mode whatever the process's umask took off it.
        if (!level.empty() && level.back() != '/' && level.find('/') != std::string::npos &&
            ::mkdir(level.c_str(), 0700) == 0)
            ::chmod(level.c_str(), 0700);
        if (pos == std::string::npos)
            break;
    }
}
