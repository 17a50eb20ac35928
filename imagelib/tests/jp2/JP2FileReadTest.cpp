// Reading JP2 files: files of another encoder, the box walk, the tile-part index, region mode,
// image selection, files beyond 4 GB, and crafted or damaged files refused cleanly.
#include "JP2FileTestSupport.h"
#include "testing/ShellQuote.h"

#include <functional>

#include <fcntl.h>
#include <unistd.h>

using namespace jp2file;

namespace {

class JP2FileReadTest : public JP2FileTest {
protected:
    // The code stream of a 448 x 64 image of seven 64 x 64 tiles written by the layer.
    CodeStream sevenTiles()
    {
        const std::string path = file("seven-source.jp2");
        // A helper that returns a value cannot use the ASSERT macros, which return without one, so
        // a failure is recorded here and the test runs on.
        std::string why;
        EXPECT_TRUE(writeImages(path, {{448, 64, 64, "", 3, 70, 0}}, &why)) << why;
        return CodeStream(codeStreamOf(readAll(path)));
    }
    // A one-image file around a code stream.
    std::string wrap(const char* name, const Bytes& stream, int width, int height, const Bytes& extraBoxes = {})
    {
        Bytes bytes = fileStart();
        // The width and height go into the header box alone; the code stream keeps the sizes in
        // its own SIZ marker, so a caller can make the two differ.
        append(bytes, headerBox(uint32_t(width), uint32_t(height)));
        append(bytes, extraBoxes);
        append(bytes, box("jp2c", stream));
        const std::string path = file(name);
        EXPECT_TRUE(writeAll(path, bytes));
        return path;
    }
    // The decoded pixels of a tile, or empty.
    static Bytes tile(JP2* jp2, int col, int row)
    {
        // Edge tiles are clipped to the image: with 700 pixels in tiles of 256, column 2 is 700 -
        // 512 = 188 wide.
        const int w = std::min(jp2->getTileWidth(), jp2->getWidth() - col * jp2->getTileWidth());
        const int h = std::min(jp2->getTileHeight(), jp2->getHeight() - row * jp2->getTileHeight());
        // A column or row outside the image gives a size of zero or less. Raising it to 1 keeps
        // the conversion to size_t from asking for a huge buffer, and the refusal is left to
        // decompressTile.
        Bytes out(size_t(std::max(w, 1)) * std::max(h, 1) * 3);
        const int n = jp2->decompressTile(col, row, out.data(), int(out.size()));
        if (n <= 0)
            return {};
        // Cut down to the bytes really written, so that comparing two tiles also compares their
        // sizes.
        out.resize(size_t(n));
        return out;
    }
};

// ---- Files of another encoder ----

struct OpjCase {
    const char* name;
    const char* options;
    // True when the options ask for a TLM segment, the table of tile-part lengths in the main
    // header.
    bool tlm;
};

class JP2OpjFileTest : public JP2FileReadTest, public ::testing::WithParamInterface<OpjCase> {};

TEST_P(JP2OpjFileTest, TilesDecodeEqualToTheEncodersOwnDecoder)
{
    // The reference pixels come from the external tools, so without them there is nothing to
    // compare with and the test is skipped.
    if (!haveOpenJpegTools())
        GTEST_SKIP() << "opj_compress and opj_decompress are not installed";
    const OpjCase c = GetParam();
    // Neither side is a multiple of 256, so the image has 3 x 3 tiles and the last one measures
    // 188 x 88.
    const int width = 700, height = 600;
    const Bytes pixels = jp2test::textured(width, height);
    const std::string ppm = file("in.ppm"), jp2Path = file("opj.jp2"), out = file("out.ppm");
    ASSERT_TRUE(writePpm(ppm, pixels, width, height));
    ASSERT_TRUE(run("opj_compress -i " + fixture::shellQuoted(ppm) + " -o " + fixture::shellQuoted(jp2Path) + " " + c.options));
    ASSERT_TRUE(run("opj_decompress -i " + fixture::shellQuoted(jp2Path) + " -o " + fixture::shellQuoted(out)));
    int w = 0, h = 0;
    // The reference is the tool's decoded output and not the source picture, because coding may be
    // lossy and both decoders start from the same stream.
    const Bytes reference = readPpm(out, w, h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);

    JP2Ptr jp2(JP2::open(jp2Path.c_str()));
    ASSERT_TRUE(jp2) << reports.allErrors();
    ASSERT_EQ(jp2->getTilesAcross(), 3);
    ASSERT_EQ(jp2->getTilesDown(), 3);
    EXPECT_FALSE(jp2->isROIMode());
    // With TLM every tile is indexed at the open; without, only as far as a tile is asked for.
    EXPECT_EQ(jp2->getTileLen(8) > 0, c.tlm);
    // Tile (1,1) has index 4. Without TLM, finding it takes a walk over the tile-parts from the
    // start of the stream.
    EXPECT_EQ(tile(jp2.get(), 1, 1), tilePixels(reference, width, height, 3, 256, 256, 1, 1)) << reports.allErrors();
    // Tile 3 was passed on the way to tile 4 and is now indexed, whereas the walk has not come as
    // far as tile 8.
    EXPECT_EQ(jp2->getTileLen(3) > 0, true);
    EXPECT_EQ(jp2->getTileLen(8) > 0, c.tlm);
    // An edge tile goes through the rows padded to 64 pixels.
    EXPECT_EQ(tile(jp2.get(), 2, 2), tilePixels(reference, width, height, 3, 256, 256, 2, 2));
    // Going back to the first tile after the last shows that the index is kept and does not depend
    // on the order of the requests.
    EXPECT_EQ(tile(jp2.get(), 0, 0), tilePixels(reference, width, height, 3, 256, 256, 0, 0));
}

// The -TP R cases split a tile into one part per resolution, six with -n 6, so a tile has to be
// put together from several places in the file. They run with and without TLM, because the two
// ways of indexing must find the same parts.
INSTANTIATE_TEST_SUITE_P(Layouts, JP2OpjFileTest,
                         ::testing::Values(OpjCase{"TiledWithTlm", "-t 256,256 -TLM", true},
                                           OpjCase{"ResolutionTileParts", "-t 256,256 -p RPCL -TP R -n 6", false},
                                           OpjCase{"ResolutionTilePartsWithTlm", "-t 256,256 -p RPCL -TP R -n 6 -TLM",
                                                   true},
                                           OpjCase{"NoTlm", "-t 256,256 -I -r 20", false}),
                         [](const ::testing::TestParamInfo<OpjCase>& info) { return std::string(info.param.name); });

// ---- The box walk ----

TEST_F(JP2FileReadTest, OpenReportsWhatItReads)
{
    const std::string path = file("small.jp2");
    ASSERT_TRUE(writeImages(path, {{100, 80, 64, "<x/>", 3, 70, 0}}));
    // Writing the file reports too; clearing leaves the messages of the open alone for the checks
    // below.
    reports.clear();
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    EXPECT_STREQ(JP2::getVersion(), "libjp2 2.11");
    EXPECT_TRUE(reports.message("libjp2: " + path + " opened, size="));
    // Offset hexadecimal 20 is 32: the signature box takes 12 bytes and the file type box 20.
    EXPECT_TRUE(reports.message("libjp2: image 0 @ 0000000000000020: width=100 height=80 chans=3 bits=8"));
    EXPECT_TRUE(reports.message("libjp2: code stream header: c=0,0 100x80 a=0,0 t=64x64 c=3 b=8"));
    EXPECT_TRUE(reports.message("libjp2: image 0 processed: 100x80 (64x64 c=3 b=8 cs=16)"));
    EXPECT_TRUE(reports.errors.empty()) << reports.allErrors();
    EXPECT_EQ(jp2->getLevelCount(), 1);
    // Five decompositions and the full size make six resolutions.
    EXPECT_EQ(jp2->getResolutionCount(), 6);
    EXPECT_GT(jp2->fileSize(), 100.0f);

    EXPECT_EQ(JP2::open(file("none.jp2").c_str()), nullptr);
    // Error number 2 is ENOENT, no such file.
    EXPECT_TRUE(reports.error("libjp2: '" + file("none.jp2") + "' file open failed, errno=2"));
    Bytes notJp2 = readAll(path);
    // Byte 10 lies within the 12-byte signature box at the start of the file.
    notJp2[10] ^= 0xFF;
    ASSERT_TRUE(writeAll(file("badsig.jp2"), notJp2));
    EXPECT_EQ(JP2::open(file("badsig.jp2").c_str()), nullptr);
    EXPECT_TRUE(reports.error("libjp2: invalid signature box"));
    notJp2 = readAll(path);
    // The file type box starts at byte 12 and its eight-byte header ends at byte 20, where the
    // brand begins.
    notJp2[20] = 'X'; // the brand
    ASSERT_TRUE(writeAll(file("badtype.jp2"), notJp2));
    EXPECT_EQ(JP2::open(file("badtype.jp2").c_str()), nullptr);
    EXPECT_TRUE(reports.error("libjp2: invalid file type box"));
}

TEST_F(JP2FileReadTest, BoxFormsAndSubBoxes)
{
    const CodeStream source = sevenTiles();
    const Bytes stream = source.bytes;

    // A code-stream box with LBox 0 runs to the end of the file.
    {
        Bytes bytes = fileStart();
        append(bytes, headerBox(448, 64));
        append(bytes, openBox("jp2c", stream));
        ASSERT_TRUE(writeAll(file("open.jp2"), bytes));
        JP2Ptr jp2(JP2::open(file("open.jp2").c_str()));
        ASSERT_TRUE(jp2) << reports.allErrors();
        // The last tile ends at the end of the stream, so reading it shows that the open-ended box
        // was given its full length.
        EXPECT_FALSE(tile(jp2.get(), 6, 0).empty()) << reports.allErrors();
        // A box that runs to the end of the file leaves no room for another image, and the walk
        // must stop there.
        EXPECT_FALSE(jp2->nextImage());
    }
    // Long-form headers, a colour box with an ICC profile, a resolution box holding only
    // "resd", and XML boxes before and after the code stream; a UUID box is passed over.
    {
        Bytes header = ihdr(448, 64);
        // The length is made up of 8 bytes of box header, 3 bytes of method fields and the
        // 3000-byte profile.
        append(header, colrIcc(3000)); // LBox 3011
        Bytes resd;
        // Vertical 5000 / 1 and horizontal 7 / 1, followed by the exponents 2 and 0. The vertical
        // value becomes 5000 x 10^2 = 500000, which is what getResolution must return; the
        // horizontal 7 would expose a mix-up.
        be16(resd, 5000);
        be16(resd, 1);
        be16(resd, 7);
        be16(resd, 1);
        resd.push_back(2);
        resd.push_back(0);
        append(header, box("res ", box("resd", resd)));
        Bytes bytes = fileStart();
        append(bytes, longBox("jp2h", header));
        append(bytes, xmlBox("<first/>"));
        // 24 bytes of content and 8 of header give the 32 in the report. The box is reported as an
        // error, yet the open goes on.
        append(bytes, box("uuid", Bytes(24, 0x55)));
        append(bytes, longBox("jp2c", stream));
        append(bytes, xmlBox("<second/>"));
        ASSERT_TRUE(writeAll(file("forms.jp2"), bytes));
        JP2Ptr jp2(JP2::open(file("forms.jp2").c_str()));
        ASSERT_TRUE(jp2) << reports.allErrors();
        EXPECT_EQ(jp2->getWidth(), 448);
        EXPECT_EQ(jp2->getColourSpace(), 16);
        EXPECT_EQ(jp2->getICCProfileSize(), 3000);
        EXPECT_FLOAT_EQ(jp2->getResolution(), 500000.0f);
        // The later XML box replaces the earlier one, so text that follows the code stream wins.
        EXPECT_STREQ(jp2->getXmlBox(), "<second/>");
        EXPECT_TRUE(reports.error("libjp2: JP2 code stream undecoded boxtype 'uuid' len=32"));
        EXPECT_FALSE(tile(jp2.get(), 3, 0).empty());
    }
    // An LBox of 2^31 or more is a plain unsigned length (here it runs past the end).
    {
        Bytes bytes = fileStart();
        append(bytes, headerBox(448, 64));
        append(bytes, box("jp2c", stream));
        Bytes free = box("free", Bytes(8, 0));
        // Read as a signed number this length would be negative and could send the walk backwards.
        // Taken as unsigned it runs past the end of the file, so the image still opens and the
        // walk finds no further one.
        set32(free.data(), 0x80000010u);
        append(bytes, free);
        ASSERT_TRUE(writeAll(file("big.jp2"), bytes));
        JP2Ptr jp2(JP2::open(file("big.jp2").c_str()));
        ASSERT_TRUE(jp2) << reports.allErrors();
        EXPECT_FALSE(jp2->nextImage());
    }
    // A code stream before any JP2 header box.
    {
        Bytes bytes = fileStart();
        // The boxes are swapped, so the code stream arrives before the image size is known and the
        // open is refused.
        append(bytes, box("jp2c", stream));
        append(bytes, headerBox(448, 64));
        ASSERT_TRUE(writeAll(file("order.jp2"), bytes));
        EXPECT_EQ(JP2::open(file("order.jp2").c_str()), nullptr);
        EXPECT_TRUE(reports.error("libjp2: JP2 code stream box but no JP2 header box"));
    }
}

TEST_F(JP2FileReadTest, ImagesAreWalkedForwardAndReadAgainFromTheStart)
{
    const std::string path = file("images.jp2");
    ASSERT_TRUE(writeImages(path, {{300, 200, 128, "<i>0</i>", 3, 70, 0},
                                   {150, 100, 128, "<i>1</i>", 3, 70, 1},
                                   {75, 50, 128, "<i>2</i>", 3, 70, 2}}));
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    const Bytes first = tile(jp2.get(), 1, 1);
    ASSERT_FALSE(first.empty());
    // Moving from image 0 to image 2 passes over the boxes of image 1, and the XML text must be
    // that of the image reached.
    ASSERT_TRUE(jp2->setImage(2));
    EXPECT_EQ(jp2->getImageIndex(), 2);
    EXPECT_EQ(jp2->getWidth(), 75);
    EXPECT_STREQ(jp2->getXmlBox(), "<i>2</i>");
    EXPECT_FALSE(jp2->nextImage());
    EXPECT_FALSE(jp2->setImage(3));
    // Going back means walking the file from its start again; size, XML and tile index all have to
    // be those of image 0 once more.
    ASSERT_TRUE(jp2->setImage(0));
    EXPECT_EQ(jp2->getWidth(), 300);
    EXPECT_STREQ(jp2->getXmlBox(), "<i>0</i>");
    // Compared with the tile read before the walk, which would reveal an index left over from
    // another image.
    EXPECT_EQ(tile(jp2.get(), 1, 1), first);
    ASSERT_TRUE(jp2->setImage(1));
    EXPECT_STREQ(jp2->getXmlBox(), "<i>1</i>");
}

// ---- The tile-part index ----

TEST_F(JP2FileReadTest, TlmWithoutTileIndicesIndexesTilesInOrder)
{
    const CodeStream source = sevenTiles();
    const std::string original = wrap("seven.jp2", source.bytes, 448, 64);
    // Two segments of 4 and 3 entries with 32-bit lengths and no tile numbers.
    std::vector<Bytes> segments = source.segmentsWithout(0xFF55);
    for (int i = 0; i < 2; ++i) {
        const int first = i * 4, count = i == 0 ? 4 : 3;
        Bytes tlm{0xFF, 0x55};
        // The length covers itself, the segment number and the format byte, 4 bytes together, plus
        // 4 bytes an entry: 20 for the first segment and 16 for the second.
        be16(tlm, uint32_t(4 + 4 * count));
        tlm.push_back(uint8_t(i));
        // Format hexadecimal 40 stands for entries without a tile number and with 32-bit lengths,
        // so the position in the list is the tile: the second segment must go on at tile 4 and not
        // start again at 0.
        tlm.push_back(0x40);
        for (int k = 0; k < count; ++k)
            be32(tlm, uint32_t(source.tileParts.at(size_t(first + k)).length));
        segments.push_back(tlm);
    }
    const std::string path = wrap("st0.jp2", source.rebuilt(segments), 448, 64);
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2) << reports.allErrors();
    // The lengths are there before any tile was asked for, so they come from the table and not
    // from a walk.
    for (int t = 0; t < 7; ++t)
        EXPECT_GT(jp2->getTileLen(t), 0) << t;
    JP2Ptr reference(JP2::open(original.c_str()));
    ASSERT_TRUE(reference);
    // Tile 6 comes from the second segment and tile 2 from the first. A wrong length before either
    // would shift its offset and change the pixels.
    EXPECT_EQ(tile(jp2.get(), 6, 0), tile(reference.get(), 6, 0));
    EXPECT_EQ(tile(jp2.get(), 2, 0), tile(reference.get(), 2, 0));
}

