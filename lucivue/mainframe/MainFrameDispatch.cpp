// What the toolbar buttons do: the one click handling of both toolbars, the drop-down menu of
// the scale bar and axes button, and the colour management switch.
#include "mainframe/MainFrame.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "imagewindow/ImageWindow.h"

namespace mainframe {

namespace {

// The keys the frame knows, in the order they are matched, with the menu item whose command
// the button runs; keys without an item run a frame command (see Toolbar1_ButtonClick).
struct ButtonCommand {
    const char* key;
    const char* item; // nullptr: a command of the frame
};

const ButtonCommand kButtonCommands[] = {
    {"FullScreen", "mnuViewFullScreen"},
    {"OpenLocal", "mnuFileOpenLocalImage"},
    {"CloseImage", "mnuFileCloseImage"},
    {"ExtractRegion", "mnuPopupExtract"},
    {"OpenRemote", "mnuFileOpenRemoteImage"},
    {"Snapshot", "mnuFileSaveSnapshot"},
    {"MailSnapshot", "mnuFileMailSnapshot"},
    {"SaveView", "mnuFileSaveView"},
    {"Adjust", "mnuImageAdjustments"},
    {"Information", "mnuImageInformation"},
    {"LinkManager", "mnuViewLinkManager"},
    {"LinkNext", "mnuViewNextLink"},
    {"LinkPrev", "mnuViewPrevLink"},
    {"Manual Synchronize", nullptr},
    {"Smart Synchronize", nullptr},
    {"ShowAxes", "mnuViewAxes"},
    {"ShowZoom", "mnuViewZoom"},
    {"Magnifier", "mnuViewMagnifier"},
    {"LabelImage", "mnuViewLabelImage"},
    {"Thumbnail", "mnuViewThumbnail"},
    {"Pan", "mnuPopupPan"},
    {"Zoom", "mnuPopupZoom"},
    {"Pen", "mnuPopupPen"},
    {"NegativePen", "mnuPopupNegativePen"},
    {"Ruler", "mnuPopupRuler"},
    {"Rectangle", "mnuPopupRectangle"},
    {"Ellipse", "mnuPopupEllipse"},
    {"Arrow", "mnuPopupArrow"},
    {"Report", "mnuPopupReport"},
    {"Help", "mnuHelpLucivueHelp"},
    {"Back", nullptr},
    {"Forward", nullptr},
    {"Annotations", "mnuViewAnnotationsWindow"},
    {"ICM", nullptr},
    {"IQ", nullptr},
};

const ButtonCommand* findCommand(const QString& key)
{
    for (const ButtonCommand& command : kButtonCommands) {
        if (key == QLatin1String(command.key)) // keys compare case-sensitively
            return &command;
    }
    return nullptr;
}

// The drop-down entries of `ShowAxes`, by index from 1.
const char* const kAxesEntries[] = {"Scalebar Left", "Scalebar Right", "Axis Only", "Axis+Grid"};

} // namespace

// The sharing service has no address of its own yet; a reserved documentation domain stands in.
const char* const MainFrame::kSharingHomePage = "https://www.example.com/";

void MainFrame::Toolbar1_ButtonClick(ToolbarId toolbar, const QString& key)
{
    if (toolbar == ToolbarId::Clinical) {
        const QAction* clinical = toolbarButton(ToolbarId::Clinical, key);
        QAction* standard = toolbarButton(ToolbarId::Standard, key);
        if (clinical && standard && clinical->isCheckable() && standard->isCheckable())
            standard->setChecked(clinical->isChecked());
    }

    const ButtonCommand* command = findCommand(key);
    if (!command) {
        // Not one of the frame's keys: a plug-in's button.
        emit buttonClicked(toolbar, key);
        return;
    }
    if (command->item) {
        if (QAction* item = menuItem(QString::fromLatin1(command->item)))
            item->trigger();
        return;
    }

    if (key == QLatin1String("Back") || key == QLatin1String("Forward")) {
        imagewindow::ImageWindow* active = ActiveForm();
        if (!active || !active->Pindric1)
            return;
        if (key == QLatin1String("Back"))
            active->Pindric1->GoBack();
        else
            active->Pindric1->GoForward();
        // The restored view may carry another rotation.
        neighbours.rotate->UpdateButtons();
        return;
    }
    if (key == QLatin1String("ICM")) {
        mnuICMToggle_Click();
        return;
    }
    if (key == QLatin1String("Manual Synchronize")) {
        SetManualSync();
        return;
    }
    if (key == QLatin1String("Smart Synchronize")) {
        SmartSynchronizeButton();
        return;
    }
    if (key == QLatin1String("IQ")) {
        // The pressed state is the command's to set: the click's own toggle is undone first.
        for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
            if (QAction* iq = toolbarButton(id, key); iq && iq->isCheckable())
                iq->setChecked(!iq->isChecked());
        }
        if (toolbar == ToolbarId::Clinical) {
            const QAction* clinical = toolbarButton(ToolbarId::Clinical, key);
            if (QAction* standard = toolbarButton(ToolbarId::Standard, key); clinical && standard)
                standard->setChecked(clinical->isChecked());
        }
        mnuIQSelect_Click();
    }
}

