// View composition of the image access client on real slide files: views at any position, zoom
// and orientation against a reference built here from the decoded levels, the background
// outside the image and the input region, focal planes blended, progressive views drawn from
// coarser levels and then completed, image-engine jobs, fused views and snapshots.
#include "FakeImageFile.h"

#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "pixel/FilterKernel.h"
#include "pixel/Resample.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <lcms2.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using kovtest::LogLines;

// Progressive rendering normally starts the prefetch threads, which would fill the cache behind
// the tests' backs; these tests switch the flag, the completed levels and look at the job slots
// directly, through explicit instantiation (which may name private members).
using ProgressiveFlag = std::atomic<bool>;
using CompletedLevels = std::array<std::atomic<int>, cKov::kMaxLayers>;
using JobSlots = std::array<cKov::IESlot, cKov::kIESlots>;
ProgressiveFlag& progressiveFlag(cKov& client);
CompletedLevels& completedLevels(cKov& client);
JobSlots& jobSlots(cKov& client);

template <ProgressiveFlag cKov::*Member>
struct ProgressiveAccess {
    friend ProgressiveFlag& progressiveFlag(cKov& client) { return client.*Member; }
};
template struct ProgressiveAccess<&cKov::progressiveRendering>;

template <CompletedLevels cKov::*Member>
struct CompletedAccess {
    friend CompletedLevels& completedLevels(cKov& client) { return client.*Member; }
};
template struct CompletedAccess<&cKov::completedLevel>;

template <JobSlots cKov::*Member>
struct SlotsAccess {
    friend JobSlots& jobSlots(cKov& client) { return client.*Member; }
};
template struct SlotsAccess<&cKov::ieSlots>;

