// How the live scanner windows look to a user, on the real main frame against the fake scanner
// service: the captions, frame titles, tool tips and first states of the controls before and
// after a connect, the tiles of a tray stacked from slide 1 at the bottom with the cursor marker
// beside the cursor tile, a status line that keeps the window's width, whole captions in every
// window with the program's font, the tab order, and the window style. Each window is grabbed as
// it shows; LUCIVUE_WINDOW_PICTURES names a folder that also receives the pictures, to look at.
#include <string>
#include <vector>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "../FrameFixture.h"
#include "../WindowLooks.h"
#include "remote/ConfigureRevisitDialog.h"
#include "remote/LiveScannerHost.h"
#include "remote/LiveScannerWindow.h"
#include "remote/LiveWindow.h"
#include "remote/RevisitMsgBox.h"
#include "remote/SlideTile.h"
#include "shell/BalloonToolTip.h"
#include "testing/FakeScannerService.h"
#include "testing/ScannerFixtures.h"

namespace {

using fixture::expectWholeCaptions;
using Replies = fixture::ScannerRule::Replies;

// Indexed by slide number minus one: slide 1 is red, slide 3 blue, slide 5 magenta. SetUp paints
// the macro pictures with these colours and the tile test looks them up again, so both must count
// the same way. Two different entries are 255 apart in at least one channel, far more than near()
// forgives.
const QColor kSlideColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};

// A JPEG of one colour with the slide's number written on it.
std::string numberedPicture(int width, int height, const QColor& colour, int number)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    QFont font = painter.font();
    // Half the height gives 50 pixels on a 200x100 macro picture and 30 on a 40x60 label. The
    // digit sits in the middle and leaves the corners plain, where the tile test takes its sample.
    font.setPixelSize(height / 2);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    // Painting ends here, before the image is encoded; otherwise the painter would stay active on
    // it until the function returns.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes.toStdString();
}

// The same colour, give or take what JPEG does to it.
bool near(const QColor& a, const QColor& b)
{
    // Each channel may be off by up to 59. A decoded (254, 3, 1) still counts as red, while yellow
    // against red fails on green, 255 apart.
    return std::abs(a.red() - b.red()) < 60 && std::abs(a.green() - b.green()) < 60 && std::abs(a.blue() - b.blue()) < 60;
}

// A fixed tool window: a title and a close box, no minimise or maximise box, no resizing.
void expectFixedToolWindow(const QWidget& window, const char* what)
{
    const Qt::WindowFlags flags = window.windowFlags();
    // Compared for equality under the type mask, because Qt::Tool shares bits with the other
    // window types; a plain bit test would also pass for an ordinary window or dialog.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool) << what;
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint) << what;
    // Fails if either of the two buttons is there.
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) << what;
    // Equal limits leave a single possible size, so the user cannot drag the window larger or
    // smaller.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << what;
}

