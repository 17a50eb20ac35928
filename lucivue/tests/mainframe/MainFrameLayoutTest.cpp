// The frame's own behaviour once it runs: resize and arrangement, toolbar mode, status-bar
// panels 4 and 5, full screen and the close with its settings and plug-in notices.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "imagewindow/ImageWindow.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellState.h"
#include "tests/FrameFixture.h"
#include "tests/mainframe/RecordingPluginManager.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using mainframe::MainFrame;

// Runs a main frame inside the test process and checks what it shows, what it saves and what it
// tells its plug-ins. A test makes the frame, changes its state, the shared shell state or the
// settings, then resizes, closes or calls it and reads back panel texts, geometry, saved values or
// recorded calls. Tests that watch plug-ins make the frame without loading it, put the recorder in
// place and only then call Load. Events are processed between a window change and its check,
// because Qt delivers part of the layout work through the event loop. The helper that opens slides
// works on the fixture's frame, so the frame has to be made first.
class MainFrameLayoutTest : public fixture::FrameTest {
protected:
    // Goes through the frame's own OpenImageWindow and narrows the result with dynamic_cast. The
    // null check is an EXPECT because gtest's ASSERT macros need a void function; a null can
    // therefore come back, and a caller has to test for it.
    imagewindow::ImageWindow* open(const QString& path, int32_t windowState)
    {
        shell::OpenImageRequest request;
        request.imagePath = path;
        request.windowState = windowState;
        auto* window = dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
        EXPECT_NE(window, nullptr);
        // Lets posted layout and activation events run, so that the caller sees the window
        // settled.
        QCoreApplication::processEvents();
        return window;
    }

    // A frame of the given size shown with one slide open and the pointer over it, so the status
    // bar shows every panel it can.
    MainFrame& frameWithPointerOverASlide(int width, int height)
    {
        MainFrame& f = makeFrame();
        f.resize(width, height);
        f.show();
        // Without exposure the status bar may not be laid out yet, and panel geometry would mean
        // nothing.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        imagewindow::ImageWindow* first = open(writeSlide("first.tif"), 2);
        if (first) {
            // Nine-digit coordinates make the position panel's text long, which puts the layout
            // under strain; StatusPanelsKeepTheirTextWhole later reads the same two numbers back
            // from panel 3.
            int32_t x = 123456789;
            int32_t y = 987654321;
            first->Pindric1_MouseMove(x, y);
        }
        // Failures in here are only recorded, not fatal, so callers follow up with
        // ASSERT_FALSE(HasFailure()) before they measure anything.
        return f;
    }

    // Reads one value of the General section. The fallback "(none)" lets a test tell a key that
    // was never written from one written as empty or False.
    QString general(const char* key) const
    {
        return settings.ReadSetting(QStringLiteral("General"), QLatin1String(key), QStringLiteral("(none)"));
    }
};

