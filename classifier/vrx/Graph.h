#pragma once
// Program trees of the language: literal, call and variable nodes. A node may be the child of
// several parents (no cycles); destruction, deep copy, comparison and the Graphviz form handle
// a shared node once. The root owns the tree unless its ownership flag is cleared.
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "classifier/vrx/GrammarConstruct.h"
#include "classifier/vrx/Value.h"

namespace Vrx {

class Graph : public GrammarConstruct {
public:
    enum Kind : int { Literal = 0, Call = 1, Variable = 2 };

    Graph();
    explicit Graph(const std::string& name);
    // A deep copy of the tree below source; shared nodes stay shared, every id is 0.
    Graph(const Graph& source);
    Graph& operator=(const Graph&) = delete;
    ~Graph() override;

    virtual Graph* newNode() const { return new Graph(); }
    virtual Graph* clone() const { return new Graph(*this); }
    // Copies the node's own data (not its children); the id becomes 0.
    virtual void copyNodeFrom(const Graph& source);
    virtual bool popsScope() const { return popsScopeFlag; }
    virtual void setPopsScope(bool pops) { popsScopeFlag = pops; }
    virtual std::string describe() { return name(); }
    virtual std::string argumentLabel(unsigned i) { return std::to_string(i + 1); }
    virtual void addChild(Graph* child) { children.push_back(child); }
    // VrxException when i is not below childCount().
    virtual Graph* child(unsigned i);
    virtual const Graph* child(unsigned i) const;
    virtual unsigned childCount() const { return static_cast<unsigned>(children.size()); }
    // The child replaced is left to the caller.
    virtual void setChild(unsigned i, Graph* child);
    virtual int& kind() { return kindCode; }
    int kind() const { return kindCode; }
    virtual void setKind(const int& k) { kindCode = k; }
    virtual int& id() { return idNumber; }
    int id() const { return idNumber; }
    virtual void setId(const int& i) { idNumber = i; }
    virtual Value* value() { return valuePtr; }
    virtual const Value* value() const { return valuePtr; }
    // Stores a clone; the caller keeps v.
    virtual void setValue(const Value& v);
    virtual std::string& name() { return nameText; }
    const std::string& name() const { return nameText; }
    virtual void setName(const std::string& n) { nameText = n; }
    // The node's Graphviz line, then one edge line per child.
    virtual void writeDot(std::ostream& os) const;
    virtual bool equalsTree(const Graph& other, std::set<const Graph*>& visited) const;
    virtual bool equals(const Graph& other) const;
    virtual bool equalsNode(const Graph& other) const;
    // Every node reachable below the receiver, each once (the receiver not included).
    virtual void walkTree(std::set<Graph*>& nodes);
    virtual void walkTree(std::set<const Graph*>& nodes) const;
    virtual void setOwnsSubtree(bool owns) { ownsSubtreeFlag = owns; }
    virtual bool ownsSubtree() const { return ownsSubtreeFlag; }

    // Gives the nodes below and including the receiver the ids 1, 2, ... in depth-first order,
    // so that a copied tree prints whole.
    void numberNodes();

private:
    bool ownsSubtreeFlag = true;
    std::string nameText = "NIL";
    int kindCode = Variable;
    std::vector<Graph*> children;
    Value* valuePtr = nullptr;
    int idNumber = 0;
    bool popsScopeFlag = false;
};

// The Graphviz digraph of the tree.
std::ostream& operator<<(std::ostream& os, const Graph& root);
void writeDotSubtree(std::ostream& os, const Graph& node, std::set<int>& writtenIds);

} // namespace Vrx
