// View settings of the image access client: gamma tables, false-colour table, the view-settings
// pass against a step-by-step reference for every combination of settings, other pixel sizes,
// resampling and filtering, auto contrast, and the settings documents of a fused image.
#include "FakeImageFile.h"

#include "client/cKov.h"
#include "file/cImageFile.h"
#include "pixel/FilterKernel.h"
#include "pixel/PixelHsv.h"
#include "pixel/Resample.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using kovtest::FakeFileTest;
using kovtest::LogLines;

namespace {

using Pixels = std::vector<uint8_t>;

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// pixels. The low byte is taken directly because the results of the standard distributions may
// differ between libraries.
Pixels randomPixels(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    Pixels pixels(count);
    for (auto& p : pixels)
        p = static_cast<uint8_t>(random() & 0xFF);
    return pixels;
}

// ApplyViewSettings takes the owning pointer by reference, since a pass that enlarges the picture
// has to put a bigger buffer in its place. Each pass therefore gets a fresh copy and the input
// stays intact for the reference.
std::unique_ptr<uint8_t[]> toBuffer(const Pixels& pixels)
{
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[pixels.size()]);
    std::memcpy(buffer.get(), pixels.data(), pixels.size());
    return buffer;
}

// The byte count must fit the buffer as it is after the pass, so callers derive it from the
// resulting size.
Pixels fromBuffer(const uint8_t* buffer, size_t bytes) { return Pixels(buffer, buffer + bytes); }

// The false-colour table as the settings describe it: the hue at full saturation and value,
// faint components dropped, each grey level scaled in double precision and truncated.
std::array<uint8_t, 768> referenceFalseColorTable(int hue)
{
    uint8_t rgb[3];
    EXPECT_TRUE(hsvToRgb(hue, 255, 255, rgb[0], rgb[1], rgb[2], 0));
    std::array<uint8_t, 768> table{};
    for (int c = 0; c < 3; ++c) {
        // A component below 10 is dropped before scaling, so a component of 7 gives 0 in the whole
        // column instead of a faint tint. The quotient component / 255.0 is formed first and then
        // multiplied; regrouping the expression changes the truncated result for some entries.
        const int component = rgb[c] < 10 ? 0 : rgb[c];
        for (int i = 0; i < 256; ++i)
            table[static_cast<size_t>(i * 3 + c)] = static_cast<uint8_t>(i * (component / 255.0));
    }
    return table;
}

struct PassCase {
    int samples;
    bool makeGray;
    bool falseColor;
    // -1 stands for a client that was never given a hue.
    int hue;
    bool invert;
    bool gamma;
    bool bgr;
};

// GoogleTest finds this overload through the type's namespace; the tests also call it directly to
// name the failing combination.
void PrintTo(const PassCase& c, std::ostream* out)
{
    *out << "samples " << c.samples << " gray " << c.makeGray << " falseColor " << c.falseColor << " hue "
         << c.hue << " invert " << c.invert << " gamma " << c.gamma << " bgr " << c.bgr;
}

