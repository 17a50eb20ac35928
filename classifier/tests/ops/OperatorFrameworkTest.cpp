// The operator table, dispatch by name, the image value and the numeric test operators.
#include <cmath>
#include <sstream>

#include "classifier/corrig/TestOps.h"
#include "classifier/tests/ops/OpsTestSupport.h"

using namespace ops_test;
using Corrig::OpFunc;

TEST(OpFuncTable, HoldsTheOperatorsByExactName)
{
    for (const char* name : {"normDiff", "peak", "blend", "diff", "sub", "scaledSub", "mult", "norm", "band",
                             "gaussSmooth", "grad", "min", "max", "open", "close", "wTopHat", "bTopHat", "stdDev",
                             "ecc", "laplacian", "gabor", "cellFeatures", "sum", "product", "mean", "divide", "square", "negate"})
        EXPECT_NE(OpFunc::registry()->find(name), nullptr) << name;
    // Lookup is case sensitive, and dispatch by name refuses the same spelling with an exception
    // where find returns null.
    EXPECT_EQ(OpFunc::registry()->find("NormDiff"), nullptr);
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([] { run("NormDiff", N(1), N(2)); }),
              "Invalid image processing operation: NormDiff");
}

TEST(OpFuncTable, NamesAndDescriptions)
{
    auto* table = OpFunc::registry();
    EXPECT_EQ(table->find("band")->getParamName(3), "");
    EXPECT_EQ(table->find("band")->getParamName(1), "band");
    // Operators differ in how they answer an index outside their parameters: mult gives b for 5
    // and grad gives scale for 7, while peak answers -1 with the index plus one as text, as
    // gaussSmooth does for 0.
    EXPECT_EQ(table->find("mult")->getParamName(5), "b");
    EXPECT_EQ(table->find("mult")->getParamName(0), "a");
    EXPECT_EQ(table->find("gaussSmooth")->getParamName(0), "1");
    EXPECT_EQ(table->find("peak")->getParamName(-1), "0");
    EXPECT_EQ(table->find("grad")->getParamName(7), "scale");
    EXPECT_EQ(table->find("laplacian")->getParamName(4), "image");
    EXPECT_EQ(table->find("open")->getParamName(3), "image");
    EXPECT_EQ(table->find("cellFeatures")->getParamName(9), "outputsmoothing");
    EXPECT_EQ(table->find("cellFeatures")->getParamName(3), "hvalue");
    // getName returns the describing text, not the key of the table, so two operators can share
    // it. An operator without such a text, like negate, returns its key.
    EXPECT_EQ(table->find("close")->getName(), table->find("open")->getName());
    EXPECT_EQ(table->find("normDiff")->getName(), "Takes the normalized difference, i.e. r=(a-b)/(a+b).");
    EXPECT_EQ(table->find("negate")->getName(), "negate");
    // The input count of 0 carries no limit here, since a variadic operator is not checked against
    // it.
    EXPECT_TRUE(table->find("negate")->isVariadic());
    EXPECT_EQ(table->find("negate")->getNumInputs(), 0);
}

namespace {
struct Probe : Corrig::TestOps::NumericOp {
    // Constructing a NumericOp enters it in the table under the given name.
    explicit Probe(double v) : NumericOp("probe op"), v(v) {}
    double compute(const std::vector<double>&) const override { return v; }
    double v;
};
} // namespace

TEST(OpFuncTable, TheLastRegisteredUnderANameIsFound)
{
    // The size must be read before the probes are constructed. The second takes the place of the
    // first under the same name, so two constructions add one entry.
    const size_t before = OpFunc::registry()->size();
    // Entries are never removed, so the probes live as long as the table.
    static Probe first(1);
    static Probe second(2);
    EXPECT_EQ(OpFunc::registry()->find("probe op"), &second);
    EXPECT_EQ(OpFunc::registry()->size(), before + 1);
}

TEST(OpDispatcher, ChecksTheCountOfFixedOperatorsOnly)
{
    // The counts miss in both directions: laplacian and normDiff get one value too many, grad too
    // few. The variadic sum accepts even an empty list and gives 0.
    auto image = constantImage(4, 4, 1);
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { run("laplacian", I(image), I(image)); }),
              "Invalid number of inputs for operation: laplacian");
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { run("grad", I(image)); }),
              "Invalid number of inputs for operation: grad");
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { run("normDiff", I(image), I(image), N(1)); }),
              "Invalid number of inputs for operation: normDiff");
    const Args none;
    Owned zero(Corrig::OpDispatcher().apply("sum", none.raw()));
    EXPECT_EQ(static_cast<Vrx::NumberValue*>(zero.get())->getNumber(), 0.0);
}

