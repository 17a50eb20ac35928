/*
 * Generates one class per pairing of operation and operand type, with a macro supplying the parts
 * that are the same in all of them. A class passes its name to its base and overrides compute(),
 * whose body stands in TypedOperators.cpp; a line added here therefore needs a body there. The
 * names end in a suffix for the operand types, which keeps the variants of one operation apart, as
 * in "_add_NN", "_add_SS" and "_add_LL".
 */
#pragma once
// The typed two-operand operators: on numbers ("_NN"), strings ("_SS", on printed forms),
// booleans ("_BB"), lists ("_LL") and graph programs ("_GG").
#include "classifier/vrx/BinaryOperators.h"

namespace Vrx {

// Operand has to be the type that the base's compute() takes, since `override` rejects any other
// signature; that is why the string operators name Value. The closing semicolon is part of the
// macro, so its uses carry none.
#define VRX_TYPED_OPERATOR(Class, Base, Name, Operand)                                            \
    class Class : public Base {                                                                 \
    public:                                                                                     \
        Class() : Base(Name) {}                                                                 \
        Value* compute(Environment& environment, const Operand& left, const Operand& right) override; \
    };

// Expands to a class AddNumbers derived from BinaryNumber, named "_add_NN", whose compute() takes
// two NumberValue references.
VRX_TYPED_OPERATOR(AddNumbers, BinaryNumber, "_add_NN", NumberValue)
VRX_TYPED_OPERATOR(SubtractNumbers, BinaryNumber, "_sub_NN", NumberValue)
VRX_TYPED_OPERATOR(DivideNumbers, BinaryNumber, "_div_NN", NumberValue)
VRX_TYPED_OPERATOR(MultiplyNumbers, BinaryNumber, "_mul_NN", NumberValue)
// The remainder of int(left) by int(right); refused for a divisor of 0 and for -2147483648 by -1.
VRX_TYPED_OPERATOR(ModNumbers, BinaryNumber, "_mod_NN", NumberValue)
VRX_TYPED_OPERATOR(GtNumbers, BinaryNumber, "_gt_NN", NumberValue)
VRX_TYPED_OPERATOR(LtNumbers, BinaryNumber, "_lt_NN", NumberValue)
VRX_TYPED_OPERATOR(GeNumbers, BinaryNumber, "_ge_NN", NumberValue)
VRX_TYPED_OPERATOR(LeNumbers, BinaryNumber, "_le_NN", NumberValue)
VRX_TYPED_OPERATOR(EqualsNumbers, BinaryNumber, "_eq_NN", NumberValue)
VRX_TYPED_OPERATOR(OrNumbers, BinaryNumber, "_or_NN", NumberValue)
VRX_TYPED_OPERATOR(XorNumbers, BinaryNumber, "_xor_NN", NumberValue)
VRX_TYPED_OPERATOR(AndNumbers, BinaryNumber, "_and_NN", NumberValue)

VRX_TYPED_OPERATOR(AddStrings, BinaryString, "_add_SS", Value)
VRX_TYPED_OPERATOR(EqualsStrings, BinaryString, "_eq_SS", Value)
VRX_TYPED_OPERATOR(NotEqualsStrings, BinaryString, "_ne_SS", Value)

VRX_TYPED_OPERATOR(OrBooleans, BinaryBoolean, "_or_BB", BooleanValue)
VRX_TYPED_OPERATOR(AndBooleans, BinaryBoolean, "_and_BB", BooleanValue)
VRX_TYPED_OPERATOR(XorBooleans, BinaryBoolean, "_xor_BB", BooleanValue)
VRX_TYPED_OPERATOR(EqualsBooleans, BinaryBoolean, "_eq_BB", BooleanValue)
VRX_TYPED_OPERATOR(NotEqualsBooleans, BinaryBoolean, "_ne_BB", BooleanValue)

VRX_TYPED_OPERATOR(EqualsLists, BinaryList, "_eq_LL", ListValue)
VRX_TYPED_OPERATOR(NotEqualsLists, BinaryList, "_ne_LL", ListValue)
VRX_TYPED_OPERATOR(AddLists, BinaryList, "_add_LL", ListValue)

VRX_TYPED_OPERATOR(EqualsGraphPrograms, BinaryGraphProgram, "_eq_GG", GraphProgramValue)
VRX_TYPED_OPERATOR(NotEqualsGraphPrograms, BinaryGraphProgram, "_ne_GG", GraphProgramValue)

#undef VRX_TYPED_OPERATOR

} // namespace Vrx
