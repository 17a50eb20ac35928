#include "shell/BalloonToolTip.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

namespace shell {

namespace {

// Where a tip that pops up by itself stands below the mouse pointer (a rectangle; a balloon's
// stem points at the pointer itself).
constexpr int kBelowPointer = 20;
// The factory's tips: the platform's delays for a tip that pops up by itself.
constexpr int kFactoryDelayMs = 500;
constexpr int kFactoryVisibleMs = 5000;
constexpr int kFactoryTextWidth = 80;
constexpr const char* kFactoryTipProperty = "lucivueFactoryTip";

QString withLineBreaks(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

} // namespace

QColor ColorFromBgr(int32_t value, const QColor& systemDefault)
{
    if (uint32_t(value) & 0x80000000u)
        return systemDefault;
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// ---- TipWindow ----

TipWindow::TipWindow(QWidget* owner, bool balloon)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), balloon_(balloon)
{
    setObjectName(QStringLiteral("tooltips_class32"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setPalette(QToolTip::palette());
    auto* layout = new QVBoxLayout(this);
    if (balloon_)
        layout->setContentsMargins(8, 6 + kStemHeight, 8, 6);
    else
        layout->setContentsMargins(4, 3, 4, 3);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* titleRow = new QHBoxLayout;
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("icon"));
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    titleRow->addWidget(icon_);
    titleRow->addWidget(title_, 1);
    layout->addLayout(titleRow);
    layout->addWidget(text_);
    icon_->hide();
    title_->hide();
}

void TipWindow::setText(const QString& text)
{
    text_->setText(withLineBreaks(text));
    fitText();
}

void TipWindow::setMaxTextWidth(int pixels)
{
    maxTextWidth_ = pixels;
    fitText();
}

void TipWindow::fitText()
{
    if (maxTextWidth_ <= 0) {
        text_->setWordWrap(false);
        text_->setMinimumWidth(0);
        text_->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    const QFontMetrics metrics(text_->font());
    int widest = 0;
    int longestWord = 0;
    for (const QString& line : text_->text().split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
        for (const QString& word : line.split(u' ', Qt::SkipEmptyParts))
            longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    }
    const int width = std::min(widest, std::max(maxTextWidth_, longestWord));
    text_->setWordWrap(width < widest);
    text_->setFixedWidth(std::max(width, 1));
}

QPainterPath TipWindow::outline() const
{
    QPainterPath path;
    if (!balloon_) {
        path.addRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        return path;
    }
    const QRectF body = QRectF(0.5, kStemHeight + 0.5, width() - 1.0, height() - kStemHeight - 1.0);
    path.addRoundedRect(body, 6, 6);
    QPainterPath stem;
    const double x = std::clamp(stemX_, 8, std::max(8, width() - 8));
    stem.moveTo(x, 0.5);
    stem.lineTo(x - 7, kStemHeight + 1.5);
    stem.lineTo(x + 7, kStemHeight + 1.5);
    stem.closeSubpath();
    return path.united(stem);
}

void TipWindow::showAt(const QPoint& anchor, bool centred)
{
    adjustSize();
    stemX_ = centred ? width() / 2 : 16;
    QPoint topLeft = anchor - QPoint(balloon_ || centred ? stemX_ : 0, 0);
    if (!balloon_ && centred)
        topLeft.rx() = anchor.x() - width() / 2;
    // Kept on the screen it is shown on.
    if (const QScreen* screen = QGuiApplication::screenAt(anchor)) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
    }
    move(topLeft);
    resizeEvent(nullptr);
    show();
    raise();
    update();
}

void TipWindow::resizeEvent(QResizeEvent* event)
{
    if (event)
        QWidget::resizeEvent(event);
    if (balloon_)
        setMask(QRegion(outline().toFillPolygon().toPolygon()));
    else
        clearMask();
}

void TipWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawPath(path);
}

// ---- TipPopup ----

TipPopup::TipPopup(QWidget* tool, TipWindow* tip, const QRect& area, bool centred, bool always, int delayMs,
                   int visibleMs)
    : QObject(tip), tool_(tool), tip_(tip), area_(area), centred_(centred), always_(always)
{
    delay_.setSingleShot(true);
    delay_.setInterval(delayMs);
    visible_.setSingleShot(true);
    visible_.setInterval(visibleMs);
    connect(&delay_, &QTimer::timeout, this, &TipPopup::popUp);
    connect(&visible_, &QTimer::timeout, this, &TipPopup::takeDown);
    // Hover events come with every move of the mouse over the tool, also when it does not
    // track the mouse itself.
    tool->setAttribute(Qt::WA_Hover);
    tool->installEventFilter(this);
}

TipPopup::~TipPopup()
{
    if (tool_)
        tool_->removeEventFilter(this);
}

QRect TipPopup::area() const
{
    return area_.isNull() && tool_ ? tool_->rect() : area_;
}

void TipPopup::popUp()
{
    if (!tool_ || !tip_)
        return;
    if (!always_ && !tool_->isActiveWindow())
        return;
    const QRect a = area();
    QPoint anchor;
    if (centred_)
        anchor = tool_->mapToGlobal(QPoint(a.left() + a.width() / 2, a.bottom() + 1));
    else
        anchor = restAt_ + QPoint(0, tip_->isBalloon() ? 0 : kBelowPointer);
    tip_->showAt(anchor, centred_);
    popped_ = true;
    visible_.start();
}

void TipPopup::takeDown()
{
    delay_.stop();
    visible_.stop();
    if (tip_)
        tip_->hide();
}

bool TipPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != tool_ || !tip_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QPoint at = static_cast<QHoverEvent*>(event)->position().toPoint();
        if (!area().contains(at)) {
            takeDown();
            popped_ = false;
        } else if (!popped_ && !tip_->isVisible()) {
            // Every move starts the wait again: the tip comes once the mouse rests.
            restAt_ = tool_->mapToGlobal(at);
            delay_.start();
        }
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
    case QEvent::Hide:
        takeDown();
        popped_ = false;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        takeDown();
        break;
    case QEvent::ToolTip:
        // This tip stands in for the tool's own: one tip at a time.
        return true;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- ToolTipFactory ----

TipWindow* ToolTipFactory::tipOf(const QWidget* target)
{
    if (!target)
        return nullptr;
    for (TipWindow* tip : target->window()->findChildren<TipWindow*>(QString(), Qt::FindDirectChildrenOnly))
        if (tip->property(kFactoryTipProperty).value<QObject*>() == target)
            return tip;
    return nullptr;
}

void ToolTipFactory::AssignToolTip(QWidget* target, const QString& message) const
{
    if (!target)
        return;
    // One tip per control: a later text replaces the earlier tip.
    delete tipOf(target);
    // The tip belongs to the control's window, not to the control: a control's own looks (a style
    // sheet that paints a colour button) would otherwise reach the tip too. It goes with the control.
    auto* tip = new TipWindow(target->window(), true);
    tip->setProperty(kFactoryTipProperty, QVariant::fromValue(static_cast<QObject*>(target)));
    QObject::connect(target, &QObject::destroyed, tip, [tip] { delete tip; });
    QPalette colours = tip->palette();
    colours.setColor(QPalette::Window, ColorFromBgr(BackColor, QColor(255, 255, 225)));
    // The text colour goes to the tip as it is, not looked up as a system colour: its low three
    // bytes are the colour, so the default (the button-face code 0x8000000F) writes near-black on
    // the pale yellow tip, not button-face grey that could hardly be read.
    colours.setColor(QPalette::WindowText, QColor(ForeColor & 0xFF, (ForeColor >> 8) & 0xFF, (ForeColor >> 16) & 0xFF));
    tip->setPalette(colours);
    tip->setText(message);
    tip->setMaxTextWidth(kFactoryTextWidth);
    // The tip belongs to the control's area as it is now, also while its window is inactive.
    new TipPopup(target, tip, target->rect(), true, true, kFactoryDelayMs, kFactoryVisibleMs);
}

// ---- cBalloonToolTip ----

cBalloonToolTip::cBalloonToolTip() = default;

cBalloonToolTip::~cBalloonToolTip()
{
    Destroy();
}

void cBalloonToolTip::setIcon(int32_t icon)
{
    icon_ = icon;
    if (tip_ && !title_.isEmpty() && icon != 0)
        applyTitle();
}

void cBalloonToolTip::setTitle(const QString& title)
{
    title_ = title;
    if (tip_ && !title.isEmpty() && icon_ != 0)
        applyTitle();
}

void cBalloonToolTip::setForeColor(int32_t color)
{
    foreColor_ = color;
    if (tip_)
        applyColor(QPalette::WindowText, color);
}

void cBalloonToolTip::setBackColor(int32_t color)
{
    backColor_ = color;
    if (tip_)
        applyColor(QPalette::Window, color);
}

void cBalloonToolTip::setTipText(const QString& text)
{
    text_ = text;
    if (tip_) {
        tip_->setText(text);
        tip_->adjustSize();
    }
}

void cBalloonToolTip::applyTitle()
{
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    if (icon_ == 2)
        pixmap = QStyle::SP_MessageBoxWarning;
    else if (icon_ == 3)
        pixmap = QStyle::SP_MessageBoxCritical;
    tip_->titleLabel()->setText(title_);
    tip_->titleLabel()->setVisible(!title_.isEmpty());
    // The icon stands before the title, inside the tip (a frameless tip shows no window icon).
    if (icon_ != 0) {
        const int side = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
        tip_->iconLabel()->setPixmap(QApplication::style()->standardIcon(pixmap).pixmap(side, side));
    }
    tip_->iconLabel()->setVisible(icon_ != 0);
    tip_->adjustSize();
}

void cBalloonToolTip::applyColor(QPalette::ColorRole role, int32_t value)
{
    // Set on an existing tip, a colour is sent as it is: 0 is black.
    QPalette p = tip_->palette();
    p.setColor(role, ColorFromBgr(value, p.color(role)));
    tip_->setPalette(p);
}

void cBalloonToolTip::CreateToolTip(QWidget* parent)
{
    Destroy();
    parent_ = parent;
    tip_ = new TipWindow(parent, Style == 1);
    // An on-demand tip that is not centred lets the mouse through to the window below.
    tip_->setAttribute(Qt::WA_TransparentForMouseEvents, PopupOnDemand && !Centered);
    tip_->setText(text_);
    if (!title_.isEmpty() || icon_ != 0)
        applyTitle();
    // At creation 0 leaves the platform's colour.
    if (foreColor_ != 0)
        applyColor(QPalette::WindowText, foreColor_);
    if (backColor_ != 0)
        applyColor(QPalette::Window, backColor_);
    // A tip that pops up by itself belongs to the whole parent window, as it stands, and only
    // while that window is active.
    if (!PopupOnDemand && parent)
        new TipPopup(parent, tip_, QRect(), Centered, false, DelayTime, VisibleTime); // owned by the tip
}

void cBalloonToolTip::Show(int32_t x, int32_t y)
{
    if (!tip_ || !parent_)
        return;
    tip_->showAt(parent_->mapToGlobal(QPoint(x, y)), Centered);
}

void cBalloonToolTip::Destroy()
{
    delete tip_.data(); // with its popup
    tip_ = nullptr;
}

bool cBalloonToolTip::iconShown() const
{
    return tip_ && !tip_->iconLabel()->isHidden() && !tip_->iconLabel()->pixmap().isNull();
}

QString cBalloonToolTip::shownTitle() const
{
    return tip_ ? tip_->titleLabel()->text() : QString();
}

QString cBalloonToolTip::shownText() const
{
    return tip_ ? tip_->textLabel()->text() : QString();
}

} // namespace shell
