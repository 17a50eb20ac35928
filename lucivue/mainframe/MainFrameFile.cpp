// The File and Image menu commands, View News and the two toolbar-mode items of the View menu.
// Commands whose window belongs to a later part of the program (mail, fusion, adjustments,
// news) do nothing until that window exists; their items stay disabled meanwhile.
#include <QAction>
#include <QMdiSubWindow>
#include <QPointer>

#include "adjust/FuseThisWindow.h"
#include "imagewindow/GoToWindow.h"
#include "imagewindow/ImageWindow.h"
#include "imagewindow/InfoWindow.h"
#include "imagewindow/ResolutionWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "remote/MailSnapshotWindow.h"
#include "shell/CommandLine.h"
#include "shell/ImageSet.h"
#include "shell/ShellImageWindows.h"
#include "shell/ShellState.h"

namespace mainframe {

namespace {

constexpr int kRecentFileItems = 9; // mnuFileMRU_0 to mnuFileMRU_8

// Unloads one image window: its close question may keep it open.
void unloadImageWindow(imagewindow::ImageWindow* window)
{
    if (QMdiSubWindow* sub = window->subWindow())
        sub->close();
    else
        window->close();
}

bool isImageSetPath(const QString& path)
{
    return shell::PathExtension(path).toLower() == QLatin1String("wmx");
}

// A click never changes the item's check mark: the command reads it as it was and sets it
// itself. Qt toggles a checkable action before it reports the trigger; the menus put the mark
// back in their own first connection, so this only acts when that has not happened.
void restoreCheckMark(QAction* item, bool checkedNow)
{
    if (item->isCheckable() && !item->actionGroup() && item->isChecked() == checkedNow)
        item->setChecked(!checkedNow);
}

} // namespace

void MainFrame::mnuFileCloseImage_Click()
{
    if (imagewindow::ImageWindow* window = ActiveForm())
        unloadImageWindow(window);
}

void MainFrame::closeAllImages()
{
    imagewindow::CloseInfoWindow(shellState());
    if (neighbours.adjust->fuseLoaded())
        neighbours.adjust->unloadFuse();

    // Windows the user keeps open stay; every other one runs its own close.
    std::vector<QPointer<imagewindow::ImageWindow>> windows;
    for (imagewindow::ImageWindow* window : loadedImageWindows())
        windows.emplace_back(window);
    for (const QPointer<imagewindow::ImageWindow>& window : windows) {
        if (window && !window->bUnloading && !window->Pinned)
            unloadImageWindow(window);
    }
}

void MainFrame::mnuFileCloseAllImages_Click()
{
    closeAllImages();
}

void MainFrame::mnuFileSaveSnapshot_Click()
{
    SaveSnapshot();
}

void MainFrame::mnuFileMailSnapshot_Click()
{
    remote::MailSnapshotWindow window(*this);
    if (!window.prepare())
        return;
    dialogs().execDialog(window);
}

void MainFrame::mnuFileSaveView_Click()
{
    SaveViews();
}

void MainFrame::mnuFileMRU_Click(int Index)
{
    const QAction* item = menuItem(QStringLiteral("mnuFileMRU_%1").arg(Index));
    if (!item)
        return;
    const QString entry = item->data().toString();
    if (entry.isEmpty())
        return;

    QString recorded;
    if (isImageSetPath(entry)) {
        shell::ShellContext context = shellContext();
        // The user has been told when the file could not be read or its run failed.
        if (!shell::OpenImageSetFileForUser(context, entry))
            return;
        recorded = entry;
    } else {
        shell::OpenImageRequest request;
        request.imagePath = entry;
        request.windowState = 2;
        // The opening routine has told the user why nothing opened.
        shell::ImageWindowApi* window = OpenImageWindow(request);
        if (!window)
            return;
        recorded = shell::ReopenPath(*window);
    }
    addToRecentFiles(recorded);
}

void MainFrame::mnuFileExit_Click()
{
    close();
}

void MainFrame::mnuImageAdjustments_Click()
{
    imagewindow::ImageWindow* window = ActiveForm();
    if (window && window->control().IsFused())
        neighbours.adjust->showFuse();
    else
        neighbours.adjust->showAdjust();
}

void MainFrame::mnuImageInformation_Click()
{
    imagewindow::ShowInfoWindow(*this);
}

void MainFrame::mnuImageResolution_Click()
{
    imagewindow::ImageWindow* window = ActiveForm();
    if (!window)
        return;
    imagewindow::ResolutionWindow dialog(*this, window->control());
    dialogs().execDialog(dialog);
}

void MainFrame::mnuImageFuseThis_Click()
{
    QString path;
    {
        adjust::FuseThisWindow window(*this);
        if (!window.InitOK())
            return;
        dialogs().execDialog(window);
        if (!window.bOpenKzq)
            return;
        path = window.sKZQpath;
        window.bOpenKzq = false;
    }
    // The fused image opens at its base resolution, whatever the usual first zoom is.
    struct InitialMagFor {
        int16_t& setting;
        const int16_t saved;
        ~InitialMagFor() { setting = saved; }
    } fullResolution{options.InitialMag, options.InitialMag};
    options.InitialMag = 100;
    // A server's new fused image comes as an image set that closes the open images first.
    if (shell::PathExtension(path).toLower() == QLatin1String("wmx")) {
        shell::ShellContext context = shellContext();
        shell::OpenImageSetFileForUser(context, path);
        return;
    }
    shell::OpenImageRequest open;
    open.imagePath = path;
    if (shell::ImageWindowApi* window = OpenImageWindow(open))
        addToRecentFiles(shell::ReopenPath(*window));
}

void MainFrame::mnuImageFalseColor_Click()
{
    if (!ActiveForm())
        return;
    QAction* item = menuItem(QStringLiteral("mnuImageFalseColor"));
    if (item && item->isChecked()) {
        neighbours.adjust->unloadFalseColor();
        item->setChecked(false);
        return;
    }
    if (item)
        item->setChecked(true);
    neighbours.adjust->showFalseColor();
}

void MainFrame::mnuImageQuality_Click()
{
    if (!ActiveForm())
        return;
    QAction* item = menuItem(QStringLiteral("mnuImageQuality"));
    if (item && item->isChecked()) {
        neighbours.adjust->unloadQuality();
        item->setChecked(false);
        return;
    }
    if (item)
        item->setChecked(true);
    neighbours.adjust->showQuality();
}

void MainFrame::mnuImagePinned_Click()
{
    imagewindow::ImageWindow* window = ActiveForm();
    if (!window)
        return;
    window->Pinned = !window->Pinned;
    if (QAction* item = menuItem(QStringLiteral("mnuImagePinned")))
        item->setChecked(window->Pinned);

    QString caption = window->Caption();
    if (window->Pinned) {
        caption += QLatin1Char('*');
    } else {
        const qsizetype star = caption.indexOf(QLatin1Char('*'));
        if (star >= 0)
            caption.truncate(star);
    }
    window->setCaption(caption);
    if (window->fsi)
        window->fsi->setDescriptionText(caption);
}

void MainFrame::mnuImageGoto_Click()
{
    imagewindow::ShowGoToWindow(*this);
}

void MainFrame::mnuViewNews_Click()
{
    ViewNews();
}

void MainFrame::mnuViewStandardToolbar_Click()
{
    shellState().ToolbarMode = 0;
    SetToolbarMode();
}

void MainFrame::mnuViewClinicalToolbar_Click()
{
    shellState().ToolbarMode = 1;
    SetToolbarMode();
}

void MainFrame::ConnectFileCommands()
{
    const struct {
        const char* item;
        void (MainFrame::*handler)();
    } commands[] = {
        {"mnuFileCloseImage", &MainFrame::mnuFileCloseImage_Click},
        {"mnuFileCloseAllImages", &MainFrame::mnuFileCloseAllImages_Click},
        {"mnuFileSaveSnapshot", &MainFrame::mnuFileSaveSnapshot_Click},
        {"mnuFileMailSnapshot", &MainFrame::mnuFileMailSnapshot_Click},
        {"mnuFileSaveView", &MainFrame::mnuFileSaveView_Click},
        {"mnuFileExit", &MainFrame::mnuFileExit_Click},
        {"mnuImageAdjustments", &MainFrame::mnuImageAdjustments_Click},
        {"mnuImageInformation", &MainFrame::mnuImageInformation_Click},
        {"mnuImageResolution", &MainFrame::mnuImageResolution_Click},
        {"mnuImageFuseThis", &MainFrame::mnuImageFuseThis_Click},
        {"mnuImageFalseColor", &MainFrame::mnuImageFalseColor_Click},
        {"mnuImageQuality", &MainFrame::mnuImageQuality_Click},
        {"mnuImagePinned", &MainFrame::mnuImagePinned_Click},
        {"mnuImageGoto", &MainFrame::mnuImageGoto_Click},
        {"mnuViewNews", &MainFrame::mnuViewNews_Click},
        {"mnuViewStandardToolbar", &MainFrame::mnuViewStandardToolbar_Click},
        {"mnuViewClinicalToolbar", &MainFrame::mnuViewClinicalToolbar_Click},
    };
    for (const auto& command : commands) {
        QAction* item = menuItem(QString::fromLatin1(command.item));
        if (!item)
            continue;
        const auto handler = command.handler;
        connect(item, &QAction::triggered, this, [this, item, handler](bool checked) {
            restoreCheckMark(item, checked);
            (this->*handler)();
        });
    }
    for (int index = 0; index < kRecentFileItems; ++index) {
        QAction* item = menuItem(QStringLiteral("mnuFileMRU_%1").arg(index));
        if (!item)
            continue;
        connect(item, &QAction::triggered, this, [this, index] { mnuFileMRU_Click(index); });
    }
}

} // namespace mainframe
