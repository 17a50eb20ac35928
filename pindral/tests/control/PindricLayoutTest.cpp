/*
 * Checks where the control puts its child panels, in twips, after a resize, a change of scale, a
 * change of axes or a restriction of the view. One fixture has a bare control; the other adds a
 * 4000 x 3000 slide on disk and opens it, because thumbnail, finder and restrictor positions are
 * derived from image size, zoom and view origin. Most tests set sizes and state first and then
 * call the layout method themselves, since a widget that is not shown gets no resize event.
 * Expected values are written as sums of margins and sizes, so a failure points to the term that
 * changed.
 */
#include <string>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "pindral/control/ShapeWidget.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;
using pindral::FormControl;

namespace {

struct Rect {
    int32_t left, top, width, height;
};

// Uses EXPECT for each side, so one wrong rectangle reports all its differing sides at once,
// tagged with the given name.
void expectRect(const FormControl& c, Rect want, const char* what)
{
    EXPECT_EQ(c.Left(), want.left) << what;
    EXPECT_EQ(c.Top(), want.top) << what;
    EXPECT_EQ(c.Width(), want.width) << what;
    EXPECT_EQ(c.Height(), want.height) << what;
}

// A control without an image at 15 twips per pixel.
class PindricLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::qtApp();
        control.setTwipsScale({15, 15});
    }

    // Members are initialised in the order they are declared, so this must stay above the control:
    // Qt needs its application object before a widget is constructed.
    QApplication* app = fixture::qtApp(); // before any widget
    CPindric control;
};

// A control of 6000 x 4500 twips showing a 4000 x 3000 slide.
class PindricImageLayoutTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        fixture::SlidePlan plan;
        // Slide, thumbnail and control (400 x 300 pixels) all have the ratio 4:3, so the fitted
        // sizes in the tests come out without letterbox remainders.
        plan.width = 4000;
        plan.height = 3000;
        plan.levels = 3;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 400;
        thumbnail.height = 300;
        plan.thumbnail = thumbnail;
        const auto path = env.path("slide.tif");
        std::string error;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a slide that was not written.
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

        control.setTwipsScale({15, 15});
        control.resize(400, 300);
        ASSERT_TRUE(vp().Open(QString::fromStdString(path.string())));
        // Called by hand because Qt holds back the resize event of a hidden widget. It comes after
        // Open so that the layout already has an image to work with.
        control.UserControl_Resize();
    }

    CViewportCtrl& vp() { return control.vpViewer(); }

    QApplication* app = fixture::qtApp(); // before any widget
    CPindric control;
};

} // namespace

TEST(PindricCreationTest, NewInstanceDefaultsOnlyForAControlPlacedAfresh)
{
    fixture::qtApp();
    CPindric fresh(nullptr, true);
    CPindric loaded(nullptr, false);

    // These values do not depend on the second constructor argument; the ones that do are compared
    // separately below the loop.
    for (const CPindric* c : {&fresh, &loaded}) {
        EXPECT_EQ(c->maxZoom, 1.0);
        EXPECT_EQ(c->thumbSizeRatio, 0.3);
        EXPECT_TRUE(c->trackMapping);
        EXPECT_TRUE(c->allowDragRegion);
        EXPECT_EQ(c->crossHairHalfWidth, 190);
        EXPECT_EQ(c->crossHairHalfHeight, 188); // 187.5 rounds to even
        EXPECT_FALSE(c->tmrAutoPan.isActive());
        EXPECT_EQ(c->tmrAutoPan.interval(), 15);
        EXPECT_EQ(c->tmrCacheMap.interval(), 333);
    }
    EXPECT_EQ(fresh.panSpeed, 1);
    EXPECT_EQ(fresh.scrollSpeed, 4);
    EXPECT_EQ(fresh.magnifierMag, 2.0f);
    EXPECT_TRUE(fresh.displayMagAsX);
    EXPECT_EQ(loaded.panSpeed, 0);
    EXPECT_EQ(loaded.scrollSpeed, 0);
    EXPECT_EQ(loaded.magnifierMag, 0.0f);
    EXPECT_FALSE(loaded.displayMagAsX);
}