// Refuses every close, as an image window whose user answers Cancel does.
class CloseRefuser : public QObject {
public:
    using QObject::QObject;
    // Swallows the close event before the watched window sees it. A QCloseEvent starts out
    // accepted, so returning true alone would still count as consent; ignore() is what makes
    // close() return false.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

// With nothing switched on, panel 4 is empty. With two entries the separator stands between them
// but not in front: the result is " timing=5 / logging ", with a leading and a trailing space that
// belong to the expected text.
TEST_F(MainFrameLayoutTest, DisplaySettingsDropsTheFirstSlash)
{
    MainFrame& f = makeFrame();
    f.DisplaySettings();
    EXPECT_EQ(f.statusPanelText(4), QString());
    f.state.gTiming = true;
    f.state.gTimingInterval = 5;
    shell.LoggingEnabled = true;
    f.DisplaySettings();
    EXPECT_EQ(f.statusPanelText(4), QStringLiteral(" timing=5 / logging "));
    // A fractional interval has to keep its decimals: 0.5 must not be rounded to 0 or 1.
    f.state.gTimingInterval = 0.5;
    shell.LoggingEnabled = false;
    f.DisplaySettings();
    EXPECT_EQ(f.statusPanelText(4), QStringLiteral(" timing=0.5 "));
}

// The panel also reports the switches of the image control in the active window, in a fixed order
// that does not depend on the order they were set in.
TEST_F(MainFrameLayoutTest, DisplaySettingsReadsTheActiveControl)
{
    const QString slide = writeSlide();
    MainFrame& f = makeFrame();
    imagewindow::ImageWindow* window = open(slide, 2);
    ASSERT_NE(window, nullptr);
    // DisplaySettings looks at the active form, so the switches set below count only if this
    // window is the active one.
    ASSERT_EQ(f.ActiveForm(), window);
    pindral::CPindric& control = *window->Pindric1;
    // Three switches are turned on and three off. The expected text names just the three that are
    // on, which also shows that mapping and track mapping are reported apart.
    control.setPrefetch(true);
    control.setPixelSmooth(true);
    control.setInterpolate(false);
    bool progressive = false;
    control.setProgressiveRendering(progressive);
    control.setMapping(false);
    control.setTrackMapping(true);
    f.DisplaySettings();
    EXPECT_EQ(f.statusPanelText(4), QStringLiteral(" prefetching / smoothing / trackmap "));
}

// One simulated machine and the text that panel 5 must show for it. A value of -1 leaves the
// supply's folder out altogether, while online 0 is a mains supply that exists but delivers
// nothing.
struct PowerCase {
    const char* name;
    int online;   // -1: no mains supply
    int capacity; // -1: no battery
    QString expected;
};

// Builds small trees shaped like Linux's power supply folders and points the frame at them, so the
// result does not depend on the machine that runs the test.
TEST_F(MainFrameLayoutTest, PowerStatusPanel)
{
    // Formatted with the program's own formatter rather than written out, so the expected text
    // follows whatever decimal separator that formatter uses.
    const QString percent85 = vb::FormatNumber(0.85, u"#0.0%");
    const QString percent100 = vb::FormatNumber(1.0, u"#0.0%");
    // Online mains wins over the battery, whose charge is then just added. A capacity of 255
    // counts as unknown and gives plain "A/C", not a percentage; no supply at all is also shown as
    // "A/C".
    const PowerCase cases[] = {
        {"mains and full battery", 1, 100, QStringLiteral("A/C: ") + percent100},
        {"mains, charge unknown", 1, 255, QStringLiteral("A/C")},
        {"battery only", 0, 85, QStringLiteral("Battery: ") + percent85},
        {"mains only", 1, -1, QStringLiteral("A/C")},
        {"nothing known", -1, -1, QStringLiteral("A/C")},
    };
    MainFrame& f = makeFrame();
    int n = 0;
    for (const PowerCase& c : cases) {
        // Each case gets a fresh folder, power0, power1 and so on. In a shared one, "mains only"
        // would still find the battery left by the case before it.
        const auto root = env.path("power" + std::to_string(n++));
        std::filesystem::create_directories(root);
        if (c.online >= 0) {
            std::filesystem::create_directories(root / "AC");
            // The temporary stream closes at the end of the statement, so the file is complete on
            // disk before DisplayPowerStatus reads it.
            std::ofstream(root / "AC" / "type") << "Mains\n";
            std::ofstream(root / "AC" / "online") << c.online << "\n";
        }
        if (c.capacity >= 0) {
            std::filesystem::create_directories(root / "BAT0");
            std::ofstream(root / "BAT0" / "type") << "Battery\n";
            std::ofstream(root / "BAT0" / "capacity") << c.capacity << "\n";
        }
        f.powerSupplyRoot = QString::fromStdString(root.string());
        f.DisplayPowerStatus();
        EXPECT_EQ(f.statusPanelText(5), c.expected) << c.name;
    }
}

// The mode lives in the shared shell state; changing it shows nothing until SetToolbarMode applies
// it to both toolbars and their menu items.
TEST_F(MainFrameLayoutTest, ToolbarModeShowsOneToolbar)
{
    MainFrame& f = makeFrame();
    ASSERT_NE(f.Toolbar1, nullptr);
    ASSERT_NE(f.ToolbarClinical, nullptr);
    // isHidden tells whether the toolbar itself is hidden. isVisible would also depend on the
    // frame being on screen, and this test does not show it.
    EXPECT_FALSE(f.Toolbar1->isHidden());
    EXPECT_TRUE(f.ToolbarClinical->isHidden());
    shell.ToolbarMode = 1;
    f.SetToolbarMode();
    EXPECT_TRUE(f.Toolbar1->isHidden());
    EXPECT_FALSE(f.ToolbarClinical->isHidden());
    if (QAction* item = f.menuItem(QStringLiteral("mnuViewClinicalToolbar"))) {
        EXPECT_TRUE(item->isChecked());
    }
    if (QAction* item = f.menuItem(QStringLiteral("mnuViewStandardToolbar"))) {
        EXPECT_FALSE(item->isChecked());
    }
}

// Checks a close that nothing refuses, from the tool-window flags through placement and options to
// the plug-in calls.
TEST_F(MainFrameLayoutTest, CloseWritesFlagsPlacementAndSettingsThenEndsThePlugins)
{
    // Passing false leaves Load to the test, so the recorder is in place before loading reaches
    // the plug-ins.
    MainFrame& f = makeFrame(false);
    auto calls = fixture::recordPlugins(f.neighbours);
    f.Load();
    f.show();
    f.setGeometry(30, 40, 600, 400);
    QCoreApplication::processEvents();
    f.state.toolWindows.AnalysisWindowVisible = true;
    if (QAction* item = f.menuItem(QStringLiteral("mnuViewAlgorithmsWindow")))
        item->setChecked(true);
    f.options.ShowGrid = true;
    f.options.DefaultFileOpenType = 3;
    // Drops what was recorded during loading and showing, so the exact comparison after the close
    // sees the calls of the close alone.
    calls->calls.clear();

    EXPECT_TRUE(f.close());
    // The whole list is compared, so order matters: plug-ins hear that the slides are gone before
    // they are ended. The notice is sent even though no slide was open here.
    EXPECT_EQ(calls->calls,
              (std::vector<QString>{QStringLiteral("HandleEvent:AllSlidesRemoved"), QStringLiteral("Terminate")}));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Analysis"), QStringLiteral("AnalysisWindowVisible")),
              QStringLiteral("True"));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Annotations"), QStringLiteral("AnnotationsWindowVisible")),
              QStringLiteral("False"));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("3dRevisit"), QStringLiteral("3dRevisitWindowVisible")),
              QStringLiteral("False"));
    EXPECT_EQ(general("Maximized"), QStringLiteral("False"));
    // Placement is saved in twips, 1440 to the inch. At 96 dots per inch a pixel is 15 twips, so a
    // width of 600 pixels is saved as 9000.
    const double tpp = vb::TwipsPerPixelX(f.screen());
    EXPECT_EQ(general("MainWidth").toDouble(), 600 * tpp);
    // Compared with the frame's actual position, not the 30 asked for, since x() includes the
    // window border and setGeometry does not.
    EXPECT_EQ(general("MainLeft").toDouble(), f.x() * tpp);
    EXPECT_EQ(general("DefaultFileOpenType"), QStringLiteral("3"));
    EXPECT_EQ(general("ShowGrid"), QStringLiteral("True")); // through SaveSettings
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("ProxyServer"), QStringLiteral("ProxyServerMaxWin")),
              QStringLiteral("42"));
}

