// Corrupt and hostile tiles: each is refused with a "JPEG error" log line, nothing is written
// beyond the destination (run under the address sanitizer), and the codec keeps decoding
// good tiles afterwards, its shared tables included.
#include "codec/cCodecJPEG.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using codectest::Bytes;

constexpr int kTile = 64;

// Offset of the first SOFn marker, or 0.
size_t sofOffset(const Bytes& stream)
{
    for (size_t i = 2; i + 9 < stream.size(); ++i)
        if (stream[i] == 0xFF && (stream[i + 1] == 0xC0 || stream[i + 1] == 0xC2))
            return i;
    return 0;
}

// The stream with its frame header claiming another size.
Bytes withFrameSize(Bytes stream, int width, int height)
{
    const size_t at = sofOffset(stream);
    stream[at + 5] = uint8_t(height >> 8);
    stream[at + 6] = uint8_t(height);
    stream[at + 7] = uint8_t(width >> 8);
    stream[at + 8] = uint8_t(width);
    return stream;
}

struct BadInputs : ::testing::Test {
    void SetUp() override
    {
        messenger.setLogCallback(&sink, &codectest::LogSink::hook);
        codec.setMessenger(&messenger);
        pixels = codectest::gradient(kTile, kTile);
        // A complete stream and, coded with the same tables, a tables-only stream and one
        // abbreviated tile: decoding the complete stream leaves the shared tables as they were.
        cCodecJPEG encoder;
        int sequential = 1;
        encoder.setParamA(&sequential);
        encoder.setQuality(60);
        good.resize(size_t(kTile) * kTile * 3);
        const int goodLen = encoder.compress(good.data(), pixels.data(), kTile, kTile);
        ASSERT_GT(goodLen, 0);
        good.resize(size_t(goodLen));
        reference = codectest::referenceDecode(good).pixels;
        ASSERT_FALSE(reference.empty());

        tables.resize(2048);
        int len = int(tables.size());
        abbreviated.resize(size_t(kTile) * kTile * 3);
        const int n = encoder.compressWithTables(tables.data(), &len, abbreviated.data(),
                                                 codectest::noise(kTile, kTile).data(), kTile, kTile);
        ASSERT_GT(n, 0);
        tables.resize(size_t(len));
        abbreviated.resize(size_t(n));
        abbreviatedReference = codectest::referenceDecode(abbreviated, tables).pixels;
        ASSERT_FALSE(abbreviatedReference.empty());
        EXPECT_EQ(codec.decompressWithTables(tables.data(), int(tables.size()), nullptr, nullptr, 0, 0, 0), 0);
    }

    // The codec still decodes complete and abbreviated tiles exactly.
    void expectStillWorks()
    {
        Bytes out(size_t(kTile) * kTile * 3);
        EXPECT_EQ(codec.decompress(out.data(), good.data(), kTile, kTile, int(good.size())), kTile * kTile * 3);
        EXPECT_EQ(out, reference);
        EXPECT_EQ(codec.decompress(out.data(), abbreviated.data(), kTile, kTile, int(abbreviated.size())),
                  kTile * kTile * 3);
        EXPECT_EQ(out, abbreviatedReference);
    }

    codectest::LogSink sink;
    cMessenger messenger{"cKov"};
    cCodecJPEG codec;
    Bytes pixels, good, reference, tables, abbreviated, abbreviatedReference;
};

struct BadCase {
    const char* what;
    std::function<Bytes(const Bytes& good)> make;
    bool paramB = false;
};

std::vector<BadCase> badCases()
{
    std::vector<BadCase> cases;
    cases.push_back({"truncated in the scan", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + long(g.size() / 2)); }});
    cases.push_back({"cut after the headers", [](const Bytes& g) {
                         size_t sos = 0;
                         for (size_t i = 0; i + 1 < g.size(); ++i)
                             if (g[i] == 0xFF && g[i + 1] == 0xDA) {
                                 sos = i;
                                 break;
                             }
                         return Bytes(g.begin(), g.begin() + long(sos + 14));
                     }});
    cases.push_back({"garbage", [](const Bytes&) { return codectest::noise(300, 1, 1, 3); }});
    cases.push_back({"garbage after SOI", [](const Bytes&) {
                         Bytes b = codectest::noise(300, 1, 1, 5);
                         b[0] = 0xFF;
                         b[1] = 0xD8;
                         return b;
                     }});
    cases.push_back({"only SOI", [](const Bytes&) { return Bytes{0xFF, 0xD8}; }});
    cases.push_back({"frame of 4096 x 4096", [](const Bytes& g) { return withFrameSize(g, 4096, 4096); }});
    cases.push_back({"frame one row too high", [](const Bytes& g) { return withFrameSize(g, kTile, kTile + 1); }});
    cases.push_back({"frame one column too wide", [](const Bytes& g) { return withFrameSize(g, kTile + 1, kTile); }});
    cases.push_back({"frame of 4096 x 4096, components as stored",
                     [](const Bytes& g) { return withFrameSize(g, 4096, 4096); }, true});
    auto cmyk = [](const Bytes&) {
        codectest::EncodeOptions o;
        o.inSpace = JCS_CMYK;
        o.components = 4;
        return codectest::referenceEncode(codectest::noise(kTile, kTile, 4), kTile, kTile, o);
    };
    cases.push_back({"CMYK", cmyk});
    cases.push_back({"CMYK, components as stored", cmyk, true});
    cases.push_back({"corrupt quantisation table index", [](const Bytes& g) {
                         Bytes b = g;
                         for (size_t i = 2; i + 4 < b.size(); ++i)
                             if (b[i] == 0xFF && b[i + 1] == 0xDB) {
                                 b[i + 4] = 0x0F; // table 15
                                 break;
                             }
                         return b;
                     }});
    return cases;
}

