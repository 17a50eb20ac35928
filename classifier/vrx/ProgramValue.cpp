/*
 * Lets program trees and functions travel as values. A tree is owned and copied deeply, while a
 * copied function value points to the same function. The destructors go through release(), which
 * deletes what is owned and nulls the pointers, so a second call finds nothing to delete.
 */
#include "classifier/vrx/ProgramValue.h"

#include "classifier/vrx/Function.h"
#include "classifier/vrx/VrxException.h"

namespace Vrx {

GraphProgramValue::GraphProgramValue(const Graph& tree) : program(new Graph(tree))
{
    program->numberNodes();
}

GraphProgramValue::GraphProgramValue(const GraphProgramValue& other)
    : Value(other), program(other.program ? new Graph(*other.program) : nullptr)
{
    // The copied tree is numbered anew, so it prints whole whatever the source's numbering was.
    if (program)
        program->numberNodes();
}

GraphProgramValue::~GraphProgramValue()
{
    release();
}

void GraphProgramValue::release()
{
    delete program;
    program = nullptr;
}

std::ostream& GraphProgramValue::print(std::ostream& os) const
{
    if (program)
        os << *program;
    return os;
}

// The cast relies on the caller having matched the types. Two released values are equal; a
// released one never equals one that holds a tree.
bool GraphProgramValue::equalsSameType(const Value& other) const
{
    const Graph* theirs = static_cast<const GraphProgramValue&>(other).program;
    if (!program || !theirs)
        return program == theirs;
    return theirs->equals(*program);
}

FunctionValue::FunctionValue(const FunctionValue& other)
    : Value(other), function(other.function), lambda(other.lambda ? new Graph(*other.lambda) : nullptr)
{
}

FunctionValue::~FunctionValue()
{
    release();
}

void FunctionValue::release()
{
    delete lambda;
    lambda = nullptr;
    function = nullptr;
}

Value* FunctionValue::invoke(Environment& environment, const std::vector<Value*>& arguments)
{
    if (function)
        return function->apply(environment, arguments);
    if (lambda)
        throw VrxException(0, "Invoking a lambda is not supported yet.");
    throw VrxException(0, "Cannot apply function object; no contents.");
}

bool FunctionValue::equalsSameType(const Value& other) const
{
    const auto& theirs = static_cast<const FunctionValue&>(other);
    if (lambda)
        return theirs.lambda && lambda->equals(*theirs.lambda);
    // Functions compare by name, so two distinct objects with one name count as equal.
    if (function && theirs.function)
        return function->getName() == theirs.function->getName();
    return false;
}

} // namespace Vrx
