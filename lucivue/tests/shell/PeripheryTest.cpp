// The splitter bar, the tool tips and the mouse-wheel forwarding of the shell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>

#include <array>
#include <cmath>
#include <vector>

#include "platform/ui/DialogService.h"
#include "shell/BalloonToolTip.h"
#include "shell/MouseWheelHook.h"
#include "shell/Splitter.h"
#include "testing/QtApp.h"

namespace {

using shell::Splitter;

QWidget* paneWithTag(QWidget* parent, const char* tag)
{
    auto* w = new QLabel(parent);
    if (tag)
        w->setProperty("Tag", QString::fromLatin1(tag));
    return w;
}

class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::qtApp(); }
    ui::ScriptedDialogService dialogs;
};

TEST_F(SplitterTest, PanesByTag)
{
    const struct {
        const char* first;
        const char* second;
        int pane0; // index of the contained control, -1 none
        int pane1;
    } cases[] = {
        {nullptr, nullptr, 0, 1},  // two untagged: in container order
        {"Pane1", nullptr, 1, 0},  // the tagged one is pane 1, the other pane 0
        {"Pane0", "Pane0", 1, -1}, // the last of a tag wins; nothing is left for pane 1
        {"Pane1", "Pane0", 1, 0},
    };
    for (const auto& c : cases) {
        Splitter s(dialogs);
        s.resize(400, 300);
        QWidget* a = paneWithTag(&s, c.first);
        QWidget* b = paneWithTag(&s, c.second);
        s.Layout();
        QWidget* children[2] = {a, b};
        EXPECT_EQ(s.pane0(), c.pane0 < 0 ? nullptr : children[c.pane0]) << (c.first ? c.first : "-");
        EXPECT_EQ(s.pane1(), c.pane1 < 0 ? nullptr : children[c.pane1]) << (c.first ? c.first : "-");
    }
    Splitter one(dialogs);
    QWidget* only = paneWithTag(&one, nullptr);
    one.Layout();
    EXPECT_EQ(one.pane0(), only);
    EXPECT_EQ(one.pane1(), nullptr);
}

TEST_F(SplitterTest, StyleTwoPutsAHorizontalBarAtTheTop)
{
    Splitter s(dialogs);
    s.resize(400, 300);
    QWidget* pane = paneWithTag(&s, nullptr);
    s.setSplitterOrientation(1);
    s.setStyle(Splitter::SinglePaneTop);
    EXPECT_EQ(s.SplitterOrientation(), 0);
    EXPECT_EQ(s.SplitterTop(), 0);
    // Pane 0 lies below the bar.
    EXPECT_EQ(pane->y(), int(std::lround(s.SplitterHeight() / s.twipsPerPixelY())));
    EXPECT_EQ(pane->width(), 400);
}

