#pragma once
// Derives feature programs from a parsed grammar: for each production it meets it draws one
// rule (weighted, filtered by "if", re-derived until "st" holds), expands the productions the
// rule invokes and leaves calls of built-ins and function productions as call nodes. Eager
// parts and rule attributes run during the derivation against the caller's environment.
//
// Derivations are bounded: the derivation nests at most kMaxDepth levels deep, counting every
// production expansion and every operator or call nested inside a rule, a rule body is tried
// at most kMaxAttempts times and one derivation makes at most kMaxNodes nodes (a rule that
// expands two productions, each expanding two more, doubles at every level), so a grammar that
// never finishes, nests too deeply for the stack or grows without end raises instead of
// running away. All the code a derivation runs counts as one evaluation against the bounds of
// ControlOperators.h.
// A failed derivation frees what it built and leaves the environment's scopes as it found them;
// a failed construction leaves no function value in the environment that holds a deleted function.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "classifier/vrx/ControlOperators.h"
#include "classifier/vrx/Environment.h"
#include "classifier/vrx/Grammar.h"
#include "classifier/vrx/Graph.h"

namespace Vrx {

class Deriver {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxAttempts = 1000;
    static constexpr size_t kMaxNodes = size_t(1) << 12;

    // Both are borrowed and must outlive the engine. Derives every function production and
    // binds it in the environment as a function value.
    Deriver(Grammar& grammar, Environment& environment);
    Deriver(const Deriver&) = delete;
    Deriver& operator=(const Deriver&) = delete;
    ~Deriver();

    // A new program tree owned by the caller.
    Graph* derive(const std::string& productionName);
    // The name the learning engine and the feature generator use for the same call.
    Graph* generate(const std::string& productionName) { return derive(productionName); }

    const std::vector<UserFunction*>& userFunctions() const { return functions; }

private:
    using NodeTable = std::map<std::string, Graph*>;

    void defineUserFunctions();
    void deleteUserFunctions();
    // Empties the environment's function values that hold the engine's user functions.
    void forgetUserFunctions();
    Graph* expandProduction(const std::string& name, const std::vector<Graph*>& arguments, NodeTable& freeIdentifiers);
    Graph* deriveNode(const RuleNode& node, NodeTable& bindings, NodeTable& freeIdentifiers);
    // The literal value of a derived attribute.
    const Value* clauseValue(const RuleNode& clause, NodeTable& bindings, NodeTable& freeIdentifiers);
    Graph* createNode();

    Grammar* grammar;
    Environment* environment;
    std::set<Graph*> nodes;
    int32_t nodeCounter = 0;
    std::vector<UserFunction*> functions;
    int depth = 0;
    // The production being expanded, named when the derivation nests too deeply.
    const std::string* expanding = nullptr;
};

using Interpreter = Deriver;
using ProgramGenerator = Deriver;

} // namespace Vrx
