/*
 * Paints annotation regions over the view by projecting stored image coordinates to screen pixels
 * and stroking them with QPainter. CViewportCtrl::DrawAnnotations gathers zoom, origin and scale
 * into a View; the overlay turns that into an image rectangle, culls regions against it and passes
 * the rest to DrawRegion. DrawRegion has to set the font and background colour on the painter
 * before it calls the label functions: both measure text with that font, and the ruler label fills
 * its box with that background.
 */
#include "viewport/control/AnnotationOverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QRect>

#include "imagelib/client/cKov.h"
#include "platform/Numbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

// Coordinates far outside any view still draw the right part of a line that crosses it; the
// painter copes with values of this size.
constexpr double kCoordLimit = 1 << 28;

constexpr uint32_t kLabelPenColor = 0x484848;
constexpr uint32_t kNegativeDotColor = 0x777777;

// A pen as the window system makes it: one-pixel lines leave out their last pixel, wider
// lines have round ends and joins.
QPen gdiPen(const QColor& color, int width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color, width, style);
    if (width <= 1) {
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

// The frame around a label: one pixel outside the text on three sides, `d` on the left.
QPolygon labelFrame(const QRect& text, bool selected)
{
    const int d = selected ? 2 : 1;
    const int left = text.left();
    const int top = text.top();
    const int right = text.left() + text.width(); // exclusive, as the text was measured
    const int bottom = text.top() + text.height();
    QPolygon frame;
    frame << QPoint(left - d, top - 1) << QPoint(right + 1, top - 1) << QPoint(right + 1, bottom + 1)
          << QPoint(left - d, bottom + 1);
    return frame;
}

} // namespace

// Tries em sizes from the cell height downwards and measures each one. The search runs on every
// call, so a caller that paints often should keep the font, as labelFont does.
QFont gdiFont(const QString& face, int cellHeight, bool bold)
{
    QFont font(face);
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    const int height = std::max(1, cellHeight);
    // The pixel size of a QFont is the em; the window system's height is the whole cell:
    // the largest em whose cell fits.
    for (int em = height; em > 1; --em) {
        font.setPixelSize(em);
        if (QFontMetrics(font).height() <= height)
            return font;
    }
    font.setPixelSize(1);
    return font;
}

QColor colorFromRef(uint32_t colorRef)
{
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

int32_t truncCoord(double value)
{
    if (std::isnan(value))
        return 0;
    // Clamping comes before the cast because converting a double outside the int range is
    // undefined. -3.7 becomes -3, and an infinity becomes the limit of its sign.
    return static_cast<int32_t>(std::trunc(std::clamp(value, -kCoordLimit, kCoordLimit)));
}

// Needs a non-zero zoom, which DrawAnnotations has checked. viewX 151 at zoom 2 gives 75.5 + 0.5,
// so x is 76, while a viewWidth of 801 stays 400.5 wide.
AnnotationOverlay::ImageRect AnnotationOverlay::imageRect(const View& view)
{
    ImageRect r;
    const double z = view.zoom;
    r.x = truncCoord(view.viewX / z + 0.5);
    r.y = truncCoord(view.viewY / z + 0.5);
    r.width = view.viewWidth / z;
    r.height = view.viewHeight / z;
    return r;
}

// The comparisons are strict: for a view starting at x = 100, a box ending at 81 still counts (101
// > 100) and one ending at 80 does not. On screen the margin grows with the zoom.
bool AnnotationOverlay::isVisible(double left, double top, double right, double bottom, const ImageRect& view)
{
    const double l = std::min(left, right);
    const double r = std::max(left, right);
    const double t = std::min(top, bottom);
    const double b = std::max(top, bottom);
    return l - kVisibilityMargin < view.x + view.width && r + kVisibilityMargin > view.x &&
           t - kVisibilityMargin < view.y + view.height && b + kVisibilityMargin > view.y;
}

// The base sits a fifth of the way from tip to tail, and (ox, oy) is the step from its middle to
// either corner. Tip (0, 0) and tail (30, 40) give base (6, 8), s = -0.75, e = 3 and the step (3,
// -2.25), so the corners truncate to (3, 10) and (9, 5).
std::array<QPoint, 3> AnnotationOverlay::arrowHead(QPoint tip, QPoint tail)
{
    const int x0 = tip.x();
    const int y0 = tip.y();
    const int dx = tail.x() - x0;
    const int dy = tail.y() - y0;
    const double bx = truncCoord(x0 + 0.2 * dx);
    const double by = truncCoord(y0 + 0.2 * dy);
    double ox = 0.0;
    double oy = 0.0;
    if (dx == 0 && dy == 0) {
        // a point: no head
    } else if (dy == 0) {
        // Axis-parallel shafts are handled apart, because the slope formula below divides by dx
        // and by dy / dx.
        oy = 0.1 * dx;
    } else if (dx == 0) {
        ox = 0.1 * dy;
    } else {
        // The base is perpendicular to the shaft (slope s), 0.075 of the arrow's length each way.
        const double s = -1.0 / (static_cast<double>(dy) / dx);
        const double e = 0.15 * std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) * 0.5 /
                         std::sqrt(s * s + 1.0);
        ox = e;
        oy = s * e;
    }
    return {QPoint(x0, y0), QPoint(truncCoord(bx - ox), truncCoord(by - oy)),
            QPoint(truncCoord(bx + ox), truncCoord(by + oy))};
}

