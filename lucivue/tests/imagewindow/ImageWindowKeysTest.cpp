// The keyboard on a real image window of a shown main frame: a click in the view gives the view
// the focus, and from then on real key events, delivered to whatever has the focus, pan, page,
// zoom and delete as the navigation control's keys say.
#include <cstdlib>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "mainframe/FilmStrip.h"
#include "tests/FrameFixture.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using imagewindow::ImageWindow;

struct View {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float zoom = 0;
};

View viewOf(const pindral::CPindric& c)
{
    return {c.viewX(), c.viewY(), c.ViewWidth(), c.ViewHeight(), c.zoom()};
}

int regionCount(const pindral::CPindric& c)
{
    const auto layers = c.annotations();
    int n = 0;
    for (int32_t i = 1; layers && i <= layers->Count(); ++i)
        if (const auto layer = layers->Item(i).value)
            n += layer->Regions() ? layer->Regions()->Count() : 0;
    return n;
}

// A key as the keyboard sends it: to the window system's focus window, which hands it to the
// focused widget.
void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    QCoreApplication::processEvents();
}

class ImageWindowKeysTest : public fixture::FrameTest {
protected:
    ImageWindow* openShown()
    {
        makeFrame();
        frame->resize(1200, 900);
        frame->show();
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        fixture::SlidePlan plan;
        plan.width = 8192;
        plan.height = 6144;
        plan.levels = 4;
        plan.compression = fixture::TiffCompression::Lzw;
        ImageWindow* window = openSlide("keys.tif", plan);
        if (!window)
            return nullptr;
        frame->mdiArea()->setActiveSubWindow(window->subWindow());
        window->Pindric1->setZoom(0.25f);
        bool centred = true;
        int32_t x = 4096, y = 3072;
        window->Pindric1->SetView(x, y, centred);
        fixture::settleView(*window->Pindric1);
        return window;
    }
};

TEST_F(ImageWindowKeysTest, AClickInTheViewGivesTheKeysToTheView)
{
    ImageWindow* window = openShown();
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = *window->Pindric1;
    QWidget* viewer = &control.vpViewer();
    frame->menuItem(QStringLiteral("mnuPopupPan"))->trigger();

    // Something else of the frame holds the focus until the user clicks the slide.
    frame->setFocus();
    QTest::mouseClick(viewer, Qt::LeftButton, {}, viewer->rect().center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(control.isAncestorOf(QApplication::focusWidget()))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool(const View& before, const View& after)> moved;
    };
    const auto step = [](int32_t extent) { return 4 * extent / 150; }; // ScrollSpeed 4
    const Case cases[] = {
        {"Right", Qt::Key_Right, Qt::NoModifier,
         [&](const View& b, const View& a) { return a.x == b.x + step(b.width) && a.y == b.y; }},
        {"Left", Qt::Key_Left, Qt::NoModifier,
         [&](const View& b, const View& a) { return a.x == b.x - step(b.width) && a.y == b.y; }},
        {"Down", Qt::Key_Down, Qt::NoModifier,
         [&](const View& b, const View& a) { return a.y == b.y + step(b.height) && a.x == b.x; }},
        {"Up", Qt::Key_Up, Qt::NoModifier,
         [&](const View& b, const View& a) { return a.y == b.y - step(b.height) && a.x == b.x; }},
        // About a view's height (where the view may then lie is the viewport's rule).
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier,
         [](const View& b, const View& a) { return std::abs(a.y - b.y - b.height) < b.height / 4 && a.x == b.x; }},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier,
         [](const View& b, const View& a) { return std::abs(b.y - a.y - b.height) < b.height / 4 && a.x == b.x; }},
        {"Ctrl+Plus", Qt::Key_Plus, Qt::ControlModifier, [](const View& b, const View& a) { return a.zoom > b.zoom; }},
        {"Ctrl+Minus", Qt::Key_Minus, Qt::ControlModifier,
         [](const View& b, const View& a) { return a.zoom < b.zoom; }},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, [](const View&, const View& a) { return a.y == 0; }},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier,
         [](const View& b, const View& a) { return a.y > b.y && a.x == b.x; }},
    };
    for (const Case& c : cases) {
        const View before = viewOf(control);
        typeKey(c.key, c.modifiers);
        const View after = viewOf(control);
        EXPECT_TRUE(c.moved(before, after)) << c.name << ": " << before.x << "," << before.y << " zoom " << before.zoom
                                            << " size " << before.width << "x" << before.height << " -> " << after.x << "," << after.y
                                            << " zoom " << after.zoom;
        // The view keeps the focus for the next key.
        EXPECT_TRUE(control.isAncestorOf(QApplication::focusWidget())) << c.name;
    }

    // A rectangle drawn with the mouse, then Delete removes it once the user agrees.
    frame->menuItem(QStringLiteral("mnuPopupRectangle"))->trigger();
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(100, 100));
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(viewer, QPoint(100 + 15 * i, 100 + 10 * i));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(190, 160));
    QCoreApplication::processEvents();
    ASSERT_EQ(regionCount(control), 1);
    dialogs.queueAnswer(ui::MsgResult::Yes);
    typeKey(Qt::Key_Delete);
    EXPECT_EQ(regionCount(control), 0);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.messages().back().text.startsWith(QStringLiteral("Are you sure")))
        << dialogs.messages().back().text.toStdString();
}

