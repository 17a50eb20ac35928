// A map of classes, one byte per pixel with a colour table (as the classifier's apply writes
// it), in an image window: the main view and the magnifier show each class in its own colour.
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include <QImage>

#include "imagewindow/OpenImageWindow.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "testing/SlideWriter.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

// Checks that a two-colour class map keeps its colours on the screen, in the main view and in the
// magnifier. The slide is written with a red left half and a blue right half, opened in an image
// window and grabbed from both viewports. Image and screen positions are converted with the origin
// and width each viewport reports, so no particular zoom is assumed.
constexpr int kSide = 512;

class ClassMapViewTest : public imagewindow_test::ImageWindowTestBase {};

TEST_F(ClassMapViewTest, EachClassIsShownInItsOwnColour)
{
    const auto path = env.path("classes.tif");
    std::string error;
    ASSERT_TRUE(fixture::writeClassMap(path, kSide, 256, {255, 0, 0}, {0, 0, 255}, &error)) << error;
    shell::OpenImageRequest request;
    request.imagePath = QString::fromStdString(path.string());
    imagewindow::ImageWindow* window = imagewindow::OpenImageWindow(*frame, request);
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = window->control();
    control.setMagnifierVisible(true);
    fixture::settleView(control);

    CViewportCtrl& viewer = control.vpViewer();
    const QImage view = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Where the image's quarter points are on the screen.
    const double zoom = double(viewer.width()) / viewer.ViewWidth();
    // Screen position is image position minus the view's origin, times zoom: with ViewX 0 and zoom
    // 2, the quarter point 128 lands on column 256.
    const int y = int((kSide / 2 - viewer.ViewY()) * zoom);
    const int left = int((kSide / 4 - viewer.ViewX()) * zoom);
    const int right = int((3 * kSide / 4 - viewer.ViewX()) * zoom);
    ASSERT_TRUE(view.rect().contains(left, y) && view.rect().contains(right, y));
    // The mask drops the alpha byte, which RGB32 fills with 0xff.
    EXPECT_EQ(view.pixel(left, y) & 0xffffff, 0xff0000u) << std::hex << view.pixel(left, y);
    EXPECT_EQ(view.pixel(right, y) & 0xffffff, 0x0000ffu) << std::hex << view.pixel(right, y);

    ASSERT_TRUE(control.MagnifierVisible());
    CViewportCtrl& magnifier = control.vpMagnifier();
    const QImage magnified = magnifier.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int row = magnified.height() / 2;
    int checked = 0, wrong = 0;
    for (int column = 0; column < magnified.width(); column += 4) {
        const double x = magnifier.ViewX() + double(column) * magnifier.ViewWidth() / magnifier.width();
        // Columns off the slide have no class, and those within 4 pixels of the border at 256 may
        // mix both colours: 253 is skipped, 252 is checked.
        if (x < 0 || x >= kSide || std::abs(x - kSide / 2) < 4)
            continue;
        const QRgb want = x < kSide / 2 ? 0xff0000u : 0x0000ffu;
        wrong += (magnified.pixel(column, row) & 0xffffff) == want ? 0 : 1;
        ++checked;
    }
    // Without this, a magnifier showing no slide at all would pass with zero wrong pixels.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(wrong, 0) << "of " << checked << " magnifier pixels";
}

} // namespace
