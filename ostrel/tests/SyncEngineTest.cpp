// The alignment engine: its numeric steps on hand-computed maps, and whole alignments of
// generated thumbnails with a known rotation and offset.
#include <cmath>
#include <numbers>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <gtest/gtest.h>

#include "ostrel/engine/CSyncEngine.h"
#include "ostrel/tandrel/CTandrel.h"

namespace {

using ostrel::CSyncEngine;
using ostrel::DoubleMap;
using ostrel::RgbImage;

DoubleMap mapOf(int32_t w, int32_t h, std::initializer_list<std::tuple<int, int, double>> cells)
{
    DoubleMap m(w, h);
    for (const auto& [c, r, v] : cells)
        m.at(c, r) = v;
    return m;
}

TEST(SyncEngineSteps, RotatingAMapByAQuarterTurn)
{
    // 4 columns, 3 rows; every cell distinct. Centre (2, 1.5): output (c, r) takes input
    // column r + 1, row 4 - c, which exists only for columns 2 and 3.
    DoubleMap in(4, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            in.at(c, r) = 10 * r + c + 1;
    const DoubleMap out = CSyncEngine::RotateMap(in, std::numbers::pi / 2);
    ASSERT_EQ(out.w, 4);
    ASSERT_EQ(out.h, 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(out.at(0, r), 0.0) << r;
        EXPECT_EQ(out.at(1, r), 0.0) << r;
        EXPECT_EQ(out.at(2, r), 22.0 + r) << r;
        EXPECT_EQ(out.at(3, r), 12.0 + r) << r;
    }
    // A turn by 0 gives the map back.
    EXPECT_EQ(CSyncEngine::RotateMap(in, 0.0).v, in.v);
}

TEST(SyncEngineSteps, CentroidOfDarkness)
{
    const ostrel::Centroid c = CSyncEngine::DarknessCentroid(mapOf(3, 2, {{2, 1, 4.0}, {0, 0, 4.0}}));
    EXPECT_TRUE(c.valid);
    EXPECT_DOUBLE_EQ(c.x, 1.0);
    EXPECT_DOUBLE_EQ(c.y, 0.5);
    EXPECT_FALSE(CSyncEngine::DarknessCentroid(DoubleMap(3, 2)).valid);
}

TEST(SyncEngineSteps, SquaredDifferenceOverTheOverlap)
{
    struct Case {
        const char* what;
        DoubleMap a;
        DoubleMap b;
        double expected;
    };
    const Case cases[] = {
        // Centroids (3, 2) and (0, 0): only A's corner cell meets B.
        {"corner", mapOf(4, 3, {{3, 2, 2.0}}), mapOf(3, 3, {{0, 0, 1.0}}), 1.0},
        // Centroids both (1, 1): A's fourth column lies outside B and is not counted.
        {"column outside", mapOf(4, 3, {{0, 1, 1.0}, {2, 1, 1.0}}), mapOf(3, 3, {{1, 1, 2.0}}), 6.0},
        {"no darkness", DoubleMap(4, 3), mapOf(3, 3, {{1, 1, 2.0}}), 0.0},
    };
    for (const Case& c : cases) {
        const double got = CSyncEngine::SquaredDifference(c.a, CSyncEngine::DarknessCentroid(c.a), c.b,
                                                          CSyncEngine::DarknessCentroid(c.b));
        EXPECT_DOUBLE_EQ(got, c.expected) << c.what;
    }
}

TEST(SyncEngineSteps, ResampleSizesAndValues)
{
    struct Case {
        int32_t w, h;
        float c;
        int32_t outW, outH;
    };
    // floor(w x c) with c in single precision: 0.7f lies just below 0.7, so 10 gives 6.
    for (const Case& k : {Case{250, 130, 0.4f, 100, 52}, Case{10, 7, 0.3f, 3, 2}, Case{10, 10, 0.7f, 6, 6},
                          Case{3, 2, 2.0f, 6, 4}, Case{5, 5, 0.1f, 0, 0}}) {
        RgbImage in{k.w, k.h, std::vector<uint8_t>(size_t(k.w) * k.h * 3, 128)};
        const RgbImage out = CSyncEngine::Resample(in, k.c);
        EXPECT_EQ(out.w, k.outW) << k.w << "x" << k.h << " by " << k.c;
        EXPECT_EQ(out.h, k.outH) << k.w << "x" << k.h << " by " << k.c;
        EXPECT_EQ(out.rgb.size(), size_t(k.outW) * k.outH * 3);
    }
    // Bilinear between columns; past the last column the last one stands in.
    RgbImage two{2, 1, {0, 0, 0, 200, 100, 50}};
    const RgbImage up = CSyncEngine::Resample(two, 2.0f);
    ASSERT_EQ(up.w, 4);
    ASSERT_EQ(up.h, 2);
    const uint8_t row[] = {0, 0, 0, 100, 50, 25, 200, 100, 50, 200, 100, 50};
    for (int y = 0; y < 2; ++y)
        EXPECT_TRUE(std::equal(std::begin(row), std::end(row), up.rgb.begin() + y * 12)) << y;
}

// ---- Whole alignments on generated thumbnails ----

constexpr int kThumbW = 200;
constexpr int kThumbH = 150;
constexpr double kMpp = 0.5;
constexpr double kZoom = 0.01; // the thumbnail is a hundredth of the full-resolution image

// An asymmetric piece of "tissue" on a white slide, placed by `where` (thumbnail pixels).
QImage tissue(const QTransform& where)
{
    QImage image(kThumbW, kThumbH, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(where);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 40, 110));
    QPainterPath body;
    body.moveTo(70, 45);
    body.lineTo(135, 50);
    body.lineTo(125, 70);
    body.lineTo(95, 72);
    body.lineTo(92, 105);
    body.lineTo(68, 100);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(QColor(40, 30, 60));
    p.drawEllipse(QPointF(120, 92), 9, 9);
    return image;
}

// The second slide: the first turned by `degrees` about the thumbnail's centre and shifted.
QTransform turnedAndShifted(double degrees, double dx, double dy)
{
    QTransform t;
    t.translate(kThumbW / 2.0 + dx, kThumbH / 2.0 + dy);
    t.rotate(degrees);
    t.translate(-kThumbW / 2.0, -kThumbH / 2.0);
    return t;
}

int32_t addThumbnail(CSyncEngine& engine, const QImage& image, double mpp = kMpp, float zoom = float(kZoom))
{
    int32_t index = 0;
    return engine.AddImage(ostrel::CTandrel::PackRgb(image), image.width(), image.height(), mpp, zoom, index);
}

struct AlignCase {
    double degrees, dx, dy;
};

class SyntheticAlignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(SyntheticAlignment, LandmarksMapToTheirTruePlaces)
{
    const AlignCase k = GetParam();
    CSyncEngine engine;
    ASSERT_EQ(addThumbnail(engine, tissue(QTransform())), 1);
    const QTransform truth = turnedAndShifted(k.degrees, k.dx, k.dy);
    ASSERT_EQ(addThumbnail(engine, tissue(truth)), 2);
    ASSERT_EQ(engine.Synchronize(), 0);

