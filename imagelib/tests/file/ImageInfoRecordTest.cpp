/*
 * Tests how cImageFile::parseInfo turns an xinfo XML record into the model of an image: its sizes,
 * layers, level entries, codecs, colour profile and embedded pictures. Small builder functions put
 * the records together as text, the fixture's parse reads the text into a node and hands it to a
 * ModelFile, and the tests then inspect that object's fields. Tests that parse more than once call
 * close() in between, so that nothing from one record is left for the next. The last part lists
 * damaged records with the error code and a piece of the message that each must give.
 */
#include "file/ImageInfoRecord.h"

#include "FileTestSupport.h"
#include "base/cBase64.h"
#include "base/cCipher.h"
#include "base/cIDEA.h"
#include "codec/cCodec.h"
#include "file/cImageFile.h"
#include "testing/Pattern.h"
#include "testing/PictureWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

using filetest::ModelFile;

namespace {

std::string base64Of(const void* data, size_t length)
{
    cBase64 coder;
    return coder.encode(data, length);
}

std::string base64Of(const std::string& bytes)
{
    return base64Of(bytes.data(), bytes.size());
}

// Returns the cipher bytes as a string so that they can go straight into base64Of. Building it
// from iterators keeps zero bytes, which a conversion from a C string would cut off at.
std::string enciphered(const std::string& bytes, const char* keyText)
{
    cIDEA idea;
    idea.setKey(keyText);
    std::vector<uint8_t> out;
    EXPECT_EQ(idea.encrypt(bytes.data(), bytes.size(), out), 0);
    return std::string(out.begin(), out.end());
}

// A tables-only JPEG stream, as a level's "cdata" carries it.
std::string jpegTables()
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // A null buffer of size 0 tells libjpeg to allocate the memory itself. That memory belongs to
    // the caller, and jpeg_destroy_compress does not release it, hence the free() below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = 3;
    // The input colour space has to be known before jpeg_set_defaults, which derives the other
    // settings from it.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_write_tables(&cinfo);
    // Buffer and size are valid only once jpeg_write_tables has finished the stream, and the bytes
    // have to be copied before the buffer is freed.
    std::string tables(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return tables;
}

// A record parsed from text; the test fails when the text does not parse.
struct Record {
    cXmlNode node;
    // A constructor cannot use ASSERT, which returns from the function, so a bad text is reported
    // as a failure and the test goes on with whatever the node holds.
    explicit Record(const std::string& text) { EXPECT_TRUE(node.parse(text.c_str())) << text; }
};

// Everything parseInfo fills, as one comparable text.
std::string describe(const cImageFile& f)
{
    // Codecs are written only as present or not, since their addresses would differ between two
    // parses. The label, the macro and the colour profile are not part of this text, so tests
    // about them check the fields directly.
    std::ostringstream out;
    out << "left " << f.left << " top " << f.top << " size " << f.width << "x" << f.height << " depth " << f.depth
        << " bps " << f.bitsPerSample << " acq " << f.acqBitsPerSample << " spp " << f.samplesPerPixel << " comp "
        << f.compType << "/" << f.compQuality << "/" << f.compCodec.c_str() << " ptm " << f.isPtmFolder << " file "
        << f.fileSize << " image " << f.imageSize << " title " << f.title.c_str() << " desc "
        << f.description.c_str() << " capture " << f.captureType << " mag " << f.appMag << " mpp " << f.mpp
        << " flags " << f.isComposite << f.isFused << f.readerFlagA << " layers " << f.layerCount << " entries "
        << f.levelEntryCount << "\n";
    // Prints both levelCount, the entries a layer owns, and levelsPerLayer, the levels it offers.
    // They differ when a layer borrows levels from the first one.
    for (int u = 0; u < f.layerCount; ++u) {
        const cImageLayer& l = f.layers[u];
        out << "layer " << u << ": " << l.zoff << " " << l.depth << " " << l.firstLevel << " " << l.levelCount
            << " per " << f.levelsPerLayer[u] << "\n";
    }
    for (int e = 0; e < f.levelEntryCount; ++e) {
        const cImageLevel& v = f.levels[e];
        out << "level " << e << ": " << v.width << "x" << v.height << " +" << v.xoff << "+" << v.yoff << " tile "
            << v.tileWidth << "x" << v.tileHeight << " " << v.tilesAcross << "x" << v.tilesDown << " zoom " << v.zoom
            << " " << v.bitsPerSample << "/" << v.samplesPerPixel << " codec " << (f.codec(e) != nullptr) << "\n";
    }
    out << "thumb " << f.thumbnail.width << "x" << f.thumbnail.height << " zoom " << f.thumbnail.zoom;
    return out.str();
}

// The file is built with a pointer to the connection, so the connection is declared first. Its
// path is not just a label: when the description gives no magnification, parseInfo takes it from
// there. No file of that name is opened.
class InfoRecordTest : public ::testing::Test {
protected:
    bool parse(const std::string& text)
    {
        // The node lives only until this function returns, while the tests read the model
        // afterwards. Whatever parseInfo keeps must therefore be copied out of the node.
        Record record(text);
        return file.parseInfo(context, record.node);
    }
    int code() const { return context.messenger.getLastErrorCode(); }
    std::string errorText() const { return context.messenger.getLastErrorText().str(); }

