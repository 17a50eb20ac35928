// The exports of the built libJentova.so, loaded by absolute path the way the image library
// binds them, and the quality-to-target table behind them.
#include "jentova/Jentova.h"
#include "jentova/MilLayer.h"
#include "jentova/QualityTarget.h"

#include "platform/Module.h"
#include "testing/Pattern.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Made by a formula rather than read from disk, so the same size gives the same bytes on each run.
// The result must hold at least width x height x 3 bytes, because psnr indexes it that far.
Bytes picture(int width, int height)
{
    return fixture::Image::generate(width, height, [](int x, int y) { return fixture::patternPixel(1, x, y); })
        .pixels;
}

// The picture with pseudo-random noise on each byte. Noise codes badly, which makes the size tests
// measure the compression target rather than the simplicity of the picture.
Bytes textured(int width, int height)
{
    Bytes out = picture(width, height);
    unsigned v = 99;
    for (uint8_t& b : out) {
        // Unsigned arithmetic wraps by definition, and with the fixed start value the noise
        // repeats exactly from run to run.
        v = v * 1103515245u + 12345u;
        // The remainder 0 to 32 less 16 is an offset from -16 to +16. A byte of 250 with +16 gives
        // 266, which the next line holds at 255 instead of letting it wrap to 10.
        const int t = int(b) + int((v >> 16) % 33) - 16;
        b = uint8_t(t < 0 ? 0 : (t > 255 ? 255 : t));
    }
    return out;
}

// Peak signal-to-noise ratio in decibels over the first n bytes, so both vectors must hold n bytes
// and n must not be 0. A mean squared error of about 65, or 8 levels, gives 30 dB.
double psnr(const Bytes& a, const Bytes& b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal data would divide by zero; infinity still passes a "greater than" check.
    return sum == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

struct Messages {
    std::vector<std::string> lines;
    // Static, so its plain address fits the record's integer callback field; the Messages object
    // comes back through the context pointer.
    static void handler(void* context, const char* format, ...)
    {
        char text[2048];
        va_list args;
        va_start(args, format);
        // A message longer than 2047 characters is cut here, not written past the array.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        static_cast<Messages*>(context)->lines.emplace_back(text);
    }
    std::string all() const
    {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }
};

// googletest builds a new fixture for each test, so SetUp binds the exports again each time. A
// failed assertion there keeps the test body from running.
class JentovaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.load(JENTOVA_LIBRARY)) << module.errorText();
        construct = module.function<JentovaConstructFn>("construct");
        destruct = module.function<JentovaDestructFn>("destruct");
        isSupported = module.function<JentovaIsSupportedFn>("isSupported");
        initialize = module.function<JentovaInitializeFn>("initialize");
        compress = module.function<JentovaCompressFn>("compress");
        decompress = module.function<JentovaDecompressFn>("decompress");
        // Checked together, so that no test can call through a null pointer.
        ASSERT_TRUE(construct && destruct && isSupported && initialize && compress && decompress);
    }

    // A context as the image library sets it up, constructed.
    struct Context {
        // Zeroed by the braces. After make the record holds the address of this object's messages,
        // so a Context must stay where it is until destruct.
        JentovaContext record{};
        Messages messages;
        char description[JENTOVA_TEXT_SIZE] = "JPEG2000 - MIL";
        char version[JENTOVA_TEXT_SIZE] = "v0.00";
    };
    // The callback has to be in the record before construct, which already sends its greeting
    // through it. A failed assertion leaves this helper only, not the test that called it.
    void make(Context& c, int quality = 75)
    {
        c.record.quality = quality;
        c.record.colourForm = JENTOVA_FORM_RGB24;
        c.record.messageCallback = reinterpret_cast<uintptr_t>(&Messages::handler);
        c.record.userData = reinterpret_cast<uintptr_t>(&c.messages);
        ASSERT_EQ(construct(&c.record, c.description, c.version), 1);
        c.record.available = 1;
    }
    // Gives the stream cut to its length, or an empty vector when compress returns 0 or less; the
    // tests therefore check for emptiness before using it.
    Bytes code(Context& c, const Bytes& pixels, int width, int height)
    {
        // Room for the raw size. Ratios are 1 or more, so a stream stays near or below this.
        Bytes out(size_t(width) * height * 3);
        const int n = compress(&c.record, out.data(), pixels.data(), width, height);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }

    platform::Module module;
    JentovaConstructFn construct = nullptr;
    JentovaDestructFn destruct = nullptr;
    JentovaIsSupportedFn isSupported = nullptr;
    JentovaInitializeFn initialize = nullptr;
    JentovaCompressFn compress = nullptr;
    JentovaDecompressFn decompress = nullptr;
};

