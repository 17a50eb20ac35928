#pragma once
// A child of the navigation control placed in twips. The control lays itself out in twips
// (1/1440 inch); each child keeps the twips it was given, so reading a position back gives the
// value written, and its widget gets the nearest whole pixels (halves to even) of the scale.
#include <cmath>
#include <cstdint>

#include <QWidget>

namespace pindral {

// Twips per screen pixel of each axis: 1440 / logical dots per inch (15 at 96 dpi). Tests set
// it; the control reads it from its screen once it is created.
struct TwipsScale {
    double x = 15.0;
    double y = 15.0;
};

// Nearest whole number, halves to the even neighbour (the rounding of every conversion of the
// control).
inline int32_t RoundEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(value));
}

class FormControl {
public:
    FormControl() = default;
    FormControl(QWidget* widget, const TwipsScale* scale, int32_t left, int32_t top, int32_t width,
                int32_t height)
        : widget_(widget), scale_(scale), left_(left), top_(top), width_(width), height_(height)
    {
        apply();
    }

    QWidget* widget() const { return widget_; }
    explicit operator bool() const { return widget_ != nullptr; }

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Visible() const { return widget_ && !widget_->isHidden(); }

    void setLeft(int32_t value) { Move(value, top_, width_, height_); }
    void setTop(int32_t value) { Move(left_, value, width_, height_); }
    void setWidth(int32_t value) { Move(left_, top_, value, height_); }
    void setHeight(int32_t value) { Move(left_, top_, width_, value); }
    // Negative sizes are kept as 0, as a form keeps them.
    void Move(int32_t left, int32_t top, int32_t width, int32_t height)
    {
        left_ = left;
        top_ = top;
        width_ = width < 0 ? 0 : width;
        height_ = height < 0 ? 0 : height;
        apply();
    }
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

    // Pixels of a twips length on each axis.
    int pixelsX(double twips) const { return RoundEven(twips / scale_->x); }
    int pixelsY(double twips) const { return RoundEven(twips / scale_->y); }
    // Re-applies the twips after the scale changed.
    void apply()
    {
        if (!widget_ || !scale_)
            return;
        widget_->setGeometry(pixelsX(left_), pixelsY(top_), pixelsX(width_), pixelsY(height_));
    }

private:
    QWidget* widget_ = nullptr;
    const TwipsScale* scale_ = nullptr;
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

} // namespace pindral
