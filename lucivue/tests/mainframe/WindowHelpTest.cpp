// Tools > Logging, the Window menu's arrangements, the Help menu, the start-up splash and the
// reachability test of a host.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "../FrameFixture.h"
#include "shell/Splash.h"

namespace {

using fixture::FrameTest;
using mainframe::MainFrame;

// Drives a main frame through its menu handlers and menu items, then checks the shared shell
// state, the image windows and what the scripted dialog service recorded. The tests that open a
// page or a mail replace the frame's openDocument callback, so no browser or mail program starts;
// returning false from it leads to the message box that tells the user what to do by hand. An
// answer to a modal box has to be queued before the click that raises it, because the click
// returns only once the box is closed. The focus test builds its own frame with real message boxes
// instead of scripted ones.
class WindowMenuTest : public FrameTest {};
class HelpMenuTest : public FrameTest {};

TEST_F(WindowMenuTest, LoggingReachesEveryWindowTheStatusBarAndLaterWindows)
{
    makeFrame();
    auto* first = openSlide("a.tif");
    auto* second = openSlide("b.tif");
    ASSERT_TRUE(first && second);

    // The handler is a toggle, so this first call switches logging on. It has to reach the windows
    // already open, and c.tif, opened while logging is on, has to start with it without a further
    // click.
    frame->mnuToolsLogging_Click();
    EXPECT_TRUE(shell.LoggingEnabled);
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuToolsLogging"))->isChecked());
    EXPECT_TRUE(first->Pindric1->Log());
    EXPECT_TRUE(second->Pindric1->Log());
    EXPECT_TRUE(frame->statusPanelText(4).contains(QStringLiteral("logging")));
    auto* third = openSlide("c.tif");
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->Pindric1->Log());

    // The same handler switches logging off again; the state before the click decides the outcome.
    frame->mnuToolsLogging_Click();
    EXPECT_FALSE(shell.LoggingEnabled);
    EXPECT_FALSE(first->Pindric1->Log());
    EXPECT_FALSE(frame->statusPanelText(4).contains(QStringLiteral("logging")));
}

TEST_F(WindowMenuTest, ArrangementIsStoredAndTileVerticalHoldsAfterResize)
{
    makeFrame();
    frame->show();
    auto* first = openSlide("a.tif");
    auto* second = openSlide("b.tif");
    ASSERT_TRUE(first && second);

    // The stored states are 1 for horizontal, 0 for cascade and 2 for vertical. Vertical comes
    // last because the resize below must find it as the current arrangement.
    frame->mnuWindowTileHorizontal_Click();
    EXPECT_EQ(shell.CurrentTileState, 1);
    frame->mnuWindowCascade_Click();
    EXPECT_EQ(shell.CurrentTileState, 0);
    frame->mnuWindowTileVertical_Click();
    EXPECT_EQ(shell.CurrentTileState, 2);

    // The events are processed before any geometry is read, so the frame has handled its new size.
    // If an area of 800 grew to 920 and the tiles stayed at 400 each, their widths would add up to
    // 800 and the last check would fail.
    frame->resize(frame->width() + 120, frame->height() + 40);
    QCoreApplication::processEvents();
    const QRect client = frame->mdiArea()->viewport()->rect();
    const QRect a = first->subWindow()->geometry();
    const QRect b = second->subWindow()->geometry();
    // Side by side, each as tall as the area.
    EXPECT_EQ(a.top(), client.top());
    EXPECT_EQ(b.top(), client.top());
    EXPECT_EQ(a.height(), client.height());
    EXPECT_EQ(b.height(), client.height());
    EXPECT_NE(a.left(), b.left());
    // The widths must fill the area to the pixel, so an odd width has to be split unevenly: 901 as
    // 451 and 450, for instance.
    EXPECT_EQ(a.width() + b.width(), client.width());
}

