#pragma once
// A bool value: "True"/"False" as text, false before true; no arithmetic.
#include "messaging/PolyValue.h"

class BoolValue : public PolyValue {
public:
    BoolValue() = default;
    BoolValue(const BoolValue&) = default;
    BoolValue& operator=(const BoolValue& other)
    {
        SetValue(other);
        return *this;
    }
    using PolyValue::operator=;

    bool IsEqual(const iValue& other) const override { return other.CanBeBool() && fValue == other.ToBool(); }
    bool IsNotEqual(const iValue& other) const override { return other.CanBeBool() && fValue != other.ToBool(); }
    bool IsLess(const iValue& other) const override { return other.CanBeBool() && !fValue && other.ToBool(); }
    bool IsGreater(const iValue& other) const override { return other.CanBeBool() && fValue && !other.ToBool(); }

    bool IsBool() const override { return true; }
    bool CanBeString() const override { return true; }
    bool CanBeBool() const override { return true; }
    bool CanBeInteger() const override { return true; }
    bool CanBeLong() const override { return true; }
    bool CanBeFloat() const override { return true; }
    bool CanBeDouble() const override { return true; }

    std::string ToString() const override { return fValue ? "True" : "False"; }
    bool ToBool() const override { return fValue; }
    int ToInteger() const override { return fValue ? 1 : 0; }
    long ToLong() const override { return fValue ? 1 : 0; }
    float ToFloat() const override { return fValue ? 1.0f : 0.0f; }
    double ToDouble() const override { return fValue ? 1.0 : 0.0; }
    int GetSize() const override { return 1; }

    void SetValue(const iValue& other) override { Store(other.CanBeBool() && other.ToBool()); }
    void SetString(const std::string& value) override;
    void SetInteger(const int& value) override { Store(value != 0); }
    void SetBool(const bool& value) override { Store(value); }
    void SetLong(const long& value) override { Store(value != 0); }
    void SetFloat(const float& value) override { Store(value != 0.0f); }
    void SetDouble(const double& value) override { Store(value != 0.0); }
    void Clear() override { fValue = false; }

private:
    void Store(bool value)
    {
        fValue = value;
        fIsSet = true;
    }

    bool fValue = false;
};
