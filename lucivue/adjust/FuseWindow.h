#pragma once
// The modeless "Image Fusion Adjustments" window `frmFuse`: the members of the active fused
// image (up to twelve) with their visibility, colour mode, hue, inversion, brightness, contrast,
// gamma, clip limits and position offset, sent to the image's navigation control as fused-image
// commands; histograms and display curves of the members drawn with Qt Charts.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "adjust/Fusion.h"
#include "shell/BalloonToolTip.h"
#include "adjust/ToolDialog.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QWidget;

class QChartView;
class QChart;
class QValueAxis;

namespace mainframe {
class MainFrame;
}
namespace imagewindow {
class ImageWindow;
}

namespace adjust {

class OffsetMarker;

class FuseWindow : public ToolDialog {
    Q_OBJECT
public:
    static constexpr int kRows = 13; // "ALL" and up to twelve members

    explicit FuseWindow(mainframe::MainFrame& frame);
    ~FuseWindow() override;

    // False once loading the members failed (the window is then unloaded by its host).
    bool loaded() const { return loaded_; }
    void UpdateState(bool loading);
    void ViewChanged();

    // The command texts and sends (public to the analysis and extraction windows).
    QString SetAdjustmentsXML();
    void SendAdjustments();
    void SendBCG(bool refresh);
    void SendSaveViewSet();
    bool GetMembers(int window);
    // The image set that opens every member in its own window at the fused image's view, tiled.
    bool BuildMemberImageSet(QString& text) const;
    void SelectRow(int row);

    int iSelectedChannel() const { return selected_; }
    std::vector<cFusion>* members() const { return members_; }
    const fuse::Curve& histogram(int member) const { return histo_[size_t(member)]; }
    QString lastCommand() const { return command_; }
    QChart* chart() const { return chart_; }

    QWidget* frmProbes = nullptr;
    std::array<QCheckBox*, kRows> chkVisible{};
    std::array<QPushButton*, kRows> cmdHue{};
    std::array<QLabel*, kRows> lblProbe{};
    std::array<QLabel*, kRows> picInvert{};
    QPushButton* cmdCycleViz = nullptr;
    QCheckBox* chkDispFrmHue = nullptr;
    QCheckBox* chkDispFrmBCG = nullptr;
    QCheckBox* chkDispFrmPos = nullptr;
    QPushButton* cmdTile = nullptr;
    QWidget* frmHue = nullptr;
    QLabel* lblHueTitle = nullptr;
    QSlider* sldFalseHue = nullptr;
    std::array<QPushButton*, 8> cmdHuePreset{};
    QCheckBox* chkInvertColors = nullptr;
    QFrame* shpInvertOutline = nullptr; // boxed while the selected member is inverted
    QPushButton* cmdResetColor = nullptr;
    QPushButton* cmdCLoseHue = nullptr;
    QWidget* frmBCG = nullptr;
    QLabel* lblBCGTitle = nullptr;
    QSlider* sldBright = nullptr;
    QSlider* sldContrast = nullptr;
    QSlider* sldGamma = nullptr;
    QLabel* txtBright = nullptr;
    QLabel* txtContrast = nullptr;
    QLabel* txtGamma = nullptr;
    QCheckBox* chkAutoConThumb = nullptr;
    QPushButton* cmdBCGCompare = nullptr;
    QCheckBox* chkDispFormHisto = nullptr;
    QPushButton* cmdResetBCG = nullptr;
    QPushButton* cmdCloseBCG = nullptr;
    QWidget* frmPosition = nullptr;
    QLabel* lblPosTitle = nullptr;
    std::array<QPushButton*, 7> cmdPosX{};
    std::array<QPushButton*, 7> cmdPosY{};
    QLineEdit* txtPosX = nullptr;
    QLineEdit* txtPosY = nullptr;
    QPushButton* cmdPosReset = nullptr;
    QPushButton* cmdCLosePosition = nullptr;
    OffsetMarker* shpPosRef = nullptr;
    QWidget* frmHisto = nullptr;
    QChartView* plot = nullptr;
    std::array<QSlider*, 2> sldHistoThresh{};
    QPushButton* cmdCloseHisto = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DrawNoVisibleChannel();
    // Empties the histogram chart and gives it its 0..255 first axis; returns its value axis.
    QValueAxis* resetHistogramChart();
    void addHistogramSeries(const QString& name, const std::array<double, 256>& values, const QColor& colour,
                            QValueAxis* against);
    // Gives the colour buttons their file and scan-parameter tips.
    shell::ToolTipFactory tipFactory_;
    void buildForm();
    QPushButton* closeButton(QWidget* panel, const char* name, QCheckBox* toggle);
    void whenSliderSettles(QSlider* slider, std::function<void()> apply);
    QWidget* buildMemberList();
    QWidget* buildHuePanel();
    QWidget* buildBCGPanel();
    QWidget* buildPositionPanel();
    QWidget* buildHistoPanel();

    imagewindow::ImageWindow* fusedWindow() const;
    QString fuseCommand(const QString& name, const QString& text);
    void warn(const QString& text);
    cFusion* member(int row) const;
    int memberCount() const;

    void LoadChannelRows();
    // The short caption for a narrow channel frame.
    void fitCaption();
    void chooseCaption();
    void PaintHueButton(int row);
    void refreshVisibility();
    void refreshSummary();
    void refreshPanels();
    void refreshHuePanel(bool enabled);
    void refreshBCGPanel(bool enabled);
    void refreshPositionPanel(bool enabled);
    void refreshInvertBox();
    void refreshPresetOutline();
    void setPanelTitle(QLabel* title, const QString& text, bool enabled);
    void showPanel(QWidget* panel, bool show);

    void visibleClicked(int row);
    void hueButtonClicked(int row);
    void labelClicked(int row);
    void cycleVisible();
    int nextVisible(int after) const;
    void hueReleased();
    void presetClicked(int k);
    void invertClicked();
    void resetColour();
    void positionStep(bool x, int index);
    void positionReset();
    void cmdTile_Click();
    void bcgSliderChanged(QSlider* slider);
    void clipChanged(int k);
    void resetBCG();
    void comparePressed();
    void compareReleased();
    void autoConClicked(bool on);
    void toggleHisto(bool show);

    void SendGetHisto(int member);
    void SendGetGamma(int member);
    void InitHistograms();
    void DrawHistogram();
    void RefreshThumbnail();

    mainframe::MainFrame& frame_;
    std::vector<cFusion>* members_ = nullptr;
    QPointer<imagewindow::ImageWindow> window_;
    int shownImage_ = -1;
    int selected_ = 0;
    bool ready_ = false;
    bool loaded_ = true;
    bool histogramsFetched_ = false;
    bool allFalseColor_ = true;
    bool autoConThumb_ = false;
    QString command_;
    QString reply_;
    std::array<fuse::Curve, kRows> histo_{};
    std::array<fuse::Curve, kRows> gamma_{};
    struct Stored {
        int32_t brightness, contrast, low, high;
        double gamma;
    };
    std::vector<Stored> compareStore_;
    QChart* chart_ = nullptr;
};

} // namespace adjust