// The subject names the version the about box shows, whatever its form.
TEST_F(HelpMenuTest, FeedbackSubjectCarriesTheVersionOfTheAboutBox)
{
    makeFrame();
    std::vector<QString> opened;
    frame->openDocument = [&opened](const QString& target) {
        opened.push_back(target);
        return true;
    };
    frame->feedbackAddress = QStringLiteral("viewer@example.org");
    // The application version belongs to the whole process, so it is saved here and put back after
    // the loop for the tests that follow.
    const QString savedVersion = QCoreApplication::applicationVersion();
    for (const char* version : {"0.1.0.0", "10.2.0.0", "9.10.3.0"}) {
        SCOPED_TRACE(version);
        QCoreApplication::setApplicationVersion(QLatin1String(version));
        QString about;
        // Runs while the about box is open. The label's text is copied out because the box is gone
        // once the trigger returns; if no splash is found, the text stays empty and the comparison
        // after the trigger fails.
        dialogs.queueDialog([&about](QDialog& dialog) {
            if (auto* box = dialog.findChild<shell::frmSplash*>())
                about = box->lblVersion->text();
            dialog.reject();
        });
        frame->menuItem(QStringLiteral("mnuHelpAboutLucivue"))->trigger();
        ASSERT_EQ(about, QStringLiteral("Version ") + QLatin1String(version));
        // Emptied in each round, so that a size of 1 means exactly one document opened by this
        // click.
        opened.clear();
        frame->menuItem(QStringLiteral("mnuHelpSendFeedback"))->trigger();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QStringLiteral("mailto:viewer@example.org?subject=Velmora Lucivue v. ") +
                                 about.mid(QStringLiteral("Version ").size()));
    }
    QCoreApplication::setApplicationVersion(savedVersion);
}

TEST_F(HelpMenuTest, SendFeedbackAndHelpOpenThroughTheDesktop)
{
    makeFrame();
    std::vector<QString> opened;
    // Returning true plays a desktop that accepted the target, which is why no message box may
    // appear at the end.
    frame->openDocument = [&opened](const QString& target) {
        opened.push_back(target);
        return true;
    };
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("10.2.0.0"));
    frame->feedbackAddress = QStringLiteral("viewer@example.org");
    frame->mnuHelpSendFeedback_Click();
    // Put back before the first assertion, since a failing ASSERT leaves the test at once. It also
    // shows that the subject is built during the click and not later.
    QCoreApplication::setApplicationVersion(savedVersion);
    frame->mnuHelpLucivueHelp_Click();

    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QStringLiteral("mailto:viewer@example.org?subject=Velmora Lucivue v. 10.2.0.0"));
    // Only the end of the path is compared, as the test does not fix the folder in front of
    // /share.
    EXPECT_TRUE(opened[1].endsWith(QStringLiteral("/share/lucivue/help/index.html"))) << opened[1].toStdString();
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(HelpMenuTest, SendFeedbackWithoutAMailProgramSaysWhereToWrite)
{
    makeFrame();
    // The maker's mailbox unless the build names another.
    EXPECT_TRUE(frame->feedbackAddress.contains(u'@')) << frame->feedbackAddress.toStdString();
    frame->feedbackAddress = QStringLiteral("viewer@example.org");
    // Returning false plays a desktop without a program for the target.
    frame->openDocument = [](const QString&) { return false; };
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("10.2.0.0"));
    frame->menuItem(QStringLiteral("mnuHelpSendFeedback"))->trigger();
    QCoreApplication::setApplicationVersion(savedVersion);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const ui::MessageBoxRequest& box = dialogs.messages()[0];
    EXPECT_TRUE(box.text.contains(QStringLiteral("no mail program"))) << box.text.toStdString();
    // The user has to write by hand now, so the box must give both the address and the same
    // subject the mail link would have carried.
    EXPECT_TRUE(box.text.contains(QStringLiteral("viewer@example.org with the subject \"Velmora Lucivue v. 10.2.0.0\"")))
        << box.text.toStdString();
    EXPECT_EQ(box.icon, ui::MsgIcon::Information);
}

