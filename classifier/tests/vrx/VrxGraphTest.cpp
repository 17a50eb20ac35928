/*
 * Builds small trees by hand and checks what a graph node promises: its defaults, who deletes it,
 * how it is copied, what counts as equal, and the text it prints for Graphviz. Nodes are made with
 * new and handed to a parent through addChild, so holding the root in a unique_ptr is enough to
 * free the tree. Several tests put one node under two parents, because deletion, copying,
 * comparison and printing must then handle it once rather than once per parent.
 */
#include <memory>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "VrxTestSupport.h"
#include "classifier/vrx/Graph.h"

using namespace Vrx;
using namespace vrx_test;

namespace {

// Counts its destructions and copies itself into its own class.
class CountedNode : public Graph {
public:
    // The counter is borrowed and is written in the destructor, so it must outlive every node that
    // points at it, copies included.
    explicit CountedNode(int* deaths) : deaths(deaths) {}
    ~CountedNode() override { ++*deaths; }
    // Passes the same counter on, so a node made this way is counted with the rest.
    Graph* newNode() const override { return new CountedNode(deaths); }
    Graph* clone() const override { return new CountedNode(*this); }
    int* deaths;
};

// Returns a bare pointer; the caller must give it to a parent or a unique_ptr. The kind is a plain
// int so that a test can also pass a number outside the usual kinds.
Graph* node(int kind, const std::string& name, int id)
{
    auto* g = new Graph(name);
    g->setKind(kind);
    g->setId(id);
    return g;
}

// Literals made here share the name "NIL", so two of them differ for equals only through their
// value. The NumberValue is a temporary, which works because setValue stores a copy.
Graph* literal(double x, int id)
{
    Graph* g = node(Graph::Literal, "NIL", id);
    g->setValue(NumberValue(x));
    return g;
}

} // namespace

TEST(VrxGraphTest, DefaultNode)
{
    const Graph g;
    EXPECT_EQ(g.name(), "NIL");
    EXPECT_EQ(g.kind(), Graph::Variable);
    EXPECT_EQ(g.childCount(), 0u);
    EXPECT_EQ(g.value(), nullptr);
    EXPECT_EQ(g.id(), 0);
    EXPECT_FALSE(g.popsScope());
    EXPECT_TRUE(g.ownsSubtree());
    // A second, non-const node is needed because attribute() is written through the reference it
    // returns.
    Graph h;
    EXPECT_EQ(h.attribute(), 0);
    h.attribute() = 12;
    EXPECT_EQ(h.attribute(), 12);
    // Labels count from one while child indexes count from zero: child 0 is labelled "1".
    EXPECT_EQ(h.argumentLabel(0), "1");
    EXPECT_EQ(h.describe(), "NIL");
}

TEST(VrxGraphTest, ASharedNodeIsDeletedOnceAndCopiedOnce)
{
    // Declared outside the block so that it is still alive when the destructors in the block add
    // to it.
    int deaths = 0;
    {
        auto root = std::make_unique<CountedNode>(&deaths);
        root->setKind(Graph::Call);
        root->setName("_add");
        auto* left = new CountedNode(&deaths);
        auto* right = new CountedNode(&deaths);
        auto* shared = new CountedNode(&deaths);
        shared->setKind(Graph::Literal);
        shared->setValue(NumberValue(5));
        left->addChild(shared);
        right->addChild(shared);
        root->addChild(left);
        root->addChild(right);

        const std::unique_ptr<Graph> copy(root->clone());
        EXPECT_NE(dynamic_cast<CountedNode*>(copy.get()), nullptr);
        // The copy keeps the shape of the source: both parents point at one copied node, not at
        // two equal ones.
        EXPECT_EQ(copy->child(0)->child(0), copy->child(1)->child(0));
        EXPECT_NE(copy->child(0)->child(0), shared);
        // Nodes below the root must keep their class too. A copy made of plain Graph nodes would
        // fail here and would also leave the death count short.
        EXPECT_NE(dynamic_cast<CountedNode*>(copy->child(0)->child(0)), nullptr);
        // The value is duplicated with its node; if both trees held one pointer, it would be freed
        // twice when they go.
        EXPECT_NE(copy->child(0)->child(0)->value(), shared->value());
        EXPECT_TRUE(copy->equals(*root));
        std::set<Graph*> nodes;
        copy->walkTree(nodes);
        // The tree has four distinct nodes. The set holds the shared one once although two paths
        // reach it, and walkTree is expected to report three in total.
        EXPECT_EQ(nodes.size(), 3u);
        for (Graph* n : nodes)
            EXPECT_EQ(n->id(), 0);
        // Copying must not destroy any counted node, neither one of the source nor a temporary.
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 8);  // four nodes in each tree, the shared one once each
}

