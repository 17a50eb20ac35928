/*
 * Paints a 256 by 256 pixel curve display and turns mouse positions into curve units, one pixel
 * per unit with y counted from the bottom. setCurve replaces values, points and selection together
 * and schedules a repaint, and paintEvent draws from those copies alone. Presses and moves leave
 * through the two callbacks, so the box changes no curve itself: an edit shows after the next
 * setCurve.
 */
#include "adjust/CurveBox.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

namespace adjust {

namespace {

// While a button is held Qt keeps sending moves from outside the widget, so a drag to x = 300 is
// reported as 255 instead of an input past the curve's end.
double clampUnit(double v)
{
    return std::clamp(v, 0.0, 255.0);
}

} // namespace

CurveBox::CurveBox(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PictureCurves"));
    setFixedSize(256, 256);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    for (int i = 0; i < 256; ++i)
        values_[size_t(i)] = i;
}

void CurveBox::setCurve(const std::array<int, 256>& values, const std::vector<int>& points, int selected)
{
    values_ = values;
    points_ = points;
    selected_ = selected;
    update();
}

void CurveBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(192, 192, 192));
    for (int g : {64, 128, 192}) {
        painter.drawLine(g, 0, g, 255);
        painter.drawLine(0, 255 - g, 255, 255 - g);
    }
    for (int x = 0; x < 256; ++x)
        painter.fillRect(QRect(toWidget(x, values_[size_t(x)]), QSize(2, 2)), Qt::black);
    for (size_t k = 0; k < points_.size(); ++k) {
        const int x = std::clamp(points_[k], 0, 255);
        const QRect square(toWidget(x, values_[size_t(x)]) - QPoint(2, 2), QSize(5, 5));
        painter.setPen(Qt::red);
        painter.setBrush(int(k) == selected_ ? QBrush(Qt::red) : QBrush(Qt::NoBrush));
        painter.drawRect(square.adjusted(0, 0, -1, -1));
    }
}

void CurveBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed)
        pressed(clampUnit(event->position().x()), clampUnit(255.0 - event->position().y()));
}

void CurveBox::mouseMoveEvent(QMouseEvent* event)
{
    if (moved)
        moved(clampUnit(event->position().x()), clampUnit(255.0 - event->position().y()),
              event->buttons().testFlag(Qt::LeftButton));
}

} // namespace adjust
