// Writes the seed corpus of every fuzz driver: fuzz_seeds <folder> makes <folder>/<driver>/
// with small valid inputs of the kinds each driver reads, made by this project's own writers
// (and a fake image server for the replies), so the fuzzers start from deep inside the formats.
#include "jp2/JP2.h"
#include "jp2/cCodecKJ2K.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerCommand.h"
#include "testing/FakeImageServer.h"
#include "testing/Pattern.h"
#include "testing/PictureWriter.h"
#include "testing/SlideWriter.h"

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

bool put(const fs::path& folder, const std::string& name, const std::string& bytes)
{
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    jpeg.description = "Velmora Image Library v11.2.1\r\n512x384 JPEG/RGB Q=90|AppMag = 20|MPP = 0.5";
    kinds.push_back({"jpeg-pyramid.tif", jpeg});
    fixture::SlidePlan lzw;
    lzw.width = 300;
    lzw.height = 200;
    lzw.levels = 1;
    lzw.tiled = false;
    lzw.compression = fixture::TiffCompression::Lzw;
    kinds.push_back({"lzw-strips.tif", lzw});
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
    bool first = true;
    for (const auto& image : images) {
        if (!first && !jp2->nextImage())
            return false;
        first = false;
        int tw = 128, th = 128;
        JP2::chooseTileSize(image.width, image.height, tw, th);
        jp2->setWidth(image.width);
        jp2->setHeight(image.height);
        jp2->setTileWidth(tw);
        jp2->setTileHeight(th);
        jp2->setQuality(60);
        if (image.xml)
            jp2->setXmlBox(image.xml);
        const fixture::Image pixels =
            fixture::Image::generate(image.width, image.height, [](int x, int y) { return fixture::patternPixelAt(1, x, y); });
        for (int row = 0; row * th < image.height; ++row) {
            for (int col = 0; col * tw < image.width; ++col) {
                const int w = std::min(tw, image.width - col * tw);
                const int h = std::min(th, image.height - row * th);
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

bool tileSeeds(const fs::path& folder)
{
    for (int side : {64, 256}) {
        cCodecKJ2K codec;
        codec.initialize(side, side);
        codec.setQuality(50);
        const fixture::Image pixels =
            fixture::Image::generate(side, side, [](int x, int y) { return fixture::patternPixelAt(1, x, y); });
        std::string out(size_t(side) * side * 3, '\0');
        const int n = codec.compress(reinterpret_cast<uint8_t*>(out.data()), pixels.pixels.data(), side, side);
        if (n <= 0)
            return false;
        out.resize(size_t(n));
        put(folder, "tile-" + std::to_string(side) + ".j2k", out);
    }
    return true;
}

std::string httpReply(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nServer: Velmora Quenmar v9.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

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
    if (!connection.parseUrl(context, location.c_str()) ||
        !cServerCommand::xinfo(true).send(connection, context, body))
        return false;
    connection.close();
    put(folder, "xinfo.http", httpReply("200 OK", body));
    put(folder, "not-found.http", httpReply("404 Not Found", "<html>not found</html>"));
    put(folder, "chunked.http", "HTTP/1.1 200 OK\r\nServer: Velmora Quenmar v9.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5\r\n<x/>\n\r\n0\r\n\r\n");
    return true;
}

} // namespace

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
    ok = ok && jp2Seed(jp2);
    if (ok) {
        put(root / "jp2_slide", "slide.jp2", slurp(jp2));
        put(root / "jp2_file", "slide.jp2", slurp(jp2));
    }
    ok = ok && tileSeeds(root / "j2k_tile");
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
        const fixture::Image picture = fixture::Image::generate(40, 30, fixture::labelPixel);
        std::string ppm = "P6\n# seed\n40 30\n255\n";
        ppm.append(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
        put(root / "ppm", "picture.ppm", ppm);
        put(root / "jpeg_picture", "picture.jpg", fixture::encodeJpeg(picture, 85));
    }
    put(root / "tile_folder", "final-and-slide.ini",
        std::string("[Header]\nDORN=8.1.0\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1000\nlYStepSize=800\niLevels=2\n"
                    "[Level0]\niWidth=1504\niHeight=960\niZoom=1\n[Level1]\niWidth=752\niHeight=480\niZoom=2\n"
                    "[Da0]\nx=0\ny=0\nt=3\ns=2\n[Da1]\nx=-1000\ny=0\n[Ss0]\nx=0\ny=0\n") +
            std::string(1, '\0') + "[Header]\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1000\nlYStepSize=800\n"
                                    "[Ss0]\nx=0\ny=0\n[Ss1]\nx=-1000\ny=0\n");
    put(root / "fused_list", "set.kzq",
        "<ImageList><Image><Path>m.tif</Path></Image><Image><Path>./m.tif</Path></Image></ImageList>");
    put(root / "fused_list", "self.kzq", "<ImageList><Image><Path>f.kzq</Path></Image></ImageList>");
    put(root / "vendor", "channels.ini",
        "\x01[LAYER_1_LEVEL_0_SECTION]\nBRIGHTNESS=12\nMODIFIED_COLOR_B=255\n[LAYER_1_LEVEL_1_SECTION]\n"
        "MODIFIED_COLOR_G=255\n");
    put(root / "vendor", "set.vms",
        std::string(1, '\0') + "[Virtual Microscope Specimen]\nNoLayers=1\nNoJpegColumns=1\nNoJpegRows=1\n"
                                "ImageFile=a.jpg\nMapFile=a_map.jpg\nOptimisationFile=a.opt\n");
    {
        std::string conversation;
        for (const char* name : {"xinfo.http", "not-found.http", "chunked.http"}) {
            if (!conversation.empty())
                conversation += '\0';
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
    fs::remove_all(scratch);
    if (!ok) {
        std::cerr << "fuzz_seeds: some seeds could not be written\n";
        return 1;
    }
    return 0;
}
