#include "shell/Splitter.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QVariant>

#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"

namespace shell {

namespace {

int16_t round16(double v)
{
    const auto r = vb::CInt(v);
    if (r.succeeded())
        return r.value;
    return v < 0 ? INT16_MIN : INT16_MAX;
}

QString tagOf(const QWidget* w)
{
    return w->property("Tag").toString();
}

// The platform's masks of mouse events: buttons 1 left, 2 right, 4 middle; keys 1 Shift,
// 2 Ctrl, 4 Alt.
int16_t buttonMask(Qt::MouseButtons buttons)
{
    return int16_t(((buttons & Qt::LeftButton) ? 1 : 0) | ((buttons & Qt::RightButton) ? 2 : 0) |
                   ((buttons & Qt::MiddleButton) ? 4 : 0));
}

int16_t shiftMask(Qt::KeyboardModifiers modifiers)
{
    return int16_t(((modifiers & Qt::ShiftModifier) ? 1 : 0) | ((modifiers & Qt::ControlModifier) ? 2 : 0) |
                   ((modifiers & Qt::AltModifier) ? 4 : 0));
}

QSize paneMinimum(const QWidget* pane)
{
    if (!pane || pane->isHidden())
        return {0, 0};
    return pane->minimumSizeHint().expandedTo(pane->minimumSize()).expandedTo({0, 0});
}

} // namespace

Splitter::Splitter(ui::DialogService& dialogs, QWidget* parent) : QFrame(parent), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("vbuSplitter2"));
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("imgSplitter"));
    bar_->installEventFilter(this);
    ghost_ = new QWidget(this);
    ghost_->setObjectName(QStringLiteral("picSplitter"));
    ghost_->setAutoFillBackground(true);
    QPalette frame = ghost_->palette();
    frame.setColor(QPalette::Window, palette().color(QPalette::WindowText));
    ghost_->setPalette(frame);
    ghost_->hide();
    bar_->setCursor(Qt::SplitVCursor);
    // Its own surface reports the mouse moving over it, buttons or none.
    setMouseTracking(true);
    // The bar starts in the middle.
    splitterTop_ = round16(heightTwips() / 2.0);
    splitterLeft_ = round16(widthTwips() / 2.0);
}

Splitter::~Splitter()
{
    // A ghost still lent to the form (the control goes during a drag) goes with the control.
    if (ghost_ && ghost_->parentWidget() != this)
        delete ghost_.data();
}

double Splitter::twipsPerPixelX() const
{
    return vb::TwipsPerPixelX(screen());
}

double Splitter::twipsPerPixelY() const
{
    return vb::TwipsPerPixelY(screen());
}

// The control's inside: a border takes its place from the panes.
int16_t Splitter::widthTwips() const
{
    return round16(contentsRect().width() * twipsPerPixelX());
}

int16_t Splitter::heightTwips() const
{
    return round16(contentsRect().height() * twipsPerPixelY());
}

