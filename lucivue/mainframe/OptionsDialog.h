#pragma once
// The "Options" dialog (`frmOptions`): the user's options in ten tabbed pages. OK and Apply take
// every page into the frame's options in memory (which the frame stores when it closes) and
// push the display options to the navigation control of every open image window; Cancel puts
// back the few options that change while the dialog is open. The tracking options reach the
// active image window live.
#include <array>
#include <cstdint>

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace mainframe {

class MainFrame;

class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmOptions";
    static constexpr int kTabCount = 10;
    enum Tab { General, Navigation, Annotations, Tracking, Performance, HttpProxy, SmtpServer, ReportImage, ColorManage, Kestrane };

    // Load: fills every page from the frame's options; Apply starts disabled.
    explicit OptionsDialog(MainFrame& frame);
    ~OptionsDialog() override;

    void ApplyOptions();
    // The markup image folder exists or can be made and written; else says why and gives it
    // the focus.
    bool MarkupFolderUsable();
    void ShowOptions();
    void ShowProfileName();
    // The shared whole-number check of the size boxes; false after the range message, with the
    // previous value put back.
    bool ValidateRange(QLineEdit* box, int32_t minimum, int32_t maximum, int32_t previous);
    static int16_t ResolutionToMagnification(float resolution);
    static float MagnificationToResolution(int16_t magnification);

    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdApply_Click();
    void CommandNewProfile_Click();
    void CommandDefProfile_Click();
    void cmdSendTestMail_Click();
    void picLineColor_Click(int index);
    void cmdBrowseGammaFile_Click();
    void cmdBrowseZStackGammaFile_Click();
    void cmdBrowse_Click();

    // The check run when a field loses the focus; false when the entry is refused (the focus
    // then stays in the field).
    bool ValidateField(QLineEdit* field);

    QTabWidget* tabOptions = nullptr;
    std::array<QWidget*, kTabCount> picTab{};
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;

    // General
    QLineEdit* txtInitialMag = nullptr;
    QLineEdit* txtMaximumMag = nullptr;
    QLineEdit* txtMagnifierMag = nullptr;
    QSpinBox* updnMagnifierMag = nullptr;
    QCheckBox* chkMagAsX = nullptr;
    QCheckBox* chkDefaultGammaFile = nullptr;
    QLabel* lblDefaultGammaFile = nullptr;
    QLineEdit* txtDefaultGammaFile = nullptr;
    QLabel* lblDefaultZStackGammaFile = nullptr;
    QLineEdit* txtDefaultZStackGammaFile = nullptr;
    QPushButton* cmdBrowseGammaFile = nullptr;
    QPushButton* cmdBrowseZStackGammaFile = nullptr;
    QCheckBox* chkGenerateMarkup = nullptr;
    QLineEdit* txtMarkupImageLocation = nullptr;
    QPushButton* cmdBrowse = nullptr;
    // Navigation
    QComboBox* cmbSyncType = nullptr;
    QSlider* sldScrollSpeed = nullptr;
    QSlider* sldPanSpeed = nullptr;
    QCheckBox* chkReverse = nullptr;
    // Annotations
    std::array<QPushButton*, 5> picLineColor{};
    QLineEdit* TextFRWidth = nullptr;
    QLineEdit* TextFRHeight = nullptr;
    QLineEdit* TextFRLength = nullptr;
    QRadioButton* OptionFRPixels = nullptr;
    QRadioButton* OptionFRMicrons = nullptr;
    QCheckBox* chkAutoSaveAnnotations = nullptr;
    // Tracking
    QCheckBox* chkTrackOnOpen = nullptr;
    QCheckBox* chkDontSaveTracks = nullptr;
    QCheckBox* chkTrackMap = nullptr;
    QLineEdit* txtTrackMinRes = nullptr;
    QLineEdit* txtTrackMinMag = nullptr;
    QSlider* sldrTrackGranule = nullptr;
    QSlider* sldrTrackWhiteThreshold = nullptr;
    // Performance
    QCheckBox* chkProgressiveRendering = nullptr;
    QCheckBox* chkPrefetching = nullptr;
    QCheckBox* chkInterpolating = nullptr;
    QCheckBox* chkSmoothing = nullptr;
    QCheckBox* chkCacheMap = nullptr;
    // HTTP Proxy
    QLineEdit* txtProxyServerName = nullptr;
    QLineEdit* txtProxyServerPort = nullptr;
    QLineEdit* txtProxyServerUserId = nullptr;
    QLineEdit* txtProxyServerPassword = nullptr;
    QCheckBox* chkProxyServerUseWindows = nullptr;
    QLabel* LabelNoWinProxy = nullptr;
    // SMTP Server
    QLineEdit* txtSMTPServerName = nullptr;
    QLineEdit* txtSMTPServerPort = nullptr;
    QCheckBox* chkSMTPServerUseSSL = nullptr;
    QCheckBox* chkSMTPServerPlainLogin = nullptr;
    QLineEdit* txtSMTPServerUserid = nullptr;
    QLineEdit* txtSMTPServerPassword = nullptr;
    QLineEdit* txtSMTPServerMailAddress = nullptr;
    QPushButton* cmdSendTestMail = nullptr;
    // Report Image
    std::array<QRadioButton*, 4> ReportRegionOption{};
    QLineEdit* TextRRWidth = nullptr;
    QLineEdit* TextRRHeight = nullptr;
    // Their captions and units: "Width", "Pixels", "Height", "Pixels".
    std::array<QLabel*, 4> lblRRSize{};
    // Color Manage
    QPushButton* CommandDefProfile = nullptr;
    QPushButton* CommandNewProfile = nullptr;
    QLabel* lbDefaultProfileName = nullptr;
    QLabel* lblFileProfileName = nullptr;
    // Kestrane
    QCheckBox* chkDisplayNews = nullptr;
    QLineEdit* txtFrequency = nullptr;

    // The proxy text of the environment read when the dialog opened.
    QString windowsProxy() const { return windowsProxy_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildGeneral();
    void buildNavigation();
    void buildAnnotations();
    void buildTracking();
    void buildPerformance();
    void buildProxy();
    void buildSmtp();
    void buildReport();
    void buildColorManage();
    void buildNews();
    void connectChanges();
    void enableApply();
    void enableGammaPaths();
    void enableReportSizes();
    void chkProxyServerUseWindows_Click();
    void chkSMTPServerUseSSL_Click();
    void setColorBox(int index, int32_t bgr);
    void liveTrackMinRes();
    void liveTrackMinMag();
    void pushToImageWindows();

    MainFrame& frame_;
    std::array<int32_t, 5> colors_{};
    QString windowsProxy_;
    // The options that change while the dialog is open, as they were when it opened.
    bool savedTrackOnOpen_ = false;
    bool savedDontSaveTracks_ = false;
    bool savedMapDisplayed_ = true;
    QString savedTargetProfile_;
    bool validating_ = false;
};

} // namespace mainframe
