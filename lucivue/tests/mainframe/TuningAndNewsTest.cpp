// The tuning window (Tools > Advanced) and the news window (View News), on a real frame.
#include <cmath>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>

#include "mainframe/NewsCheck.h"
#include "mainframe/NewsWindow.h"
#include "mainframe/TuningDialog.h"
#include "platform/ui/VbConvert.h"
#include "testing/FakeImageServer.h"
#include "tests/FrameFixture.h"

namespace {

using mainframe::NewsCheck;
using mainframe::NewsSettings;
using mainframe::NewsWindow;
using mainframe::TuningDialog;

// Replaces the text of a field as a user would. The closing Tab tries to leave the field, so the
// dialog gets its chance to take the value, correct it or refuse it; a refusal shows as focus that
// stays.
void typeInto(QLineEdit* field, const QString& text)
{
    // QApplication reports a focus widget only in the active window, so the field's window is
    // activated before the focus is set.
    QApplication::setActiveWindow(field->window());
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    // Selecting everything makes the typed keys replace the old text instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
    QCoreApplication::processEvents();
}

class TuningTest : public fixture::FrameTest {};

TEST_F(TuningTest, CacheLimitReachesTheActiveImageAndIsKept)
{
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* window = openSlide("a.tif");
    ASSERT_NE(window, nullptr);
    frame->menuItem(QStringLiteral("mnuToolsTuning"))->trigger();
    TuningDialog* tuning = frame->frmTuning();
    ASSERT_NE(tuning, nullptr);
    EXPECT_TRUE(tuning->TimerStats.isActive());
    EXPECT_EQ(tuning->TimerStats.interval(), 1000);
    EXPECT_TRUE(tuning->CommandReset->isEnabled());
    // The eighth statistic shows the cache searches of the active window's image.
    EXPECT_EQ(tuning->statistics[7]->text(), QString::number(window->control().CacheSearches()));

    typeInto(tuning->TextCacheMemory, QStringLiteral("12"));
    EXPECT_EQ(frame->options.CacheMemory, 12);
    EXPECT_EQ(window->control().CacheMemory(), 12);
    // A negative limit is not refused but raised to 0, and the field shows the corrected value.
    typeInto(tuning->TextCacheMemory, QStringLiteral("-5"));
    EXPECT_EQ(frame->options.CacheMemory, 0);
    EXPECT_EQ(tuning->TextCacheMemory->text(), QStringLiteral("0"));
    // Not a number: refused, the focus stays.
    typeInto(tuning->TextCacheMemory, QStringLiteral("lots"));
    EXPECT_EQ(QApplication::focusWidget(), tuning->TextCacheMemory);
    // The refused text is still in the field; typeInto selects it first, so the field ends up with
    // 64 alone.
    typeInto(tuning->TextCacheMemory, QStringLiteral("64"));
    EXPECT_EQ(frame->options.CacheMemory, 64);

    // Without an image window: zeros, no percentage, Reset disabled.
    window->UnloadWindow();
    QCoreApplication::processEvents();
    // Called directly, so the test need not wait for the next tick of the one-second timer.
    tuning->UpdateStatistics();
    EXPECT_FALSE(tuning->CommandReset->isEnabled());
    EXPECT_EQ(tuning->statistics[0]->text(), QStringLiteral("0"));
    EXPECT_TRUE(tuning->TextHitsPercent->text().isEmpty());
    QTest::mouseClick(tuning->CommandOK, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->frmTuning(), nullptr);

    frame->close();
    // The old frame is gone before the new one is made, so the 64 read below comes from what was
    // stored and not from the old frame's options.
    frame.reset();
    makeFrame();
    EXPECT_EQ(frame->options.CacheMemory, 64);
}

TEST_F(TuningTest, EscapeLeavesTheWindowOpenAndTheMenuBringsItBack)
{
    makeFrame();
    frame->show();
    QAction* item = frame->menuItem(QStringLiteral("mnuToolsTuning"));
    item->trigger();
    TuningDialog* tuning = frame->frmTuning();
    ASSERT_NE(tuning, nullptr);
    QApplication::setActiveWindow(tuning);
    tuning->TextCacheMemory->setFocus();
    // The window has no Cancel button: Esc does nothing, the statistics keep ticking.
    QTest::keyClick(tuning->TextCacheMemory, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // The same pointer as before: the window was neither closed nor replaced by another one.
    ASSERT_EQ(frame->frmTuning(), tuning);
    EXPECT_TRUE(tuning->isVisible());
    EXPECT_TRUE(tuning->TimerStats.isActive());

    // Its close box ends it with its timer; the menu then opens a new one.
    tuning->close();
    QCoreApplication::processEvents();
    // processEvents alone does not carry out deferred deletions posted outside a running event
    // loop, so they are sent explicitly. The old pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame->frmTuning(), nullptr);
    item->trigger();
    ASSERT_NE(frame->frmTuning(), nullptr);
    EXPECT_TRUE(frame->frmTuning()->isVisible());
}

// ---- Timing test ----

class TimingTest : public fixture::FrameTest {};

TEST_F(TimingTest, IntervalAnswerStartsTheTimersAndOtherAnswersLeaveItOff)
{
    // Set before the frame is made, so that its Testing item is there and enabled when the test
    // looks for it.
    shell.ShowTestingMenu = true;
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* window = openSlide("a.tif");
    ASSERT_NE(window, nullptr);
    QAction* item = frame->menuItem(QStringLiteral("mnuTestingTiming"));
    ASSERT_TRUE(item && item->isEnabled());
    auto* panel7 = frame->statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel7"));
    ASSERT_NE(panel7, nullptr);
    // isVisible is true only when the parents are visible too. The frame has been shown, so false
    // here means that the panel itself is hidden.
    EXPECT_FALSE(panel7->isVisible());

    // The answer has to be queued before the trigger, because the question is asked while the
    // command runs.
    dialogs.queueInput(QStringLiteral("0.5"));
    item->trigger();
    EXPECT_TRUE(frame->state.gTiming);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(panel7->isVisible());
    // The answer is in seconds and the timer takes milliseconds: 0.5 becomes 500.
    EXPECT_EQ(window->tmrTest.interval(), 500);
    EXPECT_TRUE(window->tmrTest.isActive());
    ASSERT_FALSE(dialogs.choosersShown().empty());
    EXPECT_EQ(dialogs.choosersShown().back(), QStringLiteral("Enter the number of seconds between each request."));

    // Switching off asks nothing, so no answer is queued for it.
    item->trigger(); // off again
    EXPECT_FALSE(frame->state.gTiming);
    EXPECT_FALSE(window->tmrTest.isActive());
    EXPECT_FALSE(panel7->isVisible());

    // A text that is not a number and an empty optional, which is an input box left without an
    // answer, must both leave the test off. The trigger has flipped the item's check mark, so the
    // command has to take it back.
    for (const std::optional<QString>& answer : {std::optional<QString>(QStringLiteral("abc")), std::optional<QString>()}) {
        dialogs.queueInput(answer);
        item->trigger();
        EXPECT_FALSE(frame->state.gTiming);
        EXPECT_FALSE(item->isChecked());
        EXPECT_FALSE(panel7->isVisible());
        EXPECT_FALSE(window->tmrTest.isActive());
    }
}

TEST_F(TimingTest, AWindowOpenedWhileTheTestRunsTicksAsTheOpenOnes)
{
    shell.ShowTestingMenu = true;
    makeFrame();
    frame->show();
    ASSERT_NE(openSlide("a.tif"), nullptr);
    QAction* item = frame->menuItem(QStringLiteral("mnuTestingTiming"));
    ASSERT_TRUE(item && item->isEnabled());
    // Seconds past what a timer takes, and a fraction of a millisecond.
    const struct {
        const char* answer;
        int ms;
    } cases[] = {{"100", 65535}, {"2.0006", 2001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        dialogs.queueInput(QString::fromLatin1(c.answer));
        item->trigger();
        ASSERT_TRUE(frame->state.gTiming);
        // Opened after the timing was switched on, so it has to take the running interval over by
        // itself; the loop below checks it together with a.tif.
        imagewindow::ImageWindow* later = openSlide("b.tif");
        ASSERT_NE(later, nullptr);
        for (imagewindow::ImageWindow* window : frame->loadedImageWindows()) {
            EXPECT_EQ(window->tmrTest.interval(), c.ms);
            EXPECT_TRUE(window->tmrTest.isActive());
        }
        // Off again, so that the next trigger asks for an interval instead of ending the test.
        item->trigger(); // off again
        // Closed, so that the next case starts with a.tif alone and opens its own later window.
        later->close();
        QCoreApplication::processEvents();
    }
}

// ---- News ----

class NewsTest : public fixture::FrameTest {
protected:
    // The periodic display and the folder for the local pages are set up before the test body
    // makes its frame.
    void SetUp() override
    {
        FrameTest::SetUp();
        periodicNews = true;
        newsDir = env.path("News");
        std::filesystem::create_directories(newsDir);
    }

    // A port on which nothing listens.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    // Makes a frame whose news host is this machine but does not answer. The host is stored before
    // the frame is made; the port and the folder are fields of the frame and can only be set
    // afterwards. A test that wants a host that answers sets canConnectPort again after this call.
    void makeNewsFrame()
    {
        settings.WriteSetting(QStringLiteral("News"), QStringLiteral("NewsHost"), QStringLiteral("127.0.0.1"));
        makeFrame();
        frame->canConnectPort = closedPort();
        frame->newsFolderPath = QString::fromStdString(newsDir.string());
    }

    void writePage(const char* name, const char* html)
    {
        // The temporary stream is closed at the end of the statement, so the page is complete on
        // disk before the frame looks for it.
        std::ofstream(newsDir / name) << html;
    }

    std::filesystem::path newsDir;
};

TEST_F(NewsTest, DisplayRuleWithAnInjectedToday)
{
    // A fixed day keeps the rule independent of the clock.
    const QDate today(2026, 12, 17);
    NewsSettings news(settings);
    news.LoadProperties(today);
    // Nothing stored: every 7 days, shown periodically, last shown long ago.
    EXPECT_EQ(news.Frequency(), 7);
    // Loading with nothing stored also writes the default back to the settings.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("Frequency")), QStringLiteral("7"));
    EXPECT_TRUE(news.PeriodicallyDisplayNews());
    EXPECT_TRUE(news.IsTimeToDisplayNews(today));

    // The news is due when at least as many days have passed as the frequency says: 7 of 7 is due,
    // 6 of 7 is not, 0 of 1 is not. Minus 7 is a date a week ahead; counted as one day ago, it is
    // due at frequency 1.
    const struct {
        int daysAgo;
        int frequency;
        bool due;
    } cases[] = {{7, 7, true}, {6, 7, false}, {1, 1, true}, {0, 1, false}, {-7, 1, true}};
    for (const auto& c : cases) {
        settings.WriteDate(QStringLiteral("News"), QStringLiteral("LastDisplayDate"), today.addDays(-c.daysAgo));
        settings.WriteInteger(QStringLiteral("News"), QStringLiteral("Frequency"), c.frequency);
        // A new object for each case, so that the rule works on the values just stored and not on
        // those loaded earlier.
        NewsSettings read(settings);
        read.LoadProperties(today);
        // A date in the future counts as yesterday.
        EXPECT_EQ(read.IsTimeToDisplayNews(today), c.due) << c.daysAgo << " days ago, every " << c.frequency;
    }
    // Both values are outside the accepted range and give 7. The last case above left 1 in the
    // store, so reading 7 there shows that setFrequency writes the corrected value back.
    for (int16_t wrong : {int16_t(0), int16_t(10)}) {
        news.setFrequency(wrong);
        EXPECT_EQ(news.Frequency(), 7);
        EXPECT_EQ(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("Frequency")), QStringLiteral("7"));
    }
    // This object found the news due at the start, so the answer now turns false through the
    // switch alone.
    news.setPeriodicallyDisplayNews(false);
    EXPECT_FALSE(news.IsTimeToDisplayNews(today));
}

TEST_F(NewsTest, UnreachableHostWithOnlyTheLoaderPageShowsNothing)
{
    // The loader page does not count as news: with nothing else in the folder there is no local
    // page to fall back on.
    writePage("LoadNews.html", "<html><title>loading</title></html>");
    makeNewsFrame();
    frame->menuItem(QStringLiteral("mnuViewNews"))->trigger();
    EXPECT_EQ(frame->newsWindow(), nullptr);
    EXPECT_FALSE(frame->state.gNewsWindowShown);
    // A click on the menu item must not leave it checked when no window came up.
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuViewNews"))->isChecked());
    // Nothing was shown, so the news stays due.
    EXPECT_TRUE(frame->newsSettings().IsTimeToDisplayNews());
}

TEST_F(NewsTest, UnreachableHostShowsALocalPageAndTheMenuTogglesIt)
{
    writePage("LoadNews.html", "<html><title>loading</title></html>");
    writePage("page.htm", "<html><head><title>Autumn release</title></head><body>news</body></html>");
    makeNewsFrame();
    frame->show();
    frame->menuItem(QStringLiteral("mnuViewNews"))->trigger();
    NewsWindow* news = frame->newsWindow();
    ASSERT_NE(news, nullptr);
    // With two files in the folder the loader page is passed over and the other one is shown.
    EXPECT_EQ(news->page(), QUrl::fromLocalFile(QString::fromStdString((newsDir / "page.htm").string())));
    EXPECT_TRUE(news->isVisible());
    EXPECT_TRUE(frame->state.gNewsWindowShown);
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuViewNews"))->isChecked());
    // The caption is a fixed beginning followed by the title of the page.
    EXPECT_EQ(news->windowTitle(), QStringLiteral("Velmora Kestrane - Autumn release"));
    // Showing the window records the day, so the news is no longer due today.
    EXPECT_FALSE(frame->newsSettings().IsTimeToDisplayNews());

    // Its check box is the periodic display setting.
    QTest::mouseClick(news->chkDisplayNews, Qt::LeftButton);
    EXPECT_FALSE(frame->newsSettings().PeriodicallyDisplayNews());
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("PeriodicallyDisplayNews")), QStringLiteral("False"));

