// The stored form of an operator graph: a header with the node count and the root's index,
// then one object per distinct node, children written as node indices. Nodes are numbered
// depth first in pre-order from the root, so one graph always gives the same text.
#include <algorithm>
#include <limits>

#include "classifier/corrig/OpGraph.h"

namespace Corrig {

namespace {

constexpr const char* kHeaderId = "OpGraphsHeader";
constexpr const char* kNodeId = "OpGraph";

enum StoredCode : int { StoredVariable = 0, StoredLiteral = 1, StoredFunction = 2 };

int32_t readInteger(Fenwar::DataStream& stream, const char* objectId, const char* what)
{
    const std::string token = stream.readRequiredText(objectId);
    int64_t value = 0;
    if (!Fenwar::DataStream::parseNumber(token, value) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        throw OpGraphException("Stored operator graph holds an invalid %s '%s'", what, token.c_str());
    return static_cast<int32_t>(value);
}

// The nodes of one graph being read, by index. Every node is held here, unlinked from any
// owner, until the whole graph has been read and checked; a failed read frees them all.
class NodeTable {
public:
    explicit NodeTable(int32_t count) : count(count) {}

    OpGraph* node(int32_t index, const char* what)
    {
        if (index < 0 || index >= count)
            throw OpGraphException("Stored operator graph names %s %d outside 0 to %d", what, index, count - 1);
        std::unique_ptr<OpGraph>& slot = nodes[index];
        if (!slot) {
            slot = std::make_unique<OpGraph>();
            slot->setOwnsSubtree(false);
        }
        return slot.get();
    }

    void markFilled(int32_t index) { filled.insert(index); }
    bool isFilled(int32_t index) const { return filled.count(index) != 0; }

    // Refuses a node that is its own descendant, and a graph deeper than the walks over it
    // may follow. Iterative, each node once: the text decides the depth and the sharing.
    static void checkShape(const Vrx::Graph& top)
    {
        enum State { Open = 1, Done = 2 };
        struct Frame {
            const Vrx::Graph* node;
            unsigned next;
        };
        std::map<const Vrx::Graph*, int> state;
        std::map<const Vrx::Graph*, int32_t> height;
        std::vector<Frame> path{{&top, 0}};
        state[&top] = Open;
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next < frame.node->childCount()) {
                const Vrx::Graph* c = frame.node->child(frame.next++);
                int& s = state[c];
                if (s == Open)
                    throw OpGraphException("Stored operator graph holds a cycle");
                if (s == Done)
                    continue;
                if (path.size() >= size_t(OpGraph::kMaxDepth))
                    throw OpGraphException("Stored operator graph nests deeper than %d levels", OpGraph::kMaxDepth);
                s = Open;
                path.push_back({c, 0});
                continue;
            }
            int32_t h = 1;
            for (unsigned i = 0; i < frame.node->childCount(); ++i)
                h = std::max(h, height[frame.node->child(i)] + 1);
            if (h > OpGraph::kMaxDepth)
                throw OpGraphException("Stored operator graph nests deeper than %d levels", OpGraph::kMaxDepth);
            height[frame.node] = h;
            state[frame.node] = Done;
            path.pop_back();
        }
    }

