#include "messaging/LongValue.h"

#include "messaging/ValueText.h"

using namespace value_text;

template <class Op>
iValue& LongValue::Apply(const iValue& other, Op op)
{
    if (other.CanBeLong())
        fValue = op(fValue, static_cast<int32_t>(other.ToLong()));
    fIsSet = true;
    return *this;
}

// Wrapping 32-bit arithmetic is done on unsigned numbers, where overflow is defined.
iValue& LongValue::operator+=(const iValue& other)
{
    return Apply(other, [](int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); });
}

iValue& LongValue::operator-=(const iValue& other)
{
    return Apply(other, [](int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); });
}

iValue& LongValue::operator*=(const iValue& other)
{
    return Apply(other, [](int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); });
}

iValue& LongValue::operator/=(const iValue& other)
{
    // The two divisions the processor traps on leave the payload as it was.
    return Apply(other, [](int32_t a, int32_t b) {
        if (b == 0 || (a == INT32_MIN && b == -1))
            return a;
        return a / b;
    });
}

std::string LongValue::ToString() const
{
    return LongText(fValue);
}

void LongValue::SetValue(const iValue& other)
{
    Store(other.CanBeLong() ? static_cast<int32_t>(other.ToLong()) : 0);
}

void LongValue::SetString(const std::string& value)
{
    bool rangeError = false;
    Store(ParseInt32(value, &rangeError));
}

void LongValue::SetFloat(const float& value)
{
    Store(TruncateToInt32(value));
}

void LongValue::SetDouble(const double& value)
{
    Store(TruncateToInt32(value));
}
