/*
 * Checks the magnifier panel: its size and place in the control, its answer to the mouse, and the
 * part of the slide it shows. Layout tests run without an image and call PositionMagnifier, whose
 * argument says whether the panel goes back to its default corner or is placed from the stored
 * margins. Mouse tests call the press, move and release handlers in that order, because a press
 * decides between dragging and resizing and records the reference position that moves are measured
 * from. The last fixture opens one slide in both viewports and compares their view origins.
 */
#include <array>
#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "platform/com/DispatchTable.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// Delivers one synthetic mouse event to a widget, as the window system would.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    // Qt's set of held buttons includes the one just pressed but no longer the one just released.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    // sendEvent delivers at once, so the handlers have finished when this returns and the event
    // can live on the stack.
    QApplication::sendEvent(widget, &e);
}

struct Rect {
    int32_t left, top, width, height;
};

// Returns a copy, so a test can keep the old position and compare it after the panel has moved.
Rect rectOf(const pindral::FormControl& c)
{
    return {c.Left(), c.Top(), c.Width(), c.Height()};
}

void expectRect(const pindral::FormControl& c, Rect want, const char* what)
{
    EXPECT_EQ(c.Left(), want.left) << what;
    EXPECT_EQ(c.Top(), want.top) << what;
    EXPECT_EQ(c.Width(), want.width) << what;
    EXPECT_EQ(c.Height(), want.height) << what;
}

// A control of the given size in twips at 15 twips per pixel, without an image.
class MagnifierLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::qtApp();
        control.setTwipsScale({15, 15});
        // Fixes the margin at 60 so that the expected corner positions do not depend on an earlier
        // panel layout.
        control.panelMargin = 60;
    }

    // Sizes should be multiples of 15, since the division drops a remainder. The viewer's
    // placeholder is moved by hand because the hidden control gets no resize event that would lay
    // it out.
    void sizeTwips(int w, int h)
    {
        control.resize(w / 15, h / 15);
        control.vpViewerPlace.Move(0, 0, w, h);
    }

    // Has to be declared before the control, because members are initialised in this order.
    QApplication* app = fixture::qtApp(); // before any widget
    CPindric control;
};

} // namespace

TEST_F(MagnifierLayoutTest, PanelIsAShareOfTheControlButNeverBelow600)
{
    // The panel takes a fifth of each side: 6000 / 5 = 1200 and 4000 / 5 = 800. The second control
    // is 134 * 15 = 2010 twips wide, which gives 402, and 1500 high, which gives 300; both are
    // raised to 600.
    struct Case {
        pindral::TwipsScale scale;
        int pixelsX, pixelsY;
        int32_t width, height;
    };
    // 6000 x 4000 twips, then 2000 x 1500 twips.
    const Case cases[] = {{{15, 10}, 400, 400, 1200, 800}, {{15, 10}, 134, 150, 600, 600}};
    for (const Case& c : cases) {
        control.setTwipsScale(c.scale);
        control.resize(c.pixelsX, c.pixelsY);
        control.PositionMagnifier(false);
        EXPECT_EQ(control.picMagnifier.Width(), c.width);
        EXPECT_EQ(control.picMagnifier.Height(), c.height);
    }
}

TEST_F(MagnifierLayoutTest, ViewportAndFrameSitInsideThePanel)
{
    sizeTwips(6000, 4500);
    control.PositionMagnifier(true);
    const Rect panel = rectOf(control.picMagnifier);
    ASSERT_EQ(panel.width, 1200);
    ASSERT_EQ(panel.height, 900);
    // The viewport is set in by two pixels on each side, 1200 - 2 * 30 = 1140, and the white frame
    // by one, 1200 - 2 * 15 = 1170, so the frame surrounds the viewport.
    expectRect(control.vpMagnifierPlace, {30, 30, 1140, 840}, "viewport");
    expectRect(control.shpMagnifierWhite, {15, 15, 1170, 870}, "frame");
}

TEST_F(MagnifierLayoutTest, ReanchoredPanelKeepsItsCornerDistanceWhenTheControlGrows)
{
    sizeTwips(6000, 4500);
    control.PositionMagnifier(true);
    expectRect(control.picMagnifier, {6000 - 1200 - 60, 4500 - 900 - 60, 1200, 900}, "small");
    EXPECT_EQ(control.magnifierRightMargin, 60);
    EXPECT_EQ(control.magnifierBottomMargin, 60);

    sizeTwips(9000, 6000);
    // With false the stored margins of 60 decide. The panel grows with the control to 1800 x 1200,
    // and its left edge becomes 9000 - 1800 - 60 = 7140.
    control.PositionMagnifier(false);
    expectRect(control.picMagnifier, {9000 - 1800 - 60, 6000 - 1200 - 60, 1800, 1200}, "grown");
}

