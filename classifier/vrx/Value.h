#pragma once
// The values of the feature-program language. Every datum is a Value handled through a base
// pointer; constructors, clone and every built-in return new values that the caller owns and
// deletes through the base. A value given to a constructor is copied, never kept.
#include <ostream>
#include <string>
#include <vector>

namespace Vrx {

enum TypeCode : int {
    NumberType = 1,
    StringType = 2,
    BooleanType = 3,
    ListType = 5,
    GraphProgramType = 6,
    FunctionType = 7,
    ImageType = 10,
};

class Value {
public:
    Value() = default;
    Value(const Value&) = default;
    Value& operator=(const Value&) = delete;
    virtual ~Value();

    virtual int typeCode() const = 0;
    virtual std::ostream& print(std::ostream& os) const = 0;
    virtual Value* clone() const = 0;
    virtual void release() {}
    // Same type code, then the type's own comparison.
    bool equals(const Value& other) const;
    // Called only with a value of the receiver's type code.
    virtual bool equalsSameType(const Value& other) const = 0;
    virtual bool isCompound() const { return false; }
};

// The printed form, as print writes it.
std::string printed(const Value& value);

class NumberValue : public Value {
public:
    explicit NumberValue(double number) : number(number) {}
    double getNumber() const { return number; }

    int typeCode() const override { return NumberType; }
    // As a stream inserts a double under its current settings, in the classic locale.
    std::ostream& print(std::ostream& os) const override;
    Value* clone() const override { return new NumberValue(number); }
    bool equalsSameType(const Value& other) const override;

private:
    double number;
};

class StringValue : public Value {
public:
    explicit StringValue(const std::string& text) : text(text) {}
    StringValue(const StringValue& other) = default;
    std::string getValue() const { return text; }
    const std::string& textRef() const { return text; }

    int typeCode() const override { return StringType; }
    // Between double quotes, nothing escaped.
    std::ostream& print(std::ostream& os) const override;
    Value* clone() const override { return new StringValue(text); }
    bool equalsSameType(const Value& other) const override;

private:
    std::string text;
};

class UnquotedStringValue : public StringValue {
public:
    explicit UnquotedStringValue(const std::string& text) : StringValue(text) {}
    // From a quoted or an unquoted string; also the copy constructor.
    UnquotedStringValue(const StringValue& other) : StringValue(other) {}
    UnquotedStringValue(const UnquotedStringValue& other) : StringValue(other) {}

    std::ostream& print(std::ostream& os) const override;
    Value* clone() const override { return new UnquotedStringValue(*this); }
};

class BooleanValue : public Value {
public:
    explicit BooleanValue(bool truth) : truth(truth) {}
    bool getBoolean() const { return truth; }

    int typeCode() const override { return BooleanType; }
    std::ostream& print(std::ostream& os) const override;
    Value* clone() const override { return new BooleanValue(truth); }
    bool equalsSameType(const Value& other) const override;

private:
    bool truth;
};

class ListValue : public Value {
public:
    ListValue() = default;
    // Clones of the values, in order; the values stay the caller's.
    explicit ListValue(const std::vector<Value*>& values);
    ListValue(const ListValue& other);
    ~ListValue() override;

    // The list's own elements: a pointer appended passes into the list's ownership, one taken
    // out passes out of it. No element is null.
    std::vector<Value*>& getList() { return list; }
    const std::vector<Value*>& getList() const { return list; }

    int typeCode() const override { return ListType; }
    // list(a, b, ...)
    std::ostream& print(std::ostream& os) const override;
    Value* clone() const override { return new ListValue(*this); }
    // Deletes every element; the list stays usable, empty.
    void release() override;
    bool equalsSameType(const Value& other) const override;
    bool isCompound() const override { return true; }

private:
    std::vector<Value*> list;
};

} // namespace Vrx