// Fixture of all the tests here. SetUp loads the fake service with rules and points the settings
// at it, but makes no frame; open() does that, or the test itself, so the settings are in place
// before the window first reads them.
class LiveScannerLooks : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        fixture::FrameTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, but TearDown still
        // runs.
        ASSERT_TRUE(service.ok());
        // Only the Tessaron address is set. The Quenmar one stays at its default, which is why the
        // expected captions end in localhost:82.
        settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronHost"), QStringLiteral("127.0.0.1"));
        settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronPort"),
                              QString::number(service.port()));
        // A tray of five scanned slides, slide 2 under the cursor.
        state.autoloaderType = "Tray";
        state.slidesPerRack = 5;
        // Slide i gets the address "//q/@10" followed by i, so slide 3 is "//q/@103"; the tool tip
        // test expects the id 103 from it.
        for (int i = 1; i <= 5; ++i)
            state.inventory.push_back({1, i, "Scanned", "", "//q/@10" + std::to_string(i)});
        // Status 0 lets the client in at the first request, so no login question comes up and
        // connectTo() can insist on an empty message list.
        rule("Authenticate", fixture::authenticateFields(0, "8.2", "S-1"));
        // The order matters: 640x480 is the current mode and entry 0 of the list, 160x120 is entry
        // 1, which the caption test selects by index.
        rule("AreaCamModes", fixture::cameraModeFields({{"640x480", 640, 480}, {"160x120", 160, 120}}, "640x480") +
                                 "<PixelSize>0.25</PixelSize>");
        rule("GetCurrentSlide", "<Stat>0</Stat><Rack>1</Rack><Slide>2</Slide>");
        // The state is turned into text here. A test that changes `state` afterwards must set this
        // rule again for the service to report the change.
        rule("GetState", fixture::stateFields(state));
        for (int i = 1; i <= 5; ++i) {
            const std::string slide = std::to_string(i);
            // One rule for each slide, told apart by the text of the Racks field, so that each
            // tile gets its own colour and number. With a single rule the tiles would show the
            // same picture, and a mix-up of tiles would go unseen.
            rule("GetSlideImage",
                 fixture::slideImageFields(1, i, numberedPicture(200, 100, kSlideColours[i - 1], i),
                                           numberedPicture(40, 60, Qt::white, i)),
                 "Racks",
                 "<Rack><Number>1</Number><Slide><Number>" + slide +
                     "</Number><MacroImage>True</MacroImage><LabelImage>True</LabelImage><Stripes>False</Stripes>"
                     "</Slide></Rack>");
        }
    }

    void TearDown() override
    {
        // The frame goes first, while the service still runs. Stopping the service under a
        // connected window would look to it like a dropped connection, which it reports with a
        // message.
        frame.reset();
        service.stop();
        fixture::FrameTest::TearDown();
    }

    // Sets a reply of an interim message followed by the final one. Without `whenField` the rule
    // is for the message type as such; with a field and a value it is for requests carrying that
    // value, as for the slide pictures.
    void rule(const std::string& type, const std::string& final, const std::string& whenField = {},
              std::optional<std::string> whenValue = {})
    {
        fixture::ScannerRule r;
        r.messageType = type;
        r.replies = Replies::InterimThenFinal;
        r.finalFields = final;
        r.whenField = whenField;
        r.whenValue = std::move(whenValue);
        service.setRule(r);
    }

    // Makes and shows the frame, then opens the window the way a user does, through its View menu
    // entry. Returns null if the entry is missing or no window came up, so callers assert on the
    // result. The pointer holds only as long as the window stays loaded.
    remote::LiveScannerWindow* open()
    {
        makeFrame();
        frame->show();
        QAction* item = frame->menuItem(QStringLiteral("mnuView3dRevisitWindow"));
        if (!item)
            return nullptr;
        item->trigger();
        QCoreApplication::processEvents();
        // The cast is to a reference, so another kind of neighbour throws and fails the test
        // instead of passing on a null pointer.
        return dynamic_cast<remote::LiveScannerHost&>(*frame->neighbours.liveScanner).form();
    }

    // True only if the window is connected and no message has been recorded. The second half
    // matters because some failures, such as a scanner without camera modes, show a message yet
    // leave the window connected. Messages from before the click count too, as the list is not
    // cleared here.
    bool connectTo(remote::LiveScannerWindow& w)
    {
        QTest::mouseClick(w.cmdConnect, Qt::LeftButton);
        QCoreApplication::processEvents();
        return frame->state.gLiveConnected && dialogs.messages().empty();
    }

    // The window as it shows now.
    QImage picture(QWidget& window, const QString& name)
    {
        // Lets pending layout and repaint work finish, so the picture shows the current state and
        // not the one before the last change.
        QCoreApplication::processEvents();
        // The window is rendered directly rather than copied from the screen, so other windows
        // lying over it do not show. Tests read the image at widget coordinates, which presumes a
        // device pixel ratio of 1.
        const QImage shown = window.grab().toImage();
        const QString folder = qEnvironmentVariable("LUCIVUE_WINDOW_PICTURES");
        // Unset or empty, the variable means no file is written; `name` is the file name without
        // its suffix.
        if (!folder.isEmpty())
            shown.save(folder + u'/' + name + QStringLiteral(".png"));
        return shown;
    }

    fixture::FakeScannerService service;
    fixture::ScannerState state;
};

