// Morphology, top hats, neighbourhood statistics, the Laplacian and the Gabor texture.
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "classifier/corrig/NeighborhoodIterator.h"
#include "classifier/corrig/NeighborhoodOps.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/tests/ops/OpsTestSupport.h"

using namespace ops_test;

namespace {

std::shared_ptr<Image<float>> impulse(int w, int h, int px, int py, float v)
{
    return makeImage(w, h, 1, [=](int x, int y, int) { return x == px && y == py ? v : 0.0f; });
}
// The count uses ==, so a NaN pixel is never counted, while zeros of both signs count when v is 0.
int countEqual(const Image<float>& image, float v)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += at(image, x, y) == v;
    return n;
}
float wavy(int x, int y)
{
    // The sine part lies between 0 and 1 and the remainder part adds 0 to 0.4 in steps of 0.1, so
    // no value is below 0 and none is above about 1.4. The remainder jumps from pixel to pixel,
    // which keeps neighbours from being nearly equal.
    return float(std::sin(0.7 * x + 0.3 * y * y) * 0.5 + 0.5 + 0.1 * ((x * 7 + y * 13) % 5));
}

// Mirrors an index about the border pixel without repeating that pixel: for n = 5, -1 becomes 1
// and 5 becomes 10 - 5 - 2 = 3. An index outside the range needs n of at least 2, because with n =
// 1 it would swing between 1 and -1 without end.
int reflect(int i, int n)
{
    // One reflection may overshoot the other border, hence the loop: with n = 4, -6 becomes 6,
    // which is still outside, and then 8 - 6 - 2 = 0.
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - i - 2;
    return i;
}

// Wide rows of smooth values with NaNs and zeros of both signs strewn over them.
std::shared_ptr<Image<float>> speckled(int w, int h)
{
    return makeImage(w, h, 1, [](int x, int y, int) {
        // Since 5 and 23 share no factor, each remainder turns up once in any 23 neighbouring
        // pixels of a row, and the special values shift from row to row. In row 0 the NaN sits at
        // x = 0, the negative zero at x = 6 and the positive zero at x = 16.
        const int k = (x * 5 + y * 3) % 23;
        // Taking 0.5 off gives values on both sides of zero, so the zeros can win or lose in a
        // minimum as well as in a maximum.
        return k == 0 ? std::numeric_limits<float>::quiet_NaN() : k == 7 ? -0.0f : k == 11 ? 0.0f : wavy(x, y) - 0.5f;
    });
}

// The rank over the element point by point in the iterator's order, with mirrored borders: a
// point replaces the running value only when strictly smaller (larger).
std::vector<float> walkRank(const std::vector<float>& in, int w, int h, const Corrig::NeighborhoodIterator& element,
                            bool dilate)
{
    const std::vector<float>& dx = element.getDx();
    const std::vector<float>& dy = element.getDy();
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The 0 is only a placeholder: the first point of the element replaces it whatever its
            // value, even with a NaN.
            float v = 0;
            for (size_t j = 0; j < dx.size(); ++j) {
                const float s = in[size_t(reflect(y + int(dy[j]), h)) * w + reflect(x + int(dx[j]), w)];
                // The strict comparison makes the order of the points matter. A NaN in first place
                // stays, since every comparison with it is false, and a later NaN never gets in.
                // Of two zeros with different signs the one met first is kept. Using <= or >= here
                // would change the expected bits.
                if (j == 0 || (dilate ? s > v : s < v))
                    v = s;
            }
            out[size_t(y) * w + x] = v;
        }
    return out;
}

void expectSameBits(const Image<float>& image, const std::vector<float>& expected, const std::string& what)
{
    const int w = image.getWidth();
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(image.getBand(0)[i]), std::bit_cast<uint32_t>(expected[i]))
            << what << " at " << i % w << "," << i / w;
}

} // namespace

