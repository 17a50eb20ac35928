/*
 * Draws the shapes, lines and pictures laid over the control and places lines given in twips.
 * Setters store a value and call update(), so painting happens later, from the event loop, with
 * whatever is stored by then. For a line, FormLine::apply() turns the twips end points into a
 * widget box and hands the widget its end points relative to that box, which paintEvent then
 * joins.
 */
#include "pindral/control/ShapeWidget.h"

#include <algorithm>
#include <cstdlib>

#include <QPainter>
#include <QPen>
#include <QPushButton>

namespace pindral {

ShapeWidget::ShapeWidget(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ShapeWidget::setBorderColor(const QColor& color)
{
    borderColor_ = color;
    update();
}

void ShapeWidget::setBorderWidth(int pixels)
{
    // Zero or negative widths become 1; a QPen of width 0 would still draw a cosmetic one-pixel
    // line.
    borderWidth_ = std::max(1, pixels);
    update();
}

void ShapeWidget::setFillColor(const QColor& color)
{
    fillColor_ = color;
    update();
}

void ShapeWidget::setLinePoints(const QPoint& from, const QPoint& to)
{
    from_ = from;
    to_ = to;
    update();
}

void ShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPen pen(borderColor_, borderWidth_);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (kind_ == Kind::Line) {
        p.setPen(pen);
        p.drawLine(from_, to_);
        return;
    }
    // The border lies inside the shape's area so that a frame never spills onto its neighbours.
    const double half = borderWidth_ / 2.0;
    // The pen is centred on the outline, hence the inset by half its width: in a widget 100 wide
    // with border 3, the outline runs from 1.5 to 98.5 and the ink from 0 to 100.
    const QRectF area = QRectF(rect()).adjusted(half, half, -half, -half);
    // A widget narrower than its border, such as 2 pixels with border 3, gives a negative size and
    // draws nothing.
    if (area.width() < 0 || area.height() < 0)
        return;
    p.setPen(pen);
    p.setBrush(fillColor_.isValid() ? QBrush(fillColor_) : QBrush(Qt::NoBrush));
    if (kind_ == Kind::Circle) {
        p.setRenderHint(QPainter::Antialiasing);
        // The shorter side is the diameter, so a non-square widget shows a centred circle, not an
        // ellipse.
        const double d = std::min(area.width(), area.height());
        p.drawEllipse(QRectF(area.center().x() - d / 2, area.center().y() - d / 2, d, d));
    } else {
        p.drawRect(area);
    }
}

ImageWidget::ImageWidget(QWidget* parent, bool stretch) : QWidget(parent), stretch_(stretch) {}

void ImageWidget::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void ImageWidget::setStretch(bool on)
{
    stretch_ = on;
    update();
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    if (stretch_) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), picture_);
    } else {
        p.drawImage(QPoint(0, 0), picture_);
    }
}

void FormLine::Move(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
    apply();
}

// With 15 twips per pixel, x from 0 to 150 and border 3, the ends are 0 and 10 and pad is 2; the
// box starts at -2, is 15 wide, and the line runs from 2 to 12 inside it. The border width is read
// only here, so a new width changes the box at the next apply().
void FormLine::apply()
{
    if (!widget_ || !scale_)
        return;
    const int ax = RoundEven(x1_ / scale_->x);
    const int ay = RoundEven(y1_ / scale_->y);
    const int bx = RoundEven(x2_ / scale_->x);
    const int by = RoundEven(y2_ / scale_->y);
    const int pad = (widget_->borderWidth() + 1) / 2;
    const int left = std::min(ax, bx) - pad;
    const int top = std::min(ay, by) - pad;
    // The extra 1 counts the end pixel, so a horizontal or vertical line still gets a box with
    // some thickness.
    widget_->setGeometry(left, top, std::abs(bx - ax) + 2 * pad + 1, std::abs(by - ay) + 2 * pad + 1);
    widget_->setLinePoints(QPoint(ax - left, ay - top), QPoint(bx - left, by - top));
}

// An empty control also yields nullptr, since qobject_cast accepts a null pointer.
ShapeWidget* shapeOf(const FormControl& control)
{
    return qobject_cast<ShapeWidget*>(control.widget());
}

ImageWidget* imageOf(const FormControl& control)
{
    return qobject_cast<ImageWidget*>(control.widget());
}

QPushButton* buttonOf(const FormControl& control)
{
    return qobject_cast<QPushButton*>(control.widget());
}

} // namespace pindral
