#pragma once
// The position panel's picture of a member's offset: a reference square (`shpPosRef`) with a
// marker (`shpPosOffset`) moved from its centre by the offset, on a scale of 1, 10, 100, 1000
// or 10000 pixels chosen by the larger of the two offsets, so any offset stays inside.
#include <cstdint>

#include <QColor>
#include <QPointF>
#include <QWidget>

namespace adjust {

class OffsetMarker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kReferenceSize = 60;
    static constexpr int kMarkerSize = 8;

    explicit OffsetMarker(QWidget* parent = nullptr);

    // The offset in image pixels (x to the right, y upwards on the picture); hidden without one.
    void setOffset(int32_t x, int32_t y, const QColor& colour);
    void clearOffset();

    // The full scale in pixels for an offset: 1, 10, 100, 1000 or 10000.
    static int32_t FullScale(int32_t x, int32_t y);
    // The marker's centre in the widget's coordinates.
    QPointF markerCentre() const;
    bool markerShown() const { return shown_; }
    QColor markerColour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int32_t x_ = 0;
    int32_t y_ = 0;
    QColor colour_;
    bool shown_ = false;
};

} // namespace adjust
