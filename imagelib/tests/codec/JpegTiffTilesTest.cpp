// Tiles of a JPEG-compressed tiled TIFF (tables shared in JPEGTables) decoded the way the
// image files do it: the tables once, then each raw tile, compared with libtiff's own decode.
#include "codec/CompressionTypes.h"
#include "codec/cCodec.h"

#include "CodecTestSupport.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <memory>

#include <tiffio.h>

namespace {

using codectest::Bytes;

// `ycbcr` and `tablesMode` are handed to the TIFF writer and also decide what the test expects
// back; `what` is a label that the test body does not read.
struct TiffCase {
    const char* what;
    bool ycbcr;
    int tablesMode;
};

class JpegTiffTiles : public ::testing::TestWithParam<TiffCase> {};

// The codec under test and libtiff read the same file through one TIFF handle: libtiff supplies
// the raw tile bytes for the codec and then the reference pixels.
TEST_P(JpegTiffTiles, DecodeLikeLibtiff)
{
    const TiffCase& c = GetParam();
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    const std::filesystem::path path = env.tempDir() / "tiles.tif";
    fixture::TiffDirectory dir;
    dir.width = 1024;
    dir.height = 768;
    dir.pixel = [](int x, int y) { return fixture::patternPixel(0, x, y); };
    dir.compression = fixture::TiffCompression::Jpeg;
    dir.jpegYCbCr = c.ycbcr;
    dir.jpegQuality = 80;
    dir.jpegTablesMode = c.tablesMode;
    std::string error;
    ASSERT_TRUE(fixture::writeTiff(path, {dir}, false, &error)) << error;

    TIFF* tif = TIFFOpen(path.string().c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    uint32_t tablesCount = 0;
    void* tablesData = nullptr;
    const bool hasTables = TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesCount, &tablesData) == 1;
    // A tables mode of 0 must leave the tag out, so each tile then carries its own tables. This
    // confirms the writer produced the layout the case is meant to exercise.
    EXPECT_EQ(hasTables, c.tablesMode != 0);

    // What the file layer does at open.
    std::unique_ptr<cCodec> codec(createCodec(8));
    // The flag comes from the photometric tag stored in the file, not from the case: 0 for YCbCr,
    // 1 for anything else. It is set before the tables and tiles are passed in.
    codec->setParamB(photometric != PHOTOMETRIC_YCBCR ? 1 : 0);
    if (hasTables) {
        // Null output and zero dimensions make this a tables-only call, so 0 is the expected
        // result, not a failure. The codec has to keep the tables, because the later
        // decompressBlock calls receive nothing but tile bytes.
        EXPECT_EQ(codec->decompressWithTables(static_cast<const uint8_t*>(tablesData), int(tablesCount), nullptr,
                                              nullptr, 0, 0, 0),
                  0);
    }
    ASSERT_TRUE(codec->isSupported(256, 256));

    // Asks libtiff to convert YCbCr to RGB while decoding. It has to come before TIFFTileSize,
    // since with subsampled chroma the unconverted tile size could be smaller than three bytes per
    // pixel.
    if (photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const tmsize_t tileBytes = TIFFTileSize(tif);
    ASSERT_EQ(tileBytes, 256 * 256 * 3);
    // The 1024 x 768 picture has 4 x 3 tiles, so these are indices 6, 0 and 11. Starting in the
    // middle shows that decoding does not depend on tile order.
    for (const auto& [col, row] : {std::pair{2, 1}, std::pair{0, 0}, std::pair{3, 2}}) {
        SCOPED_TRACE(testing::Message() << "tile " << col << "," << row);
        const ttile_t index = TIFFComputeTile(tif, uint32_t(col * 256), uint32_t(row * 256), 0, 0);
        Bytes raw(size_t(256 * 256 * 3 * 1.33));
        // Returns the stored JPEG stream undecoded; with shared tables it lacks the tables and
        // cannot be decoded alone.
        const tmsize_t rawLen = TIFFReadRawTile(tif, index, raw.data(), tmsize_t(raw.size()));
        ASSERT_GT(rawLen, 0);
        Bytes block(static_cast<size_t>(tileBytes));
        EXPECT_EQ(codec->decompressBlock(block.data(), raw.data(), 256, 256, int(rawLen)), 256 * 256 * 3);

        Bytes expected(static_cast<size_t>(tileBytes));
        ASSERT_EQ(TIFFReadEncodedTile(tif, index, expected.data(), tileBytes), tileBytes);
        // Byte-for-byte equality, with no tolerance for differing IDCT, upsampling or colour
        // conversion.
        EXPECT_EQ(block, expected);
    }
    TIFFClose(tif);
}

INSTANTIATE_TEST_SUITE_P(Tables, JpegTiffTiles,
                         ::testing::Values(TiffCase{"YCbCr, shared tables", true, 3},
                                           TiffCase{"RGB, shared tables", false, 3},
                                           TiffCase{"YCbCr, tables in every tile", true, 0}),
                         [](const ::testing::TestParamInfo<TiffCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // `what` cannot serve. The names become YCbCr_Mode3, RGB_Mode3 and
                             // YCbCr_Mode0; a new case needs a distinct pair of values.
                             return std::string(info.param.ycbcr ? "YCbCr" : "RGB") + "_Mode"
                                    + std::to_string(info.param.tablesMode);
                         });

} // namespace