    frame->menuItem(QStringLiteral("mnuViewNews"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->state.gNewsWindowShown);
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuViewNews"))->isChecked());
    // Closing the window stores its place.
    EXPECT_FALSE(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("WindowLeft")).isEmpty());
}

TEST_F(NewsTest, OpeningASlideShowsTheNewsWhenDue)
{
    writePage("page.htm", "<html><head><title>t</title></head><body>news</body></html>");
    makeNewsFrame();
    frame->show();
    // The spy is connected before the slide is opened, so the end of the check cannot be missed.
    QSignalSpy ended(&frame->newsCheck(), &NewsCheck::finished);
    ASSERT_NE(openSlide("a.tif"), nullptr);
    // The check goes on after the opening has returned and needs the event loop, which wait() runs
    // until the signal arrives or ten seconds have passed.
    ASSERT_TRUE(ended.wait(10000));
    ASSERT_NE(frame->newsWindow(), nullptr);
    EXPECT_TRUE(frame->state.gNewsWindowShown);
}

TEST_F(NewsTest, NoNewsOnceASlideOfAnImageServerWasOpened)
{
    fixture::FakeImageServer server;
    const QString url = serveSlide(server);
    makeNewsFrame();
    frame->show();
    NewsCheck& check = frame->newsCheck();

    shell::OpenImageRequest served;
    served.imagePath = url;
    served.windowState = 2;
    ASSERT_NE(frame->OpenImageWindow(served), nullptr);
    // An opening starts the check before it returns when the news is due, so here it was held back
    // by where the slide came from.
    EXPECT_FALSE(check.isRunning());
    // Nor for a slide of this computer afterwards.
    ASSERT_NE(openSlide("b.tif"), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(check.isRunning());
    // A count of 0 also rules out a check that was started and had already ended.
    EXPECT_EQ(check.attempts(), 0);
    // Holding the news back does not count as showing it.
    EXPECT_TRUE(frame->newsSettings().IsTimeToDisplayNews());
}

// A listening socket whose queue of connections is full: a connection to it is neither made nor
// refused, as with a host that does not answer.
class SilentHost {
public:
    // Sets the listener up and fills its queue. If any of the socket calls fails, the constructor
    // returns early and port_ stays 0, which the test checks before using the host.
    SilentHost()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        // Cleared to zero, so the port is 0 and the system picks one at the bind; getsockname then
        // reads the chosen number into the same structure.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // The one connection the queue holds.
        filler_.connectToHost(QHostAddress::LocalHost, port_);
        // The filler must be connected before the test uses the port, or the first real connection
        // would take the free place in the queue.
        filler_.waitForConnected(2000);
    }
    // The descriptor is -1 when the socket could not be made, and then there is nothing to close.
    ~SilentHost()
    {
        filler_.abort();
        if (fd_ >= 0)
            ::close(fd_);
    }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    // Nothing accepts this connection, so it keeps its place in the queue for as long as the host
    // lives.
    QTcpSocket filler_;
};