// One row for each control. `name` is the object name by which the test finds it, and `caption` is
// what captionOf() must return before the connect.
struct ControlLook {
    const char* name;
    const char* caption;
    const char* tip; // nullptr: none
    bool enabledAtFirst;
    bool enabledConnected; // with no image window open
};

// The two text boxes have their first contents as caption, and the empty caption of the camera
// list means a list without entries. The capture button is off in both states because the test
// opens no slide.
const ControlLook kControls[] = {
    {"cmdConnect", "Connect", "Connect to the specified Tessaron", true, true},
    {"cmdRevisitQuickScan", "Revisit Quick Scan",
     "Open and revisit a low resolution (quick) image of the selected slide", false, true},
    {"cmdRevisitDigitalSlide", "Revisit Hi-Res Scan", "Open and revisit a high resolution image of the selected slide",
     false, true},
    {"txtZStackDepth", "25", "Depth of the z-stack in microns", true, true},
    {"txtZStackFrameCount", "10", "Total number of frames to be taken", true, true},
    {"cmbCameraModes", "", "Width and depth of the z-stack in pixels", false, true},
    {"cmdCaptureZStack", "Capture Z-Stack", nullptr, false, false},
    {"cmdQuickSnap", "Refresh Snapshots", "Perform quick snap of all slides on stage", false, true},
};

// Gives the text to hold against a row's caption. "?" stands in no row, so a camera list that
// already has entries, or a control of an unexpected type, fails the comparison.
QString captionOf(QWidget* w)
{
    if (auto* button = qobject_cast<QPushButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* list = qobject_cast<QComboBox*>(w))
        return list->count() ? QStringLiteral("?") : QString();
    return QStringLiteral("?");
}

