// The JPEG 2000 tile codecs: the in-process codec and the one over the Jentova library, as
// createCodec makes them for the compression types.
#include "codec/CompressionTypes.h"
#include "jp2/JentovaModule.h"
#include "jp2/cCodecKJ2K.h"
#include "jp2/cCodecMJ2K.h"

#include "Jp2TestSupport.h"
#include "base/cMessenger.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>

using jp2test::Bytes;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<cCodec> make(int type)
{
    // createCodec returns a raw pointer that the caller owns; wrapping it here frees the codec at
    // the end of the test, including after a failed assertion.
    return std::unique_ptr<cCodec>(createCodec(type));
}

TEST(J2kCodec, CompressionTypesCreateTheJpeg2000Codecs)
{
    // Both compression types lead to the same codec, and type 12 reports itself as 5 too.
    for (int type : {5, 12}) {
        const auto codec = make(type);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->type, 5);
        EXPECT_STREQ(codec->name, "JPEG2000; KDU 6.0");
        EXPECT_STREQ(codec->version, "v1.1 May 14 2012 16:06:04");
        EXPECT_TRUE(codec->isAvailable());
        EXPECT_NE(dynamic_cast<cCodecKJ2K*>(codec.get()), nullptr);
    }
    // Availability is not checked for type 3, because it depends on whether the library can be
    // found where the test runs.
    const auto mil = make(3);
    ASSERT_NE(mil, nullptr);
    EXPECT_EQ(mil->type, 3);
    EXPECT_NE(dynamic_cast<cCodecMJ2K*>(mil.get()), nullptr);
}

TEST(J2kCodec, QualityRangeIsZeroToHundred)
{
    cCodecKJ2K codec;
    EXPECT_EQ(codec.getQuality(), 75);
    codec.setQuality(100);
    EXPECT_EQ(codec.getQuality(), 100); // the JPEG codec would keep 99
    // Both values are out of range and ignored, so the 100 set before remains.
    codec.setQuality(101);
    codec.setQuality(-1);
    EXPECT_EQ(codec.getQuality(), 100);
    codec.setQuality(0);
    EXPECT_EQ(codec.getQuality(), 0);
    EXPECT_EQ(codec.getComponents(), 3);
    EXPECT_EQ(codec.getBytesPerPixel(), 3);
    EXPECT_EQ(codec.params().levels, 5);
    EXPECT_EQ(codec.params().layers, 1);
    // isSupported is more than a query: it takes the given size over as the codec's tile size, as
    // the next two checks show.
    EXPECT_TRUE(codec.isSupported(512, 256));
    EXPECT_EQ(codec.params().tileWidth, 512);
    EXPECT_EQ(codec.params().tileHeight, 256);
}

TEST(J2kCodec, TileRoundTripsThroughEveryDecodeForm)
{
    cCodecKJ2K codec;
    ASSERT_TRUE(codec.initialize(256, 256));
    const Bytes pixels = jp2test::picture(256, 256);
    Bytes stream(256 * 256 * 3);
    const int n = codec.compressBlock(stream.data(), pixels.data(), 256, 256);
    ASSERT_GT(n, 0);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0x4F);

    Bytes decoded(pixels.size());
    ASSERT_EQ(codec.decompressBlock(decoded.data(), stream.data(), 256, 256, n), int(decoded.size()));
    EXPECT_GT(jp2test::psnr8(decoded.data(), pixels.data(), pixels.size()), 30.0);

    Bytes sized(pixels.size());
    // Zeros go in and the codec fills in the tile size given to initialize, so a caller need not
    // know the size of the tile.
    int w = 0, h = 0; // the configured tile
    ASSERT_EQ(codec.decompressWithSize(sized.data(), stream.data(), &w, &h, n), int(sized.size()));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(sized, decoded);

    // Scaled: equal sizes give the decoder's own result, other sizes the destination's.
    Bytes same(pixels.size());
    // The arguments after the length are the destination's row stride in bytes, its width and its
    // height. Here they equal the source, so no scaling takes place and the result must match byte
    // for byte.
    EXPECT_EQ(codec.decompressScaled(same.data(), stream.data(), 256, 256, n, 256 * 3, 256, 256), int(same.size()));
    EXPECT_EQ(same, decoded);
    Bytes half(128 * 128 * 3);
    // The return value follows the destination: 128 x 3 bytes a row times 128 rows is 49,152.
    EXPECT_EQ(codec.decompressScaled(half.data(), stream.data(), 256, 256, n, 128 * 3, 128, 128), 128 * 3 * 128);
    const Bytes expectedHalf = jp2test::picture(256, 256);
    // Pixel (64,64) of the half image lies over pixel (128,128) of the source. The tolerance of 12
    // covers both the scaling and the coding loss.
    EXPECT_NEAR(half[(64 * 128 + 64) * 3], expectedHalf[(128 * 256 + 128) * 3], 12);
    // Into a wider buffer: the rows land one stride apart, the rest untouched.
    Bytes wide(256 * 300 * 3, 0x5A);
    // The result counts pixel bytes, 768 x 256 = 196,608, and not the 230,400 bytes the strided
    // buffer spans.
    EXPECT_EQ(codec.decompressScaled(wide.data(), stream.data(), 256, 256, n, 300 * 3, 256, 256), 256 * 3 * 256);
    // Row 10 starts at byte 9000 in the wide buffer and at byte 7680 in the packed one; byte 9768
    // is the first one past its pixels.
    EXPECT_EQ(0, std::memcmp(&wide[size_t(10) * 300 * 3], &decoded[size_t(10) * 256 * 3], 256 * 3));
    EXPECT_EQ(wide[size_t(10) * 300 * 3 + 256 * 3], 0x5A);
}

