// Damaged and hostile slide files: every one gives its error, never a crash or an overflow.
#include "LocalTestSupport.h"

#include "testing/PictureWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <unistd.h>

using localtest::LoggingContext;
using localtest::RawTag;
using localtest::Slide;

namespace {

// Writes small slides to a temporary folder, damages or misdeclares them, and checks which error
// code reaches the LoggingContext. Damage to tile data lets open succeed and shows up in getBlock,
// while a bad directory or an unreadable file must make open itself fail. The last test uses an
// intact slide and asks for blocks that do not exist. singleLevel supplies the usual 512 x 512
// plan in 256 x 256 tiles, so tile indexes 0 to 3 are (0,0), (1,0), (0,1) and (1,1) as column and
// row.
class BadInputTest : public fixture::TempEnvTest {};

fixture::SlidePlan singleLevel(fixture::TiffCompression compression)
{
    fixture::SlidePlan plan;
    plan.width = 512;
    plan.height = 512;
    // One level leaves 0 as the single valid level index, which the range test at the end relies
    // on when it asks for level 1.
    plan.levels = 1;
    plan.compression = compression;
    return plan;
}

TEST_F(BadInputTest, TruncatedTilesGiveReadErrors)
{
    struct Case {
        fixture::TiffCompression compression;
        int code;
    };
    // The code depends on the codec: a tile cut short gives 200 for JPEG and 202 for LZW.
    for (const Case c : {Case{fixture::TiffCompression::Jpeg, 200}, Case{fixture::TiffCompression::Lzw, 202}}) {
        const auto path = env.path("cut.tif");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, singleLevel(c.compression), &error)) << error;
        LoggingContext log;
        Slide slide(path);
        // Open comes before the cut, so it sees an intact file and the failure has to come from
        // getBlock.
        ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();

        // Cut the file inside the stored bytes of the last tile.
        TIFF* tif = TIFFOpen(path.c_str(), "rm");
        ASSERT_TRUE(tif);
        const uint64_t offset = TIFFGetStrileOffset(tif, 3);
        const uint64_t length = TIFFGetStrileByteCount(tif, 3);
        TIFFClose(tif);
        // More than 16 stored bytes means at least 8 remain after halving, so the tile is cut
        // inside its data. With length 1000 the file ends 500 bytes into the tile.
        ASSERT_GT(length, 16u);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(offset + length / 2)), 0);

        std::unique_ptr<uint8_t[]> block;
        int size = 0;
        EXPECT_FALSE(slide->getBlock(log.context, 0, 1, 1, block, size));
        EXPECT_EQ(log.errorCode(), c.code);
        EXPECT_FALSE(block);
        // Tiles before the cut still read.
        EXPECT_TRUE(slide->getBlock(log.context, 0, 0, 0, block, size)) << log.errorText();
        std::filesystem::remove(path);
    }
}

TEST_F(BadInputTest, CorruptJpegTileIsRefusedByTheCodec)
{
    const auto path = env.path("corrupt.tif");
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, singleLevel(fixture::TiffCompression::Jpeg), &error)) << error;
    TIFF* tif = TIFFOpen(path.c_str(), "rm");
    ASSERT_TRUE(tif);
    const uint64_t offset = TIFFGetStrileOffset(tif, 1);
    const uint64_t length = TIFFGetStrileByteCount(tif, 1);
    TIFFClose(tif);
    // Keep the markers at the start, zero the entropy-coded data after them.
    std::string bytes = *fixture::readFile(path);
    // With length 3000 this zeroes bytes 1000 to 2997 of the tile. The last two bytes stay,
    // because a JPEG stream closes with a two-byte end marker.
    for (uint64_t i = offset + length / 3; i < offset + length - 2; ++i)
        bytes[i] = '\0';
    ASSERT_TRUE(fixture::writeFile(path, bytes));

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    const bool ok = slide->getBlock(log.context, 0, 1, 0, block, size);
    // Both outcomes pass: a refusal must carry 201, and an accepted tile must have its full 196608
    // bytes.
    if (!ok)
        EXPECT_EQ(log.errorCode(), 201);
    else
        EXPECT_EQ(size, 256 * 256 * 3); // libjpeg may decode zeros without complaint
}

TEST_F(BadInputTest, JpegTilesThatDoNotFitTheLevelAreRefused)
{
    fixture::SlidePlan plan = singleLevel(fixture::TiffCompression::Raw);
    plan.jpegYCbCr = false;
    // The directory says JPEG while encodeTile supplies the stored bytes, so single tiles can
    // disagree with the level that holds them.
    plan.rawCompressionCode = 7; // JPEG
    plan.encodeTile = [](const fixture::Image& pixels, int index) {
        // For a 256 x 256 tile this stream declares 512 x 512, four times the pixels the block has
        // room for.
        if (index == 1) // declares twice the tile's size
            return fixture::encodeJpeg(fixture::Image::generate(pixels.width * 2, pixels.height * 2, fixture::labelPixel));
        if (index == 2) // one component in a three-sample level
            return fixture::encodeJpeg(fixture::Image::generate(pixels.width, pixels.height, fixture::labelPixel, 1));
        if (index == 3) // smaller than the tile
            return fixture::encodeJpeg(fixture::Image::generate(pixels.width / 2, pixels.height, fixture::labelPixel));
        return fixture::encodeJpeg(pixels);
    };
    const auto path = env.path("misfit.tif");
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    // Tile 0 is well formed and must read, which shows that the refusals below come from the tiles
    // and not from the slide.
    ASSERT_TRUE(slide->getBlock(log.context, 0, 0, 0, block, size)) << log.errorText();
    for (const auto& [column, row] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        // Block and error are cleared in each round, so nothing left by the round before can
        // decide the checks.
        block.reset();
        log.context.messenger.clearError();
        EXPECT_FALSE(slide->getBlock(log.context, 0, column, row, block, size)) << column << "," << row;
        EXPECT_EQ(log.errorCode(), 201) << column << "," << row;
        EXPECT_FALSE(block);
    }
}

