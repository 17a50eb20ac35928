#include "classifier/vrx/Environment.h"

namespace Vrx {

Environment::~Environment()
{
    clear();
}

void Environment::clear()
{
    variables.clear();
    for (auto& scope : scopes)
        scope->clear();
    scopes.clear();
    callScopes.clear();
}

void Environment::bind(const std::string& name, std::shared_ptr<Value> value)
{
    variables[name] = std::move(value);
}

void Environment::setVariable(const std::string& name, const Value& value)
{
    std::shared_ptr<Value> copy(value.clone());
    if (!scopes.empty())
        scopes.back()->bind(name, std::move(copy));
    else
        bind(name, std::move(copy));
}

const std::shared_ptr<Value>* Environment::ownLookup(const std::string& name) const
{
    const auto it = variables.find(name);
    return it == variables.end() ? nullptr : &it->second;
}

const std::shared_ptr<Value>* Environment::lookup(const std::string& name) const
{
    if (!scopes.empty()) {
        if (const std::shared_ptr<Value>* v = scopes.back()->ownLookup(name))
            return v;
    }
    if (!callScopes.empty() && callScopes.back() + 1 < scopes.size()) {
        if (const std::shared_ptr<Value>* v = scopes[callScopes.back()]->ownLookup(name))
            return v;
    }
    return ownLookup(name);
}

Value* Environment::getVariable(const std::string& name) const
{
    const std::shared_ptr<Value>* v = lookup(name);
    return v ? v->get() : nullptr;
}

std::shared_ptr<Value> Environment::sharedVariable(const std::string& name) const
{
    const std::shared_ptr<Value>* v = lookup(name);
    return v ? *v : nullptr;
}

void Environment::pushScope()
{
    scopes.push_back(std::make_unique<Environment>());
}

void Environment::pushCallScope()
{
    pushScope();
    callScopes.push_back(scopes.size() - 1);
}

void Environment::popScope()
{
    if (scopes.empty())
        return;
    scopes.pop_back();
    if (!callScopes.empty() && callScopes.back() == scopes.size())
        callScopes.pop_back();
}

} // namespace Vrx
