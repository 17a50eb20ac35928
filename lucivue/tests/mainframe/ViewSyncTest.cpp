// View synchronisation and the plug-in manager on the program's own objects: the frame's
// `Tandrel` object made by ProgID from the module beside the program, and the `Wexmor1`
// control loading real plug-in libraries from the install's "Plugins" folder.
#include <cmath>
#include <filesystem>
#include <functional>

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <QApplication>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "tests/FrameFixture.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

namespace fs = std::filesystem;
using imagewindow::ImageWindow;
using mainframe::ToolbarId;

constexpr int kSlideW = 8192;
constexpr int kSlideH = 6144;
constexpr int kThumbW = 256;
constexpr int kThumbH = 192;

// A slide whose thumbnail shows one asymmetric piece of tissue, its top left at (x0, y0); the
// thumbnail is the slide at a 32nd of its size.
fixture::SlidePlan tissueSlide(int x0, int y0, int width = kSlideW, int height = kSlideH)
{
    fixture::SlidePlan plan;
    plan.width = width;
    plan.height = height;
    plan.levels = 4;
    fixture::PicturePlan thumb;
    thumb.width = width * kThumbW / kSlideW;
    thumb.height = height * kThumbH / kSlideH;
    thumb.pixel = [x0, y0](int x, int y) -> fixture::Rgb {
        const int u = x - x0, v = y - y0;
        const bool bar = u >= 0 && u < 80 && v >= 0 && v < 22;
        const bool leg = u >= 0 && u < 24 && v >= 0 && v < 70;
        const bool dot = (u - 62) * (u - 62) + (v - 55) * (v - 55) < 100;
        if (bar || leg || dot)
            return {90, 40, 110};
        return {255, 255, 255};
    };
    plan.thumbnail = thumb;
    return plan;
}

QPointF centre(const pindral::CPindric& c)
{
    return {c.viewX() + c.ViewWidth() / 2.0, c.viewY() + c.ViewHeight() / 2.0};
}

void activate(mainframe::MainFrame& frame, ImageWindow* window)
{
    frame.mdiArea()->setActiveSubWindow(window->subWindow());
    QCoreApplication::processEvents();
}

// The two windows side by side, each zoomed by `zoom` while it is the active one.
void sideBySide(mainframe::MainFrame& frame, ImageWindow* a, ImageWindow* b, const std::function<void(ImageWindow&)>& zoom)
{
    frame.resize(1400, 900);
    frame.mnuWindowTileVertical_Click();
    QCoreApplication::processEvents();
    for (ImageWindow* w : {a, b}) {
        activate(frame, w);
        zoom(*w);
        QCoreApplication::processEvents();
    }
}

class ViewSyncTest : public fixture::FrameTest {};