TEST(JentovaFresh, SupportedFlagFollowsTheFirstConstruction)
{
    // A private copy of the library, so that no earlier construction in this process counts.
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    const std::filesystem::path copy = env.path("libJentovaFresh.so");
    // Under another path the loader treats the copy as a separate library with its own static
    // data, so its flag starts unset whatever the other tests did.
    std::filesystem::copy_file(JENTOVA_LIBRARY, copy);
    platform::Module fresh;
    ASSERT_TRUE(fresh.load(copy)) << fresh.errorText();
    auto isSupported = fresh.function<JentovaIsSupportedFn>("isSupported");
    auto construct = fresh.function<JentovaConstructFn>("construct");
    auto destruct = fresh.function<JentovaDestructFn>("destruct");
    ASSERT_TRUE(isSupported && construct && destruct);
    EXPECT_EQ(isSupported(), 0);
    JentovaContext context{};
    char description[JENTOVA_TEXT_SIZE] = {};
    char version[JENTOVA_TEXT_SIZE] = {};
    ASSERT_EQ(construct(&context, description, version), 1);
    EXPECT_EQ(isSupported(), 1);
    destruct(&context);
    EXPECT_EQ(isSupported(), 1); // kept once found
}

TEST(JentovaTargets, QualityTargetTable)
{
    struct Case {
        int quality;
        int target, withBoard;
    };
    // Rows, values between rows, and clamping. Quality 85 lies between the rows 80 (70, 60) and 90
    // (41, 41): 70 - 5 * 29 / 10 = 56 and 60 - 5 * 19 / 10 = 51, with integer division. 27 gives
    // 92 - 2 * 1 / 5 = 92, and 130 counts as 100.
    for (Case c : {Case{20, 93, 89}, Case{90, 41, 41}, Case{85, 56, 51}, Case{75, 76, 65}, Case{0, 99, 93},
                   Case{10, 96, 91}, Case{100, 40, 40}, Case{50, 87, 79}, Case{27, 92, 87}, Case{130, 40, 40},
                   Case{-4, 99, 93}}) {
        EXPECT_EQ(jentova::targetForQuality(c.quality, false), c.target) << c.quality;
        EXPECT_EQ(jentova::targetForQuality(c.quality, true), c.withBoard) << c.quality;
    }
}

TEST(JentovaTargets, TargetsMapToRatiosThatGrowWithTheTarget)
{
    EXPECT_DOUBLE_EQ(mil::ratioForTarget(40), 2.0);
    // 76 is 36 above 40, so three doublings of 2 give 16.
    EXPECT_DOUBLE_EQ(mil::ratioForTarget(76), 16.0);
    EXPECT_NEAR(mil::ratioForTarget(99), 60.4, 0.1);
    EXPECT_DOUBLE_EQ(mil::ratioForTarget(1), 1.0);
    // Equality is allowed because the ratio is held at 1 for the targets 1 to 28.
    for (int t = 2; t <= 99; ++t)
        EXPECT_GE(mil::ratioForTarget(t), mil::ratioForTarget(t - 1));
}

