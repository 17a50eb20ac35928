// Zoom, focus, transform and view position of the navigation control: the slider mapping,
// the fit zoom, the zoom limits and steps, the read-outs, the focus round trip through its
// slider, the transform and the view moves, on real viewports showing a fixture slide.
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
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

// A read-out as the control shows it: the numbers are the user's, with the system's decimal
// separator (written here with a point).
QString shown(const char* text)
{
    // A text without a point, such as a whole percentage, comes back unchanged.
    return QString::fromLatin1(text).replace(u'.', QLocale::system().decimalPoint());
}

// ---- Slider mapping ----

struct SliderCase {
    int32_t position;
    double maxZoom;
    double zoom;
};

// GoogleTest finds this overload through the argument's type and prints the case in words instead
// of its raw bytes.
void PrintTo(const SliderCase& c, std::ostream* os)
{
    *os << "position " << c.position << " of max zoom " << c.maxZoom;
}

class SliderToZoomTest : public ::testing::TestWithParam<SliderCase> {};

TEST_P(SliderToZoomTest, MapsPositionToZoom)
{
    const SliderCase& c = GetParam();
    // The position's share of 10000 is squared and multiplied by the maximum zoom: 5000 of a
    // maximum of 4 gives 0.25 * 4 = 1. Rounding then turns 4500's 0.2025 into 0.2, while 4400
    // keeps its 0.1936.
    EXPECT_DOUBLE_EQ(CPindric::SliderToZoomAt(c.position, 10000, c.maxZoom), c.zoom)
        << "position " << c.position << " max " << c.maxZoom;
}

INSTANTIATE_TEST_SUITE_P(Cases, SliderToZoomTest,
                         ::testing::Values(SliderCase{10000, 1.0, 1.0}, SliderCase{5000, 1.0, 0.25},
                                           SliderCase{1000, 1.0, 0.01}, SliderCase{10000, 4.0, 4.0},
                                           SliderCase{5000, 4.0, 1.0},
                                           // above 0.2 the zoom is rounded to two decimals
                                           SliderCase{4500, 1.0, 0.2}, SliderCase{7071, 1.0, 0.5},
                                           // at or below 0.2 it is not
                                           SliderCase{4400, 1.0, 0.1936}, SliderCase{0, 1.0, 0.0}));

TEST(PindricZoomMapping, ZoomToSliderIsTheInverseAndStopsAtTheTop)
{
    // The way back is the square root: 0.25 has the root 0.5, which is half of 10000.
    EXPECT_EQ(CPindric::ZoomToSliderAt(0.25, 10000, 1.0), 5000);
    EXPECT_EQ(CPindric::ZoomToSliderAt(1.0, 10000, 1.0), 10000);
    // A zoom above the maximum has no position of its own and is held at the top.
    EXPECT_EQ(CPindric::ZoomToSliderAt(2.0, 10000, 1.0), 10000);
    EXPECT_EQ(CPindric::ZoomToSliderAt(1.0, 10000, 4.0), 5000);
    // The root of 0.125 is 0.35355, so the position is rounded to the nearest whole step.
    EXPECT_EQ(CPindric::ZoomToSliderAt(0.125, 10000, 1.0), 3536);
    // A zoom that has no position is the bottom of the slider, not undefined.
    EXPECT_EQ(CPindric::ZoomToSliderAt(-1.0, 10000, 1.0), 0);
    // NaN compares false with every number, so an ordinary range check would let it through to the
    // conversion to an integer.
    EXPECT_EQ(CPindric::ZoomToSliderAt(std::nan(""), 10000, 1.0), 0);
}

// ---- Fit zoom ----

struct FitCase {
    const char* what;
    // The image size w, h is in pixels but the control size cw, ch is in twips: 9000 x 6750 at 15
    // twips each are 600 x 450 pixels.
    double w, h, cw, ch, minZoom, maxZoom;
    bool hasThumbnail;
    std::optional<double> zoom; // nothing: no fit (a size is 0)
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.what;
}

class FitZoomTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitZoomTest, FitsTheImageIntoTheControl)
{
    const FitCase& c = GetParam();
    // The smaller of the two ratios wins. For 4000 x 1000 they are 600 / 4000 = 0.15 and 450 /
    // 1000 = 0.45, so the width decides; for 1000 x 4000 it is the height with 450 / 4000 =
    // 0.1125. The bounds are applied to that result.
    const std::optional<double> z = CPindric::FitZoomFor(c.w, c.h, c.cw, c.ch, pindral::TwipsScale{15, 15},
                                                         c.minZoom, c.maxZoom, c.hasThumbnail);
    // Comparing presence first, with an ASSERT, means that both values exist when they are read
    // below.
    ASSERT_EQ(z.has_value(), c.zoom.has_value()) << c.what;
    if (z) {
        EXPECT_NEAR(*z, *c.zoom, 1e-12) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitZoomTest,
    ::testing::Values(FitCase{"40000x30000 in 600x450 px", 40000, 30000, 9000, 6750, 0, 1, true, 0.015},
                      FitCase{"wide image fits the width", 4000, 1000, 9000, 6750, 0, 1, true, 0.15},
                      FitCase{"tall image fits the height", 1000, 4000, 9000, 6750, 0, 1, true, 0.1125},
                      FitCase{"bounded by MaxZoom", 100, 100, 9000, 6750, 0, 1, true, 1.0},
                      FitCase{"bounded by minZoom", 40000, 30000, 9000, 6750, 0.05, 1, true, 0.05},
                      FitCase{"no thumbnail: never below 0.2", 40000, 30000, 9000, 6750, 0, 1, false, 0.2},
                      FitCase{"bounded by a MaxZoom of 0", 4000, 3000, 9000, 6750, 0, 0, true, 0.0},
                      FitCase{"no image", 0, 0, 9000, 6750, 0, 1, true, std::nullopt},
                      FitCase{"no control size", 4000, 3000, 0, 6750, 0, 1, true, std::nullopt}));

// ---- Nominal resolution ----

TEST(PindricZoomMapping, NominalMicronsPerPixelSnapsToScannerResolutions)
{
    // A missing resolution of 0 counts as 0.5, values close to 0.25 or 0.5 snap to them, and
    // others are rounded to two decimals. Do not apply the mapping twice: 0.2263 gives 0.23, but
    // 0.23 itself gives 0.25.
    const std::vector<std::pair<double, double>> cases = {
        {0.0, 0.5},  {0.23, 0.25}, {0.2467, 0.25}, {0.251, 0.25}, {0.46, 0.5},
        {0.51, 0.5}, {0.52, 0.52}, {0.2263, 0.23}, {1.0, 1.0},    {0.2522, 0.25},
    };
    for (const auto& [mpp, nominal] : cases)
        EXPECT_DOUBLE_EQ(CPindric::NominalMicronsPerPixelOf(mpp), nominal) << mpp;
}

// ---- The control on a fixture slide ----

class PindricZoomTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        // Created after the application object, which a widget needs. No slide is opened here,
        // since one of the tests wants the control without an image.
        control = std::make_unique<CPindric>();
        control->setTwipsScale({15, 15});
        control->ConnectZoomControls();
        control->resize(200, 150);
        control->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override { control.reset(); }

    // A 2000 x 1200 slide with a thumbnail, open in both viewports.
    void openSlide(uint32_t depth = 0)
    {
        fixture::SlidePlan plan;
        plan.width = 2000;
        plan.height = 1200;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        // The number of focal planes. The focus tests ask for 5, the others keep the default of 0.
        plan.imageDepth = depth;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 250;
        thumbnail.height = 150;
        plan.thumbnail = thumbnail;
        const std::string path = env.path("slide.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        // Both viewports are opened directly, because the tests also check how focus, transform
        // and position reach the magnifier.
        ASSERT_TRUE(control->vpViewer().Open(QString::fromStdString(path)));
        ASSERT_TRUE(control->vpMagnifier().Open(QString::fromStdString(path)));
        // With the minimum at 0, setZoom does not raise the small zooms that the tests ask for.
        control->sldrZoom->setMinimum(0);
    }

    QString buttonText(int i) const
    {
        // The cast gives null for anything but a push button. The empty text then fails the
        // comparison instead of crashing the test.
        auto* button = qobject_cast<QPushButton*>(control->cmdZoom[i].widget());
        return button ? button->text() : QString();
    }

    std::unique_ptr<CPindric> control;
};

} // namespace