// A maximised frame must not save its maximised size as its normal placement: only the Maximized
// flag changes.
TEST_F(MainFrameLayoutTest, MaximisedCloseKeepsTheLastNormalPlacement)
{
    // Seeded before the frame exists, so that an overwrite at the close would show. MainHeight is
    // left unseeded and must still read "(none)" afterwards.
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("General"), QStringLiteral("MainLeft"), QStringLiteral("1234")));
    MainFrame& f = makeFrame();
    f.showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.isMaximized());
    EXPECT_TRUE(f.close());
    EXPECT_EQ(general("Maximized"), QStringLiteral("True"));
    EXPECT_EQ(general("MainLeft"), QStringLiteral("1234"));
    EXPECT_EQ(general("MainHeight"), QStringLiteral("(none)"));
}

// Pins down the order of a close: tool-window flags first, then the image windows' consent, then
// placement and plug-ins. A refusal stops everything after the second step.
TEST_F(MainFrameLayoutTest, ImageWindowThatCancelsCancelsTheFrameClose)
{
    const QString slide = writeSlide();
    MainFrame& f = makeFrame(false);
    auto calls = fixture::recordPlugins(f.neighbours);
    f.Load();
    imagewindow::ImageWindow* window = open(slide, 0);
    ASSERT_NE(window, nullptr);
    CloseRefuser refuser;
    window->installEventFilter(&refuser);
    calls->calls.clear();

    EXPECT_FALSE(f.close());
    QCoreApplication::processEvents();
    // The refused close must leave a working frame: its window is still loaded and its plug-ins
    // have heard neither of the two closing calls.
    EXPECT_EQ(f.loadedImageWindows().size(), 1u);
    EXPECT_EQ(fixture::countCalls(*calls, QStringLiteral("Terminate")), 0);
    EXPECT_EQ(fixture::countCalls(*calls, QStringLiteral("HandleEvent:AllSlidesRemoved")), 0);
    // The tool-window flags were written all the same; the placement was not.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Annotations"), QStringLiteral("AnnotationsWindowVisible")),
              QStringLiteral("False"));
    EXPECT_EQ(general("Maximized"), QStringLiteral("(none)"));
    // The mark must survive the refused close as well, as the program goes on running.
    EXPECT_FALSE(f.applicationMark.isNull());

    // Once the window lets go, the frame closes.
    window->removeEventFilter(&refuser);
    EXPECT_TRUE(f.close());
    // The recorder was not cleared between the two attempts, so a count of one covers both closes.
    EXPECT_EQ(fixture::countCalls(*calls, QStringLiteral("Terminate")), 1);
}

