/*
 * Creates the built-in functions of the language as static objects and hands out one list of
 * pointers to them. Generic operators are plain Binary or Unary objects that differ only in their
 * name, while typed operators and ordinary functions have a class each. A new built-in needs both
 * a definition and an entry in the list, at the same place in both, because the list is meant to
 * follow the order of construction.
 */
#include "classifier/vrx/BuiltinCatalogue.h"

#include "classifier/vrx/BinaryOperators.h"
#include "classifier/vrx/ListFunctions.h"
#include "classifier/vrx/TypedOperators.h"
#include "classifier/vrx/UnaryOperators.h"

namespace Vrx {
namespace {

// Objects with static storage in one translation unit are made in the order of their
// definitions and destroyed in the reverse order, which is the catalogue's order. The library
// is linked whole, so these objects are kept although nothing refers to them by symbol.
VariableSet setFunction;
// These classes are constructed without arguments, so nothing here shows the name a function goes
// by; the unnamed namespace also keeps the variables out of reach of other files.
ConsList consFunction;
CarList carFunction;
CdrList cdrFunction;
IsList isListFunction;
At atFunction;
ListOp listFunction;

// The name is the stem for the typed lookup: applied to two lists, "_add" asks for "_add_LL". The
// string given here must therefore match the start of the typed operators' names exactly, or the
// dispatch will not find them.
Binary addOperator("_add");
Binary subOperator("_sub");
Binary divOperator("_div");
Binary mulOperator("_mul");
Binary modOperator("_mod");
Binary andOperator("_and");
Binary orOperator("_or");
Binary xorOperator("_xor");
Binary eqOperator("_eq");
Binary neOperator("_ne");
Binary ltOperator("_lt");
Binary gtOperator("_gt");
Binary leOperator("_le");
Binary geOperator("_ge");

// Typed operators for two numbers. A generic operator reaches them by name at the time of the
// call, not through these variables, so neither group needs the other while it is being
// constructed.
AddNumbers addNumbers;
SubtractNumbers subtractNumbers;
DivideNumbers divideNumbers;
MultiplyNumbers multiplyNumbers;
ModNumbers modNumbers;
GtNumbers gtNumbers;
LtNumbers ltNumbers;
GeNumbers geNumbers;
LeNumbers leNumbers;
EqualsNumbers equalsNumbers;
OrNumbers orNumbers;
XorNumbers xorNumbers;
AndNumbers andNumbers;

// Chosen as soon as one operand is a string, so these have to cope with any type on the other
// side.
AddStrings addStrings;
EqualsStrings equalsStrings;
NotEqualsStrings notEqualsStrings;

OrBooleans orBooleans;
AndBooleans andBooleans;
XorBooleans xorBooleans;
EqualsBooleans equalsBooleans;
NotEqualsBooleans notEqualsBooleans;

// Both operands must be lists; a list with a number does not get here.
EqualsLists equalsLists;
NotEqualsLists notEqualsLists;
AddLists addLists;

EqualsGraphPrograms equalsGraphPrograms;
NotEqualsGraphPrograms notEqualsGraphPrograms;

// As with the binary ones, a shared class is told apart by the name it is given.
Unary notOperator("_not");
Unary tilOperator("_til");
Unary carOperator("_car");
Unary dolOperator("_dol");

NotBoolean notBoolean;
ListLength listLength;
StringLength stringLength;
PrintOut printOut;
PrintOutNL printOutNL;
RandFunction randFunction;
CastToInt castToInt;
CastToString castToString;

} // namespace

// Returns a reference to the one list, so callers share it and cannot change it. The pointers do
// not own the functions, which have static storage and must not be deleted.
const std::vector<Function*>& builtinCatalogue()
{
    // Built on the first call and kept from then on. Taking the address of a static object is
    // allowed before its constructor has run, but using the object is not, so a call made during
    // static initialisation may only rely on the pointers themselves.
    static const std::vector<Function*> catalogue = {
        &setFunction, &consFunction, &carFunction, &cdrFunction, &isListFunction, &atFunction, &listFunction,
        &addOperator, &subOperator, &divOperator, &mulOperator, &modOperator, &andOperator, &orOperator,
        &xorOperator, &eqOperator, &neOperator, &ltOperator, &gtOperator, &leOperator, &geOperator,
        &addNumbers, &subtractNumbers, &divideNumbers, &multiplyNumbers, &modNumbers, &gtNumbers, &ltNumbers,
        &geNumbers, &leNumbers, &equalsNumbers, &orNumbers, &xorNumbers, &andNumbers,
        &addStrings, &equalsStrings, &notEqualsStrings,
        &orBooleans, &andBooleans, &xorBooleans, &equalsBooleans, &notEqualsBooleans,
        &equalsLists, &notEqualsLists, &addLists,
        &equalsGraphPrograms, &notEqualsGraphPrograms,
        &notOperator, &tilOperator, &carOperator, &dolOperator,
        &notBoolean, &listLength, &stringLength, &printOut, &printOutNL, &randFunction, &castToInt, &castToString,
    };
    return catalogue;
}

} // namespace Vrx
