#include "zeltobjects/host/ZeltPluginFiles.h"

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "zeltobjects/host/cZeltAlgorithmDll.h"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace zelt {

fs::path pluginDir()
{
    if (const char* dir = std::getenv("LUCIVUE_PLUGIN_DIR"); dir && *dir)
        return fs::path(dir);
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && program.has_parent_path()) {
        const fs::path beside = (program.parent_path().parent_path() / "lib" / "lucivue" / "plugins").lexically_normal();
        if (fs::is_directory(beside, ec))
            return beside;
    }
    return platform::paths::installDir() / "lib" / "lucivue" / "plugins";
}

std::string preProcessorsKey()
{
    const std::string algorithms = kAlgorithmsKey;
    return algorithms.substr(0, algorithms.rfind('\\') + 1) + "PreProcessors";
}

fs::path resolvePluginPath(std::string_view name)
{
    std::string text(name);
    if (!text.empty() && text.front() == '/')
        return fs::path(text);
    const size_t slash = text.find_last_of("/\\");
    std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
    if (platform::iendsWith(file, ".dll"))
        file = file.substr(0, file.size() - 4) + ".so";
    const fs::path folder = pluginDir();
    if (auto found = platform::paths::findFileNoCase(folder, file))
        return *found;
    return folder / file;
}

std::vector<std::pair<std::string, std::string>> registeredAlgorithms()
{
    std::vector<std::pair<std::string, std::string>> algorithms;
    for (const auto& value : platform::Registry::values(platform::RegRoot::LocalMachine, kAlgorithmsKey))
        if (value.type == platform::RegType::String && !value.name.empty())
            algorithms.emplace_back(value.name, value.text);
    return algorithms;
}

bool registerAlgorithm(const std::string& title, const fs::path& path)
{
    if (title.empty() || !path.is_absolute())
        return false;
    return platform::Registry::setString(platform::RegRoot::LocalMachine, kAlgorithmsKey, title, path.string());
}

bool unregisterAlgorithm(const std::string& title)
{
    return platform::Registry::deleteValue(platform::RegRoot::LocalMachine, kAlgorithmsKey, title);
}

std::vector<PluginRegistration> registerPluginFolder(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".so")
            files.push_back(fs::absolute(entry.path(), ec));
    }
    std::sort(files.begin(), files.end());
    std::vector<PluginRegistration> done;
    for (const fs::path& file : files) {
        PluginRegistration registration;
        registration.file = file;
        cZeltAlgorithmDll plugin;
        registration.result = plugin.loadAlgorithmDll(file.string());
        if (registration.result == 0) {
            const cZeltInfo* info = plugin.getTitleInfo(false);
            registration.title = info ? info->getTitle() : "";
            registration.preProcessor = info && info->getIsPreProcessor() != 0;
            if (!registration.preProcessor)
                registration.result = registerAlgorithm(registration.title, file) ? 0 : -1;
            plugin.unloadAlgorithm();
        }
        done.push_back(std::move(registration));
    }
    return done;
}

} // namespace zelt
