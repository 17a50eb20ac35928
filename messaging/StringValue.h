#pragma once
// A text value. Numbers read from it follow atoi/atol/atof in the "C" locale; bools are the
// upper-cased words TRUE/FALSE, ON/OFF, 1/0, YES/NO without trimming.
#include "messaging/PolyValue.h"

class StringValue : public PolyValue {
public:
    StringValue() = default;
    StringValue(const StringValue&) = default;
    StringValue& operator=(const StringValue& other)
    {
        SetValue(other);
        return *this;
    }
    using PolyValue::operator=;

    bool IsEqual(const iValue& other) const override;
    bool IsNotEqual(const iValue& other) const override;
    bool IsLess(const iValue& other) const override;
    bool IsGreater(const iValue& other) const override;
    iValue& operator+=(const iValue& other) override;

    bool IsString() const override { return true; }
    bool CanBeString() const override { return true; }
    bool CanBeBool() const override;
    bool CanBeInteger() const override;
    bool CanBeLong() const override;
    bool CanBeFloat() const override;
    bool CanBeDouble() const override;

    std::string ToString() const override { return fValue; }
    bool ToBool() const override;
    int ToInteger() const override;
    long ToLong() const override;
    float ToFloat() const override;
    double ToDouble() const override;

    void ToUpper() override;
    void ToLower() override;
    int GetSize() const override { return static_cast<int>(fValue.size()); }

    void SetValue(const iValue& other) override;
    void SetString(const std::string& value) override;
    void SetInteger(const int& value) override;
    void SetBool(const bool& value) override;
    void SetLong(const long& value) override;
    void SetFloat(const float& value) override;
    void SetDouble(const double& value) override;
    void Clear() override { fValue.clear(); }

    virtual void Append(char c);
    virtual void Append(const char* text);
    // Blanks (spaces only) from the front; a text of blanks becomes empty.
    virtual void TrimLeft();
    // Blanks from the end, but never the first character: a text of blanks keeps one.
    virtual void TrimRight();

    const std::string& Text() const { return fValue; }

private:
    std::string fValue;
};