TEST_F(JP2FileReadTest, TileIndexRefusals)
{
    const CodeStream source = sevenTiles();
    // Without TLM the tile-parts are found by walking the stream, so the later cases can damage
    // their headers and have the damage noticed.
    const Bytes noTlm = source.rebuilt(source.segmentsWithout(0xFF55));

    // TLM listing two parts of one tile while a tile has one part.
    {
        std::vector<Bytes> segments = source.segmentsWithout(0xFF55);
        // Length 16 is 4 + 2 x (2 + 4). Format hexadecimal 60 gives each entry a 16-bit tile
        // number and a 32-bit length, and both entries name tile 0.
        Bytes tlm{0xFF, 0x55, 0, 16, 0, 0x60};
        be16(tlm, 0);
        be32(tlm, uint32_t(source.tileParts[0].length));
        be16(tlm, 0);
        be32(tlm, uint32_t(source.tileParts[1].length));
        segments.push_back(tlm);
        EXPECT_EQ(JP2::open(wrap("twice.jp2", source.rebuilt(segments), 448, 64).c_str()), nullptr);
        EXPECT_TRUE(reports.error("libjp2: JP2_TLM tile parts exceeded"));
    }
    // Resolution-major progression: every tile should have six parts; these have one.
    {
        Bytes stream = noTlm;
        const CodeStream parsed(stream);
        const Segment* cod = parsed.find(0xFF52);
        ASSERT_NE(cod, nullptr);
        // The progression order follows the marker, the length and the style byte, hence offset 5;
        // 2 is the resolution-position order.
        stream[cod->at + 5] = 2;
        JP2Ptr jp2(JP2::open(wrap("rpcl.jp2", stream, 448, 64).c_str()));
        // The open succeeds, as the main header is valid by itself. The missing parts are noticed
        // when a tile is asked for.
        ASSERT_TRUE(jp2);
        EXPECT_TRUE(tile(jp2.get(), 0, 0).empty());
        EXPECT_TRUE(reports.error("libjp2: tile 0,0 does not exist"));
    }
    // Tile-parts out of order.
    {
        Bytes stream = noTlm;
        // In a tile-part header the part number is at offset 10, after marker, length, tile number
        // and tile-part length. The first part of tile 0 now calls itself part 1.
        stream[CodeStream(stream).tileParts[0].at + 10] = 1;
        JP2Ptr jp2(JP2::open(wrap("order.jp2", stream, 448, 64).c_str()));
        ASSERT_TRUE(jp2);
        EXPECT_TRUE(tile(jp2.get(), 0, 0).empty());
        EXPECT_TRUE(reports.error("libjp2: Tile 0 Part 1 Unexpected!  Currently 0")) << reports.allErrors();
        // The object stays usable.
        EXPECT_TRUE(tile(jp2.get(), 0, 0).empty());
    }
    // A tile-part of length 0: the walk meets the same segment again.
    {
        Bytes stream = noTlm;
        set32(&stream[CodeStream(stream).tileParts[0].at + 6], 0);
        JP2Ptr jp2(JP2::open(wrap("psot0.jp2", stream, 448, 64).c_str()));
        ASSERT_TRUE(jp2);
        // Asking for tile 1 makes the walk step over tile 0. With a length of 0 it does not
        // advance and reads part 0 again where part 1 would be next; the count of parts turns this
        // into an error instead of an endless loop.
        EXPECT_TRUE(tile(jp2.get(), 1, 0).empty());
        EXPECT_TRUE(reports.error("libjp2: Tile 0 Part 0 Unexpected!  Currently 1")) << reports.allErrors();
        EXPECT_TRUE(tile(jp2.get(), 0, 0).empty());
    }
    // A tile index beyond the tile count met on the way.
    {
        Bytes stream = noTlm;
        // The tile number sits at offset 4 of the tile-part header. The third part claims tile 500
        // where there are seven.
        set16(&stream[CodeStream(stream).tileParts[2].at + 4], 500);
        JP2Ptr jp2(JP2::open(wrap("isot.jp2", stream, 448, 64).c_str()));
        ASSERT_TRUE(jp2);
        // Tile 1 lies before the bad part and is still found; tile 5 lies behind it and cannot be
        // reached.
        EXPECT_FALSE(tile(jp2.get(), 1, 0).empty());
        EXPECT_TRUE(tile(jp2.get(), 5, 0).empty());
        EXPECT_TRUE(reports.error("tile-part of tile 500 beyond the tile count (7)")) << reports.allErrors();
    }
}

