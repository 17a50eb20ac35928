#pragma once
// The evaluator used while a grammar is in use: the eager parts and attributes of rules during
// derivation, and the bodies of functions defined in grammar files. It runs the control
// operators "for", "if", "progn", "map" and "apply" itself and calls every other name through
// the function registry or, failing that, through a function value bound in the environment.
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/vrx/Environment.h"
#include "classifier/vrx/Function.h"
#include "classifier/vrx/Graph.h"
#include "classifier/vrx/Value.h"

namespace Vrx {

// The code of a grammar file is outside input. One evaluation (an eager part, an attribute, a
// call made from an operator graph) runs all its "for" loops together at most kMaxLoopSteps
// times, nests, program levels and function calls together, at most kMaxEvaluationDepth levels
// deep, makes at most kMaxValuesMade values (as Value::madeOnThisThread counts them) and takes
// at most kMaxEvaluationSteps steps (a step is one program node evaluated), so that a loop
// without end, a function that calls itself without end, code whose work grows with every step
// or code over a shared tree, whose every path is evaluated, is refused instead of running on
// or overflowing the stack.
inline constexpr uint32_t kMaxLoopSteps = 100000;
inline constexpr int32_t kMaxEvaluationDepth = 4096;
inline constexpr uint64_t kMaxValuesMade = uint64_t(1) << 20;
// Some tenths of a second of plain evaluation; room for the longest loop with a few dozen
// nodes in its body.
inline constexpr uint64_t kMaxEvaluationSteps = uint64_t(1) << 22;

// One level of evaluation, and one step of it. The outermost level on a thread starts new counts
// of loop steps, steps and values, so whoever holds one while it runs several evaluations (a
// derivation: its eager parts, its attributes, every try of a rule) makes them one.
class EvaluationLevel {
public:
    EvaluationLevel();
    ~EvaluationLevel();
    EvaluationLevel(const EvaluationLevel&) = delete;
    EvaluationLevel& operator=(const EvaluationLevel&) = delete;
};

// A new value owned by the caller, or null where the program yields none (a "for" whose action
// never ran, an empty "progn"). With scoping on, a node marked with popsScope runs in a scope
// of its own.
Value* evaluateProgram(Environment& environment, const Graph& program, bool scoping = true);
inline Value* evaluateControlOperator(Environment& environment, const Graph& program, bool scoping)
{
    return evaluateProgram(environment, program, scoping);
}

// Registered built-ins first, then a function value bound under the name.
Value* callFunction(Environment& environment, const std::string& name, const std::vector<Value*>& arguments);
inline Value* callFunctionByName(Environment& environment, const std::string& name,
                                 const std::vector<Value*>& arguments)
{
    return callFunction(environment, name, arguments);
}

// A function defined in a grammar file. It is reached through the environment, never through
// the registry.
class UserFunction : public Function {
public:
    // Keeps its own deep copy of the program.
    UserFunction(const std::string& name, const Graph& program, bool passesArgumentList = false);
    ~UserFunction() override;

    void addArgument(const std::string& name) { argumentNames.push_back(name); }
    void addParameter(const std::string& name) { addArgument(name); }
    const std::vector<std::string>& arguments() const { return argumentNames; }
    const Graph& program() const { return *body; }

    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;

private:
    std::vector<std::string> argumentNames;
    Graph* body;
    bool passesArgumentList;
};

} // namespace Vrx
