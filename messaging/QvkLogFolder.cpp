/*
 * Each call runs ensureDir again, so a failure is not remembered between calls.
 */
#include "messaging/QvkLogFolder.h"

#include "platform/Paths.h"

std::string QvkLogFolder()
{
    const std::filesystem::path folder = platform::paths::stateDir();
    return platform::paths::ensureDir(folder, std::filesystem::perms::owner_all) ? folder.string() : std::string();
}
