// The in-memory tile coder: the budget table, the code-stream parameters it writes, round
// trips, refusals and hostile code streams.
#include "jp2/KDUcodec.h"

#include "jp2/OpjSupport.h"
#include "jp2/KduMemoryBuffers.h"

#include "Jp2TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

using jp2test::Bytes;

namespace {

// Checks an in-memory JPEG 2000 tile coder from both ends. A table pins the byte budget computed
// from quality, pixel layout and tile size; the other tests compress generated pictures, parse the
// main header of the result and decode the stream again. The round trips share a helper that owns
// the parameter record, the coder pointing at that record and the list collecting its messages,
// and it turns a failed compress into an empty stream. Decoding failures show as a return of 0
// plus a message, and the same coder has to work on the next call.
struct BudgetCase {
    int quality;
    int components;
    int bytesPerPixel;
    int tileWidth;
    int tileHeight;
    // Whole bytes, rounded down: 1.8701 bits per pixel over 256 x 256 is 1.8701 * 65536 / 8 =
    // 15319.9, so the row holds 15319.
    int64_t bytes;
    // True in the table for three components up to quality 95, false for one component and for
    // qualities above 95.
    bool cycc;
    // Bits per pixel of all components together. 0 means the rate is not compared; the rows above
    // quality 95 use it, where the budget is 1.3 times the raw size: 1.3 * 196608 = 255590.4, so
    // 255590 bytes.
    double rate;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of BudgetCase. Without it a failing case is printed as raw bytes.
void PrintTo(const BudgetCase& c, std::ostream* os)
{
    *os << "q" << c.quality << " " << c.components << "x" << c.bytesPerPixel << " " << c.tileWidth << "x"
        << c.tileHeight;
}

class KDUcodecBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(KDUcodecBudget, FollowsTheTable)
{
    const BudgetCase c = GetParam();
    const KDUcodec::ByteBudget b = KDUcodec::byteBudget(c.quality, c.components, c.bytesPerPixel, c.tileWidth,
                                                        c.tileHeight);
    EXPECT_EQ(b.bytes, c.bytes);
    EXPECT_EQ(b.cycc, c.cycc);
    if (c.rate > 0) {
        // The table gives rates to at most five decimals, so the tolerance is half a unit of the
        // fifth.
        EXPECT_NEAR(b.rate, c.rate, 5e-6);
    }
}

// The rows for 95 and 96 straddle the switch of rule: one step of quality takes the budget from
// 30720 to 255590 bytes and turns the colour transform off.
INSTANTIATE_TEST_SUITE_P(Table, KDUcodecBudget,
                         ::testing::Values(BudgetCase{75, 3, 3, 256, 256, 15319, true, 1.8701},
                                           BudgetCase{75, 1, 1, 256, 256, 17720, false, 2.1632},
                                           BudgetCase{72, 3, 3, 256, 256, 14526, true, 1.77326},
                                           BudgetCase{95, 3, 3, 256, 256, 30720, true, 3.75},
                                           BudgetCase{96, 3, 3, 256, 256, 255590, false, 0},
                                           BudgetCase{0, 3, 3, 256, 256, 1567, true, 0.1914},
                                           BudgetCase{0, 1, 1, 256, 256, 3966, false, 0.4842},
                                           BudgetCase{10, 3, 3, 256, 256, 3686, true, 0.45},
                                           BudgetCase{20, 1, 2, 256, 256, 9959, false, 1.2158},
                                           BudgetCase{25, 3, 3, 256, 256, 6584, true, 0.80375},
                                           BudgetCase{100, 1, 2, 512, 512, 681574, false, 0}),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique in the suite. The first row becomes q75_c3_b3_256. The
                             // height is not part of the name, so two rows that differ only in
                             // height would clash.
                             const BudgetCase& c = info.param;
                             return "q" + std::to_string(c.quality) + "_c" + std::to_string(c.components) + "_b"
                                    + std::to_string(c.bytesPerPixel) + "_" + std::to_string(c.tileWidth);
                         });

// A coder over its own record.
struct Coder {
    // Declared before codec, which is built from its address. The coder reads the record at each
    // call, so a test may change quality or threads after construction and the next call follows
    // it.
    KDUparams record;
    KDUcodec codec{&record};
    jp2test::Messages messages;

