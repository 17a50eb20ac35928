// The frame's own window behaviour: resize and arrangement, the toolbar mode, the status-bar
// read-outs of panels 4 and 5, full screen, the film strip's selection and the close.
#include "mainframe/MainFrame.h"

#include <algorithm>
#include <exception>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "imagewindow/ImageWindow.h"
#include "mainframe/FilmStrip.h"
#include "mainframe/NewsWindow.h"
#include "mainframe/StoredSettings.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellState.h"

namespace mainframe {

namespace {

// How soon a close that waited for an open to end is tried again.
constexpr int kCloseRetryMs = 20;

// Ends the opens of slides still opening (their windows go once the open has returned);
// true when there was one.
bool endSlideOpens(QMdiArea* area)
{
    bool any = false;
    if (!area)
        return false;
    for (QMdiSubWindow* sub : area->subWindowList()) {
        auto* window = qobject_cast<imagewindow::ImageWindow*>(sub->widget());
        if (window && window->Pindric1 && window->Pindric1->IsOpening()) {
            window->UnloadWindow();
            any = true;
        }
    }
    return any;
}

// One line of a file of the power-supply class, trimmed; empty when it cannot be read.
QString readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine(64)).trimmed();
}

// Plug-in calls never stop the frame.
void sendPluginEvent(imagewindow::PluginManagerApi& plugins, const QString& event)
{
    try {
        plugins.HandleEvent(event, QString());
    } catch (const std::exception&) {
    }
}

} // namespace

void MainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void MainFrame::Form_Resize()
{
    // 1: the sharing pictures keep 15 pixels from the frame's right edge.
    for (QLabel* picture : {pic2S, pic2Sclinical}) {
        auto* bar = picture ? qobject_cast<QWidget*>(picture->parent()) : nullptr;
        if (!bar)
            continue;
        picture->adjustSize();
        picture->move(width() - picture->width() - 15 - bar->x(), std::max(0, (bar->height() - picture->height()) / 2));
    }
    // 2.
    if (imagewindow::ImageWindow* active = ActiveForm()) {
        QMdiSubWindow* sub = active->subWindow();
        if (sub && sub->isMaximized())
            return;
    }
    // 3: restoring from minimised leaves the windows where they were.
    if (!isMinimized() && !(mLastWindowState & Qt::WindowMinimized)) {
        switch (services_.shell.CurrentTileState) {
        case 1:
            arrange(shell::Arrangement::TileHorizontal);
            break;
        case 2:
            arrange(shell::Arrangement::TileVertical);
            break;
        default:
            arrange(shell::Arrangement::Cascade);
            break;
        }
    }
    // 4-5.
    mLastWindowState = windowState();
    sendPluginEvent(*neighbours.plugins, QStringLiteral("LucivueResize"));
}

void MainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool wasFull = change->oldState() & Qt::WindowFullScreen;
        const bool isFull = windowState() & Qt::WindowFullScreen;
        if (wasFull != isFull)
            VLFullScreen1_OnModeChange(isFull);
        // Minimising and restoring are resizes of the form too.
        if ((change->oldState() ^ windowState()) & Qt::WindowMinimized)
            Form_Resize();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Activate: the axes button follows the axes flag.
        if (QAction* button = toolbarButton(ToolbarId::Standard, QStringLiteral("ShowAxes")))
            button->setChecked(options.ShowAxes);
    }
}

void MainFrame::SetToolbarMode()
{
    const bool clinical = services_.shell.ToolbarMode != 0;
    if (Toolbar1)
        Toolbar1->setVisible(!clinical);
    if (ToolbarClinical)
        ToolbarClinical->setVisible(clinical);
    // The clinical toolbar goes with the summary view: its Details button goes, and an open
    // detailed window gives way to it.
    neighbours.summary->EnableDetails();
    if (services_.shell.ToolbarMode == 1 && neighbours.annotations->isVisible())
        neighbours.annotations->pressSummary();
    if (QAction* item = menuItem(QStringLiteral("mnuViewStandardToolbar")))
        item->setChecked(services_.shell.ToolbarMode == 0);
    if (QAction* item = menuItem(QStringLiteral("mnuViewClinicalToolbar")))
        item->setChecked(services_.shell.ToolbarMode == 1);
}

