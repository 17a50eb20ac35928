// The JPEG 2000 and JFIF outputs of the compressor, checked with OpenJPEG's own decoder, the
// image library's container layer and libjpeg.
#include "base/cMessenger.h"
#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "color/dColorManage.h"
#include "codec/cCodecJPEG.h"
#include "jp2/JP2.h"
#include "output/cOutputFileJP2.h"
#include "output/cOutputFilePtm.h"
#include "output/cOutputFileTIFF.h"
#include "output/cPem.h"
#include "output/cPemBody.h"
#include "testing/ShellQuote.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The test picture as a pure function of position: red ramps from 0 at the left edge to 255 at the
// right, green does the same from top to bottom, and blue is a diagonal sine wave. Because nothing
// is stored, psnr and viewPsnr can recompute any source pixel, provided they are given the same
// width and height as the image was made with.
void smooth(int width, int height, int x, int y, uint8_t* p)
{
    // The divisor is the last column, so x = width - 1 gives exactly 255; the max keeps a picture
    // one pixel wide from dividing by zero.
    p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
    p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
    // The sine keeps blue between 28 and 228, so the cast never wraps.
    p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y) / 40.0));
}

// Fills a client held in memory with the smooth pattern, 200 rows at a time, and returns null when
// memopen does not answer 1. Tests that measure the output later must pass psnr or viewPsnr the
// same size.
std::unique_ptr<cKov> memoryImage(int width, int height)
{
    auto client = std::make_unique<cKov>(0, 0);
    if (client->memopen(width, height, 0, 0, false, 3, 8) != 1)
        return nullptr;
    for (int y = 0; y < height; y += 200) {
        // The last strip holds what is left: 480 rows go in as 200, 200 and 80.
        const int n = std::min(200, height - y);
        auto* strip = new uint8_t[size_t(width) * n * 3];
        // Rows count from the top of the strip for the buffer offset but from the top of the image
        // for the pattern, hence y + r in one place and r alone in the other.
        for (int r = 0; r < n; ++r)
            for (int x = 0; x < width; ++x)
                smooth(width, height, x, y + r, strip + (size_t(r) * width + x) * 3);
        client->WriteMemory(nullptr, strip, 0, y, width, n, width * 3);
    }
    client->WriteMemory(nullptr, nullptr, 0, 0, 0, 0, 0);
    return client;
}

// Starts the compression and waits by polling, so that a writer that hangs fails its test instead
// of blocking the whole run. False covers three cases: it did not start, it is still running when
// the wait ends, or it ended without success.
bool run(cPem& pem)
{
    if (!pem.Start())
        return false;
    // 6000 waits of at least 10 ms each allow a minute or slightly more.
    for (int i = 0; i < 6000 && pem.IsRunning(); ++i)
        std::this_thread::sleep_for(10ms);
    // The loop can also end because the time is up, so the running state is asked again before the
    // result counts.
    return !pem.IsRunning() && pem.Succeeded();
}

// Peak signal-to-noise ratio of an RGB picture against the smooth pattern, over all three channels
// together. The limit of 35 dB used by the tests corresponds to a mean squared error of about
// 20.6, or roughly 4.5 steps of 255 per sample. The buffer must hold width x height x 3 bytes
// without row padding.
double psnr(const std::vector<uint8_t>& got, int width, int height)
{
    double squares = 0;
    uint8_t expected[3];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            smooth(width, height, x, y, expected);
            for (int c = 0; c < 3; ++c) {
                const double d = double(got[(size_t(y) * width + x) * 3 + c]) - expected[c];
                squares += d * d;
            }
        }
    const double mse = squares / (double(width) * height * 3);
    // An exact match has no error to divide by; it is given 99 dB, which passes every limit used
    // here.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The slide reader's view of a whole folder at `zoom` against the source box-averaged over the
// pixels each view pixel covers, in dB.
double viewPsnr(cKov& reader, int width, int height, double zoom)
{
    // Fractions are cut off, so a partly covered last column is left out: 16500 pixels at zoom
    // 0.125 make 2062 view pixels, not 2062.5.
    const int w = static_cast<int>(width * zoom), h = static_cast<int>(height * zoom);
    reader.SetView(0, 0, w, h, zoom, zoom, 0.0, 0);
    std::unique_ptr<uint8_t[]> view;
    // A failed read counts as 0 dB, which makes the caller's comparison fail without a separate
    // check.
    if (!reader.GetViewBitmap(view, 0, 0, w, h, false, true) || !view)
        return 0.0;
    // The side of the source square behind one view pixel: 1 at zoom 1.0, 4 at 0.25 and 8 at
    // 0.125. Rounding is needed as the reciprocal may fall just below the whole number.
    const int step = static_cast<int>(std::lround(1.0 / zoom));
    double squares = 0;
    uint8_t p[3];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum[3] = {0, 0, 0};
            for (int v = 0; v < step; ++v)
                for (int u = 0; u < step; ++u) {
                    // The clamps matter when 1 / zoom is not whole. At zoom 0.4 a width of 10
                    // gives 4 view pixels and a step of 3, so the last one would reach column 11;
                    // it repeats column 9 instead.
                    smooth(width, height, std::min(width - 1, x * step + u), std::min(height - 1, y * step + v), p);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c];
                }
            for (int c = 0; c < 3; ++c) {
                // The mean stays a fraction, so the reader's own rounding to whole bytes is part
                // of the measured error.
                const double d = double(view[(size_t(y) * w + x) * 3 + c]) - sum[c] / (step * step);
                squares += d * d;
            }
        }
    const double mse = squares / (double(w) * h * 3);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A binary PPM (P6) as OpenJPEG's decoder writes it.
