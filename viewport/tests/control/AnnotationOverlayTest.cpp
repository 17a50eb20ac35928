// The annotation overlay: which regions are drawn and in what order, the shapes and pens, the
// arrowheads, ruler ticks and labels, and where region texts go. Drawn onto a recording
// device, so geometry and texts are checked without rasterising glyphs.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/AnnotationOverlay.h"
#include "viewport/tests/control/RecordingDevice.h"

using namespace annotations;
using vptest::RecordingDevice;
using vptest::RecordingEngine;

namespace {

// Different pure colours let a test tell from the recorded pen which layer a shape belongs to.
constexpr int32_t kRed = 0x0000FF;   // 0x00BBGGRR
constexpr int32_t kGreen = 0x00FF00;
constexpr int32_t kBlue = 0xFF0000;

class OverlayTest : public ::testing::Test {
protected:
    // Qt's font and text code needs an application object, and the label tests measure and draw
    // text.
    void SetUp() override { vptest::app(); }

    com::Ptr<CAnnotation> addLayer(int32_t color)
    {
        com::Ptr<CAnnotation> layer = root->AddNew().value;
        layer->setLineColor(color);
        return layer;
    }

    // Vertices are in image coordinates. The region is returned so that a test can chain setText
    // or select it.
    static com::Ptr<CRegion> addRegion(CAnnotation& layer, int16_t type, std::initializer_list<QPointF> points)
    {
        com::Ptr<CRegion> region = layer.Regions()->AddNew().value;
        region->setType(type);
        for (const QPointF& p : points)
            region->AddVertexDbl(p.x(), p.y());
        return region;
    }

    // The origin x and y counts zoomed pixels, so at zoom 2 an x of 200 means image x 100. An mpp
    // of 0 stands for an unknown scale, and rulers then show plain lengths.
    static AnnotationOverlay::View view(double zoom = 1.0, int32_t x = 0, int32_t y = 0, double mpp = 0.0)
    {
        AnnotationOverlay::View v;
        v.zoom = zoom;
        v.viewX = x;
        v.viewY = y;
        v.viewWidth = 400;
        v.viewHeight = 300;
        v.micronsPerPixel = mpp;
        return v;
    }

    // Each call replaces the device, so a reference returned by an earlier call is dead after the
    // next one.
    RecordingEngine& draw(const AnnotationOverlay::View& v)
    {
        device = std::make_unique<RecordingDevice>(v.viewWidth, v.viewHeight);
        QPainter painter(device.get());
        AnnotationOverlay::DrawAnnotations(painter, *root, v);
        // Ends painting before the record is read. The painter must also let go of the device
        // before a later call destroys it.
        painter.end();
        return device->record();
    }

