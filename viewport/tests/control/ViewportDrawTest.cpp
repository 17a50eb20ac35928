// Drawing and progress of the viewport control: the first view of a slide, the view buffer's
// reuse after a pan (only the uncovered bands are asked of the image client), strips from the
// client's worker, the background outside the view and the override picture.
#include <thread>

#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

class ViewportDrawTest : public ViewportTest {};

// Every pixel of the grabbed control equals the slide's base level at the view origin, except
// inside the rectangles left out.
void expectShowsSlide(CViewportCtrl& control, const fixture::Image& base, const std::vector<QRect>& except = {})
{
    const QImage picture = control.grab().toImage();
    const int vx = control.mainClient().GetViewX();
    const int vy = control.mainClient().GetViewY();
    int mismatches = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (std::any_of(except.begin(), except.end(), [&](const QRect& r) { return r.contains(x, y); }))
                continue;
            if (pixelOf(picture, x, y) != base.at(vx + x, vy + y) && ++mismatches <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " of the view at " << vx << "," << vy;
        }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

TEST_F(ViewportDrawTest, OpensCentredAtZoomOneAndProgressReachesOneHundred)
{
    const std::string path = writeSlide();
    SpyViewport control;
    std::vector<short> updates;
    QObject::connect(&control, &CViewportCtrl::ViewUpdate, [&](short p) { updates.push_back(p); });
    showAt(control, 240, 160);

    ASSERT_TRUE(openSlide(control, path));
    EXPECT_EQ(control.ErrorCode(), 0);
    EXPECT_DOUBLE_EQ(control.Zoom(), 1.0);
    EXPECT_EQ(control.mainClient().GetViewX(), (2000 - 240) / 2);
    EXPECT_EQ(control.mainClient().GetViewY(), (1200 - 160) / 2);

    ASSERT_TRUE(settle(control));
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), 100);
    for (short p : updates) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
    EXPECT_FALSE(control.progressTimerActive());

    // The pixel at the window centre is the slide pixel there.
    const QImage picture = control.grab().toImage();
    EXPECT_EQ(pixelOf(picture, 120, 80), base.at((2000 - 240) / 2 + 120, (1200 - 160) / 2 + 80));
    expectShowsSlide(control, base);
}

struct PanCase {
    int dx, dy;
    std::vector<QRect> bands; // asked of the client after the pan, window 240 x 160
};

void PrintTo(const PanCase& c, std::ostream* os)
{
    *os << "pan " << c.dx << "," << c.dy;
}

class ViewportPanTest : public ViewportTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(ViewportPanTest, OnlyTheUncoveredBandsAreFetched)
{
    const PanCase& c = GetParam();
    const std::string path = writeSlide();
    SpyViewport control;
    showAt(control, 240, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));

    control.mainFetches.clear();
    ASSERT_TRUE(control.viewBufferValid());
    control.SetViewXY(control.ViewX() + c.dx, control.ViewY() + c.dy);
    control.grab();
    EXPECT_EQ(control.mainFetches, c.bands);
    // What was kept is the slide at the new position; the bands may still be drawn from a
    // coarser level until their tiles arrive.
    expectShowsSlide(control, base, c.bands);
    ASSERT_TRUE(settle(control));
    expectShowsSlide(control, base);
}

INSTANTIATE_TEST_SUITE_P(Pans, ViewportPanTest,
                         ::testing::Values(PanCase{10, 0, {QRect(230, 0, 10, 160)}},
                                           PanCase{-10, 0, {QRect(0, 0, 10, 160)}},
                                           PanCase{0, 10, {QRect(0, 150, 240, 10)}},
                                           PanCase{0, -10, {QRect(0, 0, 240, 10)}},
                                           PanCase{7, 5, {QRect(233, 0, 7, 155), QRect(0, 155, 240, 5)}},
                                           PanCase{-7, -5, {QRect(0, 0, 240, 5), QRect(0, 5, 7, 155)}},
                                           // No overlap: the whole view again, width rounded to 4.
                                           PanCase{240, 0, {QRect(0, 0, 240, 160)}}),
                         [](const ::testing::TestParamInfo<PanCase>& info) {
                             auto part = [](int v) { return (v < 0 ? "m" : "p") + std::to_string(std::abs(v)); };
                             return "dx" + part(info.param.dx) + "_dy" + part(info.param.dy);
                         });

TEST_F(ViewportDrawTest, UnchangedViewFetchesNothing)
{
    const std::string path = writeSlide();
    SpyViewport control;
    showAt(control, 238, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));
    control.invalidateViewBuffer();
    control.mainFetches.clear();
    control.grab();
    // A full fetch asks for whole groups of four pixels.
    EXPECT_EQ(control.mainFetches, std::vector<QRect>{QRect(0, 0, 240, 160)});
    control.mainFetches.clear();
    control.grab();
    EXPECT_TRUE(control.mainFetches.empty());
    expectShowsSlide(control, base);
}