TEST_F(MagnifierLayoutTest, AxesOnTheLeftSendThePanelToTheLeftEdge)
{
    sizeTwips(6000, 4500);
    control.PositionMagnifier(false);
    ASSERT_EQ(control.picMagnifier.Width(), 1200);
    control.vpViewer().setAxesType(2);
    control.PositionMagnifier(true);
    EXPECT_EQ(control.picMagnifier.Left(), 60);
    // Only the horizontal side changes; the panel still sits 60 twips above the bottom edge.
    EXPECT_EQ(control.picMagnifier.Top(), 4500 - 900 - 60);
    // Now nearer the left edge: anchored left, bottom distance kept.
    EXPECT_EQ(control.magnifierRightMargin, 0);
    EXPECT_EQ(control.magnifierBottomMargin, 60);
}

TEST_F(MagnifierLayoutTest, AnchoringFollowsTheNearerEdge)
{
    struct Case {
        int32_t left, top;
        int32_t rightMargin, bottomMargin; // recorded in the 6000 x 4500 control
        int32_t grownLeft, grownTop;       // after growing to 9000 x 6000 (panel 1800 x 1200)
    };
    // Each direction is decided separately. In the second case the right gap is 6000 - 4000 - 1200
    // = 800, less than the 4000 on the left, so after growing the left edge is 9000 - 1800 - 800 =
    // 6400. In the third case the gaps are both 2400 and the right edge wins, while the top keeps
    // its 300.
    const Case cases[] = {
        {300, 300, 0, 0, 300, 300},                    // near the top-left corner: stays
        {4000, 3000, 800, 600, 6400, 4200},            // near the bottom-right: keeps distances
        {2400, 300, 2400, 0, 9000 - 1800 - 2400, 300}, // equal gaps anchor right
    };
    for (const Case& c : cases) {
        sizeTwips(6000, 4500);
        control.picMagnifier.Move(c.left, c.top, 1200, 900);
        // A margin of 0 means the panel is not tied to that edge and keeps its left or top
        // position.
        control.StoreMagnifierMargins();
        EXPECT_EQ(control.magnifierRightMargin, c.rightMargin) << c.left;
        EXPECT_EQ(control.magnifierBottomMargin, c.bottomMargin) << c.top;
        sizeTwips(9000, 6000);
        control.PositionMagnifier(false);
        EXPECT_EQ(control.picMagnifier.Left(), c.grownLeft) << c.left;
        EXPECT_EQ(control.picMagnifier.Top(), c.grownTop) << c.top;
    }
}

TEST_F(MagnifierLayoutTest, LayoutLetsAtMostHalfThePanelOutside)
{
    sizeTwips(6000, 4500);
    // Zero margins make the layout use the panel's own position, which is what should be limited
    // here. Half of 1200 x 900 gives the bounds -600 and -450.
    control.magnifierRightMargin = 0;
    control.magnifierBottomMargin = 0;
    control.picMagnifier.Move(-5000, -5000, 1200, 900);
    control.PositionMagnifier(false);
    EXPECT_EQ(control.picMagnifier.Left(), -600);
    EXPECT_EQ(control.picMagnifier.Top(), -450);

    // Set again so that the second half starts from the same state, whatever the layout above has
    // recorded.
    control.magnifierRightMargin = 0;
    control.magnifierBottomMargin = 0;
    control.picMagnifier.Move(20000, 20000, 1200, 900);
    control.PositionMagnifier(false);
    EXPECT_EQ(control.picMagnifier.Left(), 6000 - 600);
    EXPECT_EQ(control.picMagnifier.Top(), 4500 - 450);
}

TEST_F(MagnifierLayoutTest, RightButtonPressRaisesMouseDownAndChangesNothing)
{
    sizeTwips(6000, 4500);
    control.PositionMagnifier(true);
    // Values that no event in this test would produce, so that a change to the reference position
    // shows up.
    control.lastMouseX = 7;
    control.lastMouseY = 9;
    // Context object of the connection: when it is destroyed at the end of the test, Qt drops the
    // connection, so the lambda cannot run later with a reference to the dead counter. The control
    // itself lives longer, in the fixture.
    QObject downsScope;
    int downs = 0;
    QObject::connect(&control, &CPindric::MouseDown, &downsScope, [&] { ++downs; });
    const Rect before = rectOf(control.picMagnifier);
    control.vpMagnifier_MouseDown(2, 0, 300, 300);
    // The press raised the signal but started neither dragging nor sizing, so this move has
    // nothing to act on.
    control.vpMagnifier_MouseMove(2, 0, 500, 500);
    EXPECT_EQ(downs, 1);
    EXPECT_FALSE(control.magnifierDragging);
    EXPECT_FALSE(control.magnifierSizing);
    EXPECT_EQ(control.lastMouseX, 7);
    EXPECT_EQ(control.lastMouseY, 9);
    expectRect(control.picMagnifier, before, "panel");
}

