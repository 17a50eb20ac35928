#include "codec/cCodecJPEG.h"

#include "CodecTestSupport.h"
#include "messaging/ResampleImageRows.h"

#include <gtest/gtest.h>

namespace {

using codectest::Bytes;
using codectest::hasMarker;
using codectest::markers;

constexpr int kSOF0 = 0xC0, kSOF2 = 0xC2, kDHT = 0xC4, kDQT = 0xDB, kSOS = 0xDA;

int sequential = 1; // any non-null paramA

// Codes a picture with the codec into a buffer of the tile's size; empty on failure.
Bytes codecEncode(cCodecJPEG& codec, const Bytes& pixels, int width, int height)
{
    Bytes out(size_t(width) * height * 3);
    const int n = codec.compress(out.data(), pixels.data(), width, height);
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

TEST(JpegCodec, IdentityAndParameters)
{
    cCodecJPEG codec;
    EXPECT_EQ(codec.type, 8);
    EXPECT_STREQ(codec.name, "JPEG using libjpeg");
    EXPECT_STREQ(codec.version, "v1.5 May 14 2012 16:05:57");
    EXPECT_TRUE(codec.isAvailable());
    EXPECT_EQ(codec.getQuality(), 75);
    EXPECT_EQ(codec.getParamA(), nullptr);
    EXPECT_EQ(codec.getParamB(), 0);
    EXPECT_EQ(codec.getComponents(), 3);
    EXPECT_EQ(codec.getBytesPerPixel(), 3);
    EXPECT_EQ(codec.getParamC(), 3);

    const struct {
        int set;
        int expected;
    } qualities[] = {{100, 99}, {-1, 99}, {101, 99}, {0, 0}, {50, 50}, {99, 99}, {1000, 99}};
    for (const auto& q : qualities) {
        codec.setQuality(q.set);
        EXPECT_EQ(codec.getQuality(), q.expected) << "set " << q.set;
    }
    codec.setParamA(&sequential);
    EXPECT_EQ(codec.getParamA(), &sequential);
    codec.setParamB(1);
    EXPECT_EQ(codec.getParamB(), 1);
    codec.setComponents(1);
    EXPECT_EQ(codec.getComponents(), 1);
    codec.setBytesPerPixel(1);
    EXPECT_EQ(codec.getBytesPerPixel(), 1);
}

TEST(JpegCodec, ProgressiveUnlessParamASet)
{
    const Bytes pixels = codectest::gradient(64, 48);
    cCodecJPEG codec;
    const Bytes progressive = codecEncode(codec, pixels, 64, 48);
    ASSERT_FALSE(progressive.empty());
    EXPECT_TRUE(hasMarker(markers(progressive), kSOF2));
    EXPECT_FALSE(hasMarker(markers(progressive), kSOF0));

    codec.setParamA(&sequential);
    const Bytes baseline = codecEncode(codec, pixels, 64, 48);
    ASSERT_FALSE(baseline.empty());
    EXPECT_TRUE(hasMarker(markers(baseline), kSOF0));
    EXPECT_FALSE(hasMarker(markers(baseline), kSOF2));
}

// The codec's decode of any stream is byte for byte libjpeg's own.
TEST(JpegCodec, DecodesLikeLibjpeg)
{
    const int w = 1024, h = 768;
    const Bytes pixels = codectest::gradient(w, h);
    cCodecJPEG encoder;
    std::vector<Bytes> streams;
    streams.push_back(codecEncode(encoder, pixels, w, h)); // progressive
    encoder.setParamA(&sequential);
    encoder.setQuality(90);
    streams.push_back(codecEncode(encoder, pixels, w, h));
    streams.push_back(codectest::referenceEncode(pixels, w, h));

    cCodecJPEG codec; // one decoder for all: its state carries over between tiles
    for (const Bytes& stream : streams) {
        ASSERT_FALSE(stream.empty());
        const codectest::Decoded reference = codectest::referenceDecode(stream);
        ASSERT_TRUE(reference.ok);
        Bytes out(size_t(w) * h * 3);
        EXPECT_EQ(codec.decompress(out.data(), stream.data(), w, h, int(stream.size())), w * 3 * h);
        EXPECT_EQ(out, reference.pixels);
        EXPECT_EQ(codec.getComponents(), 3);
        EXPECT_EQ(codec.getBytesPerPixel(), 3);

        int ww = w, hh = h;
        Bytes out2(size_t(w) * h * 3 + 48 * size_t(w + h) + 768);
        EXPECT_EQ(codec.decompressWithSize(out2.data(), stream.data(), &ww, &hh, int(stream.size())), w * 3 * h);
        out2.resize(out.size());
        EXPECT_EQ(out2, reference.pixels);

        Bytes out3(size_t(w) * h * 3);
        EXPECT_EQ(codec.decompressBlock(out3.data(), stream.data(), w, h, int(stream.size())), w * 3 * h);
        EXPECT_EQ(out3, reference.pixels);
    }
}

// An edge tile decoded in part: the used pixels exactly as the whole decode has them (also
// the last column, whose chroma a narrow crop would take from its own edge), zero elsewhere.
TEST(JpegCodec, PartDecodeKeepsTheUsedPixelsAndZeroesTheRest)
{
    const int w = 240, h = 240;
    struct Stream {
        const char* what;
        Bytes bytes;
        int components;
    };
    cCodecJPEG encoder;
    codectest::EncodeOptions grey;
    grey.inSpace = JCS_GRAYSCALE;
    grey.components = 1;
    const Stream streams[] = {
        {"4:2:0", codectest::referenceEncode(codectest::noise(w, h), w, h), 3},
        {"progressive", codecEncode(encoder, codectest::noise(w, h, 3, 11), w, h), 3},
        {"grey", codectest::referenceEncode(codectest::noise(w, h, 1), w, h, grey), 1},
    };
    const std::pair<int, int> used[] = {{145, 240}, {146, 240}, {239, 240}, {240, 229}, {160, 17}, {1, 1}, {240, 240}};
    cCodecJPEG codec; // one decoder for all: a crop or a short read must not carry over
    for (const Stream& stream : streams) {
        ASSERT_FALSE(stream.bytes.empty()) << stream.what;
        // Grey streams are read with their components as they are.
        const bool raw = stream.components == 1;
        codec.setParamB(raw ? 1 : 0);
        const codectest::Decoded reference = codectest::referenceDecode(stream.bytes, {}, 1, raw);
        ASSERT_TRUE(reference.ok) << stream.what;
        const size_t rowBytes = size_t(w) * stream.components;
        for (const auto& [usedWidth, usedHeight] : used) {
            SCOPED_TRACE(testing::Message() << stream.what << " " << usedWidth << "x" << usedHeight);
            Bytes out(rowBytes * h, 0xEE);
            EXPECT_EQ(codec.decompressPart(out.data(), stream.bytes.data(), w, h, int(stream.bytes.size()), usedWidth,
                                           usedHeight),
                      int(rowBytes) * h);
            Bytes expected = reference.pixels;
            for (int y = 0; y < h; ++y) {
                const size_t from = y < usedHeight ? size_t(usedWidth) * stream.components : 0;
                std::fill(expected.begin() + ptrdiff_t(y * rowBytes + from),
                          expected.begin() + ptrdiff_t((y + 1) * rowBytes), uint8_t(0));
            }
            EXPECT_EQ(out, expected);
        }
        Bytes whole(rowBytes * h);
        EXPECT_EQ(codec.decompress(whole.data(), stream.bytes.data(), w, h, int(stream.bytes.size())),
                  int(rowBytes) * h);
        EXPECT_EQ(whole, reference.pixels) << stream.what;
    }

    // A stream smaller than its block has rows of its own width: it is decoded whole.
    codec.setParamB(0);
    const Bytes small = codectest::referenceEncode(codectest::noise(200, 180), 200, 180);
    const codectest::Decoded reference = codectest::referenceDecode(small);
    Bytes out(size_t(w) * 3 * h);
    EXPECT_EQ(codec.decompressPart(out.data(), small.data(), w, h, int(small.size()), 145, 100), 200 * 3 * 180);
    out.resize(reference.pixels.size());
    EXPECT_EQ(out, reference.pixels);
}

TEST(JpegCodec, DecompressWithSizeReportsTheStreamSize)
{
    const Bytes pixels = codectest::gradient(264, 260);
    const Bytes stream = codectest::referenceEncode(pixels, 264, 260);
    cCodecJPEG codec;
    // Nominal 256 x 256: the block is somewhat larger, within the margin the files allocate.
    int w = 256, h = 256;
    Bytes out((3 * 256 + 48) * (256 + 16));
    EXPECT_EQ(codec.decompressWithSize(out.data(), stream.data(), &w, &h, int(stream.size())), 264 * 3 * 260);
    EXPECT_EQ(w, 264);
    EXPECT_EQ(h, 260);
    const codectest::Decoded reference = codectest::referenceDecode(stream);
    out.resize(reference.pixels.size());
    EXPECT_EQ(out, reference.pixels);

    // A small nominal block: the stream does not fit its margin and nothing is written.
    w = 128;
    h = 128;
    Bytes small((3 * 128 + 48) * (128 + 16), 0xEE);
    EXPECT_EQ(codec.decompressWithSize(small.data(), stream.data(), &w, &h, int(stream.size())), 0);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(small, Bytes(small.size(), 0xEE));
}

// DCT scaling: the largest reduction that keeps the image at least as wide as the target,
// then the smooth resampler when the sizes still differ.
TEST(JpegCodec, ScaledDecoding)
{
    const int w = 1024, h = 768;
    const Bytes stream = codectest::referenceEncode(codectest::gradient(w, h), w, h);
    cCodecJPEG codec;

    {   // 100 wide, height by aspect: decoded at 1/8 (128 x 96) and resampled to 100 x 75.
        const codectest::Decoded eighth = codectest::referenceDecode(stream, {}, 8);
        ASSERT_EQ(eighth.width, 128);
        Bytes expected(100 * 3 * 75);
        ResampleImageRows(expected.data(), 300, 0, 0, 100, 75, eighth.pixels.data(), 128 * 3, 0, 0, 128, 96);
        Bytes out(100 * 3 * 75);
        EXPECT_EQ(codec.decompressScaled(out.data(), stream.data(), w, h, int(stream.size()), 300, 100, 0),
                  100 * 75 * 3);
        EXPECT_EQ(out, expected);
    }
    {   // 512 wide: decoded at 1/2, which is already the size: copied at the stride.
        const codectest::Decoded half = codectest::referenceDecode(stream, {}, 2);
        ASSERT_EQ(half.width, 512);
        ASSERT_EQ(half.height, 384);
        const int stride = 512 * 3 + 7;
        Bytes out(size_t(stride) * 384, 0xEE);
        EXPECT_EQ(codec.decompressScaled(out.data(), stream.data(), w, h, int(stream.size()), stride, 512, 0),
                  512 * 384 * 3);
        for (int y = 0; y < 384; ++y) {
            ASSERT_TRUE(std::equal(half.pixels.begin() + y * 512 * 3, half.pixels.begin() + (y + 1) * 512 * 3,
                                   out.begin() + y * stride))
                << "row " << y;
            ASSERT_EQ(out[size_t(y) * stride + 512 * 3], 0xEE);
        }
    }
    {   // 300 x 200: 1/2 (512 wide) is the last reduction not narrower than twice the target.
        const codectest::Decoded half = codectest::referenceDecode(stream, {}, 2);
        Bytes expected(300 * 3 * 200);
        ResampleImageRows(expected.data(), 900, 0, 0, 300, 200, half.pixels.data(), 512 * 3, 0, 0, 512, 384);
        Bytes out(300 * 3 * 200);
        EXPECT_EQ(codec.decompressScaled(out.data(), stream.data(), w, h, int(stream.size()), 900, 300, 200),
                  300 * 200 * 3);
        EXPECT_EQ(out, expected);
    }
    {   // A tiny target: at most 1/8.
        const codectest::Decoded eighth = codectest::referenceDecode(stream, {}, 8);
        Bytes expected(10 * 3 * 10);
        ResampleImageRows(expected.data(), 30, 0, 0, 10, 10, eighth.pixels.data(), 128 * 3, 0, 0, 128, 96);
        Bytes out(10 * 3 * 10);
        EXPECT_EQ(codec.decompressScaled(out.data(), stream.data(), w, h, int(stream.size()), 30, 10, 10), 300);
        EXPECT_EQ(out, expected);
    }
    {   // Full size.
        const codectest::Decoded full = codectest::referenceDecode(stream);
        Bytes out(size_t(w) * 3 * h);
        EXPECT_EQ(codec.decompressScaled(out.data(), stream.data(), w, h, int(stream.size()), w * 3, w, h),
                  w * 3 * h);
        EXPECT_EQ(out, full.pixels);
    }
}

// Shared tables: a tables-only stream, then tiles without them, as TIFF JPEG tiles are.
TEST(JpegCodec, TablesAndAbbreviatedTiles)
{
    const int w = 256, h = 256;
    const Bytes tileA = codectest::gradient(w, h);
    const Bytes tileB = codectest::noise(w, h);
    cCodecJPEG encoder;
    encoder.setParamA(&sequential);
    encoder.setQuality(85);

    Bytes tables(4096);
    int tablesLen = int(tables.size());
    Bytes streamA(size_t(w) * h * 3);
    const int lenA = encoder.compressWithTables(tables.data(), &tablesLen, streamA.data(), tileA.data(), w, h);
    ASSERT_GT(lenA, 0);
    ASSERT_GT(tablesLen, 0);
    tables.resize(size_t(tablesLen));
    streamA.resize(size_t(lenA));
    Bytes streamB(size_t(w) * h * 3);
    const int lenB = encoder.compressBlock(streamB.data(), tileB.data(), w, h);
    ASSERT_GT(lenB, 0);
    streamB.resize(size_t(lenB));

    const std::vector<int> tableMarkers = markers(tables);
    EXPECT_TRUE(hasMarker(tableMarkers, kDQT));
    EXPECT_TRUE(hasMarker(tableMarkers, kDHT));
    EXPECT_FALSE(hasMarker(tableMarkers, kSOF0));
    EXPECT_FALSE(hasMarker(tableMarkers, kSOS));
    for (const Bytes* tile : {&streamA, &streamB}) {
        const std::vector<int> m = markers(*tile);
        EXPECT_TRUE(hasMarker(m, kSOF0));
        EXPECT_TRUE(hasMarker(m, kSOS));
        EXPECT_FALSE(hasMarker(m, kDQT));
        EXPECT_FALSE(hasMarker(m, kDHT));
    }

    // A decoder given the tables once decodes every tile like libjpeg.
    cCodecJPEG decoder;
    Bytes out(size_t(w) * h * 3);
    EXPECT_EQ(decoder.decompressWithTables(tables.data(), tablesLen, nullptr, nullptr, 0, 0, 0), 0);
    for (const Bytes* tile : {&streamA, &streamB, &streamA}) {
        const codectest::Decoded reference = codectest::referenceDecode(*tile, tables);
        ASSERT_TRUE(reference.ok);
        EXPECT_EQ(decoder.decompress(out.data(), tile->data(), w, h, int(tile->size())), w * h * 3);
        EXPECT_EQ(out, reference.pixels);
    }
    // Tables and tile in one call.
    cCodecJPEG decoder2;
    EXPECT_EQ(decoder2.decompressWithTables(tables.data(), tablesLen, out.data(), streamB.data(), w, h,
                                            int(streamB.size())),
              w * h * 3);
    EXPECT_EQ(out, codectest::referenceDecode(streamB, tables).pixels);
    // The same through the image files' name.
    cCodecJPEG decoder3;
    EXPECT_EQ(decoder3.loadTables(tables.data(), tablesLen), 0);
    EXPECT_EQ(decoder3.decompress(out.data(), streamA.data(), w, h, int(streamA.size())), w * h * 3);

    // Without the tables the tile cannot be decoded.
    cCodecJPEG bare;
    EXPECT_EQ(bare.decompress(out.data(), streamA.data(), w, h, int(streamA.size())), 0);

    // compress afterwards writes complete streams again.
    const Bytes complete = codecEncode(encoder, tileA, w, h);
    EXPECT_TRUE(hasMarker(markers(complete), kDQT));
    EXPECT_TRUE(hasMarker(markers(complete), kDHT));
    Bytes out2(size_t(w) * h * 3);
    EXPECT_EQ(bare.decompress(out2.data(), complete.data(), w, h, int(complete.size())), w * h * 3);
}

TEST(JpegCodec, ProgressiveTilesLeaveTheQuantisationTablesOut)
{
    const int w = 64, h = 64;
    cCodecJPEG encoder; // progressive: each scan brings its own Huffman tables
    Bytes tables(2048);
    int tablesLen = int(tables.size());
    Bytes tile(size_t(w) * h * 3);
    const int len = encoder.compressWithTables(tables.data(), &tablesLen, tile.data(),
                                               codectest::gradient(w, h).data(), w, h);
    ASSERT_GT(len, 0);
    tile.resize(size_t(len));
    tables.resize(size_t(tablesLen));
    EXPECT_TRUE(hasMarker(markers(tile), kSOF2));
    EXPECT_FALSE(hasMarker(markers(tile), kDQT));

    cCodecJPEG decoder;
    decoder.decompressWithTables(tables.data(), tablesLen, nullptr, nullptr, 0, 0, 0);
    Bytes out(size_t(w) * h * 3);
    EXPECT_EQ(decoder.decompress(out.data(), tile.data(), w, h, int(tile.size())), w * h * 3);
    EXPECT_EQ(out, codectest::referenceDecode(tile, tables).pixels);
}

// The tables buffer bounds what is written: an exact fit works, one byte less fails.
TEST(JpegCodec, TablesBufferIsABound)
{
    cCodecJPEG encoder;
    encoder.setParamA(&sequential);
    Bytes tables(4096);
    int tablesLen = int(tables.size());
    EXPECT_EQ(encoder.compressWithTables(tables.data(), &tablesLen, nullptr, nullptr, 16, 16), 0);
    const int needed = tablesLen;
    ASSERT_GT(needed, 100);

    Bytes exact(static_cast<size_t>(needed));
    int len = needed;
    encoder.compressWithTables(exact.data(), &len, nullptr, nullptr, 16, 16);
    EXPECT_EQ(len, needed);
    EXPECT_TRUE(std::equal(exact.begin(), exact.end(), tables.begin()));

    Bytes shortBuffer(size_t(needed - 1));
    len = needed - 1;
    encoder.compressWithTables(shortBuffer.data(), &len, nullptr, nullptr, 16, 16);
    EXPECT_EQ(len, 0);
}

TEST(JpegCodec, TileThatDoesNotFitItsBufferFails)
{
    codectest::LogSink sink;
    cMessenger messenger("cKov");
    messenger.setLogCallback(&sink, &codectest::LogSink::hook);
    cCodecJPEG codec;
    codec.setMessenger(&messenger);
    // 8 x 8 pixels give a 192-byte buffer: the headers alone are larger.
    const Bytes pixels = codectest::noise(8, 8);
    Bytes out(8 * 8 * 3);
    EXPECT_EQ(codec.compress(out.data(), pixels.data(), 8, 8), 0);
    EXPECT_TRUE(sink.any("cKov:JPEG error: ")) << (sink.lines.empty() ? "" : sink.lines[0]);
    // The codec stays usable.
    const Bytes big = codectest::gradient(64, 64);
    const Bytes stream = codecEncode(codec, big, 64, 64);
    EXPECT_FALSE(stream.empty());
}

TEST(JpegCodec, CompressBlockNeedsItsPreparation)
{
    const Bytes pixels = codectest::gradient(32, 32);
    Bytes out(32 * 32 * 3);
    cCodecJPEG codec;
    EXPECT_EQ(codec.compressBlock(out.data(), pixels.data(), 32, 32), 0);
    ASSERT_GT(codec.compress(out.data(), pixels.data(), 32, 32), 0);
    EXPECT_GT(codec.compressBlock(out.data(), pixels.data(), 32, 32), 0);
    // Another size than prepared: libjpeg would read rows of the prepared width.
    EXPECT_EQ(codec.compressBlock(out.data(), pixels.data(), 16, 16), 0);
}

TEST(JpegCodec, ComponentsStoredAsTheyAre)
{
    // Grey: with paramB the single component is decoded as it is.
    const int w = 40, h = 24;
    Bytes grey(size_t(w) * h);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 3);
    codectest::EncodeOptions options;
    options.inSpace = JCS_GRAYSCALE;
    options.components = 1;
    const Bytes stream = codectest::referenceEncode(grey, w, h, options);
    ASSERT_FALSE(stream.empty());

    cCodecJPEG codec;
    codec.setParamB(1);
    Bytes out(size_t(w) * h * 3, 0xEE);
    EXPECT_EQ(codec.decompress(out.data(), stream.data(), w, h, int(stream.size())), w * h);
    EXPECT_EQ(codec.getComponents(), 1);
    EXPECT_EQ(codec.getBytesPerPixel(), 1);
    const codectest::Decoded reference = codectest::referenceDecode(stream, {}, 1, true);
    EXPECT_TRUE(std::equal(reference.pixels.begin(), reference.pixels.end(), out.begin()));
    EXPECT_EQ(out[size_t(w) * h], 0xEE);

    // Without paramB the stream is taken as YCbCr, which one component cannot be.
    cCodecJPEG ycc;
    EXPECT_EQ(ycc.decompress(out.data(), stream.data(), w, h, int(stream.size())), 0);

    // RGB coded as it is (paramB on both sides) comes back close to the pixels.
    const Bytes rgb = codectest::gradient(w, h);
    cCodecJPEG raw;
    raw.setParamB(1);
    raw.setParamA(&sequential);
    raw.setQuality(95);
    const Bytes rawStream = codecEncode(raw, rgb, w, h);
    ASSERT_FALSE(rawStream.empty());
    Bytes back(size_t(w) * h * 3);
    EXPECT_EQ(raw.decompress(back.data(), rawStream.data(), w, h, int(rawStream.size())), w * h * 3);
    EXPECT_EQ(back, codectest::referenceDecode(rawStream, {}, 1, true).pixels);
    int worst = 0;
    for (size_t i = 0; i < back.size(); ++i)
        worst = std::max(worst, std::abs(int(back[i]) - int(rgb[i])));
    EXPECT_LE(worst, 8);

    // Grey pictures coded with one component.
    cCodecJPEG greyCoder;
    greyCoder.setParamB(1);
    greyCoder.setComponents(1);
    Bytes greyOut(size_t(w) * h * 3);
    const int n = greyCoder.compress(greyOut.data(), grey.data(), w, h);
    ASSERT_GT(n, 0);
    greyOut.resize(size_t(n));
    const codectest::Decoded greyBack = codectest::referenceDecode(greyOut, {}, 1, true);
    EXPECT_EQ(greyBack.components, 1);
}

// The image files' two-step decode of pictures of unknown size.
TEST(JpegCodec, HeaderThenImage)
{
    const int w = 120, h = 90;
    const Bytes stream = codectest::referenceEncode(codectest::gradient(w, h), w, h);
    cCodecJPEG codec;
    int width = 0, height = 0;
    const int header = codec.readHeader(stream.data(), &width, &height, int(stream.size()));
    ASSERT_GT(header, 0);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    // The header ends with the scan header: the entropy-coded data follows.
    const std::vector<int> headerMarkers = markers(stream.data(), size_t(header));
    EXPECT_EQ(headerMarkers.back(), kSOS);
    Bytes out(size_t(w) * h * 3);
    EXPECT_EQ(codec.decodeImage(out.data(), stream.data() + header, width, height, int(stream.size()) - header),
              w * h * 3);
    EXPECT_EQ(out, codectest::referenceDecode(stream).pixels);

    // No header read: nothing to decode.
    EXPECT_EQ(codec.decodeImage(out.data(), stream.data() + header, width, height, int(stream.size()) - header), 0);
    // A destination smaller than the image is refused.
    ASSERT_GT(codec.readHeader(stream.data(), &width, &height, int(stream.size())), 0);
    EXPECT_EQ(codec.decodeImage(out.data(), stream.data() + header, 60, 45, int(stream.size()) - header), 0);
    EXPECT_EQ(codec.readHeader(stream.data(), &width, &height, 2), 0);
}

} // namespace
