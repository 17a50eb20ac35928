// The mail snapshot window on the real main frame, mailing to the fake mail server: the current
// view or the regions of the selected layer with the map first, the mail text, the size
// estimates, the remembered addresses, the refusals, and no snapshot file left behind.
#include <array>
#include <filesystem>
#include <functional>
#include <set>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QTabWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "../FrameFixture.h"
#include "adjust/AdjustWindowsHost.h"
#include "adjust/FuseWindow.h"
#include "mainframe/OptionsDialog.h"
#include "remote/MailSnapshotWindow.h"
#include "shell/ShellUtils.h"
#include "testing/FakeSmtpServer.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace fs = std::filesystem;

namespace {

// Collects the full path of each entry under the program's temp folder, subfolders included. The
// tests take it before and after a mailing and compare the two sets, so a file or folder left
// behind shows up as a difference, whatever order the file system lists things in.
std::set<std::string> tempEntries()
{
    std::set<std::string> names;
    // With an error code the iterator of a folder that cannot be opened is simply the end
    // iterator, so the result is an empty set and no exception.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(shell::GetTempFolder().toStdString(), ec))
        names.insert(entry.path().string());
    return names;
}

// Fixture for the window tests: each one starts with a main frame, opens a slide, points the
// options at a mail server, adds layers if it needs them, and then works the window from inside a
// handler passed to runWindow. What the user was told is read from dialogs, what was mailed from
// the fake server.
class MailSnapshotTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since makeFrame builds on what it prepares.
        fixture::FrameTest::SetUp();
        makeFrame();
    }

    pindral::CPindric& openAndSettle(const fixture::SlidePlan& plan = {})
    {
        // The slide is written from the plan under a fixed name in the test's own folder. One test
        // relies on that name to remove the file later.
        imagewindow::ImageWindow* window = openSlide("slide.tif", plan);
        EXPECT_NE(window, nullptr);
        // Tests read or set view positions and zoom right after this call, so the view must have
        // come to rest first.
        fixture::settleView(window->control());
        return window->control();
    }

    // Call this before runWindow: with an empty server name the menu item leads to the Options
    // dialog and not to the mail window. The port is narrowed on purpose to the stored form, for
    // example 50000 becomes -15536, so the code under test has to turn it back.
    void useServer(const fixture::FakeSmtpServer& server)
    {
        frame->options.SMTPServerName = QString::fromStdString(server.host());
        // The stored port is a 16-bit number: ephemeral ports read back negative.
        frame->options.SMTPServerPort = static_cast<int16_t>(server.port());
    }

    // A selected layer with rectangles given as left, top, right, bottom and zoom.
    com::Ptr<annotations::CAnnotation> addLayer(pindral::CPindric& control,
                                                std::initializer_list<std::array<double, 5>> rects)
    {
        const auto layers = control.annotations();
        // Selecting the layer at the end matters, because the window looks at the selected layer
        // to decide what can be mailed.
        const auto layer = layers->AddNew().value;
        for (const auto& r : rects) {
            const auto region = layer->Regions()->AddNew().value;
            region->setType(1);
            // The corners run round the rectangle from left top over right top and right bottom to
            // left bottom. A rect of 100, 100, 300, 200 gives a region 200 wide and 100 high.
            region->AddVertex(int32_t(r[0]), int32_t(r[1]));
            region->AddVertex(int32_t(r[2]), int32_t(r[1]));
            region->AddVertex(int32_t(r[2]), int32_t(r[3]));
            region->AddVertex(int32_t(r[0]), int32_t(r[3]));
            // The zoom is the scale at which the region is mailed: 400 x 400 slide pixels at 0.5
            // become a 200 x 200 picture. Zero stands for a region without a zoom.
            region->setZoom(float(r[4]));
        }
        layer->Select();
        return layer;
    }

    // Fills the window as a user does and presses Mail.
    static void fillAndMail(remote::MailSnapshotWindow& w, const QString& note = QStringLiteral("look here"))
    {
        // Typed keys are added to what a box already holds, so this helper is meant for a window
        // whose sender box is still empty. When a sender is remembered or taken from the options,
        // the tests type the other fields themselves.
        QTest::keyClicks(w.txtFrom, QStringLiteral("me@example.org"));
        QTest::keyClicks(w.cmbTo->lineEdit(), QStringLiteral("you@example.org"));
        QTest::keyClicks(w.txtSubject, QStringLiteral("two areas"));
        if (!note.isEmpty())
            QTest::keyClicks(w.txtNote, note);
        // The click runs the whole mailing before it returns, so callers can check the closed
        // window, the snapshot folder and the messages directly afterwards.
        QTest::mouseClick(w.cmdMail, Qt::LeftButton);
    }

    // A fused set of two members in two colours, opened in the frame with its fusion window.
    imagewindow::ImageWindow* openFusedPair()
    {
        // Writes the member slides and a list file that names them by bare file name, which works
        // because all of them lie in the same folder. Opening the list gives the fused image.
        std::string list = "<ImageList>";
        const struct {
            const char* name;
            long colour;
        } members[] = {{"red.tif", 0x0000FF}, {"green.tif", 0x00FF00}};
        // The colour goes into the description as a decimal number with red in the lowest byte:
        // 0x0000FF is written as 255 and 0x00FF00 as 65280.
        for (const auto& m : members) {
            fixture::SlidePlan plan;
            plan.width = 512;
            plan.height = 384;
            plan.samplesPerPixel = 1;
            plan.thumbnail = fixture::PicturePlan{128, 96};
            plan.description = "Member|MPP = 0.5|DisplayColor = " + std::to_string(m.colour);
            std::string error;
            EXPECT_TRUE(fixture::writeSlide(env.path(m.name), plan, &error)) << error;
            list += std::string("<Image><Path>") + m.name + "</Path></Image>";
        }
        list += "</ImageList>";
        EXPECT_TRUE(fixture::writeFile(env.path("pair.kzq"), list));
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(env.path("pair.kzq").string());
        // The cast gives null if the frame opened nothing or another kind of window, so the caller
        // has to check the result.
        return dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    }

    // Opens the mail window through its menu item and runs the handler inside it. The handler is
    // queued before the trigger because the dialog is served while the trigger is still running.
    // Handlers may therefore capture the test's locals by reference, but each has to end with the
    // window closed, by a successful mailing or by Cancel.
    void runWindow(std::function<void(remote::MailSnapshotWindow&)> handler)
    {
        dialogs.queueDialog([handler](QDialog& d) {
            auto* w = dynamic_cast<remote::MailSnapshotWindow*>(&d);
            // A failed assertion here leaves just the lambda, and the ones below leave just
            // runWindow. The test itself goes on, which is why the tests check the results again
            // afterwards.
            ASSERT_NE(w, nullptr);
            handler(*w);
        });
        QAction* item = frame->menuItem(QStringLiteral("mnuFileMailSnapshot"));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
    }
};

} // namespace

