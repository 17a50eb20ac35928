// Views of multi-sample and 16-bit slides read as sample planes (the RGB output off): every
// plane must hold the file's own samples at their own positions, whatever the layout the
// writer chose (tiles or strips, samples interleaved or in planes of their own, a fourth
// sample marked as alpha or not marked at all), and the RGB output of the same files must show
// the top byte of the first three samples.
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Samples that change by hundreds between neighbours and differ per channel, so a narrowed,
// scaled or shifted sample never passes for the right one.
uint16_t wideSample(int x, int y, int channel)
{
    return static_cast<uint16_t>((x * 157 + y * 89 + channel * 10007 + (x * y) % 977) % 65536);
}

struct Layout {
    const char* name;
    int samples;
    int bits;
    bool tiled;
    bool separate;
    bool extraSamplesTag;
};

class SamplePlanesTest : public fixture::TempEnvTest, public ::testing::WithParamInterface<Layout> {
protected:
    static constexpr int kWidth = 301;
    static constexpr int kHeight = 203;

    // `shift` moves the samples sideways, so that files of one layout can differ.
    std::filesystem::path write(const Layout& layout, const std::string& name = {}, int shift = 0)
    {
        fixture::TiffDirectory d;
        d.width = kWidth;
        d.height = kHeight;
        d.tiled = layout.tiled;
        d.tileWidth = d.tileHeight = 64;
        d.rowsPerStrip = 24;
        d.compression = compression;
        d.samplesPerPixel = layout.samples;
        d.bitsPerSample = layout.bits;
        d.separatePlanes = layout.separate;
        if (!layout.extraSamplesTag)
            d.extraSample.reset();
        const int bits = layout.bits;
        d.sample = [bits, shift](int x, int y, int s) {
            const uint16_t v = wideSample(x + shift, y, s);
            return bits == 8 ? static_cast<uint16_t>(v >> 8) : v;
        };
        d.description = "Fluorescence|Dye = DAPI";
        if (!name.empty())
            d.imageDepth = 2;
        const auto path = env.path((name.empty() ? std::string(layout.name) : name) + ".tif");
        std::string error;
        EXPECT_TRUE(fixture::writeTiff(path, {d}, false, &error, bigEndian)) << error;
        return path;
    }
    // How write() stores the file.
    fixture::TiffCompression compression = fixture::TiffCompression::Lzw;
    bool bigEndian = false;

    static uint16_t expected(const Layout& layout, int x, int y, int s, int shift = 0)
    {
        const uint16_t v = wideSample(x + shift, y, s);
        return layout.bits == 8 ? static_cast<uint16_t>(v >> 8) : v;
    }
};

// The view of the whole slide with the RGB output off, pixel (x, y) sample s.
uint16_t nativeSample(const uint8_t* pixels, int x, int y, int s, int samples, int bytes, int width)
{
    uint16_t got = 0;
    std::memcpy(&got, pixels + ((static_cast<size_t>(y) * width + x) * samples + s) * bytes, bytes);
    return got;
}

