// The stain measurement window on a real frame over a generated slide whose left half holds
// one stain colour and right half another: opened from the Image Quality window, it measures
// what lies beneath it as the engine does, follows its moves, snaps back over the image, keeps
// its view options, refuses bad stain names and saves a stain to every image window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <pugixml.hpp>

#include "adjust/AdjustWindowsHost.h"
#include "adjust/QualityWindow.h"
#include "adjust/StainMeasureWindow.h"
#include "client/cKov.h"
#include "platform/ui/VbConvert.h"
#include "tests/FrameFixture.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/iq/cIQCommandIF.h"

namespace {

// The bound of a wait for what the window does next: far beyond what it takes on the most
// loaded machine.
constexpr int kEndlessMs = 60000;

constexpr fixture::Rgb kLeft{175, 5, 81};  // an eosin colour
constexpr fixture::Rgb kRight{19, 14, 86}; // a haematoxylin colour
constexpr int kSlideWidth = 1024;

struct Expected {
    std::array<int, 3> rgb{};
    std::array<double, 3> od{};
    QString match;
};

// What an engine of the test's own measures on a view of one colour.
Expected measured(fixture::Rgb colour)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 40 * 30; ++i)
        pixels.insert(pixels.end(), {colour.r, colour.g, colour.b});
    dIQCommandIF engine;
    const std::string reply = engine.MeasureStain(pixels.data(), 40, 30, 1);
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(reply.c_str())) << reply;
    const pugi::xml_node root = document.document_element();
    Expected e;
    e.rgb = {root.child("R").text().as_int(), root.child("G").text().as_int(), root.child("B").text().as_int()};
    e.od = {root.child("ODr").text().as_double(), root.child("ODg").text().as_double(), root.child("ODb").text().as_double()};
    e.match = QString::fromUtf8(root.child("MatchName").child_value());
    return e;
}

class StainMeasureWindowTest : public fixture::FrameTest {
protected:
    // A slide of two colours split at x = 512, opened in a maximised image window at zoom 1
    // with the split in the middle of the view.
    imagewindow::ImageWindow* openTwoColourSlide()
    {
        makeFrame();
        frame->resize(1000, 760);
        frame->show();
        fixture::SlidePlan plan;
        plan.width = kSlideWidth;
        plan.compression = fixture::TiffCompression::None;
        std::vector<fixture::TiffDirectory> dirs = fixture::slideDirectories(plan);
        for (size_t i = 0; i < dirs.size(); ++i) {
            const int half = (kSlideWidth / 2) >> i;
            dirs[i].pixel = [half](int x, int) { return x < half ? kLeft : kRight; };
        }
        const auto path = env.path("two.tif");
        std::string error;
        EXPECT_TRUE(fixture::writeTiff(path, dirs, false, &error)) << error;
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(path.string());
        auto* window = dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
        if (!window)
            return nullptr;
        window->RefreshActivation();
        CViewportCtrl& view = window->control().vpViewer();
        view.setZoom(1.0);
        view.SetViewXY(kSlideWidth / 2 - view.width() / 2, 100);
        fixture::settleView(window->control());
        return window;
    }

    adjust::QualityWindow* openQuality()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuImageQuality"));
        EXPECT_TRUE(item && item->isEnabled());
        if (!item)
            return nullptr;
        item->trigger();
        auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
        return host ? host->qualityWindow() : nullptr;
    }

    // The Manage Stains page and its button "Measure", with the mouse.
    adjust::StainMeasureWindow* openLoupe(adjust::QualityWindow* form)
    {
        // The Image Quality window is the active one when its button is clicked.
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        QTest::qWait(50); // its activation handling is done before the click
        if (!form->detailed())
            QTest::mouseClick(form->cmdDlgToggle, Qt::LeftButton);
        form->tbsIQ->setCurrentIndex(4);
        EXPECT_TRUE(form->cmdMeasStain->isEnabled());
        QTest::mouseClick(form->cmdMeasStain, Qt::LeftButton);
        QPointer<adjust::StainMeasureWindow> loupe = form->measureWindow();
        if (loupe) {
            loupe->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(loupe));
            QTest::qWait(50);
        }
        return loupe;
    }

    // The user drags the loupe so that its view's left edge is `x` pixels into the image view.
    static void moveTo(adjust::StainMeasureWindow* loupe, int x, int y)
    {
        const QRect image = loupe->imageRect();
        const QPoint viewOffset = loupe->viewportMeas->mapToGlobal(QPoint(0, 0)) - loupe->frameGeometry().topLeft();
        loupe->move(image.topLeft() + QPoint(x, y) - viewOffset);
    }

    // The same drag over the image view of `window`; true once the loupe has followed, its view
    // showing the part of the image beneath it.
    [[nodiscard]] static bool dragTo(adjust::StainMeasureWindow* loupe, imagewindow::ImageWindow* window, int x,
                                     int y)
    {
        const QRect image = loupe->imageRect();
        const QPoint from = loupe->frameGeometry().topLeft();
        moveTo(loupe, x, y);
        // The window follows once the moves pause.
        return QTest::qWaitFor(
            [&] {
                const QPoint offset = loupe->viewportMeas->mapToGlobal(QPoint(0, 0)) - image.topLeft();
                const cKov& shown = loupe->viewportMeas->mainClient();
                const cKov& beneath = window->control().vpViewer().mainClient();
                return loupe->frameGeometry().topLeft() != from &&
                       shown.GetViewX() == beneath.GetViewX() + offset.x() &&
                       shown.GetViewY() == beneath.GetViewY() + offset.y();
            },
            kEndlessMs);
    }

    static bool waitForColour(adjust::StainMeasureWindow* loupe, const std::array<int, 3>& rgb)
    {
        return QTest::qWaitFor([&] { return loupe->stainColour() == rgb; }, kEndlessMs);
    }

    static QString iq(imagewindow::ImageWindow* window, const char* command)
    {
        QString input;
        return window->control().DoIQCmd(QString::fromLatin1(command), input).value;
    }
};

} // namespace