TEST_F(JP2FileReadTest, SingleTileStreamFitsOrIsRefused)
{
    const CodeStream source = sevenTiles();
    JP2Ptr jp2(JP2::open(wrap("seven.jp2", source.bytes, 448, 64).c_str()));
    ASSERT_TRUE(jp2);
    const int length = jp2->getTileStreamLength(3, 0);
    ASSERT_GT(length, 0);
    Bytes buffer(static_cast<size_t>(length));
    // One byte short is enough for a refusal, and the message names both sizes so that a caller
    // can see what was needed.
    EXPECT_EQ(jp2->readTile(3, 0, buffer.data(), length - 1), -1);
    EXPECT_TRUE(reports.error("libjp2: tile 3,0 too large for buffer (" + std::to_string(length) + " > " +
                              std::to_string(length - 1) + ")"));
    EXPECT_EQ(jp2->readTile(3, 0, buffer.data(), length), length);
    // The seven tiles are columns 0 to 6, so column 7 is the first one outside.
    EXPECT_EQ(jp2->readTile(7, 0, buffer.data(), length), -1);
    EXPECT_TRUE(reports.error("libjp2: tile 7,0 coordinates invalid (image 7x1)"));
    // An invalid index gives a length of 0 with a report, not the -1 that readTile returns.
    EXPECT_EQ(jp2->getTileLen(7), 0);
    EXPECT_TRUE(reports.error("libjp2: getTileLen: index 7 invalid (numTiles 7)"));
}

