#include "analysis/AnalysisWindowHost.h"
#include "analysis/TuningWindow.h"
#include "mainframe/MainFrame.h"

#include <QFileInfo>
#include "mainframe/PluginManagerHost.h"
#include "mainframe/TandrelObject.h"
#include "remote/ExtractWindowHost.h"

#include <algorithm>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryFile>

#include "adjust/AdjustWindowsHost.h"
#include "analysis/ServerJobDialog.h"
#include "analysis/SummaryView.h"
#include "annotations/AnnotationWindow.h"
#include "annotations/LinkManager.h"
#include "imagewindow/ImageWindow.h"
#include "imagewindow/OpenImageWindow.h"
#include "imagewindow/RotateWindow.h"
#include "imagewindow/TDxWindow.h"
#include "mainframe/NewsWindow.h"
#include "mainframe/OptionsDialog.h"
#include "mainframe/TuningDialog.h"
#include "imagewindow/TrackerWindow.h"
#include "mainframe/FilmStrip.h"
#include "remote/ConferenceWindowHost.h"
#include "remote/LiveScannerHost.h"
#include "shell/CommandQueue.h"
#include "shell/RecentFiles.h"
#include "shell/SingleInstance.h"

namespace mainframe {

namespace {

// A window whose slide is still opening: its control's clients belong to the open's thread,
// so the frame's timers and windows leave it alone until the open has ended.
bool slideOpening(const imagewindow::ImageWindow& window)
{
    return window.Pindric1 && window.Pindric1->IsOpening();
}

// The frame's size before any setting places it.
constexpr int kDesignWidth = 1024;
constexpr int kDesignHeight = 768;
constexpr int kFilmStripPaneWidth = 140;
constexpr int kStatusPanels = 7;

// The width a status panel keeps even when empty, in pixels.
int statusPanelMinimumWidth(int panel)
{
    // The spring panel gives way almost wholly in a narrow frame (its tip keeps its text), so the
    // short panels keep their whole texts side by side on a screen 800 wide.
    return panel == 1 ? 40 : 60;
}

// The short panels other than the timing one, whose showing follows the timing test. An empty
// one would be a blank box that in a narrow frame pushes the panels with text over each other.
bool hidesWhileEmpty(int panel)
{
    return panel >= 2 && panel <= 6;
}

// The spring panel. It asks for its whole text but is content with its base width, so in a
// narrow frame it alone gives way and the short panels stay whole and apart. What does not
// fit ends in an ellipsis; text() and the tip keep the whole text.
class SpringPanel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        // QLabel's own indent in a framed label: half an x on the side the text leans to.
        const int lean = indent() >= 0 ? indent()
                                       : (frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0);
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & Qt::AlignLeft)
            room.setLeft(room.left() + lean);
        else if (align & Qt::AlignRight)
            room.setRight(room.right() - lean);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        style()->drawItemText(&painter, room, int(align), palette(), isEnabled(), shown, foregroundRole());
    }
};

// Lays the visible, not minimised sub-windows out in rows (TileHorizontal: each as wide as the
// area) or in columns (TileVertical), in creation order.
// The sub-windows an arrangement places: the visible ones that are not minimised.
std::vector<QMdiSubWindow*> arrangedSubWindows(QMdiArea& area, QMdiArea::WindowOrder order)
{
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : area.subWindowList(order)) {
        if (sub->isVisible() && !sub->isMinimized())
            windows.push_back(sub);
    }
    return windows;
}

void tileSubWindows(QMdiArea& area, bool rows)
{
    const std::vector<QMdiSubWindow*> windows = arrangedSubWindows(area, QMdiArea::CreationOrder);
    if (windows.empty())
        return;
    const QRect client = area.viewport()->rect();
    const int n = static_cast<int>(windows.size());
    const int extent = rows ? client.height() : client.width();
    const int step = std::max(1, extent / n);
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = windows[static_cast<size_t>(i)];
        if (sub->isMaximized())
            sub->showNormal();
        const int begin = i * step;
        const int size = (i == n - 1) ? std::max(1, extent - begin) : step;
        if (rows)
            sub->setGeometry(client.left(), client.top() + begin, client.width(), size);
        else
            sub->setGeometry(client.left() + begin, client.top(), size, client.height());
    }
}

