/*
 * Shows a tool window with a row of exclusive buttons, one for each rotation or flip, and applies
 * the chosen one to the active image window. The form is built on the first show and given up on
 * close, so the methods that use it first test form_ and do nothing while it is not loaded. User
 * clicks and selectIndex both end in ButtonTransform_Click, which sets the transform and brings
 * the film strip, the caption, Tandrel and the tracker into line. In the other direction,
 * UpdateButtons takes the transform from the active image and checks the matching button.
 */
#include "imagewindow/RotateWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFont>
#include <QMdiArea>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QTransform>
#include <QWidget>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/MainSettings.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"

namespace imagewindow {

namespace {

const QString kSection = QStringLiteral("Rotate");
const QString kLeftKey = QStringLiteral("RotateWindowLeft");
const QString kTopKey = QStringLiteral("RotateWindowTop");
constexpr double kClientWidth = 5745; // twips
constexpr double kClientHeight = 615;
constexpr double kButtonWidth = 675;
constexpr double kButtonStep = 720;

// The index is the transform number, shared with kNames, kAngles and the button ids, so the order
// must agree in all of them. The entries from 4 on are flips, which the tests for k >= 4 rely on.
const char* const kToolTips[RotateWindow::kButtonCount] = {
    "Rotate 0 degrees",
    "Rotate 90 degrees right",
    "Rotate 180 degrees",
    "Rotate 90 degrees left",
    "Flip vertically",
    "Rotate 90 degrees right and flip vertically",
    "Flip horizontally",
    "Rotate 90 degrees left and flip vertically",
};

const char* const kNames[RotateWindow::kButtonCount] = {
    "0 Degrees",          "90 Degrees Right",             "180 Degrees",          "90 Degrees Left",
    "Flipped Vertically", "90 Degrees Right and Flipped", "Flipped Horizontally", "90 Degrees Left and Flipped",
};

// The button's picture: a letter "F" shown the way the transform shows the image.
QIcon transformIcon(int index, int side)
{
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QTransform t;
    // Operations added later act on the drawing first: the letter is flipped, then turned, then
    // moved to the centre. For index 5 the flip takes the top of the F to the bottom, and the
    // clockwise quarter turn takes it to the left.
    t.translate(side / 2.0, side / 2.0);
    static const int kAngles[RotateWindow::kButtonCount] = {0, 90, 180, -90, 0, 90, 0, -90};
    t.rotate(kAngles[index]);
    if (index == 4 || index == 5 || index == 7)
        t.scale(1, -1);
    else if (index == 6)
        t.scale(-1, 1);
    painter.setTransform(t);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(8, side * 2 / 3));
    painter.setFont(font);
    painter.setPen(Qt::darkBlue);
    painter.drawText(QRectF(-side / 2.0, -side / 2.0, side, side), Qt::AlignCenter, QStringLiteral("F"));
    return QIcon(QPixmap::fromImage(picture));
}

} // namespace

// The window itself: closing it by its title bar unloads it.
class RotateForm : public QWidget {
public:
    RotateForm(RotateWindow& owner, QWidget* parent) : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint |
                                                                           Qt::WindowTitleHint |
                                                                           Qt::WindowCloseButtonHint),
                                                       owner_(owner)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        owner_.formClosed();
    }

private:
    RotateWindow& owner_;
};

RotateWindow::RotateWindow(mainframe::MainFrame& frame) : frame_(frame) {}

RotateWindow::~RotateWindow()
{
    // The form's parent is the frame, so without this it could outlive the owner that its
    // closeEvent calls. After formClosed the pointer is null and delete does nothing.
    delete form_.data();
}

QString RotateWindow::TransformName(int index)
{
    if (index < 0 || index >= kButtonCount)
        return {};
    return QString::fromLatin1(kNames[index]);
}

