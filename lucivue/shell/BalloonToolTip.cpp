#include "shell/BalloonToolTip.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace shell {

QColor ColorFromBgr(int32_t value, const QColor& systemDefault)
{
    if (uint32_t(value) & 0x80000000u)
        return systemDefault;
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void ToolTipFactory::AssignToolTip(QWidget* target, const QString& message) const
{
    if (!target)
        return;
    const QColor back = ColorFromBgr(BackColor, QColor(255, 255, 225));
    // The text colour goes to the tip as it is, not looked up as a system colour: its low three
    // bytes are the colour, so the default (the button-face code 0x8000000F) writes near-black on
    // the pale yellow tip, not button-face grey that could hardly be read.
    const QColor fore(ForeColor & 0xFF, (ForeColor >> 8) & 0xFF, (ForeColor >> 16) & 0xFF);
    // The colours go with the tip's own text, not the control's style sheet, which the control's
    // owner may replace (the colour buttons repaint themselves that way). Rich text keeps the
    // lines (CR LF, CR or LF) and wraps them at 80 pixels.
    QString lines = message;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    target->setToolTip(QStringLiteral("<table cellpadding='3' style='background-color:%1; color:%2'><tr><td "
                                      "style='max-width:80px; white-space:pre-wrap'>")
                           .arg(back.name(), fore.name()) +
                       lines.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                       QStringLiteral("</td></tr></table>"));
}

cBalloonToolTip::cBalloonToolTip()
{
    delay_.setSingleShot(true);
    visible_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, [this] {
        if (tip_ && parent_) {
            tip_->move(parent_->mapToGlobal(QPoint(0, parent_->height())));
            tip_->show();
            visible_.start();
        }
    });
    connect(&visible_, &QTimer::timeout, this, [this] {
        if (tip_)
            tip_->hide();
    });
}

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
    if (tip_)
        textLabel_->setText(text);
}

void cBalloonToolTip::applyTitle()
{
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    if (icon_ == 2)
        pixmap = QStyle::SP_MessageBoxWarning;
    else if (icon_ == 3)
        pixmap = QStyle::SP_MessageBoxCritical;
    titleLabel_->setText(title_);
    titleLabel_->setVisible(!title_.isEmpty());
    // The icon stands before the title, inside the tip (a frameless tip shows no window icon).
    if (icon_ != 0) {
        const int side = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
        iconLabel_->setPixmap(QApplication::style()->standardIcon(pixmap).pixmap(side, side));
    }
    iconLabel_->setVisible(icon_ != 0);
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
    tip_ = new QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint);
    tip_->setObjectName(QStringLiteral("tooltips_class32"));
    tip_->setAutoFillBackground(true);
    tip_->setAttribute(Qt::WA_TransparentForMouseEvents, PopupOnDemand && !Centered);
    auto* layout = new QVBoxLayout(tip_);
    auto* titleRow = new QHBoxLayout;
    iconLabel_ = new QLabel(tip_);
    iconLabel_->setObjectName(QStringLiteral("icon"));
    titleLabel_ = new QLabel(tip_);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    textLabel_ = new QLabel(text_, tip_);
    titleRow->addWidget(iconLabel_);
    titleRow->addWidget(titleLabel_, 1);
    layout->addLayout(titleRow);
    layout->addWidget(textLabel_);
    iconLabel_->hide();
    titleLabel_->hide();
    if (!title_.isEmpty() || icon_ != 0)
        applyTitle();
    // At creation 0 leaves the platform's colour.
    if (foreColor_ != 0)
        applyColor(QPalette::WindowText, foreColor_);
    if (backColor_ != 0)
        applyColor(QPalette::Window, backColor_);
    visible_.setInterval(VisibleTime);
    delay_.setInterval(DelayTime);
    if (!PopupOnDemand && parent)
        parent->installEventFilter(this);
}

void cBalloonToolTip::Show(int32_t x, int32_t y)
{
    if (!tip_ || !parent_)
        return;
    tip_->adjustSize();
    QPoint at = parent_->mapToGlobal(QPoint(x, y));
    if (Centered)
        at.rx() -= tip_->width() / 2;
    tip_->move(at);
    tip_->show();
}

void cBalloonToolTip::Destroy()
{
    delay_.stop();
    visible_.stop();
    if (parent_)
        parent_->removeEventFilter(this);
    delete tip_.data();
    tip_ = nullptr;
    iconLabel_ = nullptr;
    titleLabel_ = nullptr;
    textLabel_ = nullptr;
}

bool cBalloonToolTip::iconShown() const
{
    return tip_ && iconLabel_ && !iconLabel_->isHidden() && !iconLabel_->pixmap().isNull();
}

QString cBalloonToolTip::shownTitle() const
{
    return tip_ && titleLabel_ ? titleLabel_->text() : QString();
}

QString cBalloonToolTip::shownText() const
{
    return tip_ && textLabel_ ? textLabel_->text() : QString();
}

bool cBalloonToolTip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent_ && tip_) {
        if (event->type() == QEvent::Enter)
            delay_.start();
        else if (event->type() == QEvent::Leave) {
            delay_.stop();
            visible_.stop();
            tip_->hide();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace shell