TEST_F(ViewSyncTest, PanningAndZoomingOneWindowMovesTheOther)
{
    makeFrame();
    frame->show();
    // Slide B's tissue lies 24 thumbnail pixels right of and 16 below slide A's: 768 and 512
    // full-resolution pixels.
    ImageWindow* a = openSlide("a.tif", tissueSlide(60, 50));
    ImageWindow* b = openSlide("b.tif", tissueSlide(84, 66));
    ASSERT_TRUE(a && b);
    sideBySide(*frame, a, b, [](ImageWindow& w) { w.Pindric1->setZoom(0.25f); });
    for (ImageWindow* w : {a, b})
        ASSERT_FLOAT_EQ(w->Pindric1->zoom(), 0.25f);
    activate(*frame, a);
    bool centred = true;
    int32_t x = 3000, y = 2500;
    a->Pindric1->SetView(x, y, centred);
    QCoreApplication::processEvents();

    QAction* tandrel = frame->menuItem(QStringLiteral("mnuToolsTandrel"));
    ASSERT_TRUE(tandrel && tandrel->isEnabled());
    tandrel->trigger();
    EXPECT_TRUE(tandrel->isChecked());
    EXPECT_EQ(frame->state.gSyncMode, 2);
    EXPECT_TRUE(frame->toolbarButton(ToolbarId::Standard, QStringLiteral("Smart Synchronize"))->isChecked());
    EXPECT_EQ(a->mTandrelIndex, 1);
    EXPECT_EQ(b->mTandrelIndex, 2);
    EXPECT_TRUE(a->Pindric1->CrossHairVisible());
    EXPECT_TRUE(b->Pindric1->CrossHairVisible());
    EXPECT_TRUE(dialogs.messages().empty());

    // Pan the active window with the keyboard, as the user does.
    frame->mnuPopupPan_Click();
    const QPointF before = centre(*a->Pindric1);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(a->Pindric1, Qt::Key_Right);
    QTest::keyClick(a->Pindric1, Qt::Key_Down);
    QCoreApplication::processEvents();
    const QPointF moved = centre(*a->Pindric1);
    ASSERT_GT(moved.x(), before.x() + 10);
    ASSERT_GT(moved.y(), before.y() + 10);
    EXPECT_NEAR(centre(*b->Pindric1).x(), moved.x() + 768, 80);
    EXPECT_NEAR(centre(*b->Pindric1).y(), moved.y() + 512, 80);

    // Zoom in on the active window: the other follows by the same factor and stays mapped.
    const float zoomBefore = a->Pindric1->zoom();
    QTest::keyClick(a->Pindric1, Qt::Key_Plus, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_NE(a->Pindric1->zoom(), zoomBefore);
    EXPECT_NEAR(b->Pindric1->zoom(), a->Pindric1->zoom(), 1e-4);
    EXPECT_NEAR(centre(*b->Pindric1).x(), centre(*a->Pindric1).x() + 768, 80);

    // Switching off forgets the registrations and hides the cross-hairs.
    tandrel->trigger();
    EXPECT_EQ(frame->state.gSyncMode, 0);
    EXPECT_FALSE(tandrel->isChecked());
    EXPECT_EQ(a->mTandrelIndex, -1);
    EXPECT_FALSE(b->Pindric1->CrossHairVisible());
}

// A wheel turn as the mouse sends it: to the widget under the pointer, which need not be active.
void turnWheel(QWidget& widget, int delta)
{
    const QPoint at = widget.rect().center();
    QWheelEvent wheel(QPointF(at), QPointF(widget.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
    QCoreApplication::processEvents();
}

TEST_F(ViewSyncTest, AWheelOverTheInactiveWindowZoomsBothWindowsTogether)
{
    makeFrame();
    frame->show();
    ImageWindow* a = openSlide("a.tif", tissueSlide(60, 50));
    ImageWindow* b = openSlide("b.tif", tissueSlide(84, 66));
    ASSERT_TRUE(a && b);
    sideBySide(*frame, a, b, [](ImageWindow& w) { w.Pindric1->setZoom(0.25f); });
    activate(*frame, a);
    QAction* tandrel = frame->menuItem(QStringLiteral("mnuToolsTandrel"));
    ASSERT_TRUE(tandrel && tandrel->isEnabled());
    tandrel->trigger();
    ASSERT_EQ(frame->state.gSyncMode, 2);
    ASSERT_EQ(frame->ActiveForm(), a);

    const float before = b->Pindric1->zoom();
    turnWheel(b->Pindric1->vpViewer(), 120);
    ASSERT_NE(b->Pindric1->zoom(), before);
    // The window turned is the one the other follows.
    EXPECT_EQ(frame->ActiveForm(), b);
    EXPECT_NEAR(a->Pindric1->zoom(), b->Pindric1->zoom(), 1e-4);
}

TEST_F(ViewSyncTest, TandrelZoomsKeepTheFactorTheyHadWhenSwitchedOnAndPositionsFollowTheTissue)
{
    makeFrame();
    frame->show();
    // B is a 7168 x 5632 crop of A taken 512 pixels from its left and 256 from its top, both
    // scanned at 0.25 microns per pixel.
    fixture::SlidePlan whole = tissueSlide(60, 50);
    fixture::SlidePlan crop = tissueSlide(60 - 16, 50 - 8, 7168, 5632);
    whole.description = crop.description = "Scan|MPP = 0.25";
    ImageWindow* a = openSlide("whole.tif", whole);
    ImageWindow* b = openSlide("crop.tif", crop);
    ASSERT_TRUE(a && b);
    // Each shows its whole slide, so their zooms differ by the ratio of their sizes.
    sideBySide(*frame, a, b, [](ImageWindow& w) { w.zoomFit(); });
    ASSERT_GT(b->Pindric1->zoom(), a->Pindric1->zoom() * 1.05f);
    const double factor = double(b->Pindric1->zoom()) / double(a->Pindric1->zoom());
    activate(*frame, a);

    frame->menuItem(QStringLiteral("mnuToolsTandrel"))->trigger();
    ASSERT_EQ(frame->state.gSyncMode, 2);
    ASSERT_EQ(a->mTandrelIndex, 1);
    ASSERT_EQ(b->mTandrelIndex, 2);

    // Zoomed in step by step, as the keyboard does: the crop keeps the factor between the two
    // zooms at the switch and stays centred on the same tissue.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(a->Pindric1, Qt::Key_Plus, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_NEAR(b->Pindric1->zoom(), a->Pindric1->zoom() * factor, 1e-4) << "step " << i;
    }
    frame->mnuPopupPan_Click();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(a->Pindric1, Qt::Key_Right);
    QTest::keyClick(a->Pindric1, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_NEAR(b->Pindric1->zoom(), a->Pindric1->zoom() * factor, 1e-4);
    EXPECT_NEAR(centre(*b->Pindric1).x(), centre(*a->Pindric1).x() - 512, 80);
    EXPECT_NEAR(centre(*b->Pindric1).y(), centre(*a->Pindric1).y() - 256, 80);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ViewSyncTest, ManualAndTandrelExcludeEachOtherAndAFlippedImageIsRefused)
{
    makeFrame();
    frame->show();
    ImageWindow* a = openSlide("a.tif", tissueSlide(60, 50));
    ASSERT_TRUE(a);
    QAction* manual = frame->menuItem(QStringLiteral("mnuToolsManualSync"));
    QAction* tandrel = frame->menuItem(QStringLiteral("mnuToolsTandrel"));
    manual->trigger();
    EXPECT_EQ(frame->state.gSyncMode, 1);
    tandrel->trigger();
    EXPECT_EQ(frame->state.gSyncMode, 2);
    EXPECT_FALSE(manual->isChecked());
    EXPECT_FALSE(frame->toolbarButton(ToolbarId::Clinical, QStringLiteral("Manual Synchronize"))->isChecked());
    manual->trigger();
    EXPECT_EQ(frame->state.gSyncMode, 1);
    EXPECT_FALSE(tandrel->isChecked());
    EXPECT_EQ(a->mTandrelIndex, -1);

    // A flipped image (the rotate window was never opened) refuses Tandrel and keeps manual.
    int32_t flipped = 4;
    a->Pindric1->setTransform(flipped);
    tandrel->trigger();
    EXPECT_EQ(frame->state.gSyncMode, 1);
    EXPECT_FALSE(frame->toolbarButton(ToolbarId::Standard, QStringLiteral("Smart Synchronize"))->isChecked());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("Tandrel is not supported while a flipped image rotation is selected.\r\n\r\n"
                             "Please select one of the first four image rotation buttons on the\r\n"
                             "Rotate Image toolbar before pressing the Tandrel button."));
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuViewRotateWindow"))->isChecked());
}

TEST_F(ViewSyncTest, PluginButtonsAreShownAndTheirClicksReachThePlugin)
{
    const fs::path plugins = env.installDir() / "Plugins";
    fs::create_directories(plugins);
    for (const char* name : {"p1_two", "p2_one", "p4_newer"})
        fs::copy_file(fs::path(WEXMOR_TEST_PLUGIN_DIR) / (std::string(name) + ".so"), plugins / (std::string(name) + ".so"));
    const fs::path log = env.path("calls.log");
    env.setVariable("WEXMOR_TEST_LOG", log.string());
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("5.2.0.0"));

    makeFrame();
    frame->show();
    QCoreApplication::setApplicationVersion(version);
    // The accepted plug-ins' buttons, on both toolbars; the one needing 5.3 adds none.
    for (const char* key : {"A1", "A2", "B1"}) {
        EXPECT_NE(frame->toolbarButton(ToolbarId::Standard, QString::fromLatin1(key)), nullptr) << key;
        EXPECT_NE(frame->toolbarButton(ToolbarId::Clinical, QString::fromLatin1(key)), nullptr) << key;
    }
    EXPECT_EQ(frame->toolbarButton(ToolbarId::Standard, QStringLiteral("D1")), nullptr);
    QAction* a1 = frame->toolbarButton(ToolbarId::Standard, QStringLiteral("A1"));
    ASSERT_TRUE(a1);
    EXPECT_TRUE(a1->isCheckable()); // Style "Check"
    EXPECT_EQ(a1->toolTip(), QStringLiteral("First of A"));

    QWidget* button = frame->Toolbar1->widgetForAction(a1);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();

    frame->close();
    QCoreApplication::processEvents();
    const QStringList calls =
        QString::fromStdString(fixture::readFile(log).value_or("")).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(calls.contains(
        QStringLiteral("p1_two HandleEvent ButtonPressed <PluginXML><ButtonName>A1</ButtonName></PluginXML>")))
        << calls.join(u'\n').toStdString();
    // At the close: "AllSlidesRemoved" to both, then termination last loaded first.
    ASSERT_GE(calls.size(), 4);
    EXPECT_EQ(calls.mid(calls.size() - 4).join(u'|').toStdString(),
              "p1_two HandleEvent AllSlidesRemoved|p2_one HandleEvent AllSlidesRemoved|"
              "p2_one Terminate own-handle|p1_two Terminate own-handle");
}

} // namespace