TEST_P(SamplePlanesTest, PlanesHoldTheFileSamples)
{
    const Layout layout = GetParam();
    const auto path = write(layout);
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    ASSERT_EQ(client.GetImageChannels(), layout.samples);
    ASSERT_EQ(client.GetImageBitDepth(), layout.bits);
    client.SetView(0, 0, kWidth, kHeight, 1.0, 1.0, 0.0, 0);
    const int bytes = layout.bits / 8;
    std::vector<std::unique_ptr<uint8_t[]>> planes;
    if (layout.samples == 2 || layout.samples == 4) {
        // Planes are made for one or three channels; the view itself holds the samples.
        EXPECT_EQ(client.GetView(planes), 0);
        EXPECT_EQ(client.GetLastErrorCode(), 193);
        std::unique_ptr<uint8_t[]> pixels;
        ASSERT_TRUE(client.GetViewBitmap(pixels, 0, 0, kWidth, kHeight, false, true));
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int s = 0; s < layout.samples; ++s)
                    if (nativeSample(pixels.get(), x, y, s, layout.samples, bytes, kWidth) != expected(layout, x, y, s) &&
                        wrong++ < 3)
                        ADD_FAILURE() << "sample " << s << " at " << x << "," << y;
        EXPECT_EQ(wrong, 0);
        return;
    }
    ASSERT_TRUE(client.GetView(planes)) << client.GetLastError().c_str();
    ASSERT_EQ(planes.size(), static_cast<size_t>(layout.samples));
    for (int s = 0; s < layout.samples; ++s) {
        ASSERT_TRUE(planes[s]);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint16_t got = nativeSample(planes[s].get(), x, y, 0, 1, bytes, kWidth);
                if (got != expected(layout, x, y, s) && wrong++ < 3)
                    ADD_FAILURE() << "plane " << s << " at " << x << "," << y << ": " << got << " instead of "
                                  << expected(layout, x, y, s);
            }
        EXPECT_EQ(wrong, 0) << "plane " << s;
    }
}

TEST_P(SamplePlanesTest, RgbOutputShowsTheTopByteOfTheFirstThreeSamples)
{
    const Layout layout = GetParam();
    const auto path = write(layout);
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    client.SetView(0, 0, kWidth, kHeight, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(client.GetView(pixels, false, true));
    const int shift = layout.bits - 8;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const int s = layout.samples < 3 ? 0 : c;
                const int want = expected(layout, x, y, s) >> shift;
                const int got = pixels[(static_cast<size_t>(y) * kWidth + x) * 3 + c];
                if (got != want && wrong++ < 3)
                    ADD_FAILURE() << "byte " << c << " at " << x << "," << y << ": " << got << " instead of " << want;
            }
    EXPECT_EQ(wrong, 0);
}

// The part of a view outside the image is painted in the background colour, in every byte of a
// pixel wider than three bytes too (four 16-bit samples a pixel here).
class NativeBackgroundTest : public SamplePlanesTest {};

TEST_F(NativeBackgroundTest, BeyondTheImageEverySampleTakesTheBackground)
{
    const Layout layout{"rgba16_background", 4, 16, true, false, true};
    const auto path = write(layout);
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    client.SetBackgroundColor(0x404040);
    client.SetRGBOutput(0);
    ASSERT_EQ(client.GetViewPixelBytes(), 8);
    // A view wholly left of the image.
    constexpr int kViewWidth = 64;
    constexpr int kViewHeight = 32;
    client.SetView(-1000, 0, kViewWidth, kViewHeight, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(client.GetViewBitmap(pixels, 0, 0, kViewWidth, kViewHeight, false, true));
    constexpr size_t kBytes = size_t(kViewWidth) * kViewHeight * 8;
    int wrong = 0;
    for (size_t k = 0; k < kBytes; ++k)
        if (pixels[k] != 0x40 && wrong++ < 3)
            ADD_FAILURE() << "byte " << k % 8 << " of pixel " << k / 8 << ": " << int(pixels[k]);
    EXPECT_EQ(wrong, 0);
}

// Uncompressed strips of a big-endian file ("MM", as some writers lay them out) hold 16-bit
// samples in the file's byte order: the view holds them in the machine's, and the RGB output
// shows their top bytes.
class ByteOrderTest : public SamplePlanesTest {};

TEST_F(ByteOrderTest, BigEndianUncompressedStripsGiveTheSamples)
{
    compression = fixture::TiffCompression::None;
    bigEndian = true;
    for (const int samples : {1, 3}) {
        SCOPED_TRACE(samples);
        const Layout layout{samples == 1 ? "grey16_mm_strips" : "rgb16_mm_strips", samples, 16, false, false, true};
        const auto path = write(layout);
        cKov client(0, 64LL << 20);
        ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
        client.SetView(0, 0, kWidth, kHeight, 1.0, 1.0, 0.0, 0);
        std::unique_ptr<uint8_t[]> rgb;
        ASSERT_TRUE(client.GetView(rgb, false, true));
        client.SetRGBOutput(0);
        std::unique_ptr<uint8_t[]> native;
        ASSERT_TRUE(client.GetViewBitmap(native, 0, 0, kWidth, kHeight, false, true));
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int s = 0; s < samples; ++s) {
                    const uint16_t want = expected(layout, x, y, s);
                    const uint16_t got = nativeSample(native.get(), x, y, s, samples, 2, kWidth);
                    const int shown = rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + s];
                    if ((got != want || shown != want >> 8) && wrong++ < 3)
                        ADD_FAILURE() << "sample " << s << " at " << x << "," << y << ": " << got << " shown as " << shown
                                      << " instead of " << want;
                }
        EXPECT_EQ(wrong, 0);
    }
}