// Pins the plain text helpers without a frame, since the mail tests below build their expected
// text with the same helpers and would not notice a change in them.
TEST(MailTexts, MagnificationsSizesAndStatus)
{
    // An unknown scale of 0 is taken as 0.5 microns per pixel.
    EXPECT_DOUBLE_EQ(remote::MailMicronsPerPixel(0), 0.5);
    EXPECT_DOUBLE_EQ(remote::MailMicronsPerPixel(0.2505), 0.25);
    EXPECT_DOUBLE_EQ(remote::MailMicronsPerPixel(0.263), 0.26);
    // Rounding to two decimals alone would give 0.48. Values close to the usual 0.5 are drawn to
    // it, while 0.263 above just rounds to 0.26.
    EXPECT_DOUBLE_EQ(remote::MailMicronsPerPixel(0.48), 0.5);
    EXPECT_DOUBLE_EQ(remote::MailMicronsPerPixel(0.125), 0.12); // halves to even
    // 4000 pixels at 0.25 microns are 1000 microns, so 1.0mm, and 2000 pixels are 0.5mm. A scale
    // of 0.25 at zoom 1 reads as 40X.
    EXPECT_EQ(remote::MailSnapshotLine(1, 1, 4000, 2000, 0.25), "mailsnap1: 40.0X, 1.0mm x 0.5mm\r\n");
    // One region takes the singular, and sizes below 1000 kilobytes stay in K. The next line shows
    // the plural and the change to M, with 1500K written as 1.5M.
    EXPECT_EQ(remote::MailStatusText(1, 999), "(sending map and 1 region, 999K)");
    EXPECT_EQ(remote::MailStatusText(2, 1500), "(sending map and 2 regions, 1.5M)");
}