    // Hands the nodes reachable from the top to its tree and frees the others.
    void settle(const Vrx::Graph& top)
    {
        std::set<const Vrx::Graph*> reachable;
        top.walkTree(reachable);
        for (auto& entry : nodes) {
            if (entry.second.get() != &top && reachable.count(entry.second.get()))
                (void)entry.second.release();
        }
        nodes.clear();
    }

private:
    int32_t count;
    std::map<int32_t, std::unique_ptr<OpGraph>> nodes;
    std::set<int32_t> filled;
};

void restoreNode(Fenwar::DataStream& stream, NodeTable& table)
{
    stream.beginRestore(kNodeId);
    const int32_t index = readInteger(stream, kNodeId, "node index");
    const int32_t code = readInteger(stream, kNodeId, "node code");
    OpGraph* node = table.node(index, "node");
    table.markFilled(index);
    switch (code) {
    case StoredFunction: {
        node->setKind(Vrx::Graph::Call);
        const std::string name = stream.readText();
        const int32_t children = stream.readCount(kNodeId);
        node->setName(name);
        for (int32_t i = 0; i < children; ++i)
            node->addChild(table.node(readInteger(stream, kNodeId, "child index"), "child"));
        break;
    }
    case StoredVariable:
        node->setKind(Vrx::Graph::Variable);
        node->setName(stream.readText());
        break;
    case StoredLiteral: {
        node->setKind(Vrx::Graph::Literal);
        const int32_t type = readInteger(stream, kNodeId, "value type");
        Vrx::Value* value = nullptr;
        if (type == Vrx::NumberType) {
            double number = 0;
            if (!Fenwar::DataStream::parseNumber(stream.readRequiredText(kNodeId), number))
                throw OpGraphException("Stored operator graph holds an invalid number");
            value = new Vrx::NumberValue(number);
        } else if (type == Vrx::StringType) {
            value = new Vrx::StringValue(stream.readText());
        } else if (type == Vrx::BooleanType) {
            bool truth = false;
            if (!Fenwar::DataStream::parseNumber(stream.readRequiredText(kNodeId), truth))
                throw OpGraphException("Stored operator graph holds an invalid truth value");
            value = new Vrx::BooleanValue(truth);
        }
        if (value) {
            node->setData(value);
            node->setValue(*value);
        }
        break;
    }
    default:
        throw OpGraphException("Stored operator graph holds the unknown node code %d", code);
    }
    stream.endRestore();
}

} // namespace

void OpGraph::recordNode(Fenwar::DataStream& stream, const std::map<const OpGraph*, int>& index) const
{
    stream.beginObject(kNodeId);
    stream << index.at(this);
    switch (kind()) {
    case Vrx::Graph::Call:
        stream << int(StoredFunction);
        stream.writeText(name());
        stream << childCount();
        for (unsigned i = 0; i < childCount(); ++i)
            stream << index.at(getArg(i));
        break;
    case Vrx::Graph::Variable:
        stream << int(StoredVariable);
        stream.writeText(name());
        break;
    case Vrx::Graph::Literal: {
        stream << int(StoredLiteral);
        const Vrx::Value* value = getData();
        const int type = value ? value->typeCode() : 0;
        stream << type;
        if (type == Vrx::NumberType)
            stream << static_cast<const Vrx::NumberValue*>(value)->getNumber();
        else if (type == Vrx::StringType)
            stream.writeText(static_cast<const Vrx::StringValue*>(value)->getValue());
        else if (type == Vrx::BooleanType)
            stream << static_cast<const Vrx::BooleanValue*>(value)->getBoolean();
        break;
    }
    default:
        break;
    }
    stream.endObject();
}

void OpGraph::record(Fenwar::DataStream& stream) const
{
    std::map<const OpGraph*, int> index;
    std::vector<const OpGraph*> order;
    // Pre-order from the root, children in order, with an explicit stack.
    std::vector<const OpGraph*> pending{this};
    while (!pending.empty()) {
        const OpGraph* node = pending.back();
        pending.pop_back();
        if (!index.emplace(node, static_cast<int>(order.size())).second)
            continue;
        order.push_back(node);
        for (unsigned i = node->childCount(); i-- > 0;)
            pending.push_back(node->getArg(i));
    }
    stream.beginObject(kHeaderId);
    stream << order.size() << index.at(this);
    stream.endObject();
    for (const OpGraph* node : order)
        node->recordNode(stream, index);
}

void OpGraph::restore(Fenwar::DataStream& stream)
{
    stream.beginRestore(kHeaderId);
    const int32_t count = readInteger(stream, kHeaderId, "node count");
    const int32_t rootIndex = readInteger(stream, kHeaderId, "root index");
    stream.endRestore();
    if (count < 0)
        throw OpGraphException("Stored operator graph holds the negative node count %d", count);
    if (count == 0)
        return;
    NodeTable table(count);
    OpGraph* top = table.node(rootIndex, "root");
    // Fewer node objects than counted fail where the stream meets what follows the graph.
    for (int32_t i = 0; i < count; ++i)
        restoreNode(stream, table);
    NodeTable::checkShape(*top);
    // The root's state moves into this node (unless no object described it); its children join
    // this node's tree.
    if (table.isFilled(rootIndex)) {
        setKind(top->kind());
        setName(top->name());
    }
    if (top->value())
        setValue(*top->value());
    if (top->data) {
        held = top->held;
        data = top->data;
    }
    for (unsigned i = 0; i < top->childCount(); ++i)
        addChild(top->child(i));
    table.settle(*top);
}

} // namespace Corrig
