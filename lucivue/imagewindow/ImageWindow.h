#pragma once
// One open slide (`frmImage`): an MDI child of the main frame whose whole client area is the
// navigation control `Pindric1`. The window holds the per-image state that the rest of the
// program reads through the active window, follows the control's events, keeps the frame's
// tools, film strip and companion windows in step and settles unsaved annotations at close.
//
// Members are split over several files:
//   ImageWindow.cpp             load, activation, deactivation, close question, unload
//   ImageWindowPlugins.cpp      plug-in notifications (PluginXml and the events sent)
//   ImageWindowView.cpp         view and pointer events, status-bar read-outs
//   ImageWindowAnnotations.cpp  annotation and region events
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "adjust/Fusion.h"
#include "adjust/Gamma.h"
#include "pindral/control/CPindric.h"
#include "shell/ShellServices.h"

class QMdiSubWindow;
class CViewportCtrl;

namespace mainframe {
class MainFrame;
}

namespace annotations {
class CPlot;
}

namespace annotationwindows {
class PlotWindow;
}

namespace imagewindow {

class ImageWindow : public QWidget, public shell::ImageWindowApi {
    Q_OBJECT
    // The path or URL as opened, readable by name (shell::FindImageWindow walks by it).
    Q_PROPERTY(QString Tag MEMBER Tag)

public:
    // The form name the program's window walks look for.
    static constexpr const char* kFormName = "frmImage";

    // Load: the window is created inside a new MDI child of `frame` (not yet shown).
    explicit ImageWindow(mainframe::MainFrame& frame);
    ~ImageWindow() override;

    mainframe::MainFrame& frame() const { return frame_; }
    QMdiSubWindow* subWindow() const { return subWindow_; }
    pindral::CPindric& control() const { return *Pindric1; }

    // ---- Public variables (read and written by the other windows) ----
    int32_t mSyncPosX = 0;
    int32_t mSyncPosY = 0;
    // Manual mode: the zoom when the mode was switched on; Tandrel mode: pixels per micron.
    double mSyncZoom = 1.0;
    int32_t mTandrelIndex = -1;
    int16_t QmrImageIndex = -1;
    shell::FilmStripItemApi* fsi = nullptr;
    bool bUnloading = false;
    QString mDefaultMacro;
    bool mAnalysisRunning = false;
    std::vector<CViewportCtrl*> colViewports; // linked images opened by the link manager
    bool NoInfo = false;
    bool Pinned = false;
    bool bInitialized = false;
    // Set by the opening routine once the image is open: activations before it (the window is
    // shown while its image opens) have nothing to show and are left out.
    bool bImageOpen = false;
    adjust::gamma GammaImage;
    adjust::gamma GammaZStack;
    std::vector<adjust::cFusion> fuseSet; // members of a fused image, filled by the fusion window
    QString sIQSetName = QStringLiteral("None");
    QString DataURL;
    bool bCanSaveAnnotations = false;
    // The user switched from the detailed annotation window to the summary view for this image.
    bool bSummaryAnnotations = false;
    bool bCanSaveMacro = false;
    bool bCanRunAnalysis = false;
    bool bCanViewLabel = false;
    QString pluginWMXXML;
    bool bSlideAddedCalled = false;
    bool bHasClassifier = false;
    int32_t imgPixX = 0;
    int32_t imgPixY = 0;
    int32_t imageNum = 0;
    QString ImagePath;
    QString UserID;
    QString PassWord;
    QString Tag; // the path or URL as opened
    QString Caption() const;
    void setCaption(const QString& caption);

