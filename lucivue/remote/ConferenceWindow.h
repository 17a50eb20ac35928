#pragma once
// The conference window `frmQmr` ("Dravol"): the viewer's one link to a conference server. It
// hosts the hidden conference client control `QmrC1`, holds this program's conference state,
// logs what it sends and receives (secrets masked), routes every received message, rejoins
// after a lost connection and offers the leadership controls. The leader's image windows send
// their changes through its Send* operations; on a follower it applies the leader's changes to
// the image windows (ConferenceSync.cpp).
#include <cstdint>
#include <functional>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTreeWidget;

namespace mainframe {
class MainFrame;
}

namespace imagewindow {
class ImageWindow;
}

namespace shell {
class cBalloonToolTip;
}

namespace remote {

class OrlcHost;
class ConferenceServerWindow;

// What lives for the whole run, beyond one opening of the window.
struct ConferenceRunState {
    bool exitConfirmed = false;   // once OK'd, closing never asks again
    bool accessWarningShown = false; // the leader was told that sharing shares access
};

class ConferenceWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmQmr";
    static constexpr int kReplyTimeoutMs = 10000;
    static constexpr int kRejoinAttempts = 15;

    ConferenceWindow(mainframe::MainFrame& frame, ConferenceRunState& run, QWidget* parent);
    ~ConferenceWindow() override;

    mainframe::MainFrame& frame() const { return frame_; }

    // ---- Conference state ----
    QString ServerName;
    QString ServerPort;
    QString ScreenName;
    QString LoginPassword;
    QString ConferenceName;
    QString ConferencePassword;
    bool Joined = false;
    QString LeaderName;
    bool Leader() const;
    int16_t ConferenceImageCount() const;

    // ---- Public operations ----
    void LogAndSendMessage(const QString& type, const QString& data);
    void LogAndSendReceiveMessage(const QString& type, const QString& data, QString& replyType, QString& replyData,
                                  int32_t timeoutMs);
    void PopulateParticipantList(const QString& data);
    void ShowLeaderAlert();
    // Tells the leader when the image it opened reaches no other participant: a local one is
    // not sent, and the others open image-server locations only.
    void LeaderImageOpened(const QString& path, bool shared);
    void SendInsertImage(const QString& path, int32_t x, int32_t y, double zoom, int32_t markerX, int32_t markerY,
                         const QString& annotationsXml, const QString& userId, const QString& password, double focus);
    void SendDeleteImage(int index);
    void SendUpdatePosition(int index, const QString& imagePath, int32_t x, int32_t y, double zoom, double focus);
    void SendUpdateMarker(int index, int32_t x, int32_t y, bool visible);
    void SendCrossHair(int index, int32_t x, int32_t y, bool visible);
    void SendUpdateAnnotations(int index, const QString& annotationsXml);
    // Shares every open image window that does not show a local image (a successful create).
    void ShareOpenImages();
    bool RejoinConference();

    // ---- The control ----
    OrlcHost& QmrC1() const { return *orlc_; }
    bool connected() const;
    // The server window (`frmQmrServer`), modal over this one.
    void cmdQmrServer_Click();
    // The server window's login: disconnects, forgets every window's conference number.
    void ResetForLogin();

    // Waits between rejoin attempts (one second: ten waits of 100 ms, window events served
    // throughout; it ends early when the rejoin is stopped). Tests put in a wait that only
    // processes events.
    std::function<void(int ms)> pause;
    // Ends a running rejoin: the attempt that waits for the server gives up, no further attempt
    // is made, and the window goes on as after a failed rejoin. The status bar's Stop button.
    void StopRejoining();

    // ---- Controls ----
    QTreeWidget* lstParticipants = nullptr;
    QCheckBox* chkLeadership = nullptr;
    QPushButton* cmdAssign = nullptr;
    QPushButton* cmdGrab = nullptr;
    QPushButton* cmdRelinquish = nullptr;
    QPushButton* cmdQmrServer = nullptr;
    QCheckBox* chkShowMouse = nullptr;
    QCheckBox* chkShowMessageLog = nullptr;
    QLabel* lblSent = nullptr;
    QListWidget* lvSentMessages = nullptr;
    QLabel* lblReceived = nullptr;
    QListWidget* lvReceivedMessages = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPanel = nullptr;
    QPushButton* cmdStopRejoin = nullptr; // shown while a rejoin runs
    QTimer tmrBalloonTip;
    QString statusText() const;
    // The server window while it is shown.
    QPointer<ConferenceServerWindow> serverWindow;
    // The leadership balloon while it is up.
    shell::cBalloonToolTip* balloon() const { return balloon_; }

    // Asks whether to leave the conference while connected, once per run: false when the user
    // keeps it. The frame asks before anything of the exit happens.
    bool confirmExit();
    // Runs the window's unload steps once (also from the close event).
    void Form_Unload();
    // The unload steps have run; the window goes with the next event loop pass.
    bool isUnloaded() const { return unloaded_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void setStatus(const QString& text);
    void logSent(const QString& line);
    void logReceived(const QString& line);
    void applyLogState();
    void setMenuEnabled(const char* name, bool enabled);
    void setAnalysisToActiveWindow();
    void closeSharedWindows();
    // Closes one window of the conference; one with modified layers asks first (or stays).
    void closeSharedWindow(imagewindow::ImageWindow& window);
    void resetConferenceControls();

    void QmrC1_ConnStatusChanged(int status);
    void QmrC1_OrlMsgRecieved(const QString& type, const QString& data);
    void onCreateResponse(const QString& data);
    void onJoinResponse(const QString& data);
    void onNewLeader(const QString& data);
    void chkLeadership_Click(bool checked);
    void cmdAssign_Click();
    void chkShowMouse_Click(bool checked);
    void tmrBalloonTip_Timer();

    // ---- Image synchronisation, follower side (ConferenceSync.cpp) ----
    struct PathTarget;
    PathTarget resolvePath(const QString& path) const;
    imagewindow::ImageWindow* windowNumbered(int index) const;
    imagewindow::ImageWindow* openAnnounced(const QString& imageXml);
    void runSelectionHandlers(imagewindow::ImageWindow& window, bool noLayerMeansClear);
    void refreshAnnotationWindow();
    void SynchronizeJoin(const QString& data);
    void ApplyInsert(const QString& data);
    void ApplyUpdate(const QString& data);
    void ApplyDelete(const QString& data);
    QString shareableToken(const QString& password);

    mainframe::MainFrame& frame_;
    ConferenceRunState& run_;
    OrlcHost* orlc_ = nullptr;
    shell::cBalloonToolTip* balloon_ = nullptr;
    bool reconnecting_ = false;
    bool stopRejoin_ = false;
    bool unloaded_ = false;
    bool handlingStatus_ = false;
    // Handlers of the control's events running (they may let window events run meanwhile).
    int dispatching_ = 0;
};

} // namespace remote
