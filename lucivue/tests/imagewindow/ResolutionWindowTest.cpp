// The image resolution window on a real frame and real slides: values from the file, typed
// values with their limits, the ruler computation and deletion, OK and Cancel.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "imagewindow/ResolutionWindow.h"
#include "pindral/control/CPindric.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using imagewindow::ResolutionWindow;

// A test opens a slide, sets what the dialog is to find (values on the control, a selected ruler)
// and then constructs ResolutionWindow. The order matters, because the dialog fills its boxes and
// options at construction.
class ResolutionWindowTest : public imagewindow_test::ImageWindowTestBase {
protected:
    // The file's resolution comes from `description`, as in "Head|MPP = 0.5"; an empty one gives a
    // slide without resolution. The returned control belongs to `window`.
    pindral::CPindric& openImage(const std::string& description = {}, const std::string& name = "slide.tif")
    {
        fixture::SlidePlan plan;
        plan.description = description;
        window = openWindow(writeSlide(name, plan));
        return window->control();
    }

    // A new layer holding a ruler from (0, 0) to (length, 0), selected; `extra` regions after it.
    com::Ptr<annotations::CAnnotation> addRuler(pindral::CPindric& nav, int length, int extra = 0)
    {
        auto layer = nav.annotations()->AddNew();
        // EXPECT, not ASSERT: the ASSERT macros return without a value and so do not compile in a
        // function that returns one.
        EXPECT_TRUE(layer.succeeded());
        com::Ptr<annotations::CRegions> regions = layer.value->Regions();
        auto ruler = regions->AddNew();
        EXPECT_TRUE(ruler.succeeded());
        ruler.value->setType(4);
        ruler.value->AddVertex(0, 0);
        ruler.value->AddVertex(length, 0);
        // Extra regions decide how the dialog starts: with the ruler alone in its layer deletion
        // is ticked, with one more region beside it the box starts clear.
        for (int i = 0; i < extra; ++i) {
            auto other = regions->AddNew();
            other.value->setType(4);
            other.value->AddVertex(0, 0);
            other.value->AddVertex(10, 0);
        }
        layer.value->Select();
        ruler.value->Select();
        EXPECT_EQ(regions->SelectedRegion().get(), ruler.value.get());
        EXPECT_EQ(nav.annotations()->SelectedAnnotation().get(), layer.value.get());
        return layer.value;
    }

    // setText moves no focus, so the check that runs on leaving a box does not start; the tests
    // then call the box's _Validate or cmdSetResolution_Click themselves.
    static void type(QLineEdit* box, const QString& text) { box->setText(text); }

    imagewindow::ImageWindow* window = nullptr;
};

TEST_F(ResolutionWindowTest, FileResolutionDerivesMagnification)
{
    pindral::CPindric& nav = openImage("Head|MPP = 0.5");
    ASSERT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.5);
    ResolutionWindow dialog(*frame, nav);
    // The box shows three decimals, and the magnification follows as 10 / resolution: 10 / 0.5 =
    // 20. The control holds that 20 as soon as the dialog is built, before anything is typed.
    EXPECT_EQ(dialog.txtMPP->text(), QStringLiteral("0.500"));
    EXPECT_EQ(dialog.txtAppMag->text(), QStringLiteral("20"));
    EXPECT_EQ(nav.ImageAppMag(), 20);
    EXPECT_TRUE(dialog.optManual->isChecked());
    EXPECT_FALSE(dialog.optRuler->isEnabled());
    EXPECT_FALSE(dialog.optImageFile->isChecked());
    EXPECT_TRUE(dialog.txtMPP->isEnabled());
    EXPECT_FALSE(dialog.txtRuler->isEnabled());
    // isHidden reads the widget's own hidden state; isVisible would be false for both, since this
    // dialog is not shown. Without a ruler the label stands in for the ruler box.
    EXPECT_FALSE(dialog.lblRuler3->isHidden());
    EXPECT_TRUE(dialog.txtRuler->isHidden());
}

struct TypedCase {
    const char* description;
    const char* box; // "mpp" or "mag"
    const char* text;
    double mpp;
    int mag;
};

