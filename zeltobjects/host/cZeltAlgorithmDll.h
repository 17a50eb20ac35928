#pragma once
// The binding of one plug-in library: loads it by file, binds its exports by name,
// initialises it, reads its title information, relays its messages and unloads it. Every call
// of the host into a plug-in goes through the entry points held here.
#include <memory>
#include <string>

#include "platform/Module.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"
#include "zeltobjects/records/cZeltInfo.h"

class cZeltAlgorithmDll {
public:
    cZeltAlgorithmDll() = default;
    ~cZeltAlgorithmDll();
    cZeltAlgorithmDll(const cZeltAlgorithmDll&) = delete;
    cZeltAlgorithmDll& operator=(const cZeltAlgorithmDll&) = delete;

    // The sink receives (user data, severity, log level, "%s", text).
    void setMessageCallback(void* userData, ZeltLogFn sink);
    void reportMessage(int severity, int logLevel, const char* text) const;

    // 0; -1001 when the file does not exist; -1004 when it cannot be loaded, lacks a required
    // export or its Initialize fails; or the code of GetTitleInfo. A record that already holds
    // a library binds that one again, whatever name is given.
    int loadAlgorithmDll(const std::string& fileName);
    // 0, or -4006 when a required export is missing (the ones after it are not looked up).
    int initFunctionPointers();
    // Initialize with the text (null allowed), then the title information. A failing
    // Initialize unloads the record and gives -1004.
    int callInitialize(const char* startupText);
    // GetTitleInfo into 4096 characters, once more with the size the plug-in asks for.
    int readTitleInfo();
    // With refresh the title is read again first (null when that fails).
    cZeltInfo* getTitleInfo(bool refresh);
    // Terminate and release; always 0. Nothing happens for a record that is not loaded. A plug-in
    // that throws here is reported and its library stays mapped.
    int unloadAlgorithm();

    bool isLoaded() const { return loaded_ != 0; }
    // The plug-in writes its own registration (it exports DllRegisterServer).
    bool registersItself() const { return module_.isLoaded() && module_.function<ZeltDllRegisterServerFn>("DllRegisterServer"); }
    bool holdsModule() const { return module_.isLoaded(); }
    const std::string& getFileName() const { return fileName_; }
    // The file that was mapped: a private copy when another binding held the same plug-in.
    const std::filesystem::path& getModulePath() const { return module_.path(); }

    ZeltInitializeFn Initialize = nullptr;
    ZeltTerminateFn Terminate = nullptr;
    ZeltGetTitleInfoFn GetTitleInfo = nullptr;
    ZeltSetParameterListFn SetParameterList = nullptr;
    ZeltSetParameterFn SetParameter = nullptr;
    ZeltInitAlgoParametersFn InitAlgoParameters = nullptr;
    ZeltInitRegionResultsFn InitRegionResults = nullptr;
    ZeltInitRegionResults2Fn InitRegionResults2 = nullptr;
    ZeltAnalyzeImageBufferFn AnalyzeImageBuffer = nullptr;
    ZeltPostRunCleanupFn PostRunCleanup = nullptr;

    // Largest title text a plug-in may ask for; a bigger request is refused like a second -1003.
    static constexpr int kMaxTitleSize = 16 * 1024 * 1024;

private:
    int loadModule(const std::string& fileName);
    // Release whether or not the record is marked loaded, calling Terminate first when asked.
    void unloadModule(bool terminate);
    // Unmaps the library (or keeps it for the process, for the one plug-in that needs that).
    void releaseModule();
    void clearEntryPoints();

    platform::Module module_;
    std::string canonicalPath_; // key of the module in the table of mapped plug-ins
    std::string fileName_;
    int loaded_ = 0;
    bool unloadFailed_ = false; // the last unload threw: the library is never released
    std::unique_ptr<cZeltInfo> titleInfo_;
    ZeltLogFn messageCallback_ = nullptr;
    void* messageUserData_ = nullptr;
};