    // ---- Public members ----
    QString PluginXml(const QString& AdditionalXML = {}) const;
    void SlideAdded();
    void InitQmr();
    void SetInitialized(bool bInit);
    void SetUserRights();
    void FusedRestrictions();
    void AddToTandrel();
    void ShowLiveRect();
    bool IQPermitted() const;
    void UpdateIQSetname(const QString& setname);
    void DisplayFileSize();
    void DisplayCoordinates();
    // ---- Tiles the image server did not deliver (ImageWindowFailedTiles.cpp) ----
    // The status line says how many tiles the view shows without; a click on it asks again.
    void ShowFailedTiles();
    void RetryFailedTiles();
    // Tiles given up or late: a click on the status line asks for them again.
    bool tilesToRetry() const;
    QString MakeOverlayUrl(const QString& markupPath) const;
    // ---- Analysis macros of the image (ImageWindowMacros.cpp) ----
    // Rebuilds the list: "Annotation" and "Report Image", the server's macros for the image, and
    // one entry per result layer whose macro the server no longer lists.
    void LoadMacros();
    int16_t GetUboundMacros() const;
    QString GetMacroName(int16_t index) const;
    int32_t GetMacroId(int16_t index) const;
    bool GetIsDefault(int16_t index) const;
    // The zoom the macro runs at, read from the server at the first request; 0 for no such macro.
    float GetMacroZoom(int32_t macroId);
    bool GetIncremental(int32_t macroId) const;
    void SetAnalysisProgress(int32_t progress, int32_t macroId);
    // Empty before the window is initialised and for a macro not in the list.
    std::optional<int16_t> GetAnalysisProgress(int32_t macroId) const;
    // ---- Plot windows of the layers' plots (ImageWindowPlots.cpp) ----
    // One window per (layer, plot) pair, numbered 1, 2, ... within its layer in the order the
    // pairs were first added; entry 0 of the list stays empty.
    struct PlotEntry {
        QPointer<annotationwindows::PlotWindow> window;
        com::Ptr<::annotations::CPlot> plot;
    };
    void AddPlot(const com::Ptr<::annotations::CPlot>& plot, int32_t AnnotationId, bool show = false);
    void ReplacePlot(const com::Ptr<::annotations::CPlot>& plot, int32_t AnnotationId, bool show = false);
    void ShowPlot(int32_t PlotId, int32_t AnnotationId, bool DirtyPlot = false);
    void HidePlot(int32_t PlotId, int32_t AnnotationId);
    void ShowAllDisplayedPlots(int32_t AnnotationId);
    // Hides the plot windows of every layer but this one; the default matches no layer.
    void HideAllPlots(int32_t AnnotationId = -1);
    void RemoveAllPlots();
    const std::vector<PlotEntry>& plotEntries() const { return plotEntries_; }
    // The activation update (`RefreshActivation`).
    void RefreshActivation();
    // True once the close question has been settled for this window.
    bool unloadConfirmed() const { return mUnloadConfirmed; }
    // A close asked for while the slide opened; the opening routine closes the window after.
    bool closeDuringOpen() const { return closeDuringOpen_; }
    // Closes the window without the close question (an opening that failed). The unload runs
    // once; the MDI child is deleted later. A plain close() of the window or of its sub-window
    // asks the question first.
    void UnloadWindow();
    // Closes the window as the user does, through the close question; a Cancel keeps it.
    void CloseAsking();
    // The close question alone, as the frame asks it of every window before any of them goes;
    // false when the user cancels. A window that answered is closed later without asking again.
    bool QueryUnload();
    // Another window cancelled the close this one agreed to: its next close asks again.
    void CancelUnload() { mUnloadConfirmed = false; }
    // Annotation layers changed since they were loaded or saved: closing would ask about them.
    bool AnnotationsModified() const;
    // Unloads the window without the close question and without closing it: the frame does
    // this for every window, while it is still whole, before it deletes them.
    void UnloadForTeardown();
    // The frame's active image window is this one.
    bool isActiveForm() const;
    // Image quality and false colour of the image.
    void ShowOnImageIQText(bool bShow);
    void UpdateFalseColor(bool enable, int16_t NewHue);
    // Gives the window's film-strip tile a new picture of the image as it is shown now (rotation,
    // false colour, colour management): 100 pixels wide in the displayed proportions.
    void RefreshFilmStripPicture();
    // Server jobs and a lost session (ImageWindowServer.cpp).
    void Pindric1_AlgorithmStatus(const QString& macro, int inputLayer, short status, short progress, int outputLayer);
    void Pindric1_Authenticate();
    // The changed annotations go to the slide conference when this participant leads it.
    void ConferenceUpdate();
    // Shows a markup image as overlay 0 with this window's curves; true when it opened.
    bool ShowOverlay(const QString& name, ::annotations::CRegion* region);
    // Tells the plug-in manager about this window: event name and PluginXml(additional);
    // never fails the caller.
    void NotifyPlugins(const QString& eventName, const QString& additionalXml = {}) const;
    // "0x" addresses of the notifications: upper-case hexadecimal without leading zeros.
    static QString PluginAddress(const void* object);

