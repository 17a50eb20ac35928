#pragma once
// Keys typed in a tool window of the frame that belong to the image window, shared by the
// windows that pass them on: the tool keys while an extraction's run has disabled the tool
// items (F2 and F4 to F7 still choose their tool, F3 only while the negative pen's item is
// enabled), and Ctrl with a digit, after which the image window has the keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <QWidget>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"

namespace lucivue_test {

// Types each key on `typedOn` (in the active window `active`) and checks the tool of `control`.
inline void expectToolKeysWhileTheToolItemsAreDisabled(mainframe::MainFrame& frame, pindral::CPindric& control,
                                                        QWidget* active, QWidget* typedOn)
{
    frame.menuItem(QStringLiteral("mnuPopupPan"))->trigger();
    frame.EnableTools(false);
    QAction* negativePen = frame.menuItem(QStringLiteral("mnuPopupNegativePen"));
    ASSERT_NE(negativePen, nullptr);
    QApplication::setActiveWindow(active);
    QCoreApplication::processEvents();

    const struct {
        Qt::Key key;
        pindral::EnumNavModes mode;
        bool negativePenEnabled;
    } cases[] = {
        {Qt::Key_F2, pindral::nmPen, false},       {Qt::Key_F4, pindral::nmRuler, false},
        {Qt::Key_F5, pindral::nmRectangle, false}, {Qt::Key_F6, pindral::nmEllipse, false},
        {Qt::Key_F7, pindral::nmArrow, false},
        {Qt::Key_F3, pindral::nmArrow, false}, // refused: the arrow stays
        {Qt::Key_F3, pindral::nmNegativePen, true},
    };
    for (const auto& c : cases) {
        negativePen->setEnabled(c.negativePenEnabled);
        ASSERT_FALSE(frame.menuItem(QStringLiteral("mnuPopupPen"))->isEnabled());
        typedOn->setFocus();
        QTest::keyClick(typedOn, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(control.NavigationMode(), c.mode) << int(c.key) << " " << c.negativePenEnabled;
    }
}

// Ctrl+3 typed on `typedOn` in the tool window `tool`, the active window: the image window
// zooms and takes the keys, in the frame that becomes the active window, so that a Right arrow
// typed next, delivered to whatever then has the focus, pans its view.
inline void expectCtrlDigitHandsTheKeysToTheImageWindow(mainframe::MainFrame& frame, imagewindow::ImageWindow& image,
                                                         QWidget* tool, QWidget* typedOn)
{
    constexpr int kWaitMs = 60000;
    pindral::CPindric& control = image.control();
    // The start-up box takes the first key typed in the frame while it shows.
    ASSERT_TRUE(QTest::qWaitFor([&frame] { return frame.startupSplash.isNull(); }, kWaitMs));
    // Small enough that the slide at the preset's 25 % is wider than the view.
    image.subWindow()->resize(300, 240);
    QCoreApplication::processEvents();
    control.setZoom(1.0f);
    tool->activateWindow();
    // (A tool window counts as active with its frame: the application's active window is the one.)
    ASSERT_TRUE(QTest::qWaitFor([tool] { return QApplication::activeWindow() == tool; }, kWaitMs));
    typedOn->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), typedOn)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus") << " in "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "no window");

    QTest::keyClick(typedOn, Qt::Key_3, Qt::ControlModifier);
    QCoreApplication::processEvents(); // the keystroke passed on
    // The window system tells of the activation in its own time.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activeWindow() == &frame && control.isAncestorOf(QApplication::focusWidget()); },
        kWaitMs))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "no active window");
    EXPECT_FLOAT_EQ(control.zoom(), 0.25f);

    bool centred = false;
    int32_t x = 0, y = 0;
    control.SetView(x, y, centred);
    const int32_t before = control.viewX();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_GT(control.viewX(), before);
}

} // namespace lucivue_test
