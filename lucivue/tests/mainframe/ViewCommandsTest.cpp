// The View menu: display toggles reach every image window, panes, full screen, tool windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QStatusBar>

#include "../FrameFixture.h"

namespace {

using fixture::FrameTest;
using mainframe::MainFrame;
using mainframe::ToolbarId;

// Most tests here call the command methods directly and compare the options flag, the menu mark,
// the button and the windows. The two helpers below read the mark and the button.
class ViewCommandsTest : public FrameTest {
protected:
    // The name must belong to an existing item, since the result is used without a null test.
    bool checked(const char* name) { return frame->menuItem(QString::fromLatin1(name))->isChecked(); }
    bool pressed(const char* key)
    {
        // Looks on the Standard toolbar alone; the test of the clinical mode fetches its buttons
        // itself.
        QAction* button = frame->toolbarButton(ToolbarId::Standard, QString::fromLatin1(key));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // A missing button is recorded as a failure and then reads as not pressed.
        EXPECT_NE(button, nullptr) << key;
        return button && button->isChecked();
    }
};

TEST_F(ViewCommandsTest, ThumbnailHidesInEveryWindowAndNewWindowsFollow)
{
    makeFrame();
    // The command flips the flag, so the checks for "hidden" below hold only when it starts out
    // true.
    ASSERT_TRUE(frame->options.Thumbnail);
    std::vector<imagewindow::ImageWindow*> windows;
    for (const char* name : {"a.tif", "b.tif", "c.tif"})
        windows.push_back(openSlide(name));
    for (auto* window : windows)
        ASSERT_TRUE(window && window->Pindric1->ThumbnailVisible());

    frame->mnuViewThumbnail_Click();

    EXPECT_FALSE(frame->options.Thumbnail);
    EXPECT_FALSE(checked("mnuViewThumbnail"));
    EXPECT_FALSE(pressed("Thumbnail"));
    for (auto* window : windows)
        EXPECT_FALSE(window->Pindric1->ThumbnailVisible());
    // Opened after the command ran, so the command cannot have reached this window: it must take
    // the hidden state from the options while opening.
    imagewindow::ImageWindow* fourth = openSlide("d.tif");
    ASSERT_NE(fourth, nullptr);
    EXPECT_FALSE(fourth->Pindric1->ThumbnailVisible());
}

TEST_F(ViewCommandsTest, AxesCommandPushesTypeAndGrid)
{
    makeFrame();
    // Axes start on, so one click must end with them off. Type 1 and no grid are chosen to differ
    // from the values expected at the end.
    frame->options.ShowAxes = true;
    frame->options.AxesType = 1;
    frame->options.ShowGrid = false;
    auto* first = openSlide("a.tif");
    auto* second = openSlide("b.tif");
    ASSERT_TRUE(first && second);
    // Changed by the axes button's menu, not yet pushed to the windows.
    frame->options.AxesType = 0;
    frame->options.ShowGrid = true;

    // Flips ShowAxes and leaves the type and grid options as they stand, but pushes all three to
    // the windows.
    frame->mnuViewAxes_Click();

    EXPECT_FALSE(frame->options.ShowAxes);
    EXPECT_FALSE(checked("mnuViewAxes"));
    EXPECT_FALSE(pressed("ShowAxes"));
    for (auto* window : {first, second}) {
        EXPECT_FALSE(window->Pindric1->axesVisible());
        // Type and grid are checked although the axes are now hidden: the push must not be skipped
        // when the command turns the axes off.
        EXPECT_EQ(window->Pindric1->AxesType(), 0);
        EXPECT_TRUE(window->Pindric1->GridVisible());
    }
}

TEST_F(ViewCommandsTest, EachDisplayToggleFlipsFlagMarkButtonAndControlTwice)
{
    // One display toggle: the menu item, its Standard button, the command and flag as member
    // pointers, and a reader for the control. The readers capture nothing, so the lambdas convert
    // to plain function pointers.
    struct Row {
        const char* item;
        const char* button;
        void (MainFrame::*command)();
        bool shell::MainOptions::*flag;
        bool (*shown)(const pindral::CPindric&);
    };
    const Row rows[] = {
        {"mnuViewZoom", "ShowZoom", &MainFrame::mnuViewZoom_Click, &shell::MainOptions::ShowZoom,
         [](const pindral::CPindric& c) { return c.ZoomVisible(); }},
        {"mnuViewLabelImage", "LabelImage", &MainFrame::mnuViewLabelImage_Click, &shell::MainOptions::LabelImage,
         [](const pindral::CPindric& c) { return c.LabelVisible(); }},
        {"mnuViewMagnifier", "Magnifier", &MainFrame::mnuViewMagnifier_Click, &shell::MainOptions::Magnifier,
         [](const pindral::CPindric& c) { return c.MagnifierVisible(); }},
    };
    makeFrame();
    auto* window = openSlide("a.tif");
    ASSERT_NE(window, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        // Read rather than assumed, so a row works with either default. A flag that starts false
        // must give true in all four places after the first call and false after the second.
        const bool before = frame->options.*row.flag;
        (frame.get()->*row.command)();
        EXPECT_EQ(frame->options.*row.flag, !before);
        EXPECT_EQ(checked(row.item), !before);
        EXPECT_EQ(pressed(row.button), !before);
        EXPECT_EQ(row.shown(*window->Pindric1), !before);
        (frame.get()->*row.command)();
        // The second call must undo the first everywhere; a mark or button that is set but not
        // cleared shows up here.
        EXPECT_EQ(frame->options.*row.flag, before);
        EXPECT_EQ(checked(row.item), before);
        EXPECT_EQ(pressed(row.button), before);
        EXPECT_EQ(row.shown(*window->Pindric1), before);
    }
}

TEST_F(ViewCommandsTest, MenuClickRunsTheCommandOnce)
{
    makeFrame();
    frame->UnlockMissingCommands();
    QAction* item = frame->menuItem(QStringLiteral("mnuViewZoom"));
    // A QAction that was explicitly disabled ignores trigger(), so the item is enabled before the
    // click.
    item->setEnabled(true);
    const bool before = frame->options.ShowZoom;
    item->trigger();
    // Goes through the action's signal instead of calling the method. A command connected twice
    // would take the flag from false to true and back to false, and fail here.
    EXPECT_EQ(frame->options.ShowZoom, !before);
    EXPECT_EQ(item->isChecked(), !before);
}

TEST_F(ViewCommandsTest, FilmstripAndStatusBarPanesFollowTheirItems)
{
    makeFrame();
    frame->show();
    ASSERT_TRUE(frame->options.FilmStrip && frame->options.StatusBar);

    frame->mnuViewFilmstrip_Click();
    EXPECT_FALSE(frame->options.FilmStrip);
    EXPECT_FALSE(checked("mnuViewFilmstrip"));
    // isHidden() reports the pane's own hidden state, whereas isVisible() would also be false
    // because a parent is not shown.
    EXPECT_TRUE(frame->filmStripPane()->isHidden());
    frame->mnuViewStatusBar_Click();
    EXPECT_FALSE(frame->options.StatusBar);
    EXPECT_FALSE(checked("mnuViewStatusBar"));
    EXPECT_TRUE(frame->statusBar()->isHidden());

    // The second clicks must bring back both the panes and the marks.
    frame->mnuViewFilmstrip_Click();
    frame->mnuViewStatusBar_Click();
    EXPECT_FALSE(frame->filmStripPane()->isHidden());
    EXPECT_FALSE(frame->statusBar()->isHidden());
    EXPECT_TRUE(checked("mnuViewFilmstrip"));
    EXPECT_TRUE(checked("mnuViewStatusBar"));
}

TEST_F(ViewCommandsTest, FullScreenTwiceReturnsToNormalAndMarksFollow)
{
    makeFrame();
    frame->show();
    frame->mnuViewFullScreen_Click();
    EXPECT_TRUE(frame->IsShowingFullScreen());
    EXPECT_TRUE(checked("mnuViewFullScreen"));
    EXPECT_TRUE(pressed("FullScreen"));
    // Full screen hides the status bar without its own menu item being clicked; leaving full
    // screen has to show it again.
    EXPECT_TRUE(frame->statusBar()->isHidden());

    frame->mnuViewFullScreen_Click();
    EXPECT_FALSE(frame->IsShowingFullScreen());
    EXPECT_FALSE(checked("mnuViewFullScreen"));
    EXPECT_FALSE(pressed("FullScreen"));
    EXPECT_FALSE(frame->statusBar()->isHidden());
    EXPECT_FALSE(frame->filmStripPane()->isHidden());
}

// A tool window that opens when shown and closes when unloaded, counting both.
template <typename Base>
class FakeToolWindow : public Base {
public:
    bool isLoaded() const override { return loaded; }
    void show() override
    {
        // Counted apart from the flag, so that showing a window already open would still be
        // noticed.
        ++shows;
        loaded = true;
    }
    void unload() override
    {
        ++unloads;
        loaded = false;
    }
    // Public so that a test can clear it directly and imitate a window closed by the user, without
    // counting an unload.
    bool loaded = false;
    int shows = 0;
    int unloads = 0;
};

TEST_F(ViewCommandsTest, TrackerOpensClosesAndReopensAfterItsOwnClose)
{
    makeFrame(false);
    auto fake = std::make_unique<FakeToolWindow<imagewindow::TrackerWindowApi>>();
    // The raw pointer is taken before the move, after which the frame owns the fake; it is valid
    // as long as the frame keeps that neighbour.
    auto* tracker = fake.get();
    frame->neighbours.tracker = std::move(fake);
    // Load() is called by the test itself, after the fake is in place, so that loading already
    // finds it.
    frame->Load();

    frame->mnuViewTrackingWindow_Click();
    EXPECT_EQ(tracker->shows, 1);
    EXPECT_TRUE(checked("mnuViewTrackingWindow"));
    frame->mnuViewTrackingWindow_Click();
    EXPECT_EQ(tracker->unloads, 1);
    EXPECT_FALSE(checked("mnuViewTrackingWindow"));

    // Closed by its own close box: the window unchecks the item, the next click opens again.
    frame->mnuViewTrackingWindow_Click();
    // Imitates the close box: the flag drops without unload() being called, and the next line
    // clears the mark as the window would.
    tracker->loaded = false;
    frame->menuItem(QStringLiteral("mnuViewTrackingWindow"))->setChecked(false);
    frame->mnuViewTrackingWindow_Click();
    // Shows come from the first, third and fourth clicks; the second one unloaded. A command that
    // went by a stale state would unload on the fourth click and leave this at 2.
    EXPECT_EQ(tracker->shows, 3);
    EXPECT_TRUE(checked("mnuViewTrackingWindow"));
}

TEST_F(ViewCommandsTest, AbsentToolWindowsLeaveTheirItemsUnchecked)
{
    makeFrame();
    // The program has annotation and analysis windows; absent ones stand in for windows not there.
    frame->neighbours.annotations = std::make_unique<imagewindow::AnnotationWindowApi>();
    frame->neighbours.analysis = std::make_unique<imagewindow::AnalysisWindowApi>();
    frame->neighbours.conference = std::make_unique<imagewindow::ConferenceWindowApi>();
    frame->neighbours.liveScanner = std::make_unique<imagewindow::LiveScannerApi>();
    for (auto command : {&MainFrame::mnuViewQmrWindow_Click, &MainFrame::mnuView3dRevisitWindow_Click,
                         &MainFrame::mnuViewAlgorithmsWindow_Click, &MainFrame::mnuViewAnnotationsWindow_Click})
        (frame.get()->*command)();
    // Read after all four commands have run, so a mark set wrongly by a later command on an
    // earlier item is caught too.
    for (const char* name :
         {"mnuViewQmrWindow", "mnuView3dRevisitWindow", "mnuViewAlgorithmsWindow", "mnuViewAnnotationsWindow"})
        EXPECT_FALSE(checked(name)) << name;
    EXPECT_FALSE(pressed("Annotations"));
}

// This interface reports isVisible() instead of isLoaded(), so the template above does not fit it.
class FakeSummary : public imagewindow::SummaryAnnotationsApi {
public:
    bool isVisible() const override { return visible; }
    void show() override { visible = true; }
    void unload() override { visible = false; }
    bool visible = false;
};

TEST_F(ViewCommandsTest, ClinicalToolbarOpensSummaryAndMenuClosesIt)
{
    makeFrame(false);
    auto summaryFake = std::make_unique<FakeSummary>();
    auto* summary = summaryFake.get();
    frame->neighbours.summary = std::move(summaryFake);
    auto annotationsFake = std::make_unique<FakeToolWindow<imagewindow::AnnotationWindowApi>>();
    auto* annotations = annotationsFake.get();
    frame->neighbours.annotations = std::move(annotationsFake);
    frame->Load();
    // With this option off, the toolbar mode alone decides which window the command opens.
    frame->options.SummaryAnnotations = false;
    // In mode 1 the command opens the summary; in mode 0, set further down, the same command opens
    // the annotation window.
    shell.ToolbarMode = 1;

    frame->mnuViewAnnotationsWindow_Click();
    EXPECT_TRUE(summary->visible);
    // One command serves two windows, so the other one must stay closed.
    EXPECT_EQ(annotations->shows, 0);
    EXPECT_TRUE(checked("mnuViewAnnotationsWindow"));
    EXPECT_TRUE(frame->toolbarButton(ToolbarId::Clinical, QStringLiteral("Annotations"))->isChecked());

    frame->mnuViewAnnotationsWindow_Click();
    EXPECT_FALSE(summary->visible);
    EXPECT_FALSE(checked("mnuViewAnnotationsWindow"));
    EXPECT_FALSE(frame->toolbarButton(ToolbarId::Clinical, QStringLiteral("Annotations"))->isChecked());

    // Switched while both windows are closed, so the next click is an opening in the new mode and
    // not the closing of a leftover window.
    shell.ToolbarMode = 0;
    frame->mnuViewAnnotationsWindow_Click();
    EXPECT_EQ(annotations->shows, 1);
    EXPECT_FALSE(summary->visible);
}

// Closed through close() rather than unload(), hence a fake of its own. It keeps each server name
// it is given, in order.
class FakeAnalysis : public imagewindow::AnalysisWindowApi {
public:
    bool isLoaded() const override { return loaded; }
    void show() override { loaded = true; }
    void close() override { loaded = false; }
    void setRemoteServerName(const QString& name) override { serverNames.push_back(name); }
    bool loaded = false;
    std::vector<QString> serverNames;
};

TEST_F(ViewCommandsTest, AnalysisOpensForLocalWorkAndClosesAgain)
{
    makeFrame(false);
    auto fake = std::make_unique<FakeAnalysis>();
    auto* analysis = fake.get();
    frame->neighbours.analysis = std::move(fake);
    frame->Load();
    ASSERT_NE(openSlide("a.tif"), nullptr);

    frame->mnuViewAlgorithmsWindow_Click();
    EXPECT_TRUE(analysis->loaded);
    // Must hold before element 0 is read. One opening sets the name exactly once, and for local
    // work that name is empty.
    ASSERT_EQ(analysis->serverNames.size(), 1u);
    EXPECT_TRUE(analysis->serverNames[0].isEmpty());
    EXPECT_TRUE(checked("mnuViewAlgorithmsWindow"));
    frame->mnuViewAlgorithmsWindow_Click();
    EXPECT_FALSE(analysis->loaded);
    EXPECT_FALSE(checked("mnuViewAlgorithmsWindow"));
}

} // namespace
