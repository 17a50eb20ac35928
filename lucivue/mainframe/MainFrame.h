#pragma once
// The main window of Lucivue (`mdiMain`): an MDI frame holding the image windows, the menus,
// the standard and clinical toolbars, the film strip and the status bar. It reads the settings
// when it loads, carries out command lines handed over by later instances and runs the menu
// and toolbar commands.
//
// Members are split over several files:
//   MainFrame.cpp          construction, the frame's widgets, image-window walks, status bar
//   MainFrameLoad.cpp      the load sequence and the settings read at start, plug-in buttons
//   MainFrameQueue.cpp     the command-line hand-over queue
//   MainFrameLayout.cpp    resize, toolbar mode, status-bar read-outs, full screen, shutdown
//   MainFrameMenus.cpp     menus and toolbars, tool enabling
//   MainFrameFile.cpp      File and Image menu commands
//   MainFrameTools.cpp     navigation tool selection
//   MainFrameOpen.cpp      the Open Image dialog
//   MainFrameSync.cpp      view synchronisation (Manual Sync, Tandrel)
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "imagewindow/Neighbours.h"
#include "mainframe/MainState.h"
#include "shell/MainSettings.h"
#include "shell/ShellServices.h"

class QAction;
class QLabel;
class QTemporaryFile;
class QMdiArea;
class QMenu;
class QToolBar;

namespace ui {
class DialogService;
}

namespace shell {
class Settings;
class SettingsCipher;
struct ShellState;
} // namespace shell

namespace pindral {
class CPindric;
}

namespace analysis {
class ServerJobDialog;
}

namespace imagewindow {
class ImageWindow;
class TDxDevice;
class TDxWindow;
}

namespace mainframe {

class FilmStrip;
class NewsSettings;
class NewsWindow;
class NewsCheck;
class OptionsDialog;
class TuningDialog;

enum class ToolbarId { Standard, Clinical }; // Toolbar1, ToolbarClinical

class MainFrame : public QMainWindow, public shell::MainFrameApi, public shell::ImageOpener {
    Q_OBJECT

public:
    // What the frame works with; everything must outlive the frame.
    struct Services {
        shell::ShellState& shell;
        shell::Settings& settings;
        shell::SettingsCipher& cipher;
        ui::DialogService& dialogs;
    };

    // Builds the window, its menus, toolbars, film-strip pane and status bar. The load
    // sequence is a separate step (Load), so tests can put fakes into `neighbours` first.
    explicit MainFrame(const Services& services, QWidget* parent = nullptr);
    ~MainFrame() override;

    shell::ShellState& shellState() const { return services_.shell; }
    shell::Settings& settings() const { return services_.settings; }
    shell::SettingsCipher& cipher() const { return services_.cipher; }
    ui::DialogService& dialogs() const { return services_.dialogs; }
    shell::ShellContext shellContext();

    // The program's state and its settings in memory.
    MainState state;
    shell::MainOptions options;
    // Writes back the options changed since they were read or last saved (shell::SaveSettings),
    // so that another instance's saves to other options stay.
    int SaveSettings();
    imagewindow::Neighbours neighbours;

    // ---- Start-up (MainFrameLoad.cpp) ----
    void Load();
    void AddPluginButtons();
    // A click on a toolbar button without a menu item: a plug-in's button tells the plug-ins.
    void PluginButtonClicked(ToolbarId toolbar, const QString& key);
    // The settings whose stored text did not convert at the last load ("Section/Key"); each
    // took its default and the load went on.
    QStringList loadFailures;
    // The program's own command line, carried out at the end of Load.
    QString CommandText;

    // ---- The image windows (MainFrame.cpp) ----
    QMdiArea* mdiArea() const { return mdiArea_; }
    // Loaded image windows in creation order, those being unloaded left out.
    std::vector<imagewindow::ImageWindow*> loadedImageWindows() const;
    // The active image window (`ActiveForm`), or nullptr.
    imagewindow::ImageWindow* ActiveForm() const;

