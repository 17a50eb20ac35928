#include "annotations/CalcScoresBox.h"

#include <cmath>

#include <QLabel>
#include <QScreen>

#include "mainframe/MainState.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellUtils.h"

namespace annotationwindows {

namespace {

QLabel* boldLabel(QWidget* parent, const char* name, const QString& text, const QRect& twips, double tppX, double tppY)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    label->setFont(font);
    label->setGeometry(int(std::lround(twips.x() / tppX)), int(std::lround(twips.y() / tppY)),
                       int(std::lround(twips.width() / tppX)), int(std::lround(twips.height() / tppY)));
    return label;
}

} // namespace

CalcScoresBox::CalcScoresBox(mainframe::MainState& state, QWidget* owner)
    : QFrame(owner, Qt::Tool | Qt::FramelessWindowHint), state_(state)
{
    setObjectName(QString::fromLatin1(kFormName));
    // Without a title bar the window manager draws no border: the box draws its own line.
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    const QScreen* s = screen();
    const double tppX = vb::TwipsPerPixelX(s);
    const double tppY = vb::TwipsPerPixelY(s);
    setFixedSize(int(std::lround(3240 / tppX)), int(std::lround(1665 / tppY)));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xC0, 0xFF, 0xC0));
    setPalette(p);
    Label1 = boldLabel(this, "Label1", tr("Calculating Slide Score"), QRect(360, 360, 2415, 375), tppX, tppY);
    Label1->setAlignment(Qt::AlignCenter);
    LabelPleaseWait = boldLabel(this, "LabelPleaseWait", tr("Please Wait."), QRect(960, 960, 1815, 375), tppX, tppY);

    state_.bSlideScoreRunning = true;
    shell::FitFormToScreen(this);
    Timer1.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, &CalcScoresBox::Timer1_Timer);
    Timer1.start();
    dots_ = 1;
}

CalcScoresBox::~CalcScoresBox()
{
    state_.bSlideScoreRunning = false;
    Timer1.stop();
}

void CalcScoresBox::Timer1_Timer()
{
    dots_ = dots_ >= 4 ? 1 : int16_t(dots_ + 1);
    LabelPleaseWait->setText(tr("Please Wait") + QString(dots_, QChar(u'.')));
}

} // namespace annotationwindows