void MainFrame::DisplaySettings()
{
    QString text;
    if (state.gTiming)
        text += QStringLiteral("/ timing=") + QString::number(state.gTimingInterval) + u' ';
    if (services_.shell.LoggingEnabled)
        text += QStringLiteral("/ logging ");
    imagewindow::ImageWindow* active = ActiveForm();
    if (active && active->Pindric1) {
        pindral::CPindric& control = *active->Pindric1;
        if (control.Prefetch())
            text += QStringLiteral("/ prefetching ");
        if (control.PixelSmooth())
            text += QStringLiteral("/ smoothing ");
        if (control.Mapping())
            text += QStringLiteral("/ cachemap ");
        else if (control.TrackMapping())
            text += QStringLiteral("/ trackmap ");
        if (control.SeamHighlight())
            text += QStringLiteral("/ highlight seams ");
        if (control.ProgressiveRendering())
            text += QStringLiteral("/ progressive rendering ");
        if (control.Interpolate())
            text += QStringLiteral("/ interpolating ");
    }
    if (!text.isEmpty())
        text.remove(0, 1);
    setStatusPanelText(4, text);
}

void MainFrame::DisplayPowerStatus()
{
    // The power supplies of the system: mains adapters report "online", batteries "capacity".
    bool anySupply = false;
    bool onMains = false;
    bool haveMains = false;
    bool batteryCharging = false;
    int charge = -1;
    const QDir root(powerSupplyRoot);
    const QStringList supplies = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : supplies) {
        const QString folder = root.filePath(name);
        const QString type = readLine(folder + QStringLiteral("/type"));
        if (type.isEmpty())
            continue;
        anySupply = true;
        if (type == QLatin1String("Battery")) {
            bool ok = false;
            const int capacity = readLine(folder + QStringLiteral("/capacity")).toInt(&ok);
            if (ok && charge < 0)
                charge = capacity;
            const QString status = readLine(folder + QStringLiteral("/status"));
            batteryCharging = batteryCharging || status == QLatin1String("Charging") || status == QLatin1String("Full");
        } else {
            haveMains = true;
            onMains = onMains || readLine(folder + QStringLiteral("/online")) == QLatin1String("1");
        }
    }
    // A machine that tells nothing of its supply (a desktop, most virtual machines) runs on the
    // mains: only a supply that reports itself off-line is the battery.
    const bool ac = !anySupply || (haveMains ? onMains : (charge < 0 || batteryCharging));
    QString text = ac ? QStringLiteral("A/C") : QStringLiteral("Battery");
    if (charge >= 0 && charge <= 100)
        text += QStringLiteral(": ") + vb::FormatNumber(charge / 100.0, u"#0.0%");
    setStatusPanelText(5, text);
}

bool MainFrame::IsShowingFullScreen() const
{
    return windowState() & Qt::WindowFullScreen;
}

void MainFrame::ShowFullScreen(bool on)
{
    if (on == IsShowingFullScreen())
        return;
    // The mode change itself is handled where the window reports it (changeEvent).
    if (on)
        setWindowState(windowState() | Qt::WindowFullScreen);
    else
        setWindowState(windowState() & ~Qt::WindowFullScreen);
}