    // ---- Menus and toolbars (MainFrameMenus.cpp) ----
    // The menu item of that name (`mnuFileOpenLocalImage`, `mnuFileMRU_3`), or nullptr. A click
    // leaves a checkable item's check mark as it was; the item's command reads and sets it.
    QAction* menuItem(const QString& name) const;
    // The button of that key on one toolbar, or nullptr.
    QAction* toolbarButton(ToolbarId toolbar, const QString& key) const;
    // Sets the pressed state of the key's button on both toolbars.
    void setButtonPressed(const QString& key, bool pressed);
    void setButtonEnabled(const QString& key, bool enabled);
    QToolBar* Toolbar1 = nullptr;
    QToolBar* ToolbarClinical = nullptr;
    QMenu* mnuPopup = nullptr; // the view's context menu, not in the menu bar

    // Tool enabling: pushed by whoever changes what is possible.
    void EnableTools(bool enable);
    void EnableNegativePen();
    void EnableLinkTools();
    void SetRemoteAnalysisState();
    // The Image menu's open event (`mnuImage` Click): refreshes Fuse Images and False Color.
    void mnuImage_Click();
    // Commands of windows and features this build does not have yet keep their menu items and
    // buttons disabled, whatever the enabling rules say (MainFrameEnable.cpp has the list).
    void LockMissingCommands();
    // Gives the items and buttons back the state they had before the lock and lets the enabling
    // rules alone decide again; for checking those rules.
    void UnlockMissingCommands();
    static const QStringList& MissingCommandItems();
    static const QStringList& MissingCommandButtons();
    // The recent-file items `mnuFileMRU(0)` to `mnuFileMRU(8)`, in order.
    QList<QAction*> mnuFileMRU() const;
    // The toolbar pictures by key (`itToolbar1`); plug-ins append theirs.
    QHash<QString, QIcon> itToolbar1;
    // Shows the picture `imageKey` of `itToolbar1` on the key's button; buttonImage tells which.
    void setButtonImage(ToolbarId toolbar, const QString& key, const QString& imageKey);
    QString buttonImage(ToolbarId toolbar, const QString& key) const;
    // Appends a button to a toolbar (plug-in buttons); its click is handled like the others'.
    QAction* addToolbarButton(ToolbarId toolbar, const QString& key, const QString& toolTip,
                              const QString& imageKey, bool checkable = false);
    // The sharing banners at the right end of the two toolbars.
    QLabel* pic2S = nullptr;
    QLabel* pic2Sclinical = nullptr;
    // The page of the sharing service that a click on either banner opens.
    static const char* const kSharingHomePage;

    // The one click handling of both toolbars (`ButtonClick` of `Toolbar1`, MainFrameDispatch.cpp):
    // runs the key's menu item or frame command; a key the frame does not know is a plug-in's
    // and goes out through `buttonClicked`. A click on the clinical toolbar first gives the
    // standard toolbar's button of that key the same pressed state, since the commands read it.
    void Toolbar1_ButtonClick(ToolbarId toolbar, const QString& key);
    // An entry of a button's drop-down menu was chosen (`ButtonMenuClick`); `index` is 1-based.
    void Toolbar1_ButtonMenuClick(const QString& key, int index);
    // The four texts of the `ShowAxes` drop-down menu and the button's picture, from the settings.
    void UpdateAxesButtonMenu();
    // Colour management: the `ICM` button's command, the switch given to every image window,
    // and the target profile given to every image window.
    void mnuICMToggle_Click();
    void ICMViewUpdate();
    void ApplyTgtProfile();

signals:
    // A toolbar button was clicked whose key has no command of the frame: a plug-in's button.
    void buttonClicked(mainframe::ToolbarId toolbar, const QString& key);

public:

    // ---- Status bar and layout (MainFrameLayout.cpp) ----
    // Panel `panel` (1-based, 1 to 7) of `staStatusBar`.
    QString statusPanelText(int panel) const;
    void SetToolbarMode();
    void DisplaySettings();
    void DisplayPowerStatus();
    // Where DisplayPowerStatus reads the power supplies; tests point it at a folder of their own.
    QString powerSupplyRoot = QStringLiteral("/sys/class/power_supply");
    // The film-strip pane and the full-screen mode (`VLFullScreen1`).
    QWidget* filmStripPane() const { return picFilmStrip; }
    bool IsShowingFullScreen() const;
    void ShowFullScreen(bool on);
    void VLFullScreen1_OnModeChange(bool fullScreen);
    // The frame's Resize handling (also run when its window state changes).
    void Form_Resize();
    // A tile of the film strip was chosen: its image window comes to the front.
    void FilmStrip1_SelectionChanged(int index);
    // The strip fills its pane but for a margin of 100 twips along the pane's right edge.
    void picFilmStrip_Resize();
    // Highlights the tile of the active image window (none while no window is active). Called at
    // each activation and whenever tiles are added or the strip is rebuilt.
    void SelectActiveFilmStripTile();

    // ---- Command-line queue (MainFrameQueue.cpp) ----
    QTimer tmrSingleInstance;
    // The hand-over hook: queues a command line of a later start and enables the timer.
    void QueueCommandLine(const QString& text);
    void tmrSingleInstance_Timer();
    // The application mark set by Load (nullptr when another instance holds it or after close).
    QPointer<QObject> applicationMark;

    // ---- Menu commands: each file connects its own menu items by name ----
    void ConnectFileCommands();  // MainFrameFile.cpp
    void ConnectToolCommands();  // MainFrameTools.cpp
    void ConnectOpenCommands();  // MainFrameOpen.cpp
    void ConnectViewCommands();  // MainFrameView.cpp
    void ConnectWindowHelpCommands(); // MainFrameWindowHelp.cpp
    void ConnectSnapshotCommands();   // MainFrameSnapshot.cpp
    void ConnectSyncCommands();       // MainFrameSync.cpp

    // View synchronisation (MainFrameSync.cpp). The requested state is the pressed state of the
    // standard toolbar's `Manual Synchronize` and `Smart Synchronize` buttons; the menu commands
    // set both toolbars' buttons first. Switching either mode forgets every registration.
    void mnuToolsManualSync_Click();
    void mnuToolsTandrel_Click();
    void SetManualSync();
    void SetTandrel();
    // The `Smart Synchronize` button: SetTandrel, then a conference leader's cross-hair.
    void SmartSynchronizeButton();

    // Snapshot, saved image views and Edit > Copy (MainFrameSnapshot.cpp).
    void SaveSnapshot();
    void SaveViews();
    void mnuCopy_Click();
    // The image-set text SaveViews writes for the open image windows.
    QString ImageViewsXml();
    // Saved image views carry a window's image-server token only when this setting
    // ("General", "SaveViewsAuthToken") is True: the token is a credential and .wmx files get shared.
    static const char* const kSaveViewsAuthTokenKey;
    // Edit > Copy's bitmap: a control `controlWidth` pixels wide gives rows of that width plus 3
    // with the two lowest bits cleared; CopySnapBitmap builds the top-down 24-bit BMP of W x H
    // pixels, empty when `pixels` holds fewer than W x H x 3 bytes.
    static int CopyBitmapWidth(int controlWidth);
    static QByteArray CopySnapBitmap(const QByteArray& pixels, int width, int height);

