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
#include <vector>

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

namespace imagewindow {
class ImageWindow;
}

namespace mainframe {

class FilmStrip;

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
    imagewindow::Neighbours neighbours;

    // ---- Start-up (MainFrameLoad.cpp) ----
    void Load();
    void AddPluginButtons();

    // ---- The image windows (MainFrame.cpp) ----
    QMdiArea* mdiArea() const { return mdiArea_; }
    // Loaded image windows in creation order, those being unloaded left out.
    std::vector<imagewindow::ImageWindow*> loadedImageWindows() const;
    // The active image window (`ActiveForm`), or nullptr.
    imagewindow::ImageWindow* ActiveForm() const;

    // ---- Menus and toolbars (MainFrameMenus.cpp) ----
    // The menu item of that name (`mnuFileOpenLocalImage`, `mnuFileMRU_3`), or nullptr.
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

    // ---- Status bar and layout (MainFrameLayout.cpp) ----
    // Panel `panel` (1-based, 1 to 7) of `staStatusBar`.
    QString statusPanelText(int panel) const;
    void SetToolbarMode();
    void DisplaySettings();
    void DisplayPowerStatus();

    // ---- Command-line queue (MainFrameQueue.cpp) ----
    QTimer tmrSingleInstance;

    // ---- Menu commands: each file connects its own menu items by name ----
    void ConnectFileCommands();  // MainFrameFile.cpp
    void ConnectToolCommands();  // MainFrameTools.cpp
    void ConnectOpenCommands();  // MainFrameOpen.cpp

    // ---- Commands reached from the image windows; later windows fill them in ----
    void UpdateIQButtonMenu(const QString& setName);
    void OpenOverlay(imagewindow::ImageWindow* window = nullptr);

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
    void closeEvent(QCloseEvent* event) override; // QueryUnload, then Unload
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateMenus();
    void CreateToolbars();
    void CreateStatusBar();

    Services services_;
    QMdiArea* mdiArea_ = nullptr;
    FilmStrip* FilmStrip1 = nullptr;
    QWidget* picFilmStrip = nullptr;
    std::vector<QLabel*> statusPanels_; // staStatusBar, panels 1 to 7
    Qt::WindowStates mLastWindowState;
};

} // namespace mainframe
