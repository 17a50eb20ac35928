// Opening slides in image windows: through the shell, the first view, captions, data URLs,
// failure messages and the login loop against a fake image server.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/Neighbours.h"
#include "imagewindow/OpenImageWindow.h"
#include "imagewindow/OpenProgress.h"
#include "mainframe/FilmStrip.h"
#include "shell/CommandLine.h"
#include "shell/RecentFiles.h"
#include "shell/LoginDialog.h"
#include "shell/ShellState.h"
#include "testing/FakeImageServer.h"
#include "testing/PictureWriter.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"

namespace {

using imagewindow::ImageWindow;
using imagewindow::OpenImageWindow;

// These tests open slides in image windows and check what the opening leaves behind: the window
// and its caption, the film strip, the shell's state, the recorded events and the recorded message
// boxes. Most fill an OpenImageRequest, hand it to OpenImageWindow with the fixture's frame, and
// look at both the returned window and the request, since the opening writes results back into it.
// Login answers are queued before the call, because the dialogs come up while the opening is still
// running. The server tests count requests and dialogs to show how often an open was tried.
// Recorders placed in the frame's neighbours capture what the finishing steps send to other
// windows.
class OpenImageTest : public imagewindow_test::ImageWindowTestBase {
protected:
    // A plain open as the File menu asks for it.
    static shell::OpenImageRequest plainRequest(const QString& path)
    {
        shell::OpenImageRequest request;
        request.imagePath = path;
        return request;
    }

    int childCount() const
    {
        // Qt destroys an object released with deleteLater only when its DeferredDelete event is
        // delivered. Delivering the pending ones for every receiver first keeps a subwindow that
        // is already on its way out from being counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(frame->mdiArea()->subWindowList().size());
    }

    // A login answer: the user types and presses OK, or Cancel when `user` is null.
    static std::function<void(QDialog&)> login(const char* user, const char* password = "")
    {
        // The lambda copies the two pointers, not the text behind them, so the strings must live
        // until the queued answer has run. String literals do.
        return [user, password](QDialog& d) {
            // The cast is to a reference, so a dialog of another type throws std::bad_cast here
            // instead of being answered as if it were the login.
            auto& dialog = dynamic_cast<shell::LoginDialog&>(d);
            if (!user) {
                QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
                return;
            }
            dialog.txtUsername->setText(QString::fromLatin1(user));
            dialog.txtPassword->setText(QString::fromLatin1(password));
            QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        };
    }

    // A server holding one slide that asks for alice's login.
    // Served behind a login.
    QString serveSlide(fixture::FakeImageServer& server)
    {
        // The qualified name is needed: this function hides the base's function of the same name,
        // and a plain call would call itself without end.
        const QString url = FrameTest::serveSlide(server);
        server.requireCredentials("alice", "secret");
        return url;
    }

