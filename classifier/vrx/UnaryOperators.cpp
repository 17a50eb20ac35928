/*
 * Runs the one-operand operators, the print functions, the random function and the casts. An
 * untyped unary operator looks up its typed variant by adding a suffix for the operand's type to
 * its own name, and the variant checks the type, casts and computes. The print functions share one
 * replaceable output stream. Wrong counts or types of arguments end in a VrxException.
 */
#include "classifier/vrx/UnaryOperators.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <numeric>

#include "classifier/fenwar/Random.h"
#include "classifier/fenwar/Text.h"
#include "classifier/vrx/Numbers.h"
#include "classifier/vrx/VrxException.h"

namespace Vrx {
namespace {

// Null means standard output. The stream is not owned, so it has to outlive its use here.
std::ostream* theOutput = nullptr;

} // namespace

Value* Unary::apply(Environment& environment, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 1)
        throw VrxException(0, "A unary operator must always have exactly one argument.");
    return applyUnary(environment, arguments[0]);
}

// Types without a suffix of their own share "_X", so an operator can still offer one variant for
// them.
const char* unarySuffix(const Value& operand)
{
    switch (operand.typeCode()) {
    case NumberType:
        return "_N";
    case ListType:
        return "_L";
    case BooleanType:
        return "_B";
    case StringType:
        return "_S";
    default:
        return "_X";
    }
}

// An operator named "foo" applied to a list looks for "foo_L". Typed variants override this
// method; one that did not would look itself up again with a second suffix.
Value* Unary::applyUnary(Environment& environment, const Value* operand)
{
    const std::string typed = getName() + unarySuffix(*operand);
    // The cast gives null for a function that is not a Unary, so such a match is reported as not
    // found.
    auto* function = dynamic_cast<Unary*>(Function::find(typed));
    if (!function)
        throw VrxException(0, "Cannot find function %s", typed.c_str());
    return function->applyUnary(environment, operand);
}

// The check is what makes the static_cast valid, also when the call did not come through the
// lookup by suffix.
Value* UnaryString::applyUnary(Environment& environment, const Value* operand)
{
    if (operand->typeCode() != StringType)
        throw VrxException(0, "The input to a _S function must be a string.");
    return compute(environment, static_cast<const StringValue&>(*operand));
}

Value* UnaryList::applyUnary(Environment& environment, const Value* operand)
{
    if (operand->typeCode() != ListType)
        throw VrxException(0, "The input to a _L function must be a list.");
    return compute(environment, static_cast<const ListValue&>(*operand));
}

Value* NotBoolean::applyUnary(Environment& environment, const Value* operand)
{
    if (operand->typeCode() != BooleanType)
        throw VrxException(0, "The input to a _B function must be a boolean.");
    return compute(environment, static_cast<const BooleanValue&>(*operand));
}

Value* NotBoolean::compute(Environment&, const BooleanValue& operand)
{
    return new BooleanValue(!operand.getBoolean());
}

Value* ListLength::compute(Environment&, const ListValue& operand)
{
    return new NumberValue(static_cast<double>(operand.getList().size()));
}

Value* StringLength::compute(Environment&, const StringValue& operand)
{
    return new NumberValue(static_cast<double>(operand.textRef().size()));
}

// Returns the stream in effect, never null: with none set that is std::cout. Passing the result
// back later restores the earlier output.
std::ostream* setOutputStream(std::ostream* stream)
{
    std::ostream* previous = &outputStream();
    theOutput = stream;
    return previous;
}

std::ostream& outputStream()
{
    return theOutput ? *theOutput : std::cout;
}

// The values follow one another without a separator, and nothing is flushed; PrintOutNL adds the
// newline and the flush.
Value* PrintOut::apply(Environment&, const std::vector<Value*>& arguments)
{
    std::ostream& out = outputStream();
    for (const Value* v : arguments)
        v->print(out);
    return new BooleanValue(true);
}

Value* PrintOutNL::apply(Environment&, const std::vector<Value*>& arguments)
{
    std::ostream& out = outputStream();
    for (const Value* v : arguments)
        v->print(out);
    out << '\n';
    out.flush();
    return new BooleanValue(true);
}

