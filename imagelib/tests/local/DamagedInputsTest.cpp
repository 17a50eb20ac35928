// Inputs that once broke the slide readers: JPEG 2000 files the opener refuses, a tile code
// stream that declares far more than a tile, and composite lists with runaway offsets or many
// members. Each must give its error (or a correct slide) quickly and without a sanitizer report.
#include "LocalTestSupport.h"

#include "jp2/OpjSupport.h"
#include "jp2/cCodecKJ2K.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>
#include <iterator>
#include <sstream>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

std::string fixtureBytes(const char* name)
{
    std::ifstream in(std::string(LUCIVUE_LOCAL_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A one-image JPEG 2000 file (JP2 boxes) of width x height pixels with `components` samples
// of `bits` bits, written by OpenJPEG itself as other writers lay such files out.
bool writeOpenJpegJp2(const std::filesystem::path& path, int width, int height, int components, int bits)
{
    const size_t bytesPerSample = bits > 8 ? 2 : 1;
    std::vector<uint8_t> pixels(size_t(width) * height * components * bytesPerSample, 0x5a);
    OpjImagePtr image = opjImageFromPacked(pixels.data(), width, height, components, bits);
    OpjCodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!image || !codec)
        return false;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = 1;
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
        return false;
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    if (!stream)
        return false;
    const bool ok = opj_start_compress(codec.get(), image.get(), stream) && opj_encode(codec.get(), stream) &&
                    opj_end_compress(codec.get(), stream);
    opj_stream_destroy(stream);
    return ok;
}

void collectReport(void* context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

// The process's peak resident memory so far, in MiB.
long peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Each damaged input must be refused within a fixed memory bound, not by allocating what it
// declares (60417 tiles, runaway offsets) and failing later.
constexpr long kMemoryBoundMiB = 512;

class DamagedInputsTest : public fixture::TempEnvTest {
protected:
    void TearDown() override
    {
        EXPECT_LT(peakResidentMiB(), kMemoryBoundMiB);
    }

    void writeMember(const char* name, int side)
    {
        fixture::SlidePlan plan;
        plan.width = side;
        plan.height = side;
        plan.levels = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(env.path(name), plan, &error)) << error;
    }
    std::filesystem::path writeList(const char* name, const std::string& text)
    {
        const auto path = env.path(name);
        EXPECT_TRUE(fixture::writeFile(path, text));
        return path;
    }
};

struct RefusedJp2 {
    const char* name;
    int components;
    int bits;
};

TEST_F(DamagedInputsTest, Jpeg2000SlidesOfUnsupportedDepthAreRefusedCleanly)
{
    // The failure path closes the file object while the report route still points at it;
    // under the sanitizers this was a write to freed memory.
    const RefusedJp2 cases[] = {{"rgba.jp2", 4, 8}, {"rgb16.jp2", 3, 16}, {"grey-alpha16.jp2", 2, 16}};
    for (const RefusedJp2& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = env.path(c.name);
        ASSERT_TRUE(writeOpenJpegJp2(path, 64, 48, c.components, c.bits));
        LoggingContext log;
        Slide slide(path);
        EXPECT_FALSE(slide->open(log.context, false));
        EXPECT_EQ(log.errorCode(), 189);
        EXPECT_NE(log.errorText().find("bits per pixel images are not supported"), std::string::npos)
            << log.errorText();
        EXPECT_EQ(slide->levelEntryCount, 0);
    }

    const auto path = env.path("rgba-8x8.jp2");
    ASSERT_TRUE(fixture::writeFile(path, fixtureBytes("rgba-8x8.jp2")));
    LoggingContext log;
    Slide slide(path);
    EXPECT_FALSE(slide->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 189) << log.errorText();
}

TEST_F(DamagedInputsTest, TileStreamDeclaringThousandsOfTilesIsRefusedBeforeDecoding)
{
    const std::string stream = fixtureBytes("tile-declares-60417-tiles.j2k");
    ASSERT_EQ(stream.size(), 573u);

    // Straight to the tile codec, as a server tile arrives.
    cCodecKJ2K codec;
    std::vector<std::string> reports;
    codec.setMessageHandler(&reports, &collectReport);
    std::vector<uint8_t> tile(256 * 256 * 3);
    EXPECT_EQ(codec.decompress(tile.data(), reinterpret_cast<const uint8_t*>(stream.data()), 256, 256,
                               static_cast<int>(stream.size())),
              0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("declares a 64x3866688 image"), std::string::npos) << reports[0];

    // Inside a TIFF pyramid whose tiles are code streams (compression 33005).
    const auto path = env.path("j2k.tif");
    fixture::SlidePlan plan;
    plan.width = 512;
    plan.height = 512;
    plan.levels = 1;
    plan.compression = fixture::TiffCompression::Raw;
    plan.rawCompressionCode = 33005;
    plan.encodeTile = [&](const fixture::Image&, int) { return stream; };
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    EXPECT_FALSE(slide->getBlock(log.context, 0, 1, 1, block, size));
    EXPECT_NE(log.context.messenger.getLastErrorCode(), 0);
}

TEST_F(DamagedInputsTest, CompositeListingItselfFarOutsideIsInvalid)
{
    writeMember("a.tif", 300);
    writeMember("b.tif", 300);
    // Each nesting adds the offset again; the second one leaves the coordinate range.
    const auto path = writeList("c.ktc", "a.tif 0 0\nc.ktc -1073741823 -1073741823\n");
    LoggingContext log;
    Slide slide(path);
    EXPECT_FALSE(slide->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 132);
    EXPECT_NE(log.errorText().find("Invalid composite file (line 2)"), std::string::npos) << log.errorText();
}

TEST_F(DamagedInputsTest, CompositeMemberFarAwayOpensWithoutSizingMemoryByTheOffset)
{
    writeMember("a.tif", 300);
    writeMember("b.tif", 300);
    const auto path = writeList("c.ktc", "a.tif 0 0\na.tif 5 0\nb.tif 0 555555555\n");
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_TRUE(slide->isComposite);
    EXPECT_EQ(slide->levelEntryCount, 3);
    // Nothing is covered from the first scans to the far one: the crop keeps one scan's area.
    EXPECT_LE(static_cast<int64_t>(slide->width) * slide->height, 300 * 305);
}

TEST_F(DamagedInputsTest, CompositeOfManyMembersOnADiagonalOpens)
{
    writeMember("a.tif", 512);
    for (int members : {400, 999}) {
        SCOPED_TRACE(members);
        std::ostringstream list;
        for (int i = 0; i < members; ++i)
            list << "a.tif " << i * 300 << ' ' << i * 300 << '\n';
        const auto path = writeList("c.ktc", list.str());
        LoggingContext log;
        Slide slide(path);
        // The crop search finds no covered rectangle larger than one member here; its speed
        // on such lists is measured by the composite crop benchmark.
        ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
        EXPECT_EQ(slide->levelEntryCount, members);
        EXPECT_GT(slide->width, 0);
        EXPECT_GT(slide->height, 0);
    }
}

} // namespace
