// Mouse tools of the main view, driven with pointer positions in twips (15 per pixel) on real
// viewports showing a fixture slide: drag pan, click pick, zoom rectangle, select area, edge
// hover, region drag, and the viewport's own mouse events reaching the handlers.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "pindral/control/View.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// This has to equal the scale SetUp hands to the control. Pixel 100 goes in as 1500 twips and the
// handlers read it back as pixel 100; with two different scales every expected image position
// below would shift.
constexpr float kTwips = 15.0f;

// Twips of a screen pixel of the main view.
float tw(double pixels)
{
    return static_cast<float>(pixels * kTwips);
}

// Owns a shown 200 x 150 control with a 2000 x 1200 slide open, so a test can call the mouse
// handlers directly and compute the expected image position as view position plus pixel divided by
// zoom. Handlers take the button, the modifier mask (1 Shift, 2 Ctrl, 3 both) and then x and y in
// twips.
class PindricMouseTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        // The control is a widget, and Qt needs its application object to exist before the first
        // widget is constructed.
        fixture::qtApp();
        control = std::make_unique<CPindric>();
        control->setTwipsScale({kTwips, kTwips});
        // Edge distances, the zoom to a rectangle and the centring of the view are all worked out
        // from this size, so changing it changes the numbers expected in most tests.
        control->resize(200, 150);
        // The viewport has a view size only once shown.
        control->show();
        // Lets Qt deliver the pending show and resize events before a slide is opened.
        QCoreApplication::processEvents();
        fixture::SlidePlan plan;
        plan.width = 2000;
        plan.height = 1200;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        const std::string path = env.path("slide.tif").string();
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test works on a control
        // without its slide.
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(control->vpViewer().Open(QString::fromStdString(path)));
        ASSERT_TRUE(control->vpMagnifier().Open(QString::fromStdString(path)));
        // The drag pan tests run at zoom 4, which therefore has to lie within the allowed range.
        control->setMaxZoom(4.0);
        // The whole zoom range (OpenImage would move the bottom to the fit zoom).
        control->sldrZoom->setMinimum(0);
        // Starts each test with the magnifier hidden; the test that needs it shows it itself.
        control->picMagnifier.setVisible(false);
    }

    // Destroys the control while the members of the base class, such as env with the slide's
    // folder, still exist.
    void TearDown() override { control.reset(); }

    // Puts the view at an exact zoom and image position. The checks read all three values back, so
    // a request that was clamped or rounded fails here and not as a puzzling number later. A
    // failed ASSERT leaves only this helper; the calling test goes on, already marked as failed.
    void view(double zoom, int32_t x, int32_t y)
    {
        control->vpViewer().setZoom(zoom);
        control->vpViewer().SetViewXY(x, y);
        ASSERT_DOUBLE_EQ(control->vpViewer().Zoom(), zoom);
        ASSERT_EQ(control->vpViewer().ViewX(), x);
        ASSERT_EQ(control->vpViewer().ViewY(), y);
    }

    com::Ptr<annotations::CAnnotations> collection() const { return control->vpViewer().Annotations(); }

    // A selected layer holding one selected 100 x 50 rectangle at (1000, 1000).
    com::Ptr<annotations::CRegion> selectedRectangle()
    {
        // AddNew returns a result object, and the new item is in its value.
        com::Ptr<annotations::CAnnotation> layer = collection()->AddNew().value;
        layer->setType(QStringLiteral("4"));
        com::Ptr<annotations::CRegion> region = layer->Regions()->AddNew().value;
        region->setType(annotations::rtPolygon);
        region->AddVertexDbl(1000, 1000);
        region->AddVertexDbl(1100, 1000);
        region->AddVertexDbl(1100, 1050);
        region->AddVertexDbl(1000, 1050);
        // Both selections are needed for a drag: the region within its layer and the layer within
        // the collection.
        layer->Regions()->setSelectedRegion(region.get());
        collection()->setSelectedAnnotation(layer.get());
        return region;
    }

    // Only the shape is compared, so tests look up the expected cursor by name in ilsCursors and
    // take its shape too.
    Qt::CursorShape pointer() const { return control->picViewArea.widget()->cursor().shape(); }

    std::unique_ptr<CPindric> control;
};

