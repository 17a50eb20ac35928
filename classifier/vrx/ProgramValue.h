#pragma once
// Values that carry code: a whole program tree as a datum, and a function that a variable can
// name so that a program can call it through the variable.
#include <memory>
#include <string>
#include <vector>

#include "classifier/vrx/Environment.h"
#include "classifier/vrx/Graph.h"
#include "classifier/vrx/Value.h"

namespace Vrx {

class Function;

class GraphProgramValue : public Value {
public:
    // Holds a deep copy of the tree, its nodes numbered so that it prints whole.
    explicit GraphProgramValue(const Graph& tree);
    GraphProgramValue(const GraphProgramValue& other);
    ~GraphProgramValue() override;

    const Graph* getProgram() const { return program; }

    int typeCode() const override { return GraphProgramType; }
    // The Graphviz text of the tree.
    std::ostream& print(std::ostream& os) const override;
    Value* clone() const override { return new GraphProgramValue(*this); }
    void release() override;
    bool equalsSameType(const Value& other) const override;
    bool isCompound() const override { return true; }

private:
    Graph* program = nullptr;
};

class FunctionValue : public Value {
public:
    // The function is not owned.
    explicit FunctionValue(Function* function) : function(function) {}
    FunctionValue(const FunctionValue& other);
    ~FunctionValue() override;

    Function* getFunction() const { return function; }
    // Calls the held function; VrxException when there is none.
    Value* invoke(Environment& environment, const std::vector<Value*>& arguments);

    int typeCode() const override { return FunctionType; }
    std::ostream& print(std::ostream& os) const override { return os << "[FUNCTION]"; }
    Value* clone() const override { return new FunctionValue(*this); }
    void release() override;
    bool equalsSameType(const Value& other) const override;
    bool isCompound() const override { return true; }

private:
    Function* function = nullptr;
    Graph* lambda = nullptr;
    std::vector<std::string> lambdaTexts;
};

} // namespace Vrx
