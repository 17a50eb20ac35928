// The go-to dialog: its text from the image size, what the coordinate boxes accept, the
// correction of positions beyond the image, and the moves of the active image window's view.
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "imagewindow/GoToWindow.h"
#include "shell/ShellImageWindows.h"
#include "tests/FrameFixture.h"

namespace {

using imagewindow::GoToWindow;

// Drives the go-to dialog through the frame's own menu item and compares what it does to the
// active image window. A test opens a slide, then hands runGoTo a handler that works the controls
// while the dialog is up; results are copied into locals of the test and mostly checked after the
// dialog has gone. View moves are read back from the control's position and its viewHistory. One
// plain test beside the fixture checks how shell::GetFileName cuts a path.
class GoToWindowTest : public fixture::FrameTest {
protected:
    // A frame with one slide of 4096 x 3072, larger than its view.
    imagewindow::ImageWindow* openLargeSlide()
    {
        lockMissingCommands = false;
        makeFrame();
        fixture::SlidePlan plan;
        plan.width = 4096;
        plan.height = 3072;
        plan.levels = 3;
        imagewindow::ImageWindow* window = openSlide("goto.tif", plan);
        if (window) {
            // The frame is much smaller than the slide at zoom 1, so the view has room to move in
            // both directions.
            frame->resize(900, 700);
            window->setZoom(1.0f);
        }
        return window;
    }

    // Runs Image > Go To... with `handler` acting while the dialog is shown.
    void runGoTo(const std::function<void(GoToWindow&)>& handler)
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuImageGoto"));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        // The handler is queued before the trigger, because the dialog runs inside trigger(). It
        // is captured by reference, which holds as long as it runs before runGoTo returns. A
        // failed ASSERT above leaves only this helper: the test goes on with its locals as they
        // were initialised.
        dialogs.queueDialog([&handler](QDialog& dialog) { handler(dynamic_cast<GoToWindow&>(dialog)); });
        item->trigger();
    }
};

TEST_F(GoToWindowTest, InstructionsNameTheImageSize)
{
    imagewindow::ImageWindow* window = openLargeSlide();
    ASSERT_NE(window, nullptr);
    QString text;
    QString objectName;
    QSize shown;
    QSize needed;
    runGoTo([&](GoToWindow& dialog) {
        text = dialog.lblInstructions->text();
        objectName = dialog.objectName();
        // The label sizes itself to its text, so none of its three lines is cut.
        shown = dialog.lblInstructions->size();
        needed = dialog.lblInstructions->sizeHint();
    });
    EXPECT_GE(shown.height(), needed.height());
    EXPECT_GE(shown.width(), needed.width());
    EXPECT_EQ(dialogs.dialogsShown(), std::vector<QString>{QStringLiteral("GoTo")});
    EXPECT_EQ(objectName, QStringLiteral("frmGoTo"));
    EXPECT_EQ(text, QStringLiteral("Enter the X and Y coordinates below.\r\n\r\nThe current image is 4096 x 3072."));
}

TEST_F(GoToWindowTest, CornerAndCentreMovesEachAddOneHistoryEntry)
{
    imagewindow::ImageWindow* window = openLargeSlide();
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = *window->Pindric1;
    const size_t historyBefore = control.viewHistory.size();

    struct Move {
        QString x;
        QString y;
        // Index into cmdGoTo: 1 puts the point at the corner of the view, 0 at its centre.
        int button;
    };
    std::vector<std::array<int32_t, 2>> views;
    std::vector<size_t> history;
    std::vector<QString> statusTexts;
    runGoTo([&](GoToWindow& dialog) {
        // The first two moves name the same point, so their difference is the half view that the
        // last move is checked against.
        for (const Move& move : {Move{"2000", "1500", 1}, Move{"2000", "1500", 0}, Move{"0", "0", 1},
                                 Move{"3000", "2000", 0}}) {
            dialog.txtXCoord->setText(move.x);
            dialog.txtYCoord->setText(move.y);
            dialog.cmdGoTo[size_t(move.button)]->click();
            views.push_back({control.viewX(), control.viewY()});
            history.push_back(control.viewHistory.size());
            statusTexts.push_back(frame->statusPanelText(2));
        }
        EXPECT_TRUE(dialog.isVisible()); // the dialog stays open between moves
    });

    ASSERT_EQ(views.size(), 4u);
    // Corner: the point at the view's top left; centre: the point half a view further in, by
    // the same amount wherever it lies.
    EXPECT_EQ(views[0], (std::array<int32_t, 2>{2000, 1500}));
    EXPECT_EQ(views[2], (std::array<int32_t, 2>{0, 0}));
    // The half view is measured, not taken from the window size: a view 800 wide would give
    // views[1][0] = 1600 and halfWidth = 400, so the last move must land at 3000 - 400 = 2600.
    const int32_t halfWidth = 2000 - views[1][0];
    const int32_t halfHeight = 1500 - views[1][1];
    EXPECT_GT(halfWidth, 0);
    EXPECT_GT(halfHeight, 0);
    EXPECT_EQ(views[3], (std::array<int32_t, 2>{3000 - halfWidth, 2000 - halfHeight}));
    EXPECT_EQ(history[0], historyBefore + 1);
    EXPECT_EQ(history[1], history[0] + 1);
    EXPECT_EQ(history[2], history[1] + 1);
    EXPECT_EQ(history[3], history[2] + 1);
    EXPECT_TRUE(statusTexts[2].startsWith(QStringLiteral("0 , 0 : "))) << statusTexts[2].toStdString();
}

