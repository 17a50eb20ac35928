// The frame's load: placement, the command-line hook, the plug-in buttons, the settings read
// into memory, the menus and toolbars set from them, and the program's own command line.
#include "mainframe/MainFrame.h"
#include "mainframe/NewsWindow.h"
#include "imagewindow/TDxWindow.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <pugixml.hpp>

#include "mainframe/StoredSettings.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/CommandLine.h"
#include "shell/RecentFiles.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/SingleInstance.h"
#include "shell/WindowsHelpers.h"

namespace mainframe {

namespace {

const QString kLoadError = QStringLiteral("Error loading main form.  ");
const QString kNoCommonFolder = QStringLiteral(
    "Unable to locate windows special folder for all users' application data.  Some features may not function properly.");

void setChecked(QAction* item, bool checked)
{
    if (item)
        item->setChecked(checked);
}

// The shared data folder of the program's users, created when missing; empty when it cannot be.
QString commonDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("Tessaron/Lucivue"));
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

// Marks the toolbar buttons that plug-ins declared.
constexpr const char* kPluginButtonProperty = "pluginButton";

// The plug-in button styles of the toolbar.
enum class ButtonStyle { Default = 0, Check = 1, Group = 2, Separator = 3 };

ButtonStyle buttonStyle(const QString& text)
{
    if (text == QLatin1String("Group"))
        return ButtonStyle::Group;
    if (text == QLatin1String("Separator"))
        return ButtonStyle::Separator;
    if (text == QLatin1String("Check"))
        return ButtonStyle::Check;
    return ButtonStyle::Default;
}

} // namespace