TEST_F(NewsTest, OpeningsNeverWaitForTheNewsHostAndOneCheckRunsAtATime)
{
    SilentHost host;
    ASSERT_NE(host.port(), 0);
    makeNewsFrame();
    // Set after makeNewsFrame, which has put a closed port there. A closed port refuses at once,
    // whereas this one leaves the check running.
    frame->canConnectPort = host.port();
    frame->show();
    NewsCheck& check = frame->newsCheck();
    QSignalSpy ended(&check, &NewsCheck::finished);
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) {
        ASSERT_NE(openSlide(name), nullptr) << name;
        // The opening returned while the host has not answered: it did not wait for it.
        EXPECT_TRUE(check.isRunning()) << name;
        EXPECT_TRUE(ended.isEmpty()) << name;
        QCoreApplication::processEvents();
    }
    // Three openings, one attempt: the second and third found a check running and did not start
    // another.
    EXPECT_EQ(check.attempts(), 1);

    // No answer and no local page: nothing is shown and the news was not displayed, so it stays
    // due; the next opening asks again.
    ASSERT_TRUE(ended.wait(10000));
    // The first argument of the first finished signal. It is false here, where the host gave no
    // answer, and true in the test where a server answers.
    EXPECT_FALSE(ended.front().front().toBool());
    EXPECT_EQ(frame->newsWindow(), nullptr);
    // A failed check stays silent: the user who only opened a slide gets no message box.
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("LastDisplayDate")).isEmpty());
    EXPECT_TRUE(frame->newsSettings().IsTimeToDisplayNews());
    ASSERT_NE(openSlide("d.tif"), nullptr);
    EXPECT_TRUE(check.isRunning());
    EXPECT_EQ(check.attempts(), 2);
}

