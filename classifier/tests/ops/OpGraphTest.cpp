// Operator graphs: conversion, description, evaluation with its control forms and caches, and
// the stored form.
#include <sstream>

#include "classifier/corrig/OpGraph.h"
#include "classifier/corrig/TestOps.h"
#include "classifier/tests/StoredGraphText.h"
#include "classifier/tests/ops/OpsTestSupport.h"
#include "classifier/vrx/Environment.h"

using namespace ops_test;
using Corrig::OpGraph;
using Corrig::OpGraphException;

namespace {

using Node = Vrx::Graph;

// The node builders switch ownership off because one node may hang under several parents. If each
// parent owned its children, a shared node would be deleted more than once.
Node* var(const std::string& name)
{
    auto* n = new Node(name);
    n->setKind(Node::Variable);
    n->setOwnsSubtree(false);
    return n;
}
Node* lit(const Vrx::Value& value)
{
    auto* n = new Node();
    n->setKind(Node::Literal);
    n->setValue(value);
    n->setOwnsSubtree(false);
    return n;
}
Node* num(double x) { return lit(Vrx::NumberValue(x)); }
// Children keep the order of the list, which is the order of the arguments. The same pointer may
// appear more than once; that is how the tests below build a shared subexpression.
Node* call(const std::string& name, std::vector<Node*> children)
{
    auto* n = new Node(name);
    n->setKind(Node::Call);
    n->setOwnsSubtree(false);
    for (Node* c : children)
        n->addChild(c);
    return n;
}
// The source tree is owned by its top; the converted graph by the returned pointer.
std::unique_ptr<OpGraph> convert(Node* top)
{
    // Ownership is switched on at the root alone. The source tree is deleted when this function
    // returns, so node pointers kept by a caller are dangling afterwards and a tree can be
    // converted only once.
    top->setOwnsSubtree(true);
    const std::unique_ptr<Node> source(top);
    return std::unique_ptr<OpGraph>(OpGraph::fromGraph(*source));
}

struct Counter : Corrig::TestOps::NumericOp {
    Counter() : NumericOp("countCalls") {}
    // Returns the number of the call, so a repeated computation shows both in the counter and in
    // the value. The method is const, which is why the counter is mutable.
    double compute(const std::vector<double>&) const override { return double(++calls); }
    mutable int calls = 0;
};
Counter& counter()
{
    // The operator table keeps a pointer to the operator and never drops it, so the object has to
    // be static. It is built, and thereby registered, at the first call of this function.
    static Counter op;
    return op;
}

std::string printedValue(const Vrx::Value* v) { return v ? Vrx::printed(*v) : "<null>"; }

std::string evaluateText(OpGraph& graph, Vrx::Environment& env)
{
    // Without this the graph would hand back the result cached by an earlier evaluation. The value
    // returned below stays with the graph and must not be deleted by the caller.
    graph.clearResults();
    return printedValue(graph.evaluate(env, false));
}

std::string recorded(const OpGraph& graph)
{
    std::ostringstream os;
    Fenwar::DataStream stream;
    stream.openOutput(os);
    graph.record(stream);
    // The text is taken only after the stream is closed, so nothing it may still hold is lost.
    stream.close();
    return os.str();
}

using stored_graph::restored;

} // namespace

TEST(OpGraph, ControlFormsAndCalls)
{
    Vrx::Environment env;
    // The count 2.7 is cut to 2, and k takes the values 1 and 2. The body must be computed anew in
    // each round: a cached first result would give list(1, 1). The variable keeps its last value
    // in the environment, as the check after this one shows.
    auto repeat = convert(call("repeat", {var("k"), num(2.7), call("square", {var("k")})}));
    EXPECT_EQ(evaluateText(*repeat, env), "list(1, 4)");
    EXPECT_EQ(printedValue(env.getVariable("k")), "2");

    // Evaluating the third argument would throw for the undefined variable, so a result of 1 shows
    // that the branch not taken is left alone.
    auto untaken = convert(call("if", {lit(Vrx::BooleanValue(true)), num(1), var("undefined")}));
    EXPECT_EQ(evaluateText(*untaken, env), "1");

    // The first argument is taken as a function name and not looked up as a variable; no variable
    // called square is set in env.
    auto map = convert(call("map", {var("square"), call("list", {num(2), num(3)})}));
    EXPECT_EQ(evaluateText(*map, env), "list(4, 9)");

    // "_add" is a language function; an operator of the same name stays hidden behind it.
    static Counter hidden;
    Corrig::OpFunc::registry()->add(&hidden);
    struct Shadow : Corrig::TestOps::NumericOp {
        Shadow() : NumericOp("_add") {}
        // The 99 marks a call that reached the operator, while the language function gives 1 + 2 =
        // 3.
        double compute(const std::vector<double>&) const override { return 99; }
    };
    static Shadow shadow;
    auto add = convert(call("_add", {num(1), num(2)}));
    EXPECT_EQ(evaluateText(*add, env), "3");
}

