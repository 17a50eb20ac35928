// Rulers, grid and scale bar: the step and unit choice, tick positions and lengths, label
// texts and anchors, the lightened bands, and the scale bar's length and reading.
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "viewport/control/AnnotationOverlay.h"
#include "viewport/control/AxesScaleBar.h"
#include "viewport/tests/control/RecordingDevice.h"

using vptest::RecordingDevice;
using vptest::RecordingEngine;

namespace {

// Each test draws into a new recorder through draw() or paints a QImage itself, so that geometry
// is checked from the recorded primitives and colours from real pixels.
class AxesTest : public ::testing::Test {
protected:
    void SetUp() override { vptest::app(); }

    // One flat colour makes the lightened bands predictable: every band pixel must come out with
    // the same value.
    static QImage viewOf(int w, int h)
    {
        QImage view(w, h, QImage::Format_BGR888);
        view.fill(QColor(100, 50, 200));
        return view;
    }

    // A micronsPerPixel of 0 gives rulers in pixels, a positive one in micrometres; dividing it by
    // the zoom gives the units covered by one screen pixel.
    static AxesScaleBar::Settings settings(int16_t type, double zoom, double mpp, bool grid = true)
    {
        AxesScaleBar::Settings s;
        s.axesType = type;
        s.zoom = zoom;
        s.micronsPerPixel = mpp;
        s.gridVisible = grid;
        return s;
    }

    // The returned record lives inside `device`, so the next draw() invalidates a reference kept
    // from an earlier one.
    RecordingEngine& draw(int w, int h, const AxesScaleBar::Settings& s)
    {
        device = std::make_unique<RecordingDevice>(w, h);
        QPainter painter(device.get());
        AxesScaleBar::DrawAxes(painter, viewOf(w, h), s);
        painter.end();
        return device->record();
    }

    std::unique_ptr<RecordingDevice> device;
};

// Ticks of the top ruler: vertical lines that end 3 pixels inside the axis line at y = 15.
std::vector<RecordingEngine::Line> topTicks(const RecordingEngine& rec)
{
    std::vector<RecordingEngine::Line> out;
    // The end at y = 18 keeps out grid lines, which start at y = 15 and run on to the far side.
    for (const auto& l : rec.lines)
        if (l.line.x1() == l.line.x2() && l.line.y2() == 18)
            out.push_back(l);
    // Callers index the ticks from left to right and run binary searches over their positions, and
    // both need ascending x.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.line.x1() < b.line.x1(); });
    return out;
}

// Upright labels above the top axis line, and the texts turned down the left ruler.
std::set<QString> topLabels(const RecordingEngine& rec)
{
    // A set ignores drawing order and merges repeats, so these checks prove which texts appear,
    // not how often.
    std::set<QString> out;
    for (const auto& t : rec.texts)
        if (t.transform.isIdentity() && t.baseline.y() < 15)
            out.insert(t.text);
    return out;
}

std::set<QString> leftLabels(const RecordingEngine& rec)
{
    std::set<QString> out;
    for (const auto& t : rec.texts)
        if (!t.transform.isIdentity() && t.baseline.x() < 18)
            out.insert(t.text);
    return out;
}

std::set<QString> strings(std::initializer_list<const char*> texts)
{
    std::set<QString> out;
    for (const char* t : texts)
        out.insert(QString::fromLatin1(t));
    return out;
}

} // namespace

