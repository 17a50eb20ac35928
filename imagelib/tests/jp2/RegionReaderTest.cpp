// The region reader: virtual tiles of a single-tile JP2 file at any level equal the same
// window of a full decode, edges are clipped, and bad files and requests are errors.
#include "jp2/dKDUReadROI.h"

#include "Jp2TestSupport.h"
#include "testing/TempEnv.h"
#include "testing/ShellQuote.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using jp2test::Bytes;

namespace {

// Tests a reader that cuts virtual tiles out of JP2 files at a chosen resolution level. Each test
// writes a file into a temporary directory, opens it, selects level and tile size, reads regions
// and compares them with the same window of a full decode of that level. Level and tile size are
// state of the reader and stay in force until changed, so several tests switch them back and forth
// on one open file. Refused reads return -1 and report through the error hook, whose lines the
// fixture collects.
class RegionReaderTest : public fixture::TempEnvTest {
protected:
    std::filesystem::path writeFile(const char* name, int width, int height, int components,
                                    const jp2test::FileOptions& options = {})
    {
        const std::filesystem::path path = env.path(name);
        const Bytes pixels = jp2test::picture(width, height, components);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(jp2test::writeJpeg2000(path, pixels, width, height, components, options));
        return path;
    }

    void openReader(dKDUReadROI& reader, const std::filesystem::path& path)
    {
        // The hook is set before opening, so that anything reported from then on reaches the
        // fixture's list.
        reader.setErrorHook(&errors, &jp2test::Messages::handler);
        ASSERT_TRUE(reader.open(path.c_str()));
    }

