#include "classifier/vrx/ListFunctions.h"

#include <cmath>
#include <memory>

#include "classifier/vrx/VrxException.h"

namespace Vrx {
namespace {

// A new list that takes the values into its ownership.
Value* adoptList(std::vector<std::unique_ptr<Value>>& values)
{
    auto list = std::make_unique<ListValue>();
    for (auto& v : values)
        list->append(std::move(v));
    return list.release();
}

} // namespace

Value* VariableSet::apply(Environment& environment, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 2)
        throw VrxException(0, "There must be two inputs to _set.");
    if (arguments[0]->typeCode() != StringType)
        throw VrxException(0, "Valid variable name expected for _set.");
    std::unique_ptr<Value> result(arguments[1]->clone());
    environment.setVariable(static_cast<const StringValue*>(arguments[0])->getValue(), *arguments[1]);
    return result.release();
}

Value* ConsList::apply(Environment&, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 2)
        throw VrxException(0, "There must be two inputs to cons.");
    if (arguments[1]->typeCode() != ListType)
        throw VrxException(0, "Second argument to cons must be a list.");
    const auto& tail = static_cast<const ListValue*>(arguments[1])->getList();
    std::vector<std::unique_ptr<Value>> items;
    items.reserve(tail.size() + 1);
    items.emplace_back(arguments[0]->clone());
    for (const Value* v : tail)
        items.emplace_back(v->clone());
    return adoptList(items);
}

Value* CarList::apply(Environment&, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 1)
        throw VrxException(0, "There must be one input to car.");
    if (arguments[0]->typeCode() != ListType)
        throw VrxException(0, "The first argument to car must be a list.");
    const auto& list = static_cast<const ListValue*>(arguments[0])->getList();
    return list.empty() ? new ListValue() : list.front()->clone();
}

Value* CdrList::apply(Environment&, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 1)
        throw VrxException(0, "There must be one input to cdr.");
    if (arguments[0]->typeCode() != ListType)
        throw VrxException(0, "The first argument to cdr must be a list.");
    const auto& list = static_cast<const ListValue*>(arguments[0])->getList();
    std::vector<std::unique_ptr<Value>> items;
    for (size_t i = 1; i < list.size(); ++i)
        items.emplace_back(list[i]->clone());
    return adoptList(items);
}

Value* IsList::apply(Environment&, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 1)
        throw VrxException(0, "There must be one input to islist.");
    return new BooleanValue(arguments[0]->typeCode() == ListType);
}

Value* At::apply(Environment&, const std::vector<Value*>& arguments)
{
    if (arguments.size() != 2)
        throw VrxException(0, "There must be two inputs to _at.");
    if (arguments[1]->typeCode() != NumberType)
        throw VrxException(0, "The second argument to _at must be an index.");
    const double number = static_cast<const NumberValue*>(arguments[1])->getNumber();
    const int type = arguments[0]->typeCode();
    if (type != ListType && type != StringType)
        throw VrxException(0, "The _at operator can only be applied to a list or string.");
    const double index = std::trunc(number);
    const bool representable = std::isfinite(index) && index >= -2147483648.0 && index <= 2147483647.0;
    if (type == ListType) {
        const auto& list = static_cast<const ListValue*>(arguments[0])->getList();
        if (!representable || index < 0 || index >= static_cast<double>(list.size()))
            throw VrxException(0, "The index to _at is outside the list.");
        return list[static_cast<size_t>(index)]->clone();
    }
    const std::string& text = static_cast<const StringValue*>(arguments[0])->textRef();
    if (!representable || index < 0 || index > static_cast<double>(text.size()))
        throw VrxException(0, "The index to _at is outside the string.");
    const size_t at = static_cast<size_t>(index);
    return new StringValue(at < text.size() ? text.substr(at, 1) : std::string());
}

Value* ListOp::apply(Environment&, const std::vector<Value*>& arguments)
{
    return new ListValue(arguments);
}

} // namespace Vrx
