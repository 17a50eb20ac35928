/*
 * Builds one tile from two black boxes, each holding a label that stretches its picture to its own
 * rectangle. A picture setter stores the image, recomputes that rectangle with fitPicture and
 * calls layOut, the one place where twips become pixels. Mouse events reach handleMouse by two
 * routes, the event filter on the four child widgets and the tile's own handlers, and both share
 * pressed_, so a click counts wherever on the tile it lands.
 */
#include "remote/SlideTile.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>

#include "shell/BalloonToolTip.h"
#include "shell/TwipsPlacer.h"

namespace remote {

namespace {

// The parent owns the box. The palette alone would not show: a plain child widget paints its
// Window colour only with autoFillBackground on.
QWidget* blackBox(QWidget* parent, const char* name)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QLatin1String(name));
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Qt::black);
    box->setPalette(palette);
    box->setAutoFillBackground(true);
    return box;
}

// Scaled contents fill the label's rectangle without regard to proportions, so a picture looks
// undistorted only because fitPicture gives the label the picture's own ratio.
QLabel* stretchingImage(QWidget* box, const char* name)
{
    auto* image = new QLabel(box);
    image->setObjectName(QLatin1String(name));
    image->setScaledContents(true);
    return image;
}

} // namespace

Slide::Slide(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Slide"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    picLabel = blackBox(this, "picLabel");
    picMacro = blackBox(this, "picMacro");
    imgLabel = stretchingImage(picLabel, "imgLabel");
    imgMacro = stretchingImage(picMacro, "imgMacro");
    // Qt delivers a mouse event to the innermost child first, so without the filter the children
    // would get the presses made on the pictures before the tile did.
    for (QWidget* part : {picLabel, picMacro, static_cast<QWidget*>(imgLabel), static_cast<QWidget*>(imgMacro)})
        part->installEventFilter(this);
    layOut();
}

Slide::~Slide() = default;

// Needs the four child widgets to exist, so the constructor calls it last. The placer is made anew
// on each call, so a change of screen is picked up.
void Slide::layOut()
{
    const shell::TwipsPlacer t(this);
    // A fixed size: whatever the owner asks, the tile keeps its design size.
    setFixedSize(t.px(kWidthTwips), t.py(kHeightTwips));
    // The boxes overlap: the label box ends at 5 + 735 = 740 twips and the macro box starts at
    // 720. The macro box was created later and so lies on top in that strip.
    t.place(picLabel, kLabelBox.left(), kLabelBox.top(), kLabelBox.width(), kLabelBox.height());
    t.place(picMacro, kMacroBox.left(), kMacroBox.top(), kMacroBox.width(), kMacroBox.height());
    // The images are children of the boxes, so their rectangles count from the box's corner, not
    // the tile's.
    t.place(imgLabel, labelRect_.left(), labelRect_.top(), labelRect_.width(), labelRect_.height());
    t.place(imgMacro, macroRect_.left(), macroRect_.top(), macroRect_.width(), macroRect_.height());
}

bool Slide::event(QEvent* event)
{
    // Twips are pixels of the screen the tile is on.
    if (event->type() == QEvent::ScreenChangeInternal)
        layOut();
    // Must run for every event, since the base class dispatches to the mouse handlers below.
    return QWidget::event(event);
}

// The tooltip factory is made with the first id, so a tile that was never given one has no tip. An
// empty id still gets a tip, "Image Id: none".
void Slide::setKvdId(const QString& id)
{
    kvdId_ = id;
    if (!tips_)
        tips_ = std::make_unique<shell::ToolTipFactory>();
    const QString tip = QStringLiteral("Image Id: ") + (id.isEmpty() ? QStringLiteral("none") : id);
    tips_->AssignToolTip(picLabel, tip);
    tips_->AssignToolTip(picMacro, tip);
}

void Slide::setStatus(const QString& status)
{
    status_ = status;
    if (status == QLatin1String("Unknown") || status == QLatin1String("Empty")) {
        setLabelImage(QImage());
        setMacroImage(QImage());
    }
}

// The rectangle has to be fitted before layOut, which reads it. A null picture has no size, so the
// label is emptied but keeps its last rectangle.
void Slide::setLabelImage(const QImage& picture)
{
    labelPicture_ = picture;
    showPicture(imgLabel, picture);
    labelRect_ = fitPicture(picture.size(), kLabelBox.size(), labelRect_);
    layOut();
}

void Slide::setMacroImage(const QImage& picture)
{
    macroPicture_ = picture;
    showPicture(imgMacro, picture);
    macroRect_ = fitPicture(picture.size(), kMacroBox.size(), macroRect_);
    layOut();
}

void Slide::showPicture(QLabel* image, const QImage& picture)
{
    if (picture.isNull())
        image->clear();
    else
        image->setPixmap(QPixmap::fromImage(picture));
}

// The picture fills the box in one direction and is centred in the other. In the macro box of 1515
// x 675 (ratio about 2.24), a 3000 x 1000 picture has ratio 3 and becomes 1515 x 505 at (0, 85),
// while a 1000 x 500 one has ratio 2 and becomes 1350 x 675 at (82.5, 0).
QRectF Slide::fitPicture(const QSizeF& picture, const QSizeF& box, const QRectF& current)
{
    // Written as negated comparisons so that NaN also ends here, before either division.
    if (!(box.width() > 0) || !(box.height() > 0) || !(picture.width() > 0) || !(picture.height() > 0))
        return current;
    const double ratio = picture.width() / picture.height();
    double width = 0, height = 0;
    if (ratio > box.width() / box.height()) {
        width = box.width();
        height = box.width() / ratio;
    } else {
        height = box.height();
        width = ratio * box.height();
    }
    return QRectF((box.width() - width) / 2, (box.height() - height) / 2, width, height);
}

// A click is a left press and release on the tile; a double click replaces the second press, so
// its release is no second click.
bool Slide::handleMouse(QEvent* event)
{
    // The cast is unchecked: callers may pass mouse button events only.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        pressed_ = true;
        return false;
    case QEvent::MouseButtonRelease: {
        // pressed_ is cleared before the signal goes out, so a slot that causes further events
        // finds the tile at rest.
        const bool click = pressed_;
        pressed_ = false;
        // The event may carry a child's coordinates, so the test goes through global ones. A press
        // dragged off the tile and released there is no click, nor is one whose tile was disabled
        // in between.
        if (click && enabled_ && rect().contains(mapFromGlobal(mouse->globalPosition().toPoint())))
            emit SlideClick();
        return false;
    }
    case QEvent::MouseButtonDblClick:
        // A full double click therefore raises SlideClick once, from its first press and release,
        // and then SlideDblClick.
        pressed_ = false;
        if (enabled_)
            emit SlideDblClick();
        return true;
    default:
        return false;
    }
}

// Returning true keeps the event from the child and from travelling on to the tile, where
// mousePressEvent and its fellows would handle it a second time.
bool Slide::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        handleMouse(event);
        // The boxes and images have no use of their own for the mouse.
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// Reached only for presses on the bare tile, outside the boxes.
void Slide::mousePressEvent(QMouseEvent* event)
{
    handleMouse(event);
}

void Slide::mouseReleaseEvent(QMouseEvent* event)
{
    handleMouse(event);
}

void Slide::mouseDoubleClickEvent(QMouseEvent* event)
{
    handleMouse(event);
}

} // namespace remote