TEST(J2kCodec, StreamLargerThanTheBufferIsRefusedUntouched)
{
    cCodecKJ2K codec;
    const Bytes pixels = jp2test::picture(256, 256);
    Bytes stream(256 * 256 * 3);
    const int n = codec.compress(stream.data(), pixels.data(), 256, 256);
    ASSERT_GT(n, 0);
    jp2test::Messages messages;
    codec.setMessageHandler(&messages, &jp2test::Messages::handler);
    Bytes small(128 * 128 * 3, 0x33);
    // The stream declares 256 x 256 while the call allows for 128 x 128. The size has to be
    // compared before any pixel is written, or the decoder would run past the small buffer.
    EXPECT_EQ(codec.decompress(small.data(), stream.data(), 128, 128, n), 0);
    EXPECT_EQ(small, Bytes(small.size(), 0x33));
    EXPECT_TRUE(messages.any("KDUcodec::decompress error: ")) << messages.all();
}

// A messenger's log callback: the messenger always passes "%s" and one text.
void collectText(void* argument, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The format is not interpreted, so this holds just for a messenger that passes a single
    // string. The text is copied into the list, as its pointer need not outlive the call.
    const char* text = va_arg(args, const char*);
    va_end(args);
    (void)format;
    static_cast<std::vector<std::string>*>(argument)->emplace_back(text);
}

TEST(J2kCodec, CorruptStreamGivesZeroAndTheNextCallWorks)
{
    cCodecKJ2K codec;
    const Bytes pixels = jp2test::picture(256, 256);
    Bytes stream(256 * 256 * 3);
    const int n = codec.compress(stream.data(), pixels.data(), 256, 256);
    ASSERT_GT(n, 0);
    Bytes broken(stream.begin(), stream.begin() + n);
    // The damage begins at byte 40, behind the image and tile sizes of the SIZ marker, so the
    // stream still starts with valid markers and dimensions but carries a wrong component count
    // and wrong data.
    for (size_t i = 40; i < broken.size(); i += 3)
        broken[i] ^= 0xA5;
    Bytes out(pixels.size());

    // Without a handler the codec's messenger logs the coder's error.
    cMessenger messenger("tiles");
    std::vector<std::string> lines;
    messenger.setLogCallback(&lines, &collectText);
    codec.setMessenger(&messenger);
    // The first 100 bytes are intact and then the stream ends, which gives a dependable error,
    // unlike the scattered damage.
    Bytes truncated(stream.begin(), stream.begin() + 100);
    EXPECT_EQ(codec.decompress(out.data(), truncated.data(), 256, 256, int(truncated.size())), 0);
    ASSERT_FALSE(lines.empty());
    // The codec puts its own name in front of the coder's text, so a log shared by several codecs
    // tells which one failed.
    EXPECT_NE(lines.back().find("JPEG2000; KDU 6.0: KDUcodec::decompress error: "), std::string::npos) << lines.back();

    jp2test::Messages messages;
    codec.setMessageHandler(&messages, &jp2test::Messages::handler);
    // The result is left open, as a damaged stream may still yield pixels. What counts is the next
    // call, which must not suffer from state left over from this one.
    codec.decompress(out.data(), broken.data(), 256, 256, int(broken.size()));
    EXPECT_EQ(codec.decompress(out.data(), stream.data(), 256, 256, n), int(out.size()));
    EXPECT_GT(jp2test::psnr8(out.data(), pixels.data(), pixels.size()), 30.0);
    // The messenger was declared after the codec and is destroyed first, so it is detached before
    // the codec could be left with a dangling pointer.
    codec.setMessenger(nullptr);
}

