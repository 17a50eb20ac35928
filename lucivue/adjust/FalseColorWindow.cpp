/*
 * Lets the user pick a false-colour hue by slider or preset button and passes it, with the on/off
 * state, to the active image window. Slider position and hue mirror each other: position = 255 -
 * hue. SelectHue carries a hue change through to currentHue_, the slider, the frame's options and
 * the image. UpdateState runs the other way, from the image's control to the form, at construction
 * and when the window is activated. ready_ keeps the form from changing the image while it is
 * being built.
 */
#include "adjust/FalseColorWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "adjust/WindowPlacement.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellUtils.h"

namespace adjust {

namespace {

constexpr const char* kSection = "FalseColor";

// The packed colour holds red in its lowest byte, then green, then blue, so 0x0080FF splits into
// red 255, green 128, blue 0.
QColor colourOf(int32_t rgb)
{
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The colour band under the slider: position x lies under hue 255 - x.
QPixmap colourBand(int height)
{
    QImage band(256, height, QImage::Format_RGB32);
    QPainter painter(&band);
    for (int x = 0; x < 256; ++x) {
        painter.setPen(colourOf(shell::HSVtoRGB(255 - x, 255, 255)));
        painter.drawLine(x, 0, x, height - 1);
    }
    return QPixmap::fromImage(band);
}

} // namespace

FalseColorWindow::FalseColorWindow(mainframe::MainFrame& frame) : ToolDialog(&frame), frame_(frame)
{
    ready_ = false;
    setObjectName(QStringLiteral("frmFalseColor"));
    setWindowTitle(tr("False Color Image"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing deletes the object, which clears the host's QPointer, so the next show builds a new
    // window. unloadWindow switches this off first because it deletes the window itself.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    sldWavelength = new QSlider(Qt::Horizontal, this);
    sldWavelength->setObjectName(QStringLiteral("sldWavelength"));
    sldWavelength->setRange(0, 255);
    sldWavelength->setSingleStep(5);
    sldWavelength->setPageStep(10);
    sldWavelength->setTickInterval(32);
    sldWavelength->setTickPosition(QSlider::TicksBelow);
    // Position 255 stands for hue 0, the starting currentHue_. It is set before valueChanged is
    // connected, so nothing is sent.
    sldWavelength->setValue(255);
    sldWavelength->setFixedWidth(256);
    layout->addWidget(sldWavelength);
    picBand = new QLabel(this);
    picBand->setObjectName(QStringLiteral("picBand"));
    picBand->setPixmap(colourBand(12));
    layout->addWidget(picBand);

    static const QColor buttonColours[8] = {QColor(255, 0, 0),   QColor(255, 0, 255), QColor(128, 0, 255),
                                            QColor(0, 0, 255),   QColor(0, 255, 255), QColor(0, 255, 0),
                                            QColor(255, 255, 0), QColor(255, 128, 0)};
    auto* buttons = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("cmdHue_%1").arg(i));
        button->setFixedSize(28, 20);
        button->setAutoDefault(false);
        button->setStyleSheet(QStringLiteral("background-color: %1;").arg(buttonColours[i].name()));
        buttons->addWidget(button, 0, i);
        cmdHue[size_t(i)] = button;
        connect(button, &QPushButton::clicked, this, [this, i] { SelectHue(kPresetHues[size_t(i)]); });
    }
    layout->addLayout(buttons);
    chkEnable = new QCheckBox(tr("Enable"), this);
    chkEnable->setObjectName(QStringLiteral("chkEnable"));
    QFont bold = chkEnable->font();
    bold.setBold(true);
    chkEnable->setFont(bold);
    layout->addWidget(chkEnable);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(sldWavelength, &QSlider::valueChanged, this, [this](int value) {
        // A position set by SelectHue itself already shows the current hue.
        if (255 - value != currentHue_)
            SelectHue(int16_t(255 - value));
    });
    connect(chkEnable, &QCheckBox::toggled, this, [this](bool checked) {
        imagewindow::ImageWindow* window = frame_.ActiveForm();
        if (window && ready_)
            window->UpdateFalseColor(checked, currentHue_);
    });

    adjustSize();
    // Turns 100 twips into pixels for the fallback place: at 15 twips per pixel, 6.67 rounds to 7.
    const double tppY = vb::TwipsPerPixelY(frame_.screen());
    const QRect main = frame_.frameGeometry();
    const QPoint fallback(main.x() + main.width() - frameGeometry().width() - 100,
                          main.y() + int(std::lround(100 / tppY)));
    RestorePosition(frame_, *this, QString::fromLatin1(kSection), QStringLiteral("WindowLeft"),
                    QStringLiteral("WindowTop"), fallback);
    // ready_ is still false, so SelectHue returns at once and the toggled handler sends nothing.
    UpdateState();
    ready_ = true;
}

void FalseColorWindow::UpdateState()
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    pindral::CPindric& control = window->control();
    // A hue of -1 is replaced by the one kept in the options, which SelectHue updates, so an image
    // without a hue starts with the last one chosen.
    if (control.FalseHue() == -1) {
        int32_t hue = frame_.options.CurrentHue;
        control.setFalseHue(hue);
        return;
    }
    SelectHue(int16_t(control.FalseHue()));
    // The tick comes after SelectHue because a changed tick fires toggled, which sends currentHue_
    // along with it.
    chkEnable->setChecked(control.FalseColor());
}

void FalseColorWindow::SelectHue(int16_t hue)
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window || !ready_)
        return;
    // Set before the slider moves, since setValue calls the valueChanged handler at once. For hue
    // 80 the slider goes to 175, the handler finds 255 - 175 equal to currentHue_ and does not
    // call back into SelectHue.
    currentHue_ = hue;
    sldWavelength->setValue(255 - hue);
    frame_.options.CurrentHue = hue;
    window->UpdateFalseColor(window->control().FalseColor(), hue);
}

// Another image window may have become active since this window last had the focus, so its hue and
// state are read again.
bool FalseColorWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && ready_)
        UpdateState();
    return ToolDialog::event(event);
}

void FalseColorWindow::closeEvent(QCloseEvent* event)
{
    SavePosition(frame_, *this, QString::fromLatin1(kSection), QStringLiteral("WindowLeft"),
                 QStringLiteral("WindowTop"));
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuImageFalseColor")))
        item->setChecked(false);
    ToolDialog::closeEvent(event);
}

} // namespace adjust
