/*
 * Builds, copies, compares, prints and clears operator graphs. Each node shows its value through
 * data, while held keeps that value alive, or is empty when the value is borrowed, so the two
 * fields have to change together. Nodes can have several parents, so conversion, comparison,
 * printing and clearing each remember what they have already handled.
 */
#include "classifier/corrig/OpGraph.h"

#include <cstdarg>
#include <sstream>
#include <utility>

#include "classifier/corrig/OpFunc.h"
#include "classifier/vrx/Function.h"

namespace Corrig {

OpGraphException::OpGraphException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

OpGraph::OpGraph()
{
    setOwnsSubtree(true);
}

OpGraph::OpGraph(const std::string& name) : Vrx::Graph(name)
{
    setOwnsSubtree(true);
}

OpGraph::OpGraph(const OpGraph& source) : Fenwar::Serializable(), Vrx::Graph(source)
{
    // The base copies the top node's own data without the virtual hook.
    held = source.held;
    data = source.data;
}

OpGraph::~OpGraph()
{
    // The walk and clearResults follow child pointers, so they run here, before the base
    // destructor. Nodes whose flag is cleared skip this block when they are destroyed themselves.
    if (ownsSubtree()) {
        std::set<Vrx::Graph*> nodes;
        walkTree(nodes);
        for (Vrx::Graph* n : nodes)
            n->setOwnsSubtree(false);
        clearResults();
    }
    held.reset();
    data = nullptr;
}

void OpGraph::copyNodeFrom(const Vrx::Graph& source)
{
    Vrx::Graph::copyNodeFrom(source);
    // A source node that is no OpGraph has no cached value to share, so the copy starts without
    // one.
    const auto* other = dynamic_cast<const OpGraph*>(&source);
    held = other ? other->held : nullptr;
    data = other ? other->data : nullptr;
}

void OpGraph::setData(Vrx::Value* value)
{
    ownData(value);
}

void OpGraph::ownData(Vrx::Value* value)
{
    // Starts a new reference count, so the value must not belong to another shared pointer or to
    // this node already; it would be deleted twice.
    held.reset(value);
    data = value;
}

void OpGraph::shareData(const std::shared_ptr<Vrx::Value>& value)
{
    // A null pointer empties both fields; evaluateNode relies on that to notice an undefined
    // variable.
    held = value;
    data = value.get();
}

void OpGraph::borrowData(Vrx::Value* value)
{
    // With held empty, heldValue gives null for this node, and the value's real owner must keep it
    // alive while data points to it.
    held.reset();
    data = value;
}

OpGraph* OpGraph::getArg(unsigned i)
{
    if (i >= childCount())
        throw OpGraphException("Attempt to get arg %d in OpGraph with %d arg(s)", int(i), int(childCount()));
    // The cast relies on each child being an OpGraph, the type that fromGraph and newNode create.
    return static_cast<OpGraph*>(child(i));
}

const OpGraph* OpGraph::getArg(unsigned i) const
{
    if (i >= childCount())
        throw OpGraphException("Attempt to get arg %d in OpGraph with %d arg(s)", int(i), int(childCount()));
    return static_cast<const OpGraph*>(child(i));
}

namespace {

struct Converter {
    std::map<const Vrx::Graph*, OpGraph*> memo;
    std::vector<std::unique_ptr<OpGraph>> made;

