#pragma once
// Drawing of a control's annotation layers over the composed view: outlines of polylines,
// polygons, ellipses, arrows and rulers, the measurement label of each ruler and the text
// label of every region that carries text. The same drawing serves the window and snapshots.
//
// Everything draws with QPainter on the painter's device as the window's device context took
// it: no antialiasing, one-pixel pens without the last pixel of a line, wide pens with round
// ends. Nothing here changes the annotation objects; a layer or region that cannot be had is
// skipped. Used on the control's window thread.
#include <array>
#include <cstdint>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPoint>
#include <QString>

class QPainter;

namespace annotations {
class CAnnotations;
class CAnnotation;
class CRegion;
} // namespace annotations

// A font as the window system's font mapper makes it from a face name and a height: a
// positive height is the height of the character cell (ascent plus descent) in pixels.
QFont gdiFont(const QString& face, int cellHeight, bool bold = false);

// A colour word 0x00BBGGRR (red in the low byte) as a QColor; the top byte is ignored.
QColor colorFromRef(uint32_t colorRef);

// Whole-number conversion of a drawing coordinate: toward zero, kept inside the range the
// painter handles (NaN counts as 0).
int32_t truncCoord(double value);

class AnnotationOverlay {
public:
    // What one paint knows of the view (from the main image client) and of the image scale.
    struct View {
        double zoom = 1.0;            // screen pixels per image pixel
        int32_t viewX = 0;            // view origin in zoomed pixels
        int32_t viewY = 0;
        int32_t viewWidth = 0;        // view size in screen pixels
        int32_t viewHeight = 0;
        double micronsPerPixel = 0.0; // the effective scale; 0 when there is none
    };

    // The view rectangle in image pixels: the origin rounded to whole pixels, the size exact.
    struct ImageRect {
        double x = 0.0;
        double y = 0.0;
        double width = 0.0;
        double height = 0.0;
    };

    // Extra pixels around the view in which regions still count as visible, in image pixels.
    static constexpr double kVisibilityMargin = 20.0;

    // Draws every visible annotation layer; the selected region of the selected layer last.
    static void DrawAnnotations(QPainter& painter, const annotations::CAnnotations& layers, const View& view);

    // Draws one region. `zoom` is single precision and (vx, vy) the whole-number view origin
    // in image pixels, as DrawAnnotations derives them.
    static void DrawRegion(QPainter& painter, bool selected, const annotations::CAnnotation& layer,
                           const annotations::CRegion& region, float zoom, double vx, double vy,
                           double micronsPerPixel);

    // The label of a ruler, centred over the screen segment (x0, y0)-(x1, y1), on the
    // painter's background colour, framed with `pen` and `brush`.
    static void DrawMeasureLabel(QPainter& painter, bool selected, const QString& text, const QPen& pen,
                                 const QBrush& brush, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // The text label of a region to the right of its screen points, in a box of `brush`
    // framed with `pen`, wrapped within twelve line heights.
    static void DrawRegionText(QPainter& painter, bool selected, const QString& text, const QPen& pen,
                               const QBrush& brush, const QPoint* points, int32_t count);

    // Helpers of the drawing above, open to tests.
    static ImageRect imageRect(const View& view);
    // The bounding box (corners in any order) widened by the margin overlaps the view.
    static bool isVisible(double left, double top, double right, double bottom, const ImageRect& view);
    // The three corners of an arrowhead with its tip at `tip`, the shaft ending at `tail`.
    static std::array<QPoint, 3> arrowHead(QPoint tip, QPoint tail);
    // The ruler text of a length in image pixels: in micrometres or millimetres when there is
    // a scale, plain otherwise ("750.0 um", "2.000 mm", "4000").
    static QString rulerText(double lengthPixels, double micronsPerPixel);
    // The font of the labels: the window's default screen font.
    static QFont labelFont();
};
