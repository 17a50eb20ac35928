// Plain JPEG and PPM images as slides and composite items: the PPM header rules, the band
// layout, decoded blocks against libjpeg's own decode, restarts of a JPEG read out of order,
// the layer order of composite items, ICC profiles in APP2 markers and the label blob of a
// JPEG 2000 file.
#include "LocalTestSupport.h"

#include "codec/CompressionTypes.h"
#include "codec/IccMarkers.h"
#include "jp2/JP2.h"
#include "local/cPPMFile.h"
#include "testing/PictureWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csetjmp>
#include <cstring>
#include <map>
#include <utility>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

// Each test writes its own input files under the paths that `env` hands out, then opens them
// through the library and compares the result with what was written.
class ItemsTest : public fixture::TempEnvTest {
protected:
    // Builds the same coordinate-based picture for a given size each time. One channel gives a
    // grey image, whose pixels read back with three equal values.
    fixture::Image pattern(int w, int h, int channels = 3)
    {
        return fixture::Image::generate(w, h, [](int x, int y) { return fixture::patternAt(x, y); }, channels);
    }
};

// The block of (column, row) must hold the image's pixels at that tile; grey images come out
// with equal channels.
void expectBlockEquals(const uint8_t* block, const cImageLevel& level, const fixture::Image& image, int column,
                       int row)
{
    // A tile at the right or bottom edge reaches past the picture, so both loops stop at the
    // picture's edge and the padding is not compared. With tiles 2048 wide and a picture 2100
    // wide, column 1 has 52 columns to check.
    for (int y = 0; y < level.tileHeight; ++y) {
        const int iy = row * level.tileHeight + y;
        if (iy >= image.height)
            break;
        for (int x = 0; x < level.tileWidth; ++x) {
            const int ix = column * level.tileWidth + x;
            if (ix >= image.width)
                break;
            // Rows lie a full tile width apart with three bytes per pixel, also for grey sources
            // and for tiles that are partly filled.
            const uint8_t* p = block + (static_cast<size_t>(y) * level.tileWidth + x) * 3;
            const fixture::Rgb want = image.at(ix, iy);
            // A failed assertion returns from this helper but not from the test that called it, so
            // the first wrong pixel is reported and the caller goes on.
            ASSERT_EQ((fixture::Rgb{p[0], p[1], p[2]}), want) << "tile " << column << "," << row << " at " << x << ","
                                                              << y;
        }
    }
}

// ---- PPM header ----

struct HeaderCase {
    const char* name;
    std::string bytes;
    const char* message; // null: opens
};

// The pixel filler 0x20 is also the space character. A header parser that skips more than one byte
// after the maximum would therefore swallow pixels, which the data offset check in the table test
// shows.
std::string ppmWith(const std::string& header, size_t pixelBytes)
{
    return header + std::string(pixelBytes, '\x20');
}

