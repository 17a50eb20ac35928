// The strip loops that use the processor's vector units give the same bytes as the plain
// per-pixel loops, for every rendering, byte order and mix of adjusted and unadjusted slots,
// on long views of random colours (every table entry, every rounding boundary) and of tissue.
#include <cstring>
#include <iterator>
#include <random>

#include "IQTestSupport.h"
#include "viewport/iq/dIQCore.h"

namespace {

class VectorStripTest : public fixture::TempEnvTest {};

struct Adjustment {
    int concentration[3];
    int boost[3];
    double gain;
};

// Each slot unadjusted, adjusted pixel by pixel (a concentration, also a negative one) or in
// its plane (a boost, with or without a concentration), alone and mixed.
constexpr Adjustment kAdjustments[] = {
    {{0, 0, 0}, {0, 0, 0}, 1.0},     {{10, 0, 0}, {0, 0, 0}, 1.2},    {{10, -20, 5}, {0, 0, 0}, 0.8},
    {{0, 0, 0}, {20, 0, 0}, 1.0},    {{10, 0, 0}, {20, 0, 0}, 1.1},   {{10, 5, 0}, {0, 0, 15}, 1.3},
    {{0, 0, 0}, {20, 10, 5}, 0.9},   {{30, 0, -10}, {0, 20, 0}, 1.0}, {{0, 40, 0}, {0, 0, 0}, 1.75},
};

// `pixels` is kept: a rendering with no output overwrites a copy.
int render(dIQCore& engine, int rendering, const std::vector<uint8_t>& pixels, int w, int h, int order,
           std::vector<uint8_t>& out, bool inPlace)
{
    uint8_t* input;
    uint8_t* output = nullptr;
    if (inPlace) {
        out = pixels;
        input = out.data();
    } else {
        out.assign(pixels.size(), 0);
        input = const_cast<uint8_t*>(pixels.data());
        output = out.data();
    }
    switch (rendering) {
    case 0: return engine.Reconstruct(input, w, h, output, order);
    case 1:
    case 2:
    case 3: return engine.ExtractStain(rendering - 1, input, w, h, output, order);
    case 4: return engine.CombinePartial(0, 1, input, w, h, output, order);
    case 5: return engine.CombinePartial(0, 2, input, w, h, output, order);
    default: return engine.CombinePartial(1, 2, input, w, h, output, order);
    }
}

void adjust(dIQCore& engine, const Adjustment& a)
{
    engine.SetConcentration(a.concentration[0], a.concentration[1], a.concentration[2]);
    engine.SetBoost(a.boost[0], a.boost[1], a.boost[2]);
    // SetConcentration clamps at 0; a lightening concentration comes through the stain record.
    for (int s = 0; s < 3; ++s)
        if (a.concentration[s] < 0) {
            StainAdj stain;
            engine.GetStainAdj(s, stain);
            stain.Concen = a.concentration[s];
            ASSERT_EQ(engine.SetStainAdj(s, stain), 1);
        }
    ASSERT_EQ(engine.SetGain(a.gain), 1);
}

// Random colours with a band of tissue, so the boosted planes have texture and background.
std::vector<uint8_t> mixedView(int w, int h, uint32_t seed)
{
    std::vector<uint8_t> pixels = iqtest::heStrip(w, h, true, seed);
    std::mt19937 random(seed);
    const size_t half = pixels.size() / 2;
    for (size_t i = 0; i < half; ++i)
        pixels[i] = uint8_t(random());
    // Pure black, white and single-channel extremes reach the ends of every table.
    const uint8_t extremes[][3] = {{0, 0, 0}, {255, 255, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {1, 1, 1}};
    for (size_t e = 0; e < std::size(extremes); ++e)
        std::memcpy(&pixels[3 * ((e * 97 + 5) % (pixels.size() / 3))], extremes[e], 3);
    return pixels;
}

} // namespace

TEST_F(VectorStripTest, VectorLoopsGiveTheBytesOfThePlainLoops)
{
    dIQCore fast, plain;
    if (!fast.vectorised())
        GTEST_SKIP() << "this processor has no vector loops to compare";
    plain.setVectorised(false);
    ASSERT_FALSE(plain.vectorised());
    // Odd widths leave a few pixels after the last whole group; the larger view is split into
    // ranges worked on at once.
    const struct {
        int w, h;
    } sizes[] = {{1237, 611}, {37, 5}, {3, 1}};
    uint32_t seed = 11;
    for (const auto& size : sizes) {
        const std::vector<uint8_t> pixels = mixedView(size.w, size.h, seed++);
        for (const Adjustment& a : kAdjustments) {
            adjust(fast, a);
            adjust(plain, a);
            for (int rendering = 0; rendering < 7; ++rendering)
                for (int order = 0; order < 2; ++order) {
                    std::vector<uint8_t> expected, vector, inPlace;
                    ASSERT_EQ(render(plain, rendering, pixels, size.w, size.h, order, expected, false), 1);
                    ASSERT_EQ(render(fast, rendering, pixels, size.w, size.h, order, vector, false), 1);
                    ASSERT_EQ(render(fast, rendering, pixels, size.w, size.h, order, inPlace, true), 1);
                    const auto where = [&] {
                        return testing::Message() << size.w << " x " << size.h << ", rendering " << rendering
                                                  << ", order " << order << ", concentration "
                                                  << a.concentration[0] << "/" << a.concentration[1] << "/"
                                                  << a.concentration[2] << ", boost " << a.boost[0] << "/"
                                                  << a.boost[1] << "/" << a.boost[2];
                    };
                    if (size.w > 100 && rendering == 0) {
                        ASSERT_NE(expected, pixels) << where();
                    }
                    ASSERT_EQ(vector, expected) << where();
                    ASSERT_EQ(inPlace, expected) << where();
                }
        }
    }
}

// A lower maximum gives other tables, and ODs of 7.999 and more (black under the largest
// concentrations) are past the antilog's range, which shows the maximum again.
TEST_F(VectorStripTest, OtherMaximaAndTheDarkestODsGiveTheBytesOfThePlainLoops)
{
    dIQCore fast, plain;
    if (!fast.vectorised())
        GTEST_SKIP() << "this processor has no vector loops to compare";
    plain.setVectorised(false);
    const int w = 613, h = 7;
    std::vector<uint8_t> pixels = mixedView(w, h, 29);
    const size_t black = 3 * 100;
    std::memset(&pixels[black], 0, 3);
    for (int maximum : {255, 200}) {
        for (dIQCore* engine : {&fast, &plain}) {
            ASSERT_EQ(engine->SetMaxIntensity(maximum), 1);
            adjust(*engine, Adjustment{{255, 255, 255}, {50, 50, 50}, 1.75});
        }
        bool tailReached = false;
        for (int rendering = 0; rendering < 7; ++rendering) {
            std::vector<uint8_t> expected, vector;
            ASSERT_EQ(render(plain, rendering, pixels, w, h, 1, expected, false), 1);
            ASSERT_EQ(render(fast, rendering, pixels, w, h, 1, vector, false), 1);
            ASSERT_EQ(vector, expected) << "maximum " << maximum << ", rendering " << rendering;
            for (int k = 0; k < 3; ++k)
                tailReached = tailReached || expected[black + size_t(k)] == maximum;
        }
        EXPECT_TRUE(tailReached) << "maximum " << maximum;
    }
}

// A strip large enough to be spread over the threads, in every width the texture's loops treat
// apart (below three columns it has no inner pixels), boosted: the same bytes as the plain loops.
TEST_F(VectorStripTest, LargeStripsOfAnyWidthGiveTheBytesOfThePlainLoops)
{
    dIQCore fast, plain;
    if (!fast.vectorised())
        GTEST_SKIP() << "this processor has no vector loops to compare";
    plain.setVectorised(false);
    for (dIQCore* engine : {&fast, &plain})
        adjust(*engine, Adjustment{{10, 0, 0}, {20, 0, 0}, 1.1});
    for (const int w : {1, 2, 3, 640}) {
        const int h = (1 << 18) / w + 1;
        const std::vector<uint8_t> pixels = mixedView(w, h, 41);
        std::vector<uint8_t> expected, vector;
        ASSERT_EQ(render(plain, 0, pixels, w, h, 1, expected, false), 1);
        ASSERT_EQ(render(fast, 0, pixels, w, h, 1, vector, false), 1);
        EXPECT_EQ(vector, expected) << w << " x " << h;
    }
}

// Rows longer than the stretch over which the edge loop sums its squares in 32 bits, ending
// just past a stretch and well past one: the same edge map and sums, so the same bytes.
TEST_F(VectorStripTest, RowsLongerThanTheEdgeLoopsStretchGiveTheBytesOfThePlainLoops)
{
    dIQCore fast, plain;
    if (!fast.vectorised())
        GTEST_SKIP() << "this processor has no vector loops to compare";
    plain.setVectorised(false);
    for (dIQCore* engine : {&fast, &plain})
        adjust(*engine, Adjustment{{0, 0, 0}, {30, 0, 0}, 1.0});
    for (const int w : {32 * 4096 + 35, 3 * 32 * 4096 + 1001}) {
        const int h = 4;
        const std::vector<uint8_t> pixels = mixedView(w, h, 43);
        std::vector<uint8_t> expected, vector;
        ASSERT_EQ(render(plain, 1, pixels, w, h, 0, expected, false), 1);
        ASSERT_EQ(render(fast, 1, pixels, w, h, 0, vector, false), 1);
        EXPECT_EQ(vector, expected) << w << " x " << h;
    }
}