void MainFrame::Load()
{
    shell::ShellState& shell = services_.shell;

    // 1-2. The application mark and the hand-over hook come first, so a command line sent while
    // the load runs is queued and carried out by the timer afterwards.
    if (!applicationMark) {
        if (shell::ApplicationWindowMark* mark = shell::MarkApplicationWindow(this)) {
            applicationMark = mark;
            connect(mark, &shell::ApplicationWindowMark::commandLineReceived, this, &MainFrame::QueueCommandLine);
        }
    }

    // 3, 14-16. Every setting into memory; each key that does not convert keeps its default.
    const double tppX = vb::TwipsPerPixelX(screen());
    const double tppY = vb::TwipsPerPixelY(screen());
    options = shell::LoadMainOptions(services_.settings, services_.cipher, static_cast<float>(width() * tppX),
                                     static_cast<float>(height() * tppY));
    storedOptions_ = options;
    loadFailures = CheckStoredSettings(services_.settings);
    if (loadFailures.contains(QStringLiteral("General/AlphaValue")))
        options.AlphaValue = 110;
    state.toolWindows = ReadToolWindowFlags(services_.settings);

    // 3. Placement (twips), kept on the screen.
    if (tppX > 0 && tppY > 0) {
        // Rounded, so a placement written back at close reads the same the next time.
        const auto pixels = [](float twips, double tpp) {
            return static_cast<int>(std::clamp(std::round(vb::TwipsToPixels(twips, tpp)), -1.0e6, 1.0e6));
        };
        move(pixels(options.MainLeft, tppX), pixels(options.MainTop, tppY));
        const int w = pixels(options.MainWidth, tppX);
        const int h = pixels(options.MainHeight, tppY);
        if (w > 0 && h > 0)
            resize(w, h);
    }
    shell::FitFormToScreen(this);
    if (options.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);

    // 4-5.
    if (ToolbarClinical)
        ToolbarClinical->hide();
    setWindowTitle(QStringLiteral("Velmora Lucivue v") + shell::GetFileVersion(shell::GetExePath()) + u' ');

    // 6-7: the file dialogs go through the dialog service and the help file is found by the Help
    // menu, so there is no hidden message form to load and no path to keep here.

    // 8.
    shell.SessionUserId.clear();
    shell.SessionPassword.clear();
    shell.SessionAuthToken.clear();

    // 9-12.
    AddPluginButtons();
    EnableTools(false);
    QList<QAction*> recent;
    for (int i = 0; i < shell::kRecentFilesShown; ++i)
        recent.push_back(menuItem(QStringLiteral("mnuFileMRU_%1").arg(i)));
    shell::UpdateRecentFilesMenu(services_.settings, recent);
    DisplayPowerStatus();
    auto* powerWatch = new QTimer(this);
    powerWatch->setObjectName(QStringLiteral("sysInfoPowerWatch"));
    connect(powerWatch, &QTimer::timeout, this, &MainFrame::DisplayPowerStatus);
    powerWatch->start(30000);

    // 13.
    state.gCommonDataFolder = commonDataFolder();
    if (state.gCommonDataFolder.isEmpty())
        services_.dialogs.message(kNoCommonFolder, ui::MsgButtons::Ok, ui::MsgIcon::Critical);

    // 14. (between the general rows and the cache rows)
    shell.LoggingEnabled = false;
    state.gTiming = false;
    state.gTimingInterval = 5.0;
    newsSettings_->LoadProperties();

    // The one report of the settings that did not convert; the load goes on with their defaults.
    if (!loadFailures.isEmpty()) {
        services_.dialogs.message(kLoadError + QStringLiteral("These settings could not be read and were given their "
                                                              "default values: ") +
                                      loadFailures.join(QStringLiteral(", ")),
                                  ui::MsgButtons::Ok, ui::MsgIcon::Critical);
    }

    // 17-19.
    SetToolbarMode();
    setChecked(menuItem(QStringLiteral("mnuViewAxes")), options.ShowAxes);
    setChecked(menuItem(QStringLiteral("mnuViewZoom")), options.ShowZoom);
    setChecked(menuItem(QStringLiteral("mnuViewMagnifier")), options.Magnifier);
    setChecked(menuItem(QStringLiteral("mnuViewLabelImage")), options.LabelImage);
    setChecked(menuItem(QStringLiteral("mnuViewThumbnail")), options.Thumbnail);
    setChecked(menuItem(QStringLiteral("mnuViewFilmstrip")), options.FilmStrip);
    setChecked(menuItem(QStringLiteral("mnuViewStatusBar")), options.StatusBar);
    setChecked(menuItem(QStringLiteral("mnuViewTDxWin")), options.TDxWin);
    if (picFilmStrip)
        picFilmStrip->setVisible(options.FilmStrip);
    statusBar()->setVisible(options.StatusBar);

    // 20.
    UpdateAxesButtonMenu();
    // 21.
    const auto press = [this](const char* key, bool pressed) {
        setChecked(toolbarButton(ToolbarId::Standard, QLatin1String(key)), pressed);
    };
    press("ShowAxes", options.ShowAxes);
    press("ShowZoom", options.ShowZoom);
    press("Magnifier", options.Magnifier);
    press("LabelImage", options.LabelImage);
    press("ICM", options.ColorManagement);
    press("Thumbnail", options.Thumbnail);

    // 22.
    for (const char* name : {"mnuImageQuality", "mnuImageFalseColor"}) {
        if (QAction* item = menuItem(QLatin1String(name))) {
            item->setChecked(false);
            item->setEnabled(false);
        }
    }

    // 24.
    state.gMainGamma = adjust::gamma();
    state.gZStackGamma = adjust::gamma();
    if (options.LoadDefaultGammaFile) {
        if (!options.DefaultGammaFileLocation.isEmpty())
            state.gMainGamma.LoadFromFile(options.DefaultGammaFileLocation, services_.dialogs);
        if (!options.DefaultZStackGammaFileLocation.isEmpty())
            state.gZStackGamma.LoadFromFile(options.DefaultZStackGammaFileLocation, services_.dialogs);
    }

    // 25-26.
    setChecked(menuItem(QStringLiteral("mnuToolsLogging")), shell.LoggingEnabled);
    setChecked(menuItem(QStringLiteral("mnuTestingTiming")), state.gTiming);
    for (const ToolWindowFlagRow& row : ToolWindowFlagRows())
        setChecked(menuItem(QLatin1String(row.menuItem)), state.toolWindows.*row.flag);
    setButtonPressed(QStringLiteral("Annotations"), state.toolWindows.AnnotationsWindowVisible);
    setChecked(toolbarButton(ToolbarId::Standard, QStringLiteral("LinkManager")),
               state.toolWindows.LinkManagerWindowVisible);

    // 27. A window manager stacks a tool window that shows before its owner behind the owner:
    // before the frame is on the screen they wait until it is.
    if (isVisible())
        OpenRememberedToolWindows();
    else
        toolWindowsAwaitShow_ = true;

    // 28. The 3D-mouse item needs a device library; the panel reopens when it was on.
    if (QAction* item = menuItem(QStringLiteral("mnuViewTDxWin")))
        item->setEnabled(imagewindow::TDxWindow::IsInstalled(*this));
    if (options.TDxWin) {
        options.TDxWin = false;
        mnuViewTDxWin_Click();
    }

    // 29-30.
    state.gImageWindowCount = 0;
    state.gConferenceImageIndex = 0;
    if (!CommandText.isEmpty()) {
        shell::ShellContext context = shellContext();
        shell::ProcessCommandLine(context, CommandText);
        ApplyLogging();
    }
    if (QAction* testing = menuItem(QStringLiteral("mnuTesting")))
        testing->setVisible(shell.ShowTestingMenu);

    // 31: the start-up splash when the command line opened no image.
    if (loadedImageWindows().empty())
        ShowStartupSplash();
    // 32-33.
    DisplaySettings();
    mLastWindowState = windowState();
}

