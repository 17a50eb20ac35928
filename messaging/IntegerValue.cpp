#include "messaging/IntegerValue.h"

#include "messaging/ValueText.h"

using namespace value_text;

template <class Op>
iValue& IntegerValue::Apply(const iValue& other, Op op)
{
    if (other.CanBeInteger())
        fValue = op(fValue, static_cast<int32_t>(other.ToInteger()));
    fIsSet = true;
    return *this;
}

// Wrapping 32-bit arithmetic is done on unsigned numbers, where overflow is defined.
iValue& IntegerValue::operator+=(const iValue& other)
{
    return Apply(other, [](int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); });
}

iValue& IntegerValue::operator-=(const iValue& other)
{
    return Apply(other, [](int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); });
}

iValue& IntegerValue::operator*=(const iValue& other)
{
    return Apply(other, [](int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); });
}

iValue& IntegerValue::operator/=(const iValue& other)
{
    // The two divisions the processor traps on leave the payload as it was.
    return Apply(other, [](int32_t a, int32_t b) {
        if (b == 0 || (a == INT32_MIN && b == -1))
            return a;
        return a / b;
    });
}

std::string IntegerValue::ToString() const
{
    return IntText(fValue);
}

void IntegerValue::SetValue(const iValue& other)
{
    Store(other.CanBeInteger() ? static_cast<int32_t>(other.ToInteger()) : 0);
}

void IntegerValue::SetString(const std::string& value)
{
    bool rangeError = false;
    Store(ParseInt32(value, &rangeError));
}

void IntegerValue::SetFloat(const float& value)
{
    Store(TruncateToInt32(value));
}

void IntegerValue::SetDouble(const double& value)
{
    Store(TruncateToInt32(value));
}