    // The record keeps the address of this object's own message list and the codec that of the
    // record, so a Coder has to stay where it was built and is not to be copied.
    Coder(int components, int bytesPerPixel, int quality = 75)
    {
        record.components = components;
        record.bytesPerPixel = bytesPerPixel;
        record.quality = quality;
        record.messageContext = &messages;
        record.messageHandler = &jp2test::Messages::handler;
    }
    Bytes compress(const Bytes& pixels, int width, int height)
    {
        // The capacity is one whole raw tile whatever width and height are, 256 * 256 * 3 = 196608
        // bytes for a colour record. An edge tile may therefore use the budget of a full one.
        Bytes out(size_t(record.tileWidth) * record.tileHeight * record.bytesPerPixel);
        const int n = codec.compress(out.data(), pixels.data(), width, height);
        // A result of zero or less becomes an empty vector, so callers test for failure with
        // empty() and otherwise hold exactly the bytes of the code stream.
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
};

TEST(KDUcodec, ColourTileAtQuality75HasTheCodingParametersAndFitsTheBudget)
{
    Coder coder(3, 3, 75);
    const Bytes pixels = jp2test::picture(256, 256);
    const Bytes stream = coder.compress(pixels, 256, 256);
    ASSERT_FALSE(stream.empty()) << coder.messages.all();
    ASSERT_GE(stream.size(), 2u);
    // 0xFF4F is the start-of-codestream marker: the coder writes a bare code stream, not a JP2
    // file with boxes.
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0x4F);
    const jp2test::MainHeader h = jp2test::parseMainHeader(stream.data(), stream.size());
    EXPECT_EQ(h.components, 3);
    EXPECT_EQ(h.xsiz, 256);
    EXPECT_EQ(h.ysiz, 256);
    // The header stores the bit depth minus one, with the top bit set for signed samples, so 7
    // means 8 bits unsigned.
    EXPECT_EQ(h.ssiz, (std::vector<int>{7, 7, 7})); // 8 bits, unsigned
    ASSERT_TRUE(h.hasCod);
    EXPECT_EQ(h.levels, 5);
    EXPECT_EQ(h.transformation, 0); // irreversible 9/7
    EXPECT_EQ(h.mct, 1);
    EXPECT_EQ(h.layers, 1);
    // The budget is a target for the rate control, not a hard limit, hence the 5 percent margin:
    // up to 16084 bytes pass.
    EXPECT_LE(double(stream.size()), 15319 * 1.05);

    Bytes decoded(256 * 256 * 3, 0);
    int width = 0, height = 0;
    // The return value is the number of bytes written, 256 * 256 * 3, and not a status flag.
    EXPECT_EQ(coder.codec.decompress(decoded.data(), stream.data(), &width, &height, int(stream.size())), 196608);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    EXPECT_GT(jp2test::psnr8(pixels.data(), decoded.data(), pixels.size()), 30.0);

