/*
 * Draws measuring aids over the view: four rulers that count outwards from its centre, or one
 * scale bar near the bottom. CViewportCtrl::DrawAxes wraps the view buffer as an image, and the
 * static DrawAxes chooses by axesType. Both ways first get the units per screen pixel, then derive
 * a round step or bar length from it. The lightened bands are made from that image rather than
 * from the painter's surface, so the image has to stay as composed while drawing.
 */
#include "viewport/control/AxesScaleBar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QRect>

#include "imagelib/client/cKov.h"
#include "platform/Numbers.h"
#include "viewport/control/AnnotationOverlay.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

constexpr uint32_t kTickPenColor = 0x606060;
constexpr uint32_t kCentrePenColor = 0x8080fa;

// Width of the lightened band under each ruler; the axis lines sit inside it.
constexpr int kBand = 18;

QPen thinPen(uint32_t colorRef)
{
    QPen pen(colorFromRef(colorRef), 1);
    pen.setCapStyle(Qt::FlatCap); // a line leaves out its last pixel
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// A whole number of a real value, kept inside the 32-bit range.
int32_t trunc32(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(std::clamp(value, lo, hi)));
}

// Black text with the top-left of its cell at (x, y); `downward` turns it a quarter clockwise,
// so it runs down the screen with the top of its letters towards +x. The pen of the ticks is
// not the text's colour.
void drawCellText(QPainter& painter, int x, int y, const QString& text, bool downward)
{
    const int ascent = QFontMetrics(painter.font()).ascent();
    painter.save();
    painter.setPen(Qt::black);
    if (!downward) {
        painter.drawText(QPoint(x, y + ascent), text);
        painter.restore();
        return;
    }
    // Moving before rotating makes (x, y) the pivot. After the quarter turn the local y axis
    // points to -x on screen, so the cell lies to the left of x, even for the right ruler's W + 1.
    painter.translate(x, y);
    painter.rotate(90.0);
    painter.drawText(QPoint(0, ascent), text);
    painter.restore();
}

enum class Side { Left, Top, Right, Bottom };

void drawRuler(QPainter& painter, Side side, int W, int H, const AxesScaleBar::Step& step, bool micrometres,
               bool grid, const QPen& tickPen, const QPen& centrePen)
{
    const bool vertical = side == Side::Left || side == Side::Right;
    painter.save();
    painter.setFont(gdiFont(QStringLiteral("Arial"), vertical ? 11 : 13));
    painter.setPen(tickPen);
    switch (side) {
    case Side::Left: painter.drawLine(15, 0, 15, H); break;
    case Side::Top: painter.drawLine(0, 15, W, 15); break;
    case Side::Right: painter.drawLine(W - 16, 0, W - 16, H); break;
    case Side::Bottom: painter.drawLine(0, H - 16, W, H - 16); break;
    }

    const int c = vertical ? H / 2 : W / 2;
    int m = step.mantissa;
    int e = step.exponent;
    double s = step.spacing;
    // Ticks from the centre outwards on both sides: 0, -1, 1, -2, 2, ...
    for (int i = 0; c + i * s > kBand; i = i >= 0 ? -i - 1 : -i) {
        const bool centre = i == 0;
        const int p = trunc32(c + i * s);
        const int v = i * m;
        // The remainder is 0 for negative multiples as well, so both sides of the centre get the
        // same tick lengths.
        const int t = v % 10 == 0 ? 15 : v % 5 == 0 ? 4 : 2;
        if (centre)
            painter.setPen(centrePen);

        switch (side) {
        case Side::Left: painter.drawLine(15 - (t + 1), p, 18, p); break;
        case Side::Top: painter.drawLine(p, 15 - (t + 1), p, 18); break;
        case Side::Right: painter.drawLine(W - 16 + t + 1, p, W - 19, p); break;
        case Side::Bottom: painter.drawLine(p, H - 16 + t + 1, p, H - 19); break;
        }

        const bool labelled = m == 1 ? v % 5 == 0 : v % 10 == 0;
        if (labelled) {
            // The centre shows the unit instead of 0. Elsewhere v counts 10^e units: v = 10 with e
            // = 2 is 1000, which in column 1 prints as 1.
            const QString text =
                centre ? AxesScaleBar::unitName(micrometres, step.unitColumn)
                       : QString::fromStdString(
                             platform::cFormat("%g", v * std::pow(10.0, e - 3 * step.unitColumn)));
            const int q = p + (i >= 0 ? 2 : -2);
            switch (side) {
            case Side::Left: drawCellText(painter, 12, q, text, true); break;
            case Side::Top: drawCellText(painter, q, -1, text, false); break;
            case Side::Right: drawCellText(painter, W + 1, q, text, true); break;
            case Side::Bottom: drawCellText(painter, q, H - 12, text, false); break;
            }
            // Only the left and top rulers draw grid lines, so none is drawn twice. They use the
            // current pen, which is still the centre pen for i = 0.
            if (grid && side == Side::Left)
                painter.drawLine(15, p, W - 16, p);
            else if (grid && side == Side::Top)
                painter.drawLine(p, 15, p, H - 16);
        }

        // Past 100 steps of five the steps double: 10 units each.
        if (m == 5 && v == 100) {
            // Reached at i = 20, after -20 has been drawn. i becomes 10 while the spacing doubles,
            // so the position and the value (20 * 5 = 10 * 10) stay the same, and the next tick,
            // -11, continues on the coarser step.
            m = 1;
            e += 1;
            s *= 2.0;
            i /= 2;
        }
        if (centre)
            painter.setPen(tickPen);
    }
    painter.restore();
}

} // namespace