// The film strip picks the image the tools act on: a tool key pressed while the strip has the
// focus selects the tool as it does in the image's window, and the window takes the focus back.
TEST_F(ImageWindowKeysTest, ToolKeysActWhileTheFilmStripHasTheFocus)
{
    ImageWindow* window = openShown();
    ASSERT_NE(window, nullptr);
    auto* strip = dynamic_cast<mainframe::FilmStrip*>(&frame->filmStrip());
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->itemCount(), 1);
    const struct {
        Qt::Key key;
        const char* tool;
    } keys[] = {{Qt::Key_F5, "mnuPopupRectangle"}, {Qt::Key_F6, "mnuPopupEllipse"}, {Qt::Key_F2, "mnuPopupPen"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.tool);
        QTest::mouseClick(strip->tile(1), Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_TRUE(strip->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == strip)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        typeKey(k.key);
        QAction* item = frame->menuItem(QString::fromLatin1(k.tool));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isChecked());
        EXPECT_TRUE(window->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == window);
    }
}

// A click on another slide's tile makes that slide the one the tools act on: the tool keys then
// choose their tool for it, and a drag in its view draws, as after a click on the active tile.
TEST_F(ImageWindowKeysTest, ToolKeysActOnTheSlideChosenOnTheFilmStrip)
{
    ImageWindow* first = openShown();
    ASSERT_NE(first, nullptr);
    fixture::SlidePlan plan;
    plan.width = 4096;
    plan.height = 3072;
    plan.compression = fixture::TiffCompression::Lzw;
    ImageWindow* second = openSlide("second.tif", plan);
    ASSERT_NE(second, nullptr);
    fixture::settleView(*second->Pindric1);
    auto* strip = dynamic_cast<mainframe::FilmStrip*>(&frame->filmStrip());
    ASSERT_TRUE(strip && strip->itemCount() == 2);

    const struct {
        Qt::Key key;
        const char* tool;
        pindral::EnumNavModes mode;
    } keys[] = {{Qt::Key_F5, "mnuPopupRectangle", pindral::nmRectangle},
                {Qt::Key_F6, "mnuPopupEllipse", pindral::nmEllipse},
                {Qt::Key_F5, "mnuPopupRectangle", pindral::nmRectangle}};
    int tileIndex = 1;
    for (const auto& k : keys) {
        SCOPED_TRACE(std::string(k.tool) + " after the click on tile " + std::to_string(tileIndex));
        frame->menuItem(QStringLiteral("mnuPopupPan"))->trigger();
        QTest::mouseClick(strip->tile(tileIndex), Qt::LeftButton);
        QCoreApplication::processEvents();
        ImageWindow* chosen = tileIndex == 1 ? first : second;
        ASSERT_EQ(frame->ActiveForm(), chosen);
        typeKey(k.key);
        EXPECT_TRUE(frame->menuItem(QString::fromLatin1(k.tool))->isChecked());
        EXPECT_EQ(chosen->Pindric1->NavigationMode(), k.mode);
        EXPECT_TRUE(chosen->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == chosen)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");

        // The drag draws the tool's shape in the chosen slide; its view stays where it was.
        QWidget* viewer = &chosen->Pindric1->vpViewer();
        const int regionsBefore = regionCount(*chosen->Pindric1);
        const View before = viewOf(*chosen->Pindric1);
        QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(100, 100));
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(viewer, QPoint(100 + 15 * i, 100 + 10 * i));
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(190, 160));
        QCoreApplication::processEvents();
        EXPECT_EQ(regionCount(*chosen->Pindric1), regionsBefore + 1);
        EXPECT_EQ(viewOf(*chosen->Pindric1).x, before.x);
        EXPECT_EQ(viewOf(*chosen->Pindric1).y, before.y);
        tileIndex = 3 - tileIndex;
    }
}

