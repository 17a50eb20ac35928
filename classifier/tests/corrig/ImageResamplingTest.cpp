#include <cmath>
#include <memory>
#include <tuple>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::ByteImage;
using Corrig::FloatImage;

namespace {

FloatImage rows(const std::vector<std::vector<float>>& values)
{
    FloatImage image(int(values[0].size()), int(values.size()), 1);
    for (size_t y = 0; y < values.size(); ++y)
        for (size_t x = 0; x < values[y].size(); ++x)
            image.getBand(0)[y * values[0].size() + x] = values[y][x];
    return image;
}

std::vector<float> row(const FloatImage& image, int y)
{
    const float* p = image.getBand(0) + size_t(y) * image.getWidth();
    return std::vector<float>(p, p + image.getWidth());
}

struct PadCase {
    std::vector<float> source;
    int left, right;
    std::vector<float> expected;
};

} // namespace

TEST(CorrigPadding, MirrorTable)
{
    const float a = 1, b = 2, c = 3, d = 4;
    const PadCase cases[] = {
        {{a, b, c, d}, 0, 0, {a, b, c, d}},
        {{a, b, c, d}, 2, 2, {c, b, a, b, c, d, c, b}},
        {{a, b, c, d}, -1, -1, {b, c}},
        {{a, b, c, d}, -2, -2, {}},
        // Two reflections: 2, then 3 more about the intermediate's border.
        {{a, b, c}, 5, 5, {b, a, b, c, b, a, b, c, b, a, b, c, b}},
        // A one-pixel row is replicated.
        {{a}, 3, 2, {a, a, a, a, a, a}},
    };
    for (const PadCase& pc : cases) {
        const FloatImage source = rows({pc.source});
        std::unique_ptr<FloatImage> padded(Corrig::padImage(source, pc.left, pc.right, 0, 0));
        ASSERT_EQ(padded->getHeight(), 1);
        EXPECT_EQ(row(*padded, 0), pc.expected) << pc.left;
    }
    const FloatImage four = rows({{a, b, c, d}});
    EXPECT_EQ(thrownMessage<Corrig::ImageException>([&] { delete Corrig::padImage(four, -3, -3, 0, 0); }),
              "Specified negative image padding is too large - image would evaporate!");
    const FloatImage empty(0, 3, 1);
    EXPECT_THROW(delete Corrig::padImage(empty, 0), Corrig::ImageException);

    // Rows mirror like columns; a 1 x 1 byte image pads to a constant square.
    const FloatImage column = rows({{a}, {b}, {c}});
    std::unique_ptr<FloatImage> tall(Corrig::padImage(column, 0, 0, 2, 1));
    EXPECT_EQ(tall->getHeight(), 6);
    EXPECT_EQ(tall->getBand(0)[0], c);
    EXPECT_EQ(tall->getBand(0)[5], b);
    ByteImage dot(1, 1, 2);
    dot.fill(7);
    std::unique_ptr<ByteImage> square(Corrig::padImage(dot, 4));
    ASSERT_EQ(square->getWidth(), 9);
    ASSERT_EQ(square->getNumBands(), 2);
    for (int i = 0; i < 81; ++i)
        ASSERT_EQ(square->getBand(1)[i], 7);
}

TEST(CorrigResampling, GrowShrinkAndRefusals)
{
    const FloatImage two = rows({{0, 10}, {0, 10}});
    std::unique_ptr<FloatImage> bilinear(Corrig::resampleImage(two, 2, 2, 0));
    ASSERT_EQ(bilinear->getWidth(), 4);
    ASSERT_EQ(bilinear->getHeight(), 4);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(row(*bilinear, y), (std::vector<float>{0, 0, 5, 10}));
    std::unique_ptr<FloatImage> nearest(Corrig::resampleImage(two, 2, 2, 1));
    EXPECT_EQ(row(*nearest, 3), (std::vector<float>{0, 0, 10, 10}));

    const FloatImage line = rows({{1, 2, 3, 4, 5}});
    std::unique_ptr<FloatImage> half(Corrig::resampleImage(line, 0.5, 0.5, 0));
    ASSERT_EQ(half->getHeight(), 1);
    EXPECT_EQ(row(*half, 0), (std::vector<float>{1.5f, 3.5f, 5}));
    // A target beyond what the factor covers leaves windows outside the source: 0/0.
    std::unique_ptr<FloatImage> wide(Corrig::resampleImage(line, 0.5, 0.5, 4, 1, 0));
    EXPECT_TRUE(std::isnan(wide->getBand(0)[3]));
    // So every result pixel of a source without pixels.
    for (const double factor : {0.5, 2.0}) {
        std::unique_ptr<FloatImage> empty(Corrig::resampleImage(FloatImage(0, 0, 1), factor, factor, 3, 2, 0));
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(std::isnan(empty->getBand(0)[i])) << factor << " " << i;
    }

    std::unique_ptr<FloatImage> same(Corrig::resampleImage(line, 1, 1, 9, 9, 0));
    EXPECT_EQ(same->getWidth(), 5);
    EXPECT_EQ(row(*same, 0), row(line, 0));

    // One-pixel sources grow without reading a missing neighbour.
    const FloatImage dot = rows({{6}});
    std::unique_ptr<FloatImage> grown(Corrig::resampleImage(dot, 3, 3, 0));
    ASSERT_EQ(grown->getWidth(), 3);
    EXPECT_EQ(row(*grown, 2), (std::vector<float>{6, 6, 6}));

    for (const auto& [sx, sy] : {std::pair{2.0, 0.5}, std::pair{1.0, 2.0}, std::pair{0.5, 1.0}})
        EXPECT_EQ(thrownMessage<Corrig::ImageException>([&] { delete Corrig::resampleImage(line, sx, sy, 0); }),
                  "Image resampling cannot currently grow one dimension while shrinking another");
}