TEST_F(ResolutionWindowTest, TypedValuesAreLimitedAndDerived)
{
    // Resolution is held between 0.001 and 1000, so 5000 becomes 1000 and 0 becomes 0.001.
    // Magnification is rounded to a whole number of at most 1000, and a missing resolution follows
    // as 10 / magnification: 2.5 rounds to 2 and gives 5.0, 3.5 rounds to 4 and gives 2.5, 100000
    // becomes 1000 and gives 0.01. Where the file has a resolution, 20 was derived at opening, so
    // a new resolution leaves it alone.
    const TypedCase cases[] = {
        {"Head|MPP = 0.5", "mpp", "5000", 1000.0, 20},
        {"Head|MPP = 0.5", "mpp", "0", 0.001, 20},
        {"Head|MPP = 0.5", "mag", "40", 0.5, 40},   // a set resolution is kept
        {"", "mag", "40", 0.25, 40},                // none set: derived from the magnification
        {"", "mag", "2.5", 5.0, 2},                 // halves to the even neighbour
        {"", "mag", "3.5", 10.0 / 4, 4},
        {"", "mag", "100000", 0.01, 1000},          // beyond 16 bits counts as beyond 1000
        {"Head|MPP = 0.5", "mpp", "2", 2.0, 20},   // both set: nothing derived
    };
    int n = 0;
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.text + " on '" + c.description + "'");
        pindral::CPindric& nav = openImage(c.description, "slide" + std::to_string(++n) + ".tif");
        ResolutionWindow dialog(*frame, nav);
        QLineEdit* box = QString::fromLatin1(c.box) == QLatin1String("mpp") ? dialog.txtMPP : dialog.txtAppMag;
        type(box, QString::fromLatin1(c.text));
        // True for values out of range too: they are brought to the limit, not refused.
        EXPECT_TRUE(QString::fromLatin1(c.box) == QLatin1String("mpp") ? dialog.txtMPP_Validate()
                                                                         : dialog.txtAppMag_Validate());
        EXPECT_NEAR(nav.MicronsPerPixel(), c.mpp, 1e-9);
        EXPECT_EQ(nav.ImageAppMag(), c.mag);
        window->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(ResolutionWindowTest, TextThatIsNoNumberIsRefusedAndOkStays)
{
    pindral::CPindric& nav = openImage("Head|MPP = 0.5");
    ResolutionWindow dialog(*frame, nav);
    type(dialog.txtMPP, QStringLiteral("abc"));
    dialog.cmdSetResolution_Click();
    // Rejected is also what result() gives before a dialog is finished, so this shows that OK did
    // not accept; the refused text stays for correction.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.txtMPP->text(), QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.5);

    // Emptied, the box gives the file's value back and OK closes.
    type(dialog.txtMPP, QString());
    dialog.cmdSetResolution_Click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.5);
}

TEST_F(ResolutionWindowTest, LeavingABoxChecksItEditedOrNot)
{
    // The box shows the file's value to three places; leaving it applies what it shows.
    pindral::CPindric& nav = openImage("Head|MPP = 0.4666667");
    ResolutionWindow dialog(*frame, nav);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.txtMPP->setFocus();
    ASSERT_EQ(dialog.txtMPP->text(), QStringLiteral("0.467"));
    QTest::keyClick(dialog.txtMPP, Qt::Key_Tab);
    EXPECT_TRUE(dialog.txtAppMag->hasFocus());
    // Nothing was typed, yet the resolution went from 0.4666667 to 0.467: leaving the box writes
    // back the rounded text.
    EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.467);
    // Cancel is not a control that checks: leaving for it keeps the text unchecked.
    dialog.txtAppMag->setText(QStringLiteral("abc"));
    QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

