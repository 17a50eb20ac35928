#pragma once
// The base of every function a program can call, and the process-wide registry in which the
// built-ins enter themselves by name while the library starts. User functions are built with
// registration off, so the registry holds the built-ins only.
#include <map>
#include <string>
#include <vector>

#include "classifier/vrx/Environment.h"
#include "classifier/vrx/Value.h"

namespace Vrx {

class Function {
public:
    explicit Function(const std::string& name);
    Function(const std::string& name, bool registerIt);
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;
    virtual ~Function();

    // Evaluates the function; the result is a new value that the caller owns. The arguments are
    // borrowed and never changed.
    virtual Value* apply(Environment& environment, const std::vector<Value*>& arguments) = 0;
    virtual const std::string& getName() const { return name; }

    using Registry = std::map<std::string, Function*>;
    static Registry& registry();
    // The function registered under the name (exact), or null.
    static Function* find(const std::string& name);

private:
    std::string name;
};

} // namespace Vrx