// Converts first, then picks the decimals from the converted value. With 0.25 micrometres per
// pixel, 3000 pixels are 750 um, and 8000 pixels are 2000 um, which becomes 2 mm.
QString AnnotationOverlay::rulerText(double lengthPixels, double micronsPerPixel)
{
    double value = lengthPixels;
    const char* unit = "";
    if (micronsPerPixel > 0.0) {
        value *= micronsPerPixel;
        unit = " um";
        if (value >= 1000.0) {
            value /= 1000.0;
            unit = " mm";
        }
    }
    const char* format = value >= 1000.0 ? "%.0f%s" : value >= 100.0 ? "%.1f%s" : value >= 10.0 ? "%.2f%s" : "%.3f%s";
    return QString::fromStdString(platform::cFormat(format, value, unit));
}

// The static is built on the first call, so gdiFont's search runs once and later calls return an
// implicitly shared copy.
QFont AnnotationOverlay::labelFont()
{
    // The window's stock screen font: a bold sans face in a 16-pixel cell.
    static const QFont font = gdiFont(QStringLiteral("Arial"), 16, true);
    return font;
}

void AnnotationOverlay::DrawAnnotations(QPainter& painter, const annotations::CAnnotations& layers, const View& view)
{
    using namespace annotations;
    // Written as a negated comparison so that NaN is refused too; imageRect divides by the zoom.
    if (!(view.zoom > 0.0) || !std::isfinite(view.zoom))
        return;
    const ImageRect rect = imageRect(view);
    const float zoom = static_cast<float>(view.zoom);
    const auto regionVisible = [&rect](const CRegion& r) {
        return isVisible(r.LeftDbl(), r.TopDbl(), r.RightDbl(), r.BottomDbl(), rect);
    };

    const com::Ptr<CAnnotation> selectedLayer = layers.SelectedAnnotation();
    const int32_t count = layers.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const com::Ptr<CAnnotation> layer = layers.Item(i).value;
        if (!layer || layer->Visible() == 0)
            continue;
        const com::Ptr<CRegions> regions = layer->Regions();
        if (!regions)
            continue;
        const com::Ptr<CRegion> selectedRegion = regions->SelectedRegion();
        const int32_t regionCount = regions->Count();
        for (int32_t j = 1; j <= regionCount; ++j) {
            const com::Ptr<CRegion> region = regions->Item(j).value;
            if (!region || !regionVisible(*region))
                continue;
            // The selected region of the selected layer goes on top, below.
            if (layer == selectedLayer && region == selectedRegion)
                continue;
            DrawRegion(painter, false, *layer, *region, zoom, rect.x, rect.y, view.micronsPerPixel);
        }
    }

    // The one region left out of the loop is drawn here under the same visibility tests, so a
    // hidden layer stays hidden even when selected.
    if (!selectedLayer || selectedLayer->Visible() == 0)
        return;
    const com::Ptr<CRegions> regions = selectedLayer->Regions();
    const com::Ptr<CRegion> selectedRegion = regions ? regions->SelectedRegion() : nullptr;
    if (selectedRegion && regionVisible(*selectedRegion))
        DrawRegion(painter, true, *selectedLayer, *selectedRegion, zoom, rect.x, rect.y, view.micronsPerPixel);
}

