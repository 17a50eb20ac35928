#pragma once
// Two-operand operators. A generic operator ("_add") looks at its operands' types and hands the
// call to the typed operator named with a suffix ("_add_NN", "_SS", "_BB", "_LL", "_GG"); each
// operand-type base checks the types before its typed operator computes.
#include "classifier/vrx/Function.h"

namespace Vrx {

class Binary : public Function {
public:
    explicit Binary(const std::string& name) : Function(name) {}
    // Exactly two arguments, then applyBinary.
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
    // The generic dispatch by suffix.
    virtual Value* applyBinary(Environment& environment, const Value* left, const Value* right);
};

// The suffix the generic dispatch chooses for the operand types.
const char* binarySuffix(const Value& left, const Value& right);

class BinaryNumber : public Binary {
public:
    using Binary::Binary;
    Value* applyBinary(Environment& environment, const Value* left, const Value* right) override;
    virtual Value* compute(Environment& environment, const NumberValue& left, const NumberValue& right) = 0;
};

// At least one operand is a string; the other may be of any type.
class BinaryString : public Binary {
public:
    using Binary::Binary;
    Value* applyBinary(Environment& environment, const Value* left, const Value* right) override;
    virtual Value* compute(Environment& environment, const Value& left, const Value& right) = 0;
};

class BinaryBoolean : public Binary {
public:
    using Binary::Binary;
    Value* applyBinary(Environment& environment, const Value* left, const Value* right) override;
    virtual Value* compute(Environment& environment, const BooleanValue& left, const BooleanValue& right) = 0;
};

class BinaryList : public Binary {
public:
    using Binary::Binary;
    Value* applyBinary(Environment& environment, const Value* left, const Value* right) override;
    virtual Value* compute(Environment& environment, const ListValue& left, const ListValue& right) = 0;
};

class GraphProgramValue;

class BinaryGraphProgram : public Binary {
public:
    using Binary::Binary;
    Value* applyBinary(Environment& environment, const Value* left, const Value* right) override;
    virtual Value* compute(Environment& environment, const GraphProgramValue& left,
                           const GraphProgramValue& right) = 0;
};

} // namespace Vrx