    // How many requests one refused open of `url` makes.
    int requestsPerOpen(fixture::FakeImageServer& server, const QString& url)
    {
        // The log is emptied before the probe and again after it, so the result counts the probe's
        // requests alone and the calling test starts from zero. The probe is a bare control with
        // no credentials, so it makes one refused attempt without the login loop around it.
        server.clearRequests();
        pindral::CPindric probe;
        probe.setSuppressErrorMsgs(true);
        EXPECT_FALSE(probe.OpenImage(url));
        EXPECT_EQ(probe.ErrorCode(), 121);
        const int n = int(server.requests().size());
        server.clearRequests();
        return n;
    }
};

// Follows one local slide from the command line to the finished window and checks the traces it
// leaves: event, tag, caption, rights, counters, zoom and film-strip tile.
TEST_F(OpenImageTest, LocalSlideThroughTheCommandLine)
{
    const QString path = writeSlide();
    shell::ShellContext context = frame->shellContext();
    shell::ProcessCommandLine(context, path);

    ASSERT_EQ(childCount(), 1);
    auto* window = qobject_cast<ImageWindow*>(frame->mdiArea()->subWindowList().front()->widget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(countEvents(QStringLiteral("SlideAdded")), 1);
    EXPECT_EQ(window->Tag, path);
    EXPECT_EQ(window->imageNum, 1);
    EXPECT_EQ(window->Caption(), QStringLiteral("slide.tif"));
    // No server states any rights for a local file, and the window then has all four.
    EXPECT_TRUE(window->bCanRunAnalysis && window->bCanSaveAnnotations && window->bCanSaveMacro &&
                window->bCanViewLabel);
    EXPECT_TRUE(window->subWindow()->isMaximized());
    EXPECT_TRUE(window->bInitialized);
    EXPECT_EQ(shell.ImagesOpened, 1);
    // The busy count must be back at zero once the opening has returned; the login test sees it at
    // 1 while the dialog is up.
    EXPECT_EQ(shell.BusyCount, 0);
    EXPECT_FALSE(frame->state.ServerImageSeen);
    // Zoomed to fit (InitialMag 0).
    EXPECT_NEAR(window->control().zoom(), window->control().CalcFitZoom().toDouble(), 1e-6);
    // A film-strip tile named by the caption.
    ASSERT_EQ(frame->filmStrip().itemCount(), 1);
    // The strip counts its items from 1. Window and tile refer to each other, the tile through its
    // tag and the window through fsi, and both directions are checked.
    EXPECT_EQ(frame->filmStrip().item(1)->tag(), window);
    EXPECT_EQ(window->fsi, frame->filmStrip().item(1));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(OpenImageTest, InitialMagBecomesTheZoomAndIsWrittenBack)
{
    // Large enough that 40 % is more than the fit zoom.
    fixture::SlidePlan plan;
    plan.width = 4096;
    plan.height = 3072;
    plan.levels = 4;
    // The option is in percent and the zoom is a factor, so 40 becomes 40 / 100 = 0.4.
    frame->options.InitialMag = 40;
    // The request needs a variable of its own because the opening changes it: the zoom that was
    // used is read back from it below.
    shell::OpenImageRequest request = plainRequest(writeSlide("large.tif", plan));
    ImageWindow* window = OpenImageWindow(*frame, request);
    ASSERT_NE(window, nullptr);
    EXPECT_DOUBLE_EQ(request.zoom, 0.4);
    // The control holds its zoom in single precision, so it is compared with 0.4f, while the
    // request's double is compared with 0.4.
    EXPECT_FLOAT_EQ(window->control().zoom(), 0.4f);
}

TEST_F(OpenImageTest, FirstViewCentreNeedsBothCoordinates)
{
    const QString path = writeSlide();
    shell::OpenImageRequest centred = plainRequest(path);
    centred.centerX = 500;
    centred.centerY = 400;
    centred.zoom = 1;
    ImageWindow* a = OpenImageWindow(*frame, centred);
    ASSERT_NE(a, nullptr);
    // The view's left edge plus half its width is the centre. At zoom 1 a view pixel is an image
    // pixel, so no scaling is needed, and the tolerance of one pixel covers rounding to whole
    // positions.
    EXPECT_NEAR(a->control().viewX() + a->control().ViewWidth() / 2.0, 500, 1.0);
    EXPECT_NEAR(a->control().viewY() + a->control().ViewHeight() / 2.0, 400, 1.0);

    shell::OpenImageRequest half = plainRequest(path);
    // A coordinate of -1 counts as not given. The valid 500 beside it must then be ignored as
    // well, which shows in this view starting exactly where the view of a request without any
    // centre starts.
    half.centerX = -1;
    half.centerY = 500;
    half.zoom = 1;
    shell::OpenImageRequest none = plainRequest(path);
    none.zoom = 1;
    ImageWindow* b = OpenImageWindow(*frame, half);
    ImageWindow* c = OpenImageWindow(*frame, none);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(b->control().viewX(), c->control().viewX());
    EXPECT_EQ(b->control().viewY(), c->control().viewY());
    // The earlier windows are still open, and the third one opened in this frame gets number 3.
    EXPECT_EQ(c->imageNum, 3);
}

TEST_F(OpenImageTest, CaptionRules)
{
    fixture::SlidePlan plan;
    // The scanner's name in the description decides the kind of image, which the caption gives
    // after the title.
    plan.description = "Scanned by Tessaron";
    const QString path = writeSlide("kind.tif", plan);

    shell::OpenImageRequest titled = plainRequest(path);
    // Carriage return and line feed are replaced one by one, so the pair leaves two spaces between
    // "Case" and "12".
    titled.title = QStringLiteral("Case\r\n12");
    ImageWindow* a = OpenImageWindow(*frame, titled);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Caption(), QStringLiteral("Case  12 - Tessaron image"));

    // The label is switched on in the options so that its absence below can come only from the
    // request's noInfo.
    frame->options.LabelImage = true;
    shell::OpenImageRequest hidden = plainRequest(path);
    hidden.noInfo = true;
    ImageWindow* b = OpenImageWindow(*frame, hidden);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Caption(), QStringLiteral("No Image Information - Tessaron image"));
    EXPECT_TRUE(b->NoInfo);
    EXPECT_FALSE(b->control().LabelVisible());

    // The name starts after the last separator of either kind: "/a/b\\c.tif" gives "c.tif",
    // although the last slash stands before "b". An unknown kind adds no suffix.
    EXPECT_EQ(imagewindow::ImageWindowCaption(false, {}, QStringLiteral("/a/b\\c.tif"), QStringLiteral("Unknown (TIF)")),
              QStringLiteral("c.tif"));
    EXPECT_EQ(imagewindow::ImageWindowCaption(false, QStringLiteral("T"), {}, QStringLiteral("Mirax")),
              QStringLiteral("T - Mirax image"));
}

// An empty title is an input and an output: after the opening the request carries the title the
// control read from the image.
TEST_F(OpenImageTest, EmptyTitleIsFilledFromTheImage)
{
    shell::OpenImageRequest request = plainRequest(writeSlide());
    ImageWindow* window = OpenImageWindow(*frame, request);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(request.title, window->control().ImageTitle());
}

// Checks the message text for single codes and for groups of codes. The comparisons respect letter
// case, so "File" and "file" at the start are different texts here.
TEST_F(OpenImageTest, FailureTextsByCode)
{
    const QString p = QStringLiteral("p");
    EXPECT_EQ(imagewindow::OpenFailureText(104, p, QStringLiteral("x")), QStringLiteral("File p could not be found (104)"));
    EXPECT_EQ(imagewindow::OpenFailureText(101, p, QStringLiteral("x")), QStringLiteral("file p has an invalid format (101)"));
    // Code 126 adds the reader's own message in a block below the sentence, whereas the texts for
    // 104 and 101 above leave the "x" out.
    EXPECT_EQ(imagewindow::OpenFailureText(126, p, QStringLiteral("x")),
              QStringLiteral("File p compression format is not supported (126)\r\n\r\nError Message: \r\nx"));
    EXPECT_EQ(imagewindow::OpenFailureText(999, p, QStringLiteral("boom")),
              QStringLiteral("File p open failed, errorCode = 999\r\n\r\nError Message: \r\nboom"));
    // The failing code is streamed into the assertion, since a loop would otherwise not show which
    // one broke.
    for (int code : {102, 103, 132, 133, 160, 161, 162, 163, 171, 175})
        EXPECT_TRUE(imagewindow::OpenFailureText(code, p, {}).startsWith(QStringLiteral("file p has"))) << code;
    for (int code : {105, 106, 107, 114, 134, 170, 172, 173, 176, 177})
        EXPECT_TRUE(imagewindow::OpenFailureText(code, p, {}).contains(QStringLiteral("could not be found"))) << code;
    EXPECT_TRUE(imagewindow::OpenFailureText(127, p, {}).contains(QStringLiteral("compression format")));
    // 121 has no sentence of its own and falls into the general layout that names the number, as
    // 999 does above.
    EXPECT_TRUE(imagewindow::OpenFailureText(121, p, {}).contains(QStringLiteral("open failed, errorCode = 121")));
}

// A failed open must undo its window completely: no child window, no tile, no SlideAdded event,
// and the window count back at zero.
TEST_F(OpenImageTest, MissingFileClosesTheWindowAndSaysWhy)
{
    const QString missing = QString::fromStdString(env.path("missing.tif").string());
    shell::OpenImageRequest request = plainRequest(missing);
    EXPECT_EQ(OpenImageWindow(*frame, request), nullptr);
    EXPECT_EQ(childCount(), 0);
    EXPECT_EQ(frame->state.gImageWindowCount, 0);
    EXPECT_EQ(shell.BusyCount, 0);
    // This counter goes up for the attempt, not for the success, so it stands at 1 although
    // nothing was opened.
    EXPECT_EQ(shell.ImagesOpened, 1);
    EXPECT_EQ(countEvents(QStringLiteral("SlideAdded")), 0);
    EXPECT_EQ(frame->filmStrip().itemCount(), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const ui::MessageBoxRequest& box = dialogs.messages()[0];
    EXPECT_EQ(box.title, QStringLiteral("Lucivue"));
    EXPECT_EQ(box.icon, ui::MsgIcon::Critical);
    EXPECT_EQ(box.buttons, ui::MsgButtons::Ok);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("File ") + missing)) << box.text.toStdString();
}