TEST_F(SplitterTest, RefusedOrientationIsSaidAndKept)
{
    Splitter s(dialogs);
    s.setStyle(Splitter::SinglePaneRight);
    s.setSplitterOrientation(0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("vbuSplitter"));
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith(QStringLiteral("Cannot Set Orientation to Horizontal")));
    EXPECT_EQ(s.SplitterOrientation(), 1);

    Splitter dual(dialogs);
    dual.setSplitterOrientation(0);
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(SplitterTest, ReleaseKeepsTheMinimumFromTheRightEdge)
{
    Splitter s(dialogs);
    s.resize(30, 200); // narrower than twice the minimum
    paneWithTag(&s, nullptr);
    paneWithTag(&s, nullptr);
    s.setSplitterOrientation(1);
    s.show();
    const double W = std::lround(30 * s.twipsPerPixelX());
    QTest::mousePress(s.imgSplitter(), Qt::LeftButton, {}, QPoint(1, 10));
    QTest::mouseMove(s.imgSplitter(), QPoint(20, 10));
    QTest::mouseRelease(s.imgSplitter(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(s.SplitterLeft(), W - s.MinHorizontalSize());
}

TEST_F(SplitterTest, ItsOwnSurfaceRaisesTheMouseEventsAndThePanesAndBarNone)
{
    Splitter s(dialogs);
    s.resize(400, 200);
    QWidget* pane = paneWithTag(&s, nullptr); // pane 0 only: right of the bar is the surface
    s.setSplitterOrientation(1);
    s.setSplitterLeft(3000);
    s.show();
    QStringList heard;
    const auto mouse = [&heard](const char* name) {
        return [&heard, name](int16_t button, int16_t shift, float x, float y) {
            heard << QStringLiteral("%1 %2 %3 %4,%5").arg(QLatin1String(name)).arg(button).arg(shift).arg(x).arg(y);
        };
    };
    QObject::connect(&s, &Splitter::MouseDown, mouse("down"));
    QObject::connect(&s, &Splitter::MouseUp, mouse("up"));
    QObject::connect(&s, &Splitter::Click, [&heard] { heard << QStringLiteral("click"); });
    QObject::connect(&s, &Splitter::DblClick, [&heard] { heard << QStringLiteral("dblclick"); });
    const double tpp = s.twipsPerPixelX();

    QTest::mouseClick(&s, Qt::RightButton, Qt::ShiftModifier, QPoint(300, 100));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("down 2 1 %1,%2").arg(300 * tpp).arg(100 * tpp),
                                  QStringLiteral("up 2 1 %1,%2").arg(300 * tpp).arg(100 * tpp), QStringLiteral("click")}));
    heard.clear();
    // A double click as the window system delivers it: the second press comes as the double click.
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseDClick(&s, Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(300, 100));
    const QString at = QStringLiteral("1 0 %1,%2").arg(300 * tpp).arg(100 * tpp);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("down ") + at, QStringLiteral("up ") + at, QStringLiteral("click"),
                                  QStringLiteral("dblclick"), QStringLiteral("up ") + at}));
    heard.clear();
    for (QWidget* other : {pane, s.imgSplitter()}) {
        QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(heard.isEmpty()) << other->objectName().toStdString() << heard.join(u';').toStdString();
    }
    s.Size(float(300 * tpp), float(150 * tpp));
    EXPECT_EQ(s.size(), QSize(300, 150));
}

TEST_F(SplitterTest, DragMovesTheBarBetweenThePanes)
{
    Splitter s(dialogs);
    s.resize(400, 200);
    QWidget* left = paneWithTag(&s, nullptr);
    QWidget* right = paneWithTag(&s, nullptr);
    s.setSplitterOrientation(1);
    s.setSplitterLeft(3000); // 200 pixels at 15 twips a pixel
    s.show();
    QWidget* bar = s.imgSplitter();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseMove(bar, QPoint(-98, 50));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-98, 50));
    const double tpp = s.twipsPerPixelX();
    EXPECT_NEAR(s.SplitterLeft(), 3000 - 100 * tpp, tpp);
    EXPECT_LT(left->width(), right->width());
}