TEST_F(BadInputs, DecompressRefusesWithAMessage)
{
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.what);
        sink.lines.clear();
        const Bytes bad = c.make(good);
        ASSERT_FALSE(bad.empty());
        codec.setParamB(c.paramB ? 1 : 0);
        // Exactly the tile: the sanitizer reports any write past it.
        Bytes out(size_t(kTile) * kTile * 3);
        EXPECT_EQ(codec.decompress(out.data(), bad.data(), kTile, kTile, int(bad.size())), 0);
        EXPECT_TRUE(sink.any("cKov:JPEG error: ")) << (sink.lines.empty() ? "no log" : sink.lines.back());
        codec.setParamB(0);
        expectStillWorks();
    }
}

TEST_F(BadInputs, EveryDecodingOperationRefuses)
{
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.what);
        const Bytes bad = c.make(good);
        codec.setParamB(c.paramB ? 1 : 0);

        int w = kTile, h = kTile;
        // The image files' margin for blocks of a nominal size; a 4096 x 4096 frame is far beyond it.
        Bytes margin((3 * kTile + 48) * (kTile + 16));
        const int withSize = codec.decompressWithSize(margin.data(), bad.data(), &w, &h, int(bad.size()));
        EXPECT_EQ(withSize, 0);
        EXPECT_EQ(w, kTile);

        Bytes scaled(16 * 3 * 16);
        EXPECT_EQ(codec.decompressScaled(scaled.data(), bad.data(), kTile, kTile, int(bad.size()), 48, 16, 16), 0);

        Bytes out(size_t(kTile) * kTile * 3);
        EXPECT_EQ(codec.decompressBlock(out.data(), bad.data(), kTile, kTile, int(bad.size())), 0);

        int width = 0, height = 0;
        const int header = codec.readHeader(bad.data(), &width, &height, int(bad.size()));
        if (header > 0) {
            EXPECT_EQ(codec.decodeImage(out.data(), bad.data() + header, kTile, kTile, int(bad.size()) - header), 0);
        }
        codec.setParamB(0);
    }
    expectStillWorks();
}

TEST_F(BadInputs, MissingOrEmptyInput)
{
    Bytes out(size_t(kTile) * kTile * 3);
    EXPECT_EQ(codec.decompress(out.data(), nullptr, kTile, kTile, 100), 0);
    EXPECT_EQ(codec.decompress(out.data(), good.data(), kTile, kTile, 0), 0);
    EXPECT_EQ(codec.decompress(out.data(), good.data(), kTile, kTile, -5), 0);
    EXPECT_EQ(codec.decompress(nullptr, good.data(), kTile, kTile, int(good.size())), 0);
    EXPECT_EQ(codec.decompress(out.data(), good.data(), 0, kTile, int(good.size())), 0);
    EXPECT_TRUE(sink.any("cKov:JPEG error: "));
    // Bad tables: refused, and the codec keeps no half-loaded state.
    const Bytes junk = codectest::noise(100, 1, 1, 9);
    EXPECT_EQ(codec.decompressWithTables(junk.data(), int(junk.size()), out.data(), good.data(), kTile, kTile,
                                         int(good.size())),
              0);
    EXPECT_EQ(codec.decompressWithTables(tables.data(), int(tables.size()), nullptr, nullptr, 0, 0, 0), 0);
    expectStillWorks();
}

// A large frame with a tiny target and no block size to bound it is refused before a
// scaled image that large is made.
TEST_F(BadInputs, ScaledDecodeWithoutABlockSize)
{
    const Bytes huge = withFrameSize(good, 65000, 65000);
    Bytes out(16 * 3 * 16);
    EXPECT_EQ(codec.decompressScaled(out.data(), huge.data(), 0, 0, int(huge.size()), 48, 16, 16), 0);
    EXPECT_EQ(codec.decompressScaled(out.data(), good.data(), 0, 0, int(good.size()), 48, 16, 16), 16 * 16 * 3);
    expectStillWorks();
}

// The encoder survives a library error (the error destroys libjpeg's object) and a refused
// tile; a level's later tiles still come without tables.
TEST_F(BadInputs, EncoderRecovers)
{
    cCodecJPEG encoder;
    encoder.setMessenger(&messenger);
    const Bytes tile = codectest::gradient(kTile, kTile);
    Bytes out(size_t(kTile) * kTile * 3);

    // Two components cannot be RGB: libjpeg refuses when it starts.
    encoder.setComponents(2);
    EXPECT_EQ(encoder.compress(out.data(), tile.data(), kTile, kTile), 0);
    EXPECT_TRUE(sink.any("cKov:JPEG error: "));
    encoder.setComponents(3);
    EXPECT_GT(encoder.compress(out.data(), tile.data(), kTile, kTile), 0);

    int sequential = 1;
    encoder.setParamA(&sequential);
    Bytes t(2048);
    int len = int(t.size());
    Bytes first(size_t(kTile) * kTile * 3);
    const int n1 = encoder.compressWithTables(t.data(), &len, first.data(), tile.data(), kTile, kTile);
    ASSERT_GT(n1, 0);
    first.resize(size_t(n1));

    Bytes wrong(16 * 16 * 3);
    EXPECT_EQ(encoder.compressBlock(wrong.data(), tile.data(), 16, 16), 0);
    Bytes second(size_t(kTile) * kTile * 3);
    const int n2 = encoder.compressBlock(second.data(), tile.data(), kTile, kTile);
    ASSERT_GT(n2, 0);
    second.resize(size_t(n2));
    EXPECT_EQ(second, first);
    EXPECT_FALSE(codectest::hasMarker(codectest::markers(second), 0xDB));
}

} // namespace