TEST_F(OpenImageTest, OpenErrorsNameTheReadersReason)
{
    const QString slide = writeSlide("whole.tif");
    const std::optional<std::string> whole = fixture::readFile(slide.toStdString());
    // The size is checked so that the copy of 4096 bytes below really loses more than half of the
    // file.
    ASSERT_TRUE(whole && whole->size() > 8192);
    // This reference points into the optional, which therefore has to stay alive and unchanged for
    // the rest of the test.
    const std::string& bytes = *whole;
    struct Case {
        const char* name;
        std::string content;
        const char* reason; // found in the message, letter case aside
    } cases[] = {
        {"empty.tif", std::string(), "file is empty"},
        {"notes.tif", "These are my notes, not a slide.\n", "neither a TIFF file"},
        // A copy cut short: the header points past the end, where the directories were.
        {"cut.tif", bytes.substr(0, 4096), "the file is cut short or damaged"},
        // A photograph saved under a slide's name.
        {"photo.tif", fixture::encodeJpeg(fixture::Image::generate(64, 48, fixture::macroPixel)),
         "the file holds a JPEG picture, not a TIFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages of the previous case are dropped, so the count of exactly one below belongs to
        // this file.
        dialogs.clear();
        const auto path = env.path(c.name);
        ASSERT_TRUE(fixture::writeFile(path, c.content));
        shell::OpenImageRequest request = plainRequest(QString::fromStdString(path.string()));
        EXPECT_EQ(OpenImageWindow(*frame, request), nullptr);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const ui::MessageBoxRequest& box = dialogs.messages()[0];
        EXPECT_EQ(box.icon, ui::MsgIcon::Critical);
        // Letter case is ignored because the reason may begin a sentence in the message while the
        // table writes it in small letters.
        EXPECT_TRUE(box.text.contains(QLatin1String(c.reason), Qt::CaseInsensitive)) << box.text.toStdString();
        // The box's own layout with its code, then the path once and the reason in words.
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("File %1 open failed, errorCode = 100\r\n\r\nError Message: \r\n")
                                            .arg(QString::fromStdString(path.string()))))
            << box.text.toStdString();
        EXPECT_EQ(box.text.count(QString::fromStdString(path.string())), 1) << box.text.toStdString();
        // These pieces belong to the reader's internal report. The box gives its code once in its
        // own layout, so numbers in brackets and technical terms must not appear a second time in
        // the reason.
        for (const char* token : {"cKov:", "error=0", "(100)", "(0)", "magic number", "offset"})
            EXPECT_FALSE(box.text.contains(QLatin1String(token))) << box.text.toStdString();
    }
}