TEST_F(ItemsTest, PpmHeaderTable)
{
    // The texts are compared whole, so the numbers in them are part of the contract. In "short
    // pixels" the header takes 11 bytes and 23 follow, hence 34, while 4 x 2 pixels of three bytes
    // need 24. In "no byte after max" the comment pads the file to exactly 256 bytes (8 + 244 +
    // 4), so the last digit of the maximum is the last byte.
    const HeaderCase cases[] = {
        {"plain", ppmWith("P6\n4 2\n255\n", 24), nullptr},
        {"comment between width and height", ppmWith("P6 4 # the width\n 2\n255\n", 24), nullptr},
        {"max 256", ppmWith("P6\n4 2\n256\n", 24), "PPM: invalid max color value: 256"},
        {"max 0", ppmWith("P6\n4 2\n0\n", 24), "PPM: invalid max color value: 0"},
        {"grey magic", ppmWith("P5\n4 2\n255\n", 8), "PPM: not a PPM file"},
        {"short header", "P6\n4 2\n", "PPM: header read failed, errno=0"},
        {"width 0", ppmWith("P6\n0 2\n255\n", 24), "PPM: invalid image width: 0"},
        {"no width", ppmWith("P6\n#only a comment\n", 24), "PPM: invalid header (1)"},
        {"height -3", ppmWith("P6\n4 -3\n255\n", 24), "PPM: invalid image height: -3"},
        {"no byte after max", "P6\n4 2\n#" + std::string(256 - 12, '-') + "\n255", "PPM: invalid header (3)"},
        {"short pixels", ppmWith("P6\n4 2\n255\n", 23), "PPM: file length invalid: 34 (4 x 2 = 24)"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = env.path("h.ppm");
        ASSERT_TRUE(fixture::writeFile(path, c.bytes));
        cPPMFile ppm;
        const bool opened = ppm.readPPM(path.c_str());
        // A null message marks a file that must open; any other case must fail with exactly that
        // text.
        if (!c.message) {
            EXPECT_TRUE(opened) << ppm.message();
            EXPECT_EQ(ppm.width(), 4);
            EXPECT_EQ(ppm.height(), 2);
            // The pixels (here all 0x20) start right after the byte that ends the maximum.
            EXPECT_EQ(ppm.dataOffset(), static_cast<int64_t>(c.bytes.size() - 24));
            // One row is 4 pixels of three bytes. Rows count from 0, so with a height of 2 row 1
            // is the last valid one and row 2 is refused.
            uint8_t row[12];
            EXPECT_TRUE(ppm.readPPMRow(row, 1));
            EXPECT_FALSE(ppm.readPPMRow(row, 2));
            EXPECT_STREQ(ppm.message(), "PPM: invalid row: 2 (height=2)");
        } else {
            EXPECT_FALSE(opened);
            // The message has to be compared before the next call, because the refused row read
            // below replaces it with its own text.
            EXPECT_STREQ(ppm.message(), c.message);
            uint8_t row[12];
            // A refused header leaves the reader without an open file, so even row 0, which would
            // lie inside the picture, cannot be read.
            EXPECT_FALSE(ppm.readPPMRow(row, 0));
            EXPECT_STREQ(ppm.message(), "PPM: no file open");
        }
    }
}

TEST_F(ItemsTest, BadPpmFailsTheOpenWithTheReadersText)
{
    const auto path = env.path("bad.ppm");
    ASSERT_TRUE(fixture::writeFile(path, ppmWith("P6\n4 2\n256\n", 24)));
    LoggingContext log;
    Slide slide(path);
    EXPECT_FALSE(slide->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 128);
    // The reader's own text must survive inside the logged error, which may have other words
    // around it.
    EXPECT_NE(log.errorText().find("PPM: invalid max color value: 256"), std::string::npos) << log.errorText();
    // A failed open must leave no level behind that a caller could try to read.
    EXPECT_EQ(slide->levelEntryCount, 0);
}

// ---- Band layout ----

TEST_F(ItemsTest, TallItemsAreReadInBandsOf64Rows)
{
    // The height decides the layout: up to 2048 rows form one tile as high as the picture, and one
    // row more switches to bands of 64. For 2049 rows that is 32 full bands plus one band holding
    // a single row, 33 in all. Widths are cut at 2048, so 2100 gives a second tile with 52 used
    // columns.
    const struct {
        int width, height, tileWidth, tileHeight, across, down;
    } cases[] = {
        {10, 2049, 10, 64, 1, 33},
        {10, 2048, 10, 2048, 1, 1},
        {2100, 5, 2048, 5, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto path = env.path("s.ppm");
        ASSERT_TRUE(fixture::writePpm(path, pattern(c.width, c.height)));
        LoggingContext log;
        Slide slide(path);
        ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
        const cImageLevel& level = slide->levels[0];
        EXPECT_EQ(level.tileWidth, c.tileWidth);
        EXPECT_EQ(level.tileHeight, c.tileHeight);
        EXPECT_EQ(level.tilesAcross, c.across);
        EXPECT_EQ(level.tilesDown, c.down);
        EXPECT_EQ(slide->compType, kov_c_ppm);
        EXPECT_STREQ(slide->compCodec.c_str(), "PPM");
        EXPECT_EQ(slide->compQuality, 100);
    }
}

// ---- Pixels ----

struct Collected {
    // Tiles by (column, row). The map owns the blocks and frees them when it is cleared or
    // destroyed; a tile delivered twice would replace the earlier block, so the size counts
    // distinct tiles.
    std::map<std::pair<int, int>, std::unique_ptr<uint8_t[]>> tiles;
    // Static, so that its address can be registered as the callback; the collecting object comes
    // back as the first argument.
    static bool take(void* object, void*, int, int column, int row, uint8_t* pixels, int)
    {
        // The receiver takes over the block here. It must have been allocated with new[], since
        // the unique_ptr releases it with delete[].
        static_cast<Collected*>(object)->tiles[{column, row}].reset(pixels);
        return true;
    }
};

TEST_F(ItemsTest, PpmBlocksHoldTheFilesPixels)
{
    // Wider than one tile but low enough to stay a single band, so one read of the file covers
    // exactly two tiles.
    const fixture::Image image = pattern(2100, 150);
    const auto path = env.path("p.ppm");
    ASSERT_TRUE(fixture::writePpm(path, image));
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_EQ(slide->width, 2100);
    EXPECT_EQ(slide->height, 150);
    const cImageLevel& level = slide->levels[0];
    ASSERT_EQ(level.tilesAcross, 2);
    Collected collected;
    // Registered before the first read, because the neighbouring tiles are handed out while the
    // requested one is being fetched.
    slide->setBlockCallback(&collected, nullptr, &Collected::take);
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    // Asks for column 1, the narrow right tile, so that the full tile at column 0 is the one left
    // for the callback.
    ASSERT_TRUE(slide->getBlock(log.context, 0, 1, 0, block, size)) << log.errorText();
    // The block has the size of a whole tile even though just 52 of its columns carry picture
    // data.
    EXPECT_EQ(size, level.tileWidth * 3 * level.tileHeight);
    expectBlockEquals(block.get(), level, image, 1, 0);
    // The other tile of the band went to the callback.
    ASSERT_EQ(collected.tiles.size(), 1u);
    ASSERT_TRUE(collected.tiles.count({0, 0}));
    expectBlockEquals(collected.tiles[{0, 0}].get(), level, image, 0, 0);
}

TEST_F(ItemsTest, JpegBlocksEqualLibjpegsDecode)
{
    // Grey is tested as well because the file then has one sample per pixel while the blocks still
    // carry three.
    for (int channels : {3, 1}) {
        SCOPED_TRACE(channels);
        const auto path = env.path(channels == 3 ? "colour.jpg" : "grey.jpg");
        // 2200 rows are more than 2048, so the picture is split into 64-row bands: 35 of them, the
        // last starting at row 2176 and holding 24 rows.
        ASSERT_TRUE(fixture::writeJpeg(path, pattern(2100, 2200, channels), 85));
        // JPEG loses detail, so the blocks are compared with a separate decode of the same file
        // and not with the pattern that was encoded.
        const auto decoded = fixture::decodeJpeg(*fixture::readFile(path));
        ASSERT_TRUE(decoded);

        LoggingContext log;
        Slide slide(path);
        ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
        EXPECT_EQ(slide->compType, kov_c_jpeg);
        EXPECT_STREQ(slide->compCodec.c_str(), "JPEG");
        EXPECT_EQ(slide->samplesPerPixel, channels);
        const cImageLevel& level = slide->levels[0];
        ASSERT_EQ(level.tileHeight, 64);
        ASSERT_EQ(level.tilesAcross, 2);
        Collected collected;
        slide->setBlockCallback(&collected, nullptr, &Collected::take);

        std::unique_ptr<uint8_t[]> block;
        int size = 0;
        // A band below the decoder: the bands above go to the callback on the way.
        ASSERT_TRUE(slide->getBlock(log.context, 0, 1, 3, block, size)) << log.errorText();
        expectBlockEquals(block.get(), level, *decoded, 1, 3);
        // Bands 0, 1 and 2 give two tiles each, and band 3 gives the one tile that was not asked
        // for: 3 x 2 + 1 = 7.
        EXPECT_EQ(collected.tiles.size(), 7u);
        expectBlockEquals(collected.tiles[{0, 2}].get(), level, *decoded, 0, 2);
        // The last band, short of a full tile.
        block.reset();
        ASSERT_TRUE(slide->getBlock(log.context, 0, 0, level.tilesDown - 1, block, size)) << log.errorText();
        expectBlockEquals(block.get(), level, *decoded, 0, level.tilesDown - 1);
        // A band above the decoder restarts from the start of the file.
        block.reset();
        // The run down to the last band has filled the map, so it is emptied to count just what
        // the restart delivers.
        collected.tiles.clear();
        ASSERT_TRUE(slide->getBlock(log.context, 0, 0, 1, block, size)) << log.errorText();
        expectBlockEquals(block.get(), level, *decoded, 0, 1);
        // Band 0 is decoded again on the way and gives two tiles, and band 1 gives the neighbour
        // of the requested one: 2 + 1 = 3.
        EXPECT_EQ(collected.tiles.size(), 3u);
    }
}

TEST_F(ItemsTest, AJpegNamedAsATiffFailsSayingWhatTheFileHolds)
{
    // The extension picks the reader before the content is looked at, and its case does not
    // matter.
    for (const char* name : {"photo.tif", "photo.TIFF", "photo.kvd"}) {
        SCOPED_TRACE(name);
        const auto path = env.path(name);
        ASSERT_TRUE(fixture::writeJpeg(path, pattern(300, 200, 3), 85));
        LoggingContext log;
        Slide slide(path);
        // The name says TIFF: the TIFF reader takes it, and refuses it.
        EXPECT_FALSE(slide->open(log.context, false));
        EXPECT_EQ(log.errorCode(), 100);
        // The whole text is compared, so the path, the punctuation and the reason all have to stay
        // as they are.
        EXPECT_EQ(log.errorText(), "cKov:File " + path.string() +
                                       "(0) open failed, error=0: the file holds a JPEG picture, not a TIFF");
    }
    // The same picture under its own name opens.
    const auto jpeg = env.path("photo.jpg");
    ASSERT_TRUE(fixture::writeJpeg(jpeg, pattern(300, 200, 3), 85));
    LoggingContext log;
    Slide slide(jpeg);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    EXPECT_EQ(slide->compType, kov_c_jpeg);
}

TEST_F(ItemsTest, TruncatedJpegFailsCleanly)
{
    const auto path = env.path("cut.jpg");
    const std::string whole = fixture::encodeJpeg(pattern(300, 300), 85);
    // Half of the file still holds the complete header, so the open succeeds and the damage shows
    // when the pixels are decoded.
    ASSERT_TRUE(fixture::writeFile(path, whole.substr(0, whole.size() / 2)));
    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    std::unique_ptr<uint8_t[]> block;
    int size = 0;
    EXPECT_FALSE(slide->getBlock(log.context, 0, 0, 0, block, size));
    EXPECT_EQ(log.errorCode(), 208);
    // On failure the caller's pointer stays empty, so a partly decoded tile is not handed out.
    EXPECT_FALSE(block);
    // Asking again restarts and fails the same way.
    EXPECT_FALSE(slide->getBlock(log.context, 0, 0, 0, block, size));
    EXPECT_EQ(log.errorCode(), 208);

    const auto header = env.path("header.jpg");
    // Forty bytes do not hold a complete JPEG header, so this file fails at the open, with a code
    // of its own, and not at the first block.
    ASSERT_TRUE(fixture::writeFile(header, whole.substr(0, 40)));
    Slide broken(header);
    EXPECT_FALSE(broken->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 129);
    EXPECT_NE(log.errorText().find("JPEG decompression initialization failed"), std::string::npos);
    EXPECT_EQ(broken->levelEntryCount, 0);
}

// ---- Composite items ----

TEST_F(ItemsTest, CompositeItemsFormLayersInOrder)
{
    ASSERT_TRUE(fixture::writePpm(env.path("a.ppm"), pattern(100, 80)));
    ASSERT_TRUE(fixture::writeJpeg(env.path("b.jpg"), pattern(100, 80)));
    ASSERT_TRUE(fixture::writePpm(env.path("c.ppm"), pattern(100, 80)));
    // Each item line gives the file, then y, then x: "b.jpg 0 100" lands at x offset 100, as
    // checked below. Items ahead of the first "layer" line belong to layer 0.
    ASSERT_TRUE(fixture::writeFile(env.path("ok.ktc"), "a.ppm 0 0\nb.jpg 0 100\nlayer 1\nc.ppm 0 0\n"));
    LoggingContext log;
    Slide slide(env.path("ok.ktc"));
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    ASSERT_EQ(slide->layerCount, 2);
    // Levels lie in one list across the layers. Layer 0 takes entries 0 and 1, so layer 1 begins
    // at entry 2.
    EXPECT_EQ(slide->layers[0].levelCount, 2);
    EXPECT_EQ(slide->layers[1].zoff, 1);
    EXPECT_EQ(slide->layers[1].firstLevel, 2);
    EXPECT_EQ(slide->levels[1].xoff, 100);
    // Two pictures of 100 columns side by side make 200.
    EXPECT_EQ(slide->width, 200);
    EXPECT_EQ(slide->depth, 2);

    // Gaps between layer numbers are not the problem here, going back from 2 to 1 is: layers must
    // be listed with rising z.
    ASSERT_TRUE(fixture::writeFile(env.path("bad.ktc"), "a.ppm 0 0\nlayer 2\nb.jpg 0 0\nlayer 1\nc.ppm 0 0\n"));
    Slide bad(env.path("bad.ktc"));
    EXPECT_FALSE(bad->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 161);
    EXPECT_NE(log.errorText().find("but layers out of order"), std::string::npos) << log.errorText();

    // The refusal names the last layer's number and then the item's z.
    ASSERT_TRUE(fixture::writeFile(env.path("late.ktc"),
                                   "a.ppm 0 0\nlayer 2\nb.jpg 0 0\nlayer 5\nc.ppm 0 0\nlayer 3\na.ppm 0 0\n"));
    Slide late(env.path("late.ktc"));
    EXPECT_FALSE(late->open(log.context, false));
    EXPECT_EQ(log.errorCode(), 161);
    // The layers at z 0, 2 and 5 are numbered 0, 1 and 2. The refused item has z 3, so the text
    // reads 2 vs 3 and not 5 vs 3.
    EXPECT_NE(log.errorText().find("layers out of order (2 vs 3)"), std::string::npos) << log.errorText();
}

// ---- ICC markers ----

struct Compressed {
    // The compressor keeps a pointer to `err`, so both live in one object that must not be copied
    // or moved while in use.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // libjpeg allocates this buffer and leaves it to the caller, who has to release it with free.
    unsigned char* out = nullptr;
    unsigned long length = 0;
};

// A 16 x 16 JPEG carrying the profile.
std::string jpegWithProfile(const std::vector<uint8_t>& profile)
{
    Compressed c;
    // The error manager must be in place before the create call, which may already report through
    // it.
    c.cinfo.err = jpeg_std_error(&c.err);
    jpeg_create_compress(&c.cinfo);
    jpeg_mem_dest(&c.cinfo, &c.out, &c.length);
    c.cinfo.image_width = 16;
    c.cinfo.image_height = 16;
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that has to be set first.
    jpeg_set_defaults(&c.cinfo);
    jpeg_start_compress(&c.cinfo, TRUE);
    // Application markers belong after the start of compression and before the first scanline; at
    // any other point libjpeg refuses them.
    writeIccProfile(&c.cinfo, profile.data(), static_cast<unsigned>(profile.size()));
    std::vector<uint8_t> row(48, 128);
    while (c.cinfo.next_scanline < 16) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c.cinfo, &r, 1);
    }
    // Finishing flushes the last bytes and sets the final buffer and length, so neither may be
    // read earlier.
    jpeg_finish_compress(&c.cinfo);
    jpeg_destroy_compress(&c.cinfo);
    std::string bytes(reinterpret_cast<char*>(c.out), c.length);
    std::free(c.out);
    return bytes;
}

