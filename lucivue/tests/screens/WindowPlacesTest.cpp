// Where the program's windows open on screens of 1600 x 1000 and 800 x 600, at the origin of the
// desktop and away from it: each lies wholly in the available area of the screen it belongs to,
// borders and title bar included.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QMdiArea>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QStatusBar>
#include <QTest>

#include "analysis/ServerJobDialog.h"
#include "annotations/AnnotationWindow.h"
#include "imagewindow/ImageWindow.h"
#include "platform/ui/DialogService.h"
#include "annotations/LinkManager.h"
#include "remote/LiveScannerHost.h"
#include "remote/LiveScannerWindow.h"
#include "remote/LiveWindow.h"
#include "tests/FrameFixture.h"
#include "tests/WindowLooks.h"
#include "tests/screens/TestScreens.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using annotationwindows::AnnotationWindowHost;
using annotationwindows::LinkManagerHost;

// Runs the whole suite once for each screen name, which GetParam() gives. The frame, its settings,
// the queued dialogs and the temporary folder come from FrameTest; this class adds the screen and
// the steps that bring a frame onto it. A test must put its frame on the screen through startFrame
// or fullFrameWithSlide, or do the same steps itself.
class WindowPlacesTest : public fixture::FrameTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        // This comes before the base set-up because Qt reads QT_QPA_PLATFORM when the application
        // object is made, and useTestScreens sets the variable only while there is none. Were an
        // application made first on another platform, the named screens would not be found.
        screens_test::useTestScreens();
        FrameTest::SetUp();
        // For an unknown name this is the primary screen, with a failure recorded, so the pointer
        // can still be used and the test runs on.
        screen = screens_test::screenNamed(GetParam());
    }

    // A frame loaded on the screen as at a start, then shown as the program shows it.
    mainframe::MainFrame& startFrame()
    {
        makeFrame(false);
        // The screen is set before Load and show, so both already run with the frame belonging to
        // the test's screen.
        frame->setScreen(screen);
        frame->Load();
        frame->show();
        settle();
        return *frame;
    }

    // A frame that fills the screen, as a maximised one does, with a slide open.
    mainframe::MainFrame& fullFrameWithSlide()
    {
        makeFrame(false);
        frame->setScreen(screen);
        frame->Load();
        // setScreen does not move a window within a desktop of several screens. The move puts the
        // frame's corner on the wanted screen, which matters for the three that lie away from the
        // origin, before the frame is maximised there.
        frame->move(screen->availableGeometry().topLeft());
        frame->showMaximized();
        settle();
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns a reference. The caller gets the frame even when the slide did not open.
        EXPECT_NE(openSlide("slide.tif"), nullptr);
        settle();
        return *frame;
    }

    // Handles the events that are pending, in three rounds, so that layout and show events posted
    // while others are handled get their turn too. It does not wait for time to pass: what runs on
    // a timer, an animation or another thread needs QTest::qWaitFor.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // Inside the screen of the test, not only inside some screen.
    void expectOnTheScreen(const QWidget& window, const std::string& what)
    {
        EXPECT_EQ(window.screen(), screen) << what;
        fixture::expectInsideScreen(window, what + " on " + GetParam());
    }

    // Twips of the frame's screen, as the windows store their places.
    float twips(int pixels) const { return float(pixels * 15); }

    // Owned by the application object, not by the test; null until SetUp has run.
    QScreen* screen = nullptr;
};

