#include "base/InstallPath.h"

#include "platform/Registry.h"

#include <cstdlib>
#include <cstring>

bool getInstallPath(char** path)
{
    if (!path)
        return false;
    *path = nullptr;
    const std::string folder = platform::Registry::installPath();
    if (folder.empty())
        return false;
    char* text = static_cast<char*>(std::malloc(folder.size() + 1));
    if (!text)
        return false;
    std::memcpy(text, folder.c_str(), folder.size() + 1);
    *path = text;
    return true;
}

bool getInstallPath(cString& path)
{
    const std::string folder = platform::Registry::installPath();
    if (folder.empty())
        return false;
    path.assign(folder.c_str());
    return true;
}