TEST(OpGraph, ASharedSubexpressionIsComputedOncePerPass)
{
    Node* shared = call("countCalls", {});
    auto graph = convert(call("sum", {shared, shared, call("negate", {shared})}));
    Vrx::Environment env;
    // Reading the count first also makes sure that the operator is registered before the graph is
    // evaluated.
    const int before = counter().calls;
    Vrx::Value* first = graph->evaluate(env, false);
    EXPECT_EQ(counter().calls, before + 1);
    // The second evaluation returns the very same pointer, so the cached value is reused rather
    // than copied.
    EXPECT_EQ(graph->evaluate(env, false), first);
    EXPECT_EQ(counter().calls, before + 1);
    // Clearing starts a new pass, in which the shared call runs once more, not once for each of
    // its three uses.
    graph->clearResults();
    graph->evaluate(env, false);
    EXPECT_EQ(counter().calls, before + 2);
}

TEST(OpGraph, EvaluationErrors)
{
    struct Case {
        Node* program;
        std::string message;
    };
    const Case cases[] = {
        {call("if", {num(1), num(2), num(3)}), "Conditional expression for if must evaluate to a boolean."},
        {call("if", {num(1)}), "An if statement must be of the form if(cond_expr, true_expr, false_expr)."},
        {call("repeat", {num(1), num(2), num(3)}), "The first argument to repeat must be a global variable."},
        {call("repeat", {var("k"), lit(Vrx::StringValue("x")), num(3)}),
         "The second argument to repeat must evaluate to a number."},
        {call("map", {num(1), call("list", {})}), "The first argument to map must be a function name."},
        {call("map", {var("square"), num(1)}), "The second argument to map must evaluate to a list."},
        {call("sum", {var("nothing")}), "Undefined variable nothing."},
        {call("x", {}), "Cannot execute symbol x because it's not a function."},
    };
    // convert takes over each program, so the raw pointers in the table are used exactly once.
    for (const auto& c : cases) {
        auto graph = convert(c.program);
        Vrx::Environment env;
        // With x set to a number, the call of x fails because the variable is no function. A name
        // that is not in the environment, like noSuchOp further down, goes on to the operator
        // table and fails there with another exception type.
        env.setVariable("x", Vrx::NumberValue(1));
        EXPECT_EQ(thrownMessage<OpGraphException>([&] { graph->evaluate(env, false); }), c.message);
    }
    auto bogus = std::make_unique<OpGraph>();
    bogus->setKind(3);
    Vrx::Environment env;
    EXPECT_EQ(thrownMessage<OpGraphException>([&] { bogus->evaluate(env, false); }), "Can't handle bogus node!");
    auto empty = std::make_unique<OpGraph>();
    empty->setKind(Node::Literal);
    EXPECT_EQ(thrownMessage<OpGraphException>([&] { empty->evaluate(env, false); }), "No data for literal!");
    auto unknown = convert(call("noSuchOp", {}));
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { unknown->evaluate(env, false); }),
              "Invalid image processing operation: noSuchOp");
}