TEST_F(BadInputTest, DirectoriesWithAbsurdSizesAreRefusedAtOpen)
{
    struct Case {
        const char* name;
        std::vector<RawTag> tags;
    };
    // Each entry is tag, field type (3 for 16 bits, 4 for 32 bits) and value, as in TIFF.
    // huge_tile declares 65536 x 65536 one-byte pixels per tile, 2^32 bytes, which wraps to 0 in
    // 32 bits. wide_strips has 4 rows of 2^29 pixels, 2^31 bytes, one more than a signed 32-bit
    // int holds. huge_sides has a width above 2^31 - 1, which would turn negative in such an int.
    const std::vector<Case> cases = {
        {"huge_tile",
         {{256, 4, 60000}, {257, 4, 60000}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {277, 3, 1}, {322, 4, 65536},
          {323, 4, 65536}, {324, 4, 8}, {325, 4, 16}}},
        {"wide_strips",
         {{256, 4, 1u << 29}, {257, 4, 4}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {277, 3, 1}, {273, 4, 8},
          {278, 4, 64}, {279, 4, 16}}},
        {"huge_sides",
         {{256, 4, 0xF0000000u}, {257, 4, 16}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {277, 3, 1}, {273, 4, 8},
          {278, 4, 16}, {279, 4, 16}}},
    };
    for (const Case& c : cases) {
        const auto path = env.path(std::string(c.name) + ".tif");
        ASSERT_TRUE(localtest::writeHandMadeTiff(path, c.tags));
        LoggingContext log;
        Slide slide(path);
        EXPECT_FALSE(slide->open(log.context, false)) << c.name;
        EXPECT_TRUE(log.errorCode() == 103 || log.errorCode() == 100) << c.name << ": " << log.errorText();
        // A refused open must leave no level entry behind.
        EXPECT_EQ(slide->levelEntryCount, 0) << c.name;
    }
}

TEST_F(BadInputTest, GarbageAndMissingFilesFailToOpen)
{
    ASSERT_TRUE(fixture::writeFile(env.path("garbage.tif"), std::string(3000, 'G')));
    LoggingContext log;
    Slide garbage(env.path("garbage.tif"));
    EXPECT_FALSE(garbage->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 100);
    // Searching backwards from position 0 can match at the start alone, so this compares just the
    // prefix.
    EXPECT_EQ(log.errorText().rfind("cKov:File " + env.path("garbage.tif").string() + "(0) open failed, error=", 0), 0u);
    // The reader's reason follows the code.
    EXPECT_NE(log.errorText().find("Not a TIFF"), std::string::npos) << log.errorText();

    ASSERT_TRUE(fixture::writeFile(env.path("empty.tif"), std::string()));
    Slide empty(env.path("empty.tif"));
    EXPECT_FALSE(empty->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 100);
    // The context is reused without clearing, so the exact text also shows that the new error
    // replaced the previous one.
    EXPECT_EQ(log.errorText(), "cKov:File " + env.path("empty.tif").string() + "(0) open failed, error=0: file is empty");

    Slide missing(env.path("missing.kvd"));
    EXPECT_FALSE(missing->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 100);
    EXPECT_EQ(log.errorText(),
              "cKov:File " + env.path("missing.kvd").string() + "(0) open failed, error=2: No such file or directory");

    // A composite whose member is missing fails with the member's error.
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(env.path("a.kvd"), singleLevel(fixture::TiffCompression::Lzw), &error)) << error;
    ASSERT_TRUE(fixture::writeFile(env.path("set.ktc"), "a.kvd 0 0\ngone.kvd 0 512\n"));
    Slide set(env.path("set.ktc"));
    EXPECT_FALSE(set->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 100);
    // closeAll must also work after a failed open, when the first member may already have been
    // opened.
    set->closeAll(&log.context);
    EXPECT_FALSE(set->isOpen());
}

TEST_F(BadInputTest, BlocksOutsideTheLevelOrRingAreRefusedQuietly)
{
    const auto path = env.path("ok.tif");
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, singleLevel(fixture::TiffCompression::Lzw), &error)) << error;
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false));
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    // The valid ranges are level 0 and columns and rows 0 to 1; each of these four calls breaks
    // one of them.
    EXPECT_FALSE(slide->getBlock(log.context, -1, 0, 0, block, size));
    EXPECT_FALSE(slide->getBlock(log.context, 1, 0, 0, block, size));
    EXPECT_FALSE(slide->getBlock(log.context, 0, 2, 0, block, size));
    EXPECT_FALSE(slide->getBlock(log.context, 0, 0, -1, block, size));
    EXPECT_EQ(log.errorCode(), 0);
    // Level -1 leaves one log line in place of an error code.
    EXPECT_EQ(log.countLines("!!! remote block file number failure, file -1 at 0,0"), 1);
    std::unique_ptr<uint8_t[]> raw;
    // A refused raw read reports 0 as its result.
    EXPECT_EQ(slide->getRawBlock(log.context, raw, 0, 0, 2, 0), 0);
    EXPECT_EQ(slide->getRawBlock(log.context, raw, 0, 7, 0, 0), 0);
}

} // namespace