TEST_F(ViewportDrawTest, StripsInsideTheViewAreCopiedAndOthersDropped)
{
    const std::string path = writeSlide();
    SpyViewport control;
    showAt(control, 240, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));
    control.grab();
    const QRect buffer = control.viewBufferRect();

    // A strip that overlaps the view's right edge: its left 10 columns land in the view.
    auto strip = [](int width, int height, uint8_t b, uint8_t g, uint8_t r) {
        auto* pixels = new uint8_t[static_cast<size_t>(width) * height * 3];
        for (int i = 0; i < width * height; ++i) {
            pixels[i * 3] = b;
            pixels[i * 3 + 1] = g;
            pixels[i * 3 + 2] = r;
        }
        return pixels;
    };
    CViewportCtrl::OnStripReady(&control, strip(20, 8, 0, 0, 255), buffer.x() + 230, buffer.y() + 4, 20, 8, 1, 1);
    // A strip entirely outside the view changes nothing.
    CViewportCtrl::OnStripReady(&control, strip(20, 8, 255, 0, 0), buffer.x() - 40, buffer.y(), 20, 8, 1, 1);

    control.mainFetches.clear();
    const QImage picture = control.grab().toImage();
    EXPECT_TRUE(control.mainFetches.empty());
    EXPECT_EQ(pixelOf(picture, 230, 4), (fixture::Rgb{255, 0, 0}));
    EXPECT_EQ(pixelOf(picture, 239, 11), (fixture::Rgb{255, 0, 0}));
    EXPECT_EQ(pixelOf(picture, 229, 4), base.at(buffer.x() + 229, buffer.y() + 4));
    EXPECT_EQ(pixelOf(picture, 230, 12), base.at(buffer.x() + 230, buffer.y() + 12));
    EXPECT_EQ(pixelOf(picture, 0, 0), base.at(buffer.x(), buffer.y()));
}

TEST_F(ViewportDrawTest, AreaBeyondTheViewIsFilledWithTheBackground)
{
    const std::string path = writeSlide();
    SpyViewport control;
    showAt(control, 240, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));

    // Draw a rectangle 40 pixels wider and higher than the view.
    QImage target(280, 200, QImage::Format_RGB32);
    target.fill(Qt::magenta);
    {
        QPainter painter(&target);
        control.OnDraw(painter, QRect(0, 0, 280, 200), QRect(0, 0, 280, 200));
    }
    const uint32_t background = control.mainClient().GetBackgroundColor();
    const fixture::Rgb expected{static_cast<uint8_t>(background & 0xFF), static_cast<uint8_t>((background >> 8) & 0xFF),
                                static_cast<uint8_t>((background >> 16) & 0xFF)};
    EXPECT_EQ(pixelOf(target, 260, 10), expected);
    EXPECT_EQ(pixelOf(target, 10, 180), expected);
    EXPECT_EQ(pixelOf(target, 270, 190), expected);
    const int vx = control.mainClient().GetViewX(), vy = control.mainClient().GetViewY();
    EXPECT_EQ(pixelOf(target, 239, 159), base.at(vx + 239, vy + 159));
}

TEST_F(ViewportDrawTest, OverridePictureIsDrawnInsteadOfTheSlide)
{
    const std::string path = writeSlide();
    SpyViewport control;
    showAt(control, 240, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));

    QImage override(24, 16, QImage::Format_RGB32);
    override.fill(QColor(10, 200, 30));
    control.setOverridePicture(override);
    control.invalidateViewBuffer();
    control.mainFetches.clear();
    const QImage picture = control.grab().toImage();
    EXPECT_TRUE(control.mainFetches.empty());
    EXPECT_EQ(pixelOf(picture, 120, 80), (fixture::Rgb{10, 200, 30}));

    control.setOverridePicture(QImage());
    expectShowsSlide(control, base);
}

TEST_F(ViewportDrawTest, ProgressOfBothClientsIsTheSmaller)
{
    SpyViewport control;
    // Clients without an image report 100.
    EXPECT_EQ(control.ViewProgress(), 100);
    // Each client's report reaches the GUI thread as ViewUpdate, also from another thread,
    // carrying the smaller of the two clients' last reports.
    std::vector<short> updates;
    QObject::connect(&control, &CViewportCtrl::ViewUpdate, [&](short p) { updates.push_back(p); });
    struct Report {
        void (*callback)(void*, int);
        int value;
        short shown;
    };
    const Report reports[] = {
        {&CViewportCtrl::OnMainProgress, 100, 100},   {&CViewportCtrl::OnMainProgress, 40, 40},
        {&CViewportCtrl::OnOverlayProgress, 30, 30}, {&CViewportCtrl::OnMainProgress, 100, 30},
        {&CViewportCtrl::OnOverlayProgress, 60, 60}, {&CViewportCtrl::OnOverlayProgress, 100, 100},
    };
    std::vector<short> expected;
    for (const Report& report : reports) {
        std::thread worker([&] { report.callback(&control, report.value); });
        worker.join();
        expected.push_back(report.shown);
        ASSERT_TRUE(waitUntil([&] { return updates.size() == expected.size(); }));
    }
    EXPECT_EQ(updates, expected);
    EXPECT_FALSE(control.progressTimerActive());
}
