/*
 * Checks literal operator arguments against a table of ranges and words the first refusal it
 * finds. refusedParameter walks the graph from the given node with an explicit stack and hands
 * each node to refusal, which matches the operator name against the table and then tests one
 * combined rule about lines. A child that is not a literal number is passed over. An empty string
 * means no objection, and the walk stops at the first text that is not empty.
 */
#include "classifier/corrig/ParameterLimits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <vector>

#include "classifier/corrig/NeighborhoodIterator.h"
#include "classifier/corrig/NeighborhoodLimit.h"
#include "classifier/fenwar/ClassicFormat.h"
#include "classifier/vrx/Value.h"

namespace Corrig {
namespace {

// A parameter the operator reads at `child`, whole numbers from `least` to `most` after
// truncation, as the operators take them.
struct Limit {
    const char* op;
    unsigned child;
    const char* what;
    double least;
    double most;
};

constexpr double kRadius = kMaxNeighborhoodRadius;
// The largest signed 32-bit value. As an upper limit it also selects the wording "and up" in the
// message.
constexpr double kUnbounded = 2147483647.0;
constexpr double kDisk = NeighborhoodIterator::DISK;
constexpr double kLine = NeighborhoodIterator::LINE;

constexpr Limit kLimits[] = {
    {"gaussSmooth", 1, "scale", 1, kRadius},
    {"grad", 1, "scale", 1, kRadius},
    {"gabor", 1, "width", 1, kRadius / 2},
    {"min", 1, "radius", 0, kRadius},
    {"max", 1, "radius", 0, kRadius},
    {"stdDev", 1, "radius", 0, kRadius},
    {"ecc", 1, "radius", 0, kRadius},
    {"open", 1, "shape", kDisk, kLine},
    {"close", 1, "shape", kDisk, kLine},
    {"wTopHat", 1, "shape", kDisk, kLine},
    {"bTopHat", 1, "shape", kDisk, kLine},
    {"open", 2, "radius", 0, kRadius},
    {"close", 2, "radius", 0, kRadius},
    {"wTopHat", 2, "radius", 0, kRadius},
    {"bTopHat", 2, "radius", 0, kRadius},
    // Every image has band 0 and up; the scale may be any number.
    {"band", 1, "band", 0, kUnbounded},
};

// Ignores case. The casts are needed because std::tolower is undefined for a negative char.
bool sameName(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Null when the child is missing, has no value or has one that is not a number; refusal then
// leaves that parameter alone.
const Vrx::NumberValue* literalAt(const OpGraph& node, unsigned i)
{
    return i < node.childCount() && node.child(i) ? dynamic_cast<const Vrx::NumberValue*>(node.child(i)->value())
                                                   : nullptr;
}

std::string refusal(const OpGraph& node)
{
    for (const Limit& limit : kLimits) {
        // An operator can have several rows, as open has for shape and radius, so a passing row
        // moves on instead of ending the search.
        if (!sameName(node.name(), limit.op))
            continue;
        const Vrx::NumberValue* literal = literalAt(node, limit.child);
        if (!literal)
            continue;
        // Truncation goes toward zero: a gaussSmooth scale of 0.9 becomes 0 and is refused, while
        // a min radius of -0.5 becomes 0 and passes. A literal that is not a number fails both
        // comparisons and is refused.
        const double value = std::trunc(literal->getNumber());
        if (value >= limit.least && value <= limit.most)
            continue;
        std::string text = node.name() + " with " + limit.what + " " + Fenwar::classicStreamText(literal->getNumber());
        if (limit.most == kUnbounded)
            return text + ", where it takes " + Fenwar::classicStreamText(limit.least) + " and up";
        return text + ", where it takes " + Fenwar::classicStreamText(limit.least) + " to " +
               Fenwar::classicStreamText(limit.most);
    }
    // A line of radius 0 has no orientation to turn.
    if (sameName(node.name(), "open") || sameName(node.name(), "close") || sameName(node.name(), "wTopHat") ||
        sameName(node.name(), "bTopHat")) {
        // Both literals have already passed their own rows, so only the combination is tested
        // here.
        const Vrx::NumberValue* shape = literalAt(node, 1);
        const Vrx::NumberValue* radius = literalAt(node, 2);
        if (shape && radius && std::trunc(shape->getNumber()) == kLine &&
            std::trunc(radius->getNumber()) == 0)
            return node.name() + " with a line of radius 0, where a line takes 1 to " +
                   Fenwar::classicStreamText(kRadius);
    }
    return "";
}

} // namespace

std::string refusedParameter(const OpGraph& program)
{
    std::set<const OpGraph*> seen{&program};
    std::vector<const OpGraph*> pending{&program};
    while (!pending.empty()) {
        const OpGraph& node = *pending.back();
        pending.pop_back();
        if (std::string why = refusal(node); !why.empty())
            return why;
        for (unsigned i = node.childCount(); i-- > 0;)
            if (const auto* child = dynamic_cast<const OpGraph*>(node.child(i)); child && seen.insert(child).second)
                pending.push_back(child);
    }
    return "";
}

} // namespace Corrig
