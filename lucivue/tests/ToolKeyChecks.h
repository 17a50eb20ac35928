#pragma once
// The tool keys typed in a window of the frame while an extraction's run has disabled the tool
// items: F2 and F4 to F7 still choose their tool, F3 only while the negative pen's item is
// enabled. Shared by the windows that route these keys to the frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QWidget>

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

} // namespace lucivue_test