// Views with the RGB output off, in the image's own samples at any pixel size: the part beyond
// the image holds the background colour in every sample, a turned view the turned samples, a
// reduced view the same pixels as the RGB output shows at that zoom, and a focus between two
// scans the blend of their samples.
class NativeViewTest : public SamplePlanesTest {
protected:
    void SetUp() override
    {
        SamplePlanesTest::SetUp();
        layout = GetParam();
        const auto path = write(layout);
        ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
        client.SetRGBOutput(0);
    }
    uint16_t got(const std::unique_ptr<uint8_t[]>& pixels, int x, int y, int s, int width) const
    {
        return nativeSample(pixels.get(), x, y, s, layout.samples, layout.bits / 8, width);
    }

    Layout layout{};
    cKov client{0, 64LL << 20};
};

TEST_P(NativeViewTest, PartBeyondTheImageIsBackgroundInEverySample)
{
    constexpr int kLeft = 20, kTop = 10, kW = 60, kH = 40;
    client.SetBackgroundColor(0xFFFFFF);
    client.SetView(-kLeft, -kTop, kW, kH, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(client.GetViewBitmap(pixels, 0, 0, kW, kH, false, true));
    const uint16_t white = layout.bits == 8 ? 0xFF : 0xFFFF;
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int s = 0; s < layout.samples; ++s) {
                const bool outside = x < kLeft || y < kTop;
                const uint16_t want = outside ? white : expected(layout, x - kLeft, y - kTop, s);
                if (got(pixels, x, y, s, kW) != want && wrong++ < 3)
                    ADD_FAILURE() << "sample " << s << " at " << x << "," << y << ": " << got(pixels, x, y, s, kW)
                                  << " instead of " << want;
            }
    EXPECT_EQ(wrong, 0);
}

TEST_P(NativeViewTest, TurnedViewHoldsTheTurnedSamples)
{
    client.SetTransform(2); // half a turn
    client.SetView(0, 0, kWidth, kHeight, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(client.GetViewBitmap(pixels, 0, 0, kWidth, kHeight, false, true));
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int s = 0; s < layout.samples; ++s) {
                const uint16_t want = expected(layout, kWidth - 1 - x, kHeight - 1 - y, s);
                if (got(pixels, x, y, s, kWidth) != want && wrong++ < 3)
                    ADD_FAILURE() << "sample " << s << " at " << x << "," << y << ": " << got(pixels, x, y, s, kWidth)
                                  << " instead of " << want;
            }
    EXPECT_EQ(wrong, 0);
}

TEST_P(NativeViewTest, ReducedViewPicksThePixelsTheRgbOutputShows)
{
    constexpr double kZoom = 0.37;
    const int w = static_cast<int>(kWidth * kZoom), h = static_cast<int>(kHeight * kZoom);
    client.SetView(0, 0, w, h, kZoom, kZoom, 0.0, 0);
    std::unique_ptr<uint8_t[]> native;
    ASSERT_TRUE(client.GetViewBitmap(native, 0, 0, w, h, false, true));
    client.SetRGBOutput(1);
    client.SetView(0, 0, w, h, kZoom, kZoom, 0.0, 0);
    std::unique_ptr<uint8_t[]> rgb;
    ASSERT_TRUE(client.GetViewBitmap(rgb, 0, 0, w, h, false, true));
    const int shift = layout.bits - 8;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int want = got(native, x, y, layout.samples < 3 ? 0 : c, w) >> shift;
                const int shown = rgb[(static_cast<size_t>(y) * w + x) * 3 + c];
                if (shown != want && wrong++ < 3)
                    ADD_FAILURE() << "byte " << c << " at " << x << "," << y << ": " << shown << " instead of " << want;
            }
    EXPECT_EQ(wrong, 0);
}

