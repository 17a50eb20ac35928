// Mouse of the thumbnail navigator: navigating, the sizing corner and its drag, and rubber bands
// that zoom the main view or report an area, on a real main viewport showing a fixture slide.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "pindral/control/View.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

struct Area {
    int32_t left, right, top, bottom;
    bool operator==(const Area&) const = default;
};

// A control of 400 x 300 pixels (15 twips each) showing a 4000 x 3000 slide: the thumbnail
// picture is 1800 x 1350 twips, 0.03 thumbnail pixels per image pixel.
class PindricThumbTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        control = std::make_unique<CPindric>();
        control->setTwipsScale({15, 15});
        control->ConnectZoomControls();
        control->resize(400, 300);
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
        control->UserControl_Resize();
        control->sldrZoom->setMinimum(0);
        control->ResetViewHistory();
        ASSERT_EQ(control->imgThumbNail.Width(), 1800);
        ASSERT_EQ(control->imgThumbNail.Height(), 1350);

        QObject::connect(control.get(), &CPindric::MouseDown, [this] { ++downs; });
        QObject::connect(control.get(), &CPindric::MouseUp, [this] { ++ups; });
        QObject::connect(control.get(), &CPindric::AreaSelected,
                         [this](int32_t l, int32_t r, int32_t t, int32_t b) { areas.push_back({l, r, t, b}); });
    }

    void TearDown() override { control.reset(); }

    CViewportCtrl& vp() { return control->vpViewer(); }

    void viewAt(float zoom, int32_t x, int32_t y)
    {
        control->setZoom(zoom);
        vp().SetViewXY(x, y);
        ASSERT_EQ(vp().ViewX(), x);
    }

    void drag(float x0, float y0, float x1, float y1)
    {
        control->imgThumbNail_MouseDown(1, 0, x0, y0);
        control->imgThumbNail_MouseMove(1, 0, x1, y1);
        control->imgThumbNail_MouseUp(1, 0, x1, y1);
    }

    std::unique_ptr<CPindric> control;
    int downs = 0;
    int ups = 0;
    std::vector<Area> areas;
};

} // namespace

TEST_F(PindricThumbTest, CornerPressStartsSizingAndOtherPressesNavigate)
{
    const float h = 1350;
    struct Case {
        float x, y;
        bool sizing;
    };
    // The corner is 30 x 30 pixels at the bottom-left, both comparisons strict.
    const Case cases[] = {{29 * 15, h - 29 * 15, true}, {30 * 15, h - 29 * 15, false}, {29 * 15, h - 30 * 15, false}};
    for (const Case& c : cases) {
        viewAt(1.0f, 0, 0);
        control->ResetViewHistory();
        ASSERT_EQ(control->imgThumbNail_MouseDown(1, 0, c.x, c.y), com::S_OK);
        EXPECT_EQ(control->thumbSizing, c.sizing) << c.x << "," << c.y;
        if (c.sizing) {
            EXPECT_EQ(vp().ViewX(), 0);
            EXPECT_TRUE(control->viewHistory.empty());
        } else {
            // Centred on the thumbnail point: x * 4000 / 1800 less half the 400 x 300 view.
            EXPECT_EQ(vp().ViewX(), pindral::RoundEven(c.x * 4000.0 / 1800 - 200)) << c.x;
            EXPECT_EQ(vp().ViewY(), pindral::RoundEven(c.y * 3000.0 / 1350 - 150)) << c.y;
            ASSERT_EQ(control->viewHistory.size(), 1u);
            EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtJump);
        }
    }
    EXPECT_EQ(downs, 3);
}

TEST_F(PindricThumbTest, DraggingInThePanToolMakesTheViewFollow)
{
    viewAt(1.0f, 0, 0);
    control->imgThumbNail_MouseDown(1, 0, 600, 300);
    control->imgThumbNail_MouseMove(1, 0, 900, 600);
    EXPECT_EQ(vp().ViewX(), 2000 - 200);
    EXPECT_EQ(vp().ViewY(), pindral::RoundEven(600 * 3000.0 / 1350 - 150));
    control->ResetViewHistory();
    control->imgThumbNail_MouseUp(1, 0, 900, 600);
    ASSERT_EQ(control->viewHistory.size(), 1u);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtPan);
    EXPECT_EQ(ups, 1);
}