namespace {

using Pixels = std::vector<uint8_t>;

constexpr uint32_t kBackground = 0x203040; // red 0x40, green 0x30, blue 0x20

// The 3 bytes a 0x00BBGGRR colour gives a pixel.
std::array<uint8_t, 3> colourBytes(uint32_t c)
{
    return {uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
}

double snap(double s)
{
    const double whole = std::floor(s + 0.5);
    return (s != whole && std::fabs(s - whole) < 0.001) ? whole : s;
}

// Stored pixel of display pixel (X, Y) of a level whose input extent is W x H (stored).
void displayToStored(int t, int X, int Y, int W, int H, int& px, int& py)
{
    switch (t) {
    case 1: px = Y; py = H - 1 - X; break;
    case 2: px = W - 1 - X; py = H - 1 - Y; break;
    case 3: px = W - 1 - Y; py = X; break;
    case 4: px = X; py = H - 1 - Y; break;
    case 5: px = W - 1 - Y; py = H - 1 - X; break;
    case 6: px = W - 1 - X; py = Y; break;
    case 7: px = Y; py = X; break;
    default: px = X; py = Y; break;
    }
}

// What a view of the client should hold, built from the decoded level images of the layers
// (one image per layer at the client's view level): the level rectangle in display orientation
// with the background outside the input region, blended between layers when asked, scaled the
// way the view pass scales, in the byte order asked for.
// The decoded pictures of one layer: its levels by downsample, and the thumbnail, which serves
// as the coarsest level of a flat image. The reference follows whatever level the client chose.
struct Levels {
    std::map<int, fixture::Image> byDownsample;
    fixture::Image thumbnail;
};

struct Reference {
    const cKov& client;
    std::vector<const Levels*> layers;
    uint32_t background = kBackground;
    bool smooth = false;
    bool blend = false;
    // Fills in what lies inside the image but outside a stored level (a level whose size was
    // rounded down), as the piece walk does from the next coarser picture, at its zoom.
    const fixture::Image* coarser = nullptr;
    double coarserZoom = 0.0;
    int coarserShiftX = 0, coarserShiftY = 0; // the walk enlarges the coarser picture in its own phase

    Pixels view(int x, int y, int w, int h, bool bgr) const
    {
        const double ds = client.GetLevelDownsample();
        const double sx = snap(client.GetZoom() * ds);
        const double sy = client.GetZoomY() * ds;
        int vx = client.GetViewX() + x, vy = client.GetViewY() + y;
        int lx = vx, ly = vy, lw = w, lh = h;
        const bool scaled = sx != 1.0 || sy != 1.0;
        if (scaled) {
            lx = int(std::floor(vx / sx));
            ly = int(std::floor(vy / sy));
            lw = int(w / sx + 0.99999);
            lh = int(h / sy + 0.99999);
        }
        Pixels level = blend ? blended(lx, ly, lw, lh) : levelRect(image(client.GetLayer()), lx, ly, lw, lh);
        Pixels out;
        if (scaled) {
            out.assign(size_t(w) * h * 3, 0);
            if (smooth || sx > 1.0 || sy > 1.0)
                scaleRectRGB(out.data(), w * 3, 0, 0, w, h, level.data(), lw * 3, 0, 0, lw, lh);
            else
                resampleNearest(out.data(), w * 3, 0, 0, w, h, level.data(), lw * 3, 0, 0, lw, lh, 3);
        } else {
            out = std::move(level);
        }
        if (bgr)
            for (size_t i = 0; i < out.size(); i += 3)
                std::swap(out[i], out[i + 2]);
        return out;
    }

    // The layer's picture at the view level's downsample.
    const fixture::Image& image(int layer) const
    {
        static const fixture::Image none;
        const Levels& levels = *layers[size_t(layer)];
        if (client.GetViewLevel() >= client.GetImageFile()->levelsPerLayer[size_t(layer)]) {
            EXPECT_FALSE(levels.thumbnail.empty()) << "no thumbnail";
            return levels.thumbnail;
        }
        auto it = levels.byDownsample.find(int(client.GetLevelDownsample() + 0.5));
        EXPECT_NE(it, levels.byDownsample.end()) << "no picture of downsample " << client.GetLevelDownsample();
        return it == levels.byDownsample.end() ? none : it->second;
    }

    Pixels levelRect(const fixture::Image& image, int lx, int ly, int lw, int lh) const
    {
        const double ds = client.GetLevelDownsample();
        const int W = int(client.GetInputWidth() / ds + 0.99999);
        const int H = int(client.GetInputHeight() / ds + 0.99999);
        const int ox = int((client.GetRegionX() + client.GetInputLeft()) / ds);
        const int oy = int((client.GetRegionY() + client.GetInputTop()) / ds);
        const auto bg = colourBytes(background);
        Pixels out(size_t(lw) * lh * 3);
        for (int i = 0; i < lh; ++i) {
            for (int j = 0; j < lw; ++j) {
                int px = 0, py = 0;
                displayToStored(client.GetTransform(), lx + j, ly + i, W, H, px, py);
                uint8_t* o = &out[(size_t(i) * lw + j) * 3];
                const bool stored = px + ox < image.width && py + oy < image.height;
                if (px >= 0 && py >= 0 && px < W && py < H && !stored && coarser) {
                    const double k = coarserZoom / ds;
                    const int cx = std::max(0, int((px + ox) / k) + coarserShiftX);
                    const int cy = std::max(0, int((py + oy) / k) + coarserShiftY);
                    const fixture::Rgb c = cx < coarser->width && cy < coarser->height ? coarser->at(cx, cy)
                                                                                       : fixture::Rgb{};
                    const bool inside = cx < coarser->width && cy < coarser->height;
                    o[0] = inside ? c.r : bg[0];
                    o[1] = inside ? c.g : bg[1];
                    o[2] = inside ? c.b : bg[2];
                } else if (px < 0 || py < 0 || px >= W || py >= H || !stored) {
                    std::memcpy(o, bg.data(), 3);
                } else {
                    const fixture::Rgb c = image.at(px + ox, py + oy);
                    o[0] = c.r;
                    o[1] = c.g;
                    o[2] = c.b;
                }
            }
        }
        return out;
    }

    Pixels blended(int lx, int ly, int lw, int lh) const
    {
        const Pixels lower = levelRect(image(client.GetLowerLayer()), lx, ly, lw, lh);
        const Pixels upper = levelRect(image(client.GetUpperLayer()), lx, ly, lw, lh);
        const float w = float(client.GetLayerWeight());
        Pixels out(lower.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = w >= 1.0f    ? upper[i]
                     : !(w > 0.0f) ? lower[i]
                                   : uint8_t(int(w * float(upper[i]) + (1.0f - w) * float(lower[i])));
        return out;
    }
};

// Where two pictures first differ, for failure messages.
std::string firstDifference(const Pixels& got, const Pixels& want, int width)
{
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            const size_t p = i / 3;
            return "pixel (" + std::to_string(p % size_t(width)) + ", " + std::to_string(p / size_t(width)) +
                   ") byte " + std::to_string(i % 3) + ": " + std::to_string(got[i]) + " instead of " +
                   std::to_string(want[i]);
        }
    return "none";
}

Pixels toVector(const std::unique_ptr<uint8_t[]>& pixels, int w, int h)
{
    return Pixels(pixels.get(), pixels.get() + size_t(w) * h * 3);
}

Pixels view(cKov& client, int x, int y, int w, int h, bool bgr = false, bool wait = true)
{
    std::unique_ptr<uint8_t[]> pixels;
    EXPECT_TRUE(client.GetViewBitmap(pixels, x, y, w, h, bgr, wait));
    if (!pixels)
        return {};
    return toVector(pixels, w, h);
}

class ComposeTest : public fixture::TempEnvTest {
protected:
    // 2048 x 1536 in tiles of 128 with levels of downsample 1, 2 and 4, stored without loss,
    // and a thumbnail of 512 x 384. The thumbnail (downsample 4) serves every zoom up to 0.25,
    // so the level of downsample 4 is never used.
    static fixture::SlidePlan plainPlan()
    {
        fixture::SlidePlan plan;
        plan.width = 2048;
        plan.height = 1536;
        plan.levels = 3;
        plan.thumbnail = fixture::PicturePlan{512, 384};
        plan.tileWidth = 128;
        plan.tileHeight = 128;
        plan.compression = fixture::TiffCompression::Lzw;
        return plan;
    }
    std::string writeSlide(const std::string& name, const fixture::SlidePlan& plan)
    {
        const std::string path = env.path(name).string();
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path;
    }
    // Every level of a slide as libtiff decodes it, by downsample.
    static Levels decodeLevels(const std::string& path, const fixture::SlidePlan& plan)
    {
        Levels levels;
        const fixture::SlideLayout layout = fixture::slideLayout(plan);
        for (size_t i = 0; i < layout.levels.size(); ++i) {
            std::string error;
            std::optional<fixture::Image> image = fixture::readTiffImage(path, layout.levels[i], &error);
            EXPECT_TRUE(image.has_value()) << error;
            levels.byDownsample[fixture::levelDownsample(plan, int(i))] = image ? *image : fixture::Image{};
        }
        if (layout.thumbnail >= 0) {
            std::string error;
            std::optional<fixture::Image> image = fixture::readTiffImage(path, layout.thumbnail, &error);
            EXPECT_TRUE(image.has_value()) << error;
            levels.thumbnail = image ? *image : fixture::Image{};
        }
        return levels;
    }
    std::unique_ptr<cKov> openClient(const std::string& path)
    {
        auto client = std::make_unique<cKov>(0, 256LL << 20);
        client->Init(&log, &LogLines::collect);
        EXPECT_TRUE(client->openImage(path.c_str())) << client->GetLastError().c_str();
        client->SetBackgroundColor(int(kBackground));
        return client;
    }
    LogLines log; // outlives the clients, which log while they close
};

// ---- Views at any position, zoom and orientation ----

struct ViewCase {
    int transform;
    double zoom;
    int x, y, w, h; // view origin and size; the bitmap is asked at (10, 5) inside it
    bool smooth = false;
    bool bgr = false;
    int inputLeft = 0, inputTop = 0, inputWidth = 0, inputHeight = 0; // 0 width: the whole image
    uint32_t background = kBackground;
};

void PrintTo(const ViewCase& c, std::ostream* out)
{
    *out << "transform " << c.transform << " zoom " << c.zoom << " view " << c.x << "," << c.y << " " << c.w << "x"
         << c.h << (c.smooth ? " smooth" : "") << (c.bgr ? " bgr" : "");
    if (c.inputWidth > 0)
        *out << " input " << c.inputLeft << "," << c.inputTop << " " << c.inputWidth << "x" << c.inputHeight;
    if (c.background != kBackground)
        *out << " background " << std::hex << c.background << std::dec;
}

class ViewTableTest : public ComposeTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewTableTest, MatchesReferenceFromDecodedLevel)
{
    const ViewCase& c = GetParam();
    const fixture::SlidePlan plan = plainPlan();
    const std::string path = writeSlide("plain.tif", plan);
    const Levels levels = decodeLevels(path, plan);
    auto client = openClient(path);
    client->SetPixelSmooth(c.smooth);
    if (c.inputWidth > 0) {
        client->InputLeft(c.inputLeft);
        client->InputTop(c.inputTop);
        client->InputWidth(c.inputWidth);
        client->InputHeight(c.inputHeight);
    }
    client->SetTransform(c.transform);
    client->SetBackgroundColor(int(c.background));
    client->SetView(c.x - 10, c.y - 5, c.w + 10, c.h + 5, c.zoom, c.zoom, 0.0, 0);
    const Pixels got = view(*client, 10, 5, c.w, c.h, c.bgr);
    Reference reference{*client, {&levels}};
    reference.background = c.background;
    reference.smooth = c.smooth;
    const Pixels want = reference.view(10, 5, c.w, c.h, c.bgr);
    EXPECT_TRUE(got == want) << "downsample " << client->GetLevelDownsample() << ", first difference at "
                             << firstDifference(got, want, c.w);
}

std::vector<ViewCase> viewCases()
{
    std::vector<ViewCase> cases;
    for (int t = 0; t < 8; ++t) {
        cases.push_back({t, 1.0, -37, 50, 300, 200});     // over the left edge, 1:1 at level 0
        cases.push_back({t, 0.5, 700, 650, 400, 200});    // downsample 2 exactly, over the far edges
        cases.push_back({t, 0.3, 10, 20, 200, 150});      // downsample 2 reduced by 0.6
        cases.push_back({t, 1.7, 2500, 2500, 150, 140});  // level 0 enlarged, over an edge
        cases.push_back({t, 0.25, -20, -30, 300, 260, false, false, 96, 64, 600, 400}); // thumbnail 1:1
        cases.push_back({t, 0.125, -5, -7, 150, 110});    // the thumbnail reduced, over every edge
        cases.push_back({t, 0.2, 30, 20, 160, 120});      // the thumbnail reduced by 0.8
        cases.push_back({t, 1.0, -10, -10, 300, 200, false, false, 700, 500, 250, 150}); // input region
    }
    cases.push_back({0, 0.9995, 100, 100, 160, 120}); // horizontal scale snapped to 1, vertical not
    cases.push_back({0, 0.3, 40, 30, 200, 150, true}); // smoothing when reducing
    cases.push_back({3, 0.4, 40, 30, 200, 150, true, true});
    cases.push_back({0, 1.0, 500, 300, 200, 100, false, true}); // blue first
    cases.push_back({5, 0.5, 0, 0, 300, 200, false, false, 100, 60, 600, 400});
    cases.push_back({1, 1.0, 2100, 1600, 50, 40}); // wholly outside
    // Reduced views read a tile at a time: tile edges shifted by an input region, blue first
    // over the top left edge, and a view reaching past the far edges.
    cases.push_back({0, 0.3, 13, 17, 250, 190, false, false, 300, 200, 900, 700});
    cases.push_back({0, 0.45, -33, -21, 260, 200, false, true});
    cases.push_back({0, 0.37, 350, 250, 300, 220});
    // Rows gathered in groups of pixels: five level pixels to a view pixel (groups of one or
    // two), and nearly one (groups of five), over the edges.
    cases.push_back({0, 0.05, -9, 4, 130, 90});
    cases.push_back({0, 0.49, 600, 500, 310, 230, false, true});
    // Runs of consecutive level pixels copied whole: runs of 500 (0.499), 16 (0.47), 8 (0.445)
    // and 24 from the thumbnail (0.24), in odd widths whose pieces end a few pixels into a tile,
    // tile edges shifted by an input region, pieces too narrow for a whole copy, and views over
    // the far edges, where a byte written past the last piece of a row lands in the margin (at
    // 386 the last copy of the thumbnail's row ends two bytes before the image's edge).
    cases.push_back({0, 0.499, 321, 203, 257, 131});
    cases.push_back({0, 0.47, -13, 61, 333, 97, false, true});
    cases.push_back({0, 0.445, 187, 29, 199, 77});
    cases.push_back({0, 0.24, -3, 11, 127, 95});
    cases.push_back({0, 0.47, 13, 17, 251, 187, false, false, 301, 203, 901, 703});
    cases.push_back({0, 0.49, 119, 0, 19, 23});
    cases.push_back({0, 0.47, 800, 600, 250, 150});
    cases.push_back({0, 0.24, 386, 300, 150, 100, false, true});
    // A zoomed-out view larger than the image on every side: the margins are painted straight
    // into the view, level and thumbnail alike, of the whole image and of an input region.
    cases.push_back({0, 0.3, -150, -100, 920, 700});
    cases.push_back({0, 0.11, -90, -70, 420, 330, false, true});
    cases.push_back({0, 0.3, -60, -45, 400, 300, false, false, 300, 200, 900, 700});
    // Margins large enough to be painted past the processor's caches, in a colour that is not
    // a grey: bands above and below, sides of a few hundred kilobytes.
    cases.push_back({0, 0.1, -700, -400, 1620, 950});
    // And in a grey, whose bands of whole rows are one fill.
    cases.push_back({0, 0.1, -700, -400, 1620, 950, false, false, 0, 0, 0, 0, 0xD0D0D0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, ViewTableTest, ::testing::ValuesIn(viewCases()));

// Levels stored a row and a column short of the image's extent at their zoom (their sizes
// rounded down, as slide files round them): a zoomed-out view over the far edges samples the
// stored part straight from the tiles, exactly, and fills the last row and column in from the
// thumbnail (enlarged in the phase of the piece walk, within a thumbnail pixel of the plain
// mapping).
TEST_F(ComposeTest, ALevelRoundedDownIsFilledInFromTheThumbnailInItsLastRowAndColumn)
{
    fixture::SlidePlan plan = plainPlan();
    plan.width = 2045;
    plan.height = 1533;
    const std::string path = writeSlide("rounded.tif", plan);
    const Levels levels = decodeLevels(path, plan);
    auto client = openClient(path);
    struct Case {
        double zoom;
        int x, y, w, h;
    };
    // The last column and the corner; the last row (its samples reach it only just below zoom
    // 0.5); both across a whole view.
    for (const Case& c : {Case{0.3, 450, 350, 250, 150}, Case{0.499, 900, 650, 200, 150}, Case{0.45, 700, 520, 300, 200},
                          Case{0.3, -20, 380, 700, 90}}) {
        client->SetView(c.x, c.y, c.w, c.h, c.zoom, c.zoom, 0.0, 0);
        ASSERT_EQ(client->GetLevelDownsample(), 2.0) << c.zoom;
        const Pixels got = view(*client, 0, 0, c.w, c.h);
        std::vector<Pixels> wants;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                Reference reference{*client, {&levels}};
                reference.coarser = &levels.thumbnail;
                reference.coarserZoom = client->GetImageFile()->thumbnail.zoom;
                reference.coarserShiftX = dx;
                reference.coarserShiftY = dy;
                wants.push_back(reference.view(0, 0, c.w, c.h, false));
            }
        ASSERT_EQ(got.size(), wants[4].size());
        int wrong = 0;
        std::string first;
        for (size_t i = 0; i < got.size(); i += 3) {
            const bool matches = std::any_of(wants.begin(), wants.end(), [&](const Pixels& want) {
                return std::equal(got.begin() + ptrdiff_t(i), got.begin() + ptrdiff_t(i) + 3, want.begin() + ptrdiff_t(i));
            });
            if (!matches && wrong++ == 0)
                first = std::to_string(i / 3 % size_t(c.w)) + "," + std::to_string(i / 3 / size_t(c.w));
        }
        EXPECT_EQ(wrong, 0) << "zoom " << c.zoom << " at " << c.x << "," << c.y << ": first wrong pixel " << first;
    }
}

TEST_F(ComposeTest, ZoomOneAcrossFourJpegTilesIsTheLibtiffDecode)
{
    fixture::SlidePlan plan = plainPlan();
    plan.compression = fixture::TiffCompression::Jpeg;
    plan.tileWidth = 256;
    plan.tileHeight = 256;
    const std::string path = writeSlide("jpeg.tif", plan);
    const Levels levels = decodeLevels(path, plan);
    auto client = openClient(path);
    client->SetView(0, 0, 2048, 1536, 1.0, 1.0, 0.0, 0);
    ASSERT_EQ(client->GetViewLevel(), 0);
    const Pixels got = view(*client, 200, 150, 200, 200); // the corner of four tiles at (256, 256)
    Pixels want;
    for (int i = 0; i < 200; ++i)
        want.insert(want.end(), levels.byDownsample.at(1).row(150 + i) + 200 * 3,
                    levels.byDownsample.at(1).row(150 + i) + 400 * 3);
    EXPECT_TRUE(got == want) << firstDifference(got, want, 200);
}

// A JPEG slide whose levels end inside their last tiles, which are decoded only where they hold
// the image: views over the far edges, sampled and smooth, are the libtiff decode of the levels.
TEST_F(ComposeTest, JpegViewsOverTheFarEdgesAreTheLibtiffDecode)
{
    fixture::SlidePlan plan = plainPlan();
    // Every level ends inside its last column and row of tiles (208 and 220 of 256 at level 0,
    // 232 and 238 at level 1), none rounded.
    plan.width = 2000;
    plan.height = 1500;
    // A stored thumbnail coarser than every level (downsample 3.906), kept by the open: the
    // reduced views read level 1, not the thumbnail.
    plan.thumbnail = fixture::PicturePlan{512, 384};
    plan.compression = fixture::TiffCompression::Jpeg;
    plan.tileWidth = 256;
    plan.tileHeight = 256;
    const std::string path = writeSlide("edges.tif", plan);
    const Levels levels = decodeLevels(path, plan);
    struct Case {
        double zoom;
        int x, y, w, h;
        bool smooth;
    };
    for (const Case& c : {Case{1.0, 1850, 1400, 200, 150, false}, Case{1.0, 1700, 1300, 400, 250, true},
                          Case{0.5, 900, 680, 200, 120, false}, Case{0.3, 520, 390, 150, 100, true},
                          Case{0.37, 600, 480, 180, 110, false}, Case{1.7, 3280, 2460, 150, 120, true}}) {
        auto client = openClient(path);
        client->SetPixelSmooth(c.smooth);
        client->SetView(c.x, c.y, c.w, c.h, c.zoom, c.zoom, 0.0, 0);
        const Pixels got = view(*client, 0, 0, c.w, c.h);
        Reference reference{*client, {&levels}};
        reference.smooth = c.smooth;
        const Pixels want = reference.view(0, 0, c.w, c.h, false);
        EXPECT_TRUE(got == want) << "zoom " << c.zoom << (c.smooth ? " smooth" : "") << ", downsample "
                                 << client->GetLevelDownsample() << ", first difference at "
                                 << firstDifference(got, want, c.w);
    }
}

TEST_F(ComposeTest, ZoomOfALevelGivesThatLevelsPixels)
{
    const fixture::SlidePlan plan = plainPlan();
    const std::string path = writeSlide("plain.tif", plan);
    auto client = openClient(path);
    // Downsample 2, then the thumbnail as the coarsest level.
    for (const fixture::Image& level : {fixture::expectedLevel(plan, 1), fixture::expectedThumbnail(plan)}) {
        const double zoom = double(level.width) / plan.width;
        client->SetView(0, 0, level.width, level.height, zoom, zoom, 0.0, 0);
        ASSERT_EQ(client->GetLevelDownsample(), 1.0 / zoom);
        const Pixels got = view(*client, 0, 0, level.width, level.height);
        EXPECT_TRUE(got == level.pixels) << firstDifference(got, level.pixels, level.width);
    }
}

TEST_F(ComposeTest, FilteringReadsTwoMorePixelsOnEverySide)
{
    const fixture::SlidePlan plan = plainPlan();
    const std::string path = writeSlide("plain.tif", plan);
    const fixture::Image level0 = fixture::expectedLevel(plan, 0);
    auto client = openClient(path);
    client->SetView(100, 80, 100, 80, 1.0, 1.0, 0.0, 0);
    const Pixels plain = view(*client, 0, 0, 100, 80);

    // The identity kernel: the border is read and consumed, the view is unchanged.
    client->SetFilter(true);
    const Pixels identity = view(*client, 0, 0, 100, 80);
    EXPECT_TRUE(identity == plain) << firstDifference(identity, plain, 100);

    // Preset 1 over the level's pixels with their two-pixel margin.
    client->SetFilterType(1);
    const Pixels sharpened = view(*client, 0, 0, 100, 80);
    Pixels want(100 * 80 * 3);
    applyFilterKernelRGB(*client->GetFilterKernel(), want.data(), 100 * 3, 0, 0, 100, 80, level0.pixels.data(),
                         level0.width * 3, 100, 80);
    EXPECT_TRUE(sharpened == want) << firstDifference(sharpened, want, 100);
    EXPECT_NE(sharpened, plain);
}

TEST_F(ComposeTest, NoImageGivesFalseAndLeavesThePixels)
{
    cKov client(0, 64LL << 20);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[4]);
    uint8_t* before = pixels.get();
    EXPECT_FALSE(client.GetViewBitmap(pixels, 0, 0, 10, 10, false, true));
    EXPECT_EQ(pixels.get(), before);
}

// ---- Focal planes ----

class FocalPlaneTest : public ComposeTest {
protected:
    // Two scans stacked as layers: depth spans [0, 2) and [4, 6), so the focus 0 (depth 2.5,
    // taken as 2) lies between them with the upper layer's weight 1 / (4 / 2.5) = 0.625.
    void SetUp() override
    {
        ComposeTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            plans[i] = plainPlan();
            plans[i].width = 512;
            plans[i].height = 384;
            plans[i].levels = 1;
            plans[i].imageDepth = 2;
            plans[i].patternX = i * 3000;
            plans[i].patternY = i * 700;
            paths[i] = writeSlide(i == 0 ? "a.kvd" : "b.kvd", plans[i]);
            levels[i] = decodeLevels(paths[i], plans[i]);
        }
        ASSERT_TRUE(fixture::writeFile(env.path("stack.ktc"), "a.kvd 0 0\nlayer 4\nb.kvd 0 0\nEdgeTrim = no\n"));
    }
    fixture::SlidePlan plans[2];
    std::string paths[2];
    Levels levels[2];
};