// The tool windows open at the last close, in this order.
void MainFrame::OpenRememberedToolWindows()
{
    const ToolWindowFlags& open = state.toolWindows;
    if (open.AnnotationsWindowVisible) {
        if (options.SummaryAnnotations)
            neighbours.summary->show();
        else
            neighbours.annotations->show();
    }
    if (open.LinkManagerWindowVisible) {
        neighbours.linkManager->UpdateLinkManager();
        neighbours.linkManager->show();
    }
    if (open.AnalysisWindowVisible) {
        // No slide is open yet, so it is the analysis window of this computer.
        neighbours.analysis->setRemoteServerName(QString());
        neighbours.analysis->show();
        if (!neighbours.analysis->isLoaded())
            setChecked(menuItem(QStringLiteral("mnuViewAlgorithmsWindow")), false);
    }
    if (open.TrackingWindowVisible)
        neighbours.tracker->show();
    if (open.RotateWindowVisible)
        neighbours.rotate->show();
    if (open.TqvWindowVisible)
        neighbours.conference->show();
    if (open.RevisitWindowVisible)
        neighbours.liveScanner->show();
}

void MainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!toolWindowsAwaitShow_)
        return;
    toolWindowsAwaitShow_ = false;
    // Once the frame's own show has gone to the window system.
    QTimer::singleShot(0, this, [this] { OpenRememberedToolWindows(); });
}

void MainFrame::AddPluginButtons()
{
    // Every step ignores its errors: a missing or failing plug-in manager adds no buttons.
    const QString folder = shell::UiPluginFolder();
    QString xml;
    try {
        const QString version = shell::GetFileVersion(shell::GetExePath());
        xml = neighbours.plugins->InitPlugins2(folder, version, this);
    } catch (const std::exception&) {
        return;
    }
    if (xml.isEmpty())
        return;

    pugi::xml_document document;
    const QByteArray bytes = xml.toUtf8();
    if (!document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())))
        return;
    const pugi::xpath_node_set buttons = document.select_nodes("//Button");
    if (buttons.empty())
        return;

    for (QToolBar* bar : {Toolbar1, ToolbarClinical}) {
        if (bar)
            bar->addSeparator();
    }

    for (const pugi::xpath_node& node : buttons) {
        const pugi::xml_node button = node.node();
        const QString name = QString::fromUtf8(button.child_value("Name"));
        if (name.isEmpty())
            continue;
        const QString toolTip = QString::fromUtf8(button.child_value("ToolTip"));
        const ButtonStyle style = buttonStyle(QString::fromUtf8(button.child_value("Style")));
        const QString imageFile = QString::fromUtf8(button.child_value("ImageFile"));
        // The picture joins the toolbar pictures under its file name.
        QString imageKey;
        if (!imageFile.isEmpty()) {
            const QPixmap picture(QDir(folder).filePath(imageFile));
            if (!picture.isNull()) {
                imageKey = QStringLiteral("Plugin:") + imageFile;
                itToolbar1.insert(imageKey, QIcon(picture));
            }
        }

        for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
            QToolBar* bar = id == ToolbarId::Standard ? Toolbar1 : ToolbarClinical;
            if (!bar)
                continue;
            QAction* action = nullptr;
            if (style == ButtonStyle::Separator) {
                action = bar->addSeparator();
                action->setObjectName(name);
            } else {
                action = addToolbarButton(id, name, toolTip, imageKey,
                                          style == ButtonStyle::Check || style == ButtonStyle::Group);
                if (!action)
                    continue;
                if (style == ButtonStyle::Group) {
                    // One exclusive group per toolbar for the plug-ins' group buttons.
                    auto* group = bar->findChild<QActionGroup*>(QStringLiteral("pluginButtonGroup"),
                                                                Qt::FindDirectChildrenOnly);
                    if (!group) {
                        group = new QActionGroup(bar);
                        group->setObjectName(QStringLiteral("pluginButtonGroup"));
                    }
                    group->addAction(action);
                }
            }
            action->setProperty(kPluginButtonProperty, true);
            action->setToolTip(toolTip);
        }
    }
}

void MainFrame::PluginButtonClicked(ToolbarId toolbar, const QString& key)
{
    const QAction* button = toolbarButton(toolbar, key);
    if (!button || !button->property(kPluginButtonProperty).toBool())
        return;
    // The plug-ins hear of a click on one of their buttons as "ButtonPressed" with its key.
    const QString text = QStringLiteral("<PluginXML><ButtonName>") + shell::XmlEscape(key) +
                         QStringLiteral("</ButtonName></PluginXML>");
    try {
        neighbours.plugins->HandleEvent(QStringLiteral("ButtonPressed"), text);
    } catch (const std::exception&) {
    }
}

} // namespace mainframe
