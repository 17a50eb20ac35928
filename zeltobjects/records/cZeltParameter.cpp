#include "zeltobjects/records/cZeltParameter.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "platform/Text.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <cstdarg>
#include <cstring>

void cZeltParameter::setChangeCallback(ZeltParameterChangeFn function, void* userData)
{
    changeCallback_ = function;
    changeUserData_ = userData;
}

void cZeltParameter::setMessageCallback(void* userData, ZeltParameterMessageFn function)
{
    messageCallback_ = function;
    messageUserData_ = userData;
}

void cZeltParameter::setErrorCallback(void* userData, ZeltParameterErrorFn function)
{
    errorCallback_ = function;
    errorUserData_ = userData;
}

void cZeltParameter::reportError(int severity, const char* format, ...)
{
    if (!messageCallback_)
        return;
    char text[8192];
    va_list args;
    va_start(args, format);
    const int n = platform::cVSnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    messageCallback_(messageUserData_, severity, 0, text);
    if (errorCallback_)
        errorCallback_(errorUserData_, kMisuse, text);
}

int cZeltParameter::notifyChanged()
{
    if (hasDependents_ && changeCallback_)
        return changeCallback_(changeUserData_, this);
    return 0;
}

int cZeltParameter::misuse(int32_t* out, const char* message)
{
    *out = -1;
    reportError(2, message, name_.c_str());
    return kMisuse;
}

int cZeltParameter::misuse(double* out, const char* message)
{
    *out = -1.0;
    reportError(2, message, name_.c_str());
    return kMisuse;
}

// ---- getters ------------------------------------------------------------------------------

int cZeltParameter::getValue(int32_t* value)
{
    switch (type_) {
    case eInteger: *value = intValue_; return 0;
    case eBool: *value = boolValue_; return 0;
    case eList: *value = selectedIndex_; return 0;
    default: return misuse(value, "getValue(int) called on non integer type parameter. name = %s");
    }
}

int cZeltParameter::getValue(double* value)
{
    if (type_ != eDouble)
        return misuse(value, "getValue(double) called on non double type parameter. name = %s");
    *value = doubleValue_;
    return 0;
}

int cZeltParameter::getValue(char** buffer)
{
    if (!isTextType()) {
        reportError(2, "getValue(string) called on non string type parameter. name = %s", name_.c_str());
        return kMisuse;
    }
    if (!*buffer)
        return static_cast<int>(textValue_.size());
    std::memcpy(*buffer, textValue_.c_str(), textValue_.size() + 1);
    return 0;
}

int cZeltParameter::getMin(int32_t* value)
{
    if (type_ != eInteger || !minSet_)
        return misuse(value, "getMin(int) called on non integer parameter or min value not set. name = %s");
    *value = intMin_;
    return 0;
}

int cZeltParameter::getMin(double* value)
{
    if (type_ != eDouble || !minSet_)
        return misuse(value, "getMin(double) called on non double parameter or min not set. name = %s");
    *value = doubleMin_;
    return 0;
}

int cZeltParameter::getMax(int32_t* value)
{
    if (type_ != eInteger || !maxSet_)
        return misuse(value, "getMax(int) called on non integer parameter or max not set. name = %s");
    *value = intMax_;
    return 0;
}

int cZeltParameter::getMax(double* value)
{
    if (type_ != eDouble || !maxSet_)
        return misuse(value, "getMax(double) called on non double parameter or max not set. name = %s");
    *value = doubleMax_;
    return 0;
}

int cZeltParameter::getStep(int32_t* value)
{
    if (type_ != eInteger)
        return misuse(value, "getStep(int) called on non integer type parameter. name = %s");
    *value = intStep_;
    return 0;
}

int cZeltParameter::getStep(double* value)
{
    if (type_ != eDouble)
        return misuse(value, "getStep(double) called on non double type parameter. name = %s");
    *value = doubleStep_;
    return 0;
}

int cZeltParameter::getStringCount()
{
    if (!isListType()) {
        reportError(2, "getStringCount called on non list type parameter. name = %s", name_.c_str());
        return kMisuse;
    }
    return static_cast<int>(strings_.size());
}