    // Tests that draw several scenes assign a new root, which drops the regions of the scene
    // before.
    com::Ptr<CAnnotations> root = com::make<CAnnotations>();
    std::unique_ptr<RecordingDevice> device;
};

// The outline passes of one colour: the polylines drawn with a pen of that colour.
std::vector<RecordingEngine::Polygon> outlinesOf(const RecordingEngine& rec, int32_t colorRef)
{
    std::vector<RecordingEngine::Polygon> out;
    // The solid style leaves out the dotted pass of negative regions, and the colour leaves out
    // the black centre line and the grey label frames.
    for (const auto& p : rec.polygons)
        if (p.pen.color() == colorFromRef(uint32_t(colorRef)) && p.pen.style() == Qt::SolidLine)
            out.push_back(p);
    return out;
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

TEST(AnnotationOverlayHelpers, ArrowHeadsAreBasedAFifthDownTheShaft)
{
    // Horizontal and vertical arrows: the base is 0.1 of the length each way.
    EXPECT_EQ(AnnotationOverlay::arrowHead({100, 100}, {200, 100}),
              (std::array<QPoint, 3>{QPoint(100, 100), QPoint(120, 90), QPoint(120, 110)}));
    // Same numbers turned by a quarter: the shaft is 100 long, so the base lies 20 down from the
    // tip at y 70 and reaches 10 to each side, x 40 and 60.
    EXPECT_EQ(AnnotationOverlay::arrowHead({50, 50}, {50, 150}),
              (std::array<QPoint, 3>{QPoint(50, 50), QPoint(40, 70), QPoint(60, 70)}));
    // Diagonal, about 100 long: 0.075 of the length each way, perpendicular to the shaft.
    const auto d = AnnotationOverlay::arrowHead({0, 0}, {71, 71});
    // The shaft measures about 100.4, so 0.075 to each side makes a base of about 15. Its middle
    // is a fifth of the way along, 0.2 * 71 = 14.2. The tolerance of 1 covers the rounding to
    // whole pixels.
    EXPECT_NEAR(distance(d[1], d[2]), 15.0, 1.0);
    EXPECT_NEAR((d[1].x() + d[2].x()) / 2.0, 14.0, 1.0);
    EXPECT_NEAR((d[1].y() + d[2].y()) / 2.0, 14.0, 1.0);
    // The order of the two base points decides whether the angle is 90 or 270. The remainder by
    // 180 folds both to 90.
    EXPECT_NEAR(std::fmod(QLineF(d[1], d[2]).angleTo(QLineF(QPointF(0, 0), QPointF(71, 71))), 180.0), 90.0, 5.0);
    // A point has no head.
    const auto p = AnnotationOverlay::arrowHead({5, 5}, {5, 5});
    // With no direction to follow, both base points fall onto the tip instead of ending up at some
    // undefined place.
    EXPECT_EQ(p[1], QPoint(5, 5));
    EXPECT_EQ(p[2], QPoint(5, 5));
}

TEST(AnnotationOverlayHelpers, RulerTexts)
{
    struct Case {
        double length, mpp;
        const char* text;
    };
    // Length times mpp gives micrometres: 1500 * 0.5 stays at 750.0 um, while 4000 * 0.5 = 2000
    // turns into 2.000 mm. Without a scale the bare length is shown. The texts keep four
    // significant digits, so the number of decimals shrinks as the value grows.
    const Case cases[] = {
        {1500, 0.5, "750.0 um"}, {4000, 0.5, "2.000 mm"}, {4000, 0.0, "4000"},  {0, 0.5, "0.000 um"},
        {0, 0.0, "0.000"},       {5, 0.0, "5.000"},       {12.5, 0.0, "12.50"}, {250, 0.0, "250.0"},
        {30, 0.25, "7.500 um"},  {2e6, 1.0, "2000 mm"},   {-1, 0.0, "-1.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnotationOverlay::rulerText(c.length, c.mpp).toStdString(), c.text) << c.length << " @ " << c.mpp;
}

TEST(AnnotationOverlayHelpers, ColourWordsHaveRedInTheLowByte)
{
    // A colour word is 0x00BBGGRR, the reverse of the byte order in QColor's RGB value. Passing
    // the word on directly would swap red and blue.
    EXPECT_EQ(colorFromRef(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(colorFromRef(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(colorFromRef(0x8000000F), QColor(15, 0, 0)); // a system colour is not translated
}

TEST(AnnotationOverlayHelpers, VisibilityHasATwentyPixelMarginOnEverySide)
{
    const AnnotationOverlay::ImageRect v{100, 200, 50, 40}; // x 100..150, y 200..240
    struct Case {
        double l, t, r, b;
        bool visible;
    };
    // The limits are exclusive: with the margin the view spans x 80 to 170 and y 180 to 260, so a
    // right edge at 81 is visible and one at 80 is not. In the last case the corners must be
    // ordered first, since a left edge of 300 lies beyond 170.
    const Case cases[] = {
        {0, 210, 81, 220, true},     // ends 19 left of the view
        {0, 210, 80, 220, false},    // ends 20 left
        {169, 210, 300, 220, true},  // starts 19 right of the view's end
        {170, 210, 300, 220, false},
        {110, 0, 120, 181, true},    // above
        {110, 0, 120, 180, false},
        {110, 259, 120, 400, true},  // below
        {110, 260, 120, 400, false},
        {300, 500, -300, -500, true}, // corners swapped by the orientation, larger than the view
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnotationOverlay::isVisible(c.l, c.t, c.r, c.b, v), c.visible) << c.l << "," << c.t << "," << c.r
                                                                                  << "," << c.b;
}

TEST_F(OverlayTest, RegionsNearTheViewAreDrawnOthersSkipped)
{
    auto layer = addLayer(kRed);
    addRegion(*layer, rtPolyline, {{50, 10}, {81, 20}});  // 19 image pixels left of the view
    addRegion(*layer, rtPolyline, {{50, 30}, {80, 40}});  // 20 pixels left
    // The view starts at image x 100 (zoom 2, origin 200 zoomed pixels).
    const RecordingEngine& rec = draw(view(2.0, 200, 0));
    const auto outlines = outlinesOf(rec, kRed);
    // Only the region whose right edge is at 81 passes the margin test. The one ending at 80 is
    // exactly 20 pixels away from image x 100 and is dropped.
    ASSERT_EQ(outlines.size(), 1u);
    // (x - 100) * 2, y * 2
    EXPECT_EQ(outlines[0].points, QPolygonF({QPointF(-100, 20), QPointF(-38, 40)}));
    // PolylineMode means that the path stays open, with no line from the last vertex back to the
    // first.
    EXPECT_EQ(outlines[0].mode, QPaintEngine::PolylineMode);
}

TEST_F(OverlayTest, VerticesMapThroughTheRoundedViewOriginAndZoom)
{
    auto layer = addLayer(kGreen);
    addRegion(*layer, rtPolygon, {{150, 120}, {160.75, 130.5}, {150, 140}});
    // Origin 201 zoomed pixels at zoom 2: image x 100.5, rounded to 101.
    const RecordingEngine& rec = draw(view(2.0, 201, 100));
    const auto outlines = outlinesOf(rec, kGreen);
    ASSERT_EQ(outlines.size(), 1u);
    // The image origin is (101, 50). Vertex (150, 120) gives 49 * 2 = 98 and 70 * 2 = 140. Vertex
    // 160.75 gives 59.75 * 2 = 119.5, which is cut to 119 and not rounded up.
    EXPECT_EQ(outlines[0].points, QPolygonF({QPointF(98, 140), QPointF(119, 161), QPointF(98, 180)}));
    // A filling mode marks a closed polygon. Together with NoBrush it gives a closed outline that
    // leaves the image inside visible.
    EXPECT_EQ(outlines[0].mode, QPaintEngine::OddEvenMode);
    EXPECT_EQ(outlines[0].brush.style(), Qt::NoBrush);
    EXPECT_EQ(outlines[0].pen.width(), 3);
}

TEST_F(OverlayTest, TheSelectedRegionOfTheSelectedLayerIsDrawnLastAndThick)
{
    auto a = addLayer(kRed);
    auto b = addLayer(kBlue);
    auto selected = addRegion(*a, rtPolyline, {{10, 10}, {20, 10}});
    addRegion(*a, rtPolyline, {{10, 30}, {20, 30}});
    auto otherSelected = addRegion(*b, rtPolyline, {{10, 50}, {20, 50}});
    // Both layers have a selected region, but just layer a is the selected layer. Being selected
    // within b must not make b's region thick or move it to the end.
    a->Regions()->setSelectedRegion(selected.get());
    b->Regions()->setSelectedRegion(otherSelected.get());
    root->setSelectedAnnotation(a.get());

    const RecordingEngine& rec = draw(view());
    // Three outlines plus the centre line of the selected region.
    ASSERT_EQ(rec.polygons.size(), 4u);
    // a's other region, b's selected region in its place with the thin outline, then a's
    // selected region with the thick outline and a thin black line along its middle.
    EXPECT_EQ(rec.polygons[0].points.first(), QPointF(10, 30));
    EXPECT_EQ(rec.polygons[0].pen.width(), 3);
    EXPECT_EQ(rec.polygons[1].points.first(), QPointF(10, 50));
    EXPECT_EQ(rec.polygons[1].pen.width(), 3);
    EXPECT_EQ(rec.polygons[1].pen.color(), colorFromRef(kBlue));
    EXPECT_EQ(rec.polygons[2].points.first(), QPointF(10, 10));
    EXPECT_EQ(rec.polygons[2].pen.width(), 6);
    EXPECT_EQ(rec.polygons[2].pen.color(), colorFromRef(kRed));
    EXPECT_EQ(rec.polygons[3].points, rec.polygons[2].points);
    EXPECT_EQ(rec.polygons[3].pen.width(), 1);
    EXPECT_EQ(rec.polygons[3].pen.color(), QColor(Qt::black));
    EXPECT_EQ(rec.polygons[3].pen.style(), Qt::SolidLine);
}

TEST_F(OverlayTest, AHiddenSelectedLayerDrawsNothing)
{
    auto a = addLayer(kRed);
    auto selected = addRegion(*a, rtPolygon, {{10, 10}, {20, 10}, {20, 20}});
    addRegion(*a, rtPolygon, {{30, 10}, {40, 10}, {40, 20}});
    a->Regions()->setSelectedRegion(selected.get());
    root->setSelectedAnnotation(a.get());
    // The selected region is drawn last, apart from the others, so hiding the layer has to stop
    // that step as well as the ordinary one. The layer has one region of each kind to cover both.
    a->setVisible(0);
    const RecordingEngine& rec = draw(view());
    EXPECT_TRUE(rec.polygons.empty());
    EXPECT_TRUE(rec.lines.empty());
}

TEST_F(OverlayTest, NegativeRegionsGetADottedSecondPass)
{
    auto a = addLayer(kRed);
    auto plain = addRegion(*a, rtPolygon, {{10, 10}, {20, 10}, {20, 20}});
    auto selected = addRegion(*a, rtPolygon, {{30, 10}, {40, 10}, {40, 20}});
    plain->setNegativeROA(1);
    selected->setNegativeROA(1);
    a->Regions()->setSelectedRegion(selected.get());
    root->setSelectedAnnotation(a.get());

    const RecordingEngine& rec = draw(view());
    // The order is the plain region's outline and its dots, then the selected region's thick
    // outline and its dots. Each dotted pass must follow its own solid one, or the outline would
    // cover it.
    ASSERT_EQ(rec.polygons.size(), 4u);
    EXPECT_EQ(rec.polygons[1].pen.style(), Qt::DotLine);
    EXPECT_EQ(rec.polygons[1].pen.color(), QColor(0x77, 0x77, 0x77));
    // Selected: the dotted pass is black, and there is no solid centre line.
    EXPECT_EQ(rec.polygons[2].pen.width(), 6);
    EXPECT_EQ(rec.polygons[3].pen.style(), Qt::DotLine);
    EXPECT_EQ(rec.polygons[3].pen.color(), QColor(Qt::black));
}

TEST_F(OverlayTest, ArrowsAndEllipsesNeedTwoVerticesButKeepTheirText)
{
    auto a = addLayer(kRed);
    // A single vertex gives neither a shaft nor a box, so no shape can be drawn, but the label
    // needs just one point to be placed.
    auto arrow = addRegion(*a, rtArrow, {{10, 10}});
    auto ellipse = addRegion(*a, rtEllipse, {{10, 100}});
    arrow->setText("arrow");
    ellipse->setText("ellipse");
    const RecordingEngine& rec = draw(view());
    EXPECT_TRUE(rec.ellipses.empty());
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(rec.textStrings(), (std::vector<QString>{"arrow", "ellipse"}));
    // Only the two label boxes.
    ASSERT_EQ(rec.polygons.size(), 2u);
    // Four corners identify a label box. An arrowhead would be recorded with three points.
    EXPECT_EQ(rec.polygons[0].points.size(), 4);
}

TEST_F(OverlayTest, ArrowsDrawShaftAndFilledHead)
{
    auto a = addLayer(kRed);
    addRegion(*a, rtArrow, {{100, 100}, {200, 100}});
    const RecordingEngine& rec = draw(view());
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0].line, QLineF(100, 100, 200, 100));
    EXPECT_EQ(rec.lines[0].pen.width(), 3);
    ASSERT_EQ(rec.polygons.size(), 1u);
    // The tip sits on the first vertex, so the arrow points at the place that was marked first.
    // The numbers are those of the arrowHead test.
    EXPECT_EQ(rec.polygons[0].points, QPolygonF({QPointF(100, 100), QPointF(120, 90), QPointF(120, 110)}));
    EXPECT_EQ(rec.polygons[0].brush.style(), Qt::SolidPattern);
    EXPECT_EQ(rec.polygons[0].brush.color(), colorFromRef(kRed));
}

TEST_F(OverlayTest, EllipsesAreInscribedInTheBoxOfTheirFirstTwoVertices)
{
    auto a = addLayer(kRed);
    // The first vertex is the lower right corner, so the box has to be normalised: left 20, top
    // 10, width 80 - 20, height 60 - 10. The far third vertex would show at once if all vertices
    // were used.
    addRegion(*a, rtEllipse, {{80, 60}, {20, 10}, {500, 500}});
    const RecordingEngine& rec = draw(view());
    ASSERT_EQ(rec.ellipses.size(), 1u);
    EXPECT_EQ(rec.ellipses[0].rect, QRectF(20, 10, 60, 50));
    EXPECT_EQ(rec.ellipses[0].brush.style(), Qt::NoBrush);
}

TEST_F(OverlayTest, RulersCarryTicksAndTheirMeasurementLabel)
{
    struct Case {
        double length;
        double mpp;
        const char* text;
    };
    const Case cases[] = {{1500, 0.5, "750.0 um"}, {4000, 0.5, "2.000 mm"}, {4000, 0.0, "4000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without a new root the rulers of the earlier cases would be drawn again and the counts
        // below would be wrong.
        root = com::make<CAnnotations>();
        auto a = addLayer(kRed);
        addRegion(*a, rtRuler, {{100, 500}, {100 + c.length, 500}});
        const RecordingEngine& rec = draw(view(0.1, 0, 0, c.mpp));
        EXPECT_EQ(rec.textStrings(), std::vector<QString>{QString::fromLatin1(c.text)});
        // The segment and one 16-pixel tick across each end, in the label pen.
        ASSERT_EQ(rec.lines.size(), 3u);
        // 0.1f is slightly more than a tenth, so the products lie just above 160 and 410 and the
        // cast cannot lose a pixel.
        const int x1 = static_cast<int>((100 + c.length) * 0.1f);
        // The segment comes first, then the ticks. Each tick is vertical and reaches 8 pixels to
        // both sides of y 50, which is 500 * 0.1.
        EXPECT_EQ(rec.lines[0].line, QLineF(10, 50, x1, 50));
        EXPECT_EQ(rec.lines[1].line, QLineF(10, 42, 10, 58));
        EXPECT_EQ(rec.lines[2].line, QLineF(x1, 42, x1, 58));
        EXPECT_EQ(rec.lines[0].pen.color(), QColor(0x48, 0x48, 0x48));
        EXPECT_EQ(rec.lines[0].pen.width(), 2);
        // The label sits over the middle of the segment, on the line colour, in a frame.
        const int mx = (10 + x1) / 2;
        ASSERT_EQ(rec.rects.size(), 1u);
        // For the first case mx is (10 + 160) / 2 = 85, so the filled box starts at (55, 25). The
        // frame below is a separate unfilled polygon that starts one pixel further out, at (54,
        // 24).
        EXPECT_EQ(rec.rects[0].rect.topLeft(), QPointF(mx - 30, 50 - 25));
        EXPECT_EQ(rec.rects[0].brush.color(), colorFromRef(kRed));
        ASSERT_EQ(rec.polygons.size(), 1u);
        EXPECT_EQ(rec.polygons[0].points.first(), QPointF(mx - 30 - 1, 50 - 25 - 1));
        EXPECT_EQ(rec.polygons[0].brush.style(), Qt::NoBrush);
        EXPECT_NEAR(rec.texts[0].baseline.x(), mx - 30, 1.0);
    }
}

TEST_F(OverlayTest, ARulerWhoseEndsMeetOnScreenHasNoTicksButALabel)
{
    auto a = addLayer(kRed);
    // At zoom 0.1 the ends fall on 10 and 10.3, the same pixel, so a tick would have no direction
    // to stand across. The label still uses the image length, 3 * 0.5 = 1.5 um.
    addRegion(*a, rtRuler, {{100, 100}, {103, 100}});
    const RecordingEngine& rec = draw(view(0.1, 0, 0, 0.5));
    EXPECT_LE(rec.lines.size(), 1u); // the segment of no length at most
    EXPECT_EQ(rec.textStrings(), std::vector<QString>{"1.500 um"});

    // From here on the record above must not be used, because the next draw replaces its device.
    root = com::make<CAnnotations>();
    auto b = addLayer(kRed);
    // Identical vertices reach the no-direction case at full zoom as well, and the label must then
    // read zero.
    addRegion(*b, rtRuler, {{100, 100}, {100, 100}});
    EXPECT_EQ(draw(view(1.0, 0, 0, 0.5)).textStrings(), std::vector<QString>{"0.000 um"});
}

TEST_F(OverlayTest, APolygonLabelLeavesOutTheClosingVertex)
{
    auto a = addLayer(kRed);
    // The last vertex is the closing one, and here it lies far away on purpose. The label goes by
    // the first three, whose right edge is 50, while the polyline also counts its last vertex and
    // ends at 90.
    addRegion(*a, rtPolygon, {{10, 10}, {50, 10}, {50, 40}, {90, 90}})->setText("P");
    addRegion(*a, rtPolyline, {{10, 110}, {50, 110}, {50, 140}, {90, 190}})->setText("L");
    const RecordingEngine& rec = draw(view());
    ASSERT_EQ(rec.texts.size(), 2u);
    EXPECT_EQ(rec.texts[0].text, "P");
    EXPECT_NEAR(rec.texts[0].baseline.x(), 50 + 20, 1.0);
    EXPECT_EQ(rec.texts[1].text, "L");
    EXPECT_NEAR(rec.texts[1].baseline.x(), 90 + 20, 1.0);
    // The label box: one pixel above and right of the text, one pixel before it (not selected),
    // filled with the line colour and framed in dark grey.
    const auto box = std::find_if(rec.polygons.begin(), rec.polygons.end(),
                                  [](const auto& p) { return p.points.size() == 4 && p.brush.style() == Qt::SolidPattern; });
    ASSERT_NE(box, rec.polygons.end());
    // The text starts 20 right of the edge at 50 and 16 above the lowest counted vertex at 40,
    // thus at (70, 24). The box corner lies one pixel up and left of that, at (69, 23).
    EXPECT_EQ(box->points.first(), QPointF(70 - 1, 40 - 16 - 1));
    EXPECT_EQ(box->pen.color(), QColor(0x48, 0x48, 0x48));
    EXPECT_EQ(box->brush.color(), colorFromRef(kRed));
}

TEST_F(OverlayTest, LongRegionTextsWrapWithinTwelveLineHeights)
{
    auto a = addLayer(kRed);
    QString text;
    // Forty words are far wider than twelve line heights, so the text has to wrap into several
    // lines.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    addRegion(*a, rtPolyline, {{10, 100}, {20, 100}})->setText(text.trimmed());
    const RecordingEngine& rec = draw(view());
    // An assertion and not an expectation, since indices 0 and 1 are read below.
    ASSERT_GT(rec.texts.size(), 2u);
    const QFontMetrics metrics(AnnotationOverlay::labelFont());
    for (const auto& t : rec.texts) {
        EXPECT_NEAR(t.baseline.x(), 40, 1.0);
        // A wrapped line may keep the blank it was broken at, which is not part of its visible
        // width and is trimmed before measuring.
        EXPECT_LE(metrics.horizontalAdvance(t.text.trimmed()), 12 * metrics.height());
    }
    // Lines go down the box one line height at a time.
    EXPECT_NEAR(rec.texts[1].baseline.y() - rec.texts[0].baseline.y(), metrics.lineSpacing(), 1.5);
}

TEST_F(OverlayTest, DrawsSharpLinesInTheLineColour)
{
    auto a = addLayer(kRed);
    addRegion(*a, rtPolyline, {{10, 50}, {100, 50}});
    QImage image(200, 100, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the background is set before anything is compared
    // with it.
    image.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        AnnotationOverlay::DrawAnnotations(painter, *root, view());
    }
    // The pen is 3 wide, so the line at y 50 also covers row 51. Both rows must be pure red:
    // smoothing would blend the edge row with the white background. Row 53 is clear of the line.
    EXPECT_EQ(image.pixelColor(50, 50), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(50, 51), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(50, 53), QColor(Qt::white));
}

TEST_F(OverlayTest, NothingIsDrawnAtAZoomOfZero)
{
    auto a = addLayer(kRed);
    addRegion(*a, rtPolyline, {{10, 50}, {100, 50}});
    // Image positions are found by dividing by the zoom, so a zoom of zero has no mapping to the
    // screen and the overlay must stay empty.
    EXPECT_TRUE(draw(view(0.0)).polygons.empty());
}
