/*
 * Runs the modal dialog that logs in to a conference server and then creates or joins a
 * conference. The connection and the session values live in the ConferenceWindow; this dialog
 * writes the typed values there and sends its messages through it. A login connects, announces the
 * participant and, on the expected reply, fetches the conference list, which unlocks the Create
 * and Join buttons. Create and Join send one message and close the dialog with accept() without
 * reading a reply here. Saved settings prefill the fields when the dialog is built.
 */
#include "remote/ConferenceServerWindow.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/WaitCursor.h"
#include "remote/ConferenceTexts.h"
#include "remote/ConferenceWindow.h"
#include "remote/OrlcHost.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"

namespace remote {

namespace {

const QString kSection = QStringLiteral("Tqv");
constexpr double kTwipsPerPixel = 15.0;

// Serves both as the fallback for the saved server name in Form_Load and as the value the Defaults
// button puts back.
QString defaultServer(const shell::Settings& settings)
{
    // The configured default host; the setting is read so an install can name its own.
    return settings.ReadSetting(kSection, QStringLiteral("TqvDefaultServerName"),
                                QString::fromLatin1(kDefaultConferenceServer));
}

} // namespace

ConferenceServerWindow::ConferenceServerWindow(ConferenceWindow& conference)
    : QDialog(&conference, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      conference_(conference)
{
    setObjectName(QLatin1String(kFormName));
    setWindowTitle(QStringLiteral("Tqv Server"));
    setModal(true);
    buildControls();
    // The form size is kept in twips at 15 to the pixel: 6735 / 15 = 449 wide and 6975 / 15 = 465
    // high.
    setFixedSize(int(6735 / kTwipsPerPixel), int(6975 / kTwipsPerPixel));
    // Centred on the screen, not on the conference window a dialog would sit on by itself.
    shell::CentreOnScreen(*this, &conference);
    // Has to follow buildControls, since it writes into the fields made there. With a connection
    // already open it also requests the conference list, so the constructor itself may wait for
    // the server's reply.
    Form_Load();
}

void ConferenceServerWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* server = new QGroupBox(QStringLiteral("Server"), this);
    auto* form = new QFormLayout(server);
    txtServer = new QLineEdit(server);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtPort = new QLineEdit(server);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    cmdDefaults = new QPushButton(QStringLiteral("&Defaults"), server);
    cmdDefaults->setObjectName(QStringLiteral("cmdDefaults"));
    Text1 = new QLineEdit(server);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setEnabled(false);
    txtPassword = new QLineEdit(server);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setEnabled(false);
    txtUserName = new QLineEdit(server);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    cmdLogin = new QPushButton(QStringLiteral("&Login"), server);
    cmdLogin->setObjectName(QStringLiteral("cmdLogin"));
    // Push buttons in a QDialog are auto-default unless told otherwise; switching it off keeps
    // Enter in a text field from starting a login.
    cmdLogin->setAutoDefault(false);
    lblStatus = new QLabel(QStringLiteral("Status: disconnected"), server);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // The status line shows server and conference names, which a QLabel left on automatic
    // detection could render as rich text if they contain markup.
    lblStatus->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("Server Name"), txtServer);
    auto* portRow = new QHBoxLayout();
    portRow->addWidget(txtPort);
    portRow->addWidget(cmdDefaults);
    form->addRow(QStringLiteral("Port"), portRow);
    form->addRow(QStringLiteral("Email Address"), Text1);
    form->addRow(QStringLiteral("Password"), txtPassword);
    form->addRow(QStringLiteral("Screen Name"), txtUserName);
    auto* loginRow = new QHBoxLayout();
    loginRow->addWidget(lblStatus, 1);
    loginRow->addWidget(cmdLogin);
    form->addRow(loginRow);
    layout->addWidget(server);

    auto* conferences = new QGroupBox(QStringLiteral("Conferences"), this);
    auto* list = new QVBoxLayout(conferences);
    lstConferences = new QTreeWidget(conferences);
    lstConferences->setObjectName(QStringLiteral("lstConferences"));
    lstConferences->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Creator"), QStringLiteral("Elapsed"), QStringLiteral("Participants")});
    lstConferences->setRootIsDecorated(false);
    lstConferences->header()->setStretchLastSection(true);
    list->addWidget(lstConferences);
    layout->addWidget(conferences, 1);