// A click that takes the focus from a box holding text that is no number is refused with it:
// the box keeps its text and the focus, and the control clicked does nothing.
TEST_F(ResolutionWindowTest, ARefusedBoxStopsTheClickThatTookTheFocus)
{
    for (const char* target : {"optImageFile", "chkDeleteRuler", "cmdSetResolution"}) {
        SCOPED_TRACE(target);
        // The delete box needs a ruler. With one selected the dialog starts on the ruler option,
        // where txtMPP is disabled, so that pass types into txtRuler.
        const bool ruler = QLatin1String(target) == QLatin1String("chkDeleteRuler");
        pindral::CPindric& nav = openImage("Head|MPP = 0.5", std::string(target) + ".tif");
        if (ruler)
            addRuler(nav, 1000);
        ResolutionWindow dialog(*frame, nav);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* box = ruler ? dialog.txtRuler : dialog.txtMPP;
        ASSERT_TRUE(box->isEnabled());
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("abc"));
        auto* control = dialog.findChild<QAbstractButton*>(QString::fromLatin1(target));
        ASSERT_NE(control, nullptr);
        const bool checkedBefore = control->isChecked();
        // The spy catches a click that gets through even if the checked state stays the same, as
        // it does for the push button.
        QSignalSpy clicks(control, &QAbstractButton::clicked);

        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 0);
        EXPECT_EQ(control->isChecked(), checkedBefore);
        EXPECT_EQ(box->text(), QStringLiteral("abc"));
        EXPECT_TRUE(box->hasFocus());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.5);

        // Corrected, the same click goes through.
        box->selectAll();
        QTest::keyClicks(box, ruler ? QStringLiteral("250") : QStringLiteral("0.25"));
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 1);
        dialog.close();
        window->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(ResolutionWindowTest, RulerLengthGivesResolutionAndScalesMagnification)
{
    pindral::CPindric& nav = openImage();
    nav.setMicronsPerPixel(0.25);
    nav.setImageAppMag(40);
    addRuler(nav, 2400, 1);
    ResolutionWindow dialog(*frame, nav);
    EXPECT_DOUBLE_EQ(dialog.rulerLength(), 2400.0);
    EXPECT_TRUE(dialog.optRuler->isChecked());
    EXPECT_TRUE(dialog.optRuler->isEnabled());
    EXPECT_FALSE(dialog.chkDeleteRuler->isChecked()); // not the last region of its layer
    EXPECT_FALSE(dialog.txtRuler->isHidden());
    EXPECT_TRUE(dialog.lblRuler3->isHidden());
    // 2400 pixels * 0.25 microns = 600.0, shown to one decimal.
    EXPECT_EQ(dialog.txtRuler->text(), QStringLiteral("600.0"));
    EXPECT_FALSE(dialog.txtMPP->isEnabled());

    type(dialog.txtRuler, QStringLiteral("1200"));
    dialog.cmdSetResolution_Click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // 1200 / 2400 = 0.5 microns per pixel. The resolution value doubled, so the magnification
    // halves: 40 * 0.25 / 0.5 = 20.
    EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.5);
    EXPECT_EQ(nav.ImageAppMag(), 20);
    EXPECT_EQ(nav.annotations()->Count(), 1); // nothing deleted
}

TEST_F(ResolutionWindowTest, OnlyRulerOfItsLayerIsDeletedWithTheLayer)
{
    pindral::CPindric& nav = openImage("Head|MPP = 0.5");
    auto first = nav.annotations()->AddNew();
    ASSERT_TRUE(first.succeeded());
    addRuler(nav, 1000);
    ASSERT_EQ(nav.annotations()->Count(), 2);
    ResolutionWindow dialog(*frame, nav);
    // The ruler is the sole region of its layer, so deletion starts ticked; OK then computes 250 /
    // 1000 = 0.25 and removes the layer with the ruler.
    EXPECT_TRUE(dialog.chkDeleteRuler->isChecked());
    type(dialog.txtRuler, QStringLiteral("250"));
    dialog.cmdSetResolution_Click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.25);
    ASSERT_EQ(nav.annotations()->Count(), 1);
    EXPECT_EQ(nav.annotations()->SelectedAnnotation().get(), first.value.get());
}