    // File and Image menus, View News and the toolbar-mode items (MainFrameFile.cpp).
    void mnuFileCloseImage_Click();
    void mnuFileCloseAllImages_Click();
    void mnuFileSaveSnapshot_Click();
    void mnuFileMailSnapshot_Click();
    void mnuFileSaveView_Click();
    void mnuFileMRU_Click(int Index);
    void mnuFileExit_Click();
    void mnuImageAdjustments_Click();
    void mnuImageInformation_Click();
    void mnuImageResolution_Click();
    void mnuImageFuseThis_Click();
    void mnuImageFalseColor_Click();
    void mnuImageQuality_Click();
    void mnuImagePinned_Click();
    void mnuImageGoto_Click();
    void mnuViewNews_Click();
    void mnuViewStandardToolbar_Click();
    void mnuViewClinicalToolbar_Click();
    void ViewNews();

    // Navigation tool selection for every image window (MainFrameTools.cpp).
    void mnuPopupPan_Click();
    void mnuPopupZoom_Click();
    void mnuPopupPen_Click();
    void mnuPopupNegativePen_Click();
    void mnuPopupRuler_Click();
    void mnuPopupRectangle_Click();
    void mnuPopupEllipse_Click();
    void mnuPopupArrow_Click();
    void mnuPopupReport_Click();
    void mnuPopupExtract_Click();
    void mnuPopupAutopan_Click();
    // The function keys F2 to F7 of the image and annotation windows: runs the key's tool
    // command, also while the tool items are disabled; F3 only while the negative pen's item is
    // enabled. Returns whether the key is one of them.
    bool RunToolKey(int key);

    // Open Image dialog and Access Remote Server (MainFrameOpen.cpp).
    void OpenLocal();
    void ShowOpenRemote();
    void mnuFileOpenLocalImage_Click() { OpenLocal(); }
    void mnuFileOpenRemoteImage_Click() { ShowOpenRemote(); }
    // The file name the frame's file dialogs start with; the Open dialog keeps the last one chosen.
    QString CommonDialogFileName;

    // View menu: display toggles, panes, full screen, tool windows (MainFrameView.cpp).
    void mnuViewFullScreen_Click();
    void mnuViewAxes_Click();
    void mnuViewZoom_Click();
    void mnuViewThumbnail_Click();
    void mnuViewLabelImage_Click();
    void mnuViewMagnifier_Click();
    void mnuViewFilmstrip_Click();
    void mnuViewStatusBar_Click();
    void mnuViewTDxWin_Click();
    void mnuViewRotateWindow_Click();
    void mnuViewAnnotationsWindow_Click();
    void mnuViewAlgorithmsWindow_Click();
    void mnuViewTrackingWindow_Click();
    void mnuViewQmrWindow_Click();
    void mnuView3dRevisitWindow_Click();

    // Tools, Window and Help menus, splash and about box (MainFrameWindowHelp.cpp).
    void mnuToolsLogging_Click();
    // The logging menu item and every image window follow LoggingEnabled (a /L sets it too).
    void ApplyLogging();
    void mnuWindowCascade_Click();
    void mnuWindowTileHorizontal_Click();
    void mnuWindowTileVertical_Click();
    void mnuHelpLucivueHelp_Click();
    void mnuHelpSendFeedback_Click();
    void mnuHelpAboutLucivue_Click();
    // True when a TCP connection to `canConnectPort` of the host opens within about 4 seconds.
    bool CanConnectToHost(const QString& host);
    quint16 canConnectPort = 80;
    // The feedback mail of a program version: its subject ("Velmora Lucivue v. 10.02") and
    // its address ("mailto:<address>?subject=<subject>").
    static QString FeedbackMailSubject(const QString& programVersion);
    static QString FeedbackMailUrl(const QString& address, const QString& programVersion);
    QString feedbackAddress; // the maker's mailbox, set from the build
    // Opens a document or URL with the user's program (shell::ShellOpen when unset).
    std::function<bool(const QString&)> openDocument;
    bool openOnDesktop(const QString& target);
    // Opens a page with the user's web browser; when none can be started the user is told so,
    // `failure` first, then how to read the page by hand and its address.
    void openInBrowser(const QString& address, const QString& failure, const QString& instruction);
    // Load's start-up splash; closes itself after a second (null once closed).
    void ShowStartupSplash();
    QPointer<QWidget> startupSplash;

