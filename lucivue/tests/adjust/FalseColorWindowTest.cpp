// The false colour window on a real frame over a real single-channel slide, opened and closed
// from its menu item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMdiArea>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "adjust/AdjustWindowsHost.h"
#include "adjust/FalseColorWindow.h"
#include "platform/ui/VbConvert.h"
#include "tests/FrameFixture.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

class FalseColorWindowTest : public fixture::FrameTest {
protected:
    adjust::FalseColorWindow* openWindow()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuImageFalseColor"));
        EXPECT_TRUE(item && item->isEnabled());
        if (!item)
            return nullptr;
        item->trigger();
        EXPECT_TRUE(item->isChecked());
        auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
        return host ? host->falseColorWindow() : nullptr;
    }

    QImage view()
    {
        fixture::settleView(window->control());
        return window->control().vpViewer().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    static double greyShare(const QImage& image)
    {
        int64_t grey = 0, total = 0;
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                const QRgb p = image.pixel(x, y);
                grey += (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) ? 1 : 0;
                ++total;
            }
        }
        return total ? double(grey) / double(total) : 0.0;
    }

    void openGreySlide()
    {
        makeFrame();
        frame->show();
        fixture::SlidePlan plan;
        plan.samplesPerPixel = 1;
        plan.compression = fixture::TiffCompression::None;
        window = openSlide("grey.tif", plan);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->control().ImageChannels(), 1);
    }

    imagewindow::ImageWindow* window = nullptr;
};

TEST_F(FalseColorWindowTest, PresetAndEnableColourTheView)
{
    openGreySlide();
    ASSERT_NE(window, nullptr);
    EXPECT_GT(greyShare(view()), 0.99);
    adjust::FalseColorWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    pindral::CPindric& control = window->control();
    const bool wasOn = control.FalseColor();

    // Green: slider at 255 - 80, the image's hue 80, its switch untouched.
    QTest::mouseClick(form->cmdHue[5], Qt::LeftButton);
    EXPECT_EQ(form->sldWavelength->value(), 175);
    EXPECT_EQ(control.FalseHue(), 80);
    EXPECT_EQ(frame->options.CurrentHue, 80);
    EXPECT_EQ(control.FalseColor(), wasOn);

    // Enable: the view takes the colour.
    if (form->chkEnable->isChecked())
        QTest::keyClick(form->chkEnable, Qt::Key_Space);
    QTest::keyClick(form->chkEnable, Qt::Key_Space);
    EXPECT_TRUE(control.FalseColor());
    const QImage coloured = view();
    EXPECT_LT(greyShare(coloured), 0.5);
    // Greens dominate.
    const QRgb middle = coloured.pixel(coloured.width() / 2, coloured.height() / 2);
    EXPECT_GE(qGreen(middle), qRed(middle));

    // The slider moved with the keyboard picks the hue 255 - position.
    form->sldWavelength->setFocus();
    QTest::keyClick(form->sldWavelength, Qt::Key_PageUp);
    EXPECT_EQ(form->sldWavelength->value(), 185);
    EXPECT_EQ(control.FalseHue(), 70);

    // Clearing Enable switches false colour off and keeps the hue.
    QTest::keyClick(form->chkEnable, Qt::Key_Space);
    EXPECT_FALSE(control.FalseColor());
    EXPECT_EQ(control.FalseHue(), 70);
    EXPECT_GT(greyShare(view()), 0.99);
}

TEST_F(FalseColorWindowTest, ActivatedImageShowsItsOwnHue)
{
    openGreySlide();
    ASSERT_NE(window, nullptr);
    imagewindow::ImageWindow* first = window;
    // Opened, the image took the application hue at once.
    EXPECT_EQ(first->control().FalseHue(), frame->options.CurrentHue);
    adjust::FalseColorWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->cmdHue[6], Qt::LeftButton); // yellow, 40
    EXPECT_EQ(first->control().FalseHue(), 40);

    // An image opened next has no hue yet: it takes the application hue, the last one chosen,
    // and the window shows it.
    fixture::SlidePlan plan;
    plan.samplesPerPixel = 1;
    imagewindow::ImageWindow* second = openSlide("grey2.tif", plan);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(frame->ActiveForm(), second);
    ASSERT_TRUE(frame->neighbours.adjust->falseColorLoaded());
    EXPECT_EQ(second->control().FalseHue(), 40);
    EXPECT_EQ(form->sldWavelength->value(), 215);

    // Another hue for the second leaves the first's alone; back on the first, its hue shows.
    QTest::mouseClick(form->cmdHue[4], Qt::LeftButton); // cyan, 128
    EXPECT_EQ(second->control().FalseHue(), 128);
    frame->mdiArea()->setActiveSubWindow(first->subWindow());
    QApplication::processEvents();
    ASSERT_EQ(frame->ActiveForm(), first);
    EXPECT_EQ(first->control().FalseHue(), 40);
    EXPECT_EQ(form->sldWavelength->value(), 215);
}

TEST_F(FalseColorWindowTest, PlaceIsKeptAndTheMenuItemClosesTheWindow)
{
    openGreySlide();
    ASSERT_NE(window, nullptr);
    adjust::FalseColorWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    form->move(210, 130);
    const QPoint place = form->pos();
    QAction* item = frame->menuItem(QStringLiteral("mnuImageFalseColor"));
    // Esc closes nothing: the window has no Cancel, and leaving would skip its closing.
    QTest::keyClick(form, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(frame->neighbours.adjust->falseColorLoaded());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(frame->neighbours.adjust->falseColorLoaded());
    EXPECT_FALSE(settings.ReadSetting(QStringLiteral("FalseColor"), QStringLiteral("WindowLeft")).isEmpty());
    form = openWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->pos(), place);
}

// The program's end unloads the window like its menu item does: the place it had is the one
// it opens at next time.
TEST_F(FalseColorWindowTest, TheProgramsEndStoresThePlace)
{
    openGreySlide();
    ASSERT_NE(window, nullptr);
    adjust::FalseColorWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    expectPlaceStoredAtExit(*form, QStringLiteral("FalseColor"), QStringLiteral("WindowLeft"),
                            QStringLiteral("WindowTop"));
}

} // namespace
