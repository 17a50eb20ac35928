// Registers the analysis plug-ins of a folder, as an install does, so that the analysis window
// offers them: each plug-in is loaded once to read its title, then the regsvr tool beside this
// program has it write its own registration (DllRegisterServer): an algorithm under its title,
// the pre-processor as the machine's pre-processor.
//
//   lucivue_register_plugins [folder]     (default: the program's plug-in folder)
//
// Exit status 0 when every plug-in was listed, 1 otherwise.
#include <cstdio>

#include "zeltobjects/host/ZeltPluginFiles.h"

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: %s [plug-in folder]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argc == 2 ? std::filesystem::path(argv[1]) : zelt::pluginDir();
    const std::vector<zelt::PluginRegistration> done = zelt::registerPluginFolder(folder);
    if (done.empty()) {
        std::fprintf(stderr, "no plug-ins in %s\n", folder.c_str());
        return 1;
    }
    bool ok = true;
    for (const zelt::PluginRegistration& plugin : done) {
        if (plugin.result != 0) {
            ok = false;
            if (plugin.result == -1)
                std::fprintf(stderr, "%s: not registered: %s\n", plugin.file.c_str(),
                             plugin.selfRegistered ? "its DllRegisterServer failed (see regsvr)"
                                                   : "the algorithm list could not be written");
            else
                std::fprintf(stderr, "%s: not listed: the plug-in does not load (%d)\n", plugin.file.c_str(),
                             plugin.result);
        } else if (plugin.preProcessor) {
            std::printf("%s: pre-processor \"%s\"%s\n", plugin.file.c_str(), plugin.title.c_str(),
                        plugin.selfRegistered ? ", registered itself" : ", not listed");
        } else {
            std::printf("%s: listed as \"%s\"%s\n", plugin.file.c_str(), plugin.title.c_str(),
                        plugin.selfRegistered ? ", registered itself" : "");
        }
    }
    return ok ? 0 : 1;
}