// The full path of a mailing of regions, checked from the window's first state over the parsed
// mail to the state of the layers, the temp folder and the settings.
TEST_F(MailSnapshotTest, TheRegionsOfTheSelectedLayerGoWithTheMapFirstAndLeaveNoFile)
{
    fixture::FakeSmtpServer server;
    ASSERT_TRUE(server.ok());
    useServer(server);
    pindral::CPindric& control = openAndSettle();
    // The middle region's area is 1 pixel: it is not counted.
    const auto layer = addLayer(control, {{{100, 100, 300, 200, 1.0}}, {{10, 10, 11, 11, 1.0}},
                                          {{400, 300, 800, 700, 0.5}}});
    // Counted after the layer was added, so an equal count at the end means that the mailing
    // removed its own temporary layer and kept this one.
    const int32_t layersBefore = control.annotations()->Count();
    // Taken once the slide is open, so that files made by opening it stand in both sets and do not
    // count as left behind.
    const auto before = tempEntries();
    QString folder;
    runWindow([&](remote::MailSnapshotWindow& w) {
        // A selected layer with regions worth mailing makes the regions option the one chosen at
        // the start, and the hint that explains a disabled option stays hidden.
        EXPECT_TRUE(w.optRegions->isChecked());
        EXPECT_TRUE(w.lblHint->isHidden());
        EXPECT_EQ(w.SnapshotCount(), 2);
        EXPECT_TRUE(w.lblStatus->text().startsWith(QStringLiteral("(sending map and 2 regions, ")));
        // The box starts out checked. It is cleared here so that the layer survives the mailing
        // and the saved setting can be seen to be 0.
        w.chkDeleteLayer->setChecked(false);
        fillAndMail(w);
        // Read inside the handler, while the window still exists. The folder's name is kept after
        // the mailing although the folder itself is gone, which the checks below rely on.
        folder = w.SnapshotFolder();
        EXPECT_FALSE(w.isVisible());
    });
    // The one message says the mail went, and to whom.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("The eMail was sent to you@example.org."));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Information);
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"you@example.org"});
    const fixture::ParsedMail mail = fixture::parseMail(messages[0].data);
    ASSERT_TRUE(mail.ok) << mail.error;
    EXPECT_EQ(mail.subject, "two areas");
    EXPECT_EQ(mail.from, std::vector<std::string>{"me@example.org"});
    EXPECT_EQ(mail.replyTo, std::vector<std::string>{"me@example.org"});
    // One text part, the map and two regions. The one pixel region has no part of its own and does
    // not use up a number either.
    ASSERT_EQ(mail.parts.size(), 4u);
    const std::string& body = mail.parts[0].content;
    const std::string dashes(34, '-');
    const double m = remote::MailMicronsPerPixel(control.MicronsPerPixel());
    // The text gives each region's size in slide pixels next to its zoom, so the second line is
    // built from 400 x 400 although its picture is 200 x 200.
    const std::string expectedStart = remote::MailSnapshotLine(1, 1.0, 200, 100, m).toStdString() +
                                      remote::MailSnapshotLine(2, 0.5, 400, 400, m).toStdString() + dashes +
                                      "\r\nlook here\r\n" + dashes + "\r\nVelmora Lucivue v";
    // Compared as a prefix, because the program's version number follows and is left open.
    EXPECT_EQ(body.substr(0, expectedStart.size()), expectedStart) << body;
    EXPECT_NE(body.find(" - http://www.velmora.com\r\n"), std::string::npos) << body;
    // The map, then each region at its zoom.
    const char* names[] = {"mailsnap0.jpg", "mailsnap1.jpg", "mailsnap2.jpg"};
    // The map's size is not fixed by this test. Its empty entry just keeps the index in step with
    // the names, and the size check below skips it.
    const QSize sizes[] = {QSize(), QSize(200, 100), QSize(200, 200)};
    for (int k = 0; k < 3; ++k) {
        // Part 0 is the text, so picture k is part k + 1.
        const fixture::MailPart& part = mail.parts[size_t(k + 1)];
        EXPECT_EQ(part.mimeType, "image/jpeg");
        EXPECT_EQ(part.fileName, names[k]);
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(QByteArray::fromStdString(part.content), "JPEG")) << k;
        if (k > 0) {
            EXPECT_EQ(picture.size(), sizes[k]) << k;
        }
    }
    // The temporary layer is gone, the chosen layer stays (not to be deleted), no file remains.
    EXPECT_EQ(control.annotations()->Count(), layersBefore);
    EXPECT_EQ(control.annotations()->SelectedAnnotation(), layer);
    EXPECT_FALSE(folder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(tempEntries(), before);
    // What was typed is remembered.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("MailSnapshot"), QStringLiteral("ToAddress0")), "you@example.org");
    // The cleared box is remembered as well, not just the addresses.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("MailSnapshot"), QStringLiteral("DeleteLayer")), "0");
}

// Cancel pressed while the snapshots are written ends the mailing: no further snapshot is
// written, nothing is sent or said, and no file is left.
TEST_F(MailSnapshotTest, CancelWhileTheSnapshotsAreWrittenSendsNothing)
{
    fixture::FakeSmtpServer server;
    ASSERT_TRUE(server.ok());
    useServer(server);
    pindral::CPindric& control = openAndSettle();
    // Two regions, so that work is still outstanding when Cancel comes during the first one.
    addLayer(control, {{{100, 100, 300, 200, 1.0}}, {{400, 300, 800, 700, 0.5}}});
    const auto before = tempEntries();
    bool cancelled = false;
    runWindow([&](remote::MailSnapshotWindow& w) {
        // Pressed at the first chance once the first region's snapshot is under way.
        QTimer poll;
        // A zero interval fires whenever events are processed. The mailing runs inside the click
        // on Mail, so the timer gets its turn when the mailing lets events through between its
        // steps.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, &w, [&] {
            // The status text tells how far the mailing has come. Waiting for the first region's
            // text makes sure that files already exist when Cancel is pressed, so the clean-up has
            // something to do.
            if (cancelled || !w.lblStatus->text().startsWith(QStringLiteral("(saving snapshot region 1")))
                return;
            // Set before the click, so that a further tick processed during the click does not
            // press Cancel a second time.
            cancelled = true;
            QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
        });
        poll.start();
        fillAndMail(w);
        EXPECT_FALSE(w.isVisible());
    });
    // Without this check the test could pass for the wrong reason, if the status text was not seen
    // and the mailing ended in some other way.
    ASSERT_TRUE(cancelled);
    // The text after the check is evaluated just when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().text.toStdString();
    EXPECT_TRUE(server.messages().empty());
    EXPECT_EQ(tempEntries(), before);
}

TEST_F(MailSnapshotTest, ARegionWithoutAZoomGoesAtFullResolutionAndTheMailSaysSo)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    pindral::CPindric& control = openAndSettle();
    // Zoom 0 would give a picture without any size if it were used as it is, so the region is
    // treated as having zoom 1.
    addLayer(control, {{{100, 100, 300, 200, 0.0}}});
    runWindow([&](remote::MailSnapshotWindow& w) {
        w.chkDeleteLayer->setChecked(false);
        fillAndMail(w);
    });
    ASSERT_EQ(server.messages().size(), 1u);
    const fixture::ParsedMail mail = fixture::parseMail(server.messages()[0].data);
    ASSERT_TRUE(mail.ok) << mail.error;
    // The text, the map and the one region, which is therefore part 2.
    ASSERT_EQ(mail.parts.size(), 3u);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(QByteArray::fromStdString(mail.parts[2].content), "JPEG"));
    EXPECT_EQ(picture.size(), QSize(200, 100));
    const double m = remote::MailMicronsPerPixel(control.MicronsPerPixel());
    const std::string& body = mail.parts[0].content;
    // Searching backwards from position 0 finds a match at the very start or none, so this reads
    // as "the body begins with". The line is built with zoom 1.0, the zoom really used.
    EXPECT_EQ(body.rfind(remote::MailSnapshotLine(1, 1.0, 200, 100, m).toStdString(), 0), 0u) << body;
}

