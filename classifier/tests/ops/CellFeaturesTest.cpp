// The raster primitives, cell segmentation and the cell-feature operator.
#include <cmath>

#include "classifier/corrig/RasterPrimitives.h"
#include "classifier/tests/ops/OpsTestSupport.h"

using namespace ops_test;

namespace {

// A row-major float image without bounds checks: pixel (x, y) lies at y * w + x, so (4, 3) in a 5
// x 4 raster is element 19, the last. Without a function it starts at zero.
struct Raster {
    Raster(int w, int h, std::function<float(int, int)> f = [](int, int) { return 0.0f; }) : w(w), h(h), v(size_t(w * h))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[size_t(y * w + x)] = f(x, y);
    }
    float& operator()(int x, int y) { return v[size_t(y * w + x)]; }
    float* data() { return v.data(); }
    int w, h;
    std::vector<float> v;
};

// Runs the operator over the whole image for one feature number and reads a single pixel of the
// result.
float cellFeature(const std::shared_ptr<Image<float>>& image, double feature, int x, int y, double h = 1,
                  double factor = 0.5)
{
    return at(*run("cellFeatures", I(image), N(0), N(0), N(h), N(factor), N(feature), N(0)), x, y);
}

} // namespace

TEST(RasterPrimitives, MaximaAndReconstruction)
{
    Raster constant(5, 4, [](int, int) { return 3.0f; });
    Raster out(5, 4);
    int32_t count = 0;
    Corrig::labelRegionalMaxima(constant.data(), out.data(), 5, 4, count);
    // A flat image is one plateau with nothing higher beside it, so all 20 pixels form a single
    // maximum.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out(4, 3), 1.0f);
    Corrig::hMaxTransform(constant.data(), out.data(), 5, 4, 0.5f);
    EXPECT_EQ(out(2, 2), 2.5f);

    Raster peak(7, 7, [](int x, int y) { return x == 3 && y == 3 ? 5.0f : 0.0f; });
    Raster lowered(7, 7);
    // The marker is the image less 2: 3 at the peak, -2 around it. The peak's 3 spreads outwards
    // but is held to the mask value 0 there.
    Corrig::hMaxTransform(peak.data(), lowered.data(), 7, 7, 2);
    EXPECT_EQ(lowered(3, 3), 3.0f);
    EXPECT_EQ(lowered(0, 6), 0.0f);
    Raster deep(7, 7);
    // With h 6 the peak's marker is -1, below the background's 0, so it floods the raster
    // unclipped and leaves one flat maximum that reaches the corners.
    Corrig::hMaxTransform(peak.data(), deep.data(), 7, 7, 6);
    EXPECT_EQ(deep(3, 3), -1.0f);
    EXPECT_EQ(deep(0, 0), -1.0f);
    Raster maxima(7, 7);
    Corrig::labelRegionalMaxima(deep.data(), maxima.data(), 7, 7, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(maxima(6, 6), 1.0f);
    // A plateau that touches a higher pixel is no maximum.
    Raster step(5, 1, [](int x, int) { return x < 2 ? 1.0f : x == 4 ? 2.0f : 1.0f; });
    Raster stepLabels(5, 1);
    Corrig::labelRegionalMaxima(step.data(), stepLabels.data(), 5, 1, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(stepLabels(0, 0), 0.0f);
    EXPECT_EQ(stepLabels(4, 0), 1.0f);
}

// Each pixel a wave reaches takes the largest value offered to it, clipped to the mask there,
// also where its marker stood above the mask (an h-maxima transform with a negative h).
TEST(RasterPrimitives, AReachedPixelTakesItsClippedProposal)
{
    // The ridge is 0 1 2 1 0 and an h of -1 lifts the marker to 1 2 3 2 1. The peak keeps its 3,
    // its neighbours are offered 3 and fall to their mask value 1, and the ends stay at 1 although
    // their mask is 0.
    Raster ridge(5, 1, [](int x, int) { return float(2 - std::abs(x - 2)); });
    Raster out(5, 1);
    Corrig::hMaxTransform(ridge.data(), out.data(), 5, 1, -1.0f);
    EXPECT_EQ(out.v, (std::vector<float>{1, 1, 3, 1, 1}));

    // A marker at or below the mask is only ever raised.
    Raster mask(5, 1, [](int, int) { return 4.0f; });
    Raster marker(5, 1, [](int x, int) { return x == 0 ? 3.0f : 1.0f; });
    Corrig::reconstructByDilation(mask.data(), marker.data(), 5, 1);
    EXPECT_EQ(marker.v, (std::vector<float>{3, 3, 3, 3, 3}));
}

TEST(RasterPrimitives, ConnectedRegions)
{
    // A U whose arms start as two labels, and two pixels touching only diagonally.
    Raster u(7, 4, [](int x, int y) { return (x == 0 || x == 2 || y == 2) && x < 3 && y < 3 ? 1.0f : 0.0f; });
    u(5, 0) = 1;
    u(6, 1) = 1;
    Raster labels(7, 4);
    int32_t count = 0;
    // The arms start apart in row 0 and meet only in row 2, so their labels must be merged and the
    // later ones numbered without a gap: (5, 0) ends as 2. Diagonal contact does not connect,
    // hence 3 for (6, 1).
    Corrig::labelConnectedRegions(u.data(), labels.data(), 7, 4, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(labels(0, 0), 1.0f);
    EXPECT_EQ(labels(2, 0), 1.0f);
    EXPECT_EQ(labels(1, 2), 1.0f);
    EXPECT_EQ(labels(5, 0), 2.0f);
    EXPECT_EQ(labels(6, 1), 3.0f);
}

TEST(RasterPrimitives, DistanceGrowingAndSmoothing)
{
    Raster seeds(9, 9);
    seeds(2, 4) = 1;
    seeds(6, 4) = 2;
    Raster grown(9, 9);
    Corrig::growLabels(seeds.data(), grown.data(), 9, 9);
    // (4, 4) is two steps from both seeds; the tie goes to label 2.
    EXPECT_EQ(grown(4, 4), 2.0f);
    EXPECT_EQ(grown(3, 4), 1.0f);
    EXPECT_EQ(grown(0, 0), 1.0f);
    EXPECT_EQ(grown(8, 8), 2.0f);

    Raster none(5, 5);
    Raster distance(5, 5);
    // No label exists here. The interior then reads -1, and the border fits one more than its
    // inner neighbour: -1 + 1 = 0 at (2, 0) and 0 + 1 = 1 at the corner.
    Corrig::cityBlockDistance(none.data(), distance.data(), 5, 5);
    EXPECT_EQ(distance(2, 2), -1.0f);
    EXPECT_EQ(distance(2, 0), 0.0f);
    EXPECT_EQ(distance(0, 0), 1.0f);
    Raster fromSeeds(9, 9);
    Corrig::cityBlockDistance(seeds.data(), fromSeeds.data(), 9, 9);
    EXPECT_EQ(fromSeeds(2, 4), 0.0f);
    EXPECT_EQ(fromSeeds(4, 4), 2.0f);
    EXPECT_EQ(fromSeeds(2, 1), 3.0f);
    EXPECT_EQ(fromSeeds(2, 0), 4.0f);

    Raster rows(3, 3, [](int x, int) { return float(x + 1); });
    // Source and target are the same raster, so the means must not take in pixels that are already
    // smoothed. The window of 5 acts like one of 3 here: x 0 averages 1 and 2 to 1.5.
    Corrig::boxSmooth(rows.data(), rows.data(), 3, 3, 5);
    EXPECT_FLOAT_EQ(rows(0, 1), 1.5f);
    EXPECT_FLOAT_EQ(rows(1, 2), 2.0f);
    EXPECT_FLOAT_EQ(rows(2, 0), 2.5f);
    Raster copy(3, 3);
    Corrig::boxSmooth(rows.data(), copy.data(), 3, 3, 0);
    EXPECT_EQ(copy.v, rows.v);
}

TEST(RasterPrimitives, RastersBelowThreeByThreeAreAllEdge)
{
    for (int w = 1; w <= 2; ++w) {
        Raster labels(w, 2, [](int x, int) { return x == 0 ? 1.0f : 0.0f; });
        Raster out(w, 2);
        Corrig::cityBlockDistance(labels.data(), out.data(), w, 2);
        Corrig::growLabels(labels.data(), out.data(), w, 2);
        EXPECT_EQ(out.v, labels.v);
        int32_t count = 0;
        // No values are compared for this call and the next; they only have to finish on rasters
        // without an interior pixel.
        Corrig::segmentCells(labels.data(), out.data(), w, 2, 0.5f, 0.5f, count);
        Corrig::boxSmooth(labels.data(), out.data(), w, 2, 3);
    }
    // The operator, unlike the primitives, refuses such an image.
    EXPECT_EQ(thrownMessage<Corrig::ImageProcessingException>([] {
                  run("cellFeatures", I(constantImage(2, 9, 1)), N(0), N(0), N(1), N(0.5), N(2), N(0));
              }),
              "Image of 2 x 9 pixels is too small for cellFeatures operation");
}

TEST(CellSegmentation, TwoBlobsAreSplitByADivide)
{
    Raster blobs(21, 11, [](int x, int y) {
        auto g = [&](int cx) { return std::exp(-((x - cx) * (x - cx) + (y - 5) * (y - 5)) / 12.0); };
        return float(g(5) + g(15));
    });
    Raster labels(21, 11);
    int32_t count = 0;
    // The saddle at x 10 is about 0.25 and the peaks are about 1, a drop far above the h of 0.05,
    // so both maxima survive.
    Corrig::segmentCells(blobs.data(), labels.data(), 21, 11, 0.05f, 0.9f, count);
    ASSERT_EQ(count, 2);
    for (int y = 0; y < 11; ++y)
        EXPECT_EQ(labels(10, y), 0.0f) << y;
    // Each cell keeps what lies within 90 % of its range below its peak.
    for (int y = 3; y <= 7; ++y) {
        EXPECT_EQ(labels(9, y), 1.0f) << y;
        EXPECT_EQ(labels(11, y), 2.0f) << y;
    }
    EXPECT_EQ(labels(5, 5), 1.0f);
    EXPECT_EQ(labels(15, 5), 2.0f);
    // The blobs sum to about 0.04 here against 0.22 at (9, 3), so this pixel falls beyond the 90
    // %.
    EXPECT_EQ(labels(9, 0), 0.0f);
}

TEST(CellFeatures, FeatureTable)
{
    auto cell99 = constantImage(11, 9, 2);
    // A constant image is a single cell of 11 x 9 = 99 pixels, giving ln(1 + 99) / 10, about 0.46.
    EXPECT_NEAR(cellFeature(cell99, 2.9, 5, 4), std::log(100.0) / 10, 1e-6);
    EXPECT_NEAR(cellFeature(cell99, 9, 0, 0), std::log(100.0) / 10, 1e-6);
    EXPECT_FLOAT_EQ(cellFeature(cell99, 4, 3, 3), 1.0f);
    EXPECT_EQ(cellFeature(cell99, 1, 3, 3), 0.0f);
    EXPECT_NEAR(cellFeature(constantImage(9, 9, 2), 3, 3, 3), 1.0f, 1e-5);
    // These numbers name no feature and give zeros rather than an exception.
    for (double feature : {0.0, 11.0, -1.0}) {
        auto r = run("cellFeatures", I(cell99), N(0), N(0), N(1), N(0.5), N(feature), N(2));
        EXPECT_EQ(at(*r, 5, 4), 0.0f);
        EXPECT_EQ(at(*r, 0, 0), 0.0f);
    }
    auto one = makeImage(9, 9, 1, [](int x, int y, int) { return x == 4 && y == 4 ? 5.0f : 0.0f; });
    // A shape without extent in one direction, a pixel or a line, gives 0; the 2 x 2 square below
    // spreads equally both ways and gives 1.
    EXPECT_EQ(cellFeature(one, 3, 4, 4), 0.0f);
    auto row = makeImage(9, 9, 1, [](int x, int y, int) { return y == 4 && x >= 3 && x <= 5 ? 5.0f : 0.0f; });
    EXPECT_EQ(cellFeature(row, 3, 4, 4), 0.0f);
    auto square = makeImage(9, 9, 1, [](int x, int y, int) { return x >= 3 && x <= 4 && y >= 3 && y <= 4 ? 5.0f : 0.0f; });
    EXPECT_FLOAT_EQ(cellFeature(square, 3, 4, 4), 1.0f);
    // One cell: no zone boundary, and its outline profile gives a finite value.
    for (double feature : {7.0, 8.0, 10.0})
        EXPECT_TRUE(std::isfinite(cellFeature(one, feature, 4, 4))) << feature;
    EXPECT_EQ(cellFeature(one, 6, 4, 4), 0.0f);
}

TEST(CellFeatures, BoundaryHarmonicRoundsOnlyItsRunningSums)
{
    // Values of the profile formula with the products and angles in double precision and the
    // sums rounded to single precision after each step.
    struct Case {
        std::vector<float> profile;
        int m;
        float expected;
    };
    // Hexadecimal floats state the value to the last bit and EXPECT_EQ allows no tolerance, so a
    // change in where the rounding happens shows up. A profile of zeros must give 0, not a NaN.
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, 1, 0x1.270288p-2f},
        {{1, 2, 3, 4, 5, 6, 7}, 2, 0x1.476faep-3f},
        {{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}, 1, 0x1.91fb8cp-3f},
        {{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}, 2, 0x1.f3557p-4f},
        {{2, 2, 3, 5, 8, 8, 5, 3, 2, 1, 1, 1, 2}, 1, 0x1.ccc094p-2f},
        {{2, 2, 3, 5, 8, 8, 5, 3, 2, 1, 1, 1, 2}, 2, 0x1.a3da82p-3f},
        {{0, 0, 0}, 1, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Corrig::boundaryHarmonic(c.profile, c.m), c.expected) << c.profile.size() << " m=" << c.m;
}

TEST(CellFeatures, ZoneContrastRoundsTheSumOnly)
{
    struct Case {
        float cell, ring, expected;
    };
    // The values follow (ring - cell) / (ring + cell): about 47.06 and 136.38 give 89.32 / 183.44
    // = 0.487. Where the sum is zero, as with 3 and -3, the result is 0 instead of a division by
    // it.
    const Case cases[] = {
        {0x1.0ce35p+8f, 0x1.67f638p+2f, -0x1.eb0504p-1f},
        {0x1.787b8ap+5f, 0x1.10c3cp+7f, 0x1.f29b5p-2f},
        {0x1.18ea44p+8f, 0x1.8bcc66p+2f, -0x1.e9f136p-1f},
        {0x1.fb7356p+7f, 0x1.deca06p+6f, -0x1.6f8822p-2f},
        {3.0f, -3.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Corrig::zoneContrast(c.cell, c.ring), c.expected) << c.cell << " " << c.ring;
}