TEST_F(PindricLayoutTest, ChildrenFollowTheTwipsScale)
{
    // The children keep their twips; their widgets get the pixels of the new scale.
    control.setTwipsScale({10, 20});
    EXPECT_EQ(control.picZoom.widget()->geometry(), QRect(6, 3, 102, 119));
    EXPECT_EQ(control.cmdZoom[6].widget()->geometry(), QRect(0, 106, 51, 14));
    EXPECT_EQ(control.picZoom.Width(), 1020);
    // A line's widget covers both end points.
    const QRect line = control.CrossHairVert.widget()->geometry();
    // Integer division gives rows 132 and 150, and QRect::bottom() is the last row inside the
    // rectangle, so the widget has to include both.
    EXPECT_LE(line.top(), 2640 / 20);
    EXPECT_GE(line.bottom(), 3015 / 20);
}

TEST_F(PindricLayoutTest, ThumbnailPanelSnapsUpTo1000Twips)
{
    struct Case {
        int32_t width, height, wantWidth, wantHeight;
    };
    // Each side is raised on its own: 800 x 1500 changes only the width, 1500 x 999 only the
    // height. Exactly 1000 stays as it is.
    const Case cases[] = {{800, 1500, 1000, 1500}, {1500, 999, 1500, 1000}, {0, 0, 1000, 1000}, {1000, 1000, 1000, 1000}};
    for (const Case& c : cases) {
        control.picThumbNail.Move(100, 60, c.width, c.height);
        control.picThumbNail_Resize();
        EXPECT_EQ(control.picThumbNail.Width(), c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(control.picThumbNail.Height(), c.wantHeight) << c.width << "x" << c.height;
    }
    // The inner frame follows the picture, two pixels smaller.
    control.imgThumbNail.Move(0, 0, 1500, 1200);
    control.picThumbNail_Resize();
    expectRect(control.shpThumbNailWhite, {0, 0, 1470, 1170}, "frame");
}

TEST_F(PindricLayoutTest, StatusPanelsCloseUpAlongTheBottomEdge)
{
    control.resize(400, 300); // 6000 x 4500 twips
    control.UserControl_Resize();
    ASSERT_EQ(control.picICM.Left(), 0);
    ASSERT_EQ(control.picICM.Top(), 4500 - 240);

    // iqLeft is where the image-quality panel belongs even while it is hidden; progressAfterIq
    // tells whether its width pushes the progress panel further right.
    struct Case {
        bool icm, iq;
        int32_t iqLeft;
        bool progressAfterIq;
    };
    const Case cases[] = {
        {true, true, 0 + 15 + 240 + 15, true},
        {true, false, 270, false},
        {false, true, 15, true},
        {false, false, 15, false},
    };
    for (const Case& c : cases) {
        control.picICM.setVisible(c.icm);
        control.picIQ.setVisible(c.iq);
        control.PositionStatusPanels();
        EXPECT_EQ(control.picIQ.Left(), c.iqLeft) << c.icm << c.iq;
        EXPECT_EQ(control.picIQ.Top(), control.picICM.Top());
        EXPECT_EQ(control.picIQ.Height(), control.picICM.Height());
        EXPECT_EQ(control.picIQ.Width(), control.lblIQPlace.Width() + 30);
        // With the first panel shown and the second hidden, the progress panel lands at 270 + 15 =
        // 285. With both hidden it is 15 + 15 = 30. A visible image-quality panel adds its own
        // width and another 15.
        const int32_t want = c.iqLeft + 15 + (c.progressAfterIq ? control.picIQ.Width() + 15 : 0);
        EXPECT_EQ(control.picProgress.Left(), want) << c.icm << c.iq;
        EXPECT_EQ(control.picProgress.Top(), 4500 - 165);
    }

    // The image-quality panel follows its label's text.
    control.lblIQ->setText(QStringLiteral("A much longer image-quality set"));
    // Read after the text has changed but before the layout call, so the growth can only come from
    // PositionStatusPanels.
    const int32_t before = control.picIQ.Width();
    control.PositionStatusPanels();
    EXPECT_GT(control.picIQ.Width(), before);
}

TEST_F(PindricLayoutTest, PanelMarginFollowsTheAxes)
{
    control.resize(400, 300);
    control.vpViewer().setAxesType(0);
    control.vpViewer().setAxesVisible(true);
    control.PlacePanelsForAxes();
    // Visible axes of this type widen the outer margin from 60 to 375 twips, which moves the
    // panels away from the top and left edges.
    EXPECT_EQ(control.panelMargin, 375);
    EXPECT_EQ(control.picZoom.Left(), 375);
    EXPECT_EQ(control.picFocus.Top(), 375);
    // The gap between the two panels stays 60 although the outer margin is now 375: 375 + 1020 +
    // 60 = 1455.
    EXPECT_EQ(control.picFocus.Left(), 375 + 1020 + 60);

    control.vpViewer().setAxesVisible(false);
    control.PlacePanelsForAxes();
    EXPECT_EQ(control.panelMargin, 60);
    EXPECT_EQ(control.picZoom.Top(), 60);
}

TEST_F(PindricLayoutTest, ZeroSizeKeepsTheViewAreaAtZero)
{
    control.resize(0, 0);
    control.UserControl_Resize();
    EXPECT_EQ(control.picViewArea.Width(), 0);
    EXPECT_EQ(control.picViewArea.Height(), 0);
    // The fit zoom is then 1, the top of the slider: the minimum stays one below it.
    EXPECT_EQ(control.sldrZoom->minimum(), control.sldrZoom->maximum() - 1);
}

TEST_F(PindricLayoutTest, ResizingTheShownControlLaysItOut)
{
    // Here nothing calls the layout directly. The control has to be visible for Qt to deliver the
    // resize event that triggers it, and processEvents lets pending events arrive before the
    // checks.
    control.show();
    control.resize(300, 200);
    QCoreApplication::processEvents();
    // 300 pixels at 15 twips are 4500, and 200 pixels are 3000.
    EXPECT_EQ(control.picViewArea.Width(), 4500);
    EXPECT_EQ(control.vpViewerPlace.Height(), 3000);
    EXPECT_EQ(control.picICM.Top(), 3000 - control.picICM.Height());
}

TEST_F(PindricImageLayoutTest, WithoutRestrictTheViewFillsTheControl)
{
    expectRect(control.picViewArea, {0, 0, 6000, 4500}, "view area");
    expectRect(control.vpViewerPlace, {0, 0, 6000, 4500}, "viewer");
    // The slider reaches down to the zoom at which the slide fits.
    EXPECT_EQ(control.sldrZoom->minimum(), control.ZoomToSlider(control.CalcFitZoom().toDouble()));
    // Tells a real fit zoom apart from the fallback range of a single step that an empty control
    // gets.
    EXPECT_LT(control.sldrZoom->minimum(), control.sldrZoom->maximum() - 1);
}

TEST_F(PindricImageLayoutTest, RestrictCentresTheViewAreaAndPullsTheViewBack)
{
    vp().setZoom(0.5);
    control.restrict = true;
    control.restrictLeft = 1000;
    control.restrictTop = 800;
    control.restrictWidth = 400; // 3000 twips at zoom 0.5
    control.restrictHeight = 300; // 2250 twips

    // The view area ends up exactly as large as the restricting rectangle, so (1000, 800) is the
    // only origin that shows nothing outside it, whatever the start.
    struct Case {
        int32_t x, y, wantX, wantY;
    };
    // Past the far edges, before the near edges, inside.
    const Case cases[] = {{1300, 1000, 1000, 800}, {500, 500, 1000, 800}, {1000, 800, 1000, 800}};
    for (const Case& c : cases) {
        vp().SetViewXY(c.x, c.y);
        control.UserControl_Resize();
        // 400 image pixels at zoom 0.5 are 200 screen pixels or 3000 twips, centred at (6000 -
        // 3000) / 2 = 1500. Vertically it is (4500 - 2250) / 2 = 1125.
        expectRect(control.picViewArea, {1500, 1125, 3000, 2250}, "view area");
        EXPECT_EQ(control.vpViewerPlace.Width(), 3000);
        EXPECT_EQ(control.vpViewerPlace.Height(), 2250);
        EXPECT_EQ(vp().ViewX(), c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(vp().ViewY(), c.wantY) << c.x << "," << c.y;
    }
    // The thumbnail keeps its place relative to the control, not the view area.
    EXPECT_EQ(control.picThumbNail.Left() + control.picThumbNail.Width() + control.panelMargin, 6000);
    EXPECT_TRUE(control.shpThumbRestrictor.Visible());

    // A rectangle larger than the control leaves the view area filling it.
    control.restrictWidth = 4000;
    control.restrictHeight = 3000;
    control.UserControl_Resize();
    expectRect(control.picViewArea, {0, 0, 6000, 4500}, "view area");
}

TEST_F(PindricImageLayoutTest, ThumbnailTakesItsShareOfTheLimitingSide)
{
    // The share is thumbSizeRatio, 0.3. For 9000 x 6000, a width of 2700 would need a height of
    // 2025, more than 0.3 * 6000 = 1800, so the height decides and the width follows as 1800 * 4 /
    // 3 = 2400.
    struct Case {
        int pixelsX, pixelsY;
        Rect panel;
    };
    // 9000 x 6000 twips: the height limits (1800 high, 2400 wide); 6000 x 9000: the width.
    const Case cases[] = {{600, 400, {9000 - 2400 - 60, 60, 2400, 1800}},
                          {400, 600, {6000 - 1800 - 60, 60, 1800, 1350}}};
    for (const Case& c : cases) {
        control.resize(c.pixelsX, c.pixelsY);
        control.UserControl_Resize();
        expectRect(control.picThumbNail, c.panel, "panel");
        expectRect(control.imgThumbNail, {0, 0, c.panel.width, c.panel.height}, "picture");
        expectRect(control.shpThumbNailWhite, {0, 0, c.panel.width - 30, c.panel.height - 30}, "frame");
    }

    // Never wider than the viewer less 20 pixels, then snapped up to 1000 twips.
    control.resize(600, 400);
    // 1200 less 20 pixels of 15 twips leaves 900, which the lower limit raises to 1000.
    // PositionThumbnail is called alone because a full resize would lay out the viewer again and
    // undo this width.
    control.vpViewerPlace.Move(0, 0, 1200, 6000);
    control.PositionThumbnail();
    EXPECT_EQ(control.picThumbNail.Width(), 1000);
}

TEST_F(PindricImageLayoutTest, FinderRunsFromOnePixelBeforeTheView)
{
    control.show(); // the viewport learns its size from its resize events
    vp().setZoom(0.5);
    control.vpViewerPlace.Move(0, 0, 3000, 2250); // 400 x 300 image pixels at zoom 0.5
    control.imgThumbNail.Move(0, 0, 1500, 1125);
    vp().SetViewXY(800, 600);
    // The finder's expected size rests on this view width, so a wrong one stops the test here and
    // not in the rounding checks.
    ASSERT_EQ(vp().ViewWidth(), 400);
    control.PositionThumbNav();
    // 1500 * 800 / 4000 - 15 = 285; 15 + 1500 * 400 / 4000 = 165; 15 + 112.5 rounds to 128.
    expectRect(control.shpThumbFinder, {285, 210, 165, 128}, "finder");
    // The white outline lies 15 twips outside the finder on each side: 285 - 15 = 270 and 165 + 2
    // * 15 = 195.
    expectRect(control.shpThumbFinderWhite, {270, 195, 195, 158}, "outer finder");

    // Unlike the finder, whose height of 128 twips is no multiple of 15, the restrictor is rounded
    // to whole pixels and then turned back into twips: 24 * 15 = 360 and 8 * 15 = 120. The half in
    // 8.5 goes to the even 8.
    control.restrictLeft = 1000;
    control.restrictTop = 750;
    control.restrictWidth = 400;
    control.restrictHeight = 300;
    ASSERT_EQ(control.PositionThumbRestrictor(), com::S_OK);
    // (375 - 15) / 15 = 24 px; (281.25 - 15) / 15 = 17.75 -> 18 px; (150 + 15) / 15 = 11 px;
    // (112.5 + 15) / 15 = 8.5 -> 8 px.
    expectRect(control.shpThumbRestrictor, {360, 270, 165, 120}, "restrictor");
}

TEST_F(PindricLayoutTest, RestrictorWithoutAnImageFails)
{
    // Without an image there is no size to scale by, so the call reports a failure code. The test
    // accepts any code but S_OK.
    EXPECT_NE(control.PositionThumbRestrictor(), com::S_OK);
    // Layout without an image leaves the thumbnail alone.
    control.picThumbNail.Move(11, 22, 1100, 1200);
    control.resize(400, 300);
    control.PositionThumbnail();
    expectRect(control.picThumbNail, {11, 22, 1100, 1200}, "panel");
}
