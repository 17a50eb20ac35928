// Wheel, double click, automatic panning, edge scroll and pointer placement of the navigation
// control, on a real main viewport showing a fixture slide. Timer ticks are called directly and
// the pointer is read and moved through the control's hooks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "pindral/control/View.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// A control of 200 x 150 pixels (15 twips each) showing a 4000 x 3000 slide.
class PindricWheelTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        // A widget needs the application object. This is why the control is held by pointer and
        // created here, not as a plain member that would be built before SetUp runs.
        fixture::qtApp();
        control = std::make_unique<CPindric>();
        control->setTwipsScale({15, 15});
        control->ConnectZoomControls();
        control->resize(200, 150);
        control->show();
        QCoreApplication::processEvents();

        fixture::SlidePlan plan;
        plan.width = 4000;
        plan.height = 3000;
        plan.levels = 3;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 400;
        thumbnail.height = 300;
        plan.thumbnail = thumbnail;
        const std::string path = env.path("slide.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(vp().Open(QString::fromStdString(path)));
        // The slide was opened on the viewport itself, so the control is made to lay itself out
        // for it by a direct call.
        control->UserControl_Resize();
        // Laying out can raise the slider's minimum to the position of the fit zoom. Resetting it
        // afterwards lets the tests reach each position from 0 upwards.
        control->sldrZoom->setMinimum(0);
        control->ResetViewHistory();

        // The control sees whatever pointer holds when it asks, so a test places the mouse by
        // assigning to it.
        control->cursorPosHook = [this] { return pointer; };
        // Requested moves are only recorded, and the real pointer stays where it is.
        control->cursorMoveHook = [this](const QPoint& p) { moves.push_back(p); };
    }

    // The hooks use pointer and moves, which are declared after control and would be destroyed
    // before it. Ending the control here keeps them alive for as long as it exists.
    void TearDown() override { control.reset(); }

    CViewportCtrl& vp() { return control->vpViewer(); }

    // The zoom is set first because a zoom change can shift the origin. The checks catch a
    // viewport that corrects the wanted position, for instance near an edge. An ASSERT in a helper
    // leaves only the helper: the test is marked as failed but runs on.
    void viewAt(float zoom, int32_t x, int32_t y)
    {
        control->setZoom(zoom);
        vp().SetViewXY(x, y);
        ASSERT_EQ(vp().ViewX(), x);
        ASSERT_EQ(vp().ViewY(), y);
    }

    // The view area's corner in screen pixels. The recorded moves are screen positions too, so
    // expected points are this corner plus an offset.
    QPoint viewAreaOrigin() const { return control->picViewArea.widget()->mapToGlobal(QPoint(0, 0)); }

    // Centre of the anchor on the screen, pixels.
    QPoint anchorCentre() const
    {
        const QWidget* anchor = control->picAutoPan.widget();
        const QPoint o = anchor->mapToGlobal(QPoint(0, 0));
        // The width may be odd, which puts the centre on half a pixel. The rounding matters
        // because one pixel decides at the edge of the dead zone: 16 stands still and 17 moves.
        return {pindral::RoundEven(o.x() + anchor->width() / 2.0), pindral::RoundEven(o.y() + anchor->height() / 2.0)};
    }

    std::unique_ptr<CPindric> control;
    QPoint pointer;
    std::vector<QPoint> moves;
};

} // namespace

// ---- Wheel ----

TEST_F(PindricWheelTest, EachWheelCallIsOneSliderStep)
{
    control->sldrZoom->setValue(5000);
    struct Case {
        // Sixteen bits, so -32768 has no positive counterpart. Its case must still step by +500.
        int16_t delta;
        int step;
    };
    // Towards the user (and 0) zooms in; away zooms out; the size of the turn does not count.
    const Case cases[] = {{-120, 500}, {0, 500}, {360, -500}, {120, -500}, {-32768, 500}};
    for (const Case& c : cases) {
        // Read anew for each case, as the slider may not rest where it was sent. With a maximum
        // zoom of 1, position 5500 gives 0.3025, rounded to 0.3, and the slider settles at 5477.
        const int before = control->sldrZoom->value();
        ASSERT_EQ(control->MouseWheel(0, c.delta, 0, 0), com::S_OK);
        // The zoom of the stepped position (the slider then settles on the rounded zoom).
        EXPECT_FLOAT_EQ(control->zoom(), static_cast<float>(control->SliderToZoom(before + c.step))) << c.delta;
    }
}