TEST_F(PindricThumbTest, RubberBandInSelectAreaReportsTheAreaAndReturnsToPan)
{
    viewAt(0.5f, 0, 0);
    struct Case {
        float x0, y0, x1, y1;
    };
    // Either direction of the drag gives the same area.
    const Case cases[] = {{150, 300, 600, 750}, {600, 750, 150, 300}};
    for (const Case& c : cases) {
        areas.clear();
        control->setNavigationMode(pindral::nmSelectArea);
        control->imgThumbNail_MouseDown(1, 0, c.x0, c.y0);
        ASSERT_TRUE(control->selecting);
        control->imgThumbNail_MouseMove(1, 0, c.x1, c.y1);
        EXPECT_TRUE(control->shpThumbSelect.Visible());
        EXPECT_EQ(control->shpThumbSelect.Left(), 150);
        EXPECT_EQ(control->shpThumbSelect.Top(), 300);
        EXPECT_EQ(control->shpThumbSelect.Width(), 450);
        EXPECT_EQ(control->shpThumbSelect.Height(), 450);
        control->imgThumbNail_MouseUp(1, 0, c.x1, c.y1);

        // Thumbnail pixels 10..40 x 20..50 over 0.03: 333.3, 1333.3, 666.7, 1666.7.
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(areas[0], (Area{333, 1333, 667, 1667}));
        EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
        EXPECT_FALSE(control->selecting);
        EXPECT_EQ(vp().ViewX(), 0); // the view stays
    }
}

TEST_F(PindricThumbTest, RubberBandInZoomFillsTheViewWithTheArea)
{
    viewAt(0.5f, 0, 0);
    control->setNavigationMode(pindral::nmZoom);
    drag(150, 300, 600, 750);
    // 1000 x 1000 image pixels around (833, 1167); the view (4:3) is wider than the area, so its
    // height fills the view: zoom 300 / 1000.
    EXPECT_NEAR(control->zoom(), 0.3, 1e-6);
    // The viewport keeps its origin in zoomed pixels: a third of an image pixel either way.
    EXPECT_NEAR(vp().ViewX(), 833 - 200 / 0.3, 1);
    EXPECT_NEAR(vp().ViewY(), 1167 - 150 / 0.3, 1);
    EXPECT_FALSE(control->shpThumbSelect.Visible());
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
    ASSERT_FALSE(control->viewHistory.empty());
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtJump);
    EXPECT_TRUE(areas.empty());
    EXPECT_EQ(ups, 1);
}

TEST_F(PindricThumbTest, AClickWithoutMovementZoomsOntoOneThumbnailPixel)
{
    viewAt(0.5f, 0, 0);
    control->setMaxZoom(16.0);
    control->sldrZoom->setMinimum(0);
    control->setNavigationMode(pindral::nmZoom);
    drag(450, 450, 450, 450);
    // One thumbnail pixel is 33 image pixels: zoom 300 / 33.
    EXPECT_NEAR(control->zoom(), 300.0 / 33, 0.01);
}

TEST_F(PindricThumbTest, NoRubberBandWhenTheViewIsAtZoomTwoOrMore)
{
    control->setMaxZoom(4.0);
    control->sldrZoom->setMinimum(0);
    viewAt(2.0f, 100, 100);
    control->setNavigationMode(pindral::nmZoom);
    drag(150, 300, 600, 750);
    EXPECT_FALSE(control->selecting);
    EXPECT_FALSE(control->shpThumbSelect.Visible());
    EXPECT_FLOAT_EQ(control->zoom(), 2.0f);
    EXPECT_EQ(vp().ViewX(), 100);
    EXPECT_EQ(control->NavigationMode(), pindral::nmZoom);
    EXPECT_EQ(ups, 1);
}

