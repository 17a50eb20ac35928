/*
 * Connects one algorithm object to its host: the start-up record supplies callbacks and view
 * parameters, and later calls fetch parameters, pass changes on to virtual hooks and send records
 * back as XML text. parseInitXml has to run first, since it fills the callback pointers and the
 * parameter count on which the cache is sized. The cache holds parameters only between two
 * emptyings, because the host keeps the real values, and pointers handed out from it end with
 * them. The image file callbacks are the one state shared by all objects in the module.
 */
#include "plugins/sdk/cZeltAlgorithm.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "plugins/sdk/cRegistryKey.h"
#include "zeltobjects/records/ZeltRecordText.h"
#include "zeltobjects/records/cZeltRoa.h"

namespace {

// Module-wide: the image file callbacks belong to the module, not to one algorithm object.
ZeltTiffInFn gTiffIn = nullptr;
ZeltTiffOutFn gTiffOut = nullptr;

constexpr const char* kAlgorithmsKey = "Software\\Tessaron\\Zelt\\Algorithms";

// A missing text yields a null function, which the senders test for before calling; a callback
// listed without an address is therefore switched off.
template <typename Fn>
Fn functionFromText(const char* text)
{
    void* address = nullptr;
    if (text)
        zelt::pointerFromText(text, &address);
    return reinterpret_cast<Fn>(address);
}

} // namespace

ZeltTiffInFn zelt::tiffIn() { return gTiffIn; }
ZeltTiffOutFn zelt::tiffOut() { return gTiffOut; }

cZeltAlgorithm::cZeltAlgorithm() : titleInfo_(std::make_unique<cZeltInfo>())
{
    titleInfo_->setZeltVersion(interfaceVersion_);
    gTiffIn = nullptr;
    gTiffOut = nullptr;
}

// Both messages go through the host's log callback, so the callback and its object must still be
// valid while the algorithm is destroyed. Results, progress and parameters handed out as raw
// pointers end here.
cZeltAlgorithm::~cZeltAlgorithm()
{
    log(ZELT_SEVERITY_INFO, 2, "Zelt : Terminating cZeltAlgorithm");
    result_.reset();
    progress_.reset();
    cache_.clear();
    titleInfo_.reset();
    log(ZELT_SEVERITY_INFO, 2, "Zelt : cZeltAlgorithm terminated");
}

// The text goes through "%s" and is not used as the format itself, so a percent sign in a title or
// path is not taken for a conversion.
void cZeltAlgorithm::log(int severity, int level, const char* text) const
{
    if (logFunction_)
        logFunction_(logObject_, severity, level, "%s", text);
}

int cZeltAlgorithm::SetError(int code, const char* text) const
{
    if (!setErrorFunction_)
        return code;
    return setErrorFunction_(setErrorObject_, code, "%s", text ? text : "");
}

void cZeltAlgorithm::SetLogCallback(ZeltLogFn function, void* object)
{
    logFunction_ = function;
    logObject_ = object;
}

void cZeltAlgorithm::SetErrorCallback(ZeltSetErrorFn function, void* object)
{
    setErrorFunction_ = function;
    setErrorObject_ = object;
}

// The titles are emptied first so that those from an earlier fill, such as the one in
// parseInitXml, do not remain beside the new ones. The object returned is the same on each call
// and stays owned by the algorithm.
cZeltInfo* cZeltAlgorithm::GetTitleInfo()
{
    titleInfo_->clearResultTitles();
    FillTitleInfo(titleInfo_.get());
    return titleInfo_.get();
}

// The algorithm keeps one result at a time: a second call destroys the first, so a pointer from an
// earlier call must no longer be used.
cZeltResult* cZeltAlgorithm::NewResult()
{
    result_ = std::make_unique<cZeltResult>();
    return result_.get();
}

cZeltProgress* cZeltAlgorithm::NewProgress()
{
    progress_ = std::make_unique<cZeltProgress>();
    return progress_.get();
}

cZeltParameter* cZeltAlgorithm::GetParameter(int index)
{
    if (index < 0 || index >= GetParameterCount())
        return nullptr;
    return fetchParameter(index, nullptr);
}

