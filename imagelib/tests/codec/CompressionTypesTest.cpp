/*
 * Checks the lookups keyed by a compression type number (name, validity, writable flag,
 * description format) and the factory that makes a codec from the same number. The first two tests
 * only read the lookups; the other two create codecs, own them through unique_ptr and query or
 * call them. Unused numbers such as 6 and numbers out of range such as -1 and 51 are tried
 * alongside the valid ones.
 */
#include "codec/CompressionTypes.h"
#include "codec/cCodec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(CompressionTypes, NamesOfValidAndUnusedTypes)
{
    const struct {
        int type;
        const char* name;
    } cases[] = {
        {0, "TIFF"},    {1, "TIFF/LZW"}, {2, "Kvd/JPEG"}, {3, "Kvd/JPEG2000"}, {4, "Kvd/JPEG-YCC"},
        {5, "Kvd/J2K-YUV"}, {7, "Kvd/YUYV"}, {8, "JPEG"}, {9, "PPM"},    {10, "Ptm/JPEG"},
        {12, "JP2"},    {13, "NDPI"},    {14, "VMS"},     {15, "VMU"},     {16, "MRXS"},
        {17, "Kzq"},    {6, "unknown"},  {11, "unknown"}, {18, "unknown"}, {50, "unknown"},
        {-1, "unknown"}, {51, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(codecTypeName(c.type), c.name) << "type " << c.type;
        // Validity is derived from the expected name: 0 is "TIFF" and must be valid, 6 is
        // "unknown" and must not be.
        EXPECT_EQ(isValidCompType(c.type), std::string(c.name) != "unknown") << "type " << c.type;
    }
}

TEST(CompressionTypes, WritableFlagsAndDescriptions)
{
    EXPECT_TRUE(compressionTypeRow(9)->writable);
    EXPECT_FALSE(compressionTypeRow(13)->writable);
    // Unused types 6 and 30 still have a row, which is dereferenced here unchecked; only -1 and 51
    // give null.
    EXPECT_FALSE(compressionTypeRow(6)->writable);
    EXPECT_FALSE(compressionTypeRow(30)->writable);
    EXPECT_EQ(compressionTypeRow(-1), nullptr);
    EXPECT_EQ(compressionTypeRow(51), nullptr);
    EXPECT_STREQ(compressionDescriptionFormat(4), " JPEG/YCC Q=%d (%d)");
    EXPECT_STREQ(compressionDescriptionFormat(7), " YUYV");
    EXPECT_STREQ(compressionDescriptionFormat(13), " RAW");
    // A type out of range gets the fallback text, not null.
    EXPECT_STREQ(compressionDescriptionFormat(99), " RAW");
}

// Which codec each type creates: its own type, name and availability.
TEST(CompressionTypes, CreateCodecByType)
{
    // The codec's own type can differ from the one asked for: 2, 4, 8 and 10 share codec 8, and 12
    // gives 5.
    const struct {
        int type;
        int codecType;
        const char* name;
        bool available;
    } cases[] = {
        {0, 0, "None", true},
        {1, 1, "LZW using zlib", true},
        {2, 8, "JPEG using libjpeg", true},
        {4, 8, "JPEG using libjpeg", true},
        {8, 8, "JPEG using libjpeg", true},
        {10, 8, "JPEG using libjpeg", true},
        {7, 7, "YUYV 4:2:2", true},
        {13, 0, "None", true},
        {14, 0, "None", true},
        {15, 0, "None", true},
        {16, 0, "None", true},
        {17, 0, "None", true},
        // The built-in JPEG 2000 engine is always there.
        {5, 5, "JPEG2000; KDU 6.0", true},
        {12, 5, "JPEG2000; KDU 6.0", true},
        // Types without a row: a raw codec that keeps the type.
        {6, 6, "unknown", false},
        {11, 11, "unknown", false},
        {30, 30, "unknown", false},
        {-1, -1, "unknown", false},
        {51, 51, "unknown", false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<cCodec> codec(createCodec(c.type));
        // Must stop the test here, as the next lines dereference the codec.
        ASSERT_NE(codec, nullptr) << "type " << c.type;
        EXPECT_EQ(codec->type, c.codecType) << "type " << c.type;
        EXPECT_STREQ(codec->name, c.name) << "type " << c.type;
        EXPECT_EQ(codec->isAvailable(), c.available) << "type " << c.type;
        EXPECT_NE(codec->version, nullptr);
    }
    // Type 9 has a name and is writable, yet has no codec.
    EXPECT_EQ(createCodec(9), nullptr);
}

TEST(CompressionTypes, Jpeg2000ThroughTheOutsideLibraryCodesNothingWhenItIsMissing)
{
    std::unique_ptr<cCodec> codec(createCodec(3));
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->type, 3);
    // Availability depends on the machine, so the refusals below are checked only without the
    // library.
    if (codec->isAvailable())
        GTEST_SKIP() << "the outside JPEG 2000 library is installed";
    uint8_t pixels[12] = {};
    uint8_t out[64] = {};
    EXPECT_FALSE(codec->isSupported(2, 2));
    EXPECT_EQ(codec->compress(out, pixels, 2, 2), 0);
    // The destination comes first: the 64 bytes of out now act as the stream, and pixels receives
    // 2 x 2 x 3 = 12 bytes.
    EXPECT_EQ(codec->decompress(pixels, out, 2, 2, 64), 0);
    EXPECT_EQ(codec->decompressScaled(pixels, out, 2, 2, 64, 6, 2, 2), 0);
}

} // namespace