TEST_F(PindricWheelTest, StepsStopAtTheEndsOfTheSliderAndAddNoHistory)
{
    control->sldrZoom->setValue(control->sldrZoom->maximum());
    // Records the present view first, so that a further entry could come only from the wheel.
    control->AddViewToHistory(pindral::vtJump);
    const size_t entries = control->viewHistory.size();
    control->MouseWheel(0, -120, 0, 0);
    EXPECT_EQ(control->sldrZoom->value(), control->sldrZoom->maximum());
    EXPECT_EQ(control->viewHistory.size(), entries);

    // Only 200 above the bottom, less than one step of 500. The step is cut short at the minimum
    // and not refused.
    control->sldrZoom->setValue(control->sldrZoom->minimum() + 200);
    control->MouseWheel(0, 120, 0, 0);
    EXPECT_EQ(control->sldrZoom->value(), control->sldrZoom->minimum());
    // A real step records the new zoom.
    control->AddViewToHistory(pindral::vtJump);
    const size_t before = control->viewHistory.size();
    control->MouseWheel(0, -120, 0, 0);
    // An ASSERT, because the next line reads the last entry.
    ASSERT_EQ(control->viewHistory.size(), before + 1);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtZoom);
}

TEST_F(PindricWheelTest, TheViewportsWheelReachesTheControl)
{
    control->connectWheelAndAutoPan();
    control->sldrZoom->setValue(5000);
    // Emitting the signal by hand checks the connection alone. How real wheel events turn into
    // this signal is the next test's subject.
    emit vp().MouseWheel(0, -120, 10, 10);
    EXPECT_FLOAT_EQ(control->zoom(), static_cast<float>(control->SliderToZoom(5500)));
}

TEST_F(PindricWheelTest, OnlyATurnOfTheWheelZooms)
{
    control->connectWheelAndAutoPan();
    QWidget& viewer = vp();
    // sendEvent delivers the event before it returns, so the slider can be read straight after the
    // call. Angles are in eighths of a degree, which makes 120 the usual notch of 15 degrees.
    const auto wheel = [&viewer](QPoint angle, Qt::ScrollPhase phase) {
        const QPointF at(20, 20);
        QWheelEvent e(at, viewer.mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(&viewer, &e);
    };
    control->sldrZoom->setValue(5000);
    // A sideways scroll, and the start and end of a touchpad scroll, turn no wheel.
    wheel(QPoint(120, 0), Qt::NoScrollPhase);
    // The angle is 0 here, and a direct MouseWheel call with 0 would zoom in. Such events
    // therefore have to be held back before they reach the control.
    wheel(QPoint(0, 0), Qt::ScrollBegin);
    wheel(QPoint(0, 0), Qt::ScrollEnd);
    EXPECT_EQ(control->sldrZoom->value(), 5000);
    wheel(QPoint(0, 120), Qt::NoScrollPhase);
    // A positive vertical angle zooms out: one step down from 5000 is 4500.
    EXPECT_FLOAT_EQ(control->zoom(), static_cast<float>(control->SliderToZoom(4500)));
}

// ---- Double click ----

TEST_F(PindricWheelTest, LeftDoubleClickZoomsToFullResolutionOnTheClickedPoint)
{
    viewAt(0.25f, 1000, 2000);
    // 1 stands for the left button and 2 for the right. The tests set what a real press and
    // release would have left behind and then call the handler directly.
    control->lastUpButton = 1;
    control->lastMouseX = 200;
    control->lastMouseY = 100;
    ASSERT_EQ(control->vpViewer_DblClick(), com::S_OK);

    EXPECT_FLOAT_EQ(control->zoom(), 1.0f);
    // 200 / 0.25 + 1000 = 1800 and 100 / 0.25 + 2000 = 2400 at the centre of the 200 x 150 view.
    EXPECT_EQ(vp().ViewX(), 1800 - 100);
    EXPECT_EQ(vp().ViewY(), 2400 - 75);
    ASSERT_FALSE(control->viewHistory.empty());
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtJump);
    // The pointer goes to the centre of the view.
    ASSERT_EQ(moves.size(), 1u);
    // The clicked point now lies at the centre of the 200 x 150 view, so the pointer is sent there
    // and stays on the same spot of the image.
    EXPECT_EQ(moves.back(), viewAreaOrigin() + QPoint(100, 75));
}

