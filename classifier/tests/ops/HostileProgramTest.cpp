// Feature programs read from stored texts are outside input: deep, shared, endlessly repeating
// or oversized programs end in a refusal or the right value, never in a crash or a hang.
#include <cmath>
#include <sstream>

#include "classifier/corrig/NeighborhoodLimit.h"
#include "classifier/corrig/ImageValue.h"
#include "classifier/corrig/OpGraph.h"
#include "classifier/corrig/TestOps.h"
#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/tests/StoredGraphText.h"
#include "classifier/tests/ops/OpsTestSupport.h"
#include "classifier/vrx/Environment.h"

using namespace ops_test;
using namespace stored_graph;
using Corrig::OpGraph;
using Corrig::OpGraphException;

namespace {

// negate(negate(...(1))) with `depth` calls; with `shared`, every call takes its inner call
// twice (sum of it with itself), so the paths from the root double at every level.
std::string chain(int depth, bool shared = false)
{
    if (!shared)
        return text(negations(depth, {number(depth, "1")}));
    // Nodes name their arguments by index, so depth + 1 nodes are enough for 2^depth paths. Depth
    // 2 gives sum(1, 1), sum(2, 2) and the number 1, which evaluates to 4.
    std::vector<std::string> nodes;
    for (int i = 0; i < depth; ++i)
        nodes.push_back(function(i, "sum", {i + 1, i + 1}));
    nodes.push_back(number(depth, "1"));
    return text(nodes);
}

// Node i is op(i + 1, i + 1) for i below the depth, the bottom node `bottom`: every level holds
// the next one twice.
std::string doubling(int depth, const std::string& op, const std::vector<std::string>& bottom)
{
    // The last doubled node refers to index depth, so the bottom nodes must carry the indices
    // depth, depth + 1 and so on, in that order.
    std::vector<std::string> nodes;
    for (int i = 0; i < depth; ++i)
        nodes.push_back(function(i, op, {i + 1, i + 1}));
    for (const std::string& node : bottom)
        nodes.push_back(node);
    return text(nodes);
}

std::string evaluated(OpGraph& graph, Vrx::Environment& environment)
{
    // The graph keeps its results, so they are cleared first; otherwise a second call could show
    // the value of the first. The returned pointer is not owned here and is printed at once.
    graph.clearResults();
    const Vrx::Value* value = graph.evaluate(environment, false);
    return value ? Vrx::printed(*value) : "<null>";
}

} // namespace

TEST(HostileProgram, ChainsDeeperThanTheLimitAreRefusedWhenRestored)
{
    const std::string refusal =
        "Stored operator graph nests deeper than " + std::to_string(OpGraph::kMaxDepth) + " levels";
    for (int depth : {OpGraph::kMaxDepth + 1, 30000, 100000}) {
        SCOPED_TRACE(depth);
        const std::string stored = chain(depth);
        // The watch starts after the text is built, so only the restoring counts. No single
        // allocation may reach 64 bytes per byte of text plus 4096, which ties the memory of a
        // refusal to the size of the input.
        classifier_test::AllocationWatch watch;
        EXPECT_EQ(thrownMessage<OpGraphException>([&] { restored(stored); }), refusal);
        EXPECT_LT(watch.largest(), 64 * stored.size() + 4096);
    }
    // Within the limit a chain restores, prints, records and evaluates.
    auto deep = restored(chain(OpGraph::kMaxDepth - 2));
    Vrx::Environment environment;
    // The printed 1 needs an even number of negations, so an odd kMaxDepth would turn it into -1.
    EXPECT_EQ(evaluated(*deep, environment), "1");
    std::ostringstream os;
    os << *deep;
    EXPECT_NE(os.str().find("negate"), std::string::npos);
    std::unique_ptr<Vrx::Graph> copy(deep->clone());
    EXPECT_TRUE(static_cast<OpGraph&>(*copy).equals(*deep));
}

TEST(HostileProgram, SharedChainsAreWalkedOnceAPass)
{
    // 2^900 paths from the root: restore, evaluation, clearing and recording each visit every
    // node once.
    auto graph = restored(chain(900, true));
    Vrx::Environment environment;
    // Each sum doubles the value below it, so 900 levels give exactly 2^900. A double holds that,
    // while 1024 levels would overflow to infinity.
    EXPECT_EQ(evaluated(*graph, environment), Vrx::printed(Vrx::NumberValue(std::ldexp(1.0, 900))));
    std::ostringstream os;
    Fenwar::DataStream stream;
    stream.openOutput(os);
    graph->record(stream);
    stream.close();
    EXPECT_EQ(restored(os.str())->equals(*graph), true);
}