void MainFrame::VLFullScreen1_OnModeChange(bool fullScreen)
{
    if (QAction* item = menuItem(QStringLiteral("mnuViewFullScreen")))
        item->setChecked(fullScreen);
    QAction* button = toolbarButton(ToolbarId::Standard, QStringLiteral("FullScreen"));
    if (fullScreen) {
        statusBar()->hide();
        if (picFilmStrip)
            picFilmStrip->hide();
        if (imagewindow::ImageWindow* active = ActiveForm()) {
            if (QMdiSubWindow* sub = active->subWindow())
                sub->showMaximized();
        }
        if (button)
            button->setChecked(true);
        return;
    }
    const QAction* statusItem = menuItem(QStringLiteral("mnuViewStatusBar"));
    const QAction* stripItem = menuItem(QStringLiteral("mnuViewFilmstrip"));
    statusBar()->setVisible(statusItem ? statusItem->isChecked() : options.StatusBar);
    if (picFilmStrip)
        picFilmStrip->setVisible(stripItem ? stripItem->isChecked() : options.FilmStrip);
    if (button)
        button->setChecked(false);
}

void MainFrame::SelectActiveFilmStripTile()
{
    if (!FilmStrip1)
        return;
    imagewindow::ImageWindow* active = ActiveForm();
    int index = 0;
    if (active && !active->bUnloading) {
        for (int i = 1; i <= FilmStrip1->itemCount(); ++i) {
            if (FilmStrip1->item(i)->tag() == static_cast<shell::ImageWindowApi*>(active))
                index = i;
        }
    }
    FilmStrip1->setSelectedIndex(index);
}

void MainFrame::FilmStrip1_SelectionChanged(int index)
{
    FilmStripItem* item = FilmStrip1 ? FilmStrip1->tile(index) : nullptr;
    if (!item)
        return;
    // The tile's window, if it is still one of the open image windows.
    imagewindow::ImageWindow* selected = nullptr;
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        if (static_cast<shell::ImageWindowApi*>(window) == item->tag())
            selected = window;
    }
    if (!selected)
        return;
    imagewindow::ImageWindow* remembered = ActiveForm();
    // The controls stay hidden while the windows change places, so neither repaints midway.
    for (imagewindow::ImageWindow* window : {remembered, selected}) {
        if (window && window->Pindric1)
            window->Pindric1->hide();
    }
    if (QMdiSubWindow* sub = selected->subWindow(); sub && mdiArea_)
        mdiArea_->setActiveSubWindow(sub);
    else
        selected->bringToFront();
    for (imagewindow::ImageWindow* window : {remembered, selected}) {
        if (window && window->Pindric1)
            window->Pindric1->show();
    }
    // The window became the active one while its control was hidden, so its frame took the
    // focus itself, where the window's keys (the tool keys among them) never arrive; the focus
    // goes to the view, as when the window is activated with a click.
    QWidget* focus = QApplication::focusWidget();
    if (selected != remembered && (!focus || focus == selected->subWindow()))
        selected->setFocus();
}

