// Writing JP2 files: the layout written, the tile index, the tile size rule, refusals, and
// files that read back tile by tile equal to a direct decode of each tile.
#include "JP2FileTestSupport.h"
#include "testing/ShellQuote.h"

#include <sys/stat.h>

using namespace jp2file;

namespace {

// Exercises the write path of JP2 end to end: a file is created, dimensions and options are set,
// tiles go in by compressTile or writeTile, and nextImage starts a further image. Most tests then
// open the finished file again and check it twice, through the reader and by looking at boxes and
// marker segments in the raw bytes. Setters have to come before the first tile of an image, and
// the writer has to be closed before its file is read back. The expected errors and progress
// messages are looked up in the reports object of the fixture.
class JP2FileWriteTest : public JP2FileTest {};

// A failed stat gives 0, so a missing file and an empty one look the same to the caller.
uint64_t sizeOf(const std::string& path)
{
    // The struct keyword is needed because stat also names the function called on the next line.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Every tile of every image reads back as the direct decode of that tile.
void expectTilesMatchDirectDecode(const std::string& path, const std::vector<ImagePlan>& images)
{
    // The ASSERT macros below end only this helper on failure; the calling test goes on with its
    // next statement.
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        // The open leaves the reader on image 0, so nextImage is called before each later image
        // but not before the first. Images can be compared only in file order here.
        if (i > 0) {
            ASSERT_TRUE(jp2->nextImage()) << jp2->lastError();
        }
        const ImagePlan& plan = images[i];
        ASSERT_EQ(jp2->getWidth(), plan.width);
        ASSERT_EQ(jp2->getHeight(), plan.height);
        // The tile size comes from the reader and not from the plan, because the size in the file
        // may differ from the one requested.
        const int tw = jp2->getTileWidth(), th = jp2->getTileHeight();
        const Bytes pixels = imagePixels(plan);
        for (int row = 0; row < jp2->getTilesDown(); ++row)
            for (int col = 0; col < jp2->getTilesAcross(); ++col) {
                SCOPED_TRACE("tile " + std::to_string(col) + "," + std::to_string(row));
                // Tiles in the last column and row are cut to the image. With 1000x700 and tiles
                // of 512, tile 1,1 is 1000 - 512 = 488 wide and 700 - 512 = 188 high.
                const int w = std::min(tw, plan.width - col * tw);
                const int h = std::min(th, plan.height - row * th);
                const Bytes tile = tilePixels(pixels, plan.width, plan.height, plan.components, tw, th, col, row);
                const Bytes direct = directDecode(tile, w, h, tw, th, plan.components, plan.quality);
                ASSERT_FALSE(direct.empty());
                Bytes decoded(size_t(w) * h * plan.components);
                // A successful decode returns the number of bytes stored, for a 488x512 RGB tile
                // 488 * 512 * 3 = 749568.
                const int n = jp2->decompressTile(col, row, decoded.data(), int(decoded.size()));
                ASSERT_EQ(n, int(decoded.size())) << jp2->lastError();
                EXPECT_EQ(decoded, direct);
                // Equality with the direct decode would also hold if both gave the same wrong
                // picture, so the result is compared with the source pixels too. Identical data
                // gives infinity, which passes.
                EXPECT_GT(jp2test::psnr8(decoded.data(), tile.data(), tile.size()), 30.0);
            }
    }
    // No image may follow the planned ones.
    EXPECT_FALSE(jp2->nextImage());
}

TEST_F(JP2FileWriteTest, ThreeImagesReadBackTileByTileEqualToDirectDecode)
{
    const std::vector<ImagePlan> images = {
        {1000, 700, 512, "<ImageInfo><description>base</description></ImageInfo>", 3, 70, 0},
        {500, 350, 512, "<ImageInfo><subtype>0</subtype></ImageInfo>", 3, 70, 1},
        {250, 175, 512, "", 3, 70, 2},
    };
    const std::string path = file("three.jp2");
    std::string why;
    ASSERT_TRUE(writeImages(path, images, &why)) << why;
    EXPECT_TRUE(reports.message("'" + path + "' file created"));
    // 1000x700 in tiles of 512 makes 2 columns and 2 rows, hence 4 tiles; 250x175 fits into one.
    EXPECT_TRUE(reports.message("image 0 finished: 4/4 tiles"));
    EXPECT_TRUE(reports.message("image 2 finished: 1/1 tiles"));
    EXPECT_TRUE(reports.message("'" + path + "' closed"));
    expectTilesMatchDirectDecode(path, images);

    // Image 0 is indexed by one TLM segment of 4 entries; the single-tile images have none.
    const Bytes bytes = readAll(path);
    const CodeStream first(codeStreamOf(bytes, 0));
    const Segment* tlm = first.find(0xFF55);
    ASSERT_NE(tlm, nullptr);
    // The length field counts itself (2 bytes), the index byte and the size byte, which makes 4,
    // and then 6 bytes for each tile-part: 4 * 6 + 4 = 28.
    EXPECT_EQ(get16(&first.bytes[tlm->at + 2]), 6u * 4 + 4);
    // 0x60 announces entries of a 16-bit tile number and a 32-bit length, the 6 bytes used in the
    // sum above.
    EXPECT_EQ(first.bytes[tlm->at + 5], 0x60);
    EXPECT_EQ(first.tileParts.size(), 4u);
    EXPECT_EQ(CodeStream(codeStreamOf(bytes, 1)).find(0xFF55), nullptr);
    // The main header describes the whole image with the tile grid of the file.
    const Segment* siz = first.find(0xFF51);
    ASSERT_NE(siz, nullptr);
    // Offsets count from the marker: marker, segment length and capabilities take 2 bytes each, so
    // the image width starts at 6 and the height at 10. The tile width and height follow at 22 and
    // 26, behind the image offsets.
    EXPECT_EQ(get32(&first.bytes[siz->at + 6]), 1000u);
    EXPECT_EQ(get32(&first.bytes[siz->at + 10]), 700u);
    EXPECT_EQ(get32(&first.bytes[siz->at + 22]), 512u);
    EXPECT_EQ(get32(&first.bytes[siz->at + 26]), 512u);

    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    EXPECT_STREQ(jp2->getXmlBox(), "<ImageInfo><description>base</description></ImageInfo>");
    // Every tile is indexed at the open: no SOT is read before the tile itself.
    for (int t = 0; t < 4; ++t)
        EXPECT_GT(jp2->getTileLen(t), 0);
    // The last column is 488 pixels wide; its stream is the tile alone on the reference grid.
    const int length = jp2->getTileStreamLength(1, 0);
    ASSERT_GT(length, 0);
    Bytes stream(size_t(length), 0);
    // The buffer has exactly the length announced by getTileStreamLength, so the two calls must
    // agree to the byte.
    ASSERT_EQ(jp2->readTile(1, 0, stream.data(), length), length);
    const jp2test::MainHeader header = jp2test::parseMainHeader(stream.data(), stream.size());
    // Xsiz is the right edge on the reference grid and not a width. The tile keeps its place in
    // the image, so the edge is 1000 and the width is 1000 - 512 = 488.
    EXPECT_EQ(header.xsiz, 1000);
    EXPECT_EQ(header.ysiz, 512);
    const CodeStream single(stream);
    const Segment* singleSiz = single.find(0xFF51);
    ASSERT_NE(singleSiz, nullptr);
    EXPECT_EQ(get32(&stream[singleSiz->at + 14]), 512u); // XOsiz
    EXPECT_EQ(get32(&stream[singleSiz->at + 30]), 512u); // XTOsiz
    // The tile is number 1 in the file but 0 here: with the tile origin moved to 512 it is the
    // first and sole tile of its grid.
    EXPECT_EQ(get16(&stream[single.tileParts.at(0).at + 4]), 0u); // Isot
    // A stream handed out for one tile must end with its own end-of-code-stream marker, FF D9.
    EXPECT_EQ(stream[stream.size() - 2], 0xFF);
    EXPECT_EQ(stream[stream.size() - 1], 0xD9);
}

TEST_F(JP2FileWriteTest, SmallEdgeTilesCarryTheirOwnCodingParameters)
{
    // Edge tiles of 6 and 8 pixels are coded with fewer decomposition levels than the others.
    const std::vector<ImagePlan> images = {{1030, 520, 512, "", 3, 70, 0}, {70, 1030, 64, "", 1, 80, 1}};
    const std::string path = file("edges.jp2");
    std::string why;
    ASSERT_TRUE(writeImages(path, images, &why)) << why;
    expectTilesMatchDirectDecode(path, images);
    // Tiles 6 or 8 pixels across carry their own COD and QCD behind their SOT segment.
    const CodeStream stream(codeStreamOf(readAll(path)));
    // 1030x520 in tiles of 512 gives 3 columns and 2 rows. The last column is 1030 - 1024 = 6
    // wide, the last row 520 - 512 = 8 high.
    ASSERT_EQ(stream.tileParts.size(), 6u);
    int withOwnHeader = 0;
    // A SOT segment takes 12 bytes with its marker, so offset 12 holds the next marker. It is FF52
    // (COD) if the tile brings its own parameters.
    for (const Segment& part : stream.tileParts)
        withOwnHeader += get16(&stream.bytes[part.at + 12]) == 0xFF52 ? 1 : 0;
    // The narrow tile of the upper row and all three tiles of the lower row make 4.
    EXPECT_EQ(withOwnHeader, 4);

    // The skip stands behind the checks that need no tool, so those run on every machine.
    if (!haveOpenJpegTools())
        GTEST_SKIP() << "opj_decompress not installed";
    // Another decoder reads the file whole, edge tiles included.
    const std::string out = file("edges.ppm");
    ASSERT_TRUE(run("opj_decompress -i " + fixture::shellQuoted(path) + " -o " + fixture::shellQuoted(out)));
    int w = 0, h = 0;
    const Bytes whole = readPpm(out, w, h);
    ASSERT_EQ(w, 1030);
    ASSERT_EQ(h, 520);
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    Bytes tile(6 * 8 * 3);
    ASSERT_EQ(jp2->decompressTile(2, 1, tile.data(), int(tile.size())), int(tile.size()));
    // The corner tile is cut out of the whole picture at 1024,512 and must match our own decode
    // byte for byte.
    EXPECT_EQ(tilePixels(whole, 1030, 520, 3, 512, 512, 2, 1), tile);
}

TEST(JP2TileSize, FollowsTheRule)
{
    struct Case {
        int width, height, request, expected;
    } cases[] = {
        {100000, 80000, 512, 512}, {200000, 200000, 512, 1024}, {130560, 130560, 512, 1024},
        {4000, 3000, 500, 512},    {200, 5000, 300, 200},       {4000, 3000, 512, 512},
        {1, 1, 1, 1},              {5000, 5000, 1, 32},
    };
    for (const Case& c : cases) {
        int tw = c.request, th = c.request;
        // Both sizes are passed in as the request and changed in place, so they are set afresh for
        // every case.
        JP2::chooseTileSize(c.width, c.height, tw, th);
        EXPECT_EQ(tw, c.expected) << c.width << "x" << c.height << " from " << c.request;
        // A requested width of 300 on an image 200 wide becomes 200; the height keeps its power.
        if (c.width != 200) {
            EXPECT_EQ(th, c.expected) << c.width << "x" << c.height << " from " << c.request;
        } else {
            // 300 goes up to the next power, 512, and not to the nearer 256.
            EXPECT_EQ(th, 512);
        }
    }
    // Every power of two stays as it is.
    for (int p = 1; p <= 65536; p *= 2) {
        int tw = p, th = p;
        JP2::chooseTileSize(1 << 20, 1 << 20, tw, th);
        // An image of 2^20 pixels a side would need 2^20 tiles of 1024, so a small request may be
        // raised; the check is just that it never shrinks.
        EXPECT_GE(tw, p);
        int small = p, smallH = p;
        JP2::chooseTileSize(100000, 100000, small, smallH);
        // At 512 this image has 196 * 196 = 38416 tiles and the request must stand. At 256 it
        // would need 391 * 391 = 152881, so smaller requests are not held to equality.
        if (p >= 512) {
            EXPECT_EQ(small, p);
        }
    }
}

// Writes a width x 1 image of 1 x 1 tiles, every tile the same tiny stream.
void writeOnePixelTiles(const std::string& path, int tiles)
{
    cJP2codecKDU engine;
    engine.setTileSize(64, 64); // room for the stream of one pixel
    const Bytes pixel{10, 200, 30};
    Bytes tile(64 * 64 * 3);
    // One stream is compressed once and written at every position, which keeps a file of over ten
    // thousand tiles quick to build.
    const int n = engine.compress(tile.data(), pixel.data(), 1, 1);
    ASSERT_GT(n, 0);
    JP2Ptr jp2(JP2::create(path.c_str()));
    ASSERT_TRUE(jp2);
    jp2->setWidth(tiles);
    jp2->setHeight(1);
    jp2->setTileWidth(1);
    jp2->setTileHeight(1);
    for (int t = 0; t < tiles; ++t)
        ASSERT_GT(jp2->writeTile(t, 0, tile.data(), n), 0) << t << ": " << jp2->lastError();
}

TEST_F(JP2FileWriteTest, TlmSegmentsHoldAtMost10921Entries)
{
    // A segment length has 16 bits, so at most (65535 - 4) / 6 = 10921 whole entries fit. The two
    // counts sit on both sides of that limit.
    for (int tiles : {10921, 10922}) {
        SCOPED_TRACE(tiles);
        const std::string path = file(("tlm" + std::to_string(tiles) + ".jp2").c_str());
        writeOnePixelTiles(path, tiles);
        const CodeStream stream(codeStreamOf(readAll(path)));
        std::vector<uint32_t> lengths;
        for (const Segment& s : stream.header)
            if (s.marker == 0xFF55)
                lengths.push_back(get16(&stream.bytes[s.at + 2]));
        if (tiles == 10921)
            EXPECT_EQ(lengths, (std::vector<uint32_t>{65530}));
        else
            EXPECT_EQ(lengths, (std::vector<uint32_t>{65530, 10}));

        JP2Ptr jp2(JP2::open(path.c_str()));
        ASSERT_TRUE(jp2) << reports.allErrors();
        // For 10922 tiles the last one is listed in the second segment, so its length is known
        // only if the reader takes in both.
        EXPECT_GT(jp2->getTileLen(tiles - 1), 0);
        uint8_t rgb[3] = {};
        EXPECT_EQ(jp2->decompressTile(tiles - 1, 0, rgb, 3), 3);
        EXPECT_NEAR(rgb[1], 200, 8);
    }
}

TEST_F(JP2FileWriteTest, HeaderBoxHoldsResolutionColourAndProfile)
{
    const std::string path = file("header.jp2");
    const Bytes pixels = jp2test::picture(64, 64);
    {
        // The inner scope ends the writer, which finishes the file before it is read below.
        JP2Ptr jp2(JP2::create(path.c_str()));
        ASSERT_TRUE(jp2);
        // First image: no resolution, enumerated colour space.
        jp2->setWidth(64);
        jp2->setHeight(64);
        jp2->setResolution(0.0f);
        jp2->setColourSpace(18);
        ASSERT_GT(jp2->compressTile(0, 0, pixels.data(), int(pixels.size())), 0) << jp2->lastError();
        // Setters after the first tile change nothing.
        jp2->setWidth(32);
        jp2->setColourSpace(12);
        EXPECT_EQ(jp2->getWidth(), 64);
        // This ends image 0 and lets the setters work again for the next image.
        ASSERT_TRUE(jp2->nextImage());
        // Second image: the default resolution and an ICC profile.
        const Bytes profile(100, 0x42);
        jp2->setWidth(64);
        jp2->setHeight(64);
        jp2->setICCProfile(profile.data(), int(profile.size()));
        ASSERT_GT(jp2->compressTile(0, 0, pixels.data(), int(pixels.size())), 0) << jp2->lastError();
    }
    const Bytes bytes = readAll(path);
    std::vector<FileBox> headers;
    for (const FileBox& b : fileBoxes(bytes))
        if (b.type == "jp2h")
            headers.push_back(b);
    ASSERT_EQ(headers.size(), 2u);
    // 8 for the header of the box itself, 22 for the image header box and 15 for an enumerated
    // colour box make 45.
    EXPECT_EQ(headers[0].length, 45u);
    // Here a resolution box of 26 bytes is added, and the colour box is 11 bytes plus the 100 of
    // the profile, 167 in all.
    EXPECT_EQ(headers[1].length, 8u + 22 + 26 + 11 + 100);

    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    EXPECT_EQ(jp2->getWidth(), 64);
    EXPECT_EQ(jp2->getColourSpace(), 18);
    EXPECT_EQ(jp2->getICCProfileSize(), 0);
    EXPECT_FLOAT_EQ(jp2->getResolution(), 1000000.0f); // the default, no box read
    ASSERT_TRUE(jp2->nextImage());
    // Neither the 18 of the first image nor the ignored 12 carries over.
    EXPECT_EQ(jp2->getColourSpace(), 16);
    ASSERT_EQ(jp2->getICCProfileSize(), 100);
    Bytes profile(100);
    EXPECT_EQ(jp2->getICCProfile(profile.data()), 100);
    EXPECT_EQ(profile, Bytes(100, 0x42));
    EXPECT_FLOAT_EQ(jp2->getResolution(), 1000000.0f);
}

TEST_F(JP2FileWriteTest, NewFileHoldsOnlyTheSignatureAndFileTypeBoxes)
{
    const std::string path = file("empty.jp2");
    JP2* jp2 = JP2::create(path.c_str());
    ASSERT_NE(jp2, nullptr);
    // Closed by hand, since this test holds a plain pointer; no image was begun, so nothing
    // follows the 32 bytes of the two boxes.
    JP2::close(jp2);
    const Bytes bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes, fileStart());
}

