// The conference window and its server window in a real main frame, against the fake
// conference server: opened from View > Slide Conference, logged in, a conference created and
// joined, the participant list, the rejoin after a lost connection, refused local paths.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QScopeGuard>
#include <QDir>
#include <QTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>

#include "ConferenceFixture.h"
#include "conference/tolvane/control/COrlc.h"
#include "remote/OrlcHost.h"
#include "conference/tolvane/xml/OrlLog.h"
#include "remote/ConferenceTexts.h"
#include "shell/BalloonToolTip.h"
#include "shell/CommandLine.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"

namespace remote_test {
namespace {

using fixture::FakeConferenceServer;

// The icon number is kept in the item's user data, not read from the picture: 1 is leading, 2
// queued and 3 following. An item without that data gives 0, which matches none of them.
int iconOf(const QTreeWidgetItem* item)
{
    return item->data(0, Qt::UserRole).toInt();
}

// The steps build on each other: Ann creates a conference, Ben joins it, leadership passes to Ben,
// then Ann's window closes while Ben stays connected. Most results arrive as messages from the
// server, so they are waited for and not read at once.
TEST_F(ConferenceTest, ViewMenuOpensTheWindowWhichLogsInCreatesAndAnotherJoins)
{
    leader.make();
    QAction* item = leader.frame->menuItem(QStringLiteral("mnuViewQmrWindow"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Dravol"));
    remote::ConferenceWindow* window = leader.openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Dravol"));
    EXPECT_EQ(window->statusText(), QStringLiteral("Disconnected"));
    EXPECT_FALSE(window->chkShowMouse->isEnabled());

    leader.login(server.port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
    EXPECT_EQ(leader.loginStatus, QStringLiteral("Connected: 127.0.0.1:%1").arg(server.port()));
    // The server holds no conference yet, so there is nothing to join and Ann has to create one.
    EXPECT_EQ(leader.listed, 0);
    EXPECT_FALSE(leader.joinEnabled);
    // Creating also joins: Joined and Leader() turn true when the server's answers have been
    // handled.
    ASSERT_TRUE(eventually([&] { return window->Joined && window->Leader(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tqv: Rounds"));
    ASSERT_EQ(window->lstParticipants->topLevelItemCount(), 1);
    EXPECT_EQ(window->lstParticipants->topLevelItem(0)->text(0), QStringLiteral("Ann"));
    EXPECT_EQ(iconOf(window->lstParticipants->topLevelItem(0)), 1);
    EXPECT_EQ(window->statusText(), QStringLiteral("Leading"));
    EXPECT_TRUE(window->chkShowMouse->isEnabled());
    EXPECT_TRUE(window->cmdRelinquish->isEnabled());
    // The login was saved for the next opening.
    EXPECT_EQ(leader.settings.ReadSetting(QStringLiteral("Tqv"), QStringLiteral("TqvUserName")), QStringLiteral("Ann"));

    follower.make();
    remote::ConferenceWindow* other = follower.openWindow();
    ASSERT_NE(other, nullptr);
    follower.login(server.port(), QStringLiteral("Ben"), false);
    EXPECT_EQ(follower.listed, 1);
    EXPECT_TRUE(follower.joinEnabled);
    // Up to half a minute shows as 0, since 30 seconds is 0.5 minutes and halves go to the even
    // number.
    EXPECT_EQ(follower.elapsed, QStringLiteral(" 0 min."));
    ASSERT_TRUE(eventually([&] { return other->Joined && other->lstParticipants->topLevelItemCount() == 2; }));
    EXPECT_FALSE(other->Leader());
    EXPECT_EQ(other->windowTitle(), QStringLiteral("Tqv: Rounds"));
    EXPECT_TRUE(other->chkLeadership->isEnabled());
    EXPECT_FALSE(other->chkShowMouse->isEnabled());
    // The server told the leader about the newcomer, and the leader asked for the list again.
    ASSERT_TRUE(eventually([&] { return window->lstParticipants->topLevelItemCount() == 2; }));

    // The one Join is Ben's. Ann, who created the conference, is in it without having sent such a
    // message, and later tests count on this when they index the joins.
    const auto joins = server.messagesOfType("Join Conference");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_NE(joins[0].data.find("<Conference Name=\"Rounds\"/><Password Value=\"qv\"/>"), std::string::npos);
    // A first join asks for no leadership; the Grab element appears when a leader rejoins after a
    // lost connection.
    EXPECT_EQ(joins[0].data.find("Grab"), std::string::npos);

    // Leadership passes on request; the old leader follows.
    QTest::mouseClick(other->chkLeadership, Qt::LeftButton);
    // Both windows have to change, as the new leader and the old one each learn of it through the
    // server.
    ASSERT_TRUE(eventually([&] { return other->Leader() && !window->Leader(); }));
    EXPECT_EQ(window->LeaderName, QStringLiteral("Ben"));
    ASSERT_NE(window->balloon()->tipWindow(), nullptr);
    EXPECT_EQ(window->balloon()->TipText(), QStringLiteral("Ben is leading the conference"));
    EXPECT_EQ(other->balloon()->TipText(), QStringLiteral("You are leading the conference"));

    // Closing asks once while connected; Cancel keeps the window.
    leader.dialogs.queueAnswer(ui::MsgResult::Cancel);
    window->close();
    EXPECT_TRUE(leader.host().isLoaded());
    // No answer is queued for this second close, so the dialog service gives its own, and that one
    // lets the window go.
    window->close();
    // The host lets go of the window later than close() returns, so the end of it is awaited
    // before the menu item is checked.
    ASSERT_TRUE(eventually([&] { return !leader.host().isLoaded(); }));
    EXPECT_FALSE(item->isChecked());
    // The dialogs record other messages too, so the questions are counted by their title: one for
    // the close that was cancelled and one for the close that went through.
    int exitQuestions = 0;
    for (const auto& m : leader.dialogs.messages())
        exitQuestions += m.title == QStringLiteral("Exit");
    EXPECT_EQ(exitQuestions, 2);
    // The one who stayed hears that the other left.
    ASSERT_TRUE(eventually([&] { return other->lstParticipants->topLevelItemCount() == 1; }));
}

TEST_F(ConferenceTest, LoginToANonNumericPortFailsWithTheConnectMessage)
{
    leader.make();
    remote::ConferenceWindow* window = leader.openWindow();
    ASSERT_NE(window, nullptr);
    // The handler must be queued before the click at the end, because that click returns only when
    // the dialog has ended. For the same reason the handler finishes with reject().
    leader.dialogs.queueDialog([](QDialog& dialog) {
        // The cast is to a reference, so if some other dialog came up it would throw and fail the
        // test instead of going on with a null pointer.
        auto& s = dynamic_cast<remote::ConferenceServerWindow&>(dialog);
        s.txtServer->setText(QStringLiteral("127.0.0.1"));
        s.txtPort->setText(QStringLiteral("x80"));
        s.txtUserName->setText(QStringLiteral("Ann"));
        QTest::mouseClick(s.cmdLogin, Qt::LeftButton);
        EXPECT_EQ(s.lblStatus->text(), QStringLiteral("Disconnected"));
        EXPECT_FALSE(s.cmdCreateConference->isEnabled());
        s.reject();
    });
    QTest::mouseClick(window->cmdQmrServer, Qt::LeftButton);
    ASSERT_FALSE(leader.dialogs.messages().empty());
    // The message repeats the port as it was typed, not a number made from it, so the user sees
    // what was wrong.
    EXPECT_EQ(leader.dialogs.messages().back().text, QStringLiteral("Unable to connect to Tqv server '127.0.0.1:x80'"));
}

// The server window opens centred on the screen, wherever the conference window stands.
TEST_F(ConferenceTest, TheServerWindowOpensCentredOnTheScreen)
{
    leader.make();
    remote::ConferenceWindow* window = leader.openWindow();
    ASSERT_NE(window, nullptr);
    // The window is pushed into the corner so that the centre of the screen and the centre of the
    // window are clearly different points.
    window->move(window->screen()->availableGeometry().topLeft());
    QCoreApplication::processEvents();
    const QPoint screen = window->screen()->availableGeometry().center();
    // Without this distance a dialog centred on its parent window would pass as well, and the test
    // would show nothing.
    ASSERT_GT((window->geometry().center() - screen).manhattanLength(), 40);
    // The centre is taken inside the handler, while the dialog is still open, and is read after
    // the click has returned.
    QPoint centre;
    leader.dialogs.queueDialog([&](QDialog& dialog) {
        centre = dialog.geometry().center();
        dialog.reject();
    });
    QTest::mouseClick(window->cmdQmrServer, Qt::LeftButton);
    // Within the width of a window frame.
    EXPECT_LE((centre - screen).manhattanLength(), 6) << centre.x() << "," << centre.y();
}

TEST_F(ConferenceTest, ParticipantListSetsIconsAndTheLeadersControls)
{
    leader.make();
    remote::ConferenceWindow* window = leader.openWindow();
    ASSERT_NE(window, nullptr);
    // There is no login in this test, so the window's own name is set by hand; the row with this
    // name decides whether the window counts as leader.
    window->ScreenName = QStringLiteral("Ann");
    // The rows mix both spellings of a truth value, words and digits, and Cy's queue index has a
    // blank before it. Leading comes first, then a queue index above 0 gives Queued, and the rest
    // are Following.
    window->PopulateParticipantList(QStringLiteral(
        "<Data><Data><Participant_List>"
        "<Participant Name=\"Ann\" Leader=\"TRUE\" Creator=\"TRUE\" Queue_Index=\"0\"/>"
        "<Participant Name=\"Ben\" Leader=\"FALSE\" Creator=\"FALSE\" Queue_Index=\"1\"/>"
        "<Participant Name=\"Cy\" Leader=\"0\" Creator=\"0\" Queue_Index=\" 0\"/>"
        "</Participant_List></Data></Data>"));
    ASSERT_EQ(window->lstParticipants->topLevelItemCount(), 3);
    EXPECT_EQ(iconOf(window->lstParticipants->topLevelItem(0)), 1); // Leading
    EXPECT_EQ(iconOf(window->lstParticipants->topLevelItem(1)), 2); // Queued
    EXPECT_EQ(iconOf(window->lstParticipants->topLevelItem(2)), 3); // Following
    EXPECT_TRUE(window->Leader());
    EXPECT_TRUE(window->cmdAssign->isEnabled());
    EXPECT_TRUE(window->cmdRelinquish->isEnabled());
    EXPECT_TRUE(window->chkShowMouse->isEnabled());
    // Who already leads can neither ask for leadership nor grab it, but the Grab button stays
    // visible and is merely disabled.
    EXPECT_FALSE(window->chkLeadership->isEnabled());
    EXPECT_FALSE(window->cmdGrab->isEnabled());
    EXPECT_FALSE(window->cmdGrab->isHidden());
    EXPECT_EQ(window->statusText(), QStringLiteral("Leading"));

    // Assigning to the leader itself is refused with a message.
    window->LeaderName = QStringLiteral("Ann");
    window->lstParticipants->setCurrentItem(window->lstParticipants->topLevelItem(0));
    QTest::mouseClick(window->cmdAssign, Qt::LeftButton);
    ASSERT_FALSE(leader.dialogs.messages().empty());
    EXPECT_EQ(leader.dialogs.messages().back().text, QStringLiteral("'Ann' is already the conference leader."));

    // Data that does not parse leaves the list and the controls as they were.
    for (const QString& broken : {QStringLiteral("<Data><Participant Name=\"Dee\"/>"), QStringLiteral("not markup")}) {
        // The first text holds a complete Participant inside a Data element that is not closed.
        // Rows taken over while reading would already have added Dee, so the text has to be parsed
        // to its end before the list is touched.
        window->PopulateParticipantList(broken);
        ASSERT_EQ(window->lstParticipants->topLevelItemCount(), 3) << broken.toStdString();
        EXPECT_EQ(window->lstParticipants->topLevelItem(0)->text(0), QStringLiteral("Ann"));
        EXPECT_TRUE(window->cmdAssign->isEnabled());
        EXPECT_TRUE(window->Leader());
    }

    // An empty Data text empties the list, as does a list without participants; both leave
    // the leader flag as it was.
    window->PopulateParticipantList(QString());
    EXPECT_EQ(window->lstParticipants->topLevelItemCount(), 0);
    EXPECT_TRUE(window->Leader());
    // This puts a row back, since the list is already empty and the next call would otherwise have
    // nothing to remove.
    window->PopulateParticipantList(QStringLiteral("<Data><Participant Name=\"Ben\"/></Data>"));
    window->PopulateParticipantList(QStringLiteral("<Data/>"));
    EXPECT_EQ(window->lstParticipants->topLevelItemCount(), 0);
    // Neither Ben's row nor the empty list says anything about Ann, so her leader flag keeps the
    // value it got from her own row at the start.
    EXPECT_TRUE(window->Leader());
}

TEST_F(ConferenceTest, MessageLogRecordsOnlyWhileShownAndMasksSecrets)
{
    leader.make();
    // The conference password is a setting of the program.
    leader.settings.WriteSetting(QStringLiteral("Tqv"), QStringLiteral("TqvConferencePassword"),
                                 QStringLiteral("s3cretConf"));
    remote::ConferenceWindow* window = leader.openWindow();
    ASSERT_NE(window, nullptr);
    // The log is still hidden, so this message must leave no line; the same call after the click
    // shows the difference.
    window->LogAndSendMessage(QStringLiteral("List Participants"), remote::EmptyData());
    EXPECT_EQ(window->lvSentMessages->count(), 0);
    QTest::mouseClick(window->chkShowMessageLog, Qt::LeftButton);
    ASSERT_TRUE(window->chkShowMessageLog->isChecked());
    window->LogAndSendMessage(QStringLiteral("List Participants"), remote::EmptyData());
    ASSERT_EQ(window->lvSentMessages->count(), 1);
    // Without a connection the line tells that nothing was sent and does not show the message.
    EXPECT_EQ(window->lvSentMessages->item(0)->text(), QStringLiteral("Not Connected"));

    leader.login(server.port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
    ASSERT_TRUE(eventually([&] { return window->Joined; }));
    const auto creates = server.messagesOfType("New Conference");
    ASSERT_EQ(creates.size(), 1u);
    // The server gets the password in full. This proves that masking touches the log line and not
    // the message, and that the secret really was in a message sent while the log was shown.
    EXPECT_NE(creates[0].data.find("<Password>s3cretConf</Password>"), std::string::npos) << creates[0].data;
    // Both lists are searched as one text, because an answer from the server could repeat a secret
    // just as a sent message holds it.
    QString all;
    for (QListWidget* list : {window->lvSentMessages, window->lvReceivedMessages})
        for (int i = 0; i < list->count(); ++i)
            all += list->item(i)->text() + u'\n';
    // This guards the check after it: the line of the very message that carried the password is
    // there, so the password is absent because it was masked.
    EXPECT_TRUE(all.contains(QStringLiteral("New Conference   <Data><Name>Rounds</Name>"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("s3cretConf"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("New Participant Response    "))) << all.toStdString();

    window->chkShowMessageLog->click();
    EXPECT_FALSE(window->chkShowMessageLog->isChecked());
    // Hiding the log also empties it, so showing it again starts with no old lines.
    EXPECT_EQ(window->lvSentMessages->count(), 0);
    EXPECT_EQ(window->lvReceivedMessages->count(), 0);
}

// Each log list has its caption just above it, whole, while the log is shown.
TEST_F(ConferenceTest, TheMessageLogListsAreCaptionedSentAndReceived)
{
    leader.make();
    remote::ConferenceWindow* window = leader.openWindow();
    ASSERT_NE(window, nullptr);
    const struct {
        QString caption;
        QListWidget* list;
    } logs[] = {{QStringLiteral("Sent"), window->lvSentMessages}, {QStringLiteral("Received"), window->lvReceivedMessages}};
    // A caption is found through its buddy, the widget a label is tied to, and not by its text or
    // place. The result is null when no label is tied to the list, which the caller checks first.
    const auto captionOf = [&](const QListWidget* list) {
        const QLabel* found = nullptr;
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->buddy() == list)
                found = label;
        return found;
    };
    QTest::mouseClick(window->chkShowMessageLog, Qt::LeftButton);
    ASSERT_TRUE(window->chkShowMessageLog->isChecked());
    // It starts at the top edge of the window, so the first caption is checked against that edge
    // and the second against the bottom of the first list.
    int below = 0; // the lowest point of the list before
    for (const auto& log : logs) {
        const QLabel* caption = captionOf(log.list);
        ASSERT_NE(caption, nullptr) << log.caption.toStdString();
        EXPECT_EQ(caption->text(), log.caption);
        EXPECT_TRUE(caption->isVisible());
        // geometry() is relative to the parent widget, so captions, lists and the window's rect()
        // can be compared here because they share the window's coordinates.
        const QRect c = caption->geometry(), l = log.list->geometry();
        EXPECT_GE(c.top(), below) << log.caption.toStdString();
        // QRect::bottom() is the last row inside the rectangle: a caption at top 10 with height 15
        // ends at 24, so a list starting at 25 touches it without overlapping.
        EXPECT_LE(c.bottom(), l.top()) << log.caption.toStdString();
        // The gap must be smaller than one line of text, or the caption would no longer clearly
        // belong to the list below it.
        EXPECT_LT(l.top() - c.bottom(), caption->fontMetrics().height()) << log.caption.toStdString();
        // The room inside the label must hold the full width and height of the text, otherwise the
        // caption would be shown cut off.
        EXPECT_GE(caption->contentsRect().width(), caption->fontMetrics().horizontalAdvance(log.caption));
        EXPECT_GE(caption->contentsRect().height(), caption->fontMetrics().height());
        EXPECT_TRUE(window->rect().contains(c));
        below = l.bottom();
    }
    // By key: a second click at once would be taken for a double click.
    QTest::keyClick(window->chkShowMessageLog, Qt::Key_Space);
    ASSERT_FALSE(window->chkShowMessageLog->isChecked());
    for (const auto& log : logs)
        EXPECT_FALSE(captionOf(log.list)->isVisible()) << log.caption.toStdString();
}

TEST_F(ConferenceTest, ARefusedJoinIsShownAndClosesTheConnection)
{
    leader.make();
    remote::ConferenceWindow* window = leader.openWindow();
    ASSERT_NE(window, nullptr);
    leader.login(server.port(), QStringLiteral("Ann"), false); // nothing listed: Join stays disabled
    EXPECT_FALSE(leader.joinEnabled);
    ASSERT_TRUE(window->connected());
    const auto ids = server.clients();
    ASSERT_EQ(ids.size(), 1u);
    // The answer is sent although no join was asked for: the window acts on the response alone. A
    // Status value of -1 means refusal, and the Description becomes the end of the message shown.
    server.sendRaw(ids[0], FakeConferenceServer::frame("Join Conference Response", 0, ids[0],
                                                       "<Data><Status><Value>-1</Value><Description>No such "
                                                       "conference</Description></Status></Data>"));
    // A refusal ends the connection as well, so the window returns to its disconnected state and a
    // new login is needed.
    ASSERT_TRUE(eventually([&] { return !window->connected(); }));
    ASSERT_FALSE(leader.dialogs.messages().empty());
    EXPECT_EQ(leader.dialogs.messages().back().text, QStringLiteral("Cannot join conference: No such conference"));
    EXPECT_FALSE(window->Joined);
    EXPECT_EQ(window->statusText(), QStringLiteral("Disconnected"));
}

// Logs two participants into one conference.
void joinBoth(ConferenceTest& t, Participant& a, Participant& b, uint16_t port)
{
    // An ASSERT that fails in here ends this helper and not the test that called it; the failure
    // is still recorded for that test.
    a.make();
    ASSERT_NE(a.openWindow(), nullptr);
    a.login(port, QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
    // The conference must exist before the second login, or nothing would be listed and Join would
    // stay disabled. The order also puts the first participant at index 0 of the server's clients
    // and the second at index 1, which the callers rely on.
    ASSERT_TRUE(eventually([&] { return a.window()->Joined && a.window()->Leader(); }));
    b.make();
    ASSERT_NE(b.openWindow(), nullptr);
    b.login(port, QStringLiteral("Ben"), false);
    // Both lists must show two names before a test drops a connection, because a window that sees
    // itself alone does not try to rejoin.
    ASSERT_TRUE(eventually([&] {
        return b.window()->Joined && b.window()->lstParticipants->topLevelItemCount() == 2 &&
               a.window()->lstParticipants->topLevelItemCount() == 2;
    }));
    (void)t;
}

TEST_F(ConferenceTest, ALeaderWhoseConnectionDropsRejoinsWithAForcedGrab)
{
    joinBoth(*this, leader, follower, server.port());
    const auto ids = server.clients();
    ASSERT_GE(ids.size(), 2u);
    int waits = 0;
    // The hook takes the place of the wait between attempts, so the test does not spend the second
    // itself. It serves events meanwhile, as the window would, and checks the length asked for.
    leader.window()->pause = [&](int ms) {
        EXPECT_EQ(ms, 1000);
        ++waits;
        QCoreApplication::processEvents();
    };
    // Index 0 is Ann, who connected first and leads; Ben's connection stays up.
    server.closeClient(ids[0]);
    // Two joins are expected in all: the first is Ben's from the setup, the second is Ann's
    // rejoin.
    ASSERT_TRUE(eventually([&] { return server.messagesOfType("Join Conference").size() == 2; }))
        << leader.window()->statusText().toStdString() << " " << waits;
    // One pause means that the first attempt already reached the server, which went on listening.
    EXPECT_EQ(waits, 1);
    const auto joins = server.messagesOfType("Join Conference");
    // The leader asks for its place back with Grab, while Ben's earlier join at index 0 has no
    // such element.
    EXPECT_NE(joins[1].data.find("<Grab Forced=\"\"/>"), std::string::npos) << joins[1].data;
    EXPECT_EQ(joins[0].data.find("Grab"), std::string::npos);
    // The server names it leader again; the participant list then says so.
    ASSERT_TRUE(eventually([&] {
        return leader.window()->Joined && leader.window()->Leader() &&
               leader.window()->statusText() == QStringLiteral("Leading");
    })) << leader.window()->statusText().toStdString();
    EXPECT_FALSE(follower.window()->Leader());
}

TEST_F(ConferenceTest, AGoneServerGivesFifteenAttemptsThenTheDisconnectionBox)
{
    // This test has a server of its own, held by a pointer, so that it can be destroyed in the
    // middle of the test.
    auto gone = std::make_unique<FakeConferenceServer>();
    ASSERT_TRUE(gone->ok());
    // The port is noted now because the expected texts need it after the server object is gone.
    const uint16_t port = gone->port();
    joinBoth(*this, leader, follower, port);
    remote::ConferenceWindow* window = follower.window();
    std::vector<QString> statuses;
    // Each attempt pauses once, so the list of statuses also counts the attempts.
    window->pause = [&](int) { statuses.push_back(window->statusText()); };
    // The leader loses its connection too and goes through the same attempts; an empty pause keeps
    // it from really waiting.
    leader.window()->pause = [](int) {};
    gone.reset(); // every connection drops and nothing listens any more
    // Both conditions are needed: the status alone would not show that the window has also left
    // the conference.
    ASSERT_TRUE(eventually([&] { return !window->Joined && window->statusText() == QStringLiteral("Disconnected"); }));
    ASSERT_EQ(statuses.size(), 15u);
    // The status counts from 1, so fifteen attempts run from (1) to (15).
    EXPECT_EQ(statuses.front(), QStringLiteral("Reconnecting (1) to 127.0.0.1:%1...").arg(port));
    EXPECT_EQ(statuses.back(), QStringLiteral("Reconnecting (15) to 127.0.0.1:%1...").arg(port));
    ASSERT_FALSE(follower.dialogs.messages().empty());
    EXPECT_EQ(follower.dialogs.messages().back().text,
              QStringLiteral("You have been disconnected from '127.0.0.1:%1'.").arg(port));
    // After the last attempt the window is back where it was before the login: no rows, no
    // leadership and the plain title.
    EXPECT_EQ(window->lstParticipants->topLevelItemCount(), 0);
    EXPECT_FALSE(window->Leader());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Dravol"));
}

TEST_F(ConferenceTest, ClosingTheWindowDuringARejoinWaitsForTheRejoinToEnd)
{
    auto gone = std::make_unique<FakeConferenceServer>();
    joinBoth(*this, leader, follower, gone->port());
    // A QPointer turns null when the window is deleted, so the test can wait for the deletion
    // without touching a dead object.
    QPointer<remote::ConferenceWindow> window = follower.window();
    int attempts = 0;
    window->pause = [&](int) {
        // The close comes from inside the pause, while the rejoin is still running in the same
        // window. Deleting the window at that point would pull it away from under its own loop.
        if (++attempts == 3)
            window->close();
        QCoreApplication::processEvents();
    };
    leader.window()->pause = [](int) {};
    gone.reset();
    ASSERT_TRUE(eventually([&] { return window.isNull(); }));
    // The close at attempt 3 does not shorten the series: all fifteen are made, and then the
    // window goes.
    EXPECT_EQ(attempts, 15);
    EXPECT_FALSE(follower.host().isLoaded());
    EXPECT_FALSE(follower.frame->menuItem(QStringLiteral("mnuViewQmrWindow"))->isChecked());
}

TEST_F(ConferenceTest, ARejoinToASilentHostKeepsTheWindowServedAndItsStopButtonEndsIt)
{
    joinBoth(*this, leader, follower, server.port());
    remote::ConferenceWindow* window = follower.window();
    leader.window()->pause = [](int) {};
    // The host stops answering: every connect to it waits for an answer that never comes.
    window->ServerPort = QString::number(server.silentPort());
    // The count is raised in the pause, so 1 means that the first attempt has begun.
    int attempts = 0;
    // While the first attempt waits for the host, the window keeps being served: a click on
    // Stop ends it, before its limit.
    bool stopShown = false, clicked = false;
    QTimer click;
    // The timer can fire during a connect only if the window serves events while it waits; if it
    // did not, the click would not happen and the test would fail.
    click.setInterval(20);
    QObject::connect(&click, &QTimer::timeout, [&] {
        // The click has to fall into the connect itself, not into the pause before it, so it waits
        // for the resolving state of the first attempt and happens once.
        if (clicked || attempts != 1 || window->QmrC1().ConnectionStatus() != tolvane::ORL_Resolving)
            return;
        // The flag is set before the click, since handling the click may serve events and let the
        // timer call this function again.
        clicked = true;
        // The visibility must be noted before the click, because the button is hidden again once
        // the rejoin has ended.
        stopShown = window->cmdStopRejoin->isVisible();
        QTest::mouseClick(window->cmdStopRejoin, Qt::LeftButton);
    });
    click.start();
    window->pause = [&](int) {
        ++attempts;
        QCoreApplication::processEvents();
    };
    // Index 1 is Ben, the second to connect. His window then tries the silent port set above and
    // not the server that still runs.
    server.closeClient(server.clients().at(1));
    ASSERT_TRUE(eventually([&] { return !window->Joined && window->statusText() == QStringLiteral("Disconnected"); }))
        << window->statusText().toStdString();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(stopShown);
    EXPECT_FALSE(window->cmdStopRejoin->isVisible());
    // Stop ends the whole series and not just the attempt under way; without it there would be up
    // to fifteen.
    EXPECT_EQ(attempts, 1);
    // The attempt was given up, not timed out.
    const std::string log = conferenceLog(env);
    // This makes the next check mean something: in an empty or unread log the timeout line would
    // be absent as well.
    EXPECT_NE(log.find("Message"), std::string::npos) << "no conference log at " << env.stateDir();
    EXPECT_EQ(log.find("Connect Failed. Err num = 10060"), std::string::npos) << log;
    ASSERT_FALSE(follower.dialogs.messages().empty());
    // Stopping by hand ends with the same message as running out of attempts.
    EXPECT_TRUE(follower.dialogs.messages().back().text.startsWith(QStringLiteral("You have been disconnected from '")));
    EXPECT_FALSE(window->connected());
}

TEST_F(ConferenceTest, AloneInTheConferenceALostConnectionResetsAtOnce)
{
    auto gone = std::make_unique<FakeConferenceServer>();
    leader.make();
    remote::ConferenceWindow* window = leader.openWindow();
    ASSERT_NE(window, nullptr);
    leader.login(gone->port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
    // The list must already show one row, since the number of participants decides between
    // rejoining and giving up.
    ASSERT_TRUE(eventually([&] { return window->Joined && window->lstParticipants->topLevelItemCount() == 1; }));
    int waits = 0;
    window->pause = [&](int) { ++waits; };
    gone.reset();
    ASSERT_TRUE(eventually([&] { return !window->Joined; }));
    // With nobody else in the conference no attempt is made, so the pause is not called even once.
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(window->statusText(), QStringLiteral("Disconnected"));
    ASSERT_FALSE(leader.dialogs.messages().empty());
    EXPECT_TRUE(leader.dialogs.messages().back().text.startsWith(QStringLiteral("You have been disconnected from '")));
}

TEST_F(ConferenceTest, AFollowerRefusesLocalAndFileImagePaths)
{
    joinBoth(*this, leader, follower, server.port());
    // A real, readable slide is written so that the refusal cannot come from a file that could not
    // be opened.
    fixture::SlidePlan plan;
    const std::string local = env.path("local.tif").string();
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(local, plan, &error)) << error;
    const auto ids = server.clients();
    const int followerId = ids[1];
    // The same file is offered in both local forms, as a bare path and as a file address.
    for (const std::string& path : {local, "file://" + local}) {
        const std::string data = "<Data><Path_List><Path>//Attribute_List</Path></Path_List><Attribute_List>"
                                 "<Image ImagePath=\"" + path + "\"><Position><X> 10</X><Y> 10</Y><Zoom> 1</Zoom>"
                                 "<Focus> 0</Focus></Position></Image></Attribute_List></Data>";
        server.sendRaw(followerId, FakeConferenceServer::frame("Insert Conference Attribute", 7, 0, data));
    }
    // A participant change after them shows they have been handled.
    server.sendRaw(followerId, FakeConferenceServer::frame("Participant Data Changed", 0, 0,
                                                           "<Data><Participant Name=\"Zed\"/></Data>"));
    // Messages on one connection are handled in order, so when Zed is listed both images before it
    // have been dealt with. The first row may be null while the list is being refilled.
    ASSERT_TRUE(eventually([&] {
        const QTreeWidgetItem* first = follower.window()->lstParticipants->topLevelItem(0);
        return first && first->text(0) == QStringLiteral("Zed");
    }));
    EXPECT_TRUE(follower.frame->loadedImageWindows().empty());
    // Each refused image still used up its number.
    EXPECT_EQ(follower.window()->ConferenceImageCount(), 2);
}

// The start of the text is compared because the messages go on with further explanation. Each
// match adds 1, so a message shown twice is counted twice.
int messagesStartingWith(const ui::ScriptedDialogService& dialogs, const QString& start)
{
    int n = 0;
    for (const auto& m : dialogs.messages())
        n += m.text.startsWith(start);
    return n;
}

TEST_F(ConferenceTest, ALocalImageOfTheLeaderIsNamedToTheLeaderAndToTheFollowerInWords)
{
    joinBoth(*this, leader, follower, server.port());
    fixture::SlidePlan plan;
    const std::string local = env.path("leaders-own.tif").string();
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(local, plan, &error)) << error;
    const QString told = QStringLiteral("This image was opened locally (or through localhost)");
    // Without /M the image stays with the leader; with it, it goes out and the follower refuses it.
    for (const bool secondInstance : {false, true}) {
        SCOPED_TRACE(secondInstance);
        // Both participants stay in the conference for the two passes, so the recorded messages
        // are cleared to let each pass count from zero.
        leader.dialogs.clear();
        follower.dialogs.clear();
        leader.shell.AllowMultipleInstances = secondInstance;
        // The server keeps its messages over both passes, so the count is compared with its value
        // just before the slide is opened.
        const size_t sentBefore = server.messagesOfType("Insert Conference Attribute").size();
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(local);
        auto* window = dynamic_cast<imagewindow::ImageWindow*>(leader.frame->OpenImageWindow(request));
        ASSERT_NE(window, nullptr);
        // The leader is told in either case, whether or not the image goes out to the others.
        EXPECT_EQ(messagesStartingWith(leader.dialogs, told), 1);
        if (secondInstance) {
            ASSERT_TRUE(eventually([&] {
                return messagesStartingWith(follower.dialogs, QStringLiteral("The leader's image ") +
                                                                  QString::fromStdString(local) +
                                                                  QStringLiteral(" was opened locally")) == 1;
            }));
            EXPECT_TRUE(follower.dialogs.messages().back().text.contains(
                QStringLiteral("Dravol clients will not be able to view this image")));
            // The follower would find the file under this path, as both run on one computer, and
            // still must not open it.
            EXPECT_TRUE(follower.frame->loadedImageWindows().empty());
        } else {
            EXPECT_EQ(server.messagesOfType("Insert Conference Attribute").size(), sentBefore);
        }
        // The window is unloaded so that the second pass opens the same slide afresh.
        window->UnloadWindow();
    }
}

// Each local slide of the leader is named to a follower so that it is told apart from another
// of the same file name: the one that follows along and the one that joins later.
TEST_F(ConferenceTest, EachLocalSlideOfTheLeaderIsNamedToTheFollowersByItsPath)
{
    joinBoth(*this, leader, follower, server.port());
    leader.shell.AllowMultipleInstances = true;
    QStringList paths;
    std::string error;
    for (const char* folder : {"first", "second"}) {
        std::filesystem::create_directories(env.path(folder));
        // Both slides have the same file name in different folders, so a message that gave just
        // the name would read the same for both.
        const std::filesystem::path path = env.path(std::string(folder) + "/same.tif");
        ASSERT_TRUE(fixture::writeSlide(path, fixture::SlidePlan{}, &error)) << error;
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(path.string());
        paths << request.imagePath;
        ASSERT_NE(leader.frame->OpenImageWindow(request), nullptr);
    }
    // This participant logs in when both slides are already part of the conference, so it gets
    // them through its join and not as they are opened.
    Participant late{QStringLiteral("LucivueLate")};
    late.make();
    ASSERT_NE(late.openWindow(), nullptr);
    late.login(server.port(), QStringLiteral("Cy"), false);
    for (Participant* p : {&follower, &late}) {
        // Two messages in all and, below, exactly one for each path: together they rule out that
        // one slide is named twice and the other not at all.
        ASSERT_TRUE(eventually([&] { return messagesStartingWith(p->dialogs, QStringLiteral("The leader's image ")) == 2; }))
            << messagesStartingWith(p->dialogs, QStringLiteral("The leader's image "));
        for (const QString& path : paths)
            EXPECT_EQ(messagesStartingWith(p->dialogs, QStringLiteral("The leader's image ") + path +
                                                            QStringLiteral(" was opened locally")),
                      1)
                << path.toStdString();
        EXPECT_TRUE(p->frame->loadedImageWindows().empty());
    }
    // The participant is local to this test; its frame is taken down here, ahead of the
    // participant's other members.
    late.frame.reset();
}

// A leader's local slide, named relatively (as an image set in the current folder names it) or
// by its whole path, is refused by a follower that has a slide of that very path open: that
// window stays its own and does not follow the leader.
TEST_F(ConferenceTest, AFollowersOwnSlideOfTheLeadersLocalPathIsNotTakenOver)
{
    const std::filesystem::path folder = env.path("slides");
    std::filesystem::create_directories(folder);
    std::string error;
    for (const char* name : {"lzw.tif", "whole.tif"})
        ASSERT_TRUE(fixture::writeSlide(folder / name, fixture::SlidePlan{}, &error)) << error;
    // The relative name is resolved against the current folder, and both programs here share one,
    // so it means the same file to each of them.
    const QString relative = QStringLiteral("lzw.tif");
    const QString whole = QString::fromStdString((folder / "whole.tif").string());
    {
        // The inner block ends the stream's life, which writes out and closes the file before the
        // leader reads it.
        std::ofstream set(folder / "set4.wmx", std::ios::binary);
        set << "<WMX Version=\"1.0\"><Image><URL>lzw.tif</URL></Image><Image><URL>" << whole.toStdString()
            << "</URL></Image></WMX>";
    }
    // Both programs started in the slides' folder.
    const QString kept = QDir::currentPath();
    // The current folder belongs to the whole process, so it has to be put back for the tests that
    // follow.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.string())));
    // The guard runs on every way out, also when a failed ASSERT returns early.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(kept); });

    // The leader: Lucivue /M set4.wmx, then a conference.
    leader.make();
    leader.shell.AllowMultipleInstances = true;
    shell::ShellContext leaderShell = leader.frame->shellContext();
    shell::ProcessCommandLine(leaderShell, QStringLiteral("set4.wmx"));
    // Both slides are open before the leader has a conference, so they go out when it is created
    // and not as they open.
    ASSERT_EQ(leader.frame->loadedImageWindows().size(), 2u);
    ASSERT_NE(leader.openWindow(), nullptr);
    leader.login(server.port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
    ASSERT_TRUE(eventually([&] { return leader.window()->Joined && leader.window()->Leader(); }));
    ASSERT_TRUE(eventually([&] { return server.messagesOfType("Insert Conference Attribute").size() == 2; }));

    // The follower: Lucivue /M with the same two slides, then it joins.
    follower.make();
    follower.shell.AllowMultipleInstances = true;
    shell::ShellContext followerShell = follower.frame->shellContext();
    for (const QString& path : {relative, whole})
        shell::ProcessCommandLine(followerShell, path);
    // These are the follower's own windows from before the join; the same pointers are checked
    // again at the end.
    const auto own = follower.frame->loadedImageWindows();
    ASSERT_EQ(own.size(), 2u);
    // The zooms are noted before the login, so any change that the conference made would show.
    std::vector<float> ownZooms;
    for (imagewindow::ImageWindow* window : own)
        ownZooms.push_back(window->control().zoom());
    ASSERT_NE(follower.openWindow(), nullptr);
    follower.login(server.port(), QStringLiteral("Ben"), false);
    const QString told = QStringLiteral("The leader's image ");
    ASSERT_TRUE(eventually([&] {
        return follower.window()->Joined && messagesStartingWith(follower.dialogs, told) == 2;
    })) << messagesStartingWith(follower.dialogs, told);
    for (const QString& path : {relative, whole})
        EXPECT_EQ(messagesStartingWith(follower.dialogs, told + path + QStringLiteral(" was opened locally")), 1)
            << path.toStdString();
    // The refused images were still counted, while the number of open windows below did not grow.
    EXPECT_EQ(follower.window()->ConferenceImageCount(), 2);
    ASSERT_EQ(follower.frame->loadedImageWindows().size(), 2u);
    // An index of -1 means that the window is tied to no conference image, so updates for Image[1]
    // or Image[2] do not reach it.
    for (imagewindow::ImageWindow* window : own)
        EXPECT_EQ(window->QmrImageIndex, -1) << window->Tag.toStdString();

    // The leader zooms both of its slides; the follower's own windows stay where they were.
    for (imagewindow::ImageWindow* window : leader.frame->loadedImageWindows()) {
        // The count is taken anew for each window, so the wait below cannot be satisfied by the
        // update of the window before.
        const size_t updatesBefore = server.messagesOfType("Update Conference Attribute").size();
        window->bringToFront();
        // Halving makes sure the view really changes and there is something to send.
        window->control().setZoom(window->control().zoom() / 2);
        ASSERT_TRUE(eventually([&] {
            return server.messagesOfType("Update Conference Attribute").size() > updatesBefore;
        })) << window->Tag.toStdString();
    }
    // A participant change behind the updates shows they have been handled.
    server.sendRaw(server.clients().at(1), FakeConferenceServer::frame("Participant Data Changed", 0, 0,
                                                                        "<Data><Participant Name=\"Zed\"/></Data>"));
    ASSERT_TRUE(eventually([&] {
        const QTreeWidgetItem* first = follower.window()->lstParticipants->topLevelItem(0);
        return first && first->text(0) == QStringLiteral("Zed");
    }));
    // The zooms are compared exactly on purpose: a window that was left alone has the identical
    // value, so no tolerance is needed.
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(own[i]->control().zoom(), ownZooms[i]) << own[i]->Tag.toStdString();
}

TEST_F(ConferenceTest, CreatingAConferenceWarnsOfTheLocalImagesOpenAlsoUnderM)
{
    mainframe::MainFrame& frame = leader.make();
    // Under /M too: a participant on another computer cannot view them either.
    leader.shell.AllowMultipleInstances = true;
    shell::OpenImageRequest request;
    request.imagePath = QString::fromStdString(env.path("local.tif").string());
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(env.path("local.tif"), fixture::SlidePlan{}, &error)) << error;
    // The slide is opened before there is a conference, so the warning belongs to the creation
    // that follows.
    ASSERT_NE(frame.OpenImageWindow(request), nullptr);
    ASSERT_NE(leader.openWindow(), nullptr);
    leader.login(server.port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
    // The count below is made after the join has finished, so a second warning during creating or
    // joining would be noticed.
    ASSERT_TRUE(eventually([&] { return leader.window()->Joined && leader.window()->Leader(); }));
    EXPECT_EQ(messagesStartingWith(leader.dialogs, QStringLiteral("This image was opened locally (or through "
                                                                  "localhost)\n\nDravol clients will not be able "
                                                                  "to view this image")),
              1);
}

// An analysis window with a running algorithm.
class RunningAnalysis : public imagewindow::AnalysisWindowApi {
public:
    bool isLoaded() const override { return true; }
    // With this value the program takes an algorithm to be running.
    int32_t currentAlgorithmState() const override { return 1; }
    // The call is counted and the window stays loaded, so the test can show that nobody tried to
    // close the analysis.
    void close() override { ++closes; }
    int closes = 0;
};

TEST_F(ConferenceTest, ARunningAnalysisBlocksCreateAndJoin)
{
    joinBoth(*this, leader, follower, server.port());
    // A conference must already exist, or Join would be disabled for want of a listed one and its
    // refusal could not be tried.
    Participant third{QStringLiteral("LucivueThird")};
    third.make();
    auto analysis = std::make_unique<RunningAnalysis>();
    // The reference is taken before the pointer moves into the frame, which owns the object from
    // then on. It is valid until the frame is reset at the end of the test.
    RunningAnalysis& running = *analysis;
    third.frame->neighbours.analysis = std::move(analysis);
    ASSERT_NE(third.openWindow(), nullptr);
    // A name is ready in case Create asks for one; the analysis has to stop it all the same.
    third.dialogs.queueInput(QStringLiteral("Other"));
    third.dialogs.queueDialog([&](QDialog& dialog) {
        auto& s = dynamic_cast<remote::ConferenceServerWindow&>(dialog);
        s.txtServer->setText(QStringLiteral("127.0.0.1"));
        s.txtPort->setText(QString::number(server.port()));
        s.txtUserName->setText(QStringLiteral("Cy"));
        QTest::mouseClick(s.cmdLogin, Qt::LeftButton);
        ASSERT_TRUE(s.cmdJoinConference->isEnabled());
        // Create is clicked before Join, which fixes the order of the two messages compared below.
        QTest::mouseClick(s.cmdCreateConference, Qt::LeftButton);
        QTest::mouseClick(s.cmdJoinConference, Qt::LeftButton);
        s.reject();
    });
    QTest::mouseClick(third.window()->cmdQmrServer, Qt::LeftButton);
    std::vector<QString> texts;
    for (const auto& m : third.dialogs.messages())
        texts.push_back(m.text);
    // The whole list is compared, so a further message of any kind would fail the test. The two
    // texts differ in wording and capitals and are matched as they are.
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Cannot create conference: An algorithm is running."),
                                           QStringLiteral("Cannot join conference: an Algorithm is running.")}));
    EXPECT_EQ(running.closes, 0);
    // The one New Conference and the one Join Conference come from joinBoth, so the third
    // participant sent neither.
    EXPECT_EQ(server.messagesOfType("New Conference").size(), 1u);
    EXPECT_EQ(server.messagesOfType("Join Conference").size(), 1u);
    third.frame.reset();
}

int regionsOfLayer(const com::Ptr<annotations::CAnnotations>& layers, int32_t index)
{
    // A layer that is not there, or has no regions object, gives -1, which keeps it apart from a
    // layer that is there with 0 regions.
    const auto layer = layers->Item(index).value;
    return layer && layer->Regions() ? layer->Regions()->Count() : -1;
}

TEST_F(ConferenceTest, AFollowerAddsAndRemovesTheLayersAndRegionsItIsSent)
{
    joinBoth(*this, leader, follower, server.port());
    fixture::SlidePlan plan;
    const std::string local = env.path("shared.tif").string();
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(local, plan, &error)) << error;
    shell::OpenImageRequest request;
    request.imagePath = QString::fromStdString(local);
    auto* window = dynamic_cast<imagewindow::ImageWindow*>(follower.frame->OpenImageWindow(request));
    ASSERT_NE(window, nullptr);
    window->QmrImageIndex = 1; // as a join numbers it
    const auto layers = window->control().annotations();
    // The slide's window may already hold layers, so the test measures against this count and does
    // not assume zero.
    const int32_t before = layers->Count();
    const int followerId = server.clients()[1];
    // Each message goes straight to the follower's connection as if from the server, so no leader
    // with the same slide is needed.
    const auto send = [&](const char* type, const std::string& data) {
        server.sendRaw(followerId, FakeConferenceServer::frame(type, 7, 0, data));
    };
    const auto edit = [](const std::string& path, const std::string& element) {
        return "<Data><Path_List><Path>" + path + "</Path></Path_List><Attribute_List>" + element +
               "</Attribute_List></Data>";
    };
    // A new layer: the path finds the window but no layer.
    send("Insert Conference Attribute",
         edit("//Attribute_List/Image[1]/Annotations[1]", "<Annotation Id=\"9\" Name=\"sent\"/>"));
    ASSERT_TRUE(eventually([&] { return layers->Count() == before + 1; }));
    // Layers are numbered from 1, so the count is also the index of the newest one: with 1 layer
    // before, the new one is 2 and its path ends in Annotation[2].
    const int32_t added = layers->Count();
    EXPECT_EQ(layers->Item(added).value->Name(), QStringLiteral("sent"));
    // A new region: the path finds that layer but no region.
    send("Insert Conference Attribute",
         edit("//Attribute_List/Image[1]/Annotations[1]/Annotation[" + std::to_string(added) + "]/Regions[1]",
              "<Region Id=\"1\" Type=\"1\"><Vertices><Vertex X=\"10\" Y=\"10\"/><Vertex X=\"50\" Y=\"10\"/>"
              "<Vertex X=\"50\" Y=\"40\"/></Vertices></Region>"));
    // The region must have arrived before it is deleted below, and it must be in the layer just
    // added.
    ASSERT_TRUE(eventually([&] { return regionsOfLayer(layers, added) == 1; }));
    // An update for a window the follower does not have changes nothing; a malformed view keeps
    // the window's zoom.
    send("Update Conference Attribute",
         edit("//Attribute_List/Image[7]/Annotations[1]", "<Annotations/>"));
    // The zoom is noted before the malformed view is sent and compared at the very end.
    const float zoom = window->control().zoom();
    // Each value is bad in its own way: letters, an empty element, a negative zoom and a text that
    // some number readers accept as "not a number".
    send("Update Conference Attribute", edit("//Attribute_List/Image[1]/Position[1]",
                                             "<Position><X>x</X><Y/><Zoom>-4</Zoom><Focus>nan</Focus></Position>"));
    // The region goes, then the layer.
    send("Delete Conference Attribute",
         "<Data><Path_List><Path>//Attribute_List/Image[1]/Annotations[1]/Annotation[" + std::to_string(added) +
             "]/Regions[1]/Region[1]</Path></Path_List></Data>");
    // Only the region is gone; a layer removed with it would give -1 here and not 0.
    ASSERT_TRUE(eventually([&] { return regionsOfLayer(layers, added) == 0; }));
    send("Delete Conference Attribute", "<Data><Path_List><Path>//Attribute_List/Image[1]/Annotations[1]/Annotation[" +
                                            std::to_string(added) + "]</Path></Path_List></Data>");
    // The layer's deletion was sent after the malformed view on the same connection, so by now
    // that view has been handled as well and the zoom can be judged.
    ASSERT_TRUE(eventually([&] { return layers->Count() == before; }));
    // The update for Image[7] has not opened a window for the unknown number.
    EXPECT_EQ(follower.frame->loadedImageWindows().size(), 1u);
    EXPECT_EQ(window->control().zoom(), zoom);
}

} // namespace
} // namespace remote_test
