// The live scanner's three-button question box: its answer for each way of closing, the
// captions a caller gives, and the busy count held while it is open.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "platform/ui/DialogService.h"
#include "remote/RevisitMsgBox.h"
#include "shell/ShellState.h"
#include "testing/QtApp.h"

namespace {

struct Closing {
    const char* name;
    std::function<void(remote::RevisitMsgBoxForm&)> close;
    int16_t expected;
};

class RevisitMsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::qtApp(); }

    shell::ShellState state;
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService scope{dialogs};
};

TEST_F(RevisitMsgBoxTest, EachWayOfClosingGivesItsAnswerAndLowersTheBusyCount)
{
    const Closing closings[] = {
        {"Scan", [](remote::RevisitMsgBoxForm& b) { QTest::mouseClick(b.YesButton, Qt::LeftButton); }, 6},
        {"Open", [](remote::RevisitMsgBoxForm& b) { QTest::mouseClick(b.NoButton, Qt::LeftButton); }, 7},
        {"Cancel", [](remote::RevisitMsgBoxForm& b) { QTest::mouseClick(b.CancelButton, Qt::LeftButton); }, 2},
        {"close box", [](remote::RevisitMsgBoxForm& b) { b.close(); }, 2},
        {"Esc", [](remote::RevisitMsgBoxForm& b) { QTest::keyClick(&b, Qt::Key_Escape); }, 2},
    };
    for (const Closing& c : closings) {
        SCOPED_TRACE(c.name);
        int busyInside = -1;
        QString text, first, second, cancel, caption;
        dialogs.queueDialog([&](QDialog& dialog) {
            auto& box = dynamic_cast<remote::RevisitMsgBoxForm&>(dialog);
            busyInside = state.BusyCount;
            text = box.Text->text();
            first = box.YesButton->text();
            second = box.NoButton->text();
            cancel = box.CancelButton->text();
            caption = box.windowTitle();
            c.close(box);
        });
        const int16_t answer = remote::RevisitMsgBox(nullptr, QStringLiteral("Rescan or open?"), QStringLiteral("Scan"),
                                                     QStringLiteral("Open"), QString(), state);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(busyInside, 1);
        EXPECT_EQ(state.BusyCount, 0);
        EXPECT_EQ(text, QStringLiteral("Rescan or open?"));
        EXPECT_EQ(first, QStringLiteral("Scan"));
        EXPECT_EQ(second, QStringLiteral("Open"));
        EXPECT_EQ(cancel, QStringLiteral("Cancel")); // an empty caption keeps the design's
        EXPECT_EQ(caption, QStringLiteral("Lucivue"));
    }
}

// Keys as a user presses them: Enter answers with the button that has the focus (the first at
// opening), Tab moves along the buttons left to right, Esc cancels.
TEST_F(RevisitMsgBoxTest, EnterPressesTheFocusedButton)
{
    struct Keys {
        int tabs;
        Qt::Key last;
        int16_t expected;
    };
    for (const Keys& k : {Keys{0, Qt::Key_Return, 6}, Keys{1, Qt::Key_Return, 7}, Keys{2, Qt::Key_Return, 2},
                          Keys{3, Qt::Key_Enter, 6}, Keys{1, Qt::Key_Escape, 2}}) {
        SCOPED_TRACE(k.tabs);
        dialogs.queueDialog([&](QDialog& dialog) {
            QApplication::setActiveWindow(&dialog);
            auto& box = dynamic_cast<remote::RevisitMsgBoxForm&>(dialog);
            EXPECT_EQ(QApplication::focusWidget(), box.YesButton);
            for (int i = 0; i < k.tabs; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), k.last);
        });
        EXPECT_EQ(remote::RevisitMsgBox(nullptr, QStringLiteral("Rescan or open?"), QStringLiteral("Scan"),
                                        QStringLiteral("Open"), QString(), state),
                  k.expected);
        EXPECT_EQ(state.BusyCount, 0);
    }
}

TEST_F(RevisitMsgBoxTest, ABoxNeverAnsweredCountsAsCancelAndGivesTheCountBack)
{
    // The scripted service rejects a dialog it has no handler for, as the close box would.
    state.BusyCount = 3; // an opening in progress keeps its own share
    EXPECT_EQ(remote::RevisitMsgBox(nullptr, QStringLiteral("?"), {}, {}, {}, state), 2);
    EXPECT_EQ(state.BusyCount, 3);
    {
        remote::RevisitMsgBoxForm box(state);
        EXPECT_EQ(state.BusyCount, 4);
        EXPECT_EQ(box.ButtonPressed, 2);
        EXPECT_EQ(box.objectName(), QStringLiteral("frmRevisitMsgBox"));
    }
    EXPECT_EQ(state.BusyCount, 3);
}

} // namespace