TEST_F(JP2FileWriteTest, RefusesTilesOutsideTheImageAndOneTooMany)
{
    const std::string path = file("refuse.jp2");
    JP2Ptr jp2(JP2::create(path.c_str()));
    ASSERT_TRUE(jp2);
    jp2->setWidth(600);
    jp2->setHeight(100);
    jp2->setTileWidth(512);
    jp2->setTileHeight(512);
    const ImagePlan plan{600, 100, 512, "", 3, 70, 0};
    const Bytes pixels = imagePixels(plan);
    const Bytes left = tilePixels(pixels, 600, 100, 3, 512, 512, 0, 0);
    const Bytes right = tilePixels(pixels, 600, 100, 3, 512, 512, 1, 0);
    ASSERT_GT(jp2->compressTile(0, 0, left.data(), int(left.size())), 0);
    // The image has 2 columns, numbered 0 and 1. The refusal must not use up a tile, as the valid
    // tile 1,0 still has to be accepted afterwards.
    EXPECT_EQ(jp2->compressTile(2, 0, right.data(), int(right.size())), -1);
    EXPECT_TRUE(reports.error("libjp2: tile 2,0 coordinates invalid (image 2x1)")) << reports.allErrors();
    ASSERT_GT(jp2->compressTile(1, 0, right.data(), int(right.size())), 0);

    // A third tile is refused before anything of it reaches the file.
    cJP2codecKDU engine;
    engine.setTileSize(512, 512);
    Bytes stream(512 * 512 * 3);
    const int n = engine.compress(stream.data(), left.data(), 512, 100);
    ASSERT_GT(n, 0);
    const uint64_t before = sizeOf(path);
    // Position 0,0 lies inside the grid, so it is the count of 2 tiles already written that
    // refuses this one.
    EXPECT_EQ(jp2->writeTile(0, 0, stream.data(), n), -1);
    EXPECT_TRUE(reports.error("attempted to write too many tiles to file"));
    EXPECT_EQ(sizeOf(path), before);

    // Streams that are no code streams, or whose tiles are larger than the file's.
    Bytes junk(100, 0x11);
    // Both tiles are already written, yet the error expected is about the stream and not about the
    // count.
    EXPECT_EQ(jp2->writeTile(0, 0, junk.data(), int(junk.size())), -1);
    EXPECT_TRUE(reports.error("invalid JPEG2000 code stream"));
    cJP2codecKDU big;
    big.setTileSize(1024, 1024);
    Bytes large(1024 * 1024 * 3);
    const Bytes bigPixels = jp2test::picture(1024, 600);
    const int m = big.compress(large.data(), bigPixels.data(), 1024, 600);
    ASSERT_GT(m, 0);
    EXPECT_EQ(jp2->writeTile(0, 0, large.data(), m), -1);
    // The limit named is 512x100 because the tile height of 512 is cut to the image height of 100.
    EXPECT_TRUE(reports.error("tile dimensions (1024x600) larger than file (512x100)"));
}

