#pragma once
// "Annotations - Summary View" (`frmSummaryAnnotations`): the compact annotation window. It works
// on the active image window and one analysis macro at a time: the user picks a macro of the
// image server, draws or chooses regions of analysis, runs the macro as a server job, steps
// through the regions of the macro's layers and reads the results in a small table. Layer and
// region selection, visibility and saving are left to the detailed window, also while hidden.
//
// Members are split over several files:
//   SummaryView.cpp          window, macro layers, refresh, settings, keys, transparency
//   SummaryViewRegions.cpp   region list, region buttons, navigation, region deletion
//   SummaryViewMacros.cpp    macro list, macro layers made on first use, server jobs
//   SummaryViewResults.cpp   results grid
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "annotations/KeyRouting.h"
#include "imagewindow/Neighbours.h"
#include "platform/com/IDispatchable.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;

namespace annotations {
class CAnnotation;
class CAnnotations;
class CRegion;
} // namespace annotations

namespace imagewindow {
class ImageWindow;
}

namespace mainframe {
class MainFrame;
}

namespace shell {
class cBalloonToolTip;
}

namespace analysis {

class SummaryResultsModel;

class SummaryView : public QWidget {
    Q_OBJECT

public:
    using LayerPtr = com::Ptr<::annotations::CAnnotation>;
    using RegionPtr = com::Ptr<::annotations::CRegion>;

    static constexpr const char* kFormName = "frmSummaryAnnotations";
    static constexpr double kDesignWidthTwips = 4410;
    static constexpr double kDesignHeightTwips = 4755;

    // Load: placed from section "Annotations", "Current Screen" chosen, the grid set up.
    explicit SummaryView(mainframe::MainFrame& frame);
    ~SummaryView() override;

    // ---- Window and macro layers ----
    void UpdateForm();
    void NewRegionAdded(::annotations::CRegion* region);
    void LayersChanged() { layersChanged = true; }
    void EnableDetails();
    void Clear();
    bool SwitchToDetailsIfNeeded();
    void ShowDetailsWindow();
    int16_t LayerIndexById(int32_t annotationId) const;
    bool LayerBelongsToMacro(const ::annotations::CAnnotation& layer, const QString& name, int32_t& id) const;
    LayerPtr MacroResultLayer() const;
    LayerPtr MacroInputLayer() const;
    LayerPtr InputLayerOfSelection() const;
    LayerPtr ResultLayerOfSelection() const;
    LayerPtr SelectInputLayer();
    LayerPtr SelectResultLayer();
    // The window gets the focus (Form_Activate); the frame's activation of this window calls it.
    void Form_Activate();

    // ---- Region list and navigation ----
    void SetRegion(int32_t& iRegionIdx);
    void SetRegionButton(int16_t iButtonIdx, int32_t iRegionIdx);
    void BuildRegionList();
    void AddUnanalysedRegions(const LayerPtr& result);
    void FindCurrentRegion();
    void DeleteRegionById(int32_t regionId, int32_t inputRegionId);
    // The navigation step shared by the region buttons; false when the entry's layer is gone,
    // which ends the step.
    bool GoToRegion(int32_t entry);
    void cmdFirst_Click();
    void cmdPrev_Click();
    void cmdNext_Click();
    void cmdLast_Click();
    void btnRegion_Click(int index);
    void cmdDeleteRegion_Click();
    void cmdDeleteAllRegions_Click();
    void tmrSetFocus_Timer();

    // ---- Macros and server jobs ----
    void LoadMacros(bool bSelectDefault);
    void SelectMacroForLayer();
    QString MacroNameById(int32_t id) const;
    int32_t MacroIdByName(const QString& name) const;
    void SetProgress(int32_t progress);
    void JobCanceled();
    void HideTooltip();
    void ShowMacroLayers(bool centerRegion);
    void ResetProgress();
    void cmdRun_Click();
    void cmdPreprocess_Click();
    void tmrAnalysisComplete_Timer();
    int32_t ChosenMacroId() const;
    QString ChosenMacroName() const;
    static QString StripDefaultSuffix(const QString& name);
    static bool IsBuiltInMacro(const QString& name);

    // ---- Results grid ----
    void UpdateResultsGrid();
    int16_t LoadResultNames(int32_t macroId);