TEST_P(NativeViewTest, FocusBetweenTwoScansBlendsEverySample)
{
    // Two scans of two planes each stacked at depths 0 and 4: the focus 0 lies between them,
    // the upper scan weighing 0.625.
    constexpr int kShift = 13;
    write(layout, "lower");
    write(layout, "upper", kShift);
    const auto stack = env.path("stack.ktc");
    ASSERT_TRUE(fixture::writeFile(stack, "lower.tif 0 0\nlayer 4\nupper.tif 0 0\nEdgeTrim = no\n"));
    cKov stacked(0, 64LL << 20);
    ASSERT_TRUE(stacked.openImage(stack.c_str())) << stacked.GetLastError().c_str();
    stacked.SetRGBOutput(0);
    stacked.SetInterpolate(true);
    stacked.SetView(0, 0, kWidth, kHeight, 1.0, 1.0, 0.0, 0);
    ASSERT_NE(stacked.GetLowerLayer(), stacked.GetUpperLayer());
    const float weight = static_cast<float>(stacked.GetLayerWeight());
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(stacked.GetViewBitmap(pixels, 0, 0, kWidth, kHeight, false, true));
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int s = 0; s < layout.samples; ++s) {
                const float mixed = weight * expected(layout, x, y, s, kShift) + (1.0f - weight) * expected(layout, x, y, s);
                if (std::abs(got(pixels, x, y, s, kWidth) - mixed) > 1.0f && wrong++ < 3)
                    ADD_FAILURE() << "sample " << s << " at " << x << "," << y << ": " << got(pixels, x, y, s, kWidth)
                                  << " instead of " << mixed;
            }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NativeViewTest,
    ::testing::Values(Layout{"grey16_tiles", 1, 16, true, false, true}, Layout{"greya8_strips", 2, 8, false, false, true},
                      Layout{"greya16_tiles", 2, 16, true, false, true}, Layout{"rgb8_tiles", 3, 8, true, false, true},
                      Layout{"rgb16_strips", 3, 16, false, false, true},
                      Layout{"rgb16_planes_tiles", 3, 16, true, true, true},
                      Layout{"greya16_planes_strips", 2, 16, false, true, true},
                      Layout{"rgba16_tiles", 4, 16, true, false, true}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Layouts, SamplePlanesTest,
    ::testing::Values(Layout{"grey16_tiles", 1, 16, true, false, true}, Layout{"grey16_strips", 1, 16, false, false, true},
                      Layout{"rgb8_tiles", 3, 8, true, false, true}, Layout{"rgb16_tiles", 3, 16, true, false, true},
                      Layout{"rgb16_strips", 3, 16, false, false, true},
                      Layout{"rgb16_planes_tiles", 3, 16, true, true, true},
                      Layout{"rgb16_planes_strips", 3, 16, false, true, true},
                      Layout{"rgb8_planes_strips", 3, 8, false, true, true},
                      Layout{"greya8_strips", 2, 8, false, false, true},
                      Layout{"greya16_planes_tiles", 2, 16, true, true, true},
                      Layout{"rgba16_tiles", 4, 16, true, false, true},
                      Layout{"rgbx16_strips_no_extra_samples", 4, 16, false, false, false},
                      Layout{"rgba16_planes_tiles", 4, 16, true, true, true},
                      Layout{"rgbx16_planes_strips_no_extra_samples", 4, 16, false, true, false}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

} // namespace
