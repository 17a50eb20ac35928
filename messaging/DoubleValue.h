#pragma once
// A 64-bit double value: "%lf" as text. Equality allows 1e-15 of difference while
// inequality is exact, so two close doubles are both equal and not equal.
#include "messaging/PolyValue.h"

class DoubleValue : public PolyValue {
public:
    DoubleValue() = default;
    DoubleValue(const DoubleValue&) = default;
    DoubleValue& operator=(const DoubleValue& other)
    {
        SetValue(other);
        return *this;
    }
    using PolyValue::operator=;

    bool IsEqual(const iValue& other) const override;
    bool IsNotEqual(const iValue& other) const override { return other.CanBeDouble() && fValue != other.ToDouble(); }
    bool IsLess(const iValue& other) const override { return other.CanBeDouble() && fValue < other.ToDouble(); }
    bool IsGreater(const iValue& other) const override { return other.CanBeDouble() && fValue > other.ToDouble(); }

    iValue& operator/=(const iValue& other) override;
    iValue& operator*=(const iValue& other) override;
    iValue& operator+=(const iValue& other) override;
    iValue& operator-=(const iValue& other) override;

    // With a plain double: no guard, and the set flag stays as it is.
    virtual DoubleValue& operator/=(double value);
    virtual DoubleValue& operator*=(double value);
    virtual DoubleValue& operator+=(double value);
    virtual DoubleValue& operator-=(double value);

    bool IsDouble() const override { return true; }
    bool CanBeString() const override { return true; }
    bool CanBeBool() const override { return true; }
    bool CanBeInteger() const override { return fValue >= -2147483647.0 && fValue <= 2147483647.0; }
    bool CanBeLong() const override { return CanBeInteger(); }
    bool CanBeFloat() const override;
    bool CanBeDouble() const override { return true; }

    std::string ToString() const override;
    bool ToBool() const override { return fValue > 0.0; }
    int ToInteger() const override;
    long ToLong() const override { return ToInteger(); }
    float ToFloat() const override;
    double ToDouble() const override { return fValue; }
    int GetSize() const override { return 8; }

    void SetValue(const iValue& other) override { Store(other.CanBeDouble() ? other.ToDouble() : 0.0); }
    void SetString(const std::string& value) override;
    void SetInteger(const int& value) override { Store(value); }
    void SetBool(const bool& value) override { Store(value ? 1.0 : 0.0); }
    void SetLong(const long& value) override { Store(static_cast<double>(value)); }
    void SetFloat(const float& value) override { Store(value); }
    void SetDouble(const double& value) override { Store(value); }
    void Clear() override { fValue = 0.0; }

private:
    void Store(double value)
    {
        fValue = value;
        fIsSet = true;
    }
    template <class Op>
    iValue& Apply(const iValue& other, Op op);

    double fValue = 0.0;
};