// Every image window is asked before any goes: a Cancel from the second keeps the first too,
// though its user had answered, and the next close asks both again.
TEST_F(MainFrameLayoutTest, ACancelFromOneImageWindowKeepsEveryWindowOpen)
{
    MainFrame& f = makeFrame();
    std::vector<imagewindow::ImageWindow*> windows;
    for (const char* name : {"first.tif", "second.tif"}) {
        imagewindow::ImageWindow* window = open(writeSlide(name), 0);
        ASSERT_NE(window, nullptr);
        // A layer with a region, marked dirty, gives the window unsaved changes; without them the
        // close would have nothing to ask about.
        com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
        com::Ptr<annotations::CAnnotation> layer = anns->AddNew().value;
        com::Ptr<annotations::CRegion> region = layer->Regions()->AddNew().value;
        region->AddVertex(10, 20);
        region->AddVertex(110, 220);
        anns->setDirty(1);
        windows.push_back(window);
    }
    // Answers are used in the order they are queued: No goes to the first window asked, Cancel to
    // the second.
    dialogs.queueAnswer(ui::MsgResult::No);
    dialogs.queueAnswer(ui::MsgResult::Cancel);

    EXPECT_FALSE(f.close());
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(f.loadedImageWindows().size(), 2u);
    EXPECT_EQ(f.state.gImageWindowCount, 2);
    EXPECT_EQ(general("Maximized"), QStringLiteral("(none)"));
    // The consent given by the first window has to be withdrawn too; left standing, it would
    // outlast the close it was given for.
    for (imagewindow::ImageWindow* window : windows)
        EXPECT_FALSE(window->unloadConfirmed());

    // The first window's answer cleared its changes; the second is asked again.
    dialogs.queueAnswer(ui::MsgResult::No);
    EXPECT_TRUE(f.close());
    // The count runs over both closes: two questions from the first attempt and one from the
    // second.
    EXPECT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(f.state.gImageWindowCount, 0);
}

// The strip keeps 100 twips free along its pane's right edge, whatever size the pane takes.
TEST_F(MainFrameLayoutTest, TheFilmStripLeavesAMarginAlongItsPanesRightEdge)
{
    MainFrame& f = makeFrame();
    f.resize(900, 600);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QWidget* strip = f.findChild<QWidget*>(QStringLiteral("FilmStrip1"));
    ASSERT_NE(strip, nullptr);
    const QWidget* client = strip->parentWidget();
    ASSERT_NE(client, nullptr);
    // At 15 twips to the pixel, 100 twips are 6.67 pixels, rounded to 7.
    const int margin = qRound(100.0 / vb::TwipsPerPixelX(f.screen()));
    for (int width : {180, 260}) {
        // Qt may not grant exactly the width asked for, so the check below uses the client's real
        // size; two widths show that the margin stays fixed while the strip grows.
        f.resizeDocks({qobject_cast<QDockWidget*>(f.filmStripPane())}, {width}, Qt::Horizontal);
        QCoreApplication::processEvents();
        EXPECT_EQ(strip->geometry(), QRect(0, 0, client->width() - margin, client->height())) << width;
        EXPECT_GT(client->width(), margin);
    }
}