TEST(OpGraph, ImageProgramDescribesAndCopiesSafely)
{
    Node* bandCall = call("band", {var("IMAGE"), num(0), num(1)});
    auto graph = convert(call("sub", {bandCall, call("gaussSmooth", {bandCall, num(2)})}));
    std::ostringstream os;
    os << *graph;
    // Each call gets a number once its arguments have theirs, so lines refer only to earlier ones.
    // The shared band call is listed once and named [1] in both places.
    EXPECT_EQ(os.str(), "[1] band(IMAGE, 0, 1)\n[2] gaussSmooth([1], 2)\n[3] sub([1], [2])\n");
    EXPECT_EQ(graph->describe(), "Subtracts two images, i.e. r=a-b where a>b, 0 otherwise.");
    EXPECT_EQ(graph->getArg(1)->argumentLabel(1), "2");
    EXPECT_EQ(thrownMessage<OpGraphException>([&] { graph->getArg(2); }),
              "Attempt to get arg 2 in OpGraph with 2 arg(s)");

    Vrx::Environment env;
    env.setVariable("IMAGE", Corrig::ImageValue(constantImage(12, 10, 3)));
    // The nodes now hold results, so the clone is taken from a graph with filled caches.
    graph->evaluate(env, false);
    std::unique_ptr<Vrx::Graph> copy(graph->clone());
    auto& copied = static_cast<OpGraph&>(*copy);
    EXPECT_TRUE(copied.equals(*graph));
    // The original drops its results and is then destroyed. The image read from the copy
    // afterwards must therefore be kept alive by the copy itself.
    graph->clearResults();
    graph.reset();
    auto* value = dynamic_cast<Corrig::ImageValue*>(copied.getData());
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->getImage(), nullptr);
    EXPECT_EQ(value->getImage()->getWidth(), 6);
    // Smoothing a constant leaves it unchanged, so the difference is 0.
    EXPECT_NEAR(at(*value->getImage(), 3, 3), 0.0f, 1e-5);
}

TEST(OpGraph, EqualityComparesEveryArgumentOfASharedNode)
{
    // One graph uses a shared call twice; the other has two calls that differ in the second use.
    Node* shared = call("band", {var("IMAGE"), num(0), num(1)});
    // The first arguments of twice and distinct match; only the second differ, in band 0 against
    // band 1. A comparison that skipped a node it had already visited would call the two equal.
    // Both directions are checked because the shared node may be on either side.
    auto twice = convert(call("sub", {shared, shared}));
    auto distinct = convert(call("sub", {call("band", {var("IMAGE"), num(0), num(1)}),
                                         call("band", {var("IMAGE"), num(1), num(1)})}));
    EXPECT_FALSE(twice->equals(*distinct));
    EXPECT_FALSE(distinct->equals(*twice));
    // The same shape with and without sharing is the same program.
    auto unshared = convert(call("sub", {call("band", {var("IMAGE"), num(0), num(1)}),
                                         call("band", {var("IMAGE"), num(0), num(1)})}));
    EXPECT_TRUE(twice->equals(*unshared));
    EXPECT_TRUE(unshared->equals(*twice));
}

TEST(OpGraphStorage, RoundTripKeepsSharingAndText)
{
    Node* shared = call("square", {var("x")});
    auto graph = convert(call("sum", {shared, shared, num(0.25), lit(Vrx::StringValue("a b")),
                                      lit(Vrx::BooleanValue(true))}));
    // The six nodes are numbered sum 0, square 1, x 2, 0.25 3, the string 4 and the boolean 5. An
    // object lists its index, its node code and, for the call, its name, the number of children
    // and their indices; the shared square therefore appears as 1 1.
    const std::string text = recorded(*graph);
    // Pre-order from the root: the text does not depend on where the nodes live.
    EXPECT_NE(text.find("<obj id=\"OpGraphsHeader\">6 0 "), std::string::npos) << text;
    EXPECT_NE(text.find("<obj id=\"OpGraph\">0 2 sum 5 1 1 3 4 5 "), std::string::npos) << text;
    EXPECT_NE(text.find("<obj id=\"OpGraph\">4 1 2 a&nbsp;b "), std::string::npos) << text;
    EXPECT_NE(text.find("<obj id=\"OpGraph\">5 1 3 1 "), std::string::npos) << text;
    auto back = restored(text);
    EXPECT_TRUE(back->equals(*graph));
    // Pointer equality shows that the two arguments are one node again and not two equal copies.
    EXPECT_EQ(back->getArg(0), back->getArg(1));
    EXPECT_EQ(printedValue(back->getArg(3)->getData()), "\"a b\"");
    EXPECT_EQ(recorded(*back), text);
    std::unique_ptr<Vrx::Graph> copy(back->clone());
    EXPECT_EQ(recorded(static_cast<OpGraph&>(*copy)), text);
    Vrx::Environment env;
    env.setVariable("x", Vrx::NumberValue(3));
    // Only the first argument is evaluated, 3 squared being 9; the whole sum would be refused
    // because of its string argument.
    EXPECT_EQ(printedValue(back->getArg(0)->evaluate(env, false)), "9");

    // Numbers are stored with six significant digits. 0.1234567 comes back as 0.123457, which is
    // enough to make the restored graph unequal to its source.
    auto precise = convert(call("sum", {num(0.1234567), num(0.0000001)}));
    const std::string six = recorded(*precise);
    EXPECT_NE(six.find(" 1 1 0.123457 "), std::string::npos) << six;
    EXPECT_NE(six.find(" 1 1 1e-07 "), std::string::npos) << six;
    auto sixBack = restored(six);
    EXPECT_EQ(printedValue(sixBack->getArg(0)->getData()), "0.123457");
    EXPECT_FALSE(sixBack->equals(*precise));
}

