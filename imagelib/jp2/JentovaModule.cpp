/*
 * Finds a shared library in a list of folders, loads it and gathers its entry points into one
 * function table. bind() does the search under a mutex and publishes the finished table through an
 * atomic flag, so calls after a success return without locking. The table is handed out by
 * address, so it stays valid only as long as its JentovaModule.
 */
#include "jp2/JentovaModule.h"

#include "platform/Paths.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

JentovaModule& JentovaModule::engines()
{
    static JentovaModule binding;
    return binding;
}

JentovaModule& JentovaModule::codecs()
{
    static JentovaModule binding;
    return binding;
}

JentovaModule::JentovaModule(std::vector<fs::path> folders) : folders_(std::move(folders)) {}

std::vector<fs::path> JentovaModule::libraryFolders()
{
    if (const char* dir = std::getenv("LUCIVUE_LIBRARY_DIR"); dir && *dir)
        return {fs::path(dir)};
    std::vector<fs::path> folders{platform::paths::installDir() / "lib"};
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // For a program at /opt/app/bin/view this adds /opt/app/lib.
    if (!error && program.has_parent_path())
        folders.push_back(program.parent_path().parent_path() / "lib");
    return folders;
}

const JentovaFunctions* JentovaModule::bind()
{
    // Pairs with the release store below: a thread that sees true here also sees functions_
    // completely written.
    if (bound_.load(std::memory_order_acquire))
        return &functions_;
    std::lock_guard<std::mutex> hold(mutex_);
    if (bound_.load(std::memory_order_relaxed))
        return &functions_;

    const std::string file = platform::Module::fileNameFor(kModuleName);
    const std::vector<fs::path> folders = folders_.empty() ? libraryFolders() : folders_;
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / file;
        std::error_code error;
        // Relative candidates are skipped, so a relative LUCIVUE_LIBRARY_DIR never binds anything.
        if (!candidate.is_absolute() || !fs::is_regular_file(candidate, error))
            continue;
        if (!module_.load(candidate))
            continue;
        JentovaFunctions f;
        f.construct = module_.function<JentovaConstructFn>("construct");
        f.destruct = module_.function<JentovaDestructFn>("destruct");
        f.isSupported = module_.function<JentovaIsSupportedFn>("isSupported");
        f.initialize = module_.function<JentovaInitializeFn>("initialize");
        f.compress = module_.function<JentovaCompressFn>("compress");
        f.decompress = module_.function<JentovaDecompressFn>("decompress");
        // An incomplete library ends the search, whereas a file that fails to load only moves it
        // to the next folder.
        if (!f.construct || !f.destruct || !f.isSupported || !f.initialize || !f.compress || !f.decompress) {
            // Forget an incomplete library, so that a later construction tries again.
            module_.unload();
            return nullptr;
        }
        functions_ = f;
        bound_.store(true, std::memory_order_release);
        return &functions_;
    }
    return nullptr;
}

fs::path JentovaModule::path() const
{
    // The lock keeps module_ from being read while bind() is loading or unloading it.
    std::lock_guard<std::mutex> hold(mutex_);
    return bound_.load(std::memory_order_relaxed) ? module_.path() : fs::path();
}