// Rows long enough for the grouped walk and tails of every length, NaNs and signed zeros in
// every position of a group.
TEST(MorphologyOps, RanksAndOpeningsMatchThePointByPointWalk)
{
    // Width 16 and 48 are multiples of 16, while 37, 33 and 70 leave remainders of 5, 1 and 6.
    // Radius 0 covers the element that is a single point.
    const struct {
        int w, h, radius;
    } cases[] = {{16, 4, 1}, {37, 7, 2}, {48, 9, 3}, {33, 5, 0}, {70, 6, 4}};
    for (const auto& c : cases) {
        const auto image = speckled(c.w, c.h);
        const std::vector<float> in(image->getBand(0), image->getBand(0) + size_t(c.w) * c.h);
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h) + " r" + std::to_string(c.radius);
        const Corrig::NeighborhoodIterator disk(*image, Corrig::NeighborhoodIterator::DISK, c.radius, 0);
        expectSameBits(*run("min", I(image), N(c.radius)), walkRank(in, c.w, c.h, disk, false), "min " + size);
        expectSameBits(*run("max", I(image), N(c.radius)), walkRank(in, c.w, c.h, disk, true), "max " + size);
        // Shape 0 is the disk and shape 1 the line. A line of radius 0 is refused with an
        // exception, so that pair is skipped.
        for (const int shape : {0, 1}) {
            if (shape == 1 && c.radius == 0)
                continue;
            for (const bool opening : {true, false}) {
                // The start value also bounds the result: an opening takes the largest value over
                // all angles starting from 0 and so never falls below 0, and a closing takes the
                // smallest starting from 1000000 and so never rises above it.
                std::vector<float> expected(in.size(), opening ? 0.0f : 1000000.0f);
                Corrig::NeighborhoodIterator element(*image, shape, c.radius, 0);
                // The body runs before nextAngle is asked, so the element's first orientation is
                // counted too, and a shape with a single orientation is still evaluated once.
                do {
                    // The inner walk runs first: an opening is a minimum followed by a maximum, a
                    // closing a maximum followed by a minimum, both with the same element at the
                    // same angle. Combining the angles between the two walks would give another
                    // result.
                    const std::vector<float> d =
                        walkRank(walkRank(in, c.w, c.h, element, !opening), c.w, c.h, element, opening);
                    // A NaN in d fails either comparison, so that angle leaves the running value
                    // as it was, and a zero of the other sign does not replace a zero.
                    for (size_t p = 0; p < d.size(); ++p)
                        if (opening ? expected[p] < d[p] : expected[p] > d[p])
                            expected[p] = d[p];
                } while (element.nextAngle());
                const char* op = opening ? "open" : "close";
                expectSameBits(*run(op, I(image), N(shape), N(c.radius)), expected,
                               std::string(op) + " shape " + std::to_string(shape) + " " + size);
            }
        }
    }
}

TEST(MorphologyOps, ImpulseResponses)
{
    auto image = impulse(9, 9, 4, 4, 5);
    // The radius 1.8 is cut to 1, whose disk is the full 3 x 3 square, so the single bright pixel
    // spreads to 9.
    auto square = run("max", I(image), N(1.8));
    EXPECT_EQ(countEqual(*square, 5), 9);
    EXPECT_EQ(at(*square, 3, 3), 5.0f);
    auto diskImage = run("max", I(image), N(2));
    // The disk of radius 2 is the 5 x 5 square without its four corners, 25 - 4 = 21 pixels.
    // Offset (-2, -2) lies outside it and (-2, -1) inside, which the next two checks confirm.
    EXPECT_EQ(countEqual(*diskImage, 5), 21);
    EXPECT_EQ(at(*diskImage, 2, 2), 0.0f);
    EXPECT_EQ(at(*diskImage, 2, 3), 5.0f);
    // Every 3 x 3 neighbourhood that holds the bright pixel also holds a zero, so the minimum
    // wipes it out. With radius 0 each pixel sees only itself and the 5 survives.
    EXPECT_EQ(countEqual(*run("min", I(image), N(1)), 0), 81);
    EXPECT_EQ(at(*run("min", I(image), N(0)), 4, 4), 5.0f);
    // Radius 3 reaches well past the borders of a 5 x 4 image. Mirrored borders bring in only
    // sevens, where padding with zeros would pull the minimum down to 0.
    auto constant = run("min", I(constantImage(5, 4, 7)), N(3));
    EXPECT_EQ(countEqual(*constant, 7), 20);
}