TEST_F(GoToWindowTest, PositionsBeyondTheImageAreCorrectedAndEmptyBoxesShowZero)
{
    imagewindow::ImageWindow* window = openLargeSlide();
    ASSERT_NE(window, nullptr);
    QString x;
    QString y;
    runGoTo([&](GoToWindow& dialog) {
        QTest::keyClicks(dialog.txtXCoord, QStringLiteral("99999"));
        dialog.txtYCoord->clear();
        dialog.cmdGoTo[1]->click();
        x = dialog.txtXCoord->text();
        y = dialog.txtYCoord->text();
    });
    // The correction goes to the width itself, 4096, not to the last column 4095, and an emptied
    // box counts as 0.
    EXPECT_EQ(x, QStringLiteral("4096"));
    EXPECT_EQ(y, QStringLiteral("0"));
    // The control keeps the view inside what it allows; it was asked for the right edge.
    EXPECT_GT(window->Pindric1->viewX(), 0);
}

TEST_F(GoToWindowTest, BoxesTakeDigitsOnly)
{
    openLargeSlide();
    QString typed;
    QString pasted;
    int maxLength = 0;
    runGoTo([&](GoToWindow& dialog) {
        // The digits 1, 2, 3 and 4 get through, and the backspace then takes the 4 away, leaving
        // 123.
        QTest::keyClicks(dialog.txtXCoord, QStringLiteral("1a-2.3,e 4"));
        QTest::keyClick(dialog.txtXCoord, Qt::Key_Backspace);
        typed = dialog.txtXCoord->text();
        // A paste of anything but digits is refused.
        dialog.txtYCoord->setText(QStringLiteral("5"));
        // The cursor goes behind the 5 with nothing selected, so an accepted paste appends. The
        // text 6x is refused as a whole; had its 6 been kept, the box would end as 5678.
        dialog.txtYCoord->end(false);
        QApplication::clipboard()->setText(QStringLiteral("6x"));
        dialog.txtYCoord->paste();
        QApplication::clipboard()->setText(QStringLiteral("78"));
        dialog.txtYCoord->paste();
        pasted = dialog.txtYCoord->text();
        maxLength = dialog.txtXCoord->maxLength();
    });
    EXPECT_EQ(typed, QStringLiteral("123"));
    EXPECT_EQ(pasted, QStringLiteral("578"));
    EXPECT_EQ(maxLength, 7);
}

TEST_F(GoToWindowTest, EnterInABoxMovesOnWithoutMoving)
{
    imagewindow::ImageWindow* window = openLargeSlide();
    ASSERT_NE(window, nullptr);
    const size_t historyBefore = window->Pindric1->viewHistory.size();
    QWidget* focusAfterX = nullptr;
    QWidget* yBox = nullptr;
    runGoTo([&](GoToWindow& dialog) {
        // Qt gives keyboard focus to a widget in the active window, so the dialog is activated
        // before setFocus.
        QApplication::setActiveWindow(&dialog);
        dialog.txtXCoord->setFocus();
        QTest::keyClicks(dialog.txtXCoord, QStringLiteral("12"));
        QTest::keyClick(dialog.txtXCoord, Qt::Key_Return);
        focusAfterX = dialog.focusWidget();
        yBox = dialog.txtYCoord;
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_EQ(focusAfterX, yBox);
    // Return in a dialog can press its default button; an unchanged history shows that no move was
    // made.
    EXPECT_EQ(window->Pindric1->viewHistory.size(), historyBefore);
}

TEST_F(GoToWindowTest, CloseAndEscapeCloseTheDialog)
{
    openLargeSlide();
    bool closedByButton = false;
    bool closedByEscape = false;
    runGoTo([&](GoToWindow& dialog) {
        dialog.cmdClose->click();
        closedByButton = !dialog.isVisible();
    });
    // Each way of closing needs a dialog of its own, so the menu item is run a second time.
    runGoTo([&](GoToWindow& dialog) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        closedByEscape = !dialog.isVisible();
    });
    EXPECT_TRUE(closedByButton);
    EXPECT_TRUE(closedByEscape);
}

TEST(GoToWindowFileName, PartAfterTheLastSeparator)
{
    // Both kinds of slash separate; a path ending in one has an empty name, and without a
    // separator the whole text is the name.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"//server:80/folder/slide", "slide"},
        {"c:\\images\\folder\\slide", "slide"},
        {"/folder/", ""},
        {"slide", "slide"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::GetFileName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

TEST_F(GoToWindowTest, CoordinateCaptionsStandClearOfTheirFields)
{
    ASSERT_NE(openLargeSlide(), nullptr);
    bool checked = false;
    runGoTo([&checked](GoToWindow& dialog) {
        for (auto [label, field] : {std::pair<QLabel*, QWidget*>{dialog.lblXCoord, dialog.txtXCoord},
                                    {dialog.lblYCoord, dialog.txtYCoord}}) {
            const QRect caption = label->geometry();
            EXPECT_GE(caption.width(), label->fontMetrics().horizontalAdvance(label->text()));
            // The gap runs from the caption's right edge to the field: a caption at 10, 60 wide,
            // needs its field at 74 or beyond.
            EXPECT_GE(field->x() - (caption.x() + caption.width()), 4) << label->text().toStdString();
            EXPECT_GE(caption.x(), 0);
        }
        // The Y caption does not reach back into the X field either.
        EXPECT_GT(dialog.lblYCoord->x(), dialog.txtXCoord->geometry().right());
        checked = true;
    });
    // Shows that the handler ran; the checks inside it would otherwise be skipped in silence.
    EXPECT_TRUE(checked);
}

} // namespace