TEST_F(LiveScannerLooks, ControlsShowTheirCaptionsTipsAndStatesBeforeAndAfterAConnect)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    expectFixedToolWindow(*w, "Ravindel Live");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Ravindel Live  - 127.0.0.1:%1 / localhost:82").arg(service.port()));
    EXPECT_EQ(w->cmdConfigure->toolTip(),
              QStringLiteral("Configure connectivity settings - Tessaron: 127.0.0.1:%1 - Quenmar: localhost:82")
                  .arg(service.port()));
    EXPECT_EQ(w->cmdConfigure->text(), QStringLiteral("Configure..."));
    // Children are found in the order of the object tree, and the lists are compared in order, so
    // this checks the sequence of the frames as well as their titles.
    QStringList frames;
    for (QGroupBox* box : w->findChildren<QGroupBox*>())
        frames << box->title();
    EXPECT_EQ(frames, QStringList({QStringLiteral("Tessaron Connection"), QStringLiteral("Revisit"),
                                   QStringLiteral("Z-Stack"), QStringLiteral("Slides")}));
    // The captions beside the Z-stack boxes.
    QStringList captions;
    for (QLabel* label : w->findChildren<QLabel*>())
        if (label != w->lblLCD)
            captions << label->text();
    for (const char* caption : {"Depth (microns)", "Frame Count", "Camera Mode"})
        EXPECT_TRUE(captions.contains(QLatin1String(caption))) << caption;

    // The status line: yellow bold text centred on black.
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Not Connected"));
    EXPECT_TRUE(w->lblLCD->font().bold());
    EXPECT_TRUE(w->lblLCD->alignment() & Qt::AlignHCenter);
    const QImage lcd = w->lblLCD->grab().toImage();
    // A point near the corner lies clear of the centred text and shows the background.
    EXPECT_EQ(QColor(lcd.pixel(2, 2)), QColor(Qt::black));
    bool yellow = false;
    // Walks along the middle row until it meets one pixel of pure yellow. The blended edges of the
    // letters do not count, but one solid stroke is enough.
    for (int x = 0; x < lcd.width() && !yellow; ++x)
        yellow = QColor(lcd.pixel(x, lcd.height() / 2)) == QColor(Qt::yellow);
    EXPECT_TRUE(yellow) << "no yellow text on the status line";

    for (const ControlLook& c : kControls) {
        SCOPED_TRACE(c.name);
        auto* control = w->findChild<QWidget*>(QLatin1String(c.name));
        // Stops the test at a missing control; the loop after the connect relies on this and uses
        // findChild without checking again.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(captionOf(control), QLatin1String(c.caption));
        // A null string equals an empty one in Qt, so a row without a tip matches a control that
        // has none.
        EXPECT_EQ(control->toolTip(), c.tip ? QString::fromLatin1(c.tip) : QString());
        EXPECT_EQ(control->isEnabled(), c.enabledAtFirst);
    }
    // Asks whether the tile would show with its window, so the answer depends on the tile's own
    // state and not on whether the window is on the screen.
    for (int i = 1; i <= remote::LiveScannerWindow::kTiles; ++i)
        EXPECT_FALSE(w->tile(i)->isVisibleTo(w)) << i;
    EXPECT_FALSE(w->Shape1->isVisibleTo(w));
    picture(*w, QStringLiteral("scanner-disconnected"));

    // The connect can fail without a message, so the list is checked for being empty before its
    // first entry is quoted.
    ASSERT_TRUE(connectTo(*w)) << (dialogs.messages().empty() ? "" : dialogs.messages().front().text.toStdString());
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Disconnect"));
    // The button's caption changes with the connection, but its tip stays the same.
    EXPECT_EQ(w->cmdConnect->toolTip(), QStringLiteral("Connect to the specified Tessaron"));
    EXPECT_EQ(w->cmbCameraModes->currentText(), QStringLiteral("640x480"));
    for (const ControlLook& c : kControls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w->findChild<QWidget*>(QLatin1String(c.name))->isEnabled(), c.enabledConnected);
    }
    picture(*w, QStringLiteral("scanner-connected"));

    // The live video window: captioned "Live", a fixed tool window, the bold "Focus" over its
    // sliders and the focus value on yellow.
    remote::LiveWindow* live = w->liveWindow();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->windowTitle(), QStringLiteral("Live"));
    expectFixedToolWindow(*live, "Live");
    EXPECT_TRUE(live->lblFocusCaption->font().bold());
    EXPECT_EQ(live->lblFocus->text(), QStringLiteral("0.000"));
    const QImage focus = live->lblFocus->grab().toImage();
    EXPECT_EQ(QColor(focus.pixel(1, 1)), QColor(Qt::yellow));
    picture(*live, QStringLiteral("live"));
}