// The three curves differ on purpose, so a channel looked up in the wrong table shows up. Red
// falls, green visits each byte value once in scattered order (multiplying by 7 modulo 256 is
// reversible), and blue stays within 60 to 187. Grey 100 becomes 155, 191 and 110.
struct GammaTables {
    uint8_t red[256], green[256], blue[256];
    GammaTables()
    {
        for (int i = 0; i < 256; ++i) {
            red[i] = static_cast<uint8_t>(255 - i);
            green[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
            blue[i] = static_cast<uint8_t>(i / 2 + 60);
        }
    }
};

// The colour steps and gamma of the pass, one after the other, on 3-byte pixels.
Pixels referencePass(Pixels px, const PassCase& c, const GammaTables& g)
{
    const size_t n = px.size() / 3;
    // Set when the three bytes of a pixel are equal, either because the image has one sample or
    // because the grey step averaged them. Only then can false colour apply; on a colour picture
    // the false colour setting has no effect.
    bool grey = false;
    if (c.samples == 3 && c.makeGray) {
        for (size_t i = 0; i < n; ++i) {
            // The bytes are added as int, so the sum cannot overflow, and the average is
            // truncated: 255, 0 and 254 give 509 / 3 = 169.
            uint8_t v = static_cast<uint8_t>((px[i * 3] + px[i * 3 + 1] + px[i * 3 + 2]) / 3);
            px[i * 3] = px[i * 3 + 1] = px[i * 3 + 2] = v;
        }
        grey = true;
    } else if (c.samples == 1) {
        grey = true;
    }
    bool bgr = c.bgr;
    if (grey) {
        if (c.falseColor) {
            // With false colour on but no hue, the grey pixels stay as they are. Inversion is
            // skipped as well, because with false colour it only acts through the table index.
            if (c.hue >= 0) {
                const auto table = referenceFalseColorTable(c.hue);
                for (size_t i = 0; i < n; ++i) {
                    // The level is taken before the writes, since one of them overwrites px[i *
                    // 3]. Inversion flips the level, not the colour: 200 looks up entry 55.
                    const int a = c.invert ? 255 - px[i * 3] : px[i * 3];
                    px[i * 3 + (c.bgr ? 2 : 0)] = table[static_cast<size_t>(a * 3)];
                    px[i * 3 + 1] = table[static_cast<size_t>(a * 3 + 1)];
                    px[i * 3 + (c.bgr ? 0 : 2)] = table[static_cast<size_t>(a * 3 + 2)];
                }
            }
        } else if (c.invert) {
            for (auto& b : px)
                b = static_cast<uint8_t>(255 - b);
        }
        // False colour has already written its bytes in the wanted order, and plain grey has equal
        // bytes, so a later exchange would be wrong or pointless. As a result gamma on a grey
        // picture uses the red table for byte 0 and the blue table for byte 2, whatever byte order
        // was asked for.
        bgr = false;
    } else if (c.invert) {
        for (auto& b : px)
            b = static_cast<uint8_t>(255 - b);
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = &px[i * 3];
        if (c.gamma) {
            // The three lookups finish before anything is written. Each table belongs to the
            // source colour, and only the results change places for BGR; exchanging first would
            // send red through the blue table.
            const uint8_t r = g.red[p[0]], gr = g.green[p[1]], b = g.blue[p[2]];
            p[0] = bgr ? b : r;
            p[1] = gr;
            p[2] = bgr ? r : b;
        } else if (bgr) {
            std::swap(p[0], p[2]);
        }
    }
    return px;
}

class ViewSettingsTest : public FakeFileTest {
protected:
    std::unique_ptr<cKov> open(int samples = 3)
    {
        // Must be set before the open, which takes the sample count from the plan. The open is
        // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
        plan().samplesPerPixel = samples;
        auto client = makeClient();
        EXPECT_TRUE(client->openImage(slidePath.c_str())) << client->GetLastError().c_str();
        return client;
    }
    // Brings a client to exactly the given case, whatever case ran before. The exception is the
    // hue: a negative one is ignored by SetFalseHue, so an earlier hue would remain.
    static void apply(cKov& client, const PassCase& c, const GammaTables& g)
    {
        client.SetMakeGray(c.makeGray);
        client.SetFalseColor(c.falseColor);
        if (c.hue >= 0)
            client.SetFalseHue(c.hue);
        client.SetInvertColors(c.invert);
        client.SetGamma(g.red, g.green, g.blue);
        // Has to follow SetGamma, which switches gamma on by itself.
        client.SetGammaEnabled(c.gamma);
    }
    // Runs the pass at factor 1 over a copy of `pixels` (3-byte pixels, width x 1).
    static Pixels pass(cKov& client, const Pixels& pixels, bool bgr)
    {
        auto buffer = toBuffer(pixels);
        // Passed by reference and updated by the pass to the size of the result; at factor 1 with
        // no filter they must come back unchanged.
        int width = static_cast<int>(pixels.size() / 3);
        int height = 1;
        client.ApplyViewSettings(buffer, width, height, width, height, 1.0, 1.0, bgr);
        EXPECT_EQ(width, static_cast<int>(pixels.size() / 3));
        EXPECT_EQ(height, 1);
        return fromBuffer(buffer.get(), pixels.size());
    }
};

TEST_F(ViewSettingsTest, GammaTablesAndFlags)
{
    LogLines log; // outlives the client, which logs its end
    cKov client(0, 16LL << 20);
    EXPECT_FALSE(client.GetGammaEnabled());
    for (int i : {0, 17, 255})
        EXPECT_EQ(client.GetGamma(i), i);
    uint8_t green[256];
    for (int i = 0; i < 256; ++i)
        green[i] = static_cast<uint8_t>(255 - i);
    // Passing null for red and blue leaves those channels at identity here, while the call as a
    // whole enables gamma. GetGamma(10) gives 10 where the green table gives 245, so GetGamma does
    // not report green. Indexes outside 0 to 255 return 0 instead of reading past the table.
    client.SetGamma(nullptr, green, nullptr);
    EXPECT_TRUE(client.GetGammaEnabled());
    EXPECT_EQ(client.GetGamma(10), 10);
    EXPECT_EQ(client.GetGammaTableG(10), 245);
    EXPECT_EQ(client.GetGammaTableB(10), 10);
    EXPECT_EQ(client.GetGamma(-1), 0);
    EXPECT_EQ(client.GetGamma(256), 0);

    client.Init(&log, &LogLines::collect);
    client.SetGammaEnabled(false);
    EXPECT_FALSE(client.GetGammaEnabled());
    EXPECT_TRUE(log.contains("Gamma adjustment disabled"));
    client.SetGammaEnabled(true);
    EXPECT_TRUE(log.contains("Gamma adjustment enabled"));

    client.SetMakeGray(true);
    client.SetInvertColors(true);
    EXPECT_TRUE(client.GetMakeGray());
    EXPECT_TRUE(client.GetInvertColors());
    EXPECT_FALSE(client.GetAutoConThumb());
}

TEST_F(ViewSettingsTest, IcmNeedsAnOpenImage)
{
    LogLines log;
    auto client = makeClient();
    // Without an open image the request is dropped: GetICM stays false and the call has to be made
    // again after the open.
    client->SetICM(true);
    EXPECT_FALSE(client->GetICM());
    ASSERT_TRUE(client->openImage(slidePath.c_str()));
    client->Init(&log, &LogLines::collect);
    client->SetICM(true);
    EXPECT_TRUE(client->GetICM());
    EXPECT_TRUE(log.contains("ICM Transform Enabled: transform = "));
    client->SetICM(false);
    EXPECT_FALSE(client->GetICM());
    EXPECT_TRUE(log.contains("ICM Transform Disabled"));
}

TEST_F(ViewSettingsTest, FalseHueBuildsTheTable)
{
    cKov client(0, 16LL << 20);
    // 256 grey levels of three bytes each, with level i starting at i * 3 in the order red, green,
    // blue.
    uint8_t table[768];
    // Until a valid hue has been set there is no table and GetFalseHue returns -1. Valid hues run
    // from 0 to 255; 256 and -1 are ignored, so neither of them creates a table.
    EXPECT_FALSE(client.GetFalseColorTable(table));
    client.SetFalseHue(256);
    client.SetFalseHue(-1);
    EXPECT_EQ(client.GetFalseHue(), -1);
    EXPECT_FALSE(client.GetFalseColorTable(table));

    // Hue 0: black to pure red.
    client.SetFalseHue(0);
    EXPECT_EQ(client.GetFalseHue(), 0);
    ASSERT_TRUE(client.GetFalseColorTable(table));
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255 * 3], 255);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i * 3], i);
        EXPECT_EQ(table[i * 3 + 1], 0);
        EXPECT_EQ(table[i * 3 + 2], 0);
    }
    client.SetFalseHue(300); // ignored: the table stays
    EXPECT_EQ(client.GetFalseHue(), 0);

    // Every hue against the reference; some hue has a faint component (dropped to 0) and some
    // a component of 147, whose entry 85 is 48 in double precision (49 in integers).
    bool sawFaint = false;
    bool saw147 = false;
    for (int hue = 0; hue < 256; ++hue) {
        client.SetFalseHue(hue);
        ASSERT_TRUE(client.GetFalseColorTable(table));
        const auto expected = referenceFalseColorTable(hue);
        ASSERT_EQ(0, std::memcmp(table, expected.data(), 768)) << "hue " << hue;
        uint8_t rgb[3];
        // Repeats the conversion at full saturation and value to see the raw components, which the
        // finished table no longer shows once a faint one has been dropped.
        hsvToRgb(hue, 255, 255, rgb[0], rgb[1], rgb[2], 0);
        for (int c = 0; c < 3; ++c) {
            if (rgb[c] > 0 && rgb[c] < 10) {
                sawFaint = true;
                EXPECT_EQ(table[255 * 3 + c], 0) << "hue " << hue;
            }
            if (rgb[c] == 147) {
                saw147 = true;
                EXPECT_EQ(table[85 * 3 + c], 48);
            }
        }
    }
    // Both flags make sure that the special cases really occurred among the 256 hues; otherwise
    // the checks inside the loop might never have run.
    EXPECT_TRUE(sawFaint);
    EXPECT_TRUE(saw147);
}

// Six settings with two choices each give 64 cases, 32 with hue 150 and 32 without a hue.
std::vector<PassCase> allPassCases(int samples)
{
    std::vector<PassCase> cases;
    for (bool gray : {false, true})
        for (bool fc : {false, true})
            for (int hue : {-1, 150})
                for (bool invert : {false, true})
                    for (bool gamma : {false, true})
                        for (bool bgr : {false, true})
                            cases.push_back({samples, gray, fc, hue, invert, gamma, bgr});
    return cases;
}

