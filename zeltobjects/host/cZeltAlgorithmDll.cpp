#include "zeltobjects/host/cZeltAlgorithmDll.h"

#include "platform/Paths.h"
#include "zeltobjects/host/ZeltPluginFiles.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A plug-in keeps one algorithm object per loaded module. Every proxy loads the pre-processor,
// and a plug-in can be selected while another proxy uses it; a second binding of the same
// file would re-initialise the first one's object. Each further binding therefore maps a
// private copy of the file, and this table counts the bindings of each file.
std::mutex mappedMutex;
std::map<std::string, int>& mappedPlugins()
{
    static std::map<std::string, int> table;
    return table;
}

// Copies `source` to a new private temporary file; the path, or empty on failure.
fs::path privateCopy(const fs::path& source)
{
    auto copy = platform::paths::createTempFile("zelt-plugin-", ".so");
    if (!copy)
        return {};
    std::error_code ec;
    fs::copy_file(source, *copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(*copy, ec);
        return {};
    }
    return *copy;
}

} // namespace

cZeltAlgorithmDll::~cZeltAlgorithmDll()
{
    // A record left bound (its title could not be read) still releases its library here; one
    // whose plug-in threw while terminating keeps it, as its state is unknown.
    if (module_.isLoaded() && !unloadFailed_)
        unloadModule(true);
    if (module_.isLoaded())
        new platform::Module(std::move(module_)); // intentionally never released
}

void cZeltAlgorithmDll::setMessageCallback(void* userData, ZeltLogFn sink)
{
    messageUserData_ = userData;
    messageCallback_ = sink;
}

void cZeltAlgorithmDll::reportMessage(int severity, int logLevel, const char* text) const
{
    if (messageCallback_)
        messageCallback_(messageUserData_, severity, logLevel, "%s", text);
}

int cZeltAlgorithmDll::loadModule(const std::string& fileName)
{
    const fs::path path = zelt::resolvePluginPath(fileName);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        reportMessage(ZELT_SEVERITY_ERROR, 0, "Algorithm dll not found.");
        return ZELT_E_FILE_NOT_FOUND;
    }
    const std::string canonical = fs::weakly_canonical(path, ec).string();
    std::lock_guard lock(mappedMutex);
    int& bindings = mappedPlugins()[canonical];
    fs::path toLoad = path;
    if (bindings > 0)
        toLoad = privateCopy(path);
    const bool ok = !toLoad.empty() && module_.load(toLoad);
    if (toLoad != path && !toLoad.empty())
        fs::remove(toLoad, ec); // the mapping stays valid; nothing is left in the folder
    if (!ok) {
        if (bindings == 0)
            mappedPlugins().erase(canonical);
        reportMessage(ZELT_SEVERITY_ERROR, 0, "Error loading algorithm dll.");
        if (!module_.errorText().empty())
            reportMessage(ZELT_SEVERITY_ERROR, 0, module_.errorText().c_str());
        return ZELT_E_NOT_LOADED;
    }
    ++bindings;
    canonicalPath_ = canonical;
    return ZELT_OK;
}

int cZeltAlgorithmDll::loadAlgorithmDll(const std::string& fileName)
{
    loaded_ = 0;
    if (!module_.isLoaded())
        if (int result = loadModule(fileName); result != ZELT_OK)
            return result;
    if (initFunctionPointers() != ZELT_OK) {
        reportMessage(ZELT_SEVERITY_ERROR, 0, "Failed to initialize algorithm DLL function pointers.");
        unloadModule(false); // never initialised: nothing to terminate
        return ZELT_E_NOT_LOADED;
    }
    if (int result = callInitialize(nullptr); result != ZELT_OK)
        return result;
    loaded_ = 1;
    fileName_ = fileName;
    return ZELT_OK;
}

