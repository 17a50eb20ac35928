// Snapshots of the view: the file kinds, the pixels handed back as data, with and without the
// annotations and axes, and failures that must not report success.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/ShutterSound.h"
#include "viewport/tests/control/ViewportTestSupport.h"

namespace {

using viewporttest::ViewportTest;

// Counts the shutter sounds instead of playing them.
class CountingViewport : public CViewportCtrl {
public:
    // Raised by the override below, which doesn't call the base class, so the tests run without
    // sound output.
    int sounds = 0;

protected:
    void playShutterSound() override { ++sounds; }
};

// Every test starts from a shown control with an open slide whose view has finished drawing.
// bytesOf() reads the view as raw bytes and addFrame() puts something visible into it, so tests
// can compare pictures with and without annotations.
class ViewportSnapshotTest : public ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        // 101 pixels wide: the snapshot's rows are rounded up to 104 pixels.
        showAt(control, 101, 50);
        ASSERT_TRUE(openSlide(control, writeSlide(2000, 1200, false)));
        // Waits until the view is drawn; otherwise two snapshots could differ because a tile
        // arrived between them.
        settle(control);
    }

    // Snapdata packs one byte into each character, so Latin-1 gives the bytes back unchanged,
    // zeros included.
    std::string bytesOf(int32_t doAnnotations)
    {
        const QString data = control.Snapdata(doAnnotations);
        return data.toLatin1().toStdString();
    }

    void addFrame()
    {
        annotations::CAnnotations* root = control.annotationsObject();
        ASSERT_NE(root, nullptr);
        com::Ptr<annotations::CAnnotation> layer = root->AddNew().value;
        com::Ptr<annotations::CRegion> region = layer->Regions()->AddNew().value;
        // Vertices are in slide coordinates while ViewX and ViewY are in pixels at the current
        // zoom, hence the division. At zoom 1 the frame runs from 5 to 60 across and 5 to 40 down,
        // inside the 101 by 50 view.
        const double cx = control.ViewX() / control.Zoom(), cy = control.ViewY() / control.Zoom();
        region->AddVertexDbl(cx + 5, cy + 5);
        region->AddVertexDbl(cx + 60, cy + 5);
        region->AddVertexDbl(cx + 60, cy + 40);
        region->AddVertexDbl(cx + 5, cy + 40);
    }

    // The application must exist before the control is made.
    QCoreApplication* app = viewporttest::ensureApp();
    // Members are built in the order they are declared, so this has to stay below app.
    CountingViewport control;
};

TEST_F(ViewportSnapshotTest, SnapdataIsTheViewBufferByteForByte)
{
    const std::string bare = bytesOf(0);
    // Three bytes per pixel and rows of 104, not 101, pixels: 15600 bytes in all.
    ASSERT_EQ(bare.size(), size_t(104 * 50 * 3));
    // The bytes are blue, green, red of the view: compare one pixel with the decoded slide.
    const int vx = control.ViewX(), vy = control.ViewY();
    const fixture::Rgb expected = base.at(vx + 20, vy + 10);
    // The row step must be the rounded width: (10 * 104 + 20) * 3 = 3180. With 101 the offset
    // would be 3090, 30 pixels too early.
    const size_t at = (size_t(10) * 104 + 20) * 3;
    EXPECT_EQ(uint8_t(bare[at]), expected.b);
    EXPECT_EQ(uint8_t(bare[at + 1]), expected.g);
    EXPECT_EQ(uint8_t(bare[at + 2]), expected.r);

    // Axes and annotations only when asked for.
    control.setAxesVisible(true);
    addFrame();
    // The axes are on and the frame exists by now, yet flag 0 still gives the bare view.
    EXPECT_EQ(bytesOf(0), bare);
    EXPECT_NE(bytesOf(1), bare);
    // Only the low byte of the flag counts.
    EXPECT_EQ(bytesOf(0x100), bare);
}