TEST_F(OpenImageTest, CommandLinePiecesAreOnePathThatTheErrorNamesOnceWithItsReasonOnce)
{
    // Two slides that exist, given as two pieces: they form the one path "<a> <b>".
    const QString first = writeSlide("big.tif");
    const QString second = writeSlide("crop.tif");
    shell::ShellContext context = frame->shellContext();
    // The switch comes first and the rest of the line is taken as one path, including the space
    // between the two names. No file has that joined name, so the open fails although each slide
    // exists.
    shell::ProcessCommandLine(context, QStringLiteral("/L ") + first + u' ' + second);
    EXPECT_EQ(childCount(), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString text = dialogs.messages()[0].text;
    const QString tried = first + u' ' + second;
    EXPECT_TRUE(text.startsWith(QStringLiteral("File ") + tried + QStringLiteral(" open failed, errorCode = 100")))
        << text.toStdString();
    // The joined path contains the first name once, so finding that name once in the whole text
    // proves that the path was not repeated within the reason.
    EXPECT_EQ(text.count(first), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("No such file or directory")), 1) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("(100)"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("(0)"))) << text.toStdString();
}

TEST_F(OpenImageTest, RecentFilesHoldWholePathsAndTellALocalAndAServerSlideOfOneNameApart)
{
    const QString local = writeSlide("big.tif");
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    std::string error;
    ASSERT_TRUE(server.addSlide("/big.tif", local.toStdString(), &error)) << error;
    const QString url = QString::fromStdString(server.location("/big.tif"));

    // A relative path, as typed in a terminal in the slide's folder.
    const QString before = QDir::currentPath();
    // The current directory belongs to the whole process. It is changed for this one command line
    // and put back right after it, before the server's slide is opened.
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(local).absolutePath()));
    shell::ShellContext context = frame->shellContext();
    shell::ProcessCommandLine(context, QStringLiteral("big.tif"));
    QDir::setCurrent(before);
    shell::ProcessCommandLine(context, url);
    ASSERT_EQ(childCount(), 2) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text.toStdString());

    const QList<shell::RecentFileItem> items = shell::RecentFilesMenuItems(frame->settings());
    // The list runs from newest to oldest: the server's slide, opened last, is item 0 and the
    // local one is item 1.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(QFileInfo(items[1].tag).isAbsolute(), true) << items[1].tag.toStdString();
    // Canonical paths are compared because a path built from the current directory can differ in
    // spelling from the one the test wrote, for instance where a folder is a symbolic link.
    EXPECT_EQ(QFileInfo(items[1].tag).canonicalFilePath(), QFileInfo(local).canonicalFilePath());
    // The first three characters are left out, so a difference in the entries' leading characters
    // alone cannot pass for two distinguishable names.
    EXPECT_NE(items[0].caption.mid(3), items[1].caption.mid(3))
        << items[0].caption.toStdString() << " / " << items[1].caption.toStdString();
    // The server's slide is kept by its whole address, not by its path on the server alone.
    EXPECT_EQ(items[0].tag, url);

    // Each film-strip tile reads its window's caption, the server's one included, also after
    // the strip is rebuilt and after Keep Open.
    const std::vector<ImageWindow*> open = frame->loadedImageWindows();
    ASSERT_EQ(open.size(), 2u);
    auto tileText = [](ImageWindow* window) {
        return dynamic_cast<mainframe::FilmStripItem*>(window->fsi)->DescriptionText();
    };
    for (ImageWindow* window : open)
        EXPECT_EQ(tileText(window), window->Caption());
    shell::RebuildFilmStrip(*frame);
    for (ImageWindow* window : open) {
        EXPECT_EQ(tileText(window), window->Caption());
        // A colon in the tile would mean that part of the server's address was shown instead of
        // the slide's name.
        EXPECT_FALSE(tileText(window).contains(u':')) << tileText(window).toStdString();
    }
    // The order of the loaded windows is not relied on; the served one is found by its tag.
    ImageWindow* served = open[1]->Tag == url ? open[1] : open[0];
    // The menu command acts on the active window, so the served one has to be made active before
    // the trigger.
    frame->mdiArea()->setActiveSubWindow(served->subWindow());
    frame->menuItem(QStringLiteral("mnuImagePinned"))->trigger();
    EXPECT_TRUE(served->Pinned);
    EXPECT_EQ(tileText(served), served->Caption());
    // A pinned window's caption ends in an asterisk, and the tile has to follow that change.
    EXPECT_TRUE(tileText(served).endsWith(u'*'));

    // After an exit and a start, File > the server's entry opens the server's slide again.
    frame->close();
    // The old frame has to be gone before the new one is made. The window pointers gathered above
    // die with it, which is why the reopened window is looked up afresh below.
    frame.reset();
    makeFrame();
    dialogs.clear();
    QAction* entry = frame->menuItem(QStringLiteral("mnuFileMRU_0"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->text().endsWith(QStringLiteral("big.tif"))) << entry->text().toStdString();
    entry->trigger();
    ASSERT_EQ(frame->loadedImageWindows().size(), 1u)
        << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text.toStdString());
    ImageWindow* reopened = frame->loadedImageWindows().front();
    EXPECT_EQ(reopened->Tag, url);
    EXPECT_FALSE(reopened->control().QuenmarName().isEmpty());
    // Opening from the menu keeps the entry at the top with its whole address, so the next start
    // could use it again.
    EXPECT_EQ(shell::RecentFilesMenuItems(frame->settings()).value(0).tag, url);
}