// Every combination of grey, false colour (with and without a hue), inversion, gamma and byte
// order, on images of one and of three samples per pixel.
TEST_F(ViewSettingsTest, PassMatchesTheStepByStepReference)
{
    // One client runs through the cases in sequence, so tables or flags left over from the
    // previous case would show as a difference. The same random input serves all of them.
    GammaTables gamma;
    for (int samples : {1, 3}) {
        auto client = open(samples);
        Pixels input = randomPixels(3 * 600, 7);
        // A one-sample image reaches the pass with three equal bytes per pixel. The reference
        // relies on this, as it takes the grey level from the first byte alone.
        if (samples == 1) {
            // Grey samples expanded to RGB.
            for (size_t i = 0; i < input.size(); i += 3)
                input[i + 1] = input[i + 2] = input[i];
        }
        for (const PassCase& c : allPassCases(samples)) {
            // A hue once set cannot be unset: the hue-less cases run on a client of their own.
            if (c.hue < 0)
                continue;
            apply(*client, c, gamma);
            std::ostringstream name;
            PrintTo(c, &name);
            SCOPED_TRACE(name.str());
            ASSERT_EQ(pass(*client, input, c.bgr), referencePass(input, c, gamma));
        }
        // A client that never had a hue.
        auto noHue = open(samples);
        for (const PassCase& c : allPassCases(samples)) {
            if (c.hue >= 0)
                continue;
            apply(*noHue, c, gamma);
            std::ostringstream name;
            PrintTo(c, &name);
            SCOPED_TRACE(name.str());
            ASSERT_EQ(pass(*noHue, input, c.bgr), referencePass(input, c, gamma));
        }
    }
}

TEST_F(ViewSettingsTest, PassFollowsChangedSettings)
{
    auto client = open(3);
    const Pixels input = randomPixels(3 * 50, 3);
    // All settings off: unchanged; BGR exchanges red and blue.
    EXPECT_EQ(pass(*client, input, false), input);
    Pixels swapped = input;
    for (size_t i = 0; i < swapped.size(); i += 3)
        std::swap(swapped[i], swapped[i + 2]);
    EXPECT_EQ(pass(*client, input, true), swapped);

    // The tables of a previous pass are not reused after a change.
    GammaTables gamma;
    // Gamma is not switched on separately: SetGamma does that, which is why the case below has
    // gamma set to true.
    client->SetGamma(gamma.red, gamma.green, gamma.blue);
    PassCase c{3, false, false, -1, false, true, false};
    EXPECT_EQ(pass(*client, input, false), referencePass(input, c, gamma));
    GammaTables other;
    // Only the green curve differs from the previous tables, for example 0 now becomes 85. Red and
    // blue stay equal, so the test notices a stale green table in particular.
    for (int i = 0; i < 256; ++i)
        other.green[i] = static_cast<uint8_t>(i ^ 0x55);
    client->SetGamma(other.red, other.green, other.blue);
    EXPECT_EQ(pass(*client, input, false), referencePass(input, c, other));
    client->SetInvertColors(true);
    c.invert = true;
    EXPECT_EQ(pass(*client, input, false), referencePass(input, c, other));
    client->SetGammaEnabled(false);
    c.gamma = false;
    EXPECT_EQ(pass(*client, input, false), referencePass(input, c, other));
}

TEST_F(ViewSettingsTest, PassOnWorkersWhileTheOwnerChangesSettings)
{
    auto client = open(3);
    const Pixels input = randomPixels(3 * 64 * 16, 9);
    // Three threads run 300 passes each while this thread keeps changing the settings. Which
    // settings a given pass meets depends on timing, so the workers check only that the size stays
    // 64 x 16. The pixels are compared once, after all of them have ended.
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value because the loop goes on changing t. Adding it to
        // i makes the workers alternate between the byte orders out of step.
        workers.emplace_back([&client, &input, t] {
            for (int i = 0; i < 300; ++i) {
                auto buffer = toBuffer(input);
                int width = 64, height = 16;
                client->ApplyViewSettings(buffer, width, height, 64, 16, 1.0, 1.0, (i + t) % 2 == 0);
                if (width != 64 || height != 16)
                    ADD_FAILURE() << "size changed";
            }
        });
    }
    GammaTables gamma;
    for (int i = 0; i < 300; ++i) {
        gamma.green[i % 256] = static_cast<uint8_t>(i);
        client->SetGamma(gamma.red, gamma.green, gamma.blue);
        client->SetFalseHue(i % 256);
        client->SetFalseColor(i % 3 == 0);
        client->SetMakeGray(i % 5 < 2);
        client->SetInvertColors(i % 2 == 0);
        // Comes last in each round because SetGamma has just switched gamma on.
        client->SetGammaEnabled(i % 7 != 0);
    }
    // The threads refer to client and input, which are locals of this test, so they must have
    // ended before those are destroyed. Joining also ensures that the final comparison runs alone.
    for (auto& worker : workers)
        worker.join();
    // The settings of the last round, i = 299: 299 % 5 is 4, so no grey; 299 % 3 is 2, so no false
    // colour; 299 % 2 is 1, so no inversion; 299 % 7 is 5, so gamma is on. Hue 43 therefore has no
    // effect, and the pass applies gamma and exchanges red and blue.
    PassCase last{3, (299 % 5) < 2, 299 % 3 == 0, 299 % 256, 299 % 2 == 0, 299 % 7 != 0, true};
    EXPECT_EQ(pass(*client, input, true), referencePass(input, last, gamma));
}

TEST_F(ViewSettingsTest, SingleStepsOnThreeBytePixels)
{
    auto client = open(3);
    Pixels px{10, 20, 30, 0, 255, 1};
    auto buffer = toBuffer(px);
    client->InvertPixels(buffer.get(), 2, 1);
    EXPECT_EQ(fromBuffer(buffer.get(), 6), (Pixels{245, 235, 225, 255, 0, 254}));
    // Works on the inverted bytes from the step before: (245 + 235 + 225) / 3 = 235 and (255 + 0 +
    // 254) / 3 = 169, truncated.
    client->MakeGrayPixels(buffer.get(), 2, 1);
    EXPECT_EQ(fromBuffer(buffer.get(), 6), (Pixels{235, 235, 235, 169, 169, 169}));

    // False colour with hue 0 writes red in the caller's order; inversion flips the level.
    client->SetFalseHue(0);
    Pixels grey{200, 200, 200};
    auto g = toBuffer(grey);
    client->FalseColorPixels(g.get(), 1, 1, false);
    EXPECT_EQ(fromBuffer(g.get(), 3), (Pixels{200, 0, 0}));
    g = toBuffer(grey);
    client->FalseColorPixels(g.get(), 1, 1, true);
    EXPECT_EQ(fromBuffer(g.get(), 3), (Pixels{0, 0, 200}));
    // FalseColorPixels reads the inversion setting itself, so level 200 becomes 255 - 200 = 55
    // with no separate call to InvertPixels.
    client->SetInvertColors(true);
    g = toBuffer(grey);
    client->FalseColorPixels(g.get(), 1, 1, false);
    EXPECT_EQ(fromBuffer(g.get(), 3), (Pixels{55, 0, 0}));
}