// Cascades the visible, not minimised sub-windows from the top-left corner, each one title bar
// further down and right, in stacking order so the active window stays in front. Every window
// gets the area less the offsets of the windows above it, but never less than three quarters
// of the area in either direction: a long cascade starts again at the corner instead of
// shrinking the windows to their title bars.
void cascadeSubWindows(QMdiArea& area)
{
    const std::vector<QMdiSubWindow*> windows = arrangedSubWindows(area, QMdiArea::StackingOrder);
    if (windows.empty())
        return;
    const QRect client = area.viewport()->rect();
    const QStyle* style = windows.front()->style();
    QStyleOptionTitleBar option;
    option.initFrom(windows.front());
    const int step = std::max(8, style->pixelMetric(QStyle::PM_TitleBarHeight, &option, windows.front()) +
                                     style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, windows.front()));
    const QSize least(client.width() * 3 / 4, client.height() * 3 / 4);
    const int room = std::min(client.width() - least.width(), client.height() - least.height());
    const int perRun = std::max(1, room / step + 1);
    const int n = static_cast<int>(windows.size());
    const int offsets = std::min(n, perRun) - 1;
    const QSize size(std::max(1, client.width() - offsets * step), std::max(1, client.height() - offsets * step));
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = windows[static_cast<size_t>(i)];
        if (sub->isMaximized())
            sub->showNormal();
        const int offset = (i % perRun) * step;
        sub->setGeometry(client.left() + offset, client.top() + offset, size.width(), size.height());
    }
}

// The film-strip pane's client area: the pane is as wide as the strip asks, and the strip is
// placed inside it by the frame.
class FilmStripClient : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return strip ? strip->sizeHint() : QWidget::sizeHint(); }
    QSize minimumSizeHint() const override { return strip ? strip->minimumSizeHint() : QWidget::minimumSizeHint(); }
    QWidget* strip = nullptr;
};

} // namespace

MainFrame::MainFrame(const Services& services, QWidget* parent) : QMainWindow(parent), services_(services)
{
    setObjectName(QStringLiteral("mdiMain"));
    setWindowTitle(QString::fromUtf16(ui::kProgramTitle));
    resize(kDesignWidth, kDesignHeight);

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("mdiArea"));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);

    // The film-strip pane: a fixed pane along the left edge, no title bar, not movable.
    auto* pane = new QDockWidget(this);
    pane->setObjectName(QStringLiteral("picFilmStrip"));
    pane->setFeatures(QDockWidget::NoDockWidgetFeatures);
    pane->setTitleBarWidget(new QWidget(pane));
    // The strip is placed in the pane's client area by hand (picFilmStrip_Resize), not laid out.
    filmStripClient_ = new FilmStripClient(pane);
    filmStripClient_->setObjectName(QStringLiteral("picFilmStripClient"));
    FilmStrip1 = new FilmStrip(filmStripClient_);
    FilmStrip1->setObjectName(QStringLiteral("FilmStrip1"));
    static_cast<FilmStripClient*>(filmStripClient_)->strip = FilmStrip1;
    pane->setWidget(filmStripClient_);
    filmStripClient_->installEventFilter(this);
    pane->setMinimumWidth(kFilmStripPaneWidth);
    addDockWidget(Qt::LeftDockWidgetArea, pane);
    picFilmStrip = pane;
    pane->installEventFilter(this);
    connect(FilmStrip1, &FilmStrip::SelectionChanged, this, &MainFrame::FilmStrip1_SelectionChanged);

    CreateStatusBar();

    tmrSingleInstance.setObjectName(QStringLiteral("tmrSingleInstance"));
    tmrSingleInstance.setSingleShot(true);
    tmrSingleInstance.setInterval(shell::kCommandDrainIntervalMs);
    connect(&tmrSingleInstance, &QTimer::timeout, this, &MainFrame::tmrSingleInstance_Timer);

    CreateMenus();
    CreateToolbars();
    connect(this, &MainFrame::buttonClicked, this, &MainFrame::PluginButtonClicked);
    ConnectFileCommands();
    ConnectToolCommands();
    ConnectOpenCommands();
    ConnectViewCommands();
    ConnectWindowHelpCommands();
    ConnectSnapshotCommands();
    ConnectSyncCommands();
    ConnectOptionCommands();
    createTDxDevice = &imagewindow::CreateSpnavDevice;
    neighbours.tracker = std::make_unique<imagewindow::TrackerWindowHost>(*this);
    auto rotate = std::make_unique<imagewindow::RotateWindow>(*this);
    rotate->SetTandrel = [this] { SetTandrel(); };
    neighbours.rotate = std::move(rotate);
    neighbours.tandrel = std::make_unique<TandrelObject>();
    neighbours.plugins = std::make_unique<PluginManagerHost>(picFilmStrip);
    neighbours.annotations = std::make_unique<annotationwindows::AnnotationWindowHost>(*this);
    neighbours.linkManager = std::make_unique<annotationwindows::LinkManagerHost>(*this);
    auto analysisHost = std::make_unique<analysis::AnalysisWindowHost>(*this);
    neighbours.tuning = std::make_unique<analysis::AlgorithmTuningHost>(*this, *analysisHost);
    neighbours.analysis = std::move(analysisHost);
    neighbours.summary = std::make_unique<analysis::SummaryViewHost>(*this);
    neighbours.extract = std::make_unique<remote::ExtractWindowHost>(*this);
    ConnectLinkCommands();
    neighbours.adjust = std::make_unique<adjust::AdjustWindowsHost>(*this);
    neighbours.conference = std::make_unique<remote::ConferenceWindowHost>(*this);
    neighbours.liveScanner = std::make_unique<remote::LiveScannerHost>(*this);
    LockMissingCommands();
    mLastWindowState = windowState();
}