TEST_F(OpenImageTest, FailureMessageShowsThePathWithoutItsAccessToken)
{
    // The token is a folder of its own in the path. The message must leave out that whole segment:
    // "<dir>/@@.../missing.tif" is shown as "<dir>/missing.tif".
    const QString missing = QString::fromStdString(env.path("@@SECRET").string()) + QStringLiteral("/missing.tif");
    shell::OpenImageRequest request = plainRequest(missing);
    EXPECT_EQ(OpenImageWindow(*frame, request), nullptr);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString text = dialogs.messages()[0].text;
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(env.path("missing.tif").string()))) << text.toStdString();
}

TEST_F(OpenImageTest, DataUrlGoesBehindThePathForTheControlOnly)
{
    const QString path = writeSlide();
    shell::OpenImageRequest request = plainRequest(path);
    // The data location arrives percent-encoded; %3A is decoded to a colon and %2F to a slash, and
    // the decoded form is written back into the request.
    request.dataUrl = QStringLiteral("//data.example.org%3A81%2Fd");
    ImageWindow* window = OpenImageWindow(*frame, request);
    EXPECT_EQ(request.dataUrl, QStringLiteral("//data.example.org:81/d"));
    // The request's path is changed too: path, a bar, then the data location. Code that needs the
    // bare path after the opening has to take it from the window's Tag.
    EXPECT_EQ(request.imagePath, path + QStringLiteral("|//data.example.org:81/d"));
    // The control takes the data location behind the path; the window keeps them apart.
    ASSERT_NE(window, nullptr) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text.toStdString());
    EXPECT_EQ(window->Tag, path);
    EXPECT_EQ(window->DataURL, request.dataUrl);
    EXPECT_EQ(window->Caption(), QStringLiteral("slide.tif"));
}

TEST_F(OpenImageTest, ViewingModeSwitchesTheToolbarOnlyForTheFirstImage)
{
    const QString path = writeSlide();
    const QString set = QStringLiteral("<WMX><ViewingMode>1</ViewingMode><Image><URL>x</URL></Image></WMX>");
    shell::OpenImageRequest first = plainRequest(path);
    first.imageSetXml = set;
    ASSERT_NE(OpenImageWindow(*frame, first), nullptr);
    EXPECT_EQ(shell.ToolbarMode, 1);

    // The mode is set back by hand, so a second switch would be seen. The first window is still
    // open, which makes the next image no longer the first.
    shell.ToolbarMode = 0;
    shell::OpenImageRequest second = plainRequest(path);
    second.imageSetXml = set;
    ImageWindow* window = OpenImageWindow(*frame, second);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shell.ToolbarMode, 0);
    // The image set is kept with the window even when its viewing mode was not applied.
    EXPECT_EQ(window->pluginWMXXML, set);
}