TEST(VrxGraphTest, StructuralEquality)
{
    // Each call builds a fresh f(2, x), so every case below changes one thing in a new tree and
    // leaves the others as they were.
    auto make = [] {
        Graph* root = node(Graph::Call, "f", 1);
        root->addChild(literal(2, 2));
        root->addChild(node(Graph::Variable, "x", 3));
        return std::unique_ptr<Graph>(root);
    };
    const auto a = make();
    EXPECT_TRUE(a->equals(*a));
    EXPECT_TRUE(a->equals(*make()));
    const std::unique_ptr<Graph> copy(a->clone());
    EXPECT_TRUE(a->equals(*copy));

    auto b = make();
    b->child(0)->setValue(NumberValue(3));
    EXPECT_FALSE(a->equals(*b));
    b = make();
    b->child(1)->setKind(Graph::Call);
    EXPECT_FALSE(a->equals(*b));
    b = make();
    b->child(1)->setName("y");
    EXPECT_FALSE(a->equals(*b));
    b = make();
    b->child(1)->addChild(node(Graph::Variable, "z", 4));
    EXPECT_FALSE(a->equals(*b));
    b = make();
    // Id and scope flag are not part of equality: the tree still equals the original with both
    // changed.
    b->child(0)->setId(99);
    b->setPopsScope(true);
    EXPECT_TRUE(a->equals(*b));
    EXPECT_FALSE(Graph("x").equals(*std::unique_ptr<Graph>(literal(1, 0))));

    // A shared node met a second time is not compared again.
    Graph* shared = node(Graph::Variable, "s", 5);
    std::unique_ptr<Graph> withShared(node(Graph::Call, "g", 6));
    withShared->addChild(shared);
    withShared->addChild(shared);
    // The second children differ in name, yet the result is true. The walk compares "s" with "s"
    // at position 0, then meets the same left-hand node again at position 1 and skips it without
    // looking at "different".
    std::unique_ptr<Graph> other(node(Graph::Call, "g", 6));
    other->addChild(node(Graph::Variable, "s", 5));
    other->addChild(node(Graph::Variable, "different", 7));
    EXPECT_TRUE(withShared->equals(*other));
}

TEST(VrxGraphTest, SetValueAndSetChild)
{
    Graph g;
    const NumberValue five(5);
    g.setValue(five);
    EXPECT_NE(g.value(), &five);
    // Assigns the node its own value, so setValue has to copy the argument before it frees the old
    // value; the other order would read freed memory.
    g.setValue(*g.value());
    EXPECT_TRUE(g.value()->equals(five));

    Graph parent("p");
    auto* first = new Graph("a");
    parent.addChild(first);
    // setChild hands the old child back to whoever holds it. This pointer frees "a", and it has
    // to, since the parent no longer will.
    const std::unique_ptr<Graph> keep(first);
    parent.setChild(0, new Graph("b"));
    EXPECT_EQ(keep->name(), "a");  // not deleted
    EXPECT_EQ(parent.child(0)->name(), "b");
    // A try block instead of EXPECT_THROW, because the line number inside the exception is checked
    // as well.
    try {
        parent.child(1);
        ADD_FAILURE();
    } catch (const VrxException& e) {
        EXPECT_EQ(e.getLines(), std::vector<int32_t>{0});
    }
    // The parent has one child, so index 1 is past the end: setChild replaces an existing child
    // and does not append.
    EXPECT_THROW(parent.setChild(1, nullptr), VrxException);
}

