// The region writer against generated slides: every output type read back with the format's
// own library (libtiff, libjpeg, OpenJPEG) or the slide reader holds the region; names are
// proposed, refused and cleaned; a job pauses, resumes and stops.
#include "remote/Garvel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>
#include <tiffio.h>

#include "client/cKov.h"
#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"
#include "testing/EndAfter.h"
#include "testing/FakeImageServer.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kLeft = 300, kTop = 200, kWidth = 500, kHeight = 300;

// Decoded RGB pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture readTiff(const fs::path& path)
{
    Picture p;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return p;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        p.width = int(w);
        p.height = int(h);
        for (uint32_t v : raster) {
            p.rgb.push_back(uint8_t(TIFFGetR(v)));
            p.rgb.push_back(uint8_t(TIFFGetG(v)));
            p.rgb.push_back(uint8_t(TIFFGetB(v)));
        }
    }
    TIFFClose(tif);
    return p;
}

Picture readJpeg(const fs::path& path)
{
    Picture p;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return p;
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        p.width = int(info.output_width);
        p.height = int(info.output_height);
        p.rgb.resize(size_t(p.width) * p.height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = p.rgb.data() + size_t(info.output_scanline) * p.width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return p;
}

Picture readJp2(const fs::path& path)
{
    Picture p;
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    if (stream && codec && opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) &&
        opj_decode(codec, stream, image) && opj_end_decompress(codec, stream) && image->numcomps >= 3) {
        p.width = int(image->comps[0].w);
        p.height = int(image->comps[0].h);
        for (int i = 0; i < p.width * p.height; ++i)
            for (int c = 0; c < 3; ++c)
                p.rgb.push_back(uint8_t(std::clamp(image->comps[c].data[i], 0, 255)));
    }
    if (image)
        opj_image_destroy(image);
    if (codec)
        opj_destroy_codec(codec);
    if (stream)
        opj_stream_destroy(stream);
    return p;
}

// The base of an image as the slide reader shows it.
Picture readSlide(const fs::path& path)
{
    Picture p;
    cKov reader(0, 0);
    if (!reader.OpenFile(path.c_str(), 1))
        return p;
    const int w = reader.GetImageWidth(), h = reader.GetImageHeight();
    reader.SetView(0, 0, w, h, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> view;
    if (!reader.GetViewBitmap(view, 0, 0, w, h, false, true))
        return p;
    p.width = w;
    p.height = h;
    p.rgb.assign(view.get(), view.get() + size_t(w) * h * 3);
    return p;
}

// Mean absolute difference from the slide pattern of the region, and the largest.
struct Difference {
    double mean = 1e9;
    int largest = 256;
};

Difference differenceFromRegion(const Picture& p)
{
    Difference d;
    if (p.width != kWidth || p.height != kHeight)
        return d;
    double sum = 0;
    d.largest = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const fixture::Rgb e = fixture::patternPixel(0, kLeft + x, kTop + y);
            const uint8_t* g = &p.rgb[(size_t(y) * kWidth + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(g[c]) - int(c == 0 ? e.r : c == 1 ? e.g : e.b));
                sum += diff;
                d.largest = std::max(d.largest, diff);
            }
        }
    d.mean = sum / (double(kWidth) * kHeight * 3);
    return d;
}

bool waitForEnd(const remote::Garvel& writer)
{
    for (int i = 0; i < 3000 && writer.Busy(); ++i)
        std::this_thread::sleep_for(10ms);
    return !writer.Busy();
}

class GarvelTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::SlidePlan plan;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.levels = 2;
        plan.label = fixture::PicturePlan{120, 80};
        slide = env.path("slide.tif");
        std::string why;
        ASSERT_TRUE(fixture::writeSlide(slide, plan, &why)) << why;
        fs::create_directories(env.path("out"));
    }

    void prepare(remote::Garvel& writer, int16_t type)
    {
        ASSERT_TRUE(writer.OpenInput(QString::fromStdString(slide.string()))) << writer.ErrorText().toStdString();
        writer.setRegionLeft(kLeft);
        writer.setRegionTop(kTop);
        writer.setRegionWidth(kWidth);
        writer.setRegionHeight(kHeight);
        writer.setCompressionType(type);
        writer.setQuality(90);
        writer.setTileWidth(256);
        writer.setTileHeight(256);
    }

    fs::path slide;
};

} // namespace