// A single-pane control moves its own edge: the ghost is drawn in the form's window during the
// drag, clamped to the form and the control, and the release moves the edge to it.
TEST_F(SplitterTest, SinglePaneDragMovesTheControlsEdgeThroughAGhostInTheForm)
{
    struct Case {
        int style;
        QPoint by;      // pixels the mouse moves
        QRect expected; // the control afterwards (pixels of the form); empty: the clamp below
    };
    const QRect start(100, 80, 200, 150);
    const Case cases[] = {
        {Splitter::SinglePaneLeft, {-40, 0}, QRect(QPoint(60, 80), start.bottomRight())},
        {Splitter::SinglePaneRight, {50, 0}, QRect(100, 80, 250, 150)},
        {Splitter::SinglePaneTop, {0, -30}, QRect(QPoint(100, 50), start.bottomRight())},
        {Splitter::SinglePaneBottom, {0, 40}, QRect(100, 80, 200, 190)},
        // Beyond the limits: the left edge stops the minimum short of the right one, the right
        // edge 240 twips inside the form, the top at the form's top, the bottom 480 twips inside.
        {Splitter::SinglePaneLeft, {500, 0}, {}},
        {Splitter::SinglePaneRight, {1000, 0}, {}},
        {Splitter::SinglePaneTop, {0, -1000}, {}},
        {Splitter::SinglePaneBottom, {0, 1000}, {}},
    };
    for (const Case& c : cases) {
        QWidget form;
        form.resize(600, 400);
        Splitter s(dialogs, &form);
        s.setGeometry(start);
        paneWithTag(&s, nullptr);
        s.setStyle(c.style);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const double tx = s.twipsPerPixelX();
        const double ty = s.twipsPerPixelY();
        QWidget* bar = s.imgSplitter();
        const QPoint grip(1, 1);
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        QTest::mouseMove(bar, grip + c.by);
        // The ghost is in the form's window, where it may lie outside the control.
        QWidget* ghost = s.picSplitter();
        EXPECT_EQ(ghost->parentWidget(), &form) << c.style;
        EXPECT_TRUE(ghost->isVisible()) << c.style;
        const bool vertical = c.style == Splitter::SinglePaneLeft || c.style == Splitter::SinglePaneRight;
        const QRect ghostAt = ghost->geometry();
        QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + c.by);

        QRect expected = c.expected;
        if (expected.isEmpty()) {
            const int L = std::lround(start.x() * tx), T = std::lround(start.y() * ty);
            const int CW = std::lround(start.width() * tx);
            const int FW = std::lround(form.frameGeometry().width() * tx);
            const int FH = std::lround(form.frameGeometry().height() * ty);
            expected = start;
            switch (c.style) {
            case Splitter::SinglePaneLeft: expected.setLeft(std::lround((L + CW - s.MinHorizontalSize()) / tx)); break;
            case Splitter::SinglePaneRight: expected.setWidth(std::lround((s.SplitterWidth() + FW - 240 - L) / tx)); break;
            case Splitter::SinglePaneTop: expected.setTop(0); break;
            default: expected.setHeight(std::lround((s.SplitterHeight() + FH - 480 - T) / ty)); break;
            }
            EXPECT_EQ(s.geometry(), expected) << c.style;
        } else {
            // Within a pixel of the mouse (the bar's own 20-twip margin), the opposite edge exact.
            const QRect g = s.geometry();
            EXPECT_NEAR(g.left(), expected.left(), 2) << c.style;
            EXPECT_NEAR(g.top(), expected.top(), 2) << c.style;
            EXPECT_NEAR(g.right(), expected.right(), 2) << c.style;
            EXPECT_NEAR(g.bottom(), expected.bottom(), 2) << c.style;
            if (c.style == Splitter::SinglePaneLeft || c.style == Splitter::SinglePaneTop)
                EXPECT_EQ(g.bottomRight(), start.bottomRight()) << c.style;
            else
                EXPECT_EQ(g.topLeft(), start.topLeft()) << c.style;
        }
        // The ghost stood where the bar now is, and is back in the control, hidden.
        const QPoint barAt = bar->mapTo(&form, QPoint(0, 0));
        if (vertical)
            EXPECT_NEAR(ghostAt.left(), barAt.x(), 2) << c.style;
        else
            EXPECT_NEAR(ghostAt.top(), barAt.y(), 2) << c.style;
        EXPECT_EQ(ghost->parentWidget(), &s) << c.style;
        EXPECT_FALSE(ghost->isVisible()) << c.style;
    }
}

// The ghost lent to the form and given back is no control placed in the splitter: the press
// lays nothing out and leaves the ghost where the bar is; the release lays out once, after the
// resize that raised Resize before and after its own layout.
TEST_F(SplitterTest, ASinglePaneDragLaysOutOnlyAtItsEnd)
{
    QWidget form;
    form.resize(600, 400);
    Splitter s(dialogs, &form);
    s.setGeometry(100, 80, 200, 150);
    paneWithTag(&s, nullptr);
    s.setStyle(Splitter::SinglePaneLeft);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(20);
    int resizes = 0;
    QObject::connect(&s, &Splitter::Resize, [&resizes] { ++resizes; });
    QWidget* bar = s.imgSplitter();
    const QPoint barAt = bar->mapTo(&form, QPoint(0, 0));

    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::qWait(20);
    EXPECT_EQ(resizes, 0);
    ASSERT_EQ(s.picSplitter()->parentWidget(), &form);
    EXPECT_NEAR(s.picSplitter()->x(), barAt.x(), 2);
    EXPECT_EQ(s.picSplitter()->y(), barAt.y());

    QTest::mouseMove(bar, QPoint(-39, 1));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-39, 1));
    QTest::qWait(20);
    EXPECT_EQ(resizes, 3);
    EXPECT_NEAR(s.x(), 60, 2);
}

