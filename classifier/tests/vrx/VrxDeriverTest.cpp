// Deriving programs from grammars: weighted and guarded rule choice, shared argument nodes,
// rules re-derived until their test holds, eager parts, user functions, and the bounds that
// stop a derivation that would never end.
#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "VrxGrammarTestSupport.h"
#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/fenwar/Random.h"
#include "classifier/vrx/ControlOperators.h"
#include "classifier/vrx/Deriver.h"
#include "classifier/vrx/ProgramValue.h"
#include "classifier/vrx/VrxException.h"

using namespace vrx_test;

namespace {

class VrxDeriver : public ::testing::Test {
protected:
    void SetUp() override { Fenwar::Random::global().seed(12345); }

    std::unique_ptr<Vrx::Graph> derive(const std::string& text, const std::string& production = "p")
    {
        grammar = parseText(text);
        deriver = std::make_unique<Vrx::Deriver>(*grammar, environment);
        return std::unique_ptr<Vrx::Graph>(deriver->derive(production));
    }

    std::string message(const std::string& text, const std::string& production = "p")
    {
        try {
            derive(text, production);
        } catch (const Vrx::VrxException& e) {
            return e.getMessages().empty() ? "" : e.getMessages()[0];
        }
        return "(derived)";
    }

    static std::string literalText(const Vrx::Graph& g)
    {
        return g.kind() == Vrx::Graph::Literal && g.value() ? Vrx::printed(*g.value()) : "(not a literal)";
    }

    // Destroyed in this order: engine, environment, grammar.
    std::unique_ptr<Vrx::Grammar> grammar;
    Vrx::Environment environment;
    std::unique_ptr<Vrx::Deriver> deriver;

    void TearDown() override { deriver.reset(); }
};

} // namespace

TEST_F(VrxDeriver, GuardedRulesAreNeverChosenAndAllFalseTakesTheLast)
{
    derive("p -> \"B\" {if: false} | \"A\"\nq -> \"first\" {if: false} | \"second\" {if: (1 > 2)}");
    for (int i = 0; i < 200; ++i) {
        std::unique_ptr<Vrx::Graph> p(deriver->derive("p"));
        ASSERT_EQ(literalText(*p), "\"A\"");
        std::unique_ptr<Vrx::Graph> q(deriver->derive("q"));
        ASSERT_EQ(literalText(*q), "\"first\"");
    }
}

TEST_F(VrxDeriver, WeightsDecideAndBadWeightsAreRefused)
{
    derive("p -> \"heavy\" {wt: 3} | \"never\" {wt: 0} | \"light\"");
    int heavy = 0;
    for (int i = 0; i < 4000; ++i) {
        std::unique_ptr<Vrx::Graph> p(deriver->derive("p"));
        ASSERT_NE(literalText(*p), "\"never\"");
        heavy += literalText(*p) == "\"heavy\"";
    }
    EXPECT_NEAR(heavy / 4000.0, 0.75, 0.05);
    EXPECT_EQ(message("p -> a {wt: \"x\"}"), "Illegal type for wt expression a {wt: @\"x\"}. The type must be numeric.");
    EXPECT_NE(message("p -> a {wt: (0 - 1)}").find("a {wt: @(_sub(0, 1))}"), std::string::npos);
    EXPECT_NE(message("p -> a {wt: (0 / 0)} | b").find("a {wt: @(_div(0, 0))}"), std::string::npos);
    EXPECT_EQ(message("p -> a {if: 1}"), "Illegal type for if conditional expression a {if: @1}. The type must be a boolean.");
    EXPECT_EQ(message("p -> q()"), "(derived)"); // an undefined name is a call
    EXPECT_EQ(message("p -> a", "zz"), "Rules for production named zz are not defined.");
    EXPECT_EQ(environment.scopeDepth(), 0u);
}

