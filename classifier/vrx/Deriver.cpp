#include "classifier/vrx/Deriver.h"

#include <cmath>
#include <memory>

#include "classifier/fenwar/Random.h"
#include "classifier/vrx/ProgramValue.h"
#include "classifier/vrx/VrxException.h"

namespace Vrx {

namespace {

// Pops the scope of a rule-body attempt also when the attempt is abandoned.
class AttemptScope {
public:
    explicit AttemptScope(Environment& environment) : environment(environment) { environment.pushScope(); }
    ~AttemptScope() { environment.popScope(); }
    AttemptScope(const AttemptScope&) = delete;
    AttemptScope& operator=(const AttemptScope&) = delete;

private:
    Environment& environment;
};

// One level of the derivation: refuses a level beyond the limit before anything recurses on it.
class DepthGuard {
public:
    DepthGuard(int& depth, const std::string& production) : depth(depth)
    {
        if (++depth > Deriver::kMaxDepth) {
            --depth;
            throw VrxException(0, "Derivation of production %s nests deeper than %d expansions.", production.c_str(),
                               Deriver::kMaxDepth);
        }
    }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth;
};

// Names the production being expanded for the time of its expansion.
class ExpandingScope {
public:
    ExpandingScope(const std::string*& slot, const std::string& name) : slot(slot), outer(slot) { slot = &name; }
    ~ExpandingScope() { slot = outer; }
    ExpandingScope(const ExpandingScope&) = delete;
    ExpandingScope& operator=(const ExpandingScope&) = delete;

private:
    const std::string*& slot;
    const std::string* outer;
};

} // namespace

Deriver::Deriver(Grammar& grammar, Environment& environment) : grammar(&grammar), environment(&environment)
{
    try {
        defineUserFunctions();
    } catch (...) {
        forgetUserFunctions();
        deleteUserFunctions();
        throw;
    }
}

void Deriver::forgetUserFunctions()
{
    // The environment outlives a failed construction, so the functions bound in it before the
    // failure are unbound from their values first: a call through one of them then fails as a
    // call of an empty function value instead of reaching a function that is gone.
    for (UserFunction* f : functions) {
        const auto* bound = dynamic_cast<const FunctionValue*>(environment->getVariable(f->getName()));
        if (bound && bound->getFunction() == f)
            environment->setVariable(f->getName(), FunctionValue(nullptr));
    }
}

Deriver::~Deriver()
{
    deleteUserFunctions();
    nodes.clear();
}

void Deriver::defineUserFunctions()
{
    for (unsigned i = 0; i < grammar->productionCount(); ++i) {
        Production* production = grammar->productionAt(i);
        if (!production->isFunction())
            continue;
        const std::string name = production->getName();
        std::unique_ptr<Graph> program(derive(name));
        program->setPopsScope(false);
        auto function = std::make_unique<UserFunction>(name, *program, production->passesArgumentList());
        for (unsigned a = 0; a < production->argumentCount(); ++a)
            function->addParameter(production->argumentName(a));
        functions.push_back(function.release());
        environment->setVariable(name, FunctionValue(functions.back()));
    }
}

void Deriver::deleteUserFunctions()
{
    for (UserFunction* f : functions)
        delete f;
    functions.clear();
}

Graph* Deriver::createNode()
{
    if (nodes.size() >= kMaxNodes)
        throw VrxException(0, "Derivation of production %s makes more than %zu nodes.",
                           expanding ? expanding->c_str() : "", kMaxNodes);
    auto* node = new Graph();
    node->setId(nodeCounter++);
    nodes.insert(node);
    return node;
}

Graph* Deriver::derive(const std::string& productionName)
{
    // The code a derivation runs is one evaluation, bounded as one: a rule tried again and again
    // or one with many eager parts does not multiply the bounds.
    const EvaluationLevel evaluation;
    nodes.clear();
    depth = 0;
    expanding = nullptr;
    Graph* result = nullptr;
    try {
        NodeTable freeIdentifiers;
        result = expandProduction(productionName, {}, freeIdentifiers);
    } catch (...) {
        // Nothing of a failed derivation is handed out: each node it made goes, once.
        for (Graph* n : nodes) {
            n->setOwnsSubtree(false);
            delete n;
        }
        nodes.clear();
        throw;
    }
    std::set<Graph*> reachable;
    result->walkTree(reachable);
    reachable.insert(result);
    for (Graph* n : nodes) {
        if (!reachable.count(n)) {
            n->setOwnsSubtree(false);
            delete n;
        }
    }
    nodes.clear();
    return result;
}

const Value* Deriver::clauseValue(const RuleNode& clause, NodeTable& bindings, NodeTable& freeIdentifiers)
{
    return deriveNode(clause, bindings, freeIdentifiers)->value();
}

Graph* Deriver::expandProduction(const std::string& name, const std::vector<Graph*>& arguments,
                                 NodeTable& freeIdentifiers)
{
    if (!grammar->hasProduction(name))
        throw VrxException(0, "Rules for production named %s are not defined.", name.c_str());
    DepthGuard nesting(depth, name);
    ExpandingScope naming(expanding, name);
    Production* production = grammar->getProduction(name);

    NodeTable bindings;
    for (unsigned i = 0; i < production->argumentCount(); ++i) {
        const std::string parameter = production->argumentName(i);
        if (i < arguments.size()) {
            bindings[parameter] = arguments[i];
        } else {
            Graph* node = createNode();
            node->setKind(Graph::Variable);
            node->setName(parameter);
            bindings[parameter] = node;
        }
    }

    WeightedChooser chooser(production->ruleCount());
    for (unsigned j = 0; j < production->ruleCount(); ++j) {
        Rule* rule = production->ruleAt(j);
        double weight = 1.0;
        if (RuleNode* wt = rule->getAttribute("wt")) {
            const Value* v = clauseValue(*wt, bindings, freeIdentifiers);
            if (!v || v->typeCode() != NumberType)
                throw VrxException(rule->attribute(), "Illegal type for wt expression %s. The type must be numeric.",
                                   rule->printed().c_str());
            weight = static_cast<const NumberValue*>(v)->getNumber();
        }
        if (RuleNode* guard = rule->getAttribute("if")) {
            const Value* v = clauseValue(*guard, bindings, freeIdentifiers);
            if (!v || v->typeCode() != BooleanType)
                throw VrxException(rule->attribute(),
                                   "Illegal type for if conditional expression %s. The type must be a boolean.",
                                   rule->printed().c_str());
            if (!static_cast<const BooleanValue*>(v)->getBoolean())
                weight = 0.0;
        }
        // A negative, infinite or undefined weight would let the choice fall on a rule whose
        // "if" is false or miss the rule it weighs; a false "if" has already set it to 0.
        if (!(weight >= 0.0) || std::isinf(weight))
            throw VrxException(rule->attribute(),
                               "Illegal weight for wt expression %s. The weight must be a finite number of at least 0.",
                               rule->printed().c_str());
        chooser.setWeight(j, weight);
    }

    const double r = Fenwar::Random::global().nextDouble(1.0);
    Rule* rule = production->ruleAt(chooser.choose(r));
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        AttemptScope scope(*environment);
        Graph* result = deriveNode(*rule->rightHandSide(), bindings, freeIdentifiers);
        result->setPopsScope(true);
        bool accepted = true;
        if (RuleNode* test = rule->getAttribute("st")) {
            const Value* v = clauseValue(*test, bindings, freeIdentifiers);
            if (!v || v->typeCode() != BooleanType)
                throw VrxException(rule->attribute(),
                                   "Illegal type for st conditional expression %s. The type must be a boolean.",
                                   rule->printed().c_str());
            accepted = static_cast<const BooleanValue*>(v)->getBoolean();
        }
        if (accepted)
            return result;
    }
    throw VrxException(rule->attribute(), "The st expression of a rule of production %s failed %d times: %s",
                       name.c_str(), kMaxAttempts, rule->printed().c_str());
}