TEST_F(HelpMenuTest, AboutShowsTheSplashModallyWithoutStatusLine)
{
    makeFrame();
    bool seen = false;
    dialogs.queueDialog([&seen](QDialog& dialog) {
        auto* box = dialog.findChild<shell::frmSplash*>();
        // A failing ASSERT in here leaves only the lambda, not the test. The flag set after it
        // lets the test body notice that the checks never ran.
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_TRUE(box->lblStatus->isHidden());
        EXPECT_FALSE(box->lblPindricVersion->isHidden());
        EXPECT_FALSE(box->lblViewportVersion->isHidden());
        EXPECT_TRUE(box->lblPindricVersion->text().startsWith(QStringLiteral("Pindric ")));
        // "Pindric " alone has 8 characters, so a longer text proves that something follows the
        // name; the same goes for the 9 of "Viewport ".
        EXPECT_GT(box->lblPindricVersion->text().size(), 8);
        EXPECT_TRUE(box->lblViewportVersion->text().startsWith(QStringLiteral("Viewport ")));
        EXPECT_GT(box->lblViewportVersion->text().size(), 9);
        // The about box waits for the user, so the timer must not be running to close it.
        EXPECT_FALSE(box->Timer1.isActive());
        // A key press closes the box (and with it the dialog).
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(box, &key);
        // sendEvent delivers the key before it returns, so the dialog's result can be read
        // straight away.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    frame->mnuHelpAboutLucivue_Click();
    EXPECT_TRUE(seen);
    ASSERT_EQ(dialogs.dialogsShown().size(), 1u);
    EXPECT_EQ(dialogs.dialogsShown()[0], QStringLiteral("About Lucivue"));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(HelpMenuTest, StartupSplashOnlyWithoutAnImage)
{
    makeFrame();
    // The QPointer turns null when the widget is deleted, so the wait below sees the splash
    // destroyed and not merely hidden.
    QPointer<QWidget> splash = frame->startupSplash;
    ASSERT_FALSE(splash.isNull());
    EXPECT_FALSE(splash->findChild<QLabel*>(QStringLiteral("lblStatus"))->isHidden());
    // It closes itself after its second.
    EXPECT_TRUE(QTest::qWaitFor([&splash] { return splash.isNull(); }, 4000));

    frame.reset();
    // The frame is made without loading it, because CommandText must be in place before Load opens
    // the image it names.
    makeFrame(false);
    frame->CommandText = writeSlide("a.tif");
    frame->Load();
    EXPECT_EQ(frame->loadedImageWindows().size(), 1u);
    EXPECT_TRUE(frame->startupSplash.isNull());
}

TEST_F(HelpMenuTest, CanConnectToHostTrueForListenerFalseForClosedPort)
{
    makeFrame();
    QTcpServer server;
    // Port 0 lets the system pick a free port, so the test cannot collide with a service on the
    // machine.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    frame->canConnectPort = server.serverPort();
    EXPECT_TRUE(frame->CanConnectToHost(QStringLiteral("127.0.0.1")));
    // Any busy cursor set during the attempt must be taken off again, after a success here and
    // after a refusal below.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A port that was just free: the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    frame->canConnectPort = port;
    EXPECT_FALSE(frame->CanConnectToHost(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(HelpMenuTest, HelpWithoutABrowserSaysWhereThePageIs)
{
    makeFrame();
    frame->openDocument = [](const QString&) { return false; };
    frame->mnuHelpLucivueHelp_Click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const ui::MessageBoxRequest& box = dialogs.messages()[0];
    EXPECT_TRUE(box.text.contains(QStringLiteral("/share/lucivue/help/index.html"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("web browser")));
    EXPECT_EQ(box.icon, ui::MsgIcon::Information);
}

// The real message boxes, with the Open dialog counted instead of shown.
class CountingDialogs : public ui::QtDialogService {
public:
    // Counts the request and returns an empty result at once, so no real dialog blocks the test.
    ui::FileDialogResult openFile(const ui::FileDialogRequest&, QWidget*) override
    {
        ++opens;
        return {};
    }
    int opens = 0;
};

TEST_F(HelpMenuTest, FocusReturnsToTheFrameAfterAMessageBox)
{
    // Declared before the scope and the frame, which both refer to it and are therefore destroyed
    // first.
    CountingDialogs real;
    const ui::ScopedDialogService scope(real);
    MainFrame f(MainFrame::Services{shell, settings, cipher, real});
    // A disabled action ignores its shortcut, so the item is enabled for the Ctrl+O at the end to
    // have an effect.
    f.menuItem(QStringLiteral("mnuFileOpenLocalImage"))->setEnabled(true);
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.openDocument = [](const QString&) { return false; };

    // The box is answered as a user would: it becomes the active window, then Enter closes it.
    bool boxSeen = false;
    // The help click blocks in the message box's own event loop, so the answer is scheduled
    // beforehand and runs from inside that loop. Without a box it returns early and boxSeen stays
    // false.
    QTimer::singleShot(0, [&boxSeen] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        boxSeen = true;
        box->activateWindow();
        (void)QTest::qWaitForWindowActive(box);
        QTest::keyClick(box, Qt::Key_Return);
    });
    f.mnuHelpLucivueHelp_Click();
    ASSERT_TRUE(boxSeen);

    // Activation is settled by the window system after the box has closed, so it is waited for
    // instead of checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&f] { return QApplication::activeWindow() == &f; }, 2000));
    QWidget* focus = QApplication::focusWidget();
    // The key goes to whatever holds the focus, or to the frame if nothing does. One counted open
    // dialog proves that the shortcut works again without a mouse click.
    QTest::keyClick(focus ? focus : &f, Qt::Key_O, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(real.opens, 1);
}

} // namespace