TEST_F(FocalPlaneTest, FocusBetweenLayersBlendsThemWhenInterpolating)
{
    auto client = openClient(env.path("stack.ktc").string());
    ASSERT_EQ(client->GetImageFile()->layerCount, 2);
    for (double zoom : {1.0, 0.5, 0.7}) {
        SCOPED_TRACE(zoom);
        client->SetView(200, 100, 300, 200, zoom, zoom, 0.0, 0);
        ASSERT_EQ(client->GetLowerLayer(), 0);
        ASSERT_EQ(client->GetUpperLayer(), 1);
        EXPECT_DOUBLE_EQ(client->GetLayerWeight(), 0.625);
        Reference reference{*client, {&levels[0], &levels[1]}};

        client->SetInterpolate(false);
        const Pixels nearest = view(*client, 0, 0, 300, 200);
        const Pixels wantNearest = reference.view(0, 0, 300, 200, false); // the current layer: the upper one
        EXPECT_EQ(client->GetLayer(), 1);
        EXPECT_TRUE(nearest == wantNearest) << firstDifference(nearest, wantNearest, 300);

        client->SetInterpolate(true);
        reference.blend = true;
        const Pixels mixed = view(*client, 0, 0, 300, 200);
        const Pixels wantMixed = reference.view(0, 0, 300, 200, false);
        EXPECT_TRUE(mixed == wantMixed) << firstDifference(mixed, wantMixed, 300);
        EXPECT_NE(mixed, nearest);
    }
}