TEST_P(WindowPlacesTest, TheMainWindowsFirstStartLiesOnTheScreenWithItsStatusBar)
{
    mainframe::MainFrame& f = startFrame();
    expectOnTheScreen(f, "main window");
    const QStatusBar* bar = f.statusBar();
    ASSERT_TRUE(bar && bar->isVisible());
    // Both rectangles are in desktop coordinates: mapToGlobal turns the bar's own corner into a
    // desktop point, and availableGeometry already includes the screen's offset. The comparison
    // therefore holds for screens away from the origin as well.
    const QRect shown(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    EXPECT_TRUE(screen->availableGeometry().contains(shown))
        << "status bar at " << shown.y() << " height " << shown.height() << " on " << GetParam();
}

TEST_P(WindowPlacesTest, TheAnnotationWindowsOpenOnTheScreenBesideAFullFrame)
{
    const QRect area = screen->availableGeometry();
    struct Case {
        const char* what;
        bool saved;
    } cases[] = {{"first", false}, {"saved past the right and bottom edges", true}};
    // The order of the cases matters. Both passes use the same settings, so the pass without
    // written places has to come before the one that writes them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QRect::right() is the last column inside the area. With an available area of 1600 x 1000
        // at the origin it is 1599, so the annotation window's left is stored as 1499 * 15 = 22485
        // twips. A window wider than about 100 pixels would then reach past the edge unless it is
        // brought back.
        if (c.saved) {
            // As left on a larger screen: past this one's right and bottom edges.
            settings.WriteSingle(QStringLiteral("Annotations"), QStringLiteral("AnnotationsWindowLeft"),
                                 twips(area.right() - 100));
            settings.WriteSingle(QStringLiteral("Annotations"), QStringLiteral("AnnotationsWindowTop"),
                                 twips(area.bottom() - 50));
            settings.WriteSingle(QStringLiteral("LinkManager"), QStringLiteral("WindowLeft"), twips(area.right() - 80));
            settings.WriteSingle(QStringLiteral("LinkManager"), QStringLiteral("WindowTop"), twips(area.bottom() - 40));
        }
        mainframe::MainFrame& f = fullFrameWithSlide();
        f.menuItem(QStringLiteral("mnuViewAnnotationsWindow"))->trigger();
        settle();
        // The frame holds its neighbours by a more general type. The cast gives null for a host of
        // another kind, and the assertion below tests host, form and visibility in that order
        // before the form is used.
        auto* annotations = dynamic_cast<AnnotationWindowHost*>(f.neighbours.annotations.get());
        ASSERT_TRUE(annotations && annotations->form() && annotations->form()->isVisible());
        expectOnTheScreen(*annotations->form(), std::string("annotations, ") + c.what);

        f.menuItem(QStringLiteral("mnuViewLinkManager"))->trigger();
        settle();
        auto* links = dynamic_cast<LinkManagerHost*>(f.neighbours.linkManager.get());
        ASSERT_TRUE(links && links->form() && links->form()->isVisible());
        expectOnTheScreen(*links->form(), std::string("link manager, ") + c.what);
        // Destroys the frame so that the next pass starts a new one, which meets the settings
        // written for that pass. The reference f is dead from here on.
        frame.reset();
        settle();
    }
}