TEST_F(LiveScannerLooks, TilesStackFromSlideOneAtTheBottomWithTheMarkerBesideTheCursorTile)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(connectTo(*w)) << (dialogs.messages().empty() ? "" : dialogs.messages().front().text.toStdString());
    ASSERT_EQ(w->SlideCursorIndex, 2);
    const QImage shown = picture(*w, QStringLiteral("scanner-tray"));

    // Holds the top edge of the tile below. It starts at the window's height, so tile 1 only has
    // to end inside the window.
    int above = shown.height();
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        remote::Slide* tile = w->tile(i);
        ASSERT_TRUE(tile->isVisibleTo(w));
        const QPoint top = tile->mapTo(w, QPoint(0, 0));
        // The bottom edge may touch the tile below but not overlap it. If tile 2 starts at 300, a
        // tile 3 of height 60 may start at 240 or higher up, and 241 fails.
        EXPECT_LT(top.y() + tile->height(), above + 1) << "tile " << i << " is not above tile " << i - 1;
        above = top.y();
        // The macro picture of slide i shows in tile i.
        const QPoint macro = tile->imgMacro->mapTo(w, QPoint(4, 4));
        // The sample is taken 4 pixels inside the picture's corner, away from the number in its
        // middle.
        EXPECT_TRUE(near(QColor(shown.pixel(macro)), kSlideColours[i - 1])) << QColor(shown.pixel(macro)).name().toStdString();
    }
    // The marker stands right of the tiles, level with the cursor tile, and is painted.
    const QRect tile2(w->tile(2)->mapTo(w, QPoint(0, 0)), w->tile(2)->size());
    const QRect marker(w->Shape1->mapTo(w, QPoint(0, 0)), w->Shape1->size());
    EXPECT_TRUE(w->Shape1->isVisibleTo(w));
    // QRect::right() is the last column inside the tile, so the marker may begin in the very next
    // one.
    EXPECT_GT(marker.left(), tile2.right());
    // One pixel of difference is allowed, because the centre of an even height is rounded.
    EXPECT_LE(std::abs(marker.center().y() - tile2.center().y()), 1);
    // Compares the marker's centre with a point one marker width further right. That point lies
    // outside the marker, so equal colours would mean that nothing was painted.
    EXPECT_NE(shown.pixel(marker.center()), shown.pixel(marker.center() + QPoint(marker.width(), 0)));

    // Resting the mouse on a slide's picture tells its scan id, in a text that can be read.
    remote::Slide* tile3 = w->tile(3);
    const shell::TipWindow* tip = shell::ToolTipFactory::tipOf(tile3->picMacro);
    ASSERT_NE(tip, nullptr);
    QWindow* window = tile3->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // The moves go to the native window, so that Qt works out the enter and hover events itself as
    // it does for a real mouse. The second move, one pixel on, is a movement within the picture
    // after the pointer has entered it.
    QTest::mouseMove(window, tile3->imgMacro->mapTo(tile3->window(), QPoint(4, 4)));
    QTest::qWait(50);
    QTest::mouseMove(window, tile3->imgMacro->mapTo(tile3->window(), QPoint(5, 5)));
    // Ends as soon as the tip shows, and gives up after three seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 3000));
    EXPECT_TRUE(tip->textLabel()->text().contains(QStringLiteral("Image Id: 103"))) << tip->textLabel()->text().toStdString();
    const QColor text = tip->palette().color(QPalette::WindowText);
    const QColor back = tip->palette().color(QPalette::Window);
    // Lightness runs from 0 to 255. Black on white differs by 255 and passes; a grey of 160 on
    // white differs by 95 and fails.
    EXPECT_GT(std::abs(back.lightness() - text.lightness()), 128) << "tip text " << text.name().toStdString()
                                                                  << " on " << back.name().toStdString();
}

TEST_F(LiveScannerLooks, ALongStatusKeepsTheWindowsWidthAndIsShownWholeInItsTip)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(connectTo(*w));
    // Taken after the connect, so only the status texts that follow can change it.
    const QSize before = w->size();
    const QString line1 = QStringLiteral("Scanning slide 3 of rack 1");
    const QString line2 = QStringLiteral("stripe 12 of 40, focus point 7 of 9, please wait");
    // Calls the window's handler directly, so the result can be checked without waiting for the
    // service.
    w->Controller_LCDUpdateReceived(false, line1, line2, {}, {});
    picture(*w, QStringLiteral("scanner-long-status"));
    EXPECT_EQ(w->size(), before);
    EXPECT_EQ(w->lblLCD->text(), line1 + QStringLiteral(": ") + line2);
    EXPECT_EQ(w->lblLCD->toolTip(), line1 + QStringLiteral(": ") + line2);
    EXPECT_LE(w->lblLCD->mapTo(w, QPoint(w->lblLCD->width(), 0)).x(), w->width());
    // With an empty second line the status is a single text without the colon. The tip must go
    // away again, or it would still tell the long status.
    w->Controller_LCDUpdateReceived(false, QStringLiteral("Idle"), QString(), {}, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), before);
    EXPECT_EQ(w->lblLCD->toolTip(), QString());
}