// The step is mantissa * 10^exponent units and the spacing is that step divided by the units per
// pixel. For 0.25 units per pixel, 5 * 10^0 / 0.25 = 20 pixels. The unit column moves up once per
// factor of a thousand: exponent 3 gives column 1, exponent 7 column 2 and exponent 9 column 3.
TEST(AxesScaleBarSteps, StepsLieBetweenTenAndTwentyFivePixels)
{
    struct Case {
        double u;
        int mantissa, exponent;
        double spacing;
        int column;
    };
    const Case cases[] = {
        {1.0, 1, 1, 10.0, 0},   {0.5, 5, 0, 10.0, 0},   {0.25, 5, 0, 20.0, 0}, {2.0, 2, 1, 10.0, 0},
        {500.0, 5, 3, 10.0, 1}, {0.01, 1, -1, 10.0, 0}, {1e6, 1, 7, 10.0, 2}, {2e8, 2, 9, 10.0, 3},
    };
    for (const Case& c : cases) {
        const AxesScaleBar::Step s = AxesScaleBar::rulerStep(c.u);
        EXPECT_EQ(s.mantissa, c.mantissa) << c.u;
        EXPECT_EQ(s.exponent, c.exponent) << c.u;
        EXPECT_NEAR(s.spacing, c.spacing, 1e-9) << c.u;
        EXPECT_EQ(s.unitColumn, c.column) << c.u;
        // The mantissas run 1, 2, 5, so neighbouring steps differ by at most 2.5 times. With 9.9
        // as the smallest spacing accepted, the largest is 9.9 * 2.5 = 24.75.
        EXPECT_GE(s.spacing, 9.9);
        EXPECT_LE(s.spacing, 24.75);
    }
    EXPECT_EQ(AxesScaleBar::unitName(true, 1), "mm");
    EXPECT_EQ(AxesScaleBar::unitName(false, 3), "bp");
}

// The reading is the length times the units per pixel, moved to a larger unit where it fits: 200
// pixels at 500 um each are 100000 um, shown as 100mm.
TEST(AxesScaleBarSteps, ScaleBarsCoverAboutTwoHundredPixels)
{
    struct Case {
        double u;
        int width;
        bool micrometres;
        int length;
        const char* text;
    };
    const Case cases[] = {
        {0.25, 500, true, 200, "50um"},  {0.5, 500, true, 200, "100um"},  {1.0, 500, true, 200, "200um"},
        {500.0, 500, true, 200, "100mm"}, {1.0, 500, false, 200, "200p"}, {5e6, 500, true, 200, "1km"},
        // 208 pixels and 100 more do not fit in 300: halved with the value.
        {0.96, 300, true, 104, "100um"},
        // Less than a unit across the bar: the fraction is shown, not 0.
        {0.001, 500, true, 250, "0.25um"},
    };
    for (const Case& c : cases) {
        const AxesScaleBar::Bar bar = AxesScaleBar::scaleBar(c.u, c.width, c.micrometres);
        EXPECT_EQ(bar.length, c.length) << c.u;
        EXPECT_EQ(bar.text.toStdString(), c.text) << c.u;
    }
}

TEST_F(AxesTest, RulersInPixelsAtZoomOne)
{
    const RecordingEngine& rec = draw(400, 300, settings(0, 1.0, 0.0));
    const auto ticks = topTicks(rec);
    // Every 10 pixels from the centre (200) out to the bands: 20 .. 380.
    ASSERT_EQ(ticks.size(), 37u);
    for (size_t i = 0; i < ticks.size(); ++i) {
        const int p = 20 + 10 * static_cast<int>(i);
        EXPECT_EQ(ticks[i].line.x1(), p);
        // Steps from the centre tick, negative to its left. Multiples of 10 get the longest tick,
        // other multiples of 5 a middle one. At p = 250, v is 5 and the tick starts at y = 10; at
        // p = 300, v is 10 and it starts at -1. The remainder of a negative exact multiple is also
        // 0, so both sides follow the same rule.
        const int v = (p - 200) / 10;
        const int expectedTop = v % 10 == 0 ? -1 : v % 5 == 0 ? 10 : 12;
        EXPECT_EQ(ticks[i].line.y1(), expectedTop) << p;
        const QColor expectedColor = p == 200 ? QColor(0xfa, 0x80, 0x80) : QColor(0x60, 0x60, 0x60);
        EXPECT_EQ(ticks[i].pen.color(), expectedColor) << p;
    }
    // Labels stand on every fifth step, 50 pixels apart. The centre is at 200, so 150 is the last
    // that fits before the band; the left ruler, with its centre at 150, stops at 100.
    EXPECT_EQ(topLabels(rec), strings({"p", "50", "-50", "100", "-100", "150", "-150"}));
    EXPECT_EQ(leftLabels(rec), strings({"p", "50", "-50", "100", "-100"}));
    // Every label is black, the unit name at the centre tick too, whatever pen drew the tick.
    for (const auto& t : rec.texts)
        EXPECT_EQ(t.pen.color(), QColor(Qt::black)) << t.text.toStdString();
    // Labels before the centre sit 2 pixels before their tick, the others 2 after.
    for (const auto& t : rec.texts) {
        // The same texts appear on the other rulers at other positions, so only upright labels
        // above the top axis are measured.
        if (!t.transform.isIdentity() || t.baseline.y() >= 15)
            continue;
        if (t.text == "50") {
            // The tick for 50 is at x = 250 and the one for -50 at x = 150, which gives 252 and
            // 148.
            EXPECT_EQ(t.baseline.x(), 252);
        } else if (t.text == "-50") {
            EXPECT_EQ(t.baseline.x(), 148);
        }
    }
}

