// The Window menu's arrangements as a user sees them: every image window keeps a usable size
// with its view drawn, the magnifier and the thumbnail navigator stay in their corners, and the
// zoom slider shows the zoom after every arrangement and every zoom by wheel or button.
#include <algorithm>
#include <array>
#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include "imagewindow/ImageWindow.h"
#include "tests/FrameFixture.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using imagewindow::ImageWindow;
using mainframe::MainFrame;

// Each test starts with three maximised image windows in a shown frame of 1200 by 900. Tests run a
// command, call settleAll() and then measure.
class WindowArrangementTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        frame->resize(1200, 900);
        frame->show();
        // Sizes and drawn pixels are measured later, so the frame must be on screen first. A fatal
        // failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // Opened as the Open Image command opens them: maximised.
        for (const char* name : {"first.tif", "second.tif", "third.tif"}) {
            shell::OpenImageRequest request;
            request.imagePath = writeSlide(name, fixture::SlidePlan{.width = 3000, .height = 2200, .levels = 4});
            // State 2 opens the window maximised, which the restore test relies on.
            request.windowState = 2;
            auto* window = dynamic_cast<ImageWindow*>(frame->OpenImageWindow(request));
            ASSERT_NE(window, nullptr) << name;
            windows.push_back(window);
        }
        QCoreApplication::processEvents();
    }

    // Needed between a command and any measurement: pending resize events are delivered first, and
    // then each view is settled at its new size.
    void settleAll()
    {
        QCoreApplication::processEvents();
        for (ImageWindow* window : windows)
            fixture::settleView(*window->Pindric1);
    }

    // The slider position that shows the control's zoom, within the slider's range.
    static int expectedSlider(const pindral::CPindric& control)
    {
        // A QSlider keeps its value within its range, so a zoom beyond either end shows as that
        // end. Without the clamp the expected position could never be reached there.
        return std::clamp<int>(control.ZoomToSlider(control.zoom()), control.sldrZoom->minimum(),
                               control.sldrZoom->maximum());
    }

    // In the order opened: front() is first.tif and back() is third.tif.
    std::vector<ImageWindow*> windows;
};

// Distinct colours in the middle of the main view: a drawn slide has many, an empty view one.
int coloursInView(pindral::CPindric& control)
{
    const QImage picture = control.Viewport()->grab().toImage();
    // Too small to judge; 0 makes the caller's check for more than 8 colours fail.
    if (picture.width() < 20 || picture.height() < 20)
        return 0;
    std::set<QRgb> colours;
    // Samples the middle half in both directions, every third pixel. A picture 400 high is read
    // from row 100 to row 298, which is 67 rows.
    for (int y = picture.height() / 4; y < picture.height() * 3 / 4; y += 3) {
        for (int x = picture.width() / 4; x < picture.width() * 3 / 4; x += 3)
            colours.insert(picture.pixel(x, y));
    }
    return int(colours.size());
}

TEST_F(WindowArrangementTest, EveryArrangementLeavesUsableWindowsWithViewsAndPanelsInPlace)
{
    // The order matters, as each arrangement starts from what the one before left: the first
    // cascade from maximised windows, the last from tiled ones.
    const std::array<std::pair<const char*, void (MainFrame::*)()>, 4> arrangements{{
        {"Cascade", &MainFrame::mnuWindowCascade_Click},
        {"Tile Horizontal", &MainFrame::mnuWindowTileHorizontal_Click},
        {"Tile Vertical", &MainFrame::mnuWindowTileVertical_Click},
        {"Cascade again", &MainFrame::mnuWindowCascade_Click},
    }};
    for (const auto& [name, command] : arrangements) {
        SCOPED_TRACE(name);
        (frame.get()->*command)();
        settleAll();
        const QSize area = frame->mdiArea()->viewport()->size();
        for (ImageWindow* window : windows) {
            const QSize size = window->subWindow()->size();
            // At least a quarter of the area, multiplied out to avoid rounding, in 64 bits so that
            // large screens cannot overflow. An area of 1200x800 asks for 240000 pixels, such as
            // 600x400.
            EXPECT_GE(int64_t(size.width()) * size.height() * 4, int64_t(area.width()) * area.height())
                << size.width() << "x" << size.height() << " of " << area.width() << "x" << area.height();

            pindral::CPindric& control = *window->Pindric1;
            EXPECT_GT(coloursInView(control), 8);

            const QRect bounds = control.rect();
            QWidget* magnifier = control.picMagnifier.widget();
            QWidget* thumbnail = control.picThumbNail.widget();
            ASSERT_TRUE(magnifier->isVisible());
            ASSERT_TRUE(thumbnail->isVisible());
            // geometry() is in the parent's coordinates, so comparing it with control.rect()
            // relies on both panels being direct children of the control.
            const QRect m = magnifier->geometry();
            const QRect t = thumbnail->geometry();
            EXPECT_TRUE(bounds.contains(m)) << m.x() << "," << m.y() << " in " << bounds.width() << "x" << bounds.height();
            EXPECT_TRUE(bounds.contains(t));
            EXPECT_FALSE(m.intersects(t));
            // The magnifier in the bottom-right corner, the navigator along the top right.
            EXPECT_LE(bounds.right() - m.right(), 12);
            // The contains() check above rules out a negative gap, so this bounds the distance
            // from both sides. With bounds.bottom() at 599 the magnifier may end anywhere from 587
            // to 599.
            EXPECT_LE(bounds.bottom() - m.bottom(), 12);
            EXPECT_LE(t.top(), 12);
            EXPECT_LE(bounds.right() - t.right(), 12);
        }
    }
}

