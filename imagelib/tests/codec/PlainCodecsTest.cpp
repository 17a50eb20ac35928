/*
 * Checks the codecs that work without quality settings or tables: two that store RGB bytes
 * unchanged and one that packs pixels as YUYV. The raw and LZW codecs run through the same loops
 * because they are expected to behave alike. Scaled decoding is compared with a direct call to
 * ResampleImageRows on the full picture, so these tests pin the agreement between the two, not the
 * resampler's own output. Return values matter throughout: a positive result is a byte count and 0
 * means that nothing was decoded.
 */
#include "codec/cCodecLZW.h"
#include "codec/cCodecNone.h"
#include "codec/cCodecYUYV.h"

#include "CodecTestSupport.h"
#include "messaging/ResampleImageRows.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using codectest::Bytes;

// Any value other than 0 gives the LZW codec; the loops pass 0 and 1.
std::unique_ptr<cCodec> makePlain(int which)
{
    if (which == 0)
        return std::make_unique<cCodecNone>();
    return std::make_unique<cCodecLZW>();
}

TEST(PlainCodecs, IdentityAndBaseDefaults)
{
    cCodecNone none;
    EXPECT_EQ(none.type, 0);
    EXPECT_STREQ(none.name, "None");
    EXPECT_STREQ(none.version, "v1.2 May 14 2012 16:06:03");
    cCodecLZW lzw;
    EXPECT_EQ(lzw.type, 1);
    EXPECT_STREQ(lzw.version, "v1.1 May 14 2012 16:06:00");
    cCodecYUYV yuyv;
    EXPECT_EQ(yuyv.type, 7);
    EXPECT_STREQ(yuyv.version, "v1.00 May 14 2012 16:05:58");

    // The base slots: parameters are not kept.
    for (cCodec* codec : {static_cast<cCodec*>(&none), static_cast<cCodec*>(&lzw), static_cast<cCodec*>(&yuyv)}) {
        // Each setter is given a value that differs from the expected getter result, so a codec
        // that began storing it would fail here.
        codec->setQuality(50);
        EXPECT_EQ(codec->getQuality(), 0);
        int dummy = 0;
        codec->setParamA(&dummy);
        EXPECT_EQ(codec->getParamA(), nullptr);
        codec->setParamB(1);
        EXPECT_EQ(codec->getParamB(), 0);
        codec->setBytesPerPixel(1);
        EXPECT_EQ(codec->getBytesPerPixel(), 3);
        codec->setComponents(1);
        EXPECT_EQ(codec->getComponents(), 3);
        EXPECT_TRUE(codec->initialize(256, 256));
        EXPECT_TRUE(codec->isAvailable());
        uint8_t tables[16];
        int tablesLen = 16;
        // With null pixels and output there is nothing to code: the result is 0 and tablesLen
        // drops from 16 to 0, telling the caller that no tables exist.
        EXPECT_EQ(codec->compressWithTables(tables, &tablesLen, nullptr, nullptr, 4, 4), 0);
        EXPECT_EQ(tablesLen, 0);
        EXPECT_EQ(codec->decompressWithTables(tables, 16, tables, nullptr, 4, 4, 0), 0);
    }
    // The same class built with type 30 reports itself unavailable, so availability depends on the
    // constructor arguments and not on the class alone.
    cCodecNone unknown(30, "unknown", 0);
    EXPECT_FALSE(unknown.isAvailable());
}

