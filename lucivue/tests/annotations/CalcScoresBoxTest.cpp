// The slide-score wait box: its dots and the program-wide flag.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QWidget>

#include "annotations/CalcScoresBox.h"
#include "mainframe/MainState.h"
#include "testing/QtApp.h"

namespace {

TEST(CalcScoresBox, DotsCycleAndTheFlagFollowsTheBox)
{
    fixture::qtApp();
    mainframe::MainState state;
    QWidget owner;
    {
        annotationwindows::CalcScoresBox box(state, &owner);
        EXPECT_TRUE(state.bSlideScoreRunning);
        EXPECT_TRUE(box.Timer1.isActive());
        EXPECT_EQ(box.Timer1.interval(), 500);
        EXPECT_EQ(box.Label1->text(), QStringLiteral("Calculating Slide Score"));
        EXPECT_EQ(box.LabelPleaseWait->text(), QStringLiteral("Please Wait."));
        // A single line frames the light green box.
        const QImage picture = box.grab().toImage();
        EXPECT_NE(picture.pixelColor(0, picture.height() / 2), QColor(0xC0, 0xFF, 0xC0));
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, 4), QColor(0xC0, 0xFF, 0xC0));
        const QString expected[] = {QStringLiteral("Please Wait.."), QStringLiteral("Please Wait..."),
                                    QStringLiteral("Please Wait...."), QStringLiteral("Please Wait.")};
        for (const QString& text : expected) {
            box.Timer1_Timer();
            EXPECT_EQ(box.LabelPleaseWait->text(), text);
        }
    }
    // Unloaded before any tick of its own: the flag is clear again.
    EXPECT_FALSE(state.bSlideScoreRunning);
}

} // namespace