TEST_F(MagnifierLayoutTest, DraggingMovesThePanelAndStopsHalfOutside)
{
    sizeTwips(6000, 4500);
    control.PositionMagnifier(true);
    const Rect start = rectOf(control.picMagnifier); // 4740, 3540
    QObject downsScope;
    int downs = 0;
    QObject::connect(&control, &CPindric::MouseDown, &downsScope, [&] { ++downs; });
    control.vpMagnifier_MouseDown(1, 0, 300, 300);
    EXPECT_EQ(downs, 1);
    ASSERT_TRUE(control.magnifierDragging);
    EXPECT_FALSE(control.magnifierSizing);

    // The pointer position is relative to the panel, which moves with it: the press
    // position stays the reference.
    control.vpMagnifier_MouseMove(1, 0, 200, 250);
    // The offset from the press at (300, 300) is 200 - 300 = -100 and 250 - 300 = -50. The
    // reference must stay at 300: the panel has moved under the pointer, and advancing it too
    // would count the shift twice.
    EXPECT_EQ(control.picMagnifier.Left(), start.left - 100);
    EXPECT_EQ(control.picMagnifier.Top(), start.top - 50);
    EXPECT_EQ(control.lastMouseX, 300);

    // Far past the top-left corner: half of the panel stays inside.
    control.vpMagnifier_MouseMove(1, 0, -20000, -20000);
    EXPECT_EQ(control.picMagnifier.Left(), -600);
    EXPECT_EQ(control.picMagnifier.Top(), -450);
    // Margins are recorded during the drag and not only at its end; near the top-left corner both
    // are 0.
    EXPECT_EQ(control.magnifierRightMargin, 0);
    EXPECT_EQ(control.magnifierBottomMargin, 0);

    // Past the bottom-right: the main viewport's extent is the limit.
    control.vpViewerPlace.Move(0, 0, 5000, 4000);
    control.vpMagnifier_MouseMove(1, 0, 20000, 20000);
    // The control is still 6000 x 4500, so the bounds 4400 and 3550 can only come from the smaller
    // viewport.
    EXPECT_EQ(control.picMagnifier.Left(), 5000 - 600);
    EXPECT_EQ(control.picMagnifier.Top(), 4000 - 450);

    control.vpMagnifier_MouseUp(1, 0, 0, 0);
    EXPECT_FALSE(control.magnifierDragging);
    const Rect dropped = rectOf(control.picMagnifier);
    control.vpMagnifier_MouseMove(1, 0, 900, 900);
    expectRect(control.picMagnifier, dropped, "after release");
}

TEST_F(MagnifierLayoutTest, CornerDragResizesWithoutReanchoring)
{
    sizeTwips(6000, 4500);
    control.PositionMagnifier(true);
    const Rect start = rectOf(control.picMagnifier); // 1200 x 900, viewport 1140 x 840
    // The corner is more than 10 px inside the viewport's right and bottom edges.
    control.vpMagnifier_MouseDown(1, 0, 1140 - 150, 840 - 100);
    // x = 990 is exactly 150 twips from the right edge while y = 740 is well within the bottom
    // strip. The comparison is strict, and both directions must hold for the press to count as a
    // resize.
    EXPECT_FALSE(control.magnifierSizing) << "on the edge of the corner is outside it";
    control.vpMagnifier_MouseUp(1, 0, 0, 0);

    control.vpMagnifier_MouseDown(1, 0, 1100, 800);
    ASSERT_TRUE(control.magnifierSizing);
    control.vpMagnifier_MouseMove(1, 0, 1400, 1000);
    // The pointer moved by 300 and 200, so the panel becomes 1500 x 1100. The size is kept as a
    // share of the control, here 0.25 in width, so it scales with later resizes.
    EXPECT_DOUBLE_EQ(control.magnifierWidthRatio, 1500.0 / 6000);
    EXPECT_DOUBLE_EQ(control.magnifierHeightRatio, 1100.0 / 4500);
    expectRect(control.picMagnifier, {start.left, start.top, 1500, 1100}, "resized");
    expectRect(control.vpMagnifierPlace, {30, 30, 1440, 1040}, "viewport");
    // Resizing advances the reference with each move, unlike dragging. The panel's top-left corner
    // stays put, so the pointer's coordinates do not shift and each move adds only its own
    // difference.
    EXPECT_EQ(control.lastMouseX, 1400);
    EXPECT_EQ(control.lastMouseY, 1000);

    // The release leaves the resizing state on; the next press outside the corner ends it.
    control.vpMagnifier_MouseUp(1, 0, 1400, 1000);
    EXPECT_TRUE(control.magnifierSizing);
    control.vpMagnifier_MouseDown(1, 0, 100, 100);
    EXPECT_FALSE(control.magnifierSizing);
    EXPECT_TRUE(control.magnifierDragging);
}