TEST_F(LiveScannerLooks, EveryWindowShowsItsCaptionsWhole)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    // Captions are checked again in each state, because the connect changes some of them and a
    // longer text might no longer fit.
    expectWholeCaptions(*w, "disconnected");

    // Shows that the queued handler ran. Without it, a dialog that never opened would skip the
    // checks inside and the test would still pass.
    bool configured = false;
    // Queued before the click, because the click does not return while the dialog is open; the
    // handler works on the dialog in the meantime.
    dialogs.queueDialog([&](QDialog& dialog) {
        configured = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configure Ravindel Live"));
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
        QStringList frames;
        for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
            frames << box->title();
        EXPECT_EQ(frames, QStringList({QStringLiteral("Ravindel Live Tessaron"), QStringLiteral("Ravindel Live Quenmar")}));
        expectWholeCaptions(dialog, "configure");
        // Wide enough for its whole title in a bold title font, with the bar's icon and close box.
        QFont titleFont = dialog.font();
        titleFont.setBold(true);
        // A title of 180 pixels, for example, needs a dialog at least 244 wide.
        EXPECT_GE(dialog.width(), QFontMetrics(titleFont).horizontalAdvance(dialog.windowTitle()) + 64);
        picture(dialog, QStringLiteral("configure"));
    });
    QTest::mouseClick(w->cmdConfigure, Qt::LeftButton);
    EXPECT_TRUE(configured);

    ASSERT_TRUE(connectTo(*w));
    expectWholeCaptions(*w, "connected");
    remote::LiveWindow* live = w->liveWindow();
    ASSERT_NE(live, nullptr);
    expectWholeCaptions(*live, "live 640");
    // Entry 1 is the 160x120 mode. The smaller picture leaves the live window less room for its
    // captions.
    w->cmbCameraModes->setCurrentIndex(1);
    expectWholeCaptions(*live, "live 160");
    // The Focus panel stands beside the small picture, not over it.
    EXPECT_FALSE(live->picFocus->geometry().intersects(QRect(0, 0, 160, 120)));
    // The whole panel must lie inside the window; standing clear of the picture would not help if
    // it were cut off at the edge.
    EXPECT_TRUE(QRect(QPoint(0, 0), live->size()).contains(live->picFocus->geometry()));
    picture(*live, QStringLiteral("live-160"));

    dialogs.queueDialog([&](QDialog& dialog) {
        expectWholeCaptions(dialog, "question box");
        picture(dialog, QStringLiteral("question-box"));
    });
    // Blocks until the box is closed, so the handler has to be queued first. The answer is ignored
    // because only the look of the box matters here.
    remote::RevisitMsgBox(w,
                          QStringLiteral("The slide appears to have been scanned already.  Would you like to rescan "
                                         "the slide or open the existing scan?  Press 'Scan' to rescan or 'Open' to "
                                         "open the existing scan."),
                          QStringLiteral("Scan"), QStringLiteral("Open"), QString());
}

TEST_F(LiveScannerLooks, TabGoesThroughTheCommandsInTheirOrder)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    // Before the connect the scan buttons, the camera list and the snapshot button are disabled,
    // and Tab would skip them.
    ASSERT_TRUE(connectTo(*w));
    // The application reports a focus widget only for its active window, and the names below are
    // read from that.
    QApplication::setActiveWindow(w);
    w->cmdConfigure->setFocus(Qt::TabFocusReason);
    // The capture button stays disabled without an open slide, so Tab passes it.
    QStringList order{QApplication::focusWidget()->objectName()};
    // Eight presses give nine names with the starting one. The last is the first again, which
    // shows that the order closes into a ring.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, QStringList({"cmdConfigure", "cmdConnect", "cmdRevisitQuickScan", "cmdRevisitDigitalSlide",
                                  "txtZStackDepth", "txtZStackFrameCount", "cmbCameraModes", "cmdQuickSnap",
                                  "cmdConfigure"}));
}

