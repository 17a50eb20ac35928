/*
 * Defines the interface through which a value is assigned, compared, calculated with and converted
 * without the caller knowing its concrete class. Overload resolution on the assigned type picks
 * the operator=, while the named setters fix the type themselves. A null const char* is assigned
 * as an empty string through SetString, so it never reaches the std::string constructor.
 */
#pragma once
// The typed value in which message fields travel: one payload with conversions to and from
// text. Every operation is virtual so that a field can be read into any kind of value.
#include <string>

#include "messaging/ZRefCounted.h"

class iValue : public ZRefCounted {
public:
    // Has to be spelled out, because the declared copy constructor suppresses the implicit default
    // one.
    iValue() = default;
    iValue(const iValue&) = default;
    ~iValue() override = default;

    // Any operator= declared in a derived class hides this whole set, the const char* form
    // included, unless it adds a using-declaration. An unsigned argument is ambiguous between the
    // numeric overloads and needs a cast.
    virtual void operator=(double value) = 0;
    virtual void operator=(float value) = 0;
    virtual void operator=(long value) = 0;
    virtual void operator=(bool value) = 0;
    virtual void operator=(int value) = 0;
    virtual void operator=(const std::string& value) = 0;

    virtual bool IsEqual(const iValue& other) const = 0;
    // Not derived from IsEqual here, so an implementation has to keep the two consistent.
    virtual bool IsNotEqual(const iValue& other) const = 0;
    virtual bool IsLess(const iValue& other) const = 0;
    virtual bool IsGreater(const iValue& other) const = 0;

    virtual iValue& operator/=(const iValue& other) = 0;
    virtual iValue& operator*=(const iValue& other) = 0;
    virtual iValue& operator+=(const iValue& other) = 0;
    virtual iValue& operator-=(const iValue& other) = 0;

    virtual void Reset() = 0;
    virtual bool IsEmpty() const = 0;

    virtual bool IsInteger() const = 0;
    virtual bool IsBool() const = 0;
    virtual bool IsLong() const = 0;
    virtual bool IsString() const = 0;
    virtual bool IsFloat() const = 0;
    virtual bool IsDouble() const = 0;

    virtual bool CanBeString() const = 0;
    virtual bool CanBeBool() const = 0;
    virtual bool CanBeInteger() const = 0;
    virtual bool CanBeLong() const = 0;
    virtual bool CanBeFloat() const = 0;
    virtual bool CanBeDouble() const = 0;

    virtual std::string ToString() const = 0;
    virtual bool ToBool() const = 0;
    virtual int ToInteger() const = 0;
    virtual long ToLong() const = 0;
    virtual float ToFloat() const = 0;
    virtual double ToDouble() const = 0;

    virtual void ToUpper() = 0;
    virtual void ToLower() = 0;
    virtual int GetSize() const = 0;

    virtual void SetValue(const iValue& other) = 0;
    virtual void SetString(const std::string& value) = 0;
    // The argument is converted before the call: SetInteger(3.7) passes 3, whereas assigning 3.7
    // selects the double overload.
    virtual void SetInteger(const int& value) = 0;
    virtual void SetBool(const bool& value) = 0;
    virtual void SetLong(const long& value) = 0;
    virtual void SetFloat(const float& value) = 0;
    virtual void SetDouble(const double& value) = 0;

    virtual void operator=(const iValue& other) = 0;
    virtual void Clear() = 0;

    // A literal would otherwise bind to operator=(bool).
    void operator=(const char* value) { SetString(value ? std::string(value) : std::string()); }
};