// ---- Drag pan ----

struct PanCase {
    const char* what;
    int16_t speed;
    int16_t direction;
    std::vector<int32_t> viewX; // after each pixel to the right
};

// GoogleTest finds this overload through the parameter's namespace, so it must stay beside
// PanCase. Failure messages then show the case's text instead of raw bytes.
void PrintTo(const PanCase& c, std::ostream* os)
{
    *os << c.what;
}

class PindricDragPanTest : public PindricMouseTest, public ::testing::WithParamInterface<PanCase> {};

// At zoom 4 one screen pixel is a quarter of an image pixel, so single moves are too small to
// shift the view. With speed 1 the distances from the press are 0.25, 0.5 and 0.75; the third
// rounds to 1 and moves the view from 500 to 499. The count then restarts, so the fourth pixel
// adds only 0.25 and the view stays.
TEST_P(PindricDragPanTest, SlowMovesAddUpUntilAWholeImagePixel)
{
    const PanCase& c = GetParam();
    view(4.0, 500, 300);
    control->setPanSpeed(c.speed);
    control->setPanDirection(c.direction);

    // The press sets the base from which the following moves are measured.
    control->vpViewer_MouseDown(1, 0, tw(100), tw(50));
    for (size_t i = 0; i < c.viewX.size(); ++i) {
        // The pointer advances one pixel a step, from 101 on, at constant height, so the vertical
        // position must not change.
        control->vpViewer_MouseMove(1, 0, tw(101 + double(i)), tw(50));
        EXPECT_EQ(control->vpViewer().ViewX(), c.viewX[i]) << c.what << ", pixel " << i + 1;
        EXPECT_EQ(control->vpViewer().ViewY(), 300) << c.what;
    }
}

// With speed 3 each pixel is worth 0.75 image pixels, which rounds to 1, so the view moves at
// every step. Reversing the direction changes only the sign: 501 in place of 499.
INSTANTIATE_TEST_SUITE_P(Cases, PindricDragPanTest,
                         ::testing::Values(PanCase{"image follows the pointer", 1, 0, {500, 500, 499, 499}},
                                           PanCase{"direction reversed", 1, 1, {500, 500, 501, 501}},
                                           PanCase{"three times as far", 3, 0, {499, 498, 497, 496}}));

// If the base advanced on every move, the fractions would be lost and a slow drag at high zoom
// would never move the view. The base therefore stays at pixel 100 until the view shifts at pixel
// 103, and only then becomes 103.
TEST_F(PindricMouseTest, PanBaseIsKeptUntilTheViewMoves)
{
    view(4.0, 500, 300);
    control->setPanSpeed(1);
    control->vpViewer_MouseDown(1, 0, tw(100), tw(50));
    control->vpViewer_MouseMove(1, 0, tw(102), tw(50));
    // lastMouseX is in pixels, unlike the positions passed to the handlers.
    EXPECT_EQ(control->lastMouseX, 100);
    control->vpViewer_MouseMove(1, 0, tw(103), tw(50));
    EXPECT_EQ(control->lastMouseX, 103);
    EXPECT_EQ(control->vpViewer().ViewX(), 499);
}

// ---- Click pick and the press and release events ----