TEST_F(ViewSettingsTest, MakeGrayOnlyForThreeSamples)
{
    auto client = open(1);
    Pixels px{10, 20, 30};
    auto buffer = toBuffer(px);
    // The buffer has unequal bytes whose average would be 20. They must stay as they are, because
    // the image's sample count decides, not the content of the buffer.
    client->MakeGrayPixels(buffer.get(), 1, 1);
    EXPECT_EQ(fromBuffer(buffer.get(), 3), px);
}

TEST_F(ViewSettingsTest, SixteenBitSamplesInterpolateTheGreenTable)
{
    auto client = open(1);
    cImageFile* file = client->GetImageFile();
    // The fake opens as an 8-bit image; changing these fields afterwards makes the pass treat the
    // same buffer as 16-bit samples.
    file->rgb24 = false;
    file->bitsPerSample = 16;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    client->SetGamma(nullptr, table, nullptr);
    // The samples cover the top end, zero and two values between table entries. With h as the high
    // byte and f as the low byte, the result is table[h] * 256 plus f / 255 of the step to the
    // next entry.
    uint16_t samples[4] = {65535, 0, 2698, 300};
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[sizeof samples]);
    std::memcpy(buffer.get(), samples, sizeof samples);
    int width = 4, height = 1;
    // BGR is requested, but there is only one sample per pixel, so nothing is exchanged and the
    // samples keep their places.
    client->ApplyViewSettings(buffer, width, height, 4, 1, 1.0, 1.0, true);
    uint16_t out[4];
    std::memcpy(out, buffer.get(), sizeof out);
    // High byte 255 has no next entry to interpolate towards, so the low byte is dropped and the
    // result is 255 * 256 = 65280, not 65535.
    EXPECT_EQ(out[0], 65280);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 2560); // h 10, f 138: 10 * 256 + 138 * 1 / 255
    EXPECT_EQ(out[3], 256);  // h 1, f 44

    // A table that falls: the interpolation rounds toward zero.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(255 - i);
    client->SetGamma(nullptr, table, nullptr);
    std::memcpy(buffer.get(), samples, sizeof samples);
    client->ApplyViewSettings(buffer, width, height, 4, 1, 1.0, 1.0, false);
    std::memcpy(out, buffer.get(), sizeof out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255 * 256 + 0);
    EXPECT_EQ(out[2], 62720); // 245 * 256 + 138 * -1 / 255, toward zero

    // Inversion of 16-bit samples, then no gamma.
    client->SetGammaEnabled(false);
    // With gamma off, inversion covers the full 16-bit range: 0 becomes 65535, above the 65280
    // that is the most the table can give.
    client->SetInvertColors(true);
    std::memcpy(buffer.get(), samples, sizeof samples);
    client->ApplyViewSettings(buffer, width, height, 4, 1, 1.0, 1.0, false);
    std::memcpy(out, buffer.get(), sizeof out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 65535);
}

TEST_F(ViewSettingsTest, SmallSamplesUseTheShiftedGreenTable)
{
    auto client = open(1);
    cImageFile* file = client->GetImageFile();
    file->rgb24 = false;
    // Each sample still occupies a whole byte, but only the values 0 to 15 are valid.
    file->bitsPerSample = 4;
    uint8_t table[256];
    // The table doubles and then saturates. Sample 3 looks up entry 48, gets 96 and comes back as
    // 6; sample 7 goes by way of 112 and 224 to 14; sample 15 hits the saturated part, where 255
    // comes back as 15.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i < 128 ? i * 2 : 255);
    client->SetGamma(nullptr, table, nullptr);
    Pixels px{0, 3, 7, 15};
    auto buffer = toBuffer(px);
    int width = 4, height = 1;
    client->ApplyViewSettings(buffer, width, height, 4, 1, 1.0, 1.0, false);
    // s -> table[s << 4] >> 4
    EXPECT_EQ(fromBuffer(buffer.get(), 4), (Pixels{0, 6, 14, 15}));
}

TEST_F(ViewSettingsTest, ResamplesToTheTargetSize)
{
    auto client = open(3);
    const Pixels input = randomPixels(3 * 8 * 6, 11);
    // Halves the 8 x 6 picture to 4 x 3 with the given smoothing setting and returns the 36
    // resulting bytes.
    auto reduce = [&](bool smooth) {
        client->SetPixelSmooth(smooth);
        auto buffer = toBuffer(input);
        int width = 8, height = 6;
        client->ApplyViewSettings(buffer, width, height, 4, 3, 0.5, 0.5, false);
        EXPECT_EQ(width, 4);
        EXPECT_EQ(height, 3);
        return fromBuffer(buffer.get(), 4 * 3 * 3);
    };
    Pixels nearest(4 * 3 * 3), smooth(4 * 3 * 3);
    // The expected pictures come from the library's own scaling functions, so this checks which
    // function the pass selects and with what geometry, not the scaling itself. The strides are 4
    // * 3 = 12 bytes for the target and 8 * 3 = 24 for the source.
    ASSERT_TRUE(resampleNearest(nearest.data(), 12, 0, 0, 4, 3, input.data(), 24, 0, 0, 8, 6, 3));
    scaleRect(smooth.data(), 12, 0, 0, 4, 3, input.data(), 24, 0, 0, 8, 6, 3);
    EXPECT_EQ(reduce(false), nearest);
    EXPECT_EQ(reduce(true), smooth);

    // Enlarging is always smooth.
    client->SetPixelSmooth(false);
    auto buffer = toBuffer(input);
    int width = 8, height = 6;
    // The result needs 16 * 12 * 3 = 576 bytes but the buffer was allocated with 144, so the pass
    // has to replace it. Reading buffer afterwards is valid only through the updated pointer.
    client->ApplyViewSettings(buffer, width, height, 16, 12, 2.0, 2.0, false);
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 12);
    Pixels enlarged(16 * 12 * 3);
    scaleRect(enlarged.data(), 48, 0, 0, 16, 12, input.data(), 24, 0, 0, 8, 6, 3);
    EXPECT_EQ(fromBuffer(buffer.get(), enlarged.size()), enlarged);
}

TEST_F(ViewSettingsTest, FilterConsumesTheMargin)
{
    auto client = open(3);
    client->SetFilterType(1);
    client->SetFilter(true);
    const Pixels input = randomPixels(3 * 100 * 80, 5);
    auto buffer = toBuffer(input);
    int width = 100, height = 80;
    client->ApplyViewSettings(buffer, width, height, 100, 80, 1.0, 1.0, false);
    // The kernel needs two neighbours on every side, so two rows and columns are lost at each
    // edge: 100 - 4 = 96 and 80 - 4 = 76. The requested target is still 100 x 80, so a caller must
    // go by the returned width and height.
    ASSERT_EQ(width, 96);
    ASSERT_EQ(height, 76);
    Pixels expected(96 * 76 * 3);
    // The source origin 2,2 skips the margin. The result is packed, with a stride of 96 * 3 bytes
    // rather than the 300 of the source.
    applyFilterKernelRGB(*client->GetFilterKernel(), expected.data(), 96 * 3, 0, 0, 96, 76, input.data(), 300, 2, 2);
    EXPECT_EQ(fromBuffer(buffer.get(), expected.size()), expected);
}

