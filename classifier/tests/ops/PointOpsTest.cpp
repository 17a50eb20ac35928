// The per-pixel operators and the band, smoothing and gradient operators.
#include <cmath>

#include "classifier/tests/ops/OpsTestSupport.h"

using namespace ops_test;

namespace {
// Runs operators by name on small images made in code and compares single pixels with values that
// can be worked out by hand. point and peak turn an operator into a function of plain numbers by
// feeding it 1 x 1 constant images, while the other tests call run on larger images and read
// pixels with at. Refused calls go through thrownMessage, so both the exception type and its exact
// text are part of what is checked.
float point(const char* op, float a, float b)
{
    auto r = run(op, I(constantImage(1, 1, a)), I(constantImage(1, 1, b)));
    return at(*r, 0, 0);
}
float peak(float centre, float v)
{
    return at(*run("peak", I(constantImage(1, 1, v)), N(centre)), 0, 0);
}
} // namespace

TEST(PointOps, TwoInputTable)
{
    struct Case {
        const char* op;
        float a, b, r;
    };
    // normDiff maps (a - b) / (a + b) onto 0..1, so 3 and 1 give 0.5 * 0.5 + 0.5 = 0.75, and a
    // zero sum gives the middle value 0.5. sub stops at 0. scaledSub is half the difference plus
    // 0.5, also stopped at 0: for 0 and 3 the formula alone would give -1.
    const Case cases[] = {
        {"normDiff", 1, 0, 1.0f},  {"normDiff", 0, 1, 0.0f},  {"normDiff", 3, 1, 0.75f}, {"normDiff", 0, 0, 0.5f},
        {"normDiff", -2, 2, 0.5f}, {"sub", 3, 1, 2},          {"sub", 2, 2, 0},          {"sub", 1, 3, 0},
        {"scaledSub", 3, 1, 1.5f}, {"scaledSub", 2, 2, 0.5f}, {"scaledSub", 0, 1, 0},    {"scaledSub", 0, 3, 0},
        {"blend", 1, 2, 1.5f},     {"diff", 1, 3, 2},         {"mult", 2, 3, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(point(c.op, c.a, c.b), c.r) << c.op << " " << c.a << " " << c.b;
    // sub turns NaN into 0, while mult lets it through. The second check needs isnan because NaN
    // compares unequal even to itself.
    EXPECT_EQ(point("sub", NAN, 1), 0.0f);
    EXPECT_TRUE(std::isnan(point("mult", NAN, 1)));
}

TEST(PointOps, SizesAndBands)
{
    // Pixel (2, 1) holds 2, 12 and 22 in the three bands. Only the first band takes part, so the
    // result is 2 - 1 = 1 in a single band.
    auto three = makeImage(3, 2, 3, [](int x, int, int b) { return float(x + 10 * b); });
    auto one = constantImage(3, 2, 1);
    auto r = run("sub", I(three), I(one));
    EXPECT_EQ(r->getNumBands(), 1);
    EXPECT_EQ(at(*r, 2, 1), 1.0f);
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("blend", I(one), I(constantImage(2, 3, 1))); }),
              "Arguments to blend operator are of different sizes");
    auto empty = run("mult", I(std::make_shared<Image<float>>(0, 4, 1)), I(std::make_shared<Image<float>>(0, 4, 1)));
    EXPECT_EQ(empty->getWidth(), 0);
    EXPECT_EQ(empty->getHeight(), 4);

    // Numbers after the two images are ignored by the operator itself; the call by name
    // refuses the count.
    const Args extra(I(constantImage(3, 2, 2)), I(constantImage(3, 2, 3)), N(7));
    // extra keeps ownership of its images and has to outlive both calls, since raw() hands out
    // borrowed pointers. The result is the caller's to delete.
    const Owned direct(Corrig::OpFunc::find("mult")->apply(extra.raw()));
    EXPECT_EQ(at(*dynamic_cast<Corrig::ImageValue&>(*direct).getImage(), 1, 1), 6.0f);
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { Owned(Corrig::OpFunc::applyByName("mult", extra.raw())); }),
              "Invalid number of inputs for operation: mult");
}

TEST(PointOps, PeakSamplesTheBump)
{
    // The bump is not symmetric about its centre: 1.5 below it the value is already 0, while
    // 1.99999 above it is still positive and 2.0 itself gives 0.
    EXPECT_EQ(peak(0, -1.5f), 0.0f);
    EXPECT_EQ(peak(0, 2.0f), 0.0f);
    EXPECT_EQ(peak(0, NAN), 0.0f);
    EXPECT_NEAR(peak(0, 0.0f), 0.999996f, 1e-6);
    EXPECT_NE(peak(0, 0.0f), 1.0f);
    EXPECT_NEAR(peak(0, 1.0f), 0.01846f, 1e-5);
    EXPECT_GT(peak(0, 1.99999f), 0.0f);
}