TEST_P(WindowPlacesTest, ImageAdjustmentsAndTheTrackerKeepToTheScreenFromASavedPlace)
{
    const QRect area = screen->availableGeometry();
    // Places left on other screens of the desktop: past this one's right and bottom edges, and
    // above and left of its corner.
    const struct Case {
        const char* what;
        // In desktop pixels. For an area of 1600 x 1000 at the origin the first place is (1539,
        // 969), stored as 23085 and 14535 twips, and the second is (-120, -90), stored as -1800
        // and -1350. Negative places therefore have to survive being stored and read.
        QPoint place;
    } cases[] = {{"past the right and bottom edges", area.bottomRight() - QPoint(60, 30)},
                 {"above and left of the corner", area.topLeft() - QPoint(120, 90)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both windows get the same place, written before the frame is made so that it is there
        // whenever they read it.
        settings.WriteSingle(QStringLiteral("ImageAdjust"), QStringLiteral("AdjustWindowLeft"), twips(c.place.x()));
        settings.WriteSingle(QStringLiteral("ImageAdjust"), QStringLiteral("AdjustWindowTop"), twips(c.place.y()));
        settings.WriteSingle(QStringLiteral("Tracking"), QStringLiteral("TrackingWindowLeft"), twips(c.place.x()));
        settings.WriteSingle(QStringLiteral("Tracking"), QStringLiteral("TrackingWindowTop"), twips(c.place.y()));
        mainframe::MainFrame& f = fullFrameWithSlide();
        f.ActiveForm()->RefreshActivation();

        f.menuItem(QStringLiteral("mnuImageAdjustments"))->trigger();
        settle();
        auto* adjustments = f.findChild<QWidget*>(QStringLiteral("frmAdjust"));
        ASSERT_TRUE(adjustments && adjustments->isVisible());
        expectOnTheScreen(*adjustments, std::string("image adjustments, ") + c.what);

        f.menuItem(QStringLiteral("mnuViewTrackingWindow"))->trigger();
        settle();
        QWidget* tracker = nullptr;
        // The tracker is looked for among all top-level windows of the application, not among the
        // frame's children as the adjustments window is. The test for visibility passes over one
        // that exists but is hidden.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmTracking") && w->isVisible())
                tracker = w;
        ASSERT_NE(tracker, nullptr);
        expectOnTheScreen(*tracker, std::string("tracker, ") + c.what);
        frame.reset();
        settle();
    }
}

TEST_P(WindowPlacesTest, ImageResolutionShowsEveryCaptionAndItsButtonsWhole)
{
    mainframe::MainFrame& f = fullFrameWithSlide();
    // The pass without a ruler comes first because the line added in the second pass stays on the
    // slide, which both passes share.
    for (const bool ruler : {false, true}) {
        SCOPED_TRACE(ruler ? "with a ruler" : "without a ruler");
        if (ruler) {
            const com::Ptr<annotations::CAnnotation> layer = f.ActiveForm()->control().annotations()->AddNew().value;
            const com::Ptr<annotations::CRegion> line = layer->Regions()->AddNew().value;
            line->setType(4);
            line->AddVertex(0, 0);
            line->AddVertex(300, 0);
            layer->Select();
            line->Select();
        }
        // The checks on the dialog stand inside the handler. Without this flag, a command that
        // opened no dialog would skip them all and the test would still pass.
        bool shown = false;
        // Queued before the command is called, since the dialog is handled during that call. The
        // handler captures locals by reference, so it must have run before this pass of the loop
        // ends.
        dialogs.queueDialog([&](QDialog& d) {
            shown = true;
            // isVisible() is false for the parts of a dialog that is not shown, and sizes are
            // settled only after layout. So the dialog is shown, its events are handled and it is
            // drawn once before anything is measured.
            d.show();
            settle();
            (void)d.grab();
            EXPECT_EQ(d.findChild<QWidget*>(QStringLiteral("lblRuler1"))->isVisible(), ruler);
            expectOnTheScreen(d, "image resolution");
            fixture::expectWholeCaptions(d, "image resolution on " + GetParam());
            d.reject();
        });
        f.mnuImageResolution_Click();
        EXPECT_TRUE(shown);
    }
}

TEST_P(WindowPlacesTest, RavindelLiveShowsItsSlidesAndCommandsOnTheScreen)
{
    mainframe::MainFrame& f = fullFrameWithSlide();
    f.menuItem(QStringLiteral("mnuView3dRevisitWindow"))->trigger();
    settle();
    // A cast to a reference throws std::bad_cast for a host of another kind, where the pointer
    // casts above give null. The form itself may still be null, which the next line checks.
    remote::LiveScannerWindow* scanner = dynamic_cast<remote::LiveScannerHost&>(*f.neighbours.liveScanner).form();
    ASSERT_TRUE(scanner && scanner->isVisible());
    (void)scanner->grab();
    expectOnTheScreen(*scanner, "Ravindel Live");
    // The Slides frame and its Refresh Snapshots button.
    for (QWidget* part : {static_cast<QWidget*>(scanner->cmdQuickSnap), scanner->cmdQuickSnap->parentWidget()}) {
        const QRect shown(part->mapToGlobal(QPoint(0, 0)), part->size());
        EXPECT_TRUE(screen->availableGeometry().contains(shown)) << part->objectName().toStdString() << " at "
                                                                 << shown.y() << " height " << shown.height();
    }
    fixture::expectWholeCaptions(*scanner, "Ravindel Live on " + GetParam());
}

// What the live scanner window answers the live video window.
struct ConnectedScanner : remote::LiveScannerLink {
    // Fixed answers that let the window run without a scanner: its buttons are enabled, there is
    // no live connection, and a request to disconnect does nothing.
    bool bButtonsEnabled() const override { return true; }
    bool LiveConnected() const override { return false; }
    void Disconnect() override {}
};

TEST_P(WindowPlacesTest, TheLiveVideoWindowOpensBelowTheFramesMenusAndStaysOnTheScreen)
{
    mainframe::MainFrame& f = fullFrameWithSlide();
    // Declared before the window that is given it, so it is destroyed after that window.
    ConnectedScanner scanner;
    remote::LiveWindow live(scanner, &f);
    ASSERT_TRUE(live.created()) << live.creationError().toStdString();
    live.show();
    settle();
    // The top of the area for slide windows, in desktop coordinates. frameGeometry() includes the
    // title bar, so the title bar too has to lie below the menus and toolbars.
    const int workingTop = f.mdiArea()->mapToGlobal(QPoint(0, 0)).y();
    EXPECT_GE(live.frameGeometry().top(), workingTop) << "over the menu bar and toolbar on " << GetParam();
    expectOnTheScreen(live, "live video");
    // The largest camera picture.
    live.applyCameraMode(640, 480);
    settle();
    // Checked again because the window may have grown after it was placed. On a screen 600 high, a
    // picture shown at its full 480 leaves at most 120 pixels for the title bar, the borders and
    // everything above the window.
    expectOnTheScreen(live, "live video of 640 x 480");
}

TEST_P(WindowPlacesTest, WindowsLeftOpenComeBackOverTheFrameAtTheNextStart)
{
    // The section's name is also the start of its key: "LinkManager" gives the key
    // "LinkManagerWindowVisible" in the section "LinkManager".
    for (const char* section : {"Tqv", "Annotations", "LinkManager"})
        settings.WriteBoolean(QLatin1String(section), QLatin1String(section) + QStringLiteral("WindowVisible"), true);
    // Which windows show while the frame is not on the screen yet: a window manager puts those
    // behind it.
    struct ShowWatch : QObject {
        mainframe::MainFrame* frame = nullptr;
        QStringList early;
        // Installed on the application, so it sees the events of other objects before they do. It
        // notes the name of a top-level widget other than the frame that gets its Show event while
        // the frame is still hidden, and returns false so that the event goes on as usual.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* w = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Show && w && w->isWindow() && w != frame && frame && !frame->isVisible())
                early << w->objectName();
            return false;
        }
    } watch;
    makeFrame(false);
    // Set before the filter is installed: while this pointer is null the filter notes nothing. The
    // filter has to be in place before Load, since windows may be shown from there on.
    watch.frame = frame.get();
    qApp->installEventFilter(&watch);
    frame->setScreen(screen);
    frame->Load();
    frame->show();
    settle();
    qApp->removeEventFilter(&watch);
    // The splash window may show before the frame, so it does not count.
    watch.early.removeAll(QStringLiteral("frmSplash"));
    EXPECT_TRUE(watch.early.isEmpty()) << watch.early.join(u' ').toStdString();
    for (const char* name : {"frmQmr", "frmAnnotations", "frmLinkManager"}) {
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                window = w;
        ASSERT_NE(window, nullptr) << name;
        // A widget has no window handle until its native window exists, hence this check before
        // the handle is used. The transient parent tells the window manager to keep the window
        // above the frame.
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->transientParent(), frame->windowHandle()) << name;
        expectOnTheScreen(*window, name);
    }
}