TEST_F(StainMeasureWindowTest, MeasuresTheStainBeneathTheLoupeAsTheEngineDoes)
{
    imagewindow::ImageWindow* window = openTwoColourSlide();
    ASSERT_NE(window, nullptr);
    adjust::QualityWindow* form = openQuality();
    ASSERT_NE(form, nullptr);
    adjust::StainMeasureWindow* loupe = openLoupe(form);
    ASSERT_NE(loupe, nullptr);
    EXPECT_TRUE(form->measuring());
    EXPECT_EQ(loupe->windowTitle(), QStringLiteral("Stain Measurement"));
    EXPECT_EQ(form->currentSetName(), QStringLiteral("None"));
    EXPECT_EQ(window->sIQSetName, QStringLiteral("None"));
    const QRect image = loupe->imageRect();
    ASSERT_GT(image.width(), 500) << "the image view is too small for the loupe";

    // Over the left half: the first colour, with the engine's figures.
    const Expected left = measured(kLeft);
    ASSERT_TRUE(dragTo(loupe, window, 20, 20));
    ASSERT_TRUE(waitForColour(loupe, left.rgb));
    EXPECT_EQ(loupe->viewportMeas->Zoom(), window->control().vpViewer().Zoom());
    for (size_t c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(loupe->stainDensity()[c], left.od[c]);
    EXPECT_EQ(loupe->centreColour(), (std::array<int, 3>{kLeft.r, kLeft.g, kLeft.b}));
    EXPECT_EQ(loupe->lblClosestName->text(), QStringLiteral(" Closest = ") + left.match);
    EXPECT_EQ(left.match, QStringLiteral("Eosin"));
    EXPECT_EQ(loupe->lblStainVector->text(),
              QStringLiteral(" Vector RGB=  %1,  %2,  %3").arg(left.rgb[0]).arg(left.rgb[1]).arg(left.rgb[2]));
    // The view shows the part of the image beneath it: its origin is the image view's origin
    // plus the loupe's offset.
    const QPoint offset = loupe->viewportMeas->mapToGlobal(QPoint(0, 0)) - image.topLeft();
    EXPECT_EQ(loupe->viewportMeas->mainClient().GetViewX(), window->control().vpViewer().mainClient().GetViewX() + offset.x());
    EXPECT_EQ(loupe->viewportMeas->mainClient().GetViewY(), window->control().vpViewer().mainClient().GetViewY() + offset.y());

    // Dragged over the right half: the second colour.
    const Expected right = measured(kRight);
    ASSERT_TRUE(dragTo(loupe, window, image.width() / 2 + 20, 30));
    ASSERT_TRUE(waitForColour(loupe, right.rgb));
    EXPECT_EQ(loupe->lblClosestName->text(), QStringLiteral(" Closest = ") + right.match);
    EXPECT_EQ(loupe->centreColour(), (std::array<int, 3>{kRight.r, kRight.g, kRight.b}));

    // Dragged partly off the image to the upper left: it snaps back to the image's corner and
    // measures there (the left colour again).
    loupe->move(image.topLeft() - QPoint(60, 40));
    ASSERT_TRUE(waitForColour(loupe, left.rgb));
    EXPECT_EQ(loupe->frameGeometry().topLeft(), image.topLeft());
    // Below the image: it keeps 600 twips (40 pixels at 15 twips a pixel) above the bottom edge.
    loupe->move(image.left() + 10, image.bottom());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loupe->frameGeometry().bottom() < image.bottom(); }, kEndlessMs));
    const int gap = int(std::lround(600 / vb::TwipsPerPixelY(frame->screen())));
    EXPECT_EQ(loupe->frameGeometry().top() + loupe->frameGeometry().height() + gap, image.top() + image.height());

    // Back in the Image Quality window: the loupe closes.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->measureWindow(); }, kEndlessMs));
    EXPECT_EQ(form->measureWindow(), nullptr);
    EXPECT_FALSE(form->measuring());
}

