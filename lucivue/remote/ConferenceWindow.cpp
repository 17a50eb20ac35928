/*
 * Drives the viewer's side of a shared conference from one small tool window. Buttons and check
 * boxes turn into typed messages sent through the `OrlcHost` control, and the control answers with
 * two signals, one for connection status and one for received messages, which update the
 * participant list, the leadership flag and the shared image windows. Leadership and the image
 * count live in the frame's state, and a `QmrImageIndex` of -1 marks an image window that is not
 * shared. Both signal handlers can run nested event loops through dialogs and rejoin waits, so
 * they raise `dispatching_`, and a close is put off until it is back to zero. `Form_Unload` takes
 * everything down once, whether the window is closed or just destroyed.
 */
#include "remote/ConferenceWindow.h"

#include <algorithm>
#include <initializer_list>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/WaitCursor.h"
#include "remote/ConferenceServerWindow.h"
#include "remote/ConferenceTexts.h"
#include "remote/OrlcHost.h"
#include "shell/BalloonToolTip.h"
#include "shell/Settings.h"
#include "shell/ShellUtils.h"

namespace remote {

namespace {

const QString kSection = QStringLiteral("Tqv");
const QString kNotConnected = QStringLiteral("Not Connected");
// Status numbers reported by the control. `QmrC1_ConnStatusChanged` takes every value other than
// these three as a lost connection.
constexpr int kConnected = 3;
constexpr int kResolving = 1;
constexpr int kConnecting = 2;
// A twip is 1/1440 inch, so 1440 / 96 gives 15 twips per pixel. Saved positions and the fixed
// sizes below are in twips, while Qt works in pixels.
constexpr double kTwipsPerPixel = 15.0; // 96 dots per inch

// Adding 0.5 before the cast rounds to the nearest pixel for zero and positive values: 70 twips
// give 4.67 + 0.5 = 5.17, cut to 5.
int px(double twips)
{
    return int(twips / kTwipsPerPixel + 0.5);
}

// These numbers are also stored in each list row under `Qt::UserRole`, so a row's state can be
// read back without looking at its picture.
enum ParticipantIcon { kLeading = 1, kQueued = 2, kFollowing = 3 };

QIcon participantIcon(int icon)
{
    // Small coloured discs: green leads, amber waits for leadership, grey follows.
    QPixmap picture(16, 16);
    // A new `QPixmap` holds undefined pixels, so without this fill the corners around the disc
    // could show garbage.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = icon == kLeading ? QColor(0, 160, 0) : icon == kQueued ? QColor(230, 160, 0) : QColor(128, 128, 128);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(2, 2, 12, 12);
    return QIcon(picture);
}

} // namespace

// The order of the steps matters. The controls must exist before `applyLogState` reads the log
// check box, and that call fixes the window size, which the default position below depends on.
ConferenceWindow::ConferenceWindow(mainframe::MainFrame& frame, ConferenceRunState& run, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      frame_(frame), run_(run)
{
    setObjectName(QLatin1String(kFormName));
    setWindowTitle(QStringLiteral("Dravol"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Waits in slices of 100 ms, each in its own event loop, so that timers, repaints and the Stop
    // button keep working. `stopRejoin_` is checked between slices, so a stop ends the wait within
    // about one slice instead of after the full time.
    pause = [this](int ms) {
        for (int waited = 0; waited < ms && !stopRejoin_; waited += 100) {
            QEventLoop wait;
            QTimer::singleShot(100, &wait, &QEventLoop::quit);
            wait.exec();
        }
    };
    buildControls();
    orlc_ = new OrlcHost(this);
    connect(orlc_, &OrlcHost::ConnStatusChanged, this, &ConferenceWindow::QmrC1_ConnStatusChanged);
    connect(orlc_, &OrlcHost::OrlMsgRecieved, this, &ConferenceWindow::QmrC1_OrlMsgRecieved);
    balloon_ = new shell::cBalloonToolTip();
    balloon_->setParent(this);
    tmrBalloonTip.setInterval(3000);
    tmrBalloonTip.setSingleShot(false);
    connect(&tmrBalloonTip, &QTimer::timeout, this, &ConferenceWindow::tmrBalloonTip_Timer);

    shell::Settings& settings = frame_.settings();
    ConferencePassword = settings.ReadSetting(kSection, QStringLiteral("TqvConferencePassword"),
                                              QString::fromLatin1(kDefaultConferencePassword));

    // Load: the log state, the place, the conference state.
    applyLogState();
    const double frameLeft = frame_.x() * kTwipsPerPixel;
    const double frameTop = frame_.y() * kTwipsPerPixel;
    // Puts the window just inside the frame's right edge. With a frame at x 100, 1000 pixels wide,
    // and this window 228 wide, that is 1500 + 15000 - 3420 - 220 = 12860 twips, or pixel 857,
    // which leaves about 15 pixels to the frame's edge.
    const double defaultLeft = frameLeft + frame_.width() * kTwipsPerPixel - width() * kTwipsPerPixel - 220;
    // 1250 twips put the top about 83 pixels below the top of the frame.
    const double defaultTop = frameTop + 1250;
    // The default passes through the same text form as a saved value, so one `ReadDouble` reads
    // either of them.
    const double left = ReadDouble(settings.ReadSetting(kSection, QStringLiteral("TqvWindowLeft"), SignedBlank(defaultLeft)));
    const double top = ReadDouble(settings.ReadSetting(kSection, QStringLiteral("TqvWindowTop"), SignedBlank(defaultTop)));
    move(px(left), px(top));
    shell::FitFormToScreen(this);
    frame_.state.gConferenceLeader = false;
    Joined = false;
    // Without its control the window cannot connect; the user is told why once.
    if (!orlc_->created())
        frame_.dialogs().message(orlc_->creationError(), ui::MsgButtons::Ok, ui::MsgIcon::Critical);
}

ConferenceWindow::~ConferenceWindow()
{
    // No event of the control reaches a window that is going.
    if (orlc_)
        disconnect(orlc_, nullptr, this, nullptr);
    // A window deleted without a close event, for instance along with its parent, still has to
    // save its place and leave the conference. After a normal close `unloaded_` is already set and
    // nothing runs twice.
    if (!unloaded_)
        Form_Unload();
}

// Creates every control before the signals are connected at the end, so no handler can run while
// part of the window is still missing.
void ConferenceWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);

    lstParticipants = new QTreeWidget(this);
    lstParticipants->setObjectName(QStringLiteral("lstParticipants"));
    lstParticipants->setHeaderLabels({QStringLiteral("Participant")});
    lstParticipants->setRootIsDecorated(false);
    lstParticipants->setIconSize(QSize(16, 16));
    layout->addWidget(lstParticipants, 1);

    auto* buttons = new QGridLayout();
    chkLeadership = new QCheckBox(QStringLiteral("Request"), this);
    chkLeadership->setObjectName(QStringLiteral("chkLeadership"));
    cmdAssign = new QPushButton(QStringLiteral("Assign"), this);
    cmdAssign->setObjectName(QStringLiteral("cmdAssign"));
    cmdGrab = new QPushButton(QStringLiteral("Grab"), this);
    cmdGrab->setObjectName(QStringLiteral("cmdGrab"));
    cmdRelinquish = new QPushButton(QStringLiteral("Relinquish"), this);
    cmdRelinquish->setObjectName(QStringLiteral("cmdRelinquish"));
    cmdQmrServer = new QPushButton(QStringLiteral("Tqv Server..."), this);
    cmdQmrServer->setObjectName(QStringLiteral("cmdQmrServer"));
    chkShowMouse = new QCheckBox(QStringLiteral("Show Mouse"), this);
    chkShowMouse->setObjectName(QStringLiteral("chkShowMouse"));
    chkShowMessageLog = new QCheckBox(QStringLiteral("Show Message Log"), this);
    chkShowMessageLog->setObjectName(QStringLiteral("chkShowMessageLog"));
    buttons->addWidget(chkLeadership, 0, 0);
    buttons->addWidget(cmdAssign, 0, 1);
    buttons->addWidget(cmdGrab, 1, 0);
    buttons->addWidget(cmdRelinquish, 1, 1);
    buttons->addWidget(chkShowMouse, 2, 0);
    buttons->addWidget(cmdQmrServer, 2, 1);
    buttons->addWidget(chkShowMessageLog, 3, 0, 1, 2);
    layout->addLayout(buttons);

    // Each log list under its caption, shown and hidden with it.
    const auto captionedList = [&](QListWidget*& list, QLabel*& caption, const char* name, const char* captionName,
                                   const QString& text) {
        caption = new QLabel(text, this);
        caption->setObjectName(QLatin1String(captionName));
        list = new QListWidget(this);
        list->setObjectName(QLatin1String(name));
        list->setToolTip(text);
        caption->setBuddy(list);
        layout->addWidget(caption);
        layout->addWidget(list, 1);
    };
    // The lambda takes both pointers by reference, so these calls fill the member variables that
    // `applyLogState` and the log methods use later.
    captionedList(lvSentMessages, lblSent, "lvSentMessages", "lblSent", QStringLiteral("Sent"));
    captionedList(lvReceivedMessages, lblReceived, "lvReceivedMessages", "lblReceived", QStringLiteral("Received"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(QStringLiteral("Disconnected"), StatusBar1);
    statusPanel->setObjectName(QStringLiteral("StatusBar1Panel1"));
    statusPanel->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(statusPanel, 1);
    cmdStopRejoin = new QPushButton(QStringLiteral("Stop"), StatusBar1);
    cmdStopRejoin->setObjectName(QStringLiteral("cmdStopRejoin"));
    cmdStopRejoin->setToolTip(QStringLiteral("Stop reconnecting"));
    cmdStopRejoin->setVisible(false);
    StatusBar1->addPermanentWidget(cmdStopRejoin);
    layout->addWidget(StatusBar1);

    resetConferenceControls();
    // Leaves 5 pixels free beside the column. The lower bound of 0 keeps a very narrow list from
    // giving a negative width.
    lstParticipants->setColumnWidth(0, std::max(0, lstParticipants->width() - px(70)));

    // `toggled` also fires when code changes the box, not just on a user's click.
    // `PopulateParticipantList` relies on this to withdraw a pending request.
    connect(chkLeadership, &QCheckBox::toggled, this, &ConferenceWindow::chkLeadership_Click);
    connect(cmdAssign, &QPushButton::clicked, this, &ConferenceWindow::cmdAssign_Click);
    connect(cmdGrab, &QPushButton::clicked, this,
            [this] { LogAndSendMessage(QStringLiteral("Grab Leadership"), EmptyData()); });
    connect(cmdRelinquish, &QPushButton::clicked, this,
            [this] { LogAndSendMessage(QStringLiteral("Abdicate Leadership"), EmptyData()); });
    connect(cmdQmrServer, &QPushButton::clicked, this, &ConferenceWindow::cmdQmrServer_Click);
    connect(cmdStopRejoin, &QPushButton::clicked, this, &ConferenceWindow::StopRejoining);
    connect(chkShowMouse, &QCheckBox::toggled, this, &ConferenceWindow::chkShowMouse_Click);
    connect(chkShowMessageLog, &QCheckBox::toggled, this, [this] { applyLogState(); });
}

// The flag is kept in the frame's state, not in this window, so code elsewhere in the program that
// uses that state sees the same answer.
bool ConferenceWindow::Leader() const
{
    return frame_.state.gConferenceLeader;
}

int16_t ConferenceWindow::ConferenceImageCount() const
{
    return int16_t(frame_.state.gConferenceImageIndex);
}

// Asks the control each time instead of keeping a copy, so the answer cannot lag behind a
// connection that was lost a moment ago.
bool ConferenceWindow::connected() const
{
    return orlc_ && orlc_->ConnectionStatus() == kConnected;
}

QString ConferenceWindow::statusText() const
{
    return statusPanel->text();
}

void ConferenceWindow::setStatus(const QString& text)
{
    statusPanel->setText(text);
}

// ---- Sending and the log ----

void ConferenceWindow::logSent(const QString& line)
{
    // While the log is hidden, lines are dropped, not kept for later, so showing the log starts
    // with empty lists.
    if (!chkShowMessageLog->isChecked())
        return;
    lvSentMessages->addItem(MaskSecrets(line));
    lvSentMessages->scrollToBottom();
    // `repaint` draws at once instead of on the next turn of the event loop, so the line can
    // appear before the send that follows it.
    lvSentMessages->repaint();
}

void ConferenceWindow::logReceived(const QString& line)
{
    if (!chkShowMessageLog->isChecked())
        return;
    lvReceivedMessages->addItem(MaskSecrets(line));
    lvReceivedMessages->scrollToBottom();
}

// Hiding the log also empties it. The window has a fixed size for each state: 3420 by 3690 twips
// is 228 by 246 pixels without the log, and 5685 by 7215 is 379 by 481 with it.
void ConferenceWindow::applyLogState()
{
    const bool shown = chkShowMessageLog->isChecked();
    for (QWidget* part : std::initializer_list<QWidget*>{lblSent, lvSentMessages, lblReceived, lvReceivedMessages})
        part->setVisible(shown);
    if (!shown) {
        lvSentMessages->clear();
        lvReceivedMessages->clear();
        setFixedSize(px(3420), px(3690));
    } else {
        setFixedSize(px(5685), px(7215));
    }
}

// Without a connection the message is dropped, not queued, and the caller is not told; the only
// trace is a log line, if the log is shown.
void ConferenceWindow::LogAndSendMessage(const QString& type, const QString& data)
{
    if (!connected()) {
        logSent(kNotConnected);
        return;
    }
    logSent(type + QStringLiteral("   ") + data);
    orlc_->SendORLMsg(type, data);
}

// Sends a request and hands back its reply within the same call. Without a connection both reply
// strings stay as the caller passed them, so a caller must start with fresh strings and compare
// `replyType` with the type it expects.
void ConferenceWindow::LogAndSendReceiveMessage(const QString& type, const QString& data, QString& replyType,
                                                QString& replyData, int32_t timeoutMs)
{
    if (!connected()) {
        logSent(kNotConnected);
        return;
    }
    logSent(type + QStringLiteral("   ") + data);
    orlc_->SendReceiveOrlMsg(type, data, replyType, replyData, timeoutMs);
    logReceived(replyType + QStringLiteral("    ") + replyData);
}

// ---- Connection status ----

void ConferenceWindow::QmrC1_ConnStatusChanged(int status)
{
    // The three known states only change the status text, and they do so during a rejoin as well.
    // Any other value goes on to the loss handling below: try to rejoin, and if that fails tell
    // the user, close the shared windows and reset the conference state.
    const QString where = ServerName + u':' + ServerPort;
    switch (status) {
    case kResolving:
        setStatus(QStringLiteral("Resolving..."));
        return;
    case kConnecting:
        setStatus(QStringLiteral("Connecting to ") + where + QStringLiteral("..."));
        return;
    case kConnected:
        setStatus(QStringLiteral("Connected: ") + where);
        return;
    default:
        break;
    }
    // The rejoin and the message box below run event loops, and the rejoin may itself disconnect,
    // so further loss reports can arrive while one is being handled. Without this check they would
    // start a second rejoin or a second message inside the first.
    if (reconnecting_ || handlingStatus_)
        return;
    handlingStatus_ = true;
    ++dispatching_;
    // A scope guard, because the successful rejoin returns early; a flag left set would make every
    // later loss be ignored and keep the window from closing.
    const auto done = qScopeGuard([this] {
        --dispatching_;
        handlingStatus_ = false;
    });
    if (Joined) {
        // After a successful rejoin nothing below may run: the shared windows, the participant
        // list and the leadership flag all stay as they were.
        if (RejoinConference())
            return;
        Joined = false;
        QString text = QStringLiteral("You have been disconnected from '") + where + QStringLiteral("'.");
        // The count has to be read here, since it is set back to 0 further down.
        if (ConferenceImageCount() > 0)
            text += QStringLiteral("  Your Conference images will now be closed.");
        frame_.dialogs().message(text, ui::MsgButtons::Ok, ui::MsgIcon::Critical);
    }
    setStatus(QStringLiteral("Disconnected"));
    // `serverWindow` is set only while the server dialog is open, so it is null in the ordinary
    // case.
    if (serverWindow && serverWindow->isVisible())
        serverWindow->setStatusText(QStringLiteral("Disconnected"));
    setWindowTitle(QStringLiteral("Dravol"));
    closeSharedWindows();
    frame_.state.gConferenceImageIndex = 0;
    lstParticipants->clear();
    resetConferenceControls();
    frame_.state.gConferenceLeader = false;
    LeaderName.clear();
    Joined = false;
}

// The state outside a conference. Grab is hidden as well as disabled, and appears again only when
// a participant list names this viewer as the creator.
void ConferenceWindow::resetConferenceControls()
{
    cmdAssign->setEnabled(false);
    cmdGrab->setEnabled(false);
    cmdGrab->setVisible(false);
    cmdRelinquish->setEnabled(false);
    chkLeadership->setEnabled(false);
    chkShowMouse->setEnabled(false);
}

void ConferenceWindow::closeSharedWindows()
{
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows())
        if (window->QmrImageIndex != -1)
            closeSharedWindow(*window);
}

// Takes one window out of the conference. An unmodified window is unloaded immediately, while one
// with changed annotations is detached first and asks the user later.
void ConferenceWindow::closeSharedWindow(imagewindow::ImageWindow& window)
{
    if (!window.AnnotationsModified()) {
        window.UnloadWindow();
        return;
    }
    // Layers changed here are never dropped unasked. The window leaves the conference at once,
    // so nothing more of it is sent or applied; its own close question follows once the message
    // or close being handled is over, and a Cancel keeps it as a window of this viewer alone.
    window.QmrImageIndex = -1;
    // The timer is tied to the window, so it does not fire once the window is destroyed, and the
    // `QPointer` turns null in that case too.
    QTimer::singleShot(0, &window, [target = QPointer<imagewindow::ImageWindow>(&window)] {
        if (target)
            target->CloseAsking();
    });
}

// Tries to get back into a lost conference, and returns true once the join request has been sent,
// not once it has been accepted; the answer arrives later in `onJoinResponse`. With at most one
// row in the participant list it gives up at once.
bool ConferenceWindow::RejoinConference()
{
    if (!Joined || lstParticipants->topLevelItemCount() <= 1)
        return false;
    // Must be set before `Disconnect`, so that the loss this reports is ignored by
    // `QmrC1_ConnStatusChanged`.
    reconnecting_ = true;
    // A stop left over from an earlier rejoin would end every wait and the loop immediately.
    stopRejoin_ = false;
    if (connected())
        orlc_->Disconnect();
    const QString where = ServerName + u':' + ServerPort;
    {
        // Each attempt waits a bounded time and serves the window's events meanwhile, so the
        // window repaints and its Stop button can end the rejoin.
        ui::WaitCursor pointer;
        cmdStopRejoin->setVisible(true);
        for (int attempt = 1; attempt <= kRejoinAttempts && !stopRejoin_; ++attempt) {
            setStatus(QStringLiteral("Reconnecting (") + QString::number(attempt) + QStringLiteral(") to ") + where +
                      QStringLiteral("..."));
            repaint();
            // Each attempt, the first included, is preceded by a wait of one second, cut into ten
            // slices by `pause`.
            pause(1000);
            // A zero from `Connect` leads to the next attempt, and any other value ends the loop.
            // Whether the rejoin worked is decided by `connected()` below, not by this value.
            if (stopRejoin_ || orlc_->Connect(ServerName, ReadLong(ServerPort)) != 0)
                break;
        }
        cmdStopRejoin->setVisible(false);
    }
    reconnecting_ = false;
    if (stopRejoin_ && connected())
        orlc_->Disconnect(); // connected just as the rejoin was stopped
    if (!connected()) {
        setStatus(QStringLiteral("Disconnected (reconnect failed)"));
        return false;
    }
    setStatus(QStringLiteral("Reconnected: ") + where + u'-' + ConferenceName);
    repaint();
    QString replyType;
    QString replyData;
    // The new connection needs its own login before the join. Its reply is awaited here for up to
    // `kReplyTimeoutMs`, and any other reply type counts as a failed rejoin.
    LogAndSendReceiveMessage(QStringLiteral("New Participant"), NewParticipantData(ScreenName, LoginPassword), replyType,
                             replyData, kReplyTimeoutMs);
    if (replyType != QLatin1String("New Participant Response")) {
        setStatus(QStringLiteral("Disconnected (NPR = ") + replyType + u')');
        return false;
    }
    // The rejoin has not touched the leadership flag, so a viewer that was leading before the loss
    // passes true for `grabForced`, and a follower passes false.
    LogAndSendMessage(QStringLiteral("Join Conference"), JoinConferenceData(ConferenceName, ConferencePassword, Leader()));
    Joined = true;
    return true;
}

void ConferenceWindow::StopRejoining()
{
    if (!reconnecting_)
        return;
    // Ends the current wait after its slice and keeps the loop from starting another attempt.
    stopRejoin_ = true;
    // An attempt waiting for the server ends at once; the loss it reports is ignored while
    // the rejoin runs.
    if (orlc_->ConnectionStatus() == kResolving)
        orlc_->Disconnect();
}

// ---- Received messages ----

void ConferenceWindow::QmrC1_OrlMsgRecieved(const QString& type, const QString& data)
{
    // A counter and not a flag, because a handler that shows a dialog runs an event loop in which
    // the next message may arrive. The count then goes 1, 2, 1, 0, and the window may close only
    // at 0.
    ++dispatching_;
    const auto done = qScopeGuard([this] { --dispatching_; });
    logReceived(type + QStringLiteral("  ") + data);
    const QString listParticipants = QStringLiteral("List Participants");
    if (type == QLatin1String("Add Participant") || type == QLatin1String("Remove Participant")) {
        // The news of one participant coming or going is not applied to the list; a complete list
        // is requested, and its response rebuilds all rows.
        LogAndSendMessage(listParticipants, EmptyData());
    } else if (type == QLatin1String("Participant Data Changed") || type == QLatin1String("List Participants Response")) {
        PopulateParticipantList(data);
    } else if (type == QLatin1String("New Conference Response")) {
        onCreateResponse(data);
    } else if (type == QLatin1String("Join Conference Response")) {
        onJoinResponse(data);
    } else if (type == QLatin1String("New Leader")) {
        onNewLeader(data);
    } else if (type == QLatin1String("Insert Conference Attribute")) {
        // Image changes are applied by followers only. The leader's own windows are what the
        // others follow, so it ignores these three message types.
        if (!Leader())
            ApplyInsert(data);
    } else if (type == QLatin1String("Update Conference Attribute")) {
        if (!Leader())
            ApplyUpdate(data);
    } else if (type == QLatin1String("Delete Conference Attribute")) {
        if (!Leader())
            ApplyDelete(data);
    }
}

// On success the images already open are shared first, and then the participant list is requested,
// which sets the buttons according to this viewer's role.
void ConferenceWindow::onCreateResponse(const QString& data)
{
    const ResponseStatus status = ReadStatus(data);
    if (status.value != 0) {
        frame_.dialogs().message(QStringLiteral("Cannot create conference: ") + status.description);
        // Cleared before `Disconnect`, since the loss handler would otherwise take this for a
        // dropped conference and try to rejoin it.
        Joined = false;
        orlc_->Disconnect();
        return;
    }
    Joined = true;
    setWindowTitle(QStringLiteral("Tqv: ") + ConferenceName);
    ShareOpenImages();
    LogAndSendMessage(QStringLiteral("List Participants"), EmptyData());
}

// Handles the answer to a first join and to the join sent by `RejoinConference` alike.
void ConferenceWindow::onJoinResponse(const QString& data)
{
    const ResponseStatus status = ReadStatus(data);
    if (status.value != 0) {
        frame_.dialogs().message(QStringLiteral("Cannot join conference: ") + status.description);
        // As in `onCreateResponse`, this has to come before `Disconnect` to prevent a rejoin.
        Joined = false;
        orlc_->Disconnect();
        return;
    }
    Joined = true;
    setWindowTitle(QStringLiteral("Tqv: ") + ConferenceName);
    imagewindow::AnalysisWindowApi& analysis = *frame_.neighbours.analysis;
    if (analysis.isLoaded()) {
        if (analysis.currentAlgorithmState() == 1 && !Leader())
            frame_.dialogs().message(QStringLiteral("Cannot join conference:  Algorithm currently in process."));
        else
            analysis.close();
        setMenuEnabled("mnuViewAlgorithmsWindow", false);
    }
    SynchronizeJoin(data);
    LogAndSendMessage(QStringLiteral("List Participants"), EmptyData());
}

// A message without a participant leaves the leader as it was, but the list is still requested,
// which brings the controls up to date.
void ConferenceWindow::onNewLeader(const QString& data)
{
    const std::optional<QString> name = ReadFirstParticipantName(data);
    if (name) {
        LeaderName = *name;
        if (LeaderName != ScreenName) {
            frame_.state.gConferenceLeader = false;
            setMenuEnabled("mnuViewAlgorithmsWindow", false);
        } else {
            frame_.state.gConferenceLeader = true;
            setMenuEnabled("mnuViewAlgorithmsWindow", true);
            // Runs after the item is enabled, so an active image window that cannot run an
            // analysis disables it again; with no active window it stays enabled.
            setAnalysisToActiveWindow();
        }
        ShowLeaderAlert();
    }
    LogAndSendMessage(QStringLiteral("List Participants"), EmptyData());
}

// Rebuilds the list and, from the row that matches `ScreenName`, sets this viewer's buttons and
// leadership flag. An empty text is a valid list without rows and clears the display, unlike a
// text that does not parse. If no row matches, the buttons and the flag keep their former state.
void ConferenceWindow::PopulateParticipantList(const QString& data)
{
    const std::optional<std::vector<ParticipantRow>> rows = ReadParticipants(data);
    if (!rows) {
        // A list that cannot be read is no news: the participants shown stay.
        qWarning("Conference: a participant list of %lld characters could not be read", qlonglong(data.size()));
        return;
    }
    lstParticipants->clear();
    for (const ParticipantRow& row : *rows) {
        // Leading takes precedence over waiting: a leader whose `queueIndex` is 2 still gets the
        // leading icon, and a row that is not leading with index 0 is shown as following.
        int icon = kFollowing;
        if (row.leader) {
            icon = kLeading;
            setStatus(QStringLiteral("Leader=") + row.name);
        } else if (row.queueIndex > 0) {
            icon = kQueued;
        }
        // Constructing the item with the tree as parent appends it and gives the tree ownership,
        // so the `clear()` above also deletes the old rows.
        auto* item = new QTreeWidgetItem(lstParticipants, QStringList{row.name});
        item->setIcon(0, participantIcon(icon));
        item->setData(0, Qt::UserRole, icon);
        if (row.name != ScreenName)
            continue;
        if (!row.leader) {
            chkLeadership->setEnabled(true);
            cmdRelinquish->setEnabled(false);
            cmdAssign->setEnabled(false);
            cmdGrab->setEnabled(true);
            chkShowMouse->setEnabled(false);
        } else {
            // Clearing the box from code runs its handler, which cancels a pending request.
            chkLeadership->setChecked(false);
            chkLeadership->setEnabled(false);
            cmdRelinquish->setEnabled(true);
            cmdAssign->setEnabled(true);
            chkShowMouse->setEnabled(true);
            cmdGrab->setEnabled(false);
            setStatus(QStringLiteral("Leading"));
        }
        // Every list brings the flag into line with the row, even if no "New Leader" message was
        // received.
        frame_.state.gConferenceLeader = row.leader;
        // Only the conference's creator gets to see Grab; for other participants the button
        // enabled above remains hidden.
        cmdGrab->setVisible(row.creator);
    }
}

// ---- Leadership ----

void ConferenceWindow::chkLeadership_Click(bool checked)
{
    // Also runs when `PopulateParticipantList` clears the box. Qt emits `toggled` only on a real
    // change, so refreshing the list while the box is already clear sends no cancel message.
    LogAndSendMessage(checked ? QStringLiteral("New Leadership Request") : QStringLiteral("Cancel Leadership Request"),
                      EmptyData());
}

void ConferenceWindow::cmdAssign_Click()
{
    QTreeWidgetItem* item = lstParticipants->currentItem();
    // The current item of a tree may be unselected, as it is only the one with the keyboard focus,
    // so both are checked before leadership is handed over.
    if (!item || !item->isSelected())
        return;
    const QString name = item->text(0);
    // `LeaderName` comes from the last "New Leader" message, not from the icons in the list.
    if (name == LeaderName) {
        frame_.dialogs().message(QStringLiteral("'") + name + QStringLiteral("' is already the conference leader."),
                                 ui::MsgButtons::Ok, ui::MsgIcon::Information);
        return;
    }
    LogAndSendMessage(QStringLiteral("Assign Leadership"), AssignLeadershipData(name));
}

void ConferenceWindow::ShowLeaderAlert()
{
    balloon_->Style = 1;
    balloon_->setIcon(1);
    balloon_->setTitle(QStringLiteral("Leadership Changed"));
    balloon_->setTipText(LeaderName == ScreenName ? QStringLiteral("You are leading the conference")
                                                  : LeaderName + QStringLiteral(" is leading the conference"));
    balloon_->PopupOnDemand = true;
    balloon_->CreateToolTip(lstParticipants);
    balloon_->Show(lstParticipants->width() / 2, lstParticipants->height() / 2);
    // Starting a running timer restarts it, so a second change within the 3 seconds gives the new
    // balloon its full time.
    tmrBalloonTip.start();
}

void ConferenceWindow::tmrBalloonTip_Timer()
{
    balloon_->Destroy();
    // The timer repeats, so it has to be stopped here or it would keep firing every 3 seconds.
    tmrBalloonTip.stop();
}

void ConferenceWindow::chkShowMouse_Click(bool checked)
{
    // Applies to every loaded window that has an image control, shared or not. Only the message to
    // the conference is limited to shared windows.
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        if (!window->Pindric1)
            continue;
        pindral::CPindric& control = *window->Pindric1;
        if (checked) {
            bool visible = true;
            control.setMarkerVisible(visible);
            continue;
        }
        // Has to come before the marker is hidden here, because the test reads `MarkerVisible()`;
        // hidden first, the marker would stay on the followers' screens.
        if (window->QmrImageIndex != -1 && control.MarkerVisible() && Leader())
            SendUpdateMarker(window->QmrImageIndex, -999, -999, false);
        bool hidden = false;
        control.setMarkerVisible(hidden);
    }
}

// ---- The server window ----

void ConferenceWindow::cmdQmrServer_Click()
{
    // The dialog lives on the stack, so `serverWindow` must be null again before it is destroyed;
    // the loss handler writes to the dialog through that pointer.
    ConferenceServerWindow dialog(*this);
    serverWindow = &dialog;
    frame_.dialogs().execDialog(dialog);
    serverWindow = nullptr;
}

// Leaves the present conference ahead of a new login. `Joined` is cleared first so that the
// disconnect does not start a rejoin, and windows still loaded afterwards are detached from the
// conference and stay open.
void ConferenceWindow::ResetForLogin()
{
    Joined = false;
    orlc_->Disconnect();
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows())
        window->QmrImageIndex = -1;
}

// ---- Menus of the frame ----

void ConferenceWindow::setMenuEnabled(const char* name, bool enabled)
{
    // A name without a menu item is passed over silently.
    if (QAction* item = frame_.menuItem(QString::fromLatin1(name)))
        item->setEnabled(enabled);
}

void ConferenceWindow::setAnalysisToActiveWindow()
{
    // With no active image window the menu item keeps the state it had.
    if (imagewindow::ImageWindow* active = frame_.ActiveForm())
        setMenuEnabled("mnuViewAlgorithmsWindow", active->bCanRunAnalysis);
}

// ---- Closing ----

void ConferenceWindow::closeEvent(QCloseEvent* event)
{
    // A close asked for while a message or a lost connection is being handled (a rejoin's waits,
    // an image opening) waits until that handling is over: the window and its control must
    // outlive the handler they are in.
    if (dispatching_ > 0 && !unloaded_) {
        event->ignore();
        // `close()` leads back into this method, so the request repeats on each turn of the event
        // loop until `dispatching_` is 0.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (!unloaded_ && !confirmExit()) {
        event->ignore();
        return;
    }
    // Runs before the event is accepted, because `WA_DeleteOnClose` deletes the window after that.
    Form_Unload();
    event->accept();
}

// Asks only while connected. An OK is recorded in `run_`, which is held by reference and outlives
// this window, so later closes that use the same state do not ask again. A close without a
// connection records nothing.
bool ConferenceWindow::confirmExit()
{
    if (run_.exitConfirmed || !connected())
        return true;
    const ui::MsgResult answer = frame_.dialogs().message(
        QStringLiteral("You are about to exit the Dravol.  Do you want to exit the conference?"),
        ui::MsgButtons::OkCancel, ui::MsgIcon::Exclamation, QStringLiteral("Exit"));
    if (answer != ui::MsgResult::Ok)
        return false;
    run_.exitConfirmed = true;
    return true;
}

void ConferenceWindow::Form_Unload()
{
    if (unloaded_)
        return;
    // Set before the work begins, so a call that comes in during the steps below returns at once.
    unloaded_ = true;
    shell::Settings& settings = frame_.settings();
    // Saved in twips to match the constructor: pixel 857 is stored as 12855 and read back as 12855
    // / 15 + 0.5 = 857.5, cut to 857.
    settings.WriteSetting(kSection, QStringLiteral("TqvWindowLeft"), SignedBlank(float(x() * kTwipsPerPixel)));
    settings.WriteSetting(kSection, QStringLiteral("TqvWindowTop"), SignedBlank(float(y() * kTwipsPerPixel)));
    setMenuEnabled("mnuViewAlgorithmsWindow", true);
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewQmrWindow")))
        item->setChecked(false);
    frame_.state.gConferenceLeader = false;
    // The control's events would find a window half gone.
    disconnect(orlc_, nullptr, this, nullptr);
    closeSharedWindows();
    frame_.state.gConferenceImageIndex = 0;
    Joined = false;
    // Narrows the enabling done above: the item stays enabled only if the active image window,
    // when there is one, can run an analysis.
    setAnalysisToActiveWindow();
    tmrBalloonTip.stop();
    orlc_->Disconnect();
}

} // namespace remote