TEST_F(FocalPlaneTest, FocusInsideALayerShowsItAlone)
{
    auto client = openClient(env.path("stack.ktc").string());
    client->SetInterpolate(true);
    client->SetView(0, 0, 200, 100, 1.0, 1.0, -1.0, 0);
    ASSERT_EQ(client->GetLowerLayer(), client->GetUpperLayer());
    ASSERT_EQ(client->GetLayer(), 0);
    Reference reference{*client, {&levels[0], &levels[1]}};
    const Pixels got = view(*client, 0, 0, 200, 100);
    const Pixels want = reference.view(0, 0, 200, 100, false);
    EXPECT_TRUE(got == want) << firstDifference(got, want, 200);
}

// ---- Progressive views ----

class ProgressiveTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        plan = plainPlan();
        path = writeSlide("plain.tif", plan);
        levels = decodeLevels(path, plan);
        client = openClient(path);
        progressiveFlag(*client) = true;
    }
    void TearDown() override { client.reset(); }
    // The 256 x 128 view at (64, 32) drawn from a picture `factor` times coarser.
    static Pixels enlarged(const fixture::Image& picture, int factor)
    {
        Pixels out;
        for (int i = 0; i < 128; ++i)
            for (int j = 0; j < 256; ++j) {
                const fixture::Rgb c = picture.at((64 + j) / factor, (32 + i) / factor);
                out.insert(out.end(), {c.r, c.g, c.b});
            }
        return out;
    }
    // As the prefetch threads do once every level of the current layer is in the cache.
    void markComplete() { completedLevels(*client)[0] = client->GetViewLevel(); }
    int busySlots()
    {
        int busy = 0;
        for (const cKov::IESlot& slot : jobSlots(*client))
            busy += slot.pixels.load() != nullptr ? 1 : 0;
        return busy;
    }

    fixture::SlidePlan plan;
    std::string path;
    Levels levels;
    std::unique_ptr<cKov> client;
};