TEST(MorphologyOps, OpenAndCloseWithDisksAndLines)
{
    // The shape -0.4 is cut to 0, the disk. The constants lie beyond the bounds of the two
    // operators, so -3 comes out as 0 and 2000000 as 1000000.
    EXPECT_EQ(countEqual(*run("open", I(constantImage(6, 6, -3)), N(-0.4), N(1)), 0), 36);
    EXPECT_EQ(countEqual(*run("close", I(constantImage(6, 6, 2000000)), N(0), N(1)), 1000000.0f), 36);
    // A bright run of three pixels survives a LINE opening in each direction it may lie in.
    const int runs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const auto& d : runs) {
        auto image = makeImage(9, 9, 1, [&](int x, int y, int) {
            for (int k = -1; k <= 1; ++k)
                if (x == 4 + k * d[0] && y == 4 + k * d[1])
                    return 1.0f;
            return 0.0f;
        });
        // The shape 1.9 is cut to 1, the line. At the angle that lies along the run the minimum
        // keeps the middle pixel and the maximum restores its two neighbours; the largest value
        // over the angles then keeps all three, and nothing spreads beyond them.
        auto opened = run("open", I(image), N(1.9), N(1));
        EXPECT_EQ(at(*opened, 4 + d[0], 4 + d[1]), 1.0f) << d[0] << "," << d[1];
        EXPECT_EQ(countEqual(*opened, 1), 3);
    }
    // A single pixel is shorter than the line at every angle, so no orientation preserves it.
    EXPECT_EQ(countEqual(*run("open", I(impulse(7, 7, 3, 3, 1)), N(1), N(1)), 0), 49);
    // A dark pixel in a bright area is filled; a gap in a thin bright line is not.
    auto hole = makeImage(7, 7, 1, [](int x, int y, int) { return x == 3 && y == 3 ? 0.0f : 1.0f; });
    EXPECT_EQ(at(*run("close", I(hole), N(1), N(1)), 3, 3), 1.0f);
    // The closing takes the smallest value over the angles. The vertical line through the gap sees
    // only the dark column x = 3 and leaves 0 there, although the horizontal line would fill the
    // gap.
    auto gap = makeImage(7, 7, 1, [](int x, int y, int) { return y == 3 && x != 3 ? 1.0f : 0.0f; });
    EXPECT_EQ(at(*run("close", I(gap), N(1), N(1)), 3, 3), 0.0f);
}

TEST(MorphologyOps, BadShapesAndRadiiAreRefused)
{
    // The bad shape is reported by the iterator's constructor with the general exception, the bad
    // radii and the image one pixel wide by the operators with their own type.
    auto image = constantImage(6, 6, 1);
    EXPECT_EQ(thrownMessage<Fenwar::Exception>([&] { run("open", I(image), N(2), N(1)); }),
              "NeighborhoodIterator constructed with invalid Shape ID: 2");
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("open", I(image), N(1), N(0)); }),
              "Invalid radius 0 for a LINE in open operation");
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("min", I(image), N(-1)); }),
              "Invalid radius -1 for min operation: it must not be negative");
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("stdDev", I(constantImage(1, 5, 1)), N(1)); }),
              "Image of 1 x 5 pixels is too small for stdDev operation");
}

