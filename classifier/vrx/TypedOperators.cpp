/*
 * Computes the results of the typed operators once their operands have been cast to the right
 * value types. Arithmetic and ordering work on doubles, while remainder and bit operations first
 * narrow both sides with toInt32(). The string operators work on printed forms, and lists and
 * program trees are compared through equals(). Operands are only read; results are handed back as
 * new values.
 */
#include "classifier/vrx/TypedOperators.h"

#include <memory>

#include "classifier/vrx/Numbers.h"
#include "classifier/vrx/ProgramValue.h"
#include "classifier/vrx/VrxException.h"

namespace Vrx {

Value* AddNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new NumberValue(l.getNumber() + r.getNumber());
}

Value* SubtractNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new NumberValue(l.getNumber() - r.getNumber());
}

// A divisor of 0 is not refused here, unlike in ModNumbers: with IEEE doubles 1 / 0 gives infinity
// and 0 / 0 NaN.
Value* DivideNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new NumberValue(l.getNumber() / r.getNumber());
}

Value* MultiplyNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new NumberValue(l.getNumber() * r.getNumber());
}

// Both sides are truncated before the division, so 7.9 by 3.2 is 7 % 3 = 1. The sign follows the
// left side: -7 by 3 gives -1.
Value* ModNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    const int32_t a = toInt32(l.getNumber());
    const int32_t b = toInt32(r.getNumber());
    // Tested after the truncation, so a divisor such as 0.5 is refused as well. An integer
    // remainder by 0 is undefined in C++.
    if (b == 0)
        throw VrxException(0, "The second input to _mod must not be 0.");
    // The quotient 2147483648 does not fit 32 bits, which makes even the remainder undefined. A
    // NaN on the left narrows to -2147483648 and is refused here too when the right side is -1.
    if (a == INT32_MIN && b == -1)
        throw VrxException(0, "The remainder of -2147483648 by -1 is out of range for _mod.");
    return new NumberValue(a % b);
}

Value* GtNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new BooleanValue(l.getNumber() > r.getNumber());
}

Value* LtNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new BooleanValue(l.getNumber() < r.getNumber());
}

Value* GeNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new BooleanValue(l.getNumber() >= r.getNumber());
}

Value* LeNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new BooleanValue(l.getNumber() <= r.getNumber());
}

// Exact comparison without tolerance; NaN is not equal even to itself.
Value* EqualsNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new BooleanValue(l.getNumber() == r.getNumber());
}

// Fractions are cut off first: 5.9 or 2 gives 5 | 2 = 7. A value beyond 32 bits does not wrap but
// becomes -2147483648, and this holds for the xor and the and below as well.
Value* OrNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new NumberValue(toInt32(l.getNumber()) | toInt32(r.getNumber()));
}

Value* XorNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new NumberValue(toInt32(l.getNumber()) ^ toInt32(r.getNumber()));
}

Value* AndNumbers::compute(Environment&, const NumberValue& l, const NumberValue& r)
{
    return new NumberValue(toInt32(l.getNumber()) & toInt32(r.getNumber()));
}

Value* AddStrings::compute(Environment&, const Value& l, const Value& r)
{
    return madeString(printed(l) + printed(r));
}

// Only the printed forms count, so values of different types that print alike are equal.
Value* EqualsStrings::compute(Environment&, const Value& l, const Value& r)
{
    return new BooleanValue(printed(l) == printed(r));
}

Value* NotEqualsStrings::compute(Environment&, const Value& l, const Value& r)
{
    return new BooleanValue(printed(l) != printed(r));
}

// Both operands have been evaluated before this call, so the short circuit of || skips no work of
// the program.
Value* OrBooleans::compute(Environment&, const BooleanValue& l, const BooleanValue& r)
{
    return new BooleanValue(l.getBoolean() || r.getBoolean());
}

Value* AndBooleans::compute(Environment&, const BooleanValue& l, const BooleanValue& r)
{
    return new BooleanValue(l.getBoolean() && r.getBoolean());
}

// For two booleans this is the same test as in NotEqualsBooleans.
Value* XorBooleans::compute(Environment&, const BooleanValue& l, const BooleanValue& r)
{
    return new BooleanValue(l.getBoolean() != r.getBoolean());
}

Value* EqualsBooleans::compute(Environment&, const BooleanValue& l, const BooleanValue& r)
{
    return new BooleanValue(l.getBoolean() == r.getBoolean());
}

Value* NotEqualsBooleans::compute(Environment&, const BooleanValue& l, const BooleanValue& r)
{
    return new BooleanValue(l.getBoolean() != r.getBoolean());
}

Value* EqualsLists::compute(Environment&, const ListValue& l, const ListValue& r)
{
    return new BooleanValue(l.equals(r));
}

Value* NotEqualsLists::compute(Environment&, const ListValue& l, const ListValue& r)
{
    return new BooleanValue(!l.equals(r));
}

// Elements are cloned, so the new list shares none with its operands, and a list added to itself
// simply repeats its elements. Until release() the unique_ptr frees the partial result if a clone
// throws.
Value* AddLists::compute(Environment&, const ListValue& l, const ListValue& r)
{
    auto result = std::make_unique<ListValue>();
    // The left side goes first: (1 2) and (3) give (1 2 3).
    for (const ListValue* side : {&l, &r}) {
        for (const Value* v : side->getList())
            result->append(std::unique_ptr<Value>(v->clone()));
    }
    return result.release();
}

Value* EqualsGraphPrograms::compute(Environment&, const GraphProgramValue& l, const GraphProgramValue& r)
{
    return new BooleanValue(l.equals(r));
}

Value* NotEqualsGraphPrograms::compute(Environment&, const GraphProgramValue& l, const GraphProgramValue& r)
{
    return new BooleanValue(!l.equals(r));
}

} // namespace Vrx