TEST_F(AxesTest, GridLinesRunFromTheLeftAndTopRulersOnly)
{
    // Grid lines are recognised by their exact span from one axis to the opposite one, 15 to 384
    // across and 15 to 284 down.
    const auto gridLines = [](const RecordingEngine& rec) {
        int horizontal = 0, vertical = 0;
        for (const auto& l : rec.lines) {
            if (l.line.x1() == 15 && l.line.x2() == 400 - 16 && l.line.y1() == l.line.y2())
                ++horizontal;
            if (l.line.y1() == 15 && l.line.y2() == 300 - 16 && l.line.x1() == l.line.x2())
                ++vertical;
        }
        return std::pair(horizontal, vertical);
    };
    // One line per label: 5 on the left ruler, 7 on the top one.
    EXPECT_EQ(gridLines(draw(400, 300, settings(0, 1.0, 0.0, true))), std::pair(5, 7));
    // The zero counts also show that no axis line or tick matches the lambda, so the 5 and 7 above
    // are grid lines alone.
    EXPECT_EQ(gridLines(draw(400, 300, settings(0, 1.0, 0.0, false))), std::pair(0, 0));
}

TEST_F(AxesTest, MicrometreRulersCoarsenPastOneHundredSteps)
{
    // At 0.5 um per pixel the centre at 400 is 0 um and x = 600 is 100 um. Labels come every 10 um
    // up to there and every 50 um beyond, so 150 is the only one further out on each side.
    const RecordingEngine& rec = draw(800, 300, settings(0, 1.0, 0.5));
    EXPECT_EQ(topLabels(rec), strings({"um", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100", "-10", "-20",
                                       "-30", "-40", "-50", "-60", "-70", "-80", "-90", "-100", "150", "-150"}));
    std::vector<int> positions;
    for (const auto& t : topTicks(rec))
        positions.push_back(static_cast<int>(t.line.x1()));
    // 5 um every 10 pixels out to 100 um (600), then 10 um every 20 pixels.
    EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), 590));
    EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), 600));
    // 610 would be 105 um, a multiple of the fine step but not of the coarse one. 190 is its
    // mirror image at -105 um.
    EXPECT_FALSE(std::binary_search(positions.begin(), positions.end(), 610));
    EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), 620));
    EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), 780));
    EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), 200));
    EXPECT_FALSE(std::binary_search(positions.begin(), positions.end(), 190));
    EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), 180));
    EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), 20));
}

TEST_F(AxesTest, CoarseScalesAreLabelledInMillimetres)
{
    // 0.5 um per pixel at zoom 0.001 is 500 um per screen pixel. The step is then 5000 um, drawn
    // every 10 pixels, and the label 10 stands for 10 mm.
    const RecordingEngine& rec = draw(400, 300, settings(0, 0.001, 0.5));
    const std::set<QString> labels = topLabels(rec);
    EXPECT_TRUE(labels.count("mm"));
    EXPECT_TRUE(labels.count("10"));
    EXPECT_TRUE(labels.count("-10"));
}

TEST_F(AxesTest, TooSmallViewsAreLeftUntouched)
{
    // Rulers (type 0) need 72 pixels in both directions, so 71 in either one draws nothing. The
    // scale bar types have their own larger minimum, missed here by width for type 1 and by height
    // for type 2. Type 3 draws nothing even at a size where both scale bars are drawn.
    for (const auto& [w, h, type] : {std::tuple(300, 71, 0), std::tuple(71, 300, 0), std::tuple(299, 400, 1),
                                    std::tuple(500, 119, 2), std::tuple(500, 400, 3)}) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(10, 20, 30));
        const QImage before = image.copy();
        {
            // The inner scope ends the painter before the image is compared.
            QPainter painter(&image);
            AxesScaleBar::DrawAxes(painter, viewOf(w, h), settings(static_cast<int16_t>(type), 1.0, 0.5));
        }
        EXPECT_EQ(image, before) << w << "x" << h << " type " << type;
    }
    // The smallest size at which rulers are drawn, which pins the limit from the other side.
    const RecordingEngine& rec = draw(72, 72, settings(0, 1.0, 0.0));
    EXPECT_FALSE(rec.lines.empty());
}