// An image without pixels reaches the mirrored padding, which refuses it for every margin.
TEST(NeighborhoodOps, ImagesWithoutPixelsFailInThePadding)
{
    using Calls = std::vector<std::pair<const char*, std::vector<double>>>;
    const Calls calls{{"min", {1}},     {"max", {0}},     {"open", {0, 1}},    {"close", {1, 1}},
                      {"wTopHat", {0, 1}}, {"bTopHat", {0, 2}}, {"stdDev", {1}},  {"ecc", {0}},
                      {"gaussSmooth", {1}}, {"grad", {1}},    {"laplacian", {}}, {"gabor", {1, 0}}};
    for (const auto& size : {std::pair{0, 4}, {4, 0}, {1, 0}}) {
        for (const auto& [op, numbers] : calls) {
            SCOPED_TRACE(std::string(op) + " on " + std::to_string(size.first) + " x " + std::to_string(size.second));
            // owned keeps the values alive while args holds only plain pointers to them, so it
            // must outlive the call.
            std::vector<Owned> owned;
            owned.push_back(I(std::make_shared<Image<float>>(size.first, size.second, 1)));
            for (double x : numbers)
                owned.push_back(N(x));
            std::vector<Vrx::Value*> args;
            for (const auto& v : owned)
                args.push_back(v.get());
            // The result of applyByName belongs to the caller. The delete would only matter if the
            // call returned instead of throwing.
            EXPECT_EQ(thrownMessage<Corrig::ImageException>([&] { delete Corrig::OpFunc::applyByName(op, args); }),
                      "Specified negative image padding is too large - image would evaporate!");
        }
    }
}

TEST(TopHatOps, NeverNegativeAndZeroOnConstants)
{
    auto image = makeImage(12, 10, 3, [](int x, int y, int) { return wavy(x, y); });
    for (const char* op : {"wTopHat", "bTopHat"}) {
        for (int shape : {0, 1}) {
            auto r = run(op, I(image), N(shape), N(2));
            // Three bands go in and a single one must come out.
            ASSERT_EQ(r->getNumBands(), 1);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x)
                    EXPECT_GE(at(*r, x, y), 0.0f);
        }
        EXPECT_EQ(countEqual(*run(op, I(constantImage(5, 5, 3)), N(0), N(2)), 0), 25) << op;
    }
    // The opening removes the lone pixel and leaves 0, so the difference from the image is the
    // full 5.
    auto white = run("wTopHat", I(impulse(9, 9, 4, 4, 5)), N(0), N(1));
    EXPECT_EQ(at(*white, 4, 4), 5.0f);
}

TEST(StatisticsOps, ConstantsGiveZero)
{
    for (const char* op : {"stdDev", "ecc"})
        EXPECT_EQ(countEqual(*run(op, I(constantImage(6, 5, 3)), N(2)), 0.0f), 30) << op;
    // The nine values have mean 4 and squared deviations of 16 + 9 + 4 + 1 + 0 + 1 + 4 + 9 + 16 =
    // 60.
    auto values = makeImage(3, 3, 1, [](int x, int y, int) { return float(x + 3 * y); });
    // Pixel (1, 1) sees 0..8: population deviation sqrt(60 / 9).
    EXPECT_NEAR(at(*run("stdDev", I(values), N(1)), 1, 1), std::sqrt(60.0 / 9.0), 1e-5);
    // A NaN equals nothing, itself included, so the result at the bright pixel is tested with
    // isnan.
    EXPECT_TRUE(std::isnan(at(*run("ecc", I(impulse(5, 5, 2, 2, 1)), N(1)), 2, 2)));
}

// Turns the eccentricity trace on for one test and back off after it.
struct EccentricityTraceOn {
    EccentricityTraceOn() { Corrig::EccentricityOpFunc::setTraceEnabled(true); }
    // The destructor also runs when an ASSERT leaves the test early or an exception passes
    // through. It sets the trace to off rather than to its earlier state, so two of these must not
    // be nested.
    ~EccentricityTraceOn() { Corrig::EccentricityOpFunc::setTraceEnabled(false); }
};

