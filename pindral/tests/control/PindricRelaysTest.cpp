// The main viewport's events as the host sees them, the progress panel and the selection
// rectangle of the navigation control.
#include <string>
#include <vector>

#include <QProgressBar>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using pindral::CPindric;

// Drives a navigation control directly, with the test in the place of the host, and compares the
// state of its shapes, panel and signals with worked values. Some tests emit the main viewport's
// signals by hand, others move or zoom the view and look at what the control does in turn. The
// expected positions rest on the scale set in SetUp, 15 twips to a pixel. Tests that need a
// picture call openSlide first; the progress and annotation tests run without one.
class PindricRelaysTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        control.setTwipsScale({15, 15});
        control.resize(600, 450);
        control.setDialogService(&dialogs);
        control.setBeepHook([] {});
    }

    // Writes a slide and opens it in the control. The thumbnail has the slide's proportions, 2048
    // / 256 = 1536 / 192 = 8 image pixels to one of its own. A write error is reported with EXPECT
    // because ASSERT can't be used in a function that returns a value; callers assert the result
    // instead.
    bool openSlide()
    {
        fixture::SlidePlan plan;
        plan.width = 2048;
        plan.height = 1536;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 256;
        thumbnail.height = 192;
        plan.thumbnail = thumbnail;
        const std::filesystem::path path = env.path("slide.tif");
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        control.setThumbnailVisible(true);
        return control.OpenImage(QString::fromStdString(path.string()));
    }

    QApplication* app = fixture::qtApp(); // before any widget
    // Declared before the control, which is given its address: members are destroyed in reverse
    // order, so the service outlives its user.
    ui::ScriptedDialogService dialogs;
    CPindric control;
};

TEST_F(PindricRelaysTest, SelectionRectangleIsPlacedOverTheImageArea)
{
    ASSERT_TRUE(openSlide());
    CViewportCtrl& viewer = control.vpViewer();
    viewer.setZoom(0.5);
    viewer.SetViewXY(800, 400);
    // The numbers below are derived from this zoom and origin, so a view that settled elsewhere
    // stops the test here.
    ASSERT_DOUBLE_EQ(viewer.Zoom(), 0.5);
    ASSERT_EQ(viewer.ViewX(), 800);
    ASSERT_EQ(viewer.ViewY(), 400);

    int32_t x = 1000, y = 500, width = 200, height = 100;
    control.SetSelectPos(x, y, width, height);

    // Image pixels less the view's origin, times zoom, times 15 twips: (1000 - 800) * 0.5 * 15 =
    // 1500 and (500 - 400) * 0.5 * 15 = 750. The sizes take no origin: 200 * 0.5 * 15 = 1500.
    EXPECT_EQ(control.shpSelect.Left(), 1500);
    EXPECT_EQ(control.shpSelect.Top(), 750);
    EXPECT_EQ(control.shpSelect.Width(), 1500);
    EXPECT_EQ(control.shpSelect.Height(), 750);
    // The white frame lies 30 twips, two pixels, outside the first on every side: 1500 - 30 =
    // 1470, and the width grows by both sides, 1500 + 60 = 1560.
    EXPECT_EQ(control.shpSelectWhite.Left(), 1470);
    EXPECT_EQ(control.shpSelectWhite.Top(), 720);
    EXPECT_EQ(control.shpSelectWhite.Width(), 1560);
    EXPECT_EQ(control.shpSelectWhite.Height(), 810);
    EXPECT_TRUE(control.shpSelect.Visible());
    EXPECT_TRUE(control.shpSelectWhite.Visible());

    // Shown by hand, so that SelectOff has a visible thumbnail band to hide as well.
    control.shpThumbSelect.setVisible(true);
    control.SelectOff();
    EXPECT_FALSE(control.shpSelect.Visible());
    EXPECT_FALSE(control.shpSelectWhite.Visible());
    EXPECT_FALSE(control.shpThumbSelect.Visible());
}