void AnnotationOverlay::DrawRegion(QPainter& painter, bool selected, const annotations::CAnnotation& layer,
                                   const annotations::CRegion& region, float zoom, double vx, double vy,
                                   double micronsPerPixel)
{
    using namespace annotations;
    // Paired with the single restore at the end. The cases below leave by break, because a return
    // would leave this state on the painter's stack.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(labelFont());

    const QColor lineColor = colorFromRef(static_cast<uint32_t>(layer.LineColor()));
    const QPen outlinePen = gdiPen(lineColor, selected ? 6 : 3);
    // Dots are black on a selected region and grey otherwise. They take precedence over the centre
    // line when a region is both negative and selected.
    const QPen dottedPen = gdiPen(selected ? QColor(Qt::black) : colorFromRef(kNegativeDotColor), 1, Qt::DotLine);
    const QPen centrePen = gdiPen(Qt::black, 1);
    const QBrush hollowBrush(Qt::NoBrush);
    const QBrush fillBrush(lineColor);
    const QPen labelPen = gdiPen(colorFromRef(kLabelPenColor), selected ? 3 : 2);
    // DrawMeasureLabel fills its box from painter.background(), so this line is what gives the
    // ruler label the layer's colour.
    painter.setBackground(QBrush(lineColor));

    const int32_t n = std::max(0, region.VertexCount());
    std::vector<QPoint> points(static_cast<size_t>(n));
    for (int32_t k = 1; k <= n; ++k) {
        // The origin is subtracted in image pixels before scaling: x 110.5 with vx 100 at zoom 2
        // lands on 21. Vertex numbers start at 1, the points at 0.
        points[size_t(k - 1)] = QPoint(truncCoord((region.VertexXDbl(k) - vx) * zoom),
                                       truncCoord((region.VertexYDbl(k) - vy) * zoom));
    }

    // The second pass: dotted over a negative region, a thin black centre line over a selected one.
    const QPen* secondPen = region.NegativeROA() == 1 ? &dottedPen : selected ? &centrePen : nullptr;
    // Strokes the same geometry with the wide pen and then, if there is a second pen, with that
    // one-pixel pen on top, so the wide colour still shows on both sides.
    const auto twice = [&](const auto& draw) {
        painter.setPen(outlinePen);
        draw();
        if (secondPen) {
            painter.setPen(*secondPen);
            draw();
        }
    };

    const int16_t type = region.Type();
    switch (type) {
    case rtPolyline:
        if (n > 0)
            twice([&] { painter.drawPolyline(points.data(), n); });
        break;
    case rtPolygon:
        painter.setBrush(hollowBrush);
        if (n > 0)
            twice([&] { painter.drawPolygon(points.data(), n); });
        break;
    case rtEllipse:
        painter.setBrush(hollowBrush);
        if (n >= 2) {
            const QPoint a = points[0];
            const QPoint b = points[1];
            // The two vertices are opposite corners in either order: (10, 40) and (50, 20) give
            // origin (10, 20) and size 40 x 20. A QRect built from two corner points would come
            // out one pixel larger each way.
            const QRect box(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                            QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
            twice([&] { painter.drawEllipse(box); });
        }
        break;
    case rtArrow:
        painter.setBrush(fillBrush);
        if (n >= 2) {
            twice([&] { painter.drawLine(points[0], points[1]); });
            // The tip is the first vertex. The head follows both passes of the shaft, so its fill
            // covers the shaft's end.
            const std::array<QPoint, 3> head = arrowHead(points[0], points[1]);
            twice([&] { painter.drawPolygon(head.data(), 3); });
        }
        break;
    case rtRuler:
        if (n >= 2) {
            painter.setBackgroundMode(Qt::TransparentMode);
            painter.setPen(labelPen);
            const int x0 = points[0].x(), y0 = points[0].y();
            const int x1 = points[1].x(), y1 = points[1].y();
            painter.drawLine(points[0], points[1]);

            // 16-pixel ticks across both ends.
            const int dx = x1 - x0;
            const int dy = y1 - y0;
            const float length = std::sqrt(static_cast<float>(x0 - x1) * static_cast<float>(x0 - x1) +
                                           static_cast<float>(y0 - y1) * static_cast<float>(y0 - y1));
            if (length > 0.0f) {
                // (tx, -ty) is the shaft's direction turned a quarter and scaled to 8 pixels: dx
                // 30 and dy 40 give length 50 and (6.4, -4.8).
                const float tx = 8.0f * static_cast<float>(dy) / length;
                const float ty = 8.0f * static_cast<float>(dx) / length;
                for (const QPoint& end : {points[0], points[1]}) {
                    painter.drawLine(QPoint(truncCoord(end.x() + tx + 0.5), truncCoord(end.y() - ty + 0.5)),
                                     QPoint(truncCoord(end.x() - tx + 0.5), truncCoord(end.y() + ty + 0.5)));
                }
            }

            // Taken in image pixels, not from the screen points. A length of 0 is replaced by the
            // distance between the first two vertices, which is still 0 when they coincide.
            double pixels = region.Length();
            if (pixels == 0.0) {
                const double ix = static_cast<double>(region.VertexX(1)) - region.VertexX(2);
                const double iy = static_cast<double>(region.VertexY(1)) - region.VertexY(2);
                pixels = std::sqrt(ix * ix + iy * iy);
            }
            // The brush has to be hollow here, since the frame is drawn after the text and a
            // filled one would cover it.
            DrawMeasureLabel(painter, selected, rulerText(pixels, micronsPerPixel), labelPen, hollowBrush, x0, y0,
                             x1, y1);
        }
        break;
    default:
        break;
    }

    const QString text = region.Text();
    if (!text.isEmpty()) {
        // A polygon's last vertex closes it and does not count for the label.
        const int32_t labelPoints = type == rtPolygon ? std::max(0, n - 1) : n;
        DrawRegionText(painter, selected, text, labelPen, fillBrush, points.data(), labelPoints);
    }
    painter.restore();
}

void AnnotationOverlay::DrawMeasureLabel(QPainter& painter, bool selected, const QString& text, const QPen& pen,
                                         const QBrush& brush, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int mx = (x0 + x1) / 2;
    const int my = (y0 + y1) / 2;
    // The rectangle (mx - 30, my - 25)-(mx + 30, my - 5), fitted to the text at its top-left.
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
    const QRect fitted = painter.boundingRect(QRect(mx - 30, my - 25, 60, 20), flags, text);
    // Only the size comes from the measurement; the top-left stays put, so longer text grows to
    // the right. A midpoint of (200, 100) starts the box at (170, 75).
    const QRect rect(mx - 30, my - 25, fitted.width(), fitted.height());

    painter.save();
    painter.fillRect(rect, painter.background());
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(rect, flags, text);
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.drawPolygon(labelFrame(rect, selected));
    painter.restore();
}

void AnnotationOverlay::DrawRegionText(QPainter& painter, bool selected, const QString& text, const QPen& pen,
                                       const QBrush& brush, const QPoint* points, int32_t count)
{
    // Start values far left of and above usual screen positions. With no points they remain, and
    // the label lands far outside the view.
    int maxX = -99999999;
    int maxY = -99999999;
    for (int32_t i = 0; points && i < count; ++i) {
        maxX = std::max(maxX, points[i].x());
        maxY = std::max(maxY, points[i].y());
    }
    // The rightmost x and the lowest y may come from different points: (10, 50) and (80, 20) put
    // the label at (100, 34).
    const int left = maxX + 20;
    const int top = maxY - 16;
    const int lineHeight = painter.boundingRect(QRect(left, top, 1, 0), Qt::AlignLeft | Qt::AlignTop, text).height();

    // Wrapped at word breaks within twelve line heights, then fitted.
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip;
    const QRect fitted = painter.boundingRect(QRect(left, top, std::max(1, 12 * lineHeight), 0), flags, text);
    const QRect rect(left, top, fitted.width(), fitted.height());

    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(pen);
    painter.setBrush(brush);
    // The filled frame goes first and the text over it, the reverse of the order in
    // DrawMeasureLabel.
    painter.drawPolygon(labelFrame(rect, selected));
    painter.setPen(Qt::black);
    painter.drawText(rect, flags, text);
    painter.restore();
}

// The zoom is passed on unchecked, as AnnotationOverlay::DrawAnnotations refuses an unusable one.
// A scale of 0 makes the ruler labels plain pixel counts.
void CViewportCtrl::DrawAnnotations(QPainter& painter)
{
    if (!annotations_)
        return;
    const cKov& client = mainClient();
    AnnotationOverlay::View view;
    view.zoom = client.GetZoom();
    view.viewX = client.GetViewX();
    view.viewY = client.GetViewY();
    view.viewWidth = client.GetViewWidth();
    view.viewHeight = client.GetViewHeight();
    view.micronsPerPixel = MicronsPerPixel();
    AnnotationOverlay::DrawAnnotations(painter, *annotations_, view);
}
