/*
 * Checks the values of the language from outside: how they print, when two are equal, whether
 * copies stand alone, and how errors and function values behave. Values are mostly built with the
 * one-letter helpers, which return owning pointers, and compared through their printed form. Tests
 * of copying change or destroy the source first and look at the copy afterwards, so any sharing
 * between the two would show.
 */
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "../ClassifierTestSupport.h"
#include "VrxTestSupport.h"
#include "classifier/vrx/ProgramValue.h"

using namespace Vrx;
using namespace vrx_test;

TEST(VrxValueTest, PrintedForms)
{
    EXPECT_EQ(text(L()), "list()");
    EXPECT_EQ(text(L(L())), "list(list())");
    EXPECT_EQ(text(L(U("a"), N(3))), "list(a, 3)");
    EXPECT_EQ(text(L(S("a"), N(3))), "list(\"a\", 3)");
    // Inner quotes are printed as they are, without an escape, so the printed form of a string
    // cannot always be read back.
    EXPECT_EQ(text(S("say \"hi\"")), "\"say \"hi\"\"");
    EXPECT_EQ(text(L(N(1), N(2), L(B(true), B(false)))), "list(1, 2, list(true, false))");
    EXPECT_EQ(text(N(0.5)), "0.5");
    EXPECT_EQ(text(N(2)), "2");
    // Numbers print with six significant digits, so 1234567 is rounded to 1.23457e+06 and
    // 0.1234567 to 0.123457.
    EXPECT_EQ(text(N(1234567)), "1.23457e+06");
    EXPECT_EQ(text(N(0.1234567)), "0.123457");
}

TEST(VrxValueTest, NumbersPrintTheSameUnderAGermanLocale)
{
    classifier_test::GermanLocale german;
    REQUIRE_GERMAN_LOCALE(german);
    std::ostringstream out;  // takes the German global locale
    N(1234.5)->print(out);
    out << ' ';
    L(N(0.25), N(1e6))->print(out);
    // A decimal point and no digit grouping are expected, although the stream's locale would write
    // a comma.
    EXPECT_EQ(out.str(), "1234.5 list(0.25, 1e+06)");
    // Empties the text only; the stream keeps its locale, so the next number is still printed
    // under German settings.
    out.str("");
    out.precision(3);
    N(3.14159)->print(out);
    EXPECT_EQ(out.str(), "3.14");  // the stream's own settings still count
}

TEST(VrxValueTest, Equality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Owned a;
        Owned b;
        bool equal;
    };
    // Values of different types are unequal, except that quoted and unquoted strings compare by
    // text, also inside lists. NaN differs even from itself, while 0.0 equals -0.0.
    Case cases[] = {
        {N(1), S("1"), false},
        {B(true), N(1), false},
        {N(nan), N(nan), false},
        {N(0.0), N(-0.0), true},
        {S("a"), U("a"), true},
        {S("a"), S("A"), false},
        {L(N(1), N(2)), L(N(1), N(2)), true},
        {L(N(1), N(2)), L(N(2), N(1)), false},
        {L(N(1)), L(N(1), N(1)), false},
        {L(), L(), true},
        {L(S("x")), L(U("x")), true},
    };
    // Each pair is compared in both directions, since equality must not depend on which operand is
    // asked.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->equals(*c.b), c.equal) << text(c.a) << " " << text(c.b);
        EXPECT_EQ(c.b->equals(*c.a), c.equal) << text(c.b) << " " << text(c.a);
    }
}

TEST(VrxValueTest, ClonesAreIndependentAndReleaseEmpties)
{
    Owned original = L(N(1), L(S("x")), U("y"));
    Owned copy(original->clone());
    // The original goes before the copy is printed, so a copy that still pointed into the nested
    // list would read freed memory.
    original.reset();
    EXPECT_EQ(text(copy), "list(1, list(\"x\"), y)");
    Owned unquoted(U("u")->clone());
    EXPECT_EQ(text(unquoted), "u");

    // This is the value's own release, reached through the arrow, not the one of unique_ptr: the
    // list drops its items and stays usable as an empty list.
    copy->release();
    EXPECT_EQ(text(copy), "list()");
    EXPECT_TRUE(copy->equals(*L()));

    // Here release is that of unique_ptr, so the test owns the raw pointers and deletes them
    // below. The list is cloned and printed after that, which works only if its constructor copied
    // the items.
    std::vector<Value*> given{N(4).release(), S("s").release()};
    ListValue fromVector(given);
    for (Value* v : given)
        delete v;
    EXPECT_EQ(text(Owned(fromVector.clone())), "list(4, \"s\")");
}