TEST_F(ProgressiveTest, DrawsFromCoarserLevelThenCompletes)
{
    // Nothing cached: the thumbnail enlarged four times, nearest neighbour; nothing is read.
    client->SetView(64, 32, 256, 128, 1.0, 1.0, 0.0, 0);
    const Pixels fromThumbnail = view(*client, 0, 0, 256, 128, false, false);
    const Pixels wantThumbnail = enlarged(levels.thumbnail, 4);
    EXPECT_TRUE(fromThumbnail == wantThumbnail) << firstDifference(fromThumbnail, wantThumbnail, 256);
    EXPECT_LT(client->GetViewProgress(), 100);

    // A waiting view at zoom 0.5 brings the level of downsample 2 into the cache.
    client->SetView(0, 0, 512, 384, 0.5, 0.5, 0.0, 0);
    ASSERT_EQ(client->GetLevelDownsample(), 2.0);
    view(*client, 0, 0, 512, 384, false, true);

    // Back at zoom 1 without waiting: that level enlarged twice.
    client->SetView(64, 32, 256, 128, 1.0, 1.0, 0.0, 0);
    const Pixels coarse = view(*client, 0, 0, 256, 128, false, false);
    const Pixels want = enlarged(levels.byDownsample.at(2), 2);
    EXPECT_TRUE(coarse == want) << firstDifference(coarse, want, 256);
    EXPECT_LT(client->GetViewProgress(), 100);

    // Once the tiles are read the same view is the full-resolution one.
    view(*client, 0, 0, 256, 128, false, true);
    const Pixels full = view(*client, 0, 0, 256, 128, false, false);
    Reference reference{*client, {&levels}};
    const Pixels wantFull = reference.view(0, 0, 256, 128, false);
    EXPECT_TRUE(full == wantFull) << firstDifference(full, wantFull, 256);
}