TEST(PlainCodecs, RawAndLzwRoundTrip)
{
    // The odd width gives rows of 111 bytes, so any padding to a multiple of four would show up in
    // the size of 1221.
    const int w = 37, h = 11;
    const Bytes pixels = codectest::noise(w, h);
    for (int which : {0, 1}) {
        auto codec = makePlain(which);
        Bytes stored(pixels.size());
        ASSERT_EQ(codec->compress(stored.data(), pixels.data(), w, h), w * 3 * h);
        // Holds for the LZW codec too: its output is the input bytes, with no compression.
        EXPECT_EQ(stored, pixels);
        // The tables form of the base codes the tile alone.
        Bytes tables(8);
        int tablesLen = 8;
        Bytes stored2(pixels.size());
        EXPECT_EQ(codec->compressWithTables(tables.data(), &tablesLen, stored2.data(), pixels.data(), w, h), w * 3 * h);
        EXPECT_EQ(tablesLen, 0);
        EXPECT_EQ(stored2, pixels);

        Bytes back(pixels.size());
        EXPECT_EQ(codec->decompress(back.data(), stored.data(), w, h, int(stored.size())), w * 3 * h);
        EXPECT_EQ(back, pixels);
        int ww = w, hh = h;
        Bytes back2(pixels.size());
        // Width and height go in by pointer here, already holding the right size.
        EXPECT_EQ(codec->decompressAnySize(back2.data(), stored.data(), &ww, &hh, int(stored.size())), w * 3 * h);
        EXPECT_EQ(back2, pixels);
        Bytes back3(pixels.size());
        EXPECT_EQ(codec->decompressBlock(back3.data(), stored.data(), w, h, int(stored.size())), w * 3 * h);
        EXPECT_EQ(back3, pixels);
    }
}

// A short block is copied as far as it goes; a long one never beyond the tile.
TEST(PlainCodecs, RawDecompressCopiesAtMostTheTile)
{
    const int w = 8, h = 4;
    for (int which : {0, 1}) {
        auto codec = makePlain(which);
        // The source is 192 bytes, twice the 96-byte tile, so the length passed in exceeds what
        // may be written.
        Bytes src(w * 3 * h * 2, 0x11);
        Bytes dst(w * 3 * h, 0xEE); // exactly the tile: ASan sees any overrun
        EXPECT_EQ(codec->decompress(dst.data(), src.data(), w, h, int(src.size())), w * 3 * h);
        EXPECT_EQ(dst, Bytes(w * 3 * h, 0x11));

        Bytes dst2(w * 3 * h, 0xEE);
        // Ten bytes arrive, so indices 0 to 9 are written and the rest keeps its old content. The
        // result is still the full 96, so a caller cannot detect a short block from it.
        EXPECT_EQ(codec->decompress(dst2.data(), src.data(), w, h, 10), w * 3 * h);
        EXPECT_EQ(dst2[9], 0x11);
        EXPECT_EQ(dst2[10], 0xEE);

        // A negative length or a null source yields 0, unlike a block that is merely short.
        EXPECT_EQ(codec->decompress(dst2.data(), src.data(), w, h, -1), 0);
        EXPECT_EQ(codec->decompress(dst2.data(), nullptr, w, h, 10), 0);
    }
}

TEST(PlainCodecs, RawScaledDecodeCopiesOrResamples)
{
    const int w = 16, h = 12;
    const Bytes pixels = codectest::gradient(w, h);
    for (int which : {0, 1}) {
        auto codec = makePlain(which);
        // Same size, contiguous.
        Bytes same(pixels.size());
        EXPECT_EQ(codec->decompressScaled(same.data(), pixels.data(), w, h, int(pixels.size()), w * 3, w, h),
                  w * 3 * h);
        EXPECT_EQ(same, pixels);
        // Same size into a wider buffer: rows at the stride, the gaps untouched.
        const int stride = w * 3 + 5;
        Bytes wide(size_t(stride) * h, 0xEE);
        // The stride is 53 bytes for 48 bytes of pixels. The result still counts pixel bytes, 16 *
        // 3 * 12 = 576, not the 636 bytes the buffer spans.
        EXPECT_EQ(codec->decompressScaled(wide.data(), pixels.data(), w, h, int(pixels.size()), stride, w, h),
                  w * 3 * h);
        for (int y = 0; y < h; ++y) {
            EXPECT_TRUE(std::equal(pixels.begin() + y * w * 3, pixels.begin() + (y + 1) * w * 3,
                                   wide.begin() + y * stride));
            EXPECT_EQ(wide[size_t(y) * stride + w * 3], 0xEE);
        }
        // Another size: the smooth resampler.
        Bytes scaled(7 * 3 * 5);
        EXPECT_EQ(codec->decompressScaled(scaled.data(), pixels.data(), w, h, int(pixels.size()), 7 * 3, 7, 5),
                  7 * 3 * 5);
        Bytes expected(7 * 3 * 5);
        // Same source and target rectangles as the codec call, so the results must match exactly.
        ResampleImageRows(expected.data(), 7 * 3, 0, 0, 7, 5, pixels.data(), w * 3, 0, 0, w, h);
        EXPECT_EQ(scaled, expected);
        // The whole block must be there to scale it.
        EXPECT_EQ(codec->decompressScaled(scaled.data(), pixels.data(), w, h, int(pixels.size()) - 1, 7 * 3, 7, 5), 0);
    }
}