    // Detail that needs more than the budget: the stream meets it, not much below.
    const Bytes busy = coder.compress(jp2test::textured(256, 256), 256, 256);
    EXPECT_LE(double(busy.size()), 15319 * 1.05);
    EXPECT_GE(double(busy.size()), 15319 * 0.9);
}

TEST(KDUcodec, GreyTileHasNoColourTransform)
{
    Coder coder(1, 1, 75);
    const Bytes pixels = jp2test::picture(256, 256, 1);
    const Bytes stream = coder.compress(pixels, 256, 256);
    ASSERT_FALSE(stream.empty()) << coder.messages.all();
    const jp2test::MainHeader h = jp2test::parseMainHeader(stream.data(), stream.size());
    EXPECT_EQ(h.components, 1);
    // The multiple component transform needs three components, so a single one must be written
    // with the flag at 0.
    EXPECT_EQ(h.mct, 0);
    EXPECT_LE(double(stream.size()), 17720 * 1.05);
    Bytes decoded(256 * 256);
    EXPECT_EQ(coder.codec.decompress(decoded.data(), stream.data(), 256, 256, int(stream.size())), 65536);
    EXPECT_GT(jp2test::psnr8(pixels.data(), decoded.data(), pixels.size()), 30.0);
}

TEST(KDUcodec, SixteenBitGreyRoundTrips)
{
    // Quality 100 gives the 16-bit tile a budget above its raw size, so the first round trip is
    // held to a strict 50 dB. The same pixels at quality 75 need only reach 30 dB.
    Coder coder(1, 2, 100);
    const Bytes pixels = jp2test::grey16(256, 256);
    const Bytes stream = coder.compress(pixels, 256, 256);
    ASSERT_FALSE(stream.empty()) << coder.messages.all();
    const jp2test::MainHeader h = jp2test::parseMainHeader(stream.data(), stream.size());
    EXPECT_EQ(h.ssiz, (std::vector<int>{15}));
    Bytes decoded(256 * 256 * 2);
    int width = 0, height = 0;
    EXPECT_EQ(coder.codec.decompress(decoded.data(), stream.data(), &width, &height, int(stream.size())),
              256 * 256 * 2);
    EXPECT_GT(jp2test::psnr16(pixels.data(), decoded.data(), 256 * 256), 50.0);

    // At quality 75 the 16-bit tile still decodes to w x h x 2 bytes.
    coder.record.quality = 75;
    // The codec was not rebuilt: the smaller stream below shows that the new quality was picked up
    // from the record.
    const Bytes small = coder.compress(pixels, 256, 256);
    ASSERT_FALSE(small.empty());
    EXPECT_LT(small.size(), stream.size());
    EXPECT_EQ(coder.codec.decompress(decoded.data(), small.data(), 256, 256, int(small.size())), 256 * 256 * 2);
    EXPECT_GT(jp2test::psnr16(pixels.data(), decoded.data(), 256 * 256), 30.0);
}

TEST(KDUcodec, RefusedLayoutsLeaveTheDestinationUntouched)
{
    struct Layout {
        int components, bytesPerPixel;
    };
    const Bytes pixels = jp2test::picture(64, 64);
    // Component count and bytes per pixel have to agree. The list covers a padded pixel (3 in 4
    // bytes), no components, too few bytes for three components, two components, and zero bytes
    // per pixel.
    for (Layout l : {Layout{3, 4}, Layout{0, 3}, Layout{3, 2}, Layout{2, 3}, Layout{3, 0}}) {
        Coder coder(l.components, l.bytesPerPixel);
        // Sized for the widest layout in the list, 4 bytes per pixel, and filled with a pattern so
        // that a single stray write shows in the comparison.
        Bytes out(256 * 256 * 4, 0xAB);
        EXPECT_EQ(coder.codec.compress(out.data(), pixels.data(), 64, 64), 0) << l.components << "/" << l.bytesPerPixel;
        EXPECT_EQ(out, Bytes(out.size(), 0xAB));
        // A refused layout is silent: the return of 0 is the only sign, unlike a decoding failure,
        // which also sends a message.
        EXPECT_TRUE(coder.messages.lines.empty());
    }
}

TEST(KDUcodec, EdgeTileGetsTheBudgetOfAWholeTile)
{
    Coder coder(3, 3, 20);
    const Bytes pixels = jp2test::textured(100, 256);
    const Bytes stream = coder.compress(pixels, 100, 256);
    ASSERT_FALSE(stream.empty()) << coder.messages.all();
    // 256 x 256 at quality 20 is 5,804 bytes; the edge tile's own area would allow 2,267.
    EXPECT_GT(stream.size(), 2267u * 1.2);
    EXPECT_LE(double(stream.size()), 5804 * 1.05);
    const jp2test::MainHeader h = jp2test::parseMainHeader(stream.data(), stream.size());
    // The header carries the real size of the edge tile; it is not padded to 256.
    EXPECT_EQ(h.xsiz, 100);
    EXPECT_EQ(h.ysiz, 256);
}

TEST(KDUcodec, TinyTilesGetFewerLevels)
{
    Coder coder(3, 3);
    // A side of 32 is the first that allows five levels, so 31 tests the value just below. The
    // height of 40 is never the limiting side.
    for (int side : {1, 5, 16, 31}) {
        const Bytes pixels = jp2test::picture(side, 40);
        const Bytes stream = coder.compress(pixels, side, 40);
        ASSERT_FALSE(stream.empty()) << side << ": " << coder.messages.all();
        const jp2test::MainHeader h = jp2test::parseMainHeader(stream.data(), stream.size());
        // Each level halves the side, and the smallest resolution must keep at least one pixel: 31
        // allows 4 levels (16 <= 31), 5 allows 2, and 1 allows none.
        EXPECT_LE(1 << h.levels, side) << side;
        Bytes decoded(size_t(side) * 40 * 3);
        EXPECT_EQ(coder.codec.decompress(decoded.data(), stream.data(), side, 40, int(stream.size())), side * 40 * 3);
    }
}

TEST(KDUcodec, QualityAboveNinetyFiveIsCappedAtTheBuffer)
{
    // Noise at quality 100: the budget (1.3 x raw) is above the buffer, so the coder aims at
    // the buffer and the stream fits it.
    Coder coder(3, 3, 100);
    // Noise hardly compresses, so the stream really presses against the limit; a smooth picture
    // would fit whatever the coder aimed at.
    const Bytes pixels = jp2test::noise(256 * 256 * 3);
    const Bytes stream = coder.compress(pixels, 256, 256);
    ASSERT_FALSE(stream.empty()) << coder.messages.all();
    EXPECT_LE(stream.size(), 196608u);
    // Above quality 95 the budget table switches the colour transform off, and the header must
    // agree with it.
    EXPECT_EQ(jp2test::parseMainHeader(stream.data(), stream.size()).mct, 0);
}

TEST(KDUcodec, SizeFormWritesTheDecodedSizeAndIntFormDropsIt)
{
    Coder coder(3, 3);
    const Bytes pixels = jp2test::picture(200, 120);
    const Bytes stream = coder.compress(pixels, 200, 120);
    ASSERT_FALSE(stream.empty());
    Bytes decoded(256 * 256 * 3);
    // Starting at -1 shows that both values are written by the call and not left over.
    int width = -1, height = -1;
    EXPECT_EQ(coder.codec.decompress(decoded.data(), stream.data(), &width, &height, int(stream.size())), 200 * 120 * 3);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 120);
    // In this form width and height go in by value and describe the tile the caller expects, so
    // the decoded size cannot come back.
    EXPECT_EQ(coder.codec.decompress(decoded.data(), stream.data(), 200, 120, int(stream.size())), 200 * 120 * 3);
}