TEST_F(ComposeTest, PrefetchThreadsCompleteAProgressiveView)
{
    const fixture::SlidePlan plan = plainPlan();
    const std::string path = writeSlide("plain.tif", plan);
    const Levels levels = decodeLevels(path, plan);
    auto client = openClient(path);
    client->SetView(300, 200, 256, 128, 1.0, 1.0, 0.0, 0);
    client->SetProgressiveRendering(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client->GetViewProgress() < 100 && std::chrono::steady_clock::now() < deadline) {
        view(*client, 0, 0, 256, 128, false, false); // painting while the threads read
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(client->GetViewProgress(), 100);
    const Pixels full = view(*client, 0, 0, 256, 128, false, false);
    Reference reference{*client, {&levels}};
    const Pixels want = reference.view(0, 0, 256, 128, false);
    EXPECT_TRUE(full == want) << firstDifference(full, want, 256);
}

// Collects what the image engine delivers; can hold deliveries until released.
struct Deliveries {
    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;
    int count = 0;
    std::vector<Pixels> views;
    std::vector<std::array<int, 4>> rects;
    std::vector<int> nice; // of the delivering thread

    static void receive(void* self, uint8_t* pixels, int x, int y, int width, int height, double, double)
    {
        auto* d = static_cast<Deliveries*>(self);
        const int threadNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        std::unique_lock<std::mutex> guard(d->lock);
        d->nice.push_back(threadNice);
        d->views.emplace_back(pixels, pixels + size_t(width) * height * 3);
        d->rects.push_back({x, y, width, height});
        ++d->count;
        d->changed.notify_all();
        d->changed.wait_for(guard, std::chrono::seconds(60), [d] { return !d->hold; });
        delete[] pixels;
    }
    bool waitFor(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return count >= n; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        hold = false;
        changed.notify_all();
    }
};

TEST_F(ProgressiveTest, CompleteViewGoesThroughTheImageEngine)
{
    Deliveries deliveries;
    client->SetImageReadyCallback(&deliveries, &Deliveries::receive);
    client->SetIQActive(true);
    client->SetView(100, 60, 200, 120, 0.5, 0.5, 0.0, 0);
    markComplete();
    ASSERT_EQ(client->GetViewProgress(), 100);
    view(*client, 0, 0, 200, 120, true, true); // reads the tiles; a waiting view makes no job
    const Pixels now = view(*client, 0, 0, 200, 120, true, false);
    ASSERT_TRUE(deliveries.waitFor(1));
    client.reset(); // joins the workers
    std::lock_guard<std::mutex> guard(deliveries.lock);
    ASSERT_EQ(deliveries.count, 1);
    EXPECT_EQ(deliveries.rects[0], (std::array<int, 4>{100, 60, 200, 120}));
    EXPECT_TRUE(deliveries.views[0] == now) << firstDifference(deliveries.views[0], now, 200);
}

TEST_F(ProgressiveTest, IncompleteViewQueuesNoJob)
{
    Deliveries deliveries;
    deliveries.hold = true;
    client->SetImageReadyCallback(&deliveries, &Deliveries::receive);
    client->SetIQActive(true);
    client->SetView(0, 0, 200, 120, 1.0, 1.0, 0.0, 0);
    ASSERT_LT(client->GetViewProgress(), 100);
    view(*client, 0, 0, 200, 120, false, false);
    EXPECT_EQ(busySlots(), 0);

    view(*client, 0, 0, 200, 120, false, true); // the tiles into the cache
    markComplete();
    view(*client, 0, 0, 200, 120, false, false);
    EXPECT_EQ(busySlots(), 1); // held in the callback, or on its way there
    deliveries.release();
    client.reset(); // joins the worker before the deliveries go
}

TEST_F(ProgressiveTest, FortyFirstJobFindsTheQueueFull)
{
    Deliveries deliveries;
    deliveries.hold = true;
    client->SetImageReadyCallback(&deliveries, &Deliveries::receive);
    client->SetIQActive(true);
    client->SetView(0, 0, 64, 64, 1.0, 1.0, 0.0, 0);
    view(*client, 0, 0, 64, 64, false, true);
    markComplete();
    for (int i = 0; i < cKov::kIESlots; ++i)
        view(*client, 0, 0, 64, 64, false, false);
    EXPECT_TRUE(deliveries.waitFor(cKov::kIESlots));
    EXPECT_FALSE(log.contains("startIEThread: thread queue is full."));
    view(*client, 0, 0, 64, 64, false, false);
    EXPECT_TRUE(log.contains("startIEThread: thread queue is full."));
    deliveries.release();
    client.reset();
    EXPECT_EQ(deliveries.count, cKov::kIESlots);
}

TEST_F(ProgressiveTest, SwitchingProgressiveOffStopsTheJobs)
{
    Deliveries deliveries;
    deliveries.hold = true;
    client->SetImageReadyCallback(&deliveries, &Deliveries::receive);
    client->SetIQActive(true);
    client->SetView(0, 0, 64, 64, 1.0, 1.0, 0.0, 0);
    view(*client, 0, 0, 64, 64, false, true);
    markComplete();
    view(*client, 0, 0, 64, 64, false, false);
    ASSERT_TRUE(deliveries.waitFor(1));
    std::thread release([&deliveries] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        deliveries.release();
    });
    client->SetProgressiveRendering(false); // waits for the held job
    release.join();
    EXPECT_TRUE(log.contains("\tXY:0,0\tWH:64,64\n"));
    EXPECT_TRUE(log.contains("Stopping IE Thread "));
    EXPECT_EQ(busySlots(), 0);
}