TEST_P(WindowPlacesTest, EveryToolbarButtonCanBeReachedAndNoneLiesUnderTheBanner)
{
    mainframe::MainFrame& f = startFrame();
    QToolBar* bar = f.Toolbar1;
    // Finds the button that QToolBar itself makes for actions without room, by the object name Qt
    // gives it; null when there is none.
    auto extension = [bar]() -> QToolButton* {
        for (QToolButton* b : bar->findChildren<QToolButton*>())
            if (b->objectName() == QLatin1String("qt_toolbar_ext_button"))
                return b;
        return nullptr;
    };
    // Both passes use one frame. The second maximises it and opens a slide, which cannot be undone
    // here, so the pass without a slide has to be first.
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "with a slide" : "without a slide");
        if (image) {
            f.showMaximized();
            settle();
            ASSERT_NE(openSlide("slide.tif"), nullptr);
            settle();
        }
        const bool banner = f.pic2S->isVisible();
        EXPECT_EQ(banner, !image);
        const QRect bannerPlace = f.pic2S->geometry();
        QList<QAction*> hidden;
        for (QAction* action : bar->actions()) {
            QWidget* button = bar->widgetForAction(action);
            // Left out are actions without a widget, those the program has hidden itself, and
            // separators: none of these is a button that a user should be able to reach.
            if (!button || !action->isVisible() || action->isSeparator())
                continue;
            // The action is visible but its button is not, so the bar had no room for it. It is
            // kept for the check behind the extension button.
            if (!button->isVisible()) {
                hidden << action;
                continue;
            }
            const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(screen->availableGeometry().contains(shown)) << action->objectName().toStdString();
            if (banner)
                EXPECT_FALSE(button->geometry().intersects(bannerPlace)) << action->objectName().toStdString();
        }
        if (hidden.isEmpty())
            continue;
        // The rest lies behind the bar's extension button, which is on the screen and uncovered.
        QToolButton* more = extension();
        ASSERT_TRUE(more && more->isVisible()) << hidden.size() << " buttons hidden";
        EXPECT_TRUE(screen->availableGeometry().contains(QRect(more->mapToGlobal(QPoint(0, 0)), more->size())));
        if (banner)
            EXPECT_FALSE(more->geometry().intersects(bannerPlace));
        QTest::mouseClick(more, Qt::LeftButton);
        // The bar unfolds over the frame, animated.
        const auto allShown = [&] {
            for (QAction* action : hidden)
                if (!bar->widgetForAction(action)->isVisible())
                    return false;
            return true;
        };
        // Returns as soon as the last hidden button shows, and fails after three seconds. Places
        // are compared after that, when the buttons are visible.
        EXPECT_TRUE(QTest::qWaitFor(allShown, 3000));
        for (QAction* action : hidden) {
            QWidget* button = bar->widgetForAction(action);
            EXPECT_TRUE(screen->availableGeometry().contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                << action->objectName().toStdString();
        }
        // A second click folds the bar again, so that the next pass starts from a folded one.
        QTest::mouseClick(more, Qt::LeftButton);
        settle();
    }
}