    // ---- Options, tuning, news and the timing test (MainFrameOptions.cpp) ----
    void ConnectOptionCommands();
    void mnuToolsOptions_Click();
    void mnuToolsTuning_Click();
    void mnuTestingTiming_Click();
    // Shows the Options dialog modally on page `tab` (0 = General); its result.
    int ShowOptionsDialog(int tab = 0);
    // The Options dialog while it is shown, the tuning window while it is open; else nullptr.
    OptionsDialog* frmOptions() const;
    TuningDialog* frmTuning() const;
    // The news display settings (read by Load) and the news window while it is loaded.
    NewsSettings& newsSettings() { return *newsSettings_; }
    NewsWindow* newsWindow() const;
    // The periodic news check an opening starts; and what it shows when it ends: the news page
    // when the host answered, else a local page, else nothing. True when the window is shown.
    NewsCheck& newsCheck();
    bool ShowNewsAfterCheck(bool reachable);
    // The folder of the local news pages: "News" in the install folder unless set.
    QString newsFolder() const;
    QString newsFolderPath;

    // ---- 3D mouse (MainFrameView.cpp) ----
    // Makes the 3D-mouse device: the space-navigator daemon's unless replaced.
    std::function<std::unique_ptr<imagewindow::TDxDevice>()> createTDxDevice;
    // The 3D-mouse panel while it is loaded, else nullptr.
    imagewindow::TDxWindow* frmTDX() const;

    // ---- Markup overlays and layer lookup (MainFrameOverlay.cpp) ----
    // Shows the markup image of the selected layer, or the image of its selected region, as
    // overlay 0 of the window (the active one when none is given); whether one was opened.
    bool OpenOverlay(imagewindow::ImageWindow* window = nullptr);
    // The 1-based position of the layer with that annotation id in the active window, or -1.
    int FindLayer(int32_t annotationId) const;

    // ---- Annotation links (MainFrameLinks.cpp) ----
    void ConnectLinkCommands();
    void mnuViewLinkManager_Click();
    void mnuViewNextLink_Click();
    void mnuViewPrevLink_Click();
    // Opens or activates the image at the other end of link `LinkIndex` (1-based) of the active
    // image window and moves to that end.
    void FollowLink(int32_t LinkIndex);
    void NavigateLink(bool forward);
    // 0: no link of that end in that direction, its 1-based index when exactly one, -1 for more.
    static int16_t FindLinkIndex(pindral::CPindric& control, int32_t annotationId, int32_t regionId, bool forward);

    // ---- Server analysis (MainFrameRemoteAnalysis.cpp) ----
    // The image server's macro list for the image, as XML; empty when there is none.
    QString GetRemoteMacros(const QString& imagePath);
    // View > Analysis for an image from an image server: the server job dialog and what it chose.
    void ShowRemoteAnalysis();
    // Starts a server job of the macro on the layer (0: the whole image); the job id, below 1
    // when the job did not start. `annotationId` receives the input layer the job runs on.
    int32_t RemoteAnalyze(int32_t& annotationId, const QString& macroName, int32_t macroId, bool generateMarkup,
                          bool incremental, bool preProcess);
    // Chooses the analysis window's region of analysis from the selection and the setting.
    void SetAnalysisRoaOption();
    // The server job dialog while it is open, else nullptr.
    analysis::ServerJobDialog* frmRemoteAnalyze() const;

    // ---- Commands reached from the image windows; later windows fill them in ----
    void UpdateIQButtonMenu(const QString& setName);
    // Image-quality sets on the toolbars (MainFrameIQ.cpp): the names from the active window's
    // engine, the engines of every window switched on (each with its own set) or off, a click
    // on an `IQ` button, and a set chosen from an `IQ` menu (1-based entry).
    void GetIQSets();
    void DoIQ(bool bEnable);
    void mnuIQSelect_Click();
    void IQMenuChoice(int index);