TEST_F(MailSnapshotTest, TheDeleteLayerBoxCountsOnlyForAMailOfRegionsAndThenDeletesTheLayer)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    pindral::CPindric& control = openAndSettle();
    const auto layer = addLayer(control, {{{100, 100, 300, 200, 1.0}}});
    // Includes the layer just added, so one layer fewer at the end means that this layer went.
    const int32_t layersBefore = control.annotations()->Count();
    runWindow([&](remote::MailSnapshotWindow& w) {
        ASSERT_TRUE(w.optRegions->isChecked());
        ASSERT_TRUE(w.chkDeleteLayer->isVisibleTo(&w));
        // Checked without any user action: deleting the layer is the default until another choice
        // has been remembered.
        EXPECT_TRUE(w.chkDeleteLayer->isChecked());
        EXPECT_TRUE(w.chkDeleteLayer->isEnabled());
        // The current view leaves the layer alone, whatever the box says: the box says so.
        QTest::mouseClick(w.optCurrentView, Qt::LeftButton, {}, QPoint(8, w.optCurrentView->height() / 2));
        ASSERT_TRUE(w.optCurrentView->isChecked());
        EXPECT_FALSE(w.chkDeleteLayer->isEnabled());
        // The click is aimed near the left edge, at the button's circle. A radio button ignores
        // clicks beside its circle and text, and the middle of a wide one may be empty. Going back
        // to the regions has to enable the box again.
        QTest::mouseClick(w.optRegions, Qt::LeftButton, {}, QPoint(8, w.optRegions->height() / 2));
        ASSERT_TRUE(w.optRegions->isChecked());
        EXPECT_TRUE(w.chkDeleteLayer->isEnabled());
        fillAndMail(w);
    });
    ASSERT_EQ(server.messages().size(), 1u);
    EXPECT_EQ(control.annotations()->Count(), layersBefore - 1);
    // The count alone would not tell which layer was removed.
    EXPECT_NE(control.annotations()->SelectedAnnotation(), layer);
}

TEST_F(MailSnapshotTest, TheCurrentViewWithoutANoteAndTheLayerDeletedOnlyForRegions)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    // A slide larger than the view at full resolution, so the view lies inside it.
    fixture::SlidePlan plan;
    // At zoom 1 the view starts at 100, 100 and has to end inside the slide. The assertions below
    // stop the test on a screen where it does not, since a view past the edge is cut and has a
    // different size.
    plan.width = 4000;
    plan.height = 3000;
    pindral::CPindric& control = openAndSettle(plan);
    control.setZoom(1);
    control.setViewX(100);
    control.setViewY(100);
    fixture::settleView(control);
    ASSERT_LE(control.viewX() + control.ViewWidth(), 4000);
    ASSERT_LE(control.viewY() + control.ViewHeight(), 3000);
    addLayer(control, {{{100, 100, 300, 200, 1.0}}});
    const int32_t layersBefore = control.annotations()->Count();
    runWindow([&](remote::MailSnapshotWindow& w) {
        ASSERT_TRUE(w.chkDeleteLayer->isChecked());
        w.optCurrentView->setChecked(true);
        // The current view counts as one snapshot, whatever number of regions the layer has.
        EXPECT_EQ(w.SnapshotCount(), 1);
        fillAndMail(w, QString());
    });
    ASSERT_EQ(server.messages().size(), 1u);
    const fixture::ParsedMail mail = fixture::parseMail(server.messages()[0].data);
    ASSERT_EQ(mail.parts.size(), 3u);
    const std::string& body = mail.parts[0].content;
    const std::string view = "mailsnap1: ";
    EXPECT_EQ(body.rfind(view, 0), 0u) << body;
    // Without a note there is a single row of dashes, directly followed by the program's name.
    // With a note there would be a second row after it.
    EXPECT_NE(body.find("\r\n" + std::string(34, '-') + "\r\nVelmora Lucivue v"), std::string::npos) << body;
    EXPECT_EQ(mail.parts[1].fileName, "mailsnap0.jpg");
    QImage snapshot;
    ASSERT_TRUE(snapshot.loadFromData(QByteArray::fromStdString(mail.parts[2].content), "JPEG"));
    const double zoom = control.zoom();
    // The view's size is in slide pixels, so the picture's size is that times the zoom. One pixel
    // of play allows for rounding.
    EXPECT_NEAR(snapshot.width(), zoom * control.ViewWidth(), 1.0);
    EXPECT_NEAR(snapshot.height(), zoom * control.ViewHeight(), 1.0);
    // The current view was sent: the selected layer stays although the box was checked.
    EXPECT_EQ(control.annotations()->Count(), layersBefore);

    // With the regions option the checked box removes the layer after the mail went out.
    runWindow([&](remote::MailSnapshotWindow& w) {
        // The layer is still there and selected, so the regions are offered again. The sender
        // comes from the first mailing and must not be typed a second time, while the recipient is
        // in the list but not filled in.
        EXPECT_TRUE(w.optRegions->isChecked());
        EXPECT_EQ(w.txtFrom->text(), "me@example.org");
        EXPECT_EQ(w.cmbTo->count(), 1);
        QTest::keyClicks(w.cmbTo->lineEdit(), QStringLiteral("you@example.org"));
        QTest::keyClicks(w.txtSubject, QStringLiteral("again"));
        QTest::mouseClick(w.cmdMail, Qt::LeftButton);
    });
    EXPECT_EQ(server.messages().size(), 2u);
    // Same layer and same checked box as in the first mailing. Just the option differs, and now
    // the layer goes.
    EXPECT_EQ(control.annotations()->Count(), layersBefore - 1);
}