TEST_F(StainMeasureWindowTest, ViewOptionsShapeTheColumnAndAreKept)
{
    imagewindow::ImageWindow* window = openTwoColourSlide();
    ASSERT_NE(window, nullptr);
    adjust::QualityWindow* form = openQuality();
    ASSERT_NE(form, nullptr);
    adjust::StainMeasureWindow* loupe = openLoupe(form);
    ASSERT_NE(loupe, nullptr);
    // Defaults: colour bar, closest match and save shown; the crosshair hidden.
    EXPECT_TRUE(loupe->picContStripe->isVisible());
    EXPECT_TRUE(loupe->lblClosestName->isVisible());
    EXPECT_FALSE(loupe->lblStainVector->isVisible());
    EXPECT_TRUE(loupe->picContSave->isVisible());
    EXPECT_FALSE(loupe->lineCrossHoriz->isVisible());

    loupe->mnuViewCenterRGB->trigger();
    EXPECT_TRUE(loupe->lblCenterRGB->isVisible());
    EXPECT_TRUE(loupe->lineCrossHoriz->isVisible());
    EXPECT_TRUE(loupe->lineCrossVert->isVisible());

    // A huge size keeps the view at 200 pixels; a tiny one at 20, the window as high as the column.
    loupe->resize(900, 900);
    QTest::qWait(20);
    EXPECT_EQ(loupe->viewportMeas->size(), QSize(200, 200));
    EXPECT_LT(loupe->width(), 900);
    loupe->resize(5, 5);
    QTest::qWait(20);
    EXPECT_EQ(loupe->viewportMeas->width(), 20);
    EXPECT_EQ(loupe->viewportMeas->height(), 20);
    EXPECT_GE(loupe->height(), loupe->picContSave->geometry().bottom());

    // Every item off: an empty column.
    for (QAction* item : {loupe->mnuViewColorBar, loupe->mnuViewClosest, loupe->mnuViewCenterRGB, loupe->mnuViewStainSave})
        item->trigger();
    EXPECT_FALSE(loupe->picContStripe->isVisible());
    EXPECT_FALSE(loupe->picContSave->isVisible());
    EXPECT_FALSE(loupe->lineCrossHoriz->isVisible());
    loupe->mnuViewVectorOD->trigger();
    // Esc closes nothing: the loupe has no Cancel, and leaving would skip storing the options.
    QTest::keyClick(loupe, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(form->measureWindow(), loupe);
    EXPECT_TRUE(loupe->isVisible());
    loupe->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Quality"), QStringLiteral("MeasureViewColorBar")), QStringLiteral("False"));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Quality"), QStringLiteral("MeasureViewVectorOD")), QStringLiteral("True"));

    // Opened again: the stored options.
    form->activateWindow();
    QTest::qWait(20);
    loupe = openLoupe(form);
    ASSERT_NE(loupe, nullptr);
    EXPECT_FALSE(loupe->mnuViewColorBar->isChecked());
    EXPECT_TRUE(loupe->mnuViewVectorOD->isChecked());
    EXPECT_TRUE(loupe->lblStainVectorOD->isVisible());
}