TEST_F(PindricZoomTest, CalcFitZoomWithoutImageIsTheInteger1)
{
    const QVariant fit = control->CalcFitZoom();
    // The type is part of the result: an integer 1 means that there is nothing to fit, while a
    // computed fit is a double, even when it is 0.
    EXPECT_EQ(fit.typeId(), QMetaType::Int);
    EXPECT_EQ(fit.toInt(), 1);
}

TEST_F(PindricZoomTest, AFitZoomOfZeroIsADoubleAndLetsTheSliderDownToItsFoot)
{
    openSlide();
    // A maximum of 0 bounds the fit zoom to 0, which must not be mistaken for a missing fit.
    control->setMaxZoom(0.0);
    const QVariant fit = control->CalcFitZoom();
    EXPECT_EQ(fit.typeId(), QMetaType::Double);
    EXPECT_EQ(fit.toDouble(), 0.0);
    // Any change of size will do. It makes the control work out the slider's minimum again from
    // the fit zoom.
    control->resize(210, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(control->sldrZoom->minimum(), 0);
}

TEST_F(PindricZoomTest, ZoomIsClampedToTheSliderRange)
{
    openSlide();
    control->setMaxZoom(1.0);
    control->setZoom(2.0f);
    EXPECT_FLOAT_EQ(control->zoom(), 1.0f);
    EXPECT_EQ(control->lblZoom->text(), "100%");
    EXPECT_EQ(control->sldrZoom->value(), 10000);

    // Below the slider's minimum the zoom is raised to the minimum's zoom.
    control->sldrZoom->setMinimum(5000);
    control->setZoom(0.01f);
    // Position 5000 of 10000 is a share of 0.5, and its square is 0.25.
    EXPECT_FLOAT_EQ(control->zoom(), 0.25f);
    control->setZoom(std::nanf(""));
    // NaN must not become the zoom. The control stays at the lowest zoom that the slider allows.
    EXPECT_FLOAT_EQ(control->zoom(), 0.25f);
}

TEST_F(PindricZoomTest, MaxZoomAddsAndRemovesTheSeventhStep)
{
    openSlide();
    control->setDisplayMagAsX(true);
    control->vpViewer().setImageAppMag(20);
    // The starting sizes are read from the control, so the checks depend only on the change of 270
    // twips and not on the layout itself.
    const int32_t zoomPanelHeight = control->picZoom.Height();
    const int32_t labelTop = control->lblZoomPlace.Top();

    control->setMaxZoom(4.0);
    EXPECT_TRUE(control->cmdZoom[6].Visible());
    // Steps count from 0, so 6 is the seventh button.
    EXPECT_EQ(control->lastZoomStep, 6);
    ASSERT_EQ(control->zoomPresets.size(), 7u);
    EXPECT_DOUBLE_EQ(control->zoomPresets[6], 4.0);
    EXPECT_EQ(control->picZoom.Height(), zoomPanelHeight + 270);
    EXPECT_EQ(control->lblZoomPlace.Top(), labelTop + 270);
    control->setZoom(10.0f);
    EXPECT_FLOAT_EQ(control->zoom(), 4.0f);

    control->UpdateZoomButtons();
    // Each caption is the step's zoom times the magnification of 20: 0.05 gives 1X, 0.25 gives 5X
    // and the new step of 4 gives 80X.
    const char* expected[] = {"1X", "2X", "4X", "5X", "10X", "20X", "80X"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(buttonText(i), expected[i]) << i;

    // Setting it again does not lengthen the panel twice.
    control->setMaxZoom(4.0);
    EXPECT_EQ(control->picZoom.Height(), zoomPanelHeight + 270);

    // Going back to 1 must undo every change that the higher maximum made: button, last step,
    // panel height and label position.
    control->setMaxZoom(1.0);
    EXPECT_FALSE(control->cmdZoom[6].Visible());
    EXPECT_EQ(control->lastZoomStep, 5);
    EXPECT_EQ(control->picZoom.Height(), zoomPanelHeight);
    EXPECT_EQ(control->lblZoomPlace.Top(), labelTop);
}

TEST_F(PindricZoomTest, ButtonCaptionsFollowTheMagnificationStyle)
{
    openSlide();
    control->vpViewer().setImageAppMag(25);
    control->setDisplayMagAsX(true);
    control->UpdateZoomButtons();
    // 0.05 * 25 is 1.25, shown with one decimal as 1.3. Whole results, such as the 25X below, are
    // written without a separator.
    EXPECT_EQ(buttonText(0), shown("1.3X"));
    EXPECT_EQ(buttonText(4), shown("12.5X"));
    EXPECT_EQ(buttonText(5), "25X");

    control->setDisplayMagAsX(false);
    control->UpdateZoomButtons();
    const char* percent[] = {"5%", "10%", "20%", "25%", "50%", "100%"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(buttonText(i), percent[i]) << i;
}

TEST_F(PindricZoomTest, ReadOutShowsMagnificationOrPercent)
{
    openSlide();
    control->vpViewer().setImageAppMag(20);
    control->setDisplayMagAsX(true);
    control->setZoom(0.5f);
    // 0.5 * 20 is a whole number, yet the read-out keeps its decimal, unlike the button captions.
    EXPECT_EQ(control->lblZoom->text(), shown("10.0X"));
    EXPECT_EQ(control->sldrZoom->value(), 7071);

    // Without a known magnification the read-out falls back to percent, although the X style is
    // still switched on.
    control->vpViewer().setImageAppMag(0);
    control->setZoom(0.125f);
    EXPECT_EQ(control->lblZoom->text(), shown("12.5%"));
}

TEST_F(PindricZoomTest, FitCentresTheImageAndEndsWithTheNextZoomChange)
{
    openSlide();
    control->ZoomFit();
    // 2000 x 1200 in 200 x 150 pixels: the width decides.
    EXPECT_NEAR(control->zoom(), 0.1, 1e-6);
    EXPECT_TRUE(control->fitFlag);
    // The fit zoom becomes the slider's lower end: the root of 0.1 is 0.3162, so the position is
    // 3162.
    EXPECT_EQ(control->sldrZoom->minimum(), CPindric::ZoomToSliderAt(0.1, 10000, 1.0));
    // At zoom 0.1 a screen pixel covers 10 image pixels, so the tolerance is one screen pixel.
    EXPECT_NEAR(control->viewX() + control->ViewWidth() / 2.0, 1000, 10);
    EXPECT_NEAR(control->viewY() + control->ViewHeight() / 2.0, 600, 10);

    // In fit mode a larger control fits again, although the slider's minimum rises past it.
    control->resize(400, 300);
    QCoreApplication::processEvents();
    // Twice the width gives 400 / 2000 = 0.2.
    EXPECT_NEAR(control->zoom(), 0.2, 1e-6);
    EXPECT_TRUE(control->fitFlag);

    // A zoom set by program moves the slider, and that ends the fit mode.
    control->setZoom(0.5f);
    EXPECT_FALSE(control->fitFlag);

    // A move of the slider sets the zoom of its position.
    control->sldrZoom->setValue(10000);
    EXPECT_FLOAT_EQ(control->zoom(), 1.0f);
    EXPECT_EQ(control->lblZoom->text(), "100%");

    control->ZoomFit();
    // Button 5 is the sixth step, full resolution. A click on a step ends the fit mode just as
    // setZoom does.
    control->cmdZoom_Click(5);
    EXPECT_FLOAT_EQ(control->zoom(), 1.0f);
    EXPECT_FALSE(control->fitFlag);
}

TEST_F(PindricZoomTest, FitOfARestrictedViewFitsAgainWithoutEnd)
{
    openSlide();
    control->setRestrictLeft(100);
    control->setRestrictTop(100);
    control->setRestrictWidth(500);
    control->setRestrictHeight(400);
    // Switched on after the four sides are set, so the restriction never works with a half-filled
    // rectangle.
    control->setRestrict(true);
    // The fit button is clicked like a user would do it, so its panel has to be shown and laid out
    // first.
    control->setZoomVisible(true);
    QCoreApplication::processEvents();
    auto* fit = qobject_cast<QPushButton*>(control->cmdFit.widget());
    ASSERT_NE(fit, nullptr);

    // 500 x 400 in 200 x 150 pixels: the height decides (0.375, the slider's 0.38).
    QTest::mouseClick(fit, Qt::LeftButton);
    EXPECT_FLOAT_EQ(control->zoom(), 0.38f);
    EXPECT_TRUE(control->fitFlag);
    // Fitting again in fit mode lays the view out once at the fit zoom.
    QTest::mouseClick(fit, Qt::LeftButton);
    EXPECT_FLOAT_EQ(control->zoom(), 0.38f);
    EXPECT_TRUE(control->fitFlag);
    // 500 image pixels at 0.38 are 190 screen pixels, which at 15 twips each make 2850.
    EXPECT_EQ(control->vpViewerPlace.Width(), 2850);

    // A larger control fits the rectangle again.
    control->resize(400, 300);
    QCoreApplication::processEvents();
    // 400 / 500 is 0.8 and 300 / 400 is 0.75, so the height decides again.
    EXPECT_FLOAT_EQ(control->zoom(), 0.75f);
    EXPECT_TRUE(control->fitFlag);
}

TEST_F(PindricZoomTest, AZoomSetOnARestrictedFitEndsTheFitMode)
{
    openSlide();
    control->setRestrictLeft(100);
    control->setRestrictTop(100);
    control->setRestrictWidth(500);
    control->setRestrictHeight(400);
    control->setRestrict(true);
    control->ZoomFit();
    ASSERT_TRUE(control->fitFlag);

    control->setZoom(1.0f);
    EXPECT_FLOAT_EQ(control->zoom(), 1.0f);
    EXPECT_EQ(control->sldrZoom->value(), 10000);
    EXPECT_FALSE(control->fitFlag);
    // The next resize keeps the zoom that was set.
    control->resize(400, 300);
    QCoreApplication::processEvents();
    // Had the fit mode stayed on, this resize would have changed the zoom to 0.75.
    EXPECT_FLOAT_EQ(control->zoom(), 1.0f);
}

TEST_F(PindricZoomTest, FocusEndsOnAWholeSliderStep)
{
    openSlide(5);
    std::vector<double> raised;
    QObject::connect(control.get(), &CPindric::FocusChanged, [&](double f) { raised.push_back(f); });

    control->setFocus(0.123);
    EXPECT_NEAR(control->vpViewer().Focus(), 0.12, 1e-9);
    EXPECT_NEAR(control->vpMagnifier().Focus(), 0.12, 1e-9);
    // The slider holds hundredths of the focus with the sign reversed, so focus 0.12 is -12 and
    // its upper end at -100 is focus 1.
    EXPECT_EQ(control->sldrFocus->value(), -12);
    // Setting the focus by program raises the signal twice: first with the value rounded to the
    // slider's step, then with the value that was asked for.
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_DOUBLE_EQ(raised[0], 0.12);
    EXPECT_DOUBLE_EQ(raised[1], 0.123);
    // Five focal planes: the read-out is the focus times 5 / 2.
    EXPECT_EQ(control->lblFocus->text(), shown("0.300"));

    // The slider sets the focus the other way round: its top is focus 1.
    raised.clear();
    control->sldrFocus->setValue(-100);
    EXPECT_NEAR(control->focus(), 1.0, 1e-9);
    // A move of the slider has no separate requested value, so the signal comes once.
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_DOUBLE_EQ(raised[0], 1.0);
}

TEST_F(PindricZoomTest, ReleasingASliderWithTheLeftButtonRecordsTheView)
{
    openSlide(5);
    control->ResetViewHistory();
    // Sends a release without a press before it, so the slider keeps the position that the test
    // gave it.
    const auto release = [](QWidget* target, Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), button, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };

    control->sldrZoom->setValue(7071);
    release(control->sldrZoom, Qt::RightButton);
    // Neither moving the slider nor releasing the right button records a view.
    EXPECT_TRUE(control->viewHistory.empty());
    release(control->sldrZoom, Qt::LeftButton);
    ASSERT_EQ(control->viewHistory.size(), 1u);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtZoom);

    control->sldrFocus->setValue(-50);
    release(control->sldrFocus, Qt::LeftButton);
    ASSERT_EQ(control->viewHistory.size(), 2u);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtFocus);
}