// The plug-in notice goes with the arranging: a resize that arranges the windows sends
// LucivueResize, and one made while an image window is maximised sends none.
TEST_F(MainFrameLayoutTest, ResizeArrangesUnlessAnImageWindowIsMaximised)
{
    const QString slide = writeSlide();
    MainFrame& f = makeFrame(false);
    auto calls = fixture::recordPlugins(f.neighbours);
    f.Load();
    f.show();
    imagewindow::ImageWindow* a = open(slide, 0);
    imagewindow::ImageWindow* b = open(slide, 0);
    ASSERT_TRUE(a && b);
    // Value 2 tiles the windows side by side and value 1, used further down, stacks them in rows.
    shell.CurrentTileState = 2;
    calls->calls.clear();
    f.resize(700, 500);
    QCoreApplication::processEvents();
    // At least one, not exactly one, because a single resize call may lead to several resize
    // events.
    EXPECT_GE(fixture::countCalls(*calls, QStringLiteral("HandleEvent:LucivueResize")), 1);
    // Tiled vertically: side by side, each the area's height.
    const QRect ga = a->subWindow()->geometry();
    const QRect gb = b->subWindow()->geometry();
    EXPECT_EQ(ga.top(), gb.top());
    EXPECT_EQ(ga.height(), f.mdiArea()->viewport()->height());
    // QRect::right() is the last column inside the rectangle: a window at 0 that is 350 wide ends
    // at 349 while its neighbour starts at 350.
    EXPECT_LT(ga.right(), gb.left() + 1);

    b->subWindow()->showMaximized();
    f.mdiArea()->setActiveSubWindow(b->subWindow());
    QCoreApplication::processEvents();
    calls->calls.clear();
    f.resize(650, 450);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture::countCalls(*calls, QStringLiteral("HandleEvent:LucivueResize")), 0);
}

// Leaving full screen goes by what is checked at that moment, not by what was visible on entering.
TEST_F(MainFrameLayoutTest, FullScreenHidesPanesAndLeavingRestoresOnlyTheCheckedOnes)
{
    MainFrame& f = makeFrame();
    f.show();
    QAction* stripItem = f.menuItem(QStringLiteral("mnuViewFilmstrip"));
    f.ShowFullScreen(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.IsShowingFullScreen());
    EXPECT_TRUE(f.statusBar()->isHidden());
    EXPECT_TRUE(f.filmStripPane()->isHidden());
    if (QAction* item = f.menuItem(QStringLiteral("mnuViewFullScreen"))) {
        EXPECT_TRUE(item->isChecked());
    }
    if (QAction* button = f.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("FullScreen"))) {
        EXPECT_TRUE(button->isChecked());
    }

    // Unchecked while full screen is on. setChecked emits toggled but not triggered, so leaving
    // full screen has to take the current choice into account; without a menu item the option
    // itself is changed.
    if (stripItem)
        stripItem->setChecked(false);
    else
        f.options.FilmStrip = false;
    f.ShowFullScreen(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.IsShowingFullScreen());
    EXPECT_FALSE(f.statusBar()->isHidden());
    EXPECT_TRUE(f.filmStripPane()->isHidden());
    if (QAction* button = f.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("FullScreen"))) {
        EXPECT_FALSE(button->isChecked());
    }
}

