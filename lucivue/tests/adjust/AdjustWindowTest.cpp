// The image adjustments window on a real frame over a real slide: opened from its menu item,
// driven with mouse and keyboard events, its curves reaching the view's pixels.
#include <cmath>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "adjust/AdjustWindow.h"
#include "adjust/AdjustWindowsHost.h"
#include "adjust/CurveBox.h"
#include "platform/ui/VbConvert.h"
#include "tests/FrameFixture.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

class AdjustWindowTest : public fixture::FrameTest {
protected:
    // A frame with one uncompressed slide open and the adjustments window opened from the menu.
    adjust::AdjustWindow* openWindow()
    {
        makeFrame();
        frame->show();
        fixture::SlidePlan plan;
        plan.compression = fixture::TiffCompression::None;
        window = openSlide("slide.tif", plan);
        if (!window)
            return nullptr;
        fixture::settleView(window->control());
        QAction* item = frame->menuItem(QStringLiteral("mnuImageAdjustments"));
        EXPECT_TRUE(item && item->isEnabled());
        item->trigger();
        auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
        EXPECT_NE(host, nullptr);
        adjust::AdjustWindow* form = host ? host->adjustWindow() : nullptr;
        EXPECT_TRUE(form && form->isVisible());
        EXPECT_TRUE(frame->neighbours.adjust->adjustLoaded());
        return form;
    }

    QImage view()
    {
        fixture::settleView(window->control());
        return window->control().vpViewer().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The share of pixels whose colour in `after` is the curve of their colour in `before`
    // (within one step, for the resampling of the view).
    static double shareFollowingCurve(const QImage& before, const QImage& after, const adjust::gamma& curve)
    {
        if (before.size() != after.size() || before.isNull())
            return 0.0;
        int64_t hits = 0, total = 0;
        for (int y = 0; y < before.height(); y += 3) {
            for (int x = 0; x < before.width(); x += 3) {
                const QRgb b = before.pixel(x, y), a = after.pixel(x, y);
                const bool follows = std::abs(qRed(a) - curve.GammaValue(0, qRed(b))) <= 1 &&
                                     std::abs(qGreen(a) - curve.GammaValue(1, qGreen(b))) <= 1 &&
                                     std::abs(qBlue(a) - curve.GammaValue(2, qBlue(b))) <= 1;
                hits += follows ? 1 : 0;
                ++total;
            }
        }
        return double(hits) / double(total);
    }

    imagewindow::ImageWindow* window = nullptr;
};

TEST_F(AdjustWindowTest, BrightnessSliderMovedWithTheKeyboardBrightensTheView)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    const QImage before = view();
    EXPECT_TRUE(form->optMainImage->isChecked());
    EXPECT_EQ(form->currentCurve(), &window->GammaImage);

    // Five page steps of 8: the solver meets brightness 40 on all channels.
    form->SliderBrightness->setFocus();
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(form->SliderBrightness, Qt::Key_PageUp);
    EXPECT_EQ(form->SliderBrightness->value(), 40);
    EXPECT_EQ(form->TextBrightness->text(), QStringLiteral("40"));
    EXPECT_EQ(std::nearbyint(window->GammaImage.CalculateBrightness(0)), 40);

    const QImage after = view();
    EXPECT_GT(shareFollowingCurve(before, after, window->GammaImage), 0.95);
    EXPECT_LT(shareFollowingCurve(before, after, adjust::gamma()), 0.5);

    // Compare held shows the tables of the opening, released the current ones.
    QTest::mousePress(form->CommandCompare, Qt::LeftButton);
    EXPECT_GT(shareFollowingCurve(before, view(), adjust::gamma()), 0.95);
    QTest::mouseRelease(form->CommandCompare, Qt::LeftButton);
    EXPECT_GT(shareFollowingCurve(before, view(), window->GammaImage), 0.95);

    // Cancel restores the curves and shows them; the window goes.
    QTest::mouseClick(form->cmdCancel, Qt::LeftButton);
    EXPECT_TRUE(window->GammaImage == adjust::gamma());
    EXPECT_GT(shareFollowingCurve(before, view(), adjust::gamma()), 0.95);
    QApplication::processEvents();
    EXPECT_FALSE(frame->neighbours.adjust->adjustLoaded());
}