    // Handlers of the control's events that other code calls directly.
    void Pindric1_NewAnnotationSelected(com::DispatchPtr& SelectedRegion, com::DispatchPtr& SelectedAnnotation);
    void Pindric1_NewRegionSelected(com::DispatchPtr& SelectedRegion);
    void Pindric1_AnnotationAdded(com::DispatchPtr& NewAnnotation);
    void Pindric1_RegionAddedEx(com::DispatchPtr& newRegion);
    void Pindric1_RegionMoved(com::DispatchPtr& Reg);
    void Pindric1_AllRegionsMoved();
    void Pindric1_RegionDeleted2(int32_t& OldRegionIndex, com::DispatchPtr& Reg);
    void Pindric1_AnnotationsChanged();
    // View and pointer events (ImageWindowView.cpp).
    void Pindric1_ViewChanged();
    void Pindric1_MouseDown();
    void Pindric1_MouseUpXY(int32_t& ImagePixX, int32_t& ImagePixY);
    void Pindric1_MouseMove(int32_t& ImagePixX, int32_t& ImagePixY);
    void Pindric1_ImageMouseDown(int16_t& Button, int32_t& ImagePixX, int32_t& ImagePixY);
    // The live scanner's stage to a clicked point, with the pan tool and a scan of that scanner.
    void MoveStageTo(int32_t ImagePixX, int32_t ImagePixY);
    void Pindric1_AreaSelected(int32_t left, int32_t right, int32_t top, int32_t bottom);
    void Pindric1_TrackStatusChanged();
    void Pindric1_ViewHistoryChanged();
    void Pindric1_FocusChanged(double focus);
    void Pindric1_LabelTransformChanged();
    // Timer ticks (tests call them directly).
    void tmrActivate_Timer();
    void tmrTune_Timer();
    void tmrTest_Timer();
    // The stage position (millimetres) for a click at an image point, from the scanner's
    // attributes of the image; nothing when "Top" or "Left" is missing or a result is not finite.
    struct StagePoint {
        double x = 0.0;
        double y = 0.0;
    };
    std::optional<StagePoint> StagePosition(int32_t ImagePixX, int32_t ImagePixY);

    // ---- shell::ImageWindowApi ----
    QString tag() const override { return Tag; }
    QString caption() const override { return Caption(); }
    QString imagePath() const override { return ImagePath; }
    QString serverName() const override;
    bool isUnloading() const override { return bUnloading; }
    void setDefaultMacro(const QString& name) override { mDefaultMacro = name; }
    void setPermissions(const shell::ImagePermissions& permissions) override;
    void setFilmStripItem(shell::FilmStripItemApi* item) override { fsi = item; }
    void bringToFront() override;
    void setFocus() override;
    // Ctrl with `key` (a digit) typed in another window: this window takes the focus and gets the
    // keystroke as its own shortcut.
    void SendCtrlKey(int key);
    QString userRights() const override;
    int32_t viewX() const override;
    int32_t viewY() const override;
    float zoom() const override;
    void setZoom(float zoom) override;
    void zoomFit() override;
    void setView(int32_t x, int32_t y, bool centered) override;
    QImage thumbnail(bool mruMap) const override;

protected:
    void closeEvent(QCloseEvent* event) override;   // QueryUnload, then Unload
    void keyReleaseEvent(QKeyEvent* event) override; // KeyUp: F2..F7 tool keys
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();
    void Form_Deactivate();
    // The close question; false when the close is cancelled.
    bool Form_QueryUnload();
    // A close while the slide opens, or is read for a caller, ends that read instead; true
    // when it did.
    bool endOpenInsteadOfClose(bool unload);
    void Form_Unload();
    void SaveLinkedViewports();
    void connectControlEvents();
    void connectFailedTiles();
    bool failedTilesPanelClicked(QObject* watched, QEvent* event);
    void UpdateFalseColorState();
    // The following rules of view synchronisation, driven by this (the active) window.
    void FollowView();
    void FollowMouse(int32_t x, int32_t y);
    // Deletes the markup images of new, unexported layers being discarded.
    void DeleteDiscardedMarkupImages();
    bool menuChecked(const char* name) const;
    void setMenuEnabled(const char* name, bool enabled);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onSubWindowActivated(QMdiSubWindow* window);
    int FindPlot(int32_t PlotId, int32_t AnnotationId) const;
    void ShowPlotWindow(int i);
    void RecreatePlotWindow(PlotEntry& entry);

    mainframe::MainFrame& frame_;
    QMdiSubWindow* subWindow_ = nullptr;

public:
    // The navigation control, named as the form names it.
    pindral::CPindric* Pindric1 = nullptr;
    QTimer tmrActivate; // 50 ms, deferred activation update
    QTimer tmrDbcall;   // 1250 ms, rights re-read after a new login
    QTimer tmrTune;     // 1000 ms, end of a tuning move
    QTimer tmrTest;     // timing test

private:
    bool mMouseDown = false;
    bool mUnloadConfirmed = false;
    bool closeDuringOpen_ = false; // a close came while the slide opened: the open was ended
    // A close (true: an unload) came while the open slide was read for a caller (a thumbnail
    // region, an overlay): the read was ended, and the window closes once it has returned.
    std::optional<bool> closeAfterRead_;
    void closeAfterRead();
    bool mSelectDefaultMacro = true;
    int32_t mLastAnnotationId = 0;
    bool unloaded_ = false;
    bool active_ = false;
    bool timingBusy_ = false;
    std::vector<PlotEntry> plotEntries_{1};
    struct MacroEntry {
        QString name;
        int32_t id = 0;
        float zoom = 0.0f; // -1: not read from the server yet
        bool incremental = false;
        bool isDefault = false;
        int16_t progress = 0;
    };
    std::vector<MacroEntry> macros_;
    int FindMacro(int32_t id) const; // index, or -1
};

} // namespace imagewindow