TEST_F(PindricWheelTest, LeftDoubleClickAtFullResolutionGoesBackToTheLastOverview)
{
    // Without a higher maximum the zoom of 2 would be cut to 1.
    control->setMaxZoom(4.0);
    control->sldrZoom->setMinimum(0);
    for (float z : {0.25f, 1.0f, 2.0f}) {
        control->setZoom(z);
        vp().SetViewXY(1000, 1000);
        ASSERT_EQ(control->AddViewToHistory(pindral::vtZoom), com::S_OK);
    }
    // The index counts from 1, so 3 is the newest of the three entries.
    ASSERT_EQ(control->historyIndex, 3);
    // The view is at zoom 2 now. Going back passes the entries at 2 and 1, and ends at the first
    // one found below full resolution.
    control->lastUpButton = 1;
    ASSERT_EQ(control->vpViewer_DblClick(), com::S_OK);
    // The entry at zoom 1 is skipped.
    EXPECT_EQ(control->historyIndex, 1);
    EXPECT_FLOAT_EQ(control->zoom(), 0.25f);
    EXPECT_EQ(moves.size(), 1u);
}

TEST_F(PindricWheelTest, LeftDoubleClickOutsideThePanToolOrOnAnEdgeDoesNothing)
{
    struct Case {
        pindral::EnumNavModes mode;
        pindral::Direction edge;
    };
    const Case cases[] = {{pindral::nmZoom, pindral::dirNONE}, {pindral::nmSelectArea, pindral::dirNONE},
                          {pindral::nmPan, pindral::dirLEFT}};
    for (const Case& c : cases) {
        viewAt(0.25f, 1000, 2000);
        // Mode and edge are written to the fields directly, because setNavigationMode can reset
        // the edge direction.
        control->navigationMode = c.mode;
        control->edgeDirection = c.edge;
        control->lastUpButton = 1;
        control->lastMouseX = 200;
        control->lastMouseY = 100;
        ASSERT_EQ(control->vpViewer_DblClick(), com::S_OK);
        EXPECT_FLOAT_EQ(control->zoom(), 0.25f);
        EXPECT_EQ(vp().ViewX(), 1000);
        // The list is never cleared in the loop, so a pointer move in an earlier case would show
        // here as well.
        EXPECT_TRUE(moves.empty());
    }
}

TEST_F(PindricWheelTest, RightDoubleClickTogglesAutomaticPanning)
{
    control->lastUpButton = 2;
    // The release point is in twips, unlike lastMouseX and lastMouseY, which are in pixels. Half
    // of the anchor's 440 is taken off each value: 3000 - 220 = 2780 and 1500 - 220 = 1280.
    control->lastUpX = 3000;
    control->lastUpY = 1500;
    control->vpViewer_DblClick();
    EXPECT_TRUE(control->autoPanOn);
    EXPECT_TRUE(control->picAutoPan.Visible());
    EXPECT_TRUE(control->tmrAutoPan.isActive());
    // The 440 twips anchor is centred on the release point.
    EXPECT_EQ(control->picAutoPan.Left(), 2780);
    EXPECT_EQ(control->picAutoPan.Top(), 1280);

    // The same call with unchanged state must undo the whole first one: flag, anchor and timer.
    control->vpViewer_DblClick();
    EXPECT_FALSE(control->autoPanOn);
    EXPECT_FALSE(control->picAutoPan.Visible());
    EXPECT_FALSE(control->tmrAutoPan.isActive());
}