TEST_F(PindricMouseTest, ClickOnThePressPixelPicksARegionAndRecordsAPan)
{
    // At zoom 1 with the view at (900, 900), pixel (100, 55) is image point (1000, 955), and the
    // line at y 960 passes 5 pixels below it.
    view(1.0, 900, 900);
    com::Ptr<annotations::CAnnotation> layer = collection()->AddNew().value;
    layer->setType(QStringLiteral("4"));
    com::Ptr<annotations::CRegion> line = layer->Regions()->AddNew().value;
    line->setType(annotations::rtPolyline);
    line->AddVertexDbl(950, 960);
    line->AddVertexDbl(1050, 960);

    std::vector<std::string> events;
    QObject::connect(control.get(), &CPindric::MouseDown, [&] { events.push_back("MouseDown"); });
    QObject::connect(control.get(), &CPindric::ImageMouseDown, [&](int16_t& b, int32_t& x, int32_t& y) {
        events.push_back("ImageMouseDown " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    });
    // Both selection signals add the same word, and the expected list holds it once, so exactly
    // one of the two may fire for this click.
    QObject::connect(control.get(), &CPindric::NewAnnotationSelected,
                     [&](com::DispatchPtr&, com::DispatchPtr&) { events.push_back("picked"); });
    QObject::connect(control.get(), &CPindric::NewRegionSelected, [&](com::DispatchPtr&) { events.push_back("picked"); });
    QObject::connect(control.get(), &CPindric::MouseUpXY, [&](int32_t& x, int32_t& y) {
        events.push_back("MouseUpXY " + std::to_string(x) + "," + std::to_string(y));
    });

    // Any button: the right one here. The line lies 5 pixels below the pointer.
    control->vpViewer_MouseDown(2, 0, tw(100), tw(55));
    control->vpViewer_MouseUp(2, 0, tw(100), tw(55));

    // The order matters to listeners: the press is reported before the pick, and the release
    // position comes after it.
    const std::vector<std::string> expected{"MouseDown", "ImageMouseDown 2 1000,955", "picked", "MouseUpXY 1000,955"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(layer->Regions()->SelectedRegion(), line);
    // A press and release with the pan tool adds a history entry even though the view has not
    // moved.
    ASSERT_FALSE(control->viewHistory.empty());
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtPan);
    EXPECT_EQ(control->lastUpButton, 2);
    // The release position is kept in twips: 100 x 15 and 55 x 15.
    EXPECT_EQ(control->lastUpX, 1500);
    EXPECT_EQ(control->lastUpY, 825);
}

// Same line and press as in the test above, but the release is one pixel to the right. The line
// would still be within reach there, so only the difference between press and release pixel can
// prevent the pick.
TEST_F(PindricMouseTest, ReleaseOffThePressPixelPicksNothing)
{
    view(1.0, 900, 900);
    com::Ptr<annotations::CAnnotation> layer = collection()->AddNew().value;
    layer->setType(QStringLiteral("4"));
    com::Ptr<annotations::CRegion> line = layer->Regions()->AddNew().value;
    line->setType(annotations::rtPolyline);
    line->AddVertexDbl(950, 960);
    line->AddVertexDbl(1050, 960);
    int picked = 0;
    QObject::connect(control.get(), &CPindric::NewAnnotationSelected,
                     [&](com::DispatchPtr&, com::DispatchPtr&) { ++picked; });
    QObject::connect(control.get(), &CPindric::NewRegionSelected, [&](com::DispatchPtr&) { ++picked; });

    control->vpViewer_MouseDown(2, 0, tw(100), tw(55));
    control->vpViewer_MouseUp(2, 0, tw(101), tw(55));
    EXPECT_EQ(picked, 0);
    EXPECT_FALSE(layer->Regions()->SelectedRegion());
}

// ---- Zoom rectangle and select area ----

TEST_F(PindricMouseTest, ZoomRectangleOfZeroWidthZoomsByItsHeight)
{
    // A vertical drag gives a rectangle without width. The zoom has to come from the height alone,
    // since dividing the view's width by zero would give no usable zoom.
    view(1.0, 400, 350);
    control->setNavigationMode(pindral::nmZoom);
    // Image (500, 400) down to (500, 600).
    control->vpViewer_MouseDown(1, 0, tw(100), tw(50));
    EXPECT_TRUE(control->selecting);
    EXPECT_TRUE(control->shpSelect.Visible());
    control->vpViewer_MouseMove(1, 0, tw(100), tw(250));
    EXPECT_EQ(control->selectBottom, 600);
    // The rectangle shape is measured in twips on screen, while selectBottom is an image
    // coordinate; at zoom 1 the 200 image pixels are 200 screen pixels.
    EXPECT_EQ(control->shpSelect.Height(), 200 * 15);
    control->vpViewer_MouseUp(1, 0, tw(100), tw(250));

    // 150 pixels of view height over 200 image pixels.
    EXPECT_DOUBLE_EQ(control->vpViewer().Zoom(), 0.75);
    // The rectangle's centre (500, 500) ends up in the middle of the view. Half the view's width
    // is 100 pixels, or 133.33 image pixels at zoom 0.75, and 366.67 rounds to 367.
    EXPECT_EQ(control->vpViewer().ViewX(), 367); // 500 - 100 / 0.75
    EXPECT_EQ(control->vpViewer().ViewY(), 400); // 500 - 75 / 0.75
    // The zoom tool works for one rectangle and then gives way to panning.
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
    EXPECT_FALSE(control->selecting);
    EXPECT_FALSE(control->shpSelect.Visible());
    EXPECT_TRUE(control->vpViewer().isVisibleTo(control.get()));
    ASSERT_FALSE(control->viewHistory.empty());
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtJump);
}