TEST_F(SplitterTest, WhereTheBarsMouseAreaReachesIntoAPaneThePaneTakesTheMouse)
{
    Splitter s(dialogs);
    s.resize(400, 200);
    paneWithTag(&s, nullptr);
    QWidget* right = paneWithTag(&s, nullptr);
    s.setSplitterOrientation(1);
    s.setSplitterLeft(3000);
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    const QRect bar = s.imgSplitter()->geometry();
    ASSERT_TRUE(bar.intersects(right->geometry()));
    const QPoint overPane(right->x(), 100);
    ASSERT_TRUE(bar.contains(overPane));
    EXPECT_EQ(s.childAt(overPane), right);

    // Pressed through the window, as the user presses.
    QTest::mousePress(s.windowHandle(), Qt::LeftButton, {}, overPane);
    EXPECT_FALSE(s.picSplitter()->isVisible());
    QTest::mouseRelease(s.windowHandle(), Qt::LeftButton, {}, overPane);
    EXPECT_EQ(s.SplitterLeft(), 3000);
    // Over the bar itself the drag starts.
    const QPoint overBar(bar.center().x() - 1, 100);
    QTest::mousePress(s.windowHandle(), Qt::LeftButton, {}, overBar);
    EXPECT_TRUE(s.picSplitter()->isVisible());
    QTest::mouseRelease(s.windowHandle(), Qt::LeftButton, {}, overBar);
}

TEST_F(SplitterTest, ABorderKeepsThePanesInside)
{
    Splitter s(dialogs);
    s.resize(400, 200);
    QWidget* left = paneWithTag(&s, nullptr);
    s.setSplitterOrientation(1);
    s.setSplitterLeft(3000);
    EXPECT_EQ(s.BorderStyle(), 0);
    EXPECT_EQ(left->pos(), QPoint(0, 0));
    s.setBorderStyle(1);
    EXPECT_EQ(s.BorderStyle(), 1);
    ASSERT_GT(s.frameWidth(), 0);
    EXPECT_EQ(left->pos(), s.contentsRect().topLeft());
    EXPECT_EQ(left->height(), s.contentsRect().height());
    s.setBorderStyle(0);
    EXPECT_EQ(s.frameWidth(), 0);
    EXPECT_EQ(left->pos(), QPoint(0, 0));
}

// ---- Tool tips ----

TEST(ToolTips, TextTitleAndColours)
{
    fixture::qtApp();
    QWidget parent;
    parent.resize(200, 100);
    shell::cBalloonToolTip tip;
    tip.setTipText(QStringLiteral("first"));
    tip.PopupOnDemand = true;
    tip.CreateToolTip(&parent);
    EXPECT_EQ(tip.shownText(), QStringLiteral("first"));
    // Set on an existing tip, the text changes at once.
    tip.setTipText(QStringLiteral("second"));
    EXPECT_EQ(tip.shownText(), QStringLiteral("second"));
    // A title while the icon is 0 is not shown until the next creation.
    tip.setTitle(QStringLiteral("Notice"));
    EXPECT_TRUE(tip.shownTitle().isEmpty());
    EXPECT_FALSE(tip.iconShown());
    tip.setIcon(1);
    EXPECT_EQ(tip.shownTitle(), QStringLiteral("Notice"));
    EXPECT_TRUE(tip.iconShown());
    tip.setForeColor(0);
    EXPECT_EQ(tip.tipWindow()->palette().color(QPalette::WindowText), QColor(Qt::black));
    tip.Show(10, 10);
    EXPECT_TRUE(tip.tipWindow()->isVisible());
    // One tip window per object; Destroy may be repeated.
    QWidget* first = tip.tipWindow();
    tip.CreateToolTip(&parent);
    EXPECT_NE(tip.tipWindow(), first);
    tip.Destroy();
    tip.Destroy();
    EXPECT_EQ(tip.tipWindow(), nullptr);
}