// ---- Auto contrast ----

Pixels greyPicture(const std::vector<std::pair<int, int>>& countsAndValues)
{
    // Despite the name the three bytes differ: value, value / 2 and value / 3. The largest is
    // value itself, so the pairs directly describe the histogram of largest bytes.
    Pixels px;
    for (auto [count, value] : countsAndValues)
        for (int i = 0; i < count; ++i) {
            px.push_back(static_cast<uint8_t>(value));
            px.push_back(static_cast<uint8_t>(value / 2));
            px.push_back(static_cast<uint8_t>(value / 3));
        }
    return px;
}

// The stretch table for a histogram of the largest bytes, from low to high.
std::array<uint8_t, 256> referenceStretch(const Pixels& px, int low, int high)
{
    // The table follows the cumulative histogram between low (included) and high (excluded) and
    // leaves other levels alone. Take 80 pixels at 30, 10 at 100 and 10 at 200 with low 31 and
    // high 240: each of the 20 pixels above low counts 255 / 20 = 12.75, so 100 becomes 127, 200
    // would become 255 but is limited to 240, and 30 stays 30. At least one pixel must lie at or
    // above low, otherwise n - below is 0.
    std::array<double, 256> bins{};
    for (size_t i = 0; i < px.size(); i += 3)
        bins[std::max({px[i], px[i + 1], px[i + 2]})] += 1;
    double n = static_cast<double>(px.size() / 3), below = 0;
    for (int i = 0; i < low; ++i)
        below += bins[static_cast<size_t>(i)];
    std::array<uint8_t, 256> table{};
    double sum = 0;
    for (int i = 1; i < 256; ++i) {
        if (i >= low && i < high) {
            sum += bins[static_cast<size_t>(i)];
            table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min<double>(high, std::trunc(255.0 / (n - below) * sum)));
        } else {
            table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        }
    }
    return table;
}

TEST(AutoContrastTest, ChoosesLowAndHighFromTheHistogram)
{
    // The limits expected afterwards; -1 means that the call must leave the caller's variable
    // untouched.
    struct Case {
        std::vector<std::pair<int, int>> picture;
        int result, low, high;
    };
    // Low is one above the level that holds the bulk of the pixels: 80 of 100 at level 30 give 31,
    // while 50 of 100 at level 100 are not enough and the search goes on to 200. The fourth
    // picture is a special case: the call refuses but has already written both limits.
    const Case cases[] = {
        {{{100, 0}}, 0, -1, -1},                    // low would be 1
        {{{80, 30}, {20, 200}}, 1, 31, 240},        // 80 % at 30
        {{{80, 10}, {20, 200}}, 1, 25, 240},        // low raised to 25
        {{{100, 30}}, 0, 31, 240},                  // nothing above low: refused, no division by 0
        {{{50, 100}, {50, 200}}, 0, -1, -1},        // low 201 is above 128
    };
    for (const Case& c : cases) {
        Pixels px = greyPicture(c.picture);
        const Pixels before = px;
        // Both start at -1, a value the call never chooses here, so an early refusal can be told
        // from one that comes after the limits were set.
        int low = -1, high = -1;
        EXPECT_EQ(cKov::AutoContrast(px.data(), static_cast<int>(px.size() / 3), 1, false, true, &low, &high), c.result);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        if (c.result == 0) {
            EXPECT_EQ(px, before);
        }
    }
}

TEST(AutoContrastTest, StretchesEveryByteOrTheValue)
{
    // The three bytes of each pixel differ, so the test can tell a stretch of single bytes from a
    // stretch of the HSV value.
    Pixels px = greyPicture({{80, 30}, {10, 100}, {10, 200}});
    const Pixels original = px;
    int low = 0, high = 0;
    ASSERT_EQ(cKov::AutoContrast(px.data(), static_cast<int>(px.size() / 3), 1, false, true, &low, &high), 1);
    const auto table = referenceStretch(original, low, high);
    // In this mode the second and third byte go through the table as well, although the histogram
    // behind it counts only the largest byte of each pixel.
    for (size_t i = 0; i < px.size(); ++i)
        ASSERT_EQ(px[i], table[original[i]]) << i;

    // Value mode: only the value changes, through the same table.
    Pixels colour = original;
    // Null limits are accepted when the call chooses them itself. The HSV value is the largest
    // byte of a pixel, so histogram and table are the same as before.
    ASSERT_EQ(cKov::AutoContrast(colour.data(), static_cast<int>(colour.size() / 3), 1, true, true, nullptr, nullptr), 1);
    for (size_t i = 0; i < colour.size(); i += 3) {
        uint8_t h, s, v, r, g, b;
        ASSERT_TRUE(rgbToHsv(original[i], original[i + 1], original[i + 2], h, s, v, 0));
        // Hue and saturation are carried over unchanged and only the value is looked up. The
        // expected pixel has to go through the same rounding in both conversions.
        ASSERT_TRUE(hsvToRgb(h, s, table[v], r, g, b, 0));
        ASSERT_EQ(colour[i], r);
        ASSERT_EQ(colour[i + 1], g);
        ASSERT_EQ(colour[i + 2], b);
    }
}

TEST(AutoContrastTest, GivenLimitsAreChecked)
{
    Pixels px = greyPicture({{50, 10}, {50, 150}});
    const Pixels original = px;
    // With given limits, low 2 is refused and 5 accepted, high 257 is refused and 256 accepted,
    // and low may not exceed high. High is exclusive, so 256 includes level 255.
    int low = 2, high = 200;
    EXPECT_EQ(cKov::AutoContrast(px.data(), 100, 1, false, false, &low, &high), 0);
    low = 5, high = 257;
    EXPECT_EQ(cKov::AutoContrast(px.data(), 100, 1, false, false, &low, &high), 0);
    low = 100, high = 99;
    EXPECT_EQ(cKov::AutoContrast(px.data(), 100, 1, false, false, &low, &high), 0);
    // A missing limit is refused here because the call has been told not to choose one.
    EXPECT_EQ(cKov::AutoContrast(px.data(), 100, 1, false, false, nullptr, &high), 0);
    EXPECT_EQ(px, original);
    low = 5, high = 256;
    ASSERT_EQ(cKov::AutoContrast(px.data(), 100, 1, false, false, &low, &high), 1);
    // All pixels lie at or above low 5, so each of the 100 counts 2.55. The 50 pixels at level 10
    // bring that entry to 127, while a byte of 3, below low, stays 3.
    const auto table = referenceStretch(original, 5, 256);
    for (size_t i = 0; i < px.size(); ++i)
        ASSERT_EQ(px[i], table[original[i]]);
    EXPECT_EQ(low, 5);
    EXPECT_EQ(high, 256);
}

