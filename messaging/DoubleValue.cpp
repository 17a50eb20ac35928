#include "messaging/DoubleValue.h"

#include "messaging/ValueText.h"

using namespace value_text;

bool DoubleValue::IsEqual(const iValue& other) const
{
    if (!other.CanBeDouble())
        return false;
    const double o = other.ToDouble();
    return fValue - 1e-15 < o && o < fValue + 1e-15;
}

template <class Op>
iValue& DoubleValue::Apply(const iValue& other, Op op)
{
    if (other.CanBeDouble())
        fValue = op(fValue, other.ToDouble());
    fIsSet = true;
    return *this;
}

iValue& DoubleValue::operator/=(const iValue& other)
{
    return Apply(other, [](double a, double b) { return a / b; });
}

iValue& DoubleValue::operator*=(const iValue& other)
{
    return Apply(other, [](double a, double b) { return a * b; });
}

iValue& DoubleValue::operator+=(const iValue& other)
{
    return Apply(other, [](double a, double b) { return a + b; });
}

iValue& DoubleValue::operator-=(const iValue& other)
{
    return Apply(other, [](double a, double b) { return a - b; });
}

DoubleValue& DoubleValue::operator/=(double value)
{
    fValue /= value;
    return *this;
}

DoubleValue& DoubleValue::operator*=(double value)
{
    fValue *= value;
    return *this;
}

DoubleValue& DoubleValue::operator+=(double value)
{
    fValue += value;
    return *this;
}

DoubleValue& DoubleValue::operator-=(double value)
{
    fValue -= value;
    return *this;
}

bool DoubleValue::CanBeFloat() const
{
    return InFloatRange(fValue);
}

std::string DoubleValue::ToString() const
{
    return DoubleText(fValue);
}

int DoubleValue::ToInteger() const
{
    return TruncateToInt32(fValue);
}

float DoubleValue::ToFloat() const
{
    return InFloatRange(fValue) ? static_cast<float>(fValue) : 0.0f;
}

void DoubleValue::SetString(const std::string& value)
{
    bool rangeError = false;
    Store(ParseDouble(value, &rangeError));
}