    // Three landmarks of the tissue, in thumbnail pixels of the first slide.
    const double tolerance = 3.0 / engine.scale(2); // 3 resampled pixels of the second slide
    for (const QPointF landmark : {QPointF(75, 50), QPointF(120, 92), QPointF(85, 100)}) {
        const QPointF expected = truth.map(landmark) / kZoom;
        int32_t x = 0, y = 0;
        ASSERT_EQ(engine.MapPoint(1, int32_t(landmark.x() / kZoom), int32_t(landmark.y() / kZoom), 2, x, y), 0);
        EXPECT_NEAR(x, expected.x(), tolerance) << landmark.x() << "," << landmark.y();
        EXPECT_NEAR(y, expected.y(), tolerance) << landmark.x() << "," << landmark.y();
        // And back.
        int32_t bx = 0, by = 0;
        ASSERT_EQ(engine.MapPoint(2, int32_t(expected.x()), int32_t(expected.y()), 1, bx, by), 0);
        EXPECT_NEAR(bx, landmark.x() / kZoom, 3.0 / engine.scale(1));
        EXPECT_NEAR(by, landmark.y() / kZoom, 3.0 / engine.scale(1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SyntheticAlignment,
                         ::testing::Values(AlignCase{40, 12, -9}, AlignCase{-90, -10, 6}, AlignCase{0, 20, 15},
                                           AlignCase{170, 0, 0}));

TEST(SyncEngine, IdenticalThumbnailsMapAPointToItself)
{
    CSyncEngine engine;
    addThumbnail(engine, tissue(QTransform()));
    addThumbnail(engine, tissue(QTransform()));
    engine.Synchronize();
    for (const QPoint p : {QPoint(9000, 6000), QPoint(7000, 4500), QPoint(12345, 8765)}) {
        int32_t x = 0, y = 0;
        ASSERT_EQ(engine.MapPoint(1, p.x(), p.y(), 2, x, y), 0);
        EXPECT_NEAR(x, p.x(), 1) << p.x();
        EXPECT_NEAR(y, p.y(), 1) << p.y();
    }
}

TEST(SyncEngine, SlotsAreHandedOutAndReused)
{
    CSyncEngine engine;
    const QImage image = tissue(QTransform());
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(addThumbnail(engine, image), i);
    int32_t index = 7;
    EXPECT_EQ(engine.AddImage(ostrel::CTandrel::PackRgb(image), kThumbW, kThumbH, kMpp, float(kZoom), index), -1);
    EXPECT_EQ(index, 0);

    for (int32_t bad : {0, 21, -1})
        EXPECT_EQ(engine.RemoveImage(bad), -1) << bad;
    EXPECT_EQ(engine.RemoveImage(5), 0);
    EXPECT_EQ(engine.RemoveImage(5), -1); // empty now
    EXPECT_EQ(engine.RemoveImage(20), 0);
    EXPECT_EQ(addThumbnail(engine, image), 5);
    EXPECT_EQ(addThumbnail(engine, image), 20);
}

TEST(SyncEngine, MapPointNeedsSynchronisedSlides)
{
    CSyncEngine engine;
    int32_t x = 5, y = 5;
    EXPECT_EQ(engine.Synchronize(), 0); // nothing registered
    addThumbnail(engine, tissue(QTransform()));
    EXPECT_EQ(engine.MapPoint(1, 100, 100, 1, x, y), -1); // not yet synchronised
    EXPECT_EQ(x, 0);
    engine.Synchronize();
    // A single slide: to itself the point comes back; to any other index it fails.
    EXPECT_EQ(engine.MapPoint(1, 100, 200, 1, x, y), 0);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(engine.MapPoint(1, 100, 200, 2, x, y), -1);
    EXPECT_EQ(engine.MapPoint(0, 100, 200, 1, x, y), -1);

    // A slide added after the last Synchronize takes no part until the next one.
    addThumbnail(engine, tissue(turnedAndShifted(40, 5, 5)));
    EXPECT_EQ(engine.MapPoint(1, 9000, 6000, 2, x, y), -1);
    engine.Synchronize();
    EXPECT_EQ(engine.MapPoint(1, 9000, 6000, 2, x, y), 0);
    engine.RemoveImage(2);
    EXPECT_EQ(engine.MapPoint(1, 9000, 6000, 2, x, y), -1);
}

TEST(SyncEngine, ABlankSlideMapsEverythingToTheOrigin)
{
    CSyncEngine engine;
    QImage blank(kThumbW, kThumbH, QImage::Format_RGB32);
    blank.fill(Qt::white);
    addThumbnail(engine, tissue(QTransform()));
    addThumbnail(engine, blank);
    engine.Synchronize();
    int32_t x = -1, y = -1;
    EXPECT_EQ(engine.MapPoint(1, 9000, 6000, 2, x, y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(engine.MapPoint(2, 9000, 6000, 1, x, y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(SyncEngine, PointsOutsideAreClampedToTheEdges)
{
    CSyncEngine engine;
    addThumbnail(engine, tissue(QTransform()));
    addThumbnail(engine, tissue(QTransform()));
    engine.Synchronize();
    int32_t x = 0, y = 0;
    ASSERT_EQ(engine.MapPoint(1, -500000, 3000000, 2, x, y), 0);
    EXPECT_NEAR(x, 0, 1);
    const int32_t lastRow = int32_t((engine.resampledHeight(2) - 1) / engine.scale(2));
    EXPECT_NEAR(y, lastRow, 1);
}

TEST(SyncEngine, ALargerSlideChangesTheCommonScale)
{
    CSyncEngine engine;
    addThumbnail(engine, tissue(QTransform()));
    engine.Synchronize();
    EXPECT_EQ(engine.resampledWidth(1), 100);
    EXPECT_EQ(engine.resampledHeight(1), 75);
    // Twice the physical size: it becomes the 100-pixel slide and the first one halves.
    addThumbnail(engine, tissue(QTransform()), kMpp * 2);
    engine.Synchronize();
    EXPECT_EQ(engine.resampledWidth(2), 100);
    EXPECT_EQ(engine.resampledWidth(1), 50);
    EXPECT_NEAR(engine.scale(1), 50 * kZoom / kThumbW, 1e-9);
}

TEST(SyncEngine, ASlideWithoutSizeIsLeftOutAndTheOthersStillAlign)
{
    CSyncEngine engine;
    addThumbnail(engine, tissue(QTransform()));
    addThumbnail(engine, tissue(QTransform()), kMpp, 0.0f); // Zoom 0: no physical size
    addThumbnail(engine, tissue(QTransform()));
    engine.Synchronize();
    EXPECT_EQ(engine.state(2), CSyncEngine::SlotState::Added);
    int32_t x = 0, y = 0;
    EXPECT_EQ(engine.MapPoint(1, 9000, 6000, 2, x, y), -1);
    ASSERT_EQ(engine.MapPoint(1, 9000, 6000, 3, x, y), 0);
    EXPECT_NEAR(x, 9000, 1);
    EXPECT_NEAR(y, 6000, 1);
}

TEST(SyncEngine, AnAbsentOrMismatchedBufferIsRefused)
{
    CSyncEngine engine;
    int32_t index = 9;
    EXPECT_EQ(engine.AddImage({}, 10, 10, kMpp, 1.0f, index), -1);
    EXPECT_EQ(index, 0);
    std::vector<uint8_t> shortBuffer(10 * 10 * 3 - 1, 0);
    EXPECT_EQ(engine.AddImage(std::move(shortBuffer), 10, 10, kMpp, 1.0f, index), -1);
    EXPECT_EQ(engine.state(1), CSyncEngine::SlotState::Empty);
}

} // namespace
