// The fast strip renderings against their plane-by-plane definition: unmix every pixel into
// concentration planes, adjust each plane of the rendering with StainProcessing, rebuild each
// channel as maximum / Antilog(od) (the float quotient rounded by Reconstruct and
// CombinePartial, the double quotient truncated by ExtractStain). Every byte is the
// definition's, also where the exact value lies next to a rounding boundary.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "IQTestSupport.h"
#include "viewport/iq/dIQCore.h"

namespace {

class StripDefinitionTest : public fixture::TempEnvTest {};

struct Rendering {
    const char* name;
    std::vector<int> slots;
    bool truncate;
};

// The definition, on a copy of the engine's matrices as the rendering left them.
std::vector<uint8_t> byDefinition(dIQCore& engine, const std::vector<uint8_t>& input, int w, int h,
                                  const Rendering& rendering)
{
    const size_t n = size_t(w) * size_t(h);
    const dIQCore::Matrix inverse = engine.inverseMatrix();
    const dIQCore::Matrix recolour = engine.recolourMatrix();
    const double gain = engine.GetGain();
    std::vector<float> planes(3 * n, 0.0f);
    for (int s : rendering.slots)
        for (size_t p = 0; p < n; ++p) {
            const uint8_t* px = &input[3 * p];
            const double* m = inverse[size_t(s)].data();
            planes[size_t(s) * n + p] = float(double(engine.odTable(px[0])) * m[0] + double(engine.odTable(px[1])) * m[1] +
                                              double(engine.odTable(px[2])) * m[2]);
        }
    EXPECT_EQ(engine.AllocWorkBufs(w, h), 1);
    for (int s : rendering.slots)
        EXPECT_EQ(engine.StainProcessing(s, planes.data(), w, h), 1);
    std::vector<uint8_t> output(3 * n);
    for (size_t p = 0; p < n; ++p)
        for (size_t k = 0; k < 3; ++k) {
            double od = 0.0;
            for (int s : rendering.slots)
                od += double(planes[size_t(s) * n + p]) * (recolour[size_t(s)][k] * gain);
            if (rendering.truncate) {
                output[3 * p + k] = uint8_t(int(255.0 / engine.Antilog(od)));
            } else {
                const float v = 255.0f / float(engine.Antilog(od));
                output[3 * p + k] = uint8_t(v >= 255.0f ? 255 : std::lrint(v));
            }
        }
    return output;
}

int render(dIQCore& engine, const Rendering& r, std::vector<uint8_t>& input, int w, int h, uint8_t* out)
{
    if (r.truncate)
        return engine.ExtractStain(r.slots[0], input.data(), w, h, out, 0);
    if (r.slots.size() == 3)
        return engine.Reconstruct(input.data(), w, h, out, 0);
    return engine.CombinePartial(r.slots[0], r.slots[1], input.data(), w, h, out, 0);
}

// The rendering of the strip is its definition, byte for byte, and the same in place. Returns
// the output.
std::vector<uint8_t> expectDefinition(dIQCore& engine, const Rendering& r, std::vector<uint8_t> input, int w, int h)
{
    std::vector<uint8_t> output(input.size());
    EXPECT_EQ(render(engine, r, input, w, h, output.data()), 1) << r.name;
    const std::vector<uint8_t> expected = byDefinition(engine, input, w, h, r);
    size_t differing = 0;
    for (size_t i = 0; i < output.size(); ++i)
        if (output[i] != expected[i] && differing++ == 0)
            ADD_FAILURE() << r.name << ", gain " << engine.GetGain() << ", pixel " << i / 3 << " channel " << i % 3
                          << ": " << int(output[i]) << " against " << int(expected[i]);
    EXPECT_EQ(differing, 0u) << r.name << ", gain " << engine.GetGain();
    // In place gives the same bytes.
    std::vector<uint8_t> inPlace = input;
    EXPECT_EQ(render(engine, r, inPlace, w, h, nullptr), 1) << r.name;
    EXPECT_EQ(inPlace, output) << r.name;
    return output;
}

struct Adjustments {
    int concentration[3];
    int boost[3];
    double gain;
};

// Tissue, with random colours in its first half: every rounding boundary is met many times.
std::vector<uint8_t> tissueAndColours(int w, int h, uint32_t seed)
{
    std::vector<uint8_t> pixels = iqtest::heStrip(w, h, true, seed);
    std::mt19937 random(seed);
    for (size_t i = 0; i < pixels.size() / 2; ++i)
        pixels[i] = uint8_t(random());
    return pixels;
}

// Every rendering of a w x h strip under the adjustments against its definition.
void checkRenderings(const Adjustments& a, int w, int h)
{
    const Rendering renderings[] = {
        {"all three", {0, 1, 2}, false}, {"stain A", {0}, true},  {"stain B", {1}, true},  {"stain C", {2}, true},
        {"A+B", {0, 1}, false},          {"A+C", {0, 2}, false}, {"B+C", {1, 2}, false},
    };
    dIQCore engine;
    ASSERT_EQ(engine.SetStainByName(2, "DAB"), 1);
    ASSERT_EQ(engine.ResetRecStainRGB(), 1);
    StainAdj lighter;
    ASSERT_EQ(engine.GetStainAdj(1, lighter), 1);
    engine.SetConcentration(a.concentration[0], a.concentration[1], a.concentration[2]);
    engine.SetBoost(a.boost[0], a.boost[1], a.boost[2]);
    ASSERT_EQ(engine.SetGain(a.gain), 1);
    if (a.concentration[1] == 5) {
        lighter.Concen = -15; // a negative concentration lightens the stain
        ASSERT_EQ(engine.SetStainAdj(1, lighter), 1);
    }
    for (const Rendering& r : renderings)
        expectDefinition(engine, r, tissueAndColours(w, h, 11), w, h);
}

} // namespace