// ---- Settings documents of a fused image ----

// The fused image's stored settings, kept in memory.
std::string& storedSettings()
{
    // A static, so the text outlives the file object that stored it. That lets one client save and
    // a later client, with a file object of its own, load the same text.
    static std::string text;
    return text;
}
// Kept apart from the text, so that an empty stored document differs from none at all.
bool& haveStoredSettings()
{
    static bool have = false;
    return have;
}

// A fake image file whose settings live in the two statics above, so all instances share one
// document. Reading gives no value until something has been stored; storing replaces the text and
// reports success.
class StoringFakeFile : public kovtest::FakeImageFile {
public:
    using FakeImageFile::FakeImageFile;
    std::optional<std::string> getViewSettings(cClientContext&) override
    {
        if (!haveStoredSettings())
            return std::nullopt;
        return storedSettings();
    }
    bool putViewSettings(cClientContext&, const char* settings) override
    {
        storedSettings() = settings;
        haveStoredSettings() = true;
        return true;
    }
};

class FusedSettingsTest : public ViewSettingsTest {
protected:
    void SetUp() override
    {
        ViewSettingsTest::SetUp();
        // The statics survive from one test to the next within the process, so each test clears
        // them to start without a stored document.
        storedSettings().clear();
        haveStoredSettings() = false;
    }
    // A client on a fused image of `names.size()` members, each a client of its own on a
    // one-sample fake.
    std::unique_ptr<cKov> openFused(const std::vector<std::string>& names)
    {
        plan().samplesPerPixel = 1;
        auto client = std::make_unique<cKov>(0, 16LL << 20);
        // Set before the open, since the factory creates the file object that the open uses. The
        // members get ordinary fakes below; only the fused image itself stores settings.
        client->GetCache()->setFileFactory([](cRemoteConnection* connection) {
            return std::unique_ptr<cImageFile>(new StoringFakeFile(connection));
        });
        EXPECT_TRUE(client->openImage(slidePath.c_str()));
        cImageFile* file = client->GetImageFile();
        // The slide opens as a plain image and is turned into a fused one by filling in these
        // fields. memberCount must match the number of entries set up in the loop.
        file->isFused = true;
        file->memberCount = static_cast<int>(names.size());
        for (size_t m = 0; m < names.size(); ++m) {
            cFusedMember& member = file->fusedMembers[m];
            auto* memberClient = new cKov(0, 8LL << 20);
            kovtest::useFakeFiles(*memberClient);
            EXPECT_TRUE(memberClient->openImage(slidePath.c_str()));
            // Hands the member client over together with the function that deletes it, so the test
            // never deletes it itself.
            member.setClient(memberClient, [](cKov* c) { delete c; });
            member.name = names[m].c_str();
            member.path = ("/slides/" + names[m] + ".kvd").c_str();
            member.dye = "DAPI";
            member.infoText = "a & b";
            member.imageId = static_cast<int>(m) + 7;
            // The member's default hue, which is separate from the hue of its client. The client's
            // hue remains -1 until a test sets it.
            member.falseHue = 40 * static_cast<int>(m);
        }
        // Marks a change, which a load needs: after a successful LoadViewSettings, a second call
        // returns false until something changes again.
        file->fusedChanged = true;
        return client;
    }
    static cFusedMember& member(cKov& client, int m) { return client.GetImageFile()->fusedMembers[static_cast<size_t>(m)]; }
};

TEST_F(FusedSettingsTest, WritesTheStoredDocumentExactly)
{
    auto client = openFused({"Dapi", "Fitc"});
    cFusedMember& first = member(*client, 0);
    first.visible = false;
    first.brightness = -20;
    first.contrast = 35;
    first.gamma = 1.5;
    first.lowClip = 12;
    first.highClip = 200;
    first.offsetX = -3;
    first.offsetY = 4;
    // Colour settings belong to the member's client, while visibility, the tone values and the
    // offsets are fields of the member.
    first.client->SetFalseColor(true);
    first.client->SetFalseHue(170);
    first.client->SetInvertColors(true);
    // The second member keeps its other defaults, so the expected text also fixes how those are
    // written: visible, no clipping (0 and 256) and FalseHue -1, even though the member's own
    // default hue is 40.
    member(*client, 1).client->SetMakeGray(true);
    client->SetAutoConThumb(true);

    std::optional<std::string> text = client->WriteViewSettings();
    ASSERT_TRUE(text);
    const std::string expected =
        " <ViewSettings>\n"
        "   <AutoConThumb>1</AutoConThumb>\n"
        "   <Image>\n"
        "     <Name>Dapi</Name>\n     <Visible>0</Visible>\n     <FalseColor>1</FalseColor>\n"
        "     <FalseHue>170</FalseHue>\n     <MakeGray>0</MakeGray>\n     <InvertColors>1</InvertColors>\n"
        "     <B>-20</B>\n     <C>35</C>\n     <G>1.50</G>\n     <LowClip>12</LowClip>\n"
        "     <HighClip>200</HighClip>\n     <OffsetX>-3</OffsetX>\n     <OffsetY>4</OffsetY>\n"
        "   </Image>\n"
        "   <Image>\n"
        "     <Name>Fitc</Name>\n     <Visible>1</Visible>\n     <FalseColor>0</FalseColor>\n"
        "     <FalseHue>-1</FalseHue>\n     <MakeGray>1</MakeGray>\n     <InvertColors>0</InvertColors>\n"
        "     <B>0</B>\n     <C>0</C>\n     <G>1.00</G>\n     <LowClip>0</LowClip>\n"
        "     <HighClip>256</HighClip>\n     <OffsetX>0</OffsetX>\n     <OffsetY>0</OffsetY>\n"
        "   </Image>\n"
        " </ViewSettings>\n";
    // The comparison covers line breaks and indentation too. Gamma has two decimals, so 1.5 is
    // written as 1.50, and flags are written as 0 or 1.
    EXPECT_EQ(*text, expected);
}

