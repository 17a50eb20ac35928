#pragma once
// One-operand operators ("_not", "_til", "_car", "_dol" and their typed forms "_not_B",
// "_dol_L", "_dol_S"), output ("out", "outnl"), random values ("_rand") and the casts "int"
// and "string".
#include <ostream>

#include "classifier/vrx/Function.h"

namespace Vrx {

class Unary : public Function {
public:
    explicit Unary(const std::string& name) : Function(name) {}
    // Exactly one argument, then applyUnary.
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
    // The generic dispatch by the suffix "_N", "_L", "_B", "_S" or "_X".
    virtual Value* applyUnary(Environment& environment, const Value* operand);
};

const char* unarySuffix(const Value& operand);

class UnaryString : public Unary {
public:
    using Unary::Unary;
    Value* applyUnary(Environment& environment, const Value* operand) override;
    virtual Value* compute(Environment& environment, const StringValue& operand) = 0;
};

class UnaryList : public Unary {
public:
    using Unary::Unary;
    Value* applyUnary(Environment& environment, const Value* operand) override;
    virtual Value* compute(Environment& environment, const ListValue& operand) = 0;
};

// Through "_not" its operand is always a Boolean; called directly on anything else it refuses.
class NotBoolean : public Unary {
public:
    NotBoolean() : Unary("_not_B") {}
    Value* applyUnary(Environment& environment, const Value* operand) override;
    virtual Value* compute(Environment& environment, const BooleanValue& operand);
};

class ListLength : public UnaryList {
public:
    ListLength() : UnaryList("_dol_L") {}
    Value* compute(Environment& environment, const ListValue& operand) override;
};

class StringLength : public UnaryString {
public:
    StringLength() : UnaryString("_dol_S") {}
    Value* compute(Environment& environment, const StringValue& operand) override;
};

// Where "out" and "outnl" write: standard output unless replaced (the host may silence it, a
// test may read it). Returns the previous stream; null puts standard output back.
std::ostream* setOutputStream(std::ostream* stream);
std::ostream& outputStream();

class PrintOut : public Function {
public:
    PrintOut() : Function("out") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

class PrintOutNL : public Function {
public:
    PrintOutNL() : Function("outnl") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

// No argument: a real from 0 to 1. One, n: a random permutation of 0 .. n−1 (n at most
// 1,000,000). Two, lo and hi: a real between them. Three, lo, step and hi: a stepped value.
class RandFunction : public Function {
public:
    RandFunction() : Function("_rand") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;

    static constexpr uint32_t kMaxPermutation = 1000000;
};

class CastToInt : public Function {
public:
    CastToInt() : Function("int") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

class CastToString : public Function {
public:
    CastToString() : Function("string") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

} // namespace Vrx
