// Writes the seed corpus of every fuzz driver: fuzz_seeds <folder> makes <folder>/<driver>/
// with small valid inputs of the kinds each driver reads, made by this project's own writers
// (and a fake image server for the replies), so the fuzzers start from deep inside the formats.
#include "conference/tolvane/xml/ORL_XMLBuilder.h"
#include "jp2/JP2.h"
#include "jp2/cCodecKJ2K.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerCommand.h"
#include "testing/FakeImageServer.h"
#include "testing/Pattern.h"
#include "testing/PictureWriter.h"
#include "testing/ScannerFixtures.h"
#include "testing/SlideWriter.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes the folder when it is not there yet, so callers can name a driver's folder without
// preparing it. Binary mode keeps zero bytes, "\r\n" and picture data as they are, and a file of
// the same name is replaced, which lets the tool run again over an older corpus.
bool put(const fs::path& folder, const std::string& name, const std::string& bytes)
{
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// Reads to the end of the stream; the default-constructed iterator stands for that end. A file
// that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The slide writer takes a path and put() takes bytes, so each slide is written into the scratch
// folder, read back and stored under the same name. The first slide that fails ends the work;
// those stored before it stay.
bool tiffSeeds(const fs::path& folder, const fs::path& scratch)
{
    struct Kind {
        const char* name;
        fixture::SlidePlan plan;
    };
    std::vector<Kind> kinds;
    fixture::SlidePlan jpeg;
    jpeg.width = 512;
    jpeg.height = 384;
    jpeg.levels = 2;
    jpeg.thumbnail = fixture::PicturePlan{64, 48};
    jpeg.label = fixture::PicturePlan{32, 32};
    // Holds a line break and fields parted by "|" with "key = value" in them, so a reader that
    // splits descriptions has something to split.
    jpeg.description = "Velmora Image Library v11.2.1\r\n512x384 JPEG/RGB Q=90|AppMag = 20|MPP = 0.5";
    kinds.push_back({"jpeg-pyramid.tif", jpeg});
    fixture::SlidePlan lzw;
    lzw.width = 300;
    lzw.height = 200;
    lzw.levels = 1;
    lzw.tiled = false;
    lzw.compression = fixture::TiffCompression::Lzw;
    kinds.push_back({"lzw-strips.tif", lzw});
    // Copied only after lzw is complete: it takes over the 300 x 200 size, the single level and
    // the LZW compression, and differs in being tiled and a BigTIFF. A later change to lzw above
    // this line changes both seeds.
    fixture::SlidePlan big = lzw;
    big.tiled = true;
    big.bigTiff = true;
    kinds.push_back({"bigtiff.tif", big});
    for (const Kind& kind : kinds) {
        const fs::path path = scratch / kind.name;
        std::string error;
        if (!fixture::writeSlide(path, kind.plan, &error)) {
            std::cerr << kind.name << ": " << error << "\n";
            return false;
        }
        put(folder, kind.name, slurp(path));
    }
    return true;
}

// Writes four images into one file, each with its own size and, but for the second, an XML box.
// The writer is a local of this function, so it is gone by the time main reads the file back.
bool jp2Seed(const fs::path& path)
{
    JP2Ptr jp2(JP2::create(path.c_str()));
    if (!jp2)
        return false;
    const struct {
        int width, height;
        const char* xml;
    } images[] = {{256, 192, "<iScan><description>Velmora|AppMag = 20</description></iScan>"},
                  {64, 48, nullptr},
                  {128, 96, "<image><subtype>0</subtype></image>"},
                  {32, 32, "<image><subtype>1</subtype></image>"}};
    // The first image goes into the state create() leaves; nextImage() is called only between
    // images, before the sizes, quality and XML of the next one are set.
    bool first = true;
    for (const auto& image : images) {
        if (!first && !jp2->nextImage())
            return false;
        first = false;
        // Handed to chooseTileSize as variables, so the loops below must use the values they hold
        // after that call and not 128.
        int tw = 128, th = 128;
        JP2::chooseTileSize(image.width, image.height, tw, th);
        jp2->setWidth(image.width);
        jp2->setHeight(image.height);
        jp2->setTileWidth(tw);
        jp2->setTileHeight(th);
        jp2->setQuality(60);
        if (image.xml)
            jp2->setXmlBox(image.xml);
        // Generated at the full image size, so a tile is a window into this picture and the
        // pattern runs on across tile borders.
        const fixture::Image pixels =
            fixture::Image::generate(image.width, image.height, [](int x, int y) { return fixture::patternPixelAt(1, x, y); });
        // Counts tiles by their top left corner, so a partly filled last row or column still gets
        // its tile. With 128 x 128 tiles a 256 x 192 image has columns 0 and 1 and rows 0 and 1.
        for (int row = 0; row * th < image.height; ++row) {
            for (int col = 0; col * tw < image.width; ++col) {
                // Tiles at the right and bottom edge are cut to the image. In a 192 high image
                // with tiles of 128, row 1 is min(128, 192 - 128) = 64 high.
                const int w = std::min(tw, image.width - col * tw);
                const int h = std::min(th, image.height - row * th);
                // Packed at the cut width: a line takes w * 3 bytes here but image.width * 3 in
                // the picture, which is why the lines are copied one at a time.
                std::vector<uint8_t> tile(size_t(w) * h * 3);
                for (int y = 0; y < h; ++y)
                    std::memcpy(&tile[size_t(y) * w * 3],
                                &pixels.pixels[(size_t(row * th + y) * image.width + size_t(col) * tw) * 3], size_t(w) * 3);
                if (jp2->compressTile(col, row, tile.data(), int(tile.size())) <= 0)
                    return false;
            }
        }
    }
    return true;
}

// Bare compressed tiles with no file format around them, one of 64 x 64 and one of 256 x 256
// pixels, each from a codec of its own.
bool tileSeeds(const fs::path& folder)
{
    for (int side : {64, 256}) {
        cCodecKJ2K codec;
        codec.initialize(side, side);
        codec.setQuality(50);
        const fixture::Image pixels =
            fixture::Image::generate(side, side, [](int x, int y) { return fixture::patternPixelAt(1, x, y); });
        // Starts at the size of the raw RGB pixels, 64 * 64 * 3 = 12288 bytes for the small tile,
        // and is cut below to the count compress() returns, so no zero bytes trail the seed.
        std::string out(size_t(side) * side * 3, '\0');
        const int n = codec.compress(reinterpret_cast<uint8_t*>(out.data()), pixels.pixels.data(), side, side);
        if (n <= 0)
            return false;
        out.resize(size_t(n));
        put(folder, "tile-" + std::to_string(side) + ".j2k", out);
    }
    return true;
}

// Content-Length is taken from the body's size in bytes, so it stays true when a body is edited:
// "(42)" gives 4.
std::string httpReply(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nServer: Velmora Quenmar v9.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Gets a real xinfo body by running the project's own client against a fake server that serves a
// freshly written slide. The server is declared before the connection and so outlives it.
bool replySeeds(const fs::path& folder, const fs::path& scratch)
{
    fixture::FakeImageServer server;
    fixture::SlidePlan plan;
    plan.width = 512;
    plan.height = 384;
    plan.levels = 2;
    plan.thumbnail = fixture::PicturePlan{64, 48};
    const fs::path slide = scratch / "served.tif";
    if (!fixture::writeSlide(slide, plan, nullptr) || !server.addSlide("/slides/a.svs", slide))
        return false;
    cClientContext context;
    cRemoteConnection connection;
    const std::string location = server.location("/slides/a.svs");
    std::string body;
    // The address has to be parsed into the context and connection before the command is sent over
    // them; a failure of either leaves all three reply seeds unwritten.
    if (!connection.parseUrl(context, location.c_str()) ||
        !cServerCommand::xinfo(true).send(connection, context, body))
        return false;
    connection.close();
    // send() hands back the body, so a status line and headers are put around it again to make a
    // whole reply.
    put(folder, "xinfo.http", httpReply("200 OK", body));
    put(folder, "not-found.http", httpReply("404 Not Found", "<html>not found</html>"));
    // The chunk size must match its data by hand: "<x/>" and the line feed are 5 bytes. The chunk
    // of size 0 ends the body.
    put(folder, "chunked.http", "HTTP/1.1 200 OK\r\nServer: Velmora Quenmar v9.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5\r\n<x/>\n\r\n0\r\n\r\n");
    return true;
}

// Conference messages as the client and the conference server write them: a plain message, one
// with an annotation Data in the writer's own form, a response with its status, conference and
// participant lists, a Data with code-page characters, and the Data texts alone.
bool conferenceSeeds(const fs::path& root)
{
    const std::string annotation =
        "<Data><Annotation Id=\"1\" Name=\"A &amp; B\"><Region Type=\"0\"><Vertex X=\"10\" Y=\"20.5\"/>"
        "<Vertex X=\"30\" Y=\"40\"/></Region><Text>x &lt; y\tz\nw</Text></Annotation></Data>";
    const std::string attributes = "<Attribute_List><Image Index=\"1\" URL=\"/slides/a.svs\"><View X=\"1\"/></Image>"
                                   "</Attribute_List>";
    // \xFC and \x80 are single bytes of the code page, not UTF-8. The comment and the CDATA
    // section add node kinds that the annotation above lacks.
    const std::string nonAscii = "<Data><Name>Z\xFCrich \x80</Name><!-- c --><![CDATA[a<b]]></Data>";
    std::vector<std::string> messages;
    // SetLength() has to come before GetText(), so that the text taken carries its Length; the
    // "||" keeps that order and skips GetText() when the first call fails. A message that cannot
    // be framed is not added.
    auto frame = [&](ORL_XMLBuilder& builder) {
        std::string text;
        if (builder.SetLength() != 0 || builder.GetText(text) != 0)
            return false;
        messages.push_back(text);
        return true;
    };
    bool ok = true;
    {
        ORL_XMLBuilder b;
        b.Create("Keep Alive", 4, 0);
        ok = ok && frame(b);
    }
    // The same message twice, differing only in its Data, so the plain form and the code-page form
    // go through the same framing.
    for (const std::string* data : {&annotation, &nonAscii}) {
        ORL_XMLBuilder b;
        b.Create("Send Annotation", 4, 7);
        b.AddData(*data);
        ok = ok && frame(b);
    }
    {
        ORL_XMLBuilder b;
        b.CreateResponse("Get Conference List Response", 0, 4, 0, "OK");
        b.AddConference("Tumour board", 3, "dr. a", 125);
        b.AddParticipant("dr. b", 1, 0, 2);
        ok = ok && frame(b);
    }
    {
        ORL_XMLBuilder b;
        b.CreateResponse("Join Conference Response", 0, 4, 0, "OK");
        b.AddAttributes(attributes);
        ok = ok && frame(b);
    }
    // The message driver splits its input at zero bytes, so one is put before each message but the
    // first. It is built as std::string(1, '\0') because a literal "\0" would convert to an empty
    // string.
    std::string conversation;
    for (size_t i = 0; i < messages.size(); ++i) {
        put(root / "orl_canonical", "message-" + std::to_string(i) + ".xml", messages[i]);
        put(root / "orl_message", "message-" + std::to_string(i) + ".xml", messages[i]);
        conversation += (i ? std::string(1, '\0') : std::string()) + messages[i];
    }
    put(root / "orl_message", "conversation.xml", conversation);
    // A connection's stream: messages back to back, one of them framed by a Length too short.
    std::string stream;
    // No separators here: the driver finds where a message ends from its Length alone.
    for (const std::string& message : messages)
        stream += message;
    // Seven digits are overwritten with seven, zero-padded, so the text keeps its size and only
    // the claim changes: a message of 214 bytes would say 0000200. The 8 steps over Length=" to
    // the first digit, which relies on the builder writing the value seven digits wide.
    std::string shortened = messages.front();
    const size_t lengthAt = shortened.find("Length=\"") + 8;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07zu", shortened.size() - 14);
    shortened.replace(lengthAt, 7, digits);
    put(root / "orl_message", "stream.xml", stream);
    // A reader that goes by the Length leaves the last 14 bytes of the middle message in the
    // stream, ahead of a good one. The intact message in front makes sure reading is under way
    // before that happens.
    put(root / "orl_message", "stream-short-length.xml", messages.back() + shortened + messages.back());
    // After a leading \x01, parts between marks are repeated by the drivers: deep nesting.
    put(root / "orl_message", "deep.xml", "\x01<ORL_Message Type=\"T\"><To Id=\"1\"/><Data>\x01<a >\x01x\x01</a>\x01</Data>"
                                          "</ORL_Message>");
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: joined, \x01 and the "a" would become the single byte 0x1A. The doubled mark leaves
    // an empty part between <B>t</B> and <C>, so each has its own pair of marks.
    put(root / "orl_canonical", "deep.xml", "\x01<Data><A x=\"\x01" "a&amp;\x01\"/>\x01<B>t</B>\x01\x01<C>\x01u\x01</C>\x01</Data>");
    put(root / "orl_canonical", "annotation.xml", annotation);
    put(root / "orl_canonical", "attributes.xml", attributes);
    put(root / "orl_canonical", "non-ascii.xml", nonAscii);
    // Five is one keep-alive, two messages with Data and two responses. A message added above
    // needs this number raised, or the whole run reports failure.
    return ok && messages.size() == 5;
}

// Replies of the scanner service, with its pictures (JPEG, and TIFF for a label).
// Each stands for a message of megabytes (see FuzzSupport.h): a malformed megabyte attribute,
// a long picture field, a long text full of references, a deep nesting, many elements.
void largeMessageSeeds(const fs::path& folder)
{
    put(folder, "attribute.xml", "\x01<X a=\"\x01x\x01\"></Response>");
    // The repeated piece is four Base64 characters without padding, so the field stays made of
    // whole groups however often it is repeated.
    put(folder, "picture.xml",
        "\x01<Response><MessageType>GetState</MessageType><Stat>0</Stat><PrescanData>\x01QUJD\x01</PrescanData>"
        "</Response>");
    put(folder, "references.xml", "\x01<Response><Note>\x01a &amp; b &lt;\x01</Note></Respons>");
    put(folder, "deep.xml", "\x01<Response>\x01<a>\x01x\x01</a>\x01</Response>");
    // Stat comes after the repeated slides, so a reader looking for it has to get past all of
    // them.
    put(folder, "elements.xml", "\x01<Response>\x01<Slide><Number>1</Number></Slide>\x01<Stat>0</Stat></Response>");
    put(folder, "cut.xml", "\x01<Response><Data>\x01xyz\x01");
    // The second mark directly after the leading one leaves nothing in front, so the text is made
    // of complete small requests only, back to back.
    put(folder, "small-messages.xml", "\x01\x01<Request><A/></Request>\x01");
    // Whole messages are repeated between a beginning that is not XML and an end tag that breaks
    // off.
    put(folder, "mixed-messages.xml", "\x01GET /\x01<Response><Stat>0</Stat></Response><Request></Request> \x01</Resp");
}

void scannerSeeds(const fs::path& folder)
{
    // Fields are put in as they come, without escaping, so callers must pass finished XML, such as
    // "a &amp; b" in the Autoscan reply below.
    auto reply = [](const std::string& type, const std::string& fields) {
        return "<Response><MessageType>" + type + "</MessageType><ClientId>3</ClientId>" + fields + "</Response>";
    };
    const std::string jpeg = fixture::scannerJpeg(fixture::scannerPicture(16, 12), fixture::JpegHeader::Jfif, 60);
    const std::string grey = fixture::scannerJpeg(fixture::scannerPicture(8, 8, 1), fixture::JpegHeader::App1First, 60);
    const std::string tiff = fixture::scannerTiff(fixture::scannerPicture(8, 6));
    fixture::ScannerState state;
    state.focusPoints = {{10, 20, 1.5, 2.5, -3.0, true, false}};
    state.inventory = {{1, 2, "Scanned", "BC-1", "//host/@12"}};
    state.errorLines = {"E1", "E2"};
    // Encoded first because PrescanImageSize states the length of the Base64 text, not of the
    // picture: 300 bytes of JPEG would be given as 400.
    const std::string prescan = fixture::base64(jpeg);
    state.extraFields = "<SlideData/><PrescanImageSize>" + std::to_string(prescan.size()) + "</PrescanImageSize><PrescanData>" +
                        prescan + "</PrescanData><ScanArea><X>1.5</X><MX>3</MX></ScanArea>";
    put(folder, "state.xml", reply("GetState", fixture::stateFields(state)));
    // One mode left at its defaults and one filled in; the selected name matches the second.
    put(folder, "modes.xml", reply("AreaCamModes", fixture::cameraModeFields({{}, {"640x480", 640, 480}}, "640x480")));
    put(folder, "slide-image.xml", reply("GetSlideImage", fixture::slideImageFields(1, 2, jpeg, grey)));
    put(folder, "macro-image.xml",
        reply("GetMacroCameraImage", "<Stat>0</Stat><ImageId>5</ImageId><MacroFilename>m.jpg</MacroFilename>" +
                                         fixture::imageFields("Image", jpeg) + fixture::imageFields("LabelImage", tiff)));
    // Slide is used at two depths: as the entry in SlideImages and, inside it, as the slide's
    // number.
    put(folder, "quick-snap.xml",
        reply("QuickSnap", "<Stat>0</Stat><SlideImages><Slide><Rack>1</Rack><Slide>2</Slide>" +
                               fixture::imageFields("MacroImage", jpeg) + "</Slide></SlideImages>"));
    // The mark goes in front of the finished reply because it has to be the first byte of the
    // input; the inner marks travel in through the fields.
    put(folder, "deep.xml", "\x01" + reply("Other", "<Stat>0</Stat><ScanDetails>\x01<a>\x01x\x01</a>\x01</ScanDetails>"));
    put(folder, "autoscan.xml",
        reply("Autoscan", "<Stat>0</Stat><ElapsedTime>00:01</ElapsedTime><ImageId>7</ImageId><QuenmarURL>//h/@7"
                          "</QuenmarURL><ErrorQueue><Line>a &amp; b</Line></ErrorQueue><MacroFocusValue>1.25"
                          "</MacroFocusValue>"));
}

// The message framework's readers, each behind the byte that chooses it: messages as XML, a
// Base64 field, and the pictures a message carries (JPEG, tiled and striped TIFF, a bitmap
// file and a bitmap without its file header).
bool messagingSeeds(const fs::path& folder)
{
    // The choosing byte is built with a count, since byte 0 is one of the choices and would end a
    // C string at once.
    const auto reader = [](char which, const std::string& input) { return std::string(1, which) + input; };
    put(folder, "message.xml",
        reader(0, "<?xml version=\"1.0\"?><Response><MessageType>GetState</MessageType><ClientId>3</ClientId>"
                  "<Stat>0</Stat><Note a=\"1\" b='x &amp; y'>a &lt; b &#65;</Note><!-- c --><![CDATA[x<y]]>"
                  "<Empty/></Response>"));
    put(folder, "two-messages.xml", reader(0, "<Request><A>1</A></Request>\r\n<Request><B/></Request>"));
    const fixture::Image colour = fixture::scannerPicture(24, 16);
    const fixture::Image grey = fixture::scannerPicture(20, 12, 1);
    const std::string jpeg = fixture::scannerJpeg(colour, fixture::JpegHeader::Jfif, 60);
    // 200 bytes are not a multiple of three, so the field ends in a padded group: 67 groups, 268
    // characters, the last of them "=".
    put(folder, "field.b64", reader(1, fixture::base64(jpeg.substr(0, 200))));
    put(folder, "short-field.b64", reader(1, "QUJDRA=="));
    put(folder, "picture.jpg", reader(2, jpeg));
    put(folder, "grey.jpg", reader(2, fixture::scannerJpeg(grey, fixture::JpegHeader::App1First, 60)));
    // The framework's TIFF reader takes 256 x 256 tiles or strips; LZW keeps a padded tile small.
    const std::string tiles = fixture::encodeTiff(colour, {.tileSize = 256, .compression = COMPRESSION_LZW});
    // With 8 rows a strip, the 12 rows of the grey picture make one full strip and a short one of
    // 4.
    const std::string strips = fixture::encodeTiff(grey, {.rowsPerStrip = 8, .compression = COMPRESSION_LZW});
    put(folder, "tiles.tif", reader(3, tiles));
    put(folder, "strips.tif", reader(4, strips));
    // A bitmap file starts with a file header of 14 bytes; the second seed drops it and begins at
    // the information header. An encoding too short for that gives an empty picture, which the
    // return value reports.
    const std::string bmp = fixture::encodeBmp(colour);
    put(folder, "picture.bmp", reader(5, bmp));
    // A bitmap's information header and pixels, as a clipboard or a message holds them.
    put(folder, "picture.dib", reader(6, bmp.size() > 14 ? bmp.substr(14) : std::string()));
    return !jpeg.empty() && !tiles.empty() && !strips.empty() && bmp.size() > 14;
}

// Image-set replies of the image server, each behind the byte that chooses the reported length.
void scanImageSetSeeds(const fs::path& folder)
{
    const std::string set = "<WMX Version=\"1.0\"><Image><URL>//host:8080/@1234</URL><X>512</X><Zoom>0.5</Zoom>"
                            "</Image></WMX>";
    // Byte 0 makes the driver report the text's own length. The first line is a scan address,
    // which the driver also checks alone as the text up to the first line feed, and the text
    // behind </WMX> is there to be cut off.
    put(folder, "reply.txt", std::string(1, '\0') + "//host:8080/@1234\n" + set + "\r\n\r\ntrailing text");
    // Byte 1 reports half the text's length, although the set is complete.
    put(folder, "short-length.txt", std::string(1, '\1') + set);
    // Byte 5 reports one more than the cap for a text without </WMX>, a case in which the driver's
    // check accepts a refusal.
    put(folder, "no-end.txt", std::string(1, '\5') + "//host/@1\n<WMX><Image><URL>/a.svs</URL>");
}

} // namespace

// Returns 2 for a wrong call, 1 when a step reported failure and 0 otherwise. The seeds that could
// be written are kept even when the result is 1.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path scratch = root / ".scratch";
    fs::create_directories(scratch);
    bool ok = tiffSeeds(root / "tiff_slide", scratch);
    const fs::path jp2 = scratch / "slide.jp2";
    // From here to the server replies, "ok &&" stands first, so one failure skips the steps that
    // follow it in this chain.
    ok = ok && jp2Seed(jp2);
    if (ok) {
        put(root / "jp2_slide", "slide.jp2", slurp(jp2));
        put(root / "jp2_file", "slide.jp2", slurp(jp2));
    }
    ok = ok && tileSeeds(root / "j2k_tile");
    // Must run before the server_sequence seed further down, which reads the three files stored
    // here.
    ok = ok && replySeeds(root / "server_reply", scratch);

    put(root / "xml", "record.xml", "<?xml version=\"1.0\"?><info a=\"1\"><width>512</width><name>a &amp; b</name>"
                                    "<!-- c --><![CDATA[x<y]]></info>");
    put(root / "xml", "ini.txt", "[Section]\nKey=Value\n; comment\n[Other]\nNumber = 12\n");
    const std::string annotations =
        "<Annotations MicronsPerPixel=\"0.5\"><Annotation Id=\"1\" Name=\"Layer 1\" Visible=\"1\" LineColor=\"65280\">"
        "<Attributes><Attribute Name=\"Description\" Id=\"0\" Value=\"\"/></Attributes><Regions>"
        "<RegionAttributeHeaders><AttributeHeader Id=\"9999\" Name=\"Region\" ColumnWidth=\"-1\"/>"
        "</RegionAttributeHeaders><Region Id=\"1\" Type=\"0\" Zoom=\"0.5\" Selected=\"1\" NegativeROA=\"0\" "
        "Text=\"r\"><Attributes/><Vertices><Vertex X=\"10\" Y=\"20\"/><Vertex X=\"30.5\" Y=\"40\"/>"
        "<Vertex X=\"15\" Y=\"60\"/></Vertices></Region></Regions><Plots/></Annotation></Annotations>";
    put(root / "xml", "annotations.xml", annotations);
    put(root / "annotations", "annotations.xml", annotations);
    put(root / "settings", "settings.ini",
        "[General]\nMainLeft=1200\nMaximized=False\n[Recent Files]\nFile1=/slides/a.tif\n"
        "[Software\\Lucivue]\n@=\"text\"\nCount=dword:0000000c\nBlob=hex:01,02,ff\n");
    put(root / "composite", "two.ktc", "# two scans\na.tif 0 0\nb.tif 50 550\nScanRes = 0.25\nEdgeTrim = NO\n");
    put(root / "composite", "layers.ktc", "a.tif 0 0\nlayer 1\nb.tif 0 0\n");
    put(root / "image_set", "views.wmx",
        "<WMX Version=\"1.0\"><CloseAllImages/><TileImages TileState=\"2\"/><Image><URL>/slides/a.tif</URL>"
        "<X>512</X><Y>-3</Y><Zoom>0.5</Zoom><Focus>1.5</Focus><Transform>0</Transform></Image><Image>"
        "<URL>//host:8080/slides/b.kvd</URL><DataURL>http://host/data?id=1&amp;v=2</DataURL><Title>b</Title>"
        "<Authtok>Vkt 3a</Authtok><NoInfo/></Image></WMX>");
    // Plain pictures, tile-folder descriptions, fused lists, vendor descriptions and a
    // conversation of several server replies.
    {
        // The width and height here and in the header text must agree: 40 x 30 pixels are 3600
        // bytes behind the "255" line. They are appended with their size, as pixel data may hold
        // zero bytes.
        const fixture::Image picture = fixture::Image::generate(40, 30, fixture::labelPixel);
        std::string ppm = "P6\n# seed\n40 30\n255\n";
        ppm.append(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
        put(root / "ppm", "picture.ppm", ppm);
        put(root / "jpeg_picture", "picture.jpg", fixture::encodeJpeg(picture, 85));
    }
    // Two descriptions in one input, parted by a zero byte. In the first, Level1 is Level0 halved,
    // 1504 x 960 to 752 x 480, in step with its iZoom of 2.
    put(root / "tile_folder", "final-and-slide.ini",
        std::string("[Header]\nDORN=8.1.0\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1000\nlYStepSize=800\niLevels=2\n"
                    "[Level0]\niWidth=1504\niHeight=960\niZoom=1\n[Level1]\niWidth=752\niHeight=480\niZoom=2\n"
                    "[Da0]\nx=0\ny=0\nt=3\ns=2\n[Da1]\nx=-1000\ny=0\n[Ss0]\nx=0\ny=0\n") +
            std::string(1, '\0') + "[Header]\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1000\nlYStepSize=800\n"
                                    "[Ss0]\nx=0\ny=0\n[Ss1]\nx=-1000\ny=0\n");
    // Names one picture in two spellings, with and without "./", so both paths lead to the same
    // file.
    put(root / "fused_list", "set.kzq",
        "<ImageList><Image><Path>m.tif</Path></Image><Image><Path>./m.tif</Path></Image></ImageList>");
    // The only entry is itself a .kzq list, so a reader that follows entries meets a list within a
    // list.
    put(root / "fused_list", "self.kzq", "<ImageList><Image><Path>f.kzq</Path></Image></ImageList>");
    put(root / "vendor", "channels.ini",
        "\x01[LAYER_1_LEVEL_0_SECTION]\nBRIGHTNESS=12\nMODIFIED_COLOR_B=255\n[LAYER_1_LEVEL_1_SECTION]\n"
        "MODIFIED_COLOR_G=255\n");
    // Begins with a zero byte where channels.ini begins with a 1. It is built apart from the text
    // because a literal starting with a zero byte would convert to an empty string.
    put(root / "vendor", "set.vms",
        std::string(1, '\0') + "[Virtual Microscope Specimen]\nNoLayers=1\nNoJpegColumns=1\nNoJpegRows=1\n"
                                "ImageFile=a.jpg\nMapFile=a_map.jpg\nOptimisationFile=a.opt\n");
    {
        std::string conversation;
        for (const char* name : {"xinfo.http", "not-found.http", "chunked.http"}) {
            if (!conversation.empty())
                conversation += '\0';
            // Uses the stored files again, with a zero byte between replies; three short replies
            // with plain text bodies follow.
            conversation += slurp(root / "server_reply" / name);
        }
        conversation += '\0';
        conversation += httpReply("200 OK", "(42)");
        conversation += '\0';
        conversation += httpReply("200 OK", "1,50,2");
        conversation += '\0';
        conversation += httpReply("200 OK", "a.svs\t1\t1000\t512\t384\t1\t256\t256\tTitle\tDesc\n");
        put(root / "server_sequence", "conversation.http", conversation);
    }
    // The call stands before "&& ok" so that these seeds are written even after an earlier
    // failure; the other way round they would be skipped. The messaging seeds below do the same.
    ok = conferenceSeeds(root) && ok;
    scannerSeeds(root / "scanner_reply");
    largeMessageSeeds(root / "large_message");
    scanImageSetSeeds(root / "scan_image_set");
    ok = messagingSeeds(root / "messaging") && ok;
    // Done before the result is looked at, so the scratch slides go away after a failed run too.
    // Everything needed from them has been copied by now.
    fs::remove_all(scratch);
    if (!ok) {
        std::cerr << "fuzz_seeds: some seeds could not be written\n";
        return 1;
    }
    return 0;
}