// ---- Region mode ----

TEST_F(JP2FileReadTest, LargeSingleTileImageIsReadInRegionMode)
{
    const std::string path = file("region.jp2");
    std::string why;
    // A tile size of 4096 is larger than the image, so the whole picture becomes one tile, and its
    // sides are above the limit of 2000.
    ASSERT_TRUE(writeImages(path, {{2100, 2100, 4096, "", 3, 70, 0}}, &why)) << why;
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2) << reports.allErrors();
    ASSERT_TRUE(jp2->isROIMode());
    // 2100 / 256 is a little over 8, so there are 9 virtual tiles each way and 81 in all.
    EXPECT_TRUE(reports.message("ROIModeSwitch: Single tile image converted to #tiles=81  tileDims=(256x256)"));
    EXPECT_EQ(jp2->getTileWidth(), 256);
    EXPECT_EQ(jp2->getTilesAcross(), 9);
    EXPECT_EQ(jp2->getResolutionCount(), 6);
    Bytes raw(1 << 20);
    // Virtual tiles do not exist in the file as streams of their own, so there are no raw bytes to
    // hand out, however large the buffer is.
    EXPECT_EQ(jp2->readTile(0, 0, raw.data(), int(raw.size())), -1);
    EXPECT_TRUE(reports.error("libjp2: raw tile not accessible in read ROI mode"));

    // Virtual tile (1,1) at full resolution: the same pixels as the whole image decoded.
    const Bytes stream = codeStreamOf(readAll(path));
    cJP2codecKDU engine;
    Bytes whole(size_t(2100) * 2100 * 3);
    ASSERT_EQ(engine.decompress(whole.data(), stream.data(), 2100, 2100, int(stream.size())), int(whole.size()));
    const Bytes virtualTile = tile(jp2.get(), 1, 1);
    const Bytes expected = tilePixels(whole, 2100, 2100, 3, 256, 256, 1, 1);
    ASSERT_EQ(virtualTile.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int(virtualTile[i]) - int(expected[i])));
    // Region and whole-image decoding may differ by one level in a sample; anything more would
    // mean a shifted or wrong region.
    EXPECT_LE(worst, 1);

    // Level 2: 525 x 525, its last tile clipped.
    ASSERT_TRUE(jp2->setImage(2));
    EXPECT_EQ(jp2->getWidth(), 525);
    EXPECT_EQ(jp2->getTilesAcross(), 3);
    EXPECT_EQ(tile(jp2.get(), 2, 2).size(), size_t(13 * 13 * 3));
    // Six resolutions are numbered 0 to 5, so 6 is refused.
    EXPECT_FALSE(jp2->setImage(6));
    ASSERT_TRUE(jp2->setImage(0));
    EXPECT_EQ(jp2->getWidth(), 2100);
}