// Index -1 tells the host to look the parameter up by name; GetParameter does the opposite, with a
// valid index and a null name.
cZeltParameter* cZeltAlgorithm::GetParameterByName(const char* name)
{
    if (!name)
        return nullptr;
    return fetchParameter(-1, name);
}

std::unique_ptr<cZeltParameter> cZeltAlgorithm::ReadParameterByName(const char* name) const
{
    return name ? readParameter(-1, name) : nullptr;
}

// The raw pointer is taken before cacheParameter, which moves the parameter away when it finds a
// slot. The cache owns the object either way, so the caller must not delete it.
cZeltParameter* cZeltAlgorithm::fetchParameter(int index, const char* name)
{
    std::unique_ptr<cZeltParameter> parameter = readParameter(index, name);
    if (!parameter)
        return nullptr;
    cZeltParameter* raw = parameter.get();
    if (cacheParameter(parameter))
        return raw;
    // No slot: handed out uncached, kept as the one spare so the caller's pointer stays valid
    // until the cache is next emptied.
    cache_.push_back(std::move(parameter));
    return raw;
}

// Asks the host with a 1024-byte buffer and, if that is too small, once more with the size the
// host wrote back. A size of zero or less, or above 1 << 24 bytes, ends the attempt before
// anything is allocated. A second "too small" answer counts as a refusal like any other non-zero
// answer.
std::unique_ptr<cZeltParameter> cZeltAlgorithm::readParameter(int index, const char* name) const
{
    if (!getParameterFunction_)
        return nullptr;
    int size = 1024;
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    int answer = getParameterFunction_(parameterObject_, index, name, &size, buffer.data());
    if (answer == ZELT_E_BUFFER_TOO_SMALL) {
        // The host tells the size it needs; anything unusable is a refusal.
        if (size <= 0 || size > (1 << 24))
            return nullptr;
        buffer.assign(static_cast<size_t>(size) + 1, '\0');
        answer = getParameterFunction_(parameterObject_, index, name, &size, buffer.data());
    }
    if (answer != 0)
        return nullptr;
    // The buffer has one byte more than the size told to the host; setting it to zero ends the
    // text even when the host fills the whole size.
    buffer.back() = '\0';
    auto parameter = std::make_unique<cZeltParameter>();
    parameter->fromXmlText(buffer.data());
    return parameter;
}

// Takes the first slot that is empty or already holds the same name, ignoring case. Replacing a
// parameter of the same name destroys the old object, so a pointer from an earlier fetch of that
// name ends here. Entries beyond the parameter count are spares and are not considered. On false
// the parameter still belongs to the caller.
bool cZeltAlgorithm::cacheParameter(std::unique_ptr<cZeltParameter>& parameter)
{
    const size_t slots = static_cast<size_t>(GetParameterCount());
    for (size_t i = 0; i < cache_.size() && i < slots; ++i) {
        if (!cache_[i] || strcasecmp(cache_[i]->getName(), parameter->getName()) == 0) {
            cache_[i] = std::move(parameter);
            return true;
        }
    }
    return false;
}

int cZeltAlgorithm::ReportBox(const BoxRecord& box)
{
    if (!overlapFunction_)
        return 0;
    const std::string text = box.toXml();
    return overlapFunction_(overlapObject_, text.c_str());
}

// The status, score, callback object and type are set before the text is made, overwriting what
// the caller put in the record. The return value is 0 whether or not a result callback exists.
int cZeltAlgorithm::SendResult(int a, int b, cZeltResult* result, int type)
{
    if (!result)
        return 0;
    result->setStatus(a);
    result->setScore(b);
    result->setCallBackObject(resultObject_);
    result->setResultType(type);
    std::string text;
    result->toXml(text);
    if (resultFunction_)
        resultFunction_(text.c_str(), type);
    return 0;
}