    // The reader keeps a pointer to this list. Readers are locals of the test body and end before
    // the fixture does.
    jp2test::Messages errors;
};

struct RegionCase {
    int level;
    int tileWidth, tileHeight;
    int col, row;
    // Example: at level 0, tile 4,3 of 256 starts at 1024,768 in the 1100 x 900 image, so 76 x 132
    // pixels remain.
    int width, height; // the clipped region
};

TEST_F(RegionReaderTest, VirtualTilesEqualTheFullDecodeCropped)
{
    const auto path = writeFile("slide.jp2", 1100, 900, 3);
    dKDUReadROI reader;
    openReader(reader, path);
    EXPECT_EQ(reader.getWidth(), 1100);
    EXPECT_EQ(reader.getHeight(), 900);
    EXPECT_EQ(reader.getComponents(), 3);
    EXPECT_EQ(reader.getBitDepth(), 8);
    // The full resolution plus five halvings, so levels 0 to 5 can be read.
    EXPECT_EQ(reader.getResolutionCount(), 6);
    EXPECT_EQ(reader.getTileWidth(), 256);
    EXPECT_EQ(reader.getTileHeight(), 256);

    // Levels out of order, so the reader switches back and forth on one open code stream.
    const RegionCase cases[] = {
        {0, 256, 256, 0, 0, 256, 256},  {0, 256, 256, 4, 3, 76, 132}, {2, 256, 256, 1, 0, 19, 225},
        {1, 256, 256, 2, 1, 38, 194},   {0, 256, 512, 1, 1, 256, 388}, {2, 128, 64, 1, 3, 128, 33},
        {5, 256, 256, 0, 0, 34, 28},    {0, 300, 200, 2, 2, 300, 200}, {1, 256, 256, 0, 0, 256, 256},
    };
    // One full decode per level, made when a case first needs it and reused when the level
    // returns.
    jp2test::Decoded full[6];
    for (const RegionCase& c : cases) {
        if (!full[c.level].ok())
            full[c.level] = jp2test::decodeFile(path, c.level);
        ASSERT_TRUE(full[c.level].ok());
        reader.setLevel(c.level);
        reader.setTileWidth(c.tileWidth);
        reader.setTileHeight(c.tileHeight);
        // Level sizes round down: at level 5, 1100 / 32 = 34.4 gives 34 columns and 900 / 32 =
        // 28.1 gives 28 rows.
        EXPECT_EQ(reader.getLevelWidth(), 1100 >> c.level);
        EXPECT_EQ(reader.getLevelHeight(), 900 >> c.level);
        // Sized for an unclipped tile and filled with 0xEE, so writes behind a clipped region can
        // be seen.
        Bytes region(size_t(c.tileWidth) * c.tileHeight * 3, 0xEE);
        const int n = reader.readTile(c.col, c.row, region.data(), int(region.size()));
        ASSERT_EQ(n, c.width * c.height * 3) << "level " << c.level << " tile " << c.col << "," << c.row << "\n"
                                             << errors.all();
        EXPECT_EQ(jp2test::regionDifference(region, c.width, c.height, 3, full[c.level], c.col * c.tileWidth,
                                            c.row * c.tileHeight),
                  0)
            << "level " << c.level << " tile " << c.col << "," << c.row;
        // Nothing is written behind the clipped region.
        if (size_t(n) < region.size()) {
            // Rows are packed to the clipped width, so byte n is the first one not used: for the
            // 19 x 225 region that is byte 12825.
            EXPECT_EQ(region[size_t(n)], 0xEE);
        }
    }
    EXPECT_TRUE(errors.lines.empty()) << errors.all();
}

// One level's codec is kept from region to region: every virtual tile of a level, read in a
// scattered order, still equals the same window of the full decode, also after a request that
// failed and after the level changed and came back.
TEST_F(RegionReaderTest, ManyRegionsOfOneLevelEqualTheFullDecode)
{
    jp2test::FileOptions options;
    options.reversible = false;
    options.ratio = 10;
    const auto path = writeFile("kept.jp2", 900, 700, 3, options);
    dKDUReadROI reader;
    openReader(reader, path);
    reader.setTileWidth(128);
    reader.setTileHeight(128);
    // Level 1 comes twice, with level 0 between, to show that a level reads correctly after the
    // reader has left it.
    for (int level : {1, 0, 1}) {
        const jp2test::Decoded full = jp2test::decodeFile(path, level);
        ASSERT_TRUE(full.ok());
        reader.setLevel(level);
        // Rounded up to count partial tiles: 450 x 350 at level 1 gives 4 x 3 = 12 tiles, 900 x
        // 700 at level 0 gives 8 x 6 = 48.
        const int across = ((900 >> level) + 127) / 128, down = ((700 >> level) + 127) / 128;
        const int count = across * down;
        for (int k = 0; k < count; ++k) {
            // Stepping by 7 visits each tile exactly once, since 7 shares no factor with 12 or 48.
            // With 12 tiles the order starts 3, 10, 5, 0.
            const int t = (k * 7 + 3) % count; // 7 is prime to every count here
            const int col = t % across, row = t / across;
            const int w = std::min(128, (900 >> level) - col * 128), h = std::min(128, (700 >> level) - row * 128);
            Bytes region(128 * 128 * 3);
            if (k == count / 2) { // a refused request in between
                // 16 bytes hold no tile. The same tile is then read with a proper buffer, so the
                // refusal must not disturb the kept decoder.
                EXPECT_EQ(reader.readTile(col, row, region.data(), 16), -1);
            }
            ASSERT_EQ(reader.readTile(col, row, region.data(), int(region.size())), w * h * 3) << errors.all();
            EXPECT_EQ(jp2test::regionDifference(region, w, h, 3, full, col * 128, row * 128), 0)
                << "level " << level << " tile " << col << "," << row;
        }
    }
}

// A range of virtual tiles is one region: it equals the same window of the full decode, clipped
// at the right and bottom edges, with or without the coding library's threads, and a range that
// leaves the level or does not fit the buffer is refused.
TEST_F(RegionReaderTest, TileRangesEqualTheFullDecode)
{
    const auto path = writeFile("range.jp2", 1100, 900, 3);
    dKDUReadROI reader;
    openReader(reader, path);
    struct Range {
        // Both corners are inclusive, in virtual tiles of 256; width and height are the clipped
        // result in pixels.
        int level, threads, c0, r0, c1, r1, width, height;
    };
    // First row worked through: tiles 1,1 to 4,3 start at pixel 256,256 and would end at
    // 1280,1024, which is clipped to 1100 x 900, leaving 844 x 644.
    const Range ranges[] = {
        {0, 0, 1, 1, 4, 3, 844, 644}, // to both edges
        {2, 4, 0, 0, 1, 0, 275, 225}, // the whole level in two tiles
        {1, 2, 0, 0, 0, 0, 256, 256}, // one tile
        {0, 3, 2, 0, 3, 1, 512, 512}, // interior, after a change of threads
    };
    for (const Range& r : ranges) {
        const jp2test::Decoded full = jp2test::decodeFile(path, r.level);
        ASSERT_TRUE(full.ok());
        reader.setLevel(r.level);
        // The thread count changes between regions of an open file, and the pixels must still
        // match exactly.
        reader.setThreads(r.threads);
        Bytes region(size_t(r.width) * r.height * 3);
        int width = 0, height = 0;
        ASSERT_EQ(reader.readTiles(r.c0, r.r0, r.c1, r.r1, region.data(), int64_t(region.size()), width, height),
                  r.width * r.height * 3)
            << errors.all();
        EXPECT_EQ(width, r.width);
        EXPECT_EQ(height, r.height);
        EXPECT_EQ(jp2test::regionDifference(region, width, height, 3, full, r.c0 * 256, r.r0 * 256), 0)
            << "level " << r.level << " tiles " << r.c0 << "," << r.r0 << " to " << r.c1 << "," << r.r1;
    }
    EXPECT_TRUE(errors.lines.empty()) << errors.all();

    reader.setLevel(0);
    // Large enough for the whole level, so the refusals below come from the ranges and not from
    // lack of space.
    Bytes region(1100 * 900 * 3);
    int width = 0, height = 0;
    // Level 0 has columns 0 to 4 and rows 0 to 3. The cases are a column too far, a reversed
    // range, a negative column and a row too far.
    for (const Range& bad : {Range{0, 0, 0, 0, 5, 0}, Range{0, 0, 1, 0, 0, 0}, Range{0, 0, -1, 0, 0, 0},
                             Range{0, 0, 0, 0, 0, 4}}) {
        errors.lines.clear();
        EXPECT_EQ(reader.readTiles(bad.c0, bad.r0, bad.c1, bad.r1, region.data(), int64_t(region.size()), width,
                                   height),
                  -1);
        EXPECT_TRUE(errors.any(" dKDUReadROI: getRegion error: ")) << errors.all();
    }
    errors.lines.clear();
    // One byte less than the 786432 that 2 x 2 full tiles need.
    EXPECT_EQ(reader.readTiles(0, 0, 1, 1, region.data(), 512 * 512 * 3 - 1, width, height), -1);
    // The message names the first tile of the range.
    EXPECT_TRUE(errors.any(" dKDUReadROI: getRegion error: tile 0,0 needs")) << errors.all();
}

TEST_F(RegionReaderTest, IrreversibleFilesMatchWithinOneStep)
{
    jp2test::FileOptions options;
    options.reversible = false;
    options.ratio = 10;
    const auto path = writeFile("lossy.jp2", 700, 520, 3, options);
    dKDUReadROI reader;
    openReader(reader, path);
    for (int level : {0, 1, 3}) {
        const jp2test::Decoded full = jp2test::decodeFile(path, level);
        reader.setLevel(level);
        Bytes region(256 * 256 * 3);
        // Levels 0 and 1 read the second column, 256 and 94 pixels wide. Level 3 is only 87 pixels
        // wide, so it has just column 0.
        const int w = std::min(256, (700 >> level) - 256 * (level < 3 ? 1 : 0));
        const int col = level < 3 ? 1 : 0;
        const int h = std::min(256, 520 >> level);
        ASSERT_EQ(reader.readTile(col, 0, region.data(), int(region.size())), w * h * 3) << errors.all();
        const int difference = jp2test::regionDifference(region, w, h, 3, full, col * 256, 0);
        // Needed next to the upper bound: a negative result would otherwise pass as a difference
        // of at most one.
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, 1) << "level " << level;
    }
}