TEST_F(JP2FileReadTest, RegionModeOnlyForSingleTilesAbove2000)
{
    const CodeStream source = sevenTiles();
    // Headers only: the size decides, no tile is read.
    auto withSize = [&](uint32_t w, uint32_t h, uint32_t tw, uint32_t th) {
        Bytes stream = source.rebuilt(source.segmentsWithout(0xFF55)); // no index of 7 tiles
        const Segment* siz = source.find(0xFF51);
        // The SIZ offsets count from its marker: image width at 6, height at 10, tile width at 22,
        // tile height at 26. The position found in the source also holds in the rebuilt stream,
        // because SIZ directly follows the start marker and the removed segment comes after it.
        set32(&stream[siz->at + 6], w);
        set32(&stream[siz->at + 10], h);
        set32(&stream[siz->at + 22], tw);
        set32(&stream[siz->at + 26], th);
        return stream;
    };
    {
        // A width of exactly 2000 is not above the limit, and a height of 5000 does not make up
        // for it.
        JP2Ptr jp2(JP2::open(wrap("tall.jp2", withSize(2000, 5000, 2000, 5000), 2000, 5000).c_str()));
        ASSERT_TRUE(jp2);
        EXPECT_FALSE(jp2->isROIMode());
    }
    {
        // Far larger than the limit, but split into 30 x 30 real tiles, so these are used as they
        // are.
        JP2Ptr jp2(JP2::open(wrap("tiled.jp2", withSize(30000, 30000, 1024, 1024), 30000, 30000).c_str()));
        ASSERT_TRUE(jp2);
        EXPECT_FALSE(jp2->isROIMode());
    }
    const std::string path = file("2001.jp2");
    ASSERT_TRUE(writeImages(path, {{2001, 2001, 4096, "", 1, 10, 0}}));
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    EXPECT_TRUE(jp2->isROIMode());

    // Precincts of 128 x 256 at the highest resolution give virtual tiles of that size.
    Bytes bytes = readAll(path);
    CodeStream stream(codeStreamOf(bytes));
    std::vector<Bytes> segments;
    for (const Segment& s : stream.header) {
        Bytes segment = stream.segment(s);
        if (s.marker == 0xFF52) {
            // Bit 0 of the style byte announces that precinct sizes follow the coding parameters.
            segment[4] |= 1;
            // Byte 9 holds the number of decompositions; there is one precinct byte per
            // resolution, one more than that.
            const int levels = segment[9];
            for (int i = 0; i <= levels; ++i)
                segment.push_back(0x87);
            // The length leaves out the two marker bytes, hence the 2 taken off. It must be
            // renewed after the bytes were added, or the precincts would lie outside the segment.
            set16(&segment[2], uint32_t(segment.size() - 2));
        }
        segments.push_back(segment);
    }
    JP2Ptr precincts(JP2::open(wrap("precincts.jp2", stream.rebuilt(segments), 2001, 2001).c_str()));
    ASSERT_TRUE(precincts) << reports.allErrors();
    ASSERT_TRUE(precincts->isROIMode()) << reports.allErrors();
    // Just the tile layout is checked, as the packets behind the header were not coded for these
    // precincts.
    EXPECT_EQ(precincts->getTileWidth(), 128);
    EXPECT_EQ(precincts->getTileHeight(), 256);
}

// ---- Crafted and damaged files ----

struct Crafted {
    const char* name;
    std::function<Bytes(const CodeStream& source)> make; // the whole file
    const char* error;                                    // a report it must give
    bool opens;                                           // false: the open is refused
};

// The source stream without its TLM segment, with one main-header segment changed.
Bytes changeSegment(const CodeStream& source, uint32_t marker, const std::function<void(Bytes&)>& change)
{
    std::vector<Bytes> segments;
    for (const Segment& s : source.header) {
        if (s.marker == 0xFF55)
            continue;
        Bytes segment = source.segment(s);
        // The change works on a copy that still begins with the marker, so its offsets count from
        // there: the length is at 2 and the first parameter at 4.
        if (s.marker == marker)
            change(segment);
        segments.push_back(segment);
    }
    return source.rebuilt(segments);
}

