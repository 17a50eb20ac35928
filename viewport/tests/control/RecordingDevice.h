/*
 * Turns painter calls into lists that a test can read back. QPainter obtains the engine from
 * RecordingDevice::paintEngine() and reports state changes to updateState(), which keeps the
 * current pen, brush, transform and font. Each recording callback then maps its geometry to device
 * coordinates and appends it with a copy of the state it needs. The lists are not cleared by
 * begin(), so a second painter on the same device adds to them. Code that uses fonts calls app()
 * first.
 */
#pragma once
// A paint device that records what a QPainter draws on it instead of rasterising it: lines,
// polygons and polylines, ellipses, rectangles, images and text items, each in device
// coordinates with the pen and brush it was drawn with. Drawing tests check geometry and
// label texts against it; glyph pixels depend on the font and are not checked.
#include <climits>
#include <vector>

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>

namespace vptest {

// The application object the drawing and widget tests need (fonts, widgets).
inline QApplication* app()
{
    // Reusing a running application lets every test call this freely, since Qt allows only one at
    // a time.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    // Set before construction, because the constructor picks the platform plugin; a value already
    // in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "viewport_control_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

class RecordingEngine final : public QPaintEngine {
public:
    struct Line {
        QLineF line;
        QPen pen;
    };
    struct Polygon {
        QPolygonF points;
        PolygonDrawMode mode;
        QPen pen;
        QBrush brush;
    };
    struct Ellipse {
        QRectF rect;
        QPen pen;
        QBrush brush;
    };
    struct Rect {
        QRectF rect;
        QBrush brush;
    };
    struct Image {
        QRectF target;
        QImage image;
    };
    struct Text {
        QString text;
        QPointF baseline;   // start of the baseline, device coordinates
        QTransform transform;
        QFont font;
        QPen pen;
    };

    // Claiming all features makes QPainter pass primitives on untransformed instead of emulating
    // what is lacking, so the engine applies the transform itself.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the flagged parts have changed; the others keep their last value, so one setPen() holds
    // for all primitives that follow it.
    void updateState(const QPaintEngineState& s) override
    {
        const DirtyFlags f = s.state();
        if (f & DirtyPen)
            pen_ = s.pen();
        if (f & DirtyBrush)
            brush_ = s.brush();
        if (f & DirtyTransform)
            transform_ = s.transform();
        if (f & DirtyFont)
            font_ = s.font();
    }

    void drawLines(const QLineF* l, int n) override
    {
        // Under a translation by (10, 0), a line from x = 0 to 5 is recorded from 10 to 15.
        for (int i = 0; i < n; ++i)
            lines.push_back({transform_.map(l[i]), pen_});
    }
    void drawLines(const QLine* l, int n) override
    {
        for (int i = 0; i < n; ++i)
            lines.push_back({transform_.map(QLineF(l[i])), pen_});
    }
    // The mode separates an open polyline from a filled polygon. The points are stored as given,
    // without a closing point.
    void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override
    {
        QPolygonF poly;
        for (int i = 0; i < n; ++i)
            poly << transform_.map(p[i]);
        polygons.push_back({poly, mode, pen_, brush_});
    }
    void drawPolygon(const QPoint* p, int n, PolygonDrawMode mode) override
    {
        QPolygonF poly;
        for (int i = 0; i < n; ++i)
            poly << transform_.map(QPointF(p[i]));
        polygons.push_back({poly, mode, pen_, brush_});
    }
    // mapRect() yields the bounding rectangle, so under a rotation the record loses the angle.
    void drawEllipse(const QRectF& r) override { ellipses.push_back({transform_.mapRect(r), pen_, brush_}); }
    void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
    // Rectangles are recorded with their brush only; the pen that outlines them is not kept.
    void drawRects(const QRectF* r, int n) override
    {
        for (int i = 0; i < n; ++i)
            rects.push_back({transform_.mapRect(r[i]), brush_});
    }
    void drawRects(const QRect* r, int n) override
    {
        for (int i = 0; i < n; ++i)
            rects.push_back({transform_.mapRect(QRectF(r[i])), brush_});
    }
    // Paths and pixmaps leave no record, so a test cannot tell from the lists whether any were
    // drawn.
    void drawPath(const QPainterPath&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        // Only the source part is copied, at its own size: 10 x 10 pixels drawn onto 20 x 20 keep
        // a 10 x 10 image beside the larger target.
        images.push_back({transform_.mapRect(r), image.copy(sr.toRect())});
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The mapped point alone would not show that a text is turned, so the transform is stored
        // with it.
        texts.push_back({item.text(), transform_.map(p), transform_, font_, pen_});
    }

    // Texts drawn, in order.
    std::vector<QString> textStrings() const
    {
        std::vector<QString> out;
        for (const Text& t : texts)
            out.push_back(t.text);
        return out;
    }

    // Each list is in drawing order, but the order between different kinds of primitive is not
    // kept.
    std::vector<Line> lines;
    std::vector<Polygon> polygons;
    std::vector<Ellipse> ellipses;
    std::vector<Rect> rects;
    std::vector<Image> images;
    std::vector<Text> texts;

private:
    QPen pen_;
    QBrush brush_;
    QTransform transform_;
    QFont font_;
};

class RecordingDevice final : public QPaintDevice {
public:
    RecordingDevice(int width, int height) : width_(width), height_(height) {}
    ~RecordingDevice() override = default;

    // Qt declares this const yet needs an engine it can change, hence the cast.
    QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&engine_); }
    RecordingEngine& record() { return engine_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return width_;
        case PdmHeight: return height_;
        // Millimetres at 96 dots per inch, 25.4 / 96 in whole numbers: 960 pixels give 254 mm. It
        // matches the resolution below, so point sizes convert the same way on any machine.
        case PdmWidthMM: return width_ * 254 / 960;
        case PdmHeightMM: return height_ * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // The ratio in Qt's fixed-point scale, again 1, so one logical pixel is one device pixel.
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    int width_;
    int height_;
    // Held by value, so the record ends with the device, and a painter must end before that.
    RecordingEngine engine_;
};

} // namespace vptest