TEST_F(JP2FileWriteTest, XmlSetWhileInProgressGoesBehindTheCodeStream)
{
    const std::string path = file("xml.jp2");
    {
        JP2Ptr jp2(JP2::create(path.c_str()));
        ASSERT_TRUE(jp2);
        jp2->setWidth(64);
        jp2->setHeight(64);
        jp2->setXmlBox("<a>early</a>");
        const Bytes pixels = jp2test::picture(64, 64);
        ASSERT_GT(jp2->compressTile(0, 0, pixels.data(), int(pixels.size())), 0);
        jp2->setXmlBox("<a>late</a>");
    }
    std::vector<std::string> types;
    for (const FileBox& b : fileBoxes(readAll(path)))
        types.push_back(b.type);
    // The text set before the first tile stands ahead of the code stream; the later one is added
    // behind it and the first stays in the file.
    EXPECT_EQ(types, (std::vector<std::string>{"jP  ", "ftyp", "jp2h", "xml ", "jp2c", "xml "}));
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    // With two XML boxes around one image, the reader gives the later text.
    EXPECT_STREQ(jp2->getXmlBox(), "<a>late</a>");
}

TEST_F(JP2FileWriteTest, ImageFinishedShortOfTilesKeepsTheWrittenOnesReadable)
{
    const std::string path = file("short.jp2");
    const ImagePlan plan{1024, 1024, 512, "", 3, 70, 0};
    const Bytes pixels = imagePixels(plan);
    {
        JP2Ptr jp2(JP2::create(path.c_str()));
        ASSERT_TRUE(jp2);
        // No tile size is set, so the test relies on a default of 512, which gives the 2x2 grid
        // behind the 1/4 in the message.
        jp2->setWidth(1024);
        jp2->setHeight(1024);
        const Bytes tile = tilePixels(pixels, 1024, 1024, 3, 512, 512, 1, 1);
        ASSERT_GT(jp2->compressTile(1, 1, tile.data(), int(tile.size())), 0);
    }
    EXPECT_TRUE(reports.message("image 0 finished: 1/4 tiles"));
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2) << reports.allErrors();
    Bytes decoded(512 * 512 * 3);
    EXPECT_EQ(jp2->decompressTile(1, 1, decoded.data(), int(decoded.size())), int(decoded.size()));
    // A tile that was never written is an error for that call alone; the file still opens and tile
    // 1,1 decodes.
    EXPECT_EQ(jp2->decompressTile(0, 0, decoded.data(), int(decoded.size())), -1);
    EXPECT_TRUE(reports.error("tile 0,0 does not exist"));
}

