/*
 * Builds a small modal box with a looping bar and a Cancel button, laid out in twips that are
 * turned into pixels for the owner's screen, or the primary one without an owner. The box only
 * reports: Cancel emits a signal, and nothing here closes the box. Once watchLateTiles has been
 * called, a timer asks its callback for a count, and showLate switches the extra line and the
 * height to match.
 */
#include "imagewindow/OpenProgress.h"

#include <cmath>

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "platform/ui/VbConvert.h"

namespace imagewindow {

namespace {

int toPixels(double twips, double twipsPerPixel)
{
    return int(std::lround(vb::TwipsToPixels(twips, twipsPerPixel)));
}

} // namespace

OpenProgress::OpenProgress(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QString::fromLatin1(kFormName));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowModality(Qt::ApplicationModal);
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const double tx = vb::TwipsPerPixelX(screen);
    const double ty = vb::TwipsPerPixelY(screen);
    setFixedSize(toPixels(5790, tx), toPixels(780, ty));
    // The size without the late line; showLate returns to it and takes the width and lower margin
    // from it.
    smallSize_ = size();

    setAutoFillBackground(true);
    QPalette info = palette();
    info.setColor(QPalette::Window, info.color(QPalette::ToolTipBase));
    setPalette(info);

    // A progress bar without a range loops by itself.
    aniBusy = new QProgressBar(this);
    aniBusy->setObjectName(QStringLiteral("aniBusy"));
    aniBusy->setRange(0, 0);
    aniBusy->setTextVisible(false);
    aniBusy->setGeometry(toPixels(2280, tx), toPixels(315, ty), toPixels(1230, tx), toPixels(150, ty));

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(toPixels(4320, tx), toPixels(210, ty), toPixels(1230, tx), toPixels(360, ty));
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        cmdCancel->setEnabled(false); // once is enough: the open ends as soon as its read does
        emit cancelled();
    });

    lblLate = new QLabel(QString::fromLatin1(kLateText), this);
    lblLate->setObjectName(QStringLiteral("lblLate"));
    lblLate->setGeometry(toPixels(120, tx), toPixels(660, ty), toPixels(5550, tx), toPixels(300, ty));
    lblLate->hide();
}

void OpenProgress::watchLateTiles(std::function<int()> lateTiles)
{
    // Dropping the old connection lets a second call replace the callback instead of adding one.
    // The callback is kept by copy, so what it refers to must live as long as the polling.
    lateTimer_.disconnect();
    connect(&lateTimer_, &QTimer::timeout, this, [this, lateTiles] { showLate(lateTiles() > 0); });
    lateTimer_.start(kLatePollMs);
}

void OpenProgress::showLate(bool late)
{
    if (late == lblLate->isVisible())
        return;
    lblLate->setVisible(late);
    // The line below the bar and the button; the box keeps its place.
    setFixedSize(late ? QSize(smallSize_.width(), lblLate->geometry().bottom() + smallSize_.height() / 4)
                      : smallSize_);
}

QPoint OpenProgress::centredPosition(const QRect& frame, const QSize& box)
{
    return {frame.left() + frame.width() / 2 - box.width() / 2, frame.top() + frame.height() / 2 - box.height() / 2};
}

void OpenProgress::centreOn(const QWidget& frame)
{
    move(centredPosition(frame.frameGeometry(), frameGeometry().size()));
}

} // namespace imagewindow