// ---- Automatic panning ----

TEST_F(PindricWheelTest, StartAutoPanAnchorsAtTheLastPress)
{
    // Pixels, which become twips at 15 each: 100 gives 1500 and 60 gives 900, before half the
    // anchor is taken off.
    control->lastMouseX = 100;
    control->lastMouseY = 60;
    control->startAutoPan();
    EXPECT_EQ(control->picAutoPan.Left(), 1500 - 220);
    EXPECT_EQ(control->picAutoPan.Top(), 900 - 220);
    EXPECT_TRUE(control->autoPanOn);
}

TEST_F(PindricWheelTest, AutoPanTickDriftsByAQuarterOutsideTheDeadZone)
{
    struct Case {
        float zoom;
        QPoint offset; // pointer from the anchor, screen pixels
        int32_t dx, dy;
    };
    // The pointer's offset is divided by the zoom before it is compared with the dead zone of 16
    // and quartered. So 9 screen pixels stand still at zoom 1 but drift at 0.5, where they are 18
    // image pixels. One axis outside the zone is enough to move both.
    const Case cases[] = {
        {1.0f, {16, 16}, 0, 0},    // inside the dead zone on both axes
        {1.0f, {-16, 0}, 0, 0},
        {1.0f, {17, 0}, 4, 0},     // 17 / 4 rounds to 4
        {1.0f, {-17, 16}, -4, 4},  // the axis inside the zone moves too
        {0.5f, {9, 0}, 4, 0},      // 18 image pixels: 4.5 rounds to 4
        {0.5f, {0, -11}, 0, -6},   // 22 image pixels: 5.5 rounds to 6
    };
    for (const Case& c : cases) {
        viewAt(c.zoom, 1000, 1000);
        float x = 1500;
        float y = 1000;
        control->StartAutoPanAt(x, y);
        // Must follow StartAutoPanAt, which places the anchor that the offset is measured from.
        pointer = anchorCentre() + c.offset;
        // One tick by hand. The timer is running too, but no events are processed in this loop, so
        // it adds no tick of its own.
        control->tmrAutoPan_Timer();
        EXPECT_EQ(vp().ViewX(), 1000 + c.dx) << c.offset.x() << "," << c.offset.y() << " at " << c.zoom;
        EXPECT_EQ(vp().ViewY(), 1000 + c.dy) << c.offset.x() << "," << c.offset.y() << " at " << c.zoom;
    }
}

TEST_F(PindricWheelTest, AStoppedAutoPanTickStopsItsTimerAndMovesNothing)
{
    viewAt(1.0f, 1000, 1000);
    // Only the timer is started and autoPanOn stays false. The pointer is far enough away to cause
    // a drift if the tick did not look at that flag first.
    control->tmrAutoPan.start();
    pointer = anchorCentre() + QPoint(100, 100);
    control->tmrAutoPan_Timer();
    EXPECT_FALSE(control->tmrAutoPan.isActive());
    EXPECT_EQ(vp().ViewX(), 1000);
}

TEST_F(PindricWheelTest, APressOnTheAnchorStopsAutomaticPanning)
{
    // SetUp leaves this connection out, and without it the press on the anchor would reach nobody.
    control->connectWheelAndAutoPan();
    float x = 1500;
    float y = 1000;
    control->StartAutoPanAt(x, y);
    QWidget* anchor = control->picAutoPan.widget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), anchor->mapToGlobal(QPointF(3, 3)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(anchor, &press);
    EXPECT_FALSE(control->autoPanOn);
    EXPECT_FALSE(control->picAutoPan.Visible());
    EXPECT_FALSE(control->tmrAutoPan.isActive());
}