// Zoom 2 itself already counts as too high. The drag leaves the zoom alone, and the tool stays
// selected because no rectangle was completed.
TEST_F(PindricMouseTest, NoRectangleAtZoomTwoOrMore)
{
    view(2.0, 400, 350);
    control->setNavigationMode(pindral::nmZoom);
    control->vpViewer_MouseDown(1, 0, tw(100), tw(50));
    control->vpViewer_MouseMove(1, 0, tw(150), tw(100));
    control->vpViewer_MouseUp(1, 0, tw(150), tw(100));
    EXPECT_FALSE(control->shpSelect.Visible());
    EXPECT_DOUBLE_EQ(control->vpViewer().Zoom(), 2.0);
    EXPECT_EQ(control->NavigationMode(), pindral::nmZoom);
}

struct AreaCase {
    const char* what;
    int32_t transform;
    // In the order in which AreaSelected passes them, left and right first, not as corner points.
    int32_t left, right, top, bottom;
};

void PrintTo(const AreaCase& c, std::ostream* os)
{
    *os << c.what;
}

class PindricSelectAreaTest : public PindricMouseTest, public ::testing::WithParamInterface<AreaCase> {};

// The drag starts at the lower right corner, so the edges must be swapped before they are
// reported. They must also be in the coordinates of the unturned slide: turned by 180 degrees,
// displayed x 320 to 450 becomes 2000 - 450 = 1550 to 2000 - 320 = 1680, which reverses left and
// right once more.
TEST_P(PindricSelectAreaTest, DragFromRightToLeftReportsAnOrderedUntransformedArea)
{
    const AreaCase& c = GetParam();
    int32_t t = c.transform;
    ASSERT_EQ(control->setTransform(t), com::S_OK);
    view(1.0, 300, 200);
    control->setNavigationMode(pindral::nmSelectArea);
    std::vector<int32_t> reported;
    QObject::connect(control.get(), &CPindric::AreaSelected, [&](int32_t l, int32_t r, int32_t tp, int32_t b) {
        reported = {l, r, tp, b};
    });
    // Displayed (450, 330) back to (320, 210).
    control->vpViewer_MouseDown(1, 0, tw(150), tw(130));
    control->vpViewer_MouseMove(1, 0, tw(20), tw(10));
    control->vpViewer_MouseUp(1, 0, tw(20), tw(10));

    const std::vector<int32_t> expected{c.left, c.right, c.top, c.bottom};
    EXPECT_EQ(reported, expected) << c.what;
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
    // The rectangle stays on screen until the next press.
    EXPECT_TRUE(control->shpSelect.Visible());
    // The tool is back to panning by now, so this press starts no new selection and only clears
    // the old rectangle.
    control->vpViewer_MouseDown(1, 0, tw(20), tw(10));
    EXPECT_FALSE(control->shpSelect.Visible());
}