// A view that reaches past the slide's left edge: the mailed picture is the slide as the
// screen shows it in the view (as Save Snapshot writes it), and the text gives that part's size.
TEST_F(MailSnapshotTest, AViewPastTheSlidesEdgeIsMailedAsTheScreenShowsIt)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    fixture::SlidePlan plan;
    plan.width = 4000;
    plan.height = 3000;
    // Smooth ramps across and down, so that a place in a JPEG picture tells where it lies.
    plan.sample = [](int x, int y, int sample) -> uint16_t {
        // The ramps do not wrap within this slide: 3999 / 16 is 249 and 2999 / 12 is 249, both
        // below 256. Red thus tells the column and green the row, and blue is constant and needs
        // no comparison.
        return static_cast<uint16_t>(sample == 0 ? (x / 16) % 256 : sample == 1 ? (y / 12) % 256 : 128);
    };
    pindral::CPindric& control = openAndSettle(plan);
    control.setZoom(1);
    control.setViewX(-100);
    control.setViewY(100);
    fixture::settleView(control);
    ASSERT_EQ(control.viewX(), -100);
    // More than 200 leaves over 100 slide columns in view, enough for the sample places below.
    ASSERT_GT(control.ViewWidth(), 200);
    // The view starts 100 columns left of the slide, so a view 900 wide shows 800 slide columns.
    const int32_t shownWidth = control.viewX() + control.ViewWidth(); // slide columns on screen
    const QString screenFile = QString::fromStdString(env.path("screen.jpg").string());
    // The screen's own snapshot is the reference. It covers the whole view, with the empty strip
    // left of the slide included, so it is wider than the mailed part.
    ASSERT_TRUE(control.Snapshot(screenFile));
    QImage screen(screenFile);
    ASSERT_GT(screen.width(), shownWidth);

    runWindow([&](remote::MailSnapshotWindow& w) {
        w.optCurrentView->setChecked(true);
        fillAndMail(w, QString());
    });
    ASSERT_EQ(server.messages().size(), 1u);
    const fixture::ParsedMail mail = fixture::parseMail(server.messages()[0].data);
    ASSERT_TRUE(mail.ok) << mail.error;
    ASSERT_EQ(mail.parts.size(), 3u);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(QByteArray::fromStdString(mail.parts[2].content), "JPEG"));
    // The mailed picture holds just the slide's part of the view. The height is not cut, as the
    // view lies inside the slide from top to bottom.
    EXPECT_EQ(picture.size(), QSize(shownWidth, control.ViewHeight()));
    // Each place of the picture shows what the screen shows there, the slide's edge 100 pixels in.
    const QImage shown = screen.convertToFormat(QImage::Format_RGB32);
    const QImage mailed = picture.convertToFormat(QImage::Format_RGB32);
    for (const QPoint at : {QPoint(4, 4), QPoint(shownWidth / 2, 40), QPoint(shownWidth - 4, mailed.height() - 4)}) {
        // A picture of the wrong size has already been reported above. Skipping the place avoids
        // reading a pixel outside it.
        if (at.x() >= mailed.width() || at.y() >= mailed.height())
            continue;
        // Column 0 of the mailed picture is the slide's edge, which the screen shows at column
        // 100.
        const QRgb a = mailed.pixel(at), b = shown.pixel(at.x() + 100, at.y());
        // Both pictures went through lossy JPEG, so the colours agree closely but not exactly.
        // With one step per 16 columns, 12 levels still pin the place to about 200 columns.
        EXPECT_NEAR(qRed(a), qRed(b), 12) << at.x() << "," << at.y();
        EXPECT_NEAR(qGreen(a), qGreen(b), 12) << at.x() << "," << at.y();
    }
    const double m = remote::MailMicronsPerPixel(control.MicronsPerPixel());
    const std::string& body = mail.parts[0].content;
    // The text names the part that was mailed, not the whole width of the view.
    EXPECT_EQ(body.rfind(remote::MailSnapshotLine(1, 1.0, shownWidth, control.ViewHeight(), m).toStdString(), 0), 0u)
        << body;
}