// ---- Edge scroll ----

TEST_F(PindricWheelTest, EdgeScrollTickMovesTenTimesScrollSpeedScreenPixels)
{
    struct Case {
        pindral::Direction edge;
        int32_t dx, dy;
    };
    // ScrollSpeed 4 at zoom 0.5: 80 image pixels a tick.
    const Case cases[] = {{pindral::dirLEFT, -80, 0}, {pindral::dirRIGHT, 80, 0}, {pindral::dirUP, 0, -80},
                          {pindral::dirDOWN, 0, 80}, {pindral::dirNONE, 0, 0}};
    control->setScrollSpeed(4);
    for (const Case& c : cases) {
        viewAt(0.5f, 1000, 1000);
        // The view is put back for each case, so every expected shift counts from 1000.
        control->edgeDirection = c.edge;
        control->tmrMouseNav_Timer();
        EXPECT_EQ(vp().ViewX(), 1000 + c.dx) << c.edge;
        EXPECT_EQ(vp().ViewY(), 1000 + c.dy) << c.edge;
    }
}

TEST_F(PindricWheelTest, EdgeScrollSpeedIsKeptWithinSixteenBits)
{
    // An origin of 100 leaves room on the left for the negative speed at the end.
    viewAt(1.0f, 100, 100);
    control->edgeDirection = pindral::dirRIGHT;
    // Tenfold 32767 does not fit 16 bits: the speed is held at 3276, still to the right.
    control->setScrollSpeed(INT16_MAX);
    control->tmrMouseNav_Timer();
    // Ten times 3276 is 32760 pixels, far more than the 4000 of the slide, so the check is on the
    // direction and not the distance.
    EXPECT_GT(vp().ViewX(), 100);
    // A speed of 0 stands still; a negative one runs the other way.
    viewAt(1.0f, 100, 100);
    control->setScrollSpeed(0);
    control->tmrMouseNav_Timer();
    EXPECT_EQ(vp().ViewX(), 100);
    control->setScrollSpeed(-2);
    control->tmrMouseNav_Timer();
    // 10 * -2 at zoom 1 is 20 pixels to the left, although the edge is the right one.
    EXPECT_EQ(vp().ViewX(), 80);
}

// ---- Pointer placement ----

TEST_F(PindricWheelTest, PointerGoesOntoAnImagePointOrTheViewCentre)
{
    viewAt(0.5f, 1000, 1000);
    double x = 1100;
    double y = 1051;
    // The point is taken relative to the view's origin and multiplied by the zoom, which gives an
    // offset in screen pixels.
    control->SetCursorPixelPos(x, y);
    // 0.5 * 100 = 50; 0.5 * 51 = 25.5 rounds to 26.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], viewAreaOrigin() + QPoint(50, 26));

    control->CenterCursor();
    ASSERT_EQ(moves.size(), 2u);
    // Half of the 200 x 150 view, whatever the zoom and origin are.
    EXPECT_EQ(moves[1], viewAreaOrigin() + QPoint(100, 75));
}

TEST_F(PindricWheelTest, PointerMovesAreHarmlessWithoutTheHook)
{
    // Platforms that ignore pointer moves must not break anything.
    control->cursorMoveHook = nullptr;
    control->cursorPosHook = nullptr;
    viewAt(0.5f, 1000, 1000);
    control->CenterCursor();
    double x = 1100;
    double y = 1050;
    control->SetCursorPixelPos(x, y);
    float ax = 1500;
    float ay = 1000;
    control->StartAutoPanAt(ax, ay);
    control->tmrAutoPan_Timer();
    // Reaching this line is the result. Positions are not checked, because without the hooks the
    // test does not control the pointer.
    SUCCEED();
}