TEST_F(PindricZoomTest, TransformKeepsTheCentreAndReachesTheMagnifier)
{
    openSlide();
    control->setZoom(0.5f);
    int32_t x = 700;
    int32_t y = 500;
    // With this flag, x and y name the centre of the view. Without it they are its top left
    // corner.
    bool centred = true;
    control->SetView(x, y, centred);
    // The centre is measured and not taken as 700, 500, since the origin is held in whole pixels.
    const double cx = control->viewX() + control->ViewWidth() / 2.0;
    const double cy = control->viewY() + control->ViewHeight() / 2.0;

    int32_t turn = pindral::kov_t_90R;
    EXPECT_EQ(control->setTransform(turn), com::S_OK);
    EXPECT_EQ(control->transform(), pindral::kov_t_90R);
    EXPECT_EQ(control->vpMagnifier().Transform(), pindral::kov_t_90R);

    double dx = control->viewX() + control->ViewWidth() / 2.0;
    double dy = control->viewY() + control->ViewHeight() / 2.0;
    // The view's position is in turned coordinates by now. The call changes both values in place,
    // back to those of the unturned image.
    control->UnTransformPoint(dx, dy);
    // Four image pixels are two screen pixels at zoom 0.5, which leaves room for rounding.
    EXPECT_NEAR(dx, cx, 4);
    EXPECT_NEAR(dy, cy, 4);

    // Whole pixels go through the same mapping, rounded.
    int32_t px = 10;
    int32_t py = 20;
    control->TransformPixel(px, py);
    control->UnTransformPixel(px, py);
    EXPECT_EQ(px, 10);
    EXPECT_EQ(py, 20);
}