TEST_F(RegionReaderTest, MultiTileFilesAreReadAcrossTiles)
{
    jp2test::FileOptions options;
    // The file's tiles of 200 x 150 do not line up with the virtual tiles of 256, so one region
    // has to be put together from several of them.
    options.tileWidth = 200;
    options.tileHeight = 150;
    options.resolutions = 4;
    const auto path = writeFile("tiled.jp2", 640, 480, 1, options);
    dKDUReadROI reader;
    openReader(reader, path);
    EXPECT_EQ(reader.getComponents(), 1);
    for (int level : {0, 1, 0}) {
        const jp2test::Decoded full = jp2test::decodeFile(path, level);
        reader.setLevel(level);
        const int row = level == 0 ? 1 : 0;
        for (int col = 0; col < 2; ++col) {
            Bytes region(256 * 256);
            const int w = std::min(256, (640 >> level) - col * 256);
            const int h = std::min(256, (480 >> level) - row * 256);
            ASSERT_EQ(reader.readTile(col, row, region.data(), int(region.size())), w * h) << errors.all();
            EXPECT_EQ(jp2test::regionDifference(region, w, h, 1, full, col * 256, row * 256), 0);
        }
    }
}

TEST_F(RegionReaderTest, SixteenBitSamplesAreScaledToBytes)
{
    const std::filesystem::path path = env.path("deep.jp2");
    const Bytes pixels = jp2test::grey16(300, 200);
    jp2test::FileOptions options;
    options.bits = 16;
    ASSERT_TRUE(jp2test::writeJpeg2000(path, pixels, 300, 200, 1, options));
    dKDUReadROI reader;
    openReader(reader, path);
    EXPECT_EQ(reader.getBitDepth(), 16);
    Bytes region(256 * 256);
    // One byte per sample although the file holds two: 300 - 256 = 44 columns by 200 rows.
    ASSERT_EQ(reader.readTile(1, 0, region.data(), int(region.size())), 44 * 200);
    for (int y = 0; y < 200; y += 37)
        for (int x = 0; x < 44; x += 11) {
            uint16_t v;
            // Copied with memcpy because the samples lie in a byte buffer, which must not be read
            // through a uint16_t pointer.
            std::memcpy(&v, &pixels[(size_t(y) * 300 + 256 + x) * 2], 2);
            // The high byte is kept and the low one dropped, without rounding: 0x12FF becomes
            // 0x12.
            EXPECT_EQ(region[size_t(y) * 44 + x], v >> 8);
        }
}

