#pragma once
// The analysis window `frmAlgorithms` ("Algorithms"): the main program's tool window for running
// an algorithm plug-in on the active image. It owns one framework algorithm object for as long
// as it is loaded, shows the selected algorithm's parameters (and, when it edits a macro of an
// image server, its outputs) in property lists, offers three regions of analysis and runs,
// tunes, imports and exports.
//
// Members are split over several files:
//   AnalysisWindow.cpp        load, activation, layout, unload, choosing and loading an algorithm,
//                             region-dependent parameters, enabling, classifier definitions
//   AnalysisParameters.cpp    the parameters and outputs lists and their editing
//   LocalAnalysisRun.cpp      Run and Cancel, the algorithm's events, server-job progress
//   AnalysisWindowMacros.cpp  the window as the macro code sees it, Import and Export
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>

class QAbstractButton;

#include "analysis/AlgorithmMacros.h"
#include "analysis/AlgorithmObject.h"
#include "platform/com/Unknown.h"
#include "shell/MouseWheelHook.h"
#include "viewport/annotations/Annotation.h"

class QCheckBox;
class QDateTime;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace annotations {
class CAttributeHeaders;
class CRegion;
} // namespace annotations

namespace imagewindow {
class ImageWindow;
}

namespace mainframe {
class MainFrame;
}

namespace shell {
class Settings;
}

namespace analysis {

class AlgorithmDropSlider;
class PropertyItem;
class PropertyList;

// The remote-macro settings the main frame gives the window before it loads.
struct RemoteMacroSettings {
    QString serverName;
    QString xmlFile;
    QString macroName;
    int32_t macroId = 0;
};

class AnalysisWindow : public QWidget, public shell::MouseWheelTarget, public MacroWindow {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmAlgorithms";

    // Loads the window (hidden), owned by the frame.
    explicit AnalysisWindow(mainframe::MainFrame& frame, const RemoteMacroSettings& remote = {});
    ~AnalysisWindow() override;

    mainframe::MainFrame& frame() const { return frame_; }
    // The window has unloaded (it is deleted soon after).
    bool isUnloaded() const { return unloaded_; }

    // ---- 16.101
    bool IsRemote() const { return !remote_.serverName.isEmpty(); }
    void EnableControls(bool bEnable) override;
    // True when the algorithm was loaded.
    bool LoadAlgorithm(const QString& path) override;
    void UpdateRoaDependentParams() override;
    void LoadClassifierDefinitions();
    void MouseWheel(int32_t& keys, int32_t& rotation, int32_t& x, int32_t& y) override;
    void cmdChooseAlgorithm_Click();
    // The algorithm list dialog, modal; it loads the chosen algorithm into this window and sets
    // gAlgorithmListCancelled.
    void ShowAlgorithmList();
    void cmdTune_Click();
    void cmdAppStore_Click();
    void optRoa_Click();

    // ---- 16.104
    void LoadParameters(bool bLoadResults);
    void LoadResults();
    void RefreshResults() override;
    // Hands the edited item to the algorithm and refreshes the dependents; a value the
    // algorithm refuses is reported to the user with the algorithm's reason.
    void UpdateParam(PropertyItem* item);
    bool SelectedParamHasDependents() const;
    void SetAlgorithmParams() override;
    // The algorithm's answer to the item's value (S_OK when nothing was handed over).
    com::HResult SetSingleAlgorithmParam(PropertyItem* item);
    void optParameters_Click(int index);

    // ---- 16.102
    void cmdAnalyzeCancel_Click();
    void ShowStatusBarPercent(int percent);
    void RemoteAlgorithmProgress(int progress);
    void OnProgressEvent(const ZeltObject& progress);
    void OnResultEvent(const ZeltObject& result);
    void OnMarkupReady(const QString& path, int32_t inputRegionId);
    void OnImageUpdated(const QString& path);

    // ---- macros (the MacroWindow interface and the two buttons)
    void cmdLoadMacro_Click();
    void cmdSaveMacro_Click();
    bool hasAlgorithm() const override;
    QString algorithmTitle() const override;
    QString algorithmDescription() const override;
    bool algorithmIncremental() const override;
    MacroParameterInfo parameterInfo(int index) const override;
    bool hasParameterNamed(const QString& name) const override;
    int parameterItemCount() const override;
    MacroListItem parameterItem(int index) const override;
    void setParameterItemValue(int index, const QVariant& value) override;
    int outputItemCount() const override;
    QString outputCaption(int index) const override;
    bool outputChecked(int index) const override;
    void setOutputChecked(int index, bool checked) override;
    MacroFrameworkParams frameworkParams() const override;
    void setFrameworkParams(const MacroFrameworkParams& params) override;
    bool isRemoteMacroMode() const override { return IsRemote(); }
    bool outputsChanged() const override { return bOutputsChanged; }
    void clearOutputsChanged() override { bOutputsChanged = false; }
    void showOutputs() override;
    void setAlgorithmLoaded(bool loaded) override { bAlgorithmLoaded = loaded; }