TEST_F(JentovaTest, ConstructWritesTheTextsAndGreets)
{
    Context c;
    make(c);
    // A search with rfind from position 0 can match only at the start, so this is a prefix test;
    // the rest of the text depends on the engine's version.
    EXPECT_EQ(std::string(c.description).rfind("JPEG2000; MIL ", 0), 0u) << c.description;
    EXPECT_EQ(std::string(c.version).rfind("v1.00 ", 0), 0u) << c.version;
    ASSERT_EQ(c.messages.lines.size(), 1u);
    EXPECT_EQ(c.messages.lines[0].rfind("Jentova v1.00 ", 0), 0u) << c.messages.all();
    EXPECT_NE(c.messages.lines[0].find("(MIL v"), std::string::npos);
    // A non-zero field marks a constructed context; destruct sets it back to 0.
    EXPECT_NE(c.record.buffers, 0u);
    EXPECT_EQ(c.record.engineBoard, 0);
    destruct(&c.record);
    EXPECT_EQ(c.record.buffers, 0u);
    EXPECT_EQ(construct(nullptr, c.description, c.version), 0);
}

TEST_F(JentovaTest, TileRoundTripsAtQuality75)
{
    Context c;
    make(c);
    ASSERT_EQ(initialize(&c.record, 64, 64), 1);
    const Bytes pixels = picture(64, 64);
    const Bytes stream = code(c, pixels, 64, 64);
    ASSERT_FALSE(stream.empty()) << c.messages.all();
    // FF 4F is the marker that opens a JPEG 2000 code stream, so the output is the bare stream and
    // not a JP2 file.
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0x4F);
    Bytes decoded(64 * 64 * 3);
    EXPECT_EQ(decompress(&c.record, decoded.data(), stream.data(), 64, 64, int(stream.size())), 64 * 64 * 3);
    EXPECT_GT(psnr(pixels, decoded, decoded.size()), 30.0);
    EXPECT_EQ(c.record.colourForm, JENTOVA_FORM_RGB24);
    destruct(&c.record);
}

TEST_F(JentovaTest, SizeChangesRemakeTheBuffers)
{
    Context c;
    make(c);
    ASSERT_EQ(initialize(&c.record, 64, 64), 1);
    // The first size matches initialize. The others change without another call to it, so compress
    // and decompress must remake the buffers themselves, smaller, larger and back again.
    for (auto [w, h] : {std::pair{64, 64}, std::pair{32, 48}, std::pair{130, 7}, std::pair{64, 64}}) {
        const Bytes pixels = picture(w, h);
        const Bytes stream = code(c, pixels, w, h);
        ASSERT_FALSE(stream.empty()) << w << "x" << h << " " << c.messages.all();
        Bytes decoded(size_t(w) * h * 3);
        EXPECT_EQ(decompress(&c.record, decoded.data(), stream.data(), w, h, int(stream.size())), w * h * 3);
        // 130 x 7 is 910 pixels, too few for the quality bound at this ratio, so only its lengths
        // are checked.
        if (w * h >= 1024) {
            EXPECT_GT(psnr(pixels, decoded, decoded.size()), 28.0) << w << "x" << h;
        }
    }
    // A size the engine cannot hold fails the re-initialisation.
    Bytes small(16);
    // An impossible size returns -1, unlike the 0 of the other failures. The buffer has just 16
    // bytes, so the refusal must come before a pixel is read or written.
    EXPECT_EQ(compress(&c.record, small.data(), small.data(), 0, 5), -1);
    EXPECT_EQ(compress(&c.record, small.data(), small.data(), 70000, 70000), -1);
    destruct(&c.record);
}

TEST_F(JentovaTest, StreamSizeFollowsTheQuality)
{
    const Bytes pixels = textured(256, 256);
    size_t last = 0;
    // The order must stay ascending, since each stream is compared with the one before. There is
    // no initialize here: compress sets up its buffers on first use.
    for (int quality : {0, 20, 50, 75, 90, 100}) {
        Context c;
        make(c, quality);
        const Bytes stream = code(c, pixels, 256, 256);
        ASSERT_FALSE(stream.empty()) << quality << " " << c.messages.all();
        EXPECT_GT(stream.size(), last) << quality;
        // The ratio of the target, headers aside.
        const double expected = 196608.0 / mil::ratioForTarget(jentova::targetForQuality(quality, false));
        // At quality 75 the target is 76 and the ratio 16, so 196608 / 16 = 12288 bytes are
        // expected and at most 13102 accepted.
        EXPECT_LE(double(stream.size()), expected * 1.05 + 200) << quality;
        last = stream.size();
        destruct(&c.record);
    }
}