TEST_F(AdjustWindowTest, ColourBalanceReadsNoCastAfterBrightnessAndContrastAlone)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    QApplication::setActiveWindow(form);
    form->TextBrightness->setFocus();
    form->TextBrightness->selectAll();
    QTest::keyClicks(form->TextBrightness, QStringLiteral("35"));
    form->TextContrast->setFocus(); // leaving the box applies it
    ASSERT_EQ(form->SliderBrightness->value(), 35);
    form->SliderContrast->setFocus();
    QTest::keyClick(form->SliderContrast, Qt::Key_PageUp);
    const double brightness = window->GammaImage.CalculateBrightness(0);

    int balanceTab = -1;
    for (int i = 0; i < form->tbsAdjust->count(); ++i)
        if (form->tbsAdjust->tabData(i).toString() == QLatin1String("CB"))
            balanceTab = i;
    ASSERT_GE(balanceTab, 0);
    QTest::mouseClick(form->tbsAdjust, Qt::LeftButton, {}, form->tbsAdjust->tabRect(balanceTab).center());
    ASSERT_EQ(form->tbsAdjust->currentIndex(), balanceTab);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(form->TextCB[size_t(j)]->text(), QStringLiteral("0")) << j;
        EXPECT_EQ(form->SliderCB[size_t(j)]->value(), 0) << j;
    }

    // A step towards red makes a red cast; the picture keeps its brightness.
    form->SliderCB[0]->setFocus();
    QTest::keyClick(form->SliderCB[0], Qt::Key_PageUp);
    EXPECT_EQ(form->TextCB[0]->text(), QStringLiteral("8"));
    EXPECT_NEAR(window->GammaImage.CalculateBrightness(1) - window->GammaImage.CalculateBrightness(0), 8.0, 1.5);
    EXPECT_NEAR(window->GammaImage.CalculateBrightness(0), brightness, 1.5);
    EXPECT_LT(form->SliderCB[1]->value(), 0);
}

TEST_F(AdjustWindowTest, GammaSolverMeetsItsTargetsAndTerminates)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    const QImage before = view();
    // Brightness 64: the entries clip at 255, the offset rises above 64 until the measure is met.
    form->SliderBrightness->setValue(64);
    EXPECT_EQ(std::nearbyint(window->GammaImage.CalculateBrightness(0)), 64);
    EXPECT_GT(window->GammaImage.GammaValue(0, 0), 64);
    EXPECT_EQ(window->GammaImage.CurvePointCount(), 0);

    // No exact integer solution: the bounded loop ends and keeps its last tables.
    form->SliderBrightness->setValue(31);
    form->SliderContrast->setValue(4);
    EXPECT_NEAR(window->GammaImage.CalculateBrightness(0), 31, 2.0);

    // Back to 0/0: the identity is sent.
    form->SliderContrast->setValue(0);
    form->SliderBrightness->setValue(0);
    EXPECT_TRUE(window->GammaImage == adjust::gamma());
    EXPECT_GT(shareFollowingCurve(before, view(), adjust::gamma()), 0.95);
}

TEST_F(AdjustWindowTest, TypedBrightnessIsLimitedAndTextIsChecked)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    QApplication::setActiveWindow(form);
    form->TextBrightness->setFocus();
    form->TextBrightness->selectAll();
    QTest::keyClicks(form->TextBrightness, QStringLiteral("99"));
    form->TextContrast->setFocus(); // leaving the box checks it
    EXPECT_EQ(form->TextBrightness->text(), QStringLiteral("64"));
    EXPECT_EQ(form->SliderBrightness->value(), 64);
    EXPECT_EQ(std::nearbyint(window->GammaImage.CalculateBrightness(0)), 64);
}