TEST_F(VrxDeriver, AWeightThatAFalseIfTurnsOffIsNeverRefused)
{
    // A false "if" sets the weight to 0 whatever the "wt" gave, so a weight that would make the
    // choice meaningless does not count there; with a true "if" it is refused as before.
    for (const char* weight : {"(0 - 1)", "(1 / 0)", "(0 / 0)"}) {
        SCOPED_TRACE(weight);
        const std::string off = std::string("p -> \"off\" {wt: ") + weight + ", if: false} | \"on\"";
        derive(off);
        for (int i = 0; i < 50; ++i) {
            std::unique_ptr<Vrx::Graph> p(deriver->derive("p"));
            ASSERT_EQ(literalText(*p), "\"on\"");
        }
        const std::string on = std::string("p -> \"off\" {wt: ") + weight + ", if: true} | \"on\"";
        EXPECT_EQ(message(on).rfind("Illegal weight for wt expression", 0), 0u);
        EXPECT_EQ(environment.scopeDepth(), 0u);
    }
}

TEST_F(VrxDeriver, AnEagerPartThatYieldsNoValueIsRefused)
{
    for (const char* text : {"p -> f(@{})", "p -> @for(0; false; 0) : 1", "p -> a {wt: {}}"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(message(text), "The eager expression yields no value.");
        EXPECT_EQ(environment.scopeDepth(), 0u);
    }
}

TEST_F(VrxDeriver, NodeNumbersKeepRisingOverTheDerivationsOfOneEngine)
{
    auto first = derive("p -> f(x, 1, g(y))");
    std::set<const Vrx::Graph*> nodes;
    first->walkTree(nodes);
    nodes.insert(first.get());
    int highest = -1;
    std::set<int> ids;
    for (const Vrx::Graph* n : nodes) {
        highest = std::max(highest, n->id());
        ids.insert(n->id());
    }
    EXPECT_EQ(ids.size(), nodes.size()); // distinct numbers
    std::unique_ptr<Vrx::Graph> second(deriver->derive("p"));
    std::set<const Vrx::Graph*> again;
    second->walkTree(again);
    again.insert(second.get());
    for (const Vrx::Graph* n : again)
        EXPECT_GT(n->id(), highest);
}

TEST_F(VrxDeriver, ArgumentsAndFreeNamesAreSharedNodes)
{
    auto p = derive("p -> q(x, y, z)\nq(a, b) -> f(a, a, x, b)");
    ASSERT_EQ(p->kind(), Vrx::Graph::Call);
    EXPECT_EQ(p->name(), "f");
    ASSERT_EQ(p->childCount(), 4u);
    EXPECT_EQ(p->child(0), p->child(1));
    EXPECT_EQ(p->child(0), p->child(2)); // the free name x of q is the argument x of p
    EXPECT_EQ(p->child(3)->name(), "y");
    EXPECT_TRUE(p->popsScope());
    // Fewer arguments than parameters: the missing one becomes a variable of its name.
    auto r = derive("p -> q(1)\nq(a, b) -> g(a, b)");
    EXPECT_EQ(r->child(1)->kind(), Vrx::Graph::Variable);
    EXPECT_EQ(r->child(1)->name(), "b");
}

TEST_F(VrxDeriver, RejectedAttemptRederivesTheSameRuleWithoutANewDraw)
{
    derive("p -> \"A\" {st: ([*] < 0.2)} | \"B\"");
    Fenwar::Random mirror(777);
    Fenwar::Random::global().seed(777);
    for (int i = 0; i < 300; ++i) {
        // Rules arrive last-written first: index 1 is the tested "A".
        const bool chooseA = mirror.nextDouble(1.0) * 2.0 >= 1.0;
        if (chooseA)
            while (!(mirror.nextDouble(1.0) < 0.2)) {
            }
        std::unique_ptr<Vrx::Graph> p(deriver->derive("p"));
        ASSERT_EQ(literalText(*p), chooseA ? "\"A\"" : "\"B\"") << i;
    }
    EXPECT_EQ(mirror.nextWord(), Fenwar::Random::global().nextWord());
    EXPECT_EQ(environment.scopeDepth(), 0u);
}

TEST_F(VrxDeriver, SameSeedGivesEqualProgramsAndEagerPartsBecomeLiterals)
{
    const std::string text = "p -> f(q(), q(), @[0:1:9])\nq -> g(IMAGE, @[1:1:3]) | h(q()) {wt: 0.3} | IMAGE";
    Fenwar::Random::global().seed(99);
    auto first = derive(text);
    Fenwar::Random::global().seed(99);
    auto second = derive(text);
    EXPECT_TRUE(first->equals(*second));
    ASSERT_EQ(first->childCount(), 3u);
    EXPECT_EQ(first->child(2)->kind(), Vrx::Graph::Literal);
    std::set<const Vrx::Graph*> nodes;
    first->walkTree(nodes);
    for (const Vrx::Graph* n : nodes)
        EXPECT_NE(n->name(), "_rand");
}

TEST_F(VrxDeriver, BindingsAndUserFunctionsRunDuringDerivation)
{
    auto p = derive("fun twice(x) : x * 2\np -> v: 5 {st: (1 == 1)}\nq -> @twice(4)\neager r -> 1 + 2");
    EXPECT_EQ(literalText(*p), "5");
    std::unique_ptr<Vrx::Graph> q(deriver->derive("q"));
    EXPECT_EQ(literalText(*q), "8");
    std::unique_ptr<Vrx::Graph> r(deriver->derive("r"));
    EXPECT_EQ(literalText(*r), "3");
    ASSERT_EQ(deriver->userFunctions().size(), 1u);
    EXPECT_EQ(deriver->userFunctions()[0]->arguments(), std::vector<std::string>{"x"});
    // A function production is called, not expanded.
    auto s = derive("fun twice(x) : x * 2\ns -> twice(IMAGE)", "s");
    EXPECT_EQ(s->kind(), Vrx::Graph::Call);
    EXPECT_EQ(s->name(), "twice");
    EXPECT_NE(message("fun two(a, b) : a\nt -> @two(1)", "t").find("Please provide 2 arguments."), std::string::npos);
}

TEST_F(VrxDeriver, AFailedConstructionLeavesNoFunctionBoundThatIsGone)
{
    // Productions come last-written first: f is defined and bound before g fails.
    auto grammarText = parseText("fun g(x) : @car(1)\nfun f(x) : x");
    EXPECT_THROW(Vrx::Deriver(*grammarText, environment), Vrx::VrxException);
    const auto* bound = dynamic_cast<const Vrx::FunctionValue*>(environment.getVariable("f"));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->getFunction(), nullptr);
    try {
        std::unique_ptr<Vrx::Value>(Vrx::callFunction(environment, "f", {}));
        ADD_FAILURE() << "called";
    } catch (const Vrx::VrxException& e) {
        EXPECT_EQ(e.getMessages().at(0), "Cannot apply function object; no contents.");
    }
    EXPECT_EQ(environment.scopeDepth(), 0u);
}