    // Returns null for a kind it cannot convert and leaves the throw to the caller. The memo gives
    // a node with two parents a single converted node; it is filled after the children, so the
    // source must have no cycles.
    OpGraph* convert(const Vrx::Graph& source)
    {
        if (const auto it = memo.find(&source); it != memo.end())
            return it->second;
        OpGraph* node = nullptr;
        switch (source.kind()) {
        case Vrx::Graph::Literal:
            node = keep(new OpGraph());
            node->setKind(Vrx::Graph::Literal);
            if (const Vrx::Value* value = source.value()) {
                // The clone becomes the node's data, which evaluation returns; setValue separately
                // gives the value to the base class.
                node->setData(value->clone());
                node->setValue(*value);
            }
            break;
        case Vrx::Graph::Call:
            node = keep(new OpGraph());
            node->setName(source.name());
            node->setKind(Vrx::Graph::Call);
            for (unsigned i = 0; i < source.childCount(); ++i) {
                OpGraph* child = convert(*source.child(i));
                if (!child)
                    throw OpGraphException("Cannot convert a program node of kind %d", source.child(i)->kind());
                node->addChild(child);
            }
            break;
        case Vrx::Graph::Variable:
            node = keep(new OpGraph(source.name()));
            node->setKind(Vrx::Graph::Variable);
            break;
        default:
            return nullptr;
        }
        memo[&source] = node;
        return node;
    }
    OpGraph* keep(OpGraph* node)
    {
        // While converting, made owns each node singly. With the flag off no node claims its
        // children, so a throw halfway frees what was built through made alone.
        node->setOwnsSubtree(false);
        made.emplace_back(node);
        return node;
    }
};

} // namespace

OpGraph* OpGraph::fromGraph(const Vrx::Graph& top)
{
    Converter converter;
    OpGraph* result = converter.convert(top);
    if (!result)
        throw OpGraphException("Cannot convert a program node of kind %d", top.kind());
    // Each converted node now hangs below result, so ownership passes from the list to the tree:
    // the flags go back on and the pointers are released.
    for (auto& node : converter.made) {
        node->setOwnsSubtree(true);
        (void)node.release();
    }
    return result;
}

bool OpGraph::isFunctionName() const
{
    // Language functions are looked up before operators, in the same order as evaluateCall.
    return Vrx::Function::find(name()) != nullptr;
}

std::string OpGraph::describe()
{
    if (kind() != Vrx::Graph::Call)
        return name();
    if (isFunctionName())
        return "Vrx built-in function " + name() + ".";
    return OpFunc::find(name())->getName();
}

std::string OpGraph::argumentLabel(unsigned i)
{
    if (kind() == Vrx::Graph::Call && !isFunctionName())
        return OpFunc::find(name())->getParamName(static_cast<int32_t>(i));
    return std::to_string(uint64_t(i) + 1);
}

// Node by node in step, each pair of nodes compared once: a node shared by several parents on
// one side is compared with every node it stands against on the other, so a shared call does
// not hide a different argument in its second place.
bool OpGraph::equals(const OpGraph& other) const
{
    if (name() != other.name())
        return false;
    using Pair = std::pair<const Vrx::Graph*, const Vrx::Graph*>;
    std::set<Pair> compared{{this, &other}};
    std::vector<Pair> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [mine, theirs] = pending.back();
        pending.pop_back();
        // Equal child counts are established first, as the loop below uses one index for both
        // nodes.
        if (!mine->equalsNode(*theirs) || mine->childCount() != theirs->childCount())
            return false;
        for (unsigned i = 0; i < mine->childCount(); ++i) {
            const Vrx::Graph* a = mine->child(i);
            const Vrx::Graph* b = theirs->child(i);
            if (!a || !b) {
                if (a != b)
                    return false;
                continue;
            }
            // Pairs are recorded when queued, so none waits twice: graphs of 3 and 4 nodes cost at
            // most 12 comparisons.
            if (compared.insert({a, b}).second)
                pending.push_back({a, b});
        }
    }
    return true;
}

void OpGraph::buildDescription(std::vector<std::string>& lines, std::map<const OpGraph*, size_t>& index)
{
    if (kind() != Vrx::Graph::Call)
        throw Fenwar::Exception() << "OpGraph::buildDescription() invoked on non-function OpGraph node";
    // A shared call keeps its first line. For a(b(x), b(x)) with one shared b node, the lines are
    // "b(x)" and "a([1], [1])".
    if (index.count(this))
        return;
    std::ostringstream line;
    // A global locale with digit grouping would otherwise alter line numbers and printed values.
    line.imbue(std::locale::classic());
    line << name() << "(";
    for (unsigned i = 0; i < childCount(); ++i) {
        if (i > 0)
            line << ", ";
        OpGraph* arg = getArg(i);
        switch (arg->kind()) {
        case Vrx::Graph::Literal:
            if (arg->getData())
                arg->getData()->print(line);
            break;
        case Vrx::Graph::Variable:
            line << arg->name();
            break;
        case Vrx::Graph::Call:
            // Recursing first puts the argument's line before this one and fills its index entry;
            // without the entry, index[arg] would insert 0 and print [1].
            arg->buildDescription(lines, index);
            line << "[" << index[arg] + 1 << "]";
            break;
        default:
            throw Fenwar::Exception() << "OpGraph::buildDescription() invoked on non-function OpGraph node";
        }
    }
    line << ")";
    lines.push_back(line.str());
    index[this] = lines.size() - 1;
}

std::ostream& operator<<(std::ostream& os, OpGraph& node)
{
    if (node.kind() == Vrx::Graph::Literal) {
        os << "Literal value: ";
        if (node.getData())
            node.getData()->print(os);
        return os << "\n";
    }
    if (node.kind() == Vrx::Graph::Variable)
        return os << "Variable: " << node.name() << "\n";
    // All lines are collected before any is written, so an exception from buildDescription leaves
    // the stream untouched.
    std::vector<std::string> lines;
    std::map<const OpGraph*, size_t> index;
    node.buildDescription(lines, index);
    for (size_t k = 0; k < lines.size(); ++k)
        os << "[" << k + 1 << "] " << lines[k] << "\n";
    return os;
}

void OpGraph::clearResults()
{
    // Each node once, with an explicit stack: programs share nodes and may nest deeply.
    std::set<const OpGraph*> visited{this};
    std::vector<OpGraph*> pending{this};
    while (!pending.empty()) {
        OpGraph* node = pending.back();
        pending.pop_back();
        // A cached variable would hide a new binding, since evaluate returns data when it is set.
        // In a repeat, the second step would still read 1 from the loop variable's node, because
        // force recomputes just the body's top node.
        if (node->kind() == Vrx::Graph::Variable) {
            node->held.reset();
            node->data = nullptr;
            continue;
        }
        // Literals keep their value: evaluateNode cannot compute it again and throws when it is
        // gone.
        if (node->kind() != Vrx::Graph::Call)
            continue;
        node->held.reset();
        node->data = nullptr;
        for (unsigned i = 0; i < node->childCount(); ++i) {
            OpGraph* child = node->getArg(i);
            if (visited.insert(child).second)
                pending.push_back(child);
        }
    }
}

} // namespace Corrig