TEST_F(PindricRelaysTest, MovingOrZoomingTheViewHidesTheSelection)
{
    ASSERT_TRUE(openSlide());
    int32_t x = 100, y = 100, width = 50, height = 50;

    control.SetSelectPos(x, y, width, height);
    int32_t viewX = 200, viewY = 200;
    bool centred = false;
    control.SetView(viewX, viewY, centred);
    EXPECT_FALSE(control.shpSelect.Visible());

    // Placed again because SetView has already hidden it; otherwise the checks after setZoom would
    // pass without zooming doing anything.
    control.SetSelectPos(x, y, width, height);
    control.setZoom(0.25f);
    EXPECT_FALSE(control.shpSelect.Visible());
    EXPECT_FALSE(control.shpSelectWhite.Visible());
}

TEST_F(PindricRelaysTest, ProgressPanelFollowsTheViewportsProgress)
{
    struct Step {
        short progress;
        bool shown;
        int value;
    };
    // Values outside 0..100 (a set top bit reads negative) show an empty bar.
    const std::vector<Step> steps = {{45, true, 45}, {100, false, 100}, {-1, true, 0},
                                     {0, true, 0},   {150, true, 0},    {100, false, 100}};
    bool on = true;
    control.setProgressiveRendering(on);
    ASSERT_NE(control.pbarView, nullptr);
    // The steps share one control, so their order counts: -1 comes after 100 has hidden the panel
    // and filled the bar, and must both show the panel again and empty the bar.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.progress);
        // Sender and receiver live in one thread, so the slots have run when emit returns and the
        // state can be checked at once, without an event loop.
        emit control.vpViewer().ViewUpdate(step.progress);
        EXPECT_EQ(control.picProgress.Visible(), step.shown);
        EXPECT_EQ(control.pbarView->value(), step.value);
    }
}

TEST_F(PindricRelaysTest, ProgressIsIgnoredWithoutProgressiveRendering)
{
    bool off = false;
    control.setProgressiveRendering(off);
    ASSERT_NE(control.pbarView, nullptr);
    // Taken after the switch-off, so the test holds whatever state that leaves and demands only
    // that later progress changes nothing.
    const bool shown = control.picProgress.Visible();
    const int value = control.pbarView->value();
    for (short progress : {45, -1, 150, 100}) {
        emit control.vpViewer().ViewUpdate(progress);
        EXPECT_EQ(control.picProgress.Visible(), shown);
        EXPECT_EQ(control.pbarView->value(), value);
    }
}

TEST_F(PindricRelaysTest, ViewChangeMovesTheFinderBeforeTheHostHears)
{
    ASSERT_TRUE(openSlide());
    // At this zoom 600 x 450 pixels cover no more than 1200 x 900 of the 2048 x 1536 image, which
    // leaves the view room to move.
    control.vpViewer().setZoom(0.5);
    const int32_t before = control.shpThumbFinder.Left();

    int events = 0;
    int32_t finderAtEvent = -1;
    QObject::connect(&control, &CPindric::ViewChanged, [&] {
        ++events;
        // Recorded inside the handler, since a look after the call couldn't tell whether the
        // finder moved before or after the signal.
        finderAtEvent = control.shpThumbFinder.Left();
    });
    control.vpViewer().SetViewXY(1000, 600);

    EXPECT_EQ(events, 1);
    EXPECT_NE(finderAtEvent, before);
    // The finder was already at its final place when the host heard, not at one on the way.
    EXPECT_EQ(finderAtEvent, control.shpThumbFinder.Left());
}

TEST_F(PindricRelaysTest, AnnotationEventsReachTheHost)
{
    com::DispatchPtr received;
    int added = 0;
    int changed = 0;
    QObject::connect(&control, &CPindric::AnnotationAdded, [&](com::DispatchPtr& annotation) {
        ++added;
        received = annotation;
    });
    QObject::connect(&control, &CPindric::AnnotationsChanged, [&] { ++changed; });

    annotations::CAnnotations* root = control.vpViewer().annotationsObject();
    ASSERT_NE(root, nullptr);
    // Wraps the viewport's own object only to have something to send; the reference is uncounted
    // and takes no ownership.
    const com::DispatchPtr sent(root);
    emit control.vpViewer().AnnotationAdded(sent);
    control.vpViewer().FireAnnotationsChanged();

    EXPECT_EQ(added, 1);
    // Compares addresses: the host must get the very object that was sent, not a copy.
    EXPECT_EQ(received.get(), sent.get());
    EXPECT_EQ(changed, 1);
}

} // namespace