TEST(YuyvCodec, CodesAKnownPicture)
{
    // Red, white, black and a grey: a 4 x 1 picture.
    const Bytes rgb = {255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0};
    cCodecYUYV codec;
    Bytes yuyv(4 * 2);
    // Two bytes per pixel: each pair of pixels shares one U and one V, stored as Y, U, Y, V.
    ASSERT_EQ(codec.compress(yuyv.data(), rgb.data(), 4, 1), 8);
    // Pair 1: two reds. Pair 2: white and black average their chroma (128 both).
    EXPECT_EQ(yuyv, (Bytes{82, 90, 82, 240, 235, 128, 16, 128}));

    Bytes back(4 * 3);
    ASSERT_EQ(codec.decompress(back.data(), yuyv.data(), 4, 1, 8), 12);
    EXPECT_EQ(back[3 * 2 + 0], 255);
    EXPECT_EQ(back[3 * 2 + 1], 255);
    EXPECT_EQ(back[3 * 2 + 2], 255);
    EXPECT_EQ(back[3 * 3 + 0], 0);
    // Red does not survive the integer arithmetic exactly. By the formula in the converter tests,
    // Y 82, U 90, V 240 gives green (298 * 66 + 100 * 38 - 208 * 112 + 128) >> 8 = 300 >> 8 = 1.
    EXPECT_NEAR(back[0], 255, 2);
    EXPECT_NEAR(back[1], 0, 2);
    EXPECT_NEAR(back[2], 0, 2);

    // A short block is refused.
    EXPECT_EQ(codec.decompress(back.data(), yuyv.data(), 4, 1, 7), 0);
}

TEST(YuyvCodec, ScaledDecodeMatchesDecodeThenResample)
{
    const int w = 20, h = 10;
    const Bytes rgb = codectest::gradient(w, h);
    cCodecYUYV codec;
    Bytes yuyv(size_t(w) * 2 * h);
    ASSERT_EQ(codec.compress(yuyv.data(), rgb.data(), w, h), w * 2 * h);
    Bytes full(size_t(w) * 3 * h);
    ASSERT_EQ(codec.decompress(full.data(), yuyv.data(), w, h, int(yuyv.size())), w * 3 * h);
    // The tolerance covers rounding and the chroma averaged over each pair; a smooth gradient
    // keeps that error small, where noise would not.
    for (int c = 0; c < w * 3 * h; ++c)
        ASSERT_NEAR(full[size_t(c)], rgb[size_t(c)], 6) << c;

    Bytes same(full.size());
    EXPECT_EQ(codec.decompressScaled(same.data(), yuyv.data(), w, h, int(yuyv.size()), w * 3, w, h), w * 3 * h);
    EXPECT_EQ(same, full);

    Bytes scaled(9 * 3 * 4);
    EXPECT_EQ(codec.decompressScaled(scaled.data(), yuyv.data(), w, h, int(yuyv.size()), 9 * 3, 9, 4), 9 * 3 * 4);
    Bytes expected(9 * 3 * 4);
    // The reference is resampled from the decoded picture, not from the original RGB, so the YUYV
    // loss is the same on both sides and equality can be exact.
    ResampleImageRows(expected.data(), 9 * 3, 0, 0, 9, 4, full.data(), w * 3, 0, 0, w, h);
    EXPECT_EQ(scaled, expected);
    // Ten bytes instead of the required 20 * 2 * 10 = 400: the scaled path refuses a short block
    // just as the plain decode does.
    EXPECT_EQ(codec.decompressScaled(scaled.data(), yuyv.data(), w, h, 10, 9 * 3, 9, 4), 0);
}

} // namespace
