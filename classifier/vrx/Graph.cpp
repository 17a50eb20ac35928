#include "classifier/vrx/Graph.h"

#include <map>

#include "classifier/vrx/VrxException.h"

namespace Vrx {

Graph::Graph() = default;

Graph::Graph(const std::string& name) : nameText(name) {}

Graph::Graph(const Graph& source) : GrammarConstruct(), nameText()
{
    std::set<const Graph*> nodes;
    source.walkTree(nodes);
    nodes.insert(&source);
    std::map<const Graph*, Graph*> copies;
    copies[&source] = this;
    try {
        for (const Graph* n : nodes) {
            Graph*& copy = copies[n];
            if (!copy)
                copy = n->newNode();
            if (copy == this)
                Graph::copyNodeFrom(*n);
            else
                copy->copyNodeFrom(*n);
        }
        for (const Graph* n : nodes) {
            Graph* copy = copies[n];
            for (const Graph* c : n->children)
                copy->children.push_back(copies[c]);
        }
    } catch (...) {
        for (auto& entry : copies) {
            if (entry.second && entry.second != this) {
                entry.second->children.clear();
                delete entry.second;
            }
        }
        children.clear();
        delete valuePtr;
        throw;
    }
}

Graph::~Graph()
{
    if (ownsSubtreeFlag) {
        std::set<Graph*> nodes;
        walkTree(nodes);
        for (Graph* n : nodes)
            n->ownsSubtreeFlag = false;
        for (Graph* n : nodes)
            delete n;
    }
    delete valuePtr;
}

void Graph::copyNodeFrom(const Graph& source)
{
    nameText = source.nameText;
    kindCode = source.kindCode;
    ownsSubtreeFlag = source.ownsSubtreeFlag;
    popsScopeFlag = source.popsScopeFlag;
    idNumber = 0;
    Value* copy = source.valuePtr ? source.valuePtr->clone() : nullptr;
    delete valuePtr;
    valuePtr = copy;
}

Graph* Graph::child(unsigned i)
{
    if (i >= children.size())
        throw VrxException(0, "Graph::child() invoked with index %u of %zu children.", i, children.size());
    return children[i];
}

const Graph* Graph::child(unsigned i) const
{
    if (i >= children.size())
        throw VrxException(0, "Graph::child() invoked with index %u of %zu children.", i, children.size());
    return children[i];
}

void Graph::setChild(unsigned i, Graph* child)
{
    if (i >= children.size())
        throw VrxException(0, "Graph::setChild() invoked with index %u of %zu children.", i, children.size());
    children[i] = child;
}

void Graph::setValue(const Value& v)
{
    Value* copy = v.clone();
    delete valuePtr;
    valuePtr = copy;
}

namespace {

// Collects the nodes below `top` with an explicit stack: a tree read from outside may be far
// deeper than the call stack could follow.
template <class Node>
void collectBelow(Node* top, std::set<Node*>& nodes)
{
    std::vector<Node*> pending{top};
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        for (unsigned i = 0; i < n->childCount(); ++i) {
            Node* c = n->child(i);
            if (nodes.insert(c).second)
                pending.push_back(c);
        }
    }
}

} // namespace

void Graph::walkTree(std::set<Graph*>& nodes)
{
    collectBelow<Graph>(this, nodes);
}

void Graph::walkTree(std::set<const Graph*>& nodes) const
{
    collectBelow<const Graph>(this, nodes);
}

bool Graph::equalsNode(const Graph& other) const
{
    const bool valuesEqual = (!valuePtr && !other.valuePtr) ||
                             (valuePtr && other.valuePtr && valuePtr->equals(*other.valuePtr));
    return valuesEqual && kindCode == other.kindCode && nameText == other.nameText;
}

bool Graph::equalsTree(const Graph& other, std::set<const Graph*>& visited) const
{
    bool result = equalsNode(other) && children.size() == other.children.size();
    for (size_t i = 0; result && i < children.size(); ++i) {
        const Graph* mine = children[i];
        if (visited.insert(mine).second)
            result = mine->equalsTree(*other.children[i], visited);
    }
    return result;
}

bool Graph::equals(const Graph& other) const
{
    std::set<const Graph*> visited;
    return equalsTree(other, visited);
}

void Graph::numberNodes()
{
    std::set<Graph*> seen;
    int next = 1;
    std::vector<Graph*> stack{this};
    seen.insert(this);
    while (!stack.empty()) {
        Graph* n = stack.back();
        stack.pop_back();
        n->idNumber = next++;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
            if (seen.insert(*it).second)
                stack.push_back(*it);
        }
    }
}

void Graph::writeDot(std::ostream& os) const
{
    // Ids are written with to_string: the caller's stream may carry a grouping locale.
    os << "   n" << std::to_string(idNumber);
    switch (kindCode) {
    case Literal:
        os << "[label=\"";
        if (valuePtr)
            valuePtr->print(os);
        os << "\"];";
        break;
    case Call:
        os << "[label=\"" << nameText << "\", style=filled, color=lightgray];";
        break;
    case Variable:
        os << "[label=\"" << nameText << "\"];";
        break;
    default:
        os << "[];";
        break;
    }
    os << std::endl;
    for (size_t i = 0; i < children.size(); ++i) {
        os << "   n" << std::to_string(children[i]->idNumber) << " -> n" << std::to_string(idNumber)
           << "[label=\"" << std::to_string(i + 1) << "\" fontsize=10 labelloc=\"bottom\"];" << std::endl;
    }
}

void writeDotSubtree(std::ostream& os, const Graph& node, std::set<int>& writtenIds)
{
    // Depth first in pre-order, each child's line before its subtree. A node reached again
    // through another parent is not walked again: every id below it is written or taken by
    // then, so the text is the same, but a tree sharing its nodes level by level would be
    // walked once per path. An explicit stack, since a program may nest deeply.
    struct Frame {
        const Graph* node;
        unsigned next;
    };
    std::set<const Graph*> walked;
    std::vector<Frame> pending{{&node, 0}};
    while (!pending.empty()) {
        Frame& frame = pending.back();
        if (frame.next == frame.node->childCount()) {
            pending.pop_back();
            continue;
        }
        const Graph& c = *frame.node->child(frame.next++);
        if (writtenIds.insert(c.id()).second)
            c.writeDot(os);
        if (walked.insert(&c).second)
            pending.push_back({&c, 0});
    }
}

std::ostream& operator<<(std::ostream& os, const Graph& root)
{
    os << "digraph G {" << std::endl;
    root.writeDot(os);
    std::set<int> written;
    writeDotSubtree(os, root, written);
    os << "}" << std::endl;
    return os;
}

} // namespace Vrx
