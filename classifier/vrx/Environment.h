#pragma once
// The variables of the language: a global table and a stack of inner scopes. A lookup sees the
// innermost scope and the global table only. The environment owns a clone of every bound value.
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
    // A value replaced by a second binding stays alive until the environment is cleared, since
    // evaluated operator graphs keep borrowed pointers to variable values.
    void setVariable(const std::string& name, const Value& value);
    // Borrowed; null when the name is bound in neither the innermost scope nor the globals.
    Value* getVariable(const std::string& name) const;
    bool isDefined(const std::string& name) const { return getVariable(name) != nullptr; }
    void pushScope();
    // Deletes the innermost scope with its values.
    void popScope();
    size_t scopeDepth() const { return scopes.size(); }

private:
    Value* ownLookup(const std::string& name) const;
    void bind(const std::string& name, std::unique_ptr<Value> value);

    std::map<std::string, Value*> variables;
    std::vector<std::unique_ptr<Environment>> scopes;
    std::vector<std::unique_ptr<Value>> replaced;
};

} // namespace Vrx
