#pragma once
// The light children of the navigation control: rectangle and circle shapes, straight lines and
// picture holders. Shapes and lines only draw; the mouse passes through them to whatever lies
// below. A picture holder shows one picture, stretched over its area when asked to.
#include <cstdint>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "pindral/control/FormControl.h"

class QPushButton;

namespace pindral {

class ShapeWidget : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Rectangle, Circle, Line };

    ShapeWidget(Kind kind, QWidget* parent);

    Kind kind() const { return kind_; }

    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    // Border width in screen pixels (at least 1).
    int borderWidth() const { return borderWidth_; }
    void setBorderWidth(int pixels);
    // An opaque inside; an invalid colour leaves the inside transparent.
    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color);

    // The end points of a line, in pixels of this widget.
    void setLinePoints(const QPoint& from, const QPoint& to);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Kind kind_;
    QColor borderColor_{Qt::black};
    int borderWidth_ = 1;
    QColor fillColor_;
    QPoint from_;
    QPoint to_;
};

// A picture holder: shows its picture at its own size from the top-left corner, or stretched
// over the whole widget.
class ImageWidget : public QWidget {
    Q_OBJECT

public:
    explicit ImageWidget(QWidget* parent, bool stretch = false);

    const QImage& picture() const { return picture_; }
    void setPicture(const QImage& picture);
    bool stretch() const { return stretch_; }
    void setStretch(bool on);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage picture_;
    bool stretch_;
};

// A line placed in twips by its two end points, as a form keeps a line. Its widget covers the
// line's bounding box widened by the border width.
class FormLine {
public:
    FormLine() = default;
    FormLine(ShapeWidget* widget, const TwipsScale* scale, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
        : widget_(widget), scale_(scale), x1_(x1), y1_(y1), x2_(x2), y2_(y2)
    {
        apply();
    }

    ShapeWidget* widget() const { return widget_; }
    explicit operator bool() const { return widget_ != nullptr; }

    int32_t X1() const { return x1_; }
    int32_t Y1() const { return y1_; }
    int32_t X2() const { return x2_; }
    int32_t Y2() const { return y2_; }
    bool Visible() const { return widget_ && !widget_->isHidden(); }

    void setX1(int32_t value) { Move(value, y1_, x2_, y2_); }
    void setY1(int32_t value) { Move(x1_, value, x2_, y2_); }
    void setX2(int32_t value) { Move(x1_, y1_, value, y2_); }
    void setY2(int32_t value) { Move(x1_, y1_, x2_, value); }
    void Move(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void setVisible(bool on)
    {
        if (widget_)
            widget_->setVisible(on);
    }
    void ZOrderTop()
    {
        if (widget_)
            widget_->raise();
    }
    // Re-applies the twips after the scale changed.
    void apply();

private:
    ShapeWidget* widget_ = nullptr;
    const TwipsScale* scale_ = nullptr;
    int32_t x1_ = 0;
    int32_t y1_ = 0;
    int32_t x2_ = 0;
    int32_t y2_ = 0;
};

// The typed widget of a child, or nullptr when the child is of another kind.
ShapeWidget* shapeOf(const FormControl& control);
ImageWidget* imageOf(const FormControl& control);
QPushButton* buttonOf(const FormControl& control);

} // namespace pindral