TEST_F(VrxDeriver, EndlessGrammarsHitTheBounds)
{
    EXPECT_EQ(message("p -> f(p())"), "Derivation of production p nests deeper than 256 expansions.");
    EXPECT_EQ(environment.scopeDepth(), 0u);
    EXPECT_NE(message("p -> a {st: false}").find("failed 1000 times"), std::string::npos);
    EXPECT_EQ(environment.scopeDepth(), 0u);
    // The engine stays usable after a failed derivation.
    derive("p -> f(p()) | \"leaf\" {wt: 1000000}");
    std::unique_ptr<Vrx::Graph> ok(deriver->derive("p"));
    EXPECT_NE(ok, nullptr);
}

TEST_F(VrxDeriver, EagerCodeWithoutEndIsRefused)
{
    const std::string nesting =
        "The evaluation nests deeper than 4096 levels: a function may call itself without end.";
    const std::string steps = "The for loops of one evaluation take more than 100000 steps.";
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"endless loop", "p->@for(0;true;0):0", steps},
        {"endless loop binding a name", "p -> @for(n = 0; true; n = n + 1) : n", steps},
        {"function calling itself", "fun f(x):f(x)\np->@f(1)", nesting},
        {"functions calling each other", "fun f(x) : g(x)\nfun g(x) : f(x)\np -> @f(1)", nesting},
        {"calls doubling at each level", "fun f(n) : if (n == 0) : 0 else : f(n - 1) + f(n - 1)\np -> @f(60)",
         "The evaluation makes more than 1048576 values."},
        {"list growing at each step", "p -> @for(l = list(); true; l = l + list(1, 2, 3)) : 0",
         "The evaluation makes more than 1048576 values."},
        {"list holding itself twice", "p -> @for(l = list(); true; l = list(l, l)) : 0",
         "A list may hold at most 1048576 values."},
        {"text doubling", "p -> @for(s = \"x\"; true; s = s + s) : 0", "A string may hold at most 1048576 characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const classifier_test::ResidentGrowth memory;
        EXPECT_EQ(message(c.text), c.message);
        EXPECT_EQ(environment.scopeDepth(), 0u);
        EXPECT_LT(memory.peakMiB(), 100);
    }
    // A loop and a recursion that end still run.
    auto loop = derive("p -> @for(n = 0; n < 1000; n = n + 1) : n");
    EXPECT_EQ(literalText(*loop), "999");
    auto recursion = derive("fun f(n) : if (n == 0) : 0 else : 1 + f(n - 1)\np -> @f(500)");
    EXPECT_EQ(literalText(*recursion), "500");
}

