#include "classifier/vrx/ControlOperators.h"

#include <memory>

#include "classifier/vrx/ProgramValue.h"
#include "classifier/vrx/VrxException.h"

namespace Vrx {

namespace {

using Owned = std::unique_ptr<Value>;

// Pops the scope it pushed, also when the evaluation is abandoned by an error.
class ScopeGuard {
public:
    enum Kind { Plain, Call };
    ScopeGuard(Environment& environment, bool push, Kind kind = Plain) : environment(environment), pushed(push)
    {
        if (pushed && kind == Call)
            environment.pushCallScope();
        else if (pushed)
            environment.pushScope();
    }
    ~ScopeGuard()
    {
        if (pushed)
            environment.popScope();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Environment& environment;
    bool pushed;
};

// Argument values of a call, released and deleted when the call is done.
struct Arguments {
    std::vector<Value*> values;
    ~Arguments()
    {
        for (Value* v : values) {
            if (v) {
                v->release();
                delete v;
            }
        }
    }
};

// The nesting and the loop steps of the evaluation running on this thread; several threads may
// derive at once, each counts its own.
struct EvaluationBudget {
    int32_t depth = 0;
    uint32_t loopSteps = 0;
    uint64_t steps = 0;
    // Value::madeOnThisThread when the evaluation began.
    uint64_t valuesBefore = 0;
};
thread_local EvaluationBudget budget;

void checkValuesMade()
{
    if (Value::madeOnThisThread() - budget.valuesBefore > kMaxValuesMade)
        throw VrxException(0, "The evaluation makes more than %llu values.",
                           static_cast<unsigned long long>(kMaxValuesMade));
}

} // namespace

EvaluationLevel::EvaluationLevel()
{
    if (budget.depth >= kMaxEvaluationDepth)
        throw VrxException(0, "The evaluation nests deeper than %d levels: a function may call itself without end.",
                           kMaxEvaluationDepth);
    if (budget.depth == 0) {
        budget.loopSteps = 0;
        budget.steps = 0;
        budget.valuesBefore = Value::madeOnThisThread();
    }
    // A node shared by several parents is evaluated again on every path to it, and a block that
    // makes no value costs steps all the same.
    if (++budget.steps > kMaxEvaluationSteps)
        throw VrxException(0, "The evaluation takes more than %llu steps.",
                           static_cast<unsigned long long>(kMaxEvaluationSteps));
    checkValuesMade();
    ++budget.depth;
}

EvaluationLevel::~EvaluationLevel() { --budget.depth; }

namespace {

bool isBoolean(const Value* v) { return v && v->typeCode() == BooleanType; }
bool truth(const Value* v) { return static_cast<const BooleanValue*>(v)->getBoolean(); }

Value* evaluateChild(Environment& env, const Graph& node, unsigned i, bool scoping)
{
    return evaluateProgram(env, *node.child(i), scoping);
}

Value* runFor(Environment& env, const Graph& node, bool scoping)
{
    if (node.childCount() != 4)
        throw VrxException(0, "The for operator requires 4 arguments, for(init, cond, step, action)");
    Owned init(evaluateChild(env, node, 0, scoping));
    Owned result;
    for (;;) {
        Owned cond(evaluateChild(env, node, 1, scoping));
        if (!isBoolean(cond.get()))
            throw VrxException(0, "The condition argument (i.e. arg 2) to 'for' must evaluate to a boolean.");
        if (!truth(cond.get()))
            break;
        if (++budget.loopSteps > kMaxLoopSteps)
            throw VrxException(0, "The for loops of one evaluation take more than %u steps.", kMaxLoopSteps);
        checkValuesMade();
        result.reset(evaluateChild(env, node, 3, scoping));
        Owned step(evaluateChild(env, node, 2, scoping));
    }
    return result.release();
}

Value* runIf(Environment& env, const Graph& node, bool scoping)
{
    if (node.childCount() != 3)
        throw VrxException(0, "The if operator requires 3 arguments, if(cond_expr, true_expr, false_expr).");
    Owned cond(evaluateChild(env, node, 0, scoping));
    if (!isBoolean(cond.get()))
        throw VrxException(0, "The condition argument (i.e. arg 0) to 'if' must evaluate to a boolean.");
    return evaluateChild(env, node, truth(cond.get()) ? 1 : 2, scoping);
}

Value* runProgn(Environment& env, const Graph& node, bool scoping)
{
    Owned result;
    for (unsigned i = 0; i < node.childCount(); ++i)
        result.reset(evaluateChild(env, node, i, scoping));
    return result.release();
}

// The function and list operands of "map" and "apply".
std::pair<Owned, Owned> functionAndList(Environment& env, const Graph& node, bool scoping, const char* op)
{
    Owned function(evaluateChild(env, node, 0, scoping));
    if (!function || function->typeCode() != FunctionType)
        throw VrxException(0, "The first argument to '%s' must be a function.", op);
    Owned list(evaluateChild(env, node, 1, scoping));
    if (!list || list->typeCode() != ListType)
        throw VrxException(0, "The second argument to '%s' must evaluate to a list.", op);
    return {std::move(function), std::move(list)};
}

Value* runMap(Environment& env, const Graph& node, bool scoping)
{
    if (node.childCount() != 2)
        throw VrxException(0, "The map operator requires 2 arguments, map(func_name, map_expr).");
    auto [function, list] = functionAndList(env, node, scoping, "map");
    auto* fn = static_cast<FunctionValue*>(function.get());
    auto results = std::make_unique<ListValue>();
    for (Value* element : static_cast<const ListValue*>(list.get())->getList()) {
        std::unique_ptr<Value> r(fn->invoke(env, {element}));
        if (!r)
            throw VrxException(0, "The function given to 'map' returned no value.");
        results->append(std::move(r));
    }
    return results.release();
}

Value* runApply(Environment& env, const Graph& node, bool scoping)
{
    if (node.childCount() != 2)
        throw VrxException(0, "The apply operator requires 2 arguments, apply(func_name, args_list_expr).");
    auto [function, list] = functionAndList(env, node, scoping, "apply");
    return static_cast<FunctionValue*>(function.get())->invoke(env, static_cast<const ListValue*>(list.get())->getList());
}

} // namespace

Value* evaluateProgram(Environment& environment, const Graph& program, bool scoping)
{
    EvaluationLevel level;
    ScopeGuard scope(environment, scoping && program.popsScope());
    switch (program.kind()) {
    case Graph::Literal:
        return program.value() ? program.value()->clone() : nullptr;
    case Graph::Variable: {
        if (Value* bound = environment.getVariable(program.name()))
            return bound->clone();
        if (Function* f = Function::find(program.name()))
            return new FunctionValue(f);
        throw VrxException(0, "Cannot reference variable %s", program.name().c_str());
    }
    case Graph::Call: {
        const std::string& name = program.name();
        if (name == "for")
            return runFor(environment, program, scoping);
        if (name == "if")
            return runIf(environment, program, scoping);
        if (name == "progn")
            return runProgn(environment, program, scoping);
        if (name == "map")
            return runMap(environment, program, scoping);
        if (name == "apply")
            return runApply(environment, program, scoping);
        Arguments arguments;
        for (unsigned i = 0; i < program.childCount(); ++i) {
            Value* v = evaluateProgram(environment, *program.child(i), scoping);
            // Built-ins read every argument; one that yields nothing cannot be passed on.
            if (!v)
                throw VrxException(0, "Argument %u of %s has no value.", i + 1, name.c_str());
            arguments.values.push_back(v);
        }
        return callFunction(environment, name, arguments.values);
    }
    default:
        return nullptr;
    }
}

Value* callFunction(Environment& environment, const std::string& name, const std::vector<Value*>& arguments)
{
    if (Function* f = Function::find(name))
        return f->apply(environment, arguments);
    // Held for the call: the function's code may bind the name again.
    if (const std::shared_ptr<Value> bound = environment.sharedVariable(name)) {
        if (bound->typeCode() != FunctionType)
            throw VrxException(0, "%s is not a function.", name.c_str());
        // Read before the call's scope is opened: the new scope would hide an enclosing one.
        ScopeGuard scope(environment, true);
        return static_cast<FunctionValue*>(bound.get())->invoke(environment, arguments);
    }
    throw VrxException(0, "The function could not be found %s.", name.c_str());
}

UserFunction::UserFunction(const std::string& name, const Graph& program, bool passesArgumentList)
    : Function(name, false), body(new Graph(program)), passesArgumentList(passesArgumentList)
{
}

UserFunction::~UserFunction() { delete body; }

Value* UserFunction::apply(Environment& environment, const std::vector<Value*>& arguments)
{
    ScopeGuard scope(environment, true, ScopeGuard::Call);
    if (passesArgumentList) {
        environment.setVariable("args", ListValue(arguments));
    } else {
        if (arguments.size() != argumentNames.size())
            throw VrxException(0, "Incorrect number of arguments to %s function. Please provide %d arguments.",
                               getName().c_str(), static_cast<int>(argumentNames.size()));
        for (size_t i = 0; i < arguments.size(); ++i)
            environment.setVariable(argumentNames[i], *arguments[i]);
    }
    return evaluateProgram(environment, *body, true);
}

} // namespace Vrx
