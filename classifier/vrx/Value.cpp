/*
 * Implements the language's values: how they print and compare, a per-thread tally of values made,
 * and lists that share elements between copies until one changes. A list reaches its elements
 * through one shared pointer, and a null pointer stands for an empty list. Changes pass through
 * ownElements, which first makes or clones the elements where needed. The value count and nesting
 * depth are kept beside the elements, so copies share them too. append works both out ahead and
 * checks them against the bounds, while the changeable getList clears them to be measured at the
 * next question.
 */
#include "classifier/vrx/Value.h"

#include <algorithm>
#include <atomic>
#include <locale>
#include <memory>
#include <sstream>

#include "classifier/vrx/VrxException.h"

namespace Vrx {

namespace {

thread_local uint64_t valuesMade = 0;

} // namespace

Value::Value()
{
    ++valuesMade;
}

Value::Value(const Value&)
{
    ++valuesMade;
}

Value::~Value() = default;

// The tally never goes down, since destroying a value leaves it alone, so the cost of some work is
// the difference of two readings on the same thread.
uint64_t Value::madeOnThisThread()
{
    return valuesMade;
}

// Counts whole blocks only: at 64 characters a value, a text of 63 adds nothing and one of 130
// adds 2, beyond the 1 that the Value constructor counts.
void Value::countText(size_t characters)
{
    valuesMade += characters / kTextPerValue;
}

// The type codes must be compared first, because the comparisons by type cast without a check. A
// quoted and an unquoted string share a code, so equal texts make them equal.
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
    // The width set on os was not copied to text, so it pads the finished number here as one
    // piece.
    return os << text.str();
}

bool NumberValue::equalsSameType(const Value& other) const
{
    // Plain double comparison: 0 equals -0, and NaN differs even from itself.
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

StringValue* madeString(const std::string& text)
{
    if (text.size() > StringValue::kMaxLength)
        throw VrxException(0, "A string may hold at most %zu characters.", StringValue::kMaxLength);
    return new StringValue(text);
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

// The elements of one or more lists. Shared elements never change: a list that changes its
// elements first takes a copy of its own. The counts are kept as the elements are appended and
// measured again, once, after the elements were open to change; zero means not yet measured.
struct ListValue::Elements {
    Elements() = default;
    // Two holders of the same raw pointers would delete each value twice, so copying is left to
    // ownElements, which clones.
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;
    ~Elements()
    {
        for (Value* v : list)
            delete v;
    }

    std::vector<Value*> list;
    // Atomic: the values of one evaluation may be read by several threads at once.
    mutable std::atomic<uint64_t> values{0};
    mutable std::atomic<uint32_t> nesting{0};
};

namespace {

const std::vector<Value*> kNoElements;

// Tests before adding, since a sum that wrapped round to a small number would pass the check
// against kMaxValues.
uint64_t saturatingSum(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace

uint64_t heldValueCount(const Value& value)
{
    const auto* list = value.typeCode() == ListType ? dynamic_cast<const ListValue*>(&value) : nullptr;
    return list ? list->valueCount() : 1;
}

uint32_t listNesting(const Value& value)
{
    const auto* list = value.typeCode() == ListType ? dynamic_cast<const ListValue*>(&value) : nullptr;
    return list ? list->nesting() : 0;
}

ListValue::ListValue(const std::vector<Value*>& values)
{
    if (values.empty())
        return;
    ownElements().list.reserve(values.size());
    for (const Value* v : values)
        append(std::unique_ptr<Value>(v->clone()));
}

ListValue::~ListValue() = default;

ListValue::Elements& ListValue::ownElements()
{
    if (!elements) {
        elements = std::make_shared<Elements>();
        elements->values = 1;
        elements->nesting = 1;
    } else if (elements.use_count() > 1) {
        auto own = std::make_shared<Elements>();
        own->list.reserve(elements->list.size());
        // Clones one level only: an inner list's clone goes on sharing its own elements. The new
        // elements replace the old ones once complete, so a clone that throws leaves this list as
        // it was.
        for (const Value* v : elements->list) {
            std::unique_ptr<Value> copy(v->clone());
            own->list.push_back(copy.release());
        }
        own->values = elements->values.load(std::memory_order_relaxed);
        own->nesting = elements->nesting.load(std::memory_order_relaxed);
        elements = std::move(own);
    } else {
        // The last holder: what other holders did with the elements happened before.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *elements;
}

// Use the reference at once and fetch it again later: counts are cleared here, not at each change,
// and a copy of the list made meanwhile shares these same elements.
std::vector<Value*>& ListValue::getList()
{
    Elements& own = ownElements();
    own.values = 0;
    own.nesting = 0;
    return own.list;
}

const std::vector<Value*>& ListValue::getList() const
{
    return elements ? elements->list : kNoElements;
}

void ListValue::append(std::unique_ptr<Value> value)
{
    // Appending list(1, 2), which counts 3 values and 1 level, to an empty list gives 1 + 3 = 4
    // values and max(1, 1 + 1) = 2 levels.
    const uint64_t values = saturatingSum(valueCount(), heldValueCount(*value));
    if (values > kMaxValues)
        throw VrxException(0, "A list may hold at most %llu values.", static_cast<unsigned long long>(kMaxValues));
    const uint32_t nesting = std::max(this->nesting(), listNesting(*value) + 1);
    if (nesting > kMaxNesting)
        throw VrxException(0, "Lists may nest at most %u levels deep.", kMaxNesting);
    // A value that is a copy of this very list shares its elements, so they are cloned here first
    // and the list cannot come to hold itself.
    Elements& own = ownElements();
    // The pointer is released only after push_back, so the value is still freed if growing the
    // vector throws.
    own.list.push_back(value.get());
    (void)value.release();
    own.values = values;
    own.nesting = nesting;
}

uint64_t ListValue::valueCount() const
{
    if (!elements)
        return 1;
    if (const uint64_t known = elements->values.load(std::memory_order_relaxed))
        return known;
    // Threads that measure at the same time store the same number, so relaxed order is enough.
    // Inner lists answer from their own kept counts where they have them.
    uint64_t values = 1;
    for (const Value* v : elements->list)
        values = saturatingSum(values, heldValueCount(*v));
    elements->values.store(values, std::memory_order_relaxed);
    return values;
}

uint32_t ListValue::nesting() const
{
    if (!elements)
        return 1;
    if (const uint32_t known = elements->nesting.load(std::memory_order_relaxed))
        return known;
    uint32_t nesting = 1;
    for (const Value* v : elements->list)
        nesting = std::max(nesting, listNesting(*v) + 1);
    elements->nesting.store(nesting, std::memory_order_relaxed);
    return nesting;
}

void ListValue::release()
{
    elements.reset();
}

std::ostream& ListValue::print(std::ostream& os) const
{
    const std::vector<Value*>& list = getList();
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
    const std::vector<Value*>& list = getList();
    const std::vector<Value*>& theirs = static_cast<const ListValue&>(other).getList();
    if (list.size() != theirs.size())
        return false;
    // Elements are compared even when both lists share them, so a list holding NaN is not equal to
    // its own copy.
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i]->equals(*theirs[i]))
            return false;
    }
    return true;
}

} // namespace Vrx