TEST_F(VrxDeriver, CodeOverTreesThatShareTheirNodesEnds)
{
    // A production's parameter is one node however often its body names it, so q(q(...(a)...))
    // is a tree of 61 nodes with 2^60 paths from its top.
    auto nested = [](const std::string& bottom, int levels = 60) {
        std::string text = bottom;
        for (int i = 0; i < levels; ++i)
            text = "q(" + text + ")";
        return text;
    };
    const std::string steps = "The evaluation takes more than " + std::to_string(Vrx::kMaxEvaluationSteps) + " steps.";
    const classifier_test::ResidentGrowth memory;
    // Every path is evaluated, and blocks that make no value are steps all the same.
    EXPECT_EQ(message("q(x) -> {x, x}\np -> @" + nested("{}")), steps);
    EXPECT_EQ(environment.scopeDepth(), 0u);
    // A derivation is one evaluation: 2^20 paths, each within the bound, tried again by every
    // attempt of a rule or in several eager parts, are refused all the same.
    const std::string half = "{" + nested("{}", 20) + ", 0}";
    EXPECT_EQ(message("q(x) -> {x, x}\np -> a {st: {" + half + ", false}}"), steps);
    EXPECT_EQ(message("q(x) -> {x, x}\np -> f(@" + half + ", @" + half + ", @" + half + ")"), steps);
    EXPECT_EQ(literalText(*derive("q(x) -> {x, x}\np -> @" + half)), "0");
    // A bound program that shares its nodes prints each node once.
    auto printed = derive("q(x) -> _add(x, x)\np -> {y: " + nested("1") + ", @string(y)}");
    ASSERT_EQ(printed->childCount(), 2u);
    const auto* string = dynamic_cast<const Vrx::StringValue*>(printed->child(1)->value());
    ASSERT_NE(string, nullptr);
    const std::string text = string->getValue();
    std::istringstream lines(text);
    size_t nodeLines = 0, edgeLines = 0;
    for (std::string line; std::getline(lines, line);)
        ++(line.find(" -> ") != std::string::npos ? edgeLines : nodeLines);
    EXPECT_EQ(nodeLines, 2u + 61u); // and "digraph G {", "}"
    EXPECT_EQ(edgeLines, 120u);
    EXPECT_LT(memory.peakMiB(), 100);
}