Bytes plainFile(const Bytes& stream, uint32_t width = 448, uint32_t height = 64, const Bytes& header = colrEnum())
{
    Bytes bytes = fileStart();
    // The sizes default to those of the source stream. A case can pass others to make the header
    // box and the code stream disagree.
    append(bytes, headerBox(width, height, header));
    append(bytes, box("jp2c", stream));
    return bytes;
}

Bytes withTlm(const CodeStream& source, const Bytes& tlm)
{
    // The replacement becomes the last main-header segment and the sole TLM, so what the index
    // holds comes from the given bytes.
    std::vector<Bytes> segments = source.segmentsWithout(0xFF55);
    segments.push_back(tlm);
    return plainFile(source.rebuilt(segments));
}

// Each entry builds a complete file from the same seven-tile source and changes one thing. In the
// TLM cases, format 60 means a 16-bit tile number and a 32-bit length: 01 2C is tile 300 with a
// length of 100. Format 30 selects a tile number size that is not defined.
const Crafted kCrafted[] = {
    {"TlmTileBeyondTheCount",
     [](const CodeStream& s) { return withTlm(s, Bytes{0xFF, 0x55, 0, 10, 0, 0x60, 0x01, 0x2C, 0, 0, 0, 100}); },
     "JP2_TLM tile index 300 invalid (numTiles 7)", false},
    {"TlmWithStlm3", [](const CodeStream& s) { return withTlm(s, Bytes{0xFF, 0x55, 0, 6, 0, 0x30, 0, 0}); },
     "JP2_TLM invalid Stlm 30", false},
    {"TlmTooShort", [](const CodeStream& s) { return withTlm(s, Bytes{0xFF, 0x55, 0, 3, 0}); },
     "JP2_TLM segment too short", false},
    {"TileWidthZero",
     [](const CodeStream& s) { return plainFile(changeSegment(s, 0xFF51, [](Bytes& g) { set32(&g[22], 0); })); },
     "invalid SIZ in code stream", false},
    {"ComponentCountDisagreesWithLength",
     [](const CodeStream& s) { return plainFile(changeSegment(s, 0xFF51, [](Bytes& g) { set16(&g[38], 4); })); },
     "invalid SIZ in code stream", false},
    {"SizTooShort",
     [](const CodeStream& s) { return plainFile(changeSegment(s, 0xFF51, [](Bytes& g) { set16(&g[2], 20); })); },
     "no SIZ in code stream", false},
    {"MarkerLengthBelowTwo",
     [](const CodeStream& s) { return plainFile(changeSegment(s, 0xFF52, [](Bytes& g) { set16(&g[2], 1); })); },
     "code stream header segment read failed", false},
    {"MarkerRunsPastTheStream",
     [](const CodeStream& s) { return plainFile(changeSegment(s, 0xFF5C, [](Bytes& g) { set16(&g[2], 0xFFF0); })); },
     "code stream header segment read failed", false},
    {"TooManyDecompositionLevels",
     [](const CodeStream& s) { return plainFile(changeSegment(s, 0xFF52, [](Bytes& g) { g[9] = 40; })); },
     "invalid COD in code stream", false},
    {"PrecinctsPastTheSegment",
     [](const CodeStream& s) { return plainFile(changeSegment(s, 0xFF52, [](Bytes& g) { g[4] |= 1; })); },
     "invalid COD in code stream", false},
    {"MillionsOfTiles",
     [](const CodeStream& s) {
         // Tiles of 1 x 1 pixel: the code stream's 448 x 64 already make 28,672 of them, and the
         // header box claims 100000 x 100000. The count has to be limited before a table is
         // allocated for it.
         return plainFile(changeSegment(s, 0xFF51, [](Bytes& g) { set32(&g[22], 1), set32(&g[26], 1); }), 100000,
                          100000);
     },
     "too many tiles", false},
    {"NoSoc",
     [](const CodeStream& s) {
         Bytes stream = s.bytes;
         // The second byte of the start marker; FF 4F becomes FF 00.
         stream[1] = 0x00;
         return plainFile(stream);
     },
     "no SOC in code stream", false},
    {"WidthAboveTheIntRange", [](const CodeStream& s) { return plainFile(s.bytes, 0xFFFFFFF0u, 64); },
     "JP2 image header invalid", false},
    {"HeaderBoxWithoutImageHeader",
     [](const CodeStream& s) {
         Bytes bytes = fileStart();
         // The header box has a colour box and no image header, so the size of the image is not
         // known.
         append(bytes, box("jp2h", colrEnum()));
         append(bytes, box("jp2c", s.bytes));
         return bytes;
     },
     "JP2 header box doesn't contain image header box", false},
    {"HeaderBoxBeyond4GB",
     [](const CodeStream& s) {
         Bytes bytes = fileStart();
         Bytes header = longBox("jp2h", ihdr(448, 64));
         // Offset 8 is the high word of the 64-bit length. The low word keeps the true 38 bytes,
         // 16 of header and 22 of image header box, so a reader that dropped the high word would
         // accept the file.
         set32(&header[8], 1); // XLBox 2^32 + 38
         append(bytes, header);
         append(bytes, box("jp2c", s.bytes));
         return bytes;
     },
     "JP2 header box length error", false},
    {"XmlBoxPastTheEnd",
     [](const CodeStream& s) {
         Bytes bytes = plainFile(s.bytes);
         Bytes xml = xmlBox("<x/>");
         // Nearly 4 GB are claimed for a few bytes of text. The length must not be trusted for an
         // allocation or a read.
         set32(xml.data(), 0xFFFFFF00u);
         append(bytes, xml);
         return bytes;
     },
     "XML box read failed", false},
    {"ProfilePastTheHeaderBox",
     [](const CodeStream& s) {
         Bytes colr = colrIcc(40);
         // The box really has 8 + 3 + 40 = 51 bytes. A claim of 5000 reaches beyond the header box
         // around it.
         set32(colr.data(), 5000);
         return plainFile(s.bytes, 448, 64, colr);
     },
     "JP2 color specification box ICC profile size error", false},
    {"BoxShorterThanItsHeader",
     [](const CodeStream& s) {
         Bytes bytes = plainFile(s.bytes);
         Bytes bad = box("free", {});
         // A box has at least 8 bytes of header, so 5 would place the next box inside this one.
         // The zeros appended below leave enough bytes to read, so the refusal comes from the
         // length and not from the end of the file.
         set32(bad.data(), 5);
         append(bytes, bad);
         append(bytes, Bytes(16, 0));
         return bytes;
     },
     "JP2 read header of next box failed", false},
    // Damage the walk passes over: sub-boxes of length 0 and 3 end the sub-box walk.
    {"SubBoxOfLengthThree",
     [](const CodeStream& s) {
         Bytes odd = box("abcd", Bytes(8, 1));
         // Shorter than its own 8-byte header. Unlike the same fault in a top-level box, this just
         // ends the walk through the header box, and the image header read before it is enough to
         // open.
         set32(odd.data(), 3);
         return plainFile(s.bytes, 448, 64, odd);
     },
     "", true},
    {"SubBoxOfLengthZero",
     [](const CodeStream& s) {
         Bytes colr = colrEnum(17);
         set32(colr.data(), 0); // runs to the end of the header box
         return plainFile(s.bytes, 448, 64, colr);
     },
     "", true},
    {"TilePartTooShortToHoldItsHeader",
     [](const CodeStream& s) { return withTlm(s, Bytes{0xFF, 0x55, 0, 10, 0, 0x60, 0, 0, 0, 0, 0, 5}); }, "", true},
};