TEST(HostileProgram, EvaluationDeeperThanTheLimitIsRefused)
{
    // A program built in memory, not restored: the evaluation counts its own levels.
    auto top = std::make_unique<OpGraph>("negate");
    top->setKind(Vrx::Graph::Call);
    OpGraph* end = top.get();
    // end follows the lowest node, so the chain of 3 * kMaxDepth + 1 calls is built by a loop
    // rather than by recursion.
    for (int i = 0; i < 3 * OpGraph::kMaxDepth; ++i) {
        auto* next = new OpGraph("negate");
        next->setKind(Vrx::Graph::Call);
        next->setOwnsSubtree(false);
        end->addChild(next);
        end = next;
    }
    auto* one = new OpGraph();
    // The literal completes the program, so its depth is the only ground for the refusal.
    one->setKind(Vrx::Graph::Literal);
    one->setData(new Vrx::NumberValue(1));
    one->setOwnsSubtree(false);
    end->addChild(one);
    Vrx::Environment environment;
    EXPECT_EQ(thrownMessage<OpGraphException>([&] { top->evaluate(environment, false); }),
              "Evaluation of the operator graph nests deeper than " + std::to_string(OpGraph::kMaxDepth) + " levels.");
    // The refusal leaves the thread's count as it was: a shallow program evaluates after it.
    auto shallow = restored(chain(3));
    EXPECT_EQ(evaluated(*shallow, environment), "-1");
}