TEST_F(StainMeasureWindowTest, StainNamesAreCheckedAndASavedStainReachesEveryWindow)
{
    imagewindow::ImageWindow* window = openTwoColourSlide();
    ASSERT_NE(window, nullptr);
    adjust::QualityWindow* form = openQuality();
    ASSERT_NE(form, nullptr);
    adjust::StainMeasureWindow* loupe = openLoupe(form);
    ASSERT_NE(loupe, nullptr);
    ASSERT_TRUE(dragTo(loupe, window, 20, 20));
    ASSERT_TRUE(waitForColour(loupe, measured(kLeft).rgb));
    const QString before = iq(window, "GetStainNamesXML");

    const struct {
        const char* typed;
        const char* message;
    } refused[] = {
        {"", "Please enter a name for the stain."},
        {"  new STAIN name ", "Please enter a name for the stain."},
        {"nULL", "The name 'Null' is reserved.\r\nPlease choose another name."},
        {"&&", "Please enter a name for the stain."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        dialogs.clear();
        loupe->TextSaveStainName->setText(QString::fromLatin1(c.typed));
        QTest::mouseClick(loupe->cmdSaveStain, Qt::LeftButton);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(loupe->TextSaveStainName->text(), QStringLiteral("New Stain Name"));
    }
    // An existing name in another case: asked, and No keeps the engines as they were.
    dialogs.clear();
    dialogs.queueAnswer(ui::MsgResult::No);
    loupe->TextSaveStainName->setText(QStringLiteral("EOSIN"));
    QTest::mouseClick(loupe->cmdSaveStain, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("The stain named EOSIN already exists.\r\nDo you want to overwrite it?"));
    EXPECT_EQ(iq(window, "GetStainNamesXML"), before);
    EXPECT_FALSE(loupe->sm_bStainAdded);

    // A new name with markup characters is saved as typed, in every image window's engine.
    dialogs.clear();
    loupe->TextSaveStainName->setText(QStringLiteral(" My <red> "));
    QTest::mouseClick(loupe->cmdSaveStain, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Stain Named 'My <red>' Saved"));
    EXPECT_TRUE(loupe->sm_bStainAdded);
    EXPECT_TRUE(iq(window, "GetStainNamesXML").contains(QStringLiteral("<Name>My &lt;red&gt;</Name>")));
    const QString loupeList = loupe->viewportMeas->DoIQCmd(QStringLiteral("GetStainNamesXML"), QString());
    EXPECT_TRUE(loupeList.contains(QStringLiteral("<Name>My &lt;red&gt;</Name>")));

    // Back in the Image Quality window the stain list is read again and holds it.
    const size_t count = form->stains().size();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->measureWindow(); }, kEndlessMs));
    ASSERT_EQ(form->measureWindow(), nullptr);
    EXPECT_EQ(form->stains().size(), count);
    bool found = false;
    for (const adjust::QualityWindow::Stain& stain : form->stains())
        found = found || stain.name == QStringLiteral("My <red>");
    EXPECT_TRUE(found);
    EXPECT_GE(form->cmbStain[0]->findText(QStringLiteral("My <red>")), 0);
}

TEST_F(StainMeasureWindowTest, AnotherImageIsShownAfterTheNextActivationAndTheStainLimitHolds)
{
    imagewindow::ImageWindow* first = openTwoColourSlide();
    ASSERT_NE(first, nullptr);
    fixture::SlidePlan plan;
    plan.compression = fixture::TiffCompression::None;
    imagewindow::ImageWindow* second = openSlide("pattern.tif", plan);
    ASSERT_NE(second, nullptr);
    second->RefreshActivation();
    adjust::QualityWindow* form = openQuality();
    ASSERT_NE(form, nullptr);
    QPointer<adjust::StainMeasureWindow> loupe = openLoupe(form);
    ASSERT_NE(loupe, nullptr);
    EXPECT_EQ(loupe->imagePath(), second->Tag);

    // The first image window becomes the active one; the loupe follows it when it is next
    // activated.
    frame->mdiArea()->setActiveSubWindow(first->subWindow());
    QTest::qWait(50);
    loupe->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(loupe));
    QTest::qWait(50);
    ASSERT_TRUE(loupe);
    EXPECT_EQ(loupe->imagePath(), first->Tag);
    moveTo(loupe, 20, 20);
    EXPECT_TRUE(waitForColour(loupe, measured(kLeft).rgb));

    // With 100 stains known, no stain is saved.
    for (int i = int(form->stains().size()); i < 100; ++i)
        form->StainAdded(QStringLiteral("Stain %1").arg(i), {0.5, 0.5, 0.5});
    const QString before = iq(first, "GetStainNamesXML");
    dialogs.clear();
    loupe->TextSaveStainName->setText(QStringLiteral("One more"));
    QTest::mouseClick(loupe->cmdSaveStain, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("I'm sorry but the limit to the number\r\nof stains has been reached."));
    EXPECT_EQ(iq(first, "GetStainNamesXML"), before);
    EXPECT_FALSE(loupe->sm_bStainAdded);
}

TEST_F(StainMeasureWindowTest, WithoutAnImageWindowNothingIsMeasured)
{
    makeFrame();
    frame->show();
    auto* form = new adjust::QualityWindow(*frame);
    form->show();
    // The button needs an active image window: nothing opens.
    form->tbsIQ->setCurrentIndex(4);
    form->cmdMeasStain->click();
    EXPECT_EQ(form->measureWindow(), nullptr);
    EXPECT_FALSE(form->measuring());

    // Loaded without an image window, the loupe stays empty and does not move.
    auto* loupe = new adjust::StainMeasureWindow(*frame, *form);
    loupe->show();
    loupe->move(300, 200);
    QTest::qWait(100);
    EXPECT_EQ(loupe->frameGeometry().topLeft(), QPoint(300, 200));
    EXPECT_NE(loupe->windowTitle(), QStringLiteral("Stain Measurement"));
    EXPECT_EQ(loupe->stainColour(), (std::array<int, 3>{128, 128, 128}));
    EXPECT_TRUE(loupe->imageRect().isEmpty());
    delete form;
}