// 0.25 micrometres at zoom 0.5 make 0.5 per screen pixel; without a scale the result is in image
// pixels. Zoom 0 gives an infinity or NaN, which DrawRulers and DrawScaleBar refuse.
double AxesScaleBar::unitsPerPixel(const Settings& settings)
{
    const double u = settings.micronsPerPixel / settings.zoom;
    return u != 0.0 ? u : 1.0 / settings.zoom;
}

// Each column is 1000 times the one before, which the 3 * unitColumn in drawRuler and the
// divisions in scaleBar rely on.
QString AxesScaleBar::unitName(bool micrometres, int column)
{
    static const char* const kMicro[] = {"um", "mm", "m", "km"};
    static const char* const kPixels[] = {"p", "kp", "mp", "bp"};
    const int c = std::clamp(column, 0, 3);
    return QString::fromLatin1(micrometres ? kMicro[c] : kPixels[c]);
}

// Rounds the units in 9.9 screen pixels up to 1, 2 or 5 times a power of ten. For u = 0.25, d =
// 2.475 gives mantissa 5 and a spacing of 20 pixels. u must be positive and finite, or the scaling
// loops would not end.
AxesScaleBar::Step AxesScaleBar::rulerStep(double u)
{
    Step step;
    double d = 9.9 * u;
    int e = 0;
    while (d >= 5.0) {
        d /= 10.0;
        ++e;
    }
    while (d < 0.5) {
        d *= 10.0;
        --e;
    }
    step.mantissa = d <= 1.0 ? 1 : d <= 2.0 ? 2 : 5;
    step.exponent = e;
    step.spacing = step.mantissa * std::pow(10.0, e) / u;
    // Goes by the size of ten counts, 10^(e + 1): e = 2 makes 1000, so the labels move to the next
    // unit.
    step.unitColumn = e + 1 >= 9 ? 3 : e + 1 >= 6 ? 2 : e + 1 >= 3 ? 1 : 0;
    return step;
}

AxesScaleBar::Bar AxesScaleBar::scaleBar(double u, int32_t viewWidth, bool micrometres)
{
    Bar bar;
    // The units covered by about 200 screen pixels.
    const double L = 96.0 * 2.0833332538604736 * u;
    const int n = trunc32(std::log10(L));
    float P = 1.0f;
    {
        float base = 10.0f;
        for (unsigned k = static_cast<unsigned>(std::abs(n)); k != 0; k >>= 1) {
            if (k & 1u)
                P *= base;
            base *= base;
        }
    }
    if (n < 0)
        P = 1.0f / P;
    // Rounds up to a multiple of P: u = 0.7 gives L just under 140, P = 100 and k = 2, so 200
    // units over 285 pixels.
    const int32_t k = trunc32(L / P) + 1;
    const float V = static_cast<float>(k) * P;
    bar.length = trunc32(V / u);
    bar.value = trunc32(V);
    bar.exactValue = V;
    // Keeps room for the 50 pixels DrawScaleBar leaves on each side. With u = 0.001 and an
    // 800-pixel view, 1000 pixels and value 1 become 500 pixels, value 0 and exactValue 0.5, shown
    // as 0.5um.
    while (bar.length + 100 > viewWidth && bar.length > 0) {
        bar.length /= 2;
        bar.value /= 2;
        bar.exactValue /= 2.0;
    }
    if (bar.value == 0 && bar.exactValue > 0.0) {
        // Less than one unit across the bar: the value with its fraction rather than 0.
        bar.text = QString::fromStdString(platform::cFormat("%g", bar.exactValue)) + unitName(micrometres, 0);
        return bar;
    }
    while (bar.value >= 1000 && bar.unitColumn < 3) {
        bar.value /= 1000;
        ++bar.unitColumn;
    }
    bar.text = QString::number(bar.value) + unitName(micrometres, bar.unitColumn);
    return bar;
}