MainFrame::~MainFrame()
{
    tmrSingleInstance.stop();
    // The analysis window stores its place and lets go of its algorithm while the frame is whole.
    neighbours.analysis->close();
    delete applicationMark.data();
    DestroyImageWindows();
    // The summary view unloads while the frame's menus are still there.
    neighbours.summary = std::make_unique<imagewindow::SummaryAnnotationsApi>();
    neighbours.conference = std::make_unique<imagewindow::ConferenceWindowApi>();
    neighbours.liveScanner = std::make_unique<imagewindow::LiveScannerApi>();
}

void MainFrame::DestroyImageWindows()
{
    if (!mdiArea_)
        return;
    // First every window unloads while all of them, the window list and the frame are whole:
    // the unload asks the area for the active window and the list, and a sub-window in its
    // destructor would still be listed there.
    for (imagewindow::ImageWindow* window : loadedImageWindows())
        window->UnloadForTeardown();
    // Then the listed sub-windows leave the area (which moves the activation while they are
    // whole) and go. A closed sub-window whose deletion is still queued is no longer listed
    // but still a child: it goes here too, not after the frame's parts it refers to.
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
        mdiArea_->removeSubWindow(sub);
        delete sub;
    }
    std::vector<QPointer<QMdiSubWindow>> left;
    for (QMdiSubWindow* sub : mdiArea_->findChildren<QMdiSubWindow*>())
        left.emplace_back(sub);
    for (const QPointer<QMdiSubWindow>& sub : left)
        delete sub.data();
}

void MainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("staStatusBar"));
    bar->setSizeGripEnabled(true);
    for (int i = 1; i <= kStatusPanels; ++i) {
        auto* panel = i == 1 ? new SpringPanel(bar) : new QLabel(bar);
        panel->setObjectName(QStringLiteral("staStatusBarPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        panel->setMinimumWidth(statusPanelMinimumWidth(i));
        // The first panel takes the spare room, as the spring panel of the form did.
        bar->addPermanentWidget(panel, i == 1 ? 1 : 0);
        // A short panel shows only while it has something to say (see setStatusPanelText).
        if (hidesWhileEmpty(i))
            panel->setVisible(false);
        statusPanels_.push_back(panel);
    }
}

shell::ShellContext MainFrame::shellContext()
{
    return shell::ShellContext{services_.shell, *this, *this, services_.dialogs};
}

std::vector<imagewindow::ImageWindow*> MainFrame::loadedImageWindows() const
{
    std::vector<imagewindow::ImageWindow*> windows;
    if (!mdiArea_)
        return windows;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        auto* window = qobject_cast<imagewindow::ImageWindow*>(sub->widget());
        if (window && !window->bUnloading && !slideOpening(*window))
            windows.push_back(window);
    }
    return windows;
}

