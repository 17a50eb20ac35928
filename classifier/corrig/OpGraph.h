#pragma once
// A feature program made executable on images: a program tree whose nodes also hold one data
// value each, a literal's value or the value the last evaluation cached. Nodes may be shared
// by several parents (never in a cycle); a shared node is computed once per pass.
//
// Cached values are held by shared reference: a control form that answers with its branch's
// value, a variable node holding the environment's value, a copied tree and a restored tree each
// hold their own reference, so clearing or destroying one holder never leaves another pointing
// at a freed value.
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/vrx/Environment.h"
#include "classifier/vrx/Graph.h"

namespace Corrig {

class OpGraphException : public Fenwar::Exception {
public:
    OpGraphException() = default;
    explicit OpGraphException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class OpGraph : public Fenwar::Serializable, public Vrx::Graph {
public:
    // Evaluation and printing recurse once per level of the graph, so a stored graph deeper
    // than this is refused when it is restored and a deeper evaluation is refused as it goes.
    // The derivations of the grammar system nest at most 256 levels; this leaves room for
    // hand-written programs while keeping a level's frames well inside a thread's stack.
    static constexpr int32_t kMaxDepth = 1024;
    // A repeat runs its body at most this many times, and all repeats of one evaluation
    // together at most kMaxRepeatSteps times: the count comes from the program (a stored text),
    // and every step keeps its value, an image of the view's size, until the pass is cleared.
    static constexpr int32_t kMaxRepeatCount = 256;
    static constexpr int32_t kMaxRepeatSteps = 1024;
    // One evaluation makes at most this many values: a list node makes itself and a copy of
    // each argument (copies share, so a list of lists is not copied deeply), repeat and map one
    // per step, any other call its result with all the values it holds. Together with the
    // bound on what one list holds, a small stored text cannot cost memory or time
    // exponential in its size.
    static constexpr uint64_t kMaxValues = uint64_t(1) << 18;
    // The images the operators of one evaluation make hold at most this many bytes of pixels
    // together: a value costs as much as its image, and a short list can hold one image many
    // times, which a map makes into as many images. A map is refused before it runs when the
    // images it would make (one per element, none larger than its element) do not fit. Some
    // two dozen one-band images of the largest tile a solution is applied to.
    static constexpr uint64_t kMaxImageBytes = uint64_t(1) << 28;
    // ...and they are at most this many images, however small: on a view of a few pixels the
    // bytes allow hundreds of thousands of images, each an operator's run. Far more than the
    // grammar's programs make, and repeats of kMaxRepeatSteps steps with room to spare.
    static constexpr uint64_t kMaxImages = 4096;

    OpGraph();
    explicit OpGraph(const std::string& name);
    // The whole tree below is copied with its sharing; cached values are shared with the source.
    OpGraph(const OpGraph& source);
    ~OpGraph() override;

    Vrx::Graph* newNode() const override { return new OpGraph(); }
    Vrx::Graph* clone() const override { return new OpGraph(*this); }
    void copyNodeFrom(const Vrx::Graph& source) override;
    // The display text: the operator's description, or that a language function is called.
    std::string describe() override;
    std::string argumentLabel(unsigned i) override;

    // Converts a program of the grammar system; the result owns its whole tree.
    static OpGraph* fromGraph(const Vrx::Graph& top);

    OpGraph* getArg(unsigned i);
    const OpGraph* getArg(unsigned i) const;
    Vrx::Value* getData() const { return data; }
    // Takes ownership of the value; the value held before is dropped.
    void setData(Vrx::Value* value);

    // Same name, then node by node the same kind, name, literal value and children.
    bool equals(const OpGraph& other) const;
    using Vrx::Graph::equals;

    void buildDescription(std::vector<std::string>& lines, std::map<const OpGraph*, size_t>& index);

    // The node's value, borrowed from the node; computed at most once until clearResults.
    // A forced evaluation computes again and drops the value it replaces.
    Vrx::Value* evaluate(Vrx::Environment& environment, bool force);
    void clearResults();
    static Vrx::Value* applyOperator(const std::string& name, const std::vector<Vrx::Value*>& args);

    void record(Fenwar::DataStream& stream) const override;
    void restore(Fenwar::DataStream& stream) override;

private:
    void borrowData(Vrx::Value* value);
    void shareData(const std::shared_ptr<Vrx::Value>& value);
    // A call's result: counted against the evaluation's budget of values, then shared.
    void shareMade(const std::shared_ptr<Vrx::Value>& value);
    void ownData(Vrx::Value* value);
    void evaluateCall(Vrx::Environment& environment);
    void evaluateIf(Vrx::Environment& environment);
    void evaluateList(Vrx::Environment& environment);
    void evaluateRepeat(Vrx::Environment& environment);
    void evaluateMap(Vrx::Environment& environment);
    // The values of the arguments, each held for the caller (a later argument's evaluation
    // may recompute or clear a node shared with an earlier one, or bind a variable again).
    struct Arguments {
        std::vector<Vrx::Value*> values;
        std::vector<std::shared_ptr<Vrx::Value>> held;
    };
    Arguments evaluateArguments(Vrx::Environment& environment);
    // The node's value after evaluate, held for the caller as evaluateArguments holds it.
    std::shared_ptr<Vrx::Value> heldValue(const Vrx::Value* value) const;
    Vrx::Value* evaluateNode(Vrx::Environment& environment);
    bool isFunctionName() const;

    void recordNode(Fenwar::DataStream& stream, const std::map<const OpGraph*, int>& index) const;

    // The value shown by getData: owned (shared) or borrowed from the environment.
    std::shared_ptr<Vrx::Value> held;
    Vrx::Value* data = nullptr;
};

// A literal or variable node on one line; otherwise the numbered description lines.
std::ostream& operator<<(std::ostream& os, OpGraph& node);

} // namespace Corrig