TEST_F(GarvelTest, EveryOutputTypeHoldsTheRegion)
{
    struct Case {
        int16_t type;
        const char* extension;
        Picture (*read)(const fs::path&);
        double meanLimit;
    };
    const Case cases[] = {
        {remote::Garvel::kTiffNone, ".tif", readTiff, 0.0},
        {remote::Garvel::kTiffLzw, ".tif", readTiff, 0.0},
        {remote::Garvel::kKvdJpeg, ".kvd", readTiff, 3.0},
        {remote::Garvel::kKvdJpeg2000, ".kvd", readSlide, 3.0},
        {remote::Garvel::kJpeg, ".jpg", readJpeg, 3.0},
        {remote::Garvel::kJp2, ".jp2", readJp2, 3.0},
        {remote::Garvel::kPtm, "", readSlide, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        remote::Garvel writer;
        prepare(writer, c.type);
        ASSERT_EQ(writer.CompressionType(), c.type);
        const std::string base = (env.path("out") / ("t" + std::to_string(c.type))).string();
        ASSERT_TRUE(writer.ProposeOutputName(QString::fromStdString(base)));
        ASSERT_EQ(writer.OutputFile().toStdString(), base + c.extension);
        writer.StartJob();
        ASSERT_TRUE(waitForEnd(writer));
        ASSERT_EQ(writer.ErrorCode(), 0) << writer.ErrorText().toStdString();
        EXPECT_GT(writer.BlocksTotal(), 0);
        EXPECT_EQ(writer.BlocksDone(), writer.BlocksTotal());
        fs::path written = base + c.extension;
        if (c.type == remote::Garvel::kPtm)
            written /= "FinalScan.ini";
        const Picture pic = c.read(written);
        const Difference d = differenceFromRegion(pic);
        EXPECT_LE(d.mean, c.meanLimit);
        if (c.meanLimit == 0.0) {
            EXPECT_EQ(d.largest, 0);
        }
    }
}

TEST_F(GarvelTest, ATakenNameIsRefusedWith1014AndInvalidCharactersAreStripped)
{
    remote::Garvel writer;
    prepare(writer, remote::Garvel::kTiffLzw);
    const fs::path out = env.path("out");
    { std::FILE* f = std::fopen((out / "taken.tif").c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    EXPECT_FALSE(writer.ProposeOutputName(QString::fromStdString((out / "taken").string())));
    EXPECT_EQ(writer.ErrorCode(), remote::Garvel::kErrorNameTaken);
    EXPECT_TRUE(writer.ProposeOutputName(QString::fromStdString((out / "a:b?c*<>|\"\t").string())));
    EXPECT_EQ(writer.OutputFile().toStdString(), (out / "abc.tif").string());
    // A folder that does not exist is another failure than a taken name.
    EXPECT_FALSE(writer.ProposeOutputName(QString::fromStdString((out / "missing" / "x").string())));
    EXPECT_NE(writer.ErrorCode(), 0);
    EXPECT_NE(writer.ErrorCode(), remote::Garvel::kErrorNameTaken);
}

TEST_F(GarvelTest, OutputSizeKeepsTheAspectAndASingleJpegHasNoThumbnail)
{
    remote::Garvel writer;
    prepare(writer, remote::Garvel::kKvdJpeg);
    writer.setOutputWidth(250.0);
    EXPECT_EQ(writer.OutputHeight(), 150);
    writer.setKeepAspect(false);
    writer.setOutputHeight(100);
    EXPECT_EQ(writer.OutputWidth(), 250);
    writer.setWriteThumbnail(true);
    EXPECT_TRUE(writer.WriteThumbnail());
    writer.setCompressionType(remote::Garvel::kJpeg);
    writer.setWriteThumbnail(true);
    EXPECT_FALSE(writer.WriteThumbnail());
    // Type 3 is written as 5; a type without a writer is refused.
    writer.setCompressionType(remote::Garvel::kKvdJpeg2000Shown);
    EXPECT_EQ(writer.CompressionType(), remote::Garvel::kKvdJpeg2000);
    writer.setCompressionType(7);
    EXPECT_EQ(writer.CompressionType(), remote::Garvel::kKvdJpeg2000);
    EXPECT_NE(writer.CodecVersion().indexOf(QStringLiteral("OpenJPEG")), -1);

    // A scaled output holds the region at the scaled size.
    writer.setCompressionType(remote::Garvel::kTiffLzw);
    ASSERT_TRUE(writer.ProposeOutputName(QString::fromStdString((env.path("out") / "half").string())));
    writer.StartJob();
    ASSERT_TRUE(waitForEnd(writer));
    ASSERT_EQ(writer.ErrorCode(), 0) << writer.ErrorText().toStdString();
    const Picture p = readTiff(env.path("out") / "half.tif");
    EXPECT_EQ(p.width, 250);
    EXPECT_EQ(p.height, 100);
}

TEST_F(GarvelTest, APausedJobResumesToTheEndAndAStoppedOneLeavesNoFile)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        remote::Garvel writer;
        prepare(writer, remote::Garvel::kKvdJpeg);
        // The whole slide in small tiles: far more blocks than a run writes before the pause.
        writer.setRegionLeft(0);
        writer.setRegionTop(0);
        writer.setRegionWidth(writer.InputWidth());
        writer.setRegionHeight(writer.InputHeight());
        writer.setTileWidth(64);
        writer.setTileHeight(64);
        const std::string base = (env.path("out") / (stop ? "stopped" : "resumed")).string();
        ASSERT_TRUE(writer.ProposeOutputName(QString::fromStdString(base)));
        writer.StartJob();
        writer.PauseJob();
        if (stop) {
            writer.StopJob();
            EXPECT_FALSE(writer.Busy());
            EXPECT_FALSE(fs::exists(base + ".kvd"));
            EXPECT_LT(writer.BlocksDone(), writer.BlocksTotal());
        } else {
            writer.ResumeJob();
            ASSERT_TRUE(waitForEnd(writer));
            EXPECT_EQ(writer.ErrorCode(), 0) << writer.ErrorText().toStdString();
            EXPECT_EQ(writer.BlocksDone(), writer.BlocksTotal());
            EXPECT_EQ(readTiff(base + ".kvd").width, writer.InputWidth());
        }
    }
}

TEST_F(GarvelTest, AnInputThatCannotBeOpenedGivesItsFailureText)
{
    remote::Garvel writer;
    EXPECT_FALSE(writer.OpenInput(QString::fromStdString(env.path("nothing.tif").string())));
    EXPECT_NE(writer.ErrorCode(), 0);
    EXPECT_FALSE(writer.ErrorText().isEmpty());
    EXPECT_TRUE(writer.InputFile().isEmpty());
    writer.StartJob();
    EXPECT_FALSE(writer.Busy());
    EXPECT_NE(writer.ErrorCode(), 0);
}

// A slide on an image server is read with the credentials given before the open; without them
// the server's refusal is the writer's failure.
TEST_F(GarvelTest, ASlideOnAnImageServerIsExtractedWithItsCredentials)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    std::string why;
    ASSERT_TRUE(server.addSlide("/slides/remote.tif", slide, &why)) << why;
    server.requireCredentials("reader", "secret");
    const QString url = QString::fromStdString(server.location("/slides/remote.tif"));
    {
        remote::Garvel refused;
        EXPECT_FALSE(refused.OpenInput(url));
        EXPECT_NE(refused.ErrorCode(), 0);
        EXPECT_FALSE(refused.ErrorText().isEmpty());
    }
    remote::Garvel writer;
    writer.setServerUserid(QStringLiteral("reader"));
    writer.setServerPassword(QStringLiteral("secret"));
    ASSERT_TRUE(writer.OpenInput(url)) << writer.ErrorText().toStdString();
    writer.setRegionLeft(kLeft);
    writer.setRegionTop(kTop);
    writer.setRegionWidth(kWidth);
    writer.setRegionHeight(kHeight);
    writer.setCompressionType(remote::Garvel::kTiffLzw);
    const std::string base = (env.path("out") / "remote").string();
    ASSERT_TRUE(writer.ProposeOutputName(QString::fromStdString(base)));
    writer.StartJob();
    ASSERT_TRUE(waitForEnd(writer));
    ASSERT_EQ(writer.ErrorCode(), 0) << writer.ErrorText().toStdString();
    const Difference d = differenceFromRegion(readTiff(base + ".tif"));
    EXPECT_EQ(d.largest, 0);
}

