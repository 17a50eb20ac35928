#pragma once
// Measuring aids drawn over the view after the annotations: rulers with ticks, labels, the
// unit at the centre and optional grid lines along the four edges (`AxesType` 0), or a scale
// bar near the bottom-left (1) or bottom-right (2) corner. Distances are physical when the
// image has a scale (micrometres and larger units) and image pixels otherwise.
//
// The rulers and the bar sit on bands of the view lightened towards white; the bands are made
// from the view as composed (before annotations), so they hide whatever was drawn there.
// Nothing is kept between paints. Used on the control's window thread.
#include <cstdint>

#include <QString>

class QImage;
class QPainter;
class QRect;

class AxesScaleBar {
public:
    struct Settings {
        int16_t axesType = 0;          // 0 rulers, 1 scale bar left, 2 scale bar right
        bool gridVisible = true;       // grid lines with the rulers
        double zoom = 1.0;             // screen pixels per image pixel
        double micronsPerPixel = 0.0;  // the effective scale; 0 when there is none
    };

    // The ruler step for `unitsPerPixel` (units covered by one screen pixel): mantissa 1, 2 or
    // 5, power of ten, spacing of the ticks in screen pixels and the unit-name column.
    struct Step {
        int mantissa = 1;
        int exponent = 0;
        double spacing = 0.0;
        int unitColumn = 0;
    };

    // The scale bar: its length in screen pixels and the value it reads.
    struct Bar {
        int32_t length = 0;
        int32_t value = 0;     // in the units of `unitColumn`
        int unitColumn = 0;
        double exactValue = 0.0; // the value in units of column 0 before it was made whole
        QString text;          // "50um", "100mm", ...
    };

    // Rulers need 72 x 72 pixels; the scale bar 300 x 120.
    static constexpr int kMinRulerSide = 72;
    static constexpr int kMinBarWidth = 300;
    static constexpr int kMinBarHeight = 120;

    // Draws what `settings.axesType` asks for, over a view whose pixels before annotations are
    // `view` (its size is the view's size in screen pixels).
    static void DrawAxes(QPainter& painter, const QImage& view, const Settings& settings);

    static void DrawRulers(QPainter& painter, const QImage& view, const Settings& settings);
    static void DrawScaleBar(QPainter& painter, const QImage& view, const Settings& settings);

    // Units covered by one screen pixel: micrometres with a scale, image pixels without.
    static double unitsPerPixel(const Settings& settings);
    // Unit names by column: "um", "mm", "m", "km" with a scale; "p", "kp", "mp", "bp" without.
    static QString unitName(bool micrometres, int column);
    static Step rulerStep(double unitsPerPixel);
    static Bar scaleBar(double unitsPerPixel, int32_t viewWidth, bool micrometres);

    // Puts the rectangle `band` of `view`, every byte v turned into v / 2 + 128, on the painter.
    static void DrawBand(QPainter& painter, const QImage& view, const QRect& band);
};