TEST_F(OpenImageTest, LoginCancelledEndsSilently)
{
    fixture::FakeImageServer server;
    const QString url = serveSlide(server);
    // The starting values are the opposite of what is expected, so the test also fails if the
    // dialog handler never runs.
    int busyInside = -1;
    bool showingInside = false;
    QString progressCaption;
    bool hourglass = true;
    // The handler runs inside the OpenImageWindow call below, while the loop waits for an answer.
    // That is the one moment when the busy count, the progress box and the pointer can be seen in
    // their state during the login.
    dialogs.queueDialog([&](QDialog& d) {
        busyInside = shell.BusyCount;
        showingInside = shell.LoginShowing;
        hourglass = QApplication::overrideCursor() != nullptr;
        // The progress box is not reachable through the frame here, so it is searched for by
        // object name among the visible top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("frmOpenProgress") && w->isVisible())
                progressCaption = w->windowTitle();
        }
        EXPECT_EQ(dynamic_cast<shell::LoginDialog&>(d).lblMessage->text(),
                  QStringLiteral("You must login in order to access this image"));
        // Builds the cancelling answer and applies it to this dialog at once.
        login(nullptr)(d);
    });
    shell::OpenImageRequest request = plainRequest(url);
    EXPECT_EQ(OpenImageWindow(*frame, request), nullptr);
    EXPECT_EQ(busyInside, 1);
    EXPECT_TRUE(showingInside);
    EXPECT_FALSE(hourglass); // the default pointer while the user is asked
    EXPECT_EQ(progressCaption, QStringLiteral("Opening ") + url + QStringLiteral("..."));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dialogs.dialogsShown().size(), 1u);
    // This flag outlives the call: while it is set, later failures show no message, and a
    // confirmed login clears it.
    EXPECT_TRUE(shell.LoginAbandoned);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(childCount(), 0);
    EXPECT_EQ(shell.BusyCount, 0);

    // Until a login is confirmed, failing opens say nothing.
    shell::OpenImageRequest missing = plainRequest(QString::fromStdString(env.path("missing.tif").string()));
    EXPECT_EQ(OpenImageWindow(*frame, missing), nullptr);
    EXPECT_TRUE(dialogs.messages().empty());

    // A confirmed login ends that.
    dialogs.queueDialog(login("alice", "secret"));
    shell::OpenImageRequest again = plainRequest(url);
    ImageWindow* window = OpenImageWindow(*frame, again);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(shell.LoginAbandoned);
    EXPECT_TRUE(frame->state.ServerImageSeen);
    // The same missing file as before now brings its message, which shows that the silence came
    // from the abandoned login and not from the file.
    EXPECT_EQ(OpenImageWindow(*frame, missing), nullptr);
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

// Three wrong passwords end the loop in the same state as a cancel: flag set, no message, no
// window.
TEST_F(OpenImageTest, ThreeRefusedLoginsThenTheUserHasGivenUp)
{
    fixture::FakeImageServer server;
    const QString url = serveSlide(server);
    // One refused open can take several requests, so the number is measured first and used as the
    // unit for the count below.
    const int perOpen = requestsPerOpen(server, url);
    ASSERT_GT(perOpen, 0);
    for (int i = 0; i < 4; ++i) // a fourth would be one too many
        dialogs.queueDialog(login("alice", "wrong"));

    shell::OpenImageRequest request = plainRequest(url);
    EXPECT_EQ(OpenImageWindow(*frame, request), nullptr);
    EXPECT_EQ(dialogs.dialogsShown().size(), 3u);
    // One attempt without a login comes before the three with a wrong password. If a refused open
    // takes 2 requests, that makes 4 * 2 = 8.
    EXPECT_EQ(int(server.requests().size()), 4 * perOpen);
    EXPECT_TRUE(shell.LoginAbandoned);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(childCount(), 0);
    EXPECT_EQ(shell.BusyCount, 0);
}

TEST_F(OpenImageTest, SecondLoginOpensAndBindsTheSessionToken)
{
    fixture::FakeImageServer server;
    const QString url = serveSlide(server);
    // The rights are given as 0 and 1 in mixed order, so a flag taken from the wrong entry shows
    // up in the four checks below.
    server.setUserRights(std::string("SaveAnnotations=0 SaveMacro=1 RunAnalysis=0 ViewLabel=1"));
    dialogs.queueDialog(login("alice", "wrong"));
    // The blanks around the name are typed on purpose: the session's user must come out trimmed as
    // "alice".
    dialogs.queueDialog(login(" alice ", "secret"));

    shell::OpenImageRequest request = plainRequest(url);
    ImageWindow* window = OpenImageWindow(*frame, request);
    ASSERT_NE(window, nullptr) << window;
    EXPECT_EQ(dialogs.dialogsShown().size(), 2u);
    EXPECT_FALSE(shell.LoginAbandoned);
    EXPECT_EQ(shell.SessionUserId, QStringLiteral("alice"));
    // The token the control now holds belongs to this server alone.
    EXPECT_FALSE(shell.SessionAuthToken.isEmpty());
    EXPECT_EQ(shell.SessionAuthToken.forLocation(url), window->control().Password());
    EXPECT_TRUE(shell.SessionAuthToken.forLocation(QStringLiteral("//elsewhere.example.org/x.tif")).isEmpty());
    EXPECT_TRUE(window->control().EnableAuthEvent());
    EXPECT_FALSE(window->bCanRunAnalysis);
    EXPECT_FALSE(window->bCanSaveAnnotations);
    EXPECT_TRUE(window->bCanSaveMacro);
    EXPECT_TRUE(window->bCanViewLabel);
    // The refused attempts before the successful one must not announce the slide, so there is a
    // single event.
    EXPECT_EQ(countEvents(QStringLiteral("SlideAdded")), 1);

    // The next image of that server opens with the session's token, without a dialog.
    shell::OpenImageRequest next = plainRequest(url);
    ASSERT_NE(OpenImageWindow(*frame, next), nullptr);
    // The count is still the two dialogs of the first opening.
    EXPECT_EQ(dialogs.dialogsShown().size(), 2u);
}