TEST_F(PindricThumbTest, RightButtonRaisesMouseDownButNoMouseUp)
{
    control->connectThumbnailMouse();
    viewAt(1.0f, 0, 0);
    QWidget* picture = control->imgThumbNail.widget();
    const QPointF at(40, 20);
    QMouseEvent press(QEvent::MouseButtonPress, at, picture->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(picture, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, picture->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(picture, &release);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(vp().ViewX(), 0);

    // The left button navigates through the same road.
    QMouseEvent left(QEvent::MouseButtonPress, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(picture, &left);
    EXPECT_EQ(downs, 2);
    EXPECT_GT(vp().ViewX(), 0);
}

TEST_F(PindricThumbTest, TheSecondPressOfADoubleClickIsNoPress)
{
    // A double click is press, release, double click, release: the thumbnail handles presses,
    // moves and releases only, so the second press neither navigates nor raises MouseDown.
    const auto doubleClick = [](QWidget* w, QPoint at) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        QTest::mouseDClick(w, Qt::LeftButton, {}, at);
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    };
    control->connectThumbnailMouse();
    viewAt(1.0f, 0, 0);
    control->ResetViewHistory();
    control->picThumbNail.setVisible(true);
    QWidget* picture = control->imgThumbNail.widget();
    ASSERT_TRUE(picture->isVisible());
    doubleClick(picture, QPoint(40, 20));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 2);
    EXPECT_GT(vp().ViewX(), 0);

    // In the zoom tool the first click zooms onto one thumbnail pixel and returns to the pan
    // tool; the second press does not centre the view again.
    viewAt(1.0f, 0, 0);
    control->ResetViewHistory();
    control->navigationMode = pindral::nmZoom;
    control->imgThumbNail_MouseDown(1, 0, 600, 300);
    control->imgThumbNail_MouseUp(1, 0, 600, 300);
    const int32_t x = vp().ViewX();
    const int32_t y = vp().ViewY();
    const size_t entries = control->viewHistory.size();
    viewAt(1.0f, 0, 0);
    control->ResetViewHistory();
    control->navigationMode = pindral::nmZoom;
    doubleClick(picture, QPoint(40, 20));
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
    EXPECT_EQ(vp().ViewX(), x);
    EXPECT_EQ(vp().ViewY(), y);
    EXPECT_EQ(control->viewHistory.size(), entries);
}

TEST_F(PindricThumbTest, CornerDragResizesAlongTheLimitingSide)
{
    // The control has the image's proportions: the height follows the drag downwards.
    ASSERT_TRUE(control->imgThumbNail_MouseDown(1, 0, 100, 1300) == com::S_OK && control->thumbSizing);
    control->imgThumbNail_MouseMove(1, 0, 100, 1750);
    EXPECT_DOUBLE_EQ(control->thumbSizeRatio, (450.0 + 1350) / 4500);
    EXPECT_EQ(control->picThumbNail.Width(), 2400);
    EXPECT_EQ(control->picThumbNail.Height(), 1800);
    EXPECT_EQ(control->picThumbNail.Left(), 6000 - 2400 - control->panelMargin);
    // The next step measures from the panel's new place: 600 twips further left.
    EXPECT_EQ(control->lastMouseX, 100 + 600);
    EXPECT_EQ(control->lastMouseY, 1750);

    // After the corner drag a press elsewhere in the zoom tool draws a band, no resize.
    control->setNavigationMode(pindral::nmZoom);
    control->imgThumbNail_MouseDown(1, 0, 900, 300);
    EXPECT_FALSE(control->thumbSizing);
    control->imgThumbNail_MouseMove(1, 0, 1000, 400);
    EXPECT_EQ(control->picThumbNail.Width(), 2400);
    EXPECT_TRUE(control->shpThumbSelect.Visible());
}

TEST_F(PindricThumbTest, InATallControlDraggingLeftWidensThePanel)
{
    control->resize(300, 400);
    control->UserControl_Resize();
    const int32_t width = control->picThumbNail.Width();
    ASSERT_EQ(width, 1350);
    control->imgThumbNail_MouseDown(1, 0, 100, control->imgThumbNail.Height() - 100.0f);
    ASSERT_TRUE(control->thumbSizing);
    control->imgThumbNail_MouseMove(1, 0, -200, control->imgThumbNail.Height() - 100.0f);
    EXPECT_DOUBLE_EQ(control->thumbSizeRatio, (300.0 + 1350) / 4500);
    EXPECT_EQ(control->picThumbNail.Width(), 1650);
}