// A box that is not a number keeps the focus when a click takes it away: the click goes nowhere,
// so OK does not close the window; a number in the box lets the next click through.
TEST_F(AdjustWindowTest, TextThatIsNoNumberStopsTheClickThatLeavesItsBox)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    QApplication::setActiveWindow(form);
    form->TextBrightness->setFocus();
    form->TextBrightness->selectAll();
    QTest::keyClicks(form->TextBrightness, QStringLiteral("abc"));
    QTest::mouseClick(form->cmdOK, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->TextBrightness->text(), QStringLiteral("abc"));
    EXPECT_TRUE(form->TextBrightness->hasFocus());
    EXPECT_EQ(window->GammaImage, adjust::gamma());

    form->TextBrightness->selectAll();
    QTest::keyClicks(form->TextBrightness, QStringLiteral("10"));
    QPointer<adjust::AdjustWindow> alive(form);
    QTest::mouseClick(form->cmdOK, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(alive.isNull() || !alive->isVisible());
    EXPECT_EQ(std::nearbyint(window->GammaImage.CalculateBrightness(0)), 10);
}

// Showing a tab only reads the curve: measures beyond the sliders' ranges show in the boxes, the
// sliders stop at their ends, and the curve is left as it is.
TEST_F(AdjustWindowTest, ShowingATabLeavesACurveBeyondTheSlidersAsItIs)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    form->tbsAdjust->setCurrentIndex(3);
    adjust::gamma& curve = window->GammaImage;
    for (int i = 0; i < 256; ++i) {
        curve.setGammaValue(0, i, uint8_t(std::min(i + 100, 255)));
        curve.setGammaValue(1, i, uint8_t(std::max(i - 100, 0)));
    }
    const adjust::gamma before = curve;
    const struct {
        int tab;
        QLineEdit* box;
        QSlider* slider;
        const char* text;
        int position;
    } cases[] = {{1, form->TextCB[0], form->SliderCB[0], "80", 64}, {0, form->TextContrast, form->SliderContrast, "", 0}};
    for (const auto& c : cases) {
        QTest::mouseClick(form->tbsAdjust, Qt::LeftButton, {}, form->tbsAdjust->tabRect(c.tab).center());
        ASSERT_EQ(form->tbsAdjust->currentIndex(), c.tab);
        EXPECT_EQ(curve, before) << c.tab;
        if (*c.text) {
            EXPECT_EQ(c.box->text(), QString::fromLatin1(c.text));
            EXPECT_EQ(c.slider->value(), c.position);
        }
    }
    // Red alone, all clipped above: its brightness 80 shows beside a slider at 64.
    QTest::mouseClick(form->ImageBC[1], Qt::LeftButton);
    EXPECT_EQ(form->TextBrightness->text(), QStringLiteral("80"));
    EXPECT_EQ(form->SliderBrightness->value(), 64);
    EXPECT_EQ(curve, before);
}

TEST_F(AdjustWindowTest, CurvePointsArePickedAddedAndMovedWithTheMouse)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    form->tbsAdjust->setCurrentIndex(2);
    adjust::gamma& curve = window->GammaImage;
    // The identity derives to its two end points.
    ASSERT_EQ(curve.CurvePointCount(), 2);
    adjust::CurveBox* box = form->PictureCurves;

    // A click away from the points adds one; the curve bends through it.
    QTest::mouseClick(box, Qt::LeftButton, {}, adjust::CurveBox::toWidget(128, 192));
    ASSERT_EQ(curve.CurvePointCount(), 3);
    EXPECT_EQ(form->selectedPoint(), 1);
    EXPECT_EQ(curve.GammaValue(0, 128), 192);
    EXPECT_EQ(curve.GammaValue(2, 64), 96);
    // Within 8 units of a point: that point is selected, none added.
    QTest::mouseClick(box, Qt::LeftButton, {}, adjust::CurveBox::toWidget(134, 200));
    EXPECT_EQ(curve.CurvePointCount(), 3);
    EXPECT_EQ(curve.CurvePoint(1), 134);
    EXPECT_EQ(curve.GammaValue(1, 134), 200);

    // Fill up to 16 points, then a click between two points moves the nearer one.
    for (int x = 20; curve.CurvePointCount() < 16; x += 17) {
        if (std::abs(x - 134) > 9)
            QTest::mouseClick(box, Qt::LeftButton, {}, adjust::CurveBox::toWidget(x, x));
    }
    ASSERT_EQ(curve.CurvePointCount(), 16);
    int k = 1; // the end points stay at 0 and 255
    while (curve.CurvePoint(k + 1) - curve.CurvePoint(k) < 20)
        ++k;
    const int left = curve.CurvePoint(k), right = curve.CurvePoint(k + 1);
    const int x = left + (right - left) / 2 - 1; // nearer the left end
    QTest::mouseClick(box, Qt::LeftButton, {}, adjust::CurveBox::toWidget(x, 10));
    EXPECT_EQ(curve.CurvePointCount(), 16);
    EXPECT_EQ(curve.CurvePoint(k), x);
    EXPECT_EQ(curve.GammaValue(0, x), 10);

    // The pointer read-out. The pointer comes from elsewhere in the box: a move to where the
    // pointer already is (as after an earlier window at the same place) is no move at all.
    QTest::mouseMove(form->windowHandle(), box->mapTo(form, adjust::CurveBox::toWidget(30, 30)));
    QTest::mouseMove(form->windowHandle(), box->mapTo(form, adjust::CurveBox::toWidget(50, 60)));
    EXPECT_EQ(form->TextIn->text(), QStringLiteral("50"));
    EXPECT_EQ(form->TextOut->text(), QStringLiteral("60"));
}

