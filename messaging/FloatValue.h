#pragma once
// A 32-bit float value: "%f" as text; arithmetic at double precision, stored as float.
#include "messaging/PolyValue.h"

class FloatValue : public PolyValue {
public:
    FloatValue() = default;
    FloatValue(const FloatValue&) = default;
    FloatValue& operator=(const FloatValue& other)
    {
        SetValue(other);
        return *this;
    }
    using PolyValue::operator=;

    bool IsEqual(const iValue& other) const override { return other.CanBeFloat() && fValue == other.ToFloat(); }
    bool IsNotEqual(const iValue& other) const override { return other.CanBeFloat() && fValue != other.ToFloat(); }
    bool IsLess(const iValue& other) const override { return other.CanBeFloat() && fValue < other.ToFloat(); }
    bool IsGreater(const iValue& other) const override { return other.CanBeFloat() && fValue > other.ToFloat(); }

    iValue& operator/=(const iValue& other) override;
    iValue& operator*=(const iValue& other) override;
    iValue& operator+=(const iValue& other) override;
    iValue& operator-=(const iValue& other) override;

    bool IsFloat() const override { return true; }
    bool CanBeString() const override { return true; }
    bool CanBeBool() const override { return true; }
    bool CanBeInteger() const override { return fValue >= -2147483648.0f && fValue <= 2147483648.0f; }
    bool CanBeLong() const override { return CanBeInteger(); }
    bool CanBeFloat() const override { return true; }
    bool CanBeDouble() const override { return true; }

    std::string ToString() const override;
    bool ToBool() const override { return fValue > 0.0f; }
    int ToInteger() const override;
    long ToLong() const override { return ToInteger(); }
    float ToFloat() const override { return fValue; }
    double ToDouble() const override { return fValue; }
    int GetSize() const override { return 4; }

    void SetValue(const iValue& other) override { Store(other.CanBeFloat() ? other.ToFloat() : 0.0f); }
    void SetString(const std::string& value) override;
    void SetInteger(const int& value) override { Store(static_cast<float>(value)); }
    void SetBool(const bool& value) override { Store(value ? 1.0f : 0.0f); }
    void SetLong(const long& value) override { Store(static_cast<float>(value)); }
    void SetFloat(const float& value) override { Store(value); }
    void SetDouble(const double& value) override;
    void Clear() override { fValue = 0.0f; }

private:
    void Store(float value)
    {
        fValue = value;
        fIsSet = true;
    }
    template <class Op>
    iValue& Apply(const iValue& other, Op op);

    float fValue = 0.0f;
};