TEST_F(RegionReaderTest, MatchesTheCommandLineDecoder)
{
    const std::string compressTool = jp2test::findTool("opj_compress");
    const std::string decompressTool = jp2test::findTool("opj_decompress");
    // The tools are separate programs, so a machine without them skips the comparison and does not
    // fail.
    if (compressTool.empty() || decompressTool.empty())
        GTEST_SKIP() << "opj_compress / opj_decompress not installed";
    const Bytes pixels = jp2test::picture(900, 700);
    const auto input = env.path("in.ppm");
    const auto file = env.path("tool.jp2");
    const auto output = env.path("out.ppm");
    ASSERT_TRUE(jp2test::writePnm(input, pixels, 900, 700, 3));
    // Paths are quoted because std::system hands the line to a shell. The options ask for 4
    // resolutions, the irreversible transform and a ratio of 8.
    const std::string encode = fixture::shellQuoted(compressTool) + " -i " + fixture::shellQuoted(input.string()) +
                               " -o " + fixture::shellQuoted(file.string()) + " -n 4 -I -r 8 > /dev/null 2>&1";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    // -r 1 drops one resolution, so the output is 450 x 350 and matches the reader's level 1.
    const std::string decode = fixture::shellQuoted(decompressTool) + " -i " + fixture::shellQuoted(file.string()) +
                               " -o " + fixture::shellQuoted(output.string()) + " -r 1 > /dev/null 2>&1";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const jp2test::Decoded reference = jp2test::readPnm(output);
    ASSERT_EQ(reference.width, 450);
    ASSERT_EQ(reference.height, 350);

    dKDUReadROI reader;
    openReader(reader, file);
    reader.setLevel(1);
    Bytes region(256 * 256 * 3);
    // Tile 1,1 is the corner: 450 - 256 = 194 columns and 350 - 256 = 94 rows.
    ASSERT_EQ(reader.readTile(1, 1, region.data(), int(region.size())), 194 * 94 * 3) << errors.all();
    const int difference = jp2test::regionDifference(region, 194, 94, 3, reference, 256, 256);
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 1);
}