// A job stopped while the server holds every base-level tile it asks for, for as long as the
// client keeps the request: the stop returns at once and cuts the job's reads, one the server
// holds too, so the job ends while the server still holds, and nothing more is asked; its
// partial output goes. The input then reads again for the next job. Stopped and closed as the
// extraction window does, the job lets go of every connection it made, and a writer that ends
// then has nothing left to leave behind.
TEST_F(GarvelTest, AStopCutsTheJobsReadsWhileTheServerHoldsThem)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    // Large enough that the open reads none of the region's blocks, and that the job has
    // blocks left to read long after its first read.
    const fixture::SlidePlan plan = fixture::FakeImageServer::servedPyramid(5120, 5120, 4);
    std::string why;
    ASSERT_TRUE(fixture::writeSlide(env.path("served.tif"), plan, &why)) << why;
    ASSERT_TRUE(server.addSlide("/slides/held.tif", env.path("served.tif"), &why)) << why;
    // The user's wait on a reply outlasts the test: only the client can end a held read.
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", cRemoteConnection::kMaxTimeoutMs));
    std::atomic<int> baseTiles{0};
    server.setRequestObserver([&](const fixture::FakeRequest& request) {
        if (fixture::FakeImageServer::asksForTileOfLevel(request, 0))
            ++baseTiles;
    });
    const fixture::FakeImageServer::Fault hold = fixture::FakeImageServer::holdingTilesOf(0); // until let go
    fixture::LoopbackServer& peer = server.http().loopback();
    const QString url = QString::fromStdString(server.location("/slides/held.tif"));
    const fs::path out = env.path("out");
    const std::string base = (out / "held").string();

    // Starts most of the slide as Kvd JPEG 2000, waits until its reads are held, and stops it.
    const auto startAndStopHeld = [&](remote::Garvel& writer) {
        ASSERT_TRUE(writer.OpenInput(url)) << writer.ErrorText().toStdString();
        writer.setRegionWidth(4950);
        writer.setRegionHeight(4950);
        writer.setCompressionType(remote::Garvel::kKvdJpeg2000);
        ASSERT_TRUE(writer.ProposeOutputName(QString::fromStdString(base))) << writer.ErrorText().toStdString();
        server.addFault(hold);
        baseTiles = 0;
        writer.StartJob();
        ASSERT_TRUE(peer.waitFor([&] { return baseTiles > 0; }, 60000));
        EXPECT_LT(writer.BlocksDone(), writer.BlocksTotal());
        writer.PauseJob();
        // A stop that waited for the held read would wait until the server goes.
        fixture::EndAfter gone(std::chrono::minutes(1), [&] { server.stop(); });
        writer.StopJob();
        EXPECT_FALSE(gone.fired()) << "StopJob waited for the held read";
        EXPECT_FALSE(writer.Busy());
    };
    // The held read was cut: the stopped job ends while the server still holds it.
    const auto awaitStoppedJob = [&](remote::Garvel& writer) {
        fixture::EndAfter gone(std::chrono::minutes(1), [&] { server.stop(); });
        ASSERT_TRUE(peer.waitFor([&] { return !writer.StoppedJobEnding(); }, 120000));
        EXPECT_FALSE(gone.fired()) << "the stopped job waited for its held read";
        EXPECT_TRUE(fs::is_empty(out));
    };

    {
        remote::Garvel writer;
        ASSERT_NO_FATAL_FAILURE(startAndStopHeld(writer));
        ASSERT_NO_FATAL_FAILURE(awaitStoppedJob(writer));
        // The same input reads again: a corner the server answers is written.
        server.clearFaults();
        writer.setRegionLeft(kLeft);
        writer.setRegionTop(kTop);
        writer.setRegionWidth(kWidth);
        writer.setRegionHeight(kHeight);
        writer.setCompressionType(remote::Garvel::kTiffLzw);
        ASSERT_TRUE(writer.ProposeOutputName(QString::fromStdString(base)));
        writer.StartJob();
        ASSERT_TRUE(waitForEnd(writer));
        EXPECT_EQ(writer.ErrorCode(), 0) << writer.ErrorText().toStdString();
        EXPECT_LE(differenceFromRegion(readTiff(base + ".tif")).mean, 3.0);
        fs::remove(base + ".tif");
    }

    auto writer = std::make_unique<remote::Garvel>();
    ASSERT_NO_FATAL_FAILURE(startAndStopHeld(*writer));
    writer->CloseOutput();
    writer->CloseInput();
    ASSERT_NO_FATAL_FAILURE(awaitStoppedJob(*writer));
    // The job's client is gone, and with it every connection it held: nothing it asked for is
    // still held, and nothing arrives after.
    fixture::EndAfter gone(std::chrono::minutes(1), [&] { server.stop(); });
    ASSERT_TRUE(peer.waitFor([&] { return peer.finishedCount() == peer.connectionCount(); }, 120000));
    EXPECT_FALSE(gone.fired()) << "a held read was never let go";
    const auto ended = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    writer.reset();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("Region writer"), std::string::npos) << said;
    for (const fixture::FakeRequest& request : server.requests())
        EXPECT_LT(request.arrived, ended) << request.command;
    EXPECT_EQ(peer.finishedCount(), peer.connectionCount());
}
