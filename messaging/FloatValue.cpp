#include "messaging/FloatValue.h"

#include "messaging/ValueText.h"

using namespace value_text;

template <class Op>
iValue& FloatValue::Apply(const iValue& other, Op op)
{
    if (other.CanBeFloat())
        fValue = static_cast<float>(op(static_cast<double>(fValue), static_cast<double>(other.ToFloat())));
    fIsSet = true;
    return *this;
}

iValue& FloatValue::operator/=(const iValue& other)
{
    return Apply(other, [](double a, double b) { return a / b; });
}

iValue& FloatValue::operator*=(const iValue& other)
{
    return Apply(other, [](double a, double b) { return a * b; });
}

iValue& FloatValue::operator+=(const iValue& other)
{
    return Apply(other, [](double a, double b) { return a + b; });
}

iValue& FloatValue::operator-=(const iValue& other)
{
    return Apply(other, [](double a, double b) { return a - b; });
}

std::string FloatValue::ToString() const
{
    return FloatText(fValue);
}

int FloatValue::ToInteger() const
{
    return TruncateToInt32(fValue);
}

void FloatValue::SetString(const std::string& value)
{
    bool rangeError = false;
    // Narrowed without a range check: a text beyond the float range gives an infinite float.
    Store(static_cast<float>(ParseDouble(value, &rangeError)));
}

void FloatValue::SetDouble(const double& value)
{
    Store(InFloatRange(value) ? static_cast<float>(value) : 0.0f);
}
