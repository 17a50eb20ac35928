#pragma once
// The binding of the Jentova library ("Jentova.dll", the file libJentova.so): loaded by name
// from the library folders and bound by its six exports. A binding is made at most once per
// process and then kept until the process ends; while a library is missing, or lacks one of
// the six exports, every later bind() tries again. The JPEG 2000 engines and the JPEG 2000
// tile codec keep independent bindings (engines() and codecs()).
#include "jentova/Jentova.h"
#include "platform/Module.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

struct JentovaFunctions {
    JentovaConstructFn construct = nullptr;
    JentovaDestructFn destruct = nullptr;
    JentovaIsSupportedFn isSupported = nullptr;
    JentovaInitializeFn initialize = nullptr;
    JentovaCompressFn compress = nullptr;
    JentovaDecompressFn decompress = nullptr;
};

class JentovaModule {
public:
    // The name the callers load.
    static constexpr const char* kModuleName = "Jentova.dll";

    // The process-wide bindings.
    static JentovaModule& engines();
    static JentovaModule& codecs();

    // A binding that looks in `folders` (in order), or in libraryFolders() when empty.
    explicit JentovaModule(std::vector<std::filesystem::path> folders = {});
    JentovaModule(const JentovaModule&) = delete;
    JentovaModule& operator=(const JentovaModule&) = delete;

    // Binds the library unless it is bound already; the six functions, or null. Safe to call
    // from several threads.
    const JentovaFunctions* bind();
    bool isBound() const { return bound_.load(std::memory_order_acquire); }
    // The file of the bound library, or empty.
    std::filesystem::path path() const;

    // Where modules loaded by name are looked for: the folder in LUCIVUE_LIBRARY_DIR when it
    // is set (and only that one); otherwise the install's "lib" folder, then the "lib" folder
    // beside the running program's folder (bin/ and lib/ of the build or install tree).
    static std::vector<std::filesystem::path> libraryFolders();

private:
    std::vector<std::filesystem::path> folders_;
    mutable std::mutex mutex_;
    std::atomic<bool> bound_{false};
    platform::Module module_;
    JentovaFunctions functions_;
};