TEST_F(JentovaTest, QualitySetAfterInitializeTakesEffect)
{
    const Bytes pixels = textured(128, 128);
    Context c;
    make(c, 75);
    ASSERT_EQ(initialize(&c.record, 128, 128), 1);
    const size_t at75 = code(c, pixels, 128, 128).size();
    c.record.quality = 20;
    // No initialize in between, so compress must read the quality on each call. Quality 20 means
    // target 93 and a ratio near 43 against 16 at quality 75, far below the three quarters
    // allowed.
    const size_t at20 = code(c, pixels, 128, 128).size();
    EXPECT_GT(at20, 0u);
    EXPECT_LT(at20, at75 * 3 / 4);
    destruct(&c.record);
}

TEST_F(JentovaTest, ColourFormsCodeAndAreReadBackFromTheStream)
{
    const Bytes pixels = picture(96, 64);
    Context c;
    make(c, 90);
    c.record.colourForm = JENTOVA_FORM_YUV16;
    ASSERT_EQ(initialize(&c.record, 96, 64), 1);
    const Bytes yuv = code(c, pixels, 96, 64);
    ASSERT_GT(yuv.size(), 48u) << c.messages.all();
    // In the stream's size segment the component descriptions start at byte 42 with three bytes
    // each: depth, horizontal step, vertical step. Bytes 43, 46 and 49 are thus the three
    // horizontal steps.
    EXPECT_EQ(yuv[46], 2); // the second component is halved horizontally
    EXPECT_EQ(yuv[49], 2);
    EXPECT_EQ(yuv[43], 1);

    Context reader;
    make(reader);
    Bytes decoded(96 * 64 * 3);
    // The reader was set up for RGB24; the form found in the stream must replace that.
    EXPECT_EQ(decompress(&reader.record, decoded.data(), yuv.data(), 96, 64, int(yuv.size())), 96 * 64 * 3);
    EXPECT_EQ(reader.record.colourForm, JENTOVA_FORM_YUV16);
    EXPECT_GT(psnr(pixels, decoded, decoded.size()), 30.0);

    c.record.colourForm = JENTOVA_FORM_RGB24;
    ASSERT_EQ(initialize(&c.record, 96, 64), 1);
    const Bytes rgb = code(c, pixels, 96, 64);
    ASSERT_GT(rgb.size(), 48u);
    EXPECT_EQ(rgb[46], 1);
    // The same reader then has to switch back, so the form cannot stick after the first stream.
    EXPECT_EQ(decompress(&reader.record, decoded.data(), rgb.data(), 96, 64, int(rgb.size())), 96 * 64 * 3);
    EXPECT_EQ(reader.record.colourForm, JENTOVA_FORM_RGB24);
    destruct(&c.record);
    destruct(&reader.record);
}

