#include "plugins/sdk/cRegistryKey.h"

#include "platform/Registry.h"

namespace {

platform::RegRoot regRoot(uint32_t root)
{
    switch (root) {
    case cRegistryKey::kClassesRoot: return platform::RegRoot::ClassesRoot;
    case cRegistryKey::kLocalMachine: return platform::RegRoot::LocalMachine;
    case cRegistryKey::kUsers: return platform::RegRoot::Users;
    default: return platform::RegRoot::CurrentUser;
    }
}

} // namespace

int cRegistryKey::reset()
{
    path_.clear();
    root_ = kCurrentUser;
    lazyWrite_ = 1;
    return 1;
}

int cRegistryKey::setRoot(uint32_t root)
{
    if (root != kClassesRoot && root != kCurrentUser && root != kLocalMachine && root != kUsers)
        return 0;
    root_ = root;
    return 1;
}

int cRegistryKey::createKey(std::string subKey)
{
    if (!platform::Registry::createKey(regRoot(root_), subKey))
        return 0;
    path_ = std::move(subKey);
    return 1;
}

int cRegistryKey::open(std::string subKey, bool create)
{
    if (subKey.empty()) {
        path_.clear();
        return 1;
    }
    if (create)
        return createKey(std::move(subKey));
    const bool exists = platform::Registry::keyExists(regRoot(root_), subKey);
    lastError_ = exists ? 0 : 2; // ERROR_FILE_NOT_FOUND, as the registry reports a missing key
    if (!exists)
        return 0;
    path_ = std::move(subKey);
    return 1;
}

int cRegistryKey::setString(std::string name, std::string value)
{
    // The settings layer stores text of any length, so a long plug-in path is written whole.
    // The value goes into the key as it stands: a key removed since it was created or opened
    // is refused, not made again by the write.
    if (!path_.empty() && !platform::Registry::keyExists(regRoot(root_), path_))
        return 0;
    return platform::Registry::setString(regRoot(root_), path_, name, value) ? 1 : 0;
}

int cRegistryKey::deleteValue(std::string name)
{
    if (!platform::Registry::getValue(regRoot(root_), path_, name))
        return 0;
    return platform::Registry::deleteValue(regRoot(root_), path_, name) ? 1 : 0;
}