TEST_F(RegionReaderTest, BadRequestsAreErrors)
{
    const auto path = writeFile("small.jp2", 600, 400, 3);
    dKDUReadROI reader;
    openReader(reader, path);
    Bytes region(256 * 256 * 3);

    struct Bad {
        int level, col, row, size;
    };
    // At 600 x 400, level 0 has 3 x 2 tiles and level 2, 150 x 100, a single one. The last two
    // cases are a buffer of 100 bytes and a level that the file does not have.
    for (Bad b : {Bad{0, 3, 0, 0}, Bad{0, 0, 2, 0}, Bad{0, -1, 0, 0}, Bad{2, 1, 0, 0}, Bad{0, 0, 0, 100},
                  Bad{6, 0, 0, 0}}) {
        errors.lines.clear();
        reader.setLevel(b.level);
        EXPECT_EQ(reader.readTile(b.col, b.row, region.data(), b.size), -1)
            << b.level << " " << b.col << "," << b.row << " " << b.size;
        // Exactly one message for a failed request, not one from every layer it passes through.
        ASSERT_EQ(errors.lines.size(), 1u);
        EXPECT_TRUE(errors.any(" dKDUReadROI: getRegion error: ")) << errors.all();
    }
    // Levels outside 0 to 17 are ignored; the reader still works afterwards.
    reader.setLevel(0);
    reader.setLevel(18);
    reader.setLevel(-1);
    // Level 6 was taken by setLevel above and failed at the read, whereas 18 and -1 leave the
    // level as it was.
    EXPECT_EQ(reader.getLevel(), 0);
    // The last tile, 600 - 512 = 88 by 400 - 256 = 144, reads normally after all the refusals.
    EXPECT_EQ(reader.readTile(2, 1, region.data(), int(region.size())), 88 * 144 * 3);
}