// The status bar of a frame filling the screen, a large slide open, the pan tool chosen and the
// settings shown: the panels lie side by side, each short one with its whole text.
TEST_P(WindowPlacesTest, TheStatusBarShowsEveryPanelWholeAndApart)
{
    mainframe::MainFrame& f = fullFrameWithSlide();
    imagewindow::ImageWindow* window = f.ActiveForm();
    ASSERT_NE(window, nullptr);
    int32_t x = 123456, y = 98765;
    emit window->Pindric1->MouseMove(x, y);
    f.menuItem(QStringLiteral("mnuPopupZoom"))->trigger();
    f.menuItem(QStringLiteral("mnuPopupPan"))->trigger();
    f.DisplaySettings();
    // The view of a large slide, as its window reports it.
    f.setStatusPanelText(2, QStringLiteral("51200 , 40960 : 4096 x 3072"));
    settle();
    QStatusBar* bar = f.statusBar();
    std::vector<QLabel*> shown;
    for (QLabel* panel : bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (panel->isVisible() && panel->objectName().startsWith(QLatin1String("staStatusBarPanel")))
            shown.push_back(panel);
    // Guards the loop below, which would check nothing if no panel were found.
    ASSERT_GE(shown.size(), 4u);
    // findChildren does not list the panels by their place. The comparison of each panel with its
    // right-hand neighbour needs them from left to right.
    std::sort(shown.begin(), shown.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    for (size_t i = 0; i < shown.size(); ++i) {
        // contentsRect() leaves out the label's frame and margins, so the width compared with the
        // text is what the text can really use.
        QLabel* panel = shown[i];
        const std::string name = panel->objectName().toStdString() + " \"" + panel->text().toStdString() + "\" on " + GetParam();
        // The first panel gives way where the frame is narrow; its tip holds its whole text.
        if (panel->objectName() == QLatin1String("staStatusBarPanel1"))
            EXPECT_EQ(panel->toolTip(), panel->text()) << name;
        else
            EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text())) << name;
        EXPECT_LE(panel->geometry().right(), bar->width()) << name;
        // right() is the last column inside a panel. One 100 wide at x = 0 ends at 99: a neighbour
        // at 100 passes, one at 90 fails. The last panel has no neighbour to compare.
        if (i + 1 < shown.size())
            EXPECT_LE(panel->geometry().right(), shown[i + 1]->geometry().left()) << name;
    }
}

