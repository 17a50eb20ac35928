/*
 * Carries a two-operand call from its argument list to the code that computes it. apply checks the
 * count and calls the virtual applyBinary. In a generic operator that builds a typed name, looks
 * it up and calls applyBinary again on the operator found; in a typed operator it checks the
 * operand types and goes on to compute. Operands are only borrowed on the way, and the result of
 * compute is passed back unchanged.
 */
#include "classifier/vrx/BinaryOperators.h"

#include "classifier/vrx/ProgramValue.h"
#include "classifier/vrx/VrxException.h"

namespace Vrx {

Value* Binary::apply(Environment& environment, const std::vector<Value*>& arguments)
{
    // Must come before the indexing below, which does no bounds check of its own.
    if (arguments.size() != 2)
        throw VrxException(0, "A binary operator must always have exactly two arguments.");
    return applyBinary(environment, arguments[0], arguments[1]);
}

// Strings are tested first because one string is enough: 1 and "a" give "_SS", as do a list and
// "a". The other types need a matching pair, so 1 and true give "_XX", as does any pair not
// covered. The result points at a string literal and must not be freed.
const char* binarySuffix(const Value& left, const Value& right)
{
    const int l = left.typeCode();
    const int r = right.typeCode();
    if (l == StringType || r == StringType)
        return "_SS";
    if (l == NumberType)
        return r == NumberType ? "_NN" : "_XX";
    if (l == ListType)
        return r == ListType ? "_LL" : "_XX";
    if (l == BooleanType)
        return r == BooleanType ? "_BB" : "_XX";
    if (l == GraphProgramType && r == GraphProgramType)
        return "_GG";
    return "_XX";
}

// For "_add" with 1 and 2 the name becomes "_add_NN". Both operands are dereferenced to choose the
// suffix, so neither may be null.
Value* Binary::applyBinary(Environment& environment, const Value* left, const Value* right)
{
    const std::string typed = getName() + binarySuffix(*left, *right);
    // The cast gives null both when no function has this name and when the one found is not a
    // Binary, so one test covers both cases.
    auto* function = dynamic_cast<Binary*>(Function::find(typed));
    if (!function)
        throw VrxException(0, "Cannot find function %s", typed.c_str());
    return function->applyBinary(environment, left, right);
}

Value* BinaryNumber::applyBinary(Environment& environment, const Value* left, const Value* right)
{
    // The casts below are unchecked, so this test is what makes them valid. It matters even after
    // the generic dispatch has chosen by type, because apply on a typed operator arrives here
    // directly.
    if (left->typeCode() != NumberType || right->typeCode() != NumberType)
        throw VrxException(0, "Both inputs to a _NN function must be numbers.");
    return compute(environment, static_cast<const NumberValue&>(*left), static_cast<const NumberValue&>(*right));
}

Value* BinaryString::applyBinary(Environment& environment, const Value* left, const Value* right)
{
    // Fails only when neither operand is a string. As the other one may have any type, both are
    // passed on as plain values without a cast.
    if (left->typeCode() != StringType && right->typeCode() != StringType)
        throw VrxException(0, "At least one input to a _SS function must be a string.");
    return compute(environment, *left, *right);
}

Value* BinaryBoolean::applyBinary(Environment& environment, const Value* left, const Value* right)
{
    // Both must match here: a boolean with a number is refused, not converted.
    if (left->typeCode() != BooleanType || right->typeCode() != BooleanType)
        throw VrxException(0, "Both inputs to a _BB function must be booleans.");
    return compute(environment, static_cast<const BooleanValue&>(*left), static_cast<const BooleanValue&>(*right));
}

Value* BinaryList::applyBinary(Environment& environment, const Value* left, const Value* right)
{
    if (left->typeCode() != ListType || right->typeCode() != ListType)
        throw VrxException(0, "Both inputs to a _LL function must be lists.");
    return compute(environment, static_cast<const ListValue&>(*left), static_cast<const ListValue&>(*right));
}

Value* BinaryGraphProgram::applyBinary(Environment& environment, const Value* left, const Value* right)
{
    // Keeps compute from receiving anything but two graph programs, whose contents the casts below
    // take for granted.
    if (left->typeCode() != GraphProgramType || right->typeCode() != GraphProgramType)
        throw VrxException(0, "Both inputs to a _GG function must be graph programs.");
    return compute(environment, static_cast<const GraphProgramValue&>(*left),
                   static_cast<const GraphProgramValue&>(*right));
}

} // namespace Vrx