TEST_F(FusedSettingsTest, RoundTripsThroughTheImageFile)
{
    std::string written;
    {
        auto client = openFused({"Dapi", "Fitc", "Tritc"});
        // Each member gets values derived from its index, so settings that land on the wrong
        // member are noticed. The gammas 0.25, 1.25 and 2.25 survive the two decimals of the
        // document exactly, which the comparison after loading depends on.
        for (int m = 0; m < 3; ++m) {
            cFusedMember& mm = member(*client, m);
            mm.visible = m != 1;
            mm.brightness = 10 * m - 7;
            mm.contrast = -5 * m;
            mm.gamma = 0.25 + m;
            mm.lowClip = m;
            mm.highClip = 250 - m;
            mm.offsetX = 100 * m;
            mm.offsetY = -m;
            mm.client->SetFalseColor(m == 2);
            mm.client->SetFalseHue(60 * m);
            mm.client->SetMakeGray(m == 0);
            mm.client->SetInvertColors(m == 1);
        }
        client->SetAutoConThumb(true);
        ASSERT_TRUE(client->SaveViewSettings());
        EXPECT_FALSE(client->SaveViewSettings()); // saved: no longer counts as changed
        ASSERT_TRUE(haveStoredSettings());
        // The copy is used for a second load at the end. The first client is destroyed at the
        // close of this block, so what the next one loads can only come from the stored text.
        written = storedSettings();
    }
    auto client = openFused({"TRITC", "dapi", "Fitc"}); // matched by name, any case, any order
    // Null means that the text is fetched from the image file instead of being passed in.
    ASSERT_TRUE(client->LoadViewSettings(nullptr));
    EXPECT_TRUE(client->GetAutoConThumb());
    // Gives for each new position the index the same name had when saving. New member 0 is TRITC,
    // formerly index 2, so it must have brightness 13, contrast -10 and gamma 2.25.
    const int original[3] = {2, 0, 1};
    for (int m = 0; m < 3; ++m) {
        const int o = original[m];
        cFusedMember& mm = member(*client, m);
        EXPECT_EQ(mm.visible, o != 1);
        EXPECT_EQ(mm.brightness, 10 * o - 7);
        EXPECT_EQ(mm.contrast, -5 * o);
        EXPECT_DOUBLE_EQ(mm.gamma, 0.25 + o);
        EXPECT_EQ(mm.lowClip, o);
        EXPECT_EQ(mm.highClip, 250 - o);
        EXPECT_EQ(mm.offsetX, 100 * o);
        EXPECT_EQ(mm.offsetY, -o);
        EXPECT_EQ(mm.client->GetFalseColor(), o == 2);
        EXPECT_EQ(mm.client->GetFalseHue(), 60 * o);
        EXPECT_EQ(mm.client->GetMakeGray(), o == 0);
        EXPECT_EQ(mm.client->GetInvertColors(), o == 1);
    }
    // Loading again needs a change first.
    EXPECT_FALSE(client->LoadViewSettings(written.c_str()));
}

TEST_F(FusedSettingsTest, NumbersIgnoreTheProcessLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale";
    auto client = openFused({"A"});
    member(*client, 0).gamma = 2.25;
    std::optional<std::string> text = client->WriteViewSettings();
    ASSERT_TRUE(text);
    // German uses a decimal comma, so formatting that followed the locale would write 2,25, and
    // parsing that followed it would stop at the point and read 0.75 as 0.
    EXPECT_NE(text->find("<G>2.25</G>"), std::string::npos) << *text;
    ASSERT_TRUE(client->LoadViewSettings("<ViewSettings><Image><Name>A</Name><G>0.75</G></Image></ViewSettings>"));
    EXPECT_DOUBLE_EQ(member(*client, 0).gamma, 0.75);
    // The locale applies to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(FusedSettingsTest, MalformedDocumentChangesNothing)
{
    LogLines log;
    auto client = openFused({"A", "B"});
    member(*client, 0).brightness = 5;
    member(*client, 1).visible = true;
    // Installed after the setup, so the log starts with the greeting and holds nothing from the
    // open.
    client->Init(&log, &LogLines::collect);
    const size_t linesBefore = log.lines.size(); // the client's greeting
    // The first member's settings are complete and the text breaks off only inside the second.
    // Brightness must still be 5 and not -99, so the whole document has to be parsed before any of
    // it is applied.
    EXPECT_FALSE(client->LoadViewSettings(
        "<ViewSettings><AutoConThumb>1</AutoConThumb><Image><Name>A</Name><B>-99</B></Image><Image><Name>B"));
    EXPECT_EQ(member(*client, 0).brightness, 5);
    EXPECT_TRUE(member(*client, 1).visible);
    EXPECT_FALSE(client->GetAutoConThumb());
    // Nothing is logged for a text that is not XML.
    EXPECT_EQ(log.lines.size(), linesBefore) << log.lines.back();
    // The failed load leaves nothing to save over the stored document.
    EXPECT_FALSE(client->SaveViewSettings());
}

TEST_F(FusedSettingsTest, AttributesUnknownMembersAndAbsentElements)
{
    LogLines log;
    auto client = openFused({"A", "B"});
    member(*client, 1).contrast = 9;
    client->Init(&log, &LogLines::collect);
    // Settings may be given as attributes or as child elements, and b matches member B. An image
    // with an unknown name is logged and one without a name is skipped; neither stops the load.
    ASSERT_TRUE(client->LoadViewSettings("<ViewSettings AutoConThumb=\"1\">"
                                         "<Image Name=\"b\" B=\"3\" Visible=\"0\"/>"
                                         "<Image><Name>Z</Name><B>1</B></Image>"
                                         "<Image><B>1</B></Image>"
                                         "</ViewSettings>"));
    EXPECT_TRUE(client->GetAutoConThumb());
    EXPECT_EQ(member(*client, 1).brightness, 3);
    EXPECT_FALSE(member(*client, 1).visible);
    EXPECT_EQ(member(*client, 1).contrast, 9); // absent: kept
    // Neither of the two images that match nothing may fall back to the first member, which would
    // give it brightness 1.
    EXPECT_EQ(member(*client, 0).brightness, 0);
    EXPECT_TRUE(log.contains("Fused image member Z not found"));
}

TEST_F(FusedSettingsTest, VelmoraSlidesWithoutStoredSettingsStretchTheThumbnail)
{
    plan().description = "VELMORA scanner|AppMag = 20";
    auto client = openFused({"A"});
    // The load returns false because nothing is stored, yet it still switches on the thumbnail
    // stretch, judging by the slide's description.
    EXPECT_FALSE(client->LoadViewSettings(nullptr));
    EXPECT_TRUE(client->GetAutoConThumb());

    plan().description = "Other";
    // A new client is opened because the first was opened with the earlier description.
    auto other = openFused({"A"});
    EXPECT_FALSE(other->LoadViewSettings(nullptr));
    EXPECT_FALSE(other->GetAutoConThumb());
}

struct MemberTableCase {
    int brightness, contrast;
    double gamma;
    int lowClip, highClip;
    // The gamma that the member holds after the table has been computed; it differs from the given
    // one when that is 0 or outside 0.1 to 10.
    double storedGamma;
    // Whether the member's client applies the table at all.
    bool gammaOn;
};

void PrintTo(const MemberTableCase& c, std::ostream* out)
{
    *out << "B " << c.brightness << " C " << c.contrast << " G " << c.gamma << " clip " << c.lowClip << ".."
         << c.highClip;
}

// Brightness and contrast as a line, clipping at both ends, then the gamma curve.
std::array<uint8_t, 256> referenceMemberTable(const MemberTableCase& c)
{
    std::array<uint8_t, 256> table{};
    const double p = 1.0 / c.storedGamma;
    // Contrast 60 gives the slope 255 / 135, about 1.89, and -60 gives 255 / 375 = 0.68. The
    // formula needs a contrast below 127.5, where the divisor reaches 0.
    const double slope = 255.0 / (255.0 - 2.0 * c.contrast);
    for (int i = 0; i < 256; ++i) {
        // Clipping goes by the input level and takes precedence over the curve. With clips 30 and
        // 200, level 29 becomes 0, level 30 is calculated and level 200 becomes 255. A high clip
        // of 256 or more never applies.
        if (i < c.lowClip)
            table[static_cast<size_t>(i)] = 0;
        else if (i >= c.highClip)
            table[static_cast<size_t>(i)] = 255;
        else {
            // The line's result is limited to 0 to 255 and truncated before the power is taken, so
            // the order of rounding matters. With gamma 0.5 the exponent is 2 and a level of 128
            // becomes 64.
            double v = std::trunc(std::min(255.0, std::max(0.0, slope * i + c.brightness)));
            table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::trunc(255.0 * std::pow(v / 255.0, p)));
        }
    }
    return table;
}