int cZeltAlgorithm::SendAccumulatedResult(void*, int a, int b, void* data, int kind)
{
    // a and b are the record's status and score: the algorithm's report hooks may read them,
    // the record's text does not carry them.
    cZeltResult result;
    result.setStatus(a);
    result.setScore(b);
    result.setCallBackObject(resultObject_);
    result.setResultType(kind);
    // The hooks run after the status, score and type are set, so they can read them, and before
    // the text is made, so what they add is sent. Any other kind sends the record without a hook.
    if (kind == eREGION)
        ReportResults(&result, data);
    else if (kind == eSUMMARY)
        ReportParameters(&result, data);
    std::string text;
    result.toXml(text);
    if (resultFunction_)
        resultFunction_(text.c_str(), 0);
    return 0;
}

int cZeltAlgorithm::SendProgress(cZeltProgress* progress)
{
    if (!progress)
        return 0;
    progress->setCallBackObject(resultObject_);
    std::string text;
    progress->toXml(text);
    return progressFunction_ ? progressFunction_(text.c_str()) : 0;
}

int cZeltAlgorithm::readCallbackList(const cXmlNode& root)
{
    const cXmlNode* list = root.getChild("CallbackList");
    if (!list)
        return ZELT_E_BAD_RECORD;
    // The two image callbacks are gathered in locals and stored together after the loop. If the
    // list names just one, the other becomes null; if it names neither, the module keeps the
    // earlier pair.
    bool tiffGiven = false;
    ZeltTiffInFn tiffInFn = nullptr;
    ZeltTiffOutFn tiffOutFn = nullptr;
    // Backwards, so that the first of two entries of one name is the one that stays.
    for (int i = list->getChildCount("Callback") - 1; i >= 0; --i) {
        const cXmlNode* entry = list->getChild("Callback", i);
        const char* name = entry->getAttribute("Name");
        if (!name)
            continue;
        void* object = nullptr;
        if (const char* text = entry->getAttribute("CallbackObject"))
            zelt::pointerFromText(text, &object);
        const char* fn = entry->getAttribute("FunctionPointer");
        const std::string n = name;
        if (n == ZELT_CALLBACK_RESULT) {
            resultObject_ = object;
            resultFunction_ = functionFromText<ZeltResultCallbackFn>(fn);
        } else if (n == ZELT_CALLBACK_PROGRESS) {
            progressObject_ = object;
            progressFunction_ = functionFromText<ZeltProgressCallbackFn>(fn);
        } else if (n == ZELT_CALLBACK_GET_PARAMETER) {
            // Getting and setting parameters share one object pointer, so with both entries
            // present the one earlier in the list decides it. A null address leaves the function
            // already known in place, unlike the other callbacks.
            parameterObject_ = object;
            if (auto f = functionFromText<ZeltGetParameterCallbackFn>(fn))
                getParameterFunction_ = f;
        } else if (n == ZELT_CALLBACK_SET_PARAMETER) {
            parameterObject_ = object;
            if (auto f = functionFromText<ZeltSetParameterCallbackFn>(fn))
                setParameterFunction_ = f;
        } else if (n == ZELT_CALLBACK_OVERLAP) {
            overlapObject_ = object;
            overlapFunction_ = functionFromText<ZeltOverlapCallbackFn>(fn);
        } else if (n == ZELT_CALLBACK_ATTRIBUTE) {
            attributeObject_ = object;
            attributeFunction_ = functionFromText<ZeltAttributeCallbackFn>(fn);
        } else if (n == ZELT_CALLBACK_CLASSIFIER_DEFINITION) {
            classifierObject_ = object;
            classifierFunction_ = functionFromText<ZeltClassifierDefinitionCallbackFn>(fn);
        } else if (n == ZELT_CALLBACK_SET_ERROR) {
            SetErrorCallback(functionFromText<ZeltSetErrorFn>(fn), object);
        } else if (n == ZELT_CALLBACK_LOG) {
            SetLogCallback(functionFromText<ZeltLogFn>(fn), object);
        } else if (n == ZELT_CALLBACK_TIFF_IN) {
            tiffGiven = true;
            tiffInFn = functionFromText<ZeltTiffInFn>(fn);
        } else if (n == ZELT_CALLBACK_TIFF_OUT) {
            tiffGiven = true;
            tiffOutFn = functionFromText<ZeltTiffOutFn>(fn);
        }
    }
    if (tiffGiven) {
        gTiffIn = tiffInFn;
        gTiffOut = tiffOutFn;
    }
    return 0;
}

