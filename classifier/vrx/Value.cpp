#include "classifier/vrx/Value.h"

#include <locale>
#include <memory>
#include <sstream>

namespace Vrx {

Value::~Value() = default;

bool Value::equals(const Value& other) const
{
    return typeCode() == other.typeCode() && equalsSameType(other);
}

std::string printed(const Value& value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    value.print(out);
    return std::move(out).str();
}

std::ostream& NumberValue::print(std::ostream& os) const
{
    // The stream's own settings decide the form; its locale does not, so a program prints the
    // same text under every locale.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.flags(os.flags());
    text.precision(os.precision());
    text << number;
    return os << text.str();
}

bool NumberValue::equalsSameType(const Value& other) const
{
    return number == static_cast<const NumberValue&>(other).number;
}

std::ostream& StringValue::print(std::ostream& os) const
{
    return os << '"' << text << '"';
}

bool StringValue::equalsSameType(const Value& other) const
{
    return text == static_cast<const StringValue&>(other).text;
}

std::ostream& UnquotedStringValue::print(std::ostream& os) const
{
    return os << textRef();
}

std::ostream& BooleanValue::print(std::ostream& os) const
{
    return os << (truth ? "true" : "false");
}

bool BooleanValue::equalsSameType(const Value& other) const
{
    return truth == static_cast<const BooleanValue&>(other).truth;
}

ListValue::ListValue(const std::vector<Value*>& values)
{
    list.reserve(values.size());
    try {
        for (const Value* v : values)
            list.push_back(v->clone());
    } catch (...) {
        release();
        throw;
    }
}

ListValue::ListValue(const ListValue& other) : ListValue(other.list) {}

ListValue::~ListValue()
{
    release();
}

void ListValue::release()
{
    for (Value* v : list)
        delete v;
    list.clear();
}

std::ostream& ListValue::print(std::ostream& os) const
{
    os << "list(";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            os << ", ";
        list[i]->print(os);
    }
    return os << ")";
}

bool ListValue::equalsSameType(const Value& other) const
{
    const auto& theirs = static_cast<const ListValue&>(other).list;
    if (list.size() != theirs.size())
        return false;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i]->equals(*theirs[i]))
            return false;
    }
    return true;
}

} // namespace Vrx
