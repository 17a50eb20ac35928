#pragma once
// The values of the feature-program language. Every datum is a Value handled through a base
// pointer; constructors, clone and every built-in return new values that the caller owns and
// deletes through the base. A value given to a constructor is copied, never kept; a copy may
// share what does not change with its source (an image, a list's elements).
#include <cstdint>
#include <memory>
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
    Value();
    Value(const Value&);
    Value& operator=(const Value&) = delete;
    virtual ~Value();

    // The values made on the calling thread so far, a string counting one more for each
    // kTextPerValue characters: the work that bounds an evaluation of outside code.
    static uint64_t madeOnThisThread();
    static constexpr uint64_t kTextPerValue = 64;

    virtual int typeCode() const = 0;
    virtual std::ostream& print(std::ostream& os) const = 0;
    virtual Value* clone() const = 0;
    virtual void release() {}
    // Same type code, then the type's own comparison.
    bool equals(const Value& other) const;
    // Called only with a value of the receiver's type code.
    virtual bool equalsSameType(const Value& other) const = 0;
    virtual bool isCompound() const { return false; }

protected:
    static void countText(size_t characters);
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
    // The longest text that operators which join or print values make.
    static constexpr size_t kMaxLength = size_t(1) << 20;

    explicit StringValue(const std::string& text) : text(text) { countText(this->text.size()); }
    StringValue(const StringValue& other) : Value(other), text(other.text) { countText(text.size()); }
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

// A new string value of a text an operator made; VrxException when the text is longer than
// StringValue::kMaxLength.
StringValue* madeString(const std::string& text);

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
    // A copy shares the elements of its source until either is changed, so a list that holds
    // another twice costs two elements, not two copies. Walks over a list (printing, comparing,
    // joining) still visit each element once for each time it is held, so a list holds at most
    // kMaxValues values, counting itself, its elements and, for each time it is held, every
    // value of an element list; and lists nest at most kMaxNesting levels, which bounds the
    // recursion of those walks.
    static constexpr uint64_t kMaxValues = uint64_t(1) << 20;
    static constexpr uint32_t kMaxNesting = 2048;

    ListValue() = default;
    // Clones of the values, in order; the values stay the caller's. VrxException when the list
    // would pass the bounds.
    explicit ListValue(const std::vector<Value*>& values);
    ListValue(const ListValue& other) : Value(other), elements(other.elements) {}
    ~ListValue() override;

    // The list's own elements: a pointer appended passes into the list's ownership, one taken
    // out passes out of it. No element is null. The changeable form first gives the list
    // elements of its own when others share them.
    std::vector<Value*>& getList();
    const std::vector<Value*>& getList() const;
    // Takes the value in at the end; VrxException, the value dropped, when the list would pass
    // the bounds.
    void append(std::unique_ptr<Value> value);
    // The values the list holds as kMaxValues counts them, and the levels of lists it nests
    // (1 for a list of no lists).
    uint64_t valueCount() const;
    uint32_t nesting() const;

    int typeCode() const override { return ListType; }
    // list(a, b, ...)
    std::ostream& print(std::ostream& os) const override;
    Value* clone() const override { return new ListValue(*this); }
    // Drops the elements; the list stays usable, empty.
    void release() override;
    bool equalsSameType(const Value& other) const override;
    bool isCompound() const override { return true; }

private:
    struct Elements;
    Elements& ownElements();

    std::shared_ptr<Elements> elements;
};

// What a value counts towards ListValue::kMaxValues and kMaxNesting: a list's own counts, 1 and
// 0 for any other value.
uint64_t heldValueCount(const Value& value);
uint32_t listNesting(const Value& value);

} // namespace Vrx
