// The first view of a slide in its window: the fit shows the whole slide, exactly and centred,
// whatever its aspect ratio and the window's size, and also when the slide opened before the
// frame was shown (as a slide named on the command line does).
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "imagewindow/OpenImageWindow.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using imagewindow::ImageWindow;

fixture::SlidePlan planOf(int width, int height)
{
    fixture::SlidePlan plan;
    plan.width = width;
    plan.height = height;
    plan.levels = 5;
    return plan;
}

// The whole slide is in the view, the zoom is the exact fit of the control and the slide is in
// the middle of it.
void expectWholeSlideCentred(pindral::CPindric& control, int width, int height, const std::string& what)
{
    const CViewportCtrl& view = control.vpViewer();
    const double exact = std::min(double(view.width()) / width, double(view.height()) / height);
    EXPECT_NEAR(control.zoom(), exact, 1e-4) << what;
    EXPECT_LE(view.ViewX(), 0) << what;
    EXPECT_LE(view.ViewY(), 0) << what;
    EXPECT_GE(view.ViewX() + view.ViewWidth(), width) << what;
    EXPECT_GE(view.ViewY() + view.ViewHeight(), height) << what;
    // One screen pixel either way, in slide pixels.
    const double slack = 1.0 / exact + 1.0;
    EXPECT_NEAR(view.ViewX() + view.ViewWidth() / 2.0, width / 2.0, slack) << what;
    EXPECT_NEAR(view.ViewY() + view.ViewHeight() / 2.0, height / 2.0, slack) << what;
}

class FitTest : public imagewindow_test::ImageWindowTestBase {};

TEST_F(FitTest, FitShowsTheWholeSlideForEveryAspectRatio)
{
    const std::pair<int, int> sizes[] = {{4000, 3000}, {3000, 4000}, {2400, 1000}, {1000, 2400}, {3000, 3000}};
    for (const auto& [width, height] : sizes) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        shell::OpenImageRequest request;
        request.imagePath = writeSlide(name + ".tif", planOf(width, height));
        ImageWindow* window = imagewindow::OpenImageWindow(*frame, request);
        ASSERT_NE(window, nullptr) << name;
        pindral::CPindric& control = window->control();
        fixture::settleView(control);
        expectWholeSlideCentred(control, width, height, name + " as opened");
        // Frame sizes a user drags through; the maximised window refits at each.
        for (int frameWidth = 900; frameWidth <= 1400; frameWidth += 37) {
            frame->resize(frameWidth, frameWidth * 3 / 4);
            QCoreApplication::processEvents();
            expectWholeSlideCentred(control, width, height, name + " in a frame " + std::to_string(frameWidth) + " wide");
        }
        window->subWindow()->close();
        QCoreApplication::processEvents();
    }
}

class FirstLayoutTest : public fixture::FrameTest {};

TEST_F(FirstLayoutTest, ASlideOpenedBeforeTheFrameIsShownIsCentred)
{
    makeFrame();
    frame->resize(1000, 800);
    // A wide slide in a window higher than the slide's shape: a band above and below.
    ImageWindow* window = openSlide("wide.tif", planOf(4000, 2000));
    ASSERT_NE(window, nullptr);
    frame->show();
    fixture::settleView(window->control());
    expectWholeSlideCentred(window->control(), 4000, 2000, "first layout");
}

} // namespace