int cZeltAlgorithmDll::initFunctionPointers()
{
    struct Export {
        const char* name;
        void** slot;
        bool required;
    };
    const Export exports[] = {
        {ZELT_EXPORT_INITIALIZE, reinterpret_cast<void**>(&Initialize), true},
        {ZELT_EXPORT_TERMINATE, reinterpret_cast<void**>(&Terminate), true},
        {ZELT_EXPORT_GET_TITLE_INFO, reinterpret_cast<void**>(&GetTitleInfo), true},
        {ZELT_EXPORT_SET_PARAMETER_LIST, reinterpret_cast<void**>(&SetParameterList), true},
        {ZELT_EXPORT_SET_PARAMETER, reinterpret_cast<void**>(&SetParameter), true},
        {ZELT_EXPORT_INIT_ALGO_PARAMETERS, reinterpret_cast<void**>(&InitAlgoParameters), true},
        {ZELT_EXPORT_INIT_REGION_RESULTS, reinterpret_cast<void**>(&InitRegionResults), true},
        {ZELT_EXPORT_INIT_REGION_RESULTS2, reinterpret_cast<void**>(&InitRegionResults2), false},
        {ZELT_EXPORT_ANALYZE_IMAGE_BUFFER, reinterpret_cast<void**>(&AnalyzeImageBuffer), true},
        {ZELT_EXPORT_POST_RUN_CLEANUP, reinterpret_cast<void**>(&PostRunCleanup), true},
    };
    for (const Export& entry : exports) {
        *entry.slot = module_.symbol(entry.name);
        if (!*entry.slot && entry.required)
            return ZELT_E_MISSING_EXPORT;
    }
    return ZELT_OK;
}

int cZeltAlgorithmDll::callInitialize(const char* startupText)
{
    if (!Initialize)
        return ZELT_E_NOT_LOADED;
    if (Initialize(startupText) != ZELT_OK) {
        reportMessage(ZELT_SEVERITY_ERROR, 0, "Algorithm initialize failed.");
        unloadModule(true);
        return ZELT_E_NOT_LOADED;
    }
    return readTitleInfo();
}

int cZeltAlgorithmDll::readTitleInfo()
{
    titleInfo_ = std::make_unique<cZeltInfo>();
    if (!GetTitleInfo)
        return ZELT_E_NOT_LOADED;
    // The plug-in gets a size one less than the buffer: it writes at most that many
    // characters and a terminating zero. The last byte is zeroed again after each call so a
    // plug-in that forgets the terminator cannot make the reader run past the buffer.
    int size = 4096;
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    int result = GetTitleInfo(buffer.data(), &size);
    if (result == ZELT_E_BUFFER_TOO_SMALL) {
        if (size < 0 || size > kMaxTitleSize)
            return ZELT_E_BUFFER_TOO_SMALL;
        buffer.assign(static_cast<size_t>(size) + 1, '\0');
        result = GetTitleInfo(buffer.data(), &size);
    }
    buffer.back() = '\0';
    if (result == ZELT_OK)
        titleInfo_->fromXml(buffer.data());
    return result;
}

cZeltInfo* cZeltAlgorithmDll::getTitleInfo(bool refresh)
{
    if (refresh && readTitleInfo() != ZELT_OK)
        return nullptr;
    return titleInfo_.get();
}

void cZeltAlgorithmDll::unloadModule(bool terminate)
{
    // A plug-in that throws while terminating, or while its library is released, must not take
    // the host down; its library then stays mapped and the record keeps its handle and name.
    try {
        unloadFailed_ = false;
        if (terminate && Terminate)
            Terminate();
        releaseModule();
    } catch (...) {
        unloadFailed_ = true;
        reportMessage(ZELT_SEVERITY_ERROR, 0, "Exception unloading algorithm");
    }
    clearEntryPoints();
    titleInfo_.reset();
    loaded_ = 0;
}

void cZeltAlgorithmDll::releaseModule()
{
    if (fileName_.find("ImageProPlus") != std::string::npos) {
        // That plug-in does not survive being unmapped; its library stays for the process.
        reportMessage(ZELT_SEVERITY_WARNING, 0, "Skipping unload of ImageProPlus");
        new platform::Module(std::move(module_)); // intentionally never released
    } else {
        module_.unload();
    }
    if (!canonicalPath_.empty()) {
        std::lock_guard lock(mappedMutex);
        auto it = mappedPlugins().find(canonicalPath_);
        if (it != mappedPlugins().end() && --it->second <= 0)
            mappedPlugins().erase(it);
        canonicalPath_.clear();
    }
    fileName_.clear();
}

int cZeltAlgorithmDll::unloadAlgorithm()
{
    if (loaded_)
        unloadModule(true);
    return ZELT_OK;
}

void cZeltAlgorithmDll::clearEntryPoints()
{
    Initialize = nullptr;
    Terminate = nullptr;
    GetTitleInfo = nullptr;
    SetParameterList = nullptr;
    SetParameter = nullptr;
    InitAlgoParameters = nullptr;
    InitRegionResults = nullptr;
    InitRegionResults2 = nullptr;
    AnalyzeImageBuffer = nullptr;
    PostRunCleanup = nullptr;
}