void MainFrame::Toolbar1_ButtonMenuClick(const QString& key, int index)
{
    if (key == QLatin1String("ShowAxes")) {
        switch (index) {
        case 1:
            options.AxesType = 1;
            break;
        case 2:
            options.AxesType = 2;
            break;
        case 3:
            options.AxesType = 0;
            options.ShowGrid = false;
            break;
        case 4:
            options.AxesType = 0;
            options.ShowGrid = true;
            break;
        default:
            return;
        }
        UpdateAxesButtonMenu();
        QCoreApplication::processEvents();
        // The View command inverts the flag: choosing an entry always shows the chosen display.
        options.ShowAxes = false;
        if (QAction* item = menuItem(QStringLiteral("mnuViewAxes")))
            item->trigger();
        return;
    }
    if (key == QLatin1String("IQ"))
        IQMenuChoice(index);
}

void MainFrame::UpdateAxesButtonMenu()
{
    int current = 0; // 1-based entry of the current choice; 0 for none
    if (options.AxesType == 1)
        current = 1;
    else if (options.AxesType == 2)
        current = 2;
    else if (options.AxesType == 0)
        current = options.ShowGrid ? 4 : 3;

    QAction* button = toolbarButton(ToolbarId::Standard, QStringLiteral("ShowAxes"));
    if (!button)
        return;
    if (QMenu* menu = button->menu()) {
        const QList<QAction*> entries = menu->actions();
        for (int i = 0; i < entries.size() && i < 4; ++i) {
            const QString marker = i + 1 == current ? QStringLiteral("* ") : QStringLiteral("   ");
            entries[i]->setText(marker + QString::fromLatin1(kAxesEntries[i]));
        }
    }

    QString picture = QStringLiteral("ShowAxes");
    if (options.AxesType == 1)
        picture = QStringLiteral("ShowScalebarL");
    else if (options.AxesType == 2)
        picture = QStringLiteral("ShowScalebarR");
    else if (options.ShowGrid)
        picture = QStringLiteral("ShowGrid");
    setButtonImage(ToolbarId::Standard, QStringLiteral("ShowAxes"), picture);
}

void MainFrame::mnuICMToggle_Click()
{
    QAction* button = toolbarButton(ToolbarId::Standard, QStringLiteral("ICM"));
    if (!ActiveForm()) {
        // Nothing to manage: the button keeps showing the setting, which stays as it was.
        if (button)
            button->setChecked(options.ColorManagement);
        return;
    }
    options.ColorManagement = button && button->isChecked();
    ICMViewUpdate();
}

void MainFrame::ICMViewUpdate()
{
    // The tiles follow, so a thumbnail shows the colours the view shows.
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        if (!window || !window->Pindric1)
            continue;
        bool on = options.ColorManagement;
        window->Pindric1->setICMState(on);
        window->RefreshFilmStripPicture();
    }
}

void MainFrame::ApplyTgtProfile()
{
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        if (window && window->Pindric1)
            window->Pindric1->TargetProfile(options.TargetProfileFile);
    }
}

} // namespace mainframe
