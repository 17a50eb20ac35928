/*
 * Calls the Vrx built-in functions by name and checks the printed text of the result, or the
 * message of the error when the call is refused. Most tests walk tables of cases: the operands are
 * wrapped in Args, call() hands back an owned value, text() prints it and fails() returns the
 * error message. A name without a type suffix, such as _add, picks its typed version from the
 * operands, so many tests cover that dispatch together with the operator behind it. The function
 * registry, the output stream and the random generator are shared by all tests, so a test that
 * replaces the stream puts it back, and the generator is seeded before each test.
 */
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <typeinfo>

#include <gtest/gtest.h>

#include "../ClassifierTestSupport.h"
#include "VrxTestSupport.h"
#include "classifier/fenwar/Random.h"
#include "classifier/vrx/BinaryOperators.h"
#include "classifier/vrx/BuiltinCatalogue.h"
#include "classifier/vrx/ListFunctions.h"
#include "classifier/vrx/ProgramValue.h"
#include "classifier/vrx/TypedOperators.h"
#include "classifier/vrx/UnaryOperators.h"

using namespace Vrx;
using namespace vrx_test;

namespace {

class VrxBuiltinsTest : public ::testing::Test {
protected:
    // The generator is global, so without a fresh seed the draws of one test would depend on which
    // tests ran before it.
    void SetUp() override { Fenwar::Random::global().seed(12345); }
};

// Builds a program of a single Call node without children, so two such programs can differ only in
// their name: "f" equals "f" and differs from "g".
Owned program(const std::string& name)
{
    Graph tree(name);
    tree.setKind(Graph::Call);
    return std::make_unique<GraphProgramValue>(tree);
}

// NaN and infinity reach the branches ordinary numbers miss: comparisons that must be false, and
// range checks on indexes, counts and steps.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST_F(VrxBuiltinsTest, TheCatalogueInCreationOrderIsTheWholeRegistry)
{
    // The position in this table is the expected catalogue index. The suffix letters name the
    // operand types: N number, S string, B boolean, L list, G graph program.
    const char* names[] = {
        "_set", "cons", "car", "cdr", "islist", "_at", "list",
        "_add", "_sub", "_div", "_mul", "_mod", "_and", "_or", "_xor", "_eq", "_ne", "_lt", "_gt", "_le", "_ge",
        "_add_NN", "_sub_NN", "_div_NN", "_mul_NN", "_mod_NN", "_gt_NN", "_lt_NN", "_ge_NN", "_le_NN", "_eq_NN",
        "_or_NN", "_xor_NN", "_and_NN",
        "_add_SS", "_eq_SS", "_ne_SS",
        "_or_BB", "_and_BB", "_xor_BB", "_eq_BB", "_ne_BB",
        "_eq_LL", "_ne_LL", "_add_LL",
        "_eq_GG", "_ne_GG",
        "_not", "_til", "_car", "_dol",
        "_not_B", "_dol_L", "_dol_S", "out", "outnl", "_rand", "int", "string",
    };
    const auto& catalogue = builtinCatalogue();
    // These must be ASSERT, not EXPECT: the loop below indexes names[] by the catalogue's size,
    // and a longer catalogue would read past the table.
    ASSERT_EQ(catalogue.size(), 59u);
    ASSERT_EQ(Function::registry().size(), 59u);
    for (size_t i = 0; i < catalogue.size(); ++i) {
        EXPECT_EQ(catalogue[i]->getName(), names[i]);
        // Compares pointers, so a lookup by name has to give the very object the catalogue lists,
        // not an equal one.
        EXPECT_EQ(Function::find(names[i]), catalogue[i]);
    }
    // Classes as the catalogue lists them.
    EXPECT_EQ(typeid(*Function::find("_set")), typeid(VariableSet));
    // The pointer is dereferenced so that typeid gives the dynamic class. If the name were not
    // registered, find() would give null and typeid would throw std::bad_typeid, which fails the
    // test.
    EXPECT_EQ(typeid(*Function::find("_add")), typeid(Binary));
    EXPECT_EQ(typeid(*Function::find("_mod_NN")), typeid(ModNumbers));
    EXPECT_EQ(typeid(*Function::find("_ne_SS")), typeid(NotEqualsStrings));
    EXPECT_EQ(typeid(*Function::find("_xor_BB")), typeid(XorBooleans));
    EXPECT_EQ(typeid(*Function::find("_add_LL")), typeid(AddLists));
    EXPECT_EQ(typeid(*Function::find("_ne_GG")), typeid(NotEqualsGraphPrograms));
    EXPECT_EQ(typeid(*Function::find("_dol")), typeid(Unary));
    EXPECT_EQ(typeid(*Function::find("_dol_S")), typeid(StringLength));
    EXPECT_EQ(typeid(*Function::find("string")), typeid(CastToString));
    // Lookup is exact, with no folding of case and no trimming of blanks.
    EXPECT_EQ(Function::find("Out"), nullptr);
    EXPECT_EQ(Function::find(" out"), nullptr);
    // _ne has typed versions for strings, booleans, lists and programs but none for numbers, which
    // is why _ne on two numbers is among the refused calls in TypedDispatch.
    EXPECT_EQ(Function::find("_ne_NN"), nullptr);

    // Functions made without registration never enter the registry.
    struct UserFunction : Function {
        // The false argument keeps the object out of the registry. It takes the name of a built-in
        // on purpose: had it registered itself, the lookup of "out" below could find it instead of
        // entry 54.
        UserFunction() : Function("out", false) {}
        Value* apply(Environment&, const std::vector<Value*>&) override { return nullptr; }
    } user;
    EXPECT_EQ(Function::find("out"), catalogue[54]);
    EXPECT_EQ(Function::registry().size(), 59u);
}

// An untyped operator builds the typed name from its operands: two of one kind give NN, BB, LL or
// GG, a string on either side gives SS, and other mixtures give XX, for which no function exists.
TEST_F(VrxBuiltinsTest, TypedDispatch)
{
    EXPECT_EQ(text(call("_add", Args(N(1), N(2)))), "3");
    // S makes a string whose value includes its quotes, U one without them. Joining S("a") and 2
    // gives the value "a"2, and printing puts another pair of quotes around that.
    EXPECT_EQ(text(call("_add", Args(S("a"), N(2)))), "\"\"a\"2\"");
    EXPECT_EQ(text(call("_add", Args(N(2), U("a")))), "\"2a\"");
    // A string against a boolean goes to _eq_SS, which compares text: "true" with its quotes
    // differs from true, while the unquoted string on the next line matches.
    EXPECT_EQ(text(call("_eq", Args(S("true"), B(true)))), "false");
    EXPECT_EQ(text(call("_eq", Args(U("true"), B(true)))), "true");
    EXPECT_EQ(text(call("_eq", Args(L(N(1)), L(N(1))))), "true");
    EXPECT_EQ(text(call("_eq", Args(program("p"), program("p")))), "true");
    EXPECT_EQ(text(call("_add", Args(S("x"), std::make_unique<FunctionValue>(nullptr)))), "\"\"x\"[FUNCTION]\"");

    struct Failure {
        const char* name;
        Args args;
        const char* message;
    };
    // The argument count is checked before the types. Typed functions called directly check their
    // operands again, since no dispatch has chosen them.
    Failure failures[] = {
        {"_add", Args(N(1)), "A binary operator must always have exactly two arguments."},
        {"_add_NN", Args(N(1), N(2), N(3)), "A binary operator must always have exactly two arguments."},
        {"_add", Args(B(true), N(1)), "Cannot find function _add_XX"},
        {"_ne", Args(N(1), N(2)), "Cannot find function _ne_NN"},
        {"_lt", Args(S("a"), S("b")), "Cannot find function _lt_SS"},
        {"_sub", Args(L(), L()), "Cannot find function _sub_LL"},
        {"_eq", Args(L(), program("p")), "Cannot find function _eq_XX"},
        {"_eq", Args(std::make_unique<FunctionValue>(nullptr), N(1)), "Cannot find function _eq_XX"},
        {"_add_NN", Args(S("a"), N(1)), "Both inputs to a _NN function must be numbers."},
        {"_eq_SS", Args(N(1), N(1)), "At least one input to a _SS function must be a string."},
        {"_or_BB", Args(B(true), N(1)), "Both inputs to a _BB function must be booleans."},
        {"_add_LL", Args(L(), N(1)), "Both inputs to a _LL function must be lists."},
        {"_eq_GG", Args(program("p"), L()), "Both inputs to a _GG function must be graph programs."},
    };
    for (const Failure& f : failures)
        EXPECT_EQ(fails(f.name, f.args), f.message) << f.name;
}

TEST_F(VrxBuiltinsTest, NumericOperators)
{
    struct Case {
        const char* name;
        double left;
        double right;
        const char* result;
    };
    // The bitwise operators and _mod first cut both operands to 32-bit integers: 5.7 xor 1.2 is 5
    // xor 1, which is 4. NaN and values out of range become -2147483648, so 1e10 mod 3 gives -2.
    // The remainder takes the sign of the left operand. Ordered comparisons and equality with NaN
    // are false.
    const Case cases[] = {
        {"_sub", 5, 3, "2"},           {"_div", 1, 4, "0.25"},          {"_div", 1, 0, "inf"},
        {"_div", -1, 0, "-inf"},       {"_mul", 3, -2, "-6"},           {"_mod", 7.9, 2.5, "1"},
        {"_mod", -7, 3, "-1"},         {"_mod", 7, -3, "1"},            {"_mod", 1e10, 3, "-2"},
        {"_and", 6, 3, "2"},           {"_or", -1, 0, "-1"},            {"_xor", 5.7, 1.2, "4"},
        {"_and", -0.5, 1, "0"},        {"_or", 3000000000.0, 0, "-2.14748e+09"},
        {"_or", kNaN, 0, "-2.14748e+09"}, {"_gt", 2, 1, "true"},        {"_gt", 1, 1, "false"},
        {"_ge", 1, 1, "true"},         {"_le", 1, 1, "true"},           {"_lt", 1, 2, "true"},
        {"_eq", 0.0, -0.0, "true"},    {"_eq", kNaN, kNaN, "false"},    {"_gt", kNaN, 1, "false"},
        {"_le", kNaN, 1, "false"},     {"_ge", 1, kNaN, "false"},       {"_lt", kInf, kNaN, "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(call(c.name, Args(N(c.left), N(c.right)))), c.result) << c.name << " " << c.left;

    // NaN is tested with isnan because it is not equal even to itself.
    const Owned nan = call("_div", Args(N(0), N(0)));
    EXPECT_TRUE(std::isnan(static_cast<NumberValue*>(nan.get())->getNumber()));
    // The table above sees this result rounded to six digits, -2.14748e+09; here the exact number
    // is checked.
    const Owned orMin = call("_or", Args(N(3000000000.0), N(0)));
    EXPECT_EQ(static_cast<NumberValue*>(orMin.get())->getNumber(), -2147483648.0);
    // No trap for a zero divisor or the one overflowing remainder.
    EXPECT_EQ(fails("_mod", Args(N(5), N(0.5))), "The second input to _mod must not be 0.");
    // Operands are cut to integers before the check, so the 0.5 above counts as zero. For this
    // pair the quotient would be 2147483648, one more than a 32-bit int holds, and C++ leaves such
    // a remainder undefined.
    EXPECT_EQ(fails("_mod_NN", Args(N(-2147483648.0), N(-1))),
              "The remainder of -2147483648 by -1 is out of range for _mod.");
}

TEST_F(VrxBuiltinsTest, StringAndBooleanOperators)
{
    const Owned sum = call("_add_SS", Args(U("ab"), U("cd")));
    EXPECT_EQ(static_cast<StringValue*>(sum.get())->getValue(), "abcd");
    const Owned quoted = call("_add_SS", Args(S("ab"), S("cd")));
    EXPECT_EQ(static_cast<StringValue*>(quoted.get())->getValue(), "\"ab\"\"cd\"");
    EXPECT_EQ(text(quoted), "\"\"ab\"\"cd\"\"");
    // A list joined to a string contributes its printed form, list(1), followed by the two quotes
    // of the empty quoted string.
    EXPECT_EQ(text(call("_add_SS", Args(L(N(1)), S("")))), "\"list(1)\"\"\"");
    EXPECT_EQ(text(call("_eq_SS", Args(S("a"), U("a")))), "false");
    EXPECT_EQ(text(call("_ne_SS", Args(S("a"), U("a")))), "true");
    EXPECT_EQ(text(call("_eq_SS", Args(S(""), S("")))), "true");
    EXPECT_EQ(text(call("_eq_SS", Args(S(""), U("")))), "false");
    EXPECT_EQ(text(call("_eq_SS", Args(U("ab"), U("AB")))), "false");
    // With one string operand the number is turned into text first, so 0.5 matches the unquoted
    // string 0.5.
    EXPECT_EQ(text(call("_eq_SS", Args(U("0.5"), N(0.5)))), "true");

    struct Case {
        const char* name;
        bool results[4];  // for (f,f) (f,t) (t,f) (t,t)
    };
    const Case cases[] = {
        {"_or", {false, true, true, true}},   {"_and", {false, false, false, true}},
        {"_xor", {false, true, true, false}}, {"_eq", {true, false, false, true}},
        {"_ne", {false, true, true, false}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            // Bit 1 of i is the left operand and bit 0 the right one, matching the order of
            // results: i = 2 gives (true, false).
            const Owned r = call(c.name, Args(B(i & 2), B(i & 1)));
            EXPECT_EQ(text(r), c.results[i] ? "true" : "false") << c.name << i;
        }
    }
}

TEST_F(VrxBuiltinsTest, ListAndProgramOperators)
{
    EXPECT_EQ(text(call("_eq", Args(L(), L()))), "true");
    EXPECT_EQ(text(call("_add", Args(L(), L()))), "list()");
    EXPECT_EQ(text(call("_eq", Args(L(N(1), N(2)), L(N(2), N(1))))), "false");
    EXPECT_EQ(text(call("_ne", Args(L(N(1)), L(N(1), N(1))))), "true");
    // List elements are not compared as text: the number 1 and the string "1" differ here,
    // although _eq_SS would turn a number into text.
    EXPECT_EQ(text(call("_eq", Args(L(N(1)), L(S("1"))))), "false");
    // Inside lists the quotes of a string do not count, whereas _eq_SS on the same two strings
    // gives false.
    EXPECT_EQ(text(call("_eq", Args(L(S("x")), L(U("x"))))), "true");
    EXPECT_EQ(text(call("_eq", Args(L(L(N(1))), L(L(N(2)))))), "false");

    Args same(L(N(1), S("a")));
    Args twice(same.owned[0]->clone(), same.owned[0]->clone());
    Owned joined = call("_add", twice);
    EXPECT_EQ(text(joined), "list(1, \"a\", 1, \"a\")");
    // Destroys both input lists. The joined list must still print the same, so it may not refer to
    // elements of its inputs.
    twice.owned.clear();
    EXPECT_EQ(text(joined), "list(1, \"a\", 1, \"a\")");

    Owned p = program("f");
    Owned pClone(p->clone());
    EXPECT_EQ(text(call("_eq", Args(std::move(p), std::move(pClone)))), "true");
    EXPECT_EQ(text(call("_ne", Args(program("f"), program("f")))), "false");
    EXPECT_EQ(text(call("_ne", Args(program("f"), program("g")))), "true");
}

TEST_F(VrxBuiltinsTest, ListBuiltins)
{
    // Taking the head or the tail of an empty list is no error; both give an empty list.
    EXPECT_EQ(text(call("car", Args(L()))), "list()");
    EXPECT_EQ(text(call("car", Args(L(L(N(1)), N(2))))), "list(1)");
    EXPECT_EQ(text(call("cdr", Args(L()))), "list()");
    EXPECT_EQ(text(call("cdr", Args(L(N(1))))), "list()");
    EXPECT_EQ(text(call("cdr", Args(L(N(1), N(2), N(3))))), "list(2, 3)");
    EXPECT_EQ(text(call("cons", Args(N(1), L()))), "list(1)");
    // cons puts its first argument in as one element, even when it is a list; it does not splice
    // it.
    EXPECT_EQ(text(call("cons", Args(L(N(1)), L(N(2))))), "list(list(1), 2)");
    EXPECT_EQ(text(call("list", Args())), "list()");
    EXPECT_EQ(text(call("list", Args(N(1), S("s"), L()))), "list(1, \"s\", list())");
    EXPECT_EQ(text(call("islist", Args(L()))), "true");
    EXPECT_EQ(text(call("islist", Args(N(1)))), "false");
    EXPECT_EQ(text(call("islist", Args(program("p")))), "false");
    // An index is cut towards zero: 1.9 becomes 1 and picks 20, and on the next line -0.5 becomes
    // 0 and picks 10.
    EXPECT_EQ(text(call("_at", Args(L(N(10), N(20), N(30)), N(1.9)))), "20");
    EXPECT_EQ(text(call("_at", Args(L(N(10), N(20), N(30)), N(-0.5)))), "10");
    EXPECT_EQ(text(call("_at", Args(U("abc"), N(0)))), "\"a\"");
    // For a string the index may equal the length and then gives an empty string. A list has no
    // such end position: index 1 of a list of one element is refused below.
    EXPECT_EQ(text(call("_at", Args(S("abc"), N(3)))), "\"\"");

    struct Failure {
        const char* name;
        Args args;
        const char* message;
    };
    // The index type is checked before the container, so the number 5 with a string index reports
    // the index. 4294967296 is 2 to the power 32 and would wrap to 0 if it were narrowed to 32
    // bits unchecked; it must be refused instead.
    Failure failures[] = {
        {"cons", Args(N(1)), "There must be two inputs to cons."},
        {"cons", Args(N(1), program("p")), "Second argument to cons must be a list."},
        {"car", Args(), "There must be one input to car."},
        {"car", Args(program("p")), "The first argument to car must be a list."},
        {"cdr", Args(N(1), N(2)), "There must be one input to cdr."},
        {"cdr", Args(S("x")), "The first argument to cdr must be a list."},
        {"islist", Args(L(), L()), "There must be one input to islist."},
        {"_at", Args(N(1), N(2), N(3)), "There must be two inputs to _at."},
        {"_at", Args(N(5), S("0")), "The second argument to _at must be an index."},
        {"_at", Args(N(5), N(0)), "The _at operator can only be applied to a list or string."},
        {"_at", Args(program("p"), N(0)), "The _at operator can only be applied to a list or string."},
        {"_at", Args(L(N(1)), N(1)), "The index to _at is outside the list."},
        {"_at", Args(L(N(1)), N(-1)), "The index to _at is outside the list."},
        {"_at", Args(L(N(1)), N(kNaN)), "The index to _at is outside the list."},
        {"_at", Args(L(N(1)), N(4294967296.0)), "The index to _at is outside the list."},
        {"_at", Args(S("ab"), N(3)), "The index to _at is outside the string."},
        {"_at", Args(S("ab"), N(-kInf)), "The index to _at is outside the string."},
    };
    for (const Failure& f : failures)
        EXPECT_EQ(fails(f.name, f.args), f.message) << f.name;
}

TEST_F(VrxBuiltinsTest, UnaryOperators)
{
    EXPECT_EQ(text(call("_not", Args(B(true)))), "false");
    EXPECT_EQ(text(call("_not", Args(B(false)))), "true");
    EXPECT_EQ(text(call("_dol", Args(L(N(1), N(2), L())))), "3");
    EXPECT_EQ(text(call("_dol", Args(L()))), "0");
    // The length leaves out the quotes that S puts in the value: five characters, not seven.
    EXPECT_EQ(text(call("_dol", Args(S("abcde")))), "5");
    EXPECT_EQ(text(call("_dol", Args(U("")))), "0");

    struct Failure {
        const char* name;
        Args args;
        const char* message;
    };
    // Dispatch appends one letter for the operand, with X for programs and function values. _til
    // and _car are registered without any typed version, so they end in this error; _car is not
    // the list function car.
    Failure failures[] = {
        {"_not", Args(N(1)), "Cannot find function _not_N"},
        {"_not", Args(S("x")), "Cannot find function _not_S"},
        {"_not", Args(L()), "Cannot find function _not_L"},
        {"_not", Args(program("p")), "Cannot find function _not_X"},
        {"_not", Args(std::make_unique<FunctionValue>(nullptr)), "Cannot find function _not_X"},
        {"_dol", Args(B(true)), "Cannot find function _dol_B"},
        {"_dol", Args(N(1)), "Cannot find function _dol_N"},
        {"_til", Args(N(1)), "Cannot find function _til_N"},
        {"_car", Args(L()), "Cannot find function _car_L"},
        {"_not", Args(B(true), B(true)), "A unary operator must always have exactly one argument."},
        {"_dol_L", Args(), "A unary operator must always have exactly one argument."},
        {"_dol_S", Args(L()), "The input to a _S function must be a string."},
        {"_dol_L", Args(S("x")), "The input to a _L function must be a list."},
        {"_not_B", Args(N(1)), "The input to a _B function must be a boolean."},
    };
    for (const Failure& f : failures)
        EXPECT_EQ(fails(f.name, f.args), f.message) << f.name;
}

TEST_F(VrxBuiltinsTest, OutputGoesToTheReplaceableStream)
{
    std::ostringstream captured;
    // The old stream has to be restored at the end: captured is a local, and later output would
    // otherwise go to a destroyed stream.
    std::ostream* previous = setOutputStream(&captured);
    EXPECT_EQ(text(call("out", Args(N(1), N(2)))), "true");
    EXPECT_EQ(captured.str(), "12");
    call("out", Args());
    EXPECT_EQ(captured.str(), "12");
    // Arguments are written without separators, and outnl ends with a newline even when it has no
    // arguments, which accounts for the second newline below.
    call("outnl", Args(S("a"), L()));
    call("outnl", Args());
    EXPECT_EQ(captured.str(), "12\"a\"list()\n\n");
    setOutputStream(previous);
}

TEST_F(VrxBuiltinsTest, RandomValues)
{
    // The cast is unchecked, so this may be used only on calls that return a number.
    auto number = [](const Owned& v) { return static_cast<NumberValue*>(v.get())->getNumber(); };
    const Owned plain = call("_rand", Args());
    EXPECT_GE(number(plain), 0.0);
    EXPECT_LE(number(plain), 1.0);

    const Owned permutation = call("_rand", Args(N(5)));
    // A multiset keeps duplicates, so a value drawn twice would show up; a plain set would hide
    // it.
    std::multiset<double> seen;
    for (const Value* v : static_cast<ListValue*>(permutation.get())->getList())
        seen.insert(static_cast<const NumberValue*>(v)->getNumber());
    EXPECT_EQ(seen, (std::multiset<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(static_cast<ListValue*>(call("_rand", Args(N(3.9))).get())->getList().size(), 3u);
    // Counts that cut to zero, including -0.5, give an empty list and leave the generator where it
    // was, while -1 is refused below.
    for (double empty : {0.0, 0.7, -0.5}) {
        const uint32_t before = Fenwar::Random::global().position();
        EXPECT_EQ(text(call("_rand", Args(N(empty)))), "list()");
        EXPECT_EQ(Fenwar::Random::global().position(), before);  // no draw
    }

    // The same seed must give the same permutation, which is what makes a run repeatable.
    Fenwar::Random::global().seed(777);
    const Owned a = call("_rand", Args(N(20)));
    Fenwar::Random::global().seed(777);
    EXPECT_TRUE(a->equals(*call("_rand", Args(N(20)))));

    std::set<double> stepped;
    std::set<double> fine;
    for (int i = 0; i < 400; ++i) {
        stepped.insert(number(call("_rand", Args(N(0), N(1), N(3)))));
        // The steps from 0 by 0.4 are 0, 0.4, 0.8 and then 1.2, which is held to the end value
        // 1.0. That makes the four distinct values expected after the loop.
        fine.insert(number(call("_rand", Args(N(0), N(0.4), N(1)))));
        // With two inputs the bounds may come in either order: 5 and 2 still draw between 2 and 5.
        const double between = number(call("_rand", Args(N(5), N(2))));
        EXPECT_GE(between, 2.0);
        EXPECT_LE(between, 5.0);
        // A start one step beyond the end gives the end value. A start ten steps beyond it, as
        // with 10, 1, 0 below, is refused.
        EXPECT_EQ(number(call("_rand", Args(N(5), N(1), N(4)))), 4.0);
    }
    EXPECT_EQ(stepped, (std::set<double>{0, 1, 2, 3}));
    EXPECT_EQ(fine.size(), 4u);
    EXPECT_TRUE(fine.count(0.8) || fine.count(0.4 * 2));
    EXPECT_TRUE(fine.count(1.0));
    // A step of zero gives the start value instead of dividing by zero.
    EXPECT_EQ(number(call("_rand", Args(N(3), N(0), N(9)))), 3.0);

    struct Failure {
        Args args;
        const char* message;
    };
    // Types are checked before the number of inputs, so five inputs with a string among them
    // report the type. A step of 1e-9 up to 100 would be about 1e11 steps.
    Failure failures[] = {
        {Args(N(1), N(2), N(3), N(4)), "The _rand operator must have zero to 4 inputs."},
        {Args(N(1), N(2), N(3), S("x"), N(5)), "All inputs to _rand must be numbers."},
        {Args(N(-1)), "The count of a _rand permutation must be from 0 to 1000000."},
        {Args(N(kNaN)), "The count of a _rand permutation must be from 0 to 1000000."},
        {Args(N(4294967296.0)), "The count of a _rand permutation must be from 0 to 1000000."},
        {Args(N(2000000)), "The count of a _rand permutation must be from 0 to 1000000."},
        {Args(N(0), N(1e-9), N(100)), "The stepped _rand has too many steps."},
        {Args(N(0), N(kNaN), N(1)), "The stepped _rand has too many steps."},
        {Args(N(10), N(1), N(0)), "The stepped _rand has too many steps."},
    };
    for (const Failure& f : failures) {
        classifier_test::AllocationWatch watch;
        const uint32_t before = Fenwar::Random::global().position();
        EXPECT_EQ(fails("_rand", f.args), f.message);
        // A refused call must not use up a draw, or an error would shift the random values that
        // follow it.
        EXPECT_EQ(Fenwar::Random::global().position(), before);
        // Room for 2000000 entries would take a far larger block than this, so the count has to be
        // refused before storage for the list is requested.
        EXPECT_LT(watch.largest(), 4096u);
    }
}

TEST_F(VrxBuiltinsTest, Casts)
{
    // German writes a decimal comma. Parsing and printing must keep to the point whatever the
    // locale, so 3.7 and 0.1 are expected unchanged below.
    classifier_test::GermanLocale german;
    struct Case {
        Owned value;
        const char* asInt;
    };
    // A number is cut towards zero, but a string gives the number at its start with its fraction,
    // so 3.7 stays 3.7 as a string. Parsing skips leading blanks and stops at the first character
    // that does not fit: "1e" gives 1, "0x10" gives 0, and text without a leading decimal number,
    // even "inf", gives 0.
    Case cases[] = {
        {N(3.7), "3"},       {N(-3.7), "-3"},     {N(3e10), "-2.14748e+09"}, {S("3.7"), "3.7"},
        {S("abc"), "0"},     {U(" 12xyz"), "12"}, {S("-1.5e2x"), "-150"},     {S("1e"), "1"},
        {S("0x10"), "0"},    {S("inf"), "0"},     {S(".5"), "0.5"},
    };
    // The loop variable is a non-const reference because the owned value is moved out of the table
    // into the call.
    for (Case& c : cases)
        EXPECT_EQ(text(call("int", Args(std::move(c.value)))), c.asInt);
    EXPECT_EQ(fails("int", Args(B(true))), "The int(x) casting operator does not understand the type passed.");
    EXPECT_EQ(fails("int", Args(N(1), N(2))), "The int(x) casting operator must have exactly one argument.");

    // Returns the stored text instead of the printed form, so the extra outer quotes of text() are
    // absent. The string is returned by value because r is destroyed on return.
    auto asString = [](Owned v) {
        const Owned r = call("string", Args(std::move(v)));
        return static_cast<StringValue*>(r.get())->getValue();
    };
    EXPECT_EQ(asString(N(3)), "3");
    EXPECT_EQ(asString(N(0.1)), "0.1");
    EXPECT_EQ(asString(N(1234.5)), "1234.5");
    EXPECT_EQ(asString(B(true)), "true");
    // The quotes of an S string are part of the result, while the unquoted string on the next line
    // comes back bare.
    EXPECT_EQ(asString(S("abc")), "\"abc\"");
    EXPECT_EQ(asString(U("abc")), "abc");
    EXPECT_EQ(asString(L(N(1), N(2))), "list(1, 2)");
    EXPECT_EQ(fails("string", Args()), "The string(x) casting operator must have exactly one argument.");
}