TEST_F(VrxDeriver, AGrammarThatDoublesAtEveryLevelHitsTheNodeBound)
{
    // 40 lines: p0 expands p1 twice, p1 expands p2 twice, ... 2^40 nodes in all.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "p" + std::to_string(i) + " -> f(p" + std::to_string(i + 1) + "(), p" + std::to_string(i + 1) + "())\n";
    text += "p40 -> IMAGE\n";
    const classifier_test::ResidentGrowth memory;
    const std::string refusal = message(text, "p0");
    EXPECT_EQ(refusal.rfind("Derivation of production p", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(" makes more than 4096 nodes."), std::string::npos) << refusal;
    EXPECT_EQ(environment.scopeDepth(), 0u);
    EXPECT_LT(memory.peakMiB(), 100);
    // Eleven levels are 2047 nodes, within the bound.
    std::unique_ptr<Vrx::Graph> ok(deriver->derive("p30"));
    EXPECT_EQ(ok->name(), "f");
}

TEST_F(VrxDeriver, OperatorsNestedInsideARuleCountTowardsTheDepth)
{
    // Each expansion of p nests 80 operators before p comes again: a few expansions reach a
    // depth that counting expansions alone would let run on until the stack overflows.
    const std::string grammar = "p -> " + std::string(80, '~') + " f(p())";
    ASSERT_LT(grammar.size(), 100u);
    EXPECT_EQ(message(grammar), "Derivation of production p nests deeper than 256 expansions.");
    EXPECT_EQ(environment.scopeDepth(), 0u);
    // A rule whose operators alone nest too deeply is refused as well.
    EXPECT_EQ(message("p -> " + std::string(300, '~') + " 1"), "Derivation of production p nests deeper than 256 expansions.");
    // Shallow nesting still derives.
    std::unique_ptr<Vrx::Graph> ok = derive("p -> " + std::string(40, '~') + " 1");
    EXPECT_EQ(ok->kind(), Vrx::Graph::Call);
}

TEST(VrxEvaluator, ControlOperatorsAndLookup)
{
    Vrx::Environment environment;
    environment.setVariable("n", Vrx::NumberValue(0));
    auto grammar = parseText("p -> for(n = n + 1; false; n = 100) : n\nw -> while (true) : 1\n"
                             "m -> map(int, _rand(3))\nc -> n(1)");
    Vrx::Deriver deriver(*grammar, environment);
    std::unique_ptr<Vrx::Graph> loop(deriver.derive("p"));
    EXPECT_EQ(Vrx::evaluateProgram(environment, *loop, false), nullptr);
    EXPECT_EQ(Vrx::printed(*environment.getVariable("n")), "1");
    std::unique_ptr<Vrx::Graph> w(deriver.derive("w"));
    try {
        std::unique_ptr<Vrx::Value>(Vrx::evaluateProgram(environment, *w));
        ADD_FAILURE();
    } catch (const Vrx::VrxException& e) {
        EXPECT_EQ(e.getMessages()[0], "The function could not be found while.");
    }
    EXPECT_EQ(environment.scopeDepth(), 0u);
    std::unique_ptr<Vrx::Graph> m(deriver.derive("m"));
    std::unique_ptr<Vrx::Value> mapped(Vrx::evaluateProgram(environment, *m));
    EXPECT_EQ(mapped->typeCode(), Vrx::ListType);
    std::unique_ptr<Vrx::Graph> c(deriver.derive("c"));
    try {
        std::unique_ptr<Vrx::Value>(Vrx::evaluateProgram(environment, *c));
        ADD_FAILURE();
    } catch (const Vrx::VrxException& e) {
        EXPECT_EQ(e.getMessages()[0], "n is not a function.");
    }
}

TEST(VrxEvaluator, ControlOperatorResultsAndMessages)
{
    // The text of the value a production's program evaluates to, "(none)" for no value, or the
    // message of the error it raises.
    auto run = [](const std::string& text) -> std::string {
        auto grammar = parseText("fun f(a, b): a + b\n" + text);
        Vrx::Environment environment;
        Vrx::Deriver deriver(*grammar, environment);
        std::unique_ptr<Vrx::Graph> program(deriver.derive("p"));
        try {
            std::unique_ptr<Vrx::Value> value(Vrx::evaluateProgram(environment, *program));
            EXPECT_EQ(environment.scopeDepth(), 0u) << text;
            return value ? Vrx::printed(*value) : "(none)";
        } catch (const Vrx::VrxException& e) {
            EXPECT_EQ(e.getLines(), std::vector<int32_t>{0}) << text;
            EXPECT_EQ(environment.scopeDepth(), 0u) << text;
            return e.getMessages()[0];
        }
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"p -> if (true) : 1", "1"},
        {"p -> if (false) : 1", "(none)"},
        {"p -> { }", "(none)"},
        {"p -> { 4, 5 }", "5"},
        {"p -> for(0; false; 1) : 2", "(none)"},
        {"p -> map(int, list())", "list()"},
        {"p -> map(int, list(1.5, 2.5))", "list(1, 2)"},
        {"p -> apply(_add, list(1, 2))", "3"},
        {"p -> f(1, 2)", "3"},
        // A call by name finds the built-in first; a bare name finds the bound function first.
        {"fun int(x): 99\np -> int(2.5)", "2"},
        {"fun int(x): 99\np -> map(int, list(2.5))", "list(99)"},
        // A function value held by a parameter is called through the parameter's name.
        {"fun g(h, x): h(x)\np -> g(int, 2.5)", "2"},
        // A production expanded in a function's body sees the function's parameters: the scope
        // that production opens hides only the scopes between it and the call.
        {"fun k(x): int(g(x))\ng(a) -> a + 1\np -> k(2.5)", "3"},
        {"fun k(x): g(x)\ng(a) -> h(a) * 2\nh(b) -> b + 1\np -> k(2)", "6"},
        // A name the production binds hides the parameter only until its scope closes.
        {"fun k(x, y): g(x) + y\ng(a) -> { _set(\"y\", 10), a + y }\np -> k(1, 2)", "13"},
        // Only the innermost call's parameters are seen: a function called from another one does
        // not see its caller's.
        {"fun k(x): m(1)\nfun m(y): 0 + g(y)\ng(a) -> a + x\np -> k(5)", "Cannot reference variable x"},
        {"p -> f(1)", "Incorrect number of arguments to f function. Please provide 2 arguments."},
        {"p -> for(0; 1; 0) : 1", "The condition argument (i.e. arg 2) to 'for' must evaluate to a boolean."},
        {"p -> if (1) : 2", "The condition argument (i.e. arg 0) to 'if' must evaluate to a boolean."},
        {"p -> map(int)", "The map operator requires 2 arguments, map(func_name, map_expr)."},
        {"p -> map(1, list())", "The first argument to 'map' must be a function."},
        {"p -> map(int, 2)", "The second argument to 'map' must evaluate to a list."},
        {"p -> apply(int)", "The apply operator requires 2 arguments, apply(func_name, args_list_expr)."},
        {"p -> apply(2, list())", "The first argument to 'apply' must be a function."},
        {"p -> apply(int, 2)", "The second argument to 'apply' must evaluate to a list."},
        {"p -> zz", "Cannot reference variable zz"},
        {"p -> ghost(1)", "The function could not be found ghost."},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(run(text), expected) << text;

    // "for" and "if" with other counts of children than their own forms give (nothing is
    // evaluated: the children would fail).
    Vrx::Environment environment;
    for (const auto& [name, count, expected] : std::vector<std::tuple<std::string, int, std::string>>{
             {"for", 3, "The for operator requires 4 arguments, for(init, cond, step, action)"},
             {"if", 2, "The if operator requires 3 arguments, if(cond_expr, true_expr, false_expr)."}}) {
        Vrx::Graph call(name);
        call.setKind(Vrx::Graph::Call);
        for (int i = 0; i < count; ++i)
            call.addChild(new Vrx::Graph("unbound"));
        try {
            std::unique_ptr<Vrx::Value>(Vrx::evaluateProgram(environment, call));
            ADD_FAILURE() << name;
        } catch (const Vrx::VrxException& e) {
            EXPECT_EQ(e.getMessages()[0], expected);
        }
    }
}