// Restoring a minimised frame changes its size too, but must not be taken for a resize by the
// user, which would undo the places the windows were given.
TEST_F(MainFrameLayoutTest, RestoringAMinimisedFrameLeavesTheWindowsWhereTheyAre)
{
    const QString slide = writeSlide();
    MainFrame& f = makeFrame();
    f.show();
    imagewindow::ImageWindow* a = open(slide, 0);
    imagewindow::ImageWindow* b = open(slide, 0);
    ASSERT_TRUE(a && b);
    // A tile state is set on purpose: with none, the windows staying put would prove nothing.
    shell.CurrentTileState = 1;
    f.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    // A spot that no tiling would produce, so any arranging during the restore shows up as a
    // changed rectangle.
    const QRect placed(5, 5, 120, 90);
    a->subWindow()->setGeometry(placed);
    f.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(a->subWindow()->geometry(), placed);
    // The next resize of the restored frame arranges them again: tiled horizontally, in rows.
    f.resize(f.width() + 20, f.height() + 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(a->subWindow()->geometry().width(), f.mdiArea()->viewport()->width());
    // QRect::bottom() is the last row inside, so adding 1 gives the row where the window below has
    // to start.
    EXPECT_EQ(a->subWindow()->geometry().bottom() + 1, b->subWindow()->geometry().top());
}

// Checks a narrow frame, where the texts cannot all fit and the first panel has to yield.
TEST_F(MainFrameLayoutTest, AtEightHundredPixelsTheStatusPanelsStayApartAndInsideTheBar)
{
    MainFrame& f = frameWithPointerOverASlide(800, 600);
    ASSERT_FALSE(HasFailure());
    const QString longest = QStringLiteral("12 tiles of this image could not be read from the image server. Click here "
                                           "to try again.");
    f.setStatusPanelText(1, longest);
    QCoreApplication::processEvents();
    std::vector<QRect> shown;
    for (int panel = 1; panel <= 7; ++panel) {
        auto* label = f.statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel%1").arg(panel));
        ASSERT_NE(label, nullptr);
        // The geometry of a hidden label is not kept up by the layout, so it is left out of the
        // comparison.
        if (!label->isVisible())
            continue;
        const QRect place = label->geometry();
        EXPECT_GE(place.left(), 0) << panel;
        EXPECT_LE(place.right(), f.statusBar()->width()) << panel;
        // Each panel is compared with the ones collected before it, which covers every pair of
        // visible panels once.
        for (const QRect& other : shown)
            EXPECT_FALSE(place.intersects(other)) << panel;
        shown.push_back(place);
        // Only the spring panel gives way; the short ones still show their whole text.
        if (panel != 1 && !label->text().isEmpty()) {
            // contentsRect leaves out the label's frame and margins, so this is the room the text
            // really has.
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
                << panel << ": " << label->text().toStdString();
        }
    }
    // The frame stays as wide as it was made: the bar does not push it wider.
    EXPECT_EQ(f.width(), 800);
    EXPECT_LE(f.statusBar()->width(), f.width());
    // The spring panel's whole text is at hand as its tip.
    EXPECT_EQ(f.statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel1"))->toolTip(), longest);
    // The frame must hand back the full text even where the label has too little room to draw it.
    EXPECT_EQ(f.statusPanelText(1), longest);
}

// At 920 pixels there is room for all: every panel with text, the first included, must be at least
// as wide as that text.
TEST_F(MainFrameLayoutTest, StatusPanelsKeepTheirTextWhole)
{
    MainFrame& f = frameWithPointerOverASlide(920, 700);
    ASSERT_FALSE(HasFailure());
    // The power panel as on a machine on the mains, whatever machine runs the test.
    const auto mains = env.path("mains") / "AC";
    std::filesystem::create_directories(mains);
    std::ofstream(mains / "type") << "Mains\n";
    std::ofstream(mains / "online") << "1\n";
    // The root is the folder that holds AC, not AC itself, hence the parent path.
    f.powerSupplyRoot = QString::fromStdString(mains.parent_path().string());
    f.DisplayPowerStatus();
    ASSERT_EQ(f.statusPanelText(5), QStringLiteral("A/C"));
    // A long timing text fills the last panel, so that it competes for room with the long
    // coordinates in panel 3.
    f.setStatusPanelText(7, QStringLiteral("Elapsed=12.345  Average=6.789"));
    QCoreApplication::processEvents();
    for (int panel = 1; panel <= 7; ++panel) {
        auto* label = f.statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel%1").arg(panel));
        ASSERT_NE(label, nullptr);
        if (label->text().isEmpty())
            continue;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << panel << ": "
                                                                                          << label->text().toStdString();
    }
    EXPECT_EQ(f.statusPanelText(3), QStringLiteral("123456789 , 987654321"));
}

} // namespace