TEST(KDUcodec, CodeStreamLargerThanTheBufferIsRefusedBeforeDecoding)
{
    Coder coder(3, 3);
    const Bytes pixels = jp2test::picture(256, 256);
    const Bytes stream = coder.compress(pixels, 256, 256);
    ASSERT_FALSE(stream.empty());
    // The caller expects a 128 x 128 tile: the 256 x 256 stream must not be written.
    Bytes decoded(128 * 128 * 3 + 64, 0xCD);
    EXPECT_EQ(coder.codec.decompress(decoded.data(), stream.data(), 128, 128, int(stream.size())), 0);
    EXPECT_EQ(decoded, Bytes(decoded.size(), 0xCD));
    EXPECT_TRUE(coder.messages.any("KDUcodec::decompress error: ")) << coder.messages.all();

    int width = 7, height = 9;
    // This form takes the capacity of the destination explicitly; the 64 guard bytes are kept out
    // of it. On refusal width and height keep the caller's values.
    EXPECT_EQ(coder.codec.decompress(decoded.data(), decoded.size() - 64, stream.data(), &width, &height,
                                     int(stream.size())),
              0);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
}

TEST(KDUcodec, CorruptCodeStreamsAreReportedAndTheNextCallWorks)
{
    Coder coder(3, 3);
    const Bytes pixels = jp2test::picture(256, 256);
    const Bytes good = coder.compress(pixels, 256, 256);
    ASSERT_FALSE(good.empty());

    // The order matters: the loop below treats index 3, the flipped stream, in its own way, so a
    // case inserted before it has to move that index.
    std::vector<Bytes> bad;
    bad.push_back(jp2test::noise(500));
    // 20 bytes end inside the image size segment, before the component count at byte 40 is
    // reached.
    bad.push_back(Bytes(good.begin(), good.begin() + 20));
    bad.push_back(Bytes(good.begin(), good.begin() + good.size() / 2));
    Bytes flipped = good;
    // The size segment of a three-component stream ends at byte 50, so starting at 60 leaves the
    // image size and component count intact and the damage has to be met later on.
    for (size_t i = 60; i < flipped.size(); i += 7)
        flipped[i] ^= 0x5A;
    bad.push_back(flipped);
    Bytes hugeSiz = good;
    // Bytes 8 to 11 hold the image width, highest byte first: 256 turns into 0x7F000100, about 2.1
    // billion.
    hugeSiz[8] = 0x7F; // Xsiz far beyond any buffer
    bad.push_back(hugeSiz);
    Bytes zeroComponents = good;
    // Bytes 40 and 41 hold the component count.
    zeroComponents[40] = 0;
    zeroComponents[41] = 0;
    bad.push_back(zeroComponents);

    Bytes decoded(256 * 256 * 3);
    for (size_t k = 0; k < bad.size(); ++k) {
        // Cleared for each case, so that lines[0] below belongs to this stream and not to an
        // earlier one.
        coder.messages.lines.clear();
        int width = 0, height = 0;
        const int n = coder.codec.decompress(decoded.data(), bad[k].data(), &width, &height, int(bad[k].size()));
        if (k == 3 && n == 196608)
            continue; // damage inside the coded data may decode to wrong pixels without an error
        EXPECT_EQ(n, 0) << "case " << k;
        ASSERT_FALSE(coder.messages.lines.empty()) << "case " << k;
        EXPECT_TRUE(coder.messages.any("KDUcodec::decompress error: ")) << coder.messages.all();
        // Longer than the bare prefix: the message has to give a reason.
        EXPECT_GT(coder.messages.lines[0].size(), std::strlen("KDUcodec::decompress error: ")) << "case " << k;

        // The same codec decodes an intact stream straight after the failure, so no error state
        // may survive a call.
        EXPECT_EQ(coder.codec.decompress(decoded.data(), good.data(), 256, 256, int(good.size())), 196608);
    }
    // A length of zero and a null stream are ordinary failures that return 0.
    EXPECT_EQ(coder.codec.decompress(decoded.data(), good.data(), 256, 256, 0), 0);
    EXPECT_EQ(coder.codec.decompress(decoded.data(), nullptr, 256, 256, 100), 0);
}