TEST_F(ViewportSnapshotTest, FileKindsFollowTheCompressionType)
{
    struct Case {
        int16_t type;
        int16_t quality;
        const char* name;
        uint16_t compression; // 0 for JPEG files
    };
    // Type 0 writes an uncompressed TIFF, 1 an LZW TIFF and 2 a JPEG. The last case shows that
    // quality 0 still produces a JPEG file.
    const Case cases[] = {{0, 50, "plain.tif", COMPRESSION_NONE},
                          {1, 50, "lzw.tif", COMPRESSION_LZW},
                          {2, 80, "view.jpg", 0},
                          {2, 0, "default.jpg", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.setSnapCompType(c.type);
        control.setSnapCompQuality(c.quality);
        const std::string path = env.path(c.name).string();
        ASSERT_TRUE(control.Snapshot(QString::fromStdString(path)));
        if (c.compression == 0) {
            std::ifstream in(path, std::ios::binary);
            char magic[2] = {};
            in.read(magic, 2);
            // A JPEG file begins with the bytes FF D8, which is enough to tell the kind without
            // decoding it.
            EXPECT_EQ(uint8_t(magic[0]), 0xFF);
            EXPECT_EQ(uint8_t(magic[1]), 0xD8);
            continue;
        }
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        uint32_t width = 0;
        uint16_t compression = 0, predictor = 1;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        // Returns the default, 1, when the file has no predictor tag, so a missing tag fails the
        // LZW check instead of leaving the value unset.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
        TIFFClose(tiff);
        EXPECT_EQ(width, 104u);
        EXPECT_EQ(compression, c.compression);
        if (c.compression == COMPRESSION_LZW) {
            // Predictor 2 is horizontal differencing: neighbouring pixels are stored as
            // differences, which LZW packs better.
            EXPECT_EQ(predictor, 2);
        }
    }
    EXPECT_EQ(control.sounds, 4);
}

TEST_F(ViewportSnapshotTest, UnwritableTargetFailsWithoutSoundOrMessage)
{
    // Compared with its value before the call, since the rule is that a failed snapshot leaves the
    // error code alone, whatever it was.
    const int16_t code = control.ErrorCode();
    const std::string path = env.path("no/such/folder/view.tif").string();
    EXPECT_FALSE(control.Snapshot(QString::fromStdString(path)));
    EXPECT_EQ(control.sounds, 0);
    EXPECT_EQ(control.ErrorCode(), code);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ViewportSnapshotTest, SnapshotCarriesTheAnnotations)
{
    // Uncompressed, so the file size depends on the dimensions and not on the content: the frame
    // may change bytes but not their number.
    control.setSnapCompType(0);
    const std::string bare = env.path("bare.tif").string();
    const std::string framed = env.path("framed.tif").string();
    ASSERT_TRUE(control.Snapshot(QString::fromStdString(bare)));
    addFrame();
    ASSERT_TRUE(control.Snapshot(QString::fromStdString(framed)));
    std::ifstream a(bare, std::ios::binary), b(framed, std::ios::binary);
    const std::string bytesA((std::istreambuf_iterator<char>(a)), {});
    const std::string bytesB((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(bytesA.size(), bytesB.size());
    EXPECT_NE(bytesA, bytesB);
}

} // namespace

namespace {

// Uses the plain control rather than the counting one, so its real shutter sound object is
// exercised.
class ViewportShutterTest : public ViewportTest {
protected:
    QCoreApplication* app = viewporttest::ensureApp();
    CViewportCtrl control;
};

// Reads from the last byte down, so the first ends up lowest: 0x11 0x2B gives 0x2B11 = 11025.
// Takes up to 4 bytes, and the caller must keep at + size within the text.
uint32_t littleEndian(const std::string& bytes, size_t at, int size)
{
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
    return v;
}

} // namespace

// The control itself sounds its shutter after a written snapshot only; where no sound output
// answers it stays silent and the snapshot still succeeds.
TEST_F(ViewportShutterTest, AWrittenSnapshotSoundsTheShutter)
{
    showAt(control, 101, 50);
    ASSERT_TRUE(openSlide(control, writeSlide(2000, 1200, false)));
    settle(control);
    EXPECT_FALSE(control.Snapshot(QString::fromStdString(env.path("missing/view.tif").string())));
    // The sound object may not exist before the first successful snapshot, so both states are
    // accepted here.
    EXPECT_TRUE(control.shutterSound() == nullptr || control.shutterSound()->requests() == 0);
    ASSERT_TRUE(control.Snapshot(QString::fromStdString(env.path("view.tif").string())));
    ASSERT_NE(control.shutterSound(), nullptr);
    // Counts requests to play, not sounds heard, so the test also holds on a machine without sound
    // output.
    EXPECT_EQ(control.shutterSound()->requests(), 1);
    ASSERT_TRUE(control.Snapshot(QString::fromStdString(env.path("view2.tif").string())));
    EXPECT_EQ(control.shutterSound()->requests(), 2);
}

TEST(ShutterSound, IsAHalfSecondOfEightBitMonoPcm)
{
    const std::string& wave = ShutterSound::wave();
    // A 44-byte header and 5480 one-byte samples; at 11025 samples per second that lasts about
    // 0.497 s.
    ASSERT_EQ(wave.size(), 44u + 5480u);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8-byte start: 5524 - 8 = 5516.
    EXPECT_EQ(littleEndian(wave, 4, 4), wave.size() - 8);
    EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(littleEndian(wave, 20, 2), 1u);     // PCM
    EXPECT_EQ(littleEndian(wave, 22, 2), 1u);     // one channel
    EXPECT_EQ(littleEndian(wave, 24, 4), 11025u); // samples per second
    EXPECT_EQ(littleEndian(wave, 34, 2), 8u);     // bits per sample
    EXPECT_EQ(wave.substr(36, 4), "data");
    EXPECT_EQ(littleEndian(wave, 40, 4), 5480u);
    // Not silence: the samples move away from the 8-bit midpoint.
    int loud = 0;
    // 8-bit samples are unsigned with silence at 128, so those below 108 or above 148 count as
    // loud.
    for (size_t i = 44; i < wave.size(); ++i)
        loud += std::abs(int(uint8_t(wave[i])) - 128) > 20;
    EXPECT_GT(loud, 100);
}

TEST(ShutterSound, PlayingReturnsAtOnceAndEndsWithItsOwner)
{
    auto sound = std::make_unique<ShutterSound>();
    // Requests are counted as they are made, even when they follow faster than the half-second
    // sound can play.
    for (int i = 0; i < 3; ++i)
        sound->play();
    EXPECT_EQ(sound->requests(), 3);
    sound.reset(); // stops and joins its thread
}