void cZeltAlgorithm::resetParameterCache()
{
    cache_.clear();
    cache_.resize(static_cast<size_t>(GetParameterCount()));
}

// Every pointer from GetParameter or GetParameterByName is invalid after this. The next fetch asks
// the host again and so sees its current values.
void cZeltAlgorithm::emptyParameterCache()
{
    // Slots stay, their parameters go; spares handed out uncached go too.
    cache_.resize(static_cast<size_t>(GetParameterCount()));
    for (auto& slot : cache_)
        slot.reset();
}

int cZeltAlgorithm::readInitParameterList(const cXmlNode& root)
{
    const cXmlNode* list = root.getChild("ParameterList");
    if (!list)
        return ZELT_E_BAD_RECORD;
    // The count has to be set before the cache is reset, because GetParameterCount includes it and
    // the loop below writes one slot for each view parameter.
    viewParameterCount_ = list->getChildCount("ZeltParameter");
    resetParameterCache();
    for (int i = 0; i < viewParameterCount_; ++i) {
        auto parameter = std::make_unique<cZeltParameter>();
        parameter->fromXml(*list->getChild("ZeltParameter", i));
        cache_[static_cast<size_t>(i)] = std::move(parameter);
    }
    return 0;
}

// Writes whatever the cache holds at this moment, spares included, so a parameter that an
// algorithm merely looked up by name also goes back to the host.
std::string cZeltAlgorithm::writeParameterList() const
{
    cXmlNode root;
    root.setName("ParameterList");
    for (const auto& parameter : cache_) {
        if (parameter)
            parameter->toXml(*root.addChild("ZeltParameter"));
    }
    // The empty list keeps its closing tag, as hosts expect it.
    if (!root.hasChildren())
        return "<ParameterList></ParameterList>";
    return zelt::compactText(root);
}

void cZeltAlgorithm::sendParameterList()
{
    if (!setParameterFunction_)
        return;
    const std::string text = writeParameterList();
    setParameterFunction_(parameterObject_, text.c_str());
}

// Runs the start-up in a fixed order: title, view parameters, callbacks, then the descriptions of
// all parameters, which are sent to the host before the cache is emptied. A record without a
// callback list is still accepted. If a hook refuses a parameter, its code is returned at once,
// with nothing sent and the cache still filled.
int cZeltAlgorithm::parseInitXml(const char* text)
{
    cXmlNode root;
    if (!root.parse(text))
        return ZELT_E_BAD_RECORD;
    FillTitleInfo(titleInfo_.get());
    if (readInitParameterList(root) != 0)
        return ZELT_E_BAD_RECORD;
    readCallbackList(root);
    const int total = GetParameterCount();
    for (int i = 0; i < total; ++i) {
        int answer = 0;
        if (i < viewParameterCount_) {
            answer = GetViewParameterInfo(cache_[static_cast<size_t>(i)].get(), i);
        } else {
            // Algorithm parameters follow the view parameters but are numbered from 0 for the
            // hook: with 3 view parameters, slot 3 is algorithm parameter 0. The base hook answers
            // with an error, so a class that counts such parameters must override it.
            cache_[static_cast<size_t>(i)] = std::make_unique<cZeltParameter>();
            answer = GetAlgorithmParameterInfo(cache_[static_cast<size_t>(i)].get(), i - viewParameterCount_);
        }
        if (answer != 0)
            return answer;
    }
    sendParameterList();
    emptyParameterCache();
    return 0;
}

// The cache is emptied first so that the hook fetches current values, and what it fetches and
// alters is what sendParameterList returns. A parameter without dependents ends early, with no
// hook call and nothing sent. The incoming object lives on the stack, so the hook must not keep
// its pointer.
int cZeltAlgorithm::setParameterFromXml(const cXmlNode& element)
{
    emptyParameterCache();
    cZeltParameter incoming;
    incoming.fromXml(element);
    if (!incoming.getHasDependents())
        return 0;
    // The list goes back even after a refusal: the dependents show the refused state.
    const int answer = OnParameterChanged(&incoming);
    sendParameterList();
    emptyParameterCache();
    return answer;
}

