#pragma once
// The curve box of the image adjustments window: input 0-255 left to right, output 0-255
// bottom to top, one unit per pixel. It draws the curve as one small square per input and the
// curve points as larger red squares, and reports mouse input in curve units.
#include <array>
#include <functional>
#include <vector>

#include <QWidget>

namespace adjust {

class CurveBox : public QWidget {
    Q_OBJECT
public:
    explicit CurveBox(QWidget* parent = nullptr);

    // What the box shows: the displayed output per input, the point positions (empty in pencil
    // mode) and the selected point (-1: none).
    void setCurve(const std::array<int, 256>& values, const std::vector<int>& points, int selected);

    std::function<void(double x, double y)> pressed;
    std::function<void(double x, double y, bool leftDown)> moved;

    // The widget position of curve point (x, y).
    static QPoint toWidget(int x, int y) { return QPoint(x, 255 - y); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::array<int, 256> values_{};
    std::vector<int> points_;
    int selected_ = -1;
};

} // namespace adjust