class JP2CraftedTest : public JP2FileReadTest, public ::testing::WithParamInterface<Crafted> {};

TEST_P(JP2CraftedTest, IsRefusedCleanly)
{
    const Crafted c = GetParam();
    const CodeStream source = sevenTiles();
    const std::string path = file("crafted.jp2");
    ASSERT_TRUE(writeAll(path, c.make(source)));
    // The source image was written and read above; clearing keeps its reports out of the check for
    // the expected error.
    reports.clear();
    JP2Ptr jp2(JP2::open(path.c_str()));
    EXPECT_EQ(bool(jp2), c.opens) << reports.allErrors();
    if (*c.error) {
        EXPECT_TRUE(reports.error(c.error)) << reports.allErrors();
    }
    if (jp2) {
        // Every tile either decodes or is refused; nothing else happens.
        for (int t = 0; t < jp2->getTilesAcross(); ++t)
            tile(jp2.get(), t, 0);
        // The crafted files hold a single image, so none may be found after it.
        EXPECT_FALSE(jp2->nextImage());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JP2CraftedTest, ::testing::ValuesIn(kCrafted),
                         [](const ::testing::TestParamInfo<Crafted>& info) { return std::string(info.param.name); });

// The index entry gives tile 0 a length of 5 bytes, less than the 12 bytes of a tile-part header.
// The table is taken as it is at the open, and the length is refused when the tile is read.
TEST_F(JP2CraftedTest, ShortTilePartFromTheIndexIsNotRead)
{
    const CodeStream source = sevenTiles();
    const std::string path = file("short.jp2");
    ASSERT_TRUE(writeAll(path, withTlm(source, Bytes{0xFF, 0x55, 0, 10, 0, 0x60, 0, 0, 0, 0, 0, 5})));
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    EXPECT_TRUE(tile(jp2.get(), 0, 0).empty());
    EXPECT_TRUE(reports.error("tile 0 part 0 invalid (offset 0, length 5)")) << reports.allErrors();
    // The length query fails as well, so a caller cannot size a buffer from the bad entry.
    EXPECT_EQ(jp2->getTileStreamLength(0, 0), -1);
}

// Every prefix of a file, and files with bytes changed at random, open and decode or are
// refused; nothing else happens.
TEST_F(JP2FileReadTest, TruncatedAndDamagedFilesNeverCrash)
{
    const std::string path = file("whole.jp2");
    ASSERT_TRUE(writeImages(path, {{128, 96, 64, "<i>0</i>", 3, 20, 0}, {64, 64, 64, "", 1, 20, 1}}));
    const Bytes whole = readAll(path);
    const std::string damaged = file("damaged.jp2");
    // Opens the damaged file and tries the calls a reader would make: decode tiles, fetch raw
    // tiles, go to the next image. Results are ignored, since refusal and success are both fine.
    auto exercise = [&]() {
        JP2Ptr jp2(JP2::open(damaged.c_str()));
        for (int image = 0; jp2 && image < 3; ++image) {
            // At most 4 x 4 tiles of an image are tried, as a damaged header may claim a great
            // many.
            for (int row = 0; row < std::min(jp2->getTilesDown(), 4); ++row)
                for (int col = 0; col < std::min(jp2->getTilesAcross(), 4); ++col) {
                    // The buffer the size claims, within reason; a larger tile is refused.
                    const int64_t claimed = int64_t(jp2->getTileWidth()) * jp2->getTileHeight() * 3;
                    Bytes out(size_t(std::clamp<int64_t>(claimed, 1, 1 << 22)));
                    jp2->decompressTile(col, row, out.data(), int(out.size()));
                    const int n = jp2->getTileStreamLength(col, row);
                    // A damaged length may be huge, so raw tiles of 16 MB or more are not fetched.
                    if (n > 0 && n < (1 << 24)) {
                        Bytes raw(static_cast<size_t>(n));
                        jp2->readTile(col, row, raw.data(), n);
                    }
                }
            if (!jp2->nextImage())
                break;
        }
    };
    // Lengths grow by 3 up to 600 bytes, where the boxes and main header are cut at many places,
    // and by 29 after that to keep the run short. Length 0 is an empty file.
    for (size_t length = 0; length < whole.size(); length += (length < 600 ? 3 : 29)) {
        ASSERT_TRUE(writeAll(damaged, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(length))));
        exercise();
    }
    // A fixed seed and a generator of its own give the same damaged files in each run, so a
    // failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return seed >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        Bytes bytes = whole;
        // Between one and four bytes are changed, starting from a fresh copy of the whole file
        // each round.
        const int changes = 1 + int(next() % 4);
        for (int k = 0; k < changes; ++k) {
            // Mostly the boxes and main headers, where lengths and indices live.
            const size_t at = (round % 2 == 0) ? next() % std::min<size_t>(bytes.size(), 400) : next() % bytes.size();
            bytes[at] = uint8_t(next());
        }
        ASSERT_TRUE(writeAll(damaged, bytes));
        exercise();
    }
}