INSTANTIATE_TEST_SUITE_P(Cases, PindricSelectAreaTest,
                         ::testing::Values(AreaCase{"upright", pindral::kov_t_none, 320, 450, 210, 330},
                                           // 2000 x 1200 turned half round: (2000 - x, 1200 - y)
                                           AreaCase{"turned 180", pindral::kov_t_180, 1550, 1680, 870, 990}));

// With Shift the longer side decides: 30 pixels across and 10 down give a square of 30. With Ctrl
// the size is fixed and the rectangle is centred on the pointer, so 40 x 20 at (100, 100) starts
// at (80, 90).
TEST_F(PindricMouseTest, ShiftDragsASquareAndCtrlAFixedRectangle)
{
    view(1.0, 0, 0);
    control->setNavigationMode(pindral::nmSelectArea);
    control->vpViewer_MouseDown(1, 1, tw(100), tw(100));
    control->vpViewer_MouseMove(1, 1, tw(130), tw(110));
    EXPECT_EQ(control->selectRight, 130);
    EXPECT_EQ(control->selectBottom, 130);
    control->vpViewer_MouseUp(1, 1, tw(130), tw(110));

    // The release above has ended the select tool, so it must be chosen again.
    control->setNavigationMode(pindral::nmSelectArea);
    control->setFixedRegionWidth(40);
    control->setFixedRegionHeight(20);
    control->vpViewer_MouseDown(1, 2, tw(100), tw(100));
    EXPECT_EQ(control->selectLeft, 80);
    EXPECT_EQ(control->selectTop, 90);
    EXPECT_TRUE(control->fixedSizeSelection);
    // The whole rectangle travels with the pointer and keeps its size: at (150, 60) it spans 130
    // to 170 and 50 to 70.
    control->vpViewer_MouseMove(1, 2, tw(150), tw(60));
    EXPECT_EQ(control->selectLeft, 130);
    EXPECT_EQ(control->selectRight, 170);
    EXPECT_EQ(control->selectTop, 50);
    EXPECT_EQ(control->selectBottom, 70);
    control->vpViewer_MouseUp(1, 2, tw(150), tw(60));
    EXPECT_FALSE(control->fixedSizeSelection);
}

// With both keys down and no fixed size set, neither constraint applies. The corner follows the
// pointer to (130, 110), where a square would have reached 130 in both directions.
TEST_F(PindricMouseTest, ShiftCtrlWithoutFixedSizesDragsFreely)
{
    view(1.0, 0, 0);
    control->setNavigationMode(pindral::nmSelectArea);
    control->setFixedRegionWidth(0);
    control->setFixedRegionHeight(0);
    control->vpViewer_MouseDown(1, 3, tw(100), tw(100));
    control->vpViewer_MouseMove(1, 3, tw(130), tw(110));
    EXPECT_EQ(control->selectRight, 130);
    EXPECT_EQ(control->selectBottom, 110);
}

// ---- Edge hover and the edge timer ----

