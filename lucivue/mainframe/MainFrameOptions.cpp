// The Tools menu's Options and Advanced items, the news window behind View News and the periodic
// news display, and the timing test of the Testing menu.
#include "mainframe/MainFrame.h"

#include <cmath>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QStatusBar>

#include "imagewindow/ImageWindow.h"
#include "mainframe/NewsCheck.h"
#include "mainframe/NewsWindow.h"
#include "mainframe/OptionsDialog.h"
#include "mainframe/TuningDialog.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "shell/WindowsHelpers.h"

namespace mainframe {

void MainFrame::ConnectOptionCommands()
{
    newsSettings_ = std::make_unique<NewsSettings>(services_.settings);
    connectMenuCommands({
        {"mnuToolsOptions", &MainFrame::mnuToolsOptions_Click},
        {"mnuToolsTuning", &MainFrame::mnuToolsTuning_Click},
        {"mnuTestingTiming", &MainFrame::mnuTestingTiming_Click},
    });
    // Panel 7 shows the timing test only while it runs.
    if (QLabel* panel7 = statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel7")))
        panel7->setVisible(false);
}

// Null unless the Options dialog is up: ShowOptionsDialog sets the pointer for the time the dialog
// runs and clears it afterwards, so a caller must test it.
OptionsDialog* MainFrame::frmOptions() const
{
    return frmOptions_.data();
}

TuningDialog* MainFrame::frmTuning() const
{
    return frmTuning_.data();
}

int MainFrame::SaveSettings()
{
    return shell::SaveSettings(services_.settings, options, storedOptions_);
}

// Runs the dialog modally on the stack and hands back its result. An index outside the tabs is
// pulled to the nearest one, so -3 opens the first tab.
int MainFrame::ShowOptionsDialog(int tab)
{
    OptionsDialog dialog(*this);
    // Set before the dialog runs, so that code called while it is up can reach it through
    // frmOptions().
    frmOptions_ = &dialog;
    dialog.tabOptions->setCurrentIndex(std::clamp(tab, 0, OptionsDialog::kTabCount - 1));
    const int result = dialogs().execDialog(dialog);
    frmOptions_ = nullptr;
    return result;
}

void MainFrame::mnuToolsOptions_Click()
{
    ShowOptionsDialog(OptionsDialog::General);
}

void MainFrame::mnuToolsTuning_Click()
{
    // One tuning window at a time: choosing the item again brings the open one to the front. The
    // window is not modal, so it outlives this call.
    if (frmTuning_) {
        frmTuning_->raise();
        frmTuning_->activateWindow();
        return;
    }
    frmTuning_ = new TuningDialog(*this);
    frmTuning_->setModal(false);
    frmTuning_->show();
}

// ---- News ----

NewsWindow* MainFrame::newsWindow() const
{
    // frmNews_ can still point to a window that was unloaded and waits for its deferred deletion;
    // such a window counts as none.
    return frmNews_ && frmNews_->isLoaded() ? frmNews_.data() : nullptr;
}

// A path set in newsFolderPath wins over the News folder below the install path.
QString MainFrame::newsFolder() const
{
    if (!newsFolderPath.isEmpty())
        return newsFolderPath;
    return QDir(shell::GetInstallPath()).filePath(QStringLiteral("News"));
}

NewsCheck& MainFrame::newsCheck()
{
    if (!newsCheck_)
        newsCheck_ = new NewsCheck(*this);
    return *newsCheck_;
}

// Returns true only when a window was really put up. With the server out of reach, or with an
// empty page in the settings, the local page is shown instead; if that is empty too, nothing is.
bool MainFrame::ShowNewsAfterCheck(bool reachable)
{
    // The user may have opened the window meanwhile.
    if (state.gNewsWindowShown || newsWindow())
        return false;
    QUrl page;
    if (reachable) {
        page = QUrl(services_.settings.ReadSetting(QStringLiteral("News"), QStringLiteral("NewsPage"),
                                                   QString::fromLatin1(NewsWindow::kDefaultNewsPage)));
    }
    // Only a window that is no longer loaded can be left here, since a loaded one ended the call
    // above.
    if (frmNews_)
        frmNews_->deleteLater();
    if (page.isEmpty())
        page = NewsWindow::LocalPage(*this);
    if (page.isEmpty())
        return false;
    frmNews_ = new NewsWindow(*this, page);
    if (!frmNews_->isLoaded()) {
        frmNews_->deleteLater();
        return false;
    }
    frmNews_->show();
    return true;
}

// Works as a toggle: a window on show is unloaded, hidden and deleted, otherwise a new one is
// made. Deletion goes through deleteLater, so the old object lives on until control is back in the
// event loop.
void MainFrame::ViewNews()
{
    if (state.gNewsWindowShown && frmNews_) {
        frmNews_->Unload();
        frmNews_->hide();
        frmNews_->deleteLater();
        return;
    }
    if (frmNews_)
        frmNews_->deleteLater();
    frmNews_ = new NewsWindow(*this);
    // The constructor may end without a loaded window; that one is discarded unseen.
    if (!frmNews_->isLoaded()) {
        frmNews_->deleteLater();
        return;
    }
    frmNews_->show();
}

// ---- Timing test ----

void MainFrame::mnuTestingTiming_Click()
{
    state.gTiming = !state.gTiming;
    QAction* item = menuItem(QStringLiteral("mnuTestingTiming"));
    if (item)
        item->setChecked(state.gTiming);
    if (state.gTiming) {
        const std::optional<QString> answer = dialogs().inputBox(
            tr("Enter the number of seconds between each request."), tr("Timing Interval"), QStringLiteral("5"), this);
        // Cancel counts as 0, as does a number that is not finite. An answer of -2 or 0 therefore
        // switches the test off again and unchecks the item.
        const double seconds = answer ? vb::Val(*answer) : 0.0;
        state.gTimingInterval = std::isfinite(seconds) ? seconds : 0.0;
        if (state.gTimingInterval <= 0.0) {
            // A negative interval is no interval either.
            state.gTimingInterval = 0.0;
            state.gTiming = false;
            if (item)
                item->setChecked(false);
        }
        // Each start begins a new count; switching the test off leaves the last totals in place.
        state.gTimingTotal = 0.0;
        state.gTimingCount = 0;
    }
    if (QLabel* panel7 = statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel7")))
        panel7->setVisible(state.gTiming);
    const int intervalMs = TimingIntervalMs(state.gTimingInterval);
    // Every loaded window gets the interval and the same running state, so no timer goes on after
    // the test has ended.
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        window->tmrTest.setInterval(intervalMs);
        if (state.gTiming)
            window->tmrTest.start();
        else
            window->tmrTest.stop();
    }
    DisplaySettings();
}

} // namespace mainframe