// Recording stand-ins for the windows and objects the finishing steps reach.
struct FinishCalls {
    std::vector<QString> summary;
    int synchronized = 0;
    int added = 0;
    // One recorded insert message. The entries are built by position in SendInsertImage, so the
    // order of these fields must stay the same as the order of the values there.
    struct Insert {
        QString path;
        int32_t x = 0;
        int32_t y = 0;
        double zoom = 0;
        QString userId;
        QString password;
    };
    std::vector<Insert> inserts;
};

class VisibleSummary : public imagewindow::SummaryAnnotationsApi {
public:
    // The frame owns this object once it is placed in its neighbours, so the record is kept
    // outside, where the test can still read it.
    explicit VisibleSummary(FinishCalls& calls) : calls_(calls) {}
    bool isVisible() const override { return true; }
    void LoadMacros(bool selectDefault) override
    {
        // The argument is recorded as a digit behind the name, so one string comparison checks the
        // call, its argument and its place in the order.
        calls_.summary.push_back(QStringLiteral("LoadMacros:") + (selectDefault ? u'1' : u'0'));
    }
    void UpdateForm() override { calls_.summary.push_back(QStringLiteral("UpdateForm")); }

private:
    FinishCalls& calls_;
};

class RecordingTandrel : public imagewindow::SyncObjectApi {
public:
    explicit RecordingTandrel(FinishCalls& calls) : calls_(calls) {}
    // The counter goes up before it is returned, so the first image gets index 1 and the index
    // equals the number of images added.
    com::Result<int32_t> AddImage(const QImage&, double, double) override { return {com::S_OK, ++calls_.added}; }
    void Synchronize() override { ++calls_.synchronized; }

private:
    FinishCalls& calls_;
};

class LeadingConference : public imagewindow::ConferenceWindowApi {
public:
    explicit LeadingConference(FinishCalls& calls) : calls_(calls) {}
    bool isLoaded() const override { return true; }
    // The conference test expects the marker to be visible in the opened window under this answer.
    bool showMouse() const override { return true; }
    void SendInsertImage(const QString& path, int32_t x, int32_t y, double zoom, int32_t, int32_t, const QString&,
                         const QString& userId, const QString& password, double) override
    {
        // Keeps the values the test compares; the unnamed parameters are dropped.
        calls_.inserts.push_back({path, x, y, zoom, userId, password});
    }

private:
    FinishCalls& calls_;
};

TEST_F(OpenImageTest, AnnotationFileIsLoadedWithItsFirstLayerSelected)
{
    const QString file = QString::fromStdString(env.path("marks.xml").string());
    {
        // The document that writes the file lives in this inner block and is gone before the slide
        // is opened, so the layer found later must have come from the file.
        annotations::CAnnotations layers;
        com::Ptr<annotations::CAnnotation> layer = layers.AddNew().value;
        ASSERT_TRUE(layer);
        com::Ptr<annotations::CRegion> region = layer->Regions()->AddNew().value;
        region->AddVertex(10, 20);
        region->AddVertex(300, 200);
        ASSERT_EQ(layers.SaveAnnotationsFile(file), 1);
    }
    shell::OpenImageRequest request = plainRequest(writeSlide());
    request.annotationFile = file;
    ImageWindow* window = OpenImageWindow(*frame, request);
    ASSERT_NE(window, nullptr);
    const com::Ptr<annotations::CAnnotations> layers = window->control().annotations();
    ASSERT_EQ(layers->Count(), 1);
    // Layers are counted from 1, so Item(1) is the first one.
    EXPECT_EQ(layers->SelectedAnnotation(), layers->Item(1).value);
    // Loading and selecting must not count as a change by the user.
    EXPECT_EQ(layers->Dirty(), 0);
}

TEST_F(OpenImageTest, SummarySynchronisationAndFinishingOrder)
{
    FinishCalls calls;
    // The recorders have to be in place before the opening, since the finishing steps run inside
    // it.
    frame->neighbours.summary = std::make_unique<VisibleSummary>(calls);
    frame->neighbours.tandrel = std::make_unique<RecordingTandrel>(calls);
    frame->state.gSyncMode = 2;
    fixture::SlidePlan plan;
    // The slide gets a thumbnail because the synchronising object is given a picture when an image
    // is added.
    plan.thumbnail = fixture::PicturePlan{128, 96};
    shell::OpenImageRequest request = plainRequest(writeSlide("thumb.tif", plan));
    ImageWindow* window = OpenImageWindow(*frame, request);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(calls.added, 1);
    EXPECT_EQ(calls.synchronized, 1);
    // Further calls may follow; the first two are fixed, with the macros loaded before the form is
    // updated. The size is asserted first because both are read by index.
    ASSERT_GE(calls.summary.size(), 2u);
    EXPECT_EQ(calls.summary[0], QStringLiteral("LoadMacros:0"));
    EXPECT_EQ(calls.summary[1], QStringLiteral("UpdateForm"));
    EXPECT_TRUE(window->bInitialized);
    // The streamed part is evaluated only if the check fails, and then the list has a first
    // message to read.
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages()[0].text.toStdString();
}