    std::unique_ptr<cRemoteConnection> connection = filetest::localConnection("/slides/case.kvd");
    ModelFile file{connection.get()};
    cClientContext context;
};

// The first level has no tile size and takes 240 x 240 from the record, while the second sets its
// own 128 x 64 and its own offsets. The thumbnail has a size but no image data. The element form
// below has to carry the same values, so a change to one needs the same change to the other.
const char* kAttributeForm =
    R"(<xinfo left="0" top="0" width="1000" height="800" depth="1" bitsPerSampl="8" acqBitsPerSampl="12" )"
    R"(samplPerPix="3" tilewidth="240" tileheight="240" compcodec="LZW" compquality="80" comptype="1" )"
    R"(filesize="12345.5" title="A slide" description="v|AppMag = 40|Dye = FITC" layers="1">)"
    R"(<layer zoff="0" depth="1" levels="2">)"
    R"(<level width="1000" height="800" zoom="1.0"/>)"
    R"(<level width="250" height="200" zoom="4.0" xoff="3" yoff="4" tilewidth="128" tileheight="64"/>)"
    R"(</layer><thumb width="50" height="40" zoom="20.0"/></xinfo>)";

const char* kElementForm =
    "<xinfo><left>0</left><top>0</top><width>1000</width><height>800</height><depth>1</depth>"
    "<bitsPerSampl>8</bitsPerSampl><acqBitsPerSampl>12</acqBitsPerSampl><samplPerPix>3</samplPerPix>"
    "<tilewidth>240</tilewidth><tileheight>240</tileheight><compcodec>LZW</compcodec>"
    "<compquality>80</compquality><comptype>1</comptype><filesize>12345.5</filesize>"
    "<title>A slide</title><description>v|AppMag = 40|Dye = FITC</description><layers>1</layers>"
    "<layer><zoff>0</zoff><depth>1</depth><levels>2</levels>"
    "<level><width>1000</width><height>800</height><zoom>1.0</zoom></level>"
    "<level><width>250</width><height>200</height><zoom>4.0</zoom><xoff>3</xoff><yoff>4</yoff>"
    "<tilewidth>128</tilewidth><tileheight>64</tileheight></level>"
    "</layer><thumb><width>50</width><height>40</height><zoom>20.0</zoom></thumb></xinfo>";

TEST_F(InfoRecordTest, AttributeAndElementFormsGiveTheSameModel)
{
    ASSERT_TRUE(parse(kAttributeForm)) << errorText();
    // Saved as text before close() empties the model, so that the second parse starts afresh and
    // is compared with the first as a whole.
    const std::string fromAttributes = describe(file);
    file.close();
    ASSERT_TRUE(parse(kElementForm)) << errorText();
    EXPECT_EQ(describe(file), fromAttributes);

    EXPECT_EQ(file.width, 1000);
    EXPECT_EQ(file.acqBitsPerSample, 12);
    EXPECT_EQ(file.compType, 1);
    EXPECT_EQ(file.appMag, 40);
    EXPECT_EQ(file.captureType, 1); // "Dye" in the description
    EXPECT_FALSE(file.readerFlagA);
    // Width times samples per pixel times height, here 2,400,000. It is worked out from the
    // record's sizes, while fileSize is taken over as the record states it.
    EXPECT_FLOAT_EQ(file.imageSize, 1000.0f * 3 * 800);
    EXPECT_FLOAT_EQ(file.fileSize, 12345.5f);
    ASSERT_EQ(file.levelEntryCount, 2);
    EXPECT_EQ(file.levels[0].tilesAcross, 5); // 1000 / 240, rounded up
    EXPECT_EQ(file.levels[0].tilesDown, 4);
    EXPECT_EQ(file.levels[1].tileWidth, 128);
    EXPECT_EQ(file.levels[1].tileHeight, 64);
    EXPECT_EQ(file.levels[1].xoff, 3);
    // Counted with the level's own tile height: 200 / 64 is 3.125, rounded up to 4.
    EXPECT_EQ(file.levels[1].tilesDown, 4);
    EXPECT_EQ(file.codec(0), nullptr); // LZW has no codec
    EXPECT_TRUE(file.thumbnail.isPresent());
    EXPECT_DOUBLE_EQ(file.thumbnail.zoom, 20.0);
    EXPECT_EQ(file.thumbnail.pixels, nullptr); // announced, not embedded
    EXPECT_FALSE(file.macro.isPresent());
}

// The format %g writes a zoom of 1 as "1" and not "1.000000". The damaged records rely on this
// when they search for "<zoom>1</zoom>".
std::string levelElement(int width, int height, double zoom)
{
    char text[160];
    std::snprintf(text, sizeof text, "<level><width>%d</width><height>%d</height><zoom>%g</zoom></level>", width,
                  height, zoom);
    return text;
}

// Leaves xinfo open, so callers add the layers and the closing tag. The extra text lands after the
// layer count, as a direct child of xinfo. Several tests replace pieces such as "<comptype>0" or
// "<layers>1" by exact text, so a change of wording here has to be made there as well.
std::string recordHead(int layers, const std::string& extra = "")
{
    return "<xinfo><width>4000</width><height>3000</height><depth>1</depth><tilewidth>256</tilewidth>"
           "<tileheight>256</tileheight><compquality>75</compquality><comptype>0</comptype>"
           "<filesize>100</filesize><layers>" +
           std::to_string(layers) + "</layers>" + extra;
}

// The inner text carries the level count and the level elements. It stays empty when the record
// keeps a single level list directly under xinfo.
std::string layerElement(int zoff, const std::string& inner)
{
    return "<layer><zoff>" + std::to_string(zoff) + "</zoff><depth>1</depth>" + inner + "</layer>";
}

// Here the levels stand under xinfo and not inside the layers. Layer 0 owns all four as entries 0
// to 3, and layer 1 gets just one of its own, entry 4, which makes five in all. Both layers still
// offer four levels.
TEST_F(InfoRecordTest, SingleListFormGivesLaterLayersTheirBaseLevelOnly)
{
    std::string text = recordHead(2, "<levels>4</levels>");
    text += levelElement(4000, 3000, 1) + levelElement(1000, 750, 4) + levelElement(250, 188, 16) +
            levelElement(63, 47, 64);
    text += layerElement(0, "") + layerElement(5, "") + "</xinfo>";
    ASSERT_TRUE(parse(text)) << errorText();
    ASSERT_EQ(file.levelEntryCount, 5);
    EXPECT_EQ(file.layers[0].firstLevel, 0);
    EXPECT_EQ(file.layers[0].levelCount, 4);
    EXPECT_EQ(file.layers[1].firstLevel, 4);
    EXPECT_EQ(file.layers[1].levelCount, 1);
    EXPECT_EQ(file.layers[1].zoff, 5);
    EXPECT_EQ(file.levelsPerLayer[0], 4);
    EXPECT_EQ(file.levelsPerLayer[1], 4);
    EXPECT_EQ(file.levels[4].width, 4000); // the first level element, read again
    EXPECT_DOUBLE_EQ(file.levels[4].zoom, 1.0);
    EXPECT_EQ(file.levelEntry(1, 0), 4);
    // Layer 1 owns only its base level, so level 2 falls back to layer 0: first entry 0 plus 2.
    // Level 0 above is its own, at 4 + 0.
    EXPECT_EQ(file.levelEntry(1, 2), 2); // borrowed from layer 0
}

// Each level grows by left and top divided by its zoom, rounded up. At zoom 3 that is 1000 / 3, or
// 334, for the width and 500 / 3, or 167, for the height. At zoom 4 it is exactly 250 and 125. The
// record's own left value is kept as it was.
TEST_F(InfoRecordTest, LeftAndTopWidenEveryLevelToTheScanOrigin)
{
    std::string text = recordHead(1, "<left>1000</left><top>500</top>");
    text += layerElement(0, "<levels>3</levels>" + levelElement(1000, 800, 1) + levelElement(334, 267, 3) +
                                levelElement(250, 200, 4));
    ASSERT_TRUE(parse(text + "</xinfo>")) << errorText();
    EXPECT_EQ(file.levels[0].width, 2000);
    EXPECT_EQ(file.levels[0].height, 1300);
    EXPECT_EQ(file.levels[1].width, 334 + 334);
    EXPECT_EQ(file.levels[1].height, 267 + 167);
    EXPECT_EQ(file.levels[2].width, 250 + 250);
    EXPECT_EQ(file.levels[2].height, 200 + 125);
    EXPECT_EQ(file.left, 1000);
}

TEST_F(InfoRecordTest, MagnificationComesFromTheDescriptionOrTheConnectionPath)
{
    // The file holds a pointer to this connection, so changing the path now is enough. The
    // description has a field but neither AppMag nor MPP, which leaves "_40x" in the file name to
    // decide, and mpp follows as 14 / 60, about 0.233.
    connection->path = "/slides/case_40x.kvd";
    std::string text = recordHead(1, "<description>v|Scanner ID = 7</description>");
    text += layerElement(0, "<levels>1</levels>" + levelElement(4000, 3000, 1)) + "</xinfo>";
    ASSERT_TRUE(parse(text)) << errorText();
    EXPECT_EQ(file.appMag, 40);
    EXPECT_NEAR(file.mpp, 14.0 / 60.0, 1e-4);
    EXPECT_EQ(file.captureType, 0);

    file.close();
    text = recordHead(1, "<samplPerPix>1</samplPerPix><description>v|MPP = 0.25|Acquisition Bit Depth = 12</description>");
    text += layerElement(0, "<levels>1</levels>" + levelElement(4000, 3000, 1)) + "</xinfo>";
    ASSERT_TRUE(parse(text)) << errorText();
    EXPECT_EQ(file.appMag, 40);
    // The path still says 40x and would give the same magnification, so it is mpp that shows the
    // source: 0.25 from the description, not 0.233 from the file name.
    EXPECT_FLOAT_EQ(file.mpp, 0.25f);
    EXPECT_EQ(file.acqBitsPerSample, 12);
    // The description has no Dye field this time, so the single sample per pixel alone makes it
    // fluorescence. The level takes over the sample count from the record.
    EXPECT_EQ(file.captureType, 1); // one sample per pixel
    EXPECT_EQ(file.levels[0].samplesPerPixel, 1);
}

// An ImageList inside filexml marks the record as fused. Parsing then succeeds without reading the
// layers, so the valid layer in this record yields no level entries. Code that uses a parsed file
// has to expect an empty pyramid in that case.
TEST_F(InfoRecordTest, FusedRecordStopsBeforeThePyramid)
{
    std::string text = recordHead(1, "<filexml><ImageList><Image/></ImageList></filexml>");
    text += layerElement(0, "<levels>1</levels>" + levelElement(4000, 3000, 1)) + "</xinfo>";
    ASSERT_TRUE(parse(text)) << errorText();
    EXPECT_TRUE(file.isFused);
    EXPECT_EQ(file.levelEntryCount, 0);
}

TEST_F(InfoRecordTest, ProfileTakesTheDecodedLength)
{
    // The length is given explicitly, 17 letters and hyphens plus three control bytes. The record
    // claims 9999, but the model must report the 20 bytes that the data really decodes to.
    const std::string profile("ICC-profile-bytes\x01\x02\x03", 20);
    std::string text = recordHead(1, "<profile><length>9999</length><data>" + base64Of(profile) + "</data></profile>");
    text += layerElement(0, "<levels>1</levels>" + levelElement(4000, 3000, 1)) + "</xinfo>";
    ASSERT_TRUE(parse(text)) << errorText();
    ASSERT_EQ(file.iccProfileLength, 20);
    EXPECT_EQ(std::memcmp(file.iccProfile.get(), profile.data(), profile.size()), 0);

    file.close();
    // Although the stated length is not used as the size, a length of 0 still counts: it means no
    // profile, even when data follows.
    text = recordHead(1, "<profile><length>0</length><data>" + base64Of(profile) + "</data></profile>");
    text += layerElement(0, "<levels>1</levels>" + levelElement(4000, 3000, 1)) + "</xinfo>";
    ASSERT_TRUE(parse(text)) << errorText();
    EXPECT_EQ(file.iccProfile, nullptr);
    EXPECT_EQ(file.iccProfileLength, 0);
}

TEST_F(InfoRecordTest, CodecsFollowTheCompressionType)
{
    const std::string cdata = "<cdata>" + base64Of(jpegTables()) + "</cdata>";
    // Only the second level carries JPEG tables. This lets one record show a level with shared
    // tables beside one without.
    const std::string levels = "<levels>2</levels>" + levelElement(4000, 3000, 1) +
                               "<level><width>1000</width><height>750</height><zoom>4</zoom>" + cdata + "</level>";
    // These types get no codec at all, and the tables on the second level do not change that. The
    // record still parses.
    for (int type : {0, 1, 17}) {
        file.close();
        std::string text = recordHead(1) + layerElement(0, levels) + "</xinfo>";
        // The 11 characters replaced are "<comptype>" and its digit, so the number of the type
        // under test takes the place of the 0.
        text.replace(text.find("<comptype>0"), 11, "<comptype>" + std::to_string(type));
        ASSERT_TRUE(parse(text)) << type << ": " << errorText();
        EXPECT_EQ(file.codec(0), nullptr) << type;
        EXPECT_EQ(file.codec(1), nullptr) << type;
    }
    for (int type : {8, 10}) {
        file.close();
        std::string text = recordHead(1) + layerElement(0, levels) + "</xinfo>";
        text.replace(text.find("<comptype>0"), 11, "<comptype>" + std::to_string(type));
        ASSERT_TRUE(parse(text)) << type << ": " << errorText();
        // Type 10 differs from 8 only in this flag: its levels still get codecs of type 8.
        EXPECT_EQ(file.isPtmFolder, type == 10);
        ASSERT_NE(file.codec(0), nullptr);
        ASSERT_NE(file.codec(1), nullptr);
        EXPECT_EQ(file.codec(0)->type, 8);
        // Shared tables mean the stored data is decoded without colour conversion.
        EXPECT_EQ(file.codec(0)->getParamB(), 0);
        EXPECT_EQ(file.codec(1)->getParamB(), 1);
    }
    // Closing must release every codec. The state object itself remains, as the loop goes on to
    // read its list.
    file.close();
    for (const auto& codec : file.state->codecs)
        EXPECT_EQ(codec, nullptr);
}

// ---- Embedded pictures ----

class InfoImageTest : public InfoRecordTest {
protected:
    // The picture is small and made from a pattern, so the stream can be built anew for each test.
    // An empty stream would make the tests below meaningless, so it stops them here.
    void SetUp() override
    {
        picture = fixture::Image::generate(24, 16, fixture::labelPixel);
        jpeg = fixture::encodeJpeg(picture, 90);
        ASSERT_FALSE(jpeg.empty());
    }
    // Wraps a label in an otherwise valid record with one layer and one level, so that a failed
    // parse can only come from the label.
    std::string recordWithLabel(const std::string& labelInner)
    {
        return recordHead(1, "<label>" + labelInner + "</label>") +
               layerElement(0, "<levels>1</levels>" + levelElement(4000, 3000, 1)) + "</xinfo>";
    }
    fixture::Image picture;
    std::string jpeg;
};

TEST_F(InfoImageTest, EncipheredLabelDecodesToThePlainPixels)
{
    ASSERT_TRUE(parse(recordWithLabel("<width>24</width><height>16</height><image>" + base64Of(jpeg) + "</image>")))
        << errorText();
    ASSERT_TRUE(file.label.isPresent());
    ASSERT_NE(file.label.pixels, nullptr);
    // A copy of all 24 x 16 x 3 = 1152 bytes, because the pixels belong to the file, which is
    // closed and filled again before they are compared.
    const std::vector<uint8_t> plain(file.label.pixels.get(), file.label.pixels.get() + 24 * 16 * 3);

    // What libjpeg itself makes of the stream.
    const auto expected = fixture::decodeJpeg(jpeg);
    ASSERT_TRUE(expected);
    fixture::Image decoded{24, 16, 3, plain};
    // One step of difference per sample is accepted, since two ways of decoding a JPEG may round
    // differently.
    EXPECT_LE(fixture::maxDifference(decoded, *expected), 1);

    file.close();
    // Uses the key that cipherKeyText() returns, and the crypt attribute marks the data as
    // enciphered. Once deciphered, the stream is the same as the plain one and takes the same
    // path, so the pixels must agree exactly and not just within one step.
    const std::string cipherText = enciphered(jpeg, cipherKeyText().c_str());
    ASSERT_TRUE(parse(recordWithLabel("<width>24</width><height>16</height><image crypt=\"IDEA\">" +
                                      base64Of(cipherText) + "</image>")))
        << errorText();
    ASSERT_NE(file.label.pixels, nullptr);
    EXPECT_EQ(std::memcmp(file.label.pixels.get(), plain.data(), plain.size()), 0);
}

// Covers what happens when parts are missing. With no element of that name the call succeeds and
// changes none of its outputs. With an element but no image data it sets the size and leaves the
// pixels null, which is not an error.
TEST_F(InfoImageTest, DecodeInfoImageLeavesAnAbsentPictureAlone)
{
    Record record(recordWithLabel("<width>24</width><height>16</height>"));
    int width = 7, height = 8;
    double zoom = 3.0;
    std::unique_ptr<uint8_t[]> pixels;
    EXPECT_TRUE(decodeInfoImage(record.node, "macro", width, height, &zoom, pixels));
    EXPECT_EQ(width, 7);
    EXPECT_DOUBLE_EQ(zoom, 3.0);
    EXPECT_TRUE(decodeInfoImage(record.node, "label", width, height, &zoom, pixels));
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(pixels, nullptr);

    // Pixels already held stay while the sizes agree, and go when the record changes them.
    pixels.reset(new uint8_t[24 * 16 * 3]());
    // The pointer to the zoom may be null when the caller has no use for it. Width and height are
    // inputs too: they tell the function the size of the pixels already held.
    EXPECT_TRUE(decodeInfoImage(record.node, "label", width, height, nullptr, pixels));
    EXPECT_NE(pixels, nullptr);
    width = 30;
    EXPECT_TRUE(decodeInfoImage(record.node, "label", width, height, nullptr, pixels));
    EXPECT_EQ(width, 24);
    EXPECT_EQ(pixels, nullptr);
}

// ---- Bad records ----

struct BadRecord {
    const char* name;
    std::string text;
    int code;
    // Only a part of the message is compared, so its wording can change around this piece.
    const char* textPart;
};

// Repeats one valid level. Two layers with 600 each stay below the limit of 1000 per layer and
// exceed it only together, at 1200.
std::string manyLevels(int n)
{
    std::string levels;
    for (int i = 0; i < n; ++i)
        levels += levelElement(100, 100, 1);
    return levels;
}

// Each row starts from a record that parses and damages one thing, so the expected code belongs to
// that damage. The code names the part at fault: 135 for the structure, 124 for the thumbnail, 125
// for the macro, 126 for the label and 127 for the codec.
std::vector<BadRecord> badRecords(const std::string& jpeg)
{
    const std::string oneLayer = layerElement(0, "<levels>1</levels>" + levelElement(4000, 3000, 1));
    // Changes only the first place where the text occurs. "<width>4000</width>" therefore hits the
    // record's own width, and a row that means the level has to search for "<level><width>4000". A
    // text that is not found fails the test, as the record would otherwise stay valid without
    // notice.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    const std::string good = recordHead(1) + oneLayer + "</xinfo>";
    // Some numbers sit just past a limit. 4294967297 is 2^32 + 1 and would pass as one layer if
    // cut to 32 bits. A level width of 4000 plus a left of 2147483000 exceeds the largest int,
    // 2147483647. The row with 1001 levels has no level elements, so the count must be refused
    // before they are looked up. The macro of 40000 x 40000 has no data and is refused for its
    // size alone.
    return {
        {"no children", R"(<xinfo width="10"/>)", 135, "XINFO not set"},
        {"no width", replaced(good, "<width>4000</width>", ""), 135, "width missing"},
        {"no tile width", replaced(good, "<tilewidth>256</tilewidth>", ""), 135, "tilewidth missing"},
        {"tile width 0", replaced(good, "<tilewidth>256", "<tilewidth>0"), 135, "tilewidth"},
        {"101 layers", replaced(good, "<layers>1", "<layers>101"), 135, "layers 101"},
        {"layers wrapping an int", replaced(good, "<layers>1", "<layers>4294967297"), 135, "layers"},
        {"missing layer element", replaced(good, "<layers>1", "<layers>2"), 135, "layer 1 missing"},
        {"1001 levels", recordHead(1) + layerElement(0, "<levels>1001</levels>") + "</xinfo>", 135, "levels"},
        {"more than 1000 entries",
         recordHead(2) + layerElement(0, "<levels>600</levels>" + manyLevels(600)) +
             layerElement(1, "<levels>600</levels>" + manyLevels(600)) + "</xinfo>",
         135, "more than 1000 level entries"},
        {"missing level element", replaced(good, "<levels>1", "<levels>2"), 135, "level 1 missing"},
        {"zoom 0", replaced(good, "<zoom>1</zoom>", "<zoom>0</zoom>"), 135, "zoom"},
        {"no zoom", replaced(good, "<zoom>1</zoom>", ""), 135, "zoom missing"},
        {"negative level width", replaced(good, "<level><width>4000", "<level><width>-5"), 135, "width"},
        {"level beyond int after widening", replaced(good, "<layers>1", "<left>2147483000</left><layers>1"), 135,
         "size out of range"},
        {"label size differs from its stream",
         replaced(good, "<layers>", "<label><width>10</width><height>16</height><image>" + base64Of(jpeg) +
                                        "</image></label><layers>"),
         126, "Label image decompression failed"},
        {"label under another key",
         replaced(good, "<layers>",
                  "<label><width>24</width><height>16</height><image crypt=\"IDEA\">" +
                      base64Of(enciphered(jpeg, "some other key")) + "</image></label><layers>"),
         126, "Label image decompression failed"},
        {"thumbnail not a JPEG",
         replaced(good, "<layers>",
                  "<thumb><width>24</width><height>16</height><image>" + base64Of(std::string(300, 'x')) +
                      "</image></thumb><layers>"),
         124, "Thumbnail decompression failed"},
        {"truncated thumbnail",
         replaced(good, "<layers>",
                  "<thumb><width>24</width><height>16</height><image>" + base64Of(jpeg.substr(0, jpeg.size() / 2)) +
                      "</image></thumb><layers>"),
         124, "Thumbnail decompression failed"},
        {"thumbnail zoom 0",
         replaced(good, "<layers>", "<thumb><width>24</width><height>16</height><zoom>0</zoom></thumb><layers>"), 124,
         "Thumbnail decompression failed"},
        {"huge macro",
         replaced(good, "<layers>", "<macro><width>40000</width><height>40000</height></macro><layers>"), 125,
         "Macro image decompression failed"},
        {"PPM has no codec", replaced(good, "<comptype>0", "<comptype>9"), 127, "Codec 9 (PPM) is not supported"},
        {"type without a table row", replaced(good, "<comptype>0", "<comptype>30"), 127,
         "Codec 30 (unknown) is not supported"},
    };
}

TEST_F(InfoImageTest, BadRecordsFailCleanly)
{
    for (const BadRecord& bad : badRecords(jpeg)) {
        // Each row needs a closed file and a cleared error. Without this, the code left by the
        // previous row could pass for the result of this one.
        file.close();
        context.messenger.clearError();
        // These checks do not stop the loop, so one run reports every row that behaves wrongly,
        // identified by its name.
        EXPECT_FALSE(parse(bad.text)) << bad.name;
        EXPECT_EQ(code(), bad.code) << bad.name;
        EXPECT_NE(errorText().find(bad.textPart), std::string::npos) << bad.name << ": " << errorText();
    }
}

} // namespace