TEST_F(PindricZoomTest, SetViewMovesTheOriginAndKeepsInsideTheRestrictRectangle)
{
    openSlide();
    control->setZoom(1.0f);
    int32_t x = 321;
    int32_t y = 123;
    bool centred = false;
    control->SetView(x, y, centred);
    EXPECT_EQ(control->viewX(), 321);
    EXPECT_EQ(control->viewY(), 123);
    EXPECT_EQ(control->vpMagnifier().ViewX(), 321);

    // The magnifier keeps its place while the mouse holds it.
    control->magnifierHeld = true;
    x = 330;
    control->SetView(x, y, centred);
    // The view itself has moved on to 330, while the magnifier still shows its old place.
    EXPECT_EQ(control->vpMagnifier().ViewX(), 321);
    control->magnifierHeld = false;

    control->setRestrictLeft(100);
    control->setRestrictTop(100);
    control->setRestrictWidth(500);
    control->setRestrictHeight(400);
    control->setRestrict(true);
    // 200 x 150 pixels at zoom 1: the far edges stop at 600 and 500.
    x = 2000;
    y = 2000;
    control->SetView(x, y, centred);
    // The view covers 200 x 150 image pixels, so the origin can go no further than 600 - 200 = 400
    // and 500 - 150 = 350.
    EXPECT_EQ(control->viewX(), 400);
    EXPECT_EQ(control->viewY(), 350);
    x = 0;
    y = 0;
    control->SetView(x, y, centred);
    EXPECT_EQ(control->viewX(), 100);
    EXPECT_EQ(control->viewY(), 100);

    // Zooming out stops at the rectangle's fit zoom (0.375 on the slider: 0.38); the view area
    // shrinks to the rectangle's 190 pixels across, and the viewport is shown again.
    control->setZoom(0.25f);
    EXPECT_FLOAT_EQ(control->zoom(), 0.38f);
    EXPECT_EQ(control->vpViewerPlace.Width(), 2850);
    // 400 * 0.38 is 152 pixels, more than the control's 150, so the height stays at the full 150 *
    // 15 = 2250 twips.
    EXPECT_EQ(control->vpViewerPlace.Height(), 2250);
    EXPECT_FALSE(control->vpViewer().isHidden());
}

TEST_F(PindricZoomTest, NavigationSettings)
{
    control->setPanDirection(5);
    // 5 is not a valid direction and reads back as 0.
    EXPECT_EQ(control->PanDirection(), 0);
    control->setPanDirection(1);
    EXPECT_EQ(control->PanDirection(), 1);

    // An edge left over from an earlier pointer position must not survive a change of mode, or the
    // edge scroll would still have a direction to move in.
    control->edgeDirection = pindral::dirLEFT;
    control->setNavigationMode(pindral::nmDragRegion);
    EXPECT_TRUE(control->draggingRegion);
    EXPECT_EQ(control->edgeDirection, pindral::dirNONE);
    bool allow = false;
    control->setAllowDragRegion(allow);
    control->setNavigationMode(pindral::nmDragRegion);
    EXPECT_FALSE(control->draggingRegion);
    // The mode is accepted even though dragging is not allowed. Only draggingRegion tells whether
    // a region can really be dragged.
    EXPECT_EQ(control->NavigationMode(), pindral::nmDragRegion);
}