TEST_F(NewsTest, APageFromOutsideIsShownWithoutReadingLocalFiles)
{
    // A picture on this machine that the outside page names.
    const auto secret = env.path("secret.png");
    // The picture has a size of its own, 8 by 8, by which a copy that was read after all would be
    // recognised.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(secret.string())));
    const QUrl secretUrl = QUrl::fromLocalFile(QString::fromStdString(secret.string()));

    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    server.addFile("/news.htm", "<html><head><title>Winter release</title></head><body>news<img src=\"" +
                                    secretUrl.toString().toStdString() + "\"></body></html>");
    // Stored before the frame is made, as the host is. The address carries the port of the test
    // server, which is known only once it runs.
    settings.WriteSetting(QStringLiteral("News"), QStringLiteral("NewsPage"),
                          QStringLiteral("http://127.0.0.1:%1/news.htm").arg(server.port()));
    makeNewsFrame();
    // Points the reachability check at the running server, in place of the closed port from
    // makeNewsFrame.
    frame->canConnectPort = quint16(server.port());
    frame->show();
    QSignalSpy ended(&frame->newsCheck(), &NewsCheck::finished);
    ASSERT_NE(openSlide("a.tif"), nullptr);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_TRUE(ended.front().front().toBool());
    NewsWindow* news = frame->newsWindow();
    ASSERT_NE(news, nullptr);
    // The page arrives after the window has opened, so the caption is polled until the title is
    // there.
    QTRY_COMPARE_WITH_TIMEOUT(news->windowTitle(), QStringLiteral("Velmora Kestrane - Winter release"), 10000);
    EXPECT_TRUE(news->brwWebBrowser->toPlainText().contains(QStringLiteral("news")));
    // Painting the widget makes the document ask for its pictures, so a picture that could be read
    // would be loaded by now.
    news->brwWebBrowser->grab();
    // A text document may hold a picture as an image or as raw bytes, so both forms are checked:
    // no image of the file's size and no bytes.
    const QVariant shown = news->brwWebBrowser->document()->resource(QTextDocument::ImageResource, secretUrl);
    EXPECT_NE(shown.value<QImage>().size(), picture.size());
    EXPECT_TRUE(shown.toByteArray().isEmpty());
}