bool readPpm(const fs::path& path, int& width, int& height, std::vector<uint8_t>& pixels)
{
    // Reads the text header, then the pixels in one block. Binary mode matters, since the samples
    // may have any byte value, line ends included.
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> std::ws;
    // Comment lines are accepted only between the magic and the width. After getline the stream
    // stands at the start of the next line, so several in a row are skipped too.
    while (in.peek() == '#') { // a comment line (the decoder names itself)
        std::string comment;
        std::getline(in, comment);
    }
    // Only 8-bit RGB passes; with a larger maximum the samples would take two bytes each and the
    // size computed below would be wrong.
    if (!(in >> width >> height >> maxValue) || magic != "P6" || maxValue != 255)
        return false;
    // Exactly one whitespace byte separates the header from the pixels. Skipping all whitespace
    // here would also swallow leading samples with values such as 10 or 32.
    in.get();
    pixels.resize(size_t(width) * height * 3);
    // A file that ends early makes the read fail, so a truncated picture is reported as false and
    // not compared.
    return static_cast<bool>(in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size())));
}

// Gives every writer test an "out" folder in its temporary environment. out() only builds a path;
// apart from that folder itself, a test that needs a directory makes it or expects the writer to.
class Writers : public fixture::TempEnvTest {
protected:
    fs::path out(const std::string& name) { return env.path("out") / name; }
    void SetUp() override
    {
        // The base class sets up first, since the next line already asks env for a path.
        fixture::TempEnvTest::SetUp();
        fs::create_directories(env.path("out"));
    }
};

} // namespace

