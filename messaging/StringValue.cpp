/*
 * Keeps a value as text in the one string fValue. Conversions pass that text to the value_text
 * parsers, typed setters format their argument and end in SetString, and comparisons ask the other
 * value for its text. Setters, appends and += also raise fIsSet, while case changes and trims
 * leave that flag alone.
 */
#include "messaging/StringValue.h"

#include <cstring>

#include "messaging/ValueText.h"
#include "platform/Text.h"

using namespace value_text;

bool StringValue::IsEqual(const iValue& other) const
{
    return other.CanBeString() && fValue == other.ToString();
}

bool StringValue::IsNotEqual(const iValue& other) const
{
    // A value that cannot be a string is neither equal nor unequal: this returns false just as
    // IsEqual does, so the two are not opposites.
    return other.CanBeString() && fValue != other.ToString();
}

bool StringValue::IsLess(const iValue& other) const
{
    // Byte order, not numeric order: "10" is less than "9".
    return other.CanBeString() && fValue < other.ToString();
}

bool StringValue::IsGreater(const iValue& other) const
{
    return other.CanBeString() && fValue > other.ToString();
}

iValue& StringValue::operator+=(const iValue& other)
{
    // The local copy keeps the text valid while fValue grows, even when a value is added to
    // itself; c_str() ends the append at the first 0 byte.
    const std::string text = other.ToString();
    fValue.append(text.c_str());
    fIsSet = true;
    return *this;
}

bool StringValue::CanBeBool() const
{
    return IsBoolWord(fValue);
}

bool StringValue::CanBeInteger() const
{
    bool rangeError = false;
    ParseInt32(fValue, &rangeError);
    return !rangeError;
}

bool StringValue::CanBeLong() const
{
    return CanBeInteger();
}

bool StringValue::CanBeFloat() const
{
    bool rangeError = false;
    const double value = ParseDouble(fValue, &rangeError);
    // 1e39 parses as a double but lies beyond FLT_MAX, so it is refused here and accepted by
    // CanBeDouble.
    return !rangeError && InFloatRange(value);
}

bool StringValue::CanBeDouble() const
{
    bool rangeError = false;
    ParseDouble(fValue, &rangeError);
    return !rangeError;
}

bool StringValue::ToBool() const
{
    // "OFF" and "maybe" both give false; CanBeBool tells them apart.
    return IsTrueWord(fValue);
}

int StringValue::ToInteger() const
{
    bool rangeError = false;
    return ParseInt32(fValue, &rangeError);
}

long StringValue::ToLong() const
{
    return ToInteger();
}

float StringValue::ToFloat() const
{
    bool rangeError = false;
    const double value = ParseDouble(fValue, &rangeError);
    return InFloatRange(value) ? static_cast<float>(value) : 0.0f;
}

double StringValue::ToDouble() const
{
    bool rangeError = false;
    return ParseDouble(fValue, &rangeError);
}

void StringValue::ToUpper()
{
    for (char& c : fValue)
        c = platform::asciiToUpper(c);
}

void StringValue::ToLower()
{
    for (char& c : fValue)
        c = platform::asciiToLower(c);
}

void StringValue::SetValue(const iValue& other)
{
    fValue = other.CanBeString() ? other.ToString() : std::string();
    fIsSet = true;
}

void StringValue::SetString(const std::string& value)
{
    fValue = value;
    fIsSet = true;
}

void StringValue::SetInteger(const int& value)
{
    SetString(IntText(value));
}

void StringValue::SetBool(const bool& value)
{
    SetString(BoolText(value));
}

void StringValue::SetLong(const long& value)
{
    SetString(LongText(static_cast<int32_t>(value)));
}

void StringValue::SetFloat(const float& value)
{
    SetString(FloatText(value));
}

void StringValue::SetDouble(const double& value)
{
    SetString(DoubleText(value));
}

void StringValue::Append(char c)
{
    fValue.push_back(c);
    fIsSet = true;
}

void StringValue::Append(const char* text)
{
    if (text)
        fValue.append(text);
    fIsSet = true;
}

void StringValue::TrimLeft()
{
    const size_t first = fValue.find_first_not_of(' ');
    fValue.erase(0, first == std::string::npos ? fValue.size() : first);
}

void StringValue::TrimRight()
{
    // The size test also keeps back() from being called on an empty string.
    while (fValue.size() > 1 && fValue.back() == ' ')
        fValue.pop_back();
}
