#pragma once
// The base value: a set flag, every test false, every conversion empty or zero. The concrete
// values override what their payload gives.
#include "messaging/iValue.h"

class PolyValue : public iValue {
public:
    PolyValue() = default;
    PolyValue(const PolyValue&) = default;
    // Assignment between values always converts through SetValue and marks the value set.
    PolyValue& operator=(const PolyValue& other)
    {
        SetValue(other);
        return *this;
    }

    void operator=(double value) final { SetDouble(value); }
    void operator=(float value) final { SetFloat(value); }
    void operator=(long value) final { SetLong(value); }
    void operator=(bool value) final { SetBool(value); }
    void operator=(int value) final { SetInteger(value); }
    void operator=(const std::string& value) final { SetString(value); }
    void operator=(const iValue& other) final { SetValue(other); }
    using iValue::operator=;

    bool IsEqual(const iValue&) const override { return false; }
    bool IsNotEqual(const iValue&) const override { return false; }
    bool IsLess(const iValue&) const override { return false; }
    bool IsGreater(const iValue&) const override { return false; }

    iValue& operator/=(const iValue&) override { return *this; }
    iValue& operator*=(const iValue&) override { return *this; }
    iValue& operator+=(const iValue&) override { return *this; }
    iValue& operator-=(const iValue&) override { return *this; }

    void Reset() final
    {
        Clear();
        fIsSet = false;
    }
    bool IsEmpty() const final { return !fIsSet; }

    bool IsInteger() const override { return false; }
    bool IsBool() const override { return false; }
    bool IsLong() const override { return false; }
    bool IsString() const override { return false; }
    bool IsFloat() const override { return false; }
    bool IsDouble() const override { return false; }

    bool CanBeString() const override { return false; }
    bool CanBeBool() const override { return false; }
    bool CanBeInteger() const override { return false; }
    bool CanBeLong() const override { return false; }
    bool CanBeFloat() const override { return false; }
    bool CanBeDouble() const override { return false; }

    std::string ToString() const override { return {}; }
    bool ToBool() const override { return false; }
    int ToInteger() const override { return 0; }
    long ToLong() const override { return 0; }
    float ToFloat() const override { return 0.0f; }
    double ToDouble() const override { return 0.0; }

    void ToUpper() override {}
    void ToLower() override {}
    int GetSize() const override { return 0; }

    void SetValue(const iValue&) override {}
    void SetString(const std::string&) override {}
    void SetInteger(const int&) override {}
    void SetBool(const bool&) override {}
    void SetLong(const long&) override {}
    void SetFloat(const float&) override {}
    void SetDouble(const double&) override {}

    void Clear() override {}

protected:
    bool fIsSet = false;
};