    auto* buttons = new QHBoxLayout();
    cmdCreateConference = new QPushButton(QStringLiteral("&Create Conference"), this);
    cmdCreateConference->setObjectName(QStringLiteral("cmdCreateConference"));
    cmdJoinConference = new QPushButton(QStringLiteral("&Join Conference"), this);
    cmdJoinConference->setObjectName(QStringLiteral("cmdJoinConference"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {cmdCreateConference, cmdJoinConference, cmdCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // Both buttons wait for a server: ListConferences enables Create, and Join needs a listed
    // conference as well.
    cmdCreateConference->setEnabled(false);
    cmdJoinConference->setEnabled(false);
    layout->addLayout(buttons);

    auto* tip = new QGroupBox(QStringLiteral("Tip"), this);
    auto* tipLayout = new QVBoxLayout(tip);
    auto* tipText = new QLabel(QStringLiteral("After logging in to a Tqv Server, you can either create a new conference "
                                              "or join an existing conference."),
                               tip);
    tipText->setWordWrap(true);
    tipLayout->addWidget(tipText);
    layout->addWidget(tip);

    connect(cmdLogin, &QPushButton::clicked, this, &ConferenceServerWindow::cmdLogin_Click);
    connect(cmdCreateConference, &QPushButton::clicked, this, &ConferenceServerWindow::cmdCreateConference_Click);
    connect(cmdJoinConference, &QPushButton::clicked, this, &ConferenceServerWindow::cmdJoinConference_Click);
    connect(cmdDefaults, &QPushButton::clicked, this, &ConferenceServerWindow::cmdDefaults_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstConferences, &QTreeWidget::itemClicked, this, [this] { cmdJoinConference->setEnabled(true); });
}

// Fills the fields from the saved settings and shows the state of the conference window. A joined
// conference is named in the status line and no list is fetched, so Create and Join stay disabled.
// A connection without a conference fetches the list at once. With neither, the "Status:
// disconnected" text from buildControls remains.
void ConferenceServerWindow::Form_Load()
{
    const shell::Settings& settings = conference_.frame().settings();
    txtServer->setText(settings.ReadSetting(kSection, QStringLiteral("TqvServerName"), defaultServer(settings)));
    txtPort->setText(settings.ReadSetting(kSection, QStringLiteral("TqvPort"), QStringLiteral("80")));
    txtUserName->setText(settings.ReadSetting(kSection, QStringLiteral("TqvUserName")));
    // Taken from the live session, not from the text fields, because the saved settings shown
    // there may differ from the server in use.
    const QString where = conference_.ServerName + u':' + conference_.ServerPort;
    if (conference_.Joined) {
        lblStatus->setText(QStringLiteral("Connected: ") + where + QStringLiteral(" - ") + conference_.ConferenceName);
    } else if (conference_.connected()) {
        lblStatus->setText(QStringLiteral("Connected: ") + where);
        ListConferences();
    }
}

void ConferenceServerWindow::setStatusText(const QString& text)
{
    lblStatus->setText(text);
}

// A login disables the list before connecting, and ListConferences enables it again when the list
// arrives, so a failed login leaves it disabled.
void ConferenceServerWindow::setListEnabled(bool enabled)
{
    lstConferences->setEnabled(enabled);
    lstConferences->setBackgroundRole(enabled ? QPalette::Base : QPalette::Button);
}

void ConferenceServerWindow::cmdLogin_Click()
{
    ConferenceWindow& c = conference_;
    // The trimmed entries go into the conference window first; the settings, the connection and
    // the messages below all take their values from there.
    c.ServerName = txtServer->text().trimmed();
    c.ServerPort = txtPort->text().trimmed();
    c.ScreenName = txtUserName->text().trimmed();
    c.LoginPassword = txtPassword->text().trimmed();
    shell::Settings& settings = c.frame().settings();
    // Saved before the connection is tried, so the next opening of the dialog offers the same
    // entries even after a failed login. The password is not written.
    settings.WriteSetting(kSection, QStringLiteral("TqvServerName"), c.ServerName);
    settings.WriteSetting(kSection, QStringLiteral("TqvPort"), c.ServerPort);
    settings.WriteSetting(kSection, QStringLiteral("TqvUserName"), c.ScreenName);

    // The previous session is reset and its list cleared before connecting, so rows from one
    // server cannot be joined on another.
    c.ResetForLogin();
    lstConferences->clear();
    setListEnabled(false);
    cmdJoinConference->setEnabled(false);
    cmdCreateConference->setEnabled(false);
    // Paints the cleared, disabled state immediately; an ordinary update() would wait for the
    // event loop, which is not reached before Connect is called.
    repaint();
    const QString where = c.ServerName + u':' + c.ServerPort;
    int32_t connected = 0;
    {
        // The inner braces end the wait cursor's life before the error message below can open.
        ui::WaitCursor pointer;
        connected = c.QmrC1().Connect(c.ServerName, ReadLong(c.ServerPort));
    }
    // Zero means that no connection was made. The list and both conference buttons stay disabled,
    // and the dialog remains open for another attempt.
    if (connected == 0) {
        c.frame().dialogs().message(QStringLiteral("Unable to connect to Tqv server '") + where + u'\'',
                                    ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        lblStatus->setText(QStringLiteral("Disconnected"));
        return;
    }
    lblStatus->setText(QStringLiteral("Connected: ") + where);
    QString replyType;
    QString replyData;
    c.LogAndSendReceiveMessage(QStringLiteral("New Participant"), NewParticipantData(c.ScreenName, c.LoginPassword),
                               replyType, replyData, ConferenceWindow::kReplyTimeoutMs);
    // With another reply, or none in time, the status still reads connected, but no list is
    // requested and Create stays disabled.
    if (replyType == QLatin1String("New Participant Response"))
        ListConferences();
}

void ConferenceServerWindow::ListConferences()
{
    // Enabled ahead of the request, so a new conference can be created even when the list does not
    // arrive.
    cmdCreateConference->setEnabled(true);
    QString replyType;
    QString replyData;
    conference_.LogAndSendReceiveMessage(QStringLiteral("List Conferences"), EmptyData(), replyType, replyData,
                                         ConferenceWindow::kReplyTimeoutMs);
    // A reply of another type leaves the rows and the Join button as they were; the clearing below
    // happens only once there is a list to replace them.
    if (replyType != QLatin1String("List Conferences Response"))
        return;
    cmdJoinConference->setEnabled(false);
    lstConferences->clear();
    setListEnabled(true);
    for (const ConferenceRow& row : ReadConferences(replyData)) {
        // Passing the tree as parent both appends the row and gives the tree ownership of it. The
        // texts must follow the header order, and column 0 must remain the name because
        // cmdJoinConference_Click reads it from there.
        auto* item = new QTreeWidgetItem(lstConferences, QStringList{row.name, row.creator,
                                                                     FormatElapsedMinutes(row.elapsed),
                                                                     row.participants});
        Q_UNUSED(item);
    }
    // The first row is preselected so that Join works without a click; an empty list leaves Join
    // disabled.
    if (lstConferences->topLevelItemCount() > 0) {
        lstConferences->setCurrentItem(lstConferences->topLevelItem(0));
        cmdJoinConference->setEnabled(true);
    }
}

void ConferenceServerWindow::cmdCreateConference_Click()
{
    ConferenceWindow& c = conference_;
    ui::DialogService& dialogs = c.frame().dialogs();
    // State 1 counts as a running algorithm and blocks the creation. The state is asked for only
    // when the analysis window is loaded. Unlike joining, creating leaves that window open.
    if (c.frame().neighbours.analysis->isLoaded() && c.frame().neighbours.analysis->currentAlgorithmState() == 1) {
        dialogs.message(QStringLiteral("Cannot create conference: An algorithm is running."));
        return;
    }
    const std::optional<QString> answer =
        dialogs.inputBox(QStringLiteral("Enter a new conference name:"), QStringLiteral("Lucivue"), QString(), this);
    // A cancelled box gives no value and a name of blanks trims to nothing; both return without
    // touching the stored conference name.
    const QString name = answer ? answer->trimmed() : QString();
    if (name.isEmpty())
        return;
    c.ConferenceName = name;
    // The dialog stays open after this message, so the user can log in and try again.
    if (!c.connected()) {
        dialogs.message(QStringLiteral("Not Connected"));
        return;
    }
    const QString data = NewConferenceData(c.ConferenceName, c.ConferencePassword);
    // Also under /M: the images go out then, but a participant on another computer cannot
    // view them either.
    int local = 0;
    // Counts the image windows whose picture comes from this computer. The Pindric1 test comes
    // first because the next operand dereferences it, so windows without an image are skipped. A
    // count of 1 selects the singular warning, 3 the plural one and 0 none; the conference is
    // created in each case.
    for (imagewindow::ImageWindow* window : c.frame().loadedImageWindows())
        if (window->Pindric1 && shell::IsLocalImage(window->Tag, window->Pindric1->QuenmarName(), false))
            ++local;
    if (local == 1)
        dialogs.message(QStringLiteral("This image was opened locally (or through localhost)\n\n"
                                       "Dravol clients will not be able to view this image"),
                        ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
    else if (local > 1)
        dialogs.message(QStringLiteral("Several images were opened locally (or through localhost)\n\n"
                                       "Dravol clients will not be able to view these"),
                        ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
    c.LogAndSendMessage(QStringLiteral("New Conference"), data);
    accept();
}

void ConferenceServerWindow::cmdJoinConference_Click()
{
    ConferenceWindow& c = conference_;
    ui::DialogService& dialogs = c.frame().dialogs();
    // Tested before the analysis window is handled, so an attempt without a connection does not
    // close that window.
    if (!c.connected()) {
        dialogs.message(QStringLiteral("Not Connected"));
        return;
    }
    imagewindow::AnalysisWindowApi& analysis = *c.frame().neighbours.analysis;
    // An idle analysis window is closed before joining, while a running algorithm refuses the join
    // and leaves both the window and this dialog open.
    if (analysis.isLoaded()) {
        if (analysis.currentAlgorithmState() == 1) {
            dialogs.message(QStringLiteral("Cannot join conference: an Algorithm is running."));
            return;
        }
        analysis.close();
    }
    // The name in column 0 tells the server which conference is meant; without a current row it is
    // empty.
    QTreeWidgetItem* item = lstConferences->currentItem();
    c.ConferenceName = item ? item->text(0).trimmed() : QString();
    c.LogAndSendMessage(QStringLiteral("Join Conference"), JoinConferenceData(c.ConferenceName, c.ConferencePassword, false));
    accept();
}

void ConferenceServerWindow::cmdDefaults_Click()
{
    // Changes just the two fields. The saved settings and the current connection stay as they are
    // until the next login.
    txtServer->setText(defaultServer(conference_.frame().settings()));
    txtPort->setText(QStringLiteral("80"));
}

} // namespace remote
