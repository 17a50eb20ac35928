#pragma once
// The variables of the language: a global table and a stack of inner scopes. A lookup sees the
// innermost scope, then the scope of the function call running (when one is open below it), then
// the global table; the scopes in between stay hidden. The environment holds a clone of every
// bound value, shared with whoever keeps it beyond the binding (an evaluated operator graph's node).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classifier/vrx/Value.h"

namespace Vrx {

class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment();

    // Destroys every bound value and every inner scope.
    void clear();
    // Binds a clone of the value in the innermost scope (the global table when none is open).
    // The environment drops the value a second binding replaces, so code that binds a name
    // over and over holds one value, not all of them; a holder of the shared value keeps it.
    void setVariable(const std::string& name, const Value& value);
    // Borrowed until the name is bound again or its scope goes; null when the name is bound in
    // neither the innermost scope, the running call's scope nor the globals.
    Value* getVariable(const std::string& name) const;
    // The same value, kept for as long as the caller holds it.
    std::shared_ptr<Value> sharedVariable(const std::string& name) const;
    bool isDefined(const std::string& name) const { return getVariable(name) != nullptr; }
    void pushScope();
    // Opens the scope of a function call, where its parameters are bound. A production expanded
    // in the function's body opens scopes of its own when it runs, and the parameters it was
    // handed must still be found from there; a call made from the body opens a newer call scope
    // that hides this one.
    void pushCallScope();
    // Deletes the innermost scope with its values.
    void popScope();
    size_t scopeDepth() const { return scopes.size(); }

private:
    const std::shared_ptr<Value>* ownLookup(const std::string& name) const;
    const std::shared_ptr<Value>* lookup(const std::string& name) const;
    void bind(const std::string& name, std::shared_ptr<Value> value);

    std::map<std::string, std::shared_ptr<Value>> variables;
    std::vector<std::unique_ptr<Environment>> scopes;
    // Positions in scopes of the open call scopes, the innermost last.
    std::vector<size_t> callScopes;
};

} // namespace Vrx
