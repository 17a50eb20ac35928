#pragma once
// The live scanner window `frm3dRevisit` ("Ravindel Live"): the viewer's remote control of one
// slide scanner. It hosts the scanner controller `Controller`, connects and logs in to the
// scanner's controller service, reads its state, capabilities and camera modes, shows the
// slides of the current rack as up to five slide tiles, follows the status messages the service
// sends unasked, and starts the live camera in the live video window. Its commands (choosing a
// slide, snapshots, quick and high-resolution scans, opening a scan, Z-stacks) are sent without
// waiting; their results come back as the controller's events (LiveScannerCommands.cpp).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "remote/LiveWindow.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QTimer;
class QLineEdit;
class QPushButton;

namespace mainframe {
class MainFrame;
}

namespace ui {
class WaitCursor;
enum class MsgIcon;
}

namespace remote {

class ControllerHost;
class ScanImageSet;
class Slide;
class ZStackCapture;

inline constexpr const char* kRevisitSection = "3dRevisit";

// The module values of the live scanner (`mod3DRevisit`), shared with the image windows, the live
// video window and the configuration dialog. `LiveConnected` is the main state's gLiveConnected.
struct RevisitModule {
    QString TessaronHost;
    QString TessaronPort;
    QString QuenmarHost;
    QString QuenmarPort;
    struct CameraMode {
        QString Desc;
        int32_t Width = 0;
        int32_t Height = 0;
    };
    std::vector<CameraMode> CameraModes;
};

// "//" host [":" port] "/@" id, each part trimmed; no ":" when the trimmed port is empty.
QString MakeQuenmarImageUrl(const QString& host, const QString& port, const QString& imageId);
// The text after the last "@" (empty without one), cut before the first "/is.wmx?".
QString ImageIdFromUrl(const QString& url);
// The scanner service's port from its setting: a whole number 1 to 65535, else nothing.
std::optional<int32_t> ScannerPort(const QString& text);

class LiveScannerWindow : public QWidget, public LiveScannerLink {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frm3dRevisit";
    static constexpr int kTiles = 5;
    // How long one exchange of the connect sequence (the connection, the login, the first
    // state, camera mode and slide reads, the live video's connect) may go unanswered before
    // the connect is given up and the window says what did not answer. The commands after the
    // connect keep the controllers' own time-outs: a scan legitimately takes minutes.
    static constexpr int kConnectAnswerMs = 30000;

    LiveScannerWindow(mainframe::MainFrame& frame, RevisitModule& module, QWidget* parent);
    ~LiveScannerWindow() override;

    mainframe::MainFrame& frame() const { return frame_; }
    RevisitModule& module() const { return module_; }

    // ---- Public members ----
    int16_t SlidesPerRack = 0;
    QString AutoLoaderType;
    int16_t SlideCursorIndex = 0;
    com::DispatchPtr State;
    float LiveMPP = 0;
    bool bConnected = false;
    int32_t ControllerVersionCode() const { return versionCode_; }
    QString ScannerUserName() const { return userName_; }
    QString ScannerPassword() const { return password_; }
    QString ScannerToken() const { return token_; }
    int32_t MacroSnapWidth() const { return macroSnapWidth_; }
    int32_t LabelSnapWidth() const { return labelSnapWidth_; }

    // ---- LiveScannerLink ----
    bool bButtonsEnabled() const override { return buttonsEnabled_; }
    bool LiveConnected() const override;
    void Disconnect() override;

    // ---- Public operations ----
    void SetButtons(bool enable);
    void SetSlideCursor(int16_t position);
    QString MakeQuenmarImageUrl(const QString& imageId) const;
    void UpdateCaptions();
    // Width and height of the camera mode chosen in the list (empty: none).
    QSize selectedCameraMode() const;
    int connectAnswerLimit() const { return connectAnswerMs_; }
    void setConnectAnswerLimit(int ms) { connectAnswerMs_ = ms; }

    // ---- Commands ----
    void cmdConfigure_Click();
    void cmdConnect_Click();
    void cmbCameraModes_Click();
    void Slide_SlideClick(int index);
    void Slide_SlideDblClick(int index);
    void cmdQuickSnap_Click();
    void cmdRevisitQuickScan_Click();
    void cmdRevisitDigitalSlide_Click();
    // Opens the existing scan of the cursor tile.
    void OpenExistingScan();
    // Opens a scan through the image set the image server keeps for it.
    void OpenScanFromImageSet(const QString& url);
    // The image-set opener, and the viewer program it starts (this program unless set).
    ScanImageSet& imageSet();
    void setViewerProgram(const QString& program);
    // The Z-stack capture of `cmdCaptureZStack` and `CaptureZStackReceived`.
    ZStackCapture& zStack();
    void cmdCaptureZStack_Click();

    // ---- Events of the controller ----
    void Controller_LCDUpdateReceived(bool orig, const QString& line1, const QString& line2, const QString& line3,
                                      const QString& line4);
    void Controller_GetMacroCameraImageReceived(bool orig, const com::DispatchPtr& result);
    void Controller_QuickSnapReceived(bool orig, const com::DispatchPtr& result);
    void Controller_AutoscanReceived(bool orig, const com::DispatchPtr& result);
    void Controller_QuickScanReceived(bool orig, const com::DispatchPtr& result);
    void Controller_CurrentSlideChanged(bool orig, int rack, int slide);
    void Controller_RackStatusChanged(bool orig, int rack, const QString& status);
    void Controller_SlideStatusChanged(bool orig, int rack, int slide, const QString& status);
    void Controller_DisconnectReceived();