TEST(ToolTips, FactoryGivesTheControlItsText)
{
    fixture::qtApp();
    QLabel target;
    shell::ToolTipFactory factory;
    factory.AssignToolTip(&target, QStringLiteral("a.tif\nLabel picture"));
    ASSERT_TRUE(shell::ToolTipFactory::tipOf(&target));
    EXPECT_EQ(shell::ToolTipFactory::tipOf(&target)->textLabel()->text(), QStringLiteral("a.tif\nLabel picture"));
    // A CR LF is one line break; a second text replaces the control's tip.
    factory.AssignToolTip(&target, QStringLiteral("File=a.tif\r\n  Scan"));
    EXPECT_EQ(target.findChildren<shell::TipWindow*>().size(), 1);
    const shell::TipWindow* tip = shell::ToolTipFactory::tipOf(&target);
    EXPECT_EQ(tip->textLabel()->text(), QStringLiteral("File=a.tif\n  Scan"));
    EXPECT_TRUE(tip->isBalloon());
    EXPECT_EQ(tip->palette().color(QPalette::Window), QColor(0xff, 0xff, 0xc0));
    EXPECT_TRUE(target.toolTip().isEmpty()); // no second tip of the toolkit's own
}

// The mouse moves over a control through its window, as the user moves it.
void moveOver(QWidget* widget, const QPoint& at)
{
    QTest::mouseMove(widget->window()->windowHandle(), widget->mapTo(widget->window(), at));
}

TEST(ToolTips, AFactoryTipPopsUpCentredBelowTheControlWrappedAt80Pixels)
{
    fixture::qtApp();
    QWidget form;
    form.resize(400, 300);
    auto* target = new QLabel(QStringLiteral("slide"), &form);
    target->setGeometry(50, 40, 120, 60);
    shell::ToolTipFactory factory;
    factory.AssignToolTip(target, QStringLiteral("The label picture of the slide in tray two\nImage Id: 7f3a"));
    // Resized later, the control keeps the tip's area of the moment the tip was given.
    target->resize(240, 60);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Another window is the active one: the tip shows all the same.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(target->isActiveWindow());
    shell::TipWindow* tip = shell::ToolTipFactory::tipOf(target);
    ASSERT_TRUE(tip);

    moveOver(target, QPoint(200, 30)); // outside the area the tip was given for
    QTest::qWait(700);
    EXPECT_FALSE(tip->isVisible());
    moveOver(target, QPoint(10, 30));
    QTest::qWait(150);
    moveOver(target, QPoint(12, 31));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 60000));
    EXPECT_LE(tip->textLabel()->width(), 80);
    EXPECT_GT(tip->textLabel()->height(), 3 * tip->textLabel()->fontMetrics().height());
    // Centred below the area, with its stem at the middle.
    const QPoint below = target->mapToGlobal(QPoint(60, 60));
    EXPECT_NEAR(tip->geometry().center().x(), below.x(), 1);
    EXPECT_EQ(tip->y(), below.y());
    // Gone when the mouse leaves the area.
    moveOver(target, QPoint(200, 30));
    EXPECT_FALSE(tip->isVisible());
}