TEST_F(MailSnapshotTest, ARefusingServerGivesTheFailureAndLeavesNoFile)
{
    // Both failures have to look the same to the user: one message, a closed window, nothing
    // delivered and no file left.
    for (const bool login : {false, true}) {
        SCOPED_TRACE(login ? "a login over a plain connection" : "a server refusing the session");
        fixture::FakeSmtpServer server(login ? fixture::SmtpOptions{.offerAuth = true}
                                             : fixture::SmtpOptions{.refuseSession = true});
        useServer(server);
        // A user id without the plain login allowed: the password is never sent in clear.
        frame->options.SMTPServerUserid = login ? QStringLiteral("alice") : QString();
        // With this off and a user id set, a server that offers a login over an unencrypted
        // connection has to end the mailing, not receive the password.
        frame->options.SMTPServerPlainLogin = false;
        if (!frame->ActiveForm())
            openAndSettle();
        // Taken anew in each round and after the slide was opened, so neither the opening nor the
        // first round counts as a leftover.
        const auto before = tempEntries();
        // Drops the message of the first round, so that exactly one is expected in each.
        dialogs.clear();
        bool closed = false;
        runWindow([&](remote::MailSnapshotWindow& w) {
            fillAndMail(w);
            // Noted inside the handler, because the window may no longer exist once runWindow is
            // back.
            closed = !w.isVisible();
        });
        EXPECT_TRUE(closed);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, "eMail send failed, check SMTP Server settings");
        EXPECT_TRUE(server.messages().empty());
        // Holds in both rounds, as a login attempt would already have given the user id and
        // password away.
        EXPECT_FALSE(server.sawAuth());
        EXPECT_EQ(tempEntries(), before);
    }
}

TEST_F(MailSnapshotTest, EmptyFieldsAndLineBreaksAreRefusedAndNothingIsSent)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    openAndSettle();
    runWindow([&](remote::MailSnapshotWindow& w) {
        // Empty From: its tool tip, nothing else.
        QTest::mouseClick(w.cmdMail, Qt::LeftButton);
        // The check of the fields stops at the first one at fault: although all of them are empty,
        // just one message appears.
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, w.txtFrom->toolTip());
        EXPECT_TRUE(w.isVisible());
        // Line breaks in each header field.
        for (QLineEdit* box : {w.txtFrom, w.cmbTo->lineEdit(), w.txtSubject}) {
            // All the fields get good values in each round before one of them is given the line
            // break, so the refusal can be due to that one alone.
            w.txtFrom->setText(QStringLiteral("me@example.org"));
            w.cmbTo->setEditText(QStringLiteral("you@example.org"));
            w.txtSubject->setText(QStringLiteral("subject"));
            // In a mail header a line break starts a new header line, so the text after it would
            // be read as a Bcc line and not as part of the field.
            box->setText(box->text() + QStringLiteral("\r\nBcc: spy@example.org"));
            dialogs.clear();
            QTest::mouseClick(w.cmdMail, Qt::LeftButton);
            ASSERT_EQ(dialogs.messages().size(), 1u) << box->objectName().toStdString();
            EXPECT_TRUE(dialogs.messages()[0].text.startsWith(QStringLiteral("A line break is not allowed")));
            EXPECT_TRUE(w.isVisible());
        }
        // The refusals leave the window open, so the handler has to close it.
        QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
    });
    // The fields are checked before a connection is made, so the server is not even contacted.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(MailSnapshotTest, WithoutAMailServerTheOptionsOpenAtTheMailTab)
{
    openAndSettle();
    frame->options.SMTPServerName.clear();
    bool windowShown = false;
    // No tab has this index, so it stays visible if the dialog was not the Options dialog.
    int tab = -1;
    dialogs.queueDialog([&](QDialog& d) { // the Options dialog, left without a server
        if (auto* options = dynamic_cast<mainframe::OptionsDialog*>(&d))
            tab = options->tabOptions->currentIndex();
        // Closing the dialog without entering a server has to end the command.
        d.reject();
    });
    // Queued as a trap: if the mail window opened after the Options dialog all the same, this
    // handler would run and set the flag.
    dialogs.queueDialog([&](QDialog&) { windowShown = true; });
    // Triggered directly, since runWindow expects the mail window to be the first dialog.
    frame->menuItem(QStringLiteral("mnuFileMailSnapshot"))->trigger();
    ASSERT_EQ(dialogs.dialogsShown().size(), 1u);
    EXPECT_EQ(tab, mainframe::OptionsDialog::SmtpServer);
    EXPECT_FALSE(windowShown);
}

TEST_F(MailSnapshotTest, AMailServerSetThroughTheOptionsGivesTheSenderAtOnce)
{
    fixture::FakeSmtpServer server;
    openAndSettle();
    frame->options.SMTPServerName.clear();
    dialogs.queueDialog([&](QDialog& d) { // the Options dialog, filled in as a user does
        // A cast to a reference throws if another dialog comes up, so the handler cannot go on
        // with the wrong one.
        auto& options = dynamic_cast<mainframe::OptionsDialog&>(d);
        QTest::keyClicks(options.txtSMTPServerName, QString::fromStdString(server.host()));
        // The port box may hold a default, so its text is replaced. Typed keys would be added to
        // it.
        options.txtSMTPServerPort->setText(QString::number(server.port()));
        QTest::keyClicks(options.txtSMTPServerMailAddress, QStringLiteral("owner@example.org"));
        QTest::mouseClick(options.cmdOK, Qt::LeftButton);
    });
    bool windowShown = false;
    // The second dialog of the same command: once a server is set, the mail window follows without
    // the menu being used again.
    dialogs.queueDialog([&](QDialog& d) {
        auto& w = dynamic_cast<remote::MailSnapshotWindow&>(d);
        windowShown = true;
        EXPECT_EQ(w.txtFrom->text(), QStringLiteral("owner@example.org"));
        // With the sender filled in, the recipient is the first thing left to type. An editable
        // combo box hands the focus to its line edit, and without an active window just the
        // window's own focus widget can be asked, so each of these counts.
        EXPECT_TRUE(w.cmbTo->hasFocus() || w.focusWidget() == w.cmbTo || w.focusWidget() == w.cmbTo->lineEdit());
        QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
    });
    frame->menuItem(QStringLiteral("mnuFileMailSnapshot"))->trigger();
    EXPECT_TRUE(windowShown);
}

