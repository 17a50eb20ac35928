#pragma once
// The built-ins on variables and lists: "_set", "cons", "car", "cdr", "islist", "_at", "list".
#include "classifier/vrx/Function.h"

namespace Vrx {

class VariableSet : public Function {
public:
    VariableSet() : Function("_set") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

class ConsList : public Function {
public:
    ConsList() : Function("cons") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

class CarList : public Function {
public:
    CarList() : Function("car") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

class CdrList : public Function {
public:
    CdrList() : Function("cdr") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

class IsList : public Function {
public:
    IsList() : Function("islist") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

// Element of a list (0 to length − 1) or one-character string of a text (0 to length, the
// length giving the empty string); any other index is refused.
class At : public Function {
public:
    At() : Function("_at") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

class ListOp : public Function {
public:
    ListOp() : Function("list") {}
    Value* apply(Environment& environment, const std::vector<Value*>& arguments) override;
};

} // namespace Vrx
