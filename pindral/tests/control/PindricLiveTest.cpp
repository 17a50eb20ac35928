// The live-scanner rectangle over the main view: placement from the field's centre and size at
// the current view and zoom, values kept while hidden, and LiveMove's conversions.
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QSlider>
#include <QVariant>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// Shows a 200 x 150 pixel control with a slide at zoom 1 and the view origin at (1000, 500). One
// image pixel is then 15 twips, so expected positions are (image position - origin) * 15.
class PindricLiveTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        control = std::make_unique<CPindric>();
        control->setTwipsScale({15, 15});
        control->resize(200, 150);
        // The control is shown and its events are processed before the slide is opened, so the
        // viewport already has its real size when the view is placed.
        control->show();
        QCoreApplication::processEvents();

        fixture::SlidePlan plan;
        plan.width = 2000;
        plan.height = 1500;
        plan.levels = 2;
        const std::string path = env.path("slide.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(control->vpViewer().Open(QString::fromStdString(path)));
        control->vpViewer().setZoom(1.0);
        control->vpViewer().SetViewXY(1000, 500);
        // The expected positions are offsets from this origin. It is reachable because 1000 + 200
        // and 500 + 150 lie inside the 2000 x 1500 slide.
        ASSERT_EQ(control->vpViewer().ViewX(), 1000);
        ASSERT_EQ(control->vpViewer().ViewY(), 500);
    }

    void TearDown() override { control.reset(); }

    // x and y are the centre of the field and w and h its size, in image pixels. The tests look at
    // the rectangle only after all four are set.
    void setField(float x, float y, float w, float h)
    {
        control->setLiveWidth(w);
        control->setLiveHeight(h);
        control->setLiveX(x);
        control->setLiveY(y);
    }

    void expectPlaced(int32_t left, int32_t top, int32_t width, int32_t height) const
    {
        EXPECT_EQ(control->shpLive.Left(), left);
        EXPECT_EQ(control->shpLive.Top(), top);
        EXPECT_EQ(control->shpLive.Width(), width);
        EXPECT_EQ(control->shpLive.Height(), height);
    }

    std::unique_ptr<CPindric> control;
};

} // namespace

TEST_F(PindricLiveTest, FieldAtTheViewCornerIsPlacedAtTheOrigin)
{
    control->setLiveVisible(true);
    setField(1100, 550, 200, 100);
    EXPECT_TRUE(control->LiveVisible());
    // The left edge is 1100 - 200 / 2 = 1000 and the top 550 - 100 / 2 = 500, exactly the view
    // origin. The size is 200 * 15 by 100 * 15.
    expectPlaced(0, 0, 3000, 1500);
}

TEST_F(PindricLiveTest, HiddenRectangleOnlyStoresUntilShown)
{
    const int32_t left = control->shpLive.Left();
    const int32_t top = control->shpLive.Top();
    setField(1100, 550, 200, 100);
    QVariant x(1300), y(650);
    // LiveMove succeeds while the rectangle is hidden: it takes the new centre and leaves the
    // shape where it was.
    EXPECT_EQ(control->LiveMove(x, y), com::S_OK);
    EXPECT_FALSE(control->LiveVisible());
    EXPECT_EQ(control->shpLive.Left(), left);
    EXPECT_EQ(control->shpLive.Top(), top);
    EXPECT_FLOAT_EQ(control->LiveX(), 1300.0f);
    EXPECT_FLOAT_EQ(control->LiveY(), 650.0f);

    control->setLiveVisible(true);
    // Showing the rectangle places it from the stored values: (1300 - 100 - 1000) * 15 = 3000 and
    // (650 - 50 - 500) * 15 = 1500.
    expectPlaced(3000, 1500, 3000, 1500);
}

TEST_F(PindricLiveTest, HalvingTheZoomHalvesSizeAndOffset)
{
    control->setLiveVisible(true);
    setField(1300, 650, 200, 100);
    expectPlaced(3000, 1500, 3000, 1500);

    control->vpViewer().setZoom(0.5);
    // The origin is set again because a zoom change may move it. The viewport is changed directly
    // here, so the test asks for the new placement itself.
    control->vpViewer().SetViewXY(1000, 500);
    control->PositionLiveNav();
    expectPlaced(1500, 750, 1500, 750);
}

TEST_F(PindricLiveTest, ZoomOfTheControlMovesTheRectangle)
{
    // A slider keeps its value inside its range, so the minimum is lowered to leave room for zoom
    // 0.5.
    if (control->sldrZoom)
        control->sldrZoom->setMinimum(0);
    control->setLiveVisible(true);
    setField(1100, 550, 200, 100);
    control->setZoom(0.5f);
    ASSERT_FLOAT_EQ(control->zoom(), 0.5f);
    // Size follows the zoom whatever view origin the zoom change left.
    EXPECT_EQ(control->shpLive.Width(), 1500);
    EXPECT_EQ(control->shpLive.Height(), 750);
    const double viewX = control->vpViewer().ViewX();
    // 1000 is the field's left edge in the image, 1100 - 200 / 2. The origin is read back from the
    // viewport, and RoundEven matches halves that fall between two twips.
    EXPECT_EQ(control->shpLive.Left(), pindral::RoundEven((1000.0 - viewX) * 0.5 * 15.0));
}

TEST_F(PindricLiveTest, LiveMoveConvertsTextsAndStopsAtTheFirstBadValue)
{
    control->setLiveVisible(true);
    // Starts with a field centred far outside the view, so the placement below must come from
    // LiveMove.
    setField(0, 0, 200, 100);
    QVariant x(QStringLiteral("1100")), y(QStringLiteral(" 550.0 "));
    EXPECT_EQ(control->LiveMove(x, y), com::S_OK);
    expectPlaced(0, 0, 3000, 1500);
    EXPECT_EQ(x.toString(), "1100"); // arguments are not changed

    QVariant goodX(1200.0), badY(QStringLiteral("north"));
    EXPECT_EQ(control->LiveMove(goodX, badY), com::DISP_E_TYPEMISMATCH);
    // The arguments are converted and stored one after the other: x is already 1200 when y fails,
    // y keeps its earlier 550, and the rectangle is not placed again.
    EXPECT_FLOAT_EQ(control->LiveX(), 1200.0f);
    EXPECT_FLOAT_EQ(control->LiveY(), 550.0f);
    expectPlaced(0, 0, 3000, 1500); // not moved
}