TEST_F(Writers, Jpeg2000ContainerDecodesWithOpenJpegAndHoldsItsImagesInOrder)
{
    // Wide enough for three levels: the base, one half-size level of 2600 pixels and the
    // thumbnail.
    constexpr int W = 5200, H = 1000;
    auto client = memoryImage(W, H);
    ASSERT_TRUE(client);
    cPem pem(client.get());
    pem.SetCompType(12);
    ASSERT_EQ(pem.GetCompType(), 12) << client->GetLastError().c_str();
    pem.SetCompQuality(70);
    ASSERT_EQ(pem.GetLevelCount(), 3);
    // The name is given with another ending on purpose: the writer replaces it with the one that
    // belongs to the compression type.
    ASSERT_TRUE(pem.Open(out("markup.kvd").c_str()));
    EXPECT_EQ(fs::path(pem.GetOutputPath()).filename(), "markup.jp2");
    ASSERT_TRUE(run(pem)) << client->GetLastError().c_str();
    // The whole folder is listed, so a level file or temporary file left beside the output fails
    // the test as well.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(env.path("out")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"markup.jp2"});

    // Base, thumbnail, level 1; each with its XML box; no "MPP" field: 0.5 microns per pixel.
    JP2Ptr jp2(JP2::open(out("markup.jp2").c_str()));
    ASSERT_TRUE(jp2);
    // The widths are gathered in file order, which shows that the thumbnail comes directly after
    // the base and before the smaller level.
    std::vector<int> widths;
    do {
        widths.push_back(jp2->getWidth());
        ASSERT_TRUE(jp2->getXmlBox());
        EXPECT_NE(std::string(jp2->getXmlBox()).find("<Dornvers>11.2.1 </Dornvers><JP2vers>libjp2 2.11</JP2vers>"),
                  std::string::npos);
    } while (jp2->nextImage());
    EXPECT_EQ(widths, (std::vector<int>{5200, 1024, 2600}));
    jp2.reset();

    const fs::path decoded = env.path("decoded.ppm");
    const std::string command = "opj_decompress -i " + fixture::shellQuoted(out("markup.jp2").string()) + " -o " +
                                fixture::shellQuoted(decoded.string()) + " > /dev/null 2>&1";
    // Skipping leaves the test at once, so without the decoder the check with the slide reader at
    // the end does not run either.
    if (std::system("command -v opj_decompress > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "opj_decompress is not installed";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(readPpm(decoded, w, h, pixels));
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    EXPECT_GT(psnr(pixels, W, H), 35.0);

    // The container was already read by the JP2 class and by the outside decoder; this shows that
    // the client opens it too.
    cKov reader(0, 0);
    ASSERT_TRUE(reader.OpenFile(out("markup.jp2").c_str(), 1)) << reader.GetLastError().c_str();
    EXPECT_EQ(reader.GetImageWidth(), W);
}

// The box's texts are escaped as the element class writes them: all five special characters as
// entities, and an element without text as an empty-element tag.
TEST(Jpeg2000XmlBox, TextsAreWrittenAsTheElementClassWritesThem)
{
    EXPECT_EQ(cOutputFileJP2::xmlBox(9, "Kakadu", 50, "it's <a> & \"b\""),
              "<JP2><Dornvers>11.2.1 </Dornvers><JP2vers>libjp2 2.11</JP2vers><subtype>9</subtype>"
              "<compCodec>Kakadu</compCodec><compQuality>50</compQuality>"
              "<description>it&apos;s &lt;a&gt; &amp; &quot;b&quot;</description></JP2>");
    EXPECT_EQ(cOutputFileJP2::xmlBox(0, nullptr, 70, ""),
              "<JP2><Dornvers>11.2.1 </Dornvers><JP2vers>libjp2 2.11</JP2vers><subtype>0</subtype>"
              "<compCodec/><compQuality>70</compQuality><description/></JP2>");
}

TEST_F(Writers, JfifOutputDecodesWithLibjpegAndHasItsThumbnailBesideIt)
{
    constexpr int W = 1200, H = 800;
    auto client = memoryImage(W, H);
    cPem pem(client.get());
    pem.SetCompType(8);
    pem.SetCompQuality(90);
    EXPECT_TRUE(pem.GetStripped());
    ASSERT_TRUE(pem.Open(out("plain.tif").c_str()));
    EXPECT_EQ(fs::path(pem.GetOutputPath()).filename(), "plain.jpg");
    ASSERT_TRUE(run(pem)) << client->GetLastError().c_str();
    // The thumbnail's name is that of the output with a "T" before the ending.
    ASSERT_TRUE(fs::exists(out("plainT.jpg")));
    EXPECT_FALSE(fs::exists(out("plain.jpg.0.tmp")));

    const auto bytes = fixture::readFile(out("plain.jpg"));
    ASSERT_TRUE(bytes);
    cCodecJPEG codec;
    int w = 0, h = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    // readHeader returns the length of the header as well as the size of the picture; decoding
    // starts right behind it and is told only the bytes that remain.
    const int header = codec.readHeader(data, &w, &h, static_cast<int>(bytes->size()));
    ASSERT_GT(header, 0);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    ASSERT_GT(codec.decodeImage(pixels.data(), data + header, w, h, static_cast<int>(bytes->size()) - header), 0);
    EXPECT_GT(psnr(pixels, W, H), 35.0);

    const auto thumb = fixture::readFile(out("plainT.jpg"));
    ASSERT_TRUE(thumb);
    cCodecJPEG thumbCodec;
    // A second codec object reads the thumbnail, and w and h are overwritten, so the comparison
    // below is with the thumbnail's width and not with the main picture's.
    EXPECT_GT(thumbCodec.readHeader(reinterpret_cast<const uint8_t*>(thumb->data()), &w, &h,
                                    static_cast<int>(thumb->size())),
              0);
    EXPECT_EQ(w, pem.GetThumbWidth());
}

TEST_F(Writers, TileFolderNamesStageUnitsAndClippedTiles)
{
    // With 256-pixel tiles this makes 7 columns and 4 rows, 28 tiles in all. The size divides
    // evenly in neither direction, so the last column and the last row are clipped.
    constexpr int W = 1700, H = 1000;
    auto client = memoryImage(W, H);
    cPem pem(client.get());
    pem.SetCompType(10);
    ASSERT_EQ(pem.GetCompType(), 10);
    ASSERT_EQ(pem.GetLevelCount(), 2); // one written level: it is the top one
    ASSERT_TRUE(pem.Open(out("folder.kvd").c_str()));
    EXPECT_EQ(fs::path(pem.GetOutputPath()).filename(), "folder");
    pem.AddDescription("AppMag", "20");
    ASSERT_TRUE(run(pem)) << client->GetLastError().c_str();

    const fs::path folder = out("folder");
    for (const char* name : {"SlideScan.ini", "FinalScan.ini", "index.ptm", "SlideThumb.jpg", "PreviewSlide.jpg",
                             "Ss1.jpg", "Ss28.jpg"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    // "Da" names belong to the base of a folder with several written levels. Here the base is also
    // the top level, so its tiles take "Ss" names, which count from 1: Ss28 is the last and Ss29
    // must not exist.
    EXPECT_FALSE(fs::exists(folder / "Da0.jpg"));
    EXPECT_FALSE(fs::exists(folder / "Ss29.jpg"));

    // The expected origin follows from the picture's centre: half of 1700 x 4 units is 3400, less
    // half a tile of 512 units gives x = 2888; in the same way 2000 - 512 gives y = 1488.
    const auto slideScan = fixture::readFile(folder / "SlideScan.ini");
    ASSERT_TRUE(slideScan);
    // AppMag 20: 4 stage units per pixel; 256-pixel tiles step 1024 units.
    EXPECT_NE(slideScan->find("[Header]\nx=2888\ny=1488\nlXStepSize=1024\nlYStepSize=1024\niScannedCount=28\n"),
              std::string::npos)
        << *slideScan;
    EXPECT_NE(slideScan->find("[Ss28]\n"), std::string::npos);
    EXPECT_EQ(slideScan->find("[Da"), std::string::npos);
    const auto finalScan = fixture::readFile(folder / "FinalScan.ini");
    ASSERT_TRUE(finalScan);
    EXPECT_NE(finalScan->find("iVersion=2\n"), std::string::npos);
    EXPECT_NE(finalScan->find("[Level0]\niZoom=1\niWidth=1700\niHeight=1000\n"), std::string::npos) << *finalScan;
    // Matching up to the next section's heading proves that nothing else stands in the section of
    // the first tile.
    EXPECT_NE(finalScan->find("[Ss1]\nx=2888\ny=1488\n[Ss2]\n"), std::string::npos) << *finalScan;

    // The last column is 1700 - 6 x 256 = 164 pixels wide, the last row 1000 - 3 x 256 = 232.
    const auto last = fixture::readFile(folder / "Ss28.jpg");
    ASSERT_TRUE(last);
    cCodecJPEG codec;
    int w = 0, h = 0;
    ASSERT_GT(codec.readHeader(reinterpret_cast<const uint8_t*>(last->data()), &w, &h, int(last->size())), 0);
    EXPECT_EQ(w, 164);
    EXPECT_EQ(h, 232);

}

TEST_F(Writers, TileFolderOfTwoWrittenLevelsOpensInTheSlideReader)
{
    constexpr int W = 5200, H = 1000;
    auto client = memoryImage(W, H);
    cPem pem(client.get());
    pem.SetCompType(10);
    ASSERT_EQ(pem.GetLevelCount(), 3);
    // The path names an ini file inside a folder, unlike the previous test, where the name of the
    // folder is made from a file name.
    ASSERT_TRUE(pem.Open(out("scan/SlideScan.ini").c_str()));
    EXPECT_EQ(fs::path(pem.GetOutputPath()).filename(), "scan"); // the folder that holds the ini file
    pem.AddDescription("AppMag", "40");
    ASSERT_TRUE(run(pem)) << client->GetLastError().c_str();
    const fs::path folder = out("scan");
    // The two kinds of names start at different numbers: base tiles at 0, tiles of the top level
    // at 1.
    EXPECT_TRUE(fs::exists(folder / "Da0.jpg"));
    EXPECT_TRUE(fs::exists(folder / "Ss1.jpg"));
    const auto finalScan = fixture::readFile(folder / "FinalScan.ini");
    ASSERT_TRUE(finalScan);
    EXPECT_NE(finalScan->find("lXStepSize=512\n"), std::string::npos); // AppMag 40: 2 units a pixel

    cKov reader(0, 0);
    ASSERT_TRUE(reader.OpenFile(folder.c_str(), 1)) << reader.GetLastError().c_str();
    EXPECT_GE(reader.GetImageWidth(), W);
    // Only checks that a region of the base can be decoded; the pixels themselves are compared in
    // the next test.
    reader.SetView(1000, 300, 200, 200, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> view;
    ASSERT_TRUE(reader.GetViewBitmap(view, 0, 0, 200, 200, false, true));
}

// What the compressor writes as a tile folder, the slide reader reads back: a single written
// level (only "Ss" frames) and three written levels ("Da", "Dx1" and "Ss" frames, ratios 4 and
// 2), compared pixel by pixel at every written level.
TEST_F(Writers, TileFolderReadsBackInTheSlideReaderAtEveryLevel)
{
    // levels counts the thumbnail too, so 2 means one written level and 4 means three. zooms lists
    // one zoom for each written level.
    struct Case {
        int width, height, levels;
        std::vector<double> zooms;
    };
    // For the wide picture the ratios 4 and 2 multiply: the second level is at 1/4 of the base and
    // the third at 1/8, hence the zooms 0.25 and 0.125.
    for (const Case& c : {Case{1700, 1000, 2, {1.0}}, Case{16500, 600, 4, {1.0, 0.25, 0.125}}}) {
        SCOPED_TRACE(c.width);
        auto client = memoryImage(c.width, c.height);
        cPem pem(client.get());
        pem.SetCompType(10);
        pem.SetCompQuality(90);
        ASSERT_EQ(pem.GetLevelCount(), c.levels);
        // The level count is part of the name, which keeps the folders of the two cases apart.
        const std::string name = "round" + std::to_string(c.levels);
        ASSERT_TRUE(pem.Open(out(name + ".kvd").c_str()));
        pem.AddDescription("AppMag", "20");
        ASSERT_TRUE(run(pem)) << client->GetLastError().c_str();

        cKov reader(0, 0);
        ASSERT_TRUE(reader.OpenFile(out(name).c_str(), 1)) << reader.GetLastError().c_str();
        EXPECT_EQ(reader.GetImageWidth(), c.width);
        EXPECT_EQ(reader.GetImageHeight(), c.height);
        for (double zoom : c.zooms)
            EXPECT_GT(viewPsnr(reader, c.width, c.height, zoom), 35.0) << zoom;
    }
}

// Focal planes of the base other than the middle one are named with their distance from it,
// "_u" above and "_d" below, before ".jpg" (as tile-folder readers look for them); the other
// levels hold the middle plane only.
TEST_F(Writers, TileFolderNamesTheFocalPlanesOfTheBase)
{
    // The writer is driven without a cPem: the test fills in the fields that naming depends on and
    // calls blockName directly.
    cPemBody body;
    body.outputPath = out("planes").string();
    body.outputLayers = 3;
    body.levelCount = 3; // two written levels and the thumbnail
    body.thumbnail = true;
    body.levels[0].blocksAcross = 4;
    body.levels[1].blocksAcross = 1;
    cOutputFilePtm writer(body);
    ASSERT_TRUE(writer.begin());
    struct Name {
        int level, x, y, layer;
        const char* name;
    };
    // Base tiles are numbered row by row from 0: with 4 across, block (1, 1) is 1 x 4 + 1 = 5. Of
    // the three layers number 1 is the middle, so layer 0 gets "_u1" and layer 2 gets "_d1". An
    // empty name stands for a block without a file, as for the outer planes of the second level.
    for (const Name& n : {Name{0, 1, 1, 0, "Da5_u1.jpg"}, Name{0, 1, 1, 1, "Da5.jpg"}, Name{0, 1, 1, 2, "Da5_d1.jpg"},
                          Name{1, 0, 0, 1, "Ss1.jpg"}, Name{1, 0, 0, 0, ""}, Name{1, 0, 0, 2, ""}})
        EXPECT_EQ(writer.blockName(n.level, n.x, n.y, n.layer), n.name) << n.level << " " << n.layer;
}


namespace {

// An sRGB profile as lcms2 writes it, with a description of our own.
std::vector<uint8_t> srgbProfile()
{
    // The description is replaced so that the tests can tell this profile from any other sRGB
    // profile that might turn up in an output.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Markup test sRGB");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // Called without a buffer, lcms2 only reports the size it needs; the second call fills the
    // bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Reads the description back through lcms2. Bytes that do not parse give a text of their own, so a
// comparison fails with a readable message.
std::string profileDescription(const uint8_t* bytes, int length)
{
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(length));
    if (!profile)
        return "(not a profile)";
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(profile);
    return text;
}

struct ProfileCase {
    int type;
    const char* written; // the name the output has
};

} // namespace

// Every writer carries the colour profile of its input: Kvd and TIFF in tag 34675 of the base,
// JPEG 2000 in its colour box, JFIF in its APP2 markers, the tile folder in "Tessaron.icc".
TEST_F(Writers, EveryWriterCarriesTheProfileOfItsInput)
{
    const std::vector<uint8_t> profile = srgbProfile();
    // Checks the helper pair first, so that a later mismatch points to a writer or the reader and
    // not to the test profile.
    ASSERT_EQ(profileDescription(profile.data(), int(profile.size())), "Markup test sRGB");
    for (const ProfileCase c : {ProfileCase{2, "p2.kvd"}, ProfileCase{1, "p1.tif"}, ProfileCase{12, "p12.jp2"},
                                ProfileCase{8, "p8.jpg"}, ProfileCase{10, "p10"}}) {
        SCOPED_TRACE(c.type);
        auto client = memoryImage(640, 480);
        ASSERT_TRUE(client);
        int length = static_cast<int>(profile.size());
        ASSERT_EQ(client->setSrcProfile(profile.data(), length), 1);
        cPem pem(client.get());
        pem.SetCompType(c.type);
        ASSERT_EQ(pem.GetCompType(), c.type);
        // Each case opens a name ending in ".kvd"; the name in the table is what the writer makes
        // of it. For type 10 the ending is dropped, leaving the folder "p10".
        ASSERT_TRUE(pem.Open(out("p" + std::to_string(c.type) + ".kvd").c_str()));
        ASSERT_TRUE(run(pem)) << client->GetLastError().c_str();
        const fs::path written = out(c.written);
        if (c.type == 10) {
            const auto file = fixture::readFile(written / "Tessaron.icc");
            ASSERT_TRUE(file);
            EXPECT_EQ(std::vector<uint8_t>(file->begin(), file->end()), profile);
        }
        cKov reader(0, 0);
        // A tile folder is opened here through its FinalScan.ini, the other outputs by their own
        // file.
        ASSERT_TRUE(reader.OpenFile((c.type == 10 ? written / "FinalScan.ini" : written).c_str(), 1))
            << reader.GetLastError().c_str();
        int readLength = 0;
        const uint8_t* read = reader.GetICCProfile(readLength);
        ASSERT_TRUE(read);
        // The bytes must match exactly: a profile that was written anew, even with the same
        // meaning, would fail.
        EXPECT_EQ(std::vector<uint8_t>(read, read + readLength), profile);
        EXPECT_EQ(profileDescription(read, readLength), "Markup test sRGB");
        if (c.type == 2 || c.type == 1) {
            EXPECT_NE(std::string(reader.GetImageDescription()).find("|ICC Profile = "), std::string::npos);
        }
    }
}

TEST_F(Writers, AProfileIsReplacedAndRefusedAsTheClientSays)
{
    auto client = memoryImage(64, 64);
    ASSERT_TRUE(client);
    int length = 0;
    EXPECT_EQ(client->GetICCProfile(length), nullptr);
    const std::vector<uint8_t> profile = srgbProfile();
    length = static_cast<int>(profile.size());
    ASSERT_EQ(client->setSrcProfile(profile.data(), length), 1);
    // A copy: the caller's bytes may go.
    cKov copy(*client);
    // The copied client must answer with a profile of the same length as the one set on its
    // source.
    int copied = 0;
    ASSERT_TRUE(copy.GetICCProfile(copied));
    EXPECT_EQ(copied, length);
    // Refused input drops the old profile.
    int none = 0;
    EXPECT_EQ(client->setSrcProfile(nullptr, none), 0);
    // length still holds the size of the old profile before this call, so the zero checked next
    // proves that GetICCProfile resets it when there is nothing to return.
    EXPECT_EQ(client->GetICCProfile(length), nullptr);
    EXPECT_EQ(length, 0);
}

// Refused input leaves the colour manager's registration of the image alone.
TEST_F(Writers, ARefusedProfileLeavesTheImageRegistered)
{
    const std::unique_ptr<dColorManage> manager = dColorManage::createColorManager(false);
    ASSERT_TRUE(manager);
    // The cache and the manager are declared before the client that uses them, so they are
    // destroyed after it.
    cImageFileCache cache(1, 0, false);
    cKov client(&cache, manager.get());
    ASSERT_EQ(client.memopen(64, 64, 0, 0, false, 3, 8), 1);
    const std::vector<uint8_t> profile = srgbProfile();
    int length = static_cast<int>(profile.size());
    ASSERT_EQ(client.setSrcProfile(profile.data(), length), 1);
    ASSERT_TRUE(manager->getTransformName(&client).has_value());
    // Two kinds of refusal: no bytes at all, and valid bytes with a negative length. After each
    // the profile is gone while the manager still has a transform name for the image.
    for (int bad : {0, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(client.setSrcProfile(bad == 0 ? nullptr : profile.data(), bad), 0);
        EXPECT_EQ(client.GetICCProfile(length), nullptr);
        EXPECT_TRUE(manager->getTransformName(&client).has_value());
    }
    client.CloseFile();
}

namespace {

// The lines a messenger logs, formatted. The writer's workers log too, each on its own thread,
// and the messenger calls the hook outside its lock, so the list keeps its own.
struct LogLines {
    std::vector<std::string> lines;
    mutable std::mutex mutex;
    // Static, because the messenger takes a plain function and a pointer; the object comes back
    // through argument.
    static void hook(void* argument, const char* format, ...)
    {
        // A line longer than 4095 characters is cut, so has() can only find text within that part.
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        auto* self = static_cast<LogLines*>(argument);
        // Locked only after formatting, so workers that log at the same time wait for each other
        // just during the append.
        std::lock_guard<std::mutex> hold(self->mutex);
        self->lines.emplace_back(text);
    }
    // Looks for text anywhere in a line, so callers need not know what the messenger puts before
    // or after it.
    bool has(const std::string& text) const
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace

// An output whose folder does not exist yet is written at the temporary location and put at its
// path, its folder made, once complete.
TEST_F(Writers, AnOutputThatCannotBeOpenedIsWrittenAtTheTemporaryLocationAndMovedToItsPath)
{
    struct Case {
        int type;
        const char* written;
        // The word the log line uses for the system error differs between the writers; the value 2
        // is ENOENT, a folder that does not exist.
        const char* errorName;
    };
    for (const Case c : {Case{2, "t2.kvd", "error"}, Case{1, "t1.tif", "error"}, Case{12, "t12.jp2", "error"},
                         Case{8, "t8.jpg", "errno"}}) {
        SCOPED_TRACE(c.type);
        // Declared first: the client logs as it closes.
        LogLines log;
        auto client = memoryImage(640, 480);
        ASSERT_TRUE(client);
        client->GetMessenger().setLogCallback(&log, &LogLines::hook);
        const fs::path temp = env.path("temp" + std::to_string(c.type));
        fs::create_directories(temp);
        cPem pem(client.get());
        pem.SetCompType(c.type);
        pem.SetTempDirectory(temp.c_str());
        // The folder is not created here. That makes the first open fail and sends the writer to
        // the temporary location.
        const fs::path folder = out("later" + std::to_string(c.type));
        ASSERT_TRUE(pem.Open((folder / ("t" + std::to_string(c.type) + ".kvd")).c_str()))
            << client->GetLastError().c_str();
        ASSERT_TRUE(run(pem)) << client->GetLastError().c_str();

        const fs::path final = folder / c.written;
        EXPECT_TRUE(log.has("*** Could not open output path " + final.string() + ", " + c.errorName + "=2"));
        EXPECT_TRUE(log.has("*** Retrying open at path " + (temp / c.written).string() + ".0.tmp..."));
        // The temporary file must be gone, while opening the output at its final path below shows
        // that it arrived there complete enough to read.
        EXPECT_FALSE(fs::exists(temp / (std::string(c.written) + ".0.tmp")));
        cKov reader(0, 0);
        ASSERT_TRUE(reader.OpenFile(final.c_str(), 1)) << reader.GetLastError().c_str();
        EXPECT_EQ(reader.GetImageWidth(), 640);
    }
}

// A copy from the temporary location that cannot create its file at the path says so, and
// leaves both the output at the temporary location and what was in its way.
TEST_F(Writers, ACopyThatCannotCreateItsFileLogsTheOutputSide)
{
    LogLines log;
    auto client = memoryImage(320, 240);
    ASSERT_TRUE(client);
    client->GetMessenger().setLogCallback(&log, &LogLines::hook);
    const fs::path temp = env.path("temp");
    fs::create_directories(temp);
    cPem pem(client.get());
    pem.SetCompType(2);
    pem.SetTempDirectory(temp.c_str());
    // The folder is missing while Open runs, so the output starts at the temporary location and
    // has to be copied at the end.
    const fs::path folder = out("later");
    ASSERT_TRUE(pem.Open((folder / "t.kvd").c_str())) << client->GetLastError().c_str();
    const fs::path blocker = folder / "t.kvd.copy.tmp";
    // Made only after Open, or the writer would find its folder in place. A directory with the
    // name of the copy's working file makes creating that file fail with EISDIR.
    ASSERT_TRUE(fs::create_directories(blocker));
    EXPECT_FALSE(run(pem));
    EXPECT_TRUE(log.has("--- open of " + blocker.string() + " for output failed, errno=" + std::to_string(EISDIR)));
    // The failure comes from opening the copy, so the message for a failed write must not appear
    // as well.
    EXPECT_FALSE(log.has("--- write error copying output file"));
    EXPECT_EQ(client->GetLastErrorCode(), 1003);
    EXPECT_TRUE(fs::is_directory(blocker));
    EXPECT_FALSE(fs::exists(folder / "t.kvd"));
}

// Without a temporary directory the failure is the writer's own.
TEST_F(Writers, AnOutputThatCannotBeOpenedFailsWithoutATemporaryDirectory)
{
    auto client = memoryImage(64, 64);
    ASSERT_TRUE(client);
    cPem pem(client.get());
    pem.SetCompType(12);
    EXPECT_FALSE(pem.Open(out("missing/t.kvd").c_str()));
    EXPECT_EQ(client->GetLastErrorCode(), 1003);
}

TEST_F(Writers, ATileFolderThatCannotBeMadeGoesToTheAlternativeFolder)
{
    // A regular file stands where the parent folder should be, so no directory can be made beneath
    // it, whatever the user's rights.
    ASSERT_TRUE(fixture::writeFile(out("plain-file"), "x"));
    cPemBody body;
    body.outputPath = (out("plain-file") / "scan").string();
    body.tempDirectory = env.path("temp").string() + "/";
    body.levelCount = 1;
    cOutputFilePtm writer(body);
    ASSERT_TRUE(writer.create());
    ASSERT_TRUE(writer.begin());
    EXPECT_TRUE(body.tempInUse);
    // Work goes on in the temporary folder under the same last name, while finalPath keeps the
    // place that was asked for.
    EXPECT_EQ(writer.workingPath(), env.path("temp").string() + "/scan");
    EXPECT_EQ(writer.finalPath(), body.outputPath);
    EXPECT_TRUE(fs::exists(env.path("temp") / "scan" / "SlideScan.ini"));

    // Without a temporary directory the folder's failure is reported.
    cPemBody plain;
    // Same impossible path, but with no temporary directory set.
    plain.outputPath = body.outputPath;
    cOutputFilePtm refused(plain);
    EXPECT_FALSE(refused.begin());
}

TEST_F(Writers, ATileFolderBlockFailureNamesTheCompressionStage)
{
    LogLines log;
    cKov client(0, 0);
    client.GetMessenger().setLogCallback(&log, &LogLines::hook);
    cPemBody body;
    body.client = &client;
    body.outputPath = out("wide").string();
    body.levelCount = 1;
    // Wider than a JPEG picture can be: the compression refuses to start.
    body.tileWidth = 70000;
    // A JPEG stores its width in 16 bits, at most 65535, so 70000 can never be started. One row is
    // enough and keeps the buffer small.
    body.tileHeight = 1;
    body.levels[0].width = 70000;
    body.levels[0].height = 1;
    body.levels[0].blocksAcross = 1;
    cOutputFilePtm writer(body);
    std::vector<uint8_t> pixels(size_t(70000) * 3, 128);
    cCodedBytes coded;
    EXPECT_FALSE(writer.encodeBlock(pixels.data(), 0, 0, 0, 0, 0, coded));
    EXPECT_TRUE(log.has("Block Ss1.jpg JPEG compression failed: start (70000x1)"));
    // The message must name the stage that failed, so a start failure may not be reported as a
    // write failure.
    EXPECT_FALSE(log.has("failed: write"));
    EXPECT_EQ(client.GetLastErrorCode(), 1012);

    // A block of another focal plane than the middle one is named as its file would be.
    body.outputLayers = 3;
    // The writer sees the change made to body after its construction. With several focal planes
    // the single level is named like a base, counting from 0, so the block that was "Ss1.jpg" is
    // now "Da0", and layer 2 adds "_d1".
    ASSERT_TRUE(writer.begin());
    EXPECT_FALSE(writer.encodeBlock(pixels.data(), 0, 0, 0, 2, 0, coded));
    EXPECT_TRUE(log.has("Block Da0_d1.jpg JPEG compression failed: start (70000x1)"));
    EXPECT_EQ(std::string(client.GetLastError().c_str()), "cKov:Ptm block write failed: Da0_d1.jpg");
}

TEST_F(Writers, ACodingFailureNamesTheLayerOfItsBlock)
{
    struct Case {
        int type;
        int code;
        std::string text;
    };
    // The three numbers in the texts are the block's column, row and layer. Each writer has its
    // own code and wording for the failure.
    const std::vector<Case> cases = {
        {2, 1008, "cKov:Block 1,0,1 compression failed to level 0"},
        {12, 1004, "cKov:Block 1,0,1 write failed to file 1, error=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cKov client(0, 0);
        cPemBody body;
        body.client = &client;
        // Appending an empty name leaves a separator at the end, so the file name can be joined on
        // directly below.
        body.directory = out("").string();
        body.fileName = "layers" + std::to_string(c.type);
        body.outputPath = body.directory + body.fileName;
        body.compType = c.type;
        body.tileWidth = body.tileHeight = 64;
        body.levelCount = 2;
        body.outputLayers = 2;
        // The base is 128 x 64 pixels in 64-pixel tiles, two across and one down, so block (1, 0)
        // is its last.
        body.levels[0] = cPemLevel{70, 1, 128, 64, 2, 1};
        std::unique_ptr<cOutputFile> writer;
        if (c.type == 12)
            writer = std::make_unique<cOutputFileJP2>(body);
        else
            writer = std::make_unique<cOutputFileTIFF>(body);
        ASSERT_TRUE(writer->begin()) << client.GetLastError().c_str();
        // Block (1, 0) of the second layer cannot be coded: the report names that layer.
        cCodedBytes coded;
        // Null pixels are what make the coding fail.
        EXPECT_FALSE(writer->encodeBlock(nullptr, 0, 1, 0, 1, 0, coded));
        EXPECT_EQ(client.GetLastErrorCode(), c.code);
        EXPECT_EQ(std::string(client.GetLastError().c_str()), c.text);
        writer->close();
    }
}

TEST_F(Writers, JpegTwoThousandProgressEndsAtTheSizeOfTheOutput)
{
    cKov client(0, 0);
    cPemBody body;
    body.client = &client;
    body.directory = out("").string();
    body.fileName = "progress.jp2";
    body.outputPath = body.directory + body.fileName;
    body.compType = 12;
    body.tileWidth = body.tileHeight = 64;
    body.levelCount = 3; // two written levels: the output and one level file beside it
    body.levels[0] = cPemLevel{70, 1, 128, 128, 2, 2};
    body.levels[1] = cPemLevel{85, 2, 64, 64, 1, 1};
    body.totalBlocks = 4;
    cOutputFileJP2 writer(body);
    ASSERT_TRUE(writer.begin()) << client.GetLastError().c_str();
    // Both sizes are taken right after begin, when no block has been written, so they count only
    // what begin itself put into the files.
    const double output = static_cast<double>(fs::file_size(writer.workingPath()));
    const double level = static_cast<double>(fs::file_size(out("progress.jp2.1.tmp")));
    EXPECT_DOUBLE_EQ(writer.getProgress(), output + level);
    // The test sets the count itself: at 4 of 4 blocks the level file drops out of the sum, and
    // progress ends at the size of the output alone.
    body.blocksWritten = 4;
    EXPECT_DOUBLE_EQ(writer.getProgress(), output);
    writer.close();
}

TEST_F(Writers, EveryWorkerSaysHowManyRemainWhenItEnds)
{
    LogLines log;
    auto client = memoryImage(600, 400);
    ASSERT_TRUE(client);
    client->GetMessenger().setLogCallback(&log, &LogLines::hook);
    cPem pem(client.get());
    // With three workers the remaining counts run 2, 1 and 0, and each is looked for below.
    pem.SetThreadCount(3);
    pem.SetCompType(1);
    ASSERT_TRUE(pem.Open(out("workers.tif").c_str()));
    ASSERT_TRUE(run(pem)) << client->GetLastError().c_str();
    // The first worker finishes the file after the others have ended.
    EXPECT_TRUE(log.has("Thread[1] terminated (0 remain)"));
    EXPECT_TRUE(log.has(" terminated (1 remain)"));
    EXPECT_TRUE(log.has(" terminated (2 remain)"));
    // Compares positions in the log: the last block must be logged before the first worker ends.
    // If that line were missing, find_if would return end, which is not less than any position,
    // and the check would fail.
    EXPECT_LT(std::find_if(log.lines.begin(), log.lines.end(),
                           [](const std::string& l) { return l.find("--- LastBlock") != std::string::npos; }),
              std::find_if(log.lines.begin(), log.lines.end(),
                           [](const std::string& l) { return l.find("Thread[1] terminated") != std::string::npos; }));
}