// The server's analysis window: its options and check boxes show their captions whole.
TEST_P(WindowPlacesTest, TheServerJobWindowShowsItsCaptionsWhole)
{
    mainframe::MainFrame& f = fullFrameWithSlide();
    analysis::ServerJobDialog dialog(f);
    // show() returns at once, so the checks can follow in line; exec() would hold the test until
    // the dialog closed.
    dialog.show();
    settle();
    expectOnTheScreen(dialog, "server job window");
    fixture::expectWholeCaptions(dialog, "server job window on " + GetParam());
}

// The Open Image dialog as the frame shows it: the titles of its file list's columns and the
// sizes, types and dates below them are whole.
TEST_P(WindowPlacesTest, TheOpenImageDialogShowsItsColumnsWhole)
{
    mainframe::MainFrame& f = fullFrameWithSlide();
    ui::QtDialogService real;
    ui::FileDialogRequest request;
    request.caption = QStringLiteral("Open Image");
    request.folder = QString::fromStdString(env.root().string());
    request.filters.push_back({QStringLiteral("TIFF Files (*.tif)"), {QStringLiteral("*.tif")}});
    bool seen = false;
    // openFile does not return until the dialog closes, so the checks are set up beforehand. The
    // timer fires in the dialog's own event loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        auto rows = [&] { return list->model()->rowCount(list->rootIndex()); };
        // Qt's file model reads a folder in the background, so the list can be empty at first.
        // Column widths mean something only once there are rows.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows() > 0; }, 5000));
        settle();
        expectOnTheScreen(*dialog, "open image");
        ASSERT_TRUE(list->isVisible());
        QHeaderView* header = list->header();
        // The style's margin counts on both sides of a title: with a margin of 4, a title 40 wide
        // needs 48.
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const QString title = header->model()->headerData(c, Qt::Horizontal).toString();
            // From the second column on, the widest cell counts as well as the title. The list is
            // cast to its base class for this because QTreeView declares sizeHintForColumn
            // protected, while QAbstractItemView has it public.
            int needed = header->fontMetrics().horizontalAdvance(title) + margin;
            // The names may be of any length; the columns after them hold short texts.
            if (c > 0)
                needed = std::max(needed, static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c));
            EXPECT_GE(header->sectionSize(c), needed) << title.toStdString() << " on " << GetParam();
            // The column's right edge must lie within the visible part of the header, so that no
            // scrolling is needed: one starting at 300 and 100 wide needs a viewport of at least
            // 400.
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), header->viewport()->width())
                << title.toStdString() << " on " << GetParam();
        }
        // Ends the dialog's event loop, so that openFile returns and the test can finish.
        dialog->reject();
    });
    (void)real.openFile(request, &f);
    // Fails when the timer's function did not find the dialog, in which case none of the checks on
    // it ran.
    EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPlacesTest, ::testing::ValuesIn(screens_test::allScreens()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest allows just letters, digits and underscores in these
                             // names, so "3 small low" becomes "3_small_low". Names must also stay
                             // distinct after the change, so two screens may not differ merely by
                             // a space and an underscore.
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

} // namespace