// An extraction's run disables the tool items; the tool keys still choose their tool then, all
// but F3, whose negative pen still asks its own item. After each key the window has the focus again.
TEST_F(ImageWindowKeysTest, ToolKeysChooseTheirToolAlsoWhileTheToolItemsAreDisabled)
{
    ImageWindow* window = openShown();
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = *window->Pindric1;
    QWidget* viewer = &control.vpViewer();
    frame->menuItem(QStringLiteral("mnuPopupPan"))->trigger();
    QTest::mouseClick(viewer, Qt::LeftButton, {}, viewer->rect().center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(control.isAncestorOf(QApplication::focusWidget()));
    frame->EnableTools(false);

    struct Case {
        Qt::Key key;
        const char* item; // the item checked after the key
        pindral::EnumNavModes mode;
        const char* status;
        bool negativePenEnabled = false; // the negative pen's item follows the layers, not the run
    };
    const Case cases[] = {
        {Qt::Key_F2, "mnuPopupPen", pindral::nmPen, "PEN"},
        {Qt::Key_F4, "mnuPopupRuler", pindral::nmRuler, "RULER"},
        {Qt::Key_F5, "mnuPopupRectangle", pindral::nmRectangle, "RECTANGLE"},
        {Qt::Key_F6, "mnuPopupEllipse", pindral::nmEllipse, "ELLIPSE"},
        {Qt::Key_F7, "mnuPopupArrow", pindral::nmArrow, "ARROW"},
        // The negative pen's item is disabled: the arrow stays.
        {Qt::Key_F3, "mnuPopupArrow", pindral::nmArrow, "ARROW"},
        {Qt::Key_F3, "mnuPopupNegativePen", pindral::nmNegativePen, "NEGATIVE PEN", true},
    };
    QAction* negativePen = frame->menuItem(QStringLiteral("mnuPopupNegativePen"));
    ASSERT_NE(negativePen, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QAction* item = frame->menuItem(QString::fromLatin1(c.item));
        ASSERT_NE(item, nullptr);
        negativePen->setEnabled(c.negativePenEnabled);
        ASSERT_EQ(item->isEnabled(), c.negativePenEnabled);
        typeKey(c.key);
        EXPECT_EQ(control.NavigationMode(), c.mode);
        EXPECT_TRUE(item->isChecked());
        EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuPopupPan"))->isChecked());
        EXPECT_EQ(frame->statusPanelText(6), QString::fromLatin1(c.status));
        EXPECT_TRUE(window->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == window);
    }
}

} // namespace