TEST_F(PindricMouseTest, EdgeHoverPicksTheEdgeWithImageBeyondIt)
{
    // From this position the slide continues on all four sides, so the pointer alone decides which
    // edge is chosen. The 500 twips are about 33 pixels: pixel 20 is 300 twips from the left edge,
    // and pixel 190 is 150 twips from the right one.
    view(1.0, 300, 200);
    // Within 500 twips of the left edge.
    control->vpViewer_MouseMove(0, 0, tw(20), tw(75));
    EXPECT_EQ(control->edgeDirection, pindral::dirLEFT);
    EXPECT_EQ(pointer(), control->ilsCursors.value("Left").shape());
    // Ctrl alone keeps pointer and edge wherever the pointer goes.
    control->vpViewer_MouseMove(0, 2, tw(100), tw(75));
    EXPECT_EQ(control->edgeDirection, pindral::dirLEFT);
    control->vpViewer_MouseMove(0, 0, tw(100), tw(75));
    EXPECT_EQ(control->edgeDirection, pindral::dirNONE);
    EXPECT_EQ(pointer(), control->ilsCursors.value("Pan").shape());
    control->vpViewer_MouseMove(0, 0, tw(190), tw(75));
    EXPECT_EQ(control->edgeDirection, pindral::dirRIGHT);
    control->vpViewer_MouseMove(0, 0, tw(100), tw(5));
    EXPECT_EQ(control->edgeDirection, pindral::dirUP);
    control->vpViewer_MouseMove(0, 0, tw(100), tw(145));
    EXPECT_EQ(control->edgeDirection, pindral::dirDOWN);

    // Nothing further left of the image's first column.
    view(1.0, 0, 0);
    control->vpViewer_MouseMove(0, 0, tw(20), tw(75));
    EXPECT_EQ(control->edgeDirection, pindral::dirNONE);
    // The far edges need more than three screen pixels of image beyond them.
    view(1.0, 1800 - 3, 0);
    // A view 200 pixels wide that starts at 1797 ends at 1997, leaving exactly three of the
    // slide's 2000 columns, which is not more than three.
    control->vpViewer_MouseMove(0, 0, tw(190), tw(75));
    EXPECT_EQ(control->edgeDirection, pindral::dirNONE);
}

// A held button at an edge scrolls by timer. The drag pan must stay out of it, or both would move
// the view at once.
TEST_F(PindricMouseTest, PressAtAnEdgeRunsTheEdgeTimerInsteadOfADragPan)
{
    view(1.0, 300, 200);
    control->setPanSpeed(1);
    // The hover has to come first, because the press acts on the edge direction that the last move
    // stored.
    control->vpViewer_MouseMove(0, 0, tw(20), tw(75));
    ASSERT_EQ(control->edgeDirection, pindral::dirLEFT);
    control->vpViewer_MouseDown(1, 0, tw(20), tw(75));
    EXPECT_TRUE(control->tmrMouseNav.isActive());
    control->vpViewer_MouseMove(1, 0, tw(60), tw(75));
    // The pointer has gone 40 pixels right, which would have panned the view at speed 1. The test
    // runs no event loop between press and release, so the timer does not tick either.
    EXPECT_EQ(control->vpViewer().ViewX(), 300);
    control->vpViewer_MouseUp(1, 0, tw(60), tw(75));
    EXPECT_FALSE(control->tmrMouseNav.isActive());
    EXPECT_EQ(pointer(), control->ilsCursors.value("Pan").shape());
}

// The hold follows the Shift bit of each move, so the first move without Shift ends it, even at
// the same position.
TEST_F(PindricMouseTest, ShiftHoldsTheMagnifier)
{
    view(1.0, 300, 200);
    control->picMagnifier.setVisible(true);
    control->vpViewer_MouseMove(0, 1, tw(50), tw(50));
    EXPECT_TRUE(control->magnifierHeld);
    control->vpViewer_MouseMove(0, 0, tw(50), tw(50));
    EXPECT_FALSE(control->magnifierHeld);
}

// ---- Region drag with Ctrl ----