void AxesScaleBar::DrawBand(QPainter& painter, const QImage& view, const QRect& band)
{
    const QRect r = band.intersected(view.rect());
    if (r.isEmpty())
        return;
    // The conversion works on a copy, so the view itself is not changed. Halving and adding 128
    // maps 0..255 to 128..255 for each byte, whatever the channel order.
    QImage light = view.copy(r).convertToFormat(QImage::Format_RGB888);
    const int rowBytes = light.width() * 3;
    for (int y = 0; y < light.height(); ++y) {
        uchar* row = light.scanLine(y);
        for (int x = 0; x < rowBytes; ++x)
            row[x] = static_cast<uchar>(row[x] / 2 + 128);
    }
    painter.drawImage(r.topLeft(), light);
}

void AxesScaleBar::DrawAxes(QPainter& painter, const QImage& view, const Settings& settings)
{
    if (settings.axesType == 0)
        DrawRulers(painter, view, settings);
    else if (settings.axesType == 1 || settings.axesType == 2)
        DrawScaleBar(painter, view, settings);
}

void AxesScaleBar::DrawRulers(QPainter& painter, const QImage& view, const Settings& settings)
{
    const int W = view.width();
    const int H = view.height();
    const double u = unitsPerPixel(settings);
    // rulerStep's loops depend on the last two tests; the negated comparison catches NaN as well.
    if (W < kMinRulerSide || H < kMinRulerSide || !(u > 0.0) || !std::isfinite(u))
        return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    // The bands overlap in the corners, but each starts from the unlightened view, so a corner is
    // not lightened twice.
    DrawBand(painter, view, QRect(0, 0, kBand, H));
    DrawBand(painter, view, QRect(0, 0, W, kBand));
    DrawBand(painter, view, QRect(W - kBand, 0, kBand, H));
    DrawBand(painter, view, QRect(0, H - kBand, W, kBand));

    painter.setBackgroundMode(Qt::TransparentMode);
    const QPen tickPen = thinPen(kTickPenColor);
    const QPen centrePen = thinPen(kCentrePenColor);
    const Step step = rulerStep(u);
    const bool micrometres = settings.micronsPerPixel / settings.zoom != 0.0;
    // Every ruler starts from the same step; the coarsening far out applies to its own ruler.
    for (Side side : {Side::Left, Side::Top, Side::Right, Side::Bottom})
        drawRuler(painter, side, W, H, step, micrometres, settings.gridVisible, tickPen, centrePen);
    painter.restore();
}

void AxesScaleBar::DrawScaleBar(QPainter& painter, const QImage& view, const Settings& settings)
{
    const int W = view.width();
    const int H = view.height();
    const double u = unitsPerPixel(settings);
    if (W < kMinBarWidth || H < kMinBarHeight || !(u > 0.0) || !std::isfinite(u))
        return;
    const bool micrometres = settings.micronsPerPixel / settings.zoom != 0.0;
    const Bar bar = scaleBar(u, W, micrometres);
    if (bar.length <= 0)
        return;

    // Type 1 starts 50 pixels from the left edge, type 2 ends 50 pixels from the right: W = 800
    // and length 200 give x = 550.
    const int x = settings.axesType == 1 ? 50 : W - bar.length - 50;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    DrawBand(painter, view, QRect(x, H - 70, bar.length, 20));

    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(thinPen(kTickPenColor));
    painter.setBrush(Qt::NoBrush);
    const QPoint outline[] = {QPoint(x, H - 70), QPoint(x + bar.length, H - 70), QPoint(x + bar.length, H - 50),
                              QPoint(x, H - 50), QPoint(x, H - 70)};
    painter.drawPolyline(outline, 5);

    // Centred over the bar, the top of the text 2 pixels below the bar's top.
    painter.setFont(gdiFont(QStringLiteral("Arial"), 16));
    painter.setPen(Qt::black);
    const QFontMetrics metrics(painter.font());
    const int centre = x + bar.length / 2;
    painter.drawText(QPoint(centre - metrics.horizontalAdvance(bar.text) / 2, H - 68 + metrics.ascent()), bar.text);
    painter.restore();
}

void CViewportCtrl::DrawAxes(QPainter& painter)
{
    // The bands are made from the view as composed, before anything was drawn over it.
    std::lock_guard guard(viewBufferLock_);
    if (!viewBuffer_ || viewBufferWidth_ <= 0 || viewBufferHeight_ <= 0)
        return;
    // The image refers to the buffer without copying it, so the lock taken above must last until
    // drawing has ended.
    const QImage view(viewBuffer_.get(), viewBufferWidth_, viewBufferHeight_, viewBufferStride_,
                      QImage::Format_BGR888);
    AxesScaleBar::Settings settings;
    settings.axesType = axesType_;
    settings.gridVisible = gridVisible_;
    settings.zoom = mainClient().GetZoom();
    settings.micronsPerPixel = MicronsPerPixel();
    AxesScaleBar::DrawAxes(painter, view, settings);
}