void MainFrame::picFilmStrip_Resize()
{
    if (!FilmStrip1 || !filmStripClient_)
        return;
    const double margin = 100.0 / vb::TwipsPerPixelX(screen());
    FilmStrip1->setGeometry(0, 0, std::max(0, qRound(filmStripClient_->width() - margin)), filmStripClient_->height());
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == filmStripClient_ && event->type() == QEvent::Resize)
        picFilmStrip_Resize();
    // The strip is a way to pick the image the tools act on: a tool key pressed there acts as
    // it does in that image's window (which then takes the focus back).
    if (watched == picFilmStrip && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool toolKey = key->key() >= Qt::Key_F2 && key->key() <= Qt::Key_F7;
        if (toolKey && key->modifiers() == Qt::NoModifier) {
            if (imagewindow::ImageWindow* window = ActiveForm()) {
                QCoreApplication::sendEvent(window, event);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    if (unloaded_) {
        event->accept();
        return;
    }
    // An open in progress has its frames on the stack under this close: it is ended, and the
    // close comes again once it has returned.
    if (endSlideOpens(mdiArea_)) {
        event->ignore();
        QTimer::singleShot(kCloseRetryMs, this, [this] { close(); });
        return;
    }

    // QueryUnload: which tool windows are open, written even when the close is cancelled later.
    for (const ToolWindowFlagRow& row : ToolWindowFlagRows()) {
        const QAction* item = menuItem(QLatin1String(row.menuItem));
        const bool open = item ? item->isChecked() : state.toolWindows.*row.flag;
        state.toolWindows.*row.flag = open;
        services_.settings.WriteBoolean(QLatin1String(row.section), QLatin1String(row.key), open);
    }

    // A conference in progress is left only when the user says so, before anything closes: a
    // Cancel keeps the program, its images and the conference as they are.
    if (!neighbours.conference->confirmExit()) {
        event->ignore();
        return;
    }

    // The close question of every image window; any of them cancels the whole close, and then
    // every window stays, those that answered too. Only when none cancels do they unload.
    std::vector<QPointer<imagewindow::ImageWindow>> windows;
    for (imagewindow::ImageWindow* window : loadedImageWindows())
        windows.emplace_back(window);
    for (const QPointer<imagewindow::ImageWindow>& window : windows) {
        if (window && !window->QueryUnload()) {
            for (const QPointer<imagewindow::ImageWindow>& asked : windows) {
                if (asked)
                    asked->CancelUnload();
            }
            event->ignore();
            return;
        }
    }
    for (const QPointer<imagewindow::ImageWindow>& window : windows) {
        if (!window)
            continue;
        QMdiSubWindow* sub = window->subWindow();
        const bool closed = sub ? sub->close() : window->close();
        if (!closed) {
            event->ignore();
            return;
        }
    }

    // Unload: each step runs whatever the one before it did.
    unloaded_ = true;
    sendPluginEvent(*neighbours.plugins, QStringLiteral("AllSlidesRemoved"));
    try {
        neighbours.plugins->Terminate();
    } catch (const std::exception&) {
    }
    tmrSingleInstance.stop();
    delete applicationMark.data();

    shell::Settings& settings = services_.settings;
    const QString general = QStringLiteral("General");
    settings.WriteBoolean(general, QStringLiteral("Maximized"), isMaximized());
    // A minimised, maximised or full-screen frame keeps the placement of its last normal close.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        const double tppX = vb::TwipsPerPixelX(screen());
        const double tppY = vb::TwipsPerPixelY(screen());
        settings.WriteSingle(general, QStringLiteral("MainLeft"), static_cast<float>(x() * tppX));
        settings.WriteSingle(general, QStringLiteral("MainTop"), static_cast<float>(y() * tppY));
        settings.WriteSingle(general, QStringLiteral("MainWidth"), static_cast<float>(width() * tppX));
        settings.WriteSingle(general, QStringLiteral("MainHeight"), static_cast<float>(height() * tppY));
    }
    // The file type is an option like the others: written when this instance changed it.
    if (options.DefaultFileOpenType != storedOptions_.DefaultFileOpenType &&
        settings.WriteInteger(general, QStringLiteral("DefaultFileOpenType"), options.DefaultFileOpenType))
        storedOptions_.DefaultFileOpenType = options.DefaultFileOpenType;
    SaveSettings();
    // Every remaining window unloads; tool windows store their places as they go.
    neighbours.rotate->unload();
    neighbours.tracker->unload();
    neighbours.adjust->unloadFalseColor();
    // The image windows are gone by now, so its plain-view command reaches none of them. The
    // adjustments and fusion windows went with the last (fused) image window.
    neighbours.adjust->unloadQuality();
    neighbours.analysis->close();
    // A running extraction ends as its Close ends it; the window keeps its settings and place.
    neighbours.extract->unload();
    // Its question was answered above; a window left open would keep the program from ending.
    neighbours.conference->unload();
    // The news window keeps its place for the next time.
    if (NewsWindow* news = newsWindow())
        news->close();
    event->accept();
}

} // namespace mainframe