TEST_F(PindricMouseTest, CtrlDragMovesTheSelectedRegionAndReportsOnce)
{
    // Pixel (100, 100) is image point (1000, 1000), the top left corner of the selected rectangle.
    view(1.0, 900, 900);
    const com::Ptr<annotations::CRegion> region = selectedRectangle();
    std::vector<std::string> events;
    QObject::connect(control.get(), &CPindric::AnnotationsChanged, [&] { events.push_back("AnnotationsChanged"); });
    QObject::connect(control.get(), &CPindric::RegionMoved, [&](com::DispatchPtr&) { events.push_back("RegionMoved"); });
    QObject::connect(control.get(), &CPindric::AllRegionsMoved, [&] { events.push_back("AllRegionsMoved"); });
    QObject::connect(control.get(), &CPindric::MouseUpXY,
                     [&](int32_t&, int32_t&) { events.push_back("MouseUpXY"); });

    control->vpViewer_MouseDown(1, 2, tw(100), tw(100));
    // The Ctrl press switches the tool by itself; the release below restores panning.
    EXPECT_EQ(control->NavigationMode(), pindral::nmDragRegion);
    EXPECT_TRUE(control->draggingRegion);
    EXPECT_EQ(pointer(), control->ilsCursors.value("Grab").shape());
    control->vpViewer_MouseMove(1, 2, tw(110), tw(100));
    control->vpViewer_MouseMove(1, 2, tw(120), tw(110));
    // The box's centre follows the pointer: (1020, 1010).
    EXPECT_DOUBLE_EQ(region->LeftDbl(), 970);
    EXPECT_DOUBLE_EQ(region->TopDbl(), 985);
    control->vpViewer_MouseUp(1, 2, tw(120), tw(110));

    // Two moves yield a single RegionMoved, sent after the release position. AllRegionsMoved is
    // connected as well, so that a wrong report would show up in the list.
    const std::vector<std::string> expected{"AnnotationsChanged", "MouseUpXY", "RegionMoved"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
    EXPECT_FALSE(control->draggingRegion);
}

// Shift added to Ctrl widens the drag from the selected region to all regions. The two moves are
// again reported once, on release.
TEST_F(PindricMouseTest, CtrlShiftDragMovesAllRegions)
{
    view(1.0, 900, 900);
    selectedRectangle();
    int all = 0;
    QObject::connect(control.get(), &CPindric::AllRegionsMoved, [&] { ++all; });
    control->vpViewer_MouseDown(1, 3, tw(100), tw(100));
    EXPECT_EQ(control->NavigationMode(), pindral::nmDragAllRegions);
    control->vpViewer_MouseMove(1, 3, tw(110), tw(100));
    control->vpViewer_MouseMove(1, 3, tw(120), tw(100));
    control->vpViewer_MouseUp(1, 3, tw(120), tw(100));
    EXPECT_EQ(all, 1);
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
}

// Same press as in the region drag, but the selected layer is read-only, so the press must not
// switch the tool.
TEST_F(PindricMouseTest, CtrlPressOnAReadOnlyLayerIsAnOrdinaryPan)
{
    view(1.0, 900, 900);
    selectedRectangle();
    collection()->SelectedAnnotation()->setReadOnly(1);
    control->vpViewer_MouseDown(1, 2, tw(100), tw(100));
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
    EXPECT_FALSE(control->draggingRegion);
}

// ---- Drawing tools ----

TEST_F(PindricMouseTest, FixedSizeRegionHangsOnThePointerWithOnePressReport)
{
    // The press at pixel (100, 50) falls on image point (500, 500).
    view(1.0, 400, 450);
    control->setNavigationMode(pindral::nmRectangle);
    control->setFixedRegionWidth(100);
    control->setFixedRegionHeight(50);
    std::vector<std::string> events;
    QObject::connect(control.get(), &CPindric::RegionAddedEx, [&](com::DispatchPtr&) { events.push_back("RegionAddedEx"); });
    QObject::connect(control.get(), &CPindric::MouseDown, [&] { events.push_back("MouseDown"); });
    QObject::connect(control.get(), &CPindric::ImageMouseDown,
                     [&](int16_t&, int32_t& x, int32_t& y) {
                         events.push_back("ImageMouseDown " + std::to_string(x) + "," + std::to_string(y));
                     });

    // Creates the region and goes straight on to dragging it. Both steps belong to one press, so
    // MouseDown and ImageMouseDown may each be sent only once, after the region has been
    // announced.
    control->vpViewer_MouseDown(1, 2, tw(100), tw(50));
    const std::vector<std::string> expected{"RegionAddedEx", "MouseDown", "ImageMouseDown 500,500"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(control->NavigationMode(), pindral::nmDragRegion);
    EXPECT_TRUE(control->draggingRegion);
    control->vpViewer_MouseUp(1, 2, tw(100), tw(50));
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
    // The release ends the drawing as well as the drag, so no drawing layer may be left over for
    // the next press.
    EXPECT_FALSE(control->drawLayer);
}

TEST_F(PindricMouseTest, DrawingAtTheBorderGlidesTheViewOntoThePointerInElevenJumps)
{
    view(1.0, 400, 450);
    int cursorMoves = 0;
    // Counts the cursor placements the control asks for during the glide.
    control->cursorMoveHook = [&](const QPoint&) { ++cursorMoves; };
    control->setNavigationMode(pindral::nmPen);
    control->vpViewer_MouseDown(1, 0, tw(100), tw(50));
    // Taken after the press, so that only the entries added by the glide are counted.
    const size_t before = control->viewHistory.size();

    // The left border, at image point (400, 500).
    control->vpViewer_MouseMove(1, 0, 0, tw(50));
    // Image point (400, 500) under the pointer comes to the middle of the view: 400 - 100 = 300
    // and 500 - 75 = 425.
    EXPECT_EQ(control->vpViewer().ViewX(), 300);
    EXPECT_EQ(control->vpViewer().ViewY(), 425);
    // Each jump of the glide is a history entry of its own.
    EXPECT_EQ(control->viewHistory.size(), before + 11);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtJump);
    EXPECT_GT(cursorMoves, 0);
    EXPECT_TRUE(control->ignoreNextMove);

    // The move the cursor placement causes is only absorbed.
    int moves = 0;
    QObject::connect(control.get(), &CPindric::MouseMove, [&](int32_t&, int32_t&) { ++moves; });
    // Pixel (100, 75) is the middle of the view, where the point at the border has just been
    // brought. Handled as a real move, it would send MouseMove; instead it clears the flag, and
    // later moves count again.
    control->vpViewer_MouseMove(1, 0, tw(100), tw(75));
    EXPECT_EQ(moves, 0);
    EXPECT_FALSE(control->ignoreNextMove);
    control->vpViewer_MouseUp(1, 0, tw(100), tw(75));
}

// ---- The viewport's own mouse events ----

TEST_F(PindricMouseTest, ViewportMouseEventsReachTheHandlersInTwips)
{
    control->connectViewerMouse();
    control->connectViewerMouse(); // a second call must not double the handling
    view(1.0, 900, 900);
    int downs = 0;
    std::vector<int32_t> up;
    QObject::connect(control.get(), &CPindric::MouseDown, [&] { ++downs; });
    QObject::connect(control.get(), &CPindric::MouseUpXY, [&](int32_t& x, int32_t& y) { up = {x, y}; });

    QWidget* viewer = &control->vpViewer();
    // Real Qt events carry pixels, so this goes through the conversion to twips that the other
    // tests do with tw().
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(downs, 1);
    // View position plus pixel: 900 + 40 and 900 + 30.
    EXPECT_EQ(up, (std::vector<int32_t>{940, 930}));
    EXPECT_EQ(control->pressPixelX, 40);
    // The press is kept in pixels and the release in twips, 40 x 15.
    EXPECT_EQ(control->lastUpX, 600);
}

} // namespace