std::string srgbProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A progressive client on a 1536 x 1536 slide with a profile, its view complete and colour
// managed: the next view that does not wait makes an image-engine job of 2.4 megapixels, which
// transforms in bands.
class ImageEngineTest : public ComposeTest {
protected:
    std::unique_ptr<cKov> completeProfiledView(Deliveries& deliveries)
    {
        fixture::SlidePlan plan = plainPlan();
        plan.width = 1536;
        plan.height = 1536;
        plan.iccProfile = srgbProfile();
        auto client = openClient(writeSlide("profiled.tif", plan));
        progressiveFlag(*client) = true;
        client->SetImageReadyCallback(&deliveries, &Deliveries::receive);
        client->SetICM(true);
        client->SetView(0, 0, 1536, 1536, 1.0, 1.0, 0.0, 0);
        view(*client, 0, 0, 1536, 1536, false, true); // the tiles into the cache
        completedLevels(*client)[0] = 0;
        EXPECT_EQ(client->GetViewProgress(), 100);
        return client;
    }
};

TEST_F(ImageEngineTest, StaleImageEngineJobNeverReachesTheCallback)
{
    Deliveries deliveries;
    auto client = completeProfiledView(deliveries);
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(client->GetViewBitmap(pixels, 0, 0, 1536, 1536, false, false));
    client->SetZoom(0.5); // ... made stale at once
    client.reset();       // joins it
    EXPECT_EQ(deliveries.count, 0);
}

