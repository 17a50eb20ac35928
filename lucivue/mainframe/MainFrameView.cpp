// The View menu: the five display toggles that every image window follows, the frame's panes,
// full screen, and the tool windows (rotate, annotations, analysis, tracker, conference, live
// scanner). The display flags live in `options`; new image windows take them when they open.
#include "mainframe/MainFrame.h"

#include <QAction>
#include <QStatusBar>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/TDxWindow.h"
#include "shell/ShellState.h"

namespace mainframe {

namespace {

// One row of the display toggles: flag, menu item, Toolbar1 button and what it drives.
struct DisplayToggle {
    const char* item;
    const char* button;
    bool shell::MainOptions::*flag;
    void (*apply)(pindral::CPindric& control, const shell::MainOptions& options);
};

const DisplayToggle kAxes{"mnuViewAxes", "ShowAxes", &shell::MainOptions::ShowAxes,
                          [](pindral::CPindric& control, const shell::MainOptions& options) {
                              control.setAxesVisible(options.ShowAxes);
                              control.setAxesType(options.AxesType);
                              control.setGridVisible(options.ShowGrid);
                          }};
const DisplayToggle kZoom{"mnuViewZoom", "ShowZoom", &shell::MainOptions::ShowZoom,
                          [](pindral::CPindric& control, const shell::MainOptions& options) {
                              control.setZoomVisible(options.ShowZoom);
                          }};
const DisplayToggle kThumbnail{"mnuViewThumbnail", "Thumbnail", &shell::MainOptions::Thumbnail,
                               [](pindral::CPindric& control, const shell::MainOptions& options) {
                                   control.setThumbnailVisible(options.Thumbnail);
                               }};
const DisplayToggle kLabelImage{"mnuViewLabelImage", "LabelImage", &shell::MainOptions::LabelImage,
                                [](pindral::CPindric& control, const shell::MainOptions& options) {
                                    control.setLabelVisible(options.LabelImage);
                                }};
const DisplayToggle kMagnifier{"mnuViewMagnifier", "Magnifier", &shell::MainOptions::Magnifier,
                               [](pindral::CPindric& control, const shell::MainOptions& options) {
                                   control.setMagnifierVisible(options.Magnifier);
                               }};

void setChecked(QAction* item, bool checked)
{
    if (item)
        item->setChecked(checked);
}

} // namespace

void MainFrame::ConnectViewCommands()
{
    connectMenuCommands({
        {"mnuViewFullScreen", &MainFrame::mnuViewFullScreen_Click},
        {"mnuViewAxes", &MainFrame::mnuViewAxes_Click},
        {"mnuViewZoom", &MainFrame::mnuViewZoom_Click},
        {"mnuViewThumbnail", &MainFrame::mnuViewThumbnail_Click},
        {"mnuViewLabelImage", &MainFrame::mnuViewLabelImage_Click},
        {"mnuViewMagnifier", &MainFrame::mnuViewMagnifier_Click},
        {"mnuViewFilmstrip", &MainFrame::mnuViewFilmstrip_Click},
        {"mnuViewStatusBar", &MainFrame::mnuViewStatusBar_Click},
        {"mnuViewTDxWin", &MainFrame::mnuViewTDxWin_Click},
        {"mnuViewRotateWindow", &MainFrame::mnuViewRotateWindow_Click},
        {"mnuViewAnnotationsWindow", &MainFrame::mnuViewAnnotationsWindow_Click},
        {"mnuViewAlgorithmsWindow", &MainFrame::mnuViewAlgorithmsWindow_Click},
        {"mnuViewTrackingWindow", &MainFrame::mnuViewTrackingWindow_Click},
        {"mnuViewQmrWindow", &MainFrame::mnuViewQmrWindow_Click},
        {"mnuView3dRevisitWindow", &MainFrame::mnuView3dRevisitWindow_Click},
    });
}

// ---- Display toggles ----

namespace {

void runDisplayToggle(MainFrame& frame, const DisplayToggle& row)
{
    bool& flag = frame.options.*row.flag;
    flag = !flag;
    setChecked(frame.menuItem(QString::fromLatin1(row.item)), flag);
    // Only the standard toolbar carries these buttons.
    setChecked(frame.toolbarButton(ToolbarId::Standard, QString::fromLatin1(row.button)), flag);
    for (imagewindow::ImageWindow* window : frame.loadedImageWindows()) {
        if (window->Pindric1)
            row.apply(*window->Pindric1, frame.options);
    }
}

} // namespace

void MainFrame::mnuViewAxes_Click() { runDisplayToggle(*this, kAxes); }
void MainFrame::mnuViewZoom_Click() { runDisplayToggle(*this, kZoom); }
void MainFrame::mnuViewThumbnail_Click() { runDisplayToggle(*this, kThumbnail); }
void MainFrame::mnuViewLabelImage_Click() { runDisplayToggle(*this, kLabelImage); }
void MainFrame::mnuViewMagnifier_Click() { runDisplayToggle(*this, kMagnifier); }

// ---- Panes ----

void MainFrame::mnuViewFilmstrip_Click()
{
    options.FilmStrip = !options.FilmStrip;
    setChecked(menuItem(QStringLiteral("mnuViewFilmstrip")), options.FilmStrip);
    if (picFilmStrip)
        picFilmStrip->setVisible(options.FilmStrip);
}

void MainFrame::mnuViewStatusBar_Click()
{
    options.StatusBar = !options.StatusBar;
    setChecked(menuItem(QStringLiteral("mnuViewStatusBar")), options.StatusBar);
    statusBar()->setVisible(options.StatusBar);
}

imagewindow::TDxWindow* MainFrame::frmTDX() const
{
    return frmTDX_.data();
}

void MainFrame::mnuViewTDxWin_Click()
{
    // Hiding the panel keeps the device connected, so the 3D mouse goes on panning.
    options.TDxWin = !options.TDxWin;
    setChecked(menuItem(QStringLiteral("mnuViewTDxWin")), options.TDxWin);
    if (!options.TDxWin) {
        if (frmTDX_)
            frmTDX_->hide();
        return;
    }
    if (!frmTDX_) {
        frmTDX_ = new imagewindow::TDxWindow(*this);
        frmTDX_->setAttribute(Qt::WA_DeleteOnClose);
    }
    frmTDX_->show();
}

void MainFrame::mnuViewFullScreen_Click()
{
    // The check mark, the button and the panes follow the mode change.
    ShowFullScreen(!IsShowingFullScreen());
}

// ---- Tool windows ----

namespace {

// The toggle shape of the rotate, tracker, conference and live-scanner items. The window's
// own closing unchecks the item; a window that is not there after the command (never loaded,
// or gone) leaves it unchecked, so the mark always tells whether the window is open.
template <typename Window>
void toggleToolWindow(MainFrame& frame, const char* itemName, Window& window)
{
    QAction* item = frame.menuItem(QString::fromLatin1(itemName));
    if (!item)
        return;
    if (item->isChecked()) {
        window.unload();
        if (!window.isLoaded())
            item->setChecked(false);
        return;
    }
    item->setChecked(true);
    window.show();
    frame.activateWindow();
    if (!window.isLoaded())
        item->setChecked(false);
}

} // namespace

void MainFrame::mnuViewRotateWindow_Click()
{
    toggleToolWindow(*this, "mnuViewRotateWindow", *neighbours.rotate);
}

void MainFrame::mnuViewTrackingWindow_Click()
{
    toggleToolWindow(*this, "mnuViewTrackingWindow", *neighbours.tracker);
}

void MainFrame::mnuViewQmrWindow_Click()
{
    toggleToolWindow(*this, "mnuViewQmrWindow", *neighbours.conference);
}

void MainFrame::mnuView3dRevisitWindow_Click()
{
    toggleToolWindow(*this, "mnuView3dRevisitWindow", *neighbours.liveScanner);
}

void MainFrame::mnuViewAnnotationsWindow_Click()
{
    QAction* item = menuItem(QStringLiteral("mnuViewAnnotationsWindow"));
    if (!item)
        return;
    if (item->isChecked()) {
        neighbours.annotations->unload();
        neighbours.summary->unload();
        item->setChecked(false);
        setButtonPressed(QStringLiteral("Annotations"), false);
        return;
    }
    item->setChecked(true);
    setButtonPressed(QStringLiteral("Annotations"), true);
    const bool summary = options.SummaryAnnotations || shellState().ToolbarMode == 1;
    if (summary)
        neighbours.summary->show();
    else
        neighbours.annotations->show();
    activateWindow();
    // Neither window there: the item and the buttons tell so.
    const bool open = summary ? neighbours.summary->isVisible() : neighbours.annotations->isLoaded();
    if (!open) {
        item->setChecked(false);
        setButtonPressed(QStringLiteral("Annotations"), false);
    }
}

void MainFrame::mnuViewAlgorithmsWindow_Click()
{
    // A server image's analysis runs on its server.
    if (imagewindow::ImageWindow* active = ActiveForm()) {
        if (active->Pindric1 && !active->Pindric1->QuenmarName().isEmpty()) {
            ShowRemoteAnalysis();
            return;
        }
    }
    QAction* item = menuItem(QStringLiteral("mnuViewAlgorithmsWindow"));
    if (!item)
        return;
    item->setVisible(true);
    imagewindow::AnalysisWindowApi& analysis = *neighbours.analysis;
    if (item->isChecked()) {
        analysis.close();
        if (!analysis.isLoaded())
            item->setChecked(false);
        return;
    }
    item->setChecked(true);
    analysis.setRemoteServerName(QString());
    analysis.show();
    activateWindow();
    if (!analysis.isLoaded())
        item->setChecked(false);
}

} // namespace mainframe
