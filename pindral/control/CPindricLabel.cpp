#include "pindral/control/CPindric.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>

#include "pindral/control/ShapeWidget.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

// Parts of the label picture that a press or double-click acts on.
enum class LabelZone { None, SizingCorner, LeftBand, BottomBand, RightBand };

// The zone under (x, y), twips of a picture `w` x `h` twips; the bands and the corner are
// ten pixels deep, all comparisons strict.
LabelZone labelZoneAt(double x, double y, double w, double h, const TwipsScale& scale)
{
    const double dx = 10 * scale.x;
    const double dy = 10 * scale.y;
    const bool right = x > w - dx;
    const bool bottom = y > h - dy;
    const bool middleX = x > dx && x < w - dx;
    const bool middleY = y > dy && y < h - dy;
    if (right && bottom)
        return LabelZone::SizingCorner;
    if (x < dx && middleY)
        return LabelZone::LeftBand;
    if (middleX && bottom)
        return LabelZone::BottomBand;
    if (right && middleY)
        return LabelZone::RightBand;
    return LabelZone::None;
}

// Quarter turns a double-click in the zone adds: the edge clicked comes to the top.
int16_t turnOf(LabelZone zone)
{
    switch (zone) {
    case LabelZone::LeftBand: return 1;
    case LabelZone::BottomBand: return 2;
    case LabelZone::RightBand: return 3;
    default: return 0;
    }
}

// Hands the picture holder's mouse events, in twips, to the control. Owned by the holder.
class LabelMouseFilter : public QObject {
public:
    LabelMouseFilter(CPindric* control, QObject* parent) : QObject(parent), control_(control) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPointF p = twipsOf(m);
            control_->imgLabel_MouseDown(CPindric::ButtonMask(m->button()), CPindric::ShiftMask(m->modifiers()),
                                         static_cast<float>(p.x()), static_cast<float>(p.y()));
            return true;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPointF p = twipsOf(m);
            control_->imgLabel_MouseMove(CPindric::ButtonMask(m->buttons()), CPindric::ShiftMask(m->modifiers()),
                                         static_cast<float>(p.x()), static_cast<float>(p.y()));
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            // Takes the place of the second press; the turn works on the first press. Only the
            // left button double-clicks: another button's second press is a plain press.
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                control_->imgLabel_DblClick();
            } else {
                const QPointF p = twipsOf(m);
                control_->imgLabel_MouseDown(CPindric::ButtonMask(m->button()), CPindric::ShiftMask(m->modifiers()),
                                             static_cast<float>(p.x()), static_cast<float>(p.y()));
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, e);
        }
    }

private:
    QPointF twipsOf(const QMouseEvent* m) const { return control_->twipsOf(*m); }

    CPindric* control_;
};

} // namespace

void CPindric::PositionLabel(bool resize)
{
    const double px = twipsScale().x;
    const CViewportCtrl& viewer = vpViewer();

    if (!zoomVisible)
        picLabel.setLeft(panelMargin);
    else if (viewer.Is3D())
        picLabel.setLeft(RoundEven(picFocus.Left() + picFocus.Width() + 4 * px));
    else
        picLabel.setLeft(RoundEven(picZoom.Left() + picZoom.Width() + 4 * px));
    picLabel.setTop(panelMargin);
    imgLabel.setLeft(0);
    imgLabel.setTop(0);

    if (resize) {
        double height = picZoom.Height();
        // A macro picture wider than high sits lower so that it stays in proportion.
        if (!viewer.HasLabel() && viewer.MacroWidth() > viewer.MacroHeight())
            height *= 0.8;
        picLabel.setHeight(RoundEven(height));

        // A freshly loaded picture has its own size, which gives the proportions to keep.
        double pictureWidth = imgLabel.Width();
        double pictureHeight = imgLabel.Height();
        if (const ImageWidget* image = imageOf(imgLabel); image && !image->picture().isNull()) {
            pictureWidth = image->picture().width() * px;
            pictureHeight = image->picture().height() * twipsScale().y;
        }
        if (pictureHeight > 0)
            picLabel.setWidth(RoundEven(pictureWidth * picLabel.Height() / pictureHeight));
    }

    imgLabel.setWidth(picLabel.Width());
    imgLabel.setHeight(picLabel.Height());
}

void CPindric::imgLabel_MouseDown(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Shift;
    emit MouseDown();
    if (Button != 1)
        return;
    lastMouseX = RoundEven(X);
    lastMouseY = RoundEven(Y);
    labelSizing = labelZoneAt(X, Y, imgLabel.Width(), imgLabel.Height(), twipsScale()) ==
                  LabelZone::SizingCorner;
}

void CPindric::imgLabel_MouseMove(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Shift;
    const LabelZone zone = labelZoneAt(X, Y, imgLabel.Width(), imgLabel.Height(), twipsScale());
    if (QWidget* panel = picLabel.widget()) {
        switch (zone) {
        case LabelZone::SizingCorner: panel->setCursor(Qt::SizeFDiagCursor); break;
        case LabelZone::None: panel->setCursor(Qt::ArrowCursor); break;
        default: panel->setCursor(Qt::UpArrowCursor); break;
        }
    }
    if (Button != 1 || !labelSizing)
        return;

    const double newWidth = static_cast<double>(X) - lastMouseX + picLabel.Width();
    if (newWidth <= 50 * twipsScale().x)
        return;
    // A picture without width has no proportions to keep.
    if (imgLabel.Width() <= 0)
        return;
    picLabel.setWidth(RoundEven(newWidth));
    picLabel.setHeight(
        RoundEven(static_cast<double>(picLabel.Width()) * imgLabel.Height() / imgLabel.Width()));
    PositionLabel(false);
    lastMouseX = RoundEven(X);
    lastMouseY = RoundEven(Y);
}

void CPindric::imgLabel_DblClick()
{
    const int16_t turn = turnOf(
        labelZoneAt(lastMouseX, lastMouseY, imgLabel.Width(), imgLabel.Height(), twipsScale()));
    if (turn == 0)
        return;
    // Only the quarter turn survives: a mirrored transform loses its mirror.
    if (vpViewer().HasLabel())
        (void)setLabelTransform(static_cast<int16_t>((LabelTransform() + turn) & 3));
    else
        (void)setMacroTransform(static_cast<int16_t>((MacroTransform() + turn) & 3));
}

void CPindric::connectLabelMouse()
{
    QWidget* picture = imgLabel.widget();
    if (!picture)
        return;
    picture->setMouseTracking(true);
    picture->installEventFilter(new LabelMouseFilter(this, picture));
}

} // namespace pindral
