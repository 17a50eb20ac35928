// regsvr [/u] [/s] <module>: registers (or with /u unregisters) the COM classes of a module by
// calling its DllRegisterServer (DllUnregisterServer). /s keeps a success quiet; failures are
// always reported on stderr. Exit status: 0 success, 1 bad arguments, 3 the module does not
// load, 4 the entry point is missing, 5 the entry point failed.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Module.h"
#include "platform/com/ClassFactory.h"

namespace {

enum Exit { Success = 0, BadArguments = 1, LoadFailed = 3, NoEntryPoint = 4, CallFailed = 5 };

int usage() {
    std::fputs("usage: regsvr [/u] [/s] <module path>\n"
               "  /u  unregister the module's classes (DllUnregisterServer)\n"
               "  /s  print nothing on success\n",
               stderr);
    return BadArguments;
}

// The switches are exact tokens: every absolute path begins with '/'.
bool isSwitch(std::string_view arg, char letter) {
    return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

// The module's own description of its last failure, if it offers one.
std::string moduleErrorText(const platform::Module& module) {
    auto errorInfo = module.function<com::GetErrorInfoFn>(com::kGetErrorInfoExport);
    if (!errorInfo)
        return {};
    char buffer[2048];
    const uint32_t n = errorInfo(buffer, sizeof buffer);
    return std::string(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
}

int run(int argc, char** argv) {
    bool unregister = false;
    bool silent = false;
    std::string modulePath;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && isSwitch(arg, 'u')) {
            unregister = true;
        } else if (options && isSwitch(arg, 's')) {
            silent = true;
        } else if (modulePath.empty() && !arg.empty()) {
            modulePath = arg;
        } else {
            return usage();
        }
    }
    if (modulePath.empty())
        return usage();

    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(modulePath, ec).lexically_normal();
    if (ec) {
        std::fprintf(stderr, "regsvr: %s: %s\n", modulePath.c_str(), ec.message().c_str());
        return LoadFailed;
    }
    platform::Module module;
    if (!module.load(path)) {
        std::fprintf(stderr, "regsvr: the module \"%s\" failed to load: %s\n", path.c_str(),
                     module.errorText().c_str());
        return LoadFailed;
    }
    const char* entry = unregister ? com::kDllUnregisterServer : com::kDllRegisterServer;
    auto fn = module.function<com::RegisterServerFn>(entry);
    if (!fn) {
        std::fprintf(stderr, "regsvr: the module \"%s\" was loaded, but the entry point %s was not found\n",
                     path.c_str(), entry);
        return NoEntryPoint;
    }
    const com::HResult hr = fn();
    if (com::FAILED(hr)) {
        const std::string why = moduleErrorText(module);
        std::fprintf(stderr, "regsvr: %s in \"%s\" failed; return code %s%s%s\n", entry, path.c_str(),
                     com::formatHResult(hr).c_str(), why.empty() ? "" : ": ", why.c_str());
        return CallFailed;
    }
    if (!silent)
        std::printf("%s in \"%s\" succeeded.\n", entry, path.c_str());
    return Success;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regsvr: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "regsvr: unexpected failure\n");
    }
    return CallFailed;
}