    // ---- Controls ----
    QLabel* lblLCD = nullptr;
    QPushButton* cmdConfigure = nullptr;
    QPushButton* cmdConnect = nullptr;
    QPushButton* cmdRevisitQuickScan = nullptr;
    QPushButton* cmdRevisitDigitalSlide = nullptr;
    QLineEdit* txtZStackDepth = nullptr;
    QLineEdit* txtZStackFrameCount = nullptr;
    QComboBox* cmbCameraModes = nullptr;
    QPushButton* cmdCaptureZStack = nullptr;
    QPushButton* cmdQuickSnap = nullptr;
    QWidget* Shape1 = nullptr;
    // Whether the window shows that a command waits for the service.
    bool isWaitShown() const { return waitShown_; }
    // Slide(1) to Slide(5), tile 1 at the bottom.
    remote::Slide* tile(int index) const;
    ControllerHost& Controller() const { return *controller_; }
    // The live video window while it is loaded.
    LiveWindow* liveWindow() const { return live_.data(); }

    // Runs the unload steps once (also from the close event).
    void Form_Unload();
    bool isUnloaded() const { return unloaded_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void setStatus(const QString& text);
    // A message box with a normal cursor.
    void message(const QString& text, ui::MsgIcon icon);
    // The connect sequence; false when it ended on the communication-error path.
    bool connectSequence();
    // Opens the connection; while it is being made the Connect button reads "Cancel" and
    // calls the attempt off. False when the connection did not come up or was called off.
    bool openConnection(int32_t& stat);
    void communicationError();
    enum class LoginOutcome { Done, Cancelled, Failed };
    LoginOutcome loginSequence(const QString& clientName, QString& version, int32_t& stat, QString& error);
    // False when the control raised an error.
    bool authenticateWithCredentials(const QString& clientName, QString& version, int32_t& stat, QString& error);
    LoginOutcome cancelLogin();
    bool fillTiles();
    void applyCameraMode();
    LiveWindow& ensureLiveWindow();
    // False when the user called the video control's wait off (or the live window went).
    bool startLiveVideo();
    void setLiveVisibleOnImages(bool connected);
    void clearTile(int index);
    void showErrorDialog(const QString& prefix, const com::DispatchPtr& result, bool modal);
    void scanCommand(bool quick);
    void scanReceived(bool orig, const com::DispatchPtr& result, const QString& prefix);
    void openScanAddress(const QString& address);
    void setCursorBusy(bool busy);
    // A waited command of the controller or of the live video control, or a request of the
    // image-set opening, serves this window's events: after a moment the window shows it is
    // waiting (hourglass, commands off, the Connect button reading "Cancel"), and the button
    // calls the waits off.
    void controlBusy();
    bool commandWaiting() const;
    void showWaiting(bool waiting);
    void cancelWait();
    // The end of a connect sequence whose wait the user called off.
    void connectCancelledInWait();
    // A status line of the connect sequence, and what the service is doing until the next one
    // (the words that say what did not answer).
    void connectStep(const QString& status, const QString& doing);
    // The answer limit ran out on an exchange of the connect: it is called off as Cancel does.
    void connectAnswerLate();
    // The end of a connect sequence whose exchange went unanswered.
    void connectUnanswered();

    class ImageSetHost;
    class ZStackWindowHost;

    mainframe::MainFrame& frame_;
    RevisitModule& module_;
    std::unique_ptr<ImageSetHost> imageSetHost_;
    std::unique_ptr<ScanImageSet> imageSet_;
    std::unique_ptr<ZStackWindowHost> zStackHost_;
    std::unique_ptr<ZStackCapture> zStack_;
    ControllerHost* controller_ = nullptr;
    std::array<remote::Slide*, kTiles> tiles_{};
    std::array<QGroupBox*, 3> commandGroups_{};
    QTimer* waitLook_ = nullptr;
    // Runs while an exchange of the connect sequence waits.
    QTimer* answerLimit_ = nullptr;
    int connectAnswerMs_ = kConnectAnswerMs;
    // What the connect sequence is doing (empty outside it), and what went unanswered.
    QString connectDoing_;
    QString unanswered_;
    std::unique_ptr<ui::WaitCursor> waitCursor_;
    QPointer<LiveWindow> live_;
    std::unique_ptr<ui::WaitCursor> busy_;

    int32_t versionCode_ = 0;
    QString userName_;
    QString password_;
    QString token_;
    int32_t macroSnapWidth_ = 150;
    int32_t labelSnapWidth_ = 150;
    bool buttonsEnabled_ = false;
    bool unloaded_ = false;
    bool disconnecting_ = false;
    // While the connection is being made, and whether the user has called it off.
    bool connecting_ = false;
    bool connectCancelled_ = false;
    bool closeAfterConnect_ = false;
    // A command's wait is shown, was called off by the user, and the window closes after it.
    bool waitShown_ = false;
    bool waitCancelled_ = false;
    bool closeAfterWait_ = false;
};

} // namespace remote