TEST_F(AxesTest, BandsLightenTheComposedViewOnce)
{
    const int w = 300, h = 300;
    const QImage view = viewOf(w, h);
    QImage image = view.convertToFormat(QImage::Format_RGB32);
    {
        QPainter painter(&image);
        // Whatever was drawn before (annotations) is covered by the bands.
        painter.fillRect(QRect(0, 0, 10, 10), Qt::black);
        AxesScaleBar::DrawAxes(painter, view, settings(0, 1.0, 0.0));
    }
    // Half of each channel plus 128 gives (178, 153, 228). Lightening the corner twice would give
    // 217 for red, and lightening the black patch instead of the view would give 128, so (5, 5)
    // catches both. The sampled points lie between ticks, which are 10 pixels apart from the
    // centre at 150.
    const QColor light(100 / 2 + 128, 50 / 2 + 128, 200 / 2 + 128);
    EXPECT_EQ(image.pixelColor(5, 135), light);
    EXPECT_EQ(image.pixelColor(5, 5), light);           // a corner of two bands
    EXPECT_EQ(image.pixelColor(295, 137), light);       // right band
    EXPECT_EQ(image.pixelColor(157, 163), QColor(100, 50, 200)); // inside: untouched
}

TEST_F(AxesTest, ScaleBarAtTheLeftAndAtTheRight)
{
    for (int16_t type : {int16_t(1), int16_t(2)}) {
        SCOPED_TRACE(type);
        const RecordingEngine& rec = draw(500, 400, settings(type, 1.0, 0.25));
        // The bar is 200 pixels long and keeps 50 pixels from its side of the view, so at the
        // right it starts at 250.
        const int x = type == 1 ? 50 : 500 - 200 - 50;
        ASSERT_EQ(rec.polygons.size(), 1u);
        EXPECT_EQ(rec.polygons[0].mode, QPaintEngine::PolylineMode);
        // The outline is an open polyline, so the first corner is repeated to close it.
        EXPECT_EQ(rec.polygons[0].points, QPolygonF({QPointF(x, 330), QPointF(x + 200, 330), QPointF(x + 200, 350),
                                                     QPointF(x, 350), QPointF(x, 330)}));
        ASSERT_EQ(rec.images.size(), 1u);
        EXPECT_EQ(rec.images[0].target, QRectF(x, 330, 200, 20));
        ASSERT_EQ(rec.texts.size(), 1u);
        EXPECT_EQ(rec.texts[0].text, "50um");
        // Measuring with the recorded font keeps the check independent of the fonts installed. The
        // text is centred on the bar to within a pixel of rounding, and its top lies 2 pixels
        // below the bar's upper edge.
        const QFontMetrics metrics(rec.texts[0].font);
        EXPECT_NEAR(rec.texts[0].baseline.x() + metrics.horizontalAdvance("50um") / 2.0, x + 100, 1.0);
        EXPECT_EQ(rec.texts[0].baseline.y(), 332 + metrics.ascent());
    }
    // 0.5 um per pixel at zoom 0.001: 100 mm over 200 pixels.
    EXPECT_EQ(draw(500, 400, settings(1, 0.001, 0.5)).textStrings(), std::vector<QString>{"100mm"});
}

TEST(AxesScaleBarFonts, CellHeightsAreWholeCells)
{
    // This test has no fixture, so it creates the application itself before using fonts.
    vptest::app();
    for (int height : {11, 13, 16}) {
        const QFontMetrics metrics(gdiFont("Arial", height));
        // The requested height is an upper limit for ascent plus descent, and up to 2 pixels less
        // is accepted: 16 allows 14 to 16.
        EXPECT_LE(metrics.height(), height);
        EXPECT_GE(metrics.height(), height - 2);
    }
}
