// Evaluation of operator graphs: the control forms, language functions, function values and
// image operators, with every node's value cached until clearResults.
#include <algorithm>
#include <cmath>

#include "classifier/corrig/ImageValue.h"
#include "classifier/corrig/OpFunc.h"
#include "classifier/corrig/OpGraph.h"
#include "classifier/vrx/Function.h"
#include "classifier/vrx/ProgramValue.h"

namespace Corrig {

namespace {

std::shared_ptr<Vrx::Value> ownedResult(Vrx::Value* value, const std::string& name)
{
    if (!value)
        throw OpGraphException("Call of %s gave no value.", name.c_str());
    return std::shared_ptr<Vrx::Value>(value);
}

} // namespace

Vrx::Value* OpGraph::applyOperator(const std::string& name, const std::vector<Vrx::Value*>& args)
{
    return OpFunc::applyByName(name, args);
}

namespace {

// The nesting, the repeat steps, the values and the image bytes of the evaluation running on
// this thread. Evaluations of several graphs may run on several threads at once; each thread
// counts its own.
struct EvaluationBudget {
    int32_t depth = 0;
    int32_t repeatSteps = 0;
    uint64_t values = 0;
    uint64_t imageBytes = 0;
    uint64_t images = 0;
};
thread_local EvaluationBudget budget;

// One level of evaluation; the outermost level starts a new repeat budget.
class EvaluationLevel {
public:
    EvaluationLevel()
    {
        if (budget.depth >= OpGraph::kMaxDepth)
            throw OpGraphException("Evaluation of the operator graph nests deeper than %d levels.", OpGraph::kMaxDepth);
        if (budget.depth++ == 0) {
            budget.repeatSteps = 0;
            budget.values = 0;
            budget.imageBytes = 0;
            budget.images = 0;
        }
    }
    ~EvaluationLevel() { --budget.depth; }
    EvaluationLevel(const EvaluationLevel&) = delete;
    EvaluationLevel& operator=(const EvaluationLevel&) = delete;
};

// Counts values the evaluation makes against its budget.
void makeValues(uint64_t count)
{
    budget.values = count > OpGraph::kMaxValues ? OpGraph::kMaxValues + 1 : budget.values + count;
    if (budget.values > OpGraph::kMaxValues)
        throw OpGraphException("Evaluation of the operator graph makes more than %llu values.",
                               static_cast<unsigned long long>(OpGraph::kMaxValues));
}

// The bytes of the pixels of a value's image; none for any other value.
uint64_t imageBytes(const Vrx::Value& value)
{
    const auto* image = value.typeCode() == Vrx::ImageType ? dynamic_cast<const ImageValue*>(&value) : nullptr;
    const Image<float>* pixels = image ? image->getImage() : nullptr;
    if (!pixels || pixels->getWidth() <= 0 || pixels->getHeight() <= 0)
        return 0;
    return uint64_t(pixels->getWidth()) * uint64_t(pixels->getHeight()) * uint64_t(std::max(pixels->getNumBands(), 0)) *
           sizeof(float);
}

// Refuses images that would take the evaluation's images past their budget of bytes or count.
void checkImages(uint64_t bytes, uint64_t count)
{
    if (bytes > OpGraph::kMaxImageBytes - budget.imageBytes)
        throw OpGraphException("Evaluation of the operator graph makes more than %llu bytes of images.",
                               static_cast<unsigned long long>(OpGraph::kMaxImageBytes));
    if (count > OpGraph::kMaxImages - budget.images)
        throw OpGraphException("Evaluation of the operator graph makes more than %llu images.",
                               static_cast<unsigned long long>(OpGraph::kMaxImages));
}

// Counts the image of a value an operator made against the evaluation's budget.
void madeImage(const Vrx::Value& value)
{
    const uint64_t bytes = imageBytes(value);
    const uint64_t count = value.typeCode() == Vrx::ImageType ? 1 : 0;
    checkImages(bytes, count);
    budget.imageBytes += bytes;
    budget.images += count;
}

// Refuses a list that would hold more than a list may, before it is made.
void checkListValues(uint64_t values)
{
    if (values > Vrx::ListValue::kMaxValues)
        throw OpGraphException("A list of the operator graph would hold more than %llu values.",
                               static_cast<unsigned long long>(Vrx::ListValue::kMaxValues));
}

// Appends a value made by the evaluation to a list it makes.
void appendMade(Vrx::ListValue& list, std::unique_ptr<Vrx::Value> value)
{
    const uint64_t values = Vrx::heldValueCount(*value);
    checkListValues(list.valueCount() + values);
    makeValues(values);
    list.append(std::move(value));
}

// The number of times a repeat runs its body: the count's whole part, none for a count below 1.
int32_t repeatCount(double count)
{
    if (std::isnan(count) || count > OpGraph::kMaxRepeatCount)
        throw OpGraphException("The repeat count %g is not a number of at most %d.", count, OpGraph::kMaxRepeatCount);
    return count < 1 ? 0 : static_cast<int32_t>(std::trunc(count));
}

} // namespace

Vrx::Value* OpGraph::evaluate(Vrx::Environment& environment, bool force)
{
    if (data && !force)
        return data;
    EvaluationLevel level;
    return evaluateNode(environment);
}

Vrx::Value* OpGraph::evaluateNode(Vrx::Environment& environment)
{
    switch (kind()) {
    case Vrx::Graph::Call:
        if (name() == "if")
            evaluateIf(environment);
        else if (name() == "list")
            evaluateList(environment);
        else if (name() == "repeat")
            evaluateRepeat(environment);
        else if (name() == "map")
            evaluateMap(environment);
        else
            evaluateCall(environment);
        return data;
    case Vrx::Graph::Variable: {
        shareData(environment.sharedVariable(name()));
        if (!data)
            throw OpGraphException("Undefined variable %s.", name().c_str());
        return data;
    }
    case Vrx::Graph::Literal:
        if (!data)
            throw OpGraphException("No data for literal!");
        return data;
    default:
        throw OpGraphException("Can't handle bogus node!");
    }
}

void OpGraph::shareMade(const std::shared_ptr<Vrx::Value>& value)
{
    makeValues(Vrx::heldValueCount(*value));
    shareData(value);
}

std::shared_ptr<Vrx::Value> OpGraph::heldValue(const Vrx::Value* value) const
{
    return held.get() == value ? held : nullptr;
}

OpGraph::Arguments OpGraph::evaluateArguments(Vrx::Environment& environment)
{
    Arguments arguments;
    arguments.values.reserve(childCount());
    arguments.held.reserve(childCount());
    for (unsigned i = 0; i < childCount(); ++i) {
        OpGraph* arg = getArg(i);
        Vrx::Value* value = arg->evaluate(environment, false);
        arguments.values.push_back(value);
        arguments.held.push_back(arg->heldValue(value));
    }
    return arguments;
}

void OpGraph::evaluateIf(Vrx::Environment& environment)
{
    if (childCount() != 3)
        throw OpGraphException("An if statement must be of the form if(cond_expr, true_expr, false_expr).");
    const Vrx::Value* condition = getArg(0)->evaluate(environment, false);
    if (condition->typeCode() != Vrx::BooleanType)
        throw OpGraphException("Conditional expression for if must evaluate to a boolean.");
    OpGraph* branch = getArg(static_cast<const Vrx::BooleanValue*>(condition)->getBoolean() ? 1 : 2);
    Vrx::Value* value = branch->evaluate(environment, false);
    // The branch's own value: shared when the branch owns it, borrowed when it is a variable's.
    if (branch->held.get() == value)
        shareData(branch->held);
    else
        borrowData(value);
}

void OpGraph::evaluateList(Vrx::Environment& environment)
{
    const Arguments arguments = evaluateArguments(environment);
    uint64_t values = 1;
    for (const Vrx::Value* value : arguments.values)
        values += Vrx::heldValueCount(*value);
    checkListValues(values);
    // The list and a copy of each argument; a copy shares what its argument holds.
    makeValues(1 + arguments.values.size());
    ownData(new Vrx::ListValue(arguments.values));
}

void OpGraph::evaluateRepeat(Vrx::Environment& environment)
{
    if (childCount() != 3)
        throw OpGraphException("A repeat statement must be of the form repeat(loop_var, num_times_expr, expr).");
    const OpGraph* loopVariable = getArg(0);
    if (loopVariable->kind() != Vrx::Graph::Variable)
        throw OpGraphException("The first argument to repeat must be a global variable.");
    const Vrx::Value* countValue = getArg(1)->evaluate(environment, false);
    if (countValue->typeCode() != Vrx::NumberType)
        throw OpGraphException("The second argument to repeat must evaluate to a number.");
    const int32_t count = repeatCount(static_cast<const Vrx::NumberValue*>(countValue)->getNumber());
    auto result = std::make_unique<Vrx::ListValue>();
    OpGraph* body = getArg(2);
    for (int32_t k = 1; k <= count; ++k) {
        if (++budget.repeatSteps > kMaxRepeatSteps)
            throw OpGraphException("The repeats of the operator graph take more than %d steps.", kMaxRepeatSteps);
        environment.setVariable(loopVariable->name(), Vrx::NumberValue(k));
        const Vrx::Value* value = body->evaluate(environment, true);
        checkListValues(result->valueCount() + Vrx::heldValueCount(*value));
        makeValues(1);
        result->append(std::unique_ptr<Vrx::Value>(value->clone()));
        body->clearResults();
    }
    makeValues(1);
    ownData(result.release());
}

void OpGraph::evaluateMap(Vrx::Environment& environment)
{
    if (childCount() != 2)
        throw OpGraphException("The map function must be of the form map(func_name, list)");
    const OpGraph* function = getArg(0);
    if (function->kind() != Vrx::Graph::Variable)
        throw OpGraphException("The first argument to map must be a function name.");
    OpGraph* listNode = getArg(1);
    const Vrx::Value* listValue = listNode->evaluate(environment, true);
    // Held while the function runs over it, whatever clears the list's node meanwhile.
    const std::shared_ptr<Vrx::Value> keep = listNode->heldValue(listValue);
    if (listValue->typeCode() != Vrx::ListType)
        throw OpGraphException("The second argument to map must evaluate to a list.");
    const auto* list = dynamic_cast<const Vrx::ListValue*>(listValue);
    if (!list)
        throw OpGraphException("The second argument to map must evaluate to a list.");
    // An element held many times is made into as many images: refused before any is made.
    uint64_t bytes = 0;
    uint64_t images = 0;
    for (const Vrx::Value* element : list->getList()) {
        bytes = std::min(bytes + imageBytes(*element), kMaxImageBytes + 1);
        images += element->typeCode() == Vrx::ImageType ? 1 : 0;
    }
    checkImages(bytes, images);
    auto result = std::make_unique<Vrx::ListValue>();
    for (const Vrx::Value* element : list->getList()) {
        makeValues(1);
        const std::unique_ptr<Vrx::Value> copy(element->clone());
        const std::vector<Vrx::Value*> args{copy.get()};
        std::unique_ptr<Vrx::Value> value(applyOperator(function->name(), args));
        if (!value)
            throw OpGraphException("Call of %s gave no value.", function->name().c_str());
        madeImage(*value);
        appendMade(*result, std::move(value));
    }
    makeValues(1);
    ownData(result.release());
}

void OpGraph::evaluateCall(Vrx::Environment& environment)
{
    const Arguments arguments = evaluateArguments(environment);
    const std::vector<Vrx::Value*>& args = arguments.values;
    if (Vrx::Function* function = Vrx::Function::find(name())) {
        shareMade(ownedResult(function->apply(environment, args), name()));
        return;
    }
    // Held for the call: the function may bind the name again.
    if (const std::shared_ptr<Vrx::Value> variable = environment.sharedVariable(name())) {
        auto* functionValue = dynamic_cast<Vrx::FunctionValue*>(variable.get());
        if (variable->typeCode() != Vrx::FunctionType || !functionValue)
            throw OpGraphException("Cannot execute symbol %s because it's not a function.", name().c_str());
        shareMade(ownedResult(functionValue->invoke(environment, args), name()));
        return;
    }
    const std::shared_ptr<Vrx::Value> made = ownedResult(applyOperator(name(), args), name());
    madeImage(*made);
    shareMade(made);
}

} // namespace Corrig