    // ---- shell::MainFrameApi ----
    std::vector<shell::ImageWindowApi*> imageWindows() const override;
    shell::FilmStripApi& filmStrip() override;
    void closeAllImages() override;
    void minimize() override;
    void activate() override;
    void processEvents() override;
    void arrange(shell::Arrangement arrangement) override;
    int width() const override { return QMainWindow::width(); }
    int height() const override { return QMainWindow::height(); }
    void setStatusPanelText(int panel, const QString& text) override;
    void unloadRemoteAnalyze() override;
    void addToRecentFiles(const QString& path) override;
    int initialMag() const override { return options.InitialMag; }

    // ---- shell::ImageOpener ----
    shell::ImageWindowApi* OpenImageWindow(shell::OpenImageRequest& request) override;

protected:
    // The tool keys F2 to F7 reach the active image window while the film strip has the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override; // QueryUnload, then Unload
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The tool windows that were open at the last close (load step 27).
    void OpenRememberedToolWindows();
    bool toolWindowsAwaitShow_ = false;
    void CreateMenus();
    void CreateToolbars();
    // Menus and toolbars (MainFrameMenus.cpp, MainFrameToolbars.cpp).
    QAction* addMenuItem(QMenu* menu, const QString& name, const QString& caption,
                         const QKeySequence& shortcut = {}, bool checkable = false);
    void rebuildWindowList();
    void toolbarButtonClicked(ToolbarId toolbar, const QString& key);
    // A menu item and the frame command its click runs.
    struct MenuCommand {
        const char* item;
        void (MainFrame::*handler)();
    };
    void connectMenuCommands(std::initializer_list<MenuCommand> commands);
    QHash<QString, QAction*> menuItems_;
    QList<QAction*> windowListItems_;
    void CreateStatusBar();
    void DestroyImageWindows();
    // What the server job dialog chose besides a job (MainFrameRemoteAnalysis.cpp): a server macro
    // opened in the analysis window for editing, or a new macro made there; both through a
    // fresh private macro file.
    void editServerMacro(imagewindow::ImageWindow& active, const QString& name, const QString& id);
    void createServerMacro(imagewindow::ImageWindow& active);
    QString newRemoteMacroFile();

    Services services_;
    // The options as this instance last read them from the store or wrote them there.
    shell::MainOptions storedOptions_;
    std::unique_ptr<NewsSettings> newsSettings_;
    QPointer<NewsWindow> frmNews_;
    NewsCheck* newsCheck_ = nullptr;
    QPointer<OptionsDialog> frmOptions_;
    QPointer<TuningDialog> frmTuning_;
    QPointer<analysis::ServerJobDialog> frmRemoteAnalyze_;
    // The server macro copied for a local test or the new macro being made: a private file,
    // replaced at each use and removed with the frame.
    std::unique_ptr<QTemporaryFile> remoteMacroFile_;
    QPointer<imagewindow::TDxWindow> frmTDX_;
    QMdiArea* mdiArea_ = nullptr;
    FilmStrip* FilmStrip1 = nullptr;
    QWidget* picFilmStrip = nullptr;
    QWidget* filmStripClient_ = nullptr; // the pane's client area, where the strip is placed
    std::vector<QLabel*> statusPanels_; // staStatusBar, panels 1 to 7
    Qt::WindowStates mLastWindowState;
    bool queueProcessing_ = false; // a command line is being carried out (nested event loops)
    bool unloaded_ = false;        // the frame's Unload has run
    bool missingCommandsLocked_ = true;
    std::vector<std::pair<QPointer<QAction>, bool>> unlockedStates_; // before LockMissingCommands
};

} // namespace mainframe