    // ---- fields other windows read and set
    AlgorithmObject* m_CurrentAlgorithm() const { return algorithm_.get(); }
    QString m_AlgorithmDllPath;
    QString RemoteServerName() const override { return remote_.serverName; }
    QString RemoteXMLFile() const { return remote_.xmlFile; }
    QString RemoteMacroName() const override { return remote_.macroName; }
    int32_t RemoteMacroId() const override { return remote_.macroId; }
    RemoteMacroSettings& remoteMacro() { return remote_; }
    bool bTuneMode = false;
    int32_t ViewWidthParam = 0;
    int32_t ViewHeightParam = 0;
    int32_t OverlapSizeParam = 0;
    double ImageZoomParam = 0.0;
    bool bUpdatingRoaDependentParams = false;
    com::Ptr<::annotations::CAnnotation> ResultAnnotation;
    // Takes the run's result layer off its image (only when it holds no region, if asked).
    void removeResultLayer(bool onlyWhenEmpty);
    bool bAlgorithmLoaded = false;
    bool bOutputsChanged = false;

    // Status panel 1.
    QString statusText() const;
    void setStatusText(const QString& text);

    // ---- controls
    QPushButton* cmdChooseAlgorithm = nullptr;
    QPushButton* cmdLoadMacro = nullptr;
    QPushButton* cmdSaveMacro = nullptr;
    QPushButton* cmdAppStore = nullptr;
    QLabel* lblAlgorithmInputs = nullptr;
    PropertyList* PropertiesListParameters = nullptr;
    PropertyList* PropertiesListOutputs = nullptr;
    QPushButton* optParameters0 = nullptr; // "Inputs"
    QPushButton* optParameters1 = nullptr; // "Outputs"
    QGroupBox* Frame1 = nullptr;
    QRadioButton* optRoaScreen = nullptr;
    QRadioButton* optRoaImage = nullptr;
    QRadioButton* optRoaAnnotation = nullptr;
    QCheckBox* chkMarkupImage = nullptr;
    QPushButton* cmdTune = nullptr;
    QPushButton* cmdAnalyzeCancel = nullptr;
    QStatusBar* StatusBar = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    // The tuning window's hold on the window (16.112).
    std::function<void()> unloadTuningWindow;  // unloads the tuning window when it is open
    std::function<void()> tuningUpdateView;    // UpdateView of the tuning window
    std::function<void()> showTuningWindow;    // shows it modeless, owned by the frame
    std::function<void(const QString&)> showTuningMarkup;

    // The last drop-down slider opened from an editor button (it deletes itself when it closes).
    QPointer<AlgorithmDropSlider> lastDropSlider_;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void showNoAlgorithm();
    bool readyFlag() const;
    imagewindow::ImageWindow* activeImage() const;
    // 16.104 helpers
    void FillListParam(PropertyItem* item, const ZeltObject& parameter);
    void FillDynamicListParam(PropertyItem* item, const ZeltObject& parameter);
    void copyFrameworkValue(int index, const QVariant& value);
    void onItemSelected(PropertyItem* item);
    void onValueChanged(PropertyItem* item);
    void onEditStarting(PropertyItem* item, bool& cancel);
    void onEditCommitted(PropertyItem* item, const QVariant& newValue);
    void onEditorButton(PropertyItem* item, bool& cancel);
    void onListFocusLost();
    void onOutputCheckChanged(PropertyItem* item);
    // 16.102 helpers
    bool addLayerRoas(::annotations::CAnnotation& layer);
    void widenForParameters();
    // Moves and stretches the controls by the change of the window's size since the last call.
    void followSize();
    void AddResultPlots(const ZeltObject& result, ::annotations::CAnnotation* layer, ::annotations::CRegion* region);
    void setBusyCursor(bool busy);
    void clearRoas();

    mainframe::MainFrame& frame_;
    RemoteMacroSettings remote_;
    std::unique_ptr<AlgorithmObject> algorithm_;
    QLabel* statusPanel1_ = nullptr;
    bool bLoadingAlgorithm = false;
    ZeltObject m_SelectedParam;
    int32_t m_SelectedParamIndex = 0;
    bool bEditPending = false;
    bool bClassifierDefsLoaded = false;
    bool bExpectSummary = false;
    bool bExpectRegions = false;
    bool unloaded_ = false;
    bool busyCursor_ = false; // the hourglass of a run is shown
    bool runCancelled_ = false; // Cancel was clicked: the run's end is no completion
    QSize lastSize_;
    QSize minimumSize_;
};

// Shared with the algorithm list and server job dialogs: the store button's tool tip, and the
// store's web page, the setting "AppStoreURL" of section "Analysis" (by default the maker's page),
// which the button asks the desktop to open.
inline constexpr const char* kAppStoreTip = " Click to visit the Velmora Moravan ";
QString AppStoreAddress(const shell::Settings& settings);
void OpenAppStore(mainframe::MainFrame& frame);
// The store button's picture, the store's badge drawn to fill the button: a bag and the
// store's name on the maker's blue.
void SetAppStorePicture(QAbstractButton& button);

// FindHeaderIndex: the first header (from 1) whose ID equals the text, or 0.
int16_t FindHeaderIndex(const ::annotations::CAttributeHeaders& headers, const QString& id);
// The points of a plot series' data text, one list of numbers per point: blanks after ")" are
// allowed; a point with fewer numbers than `dimensions` is padded with 0. The text and the
// plot's axes come from a plug-in's result: points past kMaxSeriesValues numbers in all are
// dropped.
constexpr int64_t kMaxSeriesValues = int64_t{1} << 22;
std::vector<std::vector<double>> ParseSeriesData(const QString& data, int dimensions);
// "<folder>/<title> (yyyymmdd_hhmmss).kvd" with the title made one file-name component.
QString MarkupFileName(const QString& folder, const QString& title, const QDateTime& when);

} // namespace analysis