class MemberTableTest : public FusedSettingsTest, public ::testing::WithParamInterface<MemberTableCase> {};

TEST_P(MemberTableTest, TableReachesTheMembersPass)
{
    const MemberTableCase& c = GetParam();
    auto client = openFused({"A", "B"});
    // The second member is used, so an index that was ignored or shifted would be noticed.
    cFusedMember& m = member(*client, 1);
    m.brightness = c.brightness;
    m.contrast = c.contrast;
    m.gamma = c.gamma;
    m.lowClip = c.lowClip;
    m.highClip = c.highClip;
    uint8_t table[256];
    ASSERT_EQ(client->ComputeMemberTable(1, table), 1);
    // Computing the table also writes the corrected gamma back to the member, for example 0.1 in
    // place of 0.05.
    EXPECT_DOUBLE_EQ(m.gamma, c.storedGamma);
    const auto expected = referenceMemberTable(c);
    EXPECT_EQ(0, std::memcmp(table, expected.data(), 256));
    EXPECT_EQ(m.client->GetGammaEnabled(), c.gammaOn);
    uint8_t read[256];
    ASSERT_EQ(client->GetMemberGammaTable(1, read), 1);
    EXPECT_EQ(0, std::memcmp(read, expected.data(), 256));

    // The member's view pass (one grey sample per pixel) looks every byte up in the table.
    Pixels grey(3 * 256);
    // One pixel for each grey level, with three equal bytes, so the result of the pass reads
    // directly as the table.
    for (int i = 0; i < 256; ++i)
        grey[static_cast<size_t>(i) * 3] = grey[static_cast<size_t>(i) * 3 + 1] = grey[static_cast<size_t>(i) * 3 + 2] =
            static_cast<uint8_t>(i);
    // BGR is requested, but the grey bytes are equal and must stay so; therefore bytes 0 and 2 are
    // both compared.
    const Pixels out = pass(*m.client, grey, true);
    for (int i = 0; i < 256; ++i) {
        // When the settings are neutral, gamma is off and the pass must return the grey levels
        // unchanged.
        const uint8_t want = c.gammaOn ? expected[static_cast<size_t>(i)] : static_cast<uint8_t>(i);
        ASSERT_EQ(out[static_cast<size_t>(i) * 3], want) << i;
        ASSERT_EQ(out[static_cast<size_t>(i) * 3 + 2], want) << i;
    }
}

// Gamma is left off only when all settings are neutral. A high clip of 300 clips no level, just
// like 256, but does not count as neutral, so that case expects gamma to be on. The last case
// combines all settings.
INSTANTIATE_TEST_SUITE_P(
    Members, MemberTableTest,
    ::testing::Values(MemberTableCase{0, 0, 1.0, 0, 256, 1.0, false},   // neutral: gamma off
                      MemberTableCase{40, 0, 1.0, 0, 256, 1.0, true},   // brightness
                      MemberTableCase{-40, 0, 1.0, 0, 256, 1.0, true},
                      MemberTableCase{0, 60, 1.0, 0, 256, 1.0, true},   // contrast
                      MemberTableCase{0, -60, 1.0, 0, 256, 1.0, true},
                      MemberTableCase{0, 0, 2.2, 0, 256, 2.2, true},    // gamma
                      MemberTableCase{0, 0, 0.05, 0, 256, 0.1, true},   // limited to 0.1
                      MemberTableCase{0, 0, 20.0, 0, 256, 10.0, true},  // limited to 10
                      MemberTableCase{0, 0, 0.0, 0, 256, 1.0, false},   // 0 counts as 1
                      MemberTableCase{0, 0, 1.0, 30, 200, 1.0, true},   // clipping
                      MemberTableCase{0, 0, 1.0, 0, 300, 1.0, true},    // no upper clip at all
                      MemberTableCase{15, -20, 0.7, 10, 240, 0.7, true}));

TEST_F(FusedSettingsTest, MemberTableRefusesBadMembers)
{
    auto client = openFused({"A"});
    uint8_t table[256];
    // Filled with a value other than 0, so the check below proves that a refused call clears the
    // first entry. With one member only index 0 is valid, so both 1 and -1 are refused.
    std::memset(table, 7, sizeof table);
    EXPECT_EQ(client->ComputeMemberTable(1, table), 0);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(client->ComputeMemberTable(-1, table), 0);
    EXPECT_EQ(client->GetMemberGammaTable(1, table), 0);
}

TEST_F(FusedSettingsTest, AdjustmentsDocument)
{
    cKov plain(0, 8LL << 20);
    // A client with no image has nothing to describe and returns no text.
    EXPECT_FALSE(plain.GetAdjustments(nullptr));
    auto client = openFused({"A"});
    member(*client, 0).gamma = 0.5;
    std::optional<std::string> text = client->GetAdjustments("GetMembers");
    ASSERT_TRUE(text);
    // The argument names the root element. Unlike the stored document, this one has no line breaks
    // and adds facts about the member. DefaultHue 0 comes from the member and FalseHue -1 from its
    // client, and the ampersand in the description is escaped.
    EXPECT_EQ(*text,
              "<GetMembers><AutoConThumb>0</AutoConThumb><Image><Path>/slides/A.kvd</Path><Name>A</Name>"
              "<ID>7</ID><Dye>DAPI</Dye><Desc>a &amp; b</Desc><DefaultHue>0</DefaultHue><Channels>1</Channels>"
              "<Visible>1</Visible><FalseColor>0</FalseColor><FalseHue>-1</FalseHue><MakeGray>0</MakeGray>"
              "<InvertColors>0</InvertColors><B>0</B><C>0</C><G>0.50</G><LowClip>0</LowClip>"
              "<HighClip>256</HighClip><OffsetX>0</OffsetX><OffsetY>0</OffsetY></Image></GetMembers>");
    text = client->GetAdjustments(nullptr);
    ASSERT_TRUE(text);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the root name used for null.
    EXPECT_EQ(text->rfind("<ViewSet>", 0), 0u);
}

} // namespace
