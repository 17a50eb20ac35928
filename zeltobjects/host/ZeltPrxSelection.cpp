// Selection and initialisation of the plug-in pair: the pre-processor named in the machine
// registry, the callback list, and the start-up text each plug-in is initialised with.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "base/cXmlNode.h"
#include "platform/Registry.h"
#include "zeltobjects/host/ZeltHostCallbacks.h"
#include "zeltobjects/host/ZeltPluginFiles.h"
#include "zeltobjects/records/ZeltRecordText.h"

int cZeltAlgorithmPrx::loadAlgorithms(const std::string& algorithmFile)
{
    algorithmLoaded_ = 0;
    std::string preProcessorFile;
    findPreProcessorFile(preProcessorFile);
    if (int result = preProcessor_.loadAlgorithmDll(preProcessorFile); result != ZELT_OK)
        return result;
    const int result = algorithm_.loadAlgorithmDll(algorithmFile);
    if (result == ZELT_OK)
        algorithmLoaded_ = 1;
    return result;
}

int cZeltAlgorithmPrx::findPreProcessorFile(std::string& out) const
{
    // A value of more than 254 characters did not fit the reader's buffer and was not used.
    constexpr size_t kLongestValue = 254;
    out.clear();
    if (auto value = platform::Registry::getString(platform::RegRoot::LocalMachine, zelt::preProcessorsKey(),
                                                   zelt::kPreProcessorValue);
        value && value->size() <= kLongestValue)
        out = *value;
    if (out.empty())
        out = zelt::kDefaultPreProcessor;
    return 0;
}

int cZeltAlgorithmPrx::makeCallbackListXml(std::string& out) const
{
    cXmlNode root;
    root.setName("CallbackList");
    const std::string object = zelt::pointerToText(this);
    const zelt::HostCallback* table = zelt::hostCallbacks();
    for (int i = 0; i < zelt::kHostCallbackCount; ++i) {
        cXmlNode* entry = root.addChild("Callback");
        entry->setAttribute("Name", table[i].name);
        entry->setAttribute("FunctionPointer", zelt::pointerToText(table[i].function).c_str());
        if (table[i].hasObject)
            entry->setAttribute("CallbackObject", object.c_str());
    }
    out = zelt::compactText(root);
    return 0;
}

int cZeltAlgorithmPrx::makeInitXml(std::string& out) const
{
    std::string parameters;
    std::string callbacks;
    makeParameterListXml(parameters);
    makeCallbackListXml(callbacks);
    out = "<ZeltInitXml>" + parameters + callbacks + "</ZeltInitXml>";
    return 0;
}

int cZeltAlgorithmPrx::initPreProcessor(const char* startupText)
{
    if (preProcessor_.callInitialize(startupText) != ZELT_OK) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Algorithm initialize failed.");
        preProcessor_.unloadAlgorithm();
        return ZELT_E_NOT_LOADED;
    }
    return ZELT_OK;
}

int cZeltAlgorithmPrx::initializeAlgorithms()
{
    // Records released by a failed initialisation need a new selection first.
    cZeltInfo* algorithmInfo = algorithm_.getTitleInfo(false);
    if (!algorithm_.isLoaded() || !algorithmInfo)
        return ZELT_E_NOT_LOADED;
    initialised_ = 0;
    clearParameters();
    addFrameworkParameters();
    std::string startup;
    const bool usePreProcessor = algorithmInfo->getPreProcessImage() != 0;
    if (usePreProcessor) {
        makeInitXml(startup);
        if (!preProcessor_.isLoaded() || initPreProcessor(startup.c_str()) != ZELT_OK) {
            callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Pre-processor initialize failed.");
            releasePlugins();
            return ZELT_E_NOT_LOADED;
        }
    } else {
        preProcessor_.unloadAlgorithm();
    }
    // The pre-processor has sent its parameters back during its Initialize, so the
    // algorithm's start-up text carries them after the framework parameters.
    makeInitXml(startup);
    lastInitXml_ = startup;
    if (algorithm_.callInitialize(startup.c_str()) != ZELT_OK) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Algorithm initialize failed.");
        releasePlugins();
        return ZELT_E_NOT_LOADED;
    }
    cZeltInfo* info = algorithm_.getTitleInfo(false);
    maskValue_ = info->getMaskValue();
    initialised_ = 1;
    const bool algorithmMulti = info->getMultiChannelInterfaceSupported() != 0;
    const cZeltInfo* preInfo = usePreProcessor ? preProcessor_.getTitleInfo(false) : nullptr;
    const bool preMulti = preInfo && preInfo->getMultiChannelInterfaceSupported() != 0;
    rgbViewNeeded_ = ((usePreProcessor && !preMulti) || !algorithmMulti) ? 1 : 0;
    multiChannelViewNeeded_ = ((usePreProcessor && preMulti) || algorithmMulti) ? 1 : 0;
    return ZELT_OK;
}
