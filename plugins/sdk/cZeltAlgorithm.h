#pragma once
// The base of every algorithm in a plug-in: its title information, the host's callbacks read
// from the start-up record, a cache of parameters fetched from the host (the host holds the
// values), and the senders of result, progress and box records. The exported functions of
// the plug-in module forward to one object of a class derived from it.
#include <memory>
#include <string>
#include <vector>

#include "zeltobjects/abi/zelt_plugin_abi.h"
#include "zeltobjects/records/cZeltInfo.h"
#include "zeltobjects/records/cZeltParameter.h"
#include "zeltobjects/records/cZeltProgress.h"
#include "zeltobjects/records/cZeltResult.h"
#include "plugins/sdk/ZeltViewRecords.h"

class cXmlNode;
class cZeltRoa;

class cZeltAlgorithm {
public:
    cZeltAlgorithm();
    virtual ~cZeltAlgorithm();
    cZeltAlgorithm(const cZeltAlgorithm&) = delete;
    cZeltAlgorithm& operator=(const cZeltAlgorithm&) = delete;

    virtual int GetInterfaceVersion() { return interfaceVersion_; }
    virtual void SetLogCallback(ZeltLogFn function, void* object);
    virtual void SetErrorCallback(ZeltSetErrorFn function, void* object);
    // Result titles emptied, refilled by FillTitleInfo, the record returned.
    virtual cZeltInfo* GetTitleInfo();
    virtual cZeltResult* NewResult();
    virtual cZeltProgress* NewProgress();
    // Fetched from the host and cached; null out of range or when the host refuses.
    virtual cZeltParameter* GetParameter(int index);
    virtual int GetParameterCount() { return viewParameterCount_ + algorithmParameterCount_; }
    // 0 takes the change; any other code refuses it and is SetParameter's answer to the host.
    virtual int OnParameterChanged(cZeltParameter*) { return 0; }
    // The region's earlier results (its attributes and plots, read from the RegionResults
    // record), valid for this call only; 0 declines.
    virtual int InitRegionResultsWithRoa(int, int, cZeltRoa*) { return 0; }
    virtual int InitRegionResults(int, int) { return 0; }
    virtual int InitAlgoParameters() { return 1; }
    virtual int SpareHook() { return 0; }
    virtual int ReportBox(const BoxRecord& box);
    virtual int GetViewParameterInfo(cZeltParameter*, int) { return 0; }
    virtual int GetAlgorithmParameterInfo(cZeltParameter*, int) { return ZELT_E_NO_PARAMETER; }
    virtual int AnalyzeMultiChannelView(ChannelListRecord*, ViewPosRecord*) { return 0; }
    virtual int AnalyzeView(ViewRecord*, ViewPosRecord*) { return 0; }
    virtual void OnPostRunCleanup() {}
    virtual int FillTitleInfo(cZeltInfo*) { return 1; }
    virtual int SendResult(int a, int b, cZeltResult* result, int type);
    virtual int SendAccumulatedResult(void* ignored, int a, int b, void* data, int kind);
    virtual int SendProgress(cZeltProgress* progress);
    virtual int ReportResults(cZeltResult*, void*) { return 1; }
    virtual int ReportParameters(cZeltResult*, void*) { return 0; }

    cZeltParameter* GetParameterByName(const char* name);
    // The host's record of a parameter, or of a fact of the run it answers by name, read
    // without keeping it: it is not among the parameters sent back to the host after a change.
    std::unique_ptr<cZeltParameter> ReadParameterByName(const char* name) const;
    // The host's "Log" with the text as the argument of "%s" (a text with '%' arrives as it
    // is); nothing without the callback.
    void LogText(int severity, int level, const char* text) const { log(severity, level, text); }
    // The host's "SetError" the same way; without it the code comes back unchanged, so a caller
    // can return what this returns.
    int SetError(int code, const char* text) const;

    // Steps of the exported functions.
    int readCallbackList(const cXmlNode& root);
    int readInitParameterList(const cXmlNode& root);
    void resetParameterCache();
    void emptyParameterCache();
    int parseInitXml(const char* text);
    int setParameterFromXml(const cXmlNode& element);
    int readParameterList(const char* text);
    int setParameterRecord(const char* text);
    std::string writeParameterList() const;
    int readRegionResults(const char* text);
    // Machine-scope registration of the plug-in file at `modulePath`; false when the value
    // could not be written.
    bool registerPlugin(const std::string& modulePath);
    bool unregisterPlugin();

    int viewParameterCount() const { return viewParameterCount_; }
    const std::vector<std::unique_ptr<cZeltParameter>>& parameterCache() const { return cache_; }

protected:
    void log(int severity, int level, const char* text) const;
    void sendParameterList();

    int interfaceVersion_ = 10002;
    int algorithmParameterCount_ = 0;
    int viewParameterCount_ = 0;
    int maskValue_ = 255;
    std::string dllName_;
    std::string title_;
    std::string description_;
    std::string version_;
    int required_ = 1;
    std::unique_ptr<cZeltInfo> titleInfo_;
    std::unique_ptr<cZeltResult> result_;
    std::unique_ptr<cZeltProgress> progress_;
    std::vector<std::unique_ptr<cZeltParameter>> cache_;

    ZeltLogFn logFunction_ = nullptr;
    void* logObject_ = nullptr;
    ZeltSetErrorFn setErrorFunction_ = nullptr;
    void* setErrorObject_ = nullptr;
    void* resultObject_ = nullptr;
    void* parameterObject_ = nullptr;
    void* progressObject_ = nullptr;
    void* overlapObject_ = nullptr;
    void* attributeObject_ = nullptr;
    void* classifierObject_ = nullptr;
    ZeltSetParameterCallbackFn setParameterFunction_ = nullptr;
    ZeltGetParameterCallbackFn getParameterFunction_ = nullptr;
    ZeltResultCallbackFn resultFunction_ = nullptr;
    ZeltProgressCallbackFn progressFunction_ = nullptr;
    ZeltOverlapCallbackFn overlapFunction_ = nullptr;
    ZeltAttributeCallbackFn attributeFunction_ = nullptr;
    ZeltClassifierDefinitionCallbackFn classifierFunction_ = nullptr;

private:
    cZeltParameter* fetchParameter(int index, const char* name);
    std::unique_ptr<cZeltParameter> readParameter(int index, const char* name) const;
    bool cacheParameter(std::unique_ptr<cZeltParameter>& parameter);
};

namespace zelt {
// The module-wide image file callbacks, cleared by every construction of an algorithm.
ZeltTiffInFn tiffIn();
ZeltTiffOutFn tiffOut();
} // namespace zelt