TEST_F(JentovaTest, BadCodeStreamsAreEngineErrorsAndNothingIsOverwritten)
{
    Context c;
    make(c);
    const Bytes pixels = picture(64, 64);
    const Bytes good = code(c, pixels, 64, 64);
    ASSERT_FALSE(good.empty());

    const Bytes twenty(good.begin(), good.begin() + 20);
    // 32 bytes more than the picture needs, all with one known value, so a write past the end
    // shows as well as one inside.
    Bytes guarded(64 * 64 * 3 + 32, 0x5C);
    c.messages.lines.clear();
    // Twenty bytes end inside the size segment, before the picture's dimensions are complete.
    EXPECT_EQ(decompress(&c.record, guarded.data(), twenty.data(), 64, 64, int(twenty.size())), 0);
    ASSERT_GE(c.messages.lines.size(), 1u);
    EXPECT_EQ(c.messages.lines[0].rfind("MIL function 10: copyBuffer, error 4: decompression failed", 0), 0u)
        << c.messages.all();
    for (size_t i = 1; i < c.messages.lines.size(); ++i)
        EXPECT_EQ(c.messages.lines[i].rfind("MIL ... subError 4: ", 0), 0u) << c.messages.all();
    EXPECT_EQ(guarded, Bytes(guarded.size(), 0x5C));

    // The caller expects 32 x 32: the 64 x 64 stream must not be written into its buffer.
    Bytes small(32 * 32 * 3 + 32, 0x5C);
    EXPECT_EQ(decompress(&c.record, small.data(), good.data(), 32, 32, int(good.size())), 0);
    EXPECT_EQ(small, Bytes(small.size(), 0x5C));

    // A truncated stream and noise.
    const Bytes half(good.begin(), good.begin() + good.size() / 2);
    Bytes out(64 * 64 * 3);
    // Half a stream may decode to a poorer picture or be refused; both are accepted, but no other
    // result is.
    const int n = decompress(&c.record, out.data(), half.data(), 64, 64, int(half.size()));
    EXPECT_TRUE(n == 0 || n == 64 * 64 * 3);
    Bytes noise(3000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 131 + 7);
    // The first noise byte is 7, so the opening marker is already wrong.
    EXPECT_EQ(decompress(&c.record, out.data(), noise.data(), 64, 64, int(noise.size())), 0);
    EXPECT_EQ(decompress(&c.record, out.data(), good.data(), 64, 64, 0), 0);

    // The context still works.
    EXPECT_EQ(decompress(&c.record, out.data(), good.data(), 64, 64, int(good.size())), 64 * 64 * 3);
    destruct(&c.record);
}

TEST_F(JentovaTest, SharedEngineOutlivesTheFirstContext)
{
    Context a, b;
    make(a);
    make(b);
    // The engine is shared by the contexts, so ending one must not take it from the other.
    destruct(&a.record);
    const Bytes pixels = picture(48, 48);
    EXPECT_FALSE(code(b, pixels, 48, 48).empty()) << b.messages.all();
    destruct(&b.record);
    // Destructing a context twice, or one never constructed, changes nothing.
    destruct(&b.record);
    JentovaContext never{};
    destruct(&never);
    // After the last context has gone, a new one must be able to start the engine again.
    Context c;
    make(c);
    EXPECT_FALSE(code(c, pixels, 48, 48).empty());
    destruct(&c.record);
}

TEST_F(JentovaTest, ContextsWorkOnSeveralThreadsAtOnce)
{
    const Bytes pixels = picture(128, 128);
    std::vector<std::thread> threads;
    // -2 marks a thread whose construct failed, as distinct from 0 good rounds. Each thread writes
    // just its own element, and the vector is read after all have been joined.
    std::vector<int> results(4, -2);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Its callback field stays 0, so these contexts run without a message handler.
            Context c;
            c.record.quality = 60 + t * 10;
            c.record.colourForm = JENTOVA_FORM_RGB24;
            char d[JENTOVA_TEXT_SIZE], v[JENTOVA_TEXT_SIZE];
            if (construct(&c.record, d, v) != 1)
                return;
            int ok = 0;
            for (int k = 0; k < 5; ++k) {
                Bytes stream(128 * 128 * 3);
                const int n = compress(&c.record, stream.data(), pixels.data(), 128, 128);
                Bytes out(128 * 128 * 3);
                if (n > 0 && decompress(&c.record, out.data(), stream.data(), 128, 128, n) == 128 * 128 * 3)
                    ++ok;
            }
            destruct(&c.record);
            results[size_t(t)] = ok;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(results, std::vector<int>(4, 5));
}

TEST_F(JentovaTest, NullArgumentsAreRefused)
{
    Context c;
    make(c);
    Bytes buffer(64);
    // Refused arguments give 0 here, not the -1 of an impossible size.
    EXPECT_EQ(compress(&c.record, nullptr, buffer.data(), 4, 4), 0);
    EXPECT_EQ(compress(nullptr, buffer.data(), buffer.data(), 4, 4), 0);
    EXPECT_EQ(decompress(&c.record, buffer.data(), nullptr, 4, 4, 10), 0);
    EXPECT_EQ(initialize(nullptr, 4, 4), 0);
    JentovaContext never{};
    EXPECT_EQ(initialize(&never, 4, 4), 0);
    destruct(&c.record);
}

} // namespace