TEST_F(StripDefinitionTest, EveryRenderingGivesTheBytesOfItsDefinition)
{
    // Plain; concentrations alone (one lightening); boosts with and without concentration.
    const Adjustments adjustments[] = {
        {{0, 0, 0}, {0, 0, 0}, 1.0},
        {{10, 5, 0}, {0, 0, 0}, 1.2},
        {{20, 0, 0}, {30, 0, 15}, 0.8},
        {{0, 40, 0}, {0, 25, 0}, 1.5},
    };
    for (const Adjustments& a : adjustments)
        checkRenderings(a, 601, 197);
}

TEST_F(StripDefinitionTest, StripsSpreadOverThreadsFollowTheDefinitionToo)
{
    // Large enough to be split among threads: two boosted planes, the first boosted while the
    // second is unmixed.
    checkRenderings({{20, 0, 0}, {30, 0, 15}, 0.8}, 1024, 640);
}

TEST_F(StripDefinitionTest, TheDarkestODsShowTheMaximumAsTheDefinitionDoes)
{
    // The largest concentrations under the largest gain take black far past the antilog's
    // range, which the definition shows at the maximum.
    dIQCore engine;
    engine.SetConcentration(255, 255, 255);
    engine.SetBoost(50, 0, 0);
    ASSERT_EQ(engine.SetGain(1.75), 1);
    std::vector<uint8_t> input = iqtest::heStrip(64, 16, true, 5);
    std::fill(input.begin(), input.begin() + 3 * 64, uint8_t(0)); // a black row
    const Rendering renderings[] = {{"stain A", {0}, true}, {"A+B", {0, 1}, false}, {"all three", {0, 1, 2}, false}};
    bool pastTheRange = false;
    for (const Rendering& r : renderings) {
        const std::vector<uint8_t> output = expectDefinition(engine, r, input, 64, 16);
        pastTheRange = pastTheRange || output[0] == 255;
    }
    EXPECT_TRUE(pastTheRange);
}

TEST_F(StripDefinitionTest, StainsTooAlikeForTheQuickRebuildFollowTheDefinitionToo)
{
    // Three nearly equal stain colours: the inverse matrix is large, and so are the ODs each
    // input channel gives, of opposite signs.
    dIQCore engine;
    ASSERT_EQ(engine.AddStain("Rose", 200, 100, 150), 1);
    ASSERT_EQ(engine.AddStain("Rose 2", 201, 100, 150), 1);
    ASSERT_EQ(engine.AddStain("Rose 3", 200, 101, 150), 1);
    ASSERT_EQ(engine.SetStainByName(0, "Rose"), 1);
    ASSERT_EQ(engine.SetStainByName(1, "Rose 2"), 1);
    ASSERT_EQ(engine.SetStainByName(2, "Rose 3"), 1);
    engine.SetConcentration(10, 0, 0);
    engine.SetBoost(20, 0, 0);
    const Rendering renderings[] = {{"all three", {0, 1, 2}, false}, {"stain B", {1}, true}, {"A+C", {0, 2}, false}};
    for (const Rendering& r : renderings)
        expectDefinition(engine, r, tissueAndColours(301, 97, 3), 301, 97);
}
