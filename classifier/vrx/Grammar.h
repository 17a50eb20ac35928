#pragma once
// A parsed grammar file: productions with their alternative rules, each rule an expression tree
// of rule nodes with optional attributes ("wt" weight, "if" guard, "st" test). The grammar owns
// its productions, a production its rules, a rule its nodes, a node its children and value.
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "classifier/vrx/GrammarConstruct.h"
#include "classifier/vrx/Value.h"

namespace Vrx {

class Node {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;
    virtual std::ostream& print(std::ostream& os) const = 0;

protected:
    std::vector<Node*> children;
};

class RuleNode : public Node, public GrammarConstruct {
public:
    enum Kind : int {
        Identifier = 0,
        Number = 1,
        String = 2,
        Boolean = 3,
        Invocation = 4,
        ExpressionList = 5,
        Eager = 6,
        Binding = 7,
        // The same kinds under the names the derivation engine uses for them.
        NumberLiteral = Number,
        StringLiteral = String,
        BooleanLiteral = Boolean,
        Assignment = Binding,
    };

    explicit RuleNode(int kind);
    ~RuleNode() override;

    int kind() const { return kindCode; }
    // Deletes the current value and owns the new one.
    void setValue(Value* v);
    Value* value() const { return valuePtr; }
    void setParenthesized(bool p) { parenthesized = p; }
    bool isParenthesized() const { return parenthesized; }
    void addChild(RuleNode* child) { children.push_back(child); }
    RuleNode* child(unsigned i) const { return static_cast<RuleNode*>(children.at(i)); }
    unsigned childCount() const { return static_cast<unsigned>(children.size()); }
    // The text of the name a node of kinds 0, 4 and 7 carries.
    std::string name() const;
    std::ostream& print(std::ostream& os) const override;

private:
    int kindCode;
    Value* valuePtr = nullptr;
    bool parenthesized = false;
};

using AttributeMap = std::map<std::string, RuleNode*>;

class Rule : public GrammarConstruct {
public:
    Rule() = default;
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;
    ~Rule() override;

    // Owns the node; a node stored before is kept (it has become the new node's child).
    void setRightHandSide(RuleNode* node) { rhs = node; }
    RuleNode* rightHandSide() const { return rhs; }
    RuleNode* body() const { return rhs; }
    // Takes over the nodes of the map.
    void setAttributes(const AttributeMap& map) { attributes = map; }
    RuleNode* getAttribute(const std::string& name) const;
    RuleNode* clause(const std::string& name) const { return getAttribute(name); }
    std::ostream& print(std::ostream& os) const;
    std::string printed() const;

private:
    RuleNode* rhs = nullptr;
    AttributeMap attributes;
};

class Production : public GrammarConstruct {
public:
    Production() = default;
    Production(const Production&) = delete;
    Production& operator=(const Production&) = delete;
    ~Production() override;

    void setName(std::string n) { nameText = std::move(n); }
    std::string getName() const { return nameText; }
    void setFunction(bool f) { functionFlag = f; }
    bool isFunction() const { return functionFlag; }
    void setPassesArgumentList(bool p) { argumentListFlag = p; }
    bool passesArgumentList() const { return argumentListFlag; }
    void addArgument(std::string n) { argumentNames.push_back(std::move(n)); }
    unsigned argumentCount() const { return static_cast<unsigned>(argumentNames.size()); }
    std::string argumentName(unsigned i) const { return argumentNames.at(i); }
    unsigned parameterCount() const { return argumentCount(); }
    std::string parameter(unsigned i) const { return argumentName(i); }
    void addRule(Rule* r) { rules.push_back(r); }
    unsigned ruleCount() const { return static_cast<unsigned>(rules.size()); }
    Rule* ruleAt(unsigned i) const { return rules.at(i); }
    Rule* rule(unsigned i) const { return ruleAt(i); }

private:
    bool functionFlag = false;
    bool argumentListFlag = false;
    std::string nameText;
    std::vector<Rule*> rules;
    std::vector<std::string> argumentNames;
};

class Grammar : public GrammarConstruct {
public:
    Grammar() = default;
    Grammar(const Grammar&) = delete;
    Grammar& operator=(const Grammar&) = delete;
    ~Grammar() override;

    // Owns the production; a later production of the same name is the one found by name.
    void addProduction(const std::string& name, Production* production);
    bool hasProduction(const std::string& name) const { return byName.count(name) != 0; }
    Production* getProduction(const std::string& name) const { return byName.at(name); }
    unsigned productionCount() const { return static_cast<unsigned>(byName.size()); }
    Production* productionAt(unsigned i) const { return productions.at(i); }

    // Parses a grammar text read from the open stream (left open). All errors the parser
    // recorded come in one VrxException; a text that fails otherwise gives "Syntax error.".
    // status, when given, is set to 0 on success. The caller owns the result.
    static Grammar* parse(FILE* input, int* status, bool trace);

private:
    std::map<std::string, Production*> byName;
    std::vector<Production*> productions;
};

// Picks one of n alternatives in proportion to their weights.
class WeightedChooser {
public:
    explicit WeightedChooser(unsigned n);
    void setWeight(unsigned i, double weight);
    double total();
    // The alternative whose span of the cumulative sums holds fraction × total; the last one
    // when every weight is 0.
    unsigned choose(double fraction);

private:
    void update();
    std::vector<double> weights;
    std::vector<double> sums;
    bool stale = false;
};

using WeightedChoice = WeightedChooser;

} // namespace Vrx