TEST(VrxValueTest, ExceptionReport)
{
    const VrxException one(0, "There must be one input to car.");
    const std::string expected = "Exception Contents\n------------------\n0: There must be one input to car.\n";
    EXPECT_EQ(std::string(one.what()), expected);
    // Asked twice on purpose: reading the report must not change or extend it.
    EXPECT_EQ(std::string(one.what()), expected);
    EXPECT_EQ(one.message(), expected);
    // Called through references to both base classes, the report must be the same, so handlers
    // that know only a base type still see the full text.
    const Fenwar::Exception& asBase = one;
    const std::exception& asStd = one;
    EXPECT_EQ(std::string(asBase.what()), expected);
    EXPECT_EQ(std::string(asStd.what()), expected);
    EXPECT_EQ(asBase.message(), expected);
    const VrxException copy(one);
    EXPECT_EQ(std::string(copy.what()), expected);

    const VrxException two({"There must be one input to car.", "There must be one input to cdr."}, {3, 7});
    EXPECT_EQ(std::string(two.what()),
              "Exception Contents\n------------------\n3: There must be one input to car.\n"
              "7: There must be one input to cdr.\n");
    // With no entries only the two header lines remain.
    EXPECT_EQ(std::string(VrxException(std::vector<std::string>{}, std::vector<int32_t>{}).what()), "Exception Contents\n------------------\n");
    // The message may be a printf-style format, and a negative line number is printed unchanged.
    EXPECT_EQ(std::string(VrxException(-2, "Cannot find function %s", "_x").what()),
              "Exception Contents\n------------------\n-2: Cannot find function _x\n");
    try {
        throw VrxException(0, "x");
    } catch (const Fenwar::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Exception Contents\n------------------\n0: x\n");
    }
}

TEST(VrxValueTest, ProgramAndFunctionValues)
{
    auto tree = std::make_unique<Graph>("_add");
    tree->setKind(Graph::Call);
    tree->addChild(new Graph("x"));
    // Each value takes its own copy of the tree, so renaming the child to "y" leaves a and b
    // equal, and only c, made afterwards, differs.
    GraphProgramValue a(*tree);
    GraphProgramValue b(*tree);
    EXPECT_TRUE(a.equals(b));
    tree->child(0)->setName("y");
    EXPECT_TRUE(a.equals(b));
    GraphProgramValue c(*tree);
    EXPECT_FALSE(a.equals(c));
    // With the source tree gone, a and b must still compare, which they could not do if they
    // pointed into it.
    tree.reset();
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(*L()));
    Owned aClone(a.clone());
    EXPECT_TRUE(aClone->equals(a));
    // A copied tree prints whole: its nodes are numbered.
    EXPECT_EQ(printed(a), "digraph G {\n   n1[label=\"_add\", style=filled, color=lightgray];\n"
                          "   n2 -> n1[label=\"1\" fontsize=10 labelloc=\"bottom\"];\n   n2[label=\"x\"];\n}\n");

    Function* out = Function::find("out");
    ASSERT_NE(out, nullptr);
    FunctionValue f(out);
    EXPECT_EQ(printed(f), "[FUNCTION]");
    Owned fClone(f.clone());
    EXPECT_TRUE(fClone->equals(f));
    EXPECT_FALSE(f.equals(FunctionValue(Function::find("outnl"))));
    // Two function values without contents are not equal, not even to each other.
    EXPECT_FALSE(FunctionValue(nullptr).equals(FunctionValue(nullptr)));
    Environment env;
    // clone returns a plain Value, so the cast is needed to reach invoke. The clone must call the
    // same function as the original, here with no arguments.
    Owned fromInvoke(static_cast<FunctionValue*>(fClone.get())->invoke(env, {}));
    EXPECT_EQ(text(fromInvoke), "true");
    // An empty function value can be made; the error comes only when it is invoked.
    FunctionValue empty(nullptr);
    try {
        empty.invoke(env, {});
        ADD_FAILURE();
    } catch (const VrxException& e) {
        EXPECT_EQ(e.getMessages().at(0), "Cannot apply function object; no contents.");
    }
}
