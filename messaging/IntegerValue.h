#pragma once
// A signed 32-bit integer value: wrapping arithmetic, division toward zero; division by zero and the lowest value
// divided by -1 leave the payload unchanged.
#include <cstdint>

#include "messaging/PolyValue.h"

class IntegerValue : public PolyValue {
public:
    IntegerValue() = default;
    explicit IntegerValue(int value) : fValue(value) { fIsSet = true; }
    IntegerValue(const IntegerValue&) = default;
    IntegerValue& operator=(const IntegerValue& other)
    {
        SetValue(other);
        return *this;
    }
    using PolyValue::operator=;

    bool IsEqual(const iValue& other) const override { return other.CanBeInteger() && fValue == other.ToInteger(); }
    bool IsNotEqual(const iValue& other) const override { return other.CanBeInteger() && fValue != other.ToInteger(); }
    bool IsLess(const iValue& other) const override { return other.CanBeInteger() && fValue < other.ToInteger(); }
    bool IsGreater(const iValue& other) const override { return other.CanBeInteger() && fValue > other.ToInteger(); }

    iValue& operator/=(const iValue& other) override;
    iValue& operator*=(const iValue& other) override;
    iValue& operator+=(const iValue& other) override;
    iValue& operator-=(const iValue& other) override;

    bool IsInteger() const override { return true; }
    bool CanBeString() const override { return true; }
    bool CanBeBool() const override { return true; }
    bool CanBeInteger() const override { return true; }
    bool CanBeLong() const override { return true; }
    bool CanBeFloat() const override { return true; }
    bool CanBeDouble() const override { return true; }

    std::string ToString() const override;
    bool ToBool() const override { return fValue > 0; }
    int ToInteger() const override { return fValue; }
    long ToLong() const override { return fValue; }
    float ToFloat() const override { return static_cast<float>(fValue); }
    double ToDouble() const override { return fValue; }
    int GetSize() const override { return 4; }

    void SetValue(const iValue& other) override;
    void SetString(const std::string& value) override;
    void SetInteger(const int& value) override { Store(value); }
    void SetBool(const bool& value) override { Store(value ? 1 : 0); }
    void SetLong(const long& value) override { Store(static_cast<int32_t>(value)); }
    void SetFloat(const float& value) override;
    void SetDouble(const double& value) override;
    void Clear() override { fValue = 0; }

private:
    void Store(int32_t value)
    {
        fValue = value;
        fIsSet = true;
    }
    // Applies one arithmetic step with the other's number when it gives one.
    template <class Op>
    iValue& Apply(const iValue& other, Op op);

    int32_t fValue = 0;
};