// The window as a dialog: Enter presses Close, unless a button that has the focus takes it; the
// browser button opens the address shown with the arrow and hourglass.
TEST_F(NewsTest, EnterPressesCloseUnlessAFocusedButtonTakesIt)
{
    writePage("page.htm", "<html><head><title>Autumn release</title></head><body>news</body></html>");
    makeNewsFrame();
    QStringList opened;
    Qt::CursorShape pointer = Qt::ArrowCursor;
    frame->openDocument = [&](const QString& address) {
        opened << address;
        // The pointer is noted inside the call because the window puts it back as soon as the call
        // returns; afterwards there would be nothing left to see.
        pointer = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        return true;
    };
    frame->show();
    frame->menuItem(QStringLiteral("mnuViewNews"))->trigger();
    NewsWindow* news = frame->newsWindow();
    ASSERT_NE(news, nullptr);
    // Key focus goes to a widget only in the active window, and Enter is handled according to the
    // widget that has the focus.
    QApplication::setActiveWindow(news);

    news->btnBrowser->setFocus();
    // The focused button takes Enter for itself: the address is opened once and the window stays.
    QTest::keyClick(news->btnBrowser, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QUrl(opened.front()), news->page());
    EXPECT_EQ(pointer, Qt::BusyCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_NE(frame->newsWindow(), nullptr);

    news->chkDisplayNews->setFocus();
    // A check box does not take Enter, so the key reaches the window and presses Close.
    QTest::keyClick(news->chkDisplayNews, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->newsWindow(), nullptr);
    EXPECT_FALSE(frame->state.gNewsWindowShown);
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuViewNews"))->isChecked());
}

// On a desktop where no web browser can be started the browser button says so, with the page's
// address; the pointer is the plain one afterwards.
TEST_F(NewsTest, TheBrowserButtonWithoutABrowserSaysSo)
{
    writePage("page.htm", "<html><head><title>Autumn release</title></head><body>news</body></html>");
    makeNewsFrame();
    QStringList asked;
    frame->openDocument = [&asked](const QString& address) {
        asked << address;
        // Returning false tells the window that nothing could be started, which leads to the
        // message checked below.
        return false;
    };
    frame->show();
    frame->menuItem(QStringLiteral("mnuViewNews"))->trigger();
    NewsWindow* news = frame->newsWindow();
    ASSERT_NE(news, nullptr);
    // Only messages after this point count, so the test does not depend on what the start of the
    // frame may have shown.
    const std::size_t before = dialogs.messages().size();

    QTest::mouseClick(news->btnBrowser, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    ASSERT_EQ(dialogs.messages().size(), before + 1);
    const QString text = dialogs.messages().back().text;
    EXPECT_TRUE(text.contains(QStringLiteral("no web browser could be started"))) << text.toStdString();
    // The message ends with the very address that was handed to openDocument, so the user can copy
    // it.
    EXPECT_TRUE(text.endsWith(asked.front())) << text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_NE(frame->newsWindow(), nullptr);
}

// The load sets the check box as a click does, which stores the setting; an empty strip stands
// along the top; the place is stored also when the program ends with the window open.
TEST_F(NewsTest, TheLoadStoresTheCheckBoxAndTheProgramsEndStoresThePlace)
{
    writePage("page.htm", "<html><head><title>t</title></head><body>news</body></html>");
    makeNewsFrame();
    // Making the frame does not store this setting, so the True found below was written by loading
    // the window.
    ASSERT_TRUE(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("PeriodicallyDisplayNews")).isEmpty());
    frame->show();
    frame->menuItem(QStringLiteral("mnuViewNews"))->trigger();
    NewsWindow* news = frame->newsWindow();
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("PeriodicallyDisplayNews")),
              QStringLiteral("True"));
    EXPECT_TRUE(news->chkDisplayNews->isChecked());

    ASSERT_NE(news->picAddress, nullptr);
    // Lets pending layout events run before the geometry is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(news->picAddress->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(news->picAddress->width(), news->width());
    // The strip is 675 twips high. The tolerance of 15 twips is one pixel at 96 dpi, where the
    // strip takes 45 pixels.
    EXPECT_NEAR(news->picAddress->height() * vb::TwipsPerPixelY(news->screen()), 675, 15);
    EXPECT_GE(news->brwWebBrowser->y(), news->picAddress->height());

    // Moved first, so that the stored place cannot match merely because it is the one the window
    // opened at.
    news->move(news->x() + 37, news->y() + 11);
    // Noted before the frame closes, since the news window ends with it.
    const QPoint place = news->pos();
    ASSERT_TRUE(frame->close());
    // The default of -1 is returned when nothing was stored, and a place on the screen would not
    // match it.
    const float left = settings.ReadSingle(QStringLiteral("News"), QStringLiteral("WindowLeft"), -1.0f).value;
    const float top = settings.ReadSingle(QStringLiteral("News"), QStringLiteral("WindowTop"), -1.0f).value;
    // The place is stored in twips: at 15 twips per pixel, x = 137 is stored as 2055.
    EXPECT_NEAR(left, place.x() * vb::TwipsPerPixelX(frame->screen()), 1);
    EXPECT_NEAR(top, place.y() * vb::TwipsPerPixelY(frame->screen()), 1);
}