TEST_F(WindowArrangementTest, ZoomSliderShowsTheZoomAfterArrangementsWheelAndButtons)
{
    // Checks all three windows, not just the active one, because an arrangement resizes them all.
    auto check = [this](const char* when) {
        for (ImageWindow* window : windows) {
            const pindral::CPindric& control = *window->Pindric1;
            EXPECT_EQ(control.sldrZoom->value(), expectedSlider(control)) << when << ", zoom " << control.zoom();
        }
    };
    // Zoomed in, so that a squeezed window's fit zoom lies above the zoom.
    for (ImageWindow* window : windows) {
        window->Pindric1->setZoom(0.2f);
        QCoreApplication::processEvents();
    }
    check("zoomed");
    frame->mnuWindowTileHorizontal_Click();
    settleAll();
    check("tile horizontal");
    frame->mnuWindowCascade_Click();
    settleAll();
    check("cascade");
    frame->mnuWindowTileVertical_Click();
    settleAll();
    check("tile vertical");

    ImageWindow* window = windows.front();
    pindral::CPindric& control = *window->Pindric1;
    const float before = control.zoom();
    QWidget* view = control.Viewport();
    const QPoint middle = view->rect().center();
    // Turned towards the user: one step in.
    QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack; processEvents() then runs whatever the zoom has queued.
    QApplication::sendEvent(view, &wheel);
    QCoreApplication::processEvents();
    EXPECT_NE(control.zoom(), before);
    check("wheel");

    auto* button = qobject_cast<QPushButton*>(control.cmdZoom[4].widget());
    // The cast gives null for a widget of another class, so this must come before the click.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    // The button at index 4 sets a fixed zoom of 0.5, whatever the wheel left behind.
    EXPECT_FLOAT_EQ(control.zoom(), 0.5f);
    check("zoom button");
}

} // namespace

namespace {

TEST_F(WindowArrangementTest, RestoringAMaximisedWindowLeavesEveryWindowAUsableView)
{
    ImageWindow* active = windows.back();
    // The window opened last is still maximised; otherwise showNormal() would test nothing.
    ASSERT_TRUE(active->subWindow()->isMaximized());
    // The restore button of the maximised window.
    active->subWindow()->showNormal();
    settleAll();
    const QSize area = frame->mdiArea()->viewport()->size();
    for (ImageWindow* window : windows) {
        const QSize size = window->subWindow()->size();
        // A looser bound than for the arrangements: a sixteenth of the area, so 60000 pixels of
        // 1200x800, such as 300x200.
        EXPECT_GE(int64_t(size.width()) * size.height() * 16, int64_t(area.width()) * area.height())
            << size.width() << "x" << size.height() << " of " << area.width() << "x" << area.height();
        // Area alone would accept a flat strip: 1200x60 gives 72000 pixels and passes above, but
        // leaves no usable view.
        EXPECT_GT(window->Pindric1->height(), 100) << window->Pindric1->width() << "x" << window->Pindric1->height();
    }
}

} // namespace

namespace {

TEST_F(WindowArrangementTest, AfterATileASlideAtItsLowestZoomIsWhollyInView)
{
    for (auto command : {&MainFrame::mnuWindowTileHorizontal_Click, &MainFrame::mnuWindowTileVertical_Click}) {
        // Done again before the second tiling, since the first pass ends with the windows zoomed
        // right out.
        for (ImageWindow* window : windows) {
            // Zoomed in and moved away first, then out as far as the window lets it.
            window->Pindric1->setZoom(0.5f);
            bool centred = true;
            // Near the bottom right of the 3000x2200 slide, so a view that kept its position while
            // zooming out would miss the left and top edges.
            int32_t x = 2500, y = 1800;
            window->Pindric1->SetView(x, y, centred);
        }
        (frame.get()->*command)();
        settleAll();
        for (ImageWindow* window : windows) {
            pindral::CPindric& c = *window->Pindric1;
            frame->mdiArea()->setActiveSubWindow(window->subWindow());
            for (int i = 0; i < 12; ++i)
                QTest::keyClick(&c, Qt::Key_Minus, Qt::ControlModifier);
            fixture::settleView(c);
            // Confirms that twelve steps were enough to reach the lowest zoom; the edge checks
            // below mean nothing at a higher one.
            ASSERT_EQ(c.sldrZoom->value(), c.sldrZoom->minimum());
            const int32_t slack = 2;
            // A negative start is fine: it means the view reaches beyond the slide's left edge.
            EXPECT_LE(c.viewX(), slack) << c.viewX();
            EXPECT_LE(c.viewY(), slack) << c.viewY();
            // The view's right end must reach the slide's, less the slack: from -100 with a width
            // of 3200 it ends at 3100, past the 2998 needed.
            EXPECT_GE(int64_t(c.viewX()) + c.ViewWidth(), c.ImageWidth() - slack) << c.viewX() << "+" << c.ViewWidth();
            EXPECT_GE(int64_t(c.viewY()) + c.ViewHeight(), c.ImageHeight() - slack) << c.viewY() << "+" << c.ViewHeight();
        }
    }
}

} // namespace