// ---- Files beyond 4 GB ----

TEST_F(JP2FileReadTest, ImageBehindA5GigabyteBoxIsReached)
{
    const std::string path = file("huge.jp2");
    ASSERT_TRUE(writeImages(path, {{128, 128, 64, "<i>0</i>", 3, 70, 0}}));
    const Bytes image0 = readAll(path);
    // The second image's boxes, taken from a file of its own.
    const std::string second = file("second.jp2");
    ASSERT_TRUE(writeImages(second, {{96, 64, 64, "<i>1</i>", 3, 70, 1}}));
    const Bytes secondBytes = readAll(second);
    // The first 32 bytes are the signature and file type boxes, which belong at the start of a
    // file and not before a second image.
    const Bytes image1(secondBytes.begin() + 32, secondBytes.end());

    const uint64_t gap = 5ull << 30;
    Bytes skip;
    // A 32-bit length of 1 says that the real length follows the type as 64 bits. It counts the 16
    // header bytes too: 5,368,709,120 + 16.
    be32(skip, 1);
    append(skip, std::string("free"));
    be64(skip, gap + 16);
    // Opened without truncation, so the first image stays and the new boxes go behind it.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, skip.data(), skip.size(), off_t(image0.size())), ssize_t(skip.size()));
    // The position right after the skipped box. Writing there leaves a hole that reads as zeros,
    // so file systems with sparse files need little space for it. The offset does not fit in 32
    // bits, which is what the test is about.
    const off_t far = off_t(image0.size() + 16 + gap);
    ASSERT_EQ(::pwrite(fd, image1.data(), image1.size(), far), ssize_t(image1.size()));
    ::close(fd);

    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2) << reports.allErrors();
    const Bytes first = tile(jp2.get(), 1, 1);
    EXPECT_FALSE(first.empty());
    ASSERT_TRUE(jp2->nextImage()) << reports.allErrors();
    EXPECT_STREQ(jp2->getXmlBox(), "<i>1</i>");
    EXPECT_EQ(jp2->getWidth(), 96);
    EXPECT_FALSE(tile(jp2.get(), 0, 0).empty()) << reports.allErrors();
    EXPECT_FALSE(tile(jp2.get(), 1, 0).empty());
    // Back from beyond 4 GB to the start, where the tile must come out as it did before.
    ASSERT_TRUE(jp2->setImage(0));
    EXPECT_EQ(tile(jp2.get(), 1, 1), first);
}

// ---- Reports ----

void collectLine(void* argument, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[4096];
    // Here the format is carried out, unlike in a collector that expects a single text. Longer
    // output is cut to fit the array and stays terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    static_cast<std::vector<std::string>*>(argument)->push_back(text);
}

TEST_F(JP2FileReadTest, WithoutAnErrorHookTheLastErrorStays)
{
    EXPECT_EQ(JP2::open(file("none.jp2").c_str()), nullptr);
    const std::string path = file("hook.jp2");
    ASSERT_TRUE(writeImages(path, {{64, 64, 64, "", 3, 70, 0}}));
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    // A null buffer is refused with -1.
    EXPECT_EQ(jp2->decompressTile(5, 5, nullptr, 0), -1);
    Bytes out(64 * 64 * 3);
    // The buffer size of 0 is wrong too, but the report names the coordinates: they are checked
    // first.
    EXPECT_EQ(jp2->decompressTile(5, 5, out.data(), 0), -1);
    // Kept as a string of its own, because it is compared again after a further failure.
    const std::string last = jp2->lastError();
    EXPECT_EQ(last, "libjp2: tile 5,5 coordinates invalid (image 1x1)");
    JP2::setErrorHook(nullptr, nullptr);
    EXPECT_EQ(jp2->decompressTile(6, 6, out.data(), 0), -1);
    // Without a hook the failing call for tile 6,6 does not replace the stored text, which still
    // speaks of tile 5,5.
    EXPECT_EQ(jp2->lastError(), last);
}

TEST_F(JP2FileReadTest, ObjectMessengerReceivesItsReports)
{
    const std::string path = file("messenger.jp2");
    ASSERT_TRUE(writeImages(path, {{64, 64, 64, "", 3, 70, 0}}));
    JP2Ptr jp2(JP2::open(path.c_str()));
    ASSERT_TRUE(jp2);
    cMessenger messenger("tester");
    std::vector<std::string> lines;
    messenger.setLogCallback(&lines, &collectLine);
    jp2->setMessenger(&messenger);
    // Clears what writing and opening reported, so the check for an untouched hook below covers
    // the failing call alone.
    reports.clear();
    Bytes out(64 * 64 * 3);
    EXPECT_EQ(jp2->decompressTile(1, 0, out.data(), 0), -1);
    EXPECT_EQ(messenger.getLastErrorCode(), 0);
    // The messenger puts its own name before the report.
    EXPECT_EQ(messenger.getLastErrorText().str(), "tester:libjp2: tile 1,0 coordinates invalid (image 1x1)");
    // A messenger set on the object takes the place of the global hook; the report is not
    // delivered twice.
    EXPECT_TRUE(reports.errors.empty());
    // The messenger was declared after the file object and is destroyed before it, so it is
    // detached while both still exist.
    jp2->setMessenger(nullptr);
}

} // namespace
