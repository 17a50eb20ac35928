#pragma once
// Where algorithm plug-ins live and how a plug-in name becomes a file: the install's plug-in
// folder, Windows module names ("PreProcessor.DLL") mapped to the plug-in's own file
// ("PreProcessor.so"), and the machine-scope registry keys that list plug-ins.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelt {

// HKLM keys of the plug-in lists.
inline constexpr const char* kAlgorithmsKey = "Software\\Tessaron\\Zelt\\Algorithms";
inline constexpr const char* kPreProcessorValue = "ZeltPreProcessor";
inline constexpr const char* kDefaultPreProcessor = "PreProcessor.DLL";

// The plug-in folder: LUCIVUE_PLUGIN_DIR; else lib/lucivue/plugins beside the running
// program's bin/ folder when there is one (a build tree, or a program moved with its
// install); else <install>/lib/lucivue/plugins.
std::filesystem::path pluginDir();

// The sibling key of the algorithms key that names the pre-processor:
// "Software\Tessaron\Zelt\PreProcessors".
std::string preProcessorsKey();

// An absolute path stays as it is. A bare name (a folder part of either separator is dropped)
// is looked up in the plug-in folder, exactly and then without regard to letter case, with a
// ".dll" ending replaced by ".so"; when nothing matches, the path where it would be.
std::filesystem::path resolvePluginPath(std::string_view name);

// The installed algorithms, in registration order: (title, absolute path). The machine scope
// of the registry layer keeps one value per algorithm under kAlgorithmsKey.
std::vector<std::pair<std::string, std::string>> registeredAlgorithms();
// Writes (or replaces) the value named `title`; false when it could not be written or the path
// is not absolute.
bool registerAlgorithm(const std::string& title, const std::filesystem::path& path);
bool unregisterAlgorithm(const std::string& title);

// What registering one plug-in file gave: its title, whether it is a pre-processor, whether it
// registered itself, and 0, the load error of the plug-in, or -1 when its registration was not
// written.
struct PluginRegistration {
    std::filesystem::path file;
    std::string title;
    bool preProcessor = false;
    bool selfRegistered = false;
    int result = 0;
};
// The registration tool that calls a module's own DllRegisterServer: LUCIVUE_REGSVR; else
// "regsvr" beside the running program; else <install>/bin/regsvr.
std::filesystem::path regsvrTool();
// Registers every plug-in ("*.so", by name order) of the folder as an install does: each is
// loaded once to read its title information; a plug-in that exports DllRegisterServer is then
// registered by `tool` calling it (it writes its own value, a pre-processor the pre-processor
// value), any other algorithm is listed under its title by the host.
std::vector<PluginRegistration> registerPluginFolder(const std::filesystem::path& folder,
                                                     const std::filesystem::path& tool = regsvrTool());

} // namespace zelt