imagewindow::ImageWindow* MainFrame::ActiveForm() const
{
    if (!mdiArea_)
        return nullptr;
    // The current sub-window stays known while the frame itself is not the active window.
    QMdiSubWindow* sub = mdiArea_->currentSubWindow();
    auto* window = sub ? qobject_cast<imagewindow::ImageWindow*>(sub->widget()) : nullptr;
    return window && !slideOpening(*window) ? window : nullptr;
}

std::vector<shell::ImageWindowApi*> MainFrame::imageWindows() const
{
    std::vector<shell::ImageWindowApi*> windows;
    for (imagewindow::ImageWindow* window : loadedImageWindows())
        windows.push_back(window);
    return windows;
}

shell::FilmStripApi& MainFrame::filmStrip()
{
    return *FilmStrip1;
}

void MainFrame::minimize()
{
    showMinimized();
}

void MainFrame::activate()
{
    shell::ActivateWindow(this);
}

void MainFrame::processEvents()
{
    QCoreApplication::processEvents();
}

void MainFrame::arrange(shell::Arrangement arrangement)
{
    if (!mdiArea_)
        return;
    switch (arrangement) {
    case shell::Arrangement::TileHorizontal:
        tileSubWindows(*mdiArea_, true);
        return;
    case shell::Arrangement::TileVertical:
        tileSubWindows(*mdiArea_, false);
        return;
    case shell::Arrangement::Cascade:
        break;
    }
    cascadeSubWindows(*mdiArea_);
}

void MainFrame::setStatusPanelText(int panel, const QString& text)
{
    if (panel < 1 || panel > static_cast<int>(statusPanels_.size()))
        return;
    QLabel* label = statusPanels_[static_cast<size_t>(panel - 1)];
    label->setText(text);
    // The spring panel keeps its base width as its least and shortens its text where the frame
    // is too narrow for it (see SpringPanel); the whole text is its tip.
    const int base = statusPanelMinimumWidth(panel);
    if (panel == 1) {
        label->setToolTip(text);
        return;
    }
    if (hidesWhileEmpty(panel) && label->isHidden() != text.isEmpty())
        label->setVisible(!text.isEmpty());
    // The short panels are never narrower than their text. They only grow while they show
    // something, so the pointer position does not lay the bar out again at every move.
    const int least = text.isEmpty() ? base : std::max(label->minimumWidth(), label->sizeHint().width());
    if (label->minimumWidth() != least)
        label->setMinimumWidth(least);
}

QString MainFrame::statusPanelText(int panel) const
{
    if (panel < 1 || panel > static_cast<int>(statusPanels_.size()))
        return {};
    return statusPanels_[static_cast<size_t>(panel - 1)]->text();
}

void MainFrame::unloadRemoteAnalyze()
{
    if (frmRemoteAnalyze_)
        frmRemoteAnalyze_->reject();
}

void MainFrame::addToRecentFiles(const QString& path)
{
    // A slide named relative to the folder the program started in opens from anywhere later.
    const bool local = !path.contains(QLatin1String("://")) && !path.startsWith(QLatin1String("//")) &&
                       !path.startsWith(QLatin1String("\\\\"));
    const QFileInfo file(path);
    shell::AddToRecentFiles(services_.settings, local && file.isRelative() ? file.absoluteFilePath() : path);
    QList<QAction*> items;
    for (int i = 0; i < shell::kRecentFilesShown; ++i)
        items.push_back(menuItem(QStringLiteral("mnuFileMRU_%1").arg(i)));
    shell::UpdateRecentFilesMenu(services_.settings, items);
}

shell::ImageWindowApi* MainFrame::OpenImageWindow(shell::OpenImageRequest& request)
{
    return imagewindow::OpenImageWindow(*this, request, &request.stepError);
}



} // namespace mainframe