// Esc is Cancel: both curves go back to the tables of the opening, the view shows them and the
// place is kept. The border is fixed. Off the curve box the pointer read-out is empty.
TEST_F(AdjustWindowTest, EscapeCancelsTheBorderIsFixedAndTheReadOutEmptiesOffTheBox)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->minimumSize(), form->maximumSize());

    form->tbsAdjust->setCurrentIndex(2);
    adjust::CurveBox* box = form->PictureCurves;
    QTest::mouseMove(form->windowHandle(), box->mapTo(form, adjust::CurveBox::toWidget(30, 30)));
    QTest::mouseMove(form->windowHandle(), box->mapTo(form, adjust::CurveBox::toWidget(50, 60)));
    ASSERT_EQ(form->TextIn->text(), QStringLiteral("50"));
    QWidget* page = box->parentWidget();
    const QPoint beside = box->geometry().bottomRight() + QPoint(3, -3);
    ASSERT_TRUE(page->rect().contains(beside) && !page->childAt(beside));
    QTest::mouseMove(form->windowHandle(), page->mapTo(form, beside));
    EXPECT_TRUE(form->TextIn->text().isEmpty());
    EXPECT_TRUE(form->TextOut->text().isEmpty());

    form->tbsAdjust->setCurrentIndex(0);
    form->SliderBrightness->setFocus();
    QTest::keyClick(form->SliderBrightness, Qt::Key_PageUp);
    form->optZStackImage->click();
    form->SliderBrightness->setFocus();
    QTest::keyClick(form->SliderBrightness, Qt::Key_PageDown);
    ASSERT_FALSE(window->GammaImage == adjust::gamma());
    ASSERT_FALSE(window->GammaZStack == adjust::gamma());
    form->move(140, 110);
    QTest::keyClick(form->SliderBrightness, Qt::Key_Escape);
    const adjust::gamma identity;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(window->GammaImage.GammaValues(c), identity.GammaValues(c)) << c;
        EXPECT_EQ(window->GammaZStack.GammaValues(c), identity.GammaValues(c)) << c;
    }
    QApplication::processEvents();
    EXPECT_FALSE(frame->neighbours.adjust->adjustLoaded());
    EXPECT_FALSE(settings.ReadSetting(QStringLiteral("ImageAdjust"), QStringLiteral("AdjustWindowLeft")).isEmpty());
}