TEST_F(MagnifierLayoutTest, ViewportMouseSignalsReachTheHandlersInTwips)
{
    sizeTwips(6000, 4500);
    control.PositionMagnifier(true);
    control.picMagnifier.setVisible(true);
    control.show();
    QObject downsScope;
    int downs = 0;
    QObject::connect(&control, &CPindric::MouseDown, &downsScope, [&] { ++downs; });
    // Takes the whole route from a Qt event through the viewport's signal to the handler. Pixel
    // (20, 10) arrives as (20 * 15, 10 * 15) = (300, 150) twips.
    sendMouse(&control.vpMagnifier(), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(20, 10));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(control.lastMouseX, 300);
    EXPECT_EQ(control.lastMouseY, 150);
    EXPECT_TRUE(control.magnifierDragging);
    sendMouse(&control.vpMagnifier(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(20, 10));
    EXPECT_FALSE(control.magnifierDragging);
}

namespace {

// Both viewports showing a slide.
class MagnifierViewTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        fixture::SlidePlan plan;
        plan.width = 2000;
        plan.height = 1600;
        plan.levels = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        const auto path = env.path("slide.tif");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        control.setTwipsScale({15, 15});
        // Both viewports open the same file, so an image position means the same point in each.
        ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(path.string())));
        ASSERT_TRUE(control.vpMagnifier().Open(QString::fromStdString(path.string())));
    }

    QApplication* app = fixture::qtApp(); // before any widget
    CPindric control;
};

} // namespace

TEST_F(MagnifierViewTest, UpdateMagnifierCentresThePointAndHandsBackTheOrigin)
{
    control.vpMagnifierPlace.Move(30, 30, 1500, 900);
    control.vpMagnifier().setZoom(2.0);
    int32_t x = 1000;
    int32_t y = 800;
    // Both arguments are passed by reference: they go in as the centre and come out as the origin.
    // 1500 twips are 100 pixels, or 50 image pixels at zoom 2, so x is 1000 - 25 = 975; in height
    // 30 image pixels give 800 - 15 = 785.
    control.UpdateMagnifier(x, y);
    EXPECT_EQ(x, 975);
    EXPECT_EQ(y, 785);
    EXPECT_EQ(control.vpMagnifier().ViewX(), 975);
    EXPECT_EQ(control.vpMagnifier().ViewY(), 785);

    // A late-bound caller gets the origin back in its two arguments.
    std::array<QVariant, 2> args{QVariant(1000), QVariant(800)};
    const auto result = com::invoke(control, "UpdateMagnifier", com::InvokeKind::Method, args);
    ASSERT_FALSE(result.failed());
    EXPECT_EQ(args[0].toInt(), 975);
    EXPECT_EQ(args[1].toInt(), 785);
}

TEST_F(MagnifierViewTest, DraggedPanelShowsThePointUnderItsCentre)
{
    control.resize(400, 300);
    control.vpViewerPlace.Move(0, 0, 6000, 4500);
    control.vpViewer().setZoom(0.5);
    control.vpViewer().SetViewXY(100, 200);
    control.PositionMagnifier(true); // 1200 x 900 at 4740, 3540; viewport 1140 x 840
    control.vpMagnifier().setZoom(1.0);
    // The origin is read back and not taken as (100, 200), so the expected values hold even if the
    // viewport adjusted it.
    const int32_t viewX = control.vpViewer().ViewX();
    const int32_t viewY = control.vpViewer().ViewY();

    control.vpMagnifier_MouseDown(1, 0, 600, 450);
    // The offset from the press is (-1740, -1290), which takes the panel from (4740, 3540) to
    // (3000, 2250).
    control.vpMagnifier_MouseMove(1, 0, 600 - 1740, 450 - 1290); // panel to 3000, 2250
    ASSERT_EQ(control.picMagnifier.Left(), 3000);
    ASSERT_EQ(control.picMagnifier.Top(), 2250);
    // Centre (3600, 2700) twips = (240, 180) px = (480, 360) image px at zoom 0.5; the
    // magnifier's half size (570, 420) twips = (38, 28) image px at zoom 1.
    EXPECT_EQ(control.vpMagnifier().ViewX(), viewX + 480 - 38);
    EXPECT_EQ(control.vpMagnifier().ViewY(), viewY + 360 - 28);
}