void Splitter::setBorderStyle(int16_t value)
{
    borderStyle_ = value == 0 ? 0 : 1;
    setFrameStyle(borderStyle_ == 0 ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
    Layout();
}

int Splitter::containedCount() const
{
    int count = 0;
    for (QObject* child : children()) {
        const auto* w = qobject_cast<QWidget*>(child);
        if (w && w != bar_ && w != ghost_ && !w->isWindow())
            ++count;
    }
    return count;
}

void Splitter::setStyle(int32_t style)
{
    style_ = style;
    if (style == SinglePaneLeft || style == SinglePaneRight)
        orientation_ = 1;
    else if (style == SinglePaneTop || style == SinglePaneBottom)
        orientation_ = 0;
    const int16_t w = widthTwips();
    const int16_t h = heightTwips();
    if (splitterLeft_ < minHorizontal_)
        splitterLeft_ = minHorizontal_;
    else if (w - splitterLeft_ < minHorizontal_)
        splitterLeft_ = int16_t(w - minHorizontal_);
    if (splitterTop_ < minVertical_)
        splitterTop_ = minVertical_;
    else if (h - splitterTop_ < minVertical_)
        splitterTop_ = int16_t(h - minVertical_);
    bar_->setCursor(vertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
    Layout();
}

void Splitter::setSplitterOrientation(int16_t orientation)
{
    if (orientation == 0 && (style_ == SinglePaneLeft || style_ == SinglePaneRight)) {
        dialogs_.message(tr("Cannot Set Orientation to Horizontal while the Style property is set to vbSinglePaneLeft "
                            "or vbuSinglePaneRight"),
                         ui::MsgButtons::Ok, ui::MsgIcon::None, QStringLiteral("vbuSplitter"));
        return;
    }
    if (orientation != 0 && (style_ == SinglePaneTop || style_ == SinglePaneBottom)) {
        dialogs_.message(tr("Cannot Set Orientation to Vertical while the Style property is set to vbSinglePaneTop or "
                            "vbuSinglePaneBottom"),
                         ui::MsgButtons::Ok, ui::MsgIcon::None, QStringLiteral("vbuSplitter"));
        return;
    }
    orientation_ = orientation;
    bar_->setCursor(vertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
    Layout();
}

void Splitter::choosePanes()
{
    pane0_ = nullptr;
    pane1_ = nullptr;
    QList<QWidget*> contained;
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w != bar_ && w != ghost_ && w->isWindow() == false)
            contained << w;
    }
    for (QWidget* w : contained) {
        if (tagOf(w) == QLatin1String("Pane0"))
            pane0_ = w;
        else if (tagOf(w) == QLatin1String("Pane1"))
            pane1_ = w;
    }
    int chosen = -1;
    if (!pane0_) {
        for (int i = 0; i < contained.size(); ++i) {
            if (tagOf(contained[i]) != QLatin1String("Pane1")) {
                pane0_ = contained[i];
                chosen = i;
                break;
            }
        }
    }
    if (!pane1_ && contained.size() >= 2) {
        for (int i = 0; i < contained.size(); ++i) {
            if (i != chosen && tagOf(contained[i]) != QLatin1String("Pane0")) {
                pane1_ = contained[i];
                break;
            }
        }
    }
}

void Splitter::place(QWidget* w, double left, double top, double width, double height) const
{
    // A size a pane cannot take (negative) leaves that value as it was.
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const QPoint inside = contentsRect().topLeft();
    QRect r = w->geometry();
    r.moveLeft(inside.x() + int(std::lround(left / tx)));
    r.moveTop(inside.y() + int(std::lround(top / ty)));
    if (width >= 0)
        r.setWidth(int(std::lround(width / tx)));
    if (height >= 0)
        r.setHeight(int(std::lround(height / ty)));
    w->setGeometry(r);
}

void Splitter::Layout()
{
    if (laying_)
        return;
    laying_ = true;
    const double W = widthTwips();
    const double H = heightTwips();
    double leftOffset = 0;
    double topOffset = 0;
    switch (style_) {
    case SinglePaneBottom: splitterTop_ = round16(H - splitterHeight_); break;
    case SinglePaneLeft: splitterLeft_ = 0; leftOffset = splitterWidth_; break;
    case SinglePaneRight: splitterLeft_ = round16(W - splitterWidth_); break;
    case SinglePaneTop: splitterTop_ = 0; topOffset = splitterHeight_; break;
    default: break;
    }
    choosePanes();
    if (pane0_) {
        if (vertical()) {
            const double w = style_ == SinglePaneLeft ? W - splitterWidth_ : splitterLeft_ - splitterWidth_ / 2.0;
            place(pane0_, leftOffset, topOffset, w, H);
        } else {
            const double h = style_ == SinglePaneTop ? H - splitterHeight_ : splitterTop_ - splitterHeight_ / 2.0;
            place(pane0_, leftOffset, topOffset, W, h);
        }
    }
    if (style_ == DualPane && pane1_) {
        if (vertical())
            place(pane1_, splitterLeft_ + splitterWidth_, 0, W - splitterLeft_ - splitterWidth_, H);
        else
            place(pane1_, 0, splitterTop_ + splitterHeight_, W, H - splitterTop_ - splitterHeight_);
    }
    for (QWidget* w : {bar_, ghost_.data()}) {
        if (vertical())
            place(w, splitterLeft_ - 20, 0, splitterWidth_ + 40, H);
        else
            place(w, 0, splitterTop_ - 20, W, splitterHeight_ + 40);
    }
    // The bar's mouse area lies under the panes, as a windowless control does: where it
    // reaches 20 twips into a pane, the pane takes the mouse.
    bar_->lower();
    ghost_->raise();
    laying_ = false;
    if (const QSize minimum = minimumSizeHint(); minimum != lastMinimum_) {
        lastMinimum_ = minimum;
        updateGeometry();
    }
    emit Resize();
}

QSize Splitter::minimumSizeHint() const
{
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const QSize p0 = paneMinimum(pane0_);
    const QSize p1 = style_ == DualPane ? paneMinimum(pane1_) : QSize(0, 0);
    if (style_ != DualPane) {
        if (vertical())
            return {int(std::lround(splitterWidth_ / tx)) + p0.width(), p0.height()};
        return {p0.width(), int(std::lround(splitterHeight_ / ty)) + p0.height()};
    }
    if (vertical())
        return {int(std::lround((splitterLeft_ + splitterWidth_) / tx)) + p1.width(), std::max(p0.height(), p1.height())};
    return {std::max(p0.width(), p1.width()), int(std::lround((splitterTop_ + splitterHeight_) / ty)) + p1.height()};
}

void Splitter::BarPress(const QPoint& at)
{
    dragX_ = round16(at.x() * twipsPerPixelX());
    dragY_ = round16(at.y() * twipsPerPixelY());
    dragging_ = true;
    if (style_ == DualPane) {
        ghostPos_ = vertical() ? splitterLeft_ : splitterTop_;
    } else {
        // A single-pane drag moves the control's own edge, so the ghost may have to be drawn
        // outside the control: it goes into the form's window for the drag.
        const QPoint origin = containerTwips();
        ghostPos_ = vertical() ? round16(origin.x() + splitterLeft_) : round16(origin.y() + splitterTop_);
        QWidget* holder = form();
        if (ghost_->parentWidget() != holder)
            ghost_->setParent(holder);
        placeGhostInForm();
    }
    ghost_->show();
    ghost_->raise();
}

void Splitter::BarMove(const QPoint& at)
{
    if (!dragging_)
        return;
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const double W = widthTwips();
    const double H = heightTwips();
    if (style_ != DualPane) {
        const QPoint origin = containerTwips();
        const int16_t p = vertical() ? round16(origin.x() + bar_->x() * tx + at.x() * tx - dragX_)
                                     : round16(origin.y() + bar_->y() * ty + at.y() * ty - dragY_);
        ghostPos_ = clampSinglePane(p);
        placeGhostInForm();
        return;
    }
    if (vertical()) {
        const int16_t p = round16(bar_->x() * tx + at.x() * tx - dragX_);
        const int16_t min = minHorizontal_;
        ghostPos_ = p < min ? min : (p <= W - min ? p : round16(W - min));
        ghost_->move(int(std::lround((ghostPos_ - 20) / tx)), ghost_->y());
    } else {
        const int16_t p = round16(bar_->y() * ty + at.y() * ty - dragY_);
        const int16_t min = minVertical_;
        ghostPos_ = p < min ? min : (p <= H - min ? p : round16(H - min));
        ghost_->move(ghost_->x(), int(std::lround((ghostPos_ - 20) / ty)));
    }
}

void Splitter::BarRelease()
{
    if (!dragging_)
        return;
    ghost_->hide();
    dragging_ = false;
    const double W = widthTwips();
    const double H = heightTwips();
    if (style_ == DualPane) {
        if (vertical()) {
            splitterLeft_ = std::max<int16_t>(ghostPos_, minHorizontal_);
            if (W - splitterLeft_ < minHorizontal_)
                splitterLeft_ = round16(W - minHorizontal_);
        } else {
            splitterTop_ = std::max<int16_t>(ghostPos_, minVertical_);
            if (H - splitterTop_ < minVertical_)
                splitterTop_ = round16(H - minVertical_);
        }
    } else {
        releaseSinglePane();
    }
    Layout();
}

QWidget* Splitter::form()
{
    return parentWidget() ? window() : this;
}

QPoint Splitter::containerTwips() const
{
    // A control without a container stands at the origin of its own window.
    if (!parentWidget())
        return {};
    return {round16(x() * twipsPerPixelX()), round16(y() * twipsPerPixelY())};
}

void Splitter::placeGhostInForm()
{
    // Container twips -> the form's pixels; the container may itself sit inside the form.
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const QPoint origin = containerTwips();
    QRect r;
    if (vertical())
        r = QRect(int(std::lround((ghostPos_ - 20) / tx)), int(std::lround(origin.y() / ty)),
                  int(std::lround((splitterWidth_ + 40) / tx)), height());
    else
        r = QRect(int(std::lround(origin.x() / tx)), int(std::lround((ghostPos_ - 20) / ty)), width(),
                  int(std::lround((splitterHeight_ + 40) / ty)));
    if (QWidget* container = parentWidget(); container && container != ghost_->parentWidget())
        r.moveTopLeft(container->mapTo(ghost_->parentWidget(), r.topLeft()));
    ghost_->setGeometry(r);
}

int16_t Splitter::clampSinglePane(int16_t p)
{
    const QPoint origin = containerTwips();
    const int L = origin.x();
    const int T = origin.y();
    // The control's outer size in its container.
    const int CW = round16(width() * twipsPerPixelX());
    const int CH = round16(height() * twipsPerPixelY());
    // The outer size of the form that holds the control.
    const QWidget* holder = form();
    const int FW = round16(holder->frameGeometry().width() * twipsPerPixelX());
    const int FH = round16(holder->frameGeometry().height() * twipsPerPixelY());
    switch (style_) {
    case SinglePaneLeft: return p < 0 ? 0 : (p > L + CW - minHorizontal_ ? round16(L + CW - minHorizontal_) : p);
    case SinglePaneRight:
        return p < L + minHorizontal_ ? round16(L + minHorizontal_) : (p > FW - 240 ? round16(FW - 240) : p);
    case SinglePaneTop: return p < 0 ? 0 : (p > T + CH - minVertical_ ? round16(T + CH - minVertical_) : p);
    case SinglePaneBottom:
        return p < T + minVertical_ ? round16(T + minVertical_) : (p > FH - 480 ? round16(FH - 480) : p);
    default: return p;
    }
}

void Splitter::releaseSinglePane()
{
    // The ghost's edge G becomes the control's moved edge; the opposite edge stays.
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const QPoint origin = containerTwips();
    const int G = ghostPos_;
    QRect r = geometry();
    switch (style_) {
    case SinglePaneLeft:
        splitterLeft_ = round16(G - origin.x());
        r.setLeft(int(std::lround(G / tx)));
        break;
    case SinglePaneRight:
        splitterLeft_ = round16(G - origin.x());
        r.setWidth(std::max(int(std::lround((splitterWidth_ + splitterLeft_) / tx)) + width() - contentsRect().width(), 0));
        break;
    case SinglePaneTop:
        splitterTop_ = round16(G - origin.y());
        r.setTop(int(std::lround(G / ty)));
        break;
    case SinglePaneBottom:
        splitterTop_ = round16(G - origin.y());
        r.setHeight(
            std::max(int(std::lround((splitterHeight_ + splitterTop_) / ty)) + height() - contentsRect().height(), 0));
        break;
    default: break;
    }
    // Back into the control's own window before the layout places it along the bar again.
    if (ghost_->parentWidget() != this) {
        ghost_->setParent(this);
        ghost_->hide();
    }
    if (parentWidget())
        setGeometry(r);
}

void Splitter::Refresh()
{
    repaint();
    Layout();
}

void Splitter::Size(float Width, float Height)
{
    resize(int(std::lround(Width / twipsPerPixelX())), int(std::lround(Height / twipsPerPixelY())));
}

bool Splitter::onSurface(const QMouseEvent& event) const
{
    // Events the panes and the bar do not take come on here; only those over neither count.
    return rect().contains(event.position().toPoint()) && !childAt(event.position().toPoint());
}

QPointF Splitter::twipsAt(const QMouseEvent& event) const
{
    return {event.position().x() * twipsPerPixelX(), event.position().y() * twipsPerPixelY()};
}

void Splitter::mousePressEvent(QMouseEvent* event)
{
    if (!onSurface(*event)) {
        QFrame::mousePressEvent(event);
        return;
    }
    surfacePressed_ = true;
    doubleClicked_ = false;
    const QPointF at = twipsAt(*event);
    emit MouseDown(buttonMask(event->button()), shiftMask(event->modifiers()), float(at.x()), float(at.y()));
}

void Splitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!surfacePressed_ && !onSurface(*event)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPointF at = twipsAt(*event);
    emit MouseMove(buttonMask(event->buttons()), shiftMask(event->modifiers()), float(at.x()), float(at.y()));
}

void Splitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (!surfacePressed_) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    surfacePressed_ = false;
    const QPointF at = twipsAt(*event);
    emit MouseUp(buttonMask(event->button()), shiftMask(event->modifiers()), float(at.x()), float(at.y()));
    if (!doubleClicked_ && onSurface(*event))
        emit Click();
    doubleClicked_ = false;
}

void Splitter::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!onSurface(*event)) {
        QFrame::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of a double click.
    surfacePressed_ = true;
    doubleClicked_ = true;
    emit DblClick();
}

void Splitter::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    emit Resize();
    Layout();
}

void Splitter::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Controls placed in the splitter or taken out of it are laid out at the next paint; the
    // bar's own children (the ghost lent to the form during a drag) do not count.
    if (const int count = containedCount(); count != paintedCount_) {
        paintedCount_ = count;
        Layout();
    }
}

bool Splitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bar_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: BarPress(static_cast<QMouseEvent*>(event)->position().toPoint()); return true;
        case QEvent::MouseMove: BarMove(static_cast<QMouseEvent*>(event)->position().toPoint()); return true;
        case QEvent::MouseButtonRelease: BarRelease(); return true;
        default: break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace shell