TEST(CorrigResampling, ShrinkWeighsEachPixelByItsColumnThenItsRowWeight)
{
    // The weighted sum adds p · wx · wy, multiplied in that order; weighing by the product
    // wx · wy instead rounds these results one float step away.
    FloatImage image(5, 2, 1);
    for (int i = 0; i < 10; ++i)
        image.getBand(0)[i] = float((i * 37) % 23) / 7.0f;
    struct Case {
        double scaleX, scaleY;
        float expected; // result pixel (1, 1)
    };
    const Case cases[] = {
        {0.9, 0.54, 0x1.e2be2cp+0f},
        {0.55, 0.66, 0x1.0e10e2p+0f},
        {0.7, 0.56, 0x1.5f15fp+0f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<FloatImage> shrunk(Corrig::resampleImage(image, c.scaleX, c.scaleY, 0));
        ASSERT_EQ(shrunk->getHeight(), 2);
        EXPECT_EQ(shrunk->getBand(0)[shrunk->getWidth() + 1], c.expected) << c.scaleX << " " << c.scaleY;
    }
}

TEST(CorrigSmoothing, KernelsAndConstantImages)
{
    const std::vector<float> s1 = {0.054489f, 0.244201f, 0.402620f, 0.244201f, 0.054489f};
    std::unique_ptr<float[]> k1(Corrig::gaussKernel(5, 1));
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(k1[i], s1[i], 1e-6);
    std::unique_ptr<float[]> k2(Corrig::gaussKernel(9, 2));
    EXPECT_NEAR(k2[0], 0.027631, 1e-6);
    EXPECT_NEAR(k2[4], 0.204164, 1e-6);

    FloatImage constant(7, 5, 2);
    constant.fill(3.5f);
    for (int scale : {1, 2, 3}) {
        std::unique_ptr<FloatImage> smooth(Corrig::gaussSmooth(constant, scale));
        ASSERT_EQ(smooth->getWidth(), 7);
        ASSERT_EQ(smooth->getNumBands(), 2);
        for (int i = 0; i < 35; ++i)
            ASSERT_NEAR(smooth->getBand(1)[i], 3.5f, 1e-5) << scale << " " << i;
    }
    for (int scale : {0, -2})
        EXPECT_THROW(delete Corrig::gaussSmooth(constant, scale), Corrig::ImageException);
}

TEST(CorrigSmoothing, SeparableSumsWithMirroredBorders)
{
    // One bright pixel at the left edge: its mirror partner is column 1, so the smoothed row at
    // x = 0 is the kernel's centre plus nothing beyond, and x = 1 gets two taps.
    FloatImage impulse(6, 1, 1);
    impulse.fill(0);
    impulse.getBand(0)[0] = 1;
    std::unique_ptr<FloatImage> smooth(Corrig::gaussSmooth(impulse, 1));
    std::unique_ptr<float[]> k(Corrig::gaussKernel(5, 1));
    // One row mirrored vertically: each column gets the vertical kernel's full weight.
    const float vertical = k[0] + k[1] + k[2] + k[3] + k[4];
    EXPECT_FLOAT_EQ(smooth->getBand(0)[0], k[2] * vertical);
    EXPECT_FLOAT_EQ(smooth->getBand(0)[1], k[1] * vertical);
    EXPECT_FLOAT_EQ(smooth->getBand(0)[2], k[0] * vertical);
    EXPECT_FLOAT_EQ(smooth->getBand(0)[3], 0);
}

TEST(CorrigSmoothing, EqualsTheSumsOverThePaddedCopy)
{
    // Small images take the repeated reflections of the padded copy, larger ones are mirrored
    // row by row, and rows of 32 pixels or more are summed 32 at a time: all must give the sums
    // over padImage's copy exactly.
    for (const auto& [w, h, scale] : {std::tuple{20, 15, 2}, std::tuple{5, 3, 2}, std::tuple{9, 30, 3},
                                      std::tuple{1, 6, 1}, std::tuple{77, 12, 1}}) {
        FloatImage image(w, h, 2);
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < w * h; ++i)
                image.getBand(b)[i] = float((i * 37 + b * 11) % 23) - 5.5f;
        std::unique_ptr<FloatImage> smooth(Corrig::gaussSmooth(image, scale));
        std::unique_ptr<FloatImage> padded(Corrig::padImage(image, 2 * scale));
        std::unique_ptr<float[]> k(Corrig::gaussKernel(4 * scale + 1, float(scale)));
        const int pw = padded->getWidth();
        const int taps = 4 * scale + 1;
        for (int b = 0; b < 2; ++b) {
            const float* p = padded->getBand(b);
            std::vector<float> t(size_t(w) * padded->getHeight());
            for (int r = 0; r < padded->getHeight(); ++r)
                for (int x = 0; x < w; ++x) {
                    float sum = 0;
                    for (int i = 0; i < taps; ++i)
                        sum += p[r * pw + x + i] * k[i];
                    t[size_t(r) * w + x] = sum;
                }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    float sum = 0;
                    for (int i = 0; i < taps; ++i)
                        sum += t[size_t(y + i) * w + x] * k[i];
                    ASSERT_EQ(smooth->getBand(b)[y * w + x], sum) << w << "x" << h << " " << x << "," << y;
                }
        }
    }
}