TEST_F(JP2FileWriteTest, CreateReportsAFolderThatDoesNotExist)
{
    const std::string path = file("missing/folder/x.jp2");
    // The parent folders are not created on the way, so the open fails with errno 2 (no such file
    // or directory) and no object is returned.
    EXPECT_EQ(JP2::create(path.c_str()), nullptr);
    EXPECT_TRUE(reports.error("libjp2: '" + path + "' file create failed, errno=2")) << reports.allErrors();
}

TEST_F(JP2FileWriteTest, FailedImageStartRefusesLaterTiles)
{
    const std::string path = file("failed.jp2");
    JP2Ptr jp2(JP2::create(path.c_str()));
    ASSERT_TRUE(jp2);
    jp2->setWidth(64);
    jp2->setHeight(64);
    jp2->setComponents(1); // the stream below has 3
    cJP2codecKDU engine;
    engine.setTileSize(64, 64);
    Bytes stream(64 * 64 * 3);
    const Bytes pixels = jp2test::picture(64, 64);
    const int n = engine.compress(stream.data(), pixels.data(), 64, 64);
    ASSERT_GT(n, 0);
    EXPECT_EQ(jp2->writeTile(0, 0, stream.data(), n), -1);
    EXPECT_TRUE(reports.error("mismatched color channels in tile code stream: 3 (not 1)"));
    // The same stream now fails for another reason: the mismatch in the first call has ended
    // output, so tiles are refused before their channels matter.
    EXPECT_EQ(jp2->writeTile(0, 0, stream.data(), n), -1);
    EXPECT_TRUE(reports.error("write attempted but file not open for output"));
}

} // namespace
