/*
 * Draws a small crosshair square and, once an offset has been set, a coloured marker displaced
 * from its centre. setOffset and clearOffset only store state and request a repaint; paintEvent
 * places the marker through markerCentre, which scales the offset by FullScale.
 */
#include "adjust/OffsetMarker.h"

#include <algorithm>
#include <cstdlib>

#include <QPainter>

namespace adjust {

OffsetMarker::OffsetMarker(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shpPosRef"));
    setFixedSize(kReferenceSize + kMarkerSize, kReferenceSize + kMarkerSize);
}

void OffsetMarker::setOffset(int32_t x, int32_t y, const QColor& colour)
{
    x_ = x;
    y_ = y;
    colour_ = colour;
    shown_ = true;
    update();
}

void OffsetMarker::clearOffset()
{
    shown_ = false;
    update();
}

int32_t OffsetMarker::FullScale(int32_t x, int32_t y)
{
    // Widened to 64 bits first, since the absolute value of the smallest int32_t does not fit in
    // 32.
    const int64_t d = std::max(std::llabs(int64_t(x)), std::llabs(int64_t(y)));
    // The comparison is strict, so an offset of 9 uses scale 10 but an offset of 10 already uses
    // 100.
    for (int32_t scale : {1, 10, 100, 1000})
        if (d < scale)
            return scale;
    return 10000;
}

QPointF OffsetMarker::markerCentre() const
{
    // Full scale is 28 pixels from the centre, (60 - 4) / 2; an offset of 5 on scale 10 moves the
    // marker 14 pixels. Widget y grows downwards, hence the minus sign for y.
    const double g = (kReferenceSize - kMarkerSize / 2.0) / 2.0 / FullScale(x_, y_);
    const QPointF centre(width() / 2.0, height() / 2.0);
    return centre + QPointF(g * x_, -g * y_);
}

void OffsetMarker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF reference((width() - kReferenceSize) / 2.0, (height() - kReferenceSize) / 2.0, kReferenceSize,
                           kReferenceSize);
    painter.setPen(Qt::gray);
    painter.drawRect(reference);
    painter.drawLine(QPointF(reference.center().x(), reference.top()), QPointF(reference.center().x(), reference.bottom()));
    painter.drawLine(QPointF(reference.left(), reference.center().y()), QPointF(reference.right(), reference.center().y()));
    if (!shown_)
        return;
    painter.setPen(colour_);
    painter.setBrush(colour_);
    const QPointF c = markerCentre();
    painter.drawRect(QRectF(c.x() - kMarkerSize / 2.0, c.y() - kMarkerSize / 2.0, kMarkerSize, kMarkerSize));
}

} // namespace adjust