    // ---- State (read by the other parts and by tests) ----
    struct RegionEntry {
        // A result layer can hold far more regions than a 16-bit position counts.
        int32_t region = 0; // position within its layer, 1-based
        int16_t layer = 0;  // position of the layer, 1-based
    };
    std::vector<RegionEntry> regionList{RegionEntry{}}; // entry 0 holds nothing
    int32_t regionCount() const { return int32_t(regionList.size() - 1); }
    int32_t currentRegion = 0;
    int16_t currentButton = 0;
    bool jobRunning = false;
    int32_t jobId = 0;
    bool layersChanged = false;
    bool addingScreenRegion = false;
    int32_t jobMacroId = 0;
    QString lastMacroName;
    int lastMacroIndex = -1;
    QStringList resultNames;
    int16_t resultCount = 0;
    RegionPtr resultRegion;
    bool tooltipShowing = false;

    // ---- Controls, named as the form names them ----
    QPushButton* cmdPut = nullptr;
    QCheckBox* chkLayerVisible = nullptr;
    QCheckBox* cmdTransparent = nullptr;
    QPushButton* cmdDetail = nullptr;
    QPushButton* cmdFirst = nullptr;
    QPushButton* cmdPrev = nullptr;
    QPushButton* btnRegion[5] = {};
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdLast = nullptr;
    QPushButton* cmdDeleteRegion = nullptr;
    QPushButton* cmdDeleteAllRegions = nullptr;
    QComboBox* comboMacro = nullptr;
    QProgressBar* progressMacro = nullptr;
    QLabel* lblPercent = nullptr;
    QCheckBox* cmdPreprocess = nullptr;
    QPushButton* cmdRun = nullptr;
    QRadioButton* optRoa[2] = {};
    QTableView* gridResults = nullptr;
    QTimer tmrMouse;            // 150 ms: transparency watches the mouse
    QTimer tmrAnalysisComplete; // job reminder
    QTimer tmrSetFocus;         // 10 ms: focus to the current region's button
    // The reminder's first interval (60000 ms); tests shorten it.
    int reminderIntervalMs = 60000;
    std::unique_ptr<shell::cBalloonToolTip> balloon;

    SummaryResultsModel& resultsModel() const { return *resultsModel_; }
    // Closed by its user: it goes once control returns to the event loop.
    bool isUnloaded() const { return unloaded_; }
    // The image's selected layer, whose attributes colour the results.
    LayerPtr selectedLayerForColours() const;

protected:
    bool event(QEvent* event) override; // WindowActivate
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void loadSettings();
    void Form_Unload();
    void chkLayerVisible_Click();
    void cmdPut_Click();
    void cmdTransparent_Click();
    void comboMacro_Click();
    void chooseMacro(int index); // sets the list index as a click does
    void optRoaScreen_Click();
    void chooseCurrentScreen(); // "Current Screen" chosen with the effect of its click
    void updatePreprocessTip();
    // The controls whose keys the window routes.
    bool passesKeys(const QObject* control) const;
    // Routes a press or a release that is the window's to route; true when it took the press.
    bool routeKey(const QKeyEvent& event);
    void routeKeyUp(int key, Qt::KeyboardModifiers modifiers);
    bool routeKeyDown(int key, Qt::KeyboardModifiers modifiers);
    imagewindow::ImageWindow* image() const;
    com::Ptr<::annotations::CAnnotations> annotations() const;
    LayerPtr layerAt(int32_t position) const;
    RegionPtr regionOfEntry(int32_t entry, LayerPtr* layer = nullptr) const;
    bool validRoaIn(const ::annotations::CAnnotation& layer) const;
    void removeLayer(const LayerPtr& layer);
    void saveAnnotationsNow();

    mainframe::MainFrame& frame_;
    SummaryResultsModel* resultsModel_ = nullptr;
    QPointer<imagewindow::ImageWindow> lastImage_;
    bool copyingDetails_ = false; // chkLayerVisible is being set from the detailed window
    bool unloaded_ = false;
    annotationwindows::KeyRouting keys_{*this};
};

// The frame's summary-view neighbour: loads the window on demand and unloads it.
class SummaryViewHost : public imagewindow::SummaryAnnotationsApi {
public:
    explicit SummaryViewHost(mainframe::MainFrame& frame);
    ~SummaryViewHost() override;

    bool isVisible() const override;
    void show() override;
    void unload() override;
    void LoadMacros(bool bSelectDefault) override;
    void NewRegionAdded(const com::DispatchPtr& region) override;
    void Clear() override;
    void UpdateForm() override;
    void SelectMacroForLayer() override;
    void SetRegion(int index) override;
    void LayersChanged() override;
    void SetFocus() override;
    void JobCanceled() override;
    void SetProgress(int progress) override;
    void setPutEnabled(bool enabled) override;
    void EnableDetails() override;
    int32_t MacroIdByName(const QString& name) const override;

    SummaryView* form() const { return form_; }
    bool isLoaded() const;

private:
    mainframe::MainFrame& frame_;
    QPointer<SummaryView> form_;
};

} // namespace analysis
