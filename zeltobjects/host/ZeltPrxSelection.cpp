// Selection and initialisation of the plug-in pair: the pre-processor named in the machine
// registry, the callback list, and the start-up text each plug-in is initialised with.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "base/cXmlNode.h"
#include "platform/Registry.h"
#include "zeltobjects/host/ZeltHostCallbacks.h"
#include "zeltobjects/host/ZeltPluginFiles.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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
    // The value is read into 255 bytes, its terminating zero included: a longer one is not
    // used. A text that names environment variables (an expandable text) is taken as it
    // stands, not expanded; values of other types are not used.
    constexpr size_t kValueBuffer = 255;
    constexpr uint32_t kExpandableText = 2;
    out.clear();
    if (auto value = platform::Registry::getValue(platform::RegRoot::LocalMachine, zelt::preProcessorsKey(),
                                                  zelt::kPreProcessorValue)) {
        if (value->type == platform::RegType::String) {
            if (value->text.size() + 1 <= kValueBuffer)
                out = value->text;
        } else if (value->type == platform::RegType::Binary && value->binaryType == kExpandableText) {
            const std::vector<uint8_t>& bytes = value->binary;
            const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
            const size_t stored = bytes.size() + (end == bytes.end() ? 1 : 0);
            if (stored <= kValueBuffer)
                out.assign(bytes.begin(), end);
        }
    }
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
    // The title the algorithm gave after its start-up text decides, as it does for the mask
    // value: a plug-in may choose by its parameters whether it wants the pre-processor.
    const bool algorithmPre = info->getPreProcessImage() != 0;
    const bool algorithmMulti = info->getMultiChannelInterfaceSupported() != 0;
    const cZeltInfo* preInfo = algorithmPre ? preProcessor_.getTitleInfo(false) : nullptr;
    const bool preMulti = preInfo && preInfo->getMultiChannelInterfaceSupported() != 0;
    rgbViewNeeded_ = ((algorithmPre && !preMulti) || !algorithmMulti) ? 1 : 0;
    multiChannelViewNeeded_ = ((algorithmPre && preMulti) || algorithmMulti) ? 1 : 0;
    return ZELT_OK;
}