TEST(HostileProgram, ANodeSharedWithMapOrRepeatKeepsTheValueOfEachArgument)
{
    // Node 0 is the root, and an index used twice marks a shared node: in the first case {1, 2}
    // and {3, 1} both hold node 1, the list L. Having map before and after the plain use shows
    // that neither order lets one argument's value replace the other's.
    struct Case {
        const char* name;
        std::vector<std::string> nodes;
        const char* value;
    };
    // L = list(1, 2); B = square(k) with k = 3 before the repeat. The repeat's first pass
    // forces B alone, whose argument k still answers from its cache (3); the clearing after each
    // pass makes the next see the loop variable.
    const std::vector<Case> cases = {
        {"list(L, map(negate, L))",
         {function(0, "list", {1, 2}), function(1, "list", {4, 5}), function(2, "map", {3, 1}), variable(3, "negate"),
          number(4, "1"), number(5, "2")},
         "list(list(1, 2), list(-1, -2))"},
        {"list(map(negate, L), L)",
         {function(0, "list", {2, 1}), function(1, "list", {4, 5}), function(2, "map", {3, 1}), variable(3, "negate"),
          number(4, "1"), number(5, "2")},
         "list(list(-1, -2), list(1, 2))"},
        {"list(B, repeat(k, 2, B))",
         {function(0, "list", {1, 2}), function(1, "square", {3}), function(2, "repeat", {3, 4, 1}), variable(3, "k"),
          number(4, "2")},
         "list(9, list(9, 4))"},
        {"list(B, negate(B), repeat(k, 1, B))",
         {function(0, "list", {1, 2, 3}), function(1, "square", {4}), function(2, "negate", {1}),
          function(3, "repeat", {4, 5, 1}), variable(4, "k"), number(5, "1")},
         "list(9, -9, list(9))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto graph = restored(text(c.nodes));
        Vrx::Environment environment;
        environment.setVariable("k", Vrx::NumberValue(3));
        EXPECT_EQ(evaluated(*graph, environment), c.value);
        // Set again so that the second evaluation starts from 3, whatever the repeat left in k.
        environment.setVariable("k", Vrx::NumberValue(3));
        EXPECT_EQ(evaluated(*graph, environment), c.value) << "again";
    }
}

TEST(HostileProgram, ListsThatHoldTheNextLevelTwiceShareItAndAreBounded)
{
    struct Case {
        const char* name;
        std::string stored;
        const char* refusal; // empty: the value, printed, shows `images` images
        size_t images;
    };
    // The sizes double per level. Lists nested 24 deep would hold 2^24, about 16.8 million values,
    // against a limit of 1048576 = 2^20, and the joined lists pass 262144 = 2^18 on the way to as
    // many entries. Sixteen levels end at 65536 and are accepted.
    const std::vector<Case> cases = {
        {"list, 24 levels", doubling(24, "list", {variable(24, "IMAGE")}),
         "A list of the operator graph would hold more than 1048576 values.", 0},
        {"list, 16 levels", doubling(16, "list", {variable(16, "IMAGE")}), "", size_t(1) << 16},
        {"joined lists, 24 levels", doubling(24, "_add", {function(24, "list", {25}), variable(25, "IMAGE")}),
         "Evaluation of the operator graph makes more than 262144 values.", 0},
        {"repeat, 24 levels",
         [] {
             std::vector<std::string> nodes;
             // All 24 repeats share the variable k and the count 2, and each has the next one as
             // its body. The steps double per level, so ten levels alone come to 2 + 4 + ... +
             // 1024 = 2046.
             for (int i = 0; i < 24; ++i)
                 nodes.push_back(function(i, "repeat", {25, 26, i + 1}));
             nodes.push_back(variable(24, "IMAGE"));
             nodes.push_back(variable(25, "k"));
             nodes.push_back(number(26, "2"));
             return text(nodes);
         }(),
         "The repeats of the operator graph take more than 1024 steps.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const classifier_test::ResidentGrowth memory;
        auto graph = restored(c.stored);
        Vrx::Environment environment;
        environment.setVariable("IMAGE", Corrig::ImageValue(new Image<float>(8, 8, 1)));
        if (*c.refusal) {
            EXPECT_EQ(thrownMessage<OpGraphException>([&] { graph->evaluate(environment, false); }), c.refusal);
        } else {
            const Vrx::Value* value = graph->evaluate(environment, false);
            ASSERT_NE(value, nullptr);
            const std::string shown = Vrx::printed(*value);
            size_t images = 0;
            // Printing writes a shared list once for every place that holds it, so 16 levels show
            // 65536 images though only one was put in.
            for (size_t at = shown.find("[IMAGE]"); at != std::string::npos; at = shown.find("[IMAGE]", at + 1))
                ++images;
            EXPECT_EQ(images, c.images);
        }
        EXPECT_LT(memory.peakMiB(), 100);
    }
}

TEST(HostileProgram, TheImagesOfOneEvaluationAreBoundedByTheirBytes)
{
    const std::string refusal =
        "Evaluation of the operator graph makes more than " + std::to_string(OpGraph::kMaxImageBytes) + " bytes of images.";
    // map(laplacian, L0) where L_i = _add(L_(i + 1), L_(i + 1)) and the last is list(IMAGE): a
    // list that holds the image 2^levels times, made into as many images.
    auto mapped = [](int levels) {
        // mapped(3) has its _add nodes at 2, 3 and 4, the one-entry list at 5 and the image at 6,
        // and so maps over 2^3 = 8 entries.
        std::vector<std::string> nodes{function(0, "map", {1, 2}), variable(1, "laplacian")};
        for (int i = 2; i < levels + 2; ++i)
            nodes.push_back(function(i, "_add", {i + 1, i + 1}));
        nodes.push_back(function(levels + 2, "list", {levels + 3}));
        nodes.push_back(variable(levels + 3, "IMAGE"));
        return text(nodes);
    };
    // repeat(k, 100, laplacian(...(IMAGE))) with 16 laplacians: each step keeps one of the
    // sixteen images it makes.
    std::vector<std::string> chain{function(0, "repeat", {1, 2, 3}), variable(1, "k"), number(2, "100")};
    // Indices 3 to 18 are the sixteen laplacians and 19 is the image. Within this test the vector
    // hides the helper function chain.
    for (int i = 3; i < 19; ++i)
        chain.push_back(function(i, "laplacian", {i + 1}));
    chain.push_back(variable(19, "IMAGE"));
    struct Case {
        const char* name;
        std::string stored;
        int side;
        size_t images; // 0: refused
    };
    // A pixel takes 4 bytes, so a 64 x 64 image has 16 KiB and 2^15 of them 512 MiB. The bytes
    // must run out before the limit of 4096 images does, that is within 64 MiB, or the message
    // would be the other one. The repeat makes 1600 images of 256 KiB, 400 MiB in all, but keeps
    // only 100: what counts is what was made.
    const std::vector<Case> cases = {
        {"map over 2^15 copies, 64 x 64", mapped(15), 64, 0},
        {"map over 2^15 copies, 1024 x 1024", mapped(15), 1024, 0},
        {"map over 2^14 copies, 256 x 256", mapped(14), 256, 0},
        {"map over 2^3 copies, 64 x 64", mapped(3), 64, 8},
        {"repeat of sixteen operators, 256 x 256", text(chain), 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const classifier_test::ResidentGrowth memory;
        auto graph = restored(c.stored);
        Vrx::Environment environment;
        environment.setVariable("IMAGE", Corrig::ImageValue(new Image<float>(c.side, c.side, 1)));
        if (c.images == 0) {
            EXPECT_EQ(thrownMessage<OpGraphException>([&] { graph->evaluate(environment, false); }), refusal);
        } else {
            const auto* list = dynamic_cast<const Vrx::ListValue*>(graph->evaluate(environment, false));
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->getList().size(), c.images);
        }
        // The peak is measured, so a refusal that came only after the images were made would still
        // show here.
        EXPECT_LT(memory.peakMiB(), 100);
    }
}

// On a view of a few pixels the bytes allow hundreds of thousands of images: their count is
// bounded as well, so that a stored program costs about what the view's size allows.
TEST(HostileProgram, TheImagesOfOneEvaluationAreBoundedByTheirCount)
{
    const std::string refusal =
        "Evaluation of the operator graph makes more than " + std::to_string(OpGraph::kMaxImages) + " images.";
    auto mapped = [](int levels) {
        std::vector<std::string> nodes{function(0, "map", {1, 2}), variable(1, "laplacian")};
        for (int i = 2; i < levels + 2; ++i)
            nodes.push_back(function(i, "_add", {i + 1, i + 1}));
        nodes.push_back(function(levels + 2, "list", {levels + 3}));
        nodes.push_back(variable(levels + 3, "IMAGE"));
        return text(nodes);
    };
    // repeat(k, steps, laplacian(...(IMAGE))) with `operators` laplacians: each step makes as
    // many images.
    auto repeated = [](int steps, int operators) {
        std::vector<std::string> nodes{function(0, "repeat", {1, 2, 3}), variable(1, "k"),
                                       number(2, std::to_string(steps))};
        // The laplacians occupy the indices 3 to operators + 2, and the image follows. steps *
        // operators images are made, but the resulting list holds one per step.
        for (int i = 3; i < operators + 3; ++i)
            nodes.push_back(function(i, "laplacian", {i + 1}));
        nodes.push_back(variable(operators + 3, "IMAGE"));
        return text(nodes);
    };
    // The table below is written for exactly this limit; another value needs other cases.
    static_assert(OpGraph::kMaxImages == 4096);
    struct Case {
        const char* name;
        std::string stored;
        size_t images; // 0: refused
    };
    // 2^12 = 4096 copies and 256 * 16 = 4096 images land exactly on the limit and pass; 2^13
    // copies and 256 * 17 = 4352 images do not. The steps stop at 256 because a larger repeat
    // count would be refused for itself.
    const std::vector<Case> cases = {
        {"map over 2^15 copies", mapped(15), 0},
        {"map over 2^13 copies", mapped(13), 0},
        {"map over 2^12 copies", mapped(12), 4096},
        {"256 steps of seventeen operators", repeated(256, 17), 0},
        {"256 steps of sixteen operators", repeated(256, 16), 256},
        {"100 steps of sixteen operators", repeated(100, 16), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto graph = restored(c.stored);
        Vrx::Environment environment;
        // A 12 x 12 image has 576 bytes of pixels, so 4096 of them take about 2.3 MB and the byte
        // limit stays out of the way.
        environment.setVariable("IMAGE", Corrig::ImageValue(new Image<float>(12, 12, 1)));
        if (c.images == 0) {
            EXPECT_EQ(thrownMessage<OpGraphException>([&] { graph->evaluate(environment, false); }), refusal);
        } else {
            const auto* list = dynamic_cast<const Vrx::ListValue*>(graph->evaluate(environment, false));
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->getList().size(), c.images);
        }
    }
}

TEST(HostileProgram, RepeatCountsAreBounded)
{
    struct Case {
        const char* name;
        std::vector<std::string> nodes;
        const char* refusal; // empty: the value (any value when null)
        const char* value;
    };
    // A body that is just the loop variable returns its values, counted from 1. 2.7 is cut to 2
    // passes and -5 gives none. Infinity and 1e12 have to be turned down while still doubles,
    // since converting them to int is undefined. 3 outer and 3 * 256 = 768 inner passes make 771,
    // below the 1024 steps that 256 x 256 exceeds.
    const std::vector<Case> cases = {
        {"divide(1, 0) times",
         {function(0, "repeat", {1, 2, 1}), variable(1, "k"), function(2, "divide", {3, 4}), number(3, "1"),
          number(4, "0")},
         "The repeat count inf is not a number of at most 256.", ""},
        {"1e12 times", {function(0, "repeat", {1, 2, 1}), variable(1, "k"), number(2, "1e12")},
         "The repeat count 1e+12 is not a number of at most 256.", ""},
        {"nested, 256 x 256 times",
         {function(0, "repeat", {1, 2, 3}), variable(1, "a"), number(2, "256"), function(3, "repeat", {4, 2, 4}),
          variable(4, "b")},
         "The repeats of the operator graph take more than 1024 steps.", ""},
        {"nested, 3 x 256 times",
         {function(0, "repeat", {1, 2, 3}), variable(1, "a"), number(2, "3"), function(3, "repeat", {4, 5, 4}),
          variable(4, "b"), number(5, "256")},
         "", nullptr},
        {"2.7 times", {function(0, "repeat", {1, 2, 1}), variable(1, "k"), number(2, "2.7")}, "", "list(1, 2)"},
        {"-5 times", {function(0, "repeat", {1, 2, 1}), variable(1, "k"), number(2, "-5")}, "", "list()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto graph = restored(text(c.nodes));
        // No variable is set: the repeats themselves have to provide k, a and b.
        Vrx::Environment environment;
        if (*c.refusal)
            EXPECT_EQ(thrownMessage<OpGraphException>([&] { graph->evaluate(environment, false); }), c.refusal);
        else if (c.value)
            EXPECT_EQ(evaluated(*graph, environment), c.value);
        else
            EXPECT_NO_THROW(graph->evaluate(environment, false));
    }
}

TEST(HostileProgram, NeighbourhoodRadiiAreBounded)
{
    Image<float> image(8, 8, 1);
    image.fill(1.0f);
    const std::string above = std::to_string(Corrig::kMaxNeighborhoodRadius + 1);
    struct Case {
        const char* op;
        std::vector<double> numbers;
    };
    // open and close carry the oversized number second, so checking the first alone would not do.
    // max uses the smallest whole radius above the limit.
    for (const Case& c : std::vector<Case>{{"min", {20000}},
                                           {"max", {double(Corrig::kMaxNeighborhoodRadius + 1)}},
                                           {"open", {0, 20000}},
                                           {"close", {1, 40000}},
                                           {"stdDev", {20000}},
                                           {"gaussSmooth", {20000}},
                                           {"gabor", {20000, 0}}}) {
        SCOPED_TRACE(c.op);
        classifier_test::AllocationWatch watch;
        std::string message;
        try {
            // owned keeps the arguments alive while args lends raw pointers to them. result is
            // declared later and is therefore destroyed first, before the values it was computed
            // from.
            std::vector<std::unique_ptr<Vrx::Value>> owned;
            std::vector<Vrx::Value*> args{new Corrig::ImageValue(new Image<float>(image))};
            owned.emplace_back(args[0]);
            for (double n : c.numbers) {
                owned.push_back(std::make_unique<Vrx::NumberValue>(n));
                args.push_back(owned.back().get());
            }
            std::unique_ptr<Vrx::Value> result(Corrig::OpFunc::applyByName(c.op, args));
        } catch (const Fenwar::Exception& e) {
            // The wording is not compared here; a message that stays empty means that the call
            // went through.
            message = e.message();
        }
        EXPECT_NE(message, "") << "accepted";
        // A square window of radius 20000 would span 40001 x 40001, about 1.6 billion elements, so
        // the refusal has to come before a buffer of that kind is requested. The bound of 64 MiB
        // holds for a single allocation, not for their sum.
        EXPECT_LT(watch.largest(), size_t(64) << 20);
    }
}