// The worker transforms a step below normal and delivers at normal priority again (where the
// system lets a thread raise its own priority).
TEST_F(ImageEngineTest, AJobIsDeliveredAtNormalPriority)
{
    bool canRaise = false;
    std::thread([&canRaise] {
        const id_t self = static_cast<id_t>(gettid());
        const int own = getpriority(PRIO_PROCESS, self);
        canRaise = setpriority(PRIO_PROCESS, self, own + 1) == 0 && setpriority(PRIO_PROCESS, self, own) == 0;
    }).join();
    if (!canRaise)
        GTEST_SKIP() << "a thread may not raise its own priority here";
    Deliveries deliveries;
    auto client = completeProfiledView(deliveries);
    std::unique_ptr<uint8_t[]> pixels;
    ASSERT_TRUE(client->GetViewBitmap(pixels, 0, 0, 1536, 1536, false, false));
    ASSERT_TRUE(deliveries.waitFor(1));
    client.reset();
    ASSERT_EQ(deliveries.nice.size(), 1u);
    EXPECT_LE(deliveries.nice[0], getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
}

// ---- Fused views ----

// A fused image of two member clients on real slides, made by its open.
struct FusedSetup {
    std::string paths[2];
    bool visible[2] = {true, true};
    int offsetX[2] = {0, 0};
};
FusedSetup& fusedSetup()
{
    static FusedSetup setup;
    return setup;
}

void deleteMember(cKov* client) { delete client; }

class FakeFusedFile : public kovtest::FakeImageFile {
public:
    using FakeImageFile::FakeImageFile;
    bool open(cClientContext& context, bool folderAllowed) override
    {
        FakeImageFile::open(context, folderAllowed);
        isFused = true;
        memberCount = 2;
        for (int i = 0; i < 2; ++i) {
            auto member = std::make_unique<cKov>(0, 64LL << 20);
            if (!member->openImage(fusedSetup().paths[i].c_str()))
                return false;
            member->SetBackgroundColor(0);
            fusedMembers[size_t(i)].setClient(member.release(), &deleteMember);
            fusedMembers[size_t(i)].visible = fusedSetup().visible[i];
            fusedMembers[size_t(i)].offsetX = fusedSetup().offsetX[i];
        }
        return true;
    }
};

class FusedViewTest : public kovtest::FakeFileTest {
protected:
    void SetUp() override
    {
        kovtest::FakeFileTest::SetUp();
        plan().width = 1024;
        plan().height = 768;
        plan().downsamples = {1, 2};
        fixture::SlidePlan slide = ComposeTestPlan();
        for (int i = 0; i < 2; ++i) {
            slide.patternX = i * 5000;
            fusedSetup().paths[i] = env.path(i == 0 ? "m0.tif" : "m1.tif").string();
            std::string error;
            ASSERT_TRUE(fixture::writeSlide(fusedSetup().paths[i], slide, &error)) << error;
            fusedSetup().visible[i] = true;
            fusedSetup().offsetX[i] = 0;
            members[i] = fixture::expectedLevel(slide, 0);
        }
    }
    static fixture::SlidePlan ComposeTestPlan()
    {
        fixture::SlidePlan plan;
        plan.width = 2048;
        plan.height = 1536;
        plan.levels = 2;
        plan.thumbnail = fixture::PicturePlan{512, 384};
        plan.tileWidth = 128;
        plan.tileHeight = 128;
        plan.compression = fixture::TiffCompression::Lzw;
        return plan;
    }
    std::unique_ptr<cKov> openFused()
    {
        auto client = std::make_unique<cKov>(0, 64LL << 20);
        client->GetCache()->setFileFactory([](cRemoteConnection* connection) {
            return std::unique_ptr<cImageFile>(new FakeFusedFile(connection));
        });
        client->SetProgressCallback(&progress, &recordProgress);
        EXPECT_TRUE(client->openImage(slidePath.c_str())) << client->GetLastError().c_str();
        return client;
    }
    static void recordProgress(void* data, int percent) { static_cast<std::vector<int>*>(data)->push_back(percent); }

    std::vector<int> progress;
    fixture::Image members[2];
};

TEST_F(FusedViewTest, VisibleMembersAddUpSaturating)
{
    auto client = openFused();
    client->SetView(100, 50, 120, 80, 1.0, 1.0, 0.0, 0);
    progress.clear();
    const Pixels got = view(*client, 0, 0, 120, 80);
    Pixels want;
    for (int i = 0; i < 80; ++i)
        for (int j = 0; j < 120; ++j) {
            const fixture::Rgb a = members[0].at(100 + j, 50 + i), b = members[1].at(100 + j, 50 + i);
            want.insert(want.end(), {uint8_t(std::min(255, a.r + b.r)), uint8_t(std::min(255, a.g + b.g)),
                                     uint8_t(std::min(255, a.b + b.b))});
        }
    EXPECT_TRUE(got == want) << firstDifference(got, want, 120);
    EXPECT_EQ(progress, (std::vector<int>{0, 50, 100}));
}

TEST_F(FusedViewTest, MemberOffsetShiftsItsView)
{
    fusedSetup().visible[0] = false;
    fusedSetup().offsetX[1] = 30;
    auto client = openFused();
    client->SetView(100, 50, 120, 80, 1.0, 1.0, 0.0, 0);
    const Pixels got = view(*client, 0, 0, 120, 80);
    Pixels want;
    for (int i = 0; i < 80; ++i)
        for (int j = 0; j < 120; ++j) {
            const fixture::Rgb b = members[1].at(100 + j - 30, 50 + i);
            want.insert(want.end(), {b.r, b.g, b.b});
        }
    EXPECT_TRUE(got == want) << firstDifference(got, want, 120);
}

TEST_F(FusedViewTest, NoVisibleMemberGivesBlackAndFullProgress)
{
    fusedSetup().visible[0] = false;
    fusedSetup().visible[1] = false;
    auto client = openFused();
    client->SetView(0, 0, 40, 30, 1.0, 1.0, 0.0, 0);
    progress.clear();
    const Pixels got = view(*client, 0, 0, 40, 30);
    EXPECT_TRUE(got == Pixels(40 * 30 * 3, 0));
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(client->GetViewProgress(), 100);
}

// ---- Snapshots ----

TEST_F(ComposeTest, SnapshotOfABlueFirstViewReadsBackAsRgb)
{
    const fixture::SlidePlan plan = plainPlan();
    auto client = openClient(writeSlide("plain.tif", plan));
    client->SetView(10, 20, 64, 48, 1.0, 1.0, 0.0, 0);
    const Pixels bgr = view(*client, 0, 0, 64, 48, true);
    const Pixels keep = bgr;
    const std::string out = env.path("snap.tif").string();
    ASSERT_TRUE(client->SaveSnapshot(out.c_str(), bgr.data(), 64, 48, 1, 100, "a view", true))
        << client->GetLastError().c_str();
    EXPECT_EQ(bgr, keep); // the caller's pixels are left alone
    std::string error;
    std::optional<fixture::Image> back = fixture::readTiffImage(out, 0, &error);
    ASSERT_TRUE(back.has_value()) << error;
    ASSERT_EQ(back->width, 64);
    ASSERT_EQ(back->height, 48);
    const Pixels rgb = view(*client, 0, 0, 64, 48, false);
    EXPECT_TRUE(back->pixels == rgb) << firstDifference(back->pixels, rgb, 64);
}

} // namespace