QSize RotateWindow::TilePictureSize(int k, int32_t imageWidth, int32_t imageHeight)
{
    int32_t w = imageWidth;
    int32_t h = imageHeight;
    // Odd transforms include a quarter turn, so the sides change places. An image of 4000 x 3000
    // gives 100 x 75 for k = 0 and 100 x 133 for k = 1; a side of 0 or less gives an invalid
    // QSize.
    if (k % 2 == 1)
        std::swap(w, h);
    if (w <= 0 || h <= 0)
        return {};
    return {100, int(std::nearbyint(100.0 * h / w))};
}

QToolButton* RotateWindow::ButtonTransform(int index) const
{
    if (!form_ || index < 0 || index >= kButtonCount)
        return nullptr;
    return buttons_[size_t(index)];
}

int RotateWindow::selectedIndex() const
{
    return group_ && form_ ? group_->checkedId() : -1;
}

QString RotateWindow::caption() const
{
    return form_ ? form_->windowTitle() : QString();
}

void RotateWindow::show()
{
    if (!form_)
        Load();
    form_->show();
}

void RotateWindow::Load()
{
    lastIndex_ = 0;
    bFlipped_ = false;
    auto* form = new RotateForm(*this, &frame_);
    form_ = form;
    form->setObjectName(QStringLiteral("frmRotate"));
    form->setWindowTitle(QObject::tr("Rotate Image"));
    const shell::TwipsPlacer t(&frame_);
    form->setFixedSize(t.px(kClientWidth), t.py(kClientHeight));

    group_ = new QButtonGroup(form);
    group_->setExclusive(true);
    for (int k = 0; k < kButtonCount; ++k) {
        auto* button = new QToolButton(form);
        button->setObjectName(QStringLiteral("ButtonTransform_%1").arg(k));
        button->setCheckable(true);
        button->setToolTip(QObject::tr(kToolTips[k]));
        button->setAutoRaise(false);
        t.place(button, kButtonStep * k, 0, kButtonWidth, kClientHeight);
        const int side = std::max(8, std::min(button->width(), button->height()) - 8);
        button->setIconSize(QSize(side, side));
        button->setIcon(transformIcon(k, side));
        button->setEnabled(false);
        group_->addButton(button, k);
        buttons_[size_t(k)] = button;
    }
    buttons_[0]->setChecked(true);
    QObject::connect(group_, &QButtonGroup::idClicked, form, [this](int k) { ButtonTransform_Click(k); });

    // Left and Top in twips: the saved place, else the right edge 100 pixels inside the frame's
    // right edge and 100 twips below its top.
    const QScreen* screen = frame_.screen();
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    const QRect main = frame_.frameGeometry();
    const QPointF fallback = shell::PlacementDefault(
        shell::PlacementRule::RightTop,
        QRectF(main.x() * tppX, main.y() * tppY, main.width() * tppX, main.height() * tppY),
        QSizeF(form->frameGeometry().width() * tppX, form->frameGeometry().height() * tppY), tppX);
    shell::Settings& settings = frame_.settings();
    // The computed place is passed as the default and is also used when the read fails.
    const com::Result<float> left = settings.ReadSingle(kSection, kLeftKey, float(fallback.x()));
    const com::Result<float> top = settings.ReadSingle(kSection, kTopKey, float(fallback.y()));
    const double leftTwips = left.failed() ? fallback.x() : left.value;
    const double topTwips = top.failed() ? fallback.y() : top.value;
    form->move(int(std::lround(leftTwips / tppX)), int(std::lround(topTwips / tppY)));
    shell::FitFormToScreen(form);

    // Emptied first because Load runs again when the window is shown after a close, while the list
    // outlives the form.
    transformNames_.clear();
    for (const char* name : kNames)
        transformNames_ << QString::fromLatin1(name);

    if (ImageWindow* window = frame_.ActiveForm()) {
        EnableButtons(true);
        // Button 0 is already checked, so a transform of 0 needs nothing more; another valid one
        // goes through ButtonTransform_Click as a user's choice would.
        selectIndex(window->control().transform());
    }
    UpdateCaption();
}