TEST(PointOps, NormModes)
{
    auto rgb = makeImage(1, 1, 3, [](int, int, int b) { return b == 2 ? 2.0f : 1.0f; });
    // The mode is cut to an integer, so 0.9 means mode 0, which divides by the mean of the bands:
    // for 1, 1, 2 the mean is 4/3, giving 0.75 and 1.5.
    auto l1 = run("norm", I(rgb), N(0.9));
    EXPECT_EQ(at(*l1, 0, 0, 0), 0.75f);
    EXPECT_EQ(at(*l1, 0, 0, 2), 1.5f);
    // Mode 1 takes the normDiff of neighbouring bands, so three bands give two: (1, 1) gives 0.5
    // and (1, 2) gives 1/3.
    auto diffs = run("norm", I(rgb), N(1.7));
    ASSERT_EQ(diffs->getNumBands(), 2);
    EXPECT_EQ(at(*diffs, 0, 0, 0), 0.5f);
    EXPECT_NEAR(at(*diffs, 0, 0, 1), 1.0 / 3.0 * 0.5 * -1 + 0.5, 1e-6);
    // -0.5 is cut to mode 0 as well. A pixel whose bands are all 0 has a mean of 0, and 0 / 0
    // stays NaN.
    auto zero = run("norm", I(makeImage(2, 1, 1, [](int x, int, int) { return float(x); })), N(-0.5));
    EXPECT_TRUE(std::isnan(at(*zero, 0, 0)));
    EXPECT_EQ(at(*zero, 1, 0), 1.0f);
    EXPECT_EQ(run("norm", I(constantImage(2, 2, 4)), N(1))->getNumBands(), 1);
    EXPECT_EQ(thrownMessage<Fenwar::FatalException>([&] { run("norm", I(rgb), N(2)); }),
              "Norm op called with invalid parameter 2");
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>(
                  [&] { run("norm", I(std::make_shared<Image<float>>(2, 2, 0)), N(1)); }),
              "Norm op called on an image without bands");
}

TEST(BandOp, SelectsAndShrinks)
{
    auto two = makeImage(5, 3, 2, [](int x, int y, int b) { return float(x + 5 * y + 100 * b); });
    // The index 1.7 is cut to 1, so pixel (4, 2) reads 4 + 10 + 100 = 114. A negative scale, as in
    // the next check, leaves the size unchanged.
    EXPECT_EQ(at(*run("band", I(two), N(1.7), N(0)), 4, 2), 114.0f);
    EXPECT_EQ(at(*run("band", I(two), N(-0.5), N(-3)), 4, 2), 14.0f);
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("band", I(two), N(2), N(0)); }),
              "Invalid band index specified for band operation");
    // Scale 1 averages 2 x 2 blocks and rounds the size up, so 5 x 3 becomes 3 x 2. The last block
    // covers only pixel (4, 2) and is averaged over the pixels it has, which gives 14.
    auto half = run("band", I(two), N(0), N(1));
    ASSERT_EQ(half->getWidth(), 3);
    ASSERT_EQ(half->getHeight(), 2);
    EXPECT_FLOAT_EQ(at(*half, 0, 0), (0 + 1 + 5 + 6) / 4.0f);
    EXPECT_FLOAT_EQ(at(*half, 2, 1), 14.0f);
    auto quarter = run("band", I(constantImage(8, 8, 1)), N(0), N(2));
    EXPECT_EQ(quarter->getWidth(), 2);
    EXPECT_FLOAT_EQ(at(*quarter, 1, 1), 1.0f);
    // The scale has no limit: once a block covers the image, the band shrinks to its mean.
    for (double scale : {31.0, 40.0, 1e12}) {
        // Band 1 holds x + 5y + 100, whose mean over 5 x 3 pixels is 2 + 5 + 100 = 107.
        auto whole = run("band", I(two), N(1), N(scale));
        ASSERT_EQ(whole->getWidth(), 1) << scale;
        ASSERT_EQ(whole->getHeight(), 1) << scale;
        EXPECT_FLOAT_EQ(at(*whole, 0, 0), 107.0f) << scale;
    }
}

TEST(SmoothingOps, GaussKeepsBandsAndConstants)
{
    auto image = makeImage(9, 7, 3, [](int, int, int b) { return float(b + 1); });
    auto r = run("gaussSmooth", I(image), N(1.9));
    ASSERT_EQ(r->getNumBands(), 3);
    EXPECT_NEAR(at(*r, 4, 3, 2), 3.0f, 1e-5);
    // At the corner the kernel reaches past the image, and a constant must still come out
    // unchanged there.
    EXPECT_NEAR(at(*r, 0, 0, 0), 1.0f, 1e-5);
}

TEST(SmoothingOps, GradOfARamp)
{
    // The other two bands are far steeper than the first, so any share they had in the gradient
    // would show at once.
    auto ramp = makeImage(16, 10, 3, [](int x, int, int b) { return b == 0 ? float(x) : 100.0f * float(x * x); });
    auto r = run("grad", I(ramp), N(1));
    ASSERT_EQ(r->getNumBands(), 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 3; x < 13; ++x)
            EXPECT_NEAR(at(*r, x, y), 6.0f, 1e-4) << x << "," << y;
    // The fraction of the scale matters to grad: 1.9 gives 9.6 where 1 gives 6.
    EXPECT_NEAR(at(*run("grad", I(ramp), N(1.9)), 8, 5), 2 * 4.8f, 1e-4);
}

TEST(SmoothingOps, RefusesScalesAndImagesThatGiveNoKernel)
{
    auto image = constantImage(6, 6, 1);
    for (double scale : {0.0, -2.0, 0.7})
        EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("gaussSmooth", I(image), N(scale)); }),
                  "Invalid scale " + std::to_string(int(scale)) + " for gaussSmooth operation: it must be at least 1");
    // grad smooths first, so its refusals carry the name gaussSmooth.
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("grad", I(image), N(0)); }),
              "Invalid scale 0 for gaussSmooth operation: it must be at least 1");
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>(
                  [&] { run("grad", I(constantImage(1, 6, 1)), N(1)); }),
              "Image of 1 x 6 pixels is too small for gaussSmooth operation");
}
