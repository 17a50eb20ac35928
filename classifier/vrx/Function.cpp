#include "classifier/vrx/Function.h"

namespace Vrx {

Function::Function(const std::string& name) : Function(name, true) {}

Function::Function(const std::string& name, bool registerIt) : name(name)
{
    if (registerIt)
        registry()[name] = this;
}

Function::~Function() = default;

Function::Registry& Function::registry()
{
    // Made by the first registration, so it outlives every built-in.
    static Registry functions;
    return functions;
}

Function* Function::find(const std::string& name)
{
    Registry& functions = registry();
    const auto it = functions.find(name);
    return it == functions.end() ? nullptr : it->second;
}

} // namespace Vrx