Graph* Deriver::deriveNode(const RuleNode& node, NodeTable& bindings, NodeTable& freeIdentifiers)
{
    static const std::string kNoProduction;
    DepthGuard nesting(depth, expanding ? *expanding : kNoProduction);
    switch (node.kind()) {
    case RuleNode::Identifier: {
        const std::string text = node.name();
        if (auto it = bindings.find(text); it != bindings.end())
            return it->second;
        if (auto it = freeIdentifiers.find(text); it != freeIdentifiers.end())
            return it->second;
        Graph* g = createNode();
        g->setKind(Graph::Variable);
        g->setName(text);
        freeIdentifiers[text] = g;
        return g;
    }
    case RuleNode::Number:
    case RuleNode::String:
    case RuleNode::Boolean: {
        Graph* g = createNode();
        g->setKind(Graph::Literal);
        if (node.value())
            g->setValue(*node.value());
        return g;
    }
    case RuleNode::Invocation: {
        const std::string name = node.name();
        std::vector<Graph*> arguments;
        if (node.childCount() > 0) {
            const RuleNode* list = node.child(0);
            for (unsigned i = 0; i < list->childCount(); ++i)
                arguments.push_back(deriveNode(*list->child(i), bindings, freeIdentifiers));
        }
        if (grammar->hasProduction(name) && !grammar->getProduction(name)->isFunction())
            return expandProduction(name, arguments, freeIdentifiers);
        Graph* g = createNode();
        g->setKind(Graph::Call);
        for (Graph* a : arguments)
            g->addChild(a);
        g->setName(name);
        return g;
    }
    case RuleNode::Eager: {
        Graph* sub = deriveNode(*node.child(0), bindings, freeIdentifiers);
        std::unique_ptr<Value> value(evaluateProgram(*environment, *sub, true));
        if (!value)
            throw VrxException(const_cast<RuleNode&>(node).attribute(), "The eager expression yields no value.");
        Graph* g = createNode();
        g->setKind(Graph::Literal);
        g->setValue(*value);
        return g;
    }
    case RuleNode::Binding: {
        Graph* sub = deriveNode(*node.child(0), bindings, freeIdentifiers);
        environment->setVariable(node.name(), GraphProgramValue(*sub));
        return sub;
    }
    case RuleNode::ExpressionList:
    default:
        throw VrxException(const_cast<RuleNode&>(node).attribute(),
                           "Parse tree corrupt: the expression list should not be present in parse tree.");
    }
}

} // namespace Vrx
