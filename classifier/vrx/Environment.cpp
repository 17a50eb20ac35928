#include "classifier/vrx/Environment.h"

#include <set>

namespace Vrx {

Environment::~Environment()
{
    clear();
}

void Environment::clear()
{
    std::set<Value*> distinct;
    for (const auto& entry : variables)
        distinct.insert(entry.second);
    for (Value* v : distinct)
        delete v;
    variables.clear();
    for (auto& scope : scopes)
        scope->clear();
    scopes.clear();
    replaced.clear();
}

void Environment::bind(const std::string& name, std::unique_ptr<Value> value)
{
    auto it = variables.find(name);
    if (it == variables.end()) {
        variables.emplace(name, value.release());
        return;
    }
    replaced.emplace_back(it->second);
    it->second = value.release();
}

void Environment::setVariable(const std::string& name, const Value& value)
{
    std::unique_ptr<Value> copy(value.clone());
    if (!scopes.empty())
        scopes.back()->bind(name, std::move(copy));
    else
        bind(name, std::move(copy));
}

Value* Environment::ownLookup(const std::string& name) const
{
    const auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second;
}

Value* Environment::getVariable(const std::string& name) const
{
    if (!scopes.empty()) {
        if (Value* v = scopes.back()->ownLookup(name))
            return v;
    }
    return ownLookup(name);
}

void Environment::pushScope()
{
    scopes.push_back(std::make_unique<Environment>());
}

void Environment::popScope()
{
    if (!scopes.empty())
        scopes.pop_back();
}

} // namespace Vrx