TEST(OpGraphStorage, MalformedGraphsAreRefused)
{
    const std::string header = "<?xml version=\"1.0\"?>\n<obj id=\"OpGraphsHeader\">";
    auto node = [](const std::string& body) { return "\n<obj id=\"OpGraph\">" + body + " \n</obj>"; };
    struct Case {
        std::string text;
        std::string message;
    };
    // The header gives the node count and the index of the root. With a count of 2 the valid
    // indices are 0 and 1, so child 2 is refused; in the next case node 0 names 1 and node 1 names
    // 0, which closes a circle.
    const Case cases[] = {
        {header + "-1 0\n</obj>", "Stored operator graph holds the negative node count -1"},
        {header + "2 0\n</obj>" + node("0 2 f 1 2") + node("1 0 x"),
         "Stored operator graph names child 2 outside 0 to 1"},
        {header + "2 0\n</obj>" + node("0 2 f 1 1") + node("1 2 g 1 0"), "Stored operator graph holds a cycle"},
        {header + "1 0\n</obj>" + node("0 7"), "Stored operator graph holds the unknown node code 7"},
        {header + "1 5\n</obj>" + node("0 0 x"), "Stored operator graph names root 5 outside 0 to 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownMessage<OpGraphException>([&] { restored(c.text); }), c.message) << c.text;

    // Fewer node objects than the header counts: the stream's own failure at what follows the
    // graph, and the node restored into keeps its state.
    const std::string declaration = "<?xml version=\"1.0\"?>\n";
    const std::string short3 = header + "3 0\n</obj>" + node("0 2 f 1 1") + node("1 0 x");
    const Case streamCases[] = {
        {short3 + "\n<obj id=\"Other\"> 1\n</obj>", "Corrupted DataStream while restoring OpGraph"},
        {declaration + "<obj id=\"Outer\">\n" + short3.substr(declaration.size()) + "\n</obj>",
         "Found DataStream object end marker when expecting start marker"},
        {short3, "Found end of DataStream while trying to read object ID"},
    };
    for (const auto& c : streamCases) {
        std::istringstream in(c.text);
        Fenwar::DataStream stream(in);
        // The outer object has to be opened first, or the graph's header would not be the next
        // thing read.
        if (c.text.find("\"Outer\"") != std::string::npos)
            stream.beginRestore("Outer");
        OpGraph target("mine");
        EXPECT_EQ(thrownMessage<Fenwar::IOException>([&] { target.restore(stream); }), c.message) << c.text;
        // The name and the empty child list show that a restore which fails midway has not touched
        // its target.
        EXPECT_EQ(target.name(), "mine");
        EXPECT_EQ(target.childCount(), 0u);
    }
    EXPECT_EQ(thrownMessage<Fenwar::EndOfDataStreamException>([&] { restored(short3); }),
              "Found end of DataStream while trying to read object ID");

    // Index 1 is named but never described: it reads as an empty variable.
    auto nil = restored(header + "2 0\n</obj>" + node("0 2 f 1 1") + node("0 2 f 0"));
    ASSERT_EQ(nil->childCount(), 1u);
    EXPECT_EQ(nil->getArg(0)->name(), "NIL");
    EXPECT_EQ(nil->getArg(0)->kind(), Vrx::Graph::Variable);
    // A root that no object describes keeps its state.
    std::istringstream is(header + "2 1\n</obj>" + node("0 0 y") + node("0 0 z"));
    Fenwar::DataStream stream(is);
    OpGraph kept("mine");
    // The stored nodes are variables, so a kind that is still Call shows that nothing was taken
    // from them.
    kept.setKind(Vrx::Graph::Call);
    kept.restore(stream);
    EXPECT_EQ(kept.name(), "mine");
    EXPECT_EQ(kept.kind(), Vrx::Graph::Call);
}
