// View synchronisation: the Manual Sync and Tandrel commands and the two switching operations.
// The following itself (views and cross-hairs) runs in the image windows' event handling.
#include <QAction>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"

namespace mainframe {

namespace {

const QString kManualKey = QStringLiteral("Manual Synchronize");
const QString kSmartKey = QStringLiteral("Smart Synchronize");

// A whole pixel of a view position (halves to even); 0 when out of range.
int32_t wholePixel(double value)
{
    const com::Result<int32_t> r = vb::CLng(value);
    return r.failed() ? 0 : r.value;
}

void setChecked(MainFrame& frame, const char* name, bool checked)
{
    if (QAction* item = frame.menuItem(QString::fromLatin1(name)))
        item->setChecked(checked);
}

bool isChecked(const MainFrame& frame, const char* name)
{
    const QAction* item = frame.menuItem(QString::fromLatin1(name));
    return item && item->isChecked();
}

bool standardButtonPressed(const MainFrame& frame, const QString& key)
{
    const QAction* button = frame.toolbarButton(ToolbarId::Standard, key);
    return button && button->isChecked();
}

void showCrossHairs(MainFrame& frame, bool visible)
{
    for (imagewindow::ImageWindow* window : frame.loadedImageWindows()) {
        if (!window->Pindric1)
            continue;
        bool v = visible;
        window->Pindric1->setCrossHairVisible(v);
    }
}

// Registrations never survive a change of mode.
void forgetRegistrations(MainFrame& frame)
{
    frame.neighbours.tandrel->RemoveAllImages();
    for (imagewindow::ImageWindow* window : frame.loadedImageWindows())
        window->mTandrelIndex = -1;
}

// A flipped image cannot be aligned with the others. The rotate window knows the last choice
// made in it; when it was never opened it knows nothing, so the active image's own transform
// is asked as well.
bool flippedRotation(MainFrame& frame)
{
    if (frame.neighbours.rotate->bFlipped())
        return true;
    const imagewindow::ImageWindow* active = frame.ActiveForm();
    return active && active->Pindric1 && active->Pindric1->transform() >= 4;
}

// Turns synchronisation off from the command of `item`: the other mode's item and buttons
// are not touched.
void switchOff(MainFrame& frame, const char* item)
{
    setChecked(frame, item, false);
    frame.state.gSyncMode = 0;
    showCrossHairs(frame, false);
}

// A conference leader shows the followers where the active image's synchronised point is.
void sendConferenceCrossHair(MainFrame& frame)
{
    imagewindow::ImageWindow* active = frame.ActiveForm();
    if (active && active->Pindric1 && active->QmrImageIndex != -1 && frame.state.gConferenceLeader)
        frame.neighbours.conference->SendCrossHair(active->QmrImageIndex, active->Pindric1->viewX(),
                                                   active->Pindric1->viewY(), active->Pindric1->CrossHairVisible());
}

} // namespace

void MainFrame::ConnectSyncCommands()
{
    if (QAction* item = menuItem(QStringLiteral("mnuToolsManualSync")))
        connect(item, &QAction::triggered, this, &MainFrame::mnuToolsManualSync_Click);
    if (QAction* item = menuItem(QStringLiteral("mnuToolsTandrel")))
        connect(item, &QAction::triggered, this, &MainFrame::mnuToolsTandrel_Click);
}

void MainFrame::mnuToolsManualSync_Click()
{
    setButtonPressed(kManualKey, !isChecked(*this, "mnuToolsManualSync"));
    SetManualSync();
}

void MainFrame::mnuToolsTandrel_Click()
{
    setButtonPressed(kSmartKey, !isChecked(*this, "mnuToolsTandrel"));
    SetTandrel();
}

void MainFrame::SetManualSync()
{
    forgetRegistrations(*this);
    if (!standardButtonPressed(*this, kManualKey)) {
        switchOff(*this, "mnuToolsManualSync");
        return;
    }

    setChecked(*this, "mnuToolsManualSync", true);
    setChecked(*this, "mnuToolsTandrel", false);
    setButtonPressed(kSmartKey, false);
    state.gSyncMode = 1;
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        if (!window->Pindric1)
            continue;
        pindral::CPindric& c = *window->Pindric1;
        bool visible = true;
        c.setCrossHairVisible(visible);
        // Where each image stands now is where it stands when the others are there.
        window->mSyncPosX = wholePixel(c.viewX() + c.ViewWidth() / 2.0);
        window->mSyncPosY = wholePixel(c.viewY() + c.ViewHeight() / 2.0);
        window->mSyncZoom = c.zoom();
    }

    sendConferenceCrossHair(*this);
}

void MainFrame::SetTandrel()
{
    forgetRegistrations(*this);
    if (!standardButtonPressed(*this, kSmartKey)) {
        switchOff(*this, "mnuToolsTandrel");
        return;
    }

    if (flippedRotation(*this)) {
        dialogs().message(QStringLiteral("Tandrel is not supported while a flipped image rotation is selected.\r\n\r\n"
                                         "Please select one of the first four image rotation buttons on the\r\n"
                                         "Rotate Image toolbar before pressing the Tandrel button."));
        setButtonPressed(kSmartKey, false);
        if (!isChecked(*this, "mnuViewRotateWindow")) {
            if (QAction* item = menuItem(QStringLiteral("mnuViewRotateWindow")))
                item->trigger();
        }
        return;
    }

    setChecked(*this, "mnuToolsTandrel", true);
    setChecked(*this, "mnuToolsManualSync", false);
    setButtonPressed(kManualKey, false);
    state.gSyncMode = 2;
    neighbours.tandrel->RemoveAllImages();
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        if (!window->Pindric1)
            continue;
        // Zooms follow by the factors they had when the mode was switched on.
        window->mSyncZoom = window->Pindric1->zoom();
        window->AddToTandrel();
        bool visible = true;
        window->Pindric1->setCrossHairVisible(visible);
    }
    neighbours.tandrel->Synchronize();
}

void MainFrame::SmartSynchronizeButton()
{
    SetTandrel();
    sendConferenceCrossHair(*this);
}

} // namespace mainframe