int cZeltParameter::getString(int32_t index, const char** text)
{
    if (!isListType()) {
        reportError(2, "getString called on non list type parameter. name = %s", name_.c_str());
        return kMisuse;
    }
    if (static_cast<uint32_t>(index) >= strings_.size()) {
        reportError(2, "Index out of bounds. parameter name = %s", name_.c_str());
        return kMisuse;
    }
    *text = strings_[static_cast<size_t>(index)].c_str();
    return 0;
}

int cZeltParameter::getStringIndex(const char* caption)
{
    if (!isListType()) {
        reportError(2, "getStringIndex called on non list type parameter. parameter name = %s", name_.c_str());
        return kMisuse;
    }
    const std::string_view wanted = caption ? caption : "";
    for (size_t i = 0; i < strings_.size(); ++i)
        if (platform::iequals(strings_[i], wanted))
            return static_cast<int>(i);
    reportError(2, "Cannot find list item string. string = %s. parameter name = %s",
                caption ? caption : "", name_.c_str());
    return kMisuse;
}

// ---- setters ------------------------------------------------------------------------------

int cZeltParameter::setValue(int32_t value)
{
    int32_t* slot = nullptr;
    int32_t stored = value;
    switch (type_) {
    case eInteger: slot = &intValue_; break;
    case eBool: slot = &boolValue_; stored = value != 0 ? 1 : 0; break;
    case eList: slot = &selectedIndex_; break;
    default:
        reportError(2, "Set value called with invalid type");
        return kMisuse;
    }
    return store(*slot, stored);
}

int cZeltParameter::setValue(double value)
{
    if (type_ != eDouble) {
        reportError(2, "Set value called with invalid type");
        return kMisuse;
    }
    return store(doubleValue_, value);
}

int cZeltParameter::setValue(const char* text)
{
    if (!isTextType()) {
        reportError(2, "Set value called with invalid type");
        return kMisuse;
    }
    const char* value = text ? text : "";
    if (type_ == eDynamicList && getStringIndex(value) < 0) {
        reportError(2, "Parameter value %s not found. Cannot set parameter %s", value, name_.c_str());
        return kMisuse;
    }
    return store(textValue_, std::string(value));
}

int cZeltParameter::setMin(int32_t value)
{
    if (type_ != eInteger) {
        reportError(2, "Set min called with invalid type");
        return kMisuse;
    }
    intMin_ = value;
    minSet_ = 1;
    return 0;
}

int cZeltParameter::setMin(double value)
{
    if (type_ != eDouble) {
        reportError(2, "Set min called with invalid type");
        return kMisuse;
    }
    doubleMin_ = value;
    minSet_ = 1;
    return 0;
}

int cZeltParameter::setMax(int32_t value)
{
    if (type_ != eInteger) {
        reportError(2, "Set max called with invalid type");
        return kMisuse;
    }
    intMax_ = value;
    maxSet_ = 1;
    return 0;
}

int cZeltParameter::setMax(double value)
{
    if (type_ != eDouble) {
        reportError(2, "Set max called with invalid type");
        return kMisuse;
    }
    doubleMax_ = value;
    maxSet_ = 1;
    return 0;
}

int cZeltParameter::setStep(int32_t value)
{
    if (type_ != eInteger) {
        reportError(2, "Set step called with invalid type");
        return kMisuse;
    }
    intStep_ = value;
    stepSet_ = 1;
    return 0;
}

int cZeltParameter::setStep(double value)
{
    if (type_ != eDouble) {
        reportError(2, "Set step called with invalid type");
        return kMisuse;
    }
    doubleStep_ = value;
    stepSet_ = 1;
    return 0;
}

int cZeltParameter::addString(const char* text)
{
    if (!isListType()) {
        reportError(2, "addString called when type is not list");
        return kMisuse;
    }
    strings_.emplace_back(text ? text : "");
    return 0;
}

