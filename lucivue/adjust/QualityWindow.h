#pragma once
// The modeless "Image Quality" window `frmQuality`: edits the stain-based reconstruction of the
// active image window. It computes no pixels: every edit is saved as the working set "Custom"
// in the engines of the image windows and the active one is told to use it. Stains per slot
// A, B, C, re-mix (concentration, cell emphasis, gain), reconstruction colours, named sets
// (save and delete), and the view modes that show all stains or some of them.
#include <array>
#include <cstdint>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QString>
#include "adjust/ToolDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTabBar;
class QWidget;

namespace mainframe {
class MainFrame;
}

namespace adjust {

class StainMeasureWindow;

class QualityWindow : public ToolDialog {
    Q_OBJECT
public:
    // The stain list keeps at most this many stains of the engine's reply.
    static constexpr int kMaxStains = 101;
    // Sets beyond this many cannot be added (existing ones can still be overwritten).
    static constexpr int kMaxSets = 100;

    struct Stain {
        QString name;
        std::array<double, 3> od{}; // red, green, blue
    };

    explicit QualityWindow(mainframe::MainFrame& frame);

    // The engine's "Enable" body that makes `setName` the set in use. The name is escaped: the
    // engine reads the body as XML, and a name with markup characters would otherwise break it
    // or add fields.
    static QString EnableBody(const QString& setName);

    void SetChanged();
    void UpdateState();

    // Saving the window's state under the name in `textSaveSetName`, deleting the set chosen in
    // `comboPresets` (the buttons of the page "Manage Sets").
    void cmdSaveSet_Click();
    void cmdDelSet_Click();
    void SelectViewMode(int mode);
    void cmdDlgToggle_Click();
    // The button "Measure" of the page "Manage Stains": the reconstruction goes off and the
    // stain measurement window opens over the active image window.
    void cmdMeasStain_Click();
    // A stain saved from the stain measurement window; the names are read from the engine again
    // when this window is next activated.
    void StainAdded(const QString& name, const std::array<double, 3>& od);
    StainMeasureWindow* measureWindow() const;
    bool measuring() const { return measuring_; }

    const std::vector<Stain>& stains() const { return stains_; }
    const QString& currentSetName() const { return currentSetName_; }
    int viewMode() const { return viewMode_; }
    int activeStainCount() const { return stainCount_; }
    bool detailed() const { return detailed_; }
    double gain() const { return gain_; }
    std::array<uint8_t, 3> reconColour(int slot) const { return recon_[size_t(slot)]; }

    QTabBar* tbsIQ = nullptr;
    std::array<QComboBox*, 3> cmbStain{};
    std::array<std::array<QLabel*, 5>, 3> picStain{};
    std::array<QSlider*, 3> SliderDampen{};
    std::array<QSlider*, 3> SliderCellBoost{};
    std::array<QLabel*, 3> lblDilute{};
    std::array<QLabel*, 3> lblBoost{};
    std::array<QLabel*, 3> lblS{};
    QSlider* SliderGain = nullptr;
    QLabel* lblGain = nullptr;
    QPushButton* CmdResetMix = nullptr;
    std::array<QComboBox*, 3> cmbRecon{};
    std::array<std::array<QLineEdit*, 3>, 3> StainRGB{}; // slot, channel
    // The up-down control beside each reconstruction box (spinRecon1R ... spinRecon3B).
    std::array<std::array<QWidget*, 3>, 3> spinRecon{};
    std::array<std::array<QLabel*, 5>, 3> picRecStain{};
    QPushButton* CmdResetVectors = nullptr;
    QPushButton* cmdRefreshView = nullptr;
    QLabel* lblRefreshViewWarning = nullptr;
    QLineEdit* textSaveSetName = nullptr;
    QPushButton* cmdSaveSet = nullptr;
    QComboBox* comboPresets = nullptr;
    QPushButton* cmdDelSet = nullptr;
    QPushButton* cmdMeasStain = nullptr;
    QPushButton* btnPrevView = nullptr;
    std::array<QPushButton*, 7> btnView{};
    QPushButton* btnNextView = nullptr;
    QPushButton* cmdDlgToggle = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool checkingRecon_ = false; // a reconstruction box is being checked
    void buildForm();
    QWidget* buildStainPage();
    QWidget* buildMixPage();
    QWidget* buildColorPage();
    QWidget* buildSetsPage();
    QWidget* buildMeasurePage();
    QWidget* buildViewBar();

    bool activeImage() const;
    QString command(const QString& name, const QString& body) const;
    void LoadStainList();
    void LoadCurrentSet();
    void showPage(int index);

    // The stain name of slot k as the engine knows it ("Null" for an empty slot).
    QString SlotStain(int slot) const;
    bool IsRealStain(int slot) const;
    void SelectNullStain(int slot);
    void FillSlots();
    void Cascade();
    void stainChosen(int slot);
    void showSlotCControls();
    void showStainSwatches(int slot);

    void showMix();
    // A Re-Mix slider scrolled: it stores its own value (gain: value / 100) when that differs.
    void mixScrolled(QSlider* slider);
    // An up-down control of a reconstruction box stepped its number by `step`.
    void reconStepped(int slot, int channel, int step);
    void refreshMixLabels();
    void CmdResetMix_Click();

    void prepareColorPage();
    void ResetReconColors();
    void ShowColors();
    void CheckReconColors();
    void MarkRow(int slot, bool edited);
    void ReadReconText();
    void reconChosen(int slot);
    bool checkReconBox(int slot, int channel);

    void Apply();
    void showSetsPage();
    void FillPresets();
    int FindSetIndex(const QString& name) const;
    void RefreshSetMenus(const QString& name);

    void UpdateViewButtons();
    void RenewToolTips();
    void UpdateCaption();
    void closeMeasureWindow();
    void measuringEnded();

    mainframe::MainFrame& frame_;
    QStackedWidget* frames_ = nullptr;
    QWidget* FrameView = nullptr;
    std::vector<Stain> stains_;
    QString currentSetName_ = QStringLiteral("None");
    double gain_ = 1.0;
    std::array<int16_t, 3> concen_{};
    std::array<int16_t, 3> boost_{};
    std::array<std::array<uint8_t, 3>, 3> recon_{};
    int viewMode_ = 0;
    int stainCount_ = 2;
    bool live_ = false;
    bool updating_ = false;
    bool detailed_ = false; // the pages are shown; set once the window has loaded
    bool showingMix_ = false;
    bool measuring_ = false; // a stain measurement window was opened from this window
    QPointer<StainMeasureWindow> measure_;
};

} // namespace adjust
