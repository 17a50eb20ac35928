// Where the image tools open the first time, on a real frame: never over the frame's menu bar and
// toolbars; a window whose design gives no place is centred on the frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMenuBar>

#include "adjust/AdjustWindow.h"
#include "adjust/AdjustWindowsHost.h"
#include "adjust/QualityWindow.h"
#include "tests/FrameFixture.h"

namespace {

class ToolWindowPlacementTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        // Inside the offscreen screen (800 x 600), which the windows are kept in.
        frame->setGeometry(30, 20, 760, 560);
        frame->show();
        fixture::SlidePlan plan;
        plan.compression = fixture::TiffCompression::None;
        ASSERT_NE(openSlide("slide.tif", plan), nullptr);
        if (frame->ActiveForm())
            frame->ActiveForm()->RefreshActivation();
    }

    adjust::AdjustWindowsHost& host() { return dynamic_cast<adjust::AdjustWindowsHost&>(*frame->neighbours.adjust); }

    void trigger(const char* item)
    {
        QAction* action = frame->menuItem(QString::fromLatin1(item));
        ASSERT_TRUE(action && action->isEnabled()) << item;
        action->trigger();
        QCoreApplication::processEvents();
    }

    // The window lies below the frame's menus and toolbars.
    void expectBelowMenus(const QWidget& window, const char* what)
    {
        const QRect menus(frame->menuBar()->mapToGlobal(QPoint(0, 0)), frame->menuBar()->size());
        EXPECT_FALSE(window.frameGeometry().intersects(menus)) << what;
        EXPECT_GE(window.frameGeometry().top(), frame->mdiArea()->mapToGlobal(QPoint(0, 0)).y()) << what;
    }
};

TEST_F(ToolWindowPlacementTest, AdjustmentsOpenCentredOnTheFrame)
{
    trigger("mnuImageAdjustments");
    adjust::AdjustWindow* form = host().adjustWindow();
    ASSERT_NE(form, nullptr);
    expectBelowMenus(*form, "Adjustments");
    EXPECT_NEAR(form->frameGeometry().center().x(), frame->frameGeometry().center().x(), 2);
}

TEST_F(ToolWindowPlacementTest, QualityOpensOnTheFramesRightBelowItsMenus)
{
    trigger("mnuImageQuality");
    adjust::QualityWindow* form = host().qualityWindow();
    ASSERT_NE(form, nullptr);
    expectBelowMenus(*form, "Quality");
    // Its own default left: in from the frame's right edge.
    EXPECT_LT(form->frameGeometry().right(), frame->frameGeometry().right());
}

} // namespace