int cZeltParameter::removeString(unsigned index)
{
    if (!isListType()) {
        reportError(2, "removeString called when type is not list");
        return kMisuse;
    }
    if (index >= strings_.size())
        return kMisuse;
    strings_.erase(strings_.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
}

// ---- text conversions ---------------------------------------------------------------------

int cZeltParameter::valueToString(std::string& out) const
{
    switch (type_) {
    case eInteger: out = zelt::intText(intValue_); break;
    case eList: out = zelt::intText(selectedIndex_); break;
    case eDouble: out = zelt::doubleText(doubleValue_); break;
    case eBool: out = zelt::flagText(boolValue_ != 0); break;
    case eString:
    case eMultiSelList:
    case eDynamicList: out = textValue_; break;
    default: break;
    }
    return 0;
}

int cZeltParameter::setValueFromText(const char* text)
{
    const std::string_view value = text ? text : "";
    switch (type_) {
    case eInteger: intValue_ = platform::cAtoi(value); break;
    case eList: selectedIndex_ = platform::cAtoi(value); break;
    case eDouble: doubleValue_ = platform::cAtof(value); break;
    case eBool: boolValue_ = zelt::isTrueText(value) ? 1 : 0; break;
    case eString:
    case eMultiSelList:
    case eDynamicList: textValue_ = value; break;
    default:
        reportError(2, "Invalid parameter type. name = %s", name_.c_str());
        return kMisuse;
    }
    notifyChanged();
    return 0;
}

int cZeltParameter::rangeToStrings(std::string& min, std::string& max, std::string& step) const
{
    if (type_ == eInteger) {
        if (minSet_) min = zelt::intText(intMin_);
        if (maxSet_) max = zelt::intText(intMax_);
        if (stepSet_) step = zelt::intText(intStep_);
    } else if (type_ == eDouble) {
        if (minSet_) min = zelt::doubleText(doubleMin_);
        if (maxSet_) max = zelt::doubleText(doubleMax_);
        if (stepSet_) step = zelt::doubleText(doubleStep_);
    } else {
        min.clear();
        max.clear();
    }
    return 0;
}

int cZeltParameter::setRangeFromStrings(const char* min, const char* max, const char* step)
{
    auto given = [](const char* text) { return text && *text; };
    if (type_ == eInteger) {
        if (given(min)) setMin(platform::cAtoi(min));
        if (given(max)) setMax(platform::cAtoi(max));
        if (given(step)) setStep(platform::cAtoi(step));
    } else if (type_ == eDouble) {
        if (given(min)) setMin(platform::cAtof(min));
        if (given(max)) setMax(platform::cAtof(max));
        if (given(step)) setStep(platform::cAtof(step));
    }
    return 0;
}

// ---- the ZeltParameter record -------------------------------------------------------------

int cZeltParameter::toXml(cXmlNode& node) const
{
    node.clear();
    node.setName("ZeltParameter");
    node.addChild("Name", name_.c_str());
    node.addChild("Description", description_.c_str());
    node.addChildInt("Type", type_);
    std::string value;
    valueToString(value);
    node.addChild("Value", value.c_str());
    node.addChild("StringList", zelt::joinBarList(strings_).c_str());
    std::string min, max, step;
    rangeToStrings(min, max, step);
    node.addChild("Min", min.c_str());
    node.addChild("Max", max.c_str());
    node.addChild("Step", step.c_str());
    node.addChild("Required", zelt::flagText(required_ != 0));
    node.addChild("HasDependents", zelt::flagText(hasDependents_ != 0));
    node.addChild("Visible", zelt::flagText(visible_ != 0));
    node.addChild("ReadOnly", zelt::flagText(readOnly_ != 0));
    return 0;
}

int cZeltParameter::toXmlString(std::string& out) const
{
    cXmlNode node;
    toXml(node);
    out = zelt::compactText(node);
    return 0;
}

int cZeltParameter::fromXml(const cXmlNode& node)
{
    // A record missing a child the reader needs reads that child as an empty text.
    auto text = [&node](const char* name) {
        const char* value = zelt::childText(node, name);
        return value ? value : "";
    };
    if (name_.empty()) {
        setName(text("Name"));
        setDescription(text("Description"));
        setType(platform::cAtoi(text("Type")));
    }
    setValueFromText(text("Value"));
    strings_ = zelt::splitBarList(text("StringList"));
    setRangeFromStrings(text("Min"), text("Max"), text("Step"));
    required_ = zelt::isTrueText(text("Required")) ? 1 : 0;
    hasDependents_ = zelt::isTrueText(text("HasDependents")) ? 1 : 0;
    if (const char* visible = zelt::childText(node, "Visible"))
        visible_ = zelt::isTrueText(visible) ? 1 : 0;
    if (const char* readOnly = zelt::childText(node, "ReadOnly"))
        readOnly_ = zelt::isTrueText(readOnly) ? 1 : 0;
    return 0;
}

int cZeltParameter::fromXmlText(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return -1006;
    fromXml(root);
    return 0;
}