// Each parameter is handled in turn with its own hook call and reply. Refusals of single
// parameters are not passed on: the answer is 0 once the text parses.
int cZeltAlgorithm::readParameterList(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return ZELT_E_BAD_RECORD;
    for (int i = 0; i < root.getChildCount("ZeltParameter"); ++i)
        setParameterFromXml(*root.getChild("ZeltParameter", i));
    return 0;
}

// Accepts the parameter either as the root element or as the first matching child, ignoring case,
// and returns the hook's own answer, so here a refusal reaches the caller.
int cZeltAlgorithm::setParameterRecord(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return ZELT_E_BAD_RECORD;
    const cXmlNode* element = strcasecmp(root.getName(), "ZeltParameter") == 0 ? &root : nullptr;
    for (int i = 0; !element && i < root.getChildCount(); ++i) {
        if (strcasecmp(root.getChildAt(i)->getName(), "ZeltParameter") == 0)
            element = root.getChildAt(i);
    }
    if (!element)
        return ZELT_E_BAD_RECORD;
    return setParameterFromXml(*element);
}

int cZeltAlgorithm::readRegionResults(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return ZELT_E_REGION_REFUSED;
    const char* count = zelt::childText(root, "RegionCount");
    const char* current = zelt::childText(root, "CurrentRegion");
    const cXmlNode* element = nullptr;
    for (int i = 0; !element && i < root.getChildCount(); ++i) {
        if (strcasecmp(root.getChildAt(i)->getName(), "ZeltRoa") == 0)
            element = root.getChildAt(i);
    }
    if (!count || !current || !element)
        return ZELT_E_REGION_REFUSED;
    const int regionCount = platform::cAtoi(count);
    const int currentRegion = platform::cAtoi(current);
    cZeltRoa region;
    region.fromXml(element);
    // The hook with the region is asked first, and a non-zero answer settles it. On 0 the simpler
    // hook gets its turn, and the record is refused only when both decline. The region ends with
    // this method.
    if (InitRegionResultsWithRoa(regionCount, currentRegion, &region) != 0)
        return 0;
    return InitRegionResults(regionCount, currentRegion) != 0 ? 0 : ZELT_E_REGION_REFUSED;
}

// The title is taken from titleInfo_ as it stands; FillTitleInfo is not run here, so it has to
// have been filled before.
bool cZeltAlgorithm::registerPlugin(const std::string& modulePath)
{
    cRegistryKey key;
    key.setRoot(cRegistryKey::kLocalMachine);
    std::string subKey = kAlgorithmsKey;
    std::string valueName = titleInfo_->getTitle();
    if (titleInfo_->getIsPreProcessor()) {
        // Cutting just behind the last backslash swaps the final key name, which puts
        // preprocessors in a key beside "Algorithms". They share one fixed value name, so
        // registering another one replaces the path stored before.
        subKey = subKey.substr(0, subKey.rfind('\\') + 1) + "PreProcessors";
        valueName = "ZeltPreProcessor";
    }
    if (!key.createKey(subKey))
        return false;
    if (!key.setString(valueName, modulePath)) {
        log(ZELT_SEVERITY_ERROR, 2, "Register: Failed to Register dll");
        return false;
    }
    return true;
}

bool cZeltAlgorithm::unregisterPlugin()
{
    // Key and value name are built as in registerPlugin and must stay the same there and here, or
    // the entry would not be found again.
    cRegistryKey key;
    key.setRoot(cRegistryKey::kLocalMachine);
    std::string subKey = kAlgorithmsKey;
    std::string valueName = titleInfo_->getTitle();
    if (titleInfo_->getIsPreProcessor()) {
        subKey = subKey.substr(0, subKey.rfind('\\') + 1) + "PreProcessors";
        valueName = "ZeltPreProcessor";
    }
    if (!key.open(subKey, false)) {
        log(ZELT_SEVERITY_INFO, 2, "UnRegister: Failed to UnRegister dll\n");
        return false;
    }
    // The answer is not looked at: once the key opens, a value that is already gone still counts
    // as unregistered.
    key.deleteValue(valueName);
    return true;
}