TEST(StatisticsOps, EccWritesNoTraceUntilAProgramTurnsItOn)
{
    EXPECT_FALSE(Corrig::EccentricityOpFunc::traceEnabled());
    testing::internal::CaptureStdout();
    // The trace is still off here, so this result is the one to set against the traced run below.
    auto quiet = run("ecc", I(constantImage(4, 3, 1)), N(0));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The result does not depend on the trace.
    const EccentricityTraceOn on;
    testing::internal::CaptureStdout();
    auto traced = run("ecc", I(constantImage(4, 3, 1)), N(0));
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(countEqual(*traced, 0.0f), 12);
    EXPECT_EQ(countEqual(*quiet, 0.0f), 12);
}

TEST(StatisticsOps, EccTracesTheDiagonalToStandardOutputOnEveryCallWhileOn)
{
    const EccentricityTraceOn on;
    // A 4 x 3 image traces the pixels 0, 5 and 10, whatever the radius; every call writes it.
    const std::string radius0 = "j: 0, x: 0, y: 0\n0.00 \nj: 5, x: 1, y: 1\n0.00 \nj: 10, x: 2, y: 2\n0.00 \n";
    for (int call = 0; call < 2; ++call) {
        testing::internal::CaptureStdout();
        run("ecc", I(constantImage(4, 3, 1)), N(0));
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), radius0) << call;
    }
    // Radius 1 on a ramp: the 3 x 3 differences of (1, 1), corners included (the disk of
    // radius 1 is the full square), with two decimals.
    auto ramp = makeImage(4, 3, 1, [](int x, int y, int) { return 0.25f * float(x) + float(y); });
    testing::internal::CaptureStdout();
    run("ecc", I(ramp), N(1));
    std::fflush(stdout);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("j: 5, x: 1, y: 1\n1.25 1.00 0.75 \n0.25 0.00 0.25 \n0.75 1.00 1.25 \n"), std::string::npos)
        << text;
}

TEST(LaplacianGaborOps, LaplacianOfAConstantAndGaborRotation)
{
    auto laplace = run("laplacian", I(makeImage(6, 5, 2, [](int, int, int) { return 3.0f; })));
    ASSERT_EQ(laplace->getNumBands(), 1);
    // A constant image answers with 0.5, not 0, and the corner must agree with the interior, so
    // the border adds no edge of its own.
    EXPECT_NEAR(at(*laplace, 0, 0), 0.5f, 1e-6);
    EXPECT_NEAR(at(*laplace, 3, 2), 0.5f, 1e-6);

    const int w = 12, h = 10;
    auto image = makeImage(w, h, 1, [](int x, int y, int) { return wavy(x, y); });
    // A quarter turn: the new image is h wide and w high, and its pixel (0, 0) comes from (11, 0),
    // the upper right corner of the old one.
    auto rotated = makeImage(h, w, 1, [&](int x, int y, int) { return at(*image, w - 1 - y, x); });
    // The first parameter 1.7 is cut to 1, so both calls use the same one. The results must agree
    // under the same quarter turn in both bands, although the second parameters are 2 and 7.
    auto g = run("gabor", I(image), N(1.7), N(2));
    auto gr = run("gabor", I(rotated), N(1), N(7));
    ASSERT_EQ(g->getNumBands(), 2);
    ASSERT_EQ(gr->getWidth(), h);
    for (int b = 0; b < 2; ++b)
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < h; ++x)
                EXPECT_NEAR(at(*gr, x, y, b), at(*g, w - 1 - y, x, b), 1e-4) << x << "," << y << " band " << b;
    // The second parameter 1.9 counts as less than 2 and yields one band instead of two.
    EXPECT_EQ(run("gabor", I(image), N(1), N(1.9))->getNumBands(), 1);
    // The value 0.9 is cut to 0 before it is checked, and the message names the cut value.
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("gabor", I(image), N(0.9), N(0)); }),
              "Invalid first parameter (0) passed to Gabor operator");
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("gabor", I(image), N(-3), N(0)); }),
              "Invalid first parameter (-3) passed to Gabor operator");
    // An envelope wider than the smoothing takes is refused before anything is padded.
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([&] { run("gabor", I(image), N(129), N(0)); }),
              "Invalid first parameter (129) passed to Gabor operator");
}