// A click on a link goes to the linked page; a page from outside leads to no file of this
// machine; a page that cannot be fetched shows so, and the caption names no page.
TEST_F(NewsTest, LinksAreFollowedAndAPageThatFailsShowsSo)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    // This page lies in the news folder itself, so the test shows that even a file there is out of
    // reach for a page from outside.
    writePage("secret.htm", "<html><head><title>Secret</title></head><body>secret</body></html>");
    const QString local = QUrl::fromLocalFile(QString::fromStdString((newsDir / "secret.htm").string())).toString();
    server.addFile("/news.htm", "<html><head><title>Winter release</title></head><body><p><a href=\"more.htm\">more "
                                "news</a></p><p><a href=\"" + local.toStdString() + "\">local file</a></p><p><a "
                                "href=\"gone.htm\">gone page</a></p></body></html>");
    server.addFile("/more.htm", "<html><head><title>More</title></head><body>more</body></html>");
    settings.WriteSetting(QStringLiteral("News"), QStringLiteral("NewsPage"),
                          QStringLiteral("http://127.0.0.1:%1/news.htm").arg(server.port()));
    makeNewsFrame();
    frame->canConnectPort = quint16(server.port());
    frame->show();
    frame->menuItem(QStringLiteral("mnuViewNews"))->trigger();
    NewsWindow* news = frame->newsWindow();
    ASSERT_NE(news, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(news->windowTitle(), QStringLiteral("Velmora Kestrane - Winter release"), 10000);
    // clickLink does not scroll, so the window is made large enough for all three links to be in
    // view.
    news->resize(900, 600);
    QCoreApplication::processEvents();

    QTextBrowser* browser = news->brwWebBrowser;
    // Finds the first place with the text and puts the cursor two characters into it, so the click
    // lands inside the link and not on its edge. cursorRect gives viewport coordinates, which is
    // why the click goes to the viewport and not to the browser widget.
    auto clickLink = [&](const QString& text) {
        QTextCursor found = browser->document()->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        found.setPosition(found.selectionStart() + 2);
        const QPoint at = browser->cursorRect(found).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    };
    clickLink(QStringLiteral("local file"));
    QCoreApplication::processEvents();
    // The refused link changes nothing: the caption and the text are still those of the first
    // page.
    EXPECT_EQ(news->windowTitle(), QStringLiteral("Velmora Kestrane - Winter release"));
    EXPECT_FALSE(browser->toPlainText().contains(QStringLiteral("secret")));

    clickLink(QStringLiteral("more news"));
    QTRY_COMPARE_WITH_TIMEOUT(news->windowTitle(), QStringLiteral("Velmora Kestrane - More"), 10000);
    // The link says only more.htm, so the path shows that it was resolved against the address of
    // the page it stood on.
    EXPECT_EQ(news->address().path(), QStringLiteral("/more.htm"));
    EXPECT_TRUE(browser->isVisible());

    // The page now shown has no such link, so the method is called directly. The relative name is
    // resolved against the current page, and the server has no file of that name.
    news->FollowLink(QUrl(QStringLiteral("gone.htm")));
    // The caption keeps its fixed beginning with nothing after it, so the title of the previous
    // page does not linger over the error text.
    QTRY_COMPARE_WITH_TIMEOUT(news->windowTitle(), QStringLiteral("Velmora Kestrane - "), 10000);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("cannot be displayed")));
}

} // namespace