void RotateWindow::formClosed()
{
    // A second call finds no form and returns, so unload after a close does not write the position
    // again.
    QWidget* form = form_;
    if (!form)
        return;
    const QScreen* screen = form->screen();
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    shell::Settings& settings = frame_.settings();
    settings.WriteSingle(kSection, kLeftKey, float(form->x() * tppX));
    settings.WriteSingle(kSection, kTopKey, float(form->y() * tppY));
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewRotateWindow")))
        item->setChecked(false);
    // The members are cleared before the form is hidden, so code reached from there sees the
    // window as unloaded. The form may still be inside its own closeEvent, so deleteLater leaves
    // its deletion to the event loop.
    form_ = nullptr;
    group_ = nullptr;
    buttons_.fill(nullptr);
    form->hide();
    form->deleteLater();
}

void RotateWindow::unload()
{
    formClosed();
}

void RotateWindow::UpdateCaption()
{
    if (!form_)
        return;
    QString text = QObject::tr("Rotate Image");
    if (ImageWindow* window = frame_.ActiveForm()) {
        const int k = window->control().transform();
        if (k >= 0 && k < transformNames_.size())
            text += QStringLiteral(" - ") + transformNames_[k];
    }
    form_->setWindowTitle(text);
}

void RotateWindow::UpdateButtons()
{
    if (!form_)
        return;
    if (ImageWindow* window = frame_.ActiveForm())
        selectIndex(window->control().transform());
    UpdateCaption();
}

void RotateWindow::EnableButtons(bool enable)
{
    if (!form_)
        return;
    // A request to enable is granted only with an active image and no live connection; a request
    // to disable is carried out as it stands.
    if (frame_.state.gLiveConnected || !frame_.ActiveForm())
        enable = false;
    for (QToolButton* button : buttons_)
        button->setEnabled(enable);
}

void RotateWindow::selectIndex(int k)
{
    // Returning when k is already checked keeps updates from applying the transform again and ends
    // the recursion with ButtonTransform_Click.
    if (!form_ || k < 0 || k >= kButtonCount || group_->checkedId() == k)
        return;
    buttons_[size_t(k)]->setChecked(true);
    // setChecked does not raise idClicked, so the handler is called directly.
    ButtonTransform_Click(k);
}

void RotateWindow::ButtonTransform_Click(int k)
{
    if (k < 0 || k >= kButtonCount)
        return;
    if (k >= 4 && frame_.state.gSyncMode == 2) {
        frame_.dialogs().message(QObject::tr("Flipped image rotations are not supported while Tandrel is active.") +
                                     QStringLiteral("\r\n") +
                                     QObject::tr("Please turn off Tandrel before selecting this image rotation."));
        // The group has already checked the refused button, so the last accepted one is selected
        // again: after 1, a refused click on 5 leads back to 1.
        selectIndex(lastIndex_);
        return;
    }
    bFlipped_ = k >= 4;

    QMdiArea* area = frame_.mdiArea();
    const bool activeChild = area && area->currentSubWindow();
    ImageWindow* window = frame_.ActiveForm();
    if (activeChild) {
        if (window) {
            if (!frame_.shellState().LoginShowing)
                window->setFocus();
            pindral::CPindric& nav = window->control();
            int32_t transform = k;
            nav.setTransform(transform);
            window->RefreshFilmStripPicture();
            UpdateCaption();
        }
        QAction* smart = frame_.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("Smart Synchronize"));
        if (smart && smart->isChecked() && SetTandrel)
            SetTandrel();
    }

    TrackerWindowApi& tracker = *frame_.neighbours.tracker;
    // Next is available only while the image is tracking and shown with transform 0. The test
    // comes after the transform is set, so it reads the tracking state that follows the change.
    if (tracker.isLoaded() && tracker.isVisible() && window)
        tracker.setNextEnabled(window->control().Tracking() && k == 0);

    // Reached only when k was not refused, so this is the button to return to on a later refusal.
    lastIndex_ = k;
}

} // namespace imagewindow