TEST(J2kCodec, GreyTilesOfOneByte)
{
    cCodecKJ2K codec;
    // Both settings go together and come before initialize: one component of one byte replaces the
    // default of three bytes a pixel, and the buffers below are sized for that.
    codec.setComponents(1);
    codec.setBytesPerPixel(1);
    codec.initialize(128, 128);
    const Bytes grey = jp2test::picture(128, 128, 1);
    Bytes stream(128 * 128);
    const int n = codec.compress(stream.data(), grey.data(), 128, 128);
    ASSERT_GT(n, 0);
    Bytes out(grey.size());
    EXPECT_EQ(codec.decompress(out.data(), stream.data(), 128, 128, n), int(out.size()));
    EXPECT_GT(jp2test::psnr8(out.data(), grey.data(), grey.size()), 30.0);
}

// ---- The codec over the Jentova library ----

class MilCodecTest : public fixture::TempEnvTest {
protected:
    fs::path folder(const char* name)
    {
        const fs::path f = env.path(name);
        fs::create_directories(f);
        return f;
    }
    static void install(const fs::path& folder)
    {
        // Overwriting is allowed here, so a library can be installed into a folder that already
        // holds one.
        fs::copy_file(JENTOVA_LIBRARY, folder / platform::Module::fileNameFor(JentovaModule::kModuleName),
                      fs::copy_options::overwrite_existing);
    }
};

TEST_F(MilCodecTest, WithoutTheLibraryTheCodecIsUnavailableAndALaterOneBindsIt)
{
    const fs::path lib = folder("lib");
    // The same binding serves both codecs of this test. It finds nothing for the first and must
    // search again for the second.
    JentovaModule binding({lib});
    {
        cCodecMJ2K codec(3, binding);
        EXPECT_FALSE(codec.isAvailable());
        EXPECT_EQ(codec.type, 3);
        EXPECT_STREQ(codec.name, "JPEG2000 - MIL");
        EXPECT_STREQ(codec.version, "v0.00");
        EXPECT_FALSE(codec.isSupported(256, 256));
        // 2 x 2 pixels of three bytes are 12 bytes. The buffers are real although nothing can be
        // coded, so the zeros below come from the missing library and not from the arguments.
        uint8_t pixels[12] = {}, out[64] = {};
        EXPECT_EQ(codec.compress(out, pixels, 2, 2), 0);
        EXPECT_EQ(codec.decompress(pixels, out, 2, 2, 64), 0);
        EXPECT_EQ(codec.decompressScaled(pixels, out, 2, 2, 64, 6, 2, 2), 0);
        // Settings are kept by the codec itself and work without the library.
        codec.setQuality(100);
        EXPECT_EQ(codec.getQuality(), 100);
        codec.setParamB(1);
        EXPECT_EQ(codec.getParamB(), 1);
    }
    install(lib);
    cCodecMJ2K codec(3, binding);
    EXPECT_TRUE(codec.isAvailable());
    EXPECT_EQ(std::string(codec.name).rfind("JPEG2000; MIL ", 0), 0u) << codec.name;
}

TEST_F(MilCodecTest, CodesTilesThroughTheLibrary)
{
    const fs::path lib = folder("lib");
    install(lib);
    JentovaModule binding({lib});
    cCodecMJ2K codec(3, binding);
    ASSERT_TRUE(codec.isAvailable());
    jp2test::Messages messages;
    codec.setMessageHandler(&messages, &jp2test::Messages::handler);
    codec.setParamB(2); // full RGB
    ASSERT_TRUE(codec.isSupported(256, 256)) << messages.all();
    const Bytes pixels = jp2test::picture(256, 256);
    Bytes stream(pixels.size());
    const int n = codec.compress(stream.data(), pixels.data(), 256, 256);
    ASSERT_GT(n, 0) << messages.all();
    Bytes out(pixels.size());
    ASSERT_EQ(codec.decompress(out.data(), stream.data(), 256, 256, n), int(out.size())) << messages.all();
    EXPECT_GT(jp2test::psnr8(out.data(), pixels.data(), pixels.size()), 28.0);
    Bytes half(64 * 64 * 3);
    // A stride of 0 stands for tightly packed rows: the result is 64 x 3 = 192 bytes a row times
    // 64 rows, 12,288 in all.
    EXPECT_EQ(codec.decompressScaled(half.data(), stream.data(), 256, 256, n, 0, 64, 64), 64 * 3 * 64);
}

} // namespace