Value* RandFunction::apply(Environment&, const std::vector<Value*>& arguments)
{
    // All types are checked before anything is drawn, so a refused call leaves the generator
    // untouched and the casts in `number` are valid.
    for (const Value* v : arguments) {
        if (v->typeCode() != NumberType)
            throw VrxException(0, "All inputs to _rand must be numbers.");
    }
    auto number = [&](size_t i) { return static_cast<const NumberValue*>(arguments[i])->getNumber(); };
    Fenwar::Random& random = Fenwar::Random::global();
    switch (arguments.size()) {
    case 0:
        return new NumberValue(random.nextDouble(1.0));
    case 1: {
        // Truncating first lets 3.9 count as 3 and -0.5 as zero, which gives an empty list. The
        // negated test below also catches NaN, for which every comparison is false.
        const double x = std::trunc(number(0));
        // A count below 0, not a number or beyond the bound would wrap or allocate without end.
        if (!(x >= 0 && x <= kMaxPermutation))
            throw VrxException(0, "The count of a _rand permutation must be from 0 to %u.", kMaxPermutation);
        const uint32_t n = static_cast<uint32_t>(x);
        std::vector<double> order(n);
        std::iota(order.begin(), order.end(), 0.0);
        // A Fisher-Yates shuffle: round j swaps a random one of the places from j on into place j,
        // which is then final. For n = 3 the draws are made with 3, 2 and 1.
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t i = j + random.nextInt(n - j);
            std::swap(order[i], order[j]);
        }
        auto list = std::make_unique<ListValue>();
        for (double v : order)
            list->append(std::make_unique<NumberValue>(v));
        return list.release();
    }
    case 2: {
        const double lo = number(0);
        const double hi = number(1);
        return new NumberValue(lo + random.nextDouble(hi - lo));
    }
    case 3: {
        const double lo = number(0);
        const double step = number(1);
        const double hi = number(2);
        double v = lo;
        if (step == 0) {
            // One draw all the same; lo + 0 × k is lo whatever is drawn.
            random.nextWord();
        } else {
            const double q = (hi - lo) / step;
            // Keeps c between -1 and 2147483645, so c + 2 is at least 1 and still fits a signed
            // 32-bit number. NaN fails the test as well.
            if (!(q > -2 && q < 2147483646.0))
                throw VrxException(0, "The stepped _rand has too many steps.");
            const int32_t c = static_cast<int32_t>(std::trunc(q));
            // The two extra choices let the result reach hi: for lo 0, step 2 and hi 5, q is 2.5
            // and c is 2, so k up to 3 gives 0, 2, 4 or 6, and the 6 is cut to 5 below.
            const uint32_t k = random.nextInt(static_cast<uint32_t>(c + 2));
            v = lo + step * k;
        }
        if (hi < v)
            v = hi;
        return new NumberValue(v);
    }
    default:
        throw VrxException(0, "The _rand operator must have zero to 4 inputs.");
    }
}

// Numbers are cut toward zero, so -3.9 gives -3, and those that do not fit 32 bits give
// -2147483648. The result is a NumberValue again, as there is no separate integer type here.
Value* CastToInt::apply(Environment&, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 1)
        throw VrxException(0, "The int(x) casting operator must have exactly one argument.");
    const Value* v = arguments[0];
    if (v->typeCode() == NumberType)
        return new NumberValue(toInt32(static_cast<const NumberValue*>(v)->getNumber()));
    if (v->typeCode() == StringType)
        return new NumberValue(Fenwar::decimalPrefixValue(static_cast<const StringValue*>(v)->textRef()));
    throw VrxException(0, "The int(x) casting operator does not understand the type passed.");
}

// Takes a value of whatever type, since it uses only the printed form, the same one that
// AddStrings joins.
Value* CastToString::apply(Environment&, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 1)
        throw VrxException(0, "The string(x) casting operator must have exactly one argument.");
    return madeString(printed(*arguments[0]));
}

} // namespace Vrx