TEST_F(AdjustWindowTest, TableCellsTakeLimitedValues)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    form->tbsAdjust->setCurrentIndex(3);
    EXPECT_EQ(form->Grid->item(10, 2)->text(), QStringLiteral("10"));
    // Row 3, green column.
    QTest::mouseClick(form->Grid->viewport(), Qt::LeftButton, {}, form->Grid->visualItemRect(form->Grid->item(3, 2)).center());
    ASSERT_TRUE(form->TextGrid->isVisible());
    form->TextGrid->selectAll();
    QTest::keyClicks(form->TextGrid, QStringLiteral("300"));
    QTest::keyClick(form->TextGrid, Qt::Key_Return);
    EXPECT_EQ(window->GammaImage.GammaValue(1, 3), 255);
    EXPECT_EQ(form->Grid->item(3, 2)->text(), QStringLiteral("255"));
    // The editor moved one row down.
    form->TextGrid->selectAll();
    QTest::keyClicks(form->TextGrid, QStringLiteral("-5"));
    QTest::keyClick(form->TextGrid, Qt::Key_Right);
    EXPECT_EQ(window->GammaImage.GammaValue(1, 4), 0);
    // Not a number: nothing stored, the editor stays.
    form->TextGrid->selectAll();
    QTest::keyClicks(form->TextGrid, QStringLiteral("abc"));
    QTest::keyClick(form->TextGrid, Qt::Key_Return);
    EXPECT_EQ(window->GammaImage.GammaValue(2, 4), 4);
    EXPECT_TRUE(form->TextGrid->isVisible());
}

TEST_F(AdjustWindowTest, TableShowsTenRowsOfEntryColumnsOf1195Twips)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    form->tbsAdjust->setCurrentIndex(3);
    QApplication::processEvents();
    const int columnPixels = int(std::lround(1195 / vb::TwipsPerPixelX(form->screen())));
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(form->Grid->columnWidth(c), columnPixels) << c;
    QWidget* rows = form->Grid->viewport();
    EXPECT_EQ(form->Grid->rowAt(0), 0);
    EXPECT_EQ(form->Grid->rowAt(rows->height() - 1), 9);
    EXPECT_EQ(form->Grid->rowAt(rows->height()), 10);
    // The whole width shows: nothing scrolls sideways.
    EXPECT_LE(form->Grid->columnViewportPosition(3) + form->Grid->columnWidth(3), rows->width());
}

TEST_F(AdjustWindowTest, LoadedCurveFileReachesTheView)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    const QImage before = view();
    std::string text;
    for (int n = 0; n < 768; ++n)
        text += std::to_string(255 - n % 256) + "\r\n";
    const auto path = env.path("invert.txt");
    ASSERT_TRUE(fixture::writeFile(path, text));
    form->tbsAdjust->setCurrentIndex(3);
    dialogs.queueFile(QString::fromStdString(path.string()));
    QTest::mouseClick(form->CommandLoad, Qt::LeftButton);
    ASSERT_FALSE(dialogs.fileRequests().empty());
    EXPECT_EQ(dialogs.fileRequests().back().caption, QStringLiteral("Velmora Lucivue - Load Gamma Tables"));
    EXPECT_EQ(window->GammaImage.GammaValue(0, 0), 255);
    EXPECT_EQ(form->Grid->item(0, 1)->text(), QStringLiteral("255"));
    EXPECT_GT(shareFollowingCurve(before, view(), window->GammaImage), 0.95);

    // Saved back, the file holds the same 768 lines.
    const auto out = env.path("saved.txt");
    dialogs.queueFile(QString::fromStdString(out.string()));
    QTest::mouseClick(form->CommandSave, Qt::LeftButton);
    adjust::gamma back;
    ASSERT_TRUE(back.LoadFromFile(QString::fromStdString(out.string()), dialogs));
    EXPECT_TRUE(back == window->GammaImage);

    // OK keeps the changes; the place is kept for the next opening.
    form->move(150, 120);
    QTest::mouseClick(form->cmdOK, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(frame->neighbours.adjust->adjustLoaded());
    EXPECT_EQ(window->GammaImage.GammaValue(0, 0), 255);
    EXPECT_FALSE(settings.ReadSetting(QStringLiteral("ImageAdjust"), QStringLiteral("AdjustWindowLeft")).isEmpty());
}

// The program's end unloads the window with the last image window, as OK would: the place it
// had is the one it opens at next time.
TEST_F(AdjustWindowTest, TheProgramsEndStoresThePlace)
{
    adjust::AdjustWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    expectPlaceStoredAtExit(*form, QStringLiteral("ImageAdjust"), QStringLiteral("AdjustWindowLeft"),
                            QStringLiteral("AdjustWindowTop"));
}

} // namespace