TEST(VrxGraphTest, GraphvizForm)
{
    std::unique_ptr<Graph> root(node(Graph::Call, "_add", 1));
    root->addChild(node(Graph::Variable, "x", 2));
    root->addChild(node(Graph::Variable, "y", 3));
    std::ostringstream out;
    out << *root;
    // Edges run from child to parent, labelled with the argument position. A node's own line comes
    // first, then the edges from its children, then the children's lines.
    EXPECT_EQ(out.str(),
              "digraph G {\n"
              "   n1[label=\"_add\", style=filled, color=lightgray];\n"
              "   n2 -> n1[label=\"1\" fontsize=10 labelloc=\"bottom\"];\n"
              "   n3 -> n1[label=\"2\" fontsize=10 labelloc=\"bottom\"];\n"
              "   n2[label=\"x\"];\n"
              "   n3[label=\"y\"];\n"
              "}\n");

    // A node under two parents: one node line, two edge lines.
    std::unique_ptr<Graph> top(node(Graph::Call, "f", 1));
    Graph* a = node(Graph::Call, "a", 2);
    Graph* b = node(Graph::Call, "b", 3);
    Graph* shared = literal(0.5, 4);
    a->addChild(shared);
    b->addChild(shared);
    top->addChild(a);
    top->addChild(b);
    std::ostringstream dot;
    dot << *top;
    const std::string text = dot.str();
    auto count = [&](const std::string& piece) {
        size_t n = 0;
        // Moves on by one character after a match, so overlapping matches would count as well.
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    };
    // The label is the literal's value, not its name "NIL".
    EXPECT_EQ(count("   n4[label=\"0.5\"];\n"), 1u);
    EXPECT_EQ(count("   n4 -> "), 2u);

    // A node of kind 7 gets an empty attribute list, and its name "q" does not appear.
    std::unique_ptr<Graph> odd(node(7, "q", 9));
    std::ostringstream oddOut;
    oddOut << *odd;
    EXPECT_EQ(oddOut.str(), "digraph G {\n   n9[];\n}\n");
}

TEST(VrxGraphTest, GraphvizFormOfNodesSharedAtEveryLevel)
{
    // n1 = _add(n2, n2), n2 = _add(n3, n3), ... n61 = 1: 2^60 paths, each node written once
    // in the order of the first path that reaches it.
    std::unique_ptr<Graph> top(node(Graph::Call, "_add", 1));
    Graph* level = top.get();
    std::string expected = "digraph G {\n";
    // Builds the tree and the expected text side by side. For id 2 it adds n2 twice under n1, then
    // writes the line of n1 and the edges "n2 -> n1" labelled 1 and 2. A printer that followed
    // each path would not finish; one that remembers visited nodes writes 61 node lines.
    for (int id = 2; id <= 61; ++id) {
        Graph* next = id == 61 ? literal(1, id) : node(Graph::Call, "_add", id);
        level->addChild(next);
        level->addChild(next);
        expected += "   n" + std::to_string(id - 1) + "[label=\"_add\", style=filled, color=lightgray];\n";
        for (const char* position : {"1", "2"})
            expected += "   n" + std::to_string(id) + " -> n" + std::to_string(id - 1) + "[label=\"" + position +
                        "\" fontsize=10 labelloc=\"bottom\"];\n";
        // Goes one level down; top still owns the whole chain.
        level = next;
    }
    expected += "   n61[label=\"1\"];\n}\n";
    std::ostringstream out;
    out << *top;
    EXPECT_EQ(out.str(), expected);
}