TEST(KDUcodec, SubsampledYccStreamsDecodeToRgb)
{
    // A 4:2:2 luminance and chrominance stream, as another coder writes them.
    const Bytes pixels = jp2test::picture(96, 64);
    // Built directly with OpenJPEG, because the chroma components are half as wide as the
    // luminance: 48 x 64 against 96 x 64.
    OpjImagePtr image = opjImageYcc422FromRgb(pixels.data(), 96, 64);
    ASSERT_TRUE(image);
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0; // lossless
    parameters.cp_disto_alloc = 1;
    parameters.tcp_mct = 0;      // no colour transform over components of different sizes
    parameters.numresolution = 3;
    // Four bytes per pixel are twice the raw 4:2:2 size of 96 * 64 * 2 bytes, which leaves the
    // lossless stream room.
    Bytes stream(96 * 64 * 4);
    kdu_memory_buff_target target(stream.data(), int64_t(stream.size()));
    OpjCodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    ASSERT_TRUE(opj_setup_encoder(codec.get(), &parameters, image.get()));
    OpjStreamPtr out = target.createStream();
    ASSERT_TRUE(opj_start_compress(codec.get(), image.get(), out.get()) && opj_encode(codec.get(), out.get())
                && opj_end_compress(codec.get(), out.get()));
    // The stream writes into the target, so it is closed before the target's length is read and
    // the buffer cut to it.
    out.reset();
    stream.resize(size_t(target.getLength()));
    // Horizontal sampling steps of 1, 2 and 2 prove that the stream is subsampled before the
    // decoder is tried on it.
    EXPECT_EQ(jp2test::parseMainHeader(stream.data(), stream.size()).xrsiz, (std::vector<int>{1, 2, 2}));

    Coder coder(3, 3);
    Bytes decoded(96 * 64 * 3);
    // The result is full RGB, 18432 bytes: chroma is widened to 96 columns and converted.
    EXPECT_EQ(coder.codec.decompress(decoded.data(), stream.data(), 96, 64, int(stream.size())), 96 * 64 * 3)
        << coder.messages.all();
    EXPECT_GT(jp2test::psnr8(pixels.data(), decoded.data(), pixels.size()), 35.0);
}

TEST(KDUcodec, WorkerThreadsGiveTheSameStreamAndPixels)
{
    Coder single(3, 3);
    Coder threaded(3, 3);
    threaded.record.threads = 4;
    const Bytes pixels = jp2test::textured(256, 256);
    const Bytes a = single.compress(pixels, 256, 256);
    const Bytes b = threaded.compress(pixels, 256, 256);
    ASSERT_FALSE(a.empty());
    // Byte for byte equal, not just similar: the thread count may change the speed but not the
    // result.
    EXPECT_EQ(a, b);
    Bytes da(256 * 256 * 3), db(256 * 256 * 3);
    EXPECT_EQ(single.codec.decompress(da.data(), a.data(), 256, 256, int(a.size())), 196608);
    // Both coders decode the same stream a, so a difference in pixels could only come from the
    // decoder's threads.
    EXPECT_EQ(threaded.codec.decompress(db.data(), a.data(), 256, 256, int(a.size())), 196608);
    EXPECT_EQ(da, db);
}

TEST(KDUcodec, MissingRecordGivesZero)
{
    // Without a record there is no layout to work with, so both directions return 0.
    KDUcodec codec(nullptr);
    Bytes buffer(1000);
    EXPECT_EQ(codec.compress(buffer.data(), buffer.data(), 10, 10), 0);
    EXPECT_EQ(codec.decompress(buffer.data(), buffer.data(), 10, 10, 100), 0);
}

} // namespace