// The Esc case has to come first: it expects the host from SetUp, which the Enter case then
// replaces for good.
TEST_F(LiveScannerLooks, TheConfigurationTakesEnterAsOkAndEscAsCancel)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    const QString port = QString::number(service.port());
    struct Case {
        const char* name;
        Qt::Key key;
        QString expectedHost;
    };
    for (const Case& c : {Case{"Esc", Qt::Key_Escape, QStringLiteral("127.0.0.1")},
                          Case{"Enter", Qt::Key_Return, QStringLiteral("scanner.lab")}}) {
        SCOPED_TRACE(c.name);
        dialogs.queueDialog([&](QDialog& dialog) {
            QApplication::setActiveWindow(&dialog);
            // The first box has the focus; the user types a new host and leaves with the key.
            QWidget* typing = QApplication::focusWidget();
            // Leaves only the handler if it fails, not the test; the checks after the click still
            // run.
            ASSERT_NE(typing, nullptr);
            EXPECT_EQ(typing->objectName(), QStringLiteral("txtTessaronHost"));
            // Selects the old host, so the typed text replaces it instead of being added to it.
            QTest::keyClick(typing, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(typing, QStringLiteral("scanner.lab"));
            // Sent to the text box and not to a button, so the key has to reach the dialog from
            // where the user is typing.
            QTest::keyClick(typing, c.key);
        });
        QTest::mouseClick(w->cmdConfigure, Qt::LeftButton);
        // The new host must arrive in three places: the running module, the stored settings and
        // the window title. After Esc all three must still show the old one.
        EXPECT_EQ(w->module().TessaronHost, c.expectedHost);
        EXPECT_EQ(settings.ReadSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronHost")), c.expectedHost);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Ravindel Live  - ") + c.expectedHost + u':' + port +
                                        QStringLiteral(" / localhost:82"));
    }
}

} // namespace

namespace {

// The View menu entry opens and closes the window, its check follows the window however it
// closes, and the frame keeps whether it was open.
TEST_F(LiveScannerLooks, TheViewEntryOpensAndClosesTheWindowAndItsCheckFollows)
{
    // Makes the frame itself instead of calling open(), because the entry has to be seen unchecked
    // before it is first used.
    makeFrame();
    frame->show();
    QAction* item = frame->menuItem(QStringLiteral("mnuView3dRevisitWindow"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Ravindel Live"));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    // The host outlives the window, so the same reference serves throughout; its form() is null
    // whenever no window is loaded.
    auto& host = dynamic_cast<remote::LiveScannerHost&>(*frame->neighbours.liveScanner);

    item->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(host.form(), nullptr);
    EXPECT_TRUE(host.form()->isVisible());
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    // Lets the close finish before form() and the check mark are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.form(), nullptr);
    EXPECT_FALSE(item->isChecked());

    // Its own close box unchecks the entry too, and the entry opens it again.
    item->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(host.form(), nullptr);
    // Closes the window itself and leaves the menu entry alone, so the check mark can only change
    // if the window reports its end.
    host.form()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.form(), nullptr);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(host.form(), nullptr);

    // Open at the frame's close: kept as open.
    frame->close();
    QCoreApplication::processEvents();
    // The setting is kept as the text "True"; with that value stored, the next frame opens the
    // window again by itself.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("3dRevisit"), QStringLiteral("3dRevisitWindowVisible")),
              QStringLiteral("True"));
}

} // namespace
