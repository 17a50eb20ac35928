#pragma once
// One typed algorithm parameter of host or plug-in: a named, described value of one of seven
// types, with range and step for the numeric types, list strings for the list types, flags for
// user interfaces, and callbacks through which misuse is reported and value changes announced.
// Between host and plug-in it travels as the ZeltParameter record.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class cXmlNode;

enum ZeltParameterTypes {
    eInteger = 0,
    eDouble = 1,
    eString = 2,
    eBool = 3,
    eList = 4,
    eMultiSelList = 5,
    eDynamicList = 6,
    eLast = 7,
};

class cZeltParameter;

// (user data, severity, log level, text)
using ZeltParameterMessageFn = void (*)(void* userData, int severity, int logLevel, const char* text);
// (user data, code, text); the text is already formatted
using ZeltParameterErrorFn = void (*)(void* userData, int code, const char* text);
// (user data, changed parameter); 0 when the change is taken, else the code of its refusal
using ZeltParameterChangeFn = int (*)(void* userData, cZeltParameter* parameter);

class cZeltParameter {
public:
    static constexpr int kMisuse = -1013;

    cZeltParameter() = default;
    virtual ~cZeltParameter() = default;
    cZeltParameter(const cZeltParameter&) = delete;
    cZeltParameter& operator=(const cZeltParameter&) = delete;

    void setName(const char* name) { name_ = name ? name : ""; }
    const char* getName() const { return name_.c_str(); }
    void setDescription(const char* text) { description_ = text ? text : ""; }
    const char* getDescription() const { return description_.c_str(); }
    int32_t setType(int32_t type) { return type_ = type; }
    int32_t getType() const { return type_; }
    void setRequired(int32_t flag) { required_ = flag; }
    int32_t getRequired() const { return required_; }
    void setHasDependents(int32_t flag) { hasDependents_ = flag; }
    int32_t getHasDependents() const { return hasDependents_; }
    void setVisible(int32_t flag) { visible_ = flag; }
    int32_t getVisible() const { return visible_; }
    void setReadOnly(int32_t flag) { readOnly_ = flag; }
    int32_t getReadOnly() const { return readOnly_; }
    bool isMinSet() const { return minSet_ != 0; }
    bool isMaxSet() const { return maxSet_ != 0; }
    bool isStepSet() const { return stepSet_ != 0; }

    void setChangeCallback(ZeltParameterChangeFn function, void* userData);
    void setMessageCallback(void* userData, ZeltParameterMessageFn function);
    void setErrorCallback(void* userData, ZeltParameterErrorFn function);

    // Typed getters: 0, or -1013 with -1 / -1.0 in the out-argument and one report.
    int getValue(int32_t* value);
    int getValue(double* value);
    // With *buffer null: the text length. Otherwise copies the text with its terminator into
    // *buffer, which holds at least length + 1 bytes, and returns 0.
    int getValue(char** buffer);
    int getMin(int32_t* value);
    int getMin(double* value);
    int getMax(int32_t* value);
    int getMax(double* value);
    int getStep(int32_t* value);
    int getStep(double* value);
    int getStringCount();
    int getString(int32_t index, const char** text);
    int getStringIndex(const char* caption);
    const std::vector<std::string>& strings() const { return strings_; }

    // 0, -1013 for misuse, or the code with which the change callback refused the new value
    // (the value is kept: the plug-ins already hold it).
    int setValue(int32_t value);
    int setValue(double value);
    int setValue(const char* text);
    int setMin(int32_t value);
    int setMin(double value);
    int setMax(int32_t value);
    int setMax(double value);
    int setStep(int32_t value);
    int setStep(double value);
    int addString(const char* text);
    // Removes the caption at `index`; the value and its changed flag stay as they are.
    int removeString(unsigned index);

    // Text conversions of the record.
    int valueToString(std::string& out) const;
    int setValueFromText(const char* text);
    int rangeToStrings(std::string& min, std::string& max, std::string& step) const;
    int setRangeFromStrings(const char* min, const char* max, const char* step);

    // The ZeltParameter record: twelve children in a fixed order. Always 0.
    int toXml(cXmlNode& node) const;
    int toXmlString(std::string& out) const;
    // Applies a ZeltParameter element; name, description and type only to an unnamed parameter.
    int fromXml(const cXmlNode& node);
    // Parses a ZeltParameter text and applies it with fromXml; 0. A text that does not parse
    // leaves the parameter as it was and answers -1006.
    int fromXmlText(const char* text);

    // Formats with printf rules (at most 8191 characters) and reports to the message callback
    // and then the error callback; nothing at all without a message callback.
    void reportError(int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The change callback's answer; 0 without dependents or a callback.
    int notifyChanged();

private:
    bool isListType() const { return type_ == eList || type_ == eMultiSelList || type_ == eDynamicList; }
    bool isTextType() const { return type_ == eString || type_ == eMultiSelList || type_ == eDynamicList; }
    int misuse(int32_t* out, const char* message);
    // Stores a new value and tells the dependents; a value they refuse is not kept, so the
    // next run reads the value they last accepted.
    template <class T>
    int store(T& slot, T value)
    {
        if (slot == value)
            return 0;
        T previous = std::move(slot);
        slot = std::move(value);
        const int answer = notifyChanged();
        if (answer != 0)
            slot = std::move(previous);
        return answer;
    }
    int misuse(double* out, const char* message);

    int32_t required_ = 0;
    int32_t maxSet_ = 0;
    int32_t minSet_ = 0;
    int32_t stepSet_ = 0;
    int32_t hasDependents_ = 0;
    int32_t visible_ = 1;
    int32_t readOnly_ = 0;
    std::string description_;
    std::string name_;
    int32_t type_ = eInteger;
    int32_t intValue_ = 0;
    int32_t intMin_ = 0;
    int32_t intMax_ = 0;
    int32_t intStep_ = 1;
    double doubleValue_ = 0.0;
    double doubleMin_ = 0.0;
    double doubleMax_ = 0.0;
    double doubleStep_ = 1.0;
    std::string textValue_;
    int32_t boolValue_ = 0;
    int32_t selectedIndex_ = 0;
    std::vector<std::string> strings_;
    ZeltParameterMessageFn messageCallback_ = nullptr;
    void* messageUserData_ = nullptr;
    ZeltParameterErrorFn errorCallback_ = nullptr;
    void* errorUserData_ = nullptr;
    ZeltParameterChangeFn changeCallback_ = nullptr;
    void* changeUserData_ = nullptr;
};
