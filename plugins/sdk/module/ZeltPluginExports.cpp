// The exported C functions of an algorithm plug-in. This file is compiled into every plug-in
// module (not into the SDK library) so that each module has its own algorithm object and its
// own copy of the exports; everything else of the SDK is linked in with hidden symbols.
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "plugins/sdk/ZeltPluginFactory.h"
#include "plugins/sdk/cZeltAlgorithm2.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

namespace {

std::unique_ptr<cZeltAlgorithm2> gAlgorithm;

// Copies text with its terminator when it fits in *size characters; -1003 and the length.
int copyOut(const std::string& text, char* buffer, int* size)
{
    if (!size)
        return ZELT_E_FAIL;
    const auto length = static_cast<long long>(text.size());
    if (length > *size || !buffer) {
        *size = static_cast<int>(length);
        return ZELT_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// Every export runs its body here: no exception leaves the module.
template <typename Body>
int guarded(Body body)
{
    try {
        return body();
    } catch (...) {
        return ZELT_E_FAIL;
    }
}

// The module's algorithm object, or null when it cannot be made: a failed allocation or
// constructor is no exception of the caller's.
cZeltAlgorithm2* makeAlgorithm()
{
    try {
        return zeltCreateAlgorithm();
    } catch (...) {
        return nullptr;
    }
}

// The file this code was loaded from; empty when the loader cannot tell.
std::string modulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&modulePath), &info) == 0 || !info.dli_fname)
        return {};
    char resolved[4096];
    if (!realpath(info.dli_fname, resolved))
        return {};
    return resolved;
}

} // namespace