namespace {

// The check box stands 120 twips in and the buttons take their twips, as long as their captions
// fit; a larger window moves the buttons right and down by its growth, the check box down only.
TEST_F(NewsTest, TheControlsStandAtTheirTwipsAndFollowTheLowerEdges)
{
    writePage("page.htm", "<html><head><title>t</title></head><body>news</body></html>");
    makeNewsFrame();
    frame->show();
    frame->menuItem(QStringLiteral("mnuViewNews"))->trigger();
    NewsWindow* news = frame->newsWindow();
    ASSERT_NE(news, nullptr);
    QCoreApplication::processEvents();
    // Sizes are given in twips and the widgets stand at whole pixels, so the factors come from the
    // screen the window is on.
    const double tppX = vb::TwipsPerPixelX(news->screen());
    const double tppY = vb::TwipsPerPixelY(news->screen());
    const auto twipsX = [&](int px) { return px * tppX; };
    const auto twipsY = [&](int px) { return px * tppY; };
    // The width must be larger than the text, not equal to it, so that something remains around
    // the caption.
    const auto captionFits = [](const QWidget* control, const QString& text) {
        return QFontMetrics(control->font()).horizontalAdvance(text) < control->width();
    };

    const QRect check = news->chkDisplayNews->geometry();
    // A place in twips is rounded to a whole pixel, hence the tolerance of one pixel. At 15 twips
    // per pixel, 120 twips are 8 pixels.
    EXPECT_NEAR(twipsX(check.x()), 120, tppX);
    EXPECT_NEAR(twipsY(check.y()), 6000, tppY);
    // Only a lower limit: the box may be wider than 3495 twips when its caption needs the room in
    // the current font.
    EXPECT_GE(twipsX(check.width()), 3495 - tppX);
    const QRect close = news->btnClose->geometry();
    EXPECT_NEAR(twipsX(close.x()), 10680, tppX);
    EXPECT_NEAR(twipsY(close.y()), 5940, tppY);
    EXPECT_NEAR(twipsX(close.width()), 1095, tppX);
    EXPECT_NEAR(twipsY(close.height()), 375, tppY);
    const QRect browser = news->btnBrowser->geometry();
    EXPECT_NEAR(twipsY(browser.y()), 5940, tppY);
    EXPECT_NEAR(twipsY(browser.height()), 375, tppY);
    EXPECT_GE(twipsX(browser.width()), 1935 - tppX);
    // The right edge stays at 8640 + 1935 = 10575 twips even when the caption makes the button
    // wider, so it grows to the left and keeps its distance from Close at 10680. The sum is used
    // because QRect::right() lies one pixel short of the edge.
    EXPECT_NEAR(twipsX(browser.x() + browser.width()), 8640 + 1935, tppX);
    EXPECT_TRUE(captionFits(news->btnBrowser, news->btnBrowser->text()));
    EXPECT_TRUE(captionFits(news->btnClose, news->btnClose->text()));
    // As the browser button grows to the left and the check box to the right, the two must still
    // not meet.
    EXPECT_LT(check.right(), browser.left());

    // Different growth in the two directions, so that a mix-up of width and height would show.
    news->resize(news->width() + 100, news->height() + 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(news->chkDisplayNews->geometry(), check.translated(0, 40));
    EXPECT_EQ(news->btnClose->geometry(), close.translated(100, 40));
    EXPECT_EQ(news->btnBrowser->geometry(), browser.translated(100, 40));
    // The browser takes the whole growth in width: at 15 twips per pixel, 11760 twips are 784
    // pixels, and 884 after the resize.
    EXPECT_EQ(news->brwWebBrowser->width(), int(std::lround(11760 / tppX)) + 100);
}

} // namespace
