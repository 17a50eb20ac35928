/*
 * Locates the plug-in folder and the registration tool, turns module names into files and keeps
 * the registry's list of algorithms. Both locations are searched in the same order: an environment
 * variable, a place relative to the running program, then the install folder. Registering a folder
 * loads its plug-ins one after another, and each is then listed either by the tool in a child
 * process or by registerAlgorithm, whose entries registeredAlgorithms reads back.
 */
#include "zeltobjects/host/ZeltPluginFiles.h"

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "zeltobjects/host/cZeltAlgorithmDll.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; it hands the host's environment to the spawned
// tool.
extern char** environ;

namespace fs = std::filesystem;

namespace zelt {

fs::path pluginDir()
{
    // A variable that is set but empty counts as unset; any other value is taken without checking
    // that the folder exists.
    if (const char* dir = std::getenv("LUCIVUE_PLUGIN_DIR"); dir && *dir)
        return fs::path(dir);
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && program.has_parent_path()) {
        // Two steps up from the program file: /opt/app/bin/host leads to
        // /opt/app/lib/lucivue/plugins.
        const fs::path beside = (program.parent_path().parent_path() / "lib" / "lucivue" / "plugins").lexically_normal();
        if (fs::is_directory(beside, ec))
            return beside;
    }
    return platform::paths::installDir() / "lib" / "lucivue" / "plugins";
}

std::string preProcessorsKey()
{
    const std::string algorithms = kAlgorithmsKey;
    // The + 1 keeps the last backslash, so only the final key name is exchanged.
    return algorithms.substr(0, algorithms.rfind('\\') + 1) + "PreProcessors";
}

fs::path resolvePluginPath(std::string_view name)
{
    std::string text(name);
    // Returned before any mapping, so an absolute path keeps even a ".dll" ending.
    if (!text.empty() && text.front() == '/')
        return fs::path(text);
    const size_t slash = text.find_last_of("/\\");
    // "C:\Zelt\PreProcessor.DLL" becomes "PreProcessor.DLL" here and "PreProcessor.so" below. Both
    // separators count, since a backslash is an ordinary character in Linux paths.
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
    // A relative path would depend on the current folder of whoever reads it later, and an entry
    // with an empty title would be skipped by registeredAlgorithms.
    if (title.empty() || !path.is_absolute())
        return false;
    return platform::Registry::setString(platform::RegRoot::LocalMachine, kAlgorithmsKey, title, path.string());
}

bool unregisterAlgorithm(const std::string& title)
{
    return platform::Registry::deleteValue(platform::RegRoot::LocalMachine, kAlgorithmsKey, title);
}

fs::path regsvrTool()
{
    if (const char* tool = std::getenv("LUCIVUE_REGSVR"); tool && *tool)
        return fs::path(tool);
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && program.has_parent_path()) {
        const fs::path beside = program.parent_path() / "regsvr";
        if (fs::is_regular_file(beside, ec))
            return beside;
    }
    return platform::paths::installDir() / "bin" / "regsvr";
}

namespace {

// Runs `tool /s module` and waits for it (a minute at most: a registration that hangs is
// killed and counts as failed). True when it exited with status 0.
bool runRegistrationTool(const fs::path& tool, const fs::path& module)
{
    // posix_spawn takes pointers to writable characters, so the arguments live in named strings
    // that outlast the call.
    std::string program = tool.string(), quiet = "/s", path = module.string();
    char* argv[] = {program.data(), quiet.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; error output still goes where the host's does.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        // WNOHANG returns 0 while the child runs, which leads to the deadline check and a short
        // sleep.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The killed child must still be waited for, or it would remain as a zombie.
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A tool ended by a signal has no exit status, so WIFEXITED is tested first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::vector<PluginRegistration> registerPluginFolder(const fs::path& folder, const fs::path& tool)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".so")
            files.push_back(fs::absolute(entry.path(), ec));
    }
    // Directory order is unspecified; sorting makes the registration order repeatable.
    std::sort(files.begin(), files.end());
    std::vector<PluginRegistration> done;
    for (const fs::path& file : files) {
        PluginRegistration registration;
        registration.file = file;
        cZeltAlgorithmDll plugin;
        registration.result = plugin.loadAlgorithmDll(file.string());
        // A plug-in that fails to load keeps its error code and an empty title, and is still
        // reported.
        if (registration.result == 0) {
            const cZeltInfo* info = plugin.getTitleInfo(false);
            // Title and flags are copied out before unloadAlgorithm, because info comes from the
            // loaded plug-in.
            registration.title = info ? info->getTitle() : "";
            registration.preProcessor = info && info->getIsPreProcessor() != 0;
            registration.selfRegistered = plugin.registersItself();
            plugin.unloadAlgorithm();
            // The plug-in is unloaded by now, and the tool loads it in its own process. A
            // pre-processor without its own registration is written nowhere and keeps result 0.
            if (registration.selfRegistered)
                registration.result = runRegistrationTool(tool, file) ? 0 : -1;
            else if (!registration.preProcessor)
                registration.result = registerAlgorithm(registration.title, file) ? 0 : -1;
        }
        done.push_back(std::move(registration));
    }
    return done;
}

} // namespace zelt