TEST(OpDispatcher, AValueOfTheWrongKindIsRefusedNamingTheOperator)
{
    auto image = constantImage(4, 4, 1);
    // Messages count arguments from 1, so the image in second place of sum is argument 2.
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { run("normDiff", N(1), I(image)); }),
              "Argument 1 of operation normDiff is not an image");
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { run("gaussSmooth", I(image), I(image)); }),
              "Argument 2 of operation gaussSmooth is not a number");
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { run("sum", N(1), I(image)); }),
              "Argument 2 of operation sum is not a number");
}

TEST(ImageValue, PrintsSharesAndReleasesPerHolder)
{
    auto image = constantImage(2, 2, 3);
    // The weak pointer watches the image without holding it. After the move below, value is the
    // only holder.
    std::weak_ptr<Image<float>> watch = image;
    Corrig::ImageValue value(std::move(image));
    std::ostringstream os;
    // The text has 7 characters, so a width of 9 puts two fill characters in front; print honours
    // the stream's formatting.
    os.width(9);
    os.fill('*');
    value.print(os);
    EXPECT_EQ(os.str(), "**[IMAGE]");
    EXPECT_EQ(value.typeCode(), 10);
    Owned clone(value.clone());
    // A clone is not equal to its source, although both print alike; an image value equals itself.
    EXPECT_FALSE(clone->equals(value));
    EXPECT_TRUE(value.equals(value));
    EXPECT_FALSE(value.equals(Vrx::NumberValue(1)));
    value.release();
    EXPECT_EQ(value.getImage(), nullptr);
    // A second release must do nothing, as the holder is already empty. The clone still has the
    // image, because a release gives up one holder's share only.
    value.release();
    auto* kept = static_cast<Corrig::ImageValue*>(clone.get())->getImage();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(at(*kept, 1, 1), 3.0f);
    clone.reset();
    // With value released and the clone destroyed, no holder is left and the image is gone.
    EXPECT_TRUE(watch.expired());
}

TEST(TestOps, Table)
{
    const double inf = INFINITY;
    struct Case {
        const char* op;
        std::vector<double> in;
        double out;
    };
    // divide works from left to right, 8 / 2 / 2 = 2, and a zero divisor gives infinity instead of
    // an error. square and negate use only their first input, so {3, 4} gives 9 and {5, 7} gives
    // -5. A product of nothing is 0, not 1.
    const std::vector<Case> cases = {
        {"sum", {1, 2, 3}, 6},     {"sum", {}, 0},           {"product", {2, 3, 4}, 24}, {"product", {2}, 2},
        {"product", {}, 0},        {"divide", {8, 2, 2}, 2}, {"divide", {1, 0}, inf},    {"divide", {}, 0},
        {"mean", {1, 2, 3, 4}, 2.5}, {"square", {3, 4}, 9},  {"square", {}, 0},          {"negate", {5, 7}, -5},
    };
    for (const auto& c : cases) {
        Args args;
        for (double x : c.in)
            args.owned.push_back(N(x));
        // The arguments stay owned by args, which must live through the call; the result is a new
        // value owned here.
        Owned r(OpFunc::applyByName(c.op, args.raw()));
        EXPECT_EQ(static_cast<Vrx::NumberValue*>(r.get())->getNumber(), c.out) << c.op;
    }
    // The mean of nothing is NaN, which EXPECT_EQ in the table could not match.
    Args empty;
    Owned mean(OpFunc::applyByName("mean", empty.raw()));
    EXPECT_TRUE(std::isnan(static_cast<Vrx::NumberValue*>(mean.get())->getNumber()));
    Args zero(N(0));
    Owned negZero(OpFunc::applyByName("negate", zero.raw()));
    // Negative zero compares equal to 0, so only the sign bit tells the two apart.
    EXPECT_TRUE(std::signbit(static_cast<Vrx::NumberValue*>(negZero.get())->getNumber()));
    Args zeros(N(0), N(0));
    Owned nan(OpFunc::applyByName("divide", zeros.raw()));
    EXPECT_TRUE(std::isnan(static_cast<Vrx::NumberValue*>(nan.get())->getNumber()));
}