TEST_F(MailSnapshotTest, ALayerTooLargeFallsBackToTheCurrentViewAndATinyOneCannotBeChosen)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    pindral::CPindric& control = openAndSettle();
    // 8000 x 5000 pixels at zoom 1 are estimated at 10 001 kilobytes.
    addLayer(control, {{{0, 0, 8000, 5000, 1.0}}});
    // The layer is over the limit when the window opens, so the window goes to the current view by
    // itself, and the handler finds that already done.
    runWindow([&](remote::MailSnapshotWindow& w) {
        EXPECT_TRUE(w.optCurrentView->isChecked());
        EXPECT_EQ(w.SnapshotCount(), 1);
        QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
    });
    // The message is shown once: choosing the option at activation runs its handling once.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The estimate of 10 001 kilobytes is just above the limit, and both figures round to 10.0MB
    // in the text.
    EXPECT_EQ(dialogs.messages()[0].text, "Current annotation layer too large to eMail; size 10.0MB, max 10.0MB");

    // A layer of one pixel in all.
    addLayer(control, {{{10, 10, 11, 11, 1.0}}});
    // The new layer is now the selected one. The message about the large layer is dropped, so that
    // the empty list below speaks for the new layer alone.
    dialogs.clear();
    runWindow([&](remote::MailSnapshotWindow& w) {
        // With no region worth mailing the option is disabled, the hint explains it and the box
        // for deleting the layer is hidden. This is a state of the window and brings no message,
        // unlike the layer that is too large.
        EXPECT_FALSE(w.optRegions->isEnabled());
        EXPECT_FALSE(w.lblHint->isHidden());
        EXPECT_TRUE(w.chkDeleteLayer->isHidden());
        EXPECT_TRUE(w.optCurrentView->isChecked());
        QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
    });
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(MailSnapshotTest, TheSenderIsTheAddressOfTheMailServerSettingsUntilOneWasUsed)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    // Nothing has been mailed yet in this test, so there is no remembered sender and the address
    // from the options is used.
    frame->options.SMTPServerMailAddress = QStringLiteral("owner@example.org");
    openAndSettle();
    runWindow([&](remote::MailSnapshotWindow& w) {
        EXPECT_EQ(w.txtFrom->text(), QStringLiteral("owner@example.org"));
        QTest::keyClicks(w.cmbTo->lineEdit(), QStringLiteral("you@example.org"));
        QTest::keyClicks(w.txtSubject, QStringLiteral("from the settings"));
        QTest::mouseClick(w.cmdMail, Qt::LeftButton);
    });
    ASSERT_EQ(server.messages().size(), 1u);
    // The address also reaches the server as the sender of the envelope, not just as a header in
    // the mail.
    EXPECT_EQ(server.messages()[0].mailFrom, "owner@example.org");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("The eMail was sent to you@example.org."));
}

TEST_F(MailSnapshotTest, TenRecipientsAreRememberedTheOneJustUsedFirst)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    openAndSettle();
    const QString section = QStringLiteral("MailSnapshot");
    // Fills all ten places, r0 to r9, so that the new entry has to push one out.
    for (int n = 0; n < 10; ++n)
        settings.WriteSetting(section, QStringLiteral("ToAddress%1").arg(n), QStringLiteral("r%1@example.org").arg(n));
    settings.WriteSetting(section, QStringLiteral("FromAddress"), QStringLiteral("me@example.org"));
    runWindow([&](remote::MailSnapshotWindow& w) {
        EXPECT_EQ(w.cmbTo->count(), 10);
        // The remembered recipients are offered in the list, but none is filled in, so a mail does
        // not go to an old address by mistake.
        EXPECT_TRUE(w.cmbTo->currentText().isEmpty());
        EXPECT_EQ(w.txtFrom->text(), "me@example.org");
        QTest::keyClicks(w.cmbTo->lineEdit(), QStringLiteral("new@example.org, r3@example.org"));
        QTest::keyClicks(w.txtSubject, QStringLiteral("many"));
        QTest::mouseClick(w.cmdMail, Qt::LeftButton);
    });
    ASSERT_EQ(server.messages().size(), 1u);
    // The comma separates recipients, and the server gets each of them on its own.
    EXPECT_EQ(server.messages()[0].recipients, (std::vector<std::string>{"new@example.org", "r3@example.org"}));
    // The box's text is remembered whole, as one entry. It differs from the plain r3 entry, which
    // therefore keeps its place in the list.
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("ToAddress0")), "new@example.org, r3@example.org");
    // The older entries move down by one: place 1 holds r0, place 9 holds r8, and r9 has dropped
    // out.
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("ToAddress%1").arg(k)),
                  QStringLiteral("r%1@example.org").arg(k - 1));
}