TEST_F(ResolutionWindowTest, RulerWithoutLengthIsRefused)
{
    pindral::CPindric& nav = openImage("Head|MPP = 0.5");
    // Both ends lie at (0, 0). The region still counts as a ruler, but its length of 0 would be
    // the divisor in 100 / 0, so even a proper number is refused.
    addRuler(nav, 0);
    ResolutionWindow dialog(*frame, nav);
    ASSERT_TRUE(dialog.optRuler->isChecked());
    type(dialog.txtRuler, QStringLiteral("100"));
    EXPECT_FALSE(dialog.txtRuler_Validate());
    dialog.cmdSetResolution_Click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.5);
    // A refused OK deletes nothing, though the ruler is alone in its layer.
    EXPECT_EQ(nav.annotations()->Count(), 1);
}

TEST_F(ResolutionWindowTest, ImageFileOptionWithoutResolutionZeroesFixedRegions)
{
    pindral::CPindric& nav = openImage();
    nav.setMicronsPerPixel(0.5);
    nav.setFixedRegionWidth(7.0f);
    frame->options.AnnotationFRMicrons = true;
    ResolutionWindow dialog(*frame, nav);
    // click() emits clicked as a user's click does; setChecked would emit toggled alone. The file
    // has no resolution, so both boxes go empty in spite of the 0.5 set on the control.
    dialog.optImageFile->click();
    EXPECT_TRUE(dialog.txtMPP->text().isEmpty());
    EXPECT_TRUE(dialog.txtAppMag->text().isEmpty());
    EXPECT_FALSE(dialog.txtMPP->isEnabled());
    dialog.cmdSetResolution_Click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(nav.FixedRegionWidth(), 0.0f);
    EXPECT_EQ(nav.FixedRegionHeight(), 0.0f);
    EXPECT_EQ(nav.FixedRegionLength(), 0.0f);
}

TEST_F(ResolutionWindowTest, OkRecomputesFixedRegionsInPixels)
{
    pindral::CPindric& nav = openImage("Head|MPP = 0.5");
    frame->options.AnnotationFRMicrons = true;
    ResolutionWindow dialog(*frame, nav);
    dialog.cmdSetResolution_Click();
    // At 0.5 microns per pixel these sizes cover 640, 480 and 100 microns, for example 1280 * 0.5
    // = 640. Nothing was typed: OK alone recomputes them.
    EXPECT_EQ(nav.FixedRegionWidth(), 1280.0f);
    EXPECT_EQ(nav.FixedRegionHeight(), 960.0f);
    EXPECT_EQ(nav.FixedRegionLength(), 200.0f);
}

TEST_F(ResolutionWindowTest, CancelRestoresValuesReadAtOpening)
{
    pindral::CPindric& nav = openImage();
    nav.setMicronsPerPixel(0.25);
    nav.setImageAppMag(40);
    ResolutionWindow dialog(*frame, nav);
    type(dialog.txtMPP, QStringLiteral("3"));
    // The checks write to the control at once, before OK, so Cancel has to put the old pair back
    // rather than just close the dialog.
    ASSERT_TRUE(dialog.txtMPP_Validate());
    type(dialog.txtAppMag, QStringLiteral("7"));
    ASSERT_TRUE(dialog.txtAppMag_Validate());
    ASSERT_DOUBLE_EQ(nav.MicronsPerPixel(), 3.0);
    dialog.cmdCancel_Click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.25);
    EXPECT_EQ(nav.ImageAppMag(), 40);
}

TEST_F(ResolutionWindowTest, MenuItemShowsWindowForActiveImage)
{
    pindral::CPindric& nav = openImage("Head|MPP = 0.5");
    bool shown = false;
    // Queued first, because the menu call shows the dialog and has it handled before returning.
    // `shown` proves the handler ran; otherwise its checks could be skipped without a failure.
    dialogs.queueDialog([&](QDialog& d) {
        shown = true;
        EXPECT_EQ(d.objectName(), QStringLiteral("frmResolution"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Image Resolution"));
        auto* box = d.findChild<QLineEdit*>(QStringLiteral("txtAppMag"));
        ASSERT_NE(box, nullptr);
        box->setText(QStringLiteral("10"));
        static_cast<ResolutionWindow&>(d).cmdSetResolution_Click();
    });
    frame->mnuImageResolution_Click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(nav.ImageAppMag(), 10);
    EXPECT_DOUBLE_EQ(nav.MicronsPerPixel(), 0.5);
}

} // namespace