// The ICC markers of a stream: (sequence, count) of each.
std::vector<std::pair<int, int>> iccMarkersOf(const std::string& jpeg, std::vector<uint8_t>* profile, bool* read)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so this helper is meant for
    // streams whose header is known to be readable.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    // libjpeg drops application markers unless told to keep them, so this has to come before the
    // header is read.
    saveIccMarkers(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    std::vector<std::pair<int, int>> markers;
    // The list is in file order. A marker starts with "ICC_PROFILE" and a zero byte, 12 bytes
    // together, so byte 12 is its sequence number, counted from 1, and byte 13 the total.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (isIccMarker(m))
            markers.emplace_back(m->data[12], m->data[13]);
    JOCTET* data = nullptr;
    unsigned length = 0;
    *read = readIccProfile(&cinfo, &data, &length);
    // Without a complete profile the caller's vector is left as it was, so the flag has to be
    // checked before the vector is used.
    if (*read)
        profile->assign(data, data + length);
    // The profile was handed over as a malloc block and has been copied by now. If none was given
    // the pointer is still null, which free accepts.
    std::free(data);
    jpeg_destroy_decompress(&cinfo);
    return markers;
}

TEST_F(ItemsTest, LargeProfileTravelsInTwoMarkers)
{
    // One marker carries at most 65519 profile bytes: 65535, less 2 for the length field and 14
    // for the ICC header. 70000 bytes therefore split into 65519 and 4481.
    std::vector<uint8_t> profile(70000);
    // The first term repeats every 256 bytes; the slowly growing second one breaks that, so pieces
    // joined in the wrong order or shifted would not compare equal.
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string jpeg = jpegWithProfile(profile);
    std::vector<uint8_t> back;
    bool read = false;
    const auto markers = iccMarkersOf(jpeg, &back, &read);
    EXPECT_EQ(markers, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    ASSERT_TRUE(read);
    EXPECT_EQ(back, profile);

    // The opener keeps the profile of a plain JPEG.
    ASSERT_TRUE(fixture::writeFile(env.path("icc.jpg"), jpeg));
    LoggingContext log;
    Slide slide(env.path("icc.jpg"));
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    ASSERT_EQ(slide->iccProfileLength, 70000);
    EXPECT_EQ(std::memcmp(slide->iccProfile.get(), profile.data(), profile.size()), 0);
}

TEST_F(ItemsTest, IncompleteMarkerSetsGiveNoProfile)
{
    // Three markers written, then the middle one renamed to APP3 so that 1 and 3 of 3 remain.
    std::vector<uint8_t> profile(2 * 65519 + 10, 0x5a);
    std::string jpeg = jpegWithProfile(profile);
    std::vector<uint8_t> back;
    bool read = false;
    // The untouched stream is checked first, so that the later failure can be put down to the
    // renamed marker alone.
    ASSERT_EQ(iccMarkersOf(jpeg, &back, &read).size(), 3u);
    EXPECT_TRUE(read);
    size_t at = 0;
    int seen = 0;
    // Searching from one past the last hit moves on to the next marker. The profile is filled with
    // 0x5a, so the signature cannot turn up inside the data.
    while ((at = jpeg.find("ICC_PROFILE", at + 1)) != std::string::npos) {
        // The signature follows the bytes FF, marker code and a two-byte length, so the code sits
        // three bytes before it. Changing E2 to E3 leaves the length intact and the stream still
        // parses.
        if (++seen == 2)
            jpeg[at - 3] = static_cast<char>(0xE3);
    }
    ASSERT_EQ(seen, 3);
    const auto markers = iccMarkersOf(jpeg, &back, &read);
    EXPECT_EQ(markers, (std::vector<std::pair<int, int>>{{1, 3}, {3, 3}}));
    // The remaining markers still announce three parts, so a gap must give no profile at all and
    // not a shortened one.
    EXPECT_FALSE(read);
}

// ---- The label blob of a JPEG 2000 file ----

TEST_F(ItemsTest, Jp2SlideBlobBecomesALandscapeLabel)
{
    const auto path = env.path("blob.jp2");
    {
        // The inner scope lets go of the JP2 object before the file is read back and extended
        // below.
        JP2Ptr jp2(JP2::create(path.c_str()));
        ASSERT_TRUE(jp2);
        jp2->setWidth(256);
        jp2->setHeight(256);
        jp2->setTileWidth(256);
        jp2->setTileHeight(256);
        jp2->setQuality(85);
        const fixture::Image base = pattern(256, 256);
        ASSERT_GT(jp2->compressTile(0, 0, base.pixels.data(), static_cast<int>(base.pixels.size())), 0);
    }
    // A portrait picture, 100 wide and 300 high, in an "iSth" box after the code stream.
    const std::string picture =
        fixture::encodeJpeg(fixture::Image::generate(100, 300, fixture::labelPixel), 90);
    // A box begins with eight bytes: a four-byte length and a four-byte type.
    std::string box(8, '\0');
    // The length counts the box header as well as the picture.
    const uint32_t length = static_cast<uint32_t>(picture.size() + 8);
    // Written with the high byte first, as JP2 boxes require: 0x00001234 becomes 00 00 12 34.
    for (int i = 0; i < 4; ++i)
        box[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xff);
    std::memcpy(&box[4], "iSth", 4);
    std::string file = *fixture::readFile(path);
    ASSERT_TRUE(fixture::writeFile(path, file + box + picture));

    LoggingContext log;
    Slide slide(path);
    ASSERT_TRUE(slide->open(log.context, false)) << log.errorText();
    ASSERT_TRUE(slide->label.isPresent());
    // The portrait picture of 100 x 300 comes out turned on its side, so width and height are
    // swapped.
    EXPECT_EQ(slide->label.width, 300);
    EXPECT_EQ(slide->label.height, 100);
    ASSERT_TRUE(slide->label.pixels);
    // Copied now, because the pixels are released below and the second read is compared with them.
    const std::vector<uint8_t> first(slide->label.pixels.get(), slide->label.pixels.get() + 300 * 100 * 3);

    // The cache takes the pixels and may let them go: the label is read from the blob again.
    slide->label.pixels.reset();
    std::unique_ptr<uint8_t[]> again;
    int w = 300, h = 100;
    ASSERT_TRUE(slide->getLabel(log.context, again, w, h)) << log.errorText();
    ASSERT_EQ(w, 300);
    ASSERT_EQ(h, 100);
    // The second read must repeat the turn as well, so the bytes are compared and not just the
    // size.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), again.get()));
}

} // namespace
