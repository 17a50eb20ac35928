#include "classifier/vrx/Grammar.h"

#include <sstream>

namespace Vrx {

RuleNode::RuleNode(int kind) : kindCode(kind)
{
    switch (kind) {
    case Identifier:
    case String:
    case Invocation:
        valuePtr = new StringValue("");
        break;
    case Number:
        valuePtr = new NumberValue(0.0);
        break;
    case Boolean:
        valuePtr = new BooleanValue(false);
        break;
    default:
        break;
    }
}

RuleNode::~RuleNode()
{
    for (Node* c : children)
        delete c;
    children.clear();
    delete valuePtr;
}

void RuleNode::setValue(Value* v)
{
    if (v == valuePtr)
        return;
    delete valuePtr;
    valuePtr = v;
}

std::string RuleNode::name() const
{
    const auto* s = dynamic_cast<const StringValue*>(valuePtr);
    return s ? s->getValue() : std::string();
}

std::ostream& RuleNode::print(std::ostream& os) const
{
    if (parenthesized)
        os << "(";
    switch (kindCode) {
    case Identifier:
        os << name();
        break;
    case Number:
    case String:
    case Boolean:
        if (valuePtr)
            valuePtr->print(os);
        break;
    case Invocation:
        if (valuePtr)
            valuePtr->print(os);
        if (!children.empty() && child(0)->childCount() > 0) {
            os << "(";
            child(0)->print(os);
            os << ")";
        }
        break;
    case ExpressionList:
        for (size_t i = 0; i < children.size(); ++i) {
            if (i > 0)
                os << ", ";
            children[i]->print(os);
        }
        break;
    case Eager:
        os << "@";
        if (!children.empty())
            children[0]->print(os);
        break;
    case Binding:
        if (valuePtr)
            valuePtr->print(os);
        os << ": ";
        if (!children.empty())
            children[0]->print(os);
        break;
    default:
        break;
    }
    if (parenthesized)
        os << ")";
    return os;
}

Rule::~Rule()
{
    delete rhs;
    for (auto& entry : attributes)
        delete entry.second;
}

RuleNode* Rule::getAttribute(const std::string& name) const
{
    const auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : it->second;
}

std::ostream& Rule::print(std::ostream& os) const
{
    if (rhs)
        rhs->print(os);
    if (!attributes.empty()) {
        os << " {";
        bool first = true;
        for (const auto& entry : attributes) {
            if (!first)
                os << ", ";
            first = false;
            os << entry.first << ": ";
            entry.second->print(os);
        }
        os << "}";
    }
    return os;
}

std::string Rule::printed() const
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    print(os);
    return os.str();
}

Production::~Production()
{
    for (Rule* r : rules)
        delete r;
}

Grammar::~Grammar()
{
    for (Production* p : productions)
        delete p;
    byName.clear();
}

void Grammar::addProduction(const std::string& name, Production* production)
{
    productions.push_back(production);
    byName[name] = production;
}

WeightedChooser::WeightedChooser(unsigned n) : weights(n, 1.0), sums(n + 1)
{
    for (unsigned i = 0; i <= n; ++i)
        sums[i] = i;
}

void WeightedChooser::setWeight(unsigned i, double weight)
{
    weights.at(i) = weight;
    stale = true;
}

void WeightedChooser::update()
{
    if (!stale)
        return;
    sums[0] = 0.0;
    for (size_t i = 1; i < sums.size(); ++i)
        sums[i] = sums[i - 1] + weights[i - 1];
}

double WeightedChooser::total()
{
    update();
    return sums.back();
}

unsigned WeightedChooser::choose(double fraction)
{
    const double target = fraction * total();
    const unsigned n = static_cast<unsigned>(weights.size());
    if (n <= 1)
        return 0;
    unsigned lo = 0, hi = n;
    while (hi - lo > 1) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (target >= sums[mid])
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

} // namespace Vrx