TEST_F(MailSnapshotTest, AnImageTheWriterCannotOpenEndsTheMailingAndTheWindowStays)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    pindral::CPindric& control = openAndSettle();
    // The count and the changed mark are kept to show that a failed mailing leaves the annotations
    // as they were, so the user is not asked to save changes he did not make.
    const int32_t layers = control.annotations()->Count();
    const int32_t dirty = control.annotations()->Dirty();
    const auto before = tempEntries();
    // The slide goes away under the open window: the writer cannot read it.
    fs::remove(env.path("slide.tif"));
    runWindow([&](remote::MailSnapshotWindow& w) {
        fillAndMail(w);
        // The window stays open with its fields usable again, so the user can try once more
        // without typing everything anew.
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.cmdMail->isEnabled());
        EXPECT_TRUE(w.txtFrom->isEnabled());
        EXPECT_EQ(control.annotations()->Count(), layers);
        EXPECT_EQ(control.annotations()->Dirty(), dirty);
        // Checked while the window is still open: the snapshot files are removed when the mailing
        // fails, not just when the window closes.
        EXPECT_EQ(tempEntries(), before);
        QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
    });
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_FALSE(dialogs.messages()[0].text.isEmpty());
    // The snapshots are written before the server is contacted, so a failure there makes no
    // connection.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(MailSnapshotTest, AnAddressWithoutAtIsRefusedWhenLeavingTheBox)
{
    openAndSettle();
    // The name just has to be filled for the window to open. Mail is not pressed in this test, so
    // no server needs to listen.
    frame->options.SMTPServerName = QStringLiteral("127.0.0.1");
    runWindow([&](remote::MailSnapshotWindow& w) {
        // Focus moves between widgets, and the application's focus widget is set, just in the
        // active window.
        QApplication::setActiveWindow(&w);
        w.txtFrom->setFocus();
        QTest::keyClicks(w.txtFrom, QStringLiteral("nobody"));
        w.txtSubject->setFocus();
        // Lets the focus change and whatever the window posts in answer to it take effect before
        // the checks.
        QApplication::processEvents();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, w.txtFrom->toolTip());
        // The focus is put back into the box, so the user cannot move on from an address without
        // an @.
        EXPECT_EQ(QApplication::focusWidget(), w.txtFrom);
        // With an address the focus may go.
        QTest::keyClicks(w.txtFrom, QStringLiteral("@example.org"));
        w.txtSubject->setFocus();
        QApplication::processEvents();
        // Still the one message from the first attempt.
        EXPECT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(QApplication::focusWidget(), w.txtSubject);
        QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
    });
}

namespace {

// The mean green of a picture, 0 to 255.
double meanGreen(const QImage& picture)
{
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            sum += qGreen(picture.pixel(x, y));
    // A picture that could not be read gives 0 and avoids a division by zero. The width is made a
    // double first, so the product cannot overflow an int.
    return picture.isNull() ? 0 : sum / (double(picture.width()) * picture.height());
}

} // namespace

TEST_F(MailSnapshotTest, AFusedImageIsMailedWithItsAdjustmentsAfterTheirWindowClosed)
{
    fixture::FakeSmtpServer server;
    useServer(server);
    // The frame has to be visible for the clicks on the fusion window's controls further down.
    frame->show();
    imagewindow::ImageWindow* window = openFusedPair();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->control().IsFused());
    fixture::settleView(window->control());
    auto* adjust = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    ASSERT_NE(adjust, nullptr);
    // Opening a fused image brings up its fusion window without a further command.
    adjust::FuseWindow* fuse = adjust->fuseWindow();
    ASSERT_NE(fuse, nullptr);
    // Mails the current view and returns the picture from the mail, so that both calls judge what
    // a recipient would see. A failure gives a null picture, which the callers check.
    const auto mailedView = [&] {
        runWindow([&](remote::MailSnapshotWindow& w) {
            w.optCurrentView->setChecked(true);
            QTest::keyClicks(w.txtFrom, QStringLiteral("me@example.org"));
            QTest::keyClicks(w.cmbTo->lineEdit(), QStringLiteral("you@example.org"));
            QTest::keyClicks(w.txtSubject, QStringLiteral("fused"));
            QTest::mouseClick(w.cmdMail, Qt::LeftButton);
        });
        // The server keeps the mails of both calls, so the last one is the one just sent.
        const size_t count = server.messages().size();
        EXPECT_GE(count, 1u);
        const fixture::ParsedMail mail = fixture::parseMail(server.messages()[count - 1].data);
        QImage picture;
        EXPECT_EQ(mail.parts.size(), 3u);
        if (mail.parts.size() == 3u)
            picture.loadFromData(QByteArray::fromStdString(mail.parts[2].content), "JPEG");
        return picture;
    };
    const QImage both = mailedView();
    ASSERT_FALSE(both.isNull());
    // Makes sure that green is really there to begin with. With a mean near 0 the comparison at
    // the end would say nothing.
    ASSERT_GT(meanGreen(both), 20.0);

    // The green channel hidden with its box, then the fusion window closed.
    QCheckBox* box = fuse->chkVisible[2];
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    // Index 1 is the second member of the list, the green one. Checking the stored setting proves
    // that the click arrived before its effect on the mail is judged.
    ASSERT_FALSE(window->fuseSet.at(1).Visible);
    fuse->close();
    // A closed window may be deleted later by a posted event. Sending these events here makes the
    // deletion happen now, as the test has no event loop of its own running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(adjust->fuseWindow(), nullptr);

    // The fusion window is gone, so the setting has to come from the image window itself.
    const QImage redOnly = mailedView();
    ASSERT_FALSE(redOnly.isNull());
    // A quarter leaves room for JPEG noise: with a mean of 60 before, it now has to be below 15.
    // If the mailing used the members' original settings, both means would be about the same.
    EXPECT_LT(meanGreen(redOnly), meanGreen(both) / 4) << meanGreen(redOnly) << " " << meanGreen(both);
}