TEST(ToolTips, ATipOfItsOwnComesWhenTheMouseRestsAndOnlyOverTheActiveWindow)
{
    fixture::qtApp();
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    shell::cBalloonToolTip tip;
    tip.Style = 1;
    tip.DelayTime = 300;
    tip.setTipText(QStringLiteral("Resting"));
    tip.CreateToolTip(&parent);
    ASSERT_TRUE(tip.tipWindow()->isBalloon());
    // Moving on keeps it away: moves half the delay apart, the first a whole delay before the
    // last look. A loaded machine may stretch a gap; a tip that came before any gap reached the
    // delay came without the mouse resting. Resting brings it at the pointer, not at the
    // parent's corner.
    QElapsedTimer sinceMove;
    bool restedOnce = false;
    for (int x = 40; x <= 160; x += 40) {
        moveOver(&parent, QPoint(x, 50));
        sinceMove.start();
        QTest::qWait(tip.DelayTime / 2);
        const bool shown = tip.tipWindow()->isVisible();
        restedOnce = restedOnce || sinceMove.elapsed() >= tip.DelayTime;
        if (!restedOnce) {
            EXPECT_FALSE(shown) << x;
        }
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return tip.tipWindow()->isVisible(); }, 60000));
    const QPoint pointer = parent.mapToGlobal(QPoint(160, 50));
    EXPECT_LE((tip.tipWindow()->pos() + QPoint(16, 0) - pointer).manhattanLength(), 2);

    // Moving on over the window keeps it; leaving the window takes it down.
    moveOver(&parent, QPoint(250, 150));
    EXPECT_TRUE(tip.tipWindow()->isVisible());
    QTest::mouseMove(parent.windowHandle(), QPoint(-10, -10));
    EXPECT_FALSE(tip.tipWindow()->isVisible());

    // Over a window that is not active it stays away.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    moveOver(&parent, QPoint(100, 100));
    QTest::qWait(600);
    EXPECT_FALSE(tip.tipWindow()->isVisible());

    // Style 0 is a rectangle.
    tip.Style = 0;
    tip.CreateToolTip(&parent);
    EXPECT_FALSE(tip.tipWindow()->isBalloon());
}

// ---- Wheel ----

class RecordingTarget : public shell::MouseWheelTarget {
public:
    void MouseWheel(int32_t& keys, int32_t& rotation, int32_t& x, int32_t& y) override
    {
        calls.push_back({keys, rotation, x, y});
    }
    std::vector<std::array<int32_t, 4>> calls;
};

class WheelWindow : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
};

TEST(MouseWheelForwarding, ANotchTowardsTheUserIsForwardedAndStillHandled)
{
    fixture::qtApp();
    WheelWindow window;
    window.resize(100, 100);
    RecordingTarget target;
    shell::HookMouseWheel(&window, &target);
    QWheelEvent notch(QPointF(5, 5), QPointF(105, 205), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &notch);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0][0], 8); // Ctrl held
    EXPECT_EQ(target.calls[0][1], -120);
    EXPECT_EQ(target.calls[0][2], 105);
    EXPECT_EQ(target.calls[0][3], 205);
    EXPECT_EQ(window.wheels, 1);

    // Other events pass untouched; after unhooking nothing is forwarded.
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    shell::UnhookMouseWheel();
    EXPECT_EQ(shell::HookedMouseWheelWindow(), nullptr);
    QApplication::sendEvent(&window, &notch);
    EXPECT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(window.wheels, 2);
}

TEST(MouseWheelForwarding, TheKeyStateCarriesEveryButtonAndKeyOfTheMessage)
{
    fixture::qtApp();
    WheelWindow window;
    window.resize(100, 100);
    RecordingTarget target;
    shell::HookMouseWheel(&window, &target);
    const struct {
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        int32_t keys;
    } cases[] = {
        {Qt::LeftButton, Qt::NoModifier, 0x1},
        {Qt::RightButton, Qt::ShiftModifier, 0x2 | 0x4},
        {Qt::MiddleButton, Qt::ControlModifier, 0x10 | 0x8},
        {Qt::BackButton, Qt::NoModifier, 0x20},
        {Qt::ForwardButton, Qt::NoModifier, 0x40},
        {Qt::BackButton | Qt::ForwardButton | Qt::LeftButton, Qt::NoModifier, 0x61},
    };
    for (const auto& c : cases) {
        target.calls.clear();
        QWheelEvent notch(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), c.buttons, c.modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&window, &notch);
        ASSERT_EQ(target.calls.size(), 1u);
        EXPECT_EQ(target.calls[0][0], c.keys) << int(c.buttons);
        EXPECT_EQ(target.calls[0][1], 120);
    }
    shell::UnhookMouseWheel();
}

} // namespace