TEST_F(OpenImageTest, ConferenceLeaderSendsServerImagesOnly)
{
    FinishCalls calls;
    frame->neighbours.conference = std::make_unique<LeadingConference>(calls);
    frame->state.gConferenceLeader = true;
    // An instance of its own counts no image as local (the fake server is on 127.0.0.1).
    shell.AllowMultipleInstances = true;

    fixture::FakeImageServer server;
    const QString url = serveSlide(server);
    dialogs.queueDialog(login("alice", "secret"));
    shell::OpenImageRequest request = plainRequest(url);
    request.zoom = 0.5;
    ImageWindow* window = OpenImageWindow(*frame, request);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(calls.inserts.size(), 1u);
    const FinishCalls::Insert& sent = calls.inserts[0];
    pindral::CPindric& control = window->control();
    EXPECT_EQ(sent.path, url);
    // The message carries the centre of the view in whole pixels, hence the tolerance of half a
    // pixel: a view starting at 10 and 101 wide has its centre at 60.5, sent as 60 or 61.
    EXPECT_NEAR(sent.x, control.viewX() + control.ViewWidth() / 2.0, 0.5);
    EXPECT_NEAR(sent.y, control.viewY() + control.ViewHeight() / 2.0, 0.5);
    EXPECT_DOUBLE_EQ(sent.zoom, double(control.zoom()));
    EXPECT_EQ(sent.userId, QStringLiteral("alice"));
    EXPECT_EQ(sent.password, control.Password());
    // What goes to the other participants is the token the control received for the login, not the
    // password the user typed.
    EXPECT_NE(sent.password, QStringLiteral("secret"));
    EXPECT_GT(window->QmrImageIndex, 0);
    EXPECT_TRUE(control.MarkerVisible());

    // A local slide stays with this participant.
    shell.AllowMultipleInstances = false;
    shell::OpenImageRequest local = plainRequest(writeSlide());
    ASSERT_NE(OpenImageWindow(*frame, local), nullptr);
    // The count is still the one from the server's slide, so the local open sent nothing.
    EXPECT_EQ(calls.inserts.size(), 1u);
}

TEST_F(OpenImageTest, TokenOfTheUrlServesLaterImagesOfThatServer)
{
    fixture::FakeImageServer server;
    const QString url = serveSlide(server);
    server.acceptToken("t0k3n");
    // The server serves the slide under its token path as well.
    std::string error;
    ASSERT_TRUE(server.addSlide("/@@t0k3n/slides/a.tif", env.path("served.tif"), &error)) << error;
    const QString withToken = QString::fromStdString(server.location("/@@t0k3n/slides/a.tif"));

    shell::OpenImageRequest first = plainRequest(withToken);
    ASSERT_NE(OpenImageWindow(*frame, first), nullptr)
        << dialogs.dialogsShown().size() << " "
        << (dialogs.messages().empty() ? std::string() : dialogs.messages()[0].text.toStdString());
    // The session keeps the token in the form it had in the path, with the slash and the marks in
    // front, while the control's Password below is the bare token.
    EXPECT_EQ(shell.SessionAuthToken.text(), QStringLiteral("/@@t0k3n"));
    EXPECT_EQ(shell.SessionAuthToken.forLocation(url), QStringLiteral("/@@t0k3n"));

    // The plain URL of the same server opens with the token, no login asked.
    shell::OpenImageRequest second = plainRequest(url);
    ImageWindow* window = OpenImageWindow(*frame, second);
    ASSERT_NE(window, nullptr);
    // The list covers both openings, so neither the address with the token nor the plain one asked
    // for a login.
    EXPECT_TRUE(dialogs.dialogsShown().empty());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(window->control().Password(), QStringLiteral("t0k3n"));
}

TEST_F(OpenImageTest, ProgressBoxIsCentredOnTheFrame)
{
    // The odd width checks the halving in whole numbers: 1001 / 2 is 500 and 386 / 2 is 193, so x
    // = 100 + 500 - 193 = 407. For y it is 50 + 400 - 26 = 424.
    EXPECT_EQ(imagewindow::OpenProgress::centredPosition(QRect(100, 50, 1001, 800), QSize(386, 52)),
              QPoint(100 + 500 - 193, 50 + 400 - 26));
    imagewindow::OpenProgress box(frame.get());
    EXPECT_EQ(box.objectName(), QStringLiteral("frmOpenProgress"));
    EXPECT_TRUE(box.windowFlags() & Qt::Tool);
    EXPECT_EQ(box.aniBusy->maximum(), 0); // a looping busy indicator
}

TEST_F(OpenImageTest, ImageInformationWindowClosesWhenAnOpeningStarts)
{
    QWidget info;
    // A plain widget is enough here: with this object name and the shell's flag set, the opening
    // treats it as the information window and closes it.
    info.setObjectName(QStringLiteral("frmInfo"));
    info.show();
    shell.InfoWindowOpen = true;
    shell::OpenImageRequest request = plainRequest(writeSlide());
    ASSERT_NE(OpenImageWindow(*frame, request), nullptr);
    EXPECT_FALSE(info.isVisible());
}

} // namespace