extern "C" {

ZELT_PLUGIN_EXPORT int Initialize(const char* startupXml)
{
    return guarded([&] {
        if (!gAlgorithm)
            gAlgorithm.reset(makeAlgorithm());
        // The general failure when the object cannot be made; the module stays without one.
        if (!gAlgorithm)
            return ZELT_E_FAIL;
        if (!startupXml)
            return 0;
        return gAlgorithm->parseInitXml(startupXml);
    });
}

ZELT_PLUGIN_EXPORT int Terminate(void)
{
    guarded([] {
        gAlgorithm.reset();
        return 0;
    });
    return 0;
}

ZELT_PLUGIN_EXPORT int GetTitleInfo(char* buffer, int* size)
{
    return guarded([&] {
        if (!gAlgorithm)
            return ZELT_E_NOT_LOADED;
        const cZeltInfo* info = gAlgorithm->GetTitleInfo();
        if (!info)
            return ZELT_E_FAIL;
        std::string text;
        info->toXml(text);
        return copyOut(text, buffer, size);
    });
}

ZELT_PLUGIN_EXPORT int GetParameterList(char* buffer, int* size)
{
    return guarded([&] {
        if (!gAlgorithm)
            return ZELT_E_NOT_LOADED;
        return copyOut(gAlgorithm->writeParameterList(), buffer, size);
    });
}

ZELT_PLUGIN_EXPORT int GetParameter(const char* name, char* buffer, int* size)
{
    return guarded([&] {
        if (!gAlgorithm)
            return ZELT_E_NOT_LOADED;
        cZeltParameter* parameter = gAlgorithm->GetParameterByName(name);
        if (!parameter)
            return ZELT_E_FAIL;
        std::string text;
        parameter->toXmlString(text);
        return copyOut(text, buffer, size);
    });
}

ZELT_PLUGIN_EXPORT int SetParameterList(const char* parameterListXml)
{
    return guarded([&] {
        return gAlgorithm ? gAlgorithm->readParameterList(parameterListXml) : ZELT_E_NOT_LOADED;
    });
}

ZELT_PLUGIN_EXPORT int SetParameter(const char* parameterXml)
{
    return guarded([&] {
        return gAlgorithm ? gAlgorithm->setParameterRecord(parameterXml) : ZELT_E_NOT_LOADED;
    });
}

ZELT_PLUGIN_EXPORT int InitAlgoParameters(void)
{
    return guarded([] {
        if (!gAlgorithm)
            return ZELT_E_NOT_LOADED;
        gAlgorithm->InitAlgoParameters();
        return 0;
    });
}

ZELT_PLUGIN_EXPORT int InitRegionResults2(const char* regionResultsXml)
{
    return guarded([&] {
        return gAlgorithm ? gAlgorithm->readRegionResults(regionResultsXml) : ZELT_E_NOT_LOADED;
    });
}

ZELT_PLUGIN_EXPORT int InitRegionResults(int regionCount, int currentRegion)
{
    return guarded([&] {
        if (!gAlgorithm)
            return ZELT_E_NOT_LOADED;
        return gAlgorithm->InitRegionResults(regionCount, currentRegion) == 0 ? ZELT_E_REGION_REFUSED : 0;
    });
}

ZELT_PLUGIN_EXPORT int AnalyzeImageBuffer(const char* viewXml, const char* viewPosXml)
{
    return guarded([&] {
        return gAlgorithm ? gAlgorithm->analyzeViewBuffer(viewXml, viewPosXml) : ZELT_E_NOT_LOADED;
    });
}

ZELT_PLUGIN_EXPORT int PostRunCleanup(void)
{
    return guarded([] {
        if (!gAlgorithm)
            return ZELT_E_NOT_LOADED;
        gAlgorithm->PostRunCleanup();
        return 0;
    });
}

// Registration answers E_FAIL when the value was not written, so an installer notices.
ZELT_PLUGIN_EXPORT int DllRegisterServer(void)
{
    return guarded([] {
        std::unique_ptr<cZeltAlgorithm2> algorithm(makeAlgorithm());
        const std::string path = modulePath();
        if (!algorithm || path.empty())
            return ZELT_E_FAIL;
        algorithm->GetTitleInfo();
        return algorithm->registerPlugin(path) ? 0 : ZELT_E_FAIL;
    });
}

ZELT_PLUGIN_EXPORT int DllUnregisterServer(void)
{
    return guarded([] {
        std::unique_ptr<cZeltAlgorithm2> algorithm(makeAlgorithm());
        if (algorithm)
            algorithm->unregisterPlugin();
        return 0;
    });
}

ZELT_PLUGIN_EXPORT int DllGetClassObject(const char* /*clsid*/, const char* /*iid*/, void** object)
{
    if (!object)
        return ZELT_E_POINTER;
    *object = nullptr;
    return ZELT_CLASS_E_CLASSNOTAVAILABLE;
}

ZELT_PLUGIN_EXPORT int DllCanUnloadNow(void)
{
    return gAlgorithm ? ZELT_S_FALSE : ZELT_OK;
}

} // extern "C"

// The definitions must match the contract's function types.
static_assert(std::is_same_v<decltype(&Initialize), ZeltInitializeFn>);
static_assert(std::is_same_v<decltype(&Terminate), ZeltTerminateFn>);
static_assert(std::is_same_v<decltype(&GetTitleInfo), ZeltGetTitleInfoFn>);
static_assert(std::is_same_v<decltype(&SetParameterList), ZeltSetParameterListFn>);
static_assert(std::is_same_v<decltype(&SetParameter), ZeltSetParameterFn>);
static_assert(std::is_same_v<decltype(&InitAlgoParameters), ZeltInitAlgoParametersFn>);
static_assert(std::is_same_v<decltype(&InitRegionResults), ZeltInitRegionResultsFn>);
static_assert(std::is_same_v<decltype(&InitRegionResults2), ZeltInitRegionResults2Fn>);
static_assert(std::is_same_v<decltype(&AnalyzeImageBuffer), ZeltAnalyzeImageBufferFn>);
static_assert(std::is_same_v<decltype(&PostRunCleanup), ZeltPostRunCleanupFn>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), ZeltDllRegisterServerFn>);
static_assert(std::is_same_v<decltype(&DllUnregisterServer), ZeltDllUnregisterServerFn>);
static_assert(std::is_same_v<decltype(&DllGetClassObject), ZeltDllGetClassObjectFn>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), ZeltDllCanUnloadNowFn>);