TEST_F(RegionReaderTest, FilesItCannotReadAreRefusedWithoutAMessage)
{
    jp2test::FileOptions raw;
    // A bare code stream without the JP2 boxes around it.
    raw.jp2 = false;
    const auto codestream = writeFile("raw.j2k", 64, 64, 3, raw);
    const auto garbage = env.path("garbage.jp2");
    ASSERT_TRUE(fixture::writeFile(garbage, std::string(5000, 'x')));
    const auto empty = env.path("empty.jp2");
    ASSERT_TRUE(fixture::writeFile(empty, ""));
    // Five components do not fit the reader's four channels.
    const std::filesystem::path five = env.path("five.jp2");
    {
        opj_image_cmptparm_t parameters[5] = {};
        for (auto& p : parameters) {
            p.dx = p.dy = 1;
            p.w = p.h = 64;
            p.prec = 8;
        }
        OpjImagePtr wide(opj_image_create(5, parameters, OPJ_CLRSPC_UNSPECIFIED));
        // opj_image_create takes only the component sizes; the image area has to be set by hand or
        // it stays empty.
        wide->x1 = wide->y1 = 64;
        for (int c = 0; c < 5; ++c)
            for (int k = 0; k < 64 * 64; ++k)
                wide->comps[c].data[k] = (k + c * 40) % 256;
        opj_cparameters_t cp;
        opj_set_default_encoder_parameters(&cp);
        cp.tcp_numlayers = 1;
        cp.cp_disto_alloc = 1;
        cp.tcp_mct = 0;
        OpjCodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
        ASSERT_TRUE(opj_setup_encoder(codec.get(), &cp, wide.get()));
        // Declared in the inner block, so the file is closed and complete before the reader opens
        // it below.
        OpjStreamPtr stream(opj_stream_create_default_file_stream(five.c_str(), OPJ_FALSE));
        ASSERT_TRUE(opj_start_compress(codec.get(), wide.get(), stream.get()) && opj_encode(codec.get(), stream.get())
                    && opj_end_compress(codec.get(), stream.get()));
    }
    for (const auto& path : {codestream, garbage, empty, five, env.path("missing.jp2")}) {
        dKDUReadROI reader;
        reader.setErrorHook(&errors, &jp2test::Messages::handler);
        EXPECT_FALSE(reader.open(path.c_str())) << path;
        // Room for a full tile of four channels, so the -1 cannot be due to the buffer size.
        Bytes region(256 * 256 * 4);
        EXPECT_EQ(reader.readTile(0, 0, region.data(), int(region.size())), -1);
    }
    dKDUReadROI unopened;
    // A reader that was never opened answers with zero and does not fail.
    EXPECT_EQ(unopened.getWidth(), 0);
    EXPECT_FALSE(unopened.open(nullptr));
}

TEST_F(RegionReaderTest, TruncatedFilesFailCleanlyEveryTime)
{
    const auto path = writeFile("whole.jp2", 800, 600, 3);
    auto bytes = fixture::readFile(path);
    ASSERT_TRUE(bytes);
    const auto cut = env.path("cut.jp2");
    // The first third keeps the start of the file, so the header may still be readable while later
    // data is gone.
    ASSERT_TRUE(fixture::writeFile(cut, bytes->substr(0, bytes->size() / 3)));
    dKDUReadROI reader;
    reader.setErrorHook(&errors, &jp2test::Messages::handler);
    if (!reader.open(cut.c_str()))
        return; // refusing the header is fine too
    Bytes region(256 * 256 * 3);
    // Repeated on one reader: an earlier failure must not turn a later read into a partial result.
    // Only -1 or a complete tile is accepted.
    for (int k = 0; k < 3; ++k) {
        const int n = reader.readTile(1, 1, region.data(), int(region.size()));
        EXPECT_TRUE(n == -1 || n == 256 * 256 * 3) << n;
        if (n == -1) {
            EXPECT_TRUE(errors.any(" dKDUReadROI: getRegion error: ")) << errors.all();
        }
    }
}

TEST_F(RegionReaderTest, MessagesCarryThePrefixAndAreCut)
{
    dKDUReadROI reader;
    // Without a hook the message has nowhere to go and the call does nothing.
    reader.message("no hook: %d", 1); // nothing happens
    reader.setErrorHook(&errors, &jp2test::Messages::handler);
    reader.message("getRegion error: %s", "kit text");
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_EQ(errors.lines[0], " dKDUReadROI: getRegion error: kit text");
    reader.message("%s", std::string(3000, 'k').c_str());
    ASSERT_EQ(errors.lines.size(), 2u);
    // The limit counts the whole line as the hook receives it, prefix included, not just the 3000
    // characters passed in.
    EXPECT_EQ(errors.lines[1].size(), 2047u);
    // A null format is ignored: the number of lines stays at two.
    reader.message(nullptr);
    EXPECT_EQ(errors.lines.size(), 2u);
}

} // namespace
